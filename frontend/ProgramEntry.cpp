// commonMain, the worker and the portable helpers of the program entry. The
// system calls (administrator test, message box, the installer object) are
// in ProgramEntry_win.cpp and its native counterpart.
#include "frontend/ProgramEntry.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/VariableManager.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileUtils.h"
#include "foundation/StringUtils.h"
#include "frontend/DialogManager.h"
#include "frontend/GenericUI.h"
#include "frontend/console/ConsoleUI.h"

namespace {

// Console control events that the program handles itself.
enum ConsoleControlEvent : uint32_t {
    ControlC = 0,
    ControlBreak = 1,
    ControlClose = 2,
    ControlLogoff = 5,
    ControlShutdown = 6
};

// The dialog manager the console control handler cancels through. The
// handler holds the lock while it uses the manager, so withdrawing it waits
// for a running handler.
std::mutex& activeManagerLock()
{
    static std::mutex lock;
    return lock;
}
DialogManager* activeManager = nullptr;

void writeStandardError(const char* text)
{
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool optionGiven(const CommandLineParamList& parameters, const char* name)
{
    return parameters.findNext(name, -1) >= 0;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool endsWithNoCase(const char* text, size_t length, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return length >= n && compareNoCase(text + length - n, suffix) == 0;
}

// The two paths are the same text apart from case and the kind of separator.
bool samePathPrefix(const char* path, const char* prefix, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (path[i] == '\0') return false;
        if (isSeparator(path[i]) && isSeparator(prefix[i])) continue;
        if (lowerAscii(path[i]) != lowerAscii(prefix[i])) return false;
    }
    return true;
}

// A "korvexuninst_" name of one component (no separator), longer than the
// prefix.
bool isCopyComponent(const char* name, size_t length)
{
    const size_t prefix = std::strlen(UninstallCopyPrefix);
    if (length <= prefix || !hasPrefixNoCase(name, UninstallCopyPrefix)) return false;
    for (size_t i = 0; i < length; ++i) {
        if (isSeparator(name[i]) || name[i] == ':') return false;
    }
    return true;
}

}  // namespace

// ---- start-up errors --------------------------------------------------------

RefString formatStartupErrors(const ErrorChain* chain, bool verbose)
{
    StringBuilder text;
    text.initWithBlock(128, 0.0f);
    const ErrorChainLink* link = chain ? chain->head() : nullptr;
    for (bool first = true; link != nullptr; link = link->cause, first = false) {
        if (!first) text.append("\r\n");
        if (verbose) text.appendFormat("[%s] (%d): ", link->method ? link->method : "<unknown>", link->code);
        text.append(link->message);
    }
    RefString result = text.toRefString();
    text.release();
    return result;
}

void showStartupError(const char* text, int32_t flags)
{
    if (text == nullptr) text = "";
    if ((flags & StartupErrorBox) == 0) {
        writeStandardError(text);
        return;
    }
    startupCalls().showErrorBox(text, (flags & StartupErrorWide) != 0);
}

// ---- the console control handler --------------------------------------------

void publishDialogManager(DialogManager* manager)
{
    std::lock_guard<std::mutex> guard(activeManagerLock());
    activeManager = manager;
}

void withdrawDialogManager()
{
    std::lock_guard<std::mutex> guard(activeManagerLock());
    activeManager = nullptr;
}

int32_t handleConsoleControl(uint32_t controlType)
{
    switch (controlType) {
    case ControlC:
    case ControlClose:
    case ControlLogoff:
    case ControlShutdown:
        break;
    default:
        return 0;
    }
    std::lock_guard<std::mutex> guard(activeManagerLock());
    if (activeManager != nullptr) activeManager->requestCancel();
    return 1;
}

// ---- the uninstall child ----------------------------------------------------

void appendQuotedArgument(StringBuilder& out, const char* text)
{
    out.appendChar('"');
    size_t backslashes = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (*p == '"') {
            out.appendRepeated('\\', int64_t(backslashes * 2 + 1));
        } else {
            out.appendRepeated('\\', int64_t(backslashes));
        }
        backslashes = 0;
        out.appendChar(*p);
    }
    out.appendRepeated('\\', int64_t(backslashes * 2));
    out.appendChar('"');
}

RefString buildChildCommandLine(const char* executableCopy, const char* logCopy, const CommandLineArguments& arguments)
{
    StringBuilder line;
    line.initWithBlock(4096, 0.0f);
    // The program's name is never escaped by the runtime: a path cannot hold '"'.
    line.appendChar('"').append(executableCopy).appendChar('"');
    line.append(" -uninstall=");
    appendQuotedArgument(line, logCopy);
    line.append(" -uninstallApp=");
    appendQuotedArgument(line, arguments.applicationName);
    line.append(" -child");
    if (arguments.gui == 0) line.append(" -gui=0");
    line.append(" -quiet=").appendInt(arguments.quiet);
    if (arguments.autoMode != 0) line.append(" -auto");
    if (arguments.debugLevel != 0) line.append(" -debug=").appendInt(arguments.debugLevel);
    RefString result = line.toRefString();
    line.release();
    return result;
}

