// The program's spine: the process entry (main_win.cpp), commonMain, which
// builds the installer, the front end and the dialog manager and tears them
// down again, the worker that the front end runs once its main loop is
// ready, and the installation and uninstallation entries it hands over to.
//
// Exit codes of the process (under Wine -1 shows as 255, -2 as 254, -3 as
// 253):
//   -2  the processor lacks a required instruction set
//   -1  the command line cannot be parsed; not an administrator
//    0  -testRun; help shown; success
//   the newest link's code (never 0): an option error, an invalid -debug
//   the code set on the front end, else the worker's result: the run
//   (-3: the checksum of the installer does not match; ProductRunBusy:
//   another run of the product holds its lock)
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/CommandLineParamList.h"
#include "foundation/ErrorChain.h"
#include "foundation/PConsole.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "payload/CommandLineArguments.h"

class DialogManager;
class GenericUI;
class InstallExchangeInfo;
class Installer;

// What commonMain hands through the front end's run to the worker and the
// two entries.
struct WorkerContext {
    const CommandLineParamList* parameters;
    CommandLineArguments* arguments;
    PConsole* log;
    // The installer as the entries and the dialog flow see it.
    InstallExchangeInfo* installer;
    GenericUI* ui;
    DialogManager* dialogManager;
    // The same installer whole, for its set-up by the worker before the
    // entries run (prepareInstaller).
    Installer* engine = nullptr;
    // Set when the front end runs the worker: a graphical one that cannot
    // make a window never does.
    std::atomic<bool> workerStarted{false};
};

// The whole run after the command line was parsed; returns the exit code.
int32_t commonMain(const CommandLineParamList& parameters);

// The console control handler's work (the system's handler forwards to it):
// TRUE (1) for Ctrl+C, close, log-off and shut-down, also before a dialog
// manager exists; 0 for every other event (Ctrl+Break included). It never
// touches a dialog manager that is being destroyed.
int32_t handleConsoleControl(uint32_t controlType);

// The routine handed to GenericUI::run.
int32_t installerWorker(void* context);

// Renders a chain for the user, newest link first, links separated by
// "\r\n"; verbose: each preceded by "[%s] (%d): " (operation or
// "<unknown>", code).
RefString formatStartupErrors(const ErrorChain* chain, bool verbose);

// Bit 0 clear: the text and a newline on standard error. Bit 0 set: an
// error message box titled "Querl Software installer" (bit 1: the UTF-16
// call).
enum StartupErrorFlags : int32_t { StartupErrorBox = 1, StartupErrorWide = 2 };
void showStartupError(const char* text, int32_t flags);

ErrorChain* installationMain(ErrorChain* error, WorkerContext* context);
// A failure to read the payload that carries a positive code (an empty
// part, for one) would pass for an option error, and silently: a link
// InstallationPayloadUnreadable ("The installer's payload cannot be read.")
// goes in front of it. Any other chain is left as it is. Both front ends'
// start-ups apply it.
ErrorChain* payloadReadFailure(ErrorChain* error);
ErrorChain* uninstallationMain(ErrorChain* error, WorkerContext* context);
// Opens "KorvexUninstallerEnd", sets it and closes it; nothing when it does
// not exist.
void signalUninstallerEnd();

// The system calls of the start-up, a table so that tests can stand in for
// what Wine cannot show (it always reports administrator membership) and
// for what would block a test (a message box).
struct StartupCalls {
    // True when the calling thread's token is in the Administrators group.
    bool (*isAdministrator)();
    // An error message box without owner titled StartupErrorTitle; wide:
    // the UTF-16 call with the text converted from UTF-8.
    void (*showErrorBox)(const char* text, bool wide);
};
StartupCalls& startupCalls();

// ---- texts and names of the start-up ----
constexpr const char* StartupErrorTitle = "Querl Software installer";
constexpr const char* CommandLineParseError = "ERROR: Command line couldn't be parsed. Exiting!";
constexpr const char* AdministratorRequiredText =
    "This program requires administrator access.\nPlease restart with elevated rights.";
constexpr const char* ChildAdministratorRequiredText =
    "Could not start with administrator access.\n Please restart with elevated rights.";
// One line on standard error when a run would choose the graphical front
// end, which this build does not have; the console front end runs instead.
constexpr const char* GraphicalFrontEndUnavailableText =
    "The graphical front end is not available in this build; using the console.";
// On standard error when the graphical front end's toolkit cannot start
// (no display, for one).
constexpr const char* GraphicalFrontEndFailedText =
    "ERROR: The graphical front end could not be started; run the installer with -gui=0 to use the console.";
constexpr const char* UninstallStartEventName = "KorvexUninstallerStart";
constexpr const char* UninstallEndEventName = "KorvexUninstallerEnd";
// The parent uninstaller's copies (and the private folder that holds them)
// in the temporary folder.
constexpr const char* UninstallCopyPrefix = "korvexuninst_";

// The codes of the two entries' own results (every other code passes
// through from the engine or the input provider).
enum EntryCode : int32_t { EntryStop = 1 };  // a stop without error
enum InstallationCode : int32_t {
    InstallationNoModuleName = -1,      // "Fatal installer error - obtaining installation file name."
    InstallationNoPayload = -2,         // "The installer is missing the installer binary and ..."
    InstallationChecksumMismatch = -3,  // "The checksum of the installation does not match. ..."
    InstallationPayloadUnreadable = -4  // "The installer's payload cannot be read." (a whole download)
};
// A run of a product while another process installs, uninstalls or
// reverts it: the message (with the product's name) and the exit code
// (the system's ERROR_INSTALL_ALREADY_RUNNING, which deployment tools take
// as "try again later").
constexpr const char* ProductRunBusyText =
    "Another installation or uninstallation of %s is running. Wait until it has ended, then try again.";
