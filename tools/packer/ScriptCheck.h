// ScriptCheck: reads an installation script the way the installer will
// (the installer's XML reader with its strict checks, the engine's alias
// rules) and checks it against the payload it is packed with, so that an
// installer that cannot install what its script names is never written.
//
// What is checked, each problem one line that names the entry, the
// script's line and what to change:
//  - the script's words against the table of what the installer reads
//    (ScriptVocabulary.h): elements and attributes it does not read are
//    warnings, values outside their sets and conditions that do not parse
//    are errors;
//  - every FN entry of a named file set asks the payload for its alias
//    (its Alias attribute, else its text without "/", ":" and "\\"); the
//    payload must hold it unless the entry says OkIfMissing, and the entry
//    needs a Dest (without one the installer never installs it); a FileSet
//    without Name is ignored by the installer, with all its files;
//  - two FN entries must not write one file, their destinations compared as
//    Windows compares the paths once the variables are expanded (case,
//    "." and ".." and doubled separators set aside; a variable reference
//    kept as it is): an error that names both lines, a warning when their
//    conditions differ (they may exclude each other);
//  - every CreateFile action names a payload alias (its text, path-corrected
//    as the action does; one that depends on variables is not checked),
//    of this payload or, as "INSTALLATION/ALIAS", of an embedded one;
//  - the splash image must be in the head blob (the data blob is not read
//    yet when it shows); the payload files of the install dialogs' Image,
//    RichEditText, HtmlEditText and PlainEditText controls and the pictures
//    of a SlideShow (Name followed by 0 .. count - 1) must be in a blob;
//  - every InstallationBinary needs a file name and an Alias that names an
//    embedded installation of the payload, and a dialog's InstallerAlias
//    one that the script declares; each embedded installation's own script
//    is checked against its own payload the same way;
//  - a script that registers an uninstaller (UninstallCmd) must give an
//    UninstallXmlFile that one of its FN entries (or CreateFile actions)
//    installs, else its uninstallation cannot start;
//  - a payload alias that no lookup can reach (it holds "/", ":" or "\\",
//    which the FN rule drops, and nothing names it as it is) is an error;
//    any other entry that nothing in the script refers to is a warning (the
//    graphical front end's own images "AppIcon" and "icon_*" count as
//    referred to; a data copy of install.xml that an FN entry installs is
//    named redundant, since that entry is served from the head blob's
//    script).
#pragma once

#include <string>
#include <vector>

#include "tools/packer/PayloadWriter.h"

namespace ScriptCheck {

// One payload entry as the installer can ask for it.
struct Entry {
    std::string alias;
    std::string sourceName;  // the name the installer writes it under (a link: its own target's)
    std::string linkTarget;  // a duplicate link: the alias whose content it serves; else empty
    bool head = false;       // in the head blob, read at start-up
};

struct Payload {
    std::string scriptName;  // how messages name the script (its path, or "install.xml")
    bool hasScript = false;
    std::string script;  // the script's bytes
    std::vector<Entry> entries;
    std::vector<std::string> installationAliases;
    std::vector<Payload> installations;  // in the order of the aliases
};

struct Problem {
    bool error = true;  // else a warning
    std::string text;
    size_t line = 0;  // the script line it names, 0 for none
};

// Every problem of the payload's script, and of its embedded installations'
// scripts (their lines begin "embedded installation "ALIAS": "), in the
// order of the script's lines (those without a line last), each embedded
// installation's after its host's.
std::vector<Problem> check(const Payload& payload);

// The number of errors among the problems.
size_t errorCount(const std::vector<Problem>& problems);

// What pack is about to write: the scripts are read from their files (and
// named by their paths in messages). False with a message when a script
// cannot be read.
bool fromSpec(const PayloadWriter::PayloadSpec& spec, Payload* out, std::string* error);

// What a packed installer holds, as listed by readPayload: its scripts are
// unpacked with the installer's own reader.
bool fromInstaller(const std::string& path, const PayloadWriter::ListedPayload& listed, Payload* out,
                   std::string* error);

}  // namespace ScriptCheck
