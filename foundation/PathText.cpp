/*
 * Rewrites path strings, either in a RefString or directly in the caller's buffer, and formats
 * text into bounded buffers. normalizedPath unifies the separators of a copy and passes it to
 * normalizePath; the directory and name functions cut that result, and the extension is taken from
 * the name. The rewriting loops use a write index that never passes the read index, so the text
 * needs no extra room. appendPath and stripTrailingSeparators look for the terminator within the
 * given size before they change anything.
 */
#include "foundation/PathText.h"

#include <cstdio>
#include <cstring>

#include "foundation/StringUtils.h"

namespace {

inline bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Position of the first NUL within size bytes, or -1.
int32_t terminatorWithin(const char* buffer, int32_t size)
{
    if (!buffer || size <= 0) return -1;
    const void* nul = memchr(buffer, 0, static_cast<size_t>(size));
    return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - buffer) : -1;
}

}  // namespace

RefString normalizedPath(const char* text)
{
    if (!text || !*text) return RefString("");
    const size_t length = strlen(text);
    RefString result;
    char* out = result.reserve(length, false);
    if (!out) return result;

    size_t r = 0;
    size_t w = 0;
    // The leading pair is copied separately because the loop below would reduce it to one
    // separator and lose the network prefix.
    if (isSeparator(text[0]) && isSeparator(text[1])) {
        out[w++] = '\\';
        out[w++] = '\\';
        r = 2;
    }
    while (text[r]) {
        if (isSeparator(text[r])) {
            out[w++] = '\\';
            while (isSeparator(text[r])) ++r;
        } else {
            out[w++] = text[r++];
        }
    }
    out[w] = 0;
    normalizePath(result);
    return result;
}

void normalizePath(RefString& path)
{
    size_t length = static_cast<size_t>(path.length());
    if (length == 0) return;
    char* s = path.reserve(length, true);
    if (!s) return;
    s[length] = 0;
    const bool rooted = s[0] == '\\';

    // One trailing "\\" goes, unless the text ends in "\\\\".
    if (length >= 2 && s[length - 1] == '\\' && s[length - 2] != '\\') s[--length] = 0;

    // The fixed front of the path: the first component, or for a network
    // path "\\\\server\\share".
    size_t rootEnd = 0;
    if (s[0] == '\\' && s[1] == '\\') {
        rootEnd = 2;
        while (rootEnd < length && s[rootEnd] != '\\') ++rootEnd;
        if (rootEnd < length) {
            ++rootEnd;
            while (rootEnd < length && s[rootEnd] != '\\') ++rootEnd;
        }
    } else {
        while (rootEnd < length && s[rootEnd] != '\\') ++rootEnd;
    }
    const bool firstIsDots = (rootEnd == 1 && s[0] == '.') || (rootEnd == 2 && s[0] == '.' && s[1] == '.');

    // The result keeps the shape root, then remaining "..", then ordinary
    // components; it is written over the text (it never grows).
    size_t w = rootEnd;
    size_t r = rootEnd;
    int ordinary = 0;
    int keptDotDots = 0;
    // On each pass r stands on a separator and the component is [start, end). With one leading
    // separator rootEnd is 0, so the first name is already handled here.
    while (r < length) {
        const size_t start = r + 1;
        size_t end = start;
        while (end < length && s[end] != '\\') ++end;
        const size_t n = end - start;
        const bool last = end >= length;
        if (n == 1 && s[start] == '.') {
            // removed with its separator
        } else if (n == 2 && s[start] == '.' && s[start + 1] == '.') {
            // A ".." is kept only while ordinary is 0, so the last component written is an
            // ordinary one and can be taken back. For 'C:\\a\\..\\b', w goes from 4 back to 2, and
            // 'b' is then written over 'a'.
            if (ordinary > 0) {
                while (w > rootEnd && s[w - 1] != '\\') --w;
                if (w > rootEnd) --w;
                --ordinary;
            } else if (keptDotDots > 0 || firstIsDots || last) {
                // For 'C:\\..\\..' the first ".." is dropped and the second, being last, is kept,
                // which gives 'C:\\..'.
                s[w++] = '\\';
                s[w++] = '.';
                s[w++] = '.';
                ++keptDotDots;
            }
        } else {
            s[w++] = '\\';
            // Source and target can overlap once something earlier was removed, hence memmove.
            memmove(s + w, s + start, n);
            w += n;
            ++ordinary;
        }
        r = end;
    }
    // With '\\a\\..' the ".." takes w back to 0, so the leading separator has to be put back.
    if (w == 0 && rooted) s[w++] = '\\';
    s[w] = 0;
}

