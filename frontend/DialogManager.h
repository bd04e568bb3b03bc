// DialogManager: walks the dialogs of the installation script for both front
// ends. It keeps the current page, enters dialogs and sub-dialogs in order
// (skipping invisible ones, running their triggers), starts the work of the
// special dialogs and dialog steps, keeps the task list of a dialog's
// sub-dialogs, interprets button actions and UI trigger actions, and stops
// on a final dialog or where a dialog condition blocks.
//
// Threads: every operation runs on the main thread, except the worker
// procedures' run (a worker of the manager's thread manager, graphical front
// end only) and requestCancel (the console control handler's thread), which
// asks the front end (InstallerUI::confirmCancel, which must be safe on that
// thread) and then only sets exitRequested.
//
// Texts of the log (through the log sink, only while one is attached):
//   "Setting dialog \"%s\" (%d, %d)"
//   "ERROR: Bad dialog next shifting. Current dialogs: (%d, %d) - Next dialogs: (%d, %d)"
//   "ERROR: Bad dialog back shifting. Current dialog: %d, current subdialog: %d"
//   "Failed to initialize the installer: %s", "Starting installation UI",
//   "ERROR: There were errors during the installation UI startup %d"
//   and the dialog steps' and button actions' lines (DialogSteps.cpp,
//   ButtonActions.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/DialogModel.h"
#include "foundation/Compiler.h"
#include "foundation/ErrorChain.h"
#include "foundation/ThreadManager.h"

class InstallExchangeInfo;
class InstallerUI;
class PConsole;
class VariableManager;
class DialogManager;

// The reserved names of the special dialogs (compared exactly); the index is
// the kind runSpecialDialog takes.
enum SpecialDialogKind : int32_t {
    SpecialUninstall = 0,
    SpecialCopyProgress = 1,
    SpecialRevertInstallation = 2,
    SpecialRevertUninstallation = 3,
    SpecialInstallationCleanup = 4,
    SpecialEmbeddedInstall = 5,
    SpecialMtllibDownload = 6,
    SpecialDialogKindCount = 7
};
// The kind of a special dialog's name; -1 for any other name (or null).
int32_t specialDialogKind(const char* name) noexcept;

// The trigger kinds the flow runs (TriggerEvaluation bits).
enum DialogTriggerKind : int32_t {
    TriggersOnEnter = 1,
    TriggersOnFieldChange = 2,
    TriggersOnLeave = 4,
    TriggersOnBusy = 8,
    TriggersOnButton = 16
};

// How a dialogue ended, for the exit code and the closing message of every
// front end (DialogManager::getOutcome).
enum DialogOutcome : int32_t {
    OutcomeSucceeded = 0,
    OutcomeFailed = 1,    // failed work, a failed last step or shift, a final BadFinish page
    OutcomeCancelled = 2  // the exit was requested before the flow finished
};

// The installer's initialisation on a worker (graphical installation).
class FullInstallerInitializationProcedure : public Zevrin::ThreadProcedure {
public:
    explicit FullInstallerInitializationProcedure(DialogManager* manager) noexcept : manager(manager) {}
    ~FullInstallerInitializationProcedure() override;
    // initInstaller, keeps its chain, then posts InitializationFinished
    // through the front end as its last step.
    void run(void* data) override;
    const char* getName() override { return "initInstaller"; }
    const ErrorChain& getResult() const noexcept { return result; }
    // True from the start of run until just before its completion is
    // posted; after that run touches nothing of this object.
    bool isRunning() const noexcept { return running.load(); }
    // Set by the manager before it hands the procedure to a worker, so that
    // the procedure is never taken for finished before its run began.
    void markRunning() noexcept { running.store(true); }

private:
    DialogManager* manager;
    ErrorChain result;
    std::atomic<bool> running{false};
};

// A special dialog's work on a worker (graphical front end).
class InstallationProcedure : public Zevrin::ThreadProcedure {
public:
    InstallationProcedure(DialogManager* manager, int32_t kind) noexcept : manager(manager), kind(kind) {}
    ~InstallationProcedure() override;
    // lastResult = runSpecialDialog(kind); clears the running flag; posts
    // ProcedureFinished through the front end and touches nothing after it.
    void run(void* data) override;
    const char* getName() override { return "InstallOp"; }
    bool isRunning() const noexcept { return running.load(); }
    void markRunning() noexcept { running.store(true); }

private:
    DialogManager* manager;
    int32_t kind;
    std::atomic<bool> running{false};
};

class DialogManager {
public:
    // Current page: (dialog, sub-dialog); sub-dialog -1 is the dialog itself.
    struct Position {
        int32_t dialog;
        int32_t subDialog;
    };

