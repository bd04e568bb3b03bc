// The words an installation script may write where the installer reads one
// of a fixed set: each list is taken from the table the installer reads the
// words with, so that the packer's script check and the installer stay in
// step. Every list is in the order of its table; how a word is compared (its
// case, one word or a ";" list, a whole word or a beginning) is said beside
// each.
#pragma once

#include <string>
#include <vector>

namespace ScriptKeywords {

using List = std::vector<std::string>;

// Dialogs (DialogParser.cpp, DialogModel.cpp).
List dialogSpecials();       // a dialog's Special: a ";" list, any case
List triggerEvaluations();   // a trigger's EvaluateOn: a ";" list, any case
List triggerTypes();         // a dialog trigger's Type: one word, any case
List buttonStyles();         // a button's Style: a ";" list, exact case
List fieldTypes();           // a Field's Type: one word, any case
List controlTags();          // the control elements of a dialog, any case
List themeColours();         // the colour elements of a ColourTheme, any case
List controlVariableTags();  // the elements of InstallerControlVariables, exact case
List uiVersionTags();        // the version elements of UIConfiguration, exact case

// Variables (VariableDefinitions.cpp).
List dataTypes();               // a Value's DataType: each word a beginning, any case
List definitionTriggerTypes();  // a DefValues Trigger's Type: one word, any case

// Actions.
List shortcutTypes();        // a shortcut's Type: one word, exact case (ShortcutActions.cpp)
List environmentCommands();  // the elements of Environment, any case (EnvironmentActions.cpp)
List registryCommands();     // the elements of Registry, any case (RegistryActions.cpp)
List registryPlaces();       // a registry Place or RegPlace: one word, any case (RegistryOperations.h)
List registryValueTypes();   // an AddValue's Type: one word, any case (RegistryOperations.h)
List fileActions();          // the elements of an action section, any case (ProgramActions.cpp)
List logFlags();             // an entry's Log: a ";" list, any case (FileSets.cpp)

}  // namespace ScriptKeywords
