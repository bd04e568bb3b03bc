// The interactive questions over a real standard input: a program fed
// through a pipe answers them, never shows the password, ends at the end of
// its input instead of waiting for ever, and an interrupt from another
// thread releases a question blocked in a read.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/RunProgram_win.h"

namespace {

// Runs the console answers program as a child process with pipes for its standard handles and
// compares its exit code and printed text. runWithInput writes the answers, normally closes the
// input so that the child meets its end, collects the output until the pipe closes and then waits
// for the process. An Outcome that keeps its initial values means that the pipes or the process
// could not be created. In these tests exit code 0 goes with answered questions and 3 with
// interrupted ones.
struct Outcome {
    DWORD code = 0xffffffff;
    bool finished = false;
    std::string output;
};

// Runs the program with the answers on its standard input; keepOpen leaves
// the pipe open (nothing more arrives) until the program ends.
Outcome runWithInput(const char* mode, const std::string& answers, bool keepOpen = false)
{
    Outcome outcome;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 1 << 16) || !CreatePipe(&outRead, &outWrite, &inherit, 1 << 16))
        return outcome;
    // Both pipes were created inheritable. If the child inherited the write end of its own input,
    // it would never see that input end.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    PROCESS_INFORMATION process = {};
    std::wstring line = testrun::widen("\"" + testrun::programPath(CONSOLE_ANSWERS_EXE) + "\" " + mode);
    BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process);
    // The parent must drop its copies of the child's ends. While it held outWrite, the read loop
    // below would never see the output end.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (started) {
        DWORD done = 0;
        // The answers are written before any output is read, so they should stay well below the
        // 65536 bytes asked for as the pipe's buffer.
        WriteFile(inWrite, answers.data(), DWORD(answers.size()), &done, nullptr);
        if (!keepOpen) CloseHandle(inWrite);
        char buffer[4096];
        // The output is drained before the wait, so the child cannot get stuck on a full pipe.
        while (ReadFile(outRead, buffer, sizeof(buffer), &done, nullptr) && done > 0)
            outcome.output.append(buffer, done);
        outcome.finished = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
        GetExitCodeProcess(process.hProcess, &outcome.code);
        if (!outcome.finished) TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The input is closed here only if that has not happened above, so the handle is closed
    // exactly once on either path.
    if (keepOpen || !started) CloseHandle(inWrite);
    CloseHandle(outRead);
    for (size_t at; (at = outcome.output.find('\r')) != std::string::npos;) outcome.output.erase(at, 1);
    return outcome;
}

TEST(ConsoleAnswers, AnswersFromAPipe)
{
    // The 300 digits stand for a number too large for any integer type; it must be refused like
    // any other wrong choice. The following 2 is reported as choice=1 because choices count from
    // 0.
    Outcome o = runWithInput("ask", "Adb\r\nBhoVpkdka65\r\nEHU\r\n" + std::string(300, '9') + "\r\n2\r\n");
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 0u) << o.output;
    EXPECT_EQ(o.output,
              "Name [nobody]:\ntext=Ada\nPassword:\n\npassword-length=11\nContinue (no or yes): \nyesno=1\n"
              "Pick\n  1) first\n  2) second\nEnter your choice [1-2]: Please, answer with a number (1 to 2)\n"
              "Enter your choice [1-2]: \nchoice=1\n");
    EXPECT_EQ(o.output.find("TopSecret42"), std::string::npos);
}

TEST(ConsoleAnswers, EndOfInputEndsTheQuestions)
{
    // Each case runs out of answers at a later question. In the last one, two empty lines repeat
    // the choice prompt twice and the end of input stops the third, hence three prompts.
    struct Case {
        std::string answers;
        const char* last;  // the output's end
    } cases[] = {
        {"", "Name [nobody]:\ninterrupted\n"},
        {"Ada\n", "Password:\n\ninterrupted\n"},
        {"Ada\npw\n\n\n\n", "Continue (no or yes): \ninterrupted\n"},
        {"Ada\npw\nno\n\n\n",
         "Enter your choice [1-2]: Enter your choice [1-2]: Enter your choice [1-2]: \ninterrupted\n"},
    };
    for (const Case& c : cases) {
        Outcome o = runWithInput("ask", c.answers);
        ASSERT_TRUE(o.finished) << c.answers;
        EXPECT_EQ(o.code, 3u) << o.output;
        std::string last = c.last;
        // With an output shorter than the expected end, the subtraction below would wrap around
        // and substr would throw.
        ASSERT_GE(o.output.size(), last.size()) << o.output;
        EXPECT_EQ(o.output.substr(o.output.size() - last.size()), last) << o.output;
    }
}

TEST(ConsoleAnswers, InterruptReleasesABlockedRead)
{
    // With the pipe kept open no end of input can arrive, so only the interrupt can release the
    // read.
    Outcome o = runWithInput("interrupt", "", true);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.code, 3u);
    EXPECT_EQ(o.output, "Name:\ninterrupted\n");
}

}  // namespace
