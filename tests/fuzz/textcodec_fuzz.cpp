// The text codec: every byte string without NUL comes back unchanged from
// UTF-8 -> UTF-16 -> UTF-8 (invalid bytes travel as escapes); a count-only
// call gives the length that a conversion writes; a bounded conversion
// writes a prefix of the whole one; no UTF-16 text turns into a NUL, "/" or
// "\\" byte it did not hold; and integers come back from their text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/TextCodec.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Asks for the length with no buffer, then converts into a buffer of exactly that many units plus
// one, so a wrong count shows up either in the return value or in the missing terminator. The
// counts leave the terminator out.
std::u16string toUtf16(const std::string& text)
{
    int32_t needed = utf8ToUtf16(text.c_str(), nullptr, 0);
    FUZZ_CHECK(needed >= 0, "negative length");
    // The fill is not zero, so a zero found at index needed must have been written by the
    // conversion.
    std::vector<WChar16> units(static_cast<size_t>(needed) + 1, 0xFFFF);
    int32_t written = utf8ToUtf16(text.c_str(), units.data(), needed + 1);
    FUZZ_CHECK(written == needed, "count-only length differs from the written one: " + fuzzQuote(text));
    FUZZ_CHECK(units[static_cast<size_t>(needed)] == 0, "no terminator");
    std::u16string result(units.data(), static_cast<size_t>(needed));
    FUZZ_CHECK(result.find(char16_t(0)) == std::u16string::npos, "a NUL unit inside " + fuzzQuote(text));
    return result;
}

// The way back, checked like toUtf16. Callers pass text without zero units, because c_str() hands
// over a plain terminated text and a zero unit would end it early.
std::string toUtf8(const std::u16string& text)
{
    int32_t needed = utf16ToUtf8(text.c_str(), nullptr, 0);
    FUZZ_CHECK(needed >= 0, "negative length");
    std::vector<char> bytes(static_cast<size_t>(needed) + 1, '\x7f');
    int32_t written = utf16ToUtf8(text.c_str(), bytes.data(), needed + 1);
    FUZZ_CHECK(written == needed, "count-only length differs from the written one");
    FUZZ_CHECK(bytes[static_cast<size_t>(needed)] == 0, "no terminator");
    std::string result(bytes.data(), static_cast<size_t>(needed));
    FUZZ_CHECK(result.find('\0') == std::string::npos, "a NUL byte from a text without NUL");
    return result;
}

// The full conversion comes first: its result is the reference that both bounded conversions are
// compared with.
void checkRoundTrip(const std::string& text, int32_t capacity)
{
    std::u16string wide = toUtf16(text);
    std::string back = toUtf8(wide);
    FUZZ_CHECK(back == text, "UTF-8 -> UTF-16 -> UTF-8 changed " + fuzzQuote(text) + " into " + fuzzQuote(back));

    // A bounded conversion writes a prefix of the whole one, terminated
    // when there is room, and never a unit beyond the capacity.
    if (capacity > static_cast<int32_t>(wide.size()) + 1) capacity = static_cast<int32_t>(wide.size()) + 1;
    // Eight units behind the capacity stay as guards; the converter is told only about the
    // capacity, which may be 0.
    std::vector<WChar16> units(static_cast<size_t>(capacity) + 8, 0xFFFF);
    int32_t written = utf8ToUtf16(text.c_str(), units.data(), capacity);
    FUZZ_CHECK(written >= 0 && written <= capacity, "bounded conversion beyond its capacity");
    FUZZ_CHECK(wide.compare(0, static_cast<size_t>(written), units.data(), static_cast<size_t>(written)) == 0,
               "bounded conversion is not a prefix");
    // The UTF-16 direction may fill the buffer to the last unit and then leaves out the
    // terminator: with capacity 3, a result of 3 is accepted without one, a result of 2 needs a
    // zero at index 2.
    if (written < capacity) FUZZ_CHECK(units[static_cast<size_t>(written)] == 0, "bounded conversion not terminated");
    for (size_t i = static_cast<size_t>(capacity); i < units.size(); ++i)
        FUZZ_CHECK(units[i] == 0xFFFF, "a unit written beyond the capacity");

    std::vector<char> bytes(static_cast<size_t>(capacity) + 8, '\x7f');
    written = utf16ToUtf8(wide.c_str(), bytes.data(), capacity);
    // The UTF-8 direction is stricter and keeps a byte for the terminator: capacity 3 allows at
    // most 2 bytes of text. With capacity 0 the only accepted result is 0.
    FUZZ_CHECK(written >= 0 && written < (capacity > 0 ? capacity : 1), "bounded conversion beyond its capacity");
    // Comparing with the original text is valid because the round trip above has already shown
    // that the whole conversion equals it.
    FUZZ_CHECK(text.compare(0, static_cast<size_t>(written), bytes.data(), static_cast<size_t>(written)) == 0,
               "bounded conversion is not a prefix");
    if (capacity > 0) FUZZ_CHECK(bytes[static_cast<size_t>(written)] == 0, "bounded conversion not terminated");
    for (size_t i = static_cast<size_t>(capacity); i < bytes.size(); ++i)
        FUZZ_CHECK(bytes[i] == '\x7f', "a byte written beyond the capacity");
}

// These 128 code points lie above 0xFFFF, so in UTF-16 each one is a surrogate pair; 0x100080 is
// 0xDBC0 0xDC80.
bool isEscapeCodePoint(uint32_t cp)
{
    return cp >= 0x100080 && cp <= 0x1000FF;
}

