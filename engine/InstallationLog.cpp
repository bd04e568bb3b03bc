// The installer's own action log: parsing it for an uninstallation, the
// variables taken from it, and the writer of its variable block and that
// block's rewrite (the contract in ActionLog.h).
#include <cerrno>
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/BackupFile.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/FileSystem.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

// Reads an installer action log back for an uninstallation, checks it, and replaces the variable
// block inside one. Parsing goes through readActionLogFile into an object its caller supplies;
// parseInstallationLog moves the result into uninstallPass, from which initValuesFromLogFile later
// sets variables, so that order is needed. checkUninstallRecords leaves this state alone: it opens
// the log itself and follows the chain of earlier logs it names. On the writing side,
// collectLogVariableLines picks and formats the variables both for writeLogVariables, which sends
// the block to a console, and for updateLogVariables, which swaps it into the log on disk through
// a replacement file.
const char* const ParseMethod = ActionLogMessage::ParseMethod;

}  // namespace

// ---- the installer's readers ---------------------------------------------------

namespace {

// Owns an open stream and closes it on every way out of a scope, including a throw. It may hold
// null, so a caller wraps the result of an open first and tests file afterwards.
struct FileHolder {
    FILE* file;
    explicit FileHolder(FILE* opened) noexcept : file(opened) {}
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() { close(); }
    // fclose's result; 0 without a file.
    int close() noexcept
    {
        FILE* f = file;
        // Cleared before fclose, so an early close() followed by the destructor does not close the
        // stream twice; the second call returns 0.
        file = nullptr;
        return f != nullptr ? fclose(f) : 0;
    }
};

// Strips the trailing blanks and the control characters TAB to CR.
void stripLineEnd(char* line)
{
    // Works back from the end and stops at the first other character: "abc \r\n" shrinks from six
    // characters to "abc". A line of nothing but such characters becomes empty.
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || (line[n - 1] >= '\t' && line[n - 1] <= '\r'))) line[--n] = 0;
}

}  // namespace

// Failures come back in error, which is also the return value; an empty chain means success. The
// result goes straight into out, so a caller that must keep its earlier data when parsing fails
// passes a fresh object, as parseInstallationLog does.
ErrorChain* Installer::readActionLogFile(ErrorChain* error, const char* path, ParsedActionLog* out)
{
    ErrorChain::reset(error);
    if (path == nullptr || path[0] == 0) return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::EmptyPath);
    // Cleared so that the code reported below cannot be left over from an earlier call.
    errno = 0;
    FileHolder stream(fopenUtf8(path, "rb"));
    if (stream.file == nullptr) {
        // Saved at once, because the formatting calls that follow may change errno.
        const int code = errno;
        char reason[256];
        snprintf(reason, sizeof(reason), "(%d) %s", code, runtimeErrorText(code));
        return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::OpenFailed, path, reason);
    }
    logLine(log, "%s", ActionLogMessage::Parsing);
    if (!parseActionLog(error, stream.file, path, out)->isEmpty()) return error;
    // Damaged lines do not fail the parse; they are counted and reported in the log, and the
    // method still succeeds.
    if (out->damagedLineCount > 0) logLine(log, ActionLogMessage::DamagedLines, out->damagedLineCount, path);
    return error;
}

ErrorChain* Installer::parseInstallationLog(ErrorChain* error, const char* path)
{
    ErrorChain::reset(error);
    // Parsed aside and moved in only on success, so a failed parse leaves the log, paths and flag
    // in uninstallPass as they were.
    ParsedActionLog fresh;
    if (!readActionLogFile(error, path, &fresh)->isEmpty()) return error;
    uninstallPass.parsedActionLog.takeFrom(fresh);
    // The installation writes these two paths as the head of its log (writeActionLogHead): first
    // the script copy, then the backup file.
    uninstallPass.installedScriptPath = uninstallPass.parsedActionLog.line1;
    uninstallPass.backupFilePath = uninstallPass.parsedActionLog.line2;
    uninstallPass.actionLogParsed = true;
    return error;
}

