// DialogManager: starting the flow, the special dialogs, the dialog steps
// and the worker procedures.
//
// A front end that runs work asynchronously gets the installer's
// initialisation (installation only) and each special dialog's work on a
// worker of the manager's thread manager; the procedure tells its end
// through InstallerUI::postCompletion, and the front end's main thread then
// calls runUI or finishSpecialStep. A procedure clears its running flag
// before it posts its completion and touches nothing of itself or of the
// manager afterwards; the manager deletes a procedure only once that flag is
// clear, and its destructor joins the workers before deleting either one.
#include "frontend/DialogManager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/DialogConditions.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/InstallerUI.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "payload/CommandLineArguments.h"
#include "frontend/ProgramEntry.h"

namespace {

const char* const SpecialDialogNames[SpecialDialogKindCount] = {
    "Uninstall",           "CopyProgress",    "RevertInstallation", "RevertUninstallation",
    "InstallationCleanup", "EmbeddedInstall", "MtllibDownload"};

// The line a run shows when it reverts a failed installation at its end.
const char* const FinalRevertText = "The installation failed: reverting its changes.";

enum DialogStep : int32_t {
    StepRegisterApplication,
    StepUnregisterApplication,
    StepCleanupDetails,
    StepPreUninstall,
    StepPostInstall,
    StepAttachUsb,
    StepDetachUsb,
    StepRunningApps,
    StepExternalUninstall,
    StepFinish,
    StepBadFinish,
    DialogStepCount
};

const char* const DialogStepNames[DialogStepCount] = {
    "RegisterApplication", "UnregisterApplication", "CleanupDetails",    "PreUninstall", "PostInstall", "AttachUSB",
    "DetachUSB",           "RunningApps",           "ExternalUninstall", "Finish",       "BadFinish"};

int32_t dialogStep(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < DialogStepCount; ++i) {
        if (std::strcmp(name, DialogStepNames[i]) == 0) return i;
    }
    return -1;
}

// Takes a new condition into the record's counted handle; false (and the
// condition deleted) when the handle's count cannot be had.
bool attachCondition(DialogRecord* page, DlgCondition* condition)
{
    if (condition == nullptr) return false;
    if (page->blockingCondition.reset(condition)) return true;
    delete condition;
    return false;
}

// Whether a page of the flow (a dialog or a sub-dialog) is the step
// UnregisterApplication.
bool flowUnregisters(InstallExchangeInfo* installer)
{
    const int32_t count = installer->getDialogCount();
    for (int32_t dialog = 0; dialog < count; ++dialog) {
        for (int32_t sub = -1;; ++sub) {
            const DialogRecord* page = installer->getDialogRecord(dialog, sub);
            if (page == nullptr) break;
            if (dialogStep(page->name) == StepUnregisterApplication) return true;
        }
    }
    return false;
}

}  // namespace

int32_t specialDialogKind(const char* name) noexcept
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < SpecialDialogKindCount; ++i) {
        if (std::strcmp(name, SpecialDialogNames[i]) == 0) return i;
    }
    return -1;
}

// ---- the worker procedures ------------------------------------------------

FullInstallerInitializationProcedure::~FullInstallerInitializationProcedure() = default;

void FullInstallerInitializationProcedure::run(void*)
{
    running.store(true);
    InstallerUI* frontEnd = manager->getUI();
    manager->initInstaller(&result);
    running.store(false);
    // From here on this object and the manager may be gone.
    if (frontEnd != nullptr) frontEnd->postCompletion(InstallerUI::InitializationFinished);
}

InstallationProcedure::~InstallationProcedure() = default;

void InstallationProcedure::run(void*)
{
    running.store(true);
    InstallerUI* frontEnd = manager->getUI();
    manager->keepSpecialResult(manager->runSpecialDialog(kind));
    running.store(false);
    // From here on this object and the manager may be gone.
    if (frontEnd != nullptr) frontEnd->postCompletion(InstallerUI::ProcedureFinished);
}

// ---- starting the flow ----------------------------------------------------

