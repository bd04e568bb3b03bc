#include "foundation/IniFile.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/Memory.h"

namespace {

// The bytes of the file, owned.
struct FileContent {
    char* data = nullptr;
    size_t size = 0;
    ~FileContent() { memFree(data); }
};

enum LoadResult { Loaded, Missing, Unreadable };

LoadResult loadFile(const char* path, FileContent* content)
{
    bool missing = false;
    FILE* file = IniFileIo::openForReading(path, &missing);
    if (!file) return missing ? Missing : Unreadable;

    size_t capacity = 0;
    size_t size = 0;
    char* data = nullptr;
    bool failed = false;
    for (;;) {
        if (size == capacity) {
            size_t grown = capacity ? capacity * 2 : 4096;
            if (grown > size_t(INT32_MAX)) {  // not an INI file we edit
                failed = true;
                break;
            }
            char* bigger = static_cast<char*>(memRealloc(data, grown));
            if (!bigger) {
                failed = true;
                break;
            }
            data = bigger;
            capacity = grown;
        }
        size_t got = fread(data + size, 1, capacity - size, file);
        size += got;
        if (got == 0) {
            if (ferror(file)) failed = true;
            break;
        }
    }
    fclose(file);
    if (failed) {
        memFree(data);
        return Unreadable;
    }
    content->data = data;
    content->size = size;
    return Loaded;
}

// One line: its bytes without the line end, and the line end it had.
enum LineEnd : uint8_t { EndNone = 0, EndLf = 1, EndCrLf = 2 };

struct Line {
    const char* text;
    size_t length;
    LineEnd end;
};

// A plain growable list of lines (no element owns memory).
struct LineList {
    Line* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    ~LineList() { memFree(items); }

