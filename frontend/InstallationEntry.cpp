// The installation and uninstallation entries: from the worker to the
// dialog flow. The uninstallation runs in two processes: the parent copies
// the action log and its own executable into a private folder and starts the
// copy as the child, which uninstalls. The platform's part (the folder, the
// process, the named events) is in InstallationEntry_win.cpp and its native
// counterpart.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/FileActionCalls.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/InstallerUI.h"
#include "engine/ProgramActions.h"
#include "engine/Uninstallation.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PathText.h"
#include "frontend/DialogManager.h"
#include "frontend/GenericUI.h"
#include "frontend/ProgramEntry.h"
#include "payload/InstallerChecksum.h"
#include "payload/PayloadLocation.h"

namespace {

const char* const InstallationOperation = "installationMain";
const char* const UninstallationOperation = "uninstallationMain";

// The usage text through the front end, exit code 0, and a stop.
ErrorChain* showUsage(ErrorChain* error, WorkerContext* context)
{
    FrontEndMessageSink sink(context->ui);
    CommandLineArguments::printUsage(&sink, context->arguments->help);
    context->ui->setExitCode(0);
    return ErrorChain::make(error, InstallationOperation, EntryStop, nullptr);
}

const char* const BrokenDownloadText =
    "The checksum of the installation does not match. This could indicate a broken download.";

// The own file's digest, computed while the payload is read (check null:
// a payload named with -bin, the caller's, which is not checked). Called
// with the step's error, empty or not, once a step that reads the payload
// has run: when the digest no longer matches, the download is damaged, and
// that is what the user is told, whichever part of the payload the damage
// hit first; otherwise the step's own outcome stands.
ErrorChain* checkDownload(ErrorChain* error, WorkerContext* context, InstallerChecksumCheck* check)
{
    if (check == nullptr) return error;
    if (check->result()) {
        if (error->isEmpty()) logLine(context->log, "Checksum successfully verified.");
        return error;
    }
    if (!error->isEmpty()) logLine(context->log, "ERROR: %s", ErrorChain::toString(error).textOrEmpty());
    return ErrorChain::make(error, InstallationOperation, InstallationChecksumMismatch, "%s", BrokenDownloadText);
}

// This process's claim on the runs of the product (name: its registration
// name; none, no claim). Another process that holds them ends this run
// here, before it reads or changes anything of the product's: the message
// is shown (in the window, in a box), the exit code set, and the chain is
// a stop.
ErrorChain* claimProductRuns(ErrorChain* error, WorkerContext* context, const char* operation, const char* name)
{
    if (name == nullptr || name[0] == 0) return error;
    if (context->installer->claimProductRuns(name) != InstallExchangeInfo::ProductRunsBusy) return error;
    char text[CommandLineArguments::PathSize + 160];
    formatBounded(text, sizeof text, ProductRunBusyText, name);
    logLine(context->log, "ERROR: %s", text);
    context->ui->showMessage(text, "", InstallerUI::MessageError, 0);
    context->ui->setExitCode(ProductRunBusy);
    return ErrorChain::make(error, operation, EntryStop, nullptr);
}

// The console front end's input provider for an installation, then the
// dialog flow. The dialogs start once the download is known to be whole;
// the payload's catalogue and script are read while its digest is computed.
ErrorChain* startConsoleInstallation(ErrorChain* error, WorkerContext* context, InstallerChecksumCheck* checksum)
{
    const CommandLineArguments* arguments = context->arguments;
    GenericUI* ui = context->ui;
    GenericUI::InputSource source = GenericUI::SourceUser;
    const char* path = nullptr;
    if (arguments->configFileGiven) {
        source = GenericUI::SourceConfigFile;
        path = arguments->configFilePath;
    } else if (arguments->autoMode != 0) {
        source = GenericUI::SourceAutoInstall;
    } else if (arguments->quiet != 0) {
        ui->showMessage("Using '-quiet' option, without '-auto' or '-configFile'. Installation may block for input.",
                        "", InstallerUI::MessageWarning, 0);
    }
    const int32_t provided = ui->initInputProvider(source, path);
    if (provided != 0)
        return checkDownload(
            ErrorChain::make(error, InstallationOperation, provided, "Initialization of input provider failed!"),
            context, checksum);
    // An unattended run copies as soon as the download is known to be
    // whole: the files are unpacked ahead, from the moment the script's file
    // records are read, while its digest is computed.
    if (source != GenericUI::SourceUser) context->installer->setContentReadAhead(true);
    if (!checkDownload(context->dialogManager->initInstaller(error), context, checksum)->isEmpty())
        return payloadReadFailure(error);
    return context->dialogManager->runUI(error);
}

// The child's part: the start event, the installer on the action log, the
// dialog flow.
ErrorChain* runUninstallChild(ErrorChain* error, WorkerContext* context)
{
    const CommandLineArguments* arguments = context->arguments;
    GenericUI* ui = context->ui;
    InstallExchangeInfo* installer = context->installer;
    // The start is told once the child holds the product's runs (or ends
    // because another process holds them).
    const bool busy = !claimProductRuns(error, context, UninstallationOperation, arguments->applicationName)->isEmpty();
    signalUninstallerStart();
    if (busy) return error;
    // The removal check's folders made ready while the records are read
    // (a graphical run's first removal comes pages later).
    std::optional<ProtectedFoldersAhead> folders;
    if (arguments->gui == 0) folders.emplace();
    ErrorChain cause;
    if (!installer->init(&cause, arguments->actionLogPath, 0, InitUninstall)->isEmpty())
        return ErrorChain::wrap(error, &cause, UninstallationOperation, UninstallationMissingOptions,
                                "Uninstallation initialization failed.");
    installer->recoverInterruptedRun(ui);
    // The waiting parent's image goes once the parent has ended.
    installer->setWaitingParentImage(
        waitingParentImage(privateFolderOf(arguments->actionLogPath).textOrEmpty()).c_str());
    if (arguments->gui != 0) return context->dialogManager->start(error);
    if (arguments->quiet != 0 && arguments->autoMode == 0)
        ui->showMessage("Using '-quiet' option, without '-auto'. Uninstallation may block for input.", "",
                        InstallerUI::MessageWarning, 0);
    const int32_t provided = ui->initInputProvider(
        arguments->autoMode != 0 ? GenericUI::SourceAutoUninstall : GenericUI::SourceUninstall, nullptr);
    if (provided != 0)
        return ErrorChain::make(error, UninstallationOperation, provided, "Initialization of input provider failed.");
    return context->dialogManager->start(error);
}

// After a failure of the parent (its error already made): the private
// folder goes, and the end event is set so that a waiting installer is not
// held until its time-out.
ErrorChain* abandonParent(ErrorChain* error, const RefString& folder, InstallExchangeInfo* installer)
{
    if (!folder.isEmpty()) removePrivateUninstallFolder(folder.textOrEmpty());
    // Another run may start while the error is shown.
    installer->releaseProductRuns();
    signalUninstallerEnd();
    return error;
}

// The parent's part: the copies in a private folder, then the child.
ErrorChain* startUninstallParent(ErrorChain* error, WorkerContext* context)
{
    const CommandLineArguments* arguments = context->arguments;
    InstallExchangeInfo* installer = context->installer;
    const char* actionLog = arguments->actionLogPath;
    // Nothing of the product's is read while another process runs it, and
    // no other run starts while the records are checked and copied; the
    // child claims the runs for the uninstallation itself (below).
    if (!claimProductRuns(error, context, UninstallationOperation, arguments->applicationName)->isEmpty())
        return abandonParent(error, RefString(), installer);

    // No log, nothing to undo: the registration stays, since only the log
    // could tell that the product's files are gone.
    if (!fileActionCalls().pathExists(actionLog))
        return abandonParent(ErrorChain::make(error, UninstallationOperation, UninstallationLogCopyFailed,
                                              "Unable to copy uninstaller log file (%s -> ). The file does not exist: "
                                              "there is nothing left for this uninstaller to undo.",
                                              actionLog),
                             RefString(), installer);

    // Nothing is undone from records that cannot be trusted: the product
    // stays registered with its action log and backup file, as they are.
    ErrorChain cause;
    if (!checkUninstallRecords(&cause, actionLog, nullptr, false)->isEmpty())
        return abandonParent(ErrorChain::wrap(error, &cause, UninstallationOperation, UninstallationRecordsUntrusted,
                                              "Exctacting information for installation failed."),
                             RefString(), installer);

    RefString folder = createPrivateUninstallFolder();
    if (folder.isEmpty())
        return abandonParent(ErrorChain::make(error, UninstallationOperation, UninstallationLogCopyFailed,
                                              "Unable to copy uninstaller log file (%s -> %s).", actionLog, ""),
                             folder, installer);
    const RefString logCopy = createPrivateCopyFile(folder.textOrEmpty(), ".log");
    if (logCopy.isEmpty() || !installer->copyFile(actionLog, logCopy.textOrEmpty()))
        return abandonParent(ErrorChain::make(error, UninstallationOperation, UninstallationLogCopyFailed,
                                              "Unable to copy uninstaller log file (%s -> %s).", actionLog,
                                              logCopy.textOrEmpty()),
                             folder, installer);

    char ownPath[CommandLineArguments::PathSize] = {0};
    if (!getProcessModulePath(ownPath, int32_t(sizeof(ownPath)), 0))
        return abandonParent(ErrorChain::make(error, UninstallationOperation, UninstallationNoModuleName,
                                              "Unable to obtain module file name!"),
                             folder, installer);

    const RefString executableCopy = createPrivateCopyFile(folder.textOrEmpty(), ".dll");
    if (executableCopy.isEmpty() || !installer->copyFile(ownPath, executableCopy.textOrEmpty()))
        return abandonParent(ErrorChain::make(error, UninstallationOperation, UninstallationExecutableCopyFailed,
                                              "Unable to copy installer executable (%s -> %s).", ownPath,
                                              executableCopy.textOrEmpty()),
                             folder, installer);

    const RefString commandLine =
        buildChildCommandLine(executableCopy.textOrEmpty(), logCopy.textOrEmpty(), *arguments);
    logLine(context->log, "Calling uninstaller process. Command line: %s", commandLine.textOrEmpty());
    // The child opens the same debug log file.
    ErrorChain closed;
    if (context->log != nullptr) context->log->Close(&closed);

    RefString systemText;
    int32_t outcome = -1;
    // Let go just before the child starts, which claims the runs at once: a
    // run that comes between finds them taken by one or the other, or ends
    // the child, before it changes anything, as busy.
    installer->releaseProductRuns();
    if (!runUninstallChild(commandLine.textOrEmpty(), folder.textOrEmpty(), &systemText, &outcome))
        return abandonParent(ErrorChain::make(error, UninstallationOperation, UninstallationChildStartFailed,
                                              "Unable to create uninstall process! (%s)", systemText.textOrEmpty()),
                             folder, installer);
    // The child's outcome is the command's: it has said why on the console.
    context->ui->setExitCode(outcome);
    return ErrorChain::make(error, UninstallationOperation, EntryStop, "All fine");
}

}  // namespace