ErrorChain* DialogManager::start(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (ui->runsAsynchronously() && !installer->isUninstallMode()) {
        waitForProcedures();
        Zevrin::destroyThreadManager(threadManager);
        threadManager = Zevrin::createThreadManager();
        delete initProcedure;
        initProcedure = new FullInstallerInitializationProcedure(this);
        if (initProcedure == nullptr) return ErrorChain::make(error, "DialogManager::start", -1, "Out of memory");
        initProcedure->markRunning();
        // Without a worker the initialisation runs here; its completion is
        // posted all the same, so the front end goes on as usual.
        if (threadManager == nullptr || threadManager->runAsync(initProcedure, nullptr) != 0) {
            initProcedure->run(nullptr);
        }
        return error;
    }
    if (!initInstaller(error)->isEmpty()) return error;
    return runUI(error);
}

ErrorChain* DialogManager::initInstaller(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (!installer->isUninstallMode()) {
        if (!installer->loadPayloadData(error)->isEmpty()) return error;
        if (!installer->initEmbeddedInstallations(error)->isEmpty()) return error;
    }
    const int32_t loaded = installer->loadInstallationScript(ui);
    if (loaded == 0) return error;
    // Followed by its cause: the file that could not be read, and why.
    ErrorChain cause = installer->getScriptLoadFailure();
    if (cause.isEmpty())
        return ErrorChain::make(error, "DialogManager::initInstaller", loaded,
                                "Exctacting information for installation failed.");
    return ErrorChain::wrap(error, &cause, "DialogManager::initInstaller", loaded,
                            "Exctacting information for installation failed.");
}

ErrorChain* DialogManager::runUI(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (initProcedure != nullptr) {
        waitForProcedures();
        if (!initProcedure->getResult().isEmpty()) {
            logLine("Failed to initialize the installer: %s",
                    ErrorChain::toString(&initProcedure->getResult()).textOrEmpty());
            showInitFailure(initProcedure->getResult());
            ui->onInitFailed();
            return ErrorChain::make(error, "DialogManager::runUI", -1, "Failed to initialize the installer");
        }
    }
    // The console runs the whole flow in startDialogs: its warnings come
    // first. The window shows them on its first page once it is up (a box
    // shown before there is a window would, once closed, leave the
    // toolkit's loop without a window and end it).
    if (!ui->runsAsynchronously()) showCommandLineWarnings();
    logLine("Starting installation UI");
    const int32_t started = ui->startDialogs();
    // A front end that runs the flow here has ended it: what failed and was
    // not reverted is reverted before the outcome is told.
    if (!ui->runsAsynchronously()) revertAtEnd();
    ui->finish();
    if (started != 0) {
        // The failure stands whether or not a log is attached.
        logLine("ERROR: There were errors during the installation UI startup %d", started);
        ErrorChain::make(error, "DialogManager::runUI", -1, "installation UI startup failed");
    }
    return error;
}

void DialogManager::showInitFailure(const ErrorChain& failure)
{
    // As the console's start-up says it: the same message and exit code.
    ErrorChain shown = failure;
    payloadReadFailure(&shown);
    const CommandLineArguments* arguments = installer->getCommandLineArguments();
    const RefString text = formatStartupErrors(&shown, arguments != nullptr && arguments->debugLevel > 1);
    logLine("ERROR: %s", text.textOrEmpty());
    ui->showMessage(text.textOrEmpty(), "", InstallerUI::MessageError, 0);
    ui->setExitCode(shown.code() < 0 ? shown.code() : -1);
}

void DialogManager::showCommandLineWarnings()
{
    if (installer->isUninstallMode()) return;
    const RefStringArray& warnings = installer->getCommandLineWarnings();
    for (int32_t i = 0; i < warnings.count; ++i)
        ui->showMessage(warnings[i].textOrEmpty(), "", InstallerUI::MessageWarning, 0);
}

// ---- special dialogs --------------------------------------------------------

bool DialogManager::startSpecialDialog(Position page, const char* name)
{
    const int32_t kind = specialDialogKind(name);
    if (kind < 0) return false;
    ui->enableControls(page.dialog, page.subDialog, true);
    installer->setInstallerState(StateSpecialOperation);
    ui->updateNavigation(page.dialog, page.subDialog);

    if (!ui->runsAsynchronously()) {
        keepSpecialResult(runSpecialDialog(kind));
        finishSpecialStep();
        return true;
    }

    // The previous procedure is deleted only once its run has let go of it.
    waitForProcedures();
    delete installationProcedure;
    installationProcedure = new InstallationProcedure(this, kind);
    if (installationProcedure == nullptr) {
        keepSpecialResult(runSpecialDialog(kind));
        ui->postCompletion(InstallerUI::ProcedureFinished);
        return true;
    }
    installationProcedure->markRunning();
    Zevrin::ThreadManager* manager = threads();
    if (manager == nullptr || manager->runAsync(installationProcedure, nullptr) != 0) {
        installationProcedure->run(nullptr);
    }
    return true;
}

