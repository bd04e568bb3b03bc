// DialogManager: button actions, UI actions and task states.
//
// A button's action list is split at ';' (empty entries dropped) and run in
// order; the words are compared without regard to case, "Run:" and "URL:"
// by their first four characters. "Cancel" ends the list whatever the
// answer; anything that is no action word is a variable assignment
// [NAME]'value'. While the work of a special dialog runs or the installer
// is busy (the states in which a cancel is refused), the way out through
// the exit confirmation ("ConfirmExit", "ExitConfirmed") is refused as a
// cancel is: the front end says so, nothing ends, and the list ends there.
// Once the work of a graphical run has succeeded, "Cancel", "ConfirmExit"
// and "ExitConfirmed" leave the window at once, as a finished run.
#include "frontend/DialogManager.h"

#include <cstring>

#include "engine/InstallExchangeInfo.h"
#include "engine/InstallerUI.h"
#include "engine/VariableManager.h"
#include "engine/SystemRecords.h"
#include "foundation/StringUtils.h"

namespace {

// The characters of one action entry that are looked at (an action holds
// fewer).
constexpr int32_t ActionEntrySize = ButtonActionSize;
// The "update" UI action refreshes every part of the page.
constexpr int32_t EveryRefreshBit = 31;
// Wait of the shell open of a "URL:" action, in milliseconds.
constexpr int32_t UrlOpenWaitMilliseconds = 100;

bool isExitAction(const char* entry)
{
    return compareNoCase(entry, "ConfirmExit") == 0 || compareNoCase(entry, "ExitConfirmed") == 0;
}

bool cancelRefused(InstallExchangeInfo* installer)
{
    const int32_t state = installer != nullptr ? installer->getInstallerState() : StateIdle;
    return state == StateSpecialOperation || state == StateBusy;
}

// The text the task list shows for a state.
const char* taskText(const TaskRecord& task, int32_t state)
{
    const char* preferred = nullptr;
    switch (state) {
    case TaskCurrent:
        return task.currentLabel;
    case TaskFinished:
    case TaskFailed:
        preferred = task.finishLabel;
        break;
    default:
        preferred = task.unreachedLabel;
        break;
    }
    return preferred[0] != 0 ? preferred : task.currentLabel;
}

void positionOf(DialogManager* manager, int32_t* dialog, int32_t* subDialog)
{
    const DialogManager::Position* position = manager != nullptr ? manager->getPosition() : nullptr;
    *dialog = position != nullptr ? position->dialog : -1;
    *subDialog = position != nullptr ? position->subDialog : -1;
}

void uiActionOf(DialogManager* manager, const char* action)
{
    if (manager != nullptr) manager->executeUIAction(action);
}

}  // namespace