    DialogManager(InstallExchangeInfo* installer, InstallerUI* ui, PConsole* log) noexcept;
    // Waits for a procedure still inside its run, then ends the thread
    // manager (its workers are asked to quit and waited for), then deletes
    // the installation procedure and the initialisation procedure.
    ~DialogManager();
    DialogManager(const DialogManager&) = delete;
    DialogManager& operator=(const DialogManager&) = delete;

    // ---- sequence and navigation (DialogManager.cpp) ----
    Position* getPosition() noexcept { return &position; }
    int32_t getLastResult() const noexcept { return lastResult.load(); }
    int32_t isExitRequested() const noexcept { return exitRequested.load(); }
    int32_t isFinished() const noexcept { return finished; }
    // True once the installation's work (the copy or the uninstallation
    // pass) finished without a failure, and no work failed since: leaving
    // the window after the last work (leaveAfterWork) ends the run as done,
    // without the stop question.
    bool hasWorkSucceeded() const noexcept { return copySucceeded.load() && workFailed.load() == 0; }
    // True when the run was left after its work had succeeded (the
    // outcome is then the work's, not a cancel).
    bool wasLeftAfterWork() const noexcept { return leftAfterWork.load(); }
    // True once the work of a special dialog (installation, uninstallation,
    // revert, embedded installation, the removal of a previous installation
    // that was asked for) gave a non-zero result, whatever pages followed.
    bool hasWorkFailed() const noexcept { return workFailed.load() != 0; }
    // The outcome of the dialogue, the one rule for both front ends:
    // cancelled when the exit was requested before the flow finished;
    // failed when any special dialog's work failed, when the last step or
    // shift failed, or when the flow ended on a BadFinish page; otherwise
    // succeeded. A front end that ignores errors (-ignoreErrors) counts
    // failed work as done, as that option promises; a failed step and a
    // BadFinish page still fail the run.
    DialogOutcome getOutcome();
    // Sets the exit request (the agreed cancel, the ExitConfirmed action).
    void requestExit() noexcept { exitRequested.store(1); }
    void setFirstDialog();
    // -1 for a bad index, else the advance count of enterDialog.
    int32_t setDialog(Position target);
    int32_t setSubDialog(Position target);
    int32_t enterDialog(Position target, DialogRecord* record);
    // 0, or -1 when the current page still blocks.
    int32_t next(int32_t n);
    // Goes back n visible pages; where there are not so many before the
    // current page, it stays (the line of the bad back shift is logged).
    void back(int32_t n);
    // Whether back(n) has a page to go to.
    bool hasPageBefore(int32_t n);
    void shift(int32_t n);
    // 0 no record, 1 passes, 0 fails, 2 no condition (the control variable
    // DlgCondition set to "1" / "0").
    int32_t evaluateDialogCondition();
    void executeDialogTriggers(int32_t kind, Position page);

    // ---- special dialogs, steps, worker procedures (DialogSteps.cpp) ----
    ErrorChain* start(ErrorChain* error);
    ErrorChain* initInstaller(ErrorChain* error);
    ErrorChain* runUI(ErrorChain* error);
    // Each of the installer's command-line warnings (getCommandLineWarnings:
    // the -VARIABLE_ options that name no variable of the script) as a
    // warning message, once the installation is initialised; nothing for an
    // uninstallation. runUI shows them before a synchronous front end's
    // dialogue; the window, once its first page is up.
    void showCommandLineWarnings();
    bool startSpecialDialog(Position page, const char* name);
    int32_t runSpecialDialog(int32_t kind);
    // True when the record's name is a dialog step's; *result is 1 after a
    // successful PostInstall step, else 0.
    bool runDialogStep(Position page, DialogRecord* record, int32_t* result, bool controlsEnabled);
    // The front end's main thread, on ProcedureFinished.
    int32_t finishSpecialStep();
    // Asks the front end; agreed: exitRequested = 1. Returns the answer.
    // A graphical run whose work has succeeded is left without a question
    // (leaveAfterWork), and the answer is 1.
    int32_t requestCancel();
    // A flow that cannot wait on a page whose condition blocks it (the
    // console): when the current page blocks, the run fails, and the error
    // list names what blocks it (the running programs of a RunningApps
    // page); true then. False when the page does not block.
    bool failOnBlockedPage();
    // The number of lines of the error list that a final page showed.
    int32_t errorSummaryShown() const noexcept { return summaryLinesShown; }
    // In a graphical run whose work has succeeded and after whose page no
    // work is still to come: the exit is requested as the end of a
    // finished run and true is returned; otherwise false and nothing
    // changes.
    bool leaveAfterWork();
    // The heading and the lines of the installer's error list as one text
    // for a message, at most MaxSummaryLines of them (then a line that says
    // how many more there are, and that the debug log lists them when the
    // log keeps its lines); the final status text when the list is empty.
    std::string errorSummaryText();
    static constexpr int32_t MaxSummaryLines = 15;
    // A failed installation of this run that no RevertInstallation page
    // reverted is reverted now, on this thread, with the front end's progress
    // and status calls and one line ("The installation failed: reverting its
    // changes."): for the end of a flow that reached no final page.
    void revertAtEnd();