int32_t DialogManager::runSpecialDialog(int32_t kind)
{
    switch (kind) {
    case SpecialUninstall:
        return installer->uninstallPrevious(ui);
    case SpecialCopyProgress: {
        installer->refreshDirectoryFields();
        int32_t result = 0;
        if (!installer->hasInstallationLog()) {
            result = installer->install(ui);
        } else {
            // When the flow unregisters the product, the pass does it before
            // it deletes the action log and what a new run of the
            // uninstaller needs, so that they outlive the registration.
            installer->setUnregisterBeforeOwnFiles(flowUnregisters(installer));
            result = installer->uninstall(ui, false);
            installer->setUnregisterBeforeOwnFiles(false);
        }
        if (result == 0) copySucceeded.store(true);
        return result;
    }
    case SpecialRevertInstallation:
        return installer->revertInstallation(ui);
    case SpecialRevertUninstallation:
        return installer->revertUninstallation(ui);
    case SpecialInstallationCleanup:
        return installer->runCleanupActions(ui);
    case SpecialEmbeddedInstall: {
        const DialogRecord* page = record(position);
        if (page == nullptr || page->installerAlias.isEmpty()) {
            if (log != nullptr)
                logAlert(log, "A \"EmbeddedInstall\" dialog without specified \"InstallerAlias\" attribute");
            return -1;
        }
        installer->refreshDirectoryFields();
        ErrorChain error;
        if (!installer->installEmbedded(&error, page->installerAlias.c_str(), ui)->isEmpty()) {
            logLine("ERROR: %s", ErrorChain::toString(&error).textOrEmpty());
            return error.code() != 0 ? error.code() : -1;
        }
        return 0;
    }
    case SpecialMtllibDownload:
        installer->downloadMaterialLibrary(ui);
        return 0;
    default:
        return 0;
    }
}

void DialogManager::keepSpecialResult(int32_t result) noexcept
{
    lastResultOfWork.store(true);
    lastResult.store(result);
    if (result != 0) workFailed.store(1);
}

void DialogManager::keepFlowResult(int32_t result) noexcept
{
    lastResultOfWork.store(false);
    lastResult.store(result);
}

DialogOutcome DialogManager::getOutcome()
{
    // Left after the work had succeeded: the run is done, not cancelled.
    if (exitRequested.load() != 0 && finished == 0 && !leftAfterWork.load()) return OutcomeCancelled;
    // -ignoreErrors: the work's failures count as done, as its option says.
    const bool ignoreWork = ui != nullptr && ui->getIgnoreErrors();
    if (workFailed.load() != 0 && !ignoreWork) return OutcomeFailed;
    if (lastResult.load() != 0 && !(ignoreWork && lastResultOfWork.load())) return OutcomeFailed;
    // A sequence that ends on a BadFinish page ends in failure, whatever
    // the page's own step gave.
    const DialogRecord* dialog = record(Position{position.dialog, -1});
    const DialogRecord* subDialog = position.subDialog >= 0 ? record(position) : nullptr;
    if ((dialog != nullptr && dialog->hasFlag(DialogBadFinish)) ||
        (subDialog != nullptr && subDialog->hasFlag(DialogBadFinish)))
        return OutcomeFailed;
    return OutcomeSucceeded;
}

const char* DialogManager::newestMessage(const ErrorChain& chain, const char* fallback)
{
    const ErrorChainLink* link = chain.head();
    return link != nullptr && link->message[0] != 0 ? link->message : fallback;
}

