// DialogManager: the sequence of pages and the navigation over it.
//
// A page is a dialog (sub-dialog -1) or one of its sub-dialogs. Entering a
// page runs the leave triggers of the page before it (once per departure),
// its own enter triggers, shows it and starts its work; the advance count
// that enterDialog returns (an AutoNext page, a PostInstall step that
// succeeded) is added to the steps still to go, so such pages are passed
// over at once.
#include "frontend/DialogManager.h"

#include <algorithm>
#include <climits>
#include <cstdarg>

#include "engine/DialogConditions.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"
#include "foundation/ThreadSystem.h"

// The variable manager is fetched once, here; without an installer it stays null, and the methods
// that evaluate conditions test for that.
DialogManager::DialogManager(Installer* installer, InstallerUI* ui, PConsole* log) noexcept
    : ui(ui),
      installer(installer),
      log(log),
      variables(installer != nullptr ? installer->getVariableManager() : nullptr)
{}

DialogManager::~DialogManager()
{
    // A procedure still inside its run uses this manager: let it end before
    // anything goes. Then the workers are asked to quit and joined, and only
    // then are the procedures deleted.
    waitForProcedures();
    Zevrin::destroyThreadManager(threadManager);
    threadManager = nullptr;
    delete installationProcedure;
    installationProcedure = nullptr;
    delete initProcedure;
    initProcedure = nullptr;
}

