// INI files: the IniFiles section's Add, and the INI records it leaves.
// The platform layer writes the value, composes the undo text and undoes it
// (Installer::writeIniValue and undoIniAction, WiniIni.cpp); the uninstall
// pass hands each INI record to undoIniAction.
//
// Record format (one line, TAB-separated):
//   INI  CREATE, file, section, key, value       a value that was not there
//   INI  OVERWRITE, file, section, key, value, earlier value (read as a rest)
//                                                a value that was there (the
//                                                value as written, a digest
//                                                token when it holds a secret)
//   INI  REPLACE, file, section, key, earlier value (older logs)
//   INI  NONE                                    nothing to undo (IsPath,
//                                                the folder named already)
//   INI  NEWFILE, file                           the file did not exist before
//                                                the value was created; it
//                                                goes when nothing but empty
//                                                sections is left in it
#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptReading.h"
#include "engine/actions/ActionValues.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t UndoSize = 4096;

// An INI record that names a change (matched by the beginning of its kind,
// as the platform matches it); NONE and the like name nothing to undo.
bool namesChange(const char* rest)
{
    const ActionLog::RecordField kind = ActionLog::splitFirstField(rest).first;
    return kind.startsWith(ActionLog::CreateWord) || kind.startsWith("REPLACE") || kind.startsWith("OVERWRITE") ||
        kind.startsWith(ActionLog::IniNewFileWord);
}

}  // namespace

int32_t Installer::runIniFileActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    forEachActionChild(
        script, variables, -1, "IniFiles",
        [&](int32_t child) {
            const PXMLNode* node = script.GetNode(child);
            const char* fileText = script.GetAttribute(child, "FileName");
            const char* sectionText = script.GetAttribute(child, "Section");
            const char* keyText = script.GetAttribute(child, "Key");
            if (fileText == nullptr || sectionText == nullptr || keyText == nullptr || !hasText(node))
                return ActionChildStep::Next;
            if (compareNoCase(node->tag, "Add") != 0) return ActionChildStep::Next;
            bool isPath = script.GetAttribute(child, "IsPath") != nullptr;
            bool ignoreErrors = script.GetAttribute(child, "IgnoreErrors") != nullptr;
            RefString value = expanded(variables, node->text);
            if (isPath) collapsePath(value);
            RefString file = expanded(variables, fileText);
            collapsePath(file);
            RefString section = expanded(variables, sectionText);
            RefString key = expanded(variables, keyText);
            RefString beforeKey = expanded(variables, script.GetAttribute(child, "BeforeKey"));
            char undo[UndoSize];
            undo[0] = 0;
            const bool newFile = !fileActionCalls().pathExists(file.textOrEmpty());
            if (!writeIniValue(file.textOrEmpty(), section.textOrEmpty(), key.textOrEmpty(), value.textOrEmpty(), 1,
                               undo, UndoSize, ui, isPath, beforeKey.textOrEmpty())) {
                logLine(log, "ERROR: Updating INI: \"%s\"", file.textOrEmpty());
                // A failed item changed nothing that an undo could name.
                if (ignoreErrors) return ActionChildStep::Next;
                failed = true;
                return ActionChildStep::EndSection;
            }
            // Undone after the values that it holds (records go newest first).
            if (newFile && ActionLog::splitFirstField(undo).first.startsWith(ActionLog::CreateWord))
                ActionLog::writeComposedRecord(
                    records, RecordIni,
                    ActionLog::joinFields({ActionLog::IniNewFileWord, file.textOrEmpty()}).textOrEmpty());
            if (!ActionLog::writeComposedRecord(records, RecordIni, undo)) {
                // A change that no record names is undone at once.
                logLine(log, "ERROR: Could not record INI: \"%s\"; the change is undone", file.textOrEmpty());
                undoIniAction(undo, ui);
                failed = true;
                return ActionChildStep::EndSection;
            }
            return ActionChildStep::Next;
        },
        [&](int32_t) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
        });
    return failed ? 1 : 0;
}

// ---- undo ----------------------------------------------------------------

Installer::UndoResult Installer::undoIniStep(const UndoStep& step, InstallerUI* ui)
{
    // The platform names a value or a file that it could not undo.
    return undoIniAction(step.rest, ui) || !namesChange(step.rest) ? Undone : UndoFailed;
}
