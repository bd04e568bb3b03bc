// The console input's reader thread over a real pipe (native build).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

class TestPipe {
public:
    TestPipe()
    {
        if (pipe(ends) != 0) ends[0] = ends[1] = -1;
    }
    ~TestPipe()
    {
        closeWrite();
        if (ends[0] >= 0) close(ends[0]);
    }
    intptr_t readEnd() const { return ends[0]; }
    void write(const std::string& bytes)
    {
        if (::write(ends[1], bytes.data(), bytes.size()) != ssize_t(bytes.size())) ADD_FAILURE() << "short write";
    }
    void closeWrite()
    {
        if (ends[1] >= 0) close(ends[1]);
        ends[1] = -1;
    }

private:
    int ends[2];
};

#include "tests/frontend/console/ConsoleInputTests.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

namespace {

// A pseudo-terminal: the input reads its terminal side, the test types on
// the other side and sees what the terminal echoes.
class TestTerminal {
public:
    TestTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~TestTerminal()
    {
        if (terminal >= 0) close(terminal);
        if (master >= 0) close(master);
    }
    void type(const std::string& keys)
    {
        if (::write(master, keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE() << "short write";
    }
    // What the terminal echoed so far.
    std::string echoed()
    {
        std::string out;
        char buffer[256];
        pollfd ready = {master, POLLIN, 0};
        while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
            ssize_t n = read(master, buffer, sizeof(buffer));
            if (n <= 0) break;
            out.append(buffer, size_t(n));
        }
        return out;
    }
    bool waitForEchoOff()
    {
        for (int i = 0; i < 500; ++i) {
            termios settings;
            if (tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int master = -1;
    int terminal = -1;
};

TEST(ThreadedConsoleInput, PasswordOnATerminalIsNotEchoed)
{
    TestTerminal pty;
    ASSERT_GE(pty.terminal, 0);
    ThreadedConsoleInput input(makeRawInput(pty.terminal));
    ASSERT_TRUE(input.isConsole());
    CapturingWriter output;
    User user(false, &input, &output);
    std::future<std::string> answer = std::async(std::launch::async, [&] {
        char secret[32];
        return std::string(user.askText("Password", secret, sizeof(secret), "", "", false) ? secret : "<none>");
    });
    // Keys come once the question has switched the echo off, one at a time
    // and then several at once.
    ASSERT_TRUE(pty.waitForEchoOff());
    for (const char* key : {"h", "u", "s", "h"}) {
        pty.type(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pty.type("x\x7f!\r");
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), "hush!");
    EXPECT_EQ(pty.echoed(), "");
    EXPECT_EQ(output.text, "Password:\n");
    // The terminal's own settings are back: a line question echoes.
    std::future<std::string> line = std::async(std::launch::async, [&] {
        char text[32];
        return std::string(user.askText("Name", text, sizeof(text), "", "", true) ? text : "<none>");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.type("Ada\n");
    ASSERT_EQ(line.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(line.get(), "Ada");
    EXPECT_NE(pty.echoed().find("Ada"), std::string::npos);
}

}  // namespace