namespace {

// The earlier installations that an uninstallation of the log parsed as
// newest undoes after its own records, checked as the log itself is.
ErrorChain* checkEarlierRecords(ErrorChain* error, const ParsedActionLog& newest)
{
    ErrorChain::reset(error);
    const FileActionCalls& calls = fileActionCalls();
    RefStringArray seen;
    ParsedActionLog parsed;  // the earlier log checked last
    // Points at newest in the first pass and at parsed from then on, so parsed must outlive the
    // loop body.
    const ParsedActionLog* newer = &newest;
    for (int32_t n = 0; n < MaxEarlierRuns; ++n) {
        const RefStringArray& records = newer->list(RecordEarlier);
        RefStringArray fields;
        // Only the last such record is followed. A log without one, or whose record yields no
        // field, is the oldest of the chain and ends the walk with success.
        if (records.count == 0 || ActionLog::recordFields(records[records.count - 1].textOrEmpty(), fields) < 1)
            return error;
        const char* path = fields[0].textOrEmpty();
        // Stops a chain that loops. If newest is A, A names B and B names A, the passes check B,
        // then A, then find B here and end without an error. Case is ignored in the comparison.
        for (int32_t i = 0; i < seen.count; ++i)
            if (compareNoCase(seen[i].textOrEmpty(), path) == 0) return error;
        // An earlier log that is gone ends the walk without an error, while one that exists but
        // cannot be opened fails the check.
        if (!calls.pathExists(path)) return error;
        FileHolder earlier(fopenUtf8(path, "rb"));
        if (earlier.file == nullptr)
            return ErrorChain::make(error, ActionLogMessage::CheckMethod, -1, ActionLogMessage::CheckUnreadable, path);
        if (!checkActionLog(error, earlier.file, path, false)->isEmpty()) return error;
        const char* backup = fields.count > 1 ? fields[1].textOrEmpty() : "";
        // A backup file that is named but no longer there is passed over; one that is there must
        // pass its check.
        if (backup[0] != 0 && calls.pathExists(backup) && !BackupFile::check(error, backup, false)->isEmpty())
            return error;
        seen.append(fields[0]);
        // Its own records name the one before it.
        rewind(earlier.file);
        // A separate object, since from the second pass on newer points at parsed, which still
        // holds the log being followed.
        ParsedActionLog next;
        ErrorChain ignored;
        // The log has already passed checkActionLog, so a parse that fails here just ends the
        // walk, and error stays empty.
        if (!parseActionLog(&ignored, earlier.file, path, &next)->isEmpty()) return error;
        parsed.takeFrom(next);
        newer = &parsed;
    }
    return error;
}

}  // namespace

// Checks the log, then its backup file, then the earlier installations, and stops at the first
// failure. A null backupPath means the name is taken from the log's second line; an empty one
// means no backup is checked. With cutAccepted the earlier installations are not looked at.
ErrorChain* checkUninstallRecords(ErrorChain* error, const char* logPath, const char* backupPath, bool cutAccepted)
{
    ErrorChain::reset(error);
    const char* shown = logPath != nullptr ? logPath : "";
    const char* method = ActionLogMessage::CheckMethod;
    FileHolder stream(shown[0] != 0 ? fopenUtf8(shown, "rb") : nullptr);
    if (stream.file == nullptr) {
        // Tells a log that is not there, or not named, from one that exists but cannot be opened.
        if (shown[0] == 0 || !fileActionCalls().pathExists(shown))
            return ErrorChain::make(error, method, -1, ActionLogMessage::CheckMissing, shown);
        return ErrorChain::make(error, method, -1, ActionLogMessage::CheckUnreadable, shown);
    }
    if (!checkActionLog(error, stream.file, shown, cutAccepted)->isEmpty()) return error;
    // The records name the backup file (unless given) and the earlier
    // installations: the log is parsed once for both.
    ParsedActionLog parsed;
    bool recordsRead = false;
    if (backupPath == nullptr || !cutAccepted) {
        // checkActionLog has read from this stream, so the parse has to start again at the
        // beginning.
        rewind(stream.file);
        // Without the backup's name a log that cannot be parsed fails here.
        ErrorChain ignored;
        // When the caller gave the backup's name, a failed parse is not reported; it only leaves
        // recordsRead false, which skips the earlier installations below.
        ErrorChain* failure = backupPath == nullptr ? error : &ignored;
        recordsRead = parseActionLog(failure, stream.file, shown, &parsed)->isEmpty();
        if (!recordsRead && backupPath == nullptr) return error;
    }
    // The pointer refers to text held by parsed, which therefore has to live until the backup
    // check is done.
    if (backupPath == nullptr) backupPath = parsed.line2.textOrEmpty();
    if (backupPath[0] != 0 && !BackupFile::check(error, backupPath, cutAccepted)->isEmpty()) return error;
    if (cutAccepted || !recordsRead) return error;
    return checkEarlierRecords(error, parsed);
}

// Takes back everything parseInstallationLog sets, so that the paths and the flag do not outlast
// the log they came from.
void Installer::clearParsedActionLog() noexcept
{
    uninstallPass.parsedActionLog.clear();
    uninstallPass.installedScriptPath.release();
    uninstallPass.backupFilePath.release();
    uninstallPass.actionLogParsed = false;
}

