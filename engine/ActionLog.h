// The action log: the text record of everything an installation changed on
// the machine, read back by the uninstallation and the revert of a failed
// installation, and by later installations of the product for its
// variable block.
//
// Format: plain 8-bit text (UTF-8), one record a line, each line ending
// with CR LF, fields separated by one TAB (readers tolerate runs of TABs).
// A line is at most 2603 characters including its line end.
//
//   line 1        the path of the installed copy of the installation script
//   line 2        the path of the product's backup file
//   "NUMVARS" n   the number of VAR lines that follow
//   "VAR" name value                    one installation variable
//   then one record per action, in the order the actions were performed:
//   "DIR" levels path\                  directories created (levels >= 1)
//   "FILE" CREATE|OVER path             a file written
//   "FILE" ATTRIBUTES path hex          the attributes of a file that an
//                                       OVER record follows (FileRecords.cpp)
//   "REGKEY" levels place path          registry key levels created
//   "REGVAL" place path [name]          a registry value created (no name:
//                                       the key's default value)
//   "REGVAL" DATA hex                   a piece of the earlier data of the
//   "REGVAL" OVER type size place path [name]
//                                       value that the installation
//                                       overwrote (RegistryOperations.h)
//   "REGVAL" WROTE type token           what the value held once written
//   "ENV" WROTE name token              what an environment variable held
//   "ENV" CREATE|REPLACE|ADD ...        once written, and its change
//                                       (actions/EnvironmentActions.cpp)
//   "INI" WROTE file section key token  what an INI value held once
//   "INI" REPLACE file section key earlier
//                                       written, and the change of a value
//                                       that was there before
//                                       (actions/IniFileActions.cpp)
//   "INI" / "SHORTCUT" undo             the platform layer's undo text
//                                       (INI CREATE, NEWFILE, NONE)
//   "MODIFYFILE" ADDAFTER target source a text file modified
//   "FIREWALL" PORT port protocols name / "FIREWALL" APP path
//   "EARLIER" log [backup]              an earlier installation of the
//                                       product, whose action log (and
//                                       backup file) this run keeps there;
//                                       undone after this run's records
//   "KEPT" path kept                    a file that is not this product's
//                                       (the user's) lay where this run
//                                       writes its action log or backup
//                                       file: kept under the other name
//                                       and put back there once the
//                                       uninstallation has deleted this
//                                       run's file
//
// No field can forge a record: every field written through the record codec
// (ActionRecord.h) has each TAB, CR, LF (and, for fields given with a
// length, NUL) replaced by a blank, so that a value holding a line break can
// never add a line (say a FILE record that the uninstaller would delete).
// The undo texts composed by the platform layer keep their TAB separators
// but lose CR and LF; their last field is read as a rest, TABs and all.
//
// Readers never split a line: a line longer than the format allows is
// passed over whole, as is a line holding a NUL byte, so that its tail can
// never be read as a record of its own and a cut path never names another
// file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "engine/ActionRecord.h"
#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

class PConsole;

namespace ActionLog {

// The widths of a variable's name and value in the VAR lines.
constexpr int32_t NameSize = 1024;   // at most 1023 characters
constexpr int32_t ValueSize = 1560;  // at most 1559 characters

// ---- reading ----------------------------------------------------------------

// The results of reading one line.
enum LineResult : int32_t {
    LineRead = 0,       // a whole line (its LF and CR removed) is in the buffer
    LineTooLong = 1,    // a line longer than the buffer allows was read and passed over; buffer empty
    LineHasNul = 2,     // a line holding a NUL byte was read and passed over; buffer empty
    LineEnd = 3,        // no more lines
    LineReadError = -1  // the stream failed
};

// Reads the next whole line of the stream into buffer (size bytes, at least
// 3): the line's text may hold at most size - 3 characters, the room its CR
// LF takes counted as the format counts it (LineBufferSize: 2601). The LF
// and one CR before it are removed; a last line without LF counts as a
// line. A longer line, or one holding a NUL byte, is consumed up to its LF
// and reported, never split.
LineResult readLine(FILE* stream, char* buffer, int32_t size) noexcept;

// A VAR line taken apart: the keyword, a run of white space, the name (up
// to the next TAB, cut to 1023 characters), a run of white space, the value
// (up to the next TAB, cut to 1559 characters). False when the line does not
// begin with "VAR" or holds no name; a line with a name and nothing after it
// has the empty value.
bool scanVarLine(const char* line, char* name, char* value) noexcept;

// The variable count of a line that begins with "NUMVARS" and a TAB (the
// count as %i reads it, negative counts as 0); -1 for any other line.
int32_t numVarsCount(const char* line) noexcept;

}  // namespace ActionLog

