// Environment variables: the Environment section's Replace, Append, Insert
// and Remove, and the undo of the ENV records they leave. The platform layer
// makes each change and composes its undo text (Installer::
// setEnvironmentVariable and undoEnvironmentAction, WiniEnvironment.cpp).
//
// Record format (one line, TAB-separated; the undo text as the platform
// composed it, its last field read as a rest):
//   ENV  CREATE, name, written        a variable this installation made
//   ENV  OVERWRITE, name, written, earlier value
//   ENV  ADD, name, added text        (";" after it for an Insert)
//   ENV  CREATE, name / REPLACE, name, earlier value   (older logs)
// "written" is the digest token of what the variable held once written: the
// undo removes or puts back only a variable that still holds it (another
// product may have changed it since). A secret is kept only as a digest
// token. A Remove writes no record.
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptKeywords.h"
#include "engine/ScriptReading.h"
#include "engine/actions/ActionValues.h"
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
                !ActionLog::writeComposedRecord(records, RecordEnv, undoText)) {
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

}  // namespace

Installer::UndoResult Installer::undoEnvironmentStep(const UndoStep& step, InstallerUI* ui)
{
    return undoEnvironmentRecord(step.rest, ui);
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
