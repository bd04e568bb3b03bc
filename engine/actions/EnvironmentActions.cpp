// Environment variables: the Environment section's Replace, Append, Insert
// and Remove, and the undo of the ENV records they leave. The platform layer
// makes each change and composes its undo text (Installer::
// setEnvironmentVariable and undoEnvironmentAction, WiniEnvironment.cpp).
//
// Record format (TAB-separated; an earlier value is read as a rest):
//   ENV  WROTE, name, written         before either below: what it holds once written
//   ENV  CREATE, name                 a variable this installation made
//   ENV  REPLACE, name, earlier value a variable it overwrote
//   ENV  ADD, name, added text        (";" after it for an Insert)
// "written" is the digest token of what the variable held once written: the
// undo removes or puts back only a variable that still holds it (another
// product may have changed it since). It stands in a record of its own so
// that an installer that knows only the CREATE and REPLACE forms (a
// downgrade that removes this installation) reads them as it always did
// and passes WROTE over; it comes first, so that a change record that could
// not be written after it leaves only a WROTE record, which undoes nothing.
// The platform composes the pair as one undo text ("CREATE name written",
// "OVERWRITE name written earlier"), which logs of the version before also
// hold as single records; both are read. A name that ends in white space
// (which the log's reader trims off the end of a line, so that a CREATE
// record would name another variable) is refused: nothing is written. A
// secret is kept only as a digest token. A Remove writes no record.
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptKeywords.h"
#include "engine/ScriptReading.h"
#include "engine/WrittenValueDigest.h"
#include "engine/actions/ActionValues.h"
#include "foundation/CharSet.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringUtils.h"

namespace {

const char* const SystemEnvironmentVariables[] = {"PATH",
                                                  "PATHEXT",
                                                  "SystemRoot",
                                                  "windir",
                                                  "ComSpec",
                                                  "TEMP",
                                                  "TMP",
                                                  "OS",
                                                  "PSModulePath",
                                                  "SystemDrive",
                                                  "ProgramFiles",
                                                  "ProgramFiles(x86)",
                                                  "ProgramW6432",
                                                  "CommonProgramFiles",
                                                  "CommonProgramFiles(x86)",
                                                  "CommonProgramW6432",
                                                  "ProgramData",
                                                  "ALLUSERSPROFILE",
                                                  "APPDATA",
                                                  "LOCALAPPDATA",
                                                  "USERPROFILE",
                                                  "USERNAME",
                                                  "USERDOMAIN",
                                                  "HOMEDRIVE",
                                                  "HOMEPATH",
                                                  "PUBLIC",
                                                  "COMPUTERNAME",
                                                  "NUMBER_OF_PROCESSORS",
                                                  "PROCESSOR_ARCHITECTURE",
                                                  "PROCESSOR_IDENTIFIER",
                                                  "PROCESSOR_LEVEL",
                                                  "PROCESSOR_REVISION",
                                                  "DriverData"};

struct ActionName {
    const char* tag;
    EnvironmentAction action;
};

const ActionName EnvironmentActions[] = {{"Replace", EnvironmentReplace},
                                         {"Append", EnvironmentAppend},
                                         {"Insert", EnvironmentInsert},
                                         {"Remove", EnvironmentRemove}};

// The verb of an action's failure line, as the platform's progress lines
// have it.
const char* failureVerb(EnvironmentAction action)
{
    switch (action) {
    case EnvironmentAppend:
    case EnvironmentInsert:
        return "add to";
    case EnvironmentRemove:
        return "remove";
    case EnvironmentReplace:
        break;
    }
    return "replace";
}

bool endsInWhiteSpace(const char* name)
{
    const size_t length = strlen(name);
    return length > 0 && whitespaceChars().contains(static_cast<unsigned char>(name[length - 1]));
}

bool environmentAction(const char* tag, EnvironmentAction* action)
{
    for (const ActionName& name : EnvironmentActions) {
        if (compareNoCase(tag, name.tag) == 0) {
            *action = name.action;
            return true;
        }
    }
    return false;
}

}  // namespace

bool Installer::isSystemEnvironmentVariable(const char* name) noexcept
{
    if (name == nullptr) return false;
    for (const char* known : SystemEnvironmentVariables) {
        if (compareNoCase(name, known) == 0) return true;
    }
    return false;
}

