// The action log as a file: the line reader, the writer of the variable
// block and its rewrite, the parser and the readers of the variables. The
// records themselves are composed and taken apart in ActionRecord.cpp.
#include "engine/ActionLog.h"

#include <cerrno>
#include <cstring>

#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

// ---- the lines ---------------------------------------------------------------

namespace ActionLog {

namespace {

const char Tab = '\t';

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

LineResult readLine(FILE* stream, char* buffer, int32_t size) noexcept
{
    if (stream == nullptr || buffer == nullptr || size < 3) return LineReadError;
    int32_t limit = size - 3;
    int32_t length = 0;
    bool tooLong = false;
    bool hasNul = false;
    int c = getc(stream);
    if (c == EOF) return ferror(stream) ? LineReadError : LineEnd;
    for (; c != EOF && c != '\n'; c = getc(stream)) {
        if (c == 0) hasNul = true;
        if (length < limit + 1) {
            buffer[length++] = static_cast<char>(c);  // one byte beyond the limit may be the CR
        } else {
            tooLong = true;
        }
    }
    if (c == EOF && ferror(stream)) return LineReadError;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    if (length > limit) tooLong = true;
    buffer[tooLong || hasNul ? 0 : length] = 0;
    if (tooLong) return LineTooLong;
    return hasNul ? LineHasNul : LineRead;
}

namespace {

// Copies the text up to the next TAB (or the end) into out, cut to size - 1
// characters; returns the position after the field.
const char* copyField(const char* p, char* out, int32_t size) noexcept
{
    int32_t n = 0;
    for (; *p != 0 && *p != Tab; ++p) {
        if (n < size - 1) out[n++] = *p;
    }
    out[n] = 0;
    return p;
}

const char* skipBlanks(const char* p) noexcept
{
    while (isBlank(*p)) ++p;
    return p;
}

}  // namespace

bool scanVarLine(const char* line, char* name, char* value) noexcept
{
    name[0] = 0;
    value[0] = 0;
    const char* word = keyword(RecordVar);
    size_t wordLength = strlen(word);
    if (line == nullptr || strncmp(line, word, wordLength) != 0) return false;
    const char* p = copyField(skipBlanks(line + wordLength), name, NameSize);
    if (name[0] == 0) return false;
    copyField(skipBlanks(p), value, ValueSize);
    return true;
}

int32_t numVarsCount(const char* line) noexcept
{
    size_t wordLength = strlen(NumVarsKeyword);
    if (line == nullptr || strncmp(line, NumVarsKeyword, wordLength) != 0 || line[wordLength] != Tab) return -1;
    int count = 0;
    if (sscanf(line + wordLength + 1, "%i", &count) != 1 || count < 0) return 0;
    return count;
}

}  // namespace ActionLog

// ---- the parsed action log ---------------------------------------------------

ParsedActionLog::ParsedActionLog() noexcept : parsed(false), sortedLineCount(0), damagedLineCount(0)
{}

void ParsedActionLog::clear() noexcept
{
    line1.release();
    line2.release();
    for (RefStringArray& list : lists) list.release();
    parsed = false;
    sortedLineCount = 0;
    damagedLineCount = 0;
}

void ParsedActionLog::takeFrom(ParsedActionLog& other) noexcept
{
    if (&other == this) return;
    line1.moveAssign(other.line1);
    line2.moveAssign(other.line2);
    for (int32_t i = 0; i < ActionLogRecordCount; ++i) lists[i] = std::move(other.lists[i]);
    parsed = other.parsed;
    sortedLineCount = other.sortedLineCount;
    damagedLineCount = other.damagedLineCount;
    other.clear();
}

namespace {

const char* const ParseMethod = "Installer::parseInstallationLog";

// Reads one header line (trimmed) into text; damaged lines give the empty
// text. False on a read error.
bool readHeaderLine(FILE* stream, char* line, RefString& text, int32_t& damaged)
{
    ActionLog::LineResult result = ActionLog::readLine(stream, line, ActionLog::LineBufferSize);
    if (result == ActionLog::LineReadError) return false;
    if (result == ActionLog::LineTooLong || result == ActionLog::LineHasNul) ++damaged;
    if (result != ActionLog::LineRead) return true;
    trimWhitespace(line);
    text = line;
    return true;
}

}  // namespace

ErrorChain* parseActionLog(ErrorChain* error, FILE* stream, const char* path, ParsedActionLog* out)
{
    ErrorChain::reset(error);
    out->clear();
    const char* shownPath = path != nullptr ? path : "";
    char line[ActionLog::LineBufferSize];
    if (!readHeaderLine(stream, line, out->line1, out->damagedLineCount) ||
        !readHeaderLine(stream, line, out->line2, out->damagedLineCount)) {
        return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::ReadFailed, shownPath);
    }
    for (;;) {
        ActionLog::LineResult result = ActionLog::readLine(stream, line, ActionLog::LineBufferSize);
        if (result == ActionLog::LineEnd) break;
        if (result == ActionLog::LineReadError) {
            return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::ReadFailed, shownPath);
        }
        if (result != ActionLog::LineRead) {
            ++out->damagedLineCount;
            continue;
        }
        trimWhitespace(line);
        ActionLogRecord kind = ActionLog::classifyLine(line);
        if (kind == ActionLogRecordCount) continue;
        RefString text(line);
        if (text.c_str() == nullptr || !out->list(kind).append(text)) {
            return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::OutOfMemory, shownPath);
        }
        ++out->sortedLineCount;
    }
    out->parsed = true;
    return error;
}

