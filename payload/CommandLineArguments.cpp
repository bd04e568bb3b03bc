/*
 * Turns the parsed process arguments into the record that steers a run, and opens the debug log.
 * initDebug has to come first, because initArguments reads debugLevel to decide what it logs.
 * initArguments sends the real options and then those implied by the image's overrides through the
 * same parseOption, so both obey the same rules and the last write to a field wins.
 * resolveFrontEnd comes after that and replaces the -1 marks still left in gui and quiet. Errors
 * collect in the caller's chain, from which startupExitCode derives the exit code.
 */
#include "payload/CommandLineArguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/ConsoleOutput.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PStream.h"
#include "foundation/PathText.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringUtils.h"
#include "foundation/TextCodec.h"
#include "payload/CommandLineOverride.h"
#include "payload/PlatformIo.h"

// Defined here rather than in the class, so that this file holds the one definition of the
// destructor.
UsageMessageSink::~UsageMessageSink() = default;

namespace {

const char* const DebugEnvironmentVariable = "QUERL_INSTALLER_DEBUG";
const char* const VariablePrefix = "VARIABLE_";
const char* const MaskedValue = "***";
// A debug log is appended to, shared with a run that appends at the same time.
const int32_t DebugLogOpenFlags = 1 | PFileStream::FlagSharedAppend;

// Folds ASCII letters only, independent of the locale. A text shorter than the prefix stops at its
// NUL, which never equals a prefix character, so nothing behind its end is read.
bool startsWithNoCase(const char* text, const char* prefix)
{
    if (!text) return false;
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b || !a) return false;
    }
    return true;
}

const char* textOf(const char* text)
{
    return text ? text : "";
}

// The installer's own options.
const char* const OwnOptions[] = {"bin",   "configFile", "uninstallApp", "log",         "uninstall", "gui",
                                  "auto",  "quiet",      "child",        "testRun",     "help",      "h",
                                  "debug", "backup",     "binaryOffset", "ignoreErrors"};
// How far a misspelt option may lie from the one it was meant to be.
constexpr int32_t MisspeltDistance = 2;

// The value as the debug log may show it: values of VARIABLE_ options can be
// secrets (passwords), and so can those of options that are not ours (a
// misspelt VARIABLE_ option): they are masked.
const char* loggedValue(const CommandLineParam& param)
{
    if (!param.value || !param.value[0]) return "";
    const bool own = CommandLineArguments::isOwnOption(param.name) && !startsWithNoCase(param.name, VariablePrefix);
    return own ? param.value : MaskedValue;
}

bool hasValue(const CommandLineParam& param)
{
    return param.value && param.value[0];
}

// field = 1, then the value as a strict integer when there is one.
int32_t setFlagThenInt(int32_t* field, const CommandLineParam& param)
{
    *field = 1;
    // The 1 is already stored here, so "-gui" and "-gui=x" both leave 1, but only the second
    // returns 0; "-gui=0" goes on to store 0.
    if (!hasValue(param)) return 1;
    int32_t value = 0;
    if (!parseIntStrict(param.value, &value)) return 0;
    *field = value;
    return 1;
}

// field = the value as a strict integer; no value is invalid.
int32_t setInt(int32_t* field, const CommandLineParam& param)
{
    int32_t value = 0;
    // The value is parsed into a local first, so a bad one leaves the field alone: after
    // "-backup=x" backup is still 1 from the constructor.
    if (!param.value || !parseIntStrict(param.value, &value)) return 0;
    *field = value;
    return 1;
}

// The buffer must hold PathSize bytes, since the copy is bounded by that constant and not by the
// buffer itself. The given flag is set even without a value, which tells an empty text from an
// absent option.
int32_t setText(char* buffer, uint8_t* given, const CommandLineParam& param)
{
    boundedStrCopy(buffer, textOf(param.value), CommandLineArguments::PathSize);
    *given = 1;
    return 1;
}

}  // namespace

