// The record codec of the action log: composing and writing records,
// and taking them apart into their keyword, fields and rest.
#include "engine/ActionRecord.h"

#include <cstring>

#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

// ---- the format --------------------------------------------------------------

namespace ActionLog {

namespace {

// keyword() and classifyLine() index this table by the record kind, so its entries must stand in
// the order of the ActionLogRecord values.
const char* const Keywords[ActionLogRecordCount] = {"VAR",      "DIR",      "FILE",   "ENV",    "INI",     "MODIFYFILE",
                                                    "SHORTCUT", "FIREWALL", "REGVAL", "REGKEY", "EARLIER", "KEPT"};

// The order in which the parser tries the keywords as prefixes.
const ActionLogRecord MatchOrder[ActionLogRecordCount] = {RecordModifyFile, RecordDir,      RecordFile,     RecordEnv,
                                                          RecordIni,        RecordShortcut, RecordFirewall, RecordVar,
                                                          RecordRegKey,     RecordRegVal,   RecordEarlier,  RecordKept};

const char Tab = '\t';

bool isSeparator(char c) noexcept
{
    return c == '\t' || c == '\r' || c == '\n';
}

// Appends n bytes of text (n < 0: up to its NUL) with its separators (and,
// with blankNul, its NUL bytes) blanked, TABs kept when keepTabs is set.
// False when the line would exceed MaxTextLength.
class LineComposer {
public:
    // The target must have room for MaxTextLength characters and the terminator.
    explicit LineComposer(char* target) noexcept : line(target), length(0) { line[0] = 0; }

