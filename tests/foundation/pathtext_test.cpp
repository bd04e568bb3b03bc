/*
 * Runs the path text functions over tables of inputs and expected results. Functions that edit in
 * place get a fresh writable copy of the row's text, while those that return a RefString are
 * called directly; either way the result is compared as plain text. Some tables also check a
 * returned change count, or a flag that says whether the text fitted. Null, unterminated and
 * zero-size arguments are checked beside the tables. The tests share just the helper and the row
 * type at the top, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/PathText.h"

namespace {

// Turns a null text into the marker "<null>", because building a std::string from a null pointer
// is undefined. The marker also lets a row tell a null RefString from an empty one.
std::string text(const RefString& s)
{
    return s.c_str() ? std::string(s.c_str()) : std::string("<null>");
}

struct Case {
    const char* input;
    const char* expected;
};

}  // namespace

// A ".." takes away the name before it, but not a drive, a network share or the first name of a
// relative path. After a drive or such a first name, a ".." with nothing left to take is dropped
// when more text follows and kept when it comes last: "a\b\..\..\c" loses b, drops the second ".."
// and gives "a\c", while "a\b\..\.." ends as "a\..".
TEST(NormalizePath, ResolvesDotsByTheTable)
{
    const Case cases[] = {
        {"C:\\a\\b", "C:\\a\\b"},
        {"C:\\a\\.\\b", "C:\\a\\b"},
        {"C:\\a\\b\\..\\..\\c", "C:\\c"},
        {"C:\\x\\y\\..\\..\\..\\z", "C:\\z"},
        {"C:\\a\\..", "C:"},
        {"C:\\a\\..\\", "C:"},
        {"C:\\..", "C:\\.."},
        {"C:\\..\\x", "C:\\x"},
        {"C:\\a\\..\\..", "C:\\.."},
        {"C:\\.", "C:"},
        {"C:\\", "C:"},
        {"a\\b\\.", "a\\b"},
        {"a\\b\\", "a\\b"},
        {"a\\..\\b", "a\\b"},
        {"a\\b\\..\\..\\c", "a\\c"},
        {"a\\b\\..\\..", "a\\.."},
        {"a\\..\\..", "a\\.."},
        {"\\a\\..\\..\\b", "\\b"},
        {".\\a\\..\\b", ".\\b"},
        {"..\\.\\a", "..\\a"},
        {"..\\..\\a", "..\\..\\a"},
        {".\\..\\a", ".\\..\\a"},
        {"..\\a\\..\\..\\b", "..\\..\\b"},
        {"\\", "\\"},
        {"\\\\", "\\\\"},
        {".", "."},
        {"..", ".."},
        // names made of dots and other characters are ordinary
        {"C:\\...\\..a\\a..\\.b", "C:\\...\\..a\\a..\\.b"},
        {"C:\\...\\..", "C:"},
        // ".." never climbs over the server and share of a network path
        {"\\\\srv\\sh\\..\\..\\x", "\\\\srv\\sh\\x"},
        {"\\\\srv\\sh\\a\\..\\b", "\\\\srv\\sh\\b"},
        {"\\\\srv\\..\\x", "\\\\srv\\..\\x"},
        {"\\\\srv\\sh\\", "\\\\srv\\sh"},
        // a rooted path never becomes the empty text
        {"\\a\\..", "\\"},
        {"\\.", "\\"},
    };
    for (const Case& c : cases) {
        RefString path(c.input);
        normalizePath(path);
        EXPECT_EQ(text(path), c.expected) << "input: " << c.input;
    }
}

TEST(NormalizePath, CopiesASharedTextAndAcceptsEmpty)
{
    RefString original("C:\\a\\..\\b");
    // The function edits its argument, so a text held by two RefStrings has to be split off first;
    // otherwise original would change along with shared.
    RefString shared = original;
    normalizePath(shared);
    EXPECT_EQ(text(shared), "C:\\b");
    EXPECT_EQ(text(original), "C:\\a\\..\\b");

    RefString empty;
    normalizePath(empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(NormalizedPath, ConvertsAndCollapsesSeparators)
{
    // Separators are settled before the dots are resolved. The leading pair survives because it
    // marks a network path, the doubled one before x shrinks to one, and the trailing one goes.
    EXPECT_EQ(text(normalizedPath("//server/share//x/")), "\\\\server\\share\\x");
    EXPECT_EQ(text(normalizedPath("\\/server\\share")), "\\\\server\\share");
    EXPECT_EQ(text(normalizedPath("a//b")), "a\\b");
    EXPECT_EQ(text(normalizedPath("C:/dir/./sub/../file.txt")), "C:\\dir\\file.txt");
    EXPECT_EQ(text(normalizedPath("//srv/sh/../../x")), "\\\\srv\\sh\\x");
    // empty and null give the empty, not the null, string
    EXPECT_EQ(text(normalizedPath("")), "");
    EXPECT_EQ(text(normalizedPath(nullptr)), "");
}

TEST(PathParts, DirectoryNameAndExtension)
{
    // A dir or extension of "<null>" means there is no such part, while "" means it exists but is
    // empty: "name." has a dot with nothing after it. The input is normalized before it is split,
    // so "C:\x\..\y.z" has the directory "C:", and a dot in a directory name does not count as an
    // extension.
    struct PartCase {
        const char* input;
        const char* dir;
        const char* name;
        const char* extension;
    };
    const PartCase cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt", "txt"},
        {"C:\\a", "C:", "a", "<null>"},
        {"C:/a/", "C:", "a", "<null>"},
        {"C:\\a\\", "C:", "a", "<null>"},
        {"file.txt", "<null>", "file.txt", "txt"},
        {"a.tar.gz", "<null>", "a.tar.gz", "gz"},
        {"dir\\.profile", "dir", ".profile", "profile"},
        {"name.", "<null>", "name.", ""},
        {"C:\\dir.d\\file", "C:\\dir.d", "file", "<null>"},
        {"C:\\x\\..\\y.z", "C:", "y.z", "z"},
    };
    for (const PartCase& c : cases) {
        EXPECT_EQ(text(getDirPart(c.input)), c.dir) << c.input;
        EXPECT_EQ(text(getFileNamePart(c.input)), c.name) << c.input;
        EXPECT_EQ(text(getFileExtension(c.input)), c.extension) << c.input;
    }
}

TEST(ConvertSeparators, ConvertsCollapsesAndCounts)
{
    // The expected count adds converted characters and removed ones. In "C:/a//b\/c" four slashes
    // become backslashes and two surplus separators go, which makes 6. A separator of 0 selects
    // the backslash.
    struct SeparatorCase {
        const char* input;
        char separator;
        const char* expected;
        int changes;
    };
    const SeparatorCase cases[] = {
        {"\\\\\\a/b", 0, "\\\\a\\b", 2},
        {"\\\\server\\share", '\\', "\\\\server\\share", 0},
        {"C:/a//b\\/c", 0, "C:\\a\\b\\c", 6},
        {"C:\\a\\b", '/', "C:/a/b", 2},
        {"a///", '/', "a/", 2},
        {"plain", 0, "plain", 0},
    };
    for (const SeparatorCase& c : cases) {
        // The function writes into its argument, and a string literal must not be modified, hence
        // the copy.
        char buffer[64];
        strcpy(buffer, c.input);
        EXPECT_EQ(convertSeparators(buffer, c.separator), c.changes) << c.input;
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
    EXPECT_EQ(convertSeparators(nullptr, 0), 0);
}

TEST(ToBackslashes, CorrectsOutsidePathText)
{
    struct CorrectionCase {
        const char* input;
        const char* expected;
    };
    const CorrectionCase cases[] = {
        {"  C:/dir /sub//x \t", "C:\\dir\\sub\\x"},
        {"\\\\server/share", "\\\\server\\share"},
        {"a \\ \\b", "a\\b"},          // the removal joins two separators
        {"a\t\\b c\\d", "a\\b c\\d"},  // white space inside names stays
        {"C:\\dir\\", "C:\\dir\\"},
    };
    for (const CorrectionCase& c : cases) {
        char buffer[64];
        strcpy(buffer, c.input);
        const int changes = toBackslashes(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.input;
        // The exact count is left open here; what must hold is that it is zero exactly when the
        // text did not change.
        EXPECT_EQ(changes != 0, strcmp(c.input, c.expected) != 0) << c.input;
    }
    char unchanged[] = "C:\\a\\b";
    EXPECT_EQ(toBackslashes(unchanged), 0);
    EXPECT_EQ(toBackslashes(nullptr), 0);
}

// Which separator survives matters when a run mixes both kinds: "a/\b" keeps the backslash and
// "a\/b" keeps the slash. A leading pair gets no special treatment, so "\\server" loses one.
TEST(CollapseSeparators, KeepsTheLastOfEachRun)
{
    const Case cases[] = {
        {"\\\\server", "\\server"}, {"a/\\b", "a\\b"}, {"a\\/b", "a/b"}, {"a\\\\\\", "a\\"}, {"abc", "abc"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        strcpy(buffer, c.input);
        collapseSeparators(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
    collapseSeparators(nullptr);
}

// A leading run of two or more shrinks to two, later runs shrink to one. Nothing is converted, so
// "//server//share" keeps its forward slashes.
TEST(CollapsePathSeparators, KeepsTheDoubledSeparatorOfANetworkPath)
{
    const Case cases[] = {
        {"\\\\server\\share\\\\App", "\\\\server\\share\\App"},
        {"\\\\\\server", "\\\\server"},
        {"//server//share", "//server/share"},
        {"\\\\.\\C:\\\\x", "\\\\.\\C:\\x"},
        {"C:\\\\dir\\\\", "C:\\dir\\"},
        {"\\x\\\\y", "\\x\\y"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        strcpy(buffer, c.input);
        collapsePathSeparators(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
    collapsePathSeparators(nullptr);
}

TEST(StripTrailingSeparators, NeverRemovesTheFirstCharacter)
{
    const Case cases[] = {
        {"\\", "\\"}, {"C:\\", "C:"}, {"a//\\", "a"}, {"//", "/"}, {"a\\b", "a\\b"}, {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        strcpy(buffer, c.input);
        stripTrailingSeparators(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.expected) << c.input;
    }
    // No terminator within the size: nothing changes.
    char full[4] = {'a', 'b', '\\', '\\'};
    stripTrailingSeparators(full, sizeof full);
    // Compared by length, since a string comparison would read past the unterminated array.
    EXPECT_EQ(std::string(full, 4), "ab\\\\");
}

TEST(AppendPath, AddsOneSeparatorAndNeverOverflows)
{
    // The size counts the terminator. "C:\dir" plus a separator plus "file" needs 11 characters
    // and the terminator; with size 10 nine characters fit, giving "C:\dir\fi" and false. No
    // separator is added after an empty path or before an empty name.
    struct AppendCase {
        const char* path;
        const char* name;
        int32_t size;
        const char* expected;
        bool fitted;
    };
    const AppendCase cases[] = {
        {"C:\\dir", "\\file", 64, "C:\\dir\\file", true},
        {"C:\\dir", "file", 64, "C:\\dir\\file", true},
        {"", "x", 64, "x", true},
        {"C:\\dir\\", "x", 64, "C:\\dir\\x", true},
        {"C:/dir/", "/x", 64, "C:/dir/x", true},
        {"C:\\dir", "", 64, "C:\\dir", true},
        {"C:\\dir", "file", 10, "C:\\dir\\fi", false},
        {"C:\\dir", "file", 7, "C:\\dir", false},
        {"abc", "de", 6, "abc\\d", false},
    };
    for (const AppendCase& c : cases) {
        char buffer[72];
        // The filler makes a stray write visible: the byte just past the given size must still be
        // '#'. The buffer is larger than the biggest size in the table, so that byte exists.
        memset(buffer, '#', sizeof buffer);
        strcpy(buffer, c.path);
        EXPECT_EQ(appendPath(buffer, c.name, c.size), c.fitted) << c.path << " + " << c.name;
        EXPECT_STREQ(buffer, c.expected) << c.path << " + " << c.name;
        EXPECT_EQ(buffer[c.size], '#') << "wrote beyond the size";
    }
    // With no terminator inside the size there is no end to append at, so the call fails and
    // leaves the bytes alone.
    char full[3] = {'a', 'b', 'c'};
    EXPECT_FALSE(appendPath(full, "x", sizeof full));
    EXPECT_EQ(std::string(full, 3), "abc");
}

TEST(FormatBounded, ReportsCutText)
{
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(formatBounded(buffer, 5, "%s", "abcd"), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(formatBounded(buffer, 5, "%s", "abcde"), -1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], '#');
    // The full text "12345|-1" has 8 characters and needs 9 bytes, so size 8 keeps seven of them
    // and the terminator, and the result is -1.
    EXPECT_EQ(formatBounded(buffer, 8, "%lld|%i", 12345LL, -1), -1);
    EXPECT_STREQ(buffer, "12345|-");

    memset(buffer, '#', sizeof buffer);
    // A size of 0 leaves no room even for a terminator, so nothing may be written.
    EXPECT_EQ(formatBounded(buffer, 0, "%s", "x"), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(formatBounded(nullptr, 8, "%s", "x"), 0);
}

TEST(ZeroMemory, FillsWithZeros)
{
    unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(zeroMemory(bytes, 3), 0);
    // The OR of the three bytes is zero only if each of them is zero; the fourth lies beyond the
    // count and must keep its value.
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 0);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(zeroMemory(nullptr, 10), 0);
}