int32_t DialogManager::finishSpecialStep()
{
    waitForProcedures();
    installer->setInstallerState(StateIdle);
    if (finalRevertRunning) {
        // The revert before a final page: that page's summary now.
        finalRevertRunning = false;
        ui->updateNavigation(-1, -1);
        printErrorSummary();
        return 0;
    }
    if (stepCountDone) ui->endStep();
    ui->updateNavigation(-1, -1);
    // The window says what failed and why before any later page (a Finish
    // page included) is shown.
    if (lastResultOfWork.load() && lastResult.load() != 0 && ui->isGraphical() != 0 && !ui->getIgnoreErrors())
        showWorkErrors();
    const DialogRecord* current = record(position);
    if (current != nullptr && current->hasFlag(DialogAutoNext) && ui->isGraphical() != 0) return next(1);
    return 0;
}

// ---- dialog steps -----------------------------------------------------------

bool DialogManager::runDialogStep(Position page, DialogRecord* pageRecord, int32_t* result, bool controlsEnabled)
{
    int32_t advance = 0;
    if (result != nullptr) *result = 0;
    const int32_t step = pageRecord != nullptr ? dialogStep(pageRecord->name) : -1;
    if (step < 0) return false;

    int32_t stepResult = 0;
    switch (step) {
    case StepRegisterApplication:
        stepResult = registerApplicationStep();
        break;
    case StepUnregisterApplication:
        stepResult = unregisterApplicationStep();
        break;
    case StepCleanupDetails:
        installer->listCleanupDetails(ui);
        enableControlsOnce(page, &controlsEnabled);
        break;
    case StepPreUninstall:
        enableControlsOnce(page, &controlsEnabled);
        stepResult = installer->preUninstall(ui);
        break;
    case StepPostInstall:
        stepResult = installer->postInstall(ui);
        if (stepResult == 0) advance = 1;
        break;
    case StepAttachUsb:
    case StepDetachUsb:
        attachedUsbStep(page, pageRecord);
        break;
    case StepRunningApps:
        runningAppsStep(page, pageRecord);
        break;
    case StepExternalUninstall:
        externalUninstallStep(page, pageRecord, &controlsEnabled);
        break;
    case StepFinish:
    case StepBadFinish:
        enableControlsOnce(page, &controlsEnabled);
        // A failed installation that no RevertInstallation page reverted
        // is reverted first; on a worker, the summary follows its end.
        if (!revertFailedInstallation(page)) printErrorSummary();
        break;
    default:
        break;
    }

    keepFlowResult(stepResult);
    if (!controlsEnabled) ui->enableControls(page.dialog, page.subDialog, true);
    if (pageRecord->hasFlag(DialogBusy) && installer->getInstallerState() == StateBusy) {
        installer->setInstallerState(StateIdle);
        ui->updateNavigation(page.dialog, page.subDialog);
    }
    if (result != nullptr) *result = advance;
    return true;
}

void DialogManager::enableControlsOnce(Position page, bool* controlsEnabled)
{
    if (*controlsEnabled) return;
    ui->enableControls(page.dialog, page.subDialog, true);
    *controlsEnabled = true;
}

void DialogManager::blockPage(Position page)
{
    installer->setInstallerState(StateBlocked);
    ui->updateNavigation(page.dialog, page.subDialog);
}

int32_t DialogManager::registerApplicationStep()
{
    if (installer->hasInstallationLog()) {
        logLine("WARNING: Tried to register application during uninstallation");
        return 1;
    }
    // A product whose installation failed in this run is never registered:
    // its uninstaller may not be there, and the run is reverted.
    if (installer->installationFailed()) {
        logLine("WARNING: RegisterApplication: the application is not registered, since its installation failed");
        return 0;
    }
    ErrorChain error;
    if (!installer->registerApplication(&error)->isEmpty()) {
        logLine("ERROR: RegisterApplication failed: %s", newestMessage(error, "<Unknown>"));
        return 1;
    }
    // Registered: a run cut short from here on is complete.
    installer->endCompletedRunJournal();
    return 0;
}

int32_t DialogManager::unregisterApplicationStep()
{
    if (installer->unregisteredByPass() != InstallExchangeInfo::RegistrationNotRemoved)
        return installer->unregisteredByPass() == InstallExchangeInfo::RegistrationRemoved ? 0 : 1;
    if (!installer->hasInstallationLog()) return 0;
    char name[1024];
    name[0] = 0;
    const bool named = installer->getFullName(name, sizeof(name)) == 0;
    return named && installer->unregisterApplication(name) ? 0 : 1;
}

