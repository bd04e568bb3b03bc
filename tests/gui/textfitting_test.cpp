// Shortening texts and paths to a width, with one pixel per byte.
#include <gtest/gtest.h>

#include <string>

#include "gui/layout/TextFitting.h"

namespace {

int32_t bytes(const std::string& text)
{
    return int32_t(text.size());
}

}  // namespace

TEST(TextFitting, ATextKeepsTheLongestPrefixThatFits)
{
    EXPECT_EQ(shortenText("abcdefghij", 8, bytes), "abcd...");  // 7 < 8
    EXPECT_EQ(shortenText("abcdefghij", 5, bytes), "a...");     // 4 < 5
    EXPECT_EQ(shortenText("abcdefghij", 4, bytes), "");         // nothing fits
    EXPECT_EQ(shortenText("abcd", 100, bytes), "");             // four characters or fewer
    // Whole characters: "é" is two bytes and is never cut in two.
    EXPECT_EQ(shortenText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 8, bytes), "\xC3\xA9\xC3\xA9...");
}

TEST(TextFitting, APathIsCutInTheMiddleAtItsFolders)
{
    const std::string path = "C:\\Program Files\\Vendor\\Product\\Version 2\\bin";
    // (46 bytes.) Two components at each end fit, and one more at the front.
    EXPECT_EQ(shortenPath(path, 45, bytes), "C:\\Program Files\\Vendor\\...\\Version 2\\bin");
    // "C:\...\bin" (10) fits, "C:\Program Files\...\Version 2\bin" (34) does not.
    EXPECT_EQ(shortenPath(path, 30, bytes), "C:\\Program Files\\...\\bin");
    EXPECT_EQ(shortenPath(path, 20, bytes), "C:\\...\\bin");
    // Not even one component at each end: the text is cut instead.
    EXPECT_EQ(shortenPath(path, 10, bytes), "C:\\Pro...");
    // Three components or fewer: cut as a text.
    EXPECT_EQ(shortenPath("C:\\Tools\\a-long-name", 12, bytes), "C:\\Tools...");
    // Empty components go: a leading "\\\\" does not survive.
    EXPECT_EQ(shortenPath("\\\\server\\share\\a\\b\\c", 21, bytes), "server\\share\\...\\b\\c");
}

TEST(TextFitting, AValueIsCutAfterAWholeWord)
{
    struct Case {
        const char* text;
        int32_t limit;
        const char* expected;
    } cases[] = {
        // "alpha beta gamma delta" is 22 bytes; a candidate fits at the limit itself.
        {"alpha beta gamma delta", 19, "alpha beta gamma..."},
        {"alpha beta gamma delta", 18, "alpha beta..."},
        {"alpha beta gamma delta", 13, "alpha beta..."},
        {"alpha beta gamma delta", 12, "alpha..."},
        // Never fewer than the first word, however narrow the column.
        {"alpha beta gamma delta", 3, "alpha..."},
        // Without blanks the whole text stays, with "...".
        {"supercalifragilistic", 10, "supercalifragilistic..."},
        // Many words: the halving and the bisection find the longest.
        {"a b c d e f g h i j k l m n o p", 20, "a b c d e f g h i..."},
        // Multi-byte words are never cut inside.
        {"\xC3\xA9t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich", 12, "\xC3\xA9t\xC3\xA9 \xC3\xA0..."},
    };
    for (const Case& c : cases) EXPECT_EQ(cutAtWord(c.text, c.limit, bytes), c.expected) << c.text << " @" << c.limit;
}
