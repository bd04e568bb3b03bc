// Shortcuts: the Shortcuts section's Add (shell links, Internet shortcuts,
// symbolic links, the uninstall shortcut), with the folders made for them,
// and the undo of the SHORTCUT records. The platform layer creates the
// shortcut, composes its undo text and removes it (Installer::createShortcut
// and undoShortcut, WiniShortcut.cpp).
//
// Record formats (one line each, TAB-separated):
//   DIR       levels created, folder with its trailing "\\" (FileRecords.cpp)
//   SHORTCUT  CREATE, shortcut path (read as a rest)
#include <cstdio>
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptKeywords.h"
#include "engine/ScriptReading.h"
#include "engine/actions/ActionValues.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

constexpr char DefaultShortcutDescription[] = "Querl Group installer shortcut";
constexpr int32_t UndoSize = 4096;

struct ShortcutTypeName {
    const char* name;
    ShortcutType type;
};
const ShortcutTypeName ShortcutTypeNames[] = {
    {"Symlink", ShortcutSymlink}, {"File", ShortcutFile}, {"URL", ShortcutUrl}, {"Uninstall", ShortcutUninstall}};

// ShortcutType of a Type text (exact case); 0 for none.
int32_t shortcutType(const char* text)
{
    if (text == nullptr) return 0;
    for (const ShortcutTypeName& entry : ShortcutTypeNames)
        if (strcmp(text, entry.name) == 0) return entry.type;
    return 0;
}

}  // namespace

// ---- do ------------------------------------------------------------------

int32_t Installer::runShortcutActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    forEachActionChild(
        script, variables, -1, "Shortcuts",
        [&](int32_t child) {
            const PXMLNode* node = script.GetNode(child);
            int32_t type = shortcutType(script.GetAttribute(child, "Type"));
            const char* destText = script.GetAttribute(child, "Dest");
            const char* targetText = script.GetAttribute(child, "Target");
            if (type == 0 || destText == nullptr || !hasText(node)) return ActionChildStep::Next;
            if (targetText == nullptr && type != ShortcutUninstall) return ActionChildStep::Next;
            if (compareNoCase(node->tag, "Add") != 0) return ActionChildStep::Next;
            bool elevate = tokenMask(script.GetAttribute(child, "Details"), "ElevateUser", ';') != 0;

            RefString folder = expanded(variables, destText);
            folder.append("\\");
            correctPath(folder);
            RefString workDir = expanded(variables, script.GetAttribute(child, "StartPath"));
            correctPath(workDir);
            RefString target = expanded(variables, targetText);
            if (type != ShortcutUrl) correctPath(target);
            RefString arguments = expanded(variables, script.GetAttribute(child, "Arguments"));
            const char* iconText = script.GetAttribute(child, "IconPath");
            RefString icon = expanded(variables, iconText);
            correctPath(icon);

            int32_t levels = 0;
            if (fileActionCalls().createDirectories(folder.textOrEmpty(), &levels) != 0) {
                logLine(log, "ERROR: Creating the shortcut folder \"%s\"", folder.textOrEmpty());
                failed = true;
                if (levels > 0) {
                    char count[16];
                    snprintf(count, sizeof(count), "%d", levels);
                    ActionLog::writeRecord(records, RecordDir, {count, folder.textOrEmpty()});
                }
                return ActionChildStep::EndSection;
            }
            if (levels > 0) {
                char count[16];
                snprintf(count, sizeof(count), "%d", levels);
                ActionLog::writeRecord(records, RecordDir, {count, folder.textOrEmpty()});
            }
            RefString path = concatToRefString(folder.textOrEmpty(), expanded(variables, node->text).textOrEmpty());
            RefString description = expanded(variables, script.GetAttribute(child, "Description"));
            if (description.isEmpty()) description = DefaultShortcutDescription;
            char undo[UndoSize];
            undo[0] = 0;
            if (createShortcut(static_cast<ShortcutType>(type), path.textOrEmpty(), target.textOrEmpty(),
                               description.textOrEmpty(), arguments.textOrEmpty(), workDir.textOrEmpty(),
                               iconText != nullptr ? icon.textOrEmpty() : nullptr, undo, UndoSize, elevate, ui)) {
                ActionLog::writeComposedRecord(records, RecordShortcut, undo);
            } else {
                logLine(log, "ERROR: Creating shortcut: \"%s\" to \"%s\" and args\"%s\"", path.textOrEmpty(),
                        target.textOrEmpty(), arguments.textOrEmpty());
                failed = true;
            }
            return ActionChildStep::Next;
        },
        [&](int32_t) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
        });
    return failed ? 1 : 0;
}

// ---- undo ----------------------------------------------------------------

Installer::UndoResult Installer::undoShortcutStep(const UndoStep& step, InstallerUI* ui)
{
    // The platform removes the file of every record whose kind begins with
    // CREATE: each of them is checked first.
    const ActionLog::RecordSplit shortcut = ActionLog::splitFirstField(step.rest);
    RefString checked;
    if (shortcut.first.startsWith(ActionLog::CreateWord) &&
        !removalAllowed("the shortcut", shortcut.rest, ui, &checked)) {
        return UndoFailed;
    }
    // A shortcut that could not be removed is named by the platform and
    // fails the pass.
    return undoShortcut(step.rest, ui) ? Undone : UndoFailed;
}

ScriptKeywords::List ScriptKeywords::shortcutTypes()
{
    List words;
    for (const ShortcutTypeName& entry : ShortcutTypeNames) words.push_back(entry.name);
    return words;
}
