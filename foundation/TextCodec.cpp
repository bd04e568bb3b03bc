#include "foundation/TextCodec.h"

namespace {

// Code points that carry a single byte through UTF-16. Only bytes 0x80..0xFF
// can ever be invalid UTF-8 (a byte below 0x80 is always a character of its
// own), so only U+100080..U+1000FF are used as escapes. U+100000..U+10007F
// stay ordinary characters: mapping them to ASCII bytes would let a name from
// the system turn into a terminator or a path separator.
const uint32_t escapeBase = 0x100000;
const uint32_t escapeFirst = 0x100080;
const uint32_t escapeLast = 0x1000FF;

bool isEscape(uint32_t cp)
{
    return cp >= escapeFirst && cp <= escapeLast;
}

bool isHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one UTF-8 sequence at p (p[0] >= 0x80). Returns the number of
// bytes it consists of and sets *cp, or returns 0 with *consumed set to the
// number of bytes (from the lead on) that are to be escaped one by one.
int decodeSequence(const unsigned char* p, uint32_t* cp, int* consumed)
{
    static const uint64_t largestShorter[] = {0, 127, 2047, 65535, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF, 0xFFFFFFFFFull};
    unsigned lead = p[0];
    int following = 0;
    for (unsigned bit = 0x40; bit && (lead & bit); bit >>= 1) {
        ++following;
    }
    if (following == 0) {  // 0x80..0xBF: a continuation byte without lead
        *consumed = 1;
        return 0;
    }
    uint64_t value = lead & (0x3Fu >> following);
    int i = 1;
    for (; i <= following; ++i) {
        if ((p[i] & 0xC0) != 0x80) {  // also stops at the terminator
            *consumed = i;
            return 0;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value <= largestShorter[following] || value > 0x10FFFF || isEscape(static_cast<uint32_t>(value))) {
        *consumed = i;
        return 0;
    }
    *cp = static_cast<uint32_t>(value);
    return i;
}

}  // namespace

int32_t utf8ToUtf16(const char* text, WChar16* output, int32_t capacity)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    int32_t n = 0;
    // Each step emits one unit or one pair; false ends the conversion.
    auto emitUnit = [&](uint32_t unit) {
        if (output) {
            if (n + 1 > capacity) {
                return false;
            }
            output[n] = static_cast<WChar16>(unit);
        }
        ++n;
        return true;
    };
    auto emitPair = [&](uint32_t cp) {
        uint32_t v = cp - 0x10000;
        if (output) {
            if (n + 3 > capacity) {  // both halves and one more unit
                return false;
            }
            output[n] = static_cast<WChar16>(0xD800 + (v >> 10));
            output[n + 1] = static_cast<WChar16>(0xDC00 + (v & 0x3FF));
        }
        n += 2;
        return true;
    };

    bool running = true;
    bool previousWasHigh = false;  // the last unit came from an encoded high surrogate
    while (running && *p) {
        if (*p < 0x80) {
            running = emitUnit(*p);
            ++p;
            previousWasHigh = false;
            continue;
        }
        uint32_t cp = 0;
        int consumed = 0;
        int length = decodeSequence(p, &cp, &consumed);
        if (length > 0 && previousWasHigh && isLowSurrogate(cp)) {
            // An encoded surrogate pair (not valid UTF-8): in UTF-16 the two
            // halves would join into one character and come back as a
            // different byte string, so the low half is escaped instead.
            length = 0;
            consumed = 3;
        }
        if (length > 0) {
            running = cp > 0xFFFF ? emitPair(cp) : emitUnit(cp);
            p += length;
            previousWasHigh = isHighSurrogate(cp);
            continue;
        }
        for (int i = 0; running && i < consumed; ++i) {
            running = emitPair(escapeBase + p[i]);
        }
        p += consumed;
        previousWasHigh = false;
    }
    if (output && n < capacity) {
        output[n] = 0;
    }
    return n;
}

int32_t utf16ToUtf8(const WChar16* text, char* output, int32_t capacity)
{
    static const WChar16 empty[1] = {0};
    const WChar16* p = text ? text : empty;
    int32_t n = 0;
    while (*p) {
        uint32_t cp = *p;
        int units = 1;
        if (isHighSurrogate(cp) && isLowSurrogate(p[1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            units = 2;
        }
        unsigned char bytes[4];
        int length;
        if (cp <= 0x7F) {
            bytes[0] = static_cast<unsigned char>(cp);
            length = 1;
        } else if (isEscape(cp)) {
            bytes[0] = static_cast<unsigned char>(cp - escapeBase);
            length = 1;
        } else if (cp <= 0x7FF) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            length = 2;
        } else if (cp <= 0xFFFF) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            length = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            length = 4;
        }
        if (output) {
            if (n + length + 1 > capacity) {  // the sequence and one more byte
                break;
            }
            for (int i = 0; i < length; ++i) {
                output[n + i] = static_cast<char>(bytes[i]);
            }
        }
        n += length;
        p += units;
    }
    if (output && n < capacity) {
        output[n] = '\0';
    }
    return n;
}

namespace {

const char digitChars[] = "0123456789ABCDEF";

char* magnitudeToText(uint64_t magnitude, bool negative, char* buffer, int radix, int32_t size)
{
    if (!buffer || size <= 0) {
        return buffer;
    }
    if (radix < 2 || radix > 16) {
        buffer[0] = '\0';
        return buffer;
    }
    if (magnitude == 0) {
        if (size >= 2) {
            buffer[0] = '0';
            buffer[1] = '\0';
        } else {
            buffer[0] = '\0';
        }
        return buffer;
    }
    int32_t i = 0;
    while (magnitude && i < size - 1) {
        buffer[i++] = digitChars[magnitude % static_cast<unsigned>(radix)];
        magnitude /= static_cast<unsigned>(radix);
    }
    if (negative && radix == 10 && i < size - 1) {
        buffer[i++] = '-';
    }
    for (int32_t a = 0, b = i - 1; a < b; ++a, --b) {
        char t = buffer[a];
        buffer[a] = buffer[b];
        buffer[b] = t;
    }
    buffer[i] = '\0';
    return buffer;
}

}  // namespace

char* int64ToText(int64_t value, char* buffer, int radix, int32_t size)
{
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN is exact.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return magnitudeToText(magnitude, value < 0, buffer, radix, size);
}

char* int32ToText(int32_t value, char* buffer, int radix, int32_t size)
{
    return int64ToText(value, buffer, radix, size);
}

char* uint64ToText(uint64_t value, char* buffer, int radix, int32_t size)
{
    return magnitudeToText(value, false, buffer, radix, size);
}

int32_t parseIntLoose(const char* text)
{
    if (!text) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p == '+') {
        negative = false;
        ++p;
    }
    uint32_t value = 0;  // unsigned: wraps without undefined behaviour
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}