// An action log sorted into one list per record kind; filled by
// parseActionLog and cleared before each parse.
struct ParsedActionLog {
    RefString line1;  // the installed copy of the installation script
    RefString line2;  // the backup file
    // Each element is a whole trimmed line, keyword included, in file order.
    RefStringArray lists[ActionLogRecordCount];
    bool parsed;
    int32_t sortedLineCount;  // the lines put into the lists, for progress
    // Lines passed over because they were longer than the format allows or
    // held a NUL byte.
    int32_t damagedLineCount;

    ParsedActionLog() noexcept;
    ParsedActionLog(const ParsedActionLog&) = delete;
    ParsedActionLog& operator=(const ParsedActionLog&) = delete;

    RefStringArray& list(ActionLogRecord kind) noexcept { return lists[kind]; }
    const RefStringArray& list(ActionLogRecord kind) const noexcept { return lists[kind]; }
    // Texts released, lists emptied, flag and counts 0.
    void clear() noexcept;
    // Takes over the other's content; the other is left cleared.
    void takeFrom(ParsedActionLog& other) noexcept;
};

// ---- the Installer's action-log functions (InstallationLog.cpp) -------------
//
// Installer::parseInstallationLog: reads the action log at path into the
// parsed action log and takes its lines 1 and 2 as the installed script's
// and the backup file's paths. Logs "Parsing installation log" once the
// file is open, and a warning when damaged lines were passed over.
// Failures (method "Installer::parseInstallationLog", code -1): EmptyPath,
// OpenFailed (with the C run-time's error text), ReadFailed, OutOfMemory;
// on every failure the parsed action log is left as it was.
//
// Installer::initValuesFromLogFile: sets the variables of the parsed log's
// VAR lines, in order, through the variable manager's ordinary setter
// (flags kept). A name-only line sets the empty text; a "$" name (an
// environment variable) is passed over with a warning. Failures (method
// "Installer::initValuesFromLogFile", -1): NotParsed; FormatError for a
// line without a name (the lines before it stay applied, none after it is
// read).
//
// Installer::initValuesFromLogWrapper: sets the variables stored in the
// action log of the installed copy of this product (getAppInstallLog of
// the full name). The log is parsed aside: the installer's parsed action
// log is not touched. Failures (method "Installer::initValuesFromLogWrapper",
// -1): NoAppName, NoLogPath; the parse's failures unchanged; FormatError.
//
// Installer::readLogVariable: reads one variable out of any action log:
// the VAR lines (at most the count of the first line that begins with
// "NUMVARS" and a TAB) are searched for the name (exact case); the value is
// copied, cut to size - 1 characters. False for a null argument, a file
// that cannot be opened, no NUMVARS line, or no such variable.
//
// Installer::writeLogVariables: writes the NUMVARS line and one VAR line
// per logged variable (isLoggedVariable) through the console. 0, or -1
// when memory ran out (the lines written then agree with their count).
//
// Installer::updateLogVariables: rewrites the variable block of the
// installed action log (getInstallLogFile) with the current values: the
// lines before the first line beginning with "NUMVARS" and a TAB and those
// after the VAR lines that follow it are copied byte for byte, whatever
// their length. The new log is written next to the old one and replaces it
// only when complete; on every failure the old log stays as it was and no
// temporary file is left. Throws InstallerError: NoInstallLogPath,
// OpenLogFailed, VariablesFailed, TempLogFailed, NoVariables,
// ReadLogFailed, WriteLogFailed, ReplaceLogFailed.
//
// Installer::collectLogVariableLines: the VAR lines of the logged
// variables, composed; false when memory ran out (lines then holds what
// could be had).
//
// Installer::writeActionRecord: writes one record to the installer's
// action-log console (ActionLog::writeRecord).
//
// Installer::isLoggedVariable: whether a variable goes into the action
// log's variable block: not temporary (VariableTemporary), not excluded
// from the log (isVariableWritable with ExcludeLog) and not the variable of
// a password field (also before the exclusion list is built).
//
// Installer::isPasswordVariable: whether a field of type FieldPassword in
// any dialog or sub-dialog (or the exit confirmation) edits the variable.
//
// Installer::clearParsedActionLog: empties the parsed action log and
// forgets the paths of its lines 1 and 2.

