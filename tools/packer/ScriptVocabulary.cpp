/*
 * Builds one static table of the elements and attributes a script may hold, and walks a parsed
 * script against it, handing each problem to the caller's report. The table comes from the add
 * calls below, whose parents are the ids of other entries, and the Checker indexes it by id and by
 * name. Before the walk it collects the names that the script runs as action sections. The walk
 * then goes through the nodes by index, settling each node's entry from its tag and its parent's
 * entry before its attributes are tested. An element that finds no entry is reported once, and
 * everything below it is passed over.
 */
#include "tools/packer/ScriptVocabulary.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/Condition.h"
#include "engine/DialogModel.h"
#include "engine/ScriptKeywords.h"
#include "foundation/PXML.h"
#include "foundation/StringUtils.h"

namespace ScriptVocabulary {

// The ids of elements whose tag the script's author chooses. No XML name begins with "@", so these
// ids cannot clash with a real tag, and Table::add goes by that character to give such an entry
// the name "*".
const char* const DialogRole = "@dialog";
const char* const TaskRole = "@task";
const char* const SectionRole = "@section";
const char* const ExcludedRole = "@excluded";
const char* const MaskRole = "@mask";

namespace {

using Attributes = std::vector<Attribute>;
using Words = std::vector<std::string>;

// The words of a ";" list, empty ones left out; as the installer splits
// them, blanks belong to the word.
Words split(const std::string& list)
{
    Words out;
    size_t start = 0;
    // The bound is inclusive so that an empty list still ends the loop: end is 0, no word is taken
    // and start becomes 1. "a;;b" gives "a" and "b", while "a; b" gives "a" and " b" with its
    // blank.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(';', start), list.size());
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Attributes of any text, a ";" list of names.
Attributes text(const std::string& names)
{
    // The empty word list is never consulted, since checkValue returns at once for Values::Any.
    // Such an attribute is checked for its name only.
    Attributes out;
    for (const std::string& name : split(names)) out.push_back({name, Values::Any, {}});
    return out;
}

// Attributes read as conditions.
Attributes conditions(const std::string& names)
{
    Attributes out;
    for (const std::string& name : split(names)) out.push_back({name, Values::Condition, {}});
    return out;
}

// Returns a list of one, so that it can be joined with the other groups by the operator below.
Attributes words(const std::string& name, Values values, const Words& allowed)
{
    return {{name, values, allowed}};
}

// The left side is a copy, so the groups in Shared stay as they are when an entry extends them.
// Names are not merged: if both sides held one, checkAttributes would go by the later.
Attributes operator+(Attributes a, const Attributes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the table: each entry documented under the heading set last.
class Table {
public:
    // Stays in force for every add until the next heading call, so moving an add line also moves
    // its element to another heading.
    void heading(const std::string& text) { current = text; }

    // The id must be unique, the tag need not be: the name is what follows the last "/".
    // "ModifyFiles/File" and "Cleanup/File" both stand for the tag File and are told apart by
    // their parents, which are ids too, not tags. Without parents the element is tied to no place.
    // A closed element has its children's names matched without regard to case, and a child that
    // finds no entry is reported with the list of the allowed ones.
    void add(const std::string& id, const std::string& parents, const Attributes& attributes = {}, bool closed = false)
    {
        Element e;
        e.id = id;
        const size_t slash = id.rfind('/');
        e.name = id[0] == '@' ? "*" : slash == std::string::npos ? id : id.substr(slash + 1);
        e.parents = split(parents);
        e.attributes = attributes;
        e.closed = closed;
        e.heading = current;
        entries.push_back(e);
    }

    std::vector<Element> entries;

private:
    std::string current;
};

// The attribute groups that many elements share.
struct Shared {
    // Groups that several entries take over unchanged. A name added here is accepted at once on
    // every element that uses the group.
    Attributes geometry = text("x;y;w;h;HAlign;VAlign;FontSize;FontWeight");
    Attributes condition = conditions("Condition");
    Attributes logFlags = words("Log", Values::WordList, ScriptKeywords::logFlags());
    Attributes place = words("Place", Values::Word, ScriptKeywords::registryPlaces());
    // A std::string and not the bare constant, so that it can be joined to a literal, as in
    // "ProductDesc;" + dialogChild.
    std::string dialogChild = DialogRole;
};

// The document and the product.
void addProductElements(Table& t, const Shared& shared)
{
    const Attributes& condition = shared.condition;
    const std::string& dialogChild = shared.dialogChild;
    t.heading("`<QuerlGroupInstallation>`");
    // The empty parent list makes readUnder accept the element wherever it stands, so a script's
    // root element passes, which has no parent at all.
    t.add("QuerlGroupInstallation", "");
    t.heading("`<Desc>` and `<ProductDesc>`");
    t.add("Desc", "QuerlGroupInstallation");
    t.add("ProductDesc", "Desc;QuerlGroupInstallation");
    for (const char* child : {"Fullname", "Title", "MajorVersion", "MinorVersion", "MinestVersion", "Website",
                              "Supportemail", "InstallHelpURL"})
        t.add(child, "ProductDesc");
    t.heading("`<AbortMessages>`");
    t.add("AbortMessages", "ProductDesc");
    for (const char* child : {"Cancel", "AbortBusy", "AbortInstall"}) t.add(child, "AbortMessages", conditions("Skip"));
    t.heading("`<LegacyApplication>` and `<ExternalLegacyApplication>`");
    t.add("LegacyApplication", "ProductDesc", condition);
    t.add("ExternalLegacyApplication", "ProductDesc;" + dialogChild, condition + text("Details;Arguments;Publisher"));
}

// Variables.
void addVariableElements(Table& t, const Shared& shared)
{
    namespace K = ScriptKeywords;
    const Attributes& condition = shared.condition;
    t.heading("`<DefValues>` and `<Value>`");
    t.add("DefValues", "");
    // DataType is matched by its beginning: a value passes as soon as it starts with one of the
    // engine's type words, whatever follows.
    t.add("Value", "DefValues",
          text("Name") + words("DataType", Values::Beginning, K::dataTypes()) +
              text("Default;Flags;Recalculate;UseOld") + condition +
              words("RegPlace", Values::Word, K::registryPlaces()) +
              text("RegKey;PreferredKey;MatchKey;MatchValueName;MatchValue;AppName;Directory;ArgName;ArgAlias"));
    t.heading("`<Trigger>` in `<DefValues>`");
    // The tag Trigger has a second entry for dialogs, with other types and attributes. The prefix
    // keeps the two ids apart, and classify chooses by the parent.
    t.add("DefValues/Trigger", "DefValues",
          words("Type", Values::Word, K::definitionTriggerTypes()) + text("Variable;Value") + condition);
    t.heading("`<InstallerExcludeVariables>`");
    t.add("InstallerExcludeVariables", "");
    t.add(ExcludedRole, "InstallerExcludeVariables", text("ExcludeFrom"));
    t.heading("`<InstallerControlVariables>`");
    t.add("InstallerControlVariables", "");
    // Taken from the engine's keyword list instead of being spelled out, so a tag added there is
    // known here without a change to this table.
    for (const std::string& child : K::controlVariableTags()) t.add(child, "InstallerControlVariables");
}

// Files.
void addFileElements(Table& t, const Shared& shared)
{
    const Attributes& condition = shared.condition;
    const Attributes& logFlags = shared.logFlags;
    t.heading("`<FileSet>` and `<FN>`");
    t.add("FileSet", "", text("Name;Desc") + condition);
    // Attributes given through text(), such as OkIfMissing here, may hold anything; of this
    // entry's attributes only Condition and Log have their values tested.
    t.add("FN", "FileSet",
          text("Dest;Alias") + condition + text("ExpandVarsInFile;OkIfMissing;BackupExisting") + logFlags);
    t.heading("`<FileTree>`");
    t.add("FileTree", "FileSet",
          text("Source;Dest;Exclude") + condition + text("ExpandVarsInFile;OkIfMissing;BackupExisting") + logFlags);
    t.heading("`<DiskSpaceInfo>`");
    t.add("DiskSpaceInfo", "");
    t.add("Track", "DiskSpaceInfo");
}

// The action sections.
void addActionElements(Table& t, const Shared& shared)
{
    namespace K = ScriptKeywords;
    const Attributes& condition = shared.condition;
    const Attributes& logFlags = shared.logFlags;
    const Attributes& place = shared.place;
    t.heading("`<Environment>`");
    t.add("Environment", "", condition, true);
    for (const std::string& command : K::environmentCommands())
        t.add("Environment/" + command, "Environment",
              text("VarName") + conditions("IsPath;Expandable") + condition + logFlags);
    t.heading("`<IniFiles>`");
    t.add("IniFiles", "", condition, true);
    // IsPath is plain text here but a condition under `<Environment>`, so a value that is reported
    // there can pass here.
    t.add("IniFiles/Add", "IniFiles", text("FileName;Section;Key;BeforeKey") + condition + text("IsPath;IgnoreErrors"));
    t.heading("`<ModifyFiles>`");
    t.add("ModifyFiles", "", condition, true);
    t.add("ModifyFiles/File", "ModifyFiles", text("Path") + words("Command", Values::Word, {"AddAfter"}) + condition);
    t.heading("`<Shortcuts>`");
    t.add("Shortcuts", "", condition, true);
    // Unlike most word attributes, this Type must match in case as well (WordExact).
    t.add("Shortcuts/Add", "Shortcuts",
          words("Type", Values::WordExact, K::shortcutTypes()) +
              text("Dest;Target;Description;Arguments;StartPath;IconPath;Details") + condition);
    t.heading("`<Firewall>`");
    t.add("Firewall", "", condition, true);
    t.add("Firewall/Port", "Firewall", text("Port;Protocol") + condition);
    t.add("Firewall/Application", "Firewall", text("Target") + condition);
    t.heading("Action sections: `<AdditionalInstall>`, `<PostInstall>`, `<PreUninstall>` and named ones");
    // Named "*", so it is not found by its tag. classify reaches it only through the set of
    // section names that the Checker collects from the script.
    t.add(SectionRole, "", condition, true);
    // classify gives these three the SectionRole entry, because the Checker's constructor puts
    // them into its set of sections. Their own entries supply the names to suggest for a misspelt
    // tag and the rows of the table, so both must keep the same attributes and the same closed
    // flag.
    for (const char* section : {"AdditionalInstall", "PostInstall", "PreUninstall"})
        t.add(section, "", condition, true);
    const Attributes fileAction = condition + text("Details;Log") + conditions("Wait;AsRoot;Asynchronous") +
        text("ProgressUpdate;WorkDir;Arguments;ResultVariable;Dest;FileMod") + conditions("ErrorOutput") +
        conditions("StripExeExt;ExpandVarsInFile");
    // The parent list of everything that may stand in a section. It needs the role as well as the
    // three fixed ids, or actions in sections named by the script would find no entry.
    const std::string sections = std::string(SectionRole) + ";AdditionalInstall;PostInstall;PreUninstall";
    t.heading("The actions of a section");
    for (const std::string& action : K::fileActions())
        if (action != "Registry") t.add(action, sections, fileAction);
    t.heading("The children of `<RunProgramEx>`");
    t.add("FileName", "RunProgramEx", condition);
    // Inside `<RunProgramEx>` this entry wins over the top-level `<Environment>`, although that
    // one stands earlier in the table: classify returns an entry whose parents match at once and
    // only remembers one without parents.
    t.add("RunProgramEx/Environment", "RunProgramEx", text("Name;Flags") + condition);
    t.add("Pipe", "RunProgramEx",
          words("Type", Values::Word, {"stdout", "stderr", "stdin"}) + text("Dest") + condition);
    t.add("Argument", "RunProgramEx", condition);
    t.add("SystemErrorHandling", "RunProgramEx", condition);
    t.heading("`<Registry>`");
    t.add("Registry", sections, condition, true);
    // Type is accepted on AddValue alone and KeyCount on RemoveKey alone. On another command
    // either one is reported as an attribute that is not read.
    for (const std::string& command : K::registryCommands())
        t.add(command, "Registry",
              place + text("Path;Value") + conditions("Expand;ActionLog") +
                  (command == "AddValue"        ? words("Type", Values::Word, K::registryValueTypes())
                       : command == "RemoveKey" ? text("KeyCount")
                                                : Attributes()) +
                  text("Log") + condition);
}

// Dialogs.
void addDialogElements(Table& t, const Shared& shared)
{
    namespace K = ScriptKeywords;
    const Attributes& geometry = shared.geometry;
    const Attributes& condition = shared.condition;
    const std::string& dialogChild = shared.dialogChild;
    const Attributes dialog = words("Special", Values::WordList, K::dialogSpecials()) + condition +
        conditions("AutoCondition;UseMainProgress") + text("InstallerAlias;w;h;BkgColour;FgColour;Retain");
    t.heading("`<Dialogs>` and `<UninstallDialogs>`");
    for (const char* list : {"Dialogs", "UninstallDialogs"}) t.add(list, "");
    // SubDialogs is itself a child of a dialog, so dialogs can nest to any depth with this single
    // entry.
    t.add(DialogRole, "Dialogs;UninstallDialogs;SubDialogs", dialog);
    t.heading("`<ExitConfirmation>`");
    // Read as a dialog (its attributes are a dialog's).
    t.add("ExitConfirmation", "");
    t.heading("`<Field>`");
    t.add("Field", dialogChild,
          words("Type", Values::Word, K::fieldTypes()) +
              text("Label;Content;Description;ValidationVariable;Tooltip;Style;AlignPositionX") + condition +
              conditions("Enable") + geometry +
              text("LabelColour;InputBkgColour;InputFgColour;ButtonBkgColour;ButtonFgColour;InvalidBkgColour;"
                   "InvalidFgColour"));
    t.heading("Controls");
    for (const std::string& control : K::controlTags())
        t.add(control, dialogChild, text("Name;Details") + condition + geometry + text("BkgColour;FgColour"));
    t.heading("`<Button>`");
    // Style is a ";" list whose words must match in case, whereas a trigger's EvaluateOn is a list
    // in which case does not matter.
    t.add("Button", dialogChild,
          text("Name;Action;DialogShift;Disableable;LinkStyle;Default") + condition + conditions("EnableCondition") +
              words("Style", Values::WordListExact, K::buttonStyles()) + geometry +
              text("BkgColour;FgColour;ActiveBkgColour;ActiveFgColour"));
    t.heading("`<Trigger>` in a dialog");
    t.add("Trigger", dialogChild,
          words("Type", Values::Word, K::triggerTypes()) +
              words("EvaluateOn", Values::WordList, K::triggerEvaluations()) + text("Variable;Value;UpdateList") +
              condition);
    t.heading("`<TaskList>` and `<SubDialogs>`");
    t.add("TaskList", dialogChild);
    // Each child of `<TaskList>` gets this entry whatever its tag, so a misspelt task name is not
    // noticed, only wrong attributes.
    t.add(TaskRole, "TaskList",
          text("CurrentLabel;FinishLabel;UnreachedLabel") + conditions("ShowCondition;EnableCondition"));
    t.add("SubDialogs", dialogChild);
    t.heading("Running programs and devices: `<TerminateApp>`, `<TerminateSequence>`, `<TestApp>`, `<TestUsb>`");
    t.add("TerminateApp", dialogChild, text("Service;Directory") + condition);
    t.add("TerminateSequence", dialogChild, condition);
    t.add("TestApp", dialogChild, text("Directory") + condition);
    t.add("TestUsb", dialogChild, text("VID;PID") + condition);
}

// The look.
void addLookElements(Table& t, const Shared& shared)
{
    namespace K = ScriptKeywords;
    const Attributes& condition = shared.condition;
    t.heading("`<ColourTheme>`");
    t.add("ColourTheme", "", condition);
    t.add("CustomGroup", "ColourTheme", text("Name;Opacity") + condition);
    for (const std::string& colour : K::themeColours()) t.add(colour, "ColourTheme", text("Opacity") + condition);
    t.heading("`<UIConfiguration>`");
    t.add("UIConfiguration", "");
    t.add("DialogsStyle", "UIConfiguration");
    for (const std::string& version : K::uiVersionTags()) t.add(version, "UIConfiguration");
}

// Installation, uninstallation and global settings.
void addInstallationElements(Table& t, const Shared& shared)
{
    const Attributes& condition = shared.condition;
    t.heading("`<Installation>` and `<Uninstall>`");
    t.add("Installation", "QuerlGroupInstallation");
    t.add("Uninstall", "Installation");
    for (const char* child : {"InstallLogFile", "InstallBackupFile", "UninstallCmd", "UninstallXmlFile"})
        t.add(child, "Uninstall");
    t.add("LegacyInstallLogFile", "Uninstall", text("AppName"));
    t.add("ManualUninstall", "Uninstall", text("AppName") + condition);
    t.heading("`<SplashScreen>`");
    t.add("SplashScreen", "Installation", text("width;height"));
    t.heading("`<GlobalSettings>`");
    t.add("GlobalSettings", "Installation");
    for (const char* setting : {"PreviousInstallationCheck", "CreateConfigFile", "UpdateCleanupLog"})
        t.add(setting, "GlobalSettings");
    t.heading("`<Cleanup>`");
    t.add("Cleanup", "Installation", condition);
    // Both are closed and share the three items below through the parent list
    // "Cleanup/Add;Cleanup/Remove". The tag Add also exists under IniFiles and Shortcuts, which is
    // why the ids carry a prefix.
    t.add("Cleanup/Add", "Cleanup", condition, true);
    t.add("Cleanup/Remove", "Cleanup", condition, true);
    for (const char* item : {"File", "Dir", "EnvironmentVar"})
        t.add(std::string("Cleanup/") + item, "Cleanup/Add;Cleanup/Remove", condition);
    t.heading("`<UninstallOverrides>`");
    t.add("UninstallOverrides", "Installation", condition, true);
    t.add("UninstallOverrides/Variable", "UninstallOverrides", text("AppList;From") + condition);
    t.heading("`<UninstallWildcards>`");
    t.add("UninstallWildcards", "");
    // The tag is the author's own, so only the attributes can be checked.
    t.add(MaskRole, "UninstallWildcards", text("Dest") + condition + conditions("DeleteDirs;DeleteParentDirs"));
}

// Embedded installations.
void addEmbeddedElements(Table& t)
{
    t.heading("`<InstallationBinary>`");
    t.add("InstallationBinary", "", text("Alias") + conditions("WithElevatedPrivileges"));
}

// The command line.
void addCommandLineElements(Table& t, const Shared& shared)
{
    const Attributes& condition = shared.condition;
    t.heading("`<CommandLineOverrides>`");
    t.add("CommandLineOverrides", "QuerlGroupInstallation");
    t.add("Filter", "CommandLineOverrides", condition + conditions("List"));
    t.add("Arg", "Filter");
    t.add("CommandLineOverrides/Argument", "CommandLineOverrides",
          text("Name;ShortName;Action;Details;ExitCode;Values") + condition);
    // The prefix of an id does not name its parent: this Title stands in a Filter or an Argument,
    // not directly in `<CommandLineOverrides>`. It only keeps the id apart from the Title of
    // `<ProductDesc>`.
    t.add("CommandLineOverrides/Title", "Filter;CommandLineOverrides/Argument");
    t.add("CommandLineOverrides/Body", "Filter;CommandLineOverrides/Argument");
    t.add("Static", "CommandLineOverrides");
}

// The order of the calls is the order of the table, and so decides which of several fitting
// entries classify returns and which of two equally close names is suggested.
std::vector<Element> build()
{
    const Shared shared;
    Table t;
    addProductElements(t, shared);
    addVariableElements(t, shared);
    addFileElements(t, shared);
    addActionElements(t, shared);
    addDialogElements(t, shared);
    addLookElements(t, shared);
    addInstallationElements(t, shared);
    addEmbeddedElements(t);
    addCommandLineElements(t, shared);
    return t.entries;
}

}  // namespace

const std::vector<Element>& elements()
{
    // Built on the first call and never changed afterwards. The Checker keeps pointers to the
    // elements, so the vector must not grow or be rebuilt once it has been handed out.
    static const std::vector<Element> table = build();
    return table;
}

namespace {

// Folds the ASCII letters only; other bytes, such as those of UTF-8 text, are compared as they
// are, whatever the locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    return compareNoCase(a.c_str(), b.c_str()) == 0;
}

// The edit distance without regard to case: insertions, deletions and replacements cost 1 each. A
// missing letter therefore costs 1 ("Alas" to "Alias"), two swapped letters 2 ("Dset" to "Dest").
size_t distance(const std::string& a, const std::string& b)
{
    // One row is enough: after round i, row[j] is the distance between the first i characters of a
    // and the first j of b. It starts as 0, 1, 2 and so on, the cost of building b's beginning
    // from nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is overwritten, since the next column needs the old value as its
            // diagonal.
            const size_t above = row[j];
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string ticked(const std::string& name)
{
    return "`" + name + "`";
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
    return out;
}

// References in a condition read as the number 0: the check knows no
// values, and a reference outside a string must hold a number to compare.
class ZeroReferences : public ConditionReferences {
public:
    int32_t substitute(const char*, int32_t, char* buffer, int32_t size) override
    {
        // Two bytes are needed, the digit and its terminator; with less room nothing is written
        // and the length returned is 0.
        if (size < 2) return 0;
        buffer[0] = '0';
        buffer[1] = 0;
        return 1;
    }
};

// Only whether the text can be read counts; the value worked out from the zeros is dropped. A
// missing or empty condition passes.
bool conditionParses(const char* text)
{
    if (text == nullptr || text[0] == 0) return true;
    ZeroReferences zero;
    ConditionReader reader(text, 0, &zero);
    if (reader.evalConditionList() == ConditionSyntaxError) return false;
    // The reader stops at what is not part of the condition ("and", a ")"
    // too many): the installer passes over the rest, so it must be nothing.
    for (const char* rest = text + reader.position(); *rest != 0; ++rest)
        if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') return false;
    return true;
}

// The default case serves Word and WordList, which ignore case. Any and Condition do not get here,
// as checkValue deals with them first.
bool known(const std::string& word, const Attribute& a)
{
    for (const std::string& allowed : a.words) {
        switch (a.values) {
        case Values::WordExact:
        case Values::WordListExact:
            if (word == allowed) return true;
            break;
        case Values::Beginning:
            if (hasPrefixNoCase(word.c_str(), allowed.c_str())) return true;
            break;
        default:
            if (sameNoCase(word, allowed)) return true;
        }
    }
    return false;
}

// The words of a value that are not allowed.
std::vector<std::string> unknownWords(const std::string& value, const Attribute& a)
{
    const bool list = a.values == Values::WordList || a.values == Values::WordListExact;
    // A value that is not a list is tested whole, so "a;b" is one unknown word even if both parts
    // are allowed. An empty list has no words and passes, while an empty single value is tested
    // like any other and is reported unless the allowed words include it.
    std::vector<std::string> words = list ? split(value) : std::vector<std::string>{value};
    std::vector<std::string> out;
    for (const std::string& word : words)
        if (!known(word, a)) out.push_back(word);
    return out;
}

// Holds references to the script and the report and pointers into the static table, so the first
// two must outlive it. The constructor prepares the indexes, run does the walk.
class Checker {
public:
    Checker(const PXML& script, const Report& report) : script(script), report(report)
    {
        for (const Element& e : elements()) {
            byId[e.id] = &e;
            // Roles are kept out of the name index and the suggestions: no tag is called "*", and
            // it would be no help in a message.
            if (e.name != "*") {
                byName[e.name].push_back(&e);
                if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
            }
        }
        for (const char* section : {"AdditionalInstall", "PostInstall", "PreUninstall"}) sections.insert(section);
        // The whole script is scanned before the walk, because a button or trigger that runs a
        // section may stand before or after it.
        collectSections();
    }

    void run()
    {
        // One slot per node, filled as the walk goes. It relies on a parent having a lower index
        // than its children; a slot still null means that the node was not recognised.
        std::vector<const Element*> roles(size_t(script.GetCount()), nullptr);
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            const Element* parent = nullptr;
            if (node->parentIndex >= 0) {
                parent = roles[size_t(node->parentIndex)];
                // The node's own slot stays null as well, so its children are skipped in turn and
                // one unknown element causes one message, not one for each descendant.
                if (parent == nullptr) continue;  // under an element not known
            }
            const Element* entry = classify(i, node, parent);
            roles[size_t(i)] = entry;
            if (entry != nullptr) checkAttributes(i, node, *entry);
        }
    }

private:
    // The names the script runs as action sections.
    void collectSections()
    {
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            const std::string tag = node->tag;
            const std::string text = node->text != nullptr ? node->text : "";
            if (tag == "Button") {
                const char* action = script.GetAttribute(i, "Action");
                // "Run:" is four characters long, so "Run:Extra" gives the section "Extra" and a
                // bare "Run:" names none. One Action may run several sections.
                for (const std::string& word : split(action != nullptr ? action : ""))
                    if (word.size() > 4 && hasPrefixNoCase(word.c_str(), "Run:")) sections.insert(word.substr(4));
            } else if (tag == "Field") {
                // A TextWithLinks field's links: its Description's actions.
                const char* type = script.GetAttribute(i, "Type");
                const char* links = script.GetAttribute(i, "Description");
                if (type == nullptr || links == nullptr || compareNoCase(type, "TextWithLinks") != 0) continue;
                for (std::string word : split(links)) {
                    // split keeps blanks, so in "Run:A; Run:B" the second word begins with one and
                    // would miss the prefix. A word of blanks only becomes empty and fails the
                    // length test.
                    word.erase(0, word.find_first_not_of(' '));
                    if (word.size() > 4 && hasPrefixNoCase(word.c_str(), "Run:")) sections.insert(word.substr(4));
                }
            } else if (tag == "Trigger") {
                const char* type = script.GetAttribute(i, "Type");
                const char* value = script.GetAttribute(i, "Value");
                // Here the whole Value is the section's name, without a prefix and not split at
                // ";".
                if (type != nullptr && value != nullptr && compareNoCase(type, "RunActions") == 0)
                    sections.insert(value);
            } else if ((tag == "TerminateSequence" || tag == "ManualUninstall") && !text.empty()) {
                // For these two tags the section's name is the element's text, not an attribute.
                sections.insert(text);
            }
        }
    }

    // The role of a child of parent (null: the root) by where it stands.
    const Element* roleUnder(const Element* parent, const std::string& tag) const
    {
        // Below the following parents the tag says nothing about the kind of element. As classify
        // asks here before it looks at names, a `<Field>` standing directly in `<Dialogs>` is
        // taken as a dialog called Field, not as a control.
        if (parent == nullptr) return nullptr;
        if (parent->id == "Dialogs" || parent->id == "UninstallDialogs" || parent->id == "SubDialogs")
            return byId.at(DialogRole);
        if (parent->id == "TaskList") return byId.at(TaskRole);
        if (parent->id == "InstallerExcludeVariables") return byId.at(ExcludedRole);
        if (parent->id == "UninstallWildcards") return byId.at(MaskRole);
        (void)tag;
        return nullptr;
    }

    static bool readUnder(const Element& e, const Element* parent)
    {
        // True for an entry without parents even at the root, which is why the exact-name loop in
        // classify tests parents.empty() itself before it trusts this answer.
        if (e.parents.empty()) return true;
        return parent != nullptr && std::find(e.parents.begin(), e.parents.end(), parent->id) != e.parents.end();
    }

    // The children parent reads, by name.
    std::vector<std::string> childrenOf(const Element& parent) const
    {
        // Elements without parents are not listed, as they belong to no parent in particular.
        std::vector<std::string> out;
        for (const Element& e : elements())
            if (e.name != "*" && std::find(e.parents.begin(), e.parents.end(), parent.id) != e.parents.end() &&
                std::find(out.begin(), out.end(), e.name) == out.end())
                out.push_back(e.name);
        return out;
    }

    // Finds the table entry of a node, or reports it and returns null. It goes from the surest
    // evidence to the weakest: the parent's role for its children, the exact name under this
    // parent, the name in another case, a section name, and last an entry without parents.
    const Element* classify(int32_t i, const PXMLNode* node, const Element* parent)
    {
        const std::string tag = node->tag;
        if (const Element* role = roleUnder(parent, tag)) return role;
        // The exit-confirmation page is read as a dialog.
        if (tag == "ExitConfirmation") return byId.at(DialogRole);
        // Exact names first; the children of a dialog and of an action
        // section are read without regard to case.
        const Element* any = nullptr;
        // An entry tied to this parent is returned at once; the first one without parents is only
        // kept in any, so that a later, closer match or a section name can still come before it.
        auto found = byName.find(tag);
        if (found != byName.end()) {
            for (const Element* e : found->second) {
                if (!e->parents.empty() && readUnder(*e, parent)) return e;
                if (e->parents.empty() && any == nullptr) any = e;
            }
        }
        if (parent != nullptr && (parent->closed || parent->id == DialogRole)) {
            for (const Element& e : elements())
                if (e.name != "*" && sameNoCase(e.name, tag) && readUnder(e, parent)) return &e;
        }
        // Names that have an entry elsewhere can still be sections: with a button's "Run:Cleanup",
        // a `<Cleanup>` directly under the root element is read as a section, since the table's
        // Cleanup belongs in `<Installation>`. The name must match in case.
        if (sections.count(tag) != 0 && (parent == nullptr || !parent->closed)) return byId.at(SectionRole);
        if (any != nullptr && (parent == nullptr || !parent->closed)) return any;
        // Uses the parent's tag as written in the script, since the id of its entry may be a role
        // such as "@dialog" that means nothing to the reader.
        const std::string where = parent == nullptr
            ? std::string()
            : " inside " + ticked("<" + std::string(script.GetNode(node->parentIndex)->tag) + ">");
        if (parent != nullptr && parent->closed) {
            report(true, i,
                   ticked(tag) + " is not an element the installer reads" + where +
                       ", so it is never carried out; the allowed elements: " + joined(childrenOf(*parent)));
            return nullptr;
        }
        // The tag is known but not here. Had one of its entries been without parents, it would
        // have been returned above, so placesOf has at least one place to name.
        if (found != byName.end()) {
            report(true, i,
                   ticked(tag) + " is not an element the installer reads" + where + "; it reads it in " +
                       placesOf(tag));
            return nullptr;
        }
        const std::string near = closest(tag, names);
        report(true, i,
               ticked(tag) + " is not an element the installer reads" +
                   (near.empty() ? std::string() : "; did you mean " + ticked(near) + "?"));
        return nullptr;
    }

    std::string placesOf(const std::string& tag) const
    {
        std::vector<std::string> places;
        for (const Element* e : byName.at(tag))
            for (const std::string& p : e->parents) {
                // Ids are turned into what the script's author sees: two roles into words, the
                // others into their tag. byId.at throws for an unknown id, so every parent written
                // in the table must have an entry of its own.
                const std::string shown = p[0] == '@' ? (p == DialogRole        ? "a dialog"
                                                             : p == SectionRole ? "an action section"
                                                                                : p)
                                                      : ticked("<" + byId.at(p)->name + ">");
                if (std::find(places.begin(), places.end(), shown) == places.end()) places.push_back(shown);
            }
        return joined(places);
    }

    void checkAttributes(int32_t i, const PXMLNode* node, const Element& entry)
    {
        if (node->attributes == nullptr) return;
        std::vector<std::string> attributeNames;
        for (const Attribute& a : entry.attributes) attributeNames.push_back(a.name);
        // Goes through the attributes as given, doubled names included. An unknown name is
        // reported each time, but of a doubled known name only the one that GetAttribute returns
        // has its value checked; it is recognised by the address of its value, not by its text.
        for (int32_t k = 0; k < node->attributes->Count(); ++k) {
            const PXMLAttribute& given = node->attributes->At(k);
            const std::string name = given.name != nullptr ? given.name : "";
            const Attribute* a = nullptr;
            for (const Attribute& candidate : entry.attributes)
                if (sameNoCase(candidate.name, name)) a = &candidate;
            if (a == nullptr) {
                const std::string near = closest(name, attributeNames);
                report(true, i,
                       ticked(name) + " is not an attribute the installer reads on " +
                           ticked("<" + std::string(node->tag) + ">") +
                           (near.empty() ? std::string() : "; did you mean " + ticked(near) + "?"));
                continue;
            }
            // The installer reads the last one of a name.
            if (script.GetAttribute(i, name.c_str()) != given.value) continue;
            checkValue(i, node, *a, given.value != nullptr ? given.value : "");
        }
    }

    void checkValue(int32_t i, const PXMLNode* node, const Attribute& a, const std::string& value)
    {
        // Messages use the table's spelling of the attribute, which may differ in case from the
        // script's.
        const std::string what = ticked(a.name) + " of " + ticked("<" + std::string(node->tag) + ">");
        if (a.values == Values::Any) return;
        if (a.values == Values::Condition) {
            if (!conditionParses(value.c_str()))
                report(true, i,
                       what + " \"" + value +
                           "\" is not a condition the installer can read (it would hold whatever "
                           "the values); correct it");
            return;
        }
        const std::vector<std::string> wrong = unknownWords(value, a);
        if (wrong.empty()) return;
        // For a list only the wrong words are quoted after the whole value: with "a" allowed,
        // "a;x;y" is shown in full, followed by "x, y" as what is not known.
        const bool list = a.values == Values::WordList || a.values == Values::WordListExact;
        std::string allowed = joined(a.words);
        if (a.values == Values::Beginning) allowed = "a value beginning with one of " + allowed;
        if (a.values == Values::WordExact || a.values == Values::WordListExact) allowed += " (in this case)";
        report(true, i,
               what + " is \"" + value + "\": " + (list ? "\"" + joined(wrong) + "\" is" : "that is") +
                   " not a value the installer knows; the allowed values: " + allowed +
                   (list ? ", separated by \";\"" : ""));
    }

    const PXML& script;
    const Report& report;
    std::map<std::string, const Element*> byId;
    // The entries of one tag, in table order, which classify relies on when it takes the first
    // that fits.
    std::map<std::string, std::vector<const Element*>> byName;
    std::vector<std::string> names;
    // Compared with regard to case, unlike the "Run:" prefix that the names follow.
    std::set<std::string> sections;
};

}  // namespace

std::string closest(const std::string& name, const std::vector<std::string>& names)
{
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& candidate : names) {
        const size_t d = distance(name, candidate);
        // Strictly less, so that of equally close names the earliest in the list is suggested.
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Allows two edits, or a third of the length for longer names: 2 for five letters, 4 for
    // twelve. The second test below keeps short names from matching just anything: "ab" is 2 away
    // from "w", within the limit, but that would replace the whole name, so nothing is suggested.
    // With no candidates bestDistance stays npos and the result is empty.
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    return bestDistance <= limit && bestDistance < name.size() ? best : std::string();
}

// Reports in the order of the nodes and before it returns. The Checker lives for this one call, so
// nothing is carried over from one script to the next.
void check(const PXML& script, const Report& report)
{
    Checker(script, report).run();
}

}  // namespace ScriptVocabulary