void DialogManager::logLine(const char* format, ...)
{
    if (log == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    logLineV(log, format, arguments);
    va_end(arguments);
}

Zevrin::ThreadManager* DialogManager::threads()
{
    if (threadManager == nullptr) threadManager = Zevrin::createThreadManager();
    return threadManager;
}

void DialogManager::waitForProcedures()
{
    // A procedure counts as running from markRunning on, before a worker has picked it up, so one
    // that is still queued is waited for too.
    while ((initProcedure != nullptr && initProcedure->isRunning()) ||
           (installationProcedure != nullptr && installationProcedure->isRunning())) {
        Zevrin::threadsys::sleepMilliseconds(5);
    }
}

DialogRecord* DialogManager::record(Position page)
{
    if (installer == nullptr || page.dialog < 0) return nullptr;
    return installer->getDialogRecord(page.dialog, page.subDialog);
}

// A missing record is never visible; without a variable manager no condition can be evaluated and
// every existing page is.
bool DialogManager::isVisible(const DialogRecord* page)
{
    if (page == nullptr) return false;
    return variables == nullptr || variables->evalCondition(page->condition) != 0;
}

void DialogManager::setConditionVariable(const char* value)
{
    if (installer == nullptr || variables == nullptr) return;
    const char* name = installer->getControlVariableName(SlotDlgCondition);
    if (name != nullptr && name[0] != 0) variables->setValue(name, value);
}

// Callers must keep -1 apart from 0: a page without a condition neither blocks nor is passed over,
// while 0 holds the flow on it.
int32_t DialogManager::testBlockingCondition(DialogRecord* page)
{
    if (page == nullptr) return -1;
    DlgCondition* condition = page->blockingCondition.getAs<DlgCondition>();
    if (condition == nullptr) return -1;
    return condition->test(installer, ui) != 0 ? 1 : 0;
}

// The advance counts of both calls are dropped, so an AutoNext page at the very start is not
// passed over here.
void DialogManager::setFirstDialog()
{
    // Dialog 0 is entered whatever its Condition says.
    Position first{0, -1};
    setDialog(first);
    const DialogRecord* dialog = record(first);
    if (dialog != nullptr && dialog->hasFlag(DialogHasSubDialogs)) setSubDialog(Position{0, 0});
}

// Works on position, so it has to run while that still names the page being left.
void DialogManager::removeRetainedControls()
{
    const DialogRecord* current = record(position);
    if (current == nullptr) return;
    for (int32_t i = 0; i < current->retainedNames.count; ++i) {
        const char* name = current->retainedNames[i].c_str();
        if (name != nullptr) ui->removeControl(name);
    }
}

// Enters the dialog's own page whatever target.subDialog says; a caller that wants a sub-dialog
// calls setSubDialog afterwards. A bad index is refused before anything of the current page is
// touched.
int32_t DialogManager::setDialog(Position target)
{
    if (installer == nullptr || target.dialog < 0 || target.dialog >= installer->getDialogCount()) return -1;
    removeRetainedControls();
    // Before the first page there are no fields to save.
    if (position.dialog >= 0) ui->saveDialogFields(position.dialog);
    ui->clearTaskList();
    ui->clearSubDialogPage();
    // next() may have run these triggers already and says so in leftCurrent; the flag is cleared
    // afterwards because it belongs to the page left, and the new page still owes its own leave
    // triggers.
    if (!leftCurrent) executeDialogTriggers(TriggersOnLeave, position);
    leftCurrent = false;
    position = Position{target.dialog, -1};
    executeDialogTriggers(TriggersOnEnter, position);
    ui->commitDialogFields(position.dialog);
    ui->showDialog(position.dialog);
    return enterDialog(position, record(position));
}

// Does not enter the dialog around the sub-dialog: when the dialog changes, setDialog has to come
// first. The page left is then the dialog's own page (sub-dialog -1), so its leave triggers run
// here, just before the enter triggers of the sub-dialog.
int32_t DialogManager::setSubDialog(Position target)
{
    if (installer == nullptr || target.dialog < 0 || target.dialog >= installer->getDialogCount() ||
        target.subDialog < 0 || target.subDialog >= installer->getSubDialogCount(target.dialog)) {
        return -1;
    }
    removeRetainedControls();
    if (position.dialog >= 0) ui->saveSubDialogFields(position.dialog, position.subDialog);
    if (!leftCurrent) executeDialogTriggers(TriggersOnLeave, position);
    leftCurrent = false;
    position = target;
    executeDialogTriggers(TriggersOnEnter, position);
    DialogRecord* dialog = record(Position{target.dialog, -1});
    // Task entries are matched to sub-dialogs by index, and the list may be shorter than the
    // number of sub-dialogs.
    if (dialog != nullptr && target.subDialog < dialog->tasks.count) {
        TaskRecord& task = dialog->tasks[target.subDialog];
        task.state = TaskCurrent;
        ui->setTaskState(task.name, task.currentLabel, TaskCurrent);
    }
    ui->commitSubDialogFields(target.dialog, target.subDialog);
    ui->showSubDialog(target.dialog, target.subDialog);
    return enterDialog(position, record(position));
}

int32_t DialogManager::enterDialog(Position target, DialogRecord* page)
{
    if (page == nullptr) return 0;
    logLine("Setting dialog \"%s\" (%d, %d)", page->name, target.dialog, target.subDialog);
    // Reset on every entry, so that a "1" left by the page before does not stand for this one;
    // evaluateDialogCondition sets it again.
    setConditionVariable("0");

    bool controlsEnabled = false;
    // The busy state is set before the busy triggers run, so shift() and the exit actions already
    // refuse while they do. controlsEnabled tells the dialog step below that the controls need no
    // second enabling.
    if (page->hasFlag(DialogBusy)) {
        installer->setInstallerState(StateBusy);
        ui->updateNavigation(target.dialog, target.subDialog);
        ui->enableControls(target.dialog, target.subDialog, true);
        executeDialogTriggers(TriggersOnBusy, target);
        controlsEnabled = true;
    }

    if (page->useMainProgress != 0) {
        // The total is set once, by the first page that uses the main progress. If that is
        // sub-dialog 1, and of the later ones 2 and 3 both use it but only 3 is visible, the total
        // is 2. Visibility is judged at this moment; a condition that changes later does not
        // correct the count.
        if (!stepCountDone) {
            stepCountDone = true;
            int32_t total = 1;
            // The later sub-dialogs of the same dialog that will count too.
            for (int32_t sub = target.subDialog + 1;; ++sub) {
                const DialogRecord* later = installer->getDialogRecord(target.dialog, sub);
                if (later == nullptr) break;
                if (later->useMainProgress != 0 && isVisible(later)) ++total;
            }
            ui->setStepCount(total);
        }
        ui->beginStep();
    }

    int32_t result = 0;
    const bool special = startSpecialDialog(target, page->name);
    if (!special) runDialogStep(target, page, &result, controlsEnabled);

    // Work on a worker is still running at this point, so AutoNext must not move on beside it; the
    // flow continues when its end is reported to finishSpecialStep.
    if ((special && ui->runsAsynchronously()) || !page->hasFlag(DialogAutoNext)) return result;
    if (!page->autoCondition.isEmpty() && variables != nullptr &&
        variables->evalCondition(page->autoCondition.c_str()) == 0) {
        return 0;
    }
    // AutoNext replaces the step's result and is not added to it: a PostInstall step that gave 1
    // on an AutoNext page still advances by one page, not two.
    return 1;
}

// Reads position and lastResult, so next() calls it before setSubDialog, which moves position and
// may start work that gives a new result.
void DialogManager::closeCurrentTask()
{
    DialogRecord* dialog = record(Position{position.dialog, -1});
    if (dialog == nullptr || position.subDialog < 0 || position.subDialog >= dialog->tasks.count) return;
    if (lastResult.load() != 0) {
        const TaskRecord& task = dialog->tasks[position.subDialog];
        ui->setTaskState(task.name, task.finishLabel[0] != 0 ? task.finishLabel : task.currentLabel, TaskFailed);
    } else {
        setTaskState(position, position.subDialog, TaskFinished);
    }
}

// Here n counts the pages still to enter. Each page entered costs one, and gives back its advance
// count plus one if its blocking condition passes; invisible pages cost nothing. With n = 1 and an
// AutoNext page ahead, n goes to 2 and then to 1, so the page after it is entered too; if that one
// returns 0, n reaches 0 and the flow rests there.
int32_t DialogManager::next(int32_t n)
{
    if (installer == nullptr) return 0;
    DialogRecord* currentDialog = record(Position{position.dialog, -1});
    const bool currentHasSubs = currentDialog != nullptr && currentDialog->hasFlag(DialogHasSubDialogs);
    // Looks at position afresh on each call, since the loop below moves it.
    auto currentIsFinal = [&]() {
        const DialogRecord* dialog = record(Position{position.dialog, -1});
        if (dialog == nullptr) return false;
        if (dialog->hasFlag(DialogFinish)) return true;
        if (!dialog->hasFlag(DialogHasSubDialogs) || position.subDialog < 0) return false;
        const DialogRecord* sub = record(position);
        return sub != nullptr && sub->hasFlag(DialogFinish);
    };
    if (currentIsFinal()) {
        finished = 1;
        return 0;
    }

    // The current page may still block: entering it again repeats its step
    // (a new test of the machine), then its condition decides.
    if (currentDialog != nullptr && !currentDialog->hasFlag(DialogWeakCondition) &&
        testBlockingCondition(currentDialog) == 0) {
        // The copy is needed because setDialog sets the sub-dialog of position to -1; the copy
        // brings the flow back to the same sub-dialog. The advance counts are dropped, as this
        // repeats a page and does not move on.
        const Position was = position;
        setDialog(was);
        if (was.subDialog >= 0 && currentHasSubs) setSubDialog(was);
        if (testBlockingCondition(currentDialog) == 0) return -1;
    }
    if (currentHasSubs && position.subDialog >= 0) {
        DialogRecord* sub = record(position);
        if (sub != nullptr && !sub->hasFlag(DialogWeakCondition) && testBlockingCondition(sub) == 0) {
            // Only the sub-dialog is entered again here; the dialog around it has been dealt with
            // above.
            setSubDialog(position);
            if (testBlockingCondition(sub) == 0) return -1;
        }
    }

    const int32_t dialogCount = installer->getDialogCount();
    // The cursor runs ahead over invisible pages, while position changes only when a page is
    // really entered.
    Position cursor = position;
    while (n >= 1 && !finished) {
        DialogRecord* cursorDialog = record(Position{cursor.dialog, -1});
        const bool cursorHasSubs = cursorDialog != nullptr && cursorDialog->hasFlag(DialogHasSubDialogs);
        // Reached when the cursor has moved past the last dialog without meeting a final page: the
        // run then ends as failed instead of staying on a page with no successor.
        if (cursor.dialog >= dialogCount ||
            (cursorHasSubs && cursor.subDialog >= installer->getSubDialogCount(cursor.dialog))) {
            logLine("ERROR: Bad dialog next shifting. Current dialogs: (%d, %d) - Next dialogs: (%d, %d)",
                    position.dialog, position.subDialog, cursor.dialog, cursor.subDialog);
            keepFlowResult(1);
            finished = 1;
            return 0;
        }
        // A final page entered in an earlier round ends the flow here even if its advance count
        // left steps to go.
        if (currentIsFinal()) {
            finished = 1;
            return 0;
        }
        // Runs before the Condition of the next page is tested, so that variables these triggers
        // change count for it. The flag keeps them from running again while the loop skips
        // invisible pages, and tells setDialog and setSubDialog that they are done.
        if (!leftCurrent) {
            executeDialogTriggers(TriggersOnLeave, position);
            leftCurrent = true;
        }

        // A cursor on the dialog's own page has sub-dialog -1, so the same step leads to
        // sub-dialog 0.
        if (cursorHasSubs && cursor.subDialog + 1 < installer->getSubDialogCount(cursor.dialog)) {
            cursor.subDialog += 1;
            if (!isVisible(record(cursor))) continue;
            closeCurrentTask();
            n += setSubDialog(cursor);
            DialogRecord* sub = record(cursor);
            const int32_t passed = testBlockingCondition(sub);
            // A blocked page stays on the screen as the current one; the next call of next()
            // enters it again and retests it. A condition that passes adds one, which cancels the
            // cost of the page, so it is passed over at once.
            if (passed == 0) return 0;
            if (passed == 1) n += 1;
        } else {
            cursor = Position{cursor.dialog + 1, 0};
            if (cursor.dialog >= dialogCount) continue;
            DialogRecord* dialog = record(Position{cursor.dialog, -1});
            if (!isVisible(dialog)) continue;
            n += setDialog(cursor);
            const bool hasSubs = dialog->hasFlag(DialogHasSubDialogs);
            // The first sub-dialog is entered together with its dialog, without a test of its own
            // Condition. The blocking conditions of both are tested only after both are entered.
            if (hasSubs) n += setSubDialog(cursor);
            const int32_t passed = testBlockingCondition(dialog);
            if (passed == 0) return 0;
            if (passed == 1) n += 1;
            if (hasSubs) {
                const int32_t subPassed = testBlockingCondition(record(cursor));
                if (subPassed == 0) return 0;
                if (subPassed == 1) n += 1;
            }
        }
        n -= 1;
    }
    return 0;
}

// Only moves a cursor; position and the pages stay as they are. From sub-dialog 1 of dialog 2,
// with a plain dialog 1 before it and all pages visible, n = 1 finds sub-dialog 0 of dialog 2 and
// n = 2 finds dialog 1.
bool DialogManager::findPrevious(int32_t n, Position* found)
{
    if (n <= 0 || installer == nullptr) return false;
    Position cursor = position;
    while (cursor.dialog >= 0) {
        const DialogRecord* cursorDialog = record(Position{cursor.dialog, -1});
        const bool hasSubs = cursorDialog != nullptr && cursorDialog->hasFlag(DialogHasSubDialogs);
        // The dialog's own page in front of its sub-dialogs is no starting point for going back; n
        // stays above zero and the search fails.
        if (hasSubs && cursor.subDialog < 0) break;
        if (hasSubs && cursor.subDialog > 0) {
            cursor.subDialog -= 1;
        } else {
            cursor.dialog -= 1;
            if (cursor.dialog < 0) break;
            cursor.subDialog = installer->getSubDialogCount(cursor.dialog) - 1;
            const DialogRecord* dialog = record(Position{cursor.dialog, -1});
            if (!isVisible(dialog)) continue;
            // A dialog without sub-dialogs is one page by itself and counts as one step.
            if (!dialog->hasFlag(DialogHasSubDialogs)) {
                if (--n == 0) break;
                continue;
            }
        }
        if (!isVisible(record(cursor))) continue;
        if (--n == 0) break;
    }
    if (n != 0 || cursor.dialog < 0) return false;
    if (found != nullptr) *found = cursor;
    return true;
}

bool DialogManager::hasPageBefore(int32_t n)
{
    // Uses the same search as back(), so a Back button enabled by this answer always has a target.
    return findPrevious(n, nullptr);
}

void DialogManager::back(int32_t n)
{
    if (n <= 0 || installer == nullptr) return;
    Position target;
    if (!findPrevious(n, &target)) {
        // Nothing lies so far back: the page stays, as a disabled Back
        // button promises.
        logLine("ERROR: Bad dialog back shifting. Current dialog: %d, current subdialog: %d", position.dialog,
                position.subDialog);
        return;
    }
    // Has to come before the pages change, because it starts from the position being left.
    resetTasksBackTo(target);
    const DialogRecord* dialog = record(Position{target.dialog, -1});
    const bool targetHasSubs = dialog != nullptr && dialog->hasFlag(DialogHasSubDialogs);
    // A sub-dialog of an earlier dialog: that dialog is entered first.
    if (target.dialog != position.dialog) setDialog(target);
    // The advance counts are not used on the way back: an AutoNext page reached this way stays,
    // otherwise it would send the user forward again.
    if (targetHasSubs) setSubDialog(target);
}

void DialogManager::resetTasksBackTo(Position target)
{
    for (int32_t d = position.dialog; d >= target.dialog; --d) {
        const DialogRecord* dialog = record(Position{d, -1});
        if (dialog == nullptr || !dialog->hasFlag(DialogHasSubDialogs)) continue;
        const int32_t from = d == position.dialog ? position.subDialog : installer->getSubDialogCount(d) - 1;
        // From sub-dialog 2 of dialog 3 back to sub-dialog 1 of dialog 1, which has four: dialog 3
        // resets entries 2 and 1, and dialog 1 resets 3 and 2. The lower bound of 1 keeps the
        // first entry of a dialog out of the reset.
        const int32_t to = d == target.dialog ? std::max(1, target.subDialog + 1) : 1;
        for (int32_t sub = from; sub >= to; --sub) setTaskState(Position{d, sub}, sub, TaskNotStarted);
    }
}

void DialogManager::shift(int32_t n)
{
    // A button's page change while a special dialog's work runs (the
    // states in which a cancel is refused too) would start the next
    // page's steps beside that work: the page stays, and the work's end
    // moves the flow on.
    const int32_t state = installer != nullptr ? installer->getInstallerState() : StateIdle;
    if (n != 0 && (state == StateSpecialOperation || state == StateBusy)) {
        logLine("A page change was asked for while the page's work runs; the page stays.");
        return;
    }
    if (n > 0) {
        next(n);
    } else if (n < 0) {
        // Negating INT32_MIN would overflow, so the largest possible count stands in for it.
        back(n == INT32_MIN ? INT32_MAX : -n);
    }
}

int32_t DialogManager::evaluateDialogCondition()
{
    DialogRecord* page = record(position);
    if (page == nullptr) return 0;
    const int32_t passed = testBlockingCondition(page);
    // Without a condition the control variable keeps the value it has.
    if (passed < 0) return 2;
    setConditionVariable(passed == 1 ? "1" : "0");
    return passed;
}

void DialogManager::executeDialogTriggers(int32_t kind, Position page)
{
    const DialogRecord* found = record(page);
    // A record is found only when there is an installer, so the pointer needs no test of its own.
    // Before the first page position is -1, no record is found, and no leave triggers run.
    if (found != nullptr) installer->executeTriggers(kind, found->triggers, ui);
}
