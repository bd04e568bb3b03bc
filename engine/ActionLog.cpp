// The action log as a file: the line reader, the VAR and NUMVARS lines and
// the parser into a ParsedActionLog. The records themselves are composed
// and taken apart in ActionRecord.cpp; the installer's reading and writing
// of its own action log are in InstallationLog.cpp.
#include "engine/ActionLog.h"

#include <cerrno>
#include <cstring>

#include "foundation/FileSystem.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

// ---- the lines ---------------------------------------------------------------

namespace ActionLog {

namespace {

const char Tab = '\t';

// The set is fixed here rather than taken from isspace, so the answer does not depend on the
// locale, and the bytes of UTF-8 text, negative where char is signed, can be passed without a
// cast.
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

LineResult readLine(FILE* stream, char* buffer, int32_t size) noexcept
{
    // A size below 3 would make the limit negative. At exactly 3 the limit is 0, and the buffer
    // still has room for a lone CR and the terminator.
    if (stream == nullptr || buffer == nullptr || size < 3) return LineReadError;
    int32_t limit = size - 3;
    int32_t length = 0;
    bool tooLong = false;
    bool hasNul = false;
    StreamReadLock locked(stream);
    int c = locked.get();
    // The end of the file before the first byte means that there is no further line. Once a byte
    // has been read, the end of the file closes a last line that has no LF.
    if (c == EOF) return ferror(stream) ? LineReadError : LineEnd;
    // The loop runs on to the LF even after the line is known to be too long or to hold a NUL, so
    // that the next call starts at the beginning of a line and not in the tail of this one.
    for (; c != EOF && c != '\n'; c = locked.get()) {
        if (c == 0) hasNul = true;
        if (length < limit + 1) {
            buffer[length++] = static_cast<char>(c);  // one byte beyond the limit may be the CR
        } else {
            tooLong = true;
        }
    }
    // Without this test, the part read before a failure would pass for a last line without its LF.
    if (c == EOF && ferror(stream)) return LineReadError;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    // With size 10 the limit is 7 and up to 8 bytes are stored. Seven characters and a CR come
    // down to 7 and are accepted; eight characters without a CR stay at 8 and are refused here.
    // Eight characters and a CR were already refused in the loop, where the CR found no room.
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
    // n counts what is stored while p runs on to the TAB, so a field that is cut still leaves p at
    // its true end and its remainder is not taken for the next field.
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
    // Both outputs are emptied before the first test, so a line that is refused for its keyword
    // leaves no text of an earlier line in them.
    name[0] = 0;
    value[0] = 0;
    const char* word = keyword(RecordVar);
    size_t wordLength = strlen(word);
    if (line == nullptr || strncmp(line, word, wordLength) != 0) return false;
    const char* p = copyField(skipBlanks(line + wordLength), name, NameSize);
    if (name[0] == 0) return false;
    // The whole run of blanks is skipped, so "VAR", TAB, "A", TAB, TAB, "b" gives the name "A" and
    // the value "b". At the end of the line the value becomes empty.
    copyField(skipBlanks(p), value, ValueSize);
    return true;
}

int32_t numVarsCount(const char* line) noexcept
{
    size_t wordLength = strlen(NumVarsKeyword);
    // The character after the keyword is looked at last, when the comparison has shown that the
    // line is at least that long.
    if (line == nullptr || strncmp(line, NumVarsKeyword, wordLength) != 0 || line[wordLength] != Tab) return -1;
    int count = 0;
    // A NUMVARS line without a readable number gives 0, not -1, so callers still recognise it as
    // the NUMVARS line. With %i the digits choose the base: "0x10" is 16 and "010" is 8.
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
    // Without this test, the clear() at the end would wipe the very content that was to be kept.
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
    // The end of the file also returns true here and leaves text as it was. For a log of one line,
    // line2 therefore stays as clear() left it, and the failure result is kept for the stream.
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
        // The NUMVARS line and empty lines match no keyword and are dropped here without being
        // counted as damaged.
        if (kind == ActionLogRecordCount) continue;
        RefString text(line);
        // The line begins with a keyword and so is not empty; a null text therefore means that its
        // copy could not be made.
        if (text.c_str() == nullptr || !out->list(kind).append(text)) {
            return ErrorChain::make(error, ParseMethod, -1, ActionLogMessage::OutOfMemory, shownPath);
        }
        ++out->sortedLineCount;
    }
    // Set last, so that a return on a failure above leaves the flag false as clear() set it.
    out->parsed = true;
    return error;
}

// ---- the check before an uninstallation --------------------------------------

namespace {

using ActionLogMessage::CheckMethod;

// What is wrong with a record line; null when nothing is.
const char* recordFault(const char* line)
{
    const ActionLogRecord kind = ActionLog::classifyLine(line);
    if (kind == ActionLogRecordCount) return "not a record";
    // classifyLine compares only the beginning of the line, so "DIRECTORY" comes back as a DIR
    // record; the character after the keyword tells the two apart.
    const char after = line[strlen(ActionLog::keyword(kind))];
    if (after != 0 && after != '\t') return "not a record";
    RefStringArray fields;
    const int32_t count = ActionLog::recordFields(line, fields);
    int levels = 0;
    switch (kind) {
    case RecordDir:
        if (count < 2 || sscanf(fields[0].textOrEmpty(), "%d", &levels) != 1 || levels < 1)
            return "a DIR record without its levels and folder";
        return nullptr;
    case RecordFile:
        // An ATTRIBUTES record needs three fields: the word, the path and the hex value. With
        // fewer it goes on to the test below, matches none of the modes there and is reported.
        if (count >= 3 && strcmp(fields[0].textOrEmpty(), ActionLog::AttributesWord) == 0) return nullptr;
        if (count < 2 ||
            (strcmp(fields[0].textOrEmpty(), ActionLog::CreateWord) != 0 &&
             strcmp(fields[0].textOrEmpty(), ActionLog::OverWord) != 0 &&
             strcmp(fields[0].textOrEmpty(), ActionLog::NewWord) != 0))
            return "a FILE record without its mode and path";
        return nullptr;
    case RecordEarlier:
        if (count < 1) return "an EARLIER record without its action log";
        return nullptr;
    case RecordKept:
        if (count < 2) return "a KEPT record without its path and the file kept for it";
        return nullptr;
    default:
        return nullptr;
    }
}

// Whether the stream's last byte is a line feed (the stream is rewound).
bool endsWithLineFeed(FILE* stream)
{
    // On an empty file the seek fails and the answer is false, so such a file counts as
    // unfinished.
    bool ends = fseek(stream, -1, SEEK_END) == 0 && getc(stream) == '\n';
    rewind(stream);
    return ends;
}

}  // namespace

ErrorChain* checkActionLog(ErrorChain* error, FILE* stream, const char* path, bool cutAccepted)
{
    ErrorChain::reset(error);
    const char* shown = path != nullptr ? path : "";
    // A line that a cut write left unfinished is the last one.
    const bool unfinishedLast = cutAccepted && !endsWithLineFeed(stream);
    char line[ActionLog::LineBufferSize];
    int32_t number = 0;
    int32_t variables = -1;  // VAR lines still to come; -1 before line 3
    for (;;) {
        const ActionLog::LineResult result = ActionLog::readLine(stream, line, ActionLog::LineBufferSize);
        if (result == ActionLog::LineReadError)
            return ErrorChain::make(error, CheckMethod, -1, ActionLogMessage::CheckUnreadable, shown);
        ++number;
        // readLine stops at an LF or at the end of the file, so the end flag after a line, in a
        // file that does not end with LF, marks the line that was cut.
        const bool last = result != ActionLog::LineEnd && unfinishedLast && feof(stream);
        if (number <= 3) {
            // The head: two paths, then the variable count.
            if (result == ActionLog::LineRead) trimWhitespace(line);
            if (result == ActionLog::LineRead && (number < 3 || (variables = ActionLog::numVarsCount(line)) >= 0))
                continue;
            if (last || (result == ActionLog::LineEnd && cutAccepted)) return error;
            return ErrorChain::make(error, CheckMethod, -1, ActionLogMessage::NotActionLog, shown);
        }
        if (result == ActionLog::LineEnd) {
            if (variables <= 0 || cutAccepted) return error;
            return ErrorChain::make(error, CheckMethod, -1, ActionLogMessage::Malformed, shown, number,
                                    "the file ends within the variable block");
        }
        const char* fault = nullptr;
        if (result == ActionLog::LineTooLong) {
            fault = "the line is too long";
        } else if (result == ActionLog::LineHasNul) {
            fault = "the line holds a NUL byte";
        } else {
            trimWhitespace(line);
            if (variables > 0) {
                --variables;
                // RecordVar means that the line starts with the three letters of VAR, so line[3]
                // is at most the terminator.
                if (ActionLog::classifyLine(line) != RecordVar || line[3] != '\t')
                    fault = "a VAR line of the variable block expected";
            } else if (line[0] != 0) {
                fault = recordFault(line);
            }
        }
        // A fault in the cut last line is let pass. The next round then meets LineEnd and returns
        // through cutAccepted.
        if (fault != nullptr && !last)
            return ErrorChain::make(error, CheckMethod, -1, ActionLogMessage::Malformed, shown, number, fault);
    }
}