// ---- the installer's readers ---------------------------------------------------

namespace {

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
        file = nullptr;
        return f != nullptr ? fclose(f) : 0;
    }
};

// Strips the trailing blanks and the control characters TAB to CR.
void stripLineEnd(char* line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || (line[n - 1] >= '\t' && line[n - 1] <= '\r'))) line[--n] = 0;
}

}  // namespace

ErrorChain* Installer::readActionLogFile(ErrorChain* error, const char* path, ParsedActionLog* out)
{
    ErrorChain::reset(error);
    if (path == nullptr || path[0] == 0) return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::EmptyPath);
    errno = 0;
    FileHolder stream(fopenUtf8(path, "rb"));
    if (stream.file == nullptr) {
        const int code = errno;
        char reason[256];
        snprintf(reason, sizeof(reason), "(%d) %s", code, runtimeErrorText(code));
        return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::OpenFailed, path, reason);
    }
    logLine(log, "%s", ActionLogMessage::Parsing);
    if (!parseActionLog(error, stream.file, path, out)->isEmpty()) return error;
    if (out->damagedLineCount > 0) logLine(log, ActionLogMessage::DamagedLines, out->damagedLineCount, path);
    return error;
}

ErrorChain* Installer::parseInstallationLog(ErrorChain* error, const char* path)
{
    ErrorChain::reset(error);
    ParsedActionLog fresh;
    if (!readActionLogFile(error, path, &fresh)->isEmpty()) return error;
    uninstallPass.parsedActionLog.takeFrom(fresh);
    uninstallPass.installedScriptPath = uninstallPass.parsedActionLog.line1;
    uninstallPass.backupFilePath = uninstallPass.parsedActionLog.line2;
    uninstallPass.actionLogParsed = true;
    return error;
}

void Installer::clearParsedActionLog() noexcept
{
    uninstallPass.parsedActionLog.clear();
    uninstallPass.installedScriptPath.release();
    uninstallPass.backupFilePath.release();
    uninstallPass.actionLogParsed = false;
}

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

bool Installer::readLogVariable(const char* logPath, const char* name, char* buffer, int32_t size)
{
    if (logPath == nullptr || name == nullptr) return false;
    FileHolder stream(fopenUtf8(logPath, "rb"));
    if (stream.file == nullptr) return false;
    char line[ActionLog::LineBufferSize];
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
        if (result != ActionLog::LineRead) continue;
        stripLineEnd(line);
        if (!ActionLog::scanVarLine(line, varName, value) || strcmp(varName, name) != 0) continue;
        boundedStrCopy(buffer, value, size);
        return true;
    }
    return false;
}

// ---- the variable block ----------------------------------------------------------