enum ProductRunCode : int32_t { ProductRunBusy = 1618 };
enum UninstallationCode : int32_t {
    UninstallationMissingOptions = -1,  // also "Uninstallation initialization failed."
    UninstallationLogCopyFailed = -2,
    UninstallationNoModuleName = -3,
    UninstallationExecutableCopyFailed = -4,
    UninstallationChildStartFailed = -5,
    // "Exctacting information for installation failed." with its cause: the
    // action log or its backup file cannot be trusted (checkUninstallRecords).
    UninstallationRecordsUntrusted = -6
};

// ---- the console control handler's view of the dialog manager ----

// Makes the manager the one the console control handler cancels through.
void publishDialogManager(DialogManager* manager);
// Clears it; returns only when no handler is still using the old one, so
// that the caller may destroy it afterwards.
void withdrawDialogManager();

// ---- the uninstall child ----

// Appends the text as one double-quoted value of a command-line argument by
// the C runtime's rules: a '"' becomes \", backslashes that come before a
// '"' or before the closing quote are doubled, others stay, so that every
// text (one ending in "\\" or holding '"' included) arrives unchanged.
void appendQuotedArgument(StringBuilder& out, const char* text);

// The child uninstaller's command line: the quoted executable copy,
// -uninstall= with the log copy, -uninstallApp= with the application name
// (each value quoted by appendQuotedArgument), -child, -gui=0 when gui is
// 0, -quiet= with the resolved quiet value, -auto when auto is set,
// -debug= with a non-zero debug level.
RefString buildChildCommandLine(const char* executableCopy, const char* logCopy, const CommandLineArguments& arguments);

// True only for a "korvexuninst_*.log" file directly inside a
// "korvexuninst_*" folder directly inside the temporary folder tempDir
// (which ends in a separator): the child's own copy of the action log,
// which the child may delete. Folder and file names compare without regard
// to case; "\\" and "/" both separate.
bool isPrivateUninstallCopy(const char* path, const char* tempDir);

// The platform's part of the parent uninstaller.
//
// Creates a new folder "korvexuninst_<random>" in the temporary folder,
// exclusively (an existing name is never reused), that only its owner and
// the Administrators can open. Empty on failure.
RefString createPrivateUninstallFolder();
// Creates a new, empty file "korvexuninst_<random><suffix>" in that folder
// (which ends in a separator), exclusively; empty on failure.
RefString createPrivateCopyFile(const char* folder, const char* suffix);
// The user's temporary folder with its trailing separator; null when it
// cannot be had.
const char* temporaryFolder();
// Removes the folder's files and the folder (after a failed start).
void removePrivateUninstallFolder(const char* folder);
// Starts the command line with the folder as current directory, without
// handle inheritance. False with the system's text for the error
// ("<unknown>" when there is none) in errorText. Then waits until the child
// has told its outcome (reportOutcomeToParent) or has ended: *outcome is
// the code it told, else its exit code (-1 when that cannot be had).
bool runUninstallChild(const char* commandLine, const char* folder, RefString* errorText, int32_t* outcome);

// ---- the child's side of the parent's wait ----

// The private folder (with its trailing separator) of the child's action
// log copy (isPrivateUninstallCopy); empty for any other path.
RefString privateFolderOf(const char* actionLogCopy);
// When the parent that started this child waits for the outcome of the run
// of the folder: the parent's program image, which the child may delete
// only after the parent has ended (the parent is kept open for that).
// Empty otherwise.
RefString waitingParentImage(const char* folder);
// Tells the waiting parent the outcome and waits up to ParentEndWait ms for
// it to end. False when no parent waits, or it did not end in time.
bool reportOutcomeToParent(const char* folder, int32_t outcome);
constexpr int32_t ParentEndWait = 30000;
// The end of the child: deletes the folder's files and the folder; what
// cannot go now (its own running image, and so the folder) goes at the
// next restart of the system.
void removeOwnPrivateFolder(const char* folder);
// Removes the "korvexuninst_*" folders of the temporary folder that no
// process holds: every file in them can be deleted. A folder made in the
// last StaleFolderAge seconds is left to the run that made it.
void removeStalePrivateFolders();
constexpr int32_t StaleFolderAge = 120;
// Opens "KorvexUninstallerStart", sets it and closes it; nothing when it
// does not exist.
void signalUninstallerStart();

// The run's installer: a Wini with (debug level, gui, ignore errors, for
// all users); null when none can be made (no memory, or a platform
// without one).
Installer* makeInstaller(const CommandLineArguments& arguments);

class GenericUI;
// The graphical front end of a program that has one, made for a run with
// the given uninstall mode (-uninstallApp given); the program's entry
// registers it before commonMain. A program without one runs every
// dialogue on the console.
using GraphicalFrontEndFactory = GenericUI* (*)(int32_t uninstallMode);
void setGraphicalFrontEndFactory(GraphicalFrontEndFactory factory);
// The run's front end, chosen in this one place once resolveFrontEnd has
// run: the graphical one when gui is non-zero and the program has one; the
// console otherwise (with GraphicalFrontEndUnavailableText on standard
// error, and gui set to 0, when the graphical one was asked for). Null
// when memory runs out.
GenericUI* makeFrontEnd(CommandLineArguments& arguments);