    bool reserveOne()
    {
        if (count < capacity) return true;
        if (capacity > INT32_MAX / 2 - 1) return false;
        int32_t grown = capacity ? capacity * 2 : 64;
        Line* bigger = static_cast<Line*>(memRealloc(items, size_t(grown) * sizeof(Line)));
        if (!bigger) return false;
        items = bigger;
        capacity = grown;
        return true;
    }
    bool append(const Line& line)
    {
        if (!reserveOne()) return false;
        items[count++] = line;
        return true;
    }
    bool insert(int32_t position, const Line& line)
    {
        if (position < 0 || position > count || !reserveOne()) return false;
        memmove(items + position + 1, items + position, size_t(count - position) * sizeof(Line));
        items[position] = line;
        ++count;
        return true;
    }
};

const char Utf8Bom[] = "\xEF\xBB\xBF";

// The file's text after any byte order mark. False for a UTF-16 file.
bool textStart(const FileContent& content, size_t* start)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(content.data);
    *start = 0;
    if (content.size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return false;
    if (content.size >= 3 && memcmp(bytes, Utf8Bom, 3) == 0) *start = 3;
    return true;
}

bool splitLines(const char* text, size_t size, LineList* lines)
{
    size_t position = 0;
    while (position < size) {
        const char* begin = text + position;
        const char* newline = static_cast<const char*>(memchr(begin, '\n', size - position));
        Line line;
        line.text = begin;
        if (!newline) {
            line.length = size - position;
            line.end = EndNone;
            position = size;
        } else {
            line.length = size_t(newline - begin);
            line.end = EndLf;
            if (line.length > 0 && begin[line.length - 1] == '\r') {
                --line.length;
                line.end = EndCrLf;
            }
            position += size_t(newline - begin) + 1;
        }
        if (!lines->append(line)) return false;
    }
    return true;
}

// A piece of a line.
struct Span {
    const char* text;
    size_t length;
};

enum LineKind { KindOther, KindComment, KindHeader, KindKey };

// Classifies a line; for a header the name, for a key line the key and the
// value. The line counts up to its first NUL byte.
LineKind classify(const Line& line, Span* first, Span* second)
{
    const char* nul = static_cast<const char*>(memchr(line.text, 0, line.length));
    size_t length = nul ? size_t(nul - line.text) : line.length;
    if (length == 0) return KindOther;
    if (line.text[0] == ';') return KindComment;
    if (line.text[0] == '[') {
        const char* close = static_cast<const char*>(memchr(line.text, ']', length));
        if (!close) return KindOther;
        first->text = line.text + 1;
        first->length = size_t(close - line.text) - 1;
        return KindHeader;
    }
    const char* equals = static_cast<const char*>(memchr(line.text, '=', length));
    if (!equals) return KindOther;
    first->text = line.text;
    first->length = size_t(equals - line.text);
    second->text = equals + 1;
    second->length = length - first->length - 1;
    return KindKey;
}

bool equalsExact(const Span& span, const char* text)
{
    size_t length = strlen(text);
    return span.length == length && memcmp(span.text, text, length) == 0;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equalsNoCase(const Span& span, const char* text)
{
    size_t length = strlen(text);
    if (span.length != length) return false;
    for (size_t k = 0; k < length; ++k)
        if (lowerAscii(span.text[k]) != lowerAscii(text[k])) return false;
    return true;
}

// Copies at most room characters of the span (stopping at a NUL) and
// terminates; returns the characters copied.
size_t copySpan(char* buffer, const Span& span, size_t room)
{
    size_t n = span.length < room ? span.length : room;
    const char* nul = static_cast<const char*>(memchr(span.text, 0, n));
    if (nul) n = size_t(nul - span.text);
    memcpy(buffer, span.text, n);
    buffer[n] = 0;
    return n;
}

// The list modes: appends one name under the room rule.
struct ListWriter {
    char* buffer;
    int size;
    int used = 0;
    bool full = false;

    void add(const Span& name)
    {
        if (full) return;
        int room = size - used - 2;
        if (room < 0) {
            full = true;
            return;
        }
        used += int(copySpan(buffer + used, name, size_t(room))) + 1;
    }
    int finish()
    {
        if (used < size) buffer[used] = 0;
        return used;
    }
};

}  // namespace

int readIniString(const char* path, const char* section, const char* key, const char* defaultValue, char* buffer,
                  int size)
{
    if (!path || !buffer || size < 1) return 0;
    FileContent content;
    if (loadFile(path, &content) != Loaded) return 0;
    size_t start;
    if (!textStart(content, &start)) return 0;
    LineList lines;
    if (!splitLines(content.data + start, content.size - start, &lines)) return 0;

    Span name = {"", 0};
    Span value = {"", 0};
    if (!section || !key) {
        ListWriter list{buffer, size};
        bool inSection = section && *section == 0;  // the keys before any header
        for (int32_t i = 0; i < lines.count; ++i) {
            LineKind kind = classify(lines.items[i], &name, &value);
            if (kind == KindHeader) {
                if (!section)
                    list.add(name);
                else
                    inSection = equalsNoCase(name, section);
            } else if (kind == KindKey && section && inSection) {
                list.add(name);
            }
        }
        return list.finish();
    }

    Span current = {"", 0};
    for (int32_t i = 0; i < lines.count; ++i) {
        LineKind kind = classify(lines.items[i], &name, &value);
        if (kind == KindHeader)
            current = name;
        else if (kind == KindKey && equalsExact(name, key) && equalsExact(current, section))
            return int(copySpan(buffer, value, size_t(size >= 2 ? size - 2 : 0))) + 1;
    }
    if (!defaultValue) {
        buffer[0] = 0;
        return 0;
    }
    Span fallback = {defaultValue, strlen(defaultValue)};
    return int(copySpan(buffer, fallback, size_t(size >= 2 ? size - 2 : 0))) + 1;
}

namespace {

// A line made by the edit, owned.
char* formatLine(const char* prefix, const char* first, const char* middle, const char* second, const char* suffix)
{
    size_t length = strlen(prefix) + strlen(first) + strlen(middle) + strlen(second) + strlen(suffix);
    char* text = static_cast<char*>(memAlloc(length + 1));
    if (!text) return nullptr;
    text[0] = 0;
    strcat(text, prefix);
    strcat(text, first);
    strcat(text, middle);
    strcat(text, second);
    strcat(text, suffix);
    return text;
}

struct OwnedText {
    char* text = nullptr;
    ~OwnedText() { memFree(text); }
};

bool writeAll(FILE* file, const char* data, size_t size)
{
    return size == 0 || fwrite(data, 1, size, file) == size;
}

}  // namespace

namespace {

const char* const WriteMethod = "writeIniString";

// The file's text as lines, after any byte order mark (start receives its
// length). A missing file is no text at all.
ErrorChain* loadLines(ErrorChain* error, const char* path, FileContent* content, size_t* start, LineList* lines)
{
    ErrorChain::reset(error);
    *start = 0;
    LoadResult loaded = loadFile(path, content);
    if (loaded == Missing) return error;
    if (loaded == Unreadable)
        return ErrorChain::make(error, WriteMethod, IniFileUnreadable, "Could not read the INI file %s", path);
    if (!textStart(*content, start))
        return ErrorChain::make(error, WriteMethod, IniFileUtf16, "The INI file %s is UTF-16 and is left alone", path);
    if (!splitLines(content->data + *start, content->size - *start, lines))
        return ErrorChain::make(error, WriteMethod, IniFileOutOfMemory, "Out of memory reading %s", path);
    return error;
}

// What an edit does, and where the new key line goes in the output.
struct IniEdit {
    const char* section;
    const char* key;
    const char* anchor;  // null, or an anchor other than the key itself
    bool setting;        // key and value given
    Line newKey;         // the key line to set
    LineEnd newEnd;      // the line end of added lines
};

// The input lines with the edit applied: the lines of other sections, and
// the ones the edit does not touch, are kept in order. The header line of
// a missing section is made into headerLine. False when memory runs out.
bool editLines(const IniEdit& edit, const LineList& input, LineList* output, OwnedText* headerLine)
{
    const char* section = edit.section;
    const char* key = edit.key;
    bool ok = true;
    bool stopped = false;
    bool anyHeader = false;
    bool inSection = *section == 0;  // the section "" until the first header
    int32_t lastKey = -1;            // output index of the last key line in the section
    int32_t anchorLine = -1;         // output index of the anchor's line in the section
    int32_t sectionStart = 0;        // output index just after the section's header

    Span name = {"", 0};
    Span lineValue = {"", 0};
    for (int32_t i = 0; ok && i < input.count; ++i) {
        const Line& line = input.items[i];
        if (stopped) {
            ok = output->append(line);
            continue;
        }
        LineKind kind = classify(line, &name, &lineValue);
        if (kind == KindHeader) {
            anyHeader = true;
            if (edit.setting && inSection) {
                int32_t position = anchorLine >= 0 ? anchorLine : (lastKey >= 0 ? lastKey + 1 : sectionStart);
                ok = output->insert(position, edit.newKey) && output->append(line);
                stopped = true;
                continue;
            }
            inSection = equalsNoCase(name, section);
            if (!(key == nullptr && inSection)) ok = output->append(line);
            lastKey = -1;
            anchorLine = -1;
            sectionStart = output->count;
        } else if (kind == KindKey && inSection) {
            if (!key) {
                // deleting the section: its key lines go
            } else if (edit.anchor && equalsExact(name, edit.anchor)) {
                anchorLine = output->count;
                ok = output->append(line);
            } else if (equalsExact(name, key)) {
                if (edit.setting && !edit.anchor) {
                    ok = output->append(edit.newKey);
                    stopped = true;
                } else if (!edit.anchor) {
                    stopped = true;  // one line deleted
                }
                // with an anchor the line moves: it is dropped here
            } else {
                lastKey = output->count;
                ok = output->append(line);
            }
        } else {
            ok = output->append(line);
        }
    }
    if (!ok || !edit.setting || stopped) return ok;

    // The key was not placed: the section is missing or ended with the file.
    if (!inSection && !(*section == 0 && !anyHeader)) {
        headerLine->text = formatLine("[", section, "]", "", "");
        if (!headerLine->text) return false;
        Line header = {headerLine->text, strlen(headerLine->text), edit.newEnd};
        if (!output->append(header)) return false;
        anchorLine = -1;
    }
    return anchorLine >= 0 ? output->insert(anchorLine, edit.newKey) : output->append(edit.newKey);
}

// The byte order mark (start bytes of the old content) and the lines, into
// a file that then replaces the one at path.
ErrorChain* writeLines(ErrorChain* error, const char* path, const FileContent& content, size_t start,
                       const LineList& lines, const char* fileLineEnd)
{
    ErrorChain::reset(error);
    FileReplacement replacement;
    ErrorChain stepError;
    if (!replacement.create(&stepError, path, "wb")->isEmpty())
        return ErrorChain::wrap(error, &stepError, WriteMethod, IniFileWriteFailed, "Could not write %s", path);
    FILE* file = replacement.file();
    bool written = writeAll(file, content.data, start);
    for (int32_t i = 0; written && i < lines.count; ++i) {
        const Line& line = lines.items[i];
        const char* end = line.end == EndCrLf ? "\r\n" : line.end == EndLf ? "\n" : fileLineEnd;
        written = writeAll(file, line.text, line.length) && writeAll(file, end, strlen(end));
    }
    if (!written || fflush(file) != 0)
        return ErrorChain::make(error, WriteMethod, IniFileWriteFailed, "Could not write %s", path);
    if (!replacement.commit(&stepError)->isEmpty())
        return ErrorChain::wrap(error, &stepError, WriteMethod, IniFileWriteFailed, "Could not write %s", path);
    return error;
}

}  // namespace

ErrorChain* writeIniString(ErrorChain* error, const char* path, const char* section, const char* key, const char* value,
                           const char* anchorKey)
{
    ErrorChain::reset(error);
    if (!path || !section)
        return ErrorChain::make(error, WriteMethod, IniFileInvalidArgument, "No %s given",
                                path ? "section" : "INI file");
    // A line break would make the line more than one line of the file.
    for (const char* text : {section, key, value, anchorKey}) {
        if (text != nullptr && strpbrk(text, "\r\n") != nullptr)
            return ErrorChain::make(error, WriteMethod, IniFileInvalidArgument,
                                    "The section, the key or the value holds a line break: %s is not changed", path);
    }

    FileContent content;
    size_t start = 0;
    LineList input;
    if (!loadLines(error, path, &content, &start, &input)->isEmpty()) return error;

    // New lines take the line end of the file's first line.
    const char* fileLineEnd = IniFileIo::defaultLineEnd();
    if (input.count > 0 && input.items[0].end != EndNone) fileLineEnd = input.items[0].end == EndCrLf ? "\r\n" : "\n";

    IniEdit edit;
    edit.section = section;
    edit.key = key;
    edit.setting = key && value;
    // An anchor equal to the key itself would keep the old line as the
    // anchor and add a second one: such an anchor is ignored.
    edit.anchor = (anchorKey && key && strcmp(anchorKey, key) != 0) ? anchorKey : nullptr;
    edit.newEnd = strcmp(fileLineEnd, "\r\n") == 0 ? EndCrLf : EndLf;

    OwnedText keyLine;
    if (edit.setting) {
        keyLine.text = formatLine("", key, "=", value, "");
        if (!keyLine.text)
            return ErrorChain::make(error, WriteMethod, IniFileOutOfMemory, "Out of memory editing %s", path);
    }
    edit.newKey = {keyLine.text, keyLine.text ? strlen(keyLine.text) : 0, edit.newEnd};

    LineList output;
    OwnedText headerLine;
    if (!editLines(edit, input, &output, &headerLine))
        return ErrorChain::make(error, WriteMethod, IniFileOutOfMemory, "Out of memory editing %s", path);
    return writeLines(error, path, content, start, output, fileLineEnd);
}

int writeIniString(const char* path, const char* section, const char* key, const char* value, const char* anchorKey)
{
    ErrorChain error;
    return writeIniString(&error, path, section, key, value, anchorKey)->isEmpty() ? 1 : 0;
}
