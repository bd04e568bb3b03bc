#include "frontend/console/ConsoleInput.h"

#include <windows.h>
#include <conio.h>

namespace {

// The Ctrl+Z that ends a console's input when it starts a line.
constexpr char ConsoleEndOfInput = 26;
constexpr int32_t ConsoleReadCharacters = 1024;

class HandleInput : public RawConsoleInput {
public:
    explicit HandleInput(HANDLE handle, bool standard) : handle(handle), standard(standard) {}

    int32_t read(char* buffer, int32_t size) override
    {
        HANDLE source = current();
        if (source == nullptr || source == INVALID_HANDLE_VALUE) return -1;
        DWORD mode = 0;
        if (GetConsoleMode(source, &mode)) return readConsole(source, buffer, size);
        DWORD done = 0;
        if (!ReadFile(source, buffer, DWORD(size), &done, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        return int32_t(done);
    }

    bool isConsole() override
    {
        DWORD mode = 0;
        HANDLE source = current();
        return source != nullptr && source != INVALID_HANDLE_VALUE && GetConsoleMode(source, &mode) != 0;
    }

    // A key from the console without echo; a two-part key (a function or
    // arrow key) is skipped, since it stands for no character.
    int32_t readKey(char* bytes) override
    {
        for (;;) {
            wint_t key = _getwch();
            if (key == WEOF) return -1;
            if (key == 0 || key == 0xE0) {
                _getwch();
                continue;
            }
            wchar_t pair[2] = {wchar_t(key), 0};
            int count = 1;
            if (key >= 0xD800 && key < 0xDC00) {
                pair[1] = wchar_t(_getwch());
                count = 2;
            }
            int n = WideCharToMultiByte(CP_UTF8, 0, pair, count, bytes, ConsoleInput::MaxKeyBytes, nullptr, nullptr);
            if (n > 0) return n;
        }
    }

private:
    HANDLE current() const { return standard ? GetStdHandle(STD_INPUT_HANDLE) : handle; }

    // A console line as UTF-8, whatever the console's code page.
    static int32_t readConsole(HANDLE source, char* buffer, int32_t size)
    {
        wchar_t wide[ConsoleReadCharacters];
        DWORD done = 0;
        DWORD room = DWORD(size / 4 < ConsoleReadCharacters ? size / 4 : ConsoleReadCharacters);
        if (room == 0) return -1;
        // Ctrl+C ends a pending console read with no characters and
        // ERROR_OPERATION_ABORTED; that is the control handler's business
        // (which may refuse to cancel), not the end of input: read again.
        for (;;) {
            SetLastError(0);
            if (!ReadConsoleW(source, wide, room, &done, nullptr)) return -1;
            if (done != 0 || GetLastError() != ERROR_OPERATION_ABORTED) break;
        }
        if (done == 0 || wide[0] == ConsoleEndOfInput) return 0;
        int n = WideCharToMultiByte(CP_UTF8, 0, wide, int(done), buffer, size, nullptr, nullptr);
        return n > 0 ? n : -1;
    }

    HANDLE handle;
    bool standard;
};

}  // namespace

RawConsoleInput* makeStandardRawInput()
{
    return new HandleInput(nullptr, true);
}

RawConsoleInput* makeRawInput(intptr_t handleOrDescriptor)
{
    return new HandleInput(reinterpret_cast<HANDLE>(handleOrDescriptor), false);
}