bool isPrivateUninstallCopy(const char* path, const char* tempDir)
{
    if (path == nullptr || tempDir == nullptr) return false;
    const size_t tempLength = std::strlen(tempDir);
    if (tempLength == 0 || !isSeparator(tempDir[tempLength - 1])) return false;
    if (!samePathPrefix(path, tempDir, tempLength)) return false;
    const char* folder = path + tempLength;
    const char* separator = folder;
    while (*separator && !isSeparator(*separator)) ++separator;
    if (*separator == '\0' || !isCopyComponent(folder, size_t(separator - folder))) return false;
    const char* file = separator + 1;
    const size_t fileLength = std::strlen(file);
    return isCopyComponent(file, fileLength) && endsWithNoCase(file, fileLength, ".log") &&
        fileLength > std::strlen(UninstallCopyPrefix) + 4;
}

// ---- the worker -------------------------------------------------------------

namespace {

// The installer's set-up for the run: log, configuration file, command
// line, variables.
ErrorChain* prepareInstaller(ErrorChain* error, WorkerContext* context)
{
    ErrorChain::reset(error);
    Installer* installer = context->engine;
    const CommandLineArguments* arguments = context->arguments;
    installer->setLog(context->log, arguments->debugLevel);
    if (arguments->configFileGiven) installer->setConfigFile(arguments->configFilePath);
    installer->setCommandLine(context->parameters);
    installer->setCommandLineArguments(arguments);
    return installer->getVariableManager()->init(error, "HostInstallation", installer, context->log);
}

// An option that is not the installer's but looks like one of them.
void warnMisspeltOptions(const WorkerContext& context)
{
    for (int32_t i = 0; i < context.parameters->count(); ++i) {
        const CommandLineParam* param = context.parameters->at(i);
        const RefString warning = CommandLineArguments::misspeltOptionWarning(param ? param->name : nullptr);
        if (warning.isEmpty()) continue;
        logLine(context.log, "%s", warning.textOrEmpty());
        context.ui->showMessage(warning.textOrEmpty(), "", InstallerUI::MessageWarning, 0);
    }
}

}  // namespace

int32_t installerWorker(void* data)
{
    WorkerContext* context = static_cast<WorkerContext*>(data);
    context->workerStarted = true;
    CommandLineArguments* arguments = context->arguments;
    GenericUI* ui = context->ui;
    if (!startupCalls().isAdministrator()) {
        ui->showMessage(arguments->child ? ChildAdministratorRequiredText : AdministratorRequiredText, "",
                        InstallerUI::MessageError, 0);
        ui->setExitCode(-1);
        return -1;
    }

    ErrorChain error;
    if (!prepareInstaller(&error, context)->isEmpty()) return error.code();
    warnMisspeltOptions(*context);

    if (arguments->actionLogGiven) {
        if (arguments->help > 0) {
            FrontEndMessageSink sink(ui);
            CommandLineArguments::printUsage(&sink, arguments->help);
            ui->setExitCode(0);
            return EntryStop;
        }
        uninstallationMain(&error, context);
    } else {
        installationMain(&error, context);
    }

    if (error.code() < 0) {
        logLine(context->log, "ERROR: %s", ErrorChain::toString(&error).textOrEmpty());
        RefString text = formatStartupErrors(&error, arguments->debugLevel > 1);
        ui->showMessage(text.textOrEmpty(), "", InstallerUI::MessageError, 0);
    }
    return error.code();
}

// ---- commonMain -------------------------------------------------------------

namespace {

// What commonMain owns from the installer on, torn down in the reverse
// order of its creation: the dialog manager (withdrawn from the console
// control handler first), the front end, the installer.
struct RunObjects {
    Installer* installer = nullptr;
    GenericUI* ui = nullptr;
    DialogManager* dialogManager = nullptr;

    ~RunObjects()
    {
        withdrawDialogManager();
        delete dialogManager;
        delete ui;
        delete installer;
    }
};

// The end of the child uninstaller's run: the outcome to the waiting
// parent, once it has ended the files left for then (its image), the end
// event, and the private folder (only such a folder) with what it holds.
void finishChildRun(const CommandLineArguments& arguments, int32_t outcome, Installer* installer)
{
    if (!arguments.child) return;
    const RefString folder = arguments.actionLogGiven ? privateFolderOf(arguments.actionLogPath) : RefString();
    // The run's last lines are out before the parent ends with its outcome.
    std::fflush(nullptr);
    const bool parentEnded = reportOutcomeToParent(folder.textOrEmpty(), outcome);
    if (installer != nullptr && !installer->removeDeferred(nullptr))
        writeStandardError(parentEnded ? "ERROR: Parts of the uninstaller could not be removed."
                                       : "ERROR: The uninstaller did not end; parts of it could not be removed.");
    // What a waiting installer could see goes before the end event; the
    // running image goes at the next restart.
    removeOwnPrivateFolder(folder.textOrEmpty());
    if (arguments.applicationNameGiven) signalUninstallerEnd();
}

GraphicalFrontEndFactory& graphicalFactory()
{
    static GraphicalFrontEndFactory factory = nullptr;
    return factory;
}

}  // namespace