RefString getDirPart(const char* text)
{
    RefString normal = normalizedPath(text);
    const char* s = normal.c_str();
    const char* cut = s ? strrchr(s, '\\') : nullptr;
    RefString result;
    // The cut points into normal, which must stay alive until the copy is made.
    if (cut) result.assignN(s, static_cast<size_t>(cut - s));
    return result;
}

RefString getFileNamePart(const char* text)
{
    RefString normal = normalizedPath(text);
    const char* s = normal.c_str();
    if (!s) return normal;
    const char* cut = strrchr(s, '\\');
    if (!cut) return normal;
    return RefString(cut + 1);
}

RefString getFileExtension(const char* text)
{
    // Searching only the name keeps a dot in a directory from counting: 'a.b\\c' has no extension.
    RefString name = getFileNamePart(text);
    const char* s = name.c_str();
    const char* dot = s ? strrchr(s, '.') : nullptr;
    if (!dot) return RefString();
    return RefString(dot + 1);
}

int convertSeparators(char* text, char separator)
{
    if (!text || !*text) return 0;
    if (separator == 0) separator = '\\';
    int changes = 0;
    for (char* p = text; *p; ++p) {
        // A character can count twice, once converted and once removed: 'a//b' with '\\' gives 2 +
        // 1 = 3.
        if (isSeparator(*p) && *p != separator) {
            *p = separator;
            ++changes;
        }
    }
    size_t w = 1;
    for (size_t r = 1; text[r]; ++r) {
        if (text[r] == separator && w >= 2 && text[w - 1] == separator) {
            ++changes;
            continue;
        }
        text[w++] = text[r];
    }
    text[w] = 0;
    return changes;
}

int toBackslashes(char* text)
{
    if (!text || !*text) return 0;
    int changes = trimWhitespace(text);
    // Conversion comes first because the next step looks only for '\\'.
    changes += convertSeparators(text, '\\');
    const int32_t squeezed = squeezeChar(text, '\\', " \t\n\v\f\r", true);
    if (squeezed > 0) changes += squeezed;
    changes += convertSeparators(text, '\\');
    return changes;
}

void collapseSeparators(char* text)
{
    if (!text) return;
    size_t w = 0;
    for (size_t r = 0; text[r]; ++r) {
        if (isSeparator(text[r]) && isSeparator(text[r + 1])) continue;
        text[w++] = text[r];
    }
    text[w] = 0;
}

void collapsePathSeparators(char* text)
{
    if (!text) return;
    // Starting at the second character keeps the first out of the collapsing, so one separator of
    // the remaining run joins it.
    collapseSeparators(isSeparator(text[0]) && isSeparator(text[1]) ? text + 1 : text);
}

void stripTrailingSeparators(char* buffer, int32_t size)
{
    int32_t length = terminatorWithin(buffer, size);
    if (length < 0) return;
    while (length > 1 && isSeparator(buffer[length - 1])) --length;
    buffer[length] = 0;
}

bool appendPath(char* buffer, const char* name, int32_t size)
{
    if (!name) return false;
    int32_t length = terminatorWithin(buffer, size);
    if (length < 0) return false;
    bool fitted = true;
    // With size 8, 'C:\\dir' and 'ab', the separator fills the last free place, no letter is
    // copied and the result is false.
    if (length > 0 && !isSeparator(buffer[length - 1]) && name[0]) {
        if (length < size - 1)
            buffer[length++] = '\\';
        else
            fitted = false;
    }
    // This also applies to an empty path, where '\\x' is stored as 'x'.
    if (isSeparator(name[0])) ++name;
    if (fitted) {
        while (*name && length < size - 1) buffer[length++] = *name++;
        fitted = *name == 0;
    }
    buffer[length] = 0;
    return fitted;
}

int formatBoundedV(char* buffer, int32_t size, const char* format, va_list arguments)
{
    if (!buffer || size <= 0) return 0;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    const int length = vsnprintf(buffer, static_cast<size_t>(size), format, arguments);
    // vsnprintf returns the length the whole text needs, so a result equal to size already means a
    // cut: 'abcd' needs a size of 5.
    if (length < 0 || length >= size) {
        buffer[size - 1] = 0;
        return -1;
    }
    return length;
}

int formatBounded(char* buffer, int32_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = formatBoundedV(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

int zeroMemory(void* buffer, size_t size)
{
    if (buffer && size > 0) memset(buffer, 0, size);
    return 0;
}
