// CommandLineArguments: the installer's own options, and the debug log.
//
// The program entry parses the process arguments into a
// CommandLineParamList, creates the log console and then calls, in this
// order: initDebug (settles the debug level and opens the debug log file),
// initArguments (fills the record from the list, then applies the build
// step's argument overrides, see CommandLineOverride.h) and, for -help,
// printUsage. The record then steers the whole run.
//
// Options (names without regard to case, applied in command-line order, so
// a later occurrence wins; a strict integer is an optional sign and digits
// only, within 32 bits; texts are cut to 1559 characters):
//   -bin, -configFile, -uninstallApp, -log / -uninstall
//       copy the value (none: the empty text) and set the "given" flag
//   -gui, -quiet, -help / -h, -ignoreErrors
//       the field becomes 1, then the value as a strict integer; no value
//       leaves 1; an invalid value leaves 1 and makes the option invalid
//   -auto, -child, -testRun
//       the field becomes 1; any value is ignored (so -auto=0 sets auto)
//   -binaryOffset, -backup
//       the value as a strict integer; no value is invalid
//   -debug
//       read only by initDebug
// Any other option is accepted and ignored here (VARIABLE_ options belong
// to the installation variables).
//
// Failures: callers treat any non-empty error chain as failure, whatever
// its code (the code of a bad option is its 1-based position, so the first
// argument gives code 1). startupExitCode gives the exit code for it.
#pragma once

#include <cstdint>

#include "foundation/CommandLineParamList.h"
#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"

class PConsole;

// Where the usage text is shown: the front end's message display
// (information kind 0). The front end implements it.
class UsageMessageSink {
public:
    enum : int32_t { KindInformation = 0, KindWarning = 1, KindError = 2 };
    virtual ~UsageMessageSink();
    virtual void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) = 0;
};

// The codes of initArguments besides the positions of invalid options
// (which are positive: 1 for the first option, and so on).
enum CommandLineArgumentsCode : int32_t {
    ArgumentsOverrideReadFailed = -1,  // the image's override record cannot be read
    ArgumentsInvalidImplied = -2       // an option implied by an override has an invalid value
};

struct CommandLineArguments {
    static constexpr int32_t PathSize = 1560;  // 1559 characters and the NUL
    static constexpr int32_t MaxDebugLevel = 4;

    // Empty texts, flags 0, debug 0, gui -1, auto 0, quiet -1, child 0, test
    // run 0, help 0, payload offset 0, backup 1, ignore errors 0.
    CommandLineArguments() noexcept;

    // Applies one option by the table (names tested in the table's order):
    // 1 when it was applied or is not one of the table's, 0 when its value
    // is invalid (the field keeps what was set before).
    int32_t parseOption(const CommandLineParam& param) noexcept;

    // The first -debug of the list gives the command-line level: 1, or its
    // non-empty value as a strict integer. A value that is not one fails
    // with code = the option's 1-based position, "Invalid value set to
    // argument -debug parameter" (the level stays 1). In every case the
    // debug level is then openDebugLog (console, that level), and from level
    // 1 the first line of the run is runSeparatorLine.
    ErrorChain* initDebug(ErrorChain* error, const CommandLineParamList& params, PConsole* console);

    // The line that starts a run's part of the debug log, which several runs
    // may share (the file is named by the minute, or not named by the time
    // at all): "======== Run of \"%s\" (process %u):%s ========" with the
    // program's path, the process identifier and each argument as " -name"
    // or " -name=value", the value of a VARIABLE_ option, or of any option
    // that is not the installer's own (a misspelt VARIABLE_ option, for
    // one), as "***" (it may be a password). The line's time stamp tells when the run began.
    static RefString runSeparatorLine(const char* program, uint32_t processId, const CommandLineParamList& params);