void setGraphicalFrontEndFactory(GraphicalFrontEndFactory factory)
{
    graphicalFactory() = factory;
}

GenericUI* makeFrontEnd(CommandLineArguments& arguments)
{
    if (arguments.gui != 0 && graphicalFactory() != nullptr) return graphicalFactory()(arguments.applicationNameGiven);
    if (arguments.gui != 0) {
        writeStandardError(GraphicalFrontEndUnavailableText);
        arguments.gui = 0;
    }
    return new ConsoleUI(arguments.applicationNameGiven, arguments.ignoreErrors, arguments.quiet);
}

namespace {

// From the parsed options to the end of the run.
int32_t runInstaller(const CommandLineParamList& parameters, CommandLineArguments& arguments, PConsole* log)
{
    arguments.resolveFrontEnd();
    // What earlier uninstallations could not delete while they ran.
    if (!arguments.child) removeStalePrivateFolders();
    RunObjects run;
    // The front end first: it settles gui, which the installer is made with.
    run.ui = makeFrontEnd(arguments);
    run.installer = makeInstaller(arguments);
    if (run.installer == nullptr) {
        delete run.ui;
        run.ui = nullptr;
    }
    if (run.ui != nullptr) {
        run.ui->setInstaller(run.installer);
        run.installer->setUiKind(run.ui->isGraphical());
        run.dialogManager = new DialogManager(run.installer, run.ui, log);
    }
    if (run.dialogManager == nullptr) {
        writeStandardError("ERROR: The installer could not be created.");
        finishChildRun(arguments, -1, nullptr);
        return -1;
    }
    registerDialogFlowHooks(run.installer);
    publishDialogManager(run.dialogManager);
    run.ui->setDialogManager(run.dialogManager);

    WorkerContext context = {&parameters, &arguments, log, run.installer, run.ui, run.dialogManager, run.installer};
    int32_t result = run.ui->run(installerWorker, &context, run.dialogManager);
    if (!context.workerStarted && arguments.help > 0) {
        // No window could be made: the usage asked for goes to the console.
        ConsoleUI console(arguments.applicationNameGiven, arguments.ignoreErrors, arguments.quiet);
        console.showMessage(CommandLineArguments::usageText(arguments.help).textOrEmpty(), "",
                            InstallerUI::MessageInformation, 0);
        result = 0;
    }
    logLine(log, "(Un)Installation finished (res=%d)", result);
    // The window is gone: a failed installation that the flow left as it
    // was is reverted from its records before the program ends.
    if (run.installer->failedInstallationUnreverted()) {
        logLine(log, "The installation failed and was not reverted; reverting it before the program ends");
        run.installer->revertInstallation(nullptr);
    }
    run.installer->deleteRevertData();
    finishChildRun(arguments, result, run.installer);
    return result;
}

}  // namespace

int32_t commonMain(const CommandLineParamList& parameters)
{
    if (optionGiven(parameters, "testRun")) return 0;

    PFileConsole log;
    CommandLineArguments arguments;
    ErrorChain error;
    int32_t result = 0;
    arguments.initDebug(&error, parameters, &log);
    logLine(&log, "Running commonMain()");
    if (!error.isEmpty()) {
        // The messages of every link, newest first.
        writeStandardError(formatStartupErrors(&error, false).textOrEmpty());
        result = CommandLineArguments::startupExitCode(&error);
    } else {
        logLine(&log, "Installer build: %s from Jun 16 2020, 16:39:58", getBuildRevision());
        if (!arguments.initArguments(&error, parameters, &log)->isEmpty()) {
            // An unattended run never waits on a message box.
            const bool unattended = optionGiven(parameters, "auto") || optionGiven(parameters, "configFile");
            const int32_t flags = (arguments.gui != 0 && !unattended) ? StartupErrorBox : 0;
            showStartupError(formatStartupErrors(&error, arguments.debugLevel > 1).textOrEmpty(), flags);
            result = CommandLineArguments::startupExitCode(&error);
        } else {
            result = runInstaller(parameters, arguments, &log);
        }
    }
    ErrorChain closed;
    log.Close(&closed);
    return result;
}
