#include "foundation/IniFile.h"

#include <cerrno>
#include <cstring>

#include "foundation/ConsoleOutput.h"
#include "foundation/Memory.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    if (!file)
        return missing ? Missing : Unreadable;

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
            if (ferror(file))
                failed = true;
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
        if (count < capacity)
            return true;
        if (capacity > INT32_MAX / 2 - 1)
            return false;
        int32_t grown = capacity ? capacity * 2 : 64;
        Line* bigger = static_cast<Line*>(memRealloc(items, size_t(grown) * sizeof(Line)));
        if (!bigger)
            return false;
        items = bigger;
        capacity = grown;
        return true;
    }
    bool append(const Line& line)
    {
        if (!reserveOne())
            return false;
        items[count++] = line;
        return true;
    }
    bool insert(int32_t position, const Line& line)
    {
        if (position < 0 || position > count || !reserveOne())
            return false;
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
    if (content.size >= 3 && memcmp(bytes, Utf8Bom, 3) == 0)
        *start = 3;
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
        if (!lines->append(line))
            return false;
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
    if (length == 0)
        return KindOther;
    if (line.text[0] == ';')
        return KindComment;
    if (line.text[0] == '[') {
        const char* close = static_cast<const char*>(memchr(line.text, ']', length));
        if (!close)
            return KindOther;
        first->text = line.text + 1;
        first->length = size_t(close - line.text) - 1;
        return KindHeader;
    }
    const char* equals = static_cast<const char*>(memchr(line.text, '=', length));
    if (!equals)
        return KindOther;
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
    if (span.length != length)
        return false;
    for (size_t k = 0; k < length; ++k)
        if (lowerAscii(span.text[k]) != lowerAscii(text[k]))
            return false;
    return true;
}

// Copies at most room characters of the span (stopping at a NUL) and
// terminates; returns the characters copied.
size_t copySpan(char* buffer, const Span& span, size_t room)
{
    size_t n = span.length < room ? span.length : room;
    const char* nul = static_cast<const char*>(memchr(span.text, 0, n));
    if (nul)
        n = size_t(nul - span.text);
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
        if (full)
            return;
        int room = size - used - 2;
        if (room < 0) {
            full = true;
            return;
        }
        used += int(copySpan(buffer + used, name, size_t(room))) + 1;
    }
    int finish()
    {
        if (used < size)
            buffer[used] = 0;
        return used;
    }
};

}  // namespace

