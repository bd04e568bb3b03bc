/*
 * Checks the splitting of text into plain runs and colour sequences, the mapping of sequences to
 * console attributes, and the printing built on both when standard output isn't a console. A sink
 * renders the scanner's calls as readable text, so one string shows both their order and their
 * content. The rest covers the program's own path, environment variables and opening files by
 * UTF-8 names.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/ConsoleOutput.h"

namespace fs = std::filesystem;

namespace {

// Renders what the scanner hands out: text as it is, a sequence as
// "<attribute>" (hex, on saved attributes 0x1F) or "<?>" outside the table,
// a runaway as "<runaway>".
class RenderSink : public ConsoleTextSink {
public:
    std::string out;
    // n decides where the text ends; the characters needn't be followed by a terminator.
    void text(const char* characters, int32_t n) override { out.append(characters, size_t(n)); }
    void sequence(const char* characters, int32_t n) override
    {
        uint16_t attribute = 0;
        char b[16];
        // The attribute is used only when the lookup succeeds.
        if (consoleAttributeForSequence(characters, n, 0x1F, &attribute))
            snprintf(b, sizeof b, "<%02X>", attribute);
        else
            snprintf(b, sizeof b, "<?>");
        out += b;
    }
    void runaway() override { out += "<runaway>"; }
};

std::string scan(const std::string& text, bool colours)
{
    RenderSink sink;
    scanConsoleText(text.c_str(), colours, &sink);
    return sink.out;
}

}  // namespace

TEST(ConsoleOutput, ColourTableKeepsTheBackground)
{
    struct Case {
        const char* sequence;
        int attribute;  // -1: no entry
    };
    // The high digit is the background and stays 1; the sequence replaces the low one, so 31 turns
    // 0x1F into 0x14. "\x1b[0m" gives back the saved value whole.
    const Case cases[] = {
        {"\x1b[0;31m", 0x14}, {"\x1b[0;32m", 0x12}, {"\x1b[0;33m", 0x16}, {"\x1b[0;34m", 0x13}, {"\x1b[1;34m", 0x1B},
        {"\x1b[0;35m", 0x15}, {"\x1b[0m", 0x1F},    {"\x1b[4m", -1},      {"\x1b[0;3m", -1},    {"\x1b[0;31;1m", -1},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a failed lookup that writes to it is noticed.
        uint16_t attribute = 0xEEEE;
        const bool found =
            consoleAttributeForSequence(c.sequence, int32_t(std::string(c.sequence).size()), 0x1F, &attribute);
        // The + 1 leaves ESC out of the failure message, where a terminal would act on it.
        EXPECT_EQ(found, c.attribute >= 0) << c.sequence + 1;
        EXPECT_EQ(attribute, c.attribute >= 0 ? c.attribute : 0xEEEE) << c.sequence + 1;
    }
}

TEST(ConsoleOutput, ScannerSplitsTextAndSequences)
{
    const std::string esc = "\x1b";
    struct Case {
        std::string text;
        std::string coloured;
        std::string plain;
    };
    const std::string run63 = "[" + std::string(61, '1') + "m";  // ESC + 62 + "m" = 64: a sequence
    const std::string run64 = "[" + std::string(62, '1') + "m";  // 65 characters: runaway at 64
    // Some literals are split after a hex escape because the b of "ber" is a hex digit and would
    // be read as part of it.
    const Case cases[] = {
        {esc + "[0;31merror" + esc + "[0m", "<14>error<1F>", "error"},
        {"a" + esc + "[4mb", "a<?>b", "ab"},
        {"\xC3\xBC"
         "ber " +
             esc + "[1;34m\xE2\x82\xAC",
         "\xC3\xBC"
         "ber <1B>\xE2\x82\xAC",
         "\xC3\xBC"
         "ber \xE2\x82\xAC"},
        {"x" + esc + "[0;3", "x", "x"},  // unfinished at the end
        {esc + run63 + "z", "<?>z", "z"},
        // A runaway: reported, its ESC dropped, the rest written without colours.
        {"a" + esc + run64 + esc + "[0;31mb", "a<runaway>" + run64 + "b", "a" + run64 + "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scan(c.text, true), c.coloured) << c.text;
        // Without colours the text is the same, but a runaway isn't reported.
        EXPECT_EQ(scan(c.text, false), c.plain) << c.text;
    }
    EXPECT_EQ(scan("", true), "");
    // Null text must return before the sink is touched, as that is null too.
    scanConsoleText(nullptr, true, nullptr);
}

TEST(ConsoleOutput, PrintsPlainTextWhereStdoutIsNotAConsole)
{
    // Under the test runner standard output is a pipe or a file: the
    // sequences go and the bytes stay as they are.
    testing::internal::CaptureStdout();
    // Colours are asked for, but the output is captured, so the sequences are dropped.
    zevrin_cprint(true, "\x1b[0;32mgr\xC3\xBCn\x1b[0m\n");
    zevrin_cprintf(true, "%s=%d\n", "n", 5);
    // Long enough to show that formatted output isn't cut at a small buffer.
    const std::string longText(3000, 'w');
    zevrin_cprintf(false, "%s|", longText.c_str());
    zevrin_cprintf(true, "%s", "");
    zevrin_cprint(true, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "gr\xC3\xBCn\nn=5\n" + longText + "|");
}

TEST(ConsoleOutput, ProcessModulePath)
{
    char path[1024];
    char dir[1024];
    ASSERT_TRUE(getProcessModulePath(path, sizeof path, 0));
    ASSERT_TRUE(getProcessModuleDir(dir, sizeof dir));
    const std::string d = dir;
    ASSERT_FALSE(d.empty());
    EXPECT_TRUE(d.back() == '\\' || d.back() == '/') << d;
    // The directory keeps its trailing separator, so it is an exact prefix of the path.
    EXPECT_EQ(std::string(path).substr(0, d.size()), d);
    EXPECT_NE(std::string(path).find("consoleoutput_test"), std::string::npos) << path;

    // Too small for the path: false, not a cut path.
    char tiny[8] = "same";
    EXPECT_FALSE(getProcessModulePath(tiny, sizeof tiny, 0));
    EXPECT_FALSE(getProcessModulePath(path, sizeof path, 0x7FFFFFF0u));
}

TEST(ConsoleOutput, SetEnv)
{
    const char* name = "ZEVRIN_CONSOLEOUTPUT_TEST_VARIABLE";
    EXPECT_EQ(setEnv(name, "value"), 0);
    ASSERT_NE(getenv(name), nullptr);
    EXPECT_STREQ(getenv(name), "value");
    // A null value removes the variable, and so does an empty one below.
    EXPECT_EQ(setEnv(name, nullptr), 0);
    EXPECT_EQ(getenv(name), nullptr);
    EXPECT_EQ(setEnv(name, "again"), 0);
    EXPECT_EQ(setEnv(name, ""), 0);
    EXPECT_EQ(getenv(name), nullptr);
    // An empty or null name is refused.
    EXPECT_EQ(setEnv("", "x"), -1);
    EXPECT_EQ(setEnv(nullptr, "x"), -1);
}

TEST(ConsoleOutput, FopenUtf8)
{
    const fs::path dir = fs::temp_directory_path() / "consoleoutput_test_fopen";
    // Clears what an earlier, interrupted run may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const char* name = "\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.ini";  // "été-€.ini"
    const std::string path = (dir / fs::u8path(name)).u8string();
    // Binary mode keeps "\n" as one byte, so the file has 4 bytes on Windows as well.
    FILE* f = fopenUtf8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("[s]\n", f);
    fclose(f);
    // Found through the file system library under the same name, which shows that fopenUtf8 read
    // the path as UTF-8 and not in the local code page.
    EXPECT_EQ(fs::file_size(dir / fs::u8path(name)), 4u);
    EXPECT_EQ(fopenUtf8(nullptr, "rb"), nullptr);
    EXPECT_EQ(fopenUtf8(path.c_str(), nullptr), nullptr);
    EXPECT_EQ(fopenUtf8((dir / "missing").u8string().c_str(), "rb"), nullptr);
    fs::remove_all(dir);
}