namespace {

// The fields of a platform undo text that carries what was written: the
// kind (CREATE or OVERWRITE), the name, the token and, for OVERWRITE, the
// earlier value (a rest). False for every other text.
struct WrittenUndoText {
    ActionLog::RecordField kind;
    ActionLog::RecordField name;
    ActionLog::RecordField token;
    const char* earlier;
};

bool splitWrittenUndoText(const char* text, WrittenUndoText* out)
{
    const char* rest = text;
    out->kind = ActionLog::takeField(&rest);
    const bool overwrite = out->kind.is("OVERWRITE");
    if (!overwrite && !out->kind.is(ActionLog::CreateWord)) return false;
    out->name = ActionLog::takeField(&rest);
    out->token = ActionLog::takeField(&rest);
    out->earlier = rest;
    const RefString token = out->token.copy();
    if (out->name.isEmpty() || !WrittenValueDigest::isToken(token.textOrEmpty())) return false;
    // A CREATE holds nothing after its token.
    return overwrite || *rest == '\0';
}

// Whether a record of the kind with the text fits a line of the log.
bool fitsLine(const RefString& text)
{
    return text.c_str() != nullptr &&
        static_cast<int64_t>(strlen(ActionLog::keyword(RecordEnv))) + 1 + text.length() <= ActionLog::MaxTextLength;
}

// Writes the platform's undo text as the records of the file (the format
// above): a text that carries what was written goes as a WROTE record and
// its change record after it, both composed and measured before either is
// written. False when a record could not be composed or written.
bool writeEnvironmentRecords(PConsole* records, const char* undoText)
{
    WrittenUndoText split{};
    if (undoText == nullptr || !splitWrittenUndoText(undoText, &split))
        return ActionLog::writeComposedRecord(records, RecordEnv, undoText);
    const RefString name = split.name.copy();
    const RefString token = split.token.copy();
    if (name.c_str() == nullptr || token.c_str() == nullptr) return false;
    const bool overwrite = split.kind.is("OVERWRITE");
    const RefString change = overwrite ? ActionLog::joinFields({"REPLACE", name.c_str(), split.earlier})
                                       : ActionLog::joinFields({ActionLog::CreateWord, name.c_str()});
    const RefString written = ActionLog::joinFields({ActionLog::WroteWord, name.c_str(), token.c_str()});
    return fitsLine(change) && fitsLine(written) &&
        ActionLog::writeComposedRecord(records, RecordEnv, written.c_str()) &&
        ActionLog::writeComposedRecord(records, RecordEnv, change.c_str());
}

}  // namespace

// ---- do ------------------------------------------------------------------

int32_t Installer::runEnvironmentActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    bool changed = false;
    forEachActionChild(
        script, variables, -1, "Environment",
        [&](int32_t child) {
            const PXMLNode* node = script.GetNode(child);
            const char* name = script.GetAttribute(child, "VarName");
            EnvironmentAction action;
            if (name == nullptr || !hasText(node) || !environmentAction(node->tag, &action))
                return ActionChildStep::Next;
            int32_t flags = 0;
            if (switchIsOn(variables, script.GetAttribute(child, "IsPath"))) flags |= EnvironmentIsPath;
            if (switchIsOn(variables, script.GetAttribute(child, "Expandable"))) flags |= EnvironmentExpandable;
            if (endsInWhiteSpace(name)) {
                char line[PathSize];
                formatBounded(line, PathSize,
                              "FAILED to %s \"%s\": the name of an environment variable must not end in white space",
                              failureVerb(action), name);
                logLine(log, "ERROR: %s", line);
                if (ui != nullptr) ui->appendLogLine(line, false);
                if (errorList != nullptr) errorList->add(line);
                failed = true;
                return ActionChildStep::Next;
            }
            RefString value = expanded(variables, node->text);
            if ((flags & EnvironmentIsPath) != 0) collapsePath(value);
            if (action == EnvironmentRemove && isSystemEnvironmentVariable(name)) {
                logLine(log,
                        "WARNING: The system environment variable %s is never removed; the Remove action is skipped",
                        name);
                if (ui != nullptr)
                    ui->appendLogLine((RefString("Skipped removing ").append(name)).textOrEmpty(), false);
                return ActionChildStep::Next;
            }
            StringBuilder undo;
            if (!setEnvironmentVariable(name, value.textOrEmpty(), action, &undo, ui, flags)) {
                logLine(log, "ERROR: Updating ENV: %s=\"%s\"", name, value.textOrEmpty());
                failed = true;
                return ActionChildStep::Next;
            }
            changed = true;
            uint8_t logFlags = parseLogFlags(script.GetAttribute(child, "Log"));
            const char* undoText = undo.c_str();
            if ((logFlags & LogUninstall) != 0 && action != EnvironmentRemove &&
                !writeEnvironmentRecords(records, undoText)) {
                // A change that no record names is undone at once.
                logLine(log, "ERROR: Could not record ENV: %s; the change is undone", name);
                undoEnvironmentRecord(undoText, ui);
                failed = true;
                return ActionChildStep::Next;
            }
            if ((logFlags & LogCleanup) != 0) {
                // The cleanup removes the variable whole: only one that this
                // installation created may go there.
                bool created = undoText != nullptr && strncmp(undoText, "CREATE", 6) == 0;
                if (created && !isSystemEnvironmentVariable(name)) {
                    cleanupLog.addEnvironmentVariable(name);
                } else {
                    logLine(log,
                            "WARNING: The environment variable %s was not created by this installation; "
                            "it is not added to the cleanup log",
                            name);
                }
            }
            return ActionChildStep::Next;
        },
        [&](int32_t) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
        });
    if (!failed && changed && !broadcastEnvironmentChange()) failed = true;
    return failed ? 1 : 0;
}