// Applies the VAR lines in the order of the log and stops at the first one that does not scan;
// variables set before it keep their new values. method is the name that the error carries, so
// that it points to the caller.
ErrorChain* Installer::setVariablesFromLog(ErrorChain* error, const ParsedActionLog& parsed, const char* method)
{
    ErrorChain::reset(error);
    const RefStringArray& lines = parsed.list(RecordVar);
    char name[ActionLog::NameSize];
    char value[ActionLog::ValueSize];
    for (int32_t i = 0; i < lines.count; ++i) {
        const char* line = lines[i].textOrEmpty();
        if (!ActionLog::scanVarLine(line, name, value)) {
            return ErrorChain::make(error, method, -1, ActionLogMessage::FormatError, line);
        }
        // A "$" name would set an environment variable of this process.
        if (name[0] == '$') {
            logLine(log, ActionLogMessage::EnvironmentName, name);
            continue;
        }
        variables.setValue(name, value);
    }
    return error;
}

// Opens no file: it works on the log that parseInstallationLog left in uninstallPass and fails
// when there is none.
ErrorChain* Installer::initValuesFromLogFile(ErrorChain* error)
{
    ErrorChain::reset(error);
    const char* method = "Installer::initValuesFromLogFile";
    if (!uninstallPass.parsedActionLog.parsed) return ErrorChain::make(error, method, -1, ActionLogMessage::NotParsed);
    return setVariablesFromLog(error, uninstallPass.parsedActionLog, method);
}

ErrorChain* Installer::initValuesFromLogWrapper(ErrorChain* error)
{
    ErrorChain::reset(error);
    const char* method = "Installer::initValuesFromLogWrapper";
    char name[PathSize];
    if (getFullName(name, PathSize) != 0 || name[0] == 0) {
        return ErrorChain::make(error, method, -1, ActionLogMessage::NoAppName);
    }
    char logPath[1024];
    // Emptied beforehand, so a lookup that reports success without filling the buffer is still
    // caught by the test below.
    logPath[0] = 0;
    if (!getAppInstallLog(name, logPath, sizeof(logPath)) || logPath[0] == 0) {
        return ErrorChain::make(error, method, -1, ActionLogMessage::NoLogPath, name);
    }
    // The installed copy's log is read aside: its lists never mix with the
    // running installation's.
    ParsedActionLog installed;
    if (!readActionLogFile(error, logPath, &installed)->isEmpty()) return error;
    return setVariablesFromLog(error, installed, method);
}

// Fetches one variable without parsing the whole log: it reads up to the NUMVARS line and then at
// most that many lines. The name is compared with regard to case and the first match wins. On
// false, buffer has not been touched.
bool Installer::readLogVariable(const char* logPath, const char* name, char* buffer, int32_t size)
{
    if (logPath == nullptr || name == nullptr) return false;
    FileHolder stream(fopenUtf8(logPath, "rb"));
    if (stream.file == nullptr) return false;
    char line[ActionLog::LineBufferSize];
    // Negative stands for "no NUMVARS line yet"; a count of 0 ends the search too, and the method
    // then returns false.
    int32_t count = -1;
    while (count < 0) {
        ActionLog::LineResult result = ActionLog::readLine(stream.file, line, sizeof(line));
        if (result == ActionLog::LineEnd || result == ActionLog::LineReadError) return false;
        if (result == ActionLog::LineRead) count = ActionLog::numVarsCount(line);
    }
    char varName[ActionLog::NameSize];
    char value[ActionLog::ValueSize];
    for (int32_t i = 0; i < count; ++i) {
        ActionLog::LineResult result = ActionLog::readLine(stream.file, line, sizeof(line));
        if (result == ActionLog::LineEnd || result == ActionLog::LineReadError) return false;
        // A line that could not be taken whole still uses up one of the counted lines.
        if (result != ActionLog::LineRead) continue;
        stripLineEnd(line);
        // A line that does not scan is passed over here, whereas setVariablesFromLog fails on it.
        if (!ActionLog::scanVarLine(line, varName, value) || strcmp(varName, name) != 0) continue;
        boundedStrCopy(buffer, value, size);
        return true;
    }
    return false;
}

// ---- the variable block ----------------------------------------------------------