void DialogManager::executeButtonActions(const char* actions)
{
    if (actions == nullptr) return;
    char entry[ActionEntrySize];
    const char* cursor = actions;
    while (*cursor != 0) {
        const char* end = std::strchr(cursor, ';');
        const size_t length = end != nullptr ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
        const size_t kept = length < sizeof(entry) - 1 ? length : sizeof(entry) - 1;
        std::memcpy(entry, cursor, kept);
        entry[kept] = 0;
        cursor += length;
        if (*cursor == ';') ++cursor;
        if (entry[0] == 0) continue;

        if (compareNoCase(entry, "Cancel") == 0) {
            requestCancel();
            return;
        }
        if (isExitAction(entry) && cancelRefused(installer)) {
            // Leaving now would end the run halfway through the work.
            logLine("Refused while the installer is busy: %s", entry);
            ui->confirmCancel();
            return;
        }
        if (compareNoCase(entry, "Help") == 0) {
            installer->openHelp();
        } else if (hasPrefixNoCase(entry, "Run:")) {
            const char* tag = entry + 4;
            if (tag[0] == 0) {
                logLine("WARNING: Empty action tag in a button!");
            } else {
                const int32_t result = installer->runFiles(ui, tag);
                if (result != 0) logLine("ERROR: Failed performing RunFiles(..) for %s (error: %d)", tag, result);
            }
        } else if (hasPrefixNoCase(entry, "URL:")) {
            const char* address = entry + 4;
            if (address[0] == 0) {
                logLine("WARNING: Empty URL in a button");
            } else if (!isWebAddress(address)) {
                // The system's open would run a program's path as well.
                logLine("ERROR: Not a web address, not opened: %s", address);
            } else {
                ErrorChain error;
                if (!installer
                         ->runProgram(&error, address, nullptr, RunShellOpen, nullptr, ui, UrlOpenWaitMilliseconds,
                                      nullptr, nullptr)
                         ->isEmpty()) {
                    logLine("ERROR: Failed opening URL: %s (error: %s)", address, newestMessage(error, "<unknown>"));
                }
            }
        } else if (compareNoCase(entry, "EvalTriggers") == 0) {
            executeDialogTriggers(TriggersOnButton, position);
        } else if (compareNoCase(entry, "Iconize") == 0) {
            ui->windowAction(InstallerUI::WindowIconize);
        } else if (compareNoCase(entry, "ConfirmExit") == 0) {
            // After the work succeeded there is nothing to confirm: the
            // window is left as a finished run.
            if (leaveAfterWork()) return;
            ErrorChain error;
            if (!ui->setExitConfirmationDialog(&error)->isEmpty())
                logLine("ERROR: Failed opening exit confirmation dialog: %s", newestMessage(error, "<unknown>"));
        } else if (compareNoCase(entry, "ReturnFromExit") == 0) {
            ErrorChain error;
            if (!ui->returnFromExitConfirmation(&error)->isEmpty())
                logLine("ERROR: Failed to return from exit confirmation dialog: %s", newestMessage(error, "<unknown>"));
        } else if (compareNoCase(entry, "ExitConfirmed") == 0) {
            if (!leaveAfterWork()) exitRequested.store(1);
        } else if (compareNoCase(entry, "AbortMtlDownload") == 0) {
            installer->abortMaterialLibraryDownload();
        } else if (variables != nullptr) {
            // A malformed assignment changes nothing.
            variables->setFromAction(entry);
        }
    }
}

void DialogManager::executeUIAction(const char* word)
{
    if (word == nullptr || word[0] == 0) {
        logLine("WARNING: Attempting UI Action with no action specified");
    } else if (compareNoCase(word, "show") == 0) {
        ui->windowAction(InstallerUI::WindowShow);
    } else if (compareNoCase(word, "hide") == 0) {
        ui->windowAction(InstallerUI::WindowHide);
    } else if (compareNoCase(word, "iconize") == 0) {
        ui->windowAction(InstallerUI::WindowIconize);
    } else if (compareNoCase(word, "maximize") == 0) {
        ui->windowAction(InstallerUI::WindowMaximize);
    } else if (compareNoCase(word, "update") == 0) {
        ui->updatePage(position.dialog, position.subDialog, EveryRefreshBit, true);
    } else {
        logLine("WARNING: Unrecognized UI Action: %s", word);
    }
}

void DialogManager::setTaskState(Position page, int32_t index, int32_t state)
{
    if (installer == nullptr || page.dialog < 0 || page.dialog >= installer->getDialogCount() || index < 0) return;
    DialogRecord* dialog = installer->getDialogRecord(page.dialog, -1);
    if (dialog == nullptr || index >= dialog->tasks.count) return;
    TaskRecord& task = dialog->tasks[index];
    if (state != TaskInactive) task.state = static_cast<TaskState>(state);
    int32_t shown = state;
    if (state == TaskNotStarted && task.enableCondition[0] != 0 && variables != nullptr &&
        variables->evalCondition(task.enableCondition) == 0) {
        shown = TaskInactive;
    }
    ui->setTaskState(task.name, taskText(task, shown), shown);
}

void DialogManager::refreshTaskStates()
{
    if (installer == nullptr || position.dialog < 0) return;
    DialogRecord* dialog = installer->getDialogRecord(position.dialog, -1);
    if (dialog == nullptr) return;
    // Every entry after the current sub-dialog; all of them on the dialog's
    // own page (sub-dialog -1).
    for (int32_t index = position.subDialog + 1; index < dialog->tasks.count; ++index) {
        const TaskRecord& task = dialog->tasks[index];
        if (task.enableCondition[0] == 0) continue;
        const bool enabled = variables == nullptr || variables->evalCondition(task.enableCondition) != 0;
        setTaskState(position, index, enabled ? task.state : TaskInactive);
    }
}

void registerDialogFlowHooks(InstallExchangeInfo* installer)
{
    if (installer == nullptr) return;
    InstallExchangeInfo::DialogFlowHooks hooks{positionOf, uiActionOf};
    installer->setDialogFlowHooks(hooks);
}