// ---- undo ----------------------------------------------------------------

namespace {

// An ENV record that names a change (matched by the beginning of its kind,
// as the platform matches it); NONE and the like name nothing to undo.
bool namesChange(const ActionLog::RecordField& kind)
{
    return kind.startsWith(ActionLog::CreateWord) || kind.startsWith("OVERWRITE") || kind.startsWith("REPLACE") ||
        kind.startsWith("ADD");
}

// The undo text of the ENV record at index (the records in file order), as
// the platform reads it: a CREATE or REPLACE with the WROTE record of the
// same variable before it is read as one text with its token; any other
// record as it stands. The null string when memory ran out.
RefString environmentUndoText(const RefStringArray& records, int32_t index)
{
    const char* rest = ActionLog::recordRest(records[index].textOrEmpty());
    const ActionLog::RecordSplit record = ActionLog::splitFirstField(rest);
    const bool replace = record.first.is("REPLACE");
    if (!replace && !record.first.is(ActionLog::CreateWord)) return RefString(rest);
    const char* fields = record.rest;
    const ActionLog::RecordField name = ActionLog::takeField(&fields);
    // A CREATE names the variable alone; an older one without its WROTE
    // record is undone as it always was.
    if (name.isEmpty() || (!replace && *fields != '\0') || index == 0) return RefString(rest);
    const char* before = ActionLog::recordRest(records[index - 1].textOrEmpty());
    const ActionLog::RecordField wrote = ActionLog::takeField(&before);
    const ActionLog::RecordField wroteName = ActionLog::takeField(&before);
    const RefString nameText = name.copy();
    const RefString token(before);
    if (token.c_str() == nullptr || nameText.c_str() == nullptr) return RefString();
    if (!wrote.is(ActionLog::WroteWord) || !wroteName.is(nameText.c_str()) ||
        !WrittenValueDigest::isToken(token.c_str()))
        return RefString(rest);
    return replace ? ActionLog::joinFields({"OVERWRITE", nameText.c_str(), token.c_str(), fields})
                   : ActionLog::joinFields({ActionLog::CreateWord, nameText.c_str(), token.c_str()});
}

}  // namespace

Installer::UndoResult Installer::undoEnvironmentStep(const UndoStep& step, InstallerUI* ui)
{
    // A WROTE record is read with the record after it.
    if (ActionLog::splitFirstField(step.rest).first.is(ActionLog::WroteWord)) return Undone;
    const RefString text = environmentUndoText(step.records, step.index);
    if (text.c_str() == nullptr) {
        reportUndoFailure(ui, "Could not read the record of the environment variable", step.rest);
        return UndoFailed;
    }
    return undoEnvironmentRecord(text.c_str(), ui);
}

Installer::UndoResult Installer::undoEnvironmentRecord(const char* text, InstallerUI* ui)
{
    const ActionLog::RecordSplit record = ActionLog::splitFirstField(text);
    const ActionLog::RecordSplit named = ActionLog::splitFirstField(record.rest);
    const RefString kind = record.first.copy();
    const RefString name = named.first.copy();
    const char* value = named.rest;
    // An OVERWRITE record's earlier value follows what was written.
    const bool overwrite = record.first.startsWith("OVERWRITE");
    if (overwrite) ActionLog::takeField(&value);
    // Only the CREATE record of a variable that the installation made may
    // take a system variable away; an OVERWRITE or REPLACE with nothing to
    // put back, or an ADD of nothing, would empty it.
    // The kinds are matched as the platform matches them, by their
    // beginning.
    bool emptying =
        (overwrite || record.first.startsWith("REPLACE") || record.first.startsWith("ADD")) && value[0] == 0;
    if (emptying && isSystemEnvironmentVariable(name.textOrEmpty())) {
        char line[PathSize];
        formatBounded(line, PathSize, "WARNING: Refusing to empty the system environment variable %s (record %s)",
                      name.textOrEmpty(), kind.textOrEmpty());
        logLine(log, "%s", line);
        if (ui != nullptr) ui->appendLogLine(line, false);
        return Undone;
    }
    // The platform names a variable that it could not undo.
    return undoEnvironmentAction(text, ui) || !namesChange(record.first) ? Undone : UndoFailed;
}

ScriptKeywords::List ScriptKeywords::environmentCommands()
{
    List words;
    for (const ActionName& name : EnvironmentActions) words.push_back(name.tag);
    return words;
}