namespace {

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

bool Installer::isLoggedVariable(const VariableRecord& record)
{
    if ((record.flags & VariableTemporary) != 0 || !isVariableWritable(record.name, ExcludeLog)) return false;
    return !isPasswordVariable(record.name);
}

bool Installer::collectLogVariableLines(RefStringArray& lines)
{
    lines.count = 0;
    VariableMap snapshot(10, 0.8f, 0.25f);
    bool complete = variables.snapshot(snapshot);
    char line[ActionLog::LineBufferSize];
    for (const auto& bucket : snapshot) {
        const VariableRecord& record = bucket.value();
        if (!isLoggedVariable(record)) continue;
        if (ActionLog::composeRecord(line, ActionLog::keyword(RecordVar), {record.name, record.value}) !=
            ActionLog::ComposeDone) {
            complete = false;
            continue;
        }
        RefString text(line);
        if (text.c_str() == nullptr || !lines.append(text)) return false;
    }
    return complete;
}

namespace {

// The NUMVARS line of a block of count VAR lines.
void composeCountLine(char* line, int32_t count)
{
    char number[16];
    snprintf(number, sizeof(number), "%d", count);
    ActionLog::composeRecord(line, ActionLog::NumVarsKeyword, {number});
}

}  // namespace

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
    int32_t n = 0;
    int c;
    while (n < size && (c = getc(stream)) != EOF) {
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    return n;
}

bool startsWith(const char* piece, int32_t n, const char* prefix)
{
    int32_t length = static_cast<int32_t>(strlen(prefix));
    return n >= length && memcmp(piece, prefix, static_cast<size_t>(length)) == 0;
}

// Copies the old log to the new one with its variable block replaced by
// block (each line gets CR LF). False when the old log has no NUMVARS line.
class BlockRewriter {
public:
    BlockRewriter(FILE* from, FILE* to, const RefStringArray& block) noexcept : from(from), to(to), block(block) {}

    bool run()
    {
        enum Phase { CopyingHead, SkippingBlock, CopyingTail } phase = CopyingHead;
        char piece[4096];
        bool lineStart = true;
        bool swallowing = false;  // the current line is dropped
        int32_t n;
        while (phase != CopyingTail && (n = readPiece(from, piece, sizeof(piece))) > 0) {
            if (lineStart) {
                char numVars[16];
                snprintf(numVars, sizeof(numVars), "%s\t", ActionLog::NumVarsKeyword);
                if (phase == CopyingHead) {
                    swallowing = startsWith(piece, n, numVars);
                    if (swallowing) phase = SkippingBlock;
                } else {
                    swallowing = startsWith(piece, n, "VAR\t");
                    if (!swallowing) {
                        writeBlock();
                        phase = CopyingTail;
                    }
                }
            }
            if (!swallowing) fwrite(piece, 1, static_cast<size_t>(n), to);
            lineStart = piece[n - 1] == '\n';
        }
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
        char buffer[32768];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), from)) > 0) fwrite(buffer, 1, n, to);
    }

    FILE* from;
    FILE* to;
    const RefStringArray& block;
};

}  // namespace

void Installer::updateLogVariables()
{
    char logPath[PathSize];
    if (getInstallLogFile(logPath, PathSize) != 0 || logPath[0] == 0) {
        throw InstallerError("%s", ActionLogMessage::NoInstallLogPath);
    }
    FileHolder old(fopenUtf8(logPath, "rb"));
    if (old.file == nullptr) throw InstallerError(ActionLogMessage::OpenLogFailed, logPath);
    RefStringArray block;
    if (!collectLogVariableLines(block)) throw InstallerError("%s", ActionLogMessage::VariablesFailed);
    FileReplacement replacement;
    ErrorChain error;
    if (!replacement.create(&error, logPath, "wb")->isEmpty()) {
        throw InstallerError(ActionLogMessage::TempLogFailed,
                             replacement.tempPath()[0] != 0 ? replacement.tempPath() : logPath);
    }
    BlockRewriter rewriter(old.file, replacement.file(), block);
    if (!rewriter.run()) throw InstallerError("%s", ActionLogMessage::NoVariables);
    bool readFailed = ferror(old.file) != 0;
    // The old log is closed before the new one takes its place.
    old.close();
    if (readFailed) throw InstallerError(ActionLogMessage::ReadLogFailed, logPath);
    if (ferror(replacement.file()) != 0) throw InstallerError(ActionLogMessage::WriteLogFailed, logPath);
    if (!replacement.commit(&error)->isEmpty()) {
        throw InstallerError(ActionLogMessage::ReplaceLogFailed, logPath, ErrorChain::toString(&error).textOrEmpty());
    }
}
