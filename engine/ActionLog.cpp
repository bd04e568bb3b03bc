// The action log as a file: the line reader, the VAR and NUMVARS lines and
// the parser into a ParsedActionLog. The records themselves are composed
// and taken apart in ActionRecord.cpp; the installer's reading and writing
// of its own action log are in InstallationLog.cpp.
#include "engine/ActionLog.h"

#include <cerrno>
#include <cstring>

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

const char* const ParseMethod = ActionLogMessage::ParseMethod;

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
