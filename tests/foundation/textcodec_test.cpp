/*
 * Checks the conversion between UTF-8 and UTF-16 and the helpers that turn integers into text and
 * back. Bytes that are not valid UTF-8 become escape code points in UTF-16 and return to the same
 * bytes, so arbitrary byte strings survive the round trip. Tables fix the exact results and the
 * behaviour at tight capacities, while seeded random inputs test the round trips in both
 * directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/TextCodec.h"

namespace {

typedef std::u16string Units;

Units toUtf16(const std::string& bytes, int32_t capacity = 256)
{
    // The extra unit leaves room for a terminator beyond the stated capacity, and the 0x7777
    // filling keeps unwritten units from looking like one.
    std::vector<WChar16> out(static_cast<size_t>(capacity) + 1, 0x7777);
    int32_t n = utf8ToUtf16(bytes.c_str(), out.data(), capacity);
    // With a null output the function only counts, and that count must equal the units really
    // written. This holds only while the capacity is large enough for the whole text. EXPECT is
    // used because an ASSERT cannot return from a function with a result.
    EXPECT_EQ(n, utf8ToUtf16(bytes.c_str(), nullptr, 0)) << "count differs from conversion";
    return Units(out.data(), static_cast<size_t>(n));
}

std::string toUtf8(const Units& units, int32_t capacity = 1024)
{
    std::vector<char> out(static_cast<size_t>(capacity) + 1, '#');
    int32_t n = utf16ToUtf8(units.c_str(), out.data(), capacity);
    return std::string(out.data(), static_cast<size_t>(n));
}

TEST(TextCodec, Utf8ToUtf16)
{
    // A byte that cannot be decoded becomes U+100000 plus its value, written as the pair DBC0,
    // DC00 + byte: FF gives DBC0 DCFF. In a broken sequence each byte is escaped on its own, while
    // a valid 'A' after it is kept as it is.
    struct Case {
        const char* name;
        std::string bytes;
        Units units;
    } cases[] = {
        {"ascii", "Az", u"Az"},
        {"bad byte", "\x41\xFF\x42", {0x41, 0xDBC0, 0xDCFF, 0x42}},
        {"overlong C0 80", "\xC0\x80", {0xDBC0, 0xDCC0, 0xDBC0, 0xDC80}},
        {"overlong slash", "\xE0\x80\xAF", {0xDBC0, 0xDCE0, 0xDBC0, 0xDC80, 0xDBC0, 0xDCAF}},
        {"two bytes", "\xC3\xA9", {0x00E9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"largest", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {0xDBC0, 0xDCF4, 0xDBC0, 0xDC90, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        {"broken sequence", "\xE2\x82\x41", {0xDBC0, 0xDCE2, 0xDBC0, 0xDC82, 0x41}},
        {"cut by the end", "\xF0\x9F", {0xDBC0, 0xDCF0, 0xDBC0, 0xDC9F}},
        {"lone continuation", "\x80", {0xDBC0, 0xDC80}},
        {"five-byte form",
         "\xF8\x88\x80\x80\x80",
         {0xDBC0, 0xDCF8, 0xDBC0, 0xDC88, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80, 0xDBC0, 0xDC80}},
        // A genuine encoding of an escape code point is escaped byte by byte.
        {"escape range", "\xF4\x80\x83\xBF", {0xDBC0, 0xDCF4, 0xDBC0, 0xDC80, 0xDBC0, 0xDC83, 0xDBC0, 0xDCBF}},
        // U+100000..U+10007F are never escapes, so they are ordinary characters.
        {"below escapes", "\xF4\x80\x80\x80", {0xDBC0, 0xDC00}},
        {"encoded lone surrogate", "\xED\xA0\x80", {0xD800}},
        // An encoded surrogate pair: its low half is escaped, so that the
        // halves do not join into one character in UTF-16.
        {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDBC0, 0xDCED, 0xDBC0, 0xDCB8, 0xDBC0, 0xDC80}},
        {"empty", "", Units()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf16(c.bytes), c.units) << c.name;
    }
    EXPECT_EQ(utf8ToUtf16(nullptr, nullptr, 0), 0);
}

TEST(TextCodec, Utf8ToUtf16StopsAtTheCapacity)
{
    WChar16 out[8];
    // Refilling before each call keeps a terminator written by an earlier call from satisfying a
    // later check.
    auto fill = [&out] {
        for (WChar16& u : out) {
            u = 0x7777;
        }
    };
    fill();  // a pair needs both halves and one more unit
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80", out, 2), 0);
    EXPECT_EQ(out[0], 0);
    fill();
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80", out, 3), 2);
    EXPECT_EQ(out[2], 0);
    fill();  // single units fill the buffer; no room is left for the terminator
    EXPECT_EQ(utf8ToUtf16("ABC", out, 2), 2);
    EXPECT_EQ(out[2], 0x7777);
    fill();
    EXPECT_EQ(utf8ToUtf16("A\xFF", out, 3), 1);  // the escape pair does not fit
    EXPECT_EQ(out[0], u'A');
    EXPECT_EQ(out[1], 0);
    fill();
    // With capacity 0 nothing is written, not even a terminator.
    EXPECT_EQ(utf8ToUtf16("A", out, 0), 0);
    EXPECT_EQ(out[0], 0x7777);
}

TEST(TextCodec, Utf16ToUtf8)
{
    // An escape pair shrinks back to its single byte. A surrogate without a partner is encoded as
    // three bytes, and in "high then high" only the second high surrogate joins the low one.
    struct Case {
        const char* name;
        Units units;
        std::string bytes;
    } cases[] = {
        {"escapes", {0x41, 0xDBC0, 0xDCFF, 0x42}, "\x41\xFF\x42"},
        {"lone high surrogate", {0xD800}, "\xED\xA0\x80"},
        {"two low surrogates", {0xDC00, 0xDC00}, "\xED\xB0\x80\xED\xB0\x80"},
        {"high then high", {0xD800, 0xD83D, 0xDE00}, "\xED\xA0\x80\xF0\x9F\x98\x80"},
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"two bytes", {0x7F, 0x80, 0x7FF}, "\x7F\xC2\x80\xDF\xBF"},
        {"three bytes", {0x800, 0xFFFF}, "\xE0\xA0\x80\xEF\xBF\xBF"},
        {"below escapes", {0xDBC0, 0xDC00, 0xDBC0, 0xDC5C}, "\xF4\x80\x80\x80\xF4\x80\x81\x9C"},
        {"first escape", {0xDBC0, 0xDC80}, "\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.units), c.bytes) << c.name;
        EXPECT_EQ(utf16ToUtf8(c.units.c_str(), nullptr, 0), static_cast<int32_t>(c.bytes.size())) << c.name;
    }
    EXPECT_EQ(utf16ToUtf8(nullptr, nullptr, 0), 0);
}

TEST(TextCodec, Utf16ToUtf8NeedsRoomForOneMoreByte)
{
    // A character is written only if one byte is left after it for the terminator, and it is never
    // split. 'A' plus U+20AC needs 1 + 3 + 1 = 5 bytes, so with capacity 4 only the 'A' is
    // written.
    struct Case {
        Units units;
        int32_t capacity;
        std::string bytes;
    } cases[] = {
        {u"AB", 2, "A"},
        {u"AB", 3, "AB"},
        {u"A", 1, ""},
        {{0xD83D, 0xDE00}, 4, ""},
        {{0xD83D, 0xDE00}, 5, "\xF0\x9F\x98\x80"},
        {{0x41, 0x20AC}, 4, "A"},
    };
    for (const Case& c : cases) {
        char out[16];
        memset(out, '#', sizeof out);
        int32_t n = utf16ToUtf8(c.units.c_str(), out, c.capacity);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << c.capacity;
        EXPECT_EQ(out[n], '\0') << c.capacity;
    }
    char untouched = '#';
    EXPECT_EQ(utf16ToUtf8(u"A", &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

// Any byte string survives UTF-8 -> UTF-16 -> UTF-8. The strings mix random
// bytes with pieces of valid and nearly valid sequences so that every path of
// the decoder is taken.
TEST(TextCodec, AnyByteStringRoundTrips)
{
    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {
        "a",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xED\xA0\xBD",
        "\xED\xB8\x80",
        "\xED\xAF\x80",
        "\xED\xB3\xBF",
        "\xF4\x80\x80\x80",
        "\xF4\x80\x83\xBF",
        "\xC0\x80",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
    };
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        // At most 11 parts of up to 5 bytes give 55 bytes, and even if each were escaped that
        // makes 110 units. The capacities used below therefore never cut the text.
        int parts = static_cast<int>(rng() % 12);
        for (int i = 0; i < parts; ++i) {
            if (rng() % 2) {
                bytes += pieces[rng() % pieces.size()];
            } else {
                // Values run from 1 to 255; a zero byte would end the text early.
                bytes += static_cast<char>(1 + rng() % 255);
            }
        }
        Units units = toUtf16(bytes, 1024);
        ASSERT_EQ(toUtf8(units, 4096), bytes) << round;
    }
}

// UTF-16 from the system, lone surrogates included, survives
// UTF-16 -> UTF-8 -> UTF-16, apart from the escape code points themselves.
TEST(TextCodec, Utf16WithoutEscapesRoundTrips)
{
    std::mt19937 rng(54321);
    const WChar16 interesting[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF, 0xDBC0};
    for (int round = 0; round < 20000; ++round) {
        Units units;
        int count = static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) {
            // The modulus 11 equals the number of entries in the table. The other branch yields 1
            // to FFFF, never the terminator 0.
            WChar16 u = rng() % 2 ? interesting[rng() % 11] : static_cast<WChar16>(1 + rng() % 0xFFFF);
            // DBC0 followed by DC80 to DCFF would turn into one raw byte, which need not decode to
            // the same pair. DC7F lies just below that range and forms an ordinary character.
            if (!units.empty() && units.back() == 0xDBC0 && u >= 0xDC80 && u <= 0xDCFF) {
                u = 0xDC7F;  // would form an escape code point
            }
            units += u;
        }
        std::string bytes = toUtf8(units, 4096);
        ASSERT_EQ(toUtf16(bytes, 1024), units) << round;
    }
}

TEST(TextCodec, IntegerToText)
{
    // Only radix 10 shows a sign; other radixes print the magnitude, so -255 is "FF". Digits are
    // kept from the right when space is short: size 3 leaves two digits of 12345, "45". A radix of
    // 1, 17 or 36 gives an empty text.
    struct Case {
        int64_t value;
        int radix;
        int32_t size;
        const char* expected;
    } cases[] = {
        {-255, 16, 16, "FF"},
        {-255, 10, 16, "-255"},
        {-255, 10, 4, "255"},  // no room left for the sign
        {12345, 10, 3, "45"},
        {255, 2, 16, "11111111"},
        {0, 10, 2, "0"},
        {0, 10, 1, ""},
        {42, 1, 16, ""},
        {42, 17, 16, ""},
        {INT64_MIN, 10, 32, "-9223372036854775808"},
        {INT64_MIN, 16, 32, "8000000000000000"},
        {INT64_MAX, 36, 32, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        EXPECT_STREQ(int64ToText(c.value, buffer, c.radix, c.size), c.expected) << c.value << " r" << c.radix;
    }
    char buffer[32];
    EXPECT_STREQ(int32ToText(-255, buffer, 16, 32), "FF");
    EXPECT_STREQ(int32ToText(-255, buffer, 10, 32), "-255");
    EXPECT_STREQ(int32ToText(12345, buffer, 10, 3), "45");
    EXPECT_STREQ(int32ToText(INT32_MIN, buffer, 16, 32), "80000000");
    // The magnitude is printed, not the two's complement pattern, so -1 is "1" and not "FFFFFFFF".
    EXPECT_STREQ(int32ToText(-1, buffer, 16, 32), "1");
    EXPECT_STREQ(uint64ToText(UINT64_MAX, buffer, 16, 32), "FFFFFFFFFFFFFFFF");
    EXPECT_STREQ(uint64ToText(UINT64_MAX, buffer, 10, 32), "18446744073709551615");
    buffer[0] = '#';
    // With size 0 the buffer is returned but not touched.
    EXPECT_EQ(int64ToText(5, buffer, 10, 0), buffer);
    EXPECT_EQ(buffer[0], '#');
}

TEST(TextCodec, ParseIntLoose)
{
    // Leading whitespace is skipped, but anything after the digits makes the result 0, which
    // cannot be told apart from a real zero. "-+5" is read as 5, while "+-5" gives 0. Large values
    // wrap: 4294967297 is 2^32 + 1 and yields 1.
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"  -17", -17},
        {"+5", 5},
        {"-+5", 5},
        {" 7 ", 0},
        {"12a", 0},
        {"", 0},
        {"-", 0},
        {"--5", 0},
        {"+-5", 0},
        {"0042", 42},
        {"\t\n\v\f\r9", 9},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},  // wraps in 32 bits
        {"4294967297", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseIntLoose(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(parseIntLoose(nullptr), 0);
}

}  // namespace