// A null name is compared as the empty text, which matches no entry of the list.
bool CommandLineArguments::isOwnOption(const char* name) noexcept
{
    for (const char* own : OwnOptions) {
        if (compareNoCase(own, textOf(name)) == 0) return true;
    }
    return false;
}

// Looks for the nearest own option first and tries the VARIABLE_ prefix only when none is near
// enough. For example "backp" is one edit from "backup" and gets that name suggested.
RefString CommandLineArguments::misspeltOptionWarning(const char* name)
{
    if (name == nullptr || name[0] == 0 || isOwnOption(name) || startsWithNoCase(name, VariablePrefix))
        return RefString();
    const char* closest = nullptr;
    // Starts one above the permitted distance, so the "less than" test below accepts distances 0
    // to 2 only. On a tie the earlier entry of OwnOptions stays.
    int32_t best = MisspeltDistance + 1;
    for (const char* own : OwnOptions) {
        // A one-letter option is close to every short word.
        if (std::strlen(own) < 3) continue;
        const int32_t distance = editDistanceNoCase(name, own);
        if (distance < best) {
            best = distance;
            closest = own;
        }
    }
    // "VARIABLE" misspelt: the prefix up to its "_".
    const char* underscore = std::strchr(name, '_');
    // The underscore of the correct prefix is at offset 8. The limit of 12 leaves room for
    // inserted letters and keeps long names with a late underscore out of the comparison.
    if (closest == nullptr && underscore != nullptr && underscore - name <= 12) {
        RefString head;
        // The head includes the underscore, to match VariablePrefix. "VARIBLE_Dir" gives
        // "VARIBLE_", one edit away, and the warning then suggests "VARIABLE_Dir".
        head.assignN(name, size_t(underscore - name + 1));
        if (editDistanceNoCase(head.textOrEmpty(), VariablePrefix) <= MisspeltDistance) {
            char text[2 * PathSize];
            formatBounded(text, int32_t(sizeof(text)), "WARNING: Unknown option -%s; did you mean -%s%s?", name,
                          VariablePrefix, underscore + 1);
            return RefString(text);
        }
    }
    if (closest == nullptr) return RefString();
    char text[PathSize + 128];
    formatBounded(text, int32_t(sizeof(text)), "WARNING: Unknown option -%s; did you mean -%s?", name, closest);
    return RefString(text);
}

// The -1 in gui and quiet means "not given" and must last until resolveFrontEnd, which chooses
// their defaults from the other options. The remaining fields start at the value they have when
// their option is absent.
CommandLineArguments::CommandLineArguments() noexcept
    : binGiven(0),
      configFileGiven(0),
      actionLogGiven(0),
      applicationNameGiven(0),
      debugLevel(0),
      gui(-1),
      autoMode(0),
      quiet(-1),
      child(0),
      testRun(0),
      help(0),
      payloadOffset(0),
      backup(1),
      ignoreErrors(0)
{
    binPath[0] = 0;
    configFilePath[0] = 0;
    actionLogPath[0] = 0;
    applicationName[0] = 0;
}

// Returns 0 only from the integer setters. Unknown names give 1, so that VARIABLE_ options and
// -debug pass through without an error. A new option needs an entry in OwnOptions too, or its
// value is masked in the log.
int32_t CommandLineArguments::parseOption(const CommandLineParam& param) noexcept
{
    if (param.isNamed("bin")) return setText(binPath, &binGiven, param);
    if (param.isNamed("configFile")) return setText(configFilePath, &configFileGiven, param);
    if (param.isNamed("uninstallApp")) return setText(applicationName, &applicationNameGiven, param);
    // Both names write the same buffer, so when both are given the later one replaces the earlier.
    if (param.isNamed("log") || param.isNamed("uninstall")) return setText(actionLogPath, &actionLogGiven, param);
    if (param.isNamed("gui")) return setFlagThenInt(&gui, param);
    if (param.isNamed("auto")) {
        autoMode = 1;
        return 1;
    }
    if (param.isNamed("quiet")) return setFlagThenInt(&quiet, param);
    if (param.isNamed("child")) {
        child = 1;
        return 1;
    }
    if (param.isNamed("testRun")) {
        testRun = 1;
        return 1;
    }
    if (param.isNamed("help") || param.isNamed("h")) return setFlagThenInt(&help, param);
    if (param.isNamed("binaryOffset")) return setInt(&payloadOffset, param);
    if (param.isNamed("backup")) return setInt(&backup, param);
    if (param.isNamed("ignoreErrors")) return setFlagThenInt(&ignoreErrors, param);
    // -debug is initDebug's; everything else is not ours.
    return 1;
}

