// A program planted under a system program's name ("cmd.exe") beside an
// installer and in the current folder: run, it writes its own path into
// "planted-marker.txt" beside itself and exits with 0. The library-search
// test looks for that file.
#include <windows.h>

int wmain()
{
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    char program[MAX_PATH * 3] = "";
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path, int(n), program, sizeof program, nullptr, nullptr);
    while (n > 0 && path[n - 1] != L'\\') --n;
    lstrcpyW(path + n, L"planted-marker.txt");
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    WriteFile(file, program, DWORD(bytes > 0 ? bytes : 0), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
    return 0;
}
