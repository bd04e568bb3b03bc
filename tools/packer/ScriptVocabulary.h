// ScriptVocabulary: every element and attribute the installer reads in an
// installation script, where it reads them and which values it accepts, as
// the packer's script check knows them. docs/script-reference.md documents
// each entry (a test keeps the two in step); the words of the fixed value
// sets come from the installer's own tables (engine/ScriptKeywords.h).
//
// An element is read where its entry says: under one of its parents (an
// entry's id, or one of the roles below), or wherever it stands when it
// names none. Elements whose names the script chooses take a role:
//   "@dialog"   a child of Dialogs, UninstallDialogs or SubDialogs, and
//               ExitConfirmation;
//   "@task"     a child of a TaskList;
//   "@section"  an action section: AdditionalInstall, PostInstall,
//               PreUninstall, or a name that the script runs (a button's
//               "Run:NAME", a TextWithLinks field's link "Run:NAME", a
//               RunActions trigger's Value, a TerminateSequence or
//               ManualUninstall text);
//   "@excluded" a child of InstallerExcludeVariables;
//   "@mask"     a child of UninstallWildcards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PXML;

namespace ScriptVocabulary {

// How an attribute's value is checked.
enum class Values {
    Any,            // any text
    Condition,      // the condition language
    Word,           // one of the words, without regard to case
    WordExact,      // one of the words, in their case
    WordList,       // a ";" list of the words, without regard to case
    WordListExact,  // a ";" list of the words, in their case
    Beginning       // begins with one of the words, without regard to case
};

struct Attribute {
    std::string name;
    Values values = Values::Any;
    std::vector<std::string> words;
};

struct Element {
    std::string id;                    // the name, or "PARENT/NAME" where the name is read in several places
    std::string name;                  // the element's name; "*" for a role
    std::vector<std::string> parents;  // ids or roles; empty: wherever it stands
    std::vector<Attribute> attributes;
    bool closed = false;  // the installer reads no other child (another one is an error)
    std::string heading;  // the heading of docs/script-reference.md that documents it
};

// The whole table, in the order of the reference.
const std::vector<Element>& elements();

// The roles (see above) and the tags whose children take them.
extern const char* const DialogRole;
extern const char* const TaskRole;
extern const char* const SectionRole;
extern const char* const ExcludedRole;
extern const char* const MaskRole;

// Checks a parsed script against the table, each problem one call of
// report (error: else a warning; node: the element it names):
//  - an element the table does not know, or does not know under its
//    parent, is an error (the installer passes over it, and what it says
//    is never done) that names the closest known name (without regard to
//    case), or where it is read; under a parent that reads only its own
//    children (Environment, IniFiles, Registry, an action section, ...) it
//    lists them; the children of an element not known are not checked;
//  - an attribute the element does not read (names compared without
//    regard to case) is an error that names the closest one it reads;
//  - a value outside its words is an error that lists them; a condition
//    that does not parse is an error.
using Report = std::function<void(bool error, int32_t node, const std::string& text)>;
void check(const PXML& script, const Report& report);

// The closest of the names to name (the edit distance without regard to
// case), when it is close enough to be meant; empty otherwise.
std::string closest(const std::string& name, const std::vector<std::string>& names);

}  // namespace ScriptVocabulary