    bool append(const char* text, int32_t n, bool keepTabs) noexcept
    {
        // A null text adds nothing, so a null field still gets its TAB from composeRecord and
        // keeps its place as an empty field.
        if (text == nullptr) return true;
        if (n < 0) n = static_cast<int32_t>(strlen(text));
        // The text is compared with the room that is left, not added to length first, so a large n
        // cannot overflow the sum. A text that does not fit is refused whole and the line stays as
        // it was.
        if (n > MaxTextLength - length) return false;
        for (int32_t i = 0; i < n; ++i) {
            char c = text[i];
            // A zero byte gets here only when the caller gave a length. With keepTabs, "a", TAB,
            // "b", LF becomes "a", TAB, "b" and a blank.
            bool blank = c == 0 || (isSeparator(c) && !(keepTabs && c == Tab));
            line[length++] = blank ? ' ' : c;
        }
        line[length] = 0;
        return true;
    }
    bool appendTab() noexcept
    {
        if (length >= MaxTextLength) return false;
        line[length++] = Tab;
        line[length] = 0;
        return true;
    }

private:
    char* line;
    int32_t length;
};

ComposeResult finish(char* line, bool complete) noexcept
{
    // An incomplete line is emptied, so that a record cut in the middle, perhaps with a shortened
    // path, is not left for a caller to write.
    if (complete) return ComposeDone;
    line[0] = 0;
    return ComposeTooLong;
}

}  // namespace

const char* keyword(ActionLogRecord kind) noexcept
{
    // ActionLogRecordCount, which classifyLine returns for an unknown line, is outside the table
    // and gets the empty word.
    if (kind < 0 || kind >= ActionLogRecordCount) return "";
    return Keywords[kind];
}

ActionLogRecord classifyLine(const char* line) noexcept
{
    if (line == nullptr) return ActionLogRecordCount;
    // No keyword is the beginning of another, so at most one can match. A new keyword that breaks
    // this would make the order of MatchOrder decide.
    for (ActionLogRecord kind : MatchOrder) {
        const char* word = Keywords[kind];
        if (strncmp(line, word, strlen(word)) == 0) return kind;
    }
    return ActionLogRecordCount;
}

// Each separator is replaced by one blank in place, so the length stays the same: a CR LF becomes
// two blanks and counts as 2.
int32_t blankRecordSeparators(char* text) noexcept
{
    if (text == nullptr) return 0;
    int32_t replaced = 0;
    for (char* p = text; *p != 0; ++p) {
        if (isSeparator(*p)) {
            *p = ' ';
            ++replaced;
        }
    }
    return replaced;
}

ComposeResult composeRecord(char* line, const char* word, std::initializer_list<const char*> fields) noexcept
{
    LineComposer composer(line);
    bool complete = composer.append(word, -1, false);
    // Once one piece does not fit, complete stays false and the later fields are not tried, so a
    // shorter one cannot slip in after a gap.
    for (const char* field : fields) complete = complete && composer.appendTab() && composer.append(field, -1, false);
    return finish(line, complete);
}

ComposeResult composeRecordBytes(char* line, const char* word, const char* field, int32_t length) noexcept
{
    LineComposer composer(line);
    // A null field is given the length 0 and yields the keyword and its TAB. A negative length
    // would read the field up to its NUL.
    bool complete = composer.append(word, -1, false) && composer.appendTab() &&
        composer.append(field, field == nullptr ? 0 : length, false);
    return finish(line, complete);
}

bool writeRecord(PConsole* console, ActionLogRecord kind, std::initializer_list<const char*> fields)
{
    char line[LineBufferSize];
    // The record is composed in full before the console is touched, so one that is too long writes
    // nothing.
    if (console == nullptr || composeRecord(line, keyword(kind), fields) != ComposeDone) return false;
    console->WriteLine(line);
    // A record that did not reach the log (a full disk) is not written: the
    // change it describes must not be made.
    return !console->WriteFailed();
}

bool writeComposedRecord(PConsole* console, ActionLogRecord kind, const char* text)
{
    char line[LineBufferSize];
    LineComposer composer(line);
    // The TABs in text are kept because they separate its fields; CR and LF are still blanked,
    // which holds the record to one line.
    bool complete =
        composer.append(keyword(kind), -1, false) && composer.appendTab() && composer.append(text, -1, true);
    if (console == nullptr || finish(line, complete) != ComposeDone) return false;
    console->WriteLine(line);
    return !console->WriteFailed();
}

// ---- reading ------------------------------------------------------------------

bool RecordField::is(const char* word) const noexcept
{
    // The field is a stretch of a longer text without its own terminator, so the lengths are
    // compared first; otherwise "OVER" would match a field "OVERALL".
    return word != nullptr && strlen(word) == length && strncmp(text, word, length) == 0;
}

bool RecordField::startsWith(const char* word) const noexcept
{
    if (word == nullptr) return false;
    size_t n = strlen(word);
    return n <= length && strncmp(text, word, n) == 0;
}

RefString RecordField::copy() const
{
    RefString out;
    if (length > 0) out.assignN(text, length);
    return out;
}

// The field and the rest point into text, which must outlive them. A run of TABs after the field
// is skipped whole: "DIR", TAB, TAB, "2" gives "DIR" and the rest "2".
RecordSplit splitFirstField(const char* text) noexcept
{
    const char* p = text != nullptr ? text : "";
    const char* tab = p;
    while (*tab != 0 && *tab != Tab) ++tab;
    RecordSplit split{{p, static_cast<size_t>(tab - p)}, tab};
    while (*split.rest == Tab) ++split.rest;
    return split;
}

const char* recordRest(const char* line) noexcept
{
    return splitFirstField(line).rest;
}

// Unlike splitFirstField, this steps over a single TAB, so empty fields survive: "a", TAB, TAB,
// "b" gives "a", an empty field and "b". At the end further calls return empty fields.
RecordField takeField(const char** text) noexcept
{
    const char* p = *text != nullptr ? *text : "";
    const char* end = p;
    while (*end != 0 && *end != Tab) ++end;
    *text = *end == Tab ? end + 1 : end;
    return {p, static_cast<size_t>(end - p)};
}

int32_t splitFields(const char* text, RefStringArray& fields)
{
    // Emptied first, so that the returns of 0 below leave no fields of an earlier line behind.
    fields.resize(0);
    if (text == nullptr) return 0;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    if (length == 0) return 0;
    RefString kept;
    // The line end can be left off only in a copy, since text is the caller's and constant.
    kept.assignN(text, length);
    if (kept.c_str() == nullptr) return 0;
    return splitByChar(kept.c_str(), Tab, fields, 0);
}

int32_t recordFields(const char* line, RefStringArray& fields)
{
    return splitFields(recordRest(line), fields);
}

RefString joinFields(std::initializer_list<const char*> fields)
{
    RefString out("");
    int64_t expected = 0;
    bool first = true;
    for (const char* field : fields) {
        const char* text = field != nullptr ? field : "";
        if (!first) out.append("\t");
        out.append(text);
        // Every field after the first adds one for its TAB: "a" and "bc" give 1 + 3 = 4, the
        // length of the joined text.
        expected += static_cast<int64_t>(strlen(text)) + (first ? 0 : 1);
        first = false;
    }
    // A piece that could not be had leaves the text shorter than it must be.
    if (out.c_str() == nullptr || out.length() != expected) return RefString();
    return out;
}

}  // namespace ActionLog
