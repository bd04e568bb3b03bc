// Running applications: copies of the tests' child program under other
// names and folders, found and stopped by Wini::isAppRunning and
// Wini::stopApplication.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/RunningApps_win.h"
#include "platform/windows/Wini.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The tests copy one child program under new names into a scratch folder, start the copies
// sleeping and let Wini find or stop them. The process handles kept by the fixture show which copy
// has ended, independently of what Wini reports, and TearDown ends the rest. Two tests need no
// child: one checks the folder decision as a plain function, the other switches a privilege in the
// process token.
const std::string child = testrun::programPath(PROCESS_CHILD_EXE);

// The parameter is unsigned char because tolower is undefined for negative values, which a plain
// char can have for non-ASCII text.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(tolower(c)); });
    return text;
}

struct RunningAppsTest : ::testing::Test {
    Wini wini{0, 1, 0, false};
    CapturingLog log;
    ScratchFolder scratch{"running-apps"};
    std::vector<PROCESS_INFORMATION> started;

    void SetUp() override { wini.setLog(&log, 4); }
    void TearDown() override
    {
        for (PROCESS_INFORMATION& p : started) {
            // For a process that has already ended this fails without harm and the wait returns at
            // once. The wait is needed because Windows does not delete the file of a running
            // program, and the copies lie in the scratch folder.
            TerminateProcess(p.hProcess, 9);
            WaitForSingleObject(p.hProcess, 5000);
            CloseHandle(p.hProcess);
        }
    }

