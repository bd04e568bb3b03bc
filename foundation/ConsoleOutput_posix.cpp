// Console output and process wrappers for native (non-Windows) builds:
// colours become the terminal's own escape sequences when standard output
// is a terminal.
#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

#include "foundation/ConsoleOutput.h"

namespace {

// Held by zevrin_cprint from the first character to the closing flush, so two threads' runs and
// colour sequences do not mix.
std::mutex printLock;

class StdoutSink : public ConsoleTextSink {
public:
    // Set once a sequence has really gone out; zevrin_cprint reads it afterwards to decide whether
    // a colour reset is due.
    bool coloured = false;
    void text(const char* characters, int32_t n) override { fwrite(characters, 1, size_t(n), stdout); }
    void sequence(const char* characters, int32_t n) override
    {
        // Only the sequences of the table, as on a Windows console.
        if (consoleAttributeForSequence(characters, n, 0, nullptr)) {
            fwrite(characters, 1, size_t(n), stdout);
            coloured = true;
        }
    }
    void runaway() override { printf("zevrin_cprint: Incorrect ESC length!\n"); }
};

}  // namespace

void zevrin_cprint(bool useColours, const char* text)
{
    if (!text || !text[0]) return;
    std::lock_guard<std::mutex> guard(printLock);
    StdoutSink sink;
    // With output redirected to a file or pipe, isatty fails and the scan runs with colours off
    // even if the caller asked for them.
    scanConsoleText(text, useColours && isatty(fileno(stdout)), &sink);
    if (sink.coloured) fputs("\x1b[0m", stdout);
    fflush(stdout);
}

bool getConsoleWindowSize(int32_t* columns, int32_t* rows)
{
    struct winsize size;
    // A terminal that does not know its size reports zeros, which counts as failure; the caller's
    // values are then left unchanged.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    if (columns) *columns = size.ws_col;
    if (rows) *rows = size.ws_row;
    return true;
}

bool getProcessModulePath(char* buffer, int32_t size, uint32_t processId)
{
    if (!buffer || size <= 0) return false;
    char link[64];
    if (processId == 0)
        snprintf(link, sizeof link, "/proc/self/exe");
    else
        snprintf(link, sizeof link, "/proc/%u/exe", processId);
    const ssize_t n = readlink(link, buffer, size_t(size));
    // readlink neither terminates the text nor reports a cut, so a completely filled buffer is
    // refused. With size 10, a path of 9 characters passes and leaves buffer[9] for the
    // terminator; one of 10 fails.
    if (n <= 0 || n >= size) {
        buffer[0] = '\0';
        return false;
    }
    buffer[n] = '\0';
    return true;
}

FILE* fopenUtf8(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    return fopen(path, mode);
}

int removeUtf8(const char* path)
{
    if (!path) return -1;
    return remove(path) == 0 ? 0 : -1;
}

int setEnv(const char* name, const char* value)
{
    if (!name || !name[0]) return -1;
    // An empty value removes the variable, the same result that _wputenv_s gives on Windows.
    if (!value || !value[0]) return unsetenv(name);
    return setenv(name, value, 1);
}

#endif  // !_WIN32