namespace {

// Searches the page's own fields first and then its sub-dialogs by recursion, to whatever depth
// they are nested.
bool pageHasPasswordField(const DialogRecord& page, const char* name)
{
    for (int32_t i = 0; i < page.fields.count; ++i) {
        const FieldRecord& field = page.fields[i];
        if (field.type == FieldPassword && strcmp(field.variable, name) == 0) return true;
    }
    for (int32_t i = 0; i < page.subDialogs.size(); ++i) {
        if (pageHasPasswordField(page.subDialogs[i], name)) return true;
    }
    return false;
}

}  // namespace

bool Installer::isPasswordVariable(const char* name)
{
    if (name == nullptr || name[0] == 0) return false;
    return dialogModel.anyPage(true, [name](const DialogRecord& page) { return pageHasPasswordField(page, name); });
}

// Decides what reaches the log's variable block: temporary variables, those excluded from the log
// and those bound to a password field stay out, so a typed password is not written there as that
// variable. The password test comes last because it searches the dialog pages.
bool Installer::isLoggedVariable(const VariableRecord& record)
{
    if ((record.flags & VariableTemporary) != 0 || !isVariableWritable(record.name, ExcludeLog)) return false;
    return !isPasswordVariable(record.name);
}

// False means that something is missing, but lines may still hold usable records:
// writeLogVariables writes them anyway, while updateLogVariables refuses to go on.
bool Installer::collectLogVariableLines(RefStringArray& lines)
{
    lines.count = 0;
    VariableMap snapshot(10, 0.8f, 0.25f);
    bool complete = variables.snapshot(snapshot);
    char line[ActionLog::LineBufferSize];
    for (const auto& bucket : snapshot) {
        const VariableRecord& record = bucket.value();
        if (!isLoggedVariable(record)) continue;
        // A record that cannot be composed is left out and the rest are still collected.
        if (ActionLog::composeRecord(line, ActionLog::keyword(RecordVar), {record.name, record.value}) !=
            ActionLog::ComposeDone) {
            complete = false;
            continue;
        }
        RefString text(line);
        // A line that cannot be stored ends the collecting at once.
        if (text.c_str() == nullptr || !lines.append(text)) return false;
    }
    return complete;
}

namespace {

// The NUMVARS line of a block of count VAR lines.
void composeCountLine(char* line, int32_t count)
{
    // Room enough for any int32_t: "-2147483648" takes 11 characters and the terminator.
    char number[16];
    snprintf(number, sizeof(number), "%d", count);
    ActionLog::composeRecord(line, ActionLog::NumVarsKeyword, {number});
}

}  // namespace

// The count is that of the lines collected, so NUMVARS agrees with the VAR lines below it even
// when a variable had to be left out; the result is then -1. Without a console nothing is written,
// but the result still tells whether the collection was complete.
int32_t Installer::writeLogVariables(PConsole* console)
{
    RefStringArray lines;
    bool complete = collectLogVariableLines(lines);
    char line[ActionLog::LineBufferSize];
    composeCountLine(line, lines.count);
    if (console != nullptr) {
        console->WriteLine(line);
        for (int32_t i = 0; i < lines.count; ++i) console->WriteLine(lines[i].textOrEmpty());
    }
    return complete ? 0 : -1;
}

// The result matters to callers: createDestinationFolders, for one, removes folders again when
// their record could not be written.
bool Installer::writeActionRecord(ActionLogRecord kind, std::initializer_list<const char*> fields)
{
    return ActionLog::writeRecord(&actionLog, kind, fields);
}

// ---- rewriting the variable block -----------------------------------------------------