// Any UTF-16 text: the UTF-8 form holds "/", "\\" only where the text did
// and no NUL; a text of whole characters outside the escape range comes
// back unchanged.
void checkWideText(const std::u16string& wide)
{
    std::string narrow = toUtf8(wide);
    size_t wideSeparators = 0, narrowSeparators = 0;
    // Each comparison adds 0 or 1. Totals are compared instead of positions, since one unit can
    // become several bytes and the indexes drift apart.
    for (char16_t u : wide) wideSeparators += u == u'/' || u == u'\\';
    for (char c : narrow) narrowSeparators += c == '/' || c == '\\';
    FUZZ_CHECK(wideSeparators == narrowSeparators, "separators appeared or vanished: " + fuzzQuote(narrow));

    // Decides whether the exact round trip may be demanded. The scan stops at the first unit that
    // rules it out.
    bool wellFormed = true;
    for (size_t i = 0; i < wide.size() && wellFormed; ++i) {
        uint32_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // Joins the halves: 0xDBC0 0xDC80 gives 0x10000 + (0x3C0 << 10) + 0x80 = 0x100080, an
            // escape, so this text need not come back unchanged.
            uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            wellFormed = !isEscapeCodePoint(cp);
            // Steps over the low half, which the next turn would otherwise take for a lone
            // surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner, including a high one at the very end, is no
            // character.
            wellFormed = false;
        }
    }
    if (wellFormed) FUZZ_CHECK(toUtf16(narrow) == wide, "UTF-16 -> UTF-8 -> UTF-16 changed a well-formed text");
}

// Draws its values from the provider in a fixed order; changing the order gives saved inputs
// another meaning.
void checkIntegers(FuzzedDataProvider& input)
{
    int64_t value = input.ConsumeIntegral<int64_t>();
    // Keeps the low 32 bits, so one drawn number serves both widths: 0x100000005 becomes 5.
    int32_t value32 = static_cast<int32_t>(value);
    // Room for the longest text used here: 64 binary digits and a terminator take 65 bytes.
    char text[80];
    int32ToText(value32, text, 10, sizeof(text));
    FUZZ_CHECK(parseIntLoose(text) == value32, std::string("decimal text does not read back: ") + text);
    int64ToText(value, text, 10, sizeof(text));
    FUZZ_CHECK(strtoll(text, nullptr, 10) == value, std::string("64-bit decimal text: ") + text);

    // 0, 1 and 17 are drawn as well, to reach the refusal of a radix outside 2..16.
    int radix = input.ConsumeIntegralInRange<int>(0, 17);
    int32_t size = input.ConsumeIntegralInRange<int32_t>(0, 70);
    char bounded[80];
    memset(bounded, '\x7f', sizeof(bounded));
    uint64ToText(static_cast<uint64_t>(value), bounded, radix, size);
    if (size > 0) {
        // The search is bounded because a missing terminator is one of the failures looked for;
        // the length is then 80 and fails the next check.
        size_t length = strnlen(bounded, sizeof(bounded));
        FUZZ_CHECK(length < static_cast<size_t>(size), "integer text beyond its buffer");
        if (radix < 2 || radix > 16) {
            FUZZ_CHECK(length == 0, "a radix outside 2..16 wrote digits");
        } else if (length > 0) {
            // The lowest digits of the number.
            char full[80];
            uint64ToText(static_cast<uint64_t>(value), full, radix, sizeof(full));
            size_t fullLength = strlen(full);
            // A cut text must be the tail of the full one. For 12345 in radix 10 and size 4, at
            // most three digits fit, and "345" equals the full text from offset 5 - 3 = 2.
            FUZZ_CHECK(fullLength >= length && strcmp(full + fullLength - length, bounded) == 0,
                       std::string("cut integer text keeps other digits: ") + bounded + " of " + full);
            // The number is taken as unsigned, so -1 has to read back as the largest 64-bit value.
            FUZZ_CHECK(strtoull(full, nullptr, radix) == static_cast<uint64_t>(value),
                       std::string("integer text does not read back: ") + full);
        }
    } else {
        FUZZ_CHECK(bounded[0] == '\x7f', "a buffer of size 0 was written");
    }

    std::string loose = input.ConsumeRandomLengthString(24);
    // There is no expected value for arbitrary text, so the result is dropped; the call only has
    // to return.
    parseIntLoose(loose.c_str());
}

}  // namespace

// Reads the same bytes three times, as UTF-8 text, as UTF-16 units and as drawn values, so each
// input exercises all three checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The whole input as one text (NUL bytes cannot be part of a C text).
    std::string text(reinterpret_cast<const char*>(data), size);
    // Removing the NUL bytes instead of cutting at the first keeps the rest of the input in the
    // test.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    // The capacity follows the raw input size and lies in 0..96: 100 bytes give 3, which usually
    // cuts the text.
    checkRoundTrip(text, static_cast<int32_t>(size % 97));

    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2) {
        // Low byte first, whatever the machine's byte order: 0x2F 0x00 is "/". An odd last byte is
        // ignored.
        char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // A zero unit would end the text at the converter, so it is left out.
        if (unit) wide += unit;
    }
    checkWideText(wide);

    FuzzedDataProvider input(data, size);
    checkIntegers(input);
    return 0;
}