// The messages of the action log's readers and of the rewrite of its
// variable block.
namespace ActionLogMessage {
// The method of the readers' failures.
inline constexpr char ParseMethod[] = "Installer::parseInstallationLog";
// Installer::parseInstallationLog (and the readers that parse), code -1.
inline constexpr char EmptyPath[] = "The path to the installation log is nullptr or empty";
inline constexpr char OpenFailed[] = "Failed to open the uninstallation log file: %s (error: %s)";
inline constexpr char ReadFailed[] = "Failed to read the uninstallation log file: %s";
inline constexpr char OutOfMemory[] = "Out of memory while reading the uninstallation log file: %s";
// Installer::initValuesFromLogFile, code -1.
inline constexpr char NotParsed[] = "ERROR: Could not initialize values from log file, because the log is not parsed!";
inline constexpr char FormatError[] = "ERROR: Format error in variable format in log file (Read buff: %s)";
// Installer::initValuesFromLogWrapper, code -1.
inline constexpr char NoAppName[] = "ERROR: Obtaining app name";
inline constexpr char NoLogPath[] = "ERROR: Obtaining actionlog filename (%s)";
// Thrown (InstallerError) by Installer::updateLogVariables.
inline constexpr char NoInstallLogPath[] = "ERROR: Obtaining install actionlog filename";
inline constexpr char OpenLogFailed[] = "ERROR: Opening action file (%s)";
inline constexpr char TempLogFailed[] = "ERROR: Creating temp file for new log (%s)";
inline constexpr char NoVariables[] = "ERROR: No variables in action file";
inline constexpr char ReadLogFailed[] = "ERROR: Reading action file (%s)";
inline constexpr char WriteLogFailed[] = "ERROR: Writing the new action file (%s)";
inline constexpr char ReplaceLogFailed[] = "ERROR: Replacing action file (%s): %s";
inline constexpr char VariablesFailed[] = "ERROR: Collecting the installation variables for the action file";
// Warnings to the log sink.
inline constexpr char DamagedLines[] =
    "WARNING: %d line(s) of the installation log %s are damaged (too long or holding a NUL byte) "
    "and were passed over";
inline constexpr char EnvironmentName[] =
    "WARNING: The installation log names the environment variable [%s]; passed over";
inline constexpr char Parsing[] = "Parsing installation log";
// checkActionLog, method CheckMethod, code -1.
inline constexpr char CheckMethod[] = "ActionLog::check";
inline constexpr char CheckMissing[] = "The action log %s is missing";
inline constexpr char CheckUnreadable[] = "The action log %s cannot be read";
inline constexpr char NotActionLog[] = "The file %s is not an action log";
inline constexpr char Malformed[] = "The action log %s is malformed at line %d: %s";
}  // namespace ActionLogMessage

// Reads an action log from the stream into out (cleared first): lines 1 and
// 2 trimmed, then every further line trimmed and put whole into the list of
// its kind (ActionLog::classifyLine); other lines are dropped. Sets the
// parsed flag. A damaged line (ActionLog::readLine) is passed over and
// counted; a damaged line 1 or 2 is taken as empty. Failures (method
// "Installer::parseInstallationLog", code -1): ReadFailed, OutOfMemory (out
// then holds what was read before, without the parsed flag). path is only
// for the messages.
ErrorChain* parseActionLog(ErrorChain* error, FILE* stream, const char* path, ParsedActionLog* out);

// Reads the action log whole before an uninstallation undoes anything of
// it, and checks that every line is what the writers write: lines 1 and 2
// (the script's and the backup file's paths) whole, line 3 "NUMVARS" and
// the count, that many VAR lines (each with its name), then only records (a known keyword, alone
// or followed by a TAB; a DIR record with its levels, at least 1, and its
// folder; a FILE record with CREATE, OVER or NEW and its path; an EARLIER
// record with its action log) or empty lines; no line too long or holding
// a NUL byte. cutAccepted: a log whose writing was cut short (its last
// line without its line end) counts as whole up to that line: the revert
// of the records that this run wrote. Failures (method CheckMethod, code
// -1; path only for the messages): NotActionLog when lines 1 to 3 are not
// an action log's head (an empty file, another kind of file), Malformed
// with the line's number and what is wrong, CheckUnreadable on a read
// error.
ErrorChain* checkActionLog(ErrorChain* error, FILE* stream, const char* path, bool cutAccepted);
