/*
 * Checks the growing text buffer StringBuilder and the UTF-8/UTF-16 holder UtfText by exact
 * results: text, length, capacity and, where ownership matters, the pointer itself. The builder
 * cases go from sizing through attached caller buffers, appends and formatting to copying, and
 * keep apart a null c_str(), meaning no buffer yet, and an empty text in an existing buffer. The
 * UtfText cases feed the same characters in from either encoding and compare the conversions and
 * the cut copies. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StringBuilder.h"

// Out-of-range settings are pulled into range rather than refused: the block to 16 at least and
// 2^30 at most, the growth factor to 1024 at most, with 0 for no factor. Setting them allocates
// nothing, hence the null c_str().
TEST(StringBuilder, InitWithBlockClampsBlockAndGrowth)
{
    struct Case {
        int64_t block;
        float growth;
        int64_t expectedBlock;
        float expectedGrowth;
    };
    const Case cases[] = {
        {5, 0.5f, 16, 0.0f},    {int64_t(1) << 31, 2000.0f, int64_t(1) << 30, 1024.0f},
        {100, 1.5f, 100, 1.5f}, {16, 1.0f, 16, 0.0f},  // only a factor above 1 counts
        {-1, -3.0f, 16, 0.0f},
    };
    for (const Case& c : cases) {
        StringBuilder b;
        b.initWithBlock(c.block, c.growth);
        EXPECT_EQ(b.blockSize(), c.expectedBlock) << c.block;
        EXPECT_EQ(b.growthFactor(), c.expectedGrowth) << c.growth;
        EXPECT_EQ(b.c_str(), nullptr);
    }
}

TEST(StringBuilder, ReserveRoundsToBlockOrGrowth)
{
    StringBuilder b;
    b.initWithBlock(128, 1.7f);
    // The size passed to reserve is the whole buffer, terminator included: 128 fills exactly one
    // block and does not spill into a second.
    ASSERT_TRUE(b.reserve(128));
    EXPECT_EQ(b.capacity(), 128);
    b.append("keep");
    // (needed, capacity afterwards): 129 -> 256 (growth gives only 217);
    // 300 -> 384 by blocks, but 256 * 1.7 = 435 rounds to 512.
    const int64_t steps[][2] = {{129, 256}, {300, 512}, {10, 512}};
    // The text must survive each move to a larger buffer, and the last step shows that a smaller
    // request leaves the capacity at 512.
    for (const auto& s : steps) {
        ASSERT_TRUE(b.reserve(s[0]));
        EXPECT_EQ(b.capacity(), s[1]) << "needed " << s[0];
        EXPECT_STREQ(b.c_str(), "keep");
    }
}

// The block is the smallest power of two that holds the characters without the terminator, while
// the capacity counts it. Sixteen characters give block 16 but need 17 bytes, so two blocks, 32;
// seventeen give block 32, and their 18 bytes fit in one.
TEST(StringBuilder, InitFromTextPicksPowerOfTwoBlock)
{
    const std::string sixteen(16, 'x'), seventeen(17, 'y');
    struct Case {
        const std::string* text;
        int64_t block, capacity;
    };
    const Case cases[] = {{&sixteen, 16, 32}, {&seventeen, 32, 32}};
    for (const Case& c : cases) {
        StringBuilder b;
        b.initFromText(c.text->c_str());
        EXPECT_EQ(b.blockSize(), c.block);
        EXPECT_EQ(b.capacity(), c.capacity);
        EXPECT_EQ(b.length(), static_cast<int64_t>(c.text->size()));
        EXPECT_EQ(std::string(b.c_str()), *c.text);
    }
    StringBuilder empty;
    empty.initFromText("");
    // An empty text gives no length to derive a block from: the block is 1024 and no buffer is
    // allocated.
    EXPECT_EQ(empty.blockSize(), 1024);
    EXPECT_EQ(empty.c_str(), nullptr);
}

TEST(StringBuilder, CallerBufferIsLeftForAnOwnedOneAndNeverFreed)
{
    char stack[128];
    const std::string text(300, 'q');
    {
        StringBuilder b;
        // Flags of 0 make the builder start with an empty text, so it does not matter that the
        // array is uninitialised.
        b.initWithBuffer(stack, sizeof stack, 0);
        EXPECT_EQ(b.c_str(), stack);
        b.append("ab");
        EXPECT_EQ(b.c_str(), stack);  // fits: no allocation
        b.append(text.c_str());
        EXPECT_NE(b.c_str(), stack);
        // 2 + 300 characters and the terminator need 303 bytes, which one block of 1024 covers.
        EXPECT_EQ(b.capacity(), 1024);
        EXPECT_EQ(b.flags() & (StringBuilder::CallerBuffer | StringBuilder::KeepText), 0u);
        EXPECT_EQ(std::string(b.c_str()), "ab" + text);
        // The destructor frees the owned buffer (the leak checker watches)
        // and never the stack array (the address checker would stop here).
    }
    // Moving to an owned buffer copies the text out and leaves the array as it was after the last
    // append that fitted.
    EXPECT_STREQ(stack, "ab");
}

TEST(StringBuilder, InitWithBufferKeepTextStaysWithinCapacity)
{
    // Exactly 8 bytes on the heap, without a NUL: a scan past them is caught.
    std::unique_ptr<char[]> raw(new char[8]);
    memset(raw.get(), 'x', 8);
    StringBuilder b;
    b.initWithBuffer(raw.get(), 8, StringBuilder::KeepText);
    // With no terminator found in 8 bytes, the last byte is given up for one, which leaves 7
    // characters.
    EXPECT_EQ(b.length(), 7);
    EXPECT_STREQ(b.c_str(), "xxxxxxx");

    char withText[16] = "hello";
    // The same builder is attached to a second buffer. KeepText takes the "hello" already there as
    // the start, and the append writes behind it in place: 9 characters and the terminator fit in
    // 16 bytes.
    b.initWithBuffer(withText, sizeof withText, StringBuilder::KeepText);
    b.append(" you");
    EXPECT_STREQ(withText, "hello you");

    // Nothing to attach: the builder starts without buffer and owns the first one.
    const struct {
        char* buffer;
        int64_t capacity;
    } none[] = {{nullptr, 64}, {withText, 0}, {withText, -5}};
    for (const auto& n : none) {
        StringBuilder e;
        e.initWithBuffer(n.buffer, n.capacity, StringBuilder::KeepText);
        EXPECT_EQ(e.c_str(), nullptr);
        e.append("z");
        EXPECT_STREQ(e.c_str(), "z");
        EXPECT_EQ(e.flags() & StringBuilder::CallerBuffer, 0u);
    }
}

TEST(StringBuilder, AppendsAndTheirEmptyCases)
{
    StringBuilder b;
    // None of these calls adds a character, so none may allocate: a NUL character, a zero count, a
    // null or an empty text all leave the builder without a buffer.
    b.appendChar('\0').appendRepeated('x', 0).appendRepeated('\0', 3).append(nullptr).append("");
    b.appendN(nullptr, 3).appendN("abc", 0);
    EXPECT_EQ(b.c_str(), nullptr);

    // appendN stops at its count or at the end of the text, whichever comes first: 2 of "bcdef"
    // gives "bc", while 10 of "de" gives just "de".
    b.append("a").appendN("bcdef", 2).appendN("de", 10).appendChar('-').appendRepeated('=', 3);
    b.appendRefString(RefString("R")).appendRefString(RefString());
    b.appendInt(-42).appendChar(' ').appendIntRadix(255, 16).appendChar(' ').appendUInt64(UINT64_MAX);
    EXPECT_STREQ(b.c_str(), "abcde-===R-42 FF 18446744073709551615");

    StringBuilder copy(b);
    copy.appendBuilder(b);
    EXPECT_EQ(std::string(copy.c_str()), std::string(b.c_str()) + b.c_str());
    // clear keeps the buffer, so c_str() is "" here and not null, even after the builder is
    // appended to itself.
    copy.clear();
    copy.appendBuilderText(copy);  // empty: nothing
    EXPECT_STREQ(copy.c_str(), "");
}

// A character outside the set is dropped when the replacement is NUL, otherwise the replacement
// takes its place.
TEST(StringBuilder, AppendFiltered)
{
    const CharSet letters = CharSet::fromRange('a', 'z') | CharSet::fromRange('A', 'Z');
    const struct {
        char replacement;
        const char* expected;
    } cases[] = {{'\0', "ab"}, {'_', "a_b"}};
    for (const auto& c : cases) {
        StringBuilder b;
        b.appendFiltered("a-b", letters, c.replacement);
        EXPECT_STREQ(b.c_str(), c.expected);
    }
}

TEST(StringBuilder, AppendJoined)
{
    const char* items[] = {"a", nullptr, "c"};
    StringBuilder b;
    // A null item counts as an empty one and keeps its separators, so positions in the joined text
    // still match the array.
    b.appendJoined(items, 3, ", ");
    EXPECT_STREQ(b.c_str(), "a, , c");

    // More items than the scratch array on the stack holds.
    std::vector<std::string> many;
    std::vector<const char*> pointers;
    std::string expected;
    for (int i = 0; i < 70; ++i) many.push_back(std::to_string(i));
    // The pointers are taken in a second loop, once the vector is complete: a push_back that
    // reallocates would move the strings and could leave earlier c_str() pointers dangling.
    for (int i = 0; i < 70; ++i) {
        pointers.push_back(many[i].c_str());
        expected += (i ? "/" : "") + many[i];
    }
    StringBuilder m;
    m.appendJoined(pointers.data(), 70, "/");
    EXPECT_EQ(std::string(m.c_str()), expected);

    const RefString refs[] = {RefString("x"), RefString(), RefString("z")};
    StringBuilder r;
    // Separators go between the items alone, not between the text already in the builder and the
    // first item.
    r.append(">").appendJoinedRefStrings(refs, 3, "+");
    EXPECT_STREQ(r.c_str(), ">x++z");

    StringBuilder none;
    none.appendJoined(nullptr, 3, ",").appendJoined(items, 0, ",");
    EXPECT_EQ(none.c_str(), nullptr);
}

// A text taken from the builder's own buffer stays readable while the buffer
// grows (the appended piece is too long for the 16-byte block).
TEST(StringBuilder, AppendsOfItsOwnTextSurviveGrowth)
{
    // Captureless lambdas convert to plain function pointers, so each case can pass pointers into
    // the very builder it appends to.
    const struct {
        const char* name;
        void (*append)(StringBuilder& b);
        const char* expected;
    } cases[] = {
        {"append", [](StringBuilder& b) { b.append(b.c_str()); }, "0123456789ab0123456789ab"},
        {"append inside", [](StringBuilder& b) { b.append(b.c_str() + 4); }, "0123456789ab456789ab"},
        {"appendN", [](StringBuilder& b) { b.appendN(b.c_str() + 2, 7); }, "0123456789ab2345678"},
        {"appendFiltered", [](StringBuilder& b) { b.appendFiltered(b.c_str(), CharSet::fromRange('0', '9'), '_'); },
         "0123456789ab0123456789__"},
        {"appendJoined",
         [](StringBuilder& b) {
             const char* items[] = {b.c_str(), b.c_str() + 10};
             b.appendJoined(items, 2, "/");
         },
         "0123456789ab0123456789ab/ab"},
    };
    for (const auto& c : cases) {
        StringBuilder b;
        b.initWithBlock(16, 0.0f);
        b.append("0123456789ab");
        // The cases depend on this capacity: 12 characters and the terminator take 13 of 16 bytes,
        // and even the shortest piece, 7 characters, needs 20. Without a forced growth they would
        // prove nothing.
        ASSERT_EQ(b.capacity(), 16);
        c.append(b);
        EXPECT_STREQ(b.c_str(), c.expected) << c.name;
        EXPECT_EQ(b.length(), int64_t(strlen(c.expected))) << c.name;
    }
}

TEST(StringBuilder, AppendFormatFormatsAgainWhenItDoesNotFit)
{
    const std::string longText(500, 'w');
    const std::string expected = "start:" + longText + "|7|x";

    char small[16];
    StringBuilder onBuffer;
    onBuffer.initWithBuffer(small, sizeof small, 0);
    onBuffer.append("start:");
    // "start:" leaves 10 of the 16 bytes, far too few for the 504 characters to come. The second
    // formatting must read its arguments afresh and keep the prefix, for 510 characters in all.
    onBuffer.appendFormat("%s|%d|%c", longText.c_str(), 7, 'x');
    EXPECT_EQ(std::string(onBuffer.c_str()), expected);
    EXPECT_EQ(onBuffer.length(), static_cast<int64_t>(expected.size()));

    StringBuilder noBuffer;  // measured first, then formatted
    noBuffer.appendFormat("start:%s|%d|%c", longText.c_str(), 7, 'x');
    EXPECT_EQ(std::string(noBuffer.c_str()), expected);

    // A result of exactly the free room minus one fits; one more goes round again.
    for (int extra : {0, 1}) {
        char exact[8];
        StringBuilder b;
        b.initWithBuffer(exact, sizeof exact, 0);
        // The temporary string lives until the end of the full expression, so its c_str() is valid
        // throughout the call. Seven characters and the terminator fill the 8 bytes; eight need a
        // ninth and move the text to another buffer.
        b.appendFormat("%s", std::string(7 + extra, 'e').c_str());
        EXPECT_EQ(std::string(b.c_str()), std::string(7 + extra, 'e'));
        EXPECT_EQ(b.c_str() == exact, extra == 0);
    }

    StringBuilder empty;
    empty.appendFormat(nullptr).appendFormat("%s", "");
    EXPECT_EQ(empty.c_str(), nullptr);
}

// A builder that never had a buffer gives a null RefString, a cleared one an empty text, so
// callers can tell the two apart.
TEST(StringBuilder, ToRefStringNullVersusEmpty)
{
    StringBuilder never;
    EXPECT_EQ(never.toRefString().c_str(), nullptr);

    StringBuilder cleared;
    cleared.append("text");
    cleared.clear();
    RefString s = cleared.toRefString();
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "");

    cleared.append("again");
    EXPECT_STREQ(cleared.toRefString().c_str(), "again");
}

TEST(StringBuilder, AssignTakesOwnershipOfACopy)
{
    char stack[64];
    StringBuilder source;
    source.initWithBuffer(stack, sizeof stack, 0);
    source.setBlockSize(32);
    source.setGrowthFactor(2.0f);
    source.append("shared text");

    StringBuilder target;
    target.append("old");
    // The copy takes over the source's settings and its capacity of 64, although 12 bytes would
    // fit in one block of 32. It must not share the stack array, which belongs to the source's
    // caller.
    target.assign(source);
    EXPECT_NE(target.c_str(), stack);
    EXPECT_STREQ(target.c_str(), "shared text");
    EXPECT_EQ(target.capacity(), 64);
    EXPECT_EQ(target.blockSize(), 32);
    EXPECT_EQ(target.growthFactor(), 2.0f);
    EXPECT_EQ(target.flags() & StringBuilder::CallerBuffer, 0u);

    // Assigning a builder to itself must not release the text before it has been copied.
    target.assign(target);
    EXPECT_STREQ(target.c_str(), "shared text");

    StringBuilder empty;
    target.assign(empty);
    EXPECT_EQ(target.c_str(), nullptr);
}

TEST(StringBuilder, OversizedRequestsFailWithoutChange)
{
    StringBuilder b;
    b.append("base");
    EXPECT_FALSE(b.reserve(int64_t(1) << 40));
    // appendRepeated is not asked for a result here, so the unchanged text and length are what
    // show that the request was refused.
    b.appendRepeated('x', int64_t(1) << 40);
    EXPECT_STREQ(b.c_str(), "base");
    EXPECT_EQ(b.length(), 4);
}

// ---------------------------------------------------------------------------

TEST(UtfText, WideLength)
{
    // wideLength counts UTF-16 units and the terminator, so an empty text gives 1 and a holder
    // without text 0. The euro sign is one unit (2 in all), U+1F600 a surrogate pair (3 in all).
    UtfText t;
    EXPECT_EQ(t.wideLength(), 0);
    const struct {
        const char* text;
        int32_t length;
    } cases[] = {{"", 1}, {"abc", 4}, {"\xE2\x82\xAC", 2}, {"\xF0\x9F\x98\x80", 3}};
    for (const auto& c : cases) {
        t.initUtf8(c.text);
        EXPECT_EQ(t.wideLength(), c.length) << c.text;
        ASSERT_NE(t.wide(), nullptr);
        // Asked again after wide() has converted the text, the length must match the one given
        // before.
        EXPECT_EQ(t.wideLength(), c.length) << c.text;
    }
    const WChar16 wide[] = {'h', 'i', 0};
    t.initWide(wide);
    EXPECT_EQ(t.wideLength(), 3);
}

TEST(UtfText, SurrogatePairRoundTrip)
{
    const WChar16 wide[] = {0xD83D, 0xDE00, 'a', 0};
    UtfText fromWide;
    fromWide.initWide(wide);
    EXPECT_EQ(fromWide.wide(), wide);  // the caller's text, not a copy
    ASSERT_NE(fromWide.utf8(), nullptr);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x80a"
    // would be read as one escape. The pair 0xD83D, 0xDE00 is one code point, U+1F600, so it
    // becomes one sequence of 4 bytes.
    EXPECT_STREQ(fromWide.utf8(),
                 "\xF0\x9F\x98\x80"
                 "a");
    EXPECT_EQ(fromWide.utf8(), fromWide.utf8());  // converted once

    UtfText back;
    back.initUtf8(fromWide.utf8());
    const WChar16* again = back.wide();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::u16string(again), std::u16string(wide));
    EXPECT_STREQ(back.toRefString().c_str(),
                 "\xF0\x9F\x98\x80"
                 "a");
}

TEST(UtfText, EmptyHolder)
{
    UtfText t;
    t.initUtf8(nullptr);
    EXPECT_EQ(t.utf8(), nullptr);
    EXPECT_EQ(t.wide(), nullptr);
    EXPECT_EQ(t.toRefString().c_str(), nullptr);
    char buffer[4] = "xyz";
    // Without a text the copy fails and writes nothing, not even a terminator, unlike a copy that
    // is cut short.
    EXPECT_FALSE(t.copyUtf8(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "xyz");  // untouched

    RefString s("from string");
    t.initRefString(s);
    EXPECT_EQ(t.utf8(), s.c_str());
}

TEST(UtfText, CopiesAreAlwaysTerminatedAndCutAtWholeCharacters)
{
    // "ab" followed by the euro sign (3 bytes, 1 unit) and U+1F600 (4 bytes, 2 units).
    const char* narrow = "ab\xE2\x82\xAC\xF0\x9F\x98\x80";
    const WChar16 wide[] = {'a', 'b', 0x20AC, 0xD83D, 0xDE00, 0};

    struct Case {
        int32_t size;
        const char* expected;
        bool whole;
    };
    // The whole text is 2 + 3 + 4 = 9 bytes and the terminator. Size 5 leaves 4 bytes, one too few
    // for "ab" and the euro sign, so the sign is dropped whole; size 9 loses the last character
    // the same way.
    const Case utf8Cases[] = {
        {1, "", false},
        {3, "ab", false},
        {5, "ab", false},
        {6, "ab\xE2\x82\xAC", false},
        {9, "ab\xE2\x82\xAC", false},
        {10, narrow, true},
        {16, narrow, true},
    };
    // Both source encodings must give the same cuts, whether the copy is direct or needs a
    // conversion.
    for (int form = 0; form < 2; ++form) {
        UtfText t;
        if (form == 0)
            t.initUtf8(narrow);
        else
            t.initWide(wide);
        for (const Case& c : utf8Cases) {
            char buffer[16];
            // The filler makes a missing terminator visible: the comparison would run on into '#'.
            memset(buffer, '#', sizeof buffer);
            EXPECT_EQ(t.copyUtf8(buffer, c.size), c.whole) << "form " << form << " size " << c.size;
            EXPECT_STREQ(buffer, c.expected) << "form " << form << " size " << c.size;
        }
    }

    struct WideCase {
        int32_t size;
        int32_t kept;  // units of wide kept
        bool whole;
    };
    // Size 5 has room for 4 units, but the fourth would be half of the surrogate pair, so 3 are
    // kept and the copy reports false.
    const WideCase wideCases[] = {{1, 0, false}, {3, 2, false}, {4, 3, false}, {5, 3, false}, {6, 5, true}};
    for (int form = 0; form < 2; ++form) {
        UtfText t;
        if (form == 0)
            t.initUtf8(narrow);
        else
            t.initWide(wide);
        for (const WideCase& c : wideCases) {
            WChar16 buffer[8];
            for (WChar16& u : buffer) u = '#';
            EXPECT_EQ(t.copyWide(buffer, c.size), c.whole) << "form " << form << " size " << c.size;
            EXPECT_EQ(std::u16string(buffer), std::u16string(wide, c.kept)) << "form " << form << " size " << c.size;
        }
    }
}
