// The configuration file and the script's command-line overrides: the state
// an installer keeps for them and the contract of the Installer functions
// that write and read the answer file (ConfigurationFile.cpp) and react to
// the command line (ScriptOverrides.cpp).
//
// Installer::writeConfigFile: writes the configuration file: root
// DefValues, one Value (Name, DataType "value", Literal "1", Flags
// "verbatim" for a verbatim variable; text = the value) per stored variable
// that may be written to it (isVariableWritable with ExcludeConfig, not
// temporary, not the variable of a password field). The names of the
// password-field variables left out are added to leftOut when given. 0; -1
// for a null path; 1 when the root cannot be created; else PXML::SaveFile's
// answer.
//
// Installer::postInstall: the PostInstall step (once per installer): the
// PostInstall section, the action log's variable block, then on a console
// run without -configFile and when CreateConfigFile holds, <base
// dir>config.xml with its messages to the front end's log list. 0.
//
// Installer::readLiteralConfigValue: a marked Value of the configuration
// file (ConfigLiteralAttribute): stored literally with its flags (and the
// verbatim and temporary bits the variable already has). False when the
// node is not marked (it is then read as a definition).
//
// Installer::executeCommandLineOverrides: the script's CommandLineOverrides
// section, before any dialog: empty to go on; code 1 and no message to stop
// (the exit code is set); -1 "Incomplete initialization for command line
// overrides." without a parsed script; or the result of an Argument
// (executeCommandLineOverride: one Argument element; recognised, may be
// null, receives its names).
//
// Installer::showOverrideMessage: shows the message (kind error when
// isError, else information; the "untitled" bit of details as the flags);
// with a non-empty exitCode sets it and answers code 1 (stop).
#pragma once

// The attribute that marks a Value written by writeConfigFile: its text is
// read back literally (no dollar expansion) with the flags of its Flags
// attribute. Values without it are read like the script's own.
constexpr const char* ConfigLiteralText = "Literal";

// What an installer keeps for its configuration-file steps.
struct ConfigurationState {
    bool postInstallDone = false;  // the PostInstall step ran
};
