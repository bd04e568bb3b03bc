// Test program for the walks: a program step that holds an installation
// while the walk tries its way out of the running installer. It creates the
// file STARTED, then waits up to 180 s for the file RELEASE to appear.
//
//   step-hold.exe STARTED RELEASE
//
// Exit code 0 when released, 1 when the wait ran out, 2 on a usage error.
#include <windows.h>

#include <cstdio>

namespace {

constexpr DWORD HoldLimitMs = 180000;
constexpr DWORD PollMs = 100;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: step-hold STARTED RELEASE\n");
        return 2;
    }
    HANDLE started = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (started == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "the start file could not be made (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(started);
    for (DWORD waited = 0; waited < HoldLimitMs; waited += PollMs) {
        if (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(PollMs);
    }
    return 1;
}