// A bad value is recorded in the chain but does not end the method: the log is still opened, at
// level 1 or higher, so that the failed run leaves a trace.
ErrorChain* CommandLineArguments::initDebug(ErrorChain* error, const CommandLineParamList& params, PConsole* console)
{
    ErrorChain::reset(error);
    int32_t level = 0;
    // The search starts before the first entry and is not repeated, so the first -debug counts,
    // unlike the other options, where the last one wins.
    int32_t index = params.findNext("debug", -1);
    if (index >= 0) {
        level = 1;
        const char* value = params.at(index)->value;
        if (value && value[0]) {
            int32_t parsed = 0;
            if (parseIntStrict(value, &parsed))
                level = parsed;
            else
                ErrorChain::make(error, "CommandLineArguments::initDebug", index + 1,
                                 "Invalid value set to argument -debug parameter");
        }
    }
    // The stored level can be higher than the one asked for, because the environment is taken into
    // account there.
    debugLevel = openDebugLog(console, level);
    if (debugLevel > 0)
        logLine(console, "%s",
                runSeparatorLine(InstallerFileUtils::getExecutablePath(), currentProcessId(), params).textOrEmpty());
    return error;
}

// An empty value is written like a missing one, without "=". The arguments gui=0 and
// VARIABLE_KEY=abc appear as " -gui=0 -VARIABLE_KEY=***".
RefString CommandLineArguments::runSeparatorLine(const char* program, uint32_t processId,
                                                 const CommandLineParamList& params)
{
    StringBuilder line;
    line.appendFormat("======== Run of \"%s\" (process %u):", textOf(program), processId);
    for (int32_t i = 0; i < params.count(); ++i) {
        const CommandLineParam& param = *params.at(i);
        line.append(" -").append(textOf(param.name));
        if (hasValue(param)) line.append("=").append(loggedValue(param));
    }
    line.append(" ========");
    return line.toRefString();
}

// Numbers are padded to two digits, so minute 7 becomes "07" and the names sort by time. A higher
// level gives a finer name and so fewer runs per file: one file for all at level 1, one per minute
// at 2, one per second from 3.
void CommandLineArguments::debugLogFileName(char* buffer, int32_t size, int32_t level, int year, int month, int day,
                                            int hour, int minute, int second)
{
    if (!buffer || size <= 0) return;
    if (level >= 3)
        formatBounded(buffer, size, "installer_debug_%i_%02i_%02i_%02i_%02i_%02i.log", year, month, day, hour, minute,
                      second);
    else if (level == 2)
        formatBounded(buffer, size, "installer_debug_%i_%02i_%02i_%02i_%02i.log", year, month, day, hour, minute);
    else
        boundedStrCopy(buffer, "installer_debug.log", size);
}

