/*
 * Checks byte sets, the ranges they are built from and the text test that uses them. Ranges are
 * judged by counting members over all 256 byte values and by probing their ends, and the text test
 * by a table of modes. Range ends count as signed bytes, so a range can run through 255 and on to
 * 0.
 */
#include <gtest/gtest.h>

#include "foundation/CharSet.h"

namespace {

int members(const CharSet& set)
{
    int n = 0;
    // c is an int because an unsigned char would wrap from 255 to 0 and the loop would never end.
    for (int c = 0; c < 256; ++c) n += set.contains(static_cast<unsigned char>(c));
    return n;
}

}  // namespace

TEST(CharSet, FromRangeTakesEndsAsSignedBytes)
{
    // The ends may come in either order.
    EXPECT_EQ(CharSet::fromRange(126, 32), CharSet::fromRange(32, 126));

    struct Case {
        int a, b;
        int first, last;  // contiguous run of byte values expected (mod 256)
        int count;
    };
    // The count is the signed distance plus one: 32..126 gives 95, and 0x80..0xFF is -128..-1 and
    // gives 128.
    const Case cases[] = {
        {'a', 'a', 'a', 'a', 1},       {32, 126, 32, 126, 95},
        {0x80, 0xFF, 0x80, 0xFF, 128},  // both ends negative as signed bytes
        {-128, 127, 0, 255, 256},       // the full set
        {0xFF, 0x01, 0xFF, 0x01, 3},    // -1..1: 255, 0, 1
    };
    for (const Case& c : cases) {
        CharSet set = CharSet::fromRange(c.a, c.b);
        EXPECT_EQ(members(set), c.count) << c.a << ".." << c.b;
        // The count alone would accept another set of the same size; the two ends tie it to the
        // right place.
        EXPECT_TRUE(set.contains(static_cast<unsigned char>(c.first))) << c.a << ".." << c.b;
        EXPECT_TRUE(set.contains(static_cast<unsigned char>(c.last))) << c.a << ".." << c.b;
    }
    // 32 and 200 (= -56): the range runs from 200 up through 255 and 0 to 32.
    CharSet wrapped = CharSet::fromRange(32, 200);
    EXPECT_TRUE(wrapped.contains(200));
    EXPECT_TRUE(wrapped.contains(0));
    EXPECT_TRUE(wrapped.contains(32));
    EXPECT_FALSE(wrapped.contains(33));
    // 199 reads as -57, one below the lower end -56, just as 33 is one above the upper end.
    EXPECT_FALSE(wrapped.contains(199));
}

TEST(CharSet, TestCharSetModes)
{
    const CharSet empty;
    const CharSet ab = CharSet::fromChars("ab");
    struct Case {
        const char* text;
        const CharSet* set;
        // 0: some character is in the set; 1: every member of the set occurs in the text; 2: no
        // character is in the set; 3: all characters are in the set. Other values give false.
        int mode;
        bool expected;
    };
    const Case cases[] = {
        // The empty text: no character of any set, only characters of any set.
        {"", &ab, 0, false},     {"", &ab, 1, false},      {"", &ab, 2, true},    {"", &ab, 3, true},
        {"", &empty, 0, false},  {"", &empty, 1, true},    {"", &empty, 2, true}, {"", &empty, 3, true},
        {nullptr, &ab, 2, true}, {nullptr, &ab, 0, false}, {"xbx", &ab, 0, true}, {"xyz", &ab, 0, false},
        {"bca", &ab, 1, true},   {"bcb", &ab, 1, false},   {"xyz", &ab, 2, true}, {"xaz", &ab, 2, false},
        {"abba", &ab, 3, true},  {"abc", &ab, 3, false},   {"ab", &ab, 4, false}, {"ab", &ab, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testCharSet(c.text, *c.set, c.mode), c.expected)
            << '"' << (c.text ? c.text : "(null)") << "\" mode " << c.mode;

    // The byte 0 of a set never has to occur in a text.
    CharSet withNul = ab;
    withNul.add(0);
    EXPECT_TRUE(testCharSet("ab", withNul, 1));
}

TEST(CharSet, SharedSets)
{
    CharSet printable = printableChars();
    // 32..126 gives 95 and 0x80..0xFF gives 128; the control characters and 0x7F stay out.
    EXPECT_EQ(members(printable), 95 + 128);
    EXPECT_TRUE(printable.contains(' '));
    EXPECT_TRUE(printable.contains('~'));
    EXPECT_TRUE(printable.contains(0x80));
    EXPECT_TRUE(printable.contains(0xFF));
    EXPECT_FALSE(printable.contains(0x1F));
    EXPECT_FALSE(printable.contains(0x7F));

    EXPECT_EQ(whitespaceChars(), CharSet::fromChars(" \t\n\r\v\f"));
    EXPECT_EQ(members(whitespaceChars()), 6);
}