ErrorChain* payloadReadFailure(ErrorChain* error)
{
    if (error->code() > 0)
        ErrorChain::push(error, InstallationOperation, InstallationPayloadUnreadable,
                         "The installer's payload cannot be read.");
    return error;
}

ErrorChain* installationMain(ErrorChain* error, WorkerContext* context)
{
    ErrorChain::reset(error);
    const CommandLineArguments* arguments = context->arguments;
    InstallExchangeInfo* installer = context->installer;
    char ownPath[CommandLineArguments::PathSize] = {0};
    const char* path = nullptr;
    int64_t offset = 0;
    if (arguments->binGiven) {
        path = arguments->binPath;
        offset = arguments->payloadOffset;
    } else if (hasAttachedPayload()) {
        if (!getProcessModulePath(ownPath, int32_t(sizeof(ownPath)), 0))
            return ErrorChain::make(error, InstallationOperation, InstallationNoModuleName,
                                    "Fatal installer error - obtaining installation file name.");
        path = ownPath;
        offset = payloadOffsetFromMarker();
    }
    if (path == nullptr || path[0] == '\0') {
        if (arguments->help > 0) return showUsage(error, context);
        return ErrorChain::make(error, InstallationOperation, InstallationNoPayload,
                                "The installer is missing the installer binary and has none specified on the command "
                                "line.");
    }

    // The own file's digest is computed on a thread of its own while the
    // payload is read; a usage text asked for does not wait for it.
    std::unique_ptr<InstallerChecksumCheck> checksum;
    if (!arguments->binGiven && arguments->help <= 0) checksum.reset(new InstallerChecksumCheck(path));

    logLine(context->log, "Early initialization installation with file: %s and offset: %d", path, int32_t(offset));
    if (!installer->init(error, path, offset, arguments->backup != 0 ? InitMakeBackups : 0)->isEmpty()) {
        if (checksum == nullptr && !arguments->binGiven) checksum.reset(new InstallerChecksumCheck(path));
        return payloadReadFailure(checkDownload(error, context, checksum.get()));
    }
    if (!installer->executeCommandLineOverrides(error, context->ui)->isEmpty()) return error;
    if (arguments->help > 0) return showUsage(error, context);
    // One run of the product at a time, from here to the end of the process.
    char name[CommandLineArguments::PathSize];
    if (installer->getFullName(name, int32_t(sizeof name)) != 0) name[0] = 0;
    if (!claimProductRuns(error, context, InstallationOperation, name)->isEmpty()) return error;
    // An installation of this product that ended before its record was in
    // place is undone before anything else.
    installer->recoverInterruptedRun(context->ui);
    installer->showSplashScreen(context->ui);

    if (arguments->gui != 0) {
        // The graphical front end reads the payload on its own thread while
        // its window comes up: the download is known to be whole first.
        if (!checkDownload(error, context, checksum.get())->isEmpty()) return error;
        return context->dialogManager->start(error);
    }
    return startConsoleInstallation(error, context, checksum.get());
}

ErrorChain* uninstallationMain(ErrorChain* error, WorkerContext* context)
{
    ErrorChain::reset(error);
    const CommandLineArguments* arguments = context->arguments;
    if (!arguments->actionLogGiven || arguments->actionLogPath[0] == '\0' || !arguments->applicationNameGiven)
        return ErrorChain::make(error, UninstallationOperation, UninstallationMissingOptions,
                                "Action log and uninstall app name are required, but were not specified.");
    logLine(context->log, "Uninstalling. Uninstall file: %s", arguments->actionLogPath);
    if (arguments->child) return runUninstallChild(error, context);
    return startUninstallParent(error, context);
}
