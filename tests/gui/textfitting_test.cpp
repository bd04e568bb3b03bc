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
    EXPECT_EQ(shortenText("abcdefghij", 8, bytes), "abcd...");   // 7 < 8
    EXPECT_EQ(shortenText("abcdefghij", 5, bytes), "a...");      // 4 < 5
    EXPECT_EQ(shortenText("abcdefghij", 4, bytes), "");          // nothing fits
    EXPECT_EQ(shortenText("abcd", 100, bytes), "");              // four characters or fewer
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