int readIniString(const char* path, const char* section, const char* key, const char* defaultValue,
                  char* buffer, int size)
{
    if (!path || !buffer || size < 1)
        return 0;
    FileContent content;
    if (loadFile(path, &content) != Loaded)
        return 0;
    size_t start;
    if (!textStart(content, &start))
        return 0;
    LineList lines;
    if (!splitLines(content.data + start, content.size - start, &lines))
        return 0;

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
char* formatLine(const char* prefix, const char* first, const char* middle, const char* second,
                 const char* suffix)
{
    size_t length = strlen(prefix) + strlen(first) + strlen(middle) + strlen(second) + strlen(suffix);
    char* text = static_cast<char*>(memAlloc(length + 1));
    if (!text)
        return nullptr;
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

int writeIniString(const char* path, const char* section, const char* key, const char* value,
                   const char* anchorKey)
{
    if (!path || !section)
        return 0;

    FileContent content;
    LoadResult loaded = loadFile(path, &content);
    if (loaded == Unreadable)
        return 0;
    size_t start = 0;
    if (loaded == Loaded && !textStart(content, &start))
        return 0;
    LineList input;
    if (loaded == Loaded && !splitLines(content.data + start, content.size - start, &input))
        return 0;

    // New lines take the line end of the file's first line.
    const char* fileLineEnd = IniFileIo::defaultLineEnd();
    if (input.count > 0 && input.items[0].end != EndNone)
        fileLineEnd = input.items[0].end == EndCrLf ? "\r\n" : "\n";
    LineEnd newEnd = strcmp(fileLineEnd, "\r\n") == 0 ? EndCrLf : EndLf;

    bool setting = key && value;
    // An anchor equal to the key itself would keep the old line as the
    // anchor and add a second one: such an anchor is ignored.
    const char* anchor = (anchorKey && key && strcmp(anchorKey, key) != 0) ? anchorKey : nullptr;

    OwnedText keyLine;
    if (setting) {
        keyLine.text = formatLine("", key, "=", value, "");
        if (!keyLine.text)
            return 0;
    }
    Line newKey = {keyLine.text, keyLine.text ? strlen(keyLine.text) : 0, newEnd};

    LineList output;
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
            ok = output.append(line);
            continue;
        }
        LineKind kind = classify(line, &name, &lineValue);
        if (kind == KindHeader) {
            anyHeader = true;
            if (setting && inSection) {
                int32_t position = anchorLine >= 0 ? anchorLine : (lastKey >= 0 ? lastKey + 1 : sectionStart);
                ok = output.insert(position, newKey) && output.append(line);
                stopped = true;
                continue;
            }
            inSection = equalsNoCase(name, section);
            if (!(key == nullptr && inSection))
                ok = output.append(line);
            lastKey = -1;
            anchorLine = -1;
            sectionStart = output.count;
        } else if (kind == KindKey && inSection) {
            if (!key) {
                // deleting the section: its key lines go
            } else if (anchor && equalsExact(name, anchor)) {
                anchorLine = output.count;
                ok = output.append(line);
            } else if (equalsExact(name, key)) {
                if (setting && !anchor) {
                    ok = output.append(newKey);
                    stopped = true;
                } else if (!anchor) {
                    stopped = true;  // one line deleted
                }
                // with an anchor the line moves: it is dropped here
            } else {
                lastKey = output.count;
                ok = output.append(line);
            }
        } else {
            ok = output.append(line);
        }
    }

    OwnedText headerLine;
    if (ok && setting && !stopped) {
        if (!inSection && !(*section == 0 && !anyHeader)) {
            headerLine.text = formatLine("[", section, "]", "", "");
            ok = headerLine.text != nullptr;
            if (ok) {
                Line header = {headerLine.text, strlen(headerLine.text), newEnd};
                ok = output.append(header);
            }
            anchorLine = -1;
        }
        if (ok)
            ok = anchorLine >= 0 ? output.insert(anchorLine, newKey) : output.append(newKey);
    }
    if (!ok)
        return 0;

    char tempPath[4096];
    FILE* file = IniFileIo::createTempNextTo(path, tempPath, int(sizeof(tempPath)));
    if (!file)
        return 0;
    bool written = writeAll(file, content.data, start);  // the UTF-8 byte order mark, if any
    for (int32_t i = 0; written && i < output.count; ++i) {
        const Line& line = output.items[i];
        const char* end = line.end == EndCrLf ? "\r\n" : line.end == EndLf ? "\n" : fileLineEnd;
        written = writeAll(file, line.text, line.length) && writeAll(file, end, strlen(end));
    }
    if (fflush(file) != 0)
        written = false;
    if (fclose(file) != 0)
        written = false;
    if (!written || !IniFileIo::replaceWith(tempPath, path)) {
        IniFileIo::removeFile(tempPath);
        return 0;
    }
    return 1;
}

#ifndef _WIN32

namespace IniFileIo {

FILE* openForReading(const char* path, bool* missing)
{
    FILE* file = fopenUtf8(path, "rb");
    if (missing)
        *missing = !file && errno == ENOENT;
    return file;
}

FILE* createTempNextTo(const char* path, char* tempPath, int tempSize)
{
    static unsigned counter = 0;
    struct stat original;
    bool haveOriginal = stat(path, &original) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = snprintf(tempPath, size_t(tempSize), "%s.~%ld-%u.tmp", path, long(getpid()), counter++);
        if (n < 0 || n >= tempSize)
            return nullptr;
        int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        if (haveOriginal)
            (void)fchmod(fd, original.st_mode & 07777);
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            unlink(tempPath);
        }
        return file;
    }
    return nullptr;
}

bool replaceWith(const char* tempPath, const char* path)
{
    // An original that may not be written is not replaced either.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0)
        return false;
    return rename(tempPath, path) == 0;
}

void removeFile(const char* path)
{
    unlink(path);
}

const char* defaultLineEnd()
{
    return "\n";
}

}  // namespace IniFileIo

#endif