void DialogManager::attachedUsbStep(Position page, DialogRecord* pageRecord)
{
    if (pageRecord->blockingCondition.get() == nullptr) {
        AttachedUsbCondition* condition = new AttachedUsbCondition();
        if (condition != nullptr) installer->initAttachedUsbCondition(condition, *pageRecord);
        attachCondition(pageRecord, condition);
    }
    DlgCondition* condition = pageRecord->blockingCondition.getAs<DlgCondition>();
    if (condition != nullptr && installer->testCondition(condition, ui) == 0) {
        logLine("%s", UsbDeviceFoundMessage);
        ui->enableControls(page.dialog, page.subDialog, true);
        blockPage(page);
    }
}

void DialogManager::runningAppsStep(Position page, DialogRecord* pageRecord)
{
    setConditionVariable("2");
    installer->setInstallerState(StateBusy);
    ui->updateNavigation(page.dialog, page.subDialog);
    RunningAppsCondition* condition = new RunningAppsCondition();
    if (condition != nullptr) installer->initRunningAppsCondition(condition, *pageRecord, ui);
    setConditionVariable("0");
    if (condition == nullptr || installer->testCondition(condition, ui) != 0) {
        installer->setInstallerState(StateIdle);
    } else {
        if (ui->isGraphical() == 0) condition->report(ui, RunningAppsBlockedReport);
        logLine("%s", RunningAppsFoundMessage);
        ui->enableControls(page.dialog, page.subDialog, true);
        blockPage(page);
    }
    // The new condition replaces the page's previous one.
    if (!attachCondition(pageRecord, condition)) pageRecord->blockingCondition.release();
}

void DialogManager::externalUninstallStep(Position page, DialogRecord* pageRecord, bool* controlsEnabled)
{
    if (pageRecord->blockingCondition.get() == nullptr) {
        ExternalInstallationCondition* condition = new ExternalInstallationCondition();
        // Held by the record before the engine fills it (the engine's
        // own attach of the same condition then changes nothing).
        if (attachCondition(pageRecord, condition))
            installer->initExternalInstallationCondition(condition, pageRecord, ui);
    }
    DlgCondition* condition = pageRecord->blockingCondition.getAs<DlgCondition>();
    if (condition != nullptr && installer->testCondition(condition, ui) == 0 && !*controlsEnabled) {
        enableControlsOnce(page, controlsEnabled);
        blockPage(page);
    }
}

bool DialogManager::failOnBlockedPage()
{
    // The dialog's condition, then its sub-dialog's, as next() tests them.
    DialogRecord* page = nullptr;
    for (const Position at : {Position{position.dialog, -1}, position}) {
        DialogRecord* candidate = record(at);
        if (candidate != nullptr && candidate->blockingCondition && testBlockingCondition(candidate) == 0) {
            page = candidate;
            break;
        }
    }
    if (page == nullptr) return false;
    FixedStringList* errors = installer->getErrorList();
    if (dialogStep(page->name) == StepRunningApps) {
        const RunningAppsCondition* apps = page->blockingCondition.getAs<RunningAppsCondition>();
        for (const RunningAppsCondition::Entry& entry : apps->getEntries()) {
            if ((entry.flags & RunningAppsCondition::EntryRunning) == 0) continue;
            const RefString line = concatToRefString("Running: ", entry.application.textOrEmpty());
            logLine("ERROR: %s", line.textOrEmpty());
            if (errors != nullptr) errors->add(line.textOrEmpty());
        }
        if (errors != nullptr) errors->add(RunningAppsBlockedReport);
    } else {
        const RefString line = concat3ToRefString("The page ", page->name, " blocks the run.");
        logLine("ERROR: %s", line.textOrEmpty());
        if (errors != nullptr) errors->add(line.textOrEmpty());
    }
    keepFlowResult(1);
    return true;
}