int32_t CommandLineArguments::openDebugLog(PConsole* console, int32_t commandLineLevel)
{
    int32_t level = 0;
    const char* environment = std::getenv(DebugEnvironmentVariable);
    if (environment) level = compareNoCase(environment, "true") == 0 ? 1 : parseIntLoose(environment);
    // The larger level wins, so the command line can raise the level of the environment but not
    // lower it: 3 in the environment with "-debug=1" gives 3.
    if (commandLineLevel > level) level = commandLineLevel;

    if (level >= 1) {
        char path[PathSize];
        if (!PayloadIo::temporaryFolder(path, PathSize)) {
            zevrin_cprintf(false, "%s\n", "ERROR: Failed to obtain temp directory for Installer debug log");
        } else {
            struct tm now;
            // Cleared first, so that the file name is built from defined numbers even if a field
            // is not filled in.
            std::memset(&now, 0, sizeof(now));
            localTimeNow(&now);
            char name[128];
            // struct tm counts years from 1900 and months from 0, hence the two corrections.
            debugLogFileName(name, int32_t(sizeof(name)), level, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                             now.tm_hour, now.tm_min, now.tm_sec);
            int32_t length = int32_t(std::strlen(path));
            // The name goes directly behind the folder's text without adding a separator, and the
            // bound is the room left in path.
            boundedStrCopy(path + length, name, PathSize - length);
            // A separate chain keeps a log that cannot be opened from failing the run: the error
            // is only printed, and the level is returned as if the log were open.
            ErrorChain openError;
            if (console) console->Open(&openError, path, DebugLogOpenFlags);
            if (console && openError.isEmpty())
                zevrin_cprintf(false, "Installer debug log file:\n\t%s\n", path);
            else
                zevrin_cprintf(false, "ERROR: Failed to create installer debug log file:\n\t%s\n", path);
        }
    }
    // Clamped only at the end, which does not alter the file name: a level of 7 already took the
    // form for 3 and above, and 4 is returned.
    if (level > MaxDebugLevel) return MaxDebugLevel;
    return level < 0 ? 0 : level;
}

// Goes through the whole list even after a bad option, so that one run reports all of them. The
// overrides are left unread if there was any error.
ErrorChain* CommandLineArguments::initArguments(ErrorChain* error, const CommandLineParamList& params,
                                                PConsole* console)
{
    static const char* const Method = "CommandLineArguments::initArguments";
    ErrorChain::reset(error);
    logLine(console, "Parsing command line arguments");

    int32_t count = params.count();
    for (int32_t i = 0; i < count; ++i) {
        const CommandLineParam& param = *params.at(i);
        if (debugLevel > 0) {
            if (i == 0) logLine(console, "Installation command line arguments (%d):", count);
            // Values go through loggedValue, which masks possible passwords. Logging param.value
            // directly here would write them to the file.
            logLine(console, "  [ARG %02d] -%s%s%s", i, textOf(param.name), hasValue(param) ? "=" : "",
                    loggedValue(param));
        }
        if (!parseOption(param))
            ErrorChain::push(error, Method, i + 1, "Invalid value set to parameter %d (%s)", i + 1, textOf(param.name));
    }
    // The magic must be tested before reading, because readOverrides treats a block without it as
    // an error, while an image without overrides is a normal case.
    if (!error->isEmpty() || !CommandLineOverride::hasOverrides()) return error;

    CommandLineOverride overrides;
    ErrorChain readError;
    if (!overrides.readOverrides(&readError, CommandLineOverrideBlock.data, CommandLineOverrideBlockSize)->isEmpty())
        return ErrorChain::wrap(error, &readError, Method, ArgumentsOverrideReadFailed,
                                "Error reading command line overrides");

    CommandLineParamArray implied(100);
    // The conditions are tested against the real command line, so an implied option cannot make
    // another rule apply.
    if (!overrides.applyOverrides(&implied, params))
        return ErrorChain::make(error, Method, ArgumentsOverrideReadFailed,
                                "Error reading command line overrides: out of memory");
    if (debugLevel > 0 && implied.count > 0)
        logLine(console, "Evaluating command line overrides (count: %d)", implied.count);
    // Applied after the real options, so an implied value replaces the user's: "-gui=1" with an
    // implied "gui=0" ends as 0.
    for (const CommandLineParam& param : implied) {
        if (debugLevel > 1)
            logLine(console, "  [Override]: -%s%s%s", textOf(param.name), hasValue(param) ? "=" : "",
                    loggedValue(param));
        if (!parseOption(param))
            ErrorChain::push(error, Method, ArgumentsInvalidImplied,
                             "Invalid value set to parameter %s from override (value: %s)", textOf(param.name),
                             param.value ? param.value : "<null>");
    }
    return error;
}

