// Linked into the test build of the installer program only (the target
// installer-pausing, never the installer itself): holds the run at one of
// the engine's pause points so that a test can end the process there, as a
// crash or a power cut would. The point comes from the environment variable
// INSTALLER_TEST_PAUSE, "point:n:marker": at the n-th pass of the point the
// process writes its id to the marker file and waits for ever.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/PausePoints.h"

namespace {

std::string wantedPoint;
int wantedPass = 0;
std::wstring markerPath;
int passes = 0;

void holdAtPoint(const char* point)
{
    if (wantedPoint != point || ++passes != wantedPass) return;
    HANDLE marker = CreateFileW(markerPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
        char text[32];
        int length = std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
        DWORD written = 0;
        WriteFile(marker, text, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(marker);
    }
    for (;;) Sleep(INFINITE);
}

struct InstallHook {
    InstallHook()
    {
        wchar_t value[2048];
        DWORD length = GetEnvironmentVariableW(L"INSTALLER_TEST_PAUSE", value, 2048);
        if (length == 0 || length >= 2048) return;
        std::wstring text(value, length);
        size_t first = text.find(L':');
        size_t second = first == std::wstring::npos ? first : text.find(L':', first + 1);
        if (second == std::wstring::npos) return;
        for (wchar_t c : text.substr(0, first)) wantedPoint += static_cast<char>(c);
        wantedPass = _wtoi(text.substr(first + 1, second - first - 1).c_str());
        markerPath = text.substr(second + 1);
        setPausePointHook(holdAtPoint);
    }
} installHook;

}  // namespace