namespace {

// Reads the next piece of a line: up to size bytes, ending after an LF when
// one comes first. Returns the byte count; 0 at the end or on an error.
int32_t readPiece(FILE* stream, char* buffer, int32_t size)
{
    // A line longer than the buffer arrives in several pieces, of which only the last can end in
    // LF. The buffer gets no terminator, so callers go by the count.
    int32_t n = 0;
    int c;
    StreamReadLock locked(stream);
    while (n < size && (c = locked.get()) != EOF) {
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    return n;
}

bool startsWith(const char* piece, int32_t n, const char* prefix)
{
    int32_t length = static_cast<int32_t>(strlen(prefix));
    // The length is compared first, since a piece may be shorter than the prefix and has no
    // terminator.
    return n >= length && memcmp(piece, prefix, static_cast<size_t>(length)) == 0;
}

// Copies the old log to the new one with its variable block replaced by
// block (each line gets CR LF). False when the old log has no NUMVARS line.
class BlockRewriter {
public:
    // Closes neither stream and keeps a reference to block, so all three must outlive the
    // rewriter.
    BlockRewriter(FILE* from, FILE* to, const RefStringArray& block) noexcept : from(from), to(to), block(block) {}

    // Copies the head, drops the NUMVARS line and the VAR lines right after it, and writes the new
    // block in their place. The old count is not read: the block ends at the first line that is
    // not a VAR line. Read and write errors are not reported here; the caller asks both streams
    // with ferror.
    bool run()
    {
        enum Phase { CopyingHead, SkippingBlock, CopyingTail } phase = CopyingHead;
        char piece[4096];
        // Lines are judged only by their first piece. A VAR line of 5000 bytes comes as 4096 and
        // 904 bytes; the second piece is no line start, so swallowing stays set and both are
        // dropped.
        bool lineStart = true;
        bool swallowing = false;  // the current line is dropped
        int32_t n;
        while (phase != CopyingTail && (n = readPiece(from, piece, sizeof(piece))) > 0) {
            if (lineStart) {
                char numVars[16];
                // The tab belongs to the prefix, so a longer word that merely begins with the
                // keyword does not match.
                snprintf(numVars, sizeof(numVars), "%s\t", ActionLog::NumVarsKeyword);
                if (phase == CopyingHead) {
                    swallowing = startsWith(piece, n, numVars);
                    if (swallowing) phase = SkippingBlock;
                } else {
                    swallowing = startsWith(piece, n, "VAR\t");
                    if (!swallowing) {
                        // Written before the current piece, which is the first one after the old
                        // block and is copied below; the loop then ends and copyRest goes on from
                        // there, even in the middle of a line.
                        writeBlock();
                        phase = CopyingTail;
                    }
                }
            }
            if (!swallowing) fwrite(piece, 1, static_cast<size_t>(n), to);
            lineStart = piece[n - 1] == '\n';
        }
        // No block was found, so the new file is a mere copy; updateLogVariables throws before
        // putting it in place.
        if (phase == CopyingHead) return false;
        if (phase == SkippingBlock) {
            writeBlock();  // the block ends the log
        } else {
            copyRest();
        }
        return true;
    }

private:
    void writeLine(const char* text)
    {
        fputs(text, to);
        fputs("\r\n", to);
    }
    void writeBlock()
    {
        char line[ActionLog::LineBufferSize];
        composeCountLine(line, block.count);
        writeLine(line);
        for (int32_t i = 0; i < block.count; ++i) writeLine(block[i].textOrEmpty());
    }
    void copyRest()
    {
        // Line ends no longer matter after the block, so the rest is copied in large pieces, byte
        // for byte.
        char buffer[32768];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), from)) > 0) fwrite(buffer, 1, n, to);
    }

    FILE* from;
    FILE* to;
    const RefStringArray& block;
};

}  // namespace

// Every failure is thrown as an InstallerError, and each throw before the commit leaves the old
// log where it is.
void Installer::updateLogVariables()
{
    char logPath[PathSize];
    if (getInstallLogFile(logPath, PathSize) != 0 || logPath[0] == 0) {
        throw InstallerError("%s", ActionLogMessage::NoInstallLogPath);
    }
    FileHolder old(fopenUtf8(logPath, "rb"));
    if (old.file == nullptr) throw InstallerError(ActionLogMessage::OpenLogFailed, logPath);
    RefStringArray block;
    // An incomplete block is refused, as it would drop variables that the log on disk may still
    // hold.
    if (!collectLogVariableLines(block)) throw InstallerError("%s", ActionLogMessage::VariablesFailed);
    FileReplacement replacement;
    ErrorChain error;
    if (!replacement.create(&error, logPath, "wb")->isEmpty()) {
        throw InstallerError(ActionLogMessage::TempLogFailed,
                             replacement.tempPath()[0] != 0 ? replacement.tempPath() : logPath);
    }
    BlockRewriter rewriter(old.file, replacement.file(), block);
    if (!rewriter.run()) throw InstallerError("%s", ActionLogMessage::NoVariables);
    // Asked before the close, after which the stream can no longer be queried.
    bool readFailed = ferror(old.file) != 0;
    // The old log is closed before the new one takes its place.
    old.close();
    if (readFailed) throw InstallerError(ActionLogMessage::ReadLogFailed, logPath);
    // BlockRewriter ignores the results of its writes, so this is where a failed one is noticed,
    // before the commit.
    if (ferror(replacement.file()) != 0) throw InstallerError(ActionLogMessage::WriteLogFailed, logPath);
    if (!replacement.commit(&error)->isEmpty()) {
        throw InstallerError(ActionLogMessage::ReplaceLogFailed, logPath, ErrorChain::toString(&error).textOrEmpty());
    }
}