    // ---- button actions, UI actions, task states (ButtonActions.cpp) ----
    void executeButtonActions(const char* actions);
    void executeUIAction(const char* word);
    void setTaskState(Position page, int32_t index, int32_t state);
    void refreshTaskStates();

    InstallExchangeInfo* getInstaller() const noexcept { return installer; }
    InstallerUI* getUI() const noexcept { return ui; }
    PConsole* getLog() const noexcept { return log; }

private:
    friend class FullInstallerInitializationProcedure;
    friend class InstallationProcedure;

    void logLine(const char* format, ...) PRINTF_LIKE(2, 3);
    // The newest link's message, or the fallback when it has none.
    static const char* newestMessage(const ErrorChain& chain, const char* fallback);
    // The front end's removeControl for each name the current page retains.
    void removeRetainedControls();
    // The thread manager, created on first need (null when none can be had).
    Zevrin::ThreadManager* threads();
    // The page's writable record; null outside the ranges.
    DialogRecord* record(Position page);
    // The page's Condition holds (empty and faulty texts count as true).
    bool isVisible(const DialogRecord* page);
    // Sets the variable of the DlgCondition control slot, when it has one.
    void setConditionVariable(const char* value);
    // Tests the page's blocking condition: 1 passes, 0 fails, -1 none.
    int32_t testBlockingCondition(DialogRecord* page);
    // Closes the task entry of the current sub-dialog as the flow leaves it
    // forward: failed when the last special dialog or step failed.
    void closeCurrentTask();
    // Waits until neither procedure is inside its run any more.
    void waitForProcedures();
    // Keeps a special dialog's result: lastResult, and the failure of the
    // run's work when it is non-zero. Any thread.
    void keepSpecialResult(int32_t result) noexcept;
    // Keeps the result of a dialog step or of the sequence itself.
    void keepFlowResult(int32_t result) noexcept;

    // The dialog steps of runDialogStep, one handler per kind. Those that
    // can fail return the step's result (0 done, 1 failed); *controlsEnabled
    // tells whether the page's controls are enabled, and a handler that
    // enables them sets it.
    int32_t registerApplicationStep();
    int32_t unregisterApplicationStep();
    void attachedUsbStep(Position page, DialogRecord* record);
    void runningAppsStep(Position page, DialogRecord* record);
    void externalUninstallStep(Position page, DialogRecord* record, bool* controlsEnabled);
    void printErrorSummary();
    // The asynchronous initialisation failed: its chain as the console's
    // start-up would say it (payloadReadFailure, formatStartupErrors) in an
    // error message, and its code (or -1) as the exit code.
    void showInitFailure(const ErrorChain& failure);
    // The failed work's error summary in a message of the window, before
    // the flow moves on (graphical front end).
    void showWorkErrors();
    // Whether a visible page after the current one is a special dialog or
    // a dialog step other than Finish and BadFinish (work still to come).
    bool workRemains();
    // The page that back(n) goes to; false when there is none.
    bool findPrevious(int32_t n, Position* found);
    // The task entries that the way back from the current page to target
    // (found by findPrevious) passes become not started, the latest first:
    // of each dialog with sub-dialogs on the way, those of the sub-dialogs
    // it steps back from (every one but its first, and none from target
    // on).
    void resetTasksBackTo(Position target);
    // Before a final page (page) or at the end (dialog -1): reverts a failed
    // installation that is not reverted yet, with one line on the console
    // (the status line in the window). True when the revert runs on a
    // worker, whose end (finishSpecialStep) then prints the summary.
    bool revertFailedInstallation(Position page);
    void enableControlsOnce(Position page, bool* controlsEnabled);
    // Holds the flow on the page: the installer's state becomes blocked.
    void blockPage(Position page);

    std::atomic<int32_t> exitRequested{0};
    std::atomic<int32_t> lastResult{0};
    std::atomic<int32_t> workFailed{0};
    std::atomic<bool> lastResultOfWork{false};
    std::atomic<bool> copySucceeded{false};
    std::atomic<bool> leftAfterWork{false};
    int32_t finished = 0;
    int32_t summaryLinesShown = 0;
    bool leftCurrent = false;
    bool stepCountDone = false;
    bool finalRevertRunning = false;
    InstallerUI* ui;
    InstallExchangeInfo* installer;
    PConsole* log;
    VariableManager* variables;
    Position position{-1, -1};
    FullInstallerInitializationProcedure* initProcedure = nullptr;
    InstallationProcedure* installationProcedure = nullptr;
    Zevrin::ThreadManager* threadManager = nullptr;
};

// Registers the manager's position and UI actions with the engine's trigger
// code (InstallExchangeInfo::setDialogFlowHooks).
void registerDialogFlowHooks(InstallExchangeInfo* installer);
