/*
 * Checks the line format of the log console, its behavior under several threads, and the console
 * that writes to a file. A line passes from logLine, logAlert or WriteLine through the prefix code
 * to the virtual Write, which the first tests replace with a recorder so that bytes and call
 * boundaries can be compared. The file tests go through Open, WriteLine and Close, then read the
 * file back from disk. Text that depends on the clock or the thread is matched by pattern instead
 * of by value.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/PConsole.h"

namespace fs = std::filesystem;

namespace {

// Keeps every write, and the pieces apart.
class CaptureConsole : public PConsole {
public:
    std::string text;
    // One entry for each Write call. This shows whether a line went out in one call, which the
    // joined text alone cannot tell.
    std::vector<std::string> pieces;
    void Write(const void* bytes, int32_t n) override
    {
        // The bytes come with a count and need not be terminated, so the length has to be passed
        // on.
        pieces.emplace_back(static_cast<const char*>(bytes), size_t(n));
        text.append(static_cast<const char*>(bytes), size_t(n));
    }
};

// The day may have one digit because it is written without padding, while the time fields have two
// digits each.
const char* const TimestampPattern =
    R"(\[\d{4}/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{1,2}\|\d\d:\d\d:\d\d\])";

// Eight upper-case digits with leading zeros, the form the thread prefix uses.
std::string hex8(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

}  // namespace

TEST(PConsole, PrefixFlags)
{
    {
        CaptureConsole c;
        c.prefixFlags = 0;
        c.WriteLine("plain");
        EXPECT_EQ(c.text, "plain\r\n");
        // A line that fits the line buffer is one write; a longer one is
        // written as it stands, then its line break.
        EXPECT_EQ(c.pieces, (std::vector<std::string>{"plain\r\n"}));
        // 5000 characters are more than the line buffer holds, which forces the path with two
        // writes.
        const std::string longLine(5000, 'x');
        c.pieces.clear();
        c.WriteLine(longLine.c_str());
        EXPECT_EQ(c.pieces, (std::vector<std::string>{longLine, "\r\n"}));
    }
    {
        CaptureConsole c;
        c.prefixFlags = PConsole::PrefixLineNumber;
        c.WriteLine("a");
        c.WriteLine("b");
        c.WriteLine("c");
        // Numbers start at 0 and are padded to four places. That width is a minimum, so 10000
        // below is written in full.
        EXPECT_EQ(c.text, "   0:  a\r\n   1:  b\r\n   2:  c\r\n");
        c.lineCounter = 10000;
        c.text.clear();
        c.WriteLine("wide");
        EXPECT_EQ(c.text, "10000:  wide\r\n");
        EXPECT_EQ(c.lineCounter, 10001);
    }
    {
        CaptureConsole c;
        c.prefixFlags = PConsole::PrefixThreadId;
        c.WriteLine("t");
        // The line is written on the calling thread, so asking for the identifier here gives the
        // same value.
        EXPECT_EQ(c.text, "[TID:0x" + hex8(logThreadId()) + "] t\r\n");
        EXPECT_TRUE(std::regex_match(c.text, std::regex(R"(\[TID:0x[0-9A-F]{8}\] t\r\n)")));
    }
    {
        CaptureConsole c;
        c.prefixFlags = PConsole::PrefixTimestamp;
        c.WriteLine("s");
        EXPECT_TRUE(std::regex_match(c.text, std::regex(std::string(TimestampPattern) + "    s\r\n"))) << c.text;
    }
    {
        // All three: number, thread identifier, time stamp, in that order;
        // prefix, text and line break are one write.
        CaptureConsole c;
        c.prefixFlags = 7;
        c.WriteLine("all");
        EXPECT_TRUE(std::regex_match(
            c.text, std::regex(std::string(R"(   0:  \[TID:0x[0-9A-F]{8}\] )") + TimestampPattern + "    all\r\n")))
            << c.text;
        EXPECT_EQ(c.pieces.size(), 1u);
    }
    {
        CaptureConsole c;  // default flags: number and time stamp
        c.WriteLine("first");
        EXPECT_TRUE(std::regex_match(c.text, std::regex(std::string("   0:  ") + TimestampPattern + "    first\r\n")))
            << c.text;
    }
}

TEST(PConsole, TextIsWrittenUnchanged)
{
    CaptureConsole c;
    c.prefixFlags = 0;
    // A line feed in the text is neither removed nor taken as the line's end: the break is still
    // added. A null text counts as an empty line, which gives the last "\r\n".
    c.WriteLine("ends\n");
    c.WriteLine(nullptr);
    EXPECT_EQ(c.text, "ends\n\r\n\r\n");

    c.text.clear();
    const std::string longText(5000, 'k');
    // Formatting must not cut a long result, so the whole 5000 characters are expected back.
    logLine(&c, "%s", longText.c_str());
    EXPECT_EQ(c.text, longText + "\r\n");

    c.text.clear();
    logLine(&c, "value %d of %s", 42, "x");
    logAlert(&c, "disk %s", "full");
    EXPECT_EQ(c.text, "value 42 of x\r\n*** ALERT! disk full\r\n");

    // A null console is accepted and the call does nothing; these two lines pass by not crashing.
    logLine(nullptr, "nothing");
    logAlert(nullptr, "nothing");
}

TEST(PConsole, DisabledConsoleDoesNothing)
{
    CaptureConsole c;
    // Line numbers are on so that the counter would show a line that was handled after all. A
    // disabled console skips the count, unlike a file console that is merely not open.
    c.prefixFlags = 1;
    c.enabled = false;
    c.WriteLine("x");
    logLine(&c, "y");
    logAlert(&c, "z");
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(c.lineCounter, 0);
}

TEST(PConsole, TimestampFormat)
{
    // Months count from 0, and a value outside 0 to 11 is moved to the nearest end: -3 gives Jan,
    // 12 gives Dec.
    struct Case {
        int month;
        const char* expected;
    };
    const Case cases[] = {{0, "[2024/Jan/5|07:08:09]"},
                          {11, "[2024/Dec/5|07:08:09]"},
                          {5, "[2024/Jun/5|07:08:09]"},
                          {-3, "[2024/Jan/5|07:08:09]"},
                          {12, "[2024/Dec/5|07:08:09]"}};
    for (const Case& c : cases) {
        char buffer[LogTimestampSize];
        formatLogTime(buffer, sizeof buffer, 2024, c.month, 5, 7, 8, 9);
        EXPECT_STREQ(buffer, c.expected) << c.month;
    }
    // Eight bytes hold seven characters and the terminator, so the stamp is cut after "[2024/J".
    char small[8];
    formatLogTime(small, sizeof small, 2024, 0, 5, 7, 8, 9);
    EXPECT_STREQ(small, "[2024/J");

    char now[LogTimestampSize];
    formatLogTimestamp(now, sizeof now);
    EXPECT_TRUE(std::regex_match(now, std::regex(TimestampPattern))) << now;
}

// Lines from several threads: each line whole, the numbers in order and
// each used once.
TEST(PConsole, ConcurrentLinesNeverInterleave)
{
    CaptureConsole c;
    c.prefixFlags = PConsole::PrefixLineNumber | PConsole::PrefixThreadId;
    constexpr int Threads = 4;
    constexpr int Lines = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&c, t] {
            for (int i = 0; i < Lines; ++i) logLine(&c, "worker %d line %d", t, i);
        });
    // The captured text is read without a lock, so the workers have to be finished first.
    for (auto& w : workers) w.join();

    // The worker number is matched as a single digit, which limits Threads to 10.
    const std::regex line(R"( *(\d+):  \[TID:0x[0-9A-F]{8}\] worker (\d) line (\d+))");
    // The next line index expected from each worker. Workers may mix freely, but the lines of one
    // worker must keep their order.
    std::vector<int> nextOf(Threads, 0);
    size_t start = 0;
    int expectedNumber = 0;
    while (start < c.text.size()) {
        const size_t end = c.text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::smatch m;
        // The match results point into this string, so it needs a name and must live as long as
        // they are used.
        const std::string one = c.text.substr(start, end - start);
        ASSERT_TRUE(std::regex_match(one, m, line)) << one;
        // The numbers must rise in the order of the text. That holds only if taking a number and
        // writing its line happen as one step; otherwise two threads could swap between them.
        EXPECT_EQ(std::stoi(m[1]), expectedNumber++);
        const int t = std::stoi(m[2]);
        EXPECT_EQ(std::stoi(m[3]), nextOf[t]++);
        start = end + 2;
    }
    // 4 workers with 400 lines make 1600; a lost line at the end would pass the loop but not this.
    EXPECT_EQ(expectedNumber, Threads * Lines);
    EXPECT_EQ(c.lineCounter, Threads * Lines);
}

// ---------------------------------------------------------------------------
// PFileConsole

namespace {

class PFileConsoleTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The folder carries the test's name, so tests do not touch each other's files. Leftovers
        // of an earlier run are removed before it is created.
        dir = fs::temp_directory_path() /
            (std::string("pconsole_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // With an error code the removal cannot throw, so a file that is still held does not turn
        // the cleanup into a failure.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static std::string contents(const fs::path& p)
    {
        // Binary mode keeps "\r\n" as it is on Windows. The marker for a file that cannot be
        // opened differs from the empty text of an empty file.
        FILE* f = fopen(p.string().c_str(), "rb");
        if (!f) return "<missing>";
        std::string s;
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        fclose(f);
        return s;
    }
};

}  // namespace

TEST_F(PFileConsoleTest, WritesCreatesAndAppends)
{
    const fs::path p = dir / "actions.log";
    PFileConsole c;
    c.prefixFlags = 0;
    EXPECT_FALSE(c.IsOpen());
    c.WriteLine("before open");  // swallowed
    ErrorChain e;
    ASSERT_TRUE(c.Open(&e, p.u8string().c_str(), 0)->isEmpty());
    EXPECT_TRUE(c.IsOpen());
    c.WriteLine("one");
    logLine(&c, "two %d", 2);
    ASSERT_TRUE(c.Close(&e)->isEmpty());
    EXPECT_FALSE(c.IsOpen());
    c.WriteLine("after close");  // swallowed
    EXPECT_EQ(contents(p), "one\r\ntwo 2\r\n");

    // The last argument chooses between adding to the file, 1, and starting it anew, 0. The third
    // opening below uses 0 and leaves just its own line.
    ASSERT_TRUE(c.Open(&e, p.u8string().c_str(), 1)->isEmpty());
    c.WriteLine("three");
    ASSERT_TRUE(c.Close(&e)->isEmpty());
    EXPECT_EQ(contents(p), "one\r\ntwo 2\r\nthree\r\n");

    ASSERT_TRUE(c.Open(&e, p.u8string().c_str(), 0)->isEmpty());
    c.WriteLine("fresh");
    ASSERT_TRUE(c.Close(&e)->isEmpty());
    EXPECT_EQ(contents(p), "fresh\r\n");
}

TEST_F(PFileConsoleTest, UnopenedAndFailedConsolesCountLines)
{
    PFileConsole c;
    c.prefixFlags = 1;
    // Without a file the text is lost but the line still takes its number, so the counter reaches
    // 2 here and 3 after the failed opening.
    c.WriteLine("x");
    c.WriteLine("y");
    EXPECT_EQ(c.lineCounter, 2);

    ErrorChain e;
    // The parent folder does not exist and Open does not create it. The error must name the stream
    // method that failed, and the console must stay closed but usable.
    c.Open(&e, (dir / "no such folder" / "x.log").u8string().c_str(), 0);
    EXPECT_FALSE(e.isEmpty());
    EXPECT_EQ(e.head()->method, std::string("PFileStream::Create"));
    EXPECT_FALSE(c.IsOpen());
    c.WriteLine("z");
    EXPECT_EQ(c.lineCounter, 3);
}

TEST_F(PFileConsoleTest, DestructorClosesTheFile)
{
    const fs::path p = dir / "debug.log";
    {
        // The inner scope ends without a Close, so writing out and closing are left to the
        // destructor.
        PFileConsole c;
        c.prefixFlags = 0;
        ErrorChain e;
        ASSERT_TRUE(c.Open(&e, p.u8string().c_str(), 0)->isEmpty());
        c.WriteLine("kept");
    }
    // On Windows an open handle without delete sharing would stop this.
    EXPECT_EQ(contents(p), "kept\r\n");
    std::error_code failed;
    EXPECT_TRUE(fs::remove(p, failed)) << failed.message();
}