// The basic options come first at every level, and the method returns before the advanced ones
// when the level is 1 or less.
RefString CommandLineArguments::usageText(int32_t helpLevel)
{
    static const char* const Head =
        "Usage:\r\n    <installation_file> {<option>}\r\nwhere option (case-insensitive) is one of the following:";
    static const char* const Common[] = {
        "    -help - prints this help and exit.",
        "    -configFile - specifies path to a installation configuration file.",
        "    -gui=0/1 - specifies if a Graphic User Interface will be used or a command\r\n"
        "         line one. (default is 1 - use GUI)",
        "    -debug=<level> - specifies level of debug logging by installer. (defaults\r\n"
        "         to 0, and assumes value of 1 if argument is provided with no value",
        "    -auto - specifies if the installation will be automatic and forces -quiet",
        "    -quiet=0/1 - specifies whether the automatic installation will be quiet.\r\n"
        "         (defaults to 1, when -auto is present, 0 otherwise)",
        "    -backup=0/1 - specifies whether the installer will perform backup on\r\n"
        "         previous installations (defaults to 1)",
        "    -VARIABLE_NAME=<value> - sets the installation variable NAME (the name\r\n"
        "         after VARIABLE_) to the value, 1 when none is given",
    };
    static const char* const Advanced[] = {
        "    -bin=<filename> - binary image containing compressed installation data\r\n"
        "         to be used for the current installation run.",
        "    -binaryOffset=<offset> - offset in bytes of the binary image - to be\r\n"
        "         used with packed installation executables.",
        "    -log=<filename> or -uninstall=<filename> - filename of an install log\r\n"
        "         to be used for performing uninstallation - no uninstallApp required",
        "    -uninstallApp=<name_of_application> - name of an application to be\r\n"
        "         uninstalled by the installer",
        "    -ignoreErrors=0/1 - the installation process will ignore errors during\r\n"
        "         installation and behave as if the process completed successfully",
    };
    static const char* const LineEnd = "\r\n\r\n";

    RefString text(Head);
    text.append(LineEnd);
    for (const char* line : Common) {
        text.append(line);
        text.append(LineEnd);
    }
    if (helpLevel <= 1) return text;
    for (const char* line : Advanced) {
        text.append(line);
        text.append(LineEnd);
    }
    return text;
}

void CommandLineArguments::printUsage(UsageMessageSink* sink, int32_t helpLevel)
{
    // Without a sink nothing is shown, and the text is not even built.
    if (!sink) return;
    RefString text = usageText(helpLevel);
    sink->showMessage(text.textOrEmpty(), "", UsageMessageSink::KindInformation, 0);
}

// A given gui is overruled by -auto or a configuration file, but a given quiet is kept: "-auto
// -gui=1 -quiet=0" ends with gui 0 and quiet 0. Calling this before initArguments would hide which
// options were given.
void CommandLineArguments::resolveFrontEnd() noexcept
{
    if (configFileGiven || autoMode != 0) {
        gui = 0;
        if (quiet == -1) quiet = 1;
    } else {
        if (quiet == -1) quiet = 0;
        if (gui == -1) gui = 1;
    }
}

int32_t CommandLineArguments::startupExitCode(const ErrorChain* error) noexcept
{
    if (!error || error->isEmpty()) return 0;
    int32_t code = error->code();
    // A failure whose code is 0 would look like success to the calling process, so it becomes -1.
    return code != 0 ? code : -1;
}
