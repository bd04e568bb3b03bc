/*
 * Checks string helpers for sorting, comparing, strict number parsing, splitting, key/value
 * parsing, in-place editing and replacing. Fixed inputs go through each helper and are compared
 * with literal results; the two sorts are also run on seeded random data. Small converters turn
 * the project's arrays and strings into standard containers and show a null string as "<null>", so
 * that null and empty text stay distinct in a comparison. Output variables and lists are often
 * filled with stale values first, which shows whether a call replaces, extends or leaves them. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "foundation/StringUtils.h"

namespace {

// The list as texts, "<null>" for a null string.
std::vector<std::string> texts(const RefStringArray& list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i)
        out.push_back(list.elements[i].c_str() ? list.elements[i].c_str() : "<null>");
    return out;
}

// A std::string must not be built from a null pointer, so null gets a visible marker of its own.
// An empty text still comes back as "".
std::string orNull(const RefString& s)
{
    return s.c_str() ? s.c_str() : "<null>";
}

std::vector<int32_t> ints(const IntArray& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}

}  // namespace

TEST(SortRefStrings, SignedByteOrderWithNullFirst)
{
    RefString items[] = {RefString("b"), RefString(), RefString("B"), RefString("a")};
    // Both bounds are inclusive: four items are sorted as 0 to 3.
    sortRefStrings(items, 0, 3);
    EXPECT_EQ(items[0].c_str(), nullptr);
    EXPECT_STREQ(items[1].c_str(), "B");
    EXPECT_STREQ(items[2].c_str(), "a");
    EXPECT_STREQ(items[3].c_str(), "b");

    // Bytes above 127 come before ASCII and before the end of a text (the
    // terminator counts as 0).
    RefString more[] = {RefString("ab"),       RefString("A"),     RefString("a"),
                        RefString("\xC3\xA9"), RefString("a\xC3"), RefString("")};
    sortRefStrings(more, 0, 5);
    // The byte C3 is -61 as a signed char, which puts it below the terminator's 0. Hence
    // "\xC3\xA9" sorts before "", and "a\xC3" before "a": after the equal 'a', -61 is compared
    // with 0.
    const char* expected[] = {"\xC3\xA9", "", "A", "a\xC3", "a", "ab"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(more[i].c_str(), expected[i]) << i;
    EXPECT_LT(compareRefStrings(RefString(), RefString("")), 0);
    EXPECT_EQ(compareRefStrings(RefString(), RefString()), 0);
}

TEST(SortRefStrings, RandomRangesMatchAReferenceSort)
{
    // The fixed seed gives the same inputs on each run, so a failing size can be reproduced.
    std::mt19937 rng(99);
    for (int size : {1, 2, 9, 10, 11, 57, 300}) {
        for (int round = 0; round < 5; ++round) {
            std::vector<RefString> items;
            for (int i = 0; i < size; ++i) {
                // About one item in ten is null, so that nulls are mixed in with real texts in the
                // larger ranges.
                if (rng() % 10 == 0) {
                    items.emplace_back();
                    continue;
                }
                std::string t;
                int length = int(rng() % 4);
                // The index runs from 0 to 4 and never reaches the literal's terminator. Texts of
                // at most three characters from five letters repeat often, which gives the sort
                // many equal keys.
                for (int k = 0; k < length; ++k) t += "aAz\xC3\x80"[rng() % 5];
                items.emplace_back(t.c_str());
            }
            // The contents are saved before sorting because correct order alone would not reveal a
            // lost or doubled item.
            std::vector<std::string> before;
            for (const RefString& s : items) before.push_back(orNull(s));
            sortRefStrings(items.data(), 0, size - 1);
            for (int i = 1; i < size; ++i) ASSERT_LE(compareRefStrings(items[i - 1], items[i]), 0) << "size " << size;
            std::vector<std::string> after;
            for (const RefString& s : items) after.push_back(orNull(s));
            // std::string orders bytes as unsigned, unlike compareRefStrings, so this order is not
            // the expected one. Sorting both copies the same way only makes them comparable as
            // collections. The marker "<null>" cannot clash with a generated text, since '<' is
            // not in the alphabet.
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(before, after);
        }
    }
}

TEST(SortRefStrings, PartitionPlacesThePivot)
{
    std::vector<RefString> items;
    for (const char* t : {"m", "c", "x", "a", "q", "m", "b", "z", "d", "k", "e", "m"}) items.emplace_back(t);
    // The middle index is (0 + 11) / 2 = 5, which holds the second "m". The pivot is copied before
    // the call because partitioning rearranges the array.
    RefString pivot = items[(0 + 11) / 2];
    int32_t p = partitionRefStrings(items.data(), 0, 11);
    EXPECT_EQ(compareRefStrings(items[p], pivot), 0);
    // "m" occurs three times and its equals may land on either side, so both loops accept
    // equality. Six texts are smaller, so the returned index can only be 6, 7 or 8.
    for (int32_t i = 0; i < p; ++i) EXPECT_LE(compareRefStrings(items[i], pivot), 0);
    for (int32_t i = p + 1; i < 12; ++i) EXPECT_GE(compareRefStrings(items[i], pivot), 0);
}

TEST(SortMatches, ByPositionThenPair)
{
    std::mt19937 rng(5);
    std::vector<TextMatch> matches;
    // With 50 positions and 4 pair indexes, 200 matches bring many equal positions, so the second
    // key really decides the order. Fully equal matches cannot be told apart, so the sort need not
    // be stable.
    for (int i = 0; i < 200; ++i) matches.push_back({int32_t(rng() % 50), int32_t(rng() % 4)});
    std::vector<TextMatch> reference = matches;
    std::sort(reference.begin(), reference.end(), [](const TextMatch& a, const TextMatch& b) {
        return a.position != b.position ? a.position < b.position : a.pairIndex < b.pairIndex;
    });
    sortMatches(matches.data(), 0, int32_t(matches.size()) - 1);
    for (size_t i = 0; i < matches.size(); ++i) {
        EXPECT_EQ(matches[i].position, reference[i].position);
        EXPECT_EQ(matches[i].pairIndex, reference[i].pairIndex);
    }
}

TEST(Compare, NoCaseAndLeading)
{
    EXPECT_EQ(compareNoCase("Debug", "dEBUG"), 0);
    EXPECT_LT(compareNoCase("abc", "ABD"), 0);
    EXPECT_GT(compareNoCase("abc", "AB"), 0);
    // Null compares equal to an empty text here, whereas compareRefStrings puts null before it.
    EXPECT_EQ(compareNoCase(nullptr, ""), 0);
    EXPECT_NE(compareNoCase("\xC3\xA9", "\xC3\x89"), 0);  // ASCII folding only

    EXPECT_EQ(compareLeading("abcd", "abce", 3), 0);
    EXPECT_EQ(compareLeading("abcd", "abce", 4), -1);
    EXPECT_EQ(compareLeading("a", "b", 0), -1);    // at least one character
    EXPECT_EQ(compareLeading("ab", "ab", 10), 0);  // stops at the end of a
    // The result is the difference of the first unequal bytes, not just a sign. Here the
    // terminator of "ab" meets 'c', giving 0 - 99 = -99; in the next check it is -61 - 97 = -158.
    EXPECT_EQ(compareLeading("ab", "abc", 10), -'c');
    EXPECT_EQ(compareLeading("\xC3", "a", 1), -61 - 'a');  // signed bytes
}

TEST(TestCharString, Modes)
{
    // Mode 0 succeeds through the shared 'l'. Mode 1 fails on "helx" because 'x' does not occur in
    // the text, mode 2 wants no character in common, and mode 3 fails on "ehl" because the text's
    // 'o' is not in the set. Mode 4 yields false.
    EXPECT_TRUE(testCharString("hello", "xyzl", 0));
    EXPECT_FALSE(testCharString("hello", "xyz", 0));
    EXPECT_TRUE(testCharString("hello", "hel", 1));
    EXPECT_FALSE(testCharString("hello", "helx", 1));
    EXPECT_TRUE(testCharString("hello", "xyz", 2));
    EXPECT_TRUE(testCharString("hello", "ehlo", 3));
    EXPECT_FALSE(testCharString("hello", "ehl", 3));
    EXPECT_FALSE(testCharString("hello", "h", 4));
    // An empty or null argument on either side gives a result that depends on the mode alone. For
    // mode 3 this differs from the plain rule: "abc" against an empty set is true, although none
    // of its characters is in the set.
    for (int mode = 0; mode < 5; ++mode) {
        bool expected = mode == 2 || mode == 3;
        EXPECT_EQ(testCharString("", "abc", mode), expected) << mode;
        EXPECT_EQ(testCharString(nullptr, "abc", mode), expected) << mode;
        EXPECT_EQ(testCharString("abc", "", mode), expected) << mode;
        EXPECT_EQ(testCharString("abc", nullptr, mode), expected) << mode;
    }
}

TEST(ParseIntStrict, Table)
{
    // The limits are tested on both sides: 2147483647 and -2147483648 pass, and one step beyond
    // each fails instead of wrapping. One sign is allowed, but blanks, a second sign and trailing
    // characters are not.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"5", true, 5},
        {"+12", true, 12},
        {"-3", true, -3},
        {"-0", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {"", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // The value 777 is not the result of any row, so finding it afterwards proves that a
        // failed parse left the output alone.
        int32_t v = 777;
        EXPECT_EQ(parseIntStrict(c.text, &v), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(v, c.ok ? c.value : 777) << (c.text ? c.text : "null");
    }
}

TEST(ParseUIntStrict, Table)
{
    // Base 0 takes the base from the prefix: "0x1f" is 31 and "017" is octal, 1 * 8 + 7 = 15. Base
    // 16 accepts the 0x prefix too, but "0x" without digits fails. Bases -1, 1 and 37 are rejected
    // even though "1" would be a valid digit.
    struct Case {
        const char* text;
        int base;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"ff", 16, true, 255},
        {"FF", 16, true, 255},
        {"ff", 10, false, 0},
        {"0x1f", 0, true, 31},
        {"0x1f", 16, true, 31},
        {"017", 0, true, 15},
        {"4294967295", 10, true, UINT32_MAX},
        {"4294967296", 10, false, 0},
        {"ffffffff", 16, true, UINT32_MAX},
        {"100000000", 16, false, 0},
        {"z", 36, true, 35},
        {"101", 2, true, 5},
        {"102", 2, false, 0},
        // No base takes a blank or a sign in front.
        {"-1", 16, false, 0},
        {"-1", 10, false, 0},
        {"+1", 16, false, 0},
        {" 1", 16, false, 0},
        {" 1", 10, false, 0},
        {"-1", 36, false, 0},
        {"1 ", 10, false, 0},
        {"0x", 16, false, 0},
        {"", 10, false, 0},
        {nullptr, 10, false, 0},
        {"1", -1, false, 0},
        {"1", 1, false, 0},
        {"1", 37, false, 0},
    };
    for (const Case& c : cases) {
        // As with the signed parser, 777 must survive each failing row.
        uint32_t v = 777;
        EXPECT_EQ(parseUIntStrict(c.text, c.base, &v), c.ok) << (c.text ? c.text : "null") << " " << c.base;
        EXPECT_EQ(v, c.ok ? c.value : 777u) << (c.text ? c.text : "null") << " " << c.base;
    }
}

TEST(FindPositions, CharactersAndMultiStrings)
{
    // The argument 32 adds no elements: after the first search the array holds just the one
    // position found.
    IntArray p(32);
    // When NUL is the delimiter, two NULs in a row end the text. The result is the text's length,
    // 5, and only the inner NUL at index 2 is recorded, not the closing ones.
    EXPECT_EQ(findCharPositions("ab\0cd\0", '\0', p), 5);  // the literal adds the final NUL
    EXPECT_EQ(ints(p), (std::vector<int32_t>{2}));
    // Searches append, so the array is emptied by hand before a check that expects only new
    // positions.
    p.resize(0);
    EXPECT_EQ(findCharPositions("one\0two\0three\0", '\0', p), 13);
    EXPECT_EQ(ints(p), (std::vector<int32_t>{3, 7}));
    p.resize(0);
    EXPECT_EQ(findCharPositions("a,b,,c", ',', p), 6);
    EXPECT_EQ(findCharPositions("x,", ',', p), 2);  // appends
    // The last 1 comes from "x,". Positions count from the start of the text searched, not from
    // the earlier entries.
    EXPECT_EQ(ints(p), (std::vector<int32_t>{1, 3, 4, 1}));
    p.resize(0);
    EXPECT_EQ(findCharPositions("", ',', p), 0);
    EXPECT_EQ(findCharPositions(nullptr, ',', p), 0);
    EXPECT_EQ(p.count, 0);

    EXPECT_EQ(findCharsPositions("a b\tc", " \t", p), 5);
    EXPECT_EQ(ints(p), (std::vector<int32_t>{1, 3}));
    // An empty or null set returns 0, not the length 3 that a search without hits would suggest,
    // and adds no positions.
    EXPECT_EQ(findCharsPositions("abc", "", p), 0);
    EXPECT_EQ(findCharsPositions("abc", nullptr, p), 0);
    EXPECT_EQ(p.count, 2);
}

TEST(Split, FlagTable)
{
    // "a;;b;" has four pieces: "a", an empty one, "b" and an empty one after the last delimiter.
    // Flags 0 drops the empty ones; SplitKeepEmpty stores them as null strings, or as "" when
    // SplitEmptyAsText is added.
    struct Case {
        uint32_t flags;
        int32_t result;
        std::vector<std::string> tokens;
    } cases[] = {
        {0, 2, {"a", "b"}},
        {SplitKeepEmpty, 4, {"a", "<null>", "b", "<null>"}},
        {SplitKeepEmpty | SplitEmptyAsText, 4, {"a", "", "b", ""}},
        {SplitEmptyAsText, 2, {"a", "b"}},  // bit 2 alone does nothing
    };
    for (const Case& c : cases) {
        RefStringArray list;
        // The old entry must be gone afterwards, since none of the rows sets SplitAppend.
        list.append(RefString("old"));
        EXPECT_EQ(splitByChar("a;;b;", ';', list, c.flags), c.result) << c.flags;
        EXPECT_EQ(texts(list), c.tokens) << c.flags;
    }

    // Appending, and the last pass over the whole list.
    RefStringArray list;
    splitByChar(";x", ';', list, SplitKeepEmpty);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"<null>", "x"}));
    // The result 2 counts only the pieces added now, but the conversion of empty pieces also
    // reaches the null left by the first call, which becomes "".
    EXPECT_EQ(splitByChar("y;", ';', list, SplitAppend | SplitKeepEmpty | SplitEmptyAsText), 2);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"", "x", "y", ""}));

    // No delimiter: the whole text; null or empty text: the list untouched.
    EXPECT_EQ(splitByChar("whole", ';', list, 0), 1);
    EXPECT_EQ(texts(list), std::vector<std::string>{"whole"});
    EXPECT_EQ(splitByChar("", ';', list, 0), 0);
    EXPECT_EQ(splitByChar(nullptr, ';', list, 0), 0);
    EXPECT_EQ(texts(list), std::vector<std::string>{"whole"});
    // A text made only of delimiters does clear the list, unlike an empty or null text, although
    // both return 0.
    EXPECT_EQ(splitByChar(";;;", ';', list, 0), 0);
    EXPECT_EQ(list.count, 0);

    // NUL splits a multi-string.
    EXPECT_EQ(splitByChar("one\0two\0", '\0', list, 0), 2);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"one", "two"}));
}

TEST(Split, BySetWithPositionsAndLengths)
{
    RefStringArray list;
    EXPECT_EQ(splitBySet("a b\t\tc", " \t", list, 0), 3);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b", "c"}));
    // An empty set yields no pieces at all, whereas splitByChar returns the whole text when its
    // delimiter does not occur.
    EXPECT_EQ(splitBySet("abc", "", list, 0), 0);
    EXPECT_EQ(splitBySet(nullptr, " ", list, 0), 0);

    TextPieceArray pieces;
    EXPECT_EQ(splitWithPositions("alpha,,be", ',', pieces, SplitKeepEmpty | SplitEmptyAsText), 3);
    ASSERT_EQ(pieces.count, 3);
    EXPECT_STREQ(pieces[0].text.c_str(), "alpha");
    EXPECT_EQ(pieces[0].length, 5);
    EXPECT_STREQ(pieces[1].text.c_str(), "");
    EXPECT_EQ(pieces[1].length, 0);
    EXPECT_STREQ(pieces[2].text.c_str(), "be");
    EXPECT_EQ(pieces[2].length, 2);

    IntArray delimiters(32);
    const char* text = "ab|cde|f";
    // The delimiters are at 2 and 6 in a text of length 8, so the pieces cover 0 to 2, 3 to 6 and
    // 7 to 8 with the end excluded. That gives the lengths 2, 3 and 1.
    findCharPositions(text, '|', delimiters);
    RefStringArray tokens;
    IntArray lengths;
    EXPECT_EQ(buildTokenList(text, 8, tokens, &lengths, delimiters, 0), 3);
    EXPECT_EQ(texts(tokens), (std::vector<std::string>{"ab", "cde", "f"}));
    EXPECT_EQ(ints(lengths), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(tokens.capacity, 3);  // sized exactly for the pieces
}

TEST(SplitPair, Examples)
{
    // The two sides treat emptiness differently: "=value" gives a null first part, while "key="
    // gives an empty second part. A null second part therefore means that no delimiter was found.
    // Only the first delimiter splits, so "a=b=c" keeps "b=c" whole.
    struct Case {
        const char* text;
        const char* first;
        const char* second;
    } cases[] = {
        {"key=value", "key", "value"}, {"=value", "<null>", "value"}, {"key=", "key", ""},
        {"key", "key", "<null>"},      {"a=b=c", "a", "b=c"},         {"", "<null>", "<null>"},
        {nullptr, "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        // Stale values on both sides show that splitAt resets even the parts it has no text for.
        StringPair pair("stale", "stale");
        pair.splitAt(c.text, '=');
        EXPECT_EQ(orNull(pair.first), c.first) << (c.text ? c.text : "null");
        EXPECT_EQ(orNull(pair.second), c.second) << (c.text ? c.text : "null");
    }
    StringPair pair;
    pair.splitAt("a=b", '\0');
    EXPECT_EQ(pair.first.c_str(), nullptr);
    EXPECT_EQ(pair.second.c_str(), nullptr);
    // The earliest character from the set decides: ':' at index 4 splits, and the later '=' stays
    // in the second part. The blank after the colon is not trimmed.
    pair.splitAtAny("name: value=1", ":=");
    EXPECT_STREQ(pair.first.c_str(), "name");
    EXPECT_STREQ(pair.second.c_str(), " value=1");
    pair.splitAtAny("a=b", "");
    EXPECT_EQ(pair.first.c_str(), nullptr);
}

TEST(KeyValue, ListAndMap)
{
    StringPairArray pairs;
    // The empty item between the two semicolons is skipped. An item without '=' still counts and
    // gets a null value.
    EXPECT_EQ(parseKeyValueList("a=1;b=2;;c", pairs, ";", '=', 0), 3);
    ASSERT_EQ(pairs.count, 3);
    EXPECT_STREQ(pairs[0].first.c_str(), "a");
    EXPECT_STREQ(pairs[0].second.c_str(), "1");
    EXPECT_STREQ(pairs[1].second.c_str(), "2");
    EXPECT_STREQ(pairs[2].first.c_str(), "c");
    EXPECT_EQ(pairs[2].second.c_str(), nullptr);
    // The result counts only the pairs added by this call, while the array grows from 3 to 4.
    EXPECT_EQ(parseKeyValueList("d=4", pairs, ";", '=', SplitAppend), 1);
    EXPECT_EQ(pairs.count, 4);
    EXPECT_EQ(parseKeyValueList("", pairs, ";", '=', 0), 0);  // does nothing, not even emptying
    EXPECT_EQ(pairs.count, 4);
    EXPECT_EQ(parseKeyValueList("x=1,y=2", pairs, nullptr, '=', 0), 1);  // no delimiters: one item
    EXPECT_STREQ(pairs[0].second.c_str(), "1,y=2");

    StringMap map;
    map.insert("stale", RefString("old"));
    // Five items give a result of 4, because "=x" has no name and is skipped. The repeated "a"
    // counts twice but occupies one entry, so the map ends with 3.
    EXPECT_EQ(parseKeyValueMap("a=1;b=2;a=3;=x;c", map, ";", '=', 0), 4);
    EXPECT_EQ(map.count(), 3u);
    EXPECT_FALSE(map.contains("stale"));
    EXPECT_STREQ(map.valueAt(map.find("a")).c_str(), "3");  // the last value wins
    EXPECT_STREQ(map.valueAt(map.find("b")).c_str(), "2");
    EXPECT_EQ(map.valueAt(map.find("c")).c_str(), nullptr);
    EXPECT_FALSE(map.contains(""));
    parseKeyValueMap("d=4", map, ";", '=', SplitAppend);
    EXPECT_EQ(map.count(), 4u);
}

TEST(TokenMask, Table)
{
    // Bit n stands for the n-th name in the second list, counted from 0 and matched without regard
    // to case. "B" is name 1, giving 2, and the unknown "x" adds nothing. In the next check "A"
    // and "C" give 1 + 4 = 5.
    EXPECT_EQ(tokenMask("B;x", "a;b;c", ';'), 2u);
    EXPECT_EQ(tokenMask("A;C", "a;;b;c", ';'), 5u);  // empty names do not count
    EXPECT_EQ(tokenMask("ab", "a;b;abc", ';'), 0u);  // whole tokens only
    EXPECT_EQ(tokenMask(";;c;;", "a;b;c", ';'), 4u);
    EXPECT_EQ(tokenMask("", "a", ';'), 0u);
    EXPECT_EQ(tokenMask(nullptr, "a", ';'), 0u);
    EXPECT_EQ(tokenMask("a", "", ';'), 0u);
    EXPECT_EQ(tokenMask("a", "a", '\0'), 0u);
    // The 65th name shares bit 0 with the first.
    std::string names;
    // The names n0 to n64 take the bit given by their index modulo 64, so n64 lands on bit 0 and
    // n63 on the top bit.
    for (int i = 0; i < 65; ++i) names += "n" + std::to_string(i) + ";";
    EXPECT_EQ(tokenMask("n64", names.c_str(), ';'), 1u);
    EXPECT_EQ(tokenMask("N63", names.c_str(), ';'), uint64_t(1) << 63);
}

TEST(InPlaceEdits, RemoveSqueezeUnescapeTrim)
{
    // These functions edit the text where it lies, so the tests pass writable arrays rather than
    // literals.
    char a[] = "a,b,c";
    EXPECT_EQ(removeChar(a, ',', 1), 1);
    EXPECT_STREQ(a, "ab,c");
    char b[] = "a,b,c";
    // A limit of -1 removes every occurrence; a positive limit stops after that many, counted from
    // the left.
    EXPECT_EQ(removeChar(b, ',', -1), 2);
    EXPECT_STREQ(b, "abc");
    char c[] = "abc";
    EXPECT_EQ(removeChar(c, ',', -1), 0);
    EXPECT_EQ(removeChar(nullptr, ',', 1), -1);

    // After c, further copies of c and characters from the set are dropped; c = NUL lets any
    // character start such a run. In "aa  b" the second 'a' and both blanks go, 3 in total. With
    // fromEnd the walk is reversed, so the characters in front of c are dropped instead.
    struct Squeeze {
        const char* text;
        char c;
        const char* set;
        bool fromEnd;
        const char* result;
        int32_t removed;
    } squeezes[] = {
        {"a\\/b", '\\', "\\/", false, "a\\b", 1},     {"x  \\y", '\\', " ", true, "x\\y", 2},
        {"aabbbc", '\0', nullptr, false, "abc", 3},   {"a\\\\\\b\\", '\\', nullptr, false, "a\\b\\", 2},
        {"a\\\\\\b", '\\', nullptr, true, "a\\b", 2}, {"a//\\b", '\\', "/", false, "a//\\b", 0},  // only after c
        {"a//\\b", '\\', "/", true, "a\\b", 2},       {"aa  b", '\0', " ", false, "ab", 3},
    };
    for (const Squeeze& s : squeezes) {
        std::string buffer = s.text;
        EXPECT_EQ(squeezeChar(&buffer[0], s.c, s.set, s.fromEnd), s.removed) << s.text;
        // Squeezing shortens the text by moving its terminator, while the std::string keeps its
        // old size. The comparison therefore has to read it as a C string.
        EXPECT_STREQ(buffer.c_str(), s.result) << s.text;
    }
    char empty[] = "";
    EXPECT_EQ(squeezeChar(empty, 'a', nullptr, false), -1);
    EXPECT_EQ(squeezeChar(nullptr, 'a', nullptr, false), -1);

    char u[] = "\\*a\\\\b\\x";
    // The escapes before '*' and before the second backslash are removed, giving 2. The one before
    // 'x' stays because 'x' is not in the set.
    EXPECT_EQ(unescapeChar(u, '\\', "\\*_#+-."), 2);
    EXPECT_STREQ(u, "*a\\b\\x");
    char u2[] = "end\\";
    // An escape character at the very end has nothing to escape and is kept.
    EXPECT_EQ(unescapeChar(u2, '\\', "\\"), 0);
    EXPECT_STREQ(u2, "end\\");
    EXPECT_EQ(unescapeChar(u2, '\\', nullptr), -1);
    EXPECT_EQ(unescapeChar(nullptr, '\\', "x"), -1);

    char t[] = " \tab c\r\n";
    // Two characters go at the front and two at the back; the blank inside the text stays.
    EXPECT_EQ(trimWhitespace(t), 4);
    EXPECT_STREQ(t, "ab c");
    char t2[] = "xxxx";
    EXPECT_EQ(trimChars(t2, CharSet::fromChars("x")), 4);
    EXPECT_STREQ(t2, "");
    EXPECT_EQ(trimWhitespace(nullptr), 0);
}

TEST(ExtractBetween, Examples)
{
    // The piece runs from the first opening to the last closing character, so nested brackets stay
    // inside. A missing opening means from the start, a missing closing means to the end, and a
    // reversed order gives "".
    EXPECT_STREQ(extractBetween("f(a(b)c)", '(', ')').c_str(), "a(b)c");
    EXPECT_STREQ(extractBetween("abc", '(', ')').c_str(), "abc");
    EXPECT_STREQ(extractBetween(")x(", '(', ')').c_str(), "");
    EXPECT_STREQ(extractBetween("()", '(', ')').c_str(), "");
    EXPECT_STREQ(extractBetween("x(abc", '(', ')').c_str(), "abc");
    EXPECT_STREQ(extractBetween("abc)x", '(', ')').c_str(), "abc");
    EXPECT_STREQ(extractBetween(nullptr, '(', ')').c_str(), "");

    char buffer[4];
    // Four bytes hold three characters and the terminator. Cutting the text short still counts as
    // success.
    EXPECT_TRUE(extractBetweenBuffer("[abcdef]", '[', ']', buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(extractBetweenBuffer("[]", '[', ']', buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    // The buffer variant reports a reversed order as failure, so it can be told apart from the
    // valid but empty "[]".
    EXPECT_FALSE(extractBetweenBuffer(")x(", '(', ')', buffer, sizeof buffer));
    EXPECT_FALSE(extractBetweenBuffer(nullptr, '(', ')', buffer, sizeof buffer));
    EXPECT_FALSE(extractBetweenBuffer("x", '(', ')', nullptr, 4));
    EXPECT_FALSE(extractBetweenBuffer("x", '(', ')', buffer, 0));
}

TEST(ReplaceAll, SimultaneousReplacement)
{
    auto run = [](const char* text, std::vector<std::pair<const char*, const char*>> list) {
        StringPairArray pairs;
        for (const auto& p : list) pairs.append(StringPair(p.first, p.second));
        return orNull(replaceAll(text, pairs));
    };
    EXPECT_EQ(run("abcabc", {{"a", "xy"}, {"bc", ""}}), "xyxy");
    EXPECT_EQ(run("aaa", {{"a", "aa"}}), "aaaaaa");  // replacements are not searched
    EXPECT_EQ(run("a-b", {{"a", "b"}, {"b", "a"}}), "b-a");
    EXPECT_EQ(run("no match", {{"xyz", "1"}}), "no match");
    EXPECT_EQ(run("abc", {{"b", nullptr}}), "ac");
    EXPECT_EQ(run("aaaa", {{"aa", "b"}}), "bb");
    EXPECT_EQ(run(nullptr, {{"a", "b"}}), "<null>");
    EXPECT_EQ(run("", {{"a", "b"}}), "");
    EXPECT_EQ(run("abc", {}), "abc");

    // An empty (or absent) search text is skipped instead of looping.
    EXPECT_EQ(run("abc", {{"", "x"}, {"b", "B"}, {nullptr, "y"}}), "aBc");

    // Overlapping matches of different search texts: the earliest wins, at
    // the same position the earlier pair; the result has exactly its size.
    EXPECT_EQ(run("abcd", {{"bc", "X"}, {"abc", "Y"}, {"cd", "Z"}}), "Yd");
    // Both search texts match at index 0, so the order of the pairs decides, not the length.
    // Taking "ab" leaves "cx", while the swapped list below takes "abc" and leaves "x".
    EXPECT_EQ(run("abcx", {{"ab", "1"}, {"abc", "2"}}), "1cx");
    EXPECT_EQ(run("abcx", {{"abc", "2"}, {"ab", "1"}}), "2x");
    EXPECT_EQ(run("aaaa", {{"aaa", "."}, {"aa", "-"}}), ".a");
    // "abca" takes indexes 1 to 4, which rules out "bc" at 2 and "cab" at 3. The search goes on at
    // 5, where "bc" matches and becomes "!".
    std::string result = run("xabcabcx", {{"abca", "LONGREPLACEMENT"}, {"cab", ""}, {"bc", "!"}});
    EXPECT_EQ(result, "xLONGREPLACEMENT!x");
}

TEST(Utf8SequenceLength, Cases)
{
    // The result is the byte count of one well-formed sequence at the start of the text, and 0
    // when there is none. Only the lead byte and its continuation bytes matter, not the character
    // they encode.
    struct Case {
        const char* text;
        int32_t length;
    } cases[] = {
        {"A", 1},
        {"\xC3\xA9", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xE2\x82", 0},              // cut short by the terminator
        {"\xE2\x82x", 0},             // broken
        {"\x80", 0},                  // continuation byte in lead position
        {"\xF8\x80\x80\x80\x80", 0},  // more than 4 bytes
        {"\xFF", 0},
        {"\xC0\x80", 2},      // overlong forms are not rejected
        {"\xED\xA0\x80", 3},  // nor surrogates
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8SequenceLength(c.text), c.length) << (c.text ? c.text : "null");
}

TEST(EditDistanceNoCase, Cases)
{
    // Swapping two neighbours costs 1, as in "quite" and "quiet", where plain replacement would
    // cost 2. "kitten" to "sitting" takes two replacements and one insertion. Null counts as an
    // empty text.
    const struct {
        const char* a;
        const char* b;
        int32_t distance;
    } cases[] = {
        {"configFile", "configFile", 0},
        {"configfile", "CONFIGFILE", 0},
        {"configFlie", "configFile", 1},
        {"quite", "quiet", 1},
        {"auto", "aut", 1},
        {"", "gui", 3},
        {"gui", "", 3},
        {"kitten", "sitting", 3},
        {"ab", "ba", 1},
        {nullptr, "h", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(editDistanceNoCase(c.a, c.b), c.distance) << c.a << " / " << c.b;
    const std::string longText(256, 'a');
    // A text of 256 characters is not measured; INT32_MAX is returned in place of a distance,
    // although the true one would be 255.
    EXPECT_EQ(editDistanceNoCase(longText.c_str(), "a"), INT32_MAX);
}
