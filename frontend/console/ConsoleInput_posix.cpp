/*
 * Reads bytes from a file descriptor and, for single keys, takes its terminal out of echo and line
 * mode. The first readKey saves the settings and applies the changed ones, which stay in force
 * between keys until endKeys or the destructor puts the saved ones back.
 */
#include "frontend/console/ConsoleInput.h"

#include <cerrno>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace {

class DescriptorInput : public RawConsoleInput {
public:
    explicit DescriptorInput(int descriptor) : descriptor(descriptor) {}
    ~DescriptorInput() override { endKeys(); }

    int32_t read(char* buffer, int32_t size) override
    {
        for (;;) {
            ssize_t n = ::read(descriptor, buffer, size_t(size));
            // A signal that arrives before any byte restarts the read, so the caller gets a count,
            // 0 at end of input, or -1.
            if (n < 0 && errno == EINTR) continue;
            return n < 0 ? -1 : int32_t(n);
        }
    }

    bool isConsole() override { return isatty(descriptor) == 1; }

    // One byte with echo and line editing off; the terminal's settings are
    // saved before the first key and come back with endKeys.
    int32_t readKey(char* bytes) override
    {
        {
            // The lock is released before the blocking read, so endKeys can restore the terminal
            // from another thread while a key is awaited.
            std::lock_guard<std::mutex> lock(settingsLock);
            if (!keysActive && tcgetattr(descriptor, &saved) == 0) {
                termios raw = saved;
                raw.c_lflag &= tcflag_t(~(ECHO | ICANON));
                raw.c_cc[VMIN] = 1;
                raw.c_cc[VTIME] = 0;
                keysActive = tcsetattr(descriptor, TCSANOW, &raw) == 0;
            }
        }
        return read(bytes, 1);
    }

    void endKeys() override
    {
        std::lock_guard<std::mutex> lock(settingsLock);
        if (keysActive) tcsetattr(descriptor, TCSANOW, &saved);
        keysActive = false;
    }

private:
    int descriptor;
    std::mutex settingsLock;
    termios saved{};
    bool keysActive = false;
};

}  // namespace

RawConsoleInput* makeStandardRawInput()
{
    return new DescriptorInput(STDIN_FILENO);
}

RawConsoleInput* makeRawInput(intptr_t handleOrDescriptor)
{
    return new DescriptorInput(int(handleOrDescriptor));
}
