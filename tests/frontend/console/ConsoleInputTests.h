// The reader thread over a real pipe, shared by the Windows and the native
// test programs; each defines TestPipe (a pipe whose read end the input
// reads, writes and closing of the write end) before including this file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "frontend/console/ConsoleInput.h"
#include "frontend/console/InputProvider.h"
#include "tests/frontend/console/ConsoleTestSupport.h"

namespace {

// Checks the threaded console input against a real pipe: a test writes to or closes the write end,
// and readOne or a User's question takes the lines from the read end. The interrupt tests start
// the read on a second thread, use a 200 ms timeout to see that it is blocked, and then interrupt
// it from the test's own thread. Interruption and end of input both last: later reads and
// questions return at once with no answer.
std::string readOne(ConsoleInput& input, int32_t size, int32_t* result)
{
    // The filler makes a missing terminator visible, because the X characters would then show up
    // in the returned text.
    std::string buffer(size_t(size), 'X');
    *result = input.readLine(&buffer[0], size);
    return buffer.c_str();
}

TEST(ThreadedConsoleInput, LinesAreReadWholeAndCut)
{
    TestPipe pipe;
    ThreadedConsoleInput input(makeRawInput(pipe.readEnd()));
    EXPECT_FALSE(input.isConsole());
    // The four lines cover a CR LF ending, a line far longer than the buffer, a plain LF ending,
    // and a last line with no ending at all.
    pipe.write("first\r\n" + std::string(10000, 'x') + "\nthird\nlast");
    pipe.closeWrite();
    struct Case {
        int32_t size;
        int32_t result;
        std::string line;
    } cases[] = {
        {64, ConsoleInput::ReadDone, "first"},   {5, ConsoleInput::ReadDone, "xxxx"},
        {1560, ConsoleInput::ReadDone, "third"}, {64, ConsoleInput::ReadDone, "last"},
        {64, ConsoleInput::ReadEnd, ""},         {64, ConsoleInput::ReadEnd, ""},
    };
    // Size counts the terminator, so size 5 returns four of the 10000 characters. The rest of that
    // line is dropped, and the next read gives "third". The end of input is reported again on a
    // second read.
    for (const Case& c : cases) {
        int32_t result = -1;
        EXPECT_EQ(readOne(input, c.size, &result), c.line);
        EXPECT_EQ(result, c.result) << c.line;
    }
}

TEST(ThreadedConsoleInput, InterruptWakesABlockedRead)
{
    TestPipe pipe;
    ThreadedConsoleInput input(makeRawInput(pipe.readEnd()));
    int32_t result = -1;
    std::future<std::string> pending = std::async(std::launch::async, [&] { return readOne(input, 64, &result); });
    // Nothing has been written yet, so a timeout here means that the read is waiting.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    input.interrupt();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get(), "");
    EXPECT_EQ(result, ConsoleInput::ReadInterrupted);
    // The input stays closed, even for lines that arrive later.
    pipe.write("late answer\n");
    EXPECT_EQ(readOne(input, 64, &result), "");
    EXPECT_EQ(result, ConsoleInput::ReadInterrupted);
    // Locals are destroyed in reverse order, so the input goes before the pipe. Closing the write
    // end here lets a read still waiting on the pipe reach its end first.
    pipe.closeWrite();
}

TEST(ThreadedConsoleInput, UserInterruptEndsAPendingQuestion)
{
    TestPipe pipe;
    ThreadedConsoleInput input(makeRawInput(pipe.readEnd()));
    CapturingWriter output;
    User user(false, &input, &output);
    pipe.write("\n");  // an empty line asks again
    std::future<int32_t> pending =
        std::async(std::launch::async, [&] { return user.askYesNo("Cancel", -1, "OK", "Cancel", true, true); });
    // The empty line has been used up and -1 offers no default, so the question is now blocked in
    // its second read.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    user.interrupt();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get(), -1);
    char answer[16];
    // The write end is still open, so the refusal comes from the earlier interrupt and not from an
    // end of input.
    EXPECT_FALSE(user.askText("Next", answer, sizeof(answer), "", "", true));
    pipe.closeWrite();
}

TEST(ThreadedConsoleInput, EndOfInputEndsAQuestionThatAsksAgain)
{
    TestPipe pipe;
    ThreadedConsoleInput input(makeRawInput(pipe.readEnd()));
    CapturingWriter output;
    User user(false, &input, &output);
    pipe.write("\n\n\n");
    pipe.closeWrite();
    GrowableArray<const char*> options;
    GrowableArray<bool> enabled;
    options.append("one");
    // Each of the three empty lines leads to another read, and the fourth read meets the end. The
    // User then counts as interrupted, although nobody called interrupt.
    EXPECT_EQ(user.askChoice("Pick", -1, options, enabled), -1);
    EXPECT_TRUE(user.isInterrupted());
}

}  // namespace
