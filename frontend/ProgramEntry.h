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
//   (-3: the checksum of the installer does not match)
#pragma once

#include <cstdint>

#include "foundation/CommandLineParamList.h"
#include "foundation/ErrorChain.h"
#include "foundation/PConsole.h"
#include "foundation/RefString.h"
#include "payload/CommandLineArguments.h"

class DialogManager;
class GenericUI;
class Installer;

// What commonMain hands through the front end's run to the worker and the
// two entries.
struct WorkerContext {
    const CommandLineParamList* parameters;
    CommandLineArguments* arguments;
    PConsole* log;
    Installer* installer;
    GenericUI* ui;
    DialogManager* dialogManager;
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
ErrorChain* uninstallationMain(ErrorChain* error, WorkerContext* context);
// Opens "KorvexUninstallerEnd", sets it and closes it; nothing when it does
// not exist.
void signalUninstallerEnd();

// The system calls of the start-up, a table so that tests can stand in for
// what Wine cannot show (it always reports administrator membership).
struct StartupCalls {
    // True when the calling thread's token is in the Administrators group.
    bool (*isAdministrator)();
};
StartupCalls& startupCalls();