    // A copy of the child at the relative path of the scratch folder.
    std::string copyChild(const std::string& relative)
    {
        std::string target = scratch.path(relative);
        std::filesystem::create_directories(std::filesystem::u8path(target).parent_path());
        EXPECT_TRUE(CopyFileA(child.c_str(), target.c_str(), FALSE)) << target;
        return target;
    }
    // Starts the program sleeping; its index in started.
    size_t startSleeping(const std::string& program)
    {
        // CreateProcess takes a writable command line, hence a local string and &line[0]. The
        // quotes keep a path with spaces together.
        std::string line = "\"" + program + "\" sleep 60000";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(
            CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
        CloseHandle(process.hThread);
        started.push_back(process);
        // Waits up to 200 times 10 ms, about 2 seconds, until the name is found. The search has no
        // folder, so a second copy of the same name counts as found as soon as the first one runs.
        for (int i = 0; i < 200 && !wini.isAppRunning(program.substr(program.rfind('\\') + 1).c_str(), nullptr); ++i)
            Sleep(10);
        return started.size() - 1;
    }
    // Waits up to 3 seconds, since termination completes only after the call that asked for it.
    // stillRuns only looks at the present moment.
    bool hasEnded(size_t index) { return WaitForSingleObject(started[index].hProcess, 3000) == WAIT_OBJECT_0; }
    bool stillRuns(size_t index) { return WaitForSingleObject(started[index].hProcess, 0) == WAIT_TIMEOUT; }
    // Counts lines, not occurrences: a line that contains the text twice counts once.
    int linesWith(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : log.all()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(RunningAppsTest, NamesMatchWithoutCaseAndFoldersByNormalisedText)
{
    std::string program = copyChild("Tools\\sub\\kxapp.exe");
    startSleeping(program);
    // The folder is given in other letter case and with forward slashes, and it lies one level
    // above the program. All three differences must still match.
    std::string folder = scratch.path("TOOLS");
    std::replace(folder.begin(), folder.end(), '\\', '/');

    EXPECT_TRUE(wini.isAppRunning("KXAPP.EXE", nullptr));
    EXPECT_TRUE(wini.isAppRunning("kxapp.exe", folder.c_str()));
    EXPECT_TRUE(wini.isAppRunning("kxapp.exe", (lower(scratch.path("tools\\sub"))).c_str()));
    // The name has to be complete, including its extension.
    EXPECT_FALSE(wini.isAppRunning("kxapp", nullptr));
    EXPECT_FALSE(wini.isAppRunning("kxother.exe", nullptr));
    EXPECT_FALSE(wini.isAppRunning(nullptr, nullptr));

    std::string elsewhere = scratch.path("Elsewhere");
    EXPECT_FALSE(wini.isAppRunning("kxapp.exe", elsewhere.c_str()));
    EXPECT_EQ(
        linesWith("App \"kxapp.exe\" running in separate dir: \"" + program + "\" - searched: \"" + elsewhere + "\""),
        1);
}

// A program of the same name in another folder is never stopped for a
// folder-given stop.
TEST_F(RunningAppsTest, AFolderGivenStopLeavesTheSameNameElsewhereRunning)
{
    size_t outside = startSleeping(copyChild("Other\\kxstop.exe"));
    std::string inside = copyChild("Product\\kxstop.exe");
    size_t target = startSleeping(inside);

    // The name matches two processes but the folder matches neither, so nothing may be stopped.
    EXPECT_FALSE(wini.stopApplication("kxstop.exe", false, scratch.path("Missing").c_str()));
    EXPECT_TRUE(stillRuns(outside));
    EXPECT_TRUE(stillRuns(target));

    EXPECT_TRUE(wini.stopApplication("KXSTOP.exe", false, scratch.path("product").c_str()));
    EXPECT_TRUE(hasEnded(target));
    EXPECT_TRUE(stillRuns(outside));
    EXPECT_EQ(linesWith("Terminate process \"" + inside + "\""), 1);
    // 99 is a start value that shows if the query fails. The expected 0 is the exit code set by
    // stopApplication; TearDown would have set 9.
    DWORD code = 99;
    GetExitCodeProcess(started[target].hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(wini.isAppRunning("kxstop.exe", scratch.path("Product").c_str()));
}

TEST_F(RunningAppsTest, EachStopEndsOneInstance)
{
    std::string program = copyChild("Twice\\kxtwice.exe");
    size_t first = startSleeping(program);
    size_t second = startSleeping(program);
    Sleep(300);  // the name is found already: give the second one time to load
    EXPECT_TRUE(wini.stopApplication("kxtwice.exe", false, nullptr));
    Sleep(200);
    // Exactly one of the two still runs. Which one is left open, as the order in which processes
    // are found is not part of the check.
    EXPECT_NE(stillRuns(first), stillRuns(second));
    EXPECT_TRUE(wini.stopApplication("kxtwice.exe", false, nullptr));
    EXPECT_TRUE(hasEnded(first));
    EXPECT_TRUE(hasEnded(second));
    EXPECT_FALSE(wini.stopApplication("kxtwice.exe", false, nullptr));
    EXPECT_FALSE(wini.stopApplication(nullptr, false, nullptr));
    EXPECT_EQ(linesWith("Terminate process \"" + program + "\""), 2);
}

// The program's own "-stop" run comes first and is waited for; the process
// is terminated even though that run failed (the child answers 5).
TEST_F(RunningAppsTest, StopFirstRunsTheProgramWithStopAndTerminatesAnyway)
{
    std::string program = copyChild("Service\\kxservice.exe");
    size_t running = startSleeping(program);
    std::string marker = scratch.path("Service\\stop-marker.txt");
    EXPECT_TRUE(wini.stopApplication("kxservice.exe", true, scratch.path("Service").c_str()));
    // The marker is written by the "-stop" run of the copy, so its content proves that this run
    // took place and got far enough before the process was terminated.
    EXPECT_EQ(ScratchFolder::read(marker), "stopped");
    EXPECT_TRUE(hasEnded(running));
}

// Every process whose path Wine shows can be read, so the unreadable case is
// decided here: with a folder it never counts, so it is never stopped.
TEST(RunningMatch, TheFolderDecision)
{
    struct Case {
        const char* path;
        const char* folder;
        RunningMatch expected;
    } cases[] = {
        {"C:\\Apps\\Tool\\a.exe", nullptr, RunningMatch::Found},
        {nullptr, nullptr, RunningMatch::Found},
        {nullptr, "C:\\Apps", RunningMatch::Unreadable},
        {"", "C:\\Apps", RunningMatch::Unreadable},
        {"C:\\Apps\\Tool\\a.exe", "c:/APPS/tool", RunningMatch::Found},
        {"C:\\Apps2\\a.exe", "C:\\Apps", RunningMatch::Found},  // a text test, as specified
        {"D:\\Apps\\a.exe", "C:\\Apps", RunningMatch::Outside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchRunningPath(c.path, c.folder), c.expected)
            << (c.path ? c.path : "null") << " " << (c.folder ? c.folder : "null");
}

TEST(TokenPrivilege, TheDebugPrivilegeIsEnabledAndDisabledAgain)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    // Asks the token itself whether the privilege is enabled, so the test does not rely on the
    // return value of setTokenPrivilege alone.
    auto enabled = [token] {
        LUID id;
        LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &id);
        PRIVILEGE_SET set = {1, PRIVILEGE_SET_ALL_NECESSARY, {{id, 0}}};
        BOOL result = FALSE;
        PrivilegeCheck(token, &set, &result);
        return result != FALSE;
    };
    bool before = enabled();
    // Adjusting a token can only switch a privilege it already holds, so this needs an account
    // that has the debug privilege.
    EXPECT_TRUE(setTokenPrivilege(token, SE_DEBUG_NAME, true));
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(setTokenPrivilege(token, SE_DEBUG_NAME, false));
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(setTokenPrivilege(token, L"SeNoSuchPrivilege", true));
    // The token belongs to the whole test process, so a privilege that was enabled at the start is
    // switched on again for the tests that follow.
    if (before) setTokenPrivilege(token, SE_DEBUG_NAME, true);
    CloseHandle(token);
}

// The calls leave the thread as they found it: no impersonation token stays.
TEST_F(RunningAppsTest, TheCallingThreadIsNotLeftImpersonating)
{
    wini.isAppRunning("kxnone.exe", nullptr);
    wini.stopApplication("kxnone.exe", false, nullptr);
    HANDLE token = nullptr;
    // Without impersonation a thread has no token of its own, so the call has to fail, and with
    // ERROR_NO_TOKEN in particular. Another error would leave the question open.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_TOKEN));
    if (token != nullptr) CloseHandle(token);
}

}  // namespace
