// A library planted under a system library's name ("userenv.dll") beside a
// program: loaded into a process, it writes the process's program path
// into "planted-marker.txt" beside itself. The library-search test looks
// for that file.
#include <windows.h>

namespace {

void writeMarker(HMODULE self)
{
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpyW(path + n, L"planted-marker.txt");
    char program[MAX_PATH * 3] = "";
    wchar_t wide[MAX_PATH + 1] = L"";
    DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), program, sizeof program, nullptr, nullptr);
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, program, DWORD(bytes > 0 ? bytes : 0), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) writeMarker(instance);
    return TRUE;
}
