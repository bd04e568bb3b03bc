// Test program for the walks: runs a registered uninstall command the way
// another installer removing an earlier product does. It creates the
// uninstaller's two named auto-reset events, starts the command line, waits
// up to 60 s for the start event and then up to 300 s for the end event
// (the child uninstaller's), then for the parent to end, and prints
//
//   start S end E parent CODE
//
// (S, E: 1 when the event was set, else 0; CODE: the parent's exit code).
//
//   uninstall-waiter.exe "COMMAND LINE"
//
// Exit code 0 when both events were set and the parent ended with 0.
#include <windows.h>

#include <cstdio>
#include <string>

#include "frontend/ProgramEntry.h"

namespace {

constexpr DWORD StartLimitMs = 60000;
constexpr DWORD EndLimitMs = 300000;
constexpr DWORD ParentLimitMs = 60000;

std::wstring widen(const char* text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}

struct Handle {
    HANDLE value = nullptr;
    ~Handle()
    {
        if (value != nullptr) CloseHandle(value);
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: uninstall-waiter \"COMMAND LINE\"\n");
        return 2;
    }
    Handle start, end, process, thread;
    start.value = CreateEventW(nullptr, FALSE, FALSE, widen(UninstallStartEventName).c_str());
    end.value = CreateEventW(nullptr, FALSE, FALSE, widen(UninstallEndEventName).c_str());
    if (start.value == nullptr || end.value == nullptr) {
        std::fprintf(stderr, "the events could not be created (error %lu)\n", GetLastError());
        return 3;
    }
    std::wstring line = argv[1];
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        std::fprintf(stderr, "the command did not start (error %lu)\n", GetLastError());
        return 4;
    }
    process.value = started.hProcess;
    thread.value = started.hThread;
    const bool startSet = WaitForSingleObject(start.value, StartLimitMs) == WAIT_OBJECT_0;
    const bool endSet = startSet && WaitForSingleObject(end.value, EndLimitMs) == WAIT_OBJECT_0;
    DWORD code = 0xffffffff;
    if (WaitForSingleObject(process.value, ParentLimitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.value, &code);
    std::printf("start %d end %d parent %lu\n", startSet ? 1 : 0, endSet ? 1 : 0, code);
    std::fflush(stdout);
    return startSet && endSet && code == 0 ? 0 : 1;
}