    // The effective debug level, 0..4: the larger of the command-line level
    // and the environment variable "QUERL_INSTALLER_DEBUG" ("true" in any
    // case counts as 1, other texts by the loose integer parse). From level
    // 1 the console opens the file debugLogFileName in the temporary folder,
    // and standard output gets "Installer debug log file:\n\t%s\n" or
    // "ERROR: Failed to create installer debug log file:\n\t%s\n". A file
    // of that name is appended to, never truncated: a run in the same minute
    // (an uninstallation after its installation, the child uninstaller
    // after its parent, even while the parent still writes) keeps the lines
    // of the runs before it.
    static int32_t openDebugLog(PConsole* console, int32_t commandLineLevel);

    // The debug log's file name for a level and a local time (month 1..12):
    // "installer_debug", from level 2 "_YYYY_MM_DD_hh_mm", from level 3 also
    // "_ss", then ".log". Always terminated within size bytes.
    static void debugLogFileName(char* buffer, int32_t size, int32_t level, int year, int month, int day, int hour,
                                 int minute, int second);

    // Applies every option of the list in order; each invalid one adds an
    // error (code = its 1-based position, "Invalid value set to parameter
    // %d (%s)"), newest first, and the loop goes on. Only when there was no
    // error and the image carries overrides are they read (a read error is
    // wrapped in -1 "Error reading command line overrides") and the implied
    // arguments applied; an invalid one adds -2 "Invalid value set to
    // parameter %s from override (value: %s)". An implied -debug has no
    // effect: the debug level is settled by initDebug from the real command
    // line before the overrides are read. At debug level 1 and above
    // the arguments are logged; values of VARIABLE_ options and of options
    // that are not the installer's own are logged as "***", never in the
    // clear.
    ErrorChain* initArguments(ErrorChain* error, const CommandLineParamList& params, PConsole* console);

    // The usage text for a help level, each line followed by "\r\n\r\n":
    // the head line, the common options (-help, -configFile, -gui, -debug,
    // -auto, -quiet, -backup and -VARIABLE_NAME=); above level 1 also the
    // advanced ones (-bin, -binaryOffset, -log/-uninstall, -uninstallApp,
    // -ignoreErrors).
    static RefString usageText(int32_t helpLevel);
    // Shows usageText through the sink without a title, as information.
    static void printUsage(UsageMessageSink* sink, int32_t helpLevel);

    // The resolution of the front-end options after a successful
    // initArguments: a configuration file or a non-zero auto makes gui 0 and
    // a quiet of -1 becomes 1; otherwise a quiet of -1 becomes 0 and a gui of
    // -1 becomes 1. A gui of 0 selects the console front end.
    void resolveFrontEnd() noexcept;

    // True for a name of one of the installer's own options (the list of
    // the header's comment, -debug included), without regard to case.
    static bool isOwnOption(const char* name) noexcept;
    // For an option that is neither the installer's own nor a VARIABLE_
    // option but lies within two edits of an own one (editDistanceNoCase):
    // "WARNING: Unknown option -%s; did you mean -%s?" with the closest
    // own name. Empty for any other option. The value is never part of it.
    static RefString misspeltOptionWarning(const char* name);

    // The exit code that ends a run whose start-up (initDebug or
    // initArguments) failed: the newest link's code, or -1 when that is 0;
    // 0 only for an empty chain. An invalid -debug therefore never ends a
    // run with exit code 0.
    static int32_t startupExitCode(const ErrorChain* error) noexcept;

    char binPath[PathSize];
    uint8_t binGiven;
    char configFilePath[PathSize];
    uint8_t configFileGiven;
    char actionLogPath[PathSize];
    uint8_t actionLogGiven;
    char applicationName[PathSize];
    uint8_t applicationNameGiven;
    int32_t debugLevel;
    int32_t gui;
    int32_t autoMode;
    int32_t quiet;
    int32_t child;
    int32_t testRun;
    int32_t help;
    int32_t payloadOffset;
    int32_t backup;
    int32_t ignoreErrors;
};
