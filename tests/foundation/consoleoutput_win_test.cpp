/*
 * Checks console output on Windows against a real console, reading back the characters and
 * attributes that were written. The fixture makes standard output a console before each test and
 * undoes this afterwards; without one the tests skip or, on request, fail. Further tests swap the
 * standard handle for a file or for none, and check that environment changes reach the process
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <windows.h>

#include <string>

#include "foundation/ConsoleOutput.h"

namespace {

// Makes standard output a console for the test: the one the program runs
// in (a terminal, e.g. under `script`), else a new one. Restores the
// previous handle when done.
class ConsoleTest : public ::testing::Test {
protected:
    HANDLE previous = nullptr;
    // Stays null when no console could be had; each test checks this first.
    HANDLE console = nullptr;
    // Set only if SetUp created the console, so TearDown never frees one that was there before.
    bool allocated = false;
    void SetUp() override
    {
        previous = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        // GetConsoleMode succeeds only on console handles, so it tells a console from a pipe or a
        // file.
        if (previous && previous != INVALID_HANDLE_VALUE && GetConsoleMode(previous, &mode)) {
            console = previous;
            return;
        }
        if (!GetConsoleWindow() && AllocConsole()) allocated = true;
        // CONOUT$ reaches the console's screen buffer even when standard output is redirected.
        // Read access is needed to fetch characters and attributes back.
        HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            return;
        }
        console = h;
        // The printing functions look up the standard handle, so it has to be replaced before they
        // are called.
        SetStdHandle(STD_OUTPUT_HANDLE, console);
    }
    void TearDown() override
    {
        // Put back before the close below, so the standard handle never names a closed one.
        SetStdHandle(STD_OUTPUT_HANDLE, previous);
        // When SetUp found a console in place, the handle isn't the fixture's to close.
        if (console && console != previous) CloseHandle(console);
        if (allocated) FreeConsole();
    }
    WORD attributes()
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(console, &info);
        return info.wAttributes;
    }
    COORD cursor()
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(console, &info);
        return info.dwCursorPosition;
    }
    // Characters and attributes written from a position on.
    std::wstring charsAt(COORD at, DWORD n)
    {
        std::wstring s(n, L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(console, &s[0], n, at, &got);
        // Cut to what was really read, so a short read shows up as a mismatch and not as blanks.
        s.resize(got);
        return s;
    }
    WORD attributeAt(COORD at)
    {
        WORD a = 0;
        DWORD got = 0;
        ReadConsoleOutputAttribute(console, &a, 1, at, &got);
        return a;
    }
    // Start on a fresh line so that nothing wraps.
    COORD freshLine()
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(console, &info);
        COORD at = {0, SHORT(info.dwCursorPosition.Y + 1)};
        // Past the last row of the buffer it starts again at the top; scrolling would shift the
        // rows that the tests read back.
        if (at.Y >= info.dwSize.Y) at.Y = 0;
        SetConsoleCursorPosition(console, at);
        return at;
    }
};

}  // namespace

TEST_F(ConsoleTest, ColoursOnTheSavedBackgroundAndRestored)
{
    if (!console) {
        // Under a pseudo-terminal the test runner asks for a real run.
        if (getenv("REQUIRE_CONSOLE")) FAIL() << "no console available";
        GTEST_SKIP() << "no console available";
    }
    int32_t columns = 0, rows = 0;
    EXPECT_TRUE(getConsoleWindowSize(&columns, &rows));
    EXPECT_GT(columns, 0);
    EXPECT_GT(rows, 0);

    // Kept so that the console gets its own colours back at the end.
    const WORD before = attributes();
    // Serves as the saved attribute that a reset and the end of printing must return to.
    SetConsoleTextAttribute(console, 0x1F);
    const COORD at = freshLine();
    zevrin_cprint(true,
                  "\x1b[0;31mR\x1b[0m"
                  "n"
                  "\x1b[4mu");
    EXPECT_EQ(attributes(), 0x1F);
    EXPECT_EQ(charsAt(at, 3), L"Rnu");
    EXPECT_EQ(attributeAt(at), 0x14);  // red on the saved blue background
    EXPECT_EQ(attributeAt({SHORT(at.X + 1), at.Y}), 0x1F);
    EXPECT_EQ(attributeAt({SHORT(at.X + 2), at.Y}), 0x1F);  // unknown sequence: unchanged

    // A runaway sequence: the message, then the rest of the text without
    // colours, and the attributes as they were.
    const COORD at2 = freshLine();
    zevrin_cprint(true,
                  ("\x1b[0;32m"
                   "g\x1b[" +
                   std::string(70, '1') + "\x1b[0;31mx")
                      .c_str());
    EXPECT_EQ(attributes(), 0x1F);
    // The g and the 36 characters of the message make 37.
    EXPECT_EQ(charsAt(at2, 37), L"gzevrin_cprint: Incorrect ESC length!");
    EXPECT_EQ(attributeAt(at2), 0x12);
    const COORD next = {0, SHORT(at2.Y + 1)};
    // The message ends its line, so the rest begins at column 0 of the next row.
    EXPECT_EQ(charsAt(next, 4), L"[111");
    EXPECT_EQ(attributeAt(next), 0x1F);
    // "[" and the 70 ones fill columns 0 to 70. The colour sequence after them takes no cell, so x
    // stands in column 71.
    EXPECT_EQ(charsAt({71, next.Y}, 1), L"x");
    EXPECT_EQ(attributeAt({71, next.Y}), 0x1F);

    SetConsoleTextAttribute(console, before);
}

TEST_F(ConsoleTest, Utf8TextOnAnOemCodePage)
{
    if (!console) {
        // Under a pseudo-terminal the test runner asks for a real run.
        if (getenv("REQUIRE_CONSOLE")) FAIL() << "no console available";
        GTEST_SKIP() << "no console available";
    }
    const UINT cp = GetConsoleOutputCP();
    // Code page 437 has no euro sign, so the text comes out right only if it doesn't pass through
    // the code page.
    SetConsoleOutputCP(437);
    const COORD at = freshLine();
    zevrin_cprint(false,
                  "\xC3\xBC"
                  "ber \xE2\x82\xAC\x1b[0;31m!");
    EXPECT_EQ(charsAt(at, 6), L"\u00FCber \u20AC");
    // "über €" takes six cells. The sequence is dropped as colours are off, so "!" follows
    // directly.
    EXPECT_EQ(charsAt({SHORT(at.X + 6), at.Y}, 1), L"!");
    SetConsoleOutputCP(cp);
}

TEST(ConsoleOutputWin, NoConsoleOnAFileAndNoHandle)
{
    const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path = std::wstring(dir) + L"consoleoutput_win_test.txt";
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    // Markers that show a failed call leaves the outputs alone.
    int32_t columns = -7, rows = -7;
    EXPECT_FALSE(getConsoleWindowSize(&columns, &rows));
    EXPECT_EQ(columns, -7);
    zevrin_cprint(true, "\x1b[0;31m\xE2\x82\xAC\x1b[0m\n");
    // Restored before the checks, so that failure messages don't end up in the file.
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    char bytes[16] = {};
    DWORD got = 0;
    // Writing moved the file position to the end; without going back nothing would be read.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    // The sequences are gone, the euro sign keeps its three UTF-8 bytes and the line end stays a
    // single "\n".
    EXPECT_EQ(std::string(bytes, got), "\xE2\x82\xAC\n");

    // Without any standard output handle.
    testing::internal::CaptureStdout();
    // Taken after capturing began, because the capture may have changed the standard handle.
    const HANDLE captured = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    zevrin_cprint(true, "lost");
    EXPECT_FALSE(getConsoleWindowSize(&columns, &rows));
    // Must come before the captured text is fetched, so that the capture ends with the handle it
    // set up.
    SetStdHandle(STD_OUTPUT_HANDLE, captured);
    // Only the message appears, not "lost". It arrives although the handle was null, so it doesn't
    // depend on that handle.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "zevrin_cprint: Invalid handle!\n");
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
}

TEST(ConsoleOutputWin, SetEnvReachesTheProcessEnvironment)
{
    EXPECT_EQ(setEnv("ZEVRIN_WIN_TEST_VARIABLE", "v\xC3\xA4lue"), 0);
    wchar_t value[32] = {};
    // Asks Windows and not the C library, whose own copy of the environment could differ. The
    // result is the length, and 0 once the variable is removed.
    EXPECT_GT(GetEnvironmentVariableW(L"ZEVRIN_WIN_TEST_VARIABLE", value, 32), 0u);
    EXPECT_EQ(std::wstring(value), L"v\u00E4lue");
    EXPECT_EQ(setEnv("ZEVRIN_WIN_TEST_VARIABLE", nullptr), 0);
    EXPECT_EQ(GetEnvironmentVariableW(L"ZEVRIN_WIN_TEST_VARIABLE", value, 32), 0u);
}