bool DialogManager::revertFailedInstallation(Position page)
{
    if (installer->isUninstallMode() || !installer->failedInstallationUnreverted()) return false;
    logLine("The installation failed and was not reverted; reverting it before the end");
    if (ui->isGraphical() == 0) {
        ui->showMessage(FinalRevertText, nullptr, InstallerUI::MessageInformation, InstallerUI::MessageNoCaption);
    } else {
        ui->setStatusText(FinalRevertText);
    }
    if (page.dialog < 0 || !ui->runsAsynchronously()) {
        // Not to be cancelled halfway, as the RevertInstallation page's work.
        const int32_t state = installer->getInstallerState();
        installer->setInstallerState(StateSpecialOperation);
        keepSpecialResult(runSpecialDialog(SpecialRevertInstallation));
        installer->setInstallerState(state);
        return false;
    }
    finalRevertRunning = true;
    startSpecialDialog(page, SpecialDialogNames[SpecialRevertInstallation]);
    return true;
}

void DialogManager::revertAtEnd()
{
    revertFailedInstallation(Position{-1, -1});
}

void DialogManager::printErrorSummary()
{
    const FixedStringList* errors = installer->getErrorList();
    if (errors == nullptr || errors->count() == 0) return;
    char heading[64];
    std::snprintf(heading, sizeof(heading),
                  "%s errors summary:", installer->isUninstallMode() ? "Uninstallation" : "Installation");
    FrontEndLogSink sink(ui);
    errors->print(&sink, heading);
    summaryLinesShown = errors->count();
}

std::string DialogManager::errorSummaryText()
{
    std::string text = installer->isUninstallMode() ? "Uninstallation errors summary:" : "Installation errors summary:";
    const FixedStringList* errors = installer->getErrorList();
    const int32_t count = errors != nullptr ? errors->count() : 0;
    if (count == 0) {
        text += installer->isUninstallMode() ? "\nThere were errors during the uninstallation."
                                             : "\nThere were errors during the installation.";
        return text;
    }
    const int32_t shown = count < MaxSummaryLines ? count : MaxSummaryLines;
    for (int32_t i = 0; i < shown; ++i) {
        const char* line = errors->text(i);
        text += "\n";
        text += line != nullptr ? line : "";
    }
    if (count > shown) {
        // The rest are named where they can be read: the debug log, when
        // one is written (showWorkErrors puts every line there).
        char more[128];
        if (log != nullptr && log->KeepsLines())
            std::snprintf(more, sizeof(more),
                          "\n... and %d more (the debug log in the temporary folder lists them all).", count - shown);
        else
            std::snprintf(more, sizeof(more), "\n... and %d more.", count - shown);
        text += more;
    }
    return text;
}

void DialogManager::showWorkErrors()
{
    const std::string text = errorSummaryText();
    logLine("The work failed; the error summary is shown.");
    const FixedStringList* errors = installer->getErrorList();
    const int32_t count = errors != nullptr ? errors->count() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* line = errors->text(i);
        logLine("Error %d of %d: %s", i + 1, count, line != nullptr ? line : "");
    }
    ui->showMessage(text.c_str(), nullptr, InstallerUI::MessageError, 0);
}

bool DialogManager::workRemains()
{
    if (installer == nullptr) return false;
    const int32_t count = installer->getDialogCount();
    for (int32_t dialog = position.dialog < 0 ? 0 : position.dialog; dialog < count; ++dialog) {
        for (int32_t sub = -1;; ++sub) {
            const DialogRecord* page = installer->getDialogRecord(dialog, sub);
            if (page == nullptr) break;
            // Only the pages after the current one.
            if (dialog == position.dialog && sub <= position.subDialog) continue;
            if (!isVisible(page)) continue;
            const int32_t step = dialogStep(page->name);
            if (specialDialogKind(page->name) >= 0 || (step >= 0 && step != StepFinish && step != StepBadFinish))
                return true;
        }
    }
    return false;
}

bool DialogManager::leaveAfterWork()
{
    if (ui == nullptr || ui->isGraphical() == 0 || !hasWorkSucceeded()) return false;
    const int32_t state = installer != nullptr ? installer->getInstallerState() : StateIdle;
    if (state == StateSpecialOperation || state == StateBusy) return false;
    // A step still to come (the registration, a program to run) would be
    // left undone: that is a cancel, asked about as one.
    if (workRemains()) return false;
    leftAfterWork.store(true);
    exitRequested.store(1);
    return true;
}

int32_t DialogManager::requestCancel()
{
    if (leaveAfterWork()) return 1;
    const int32_t answer = ui->confirmCancel() ? 1 : 0;
    if (answer != 0) exitRequested.store(1);
    return answer;
}
