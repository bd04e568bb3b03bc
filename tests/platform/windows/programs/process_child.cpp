// The process tests' own child program. One command per run:
//   env NAME...     prints "NAME=value" or "NAME absent" for each name
//   echo            copies standard input to standard output
//   exit N          exits with code N
//   sleep MS        sleeps, then exits with 0
//   args ARG...     prints "cwd=<current folder>", then each argument on a line
//   err TEXT        prints the text to standard error
//   -stop           writes "stopped" into "stop-marker.txt" beside the
//                   program and exits with 5
// Output is UTF-8, one "\n" per line.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

void write(DWORD stream, const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), text.data(), DWORD(text.size()), &written, nullptr);
}

int printEnvironment(int argc, wchar_t** argv)
{
    for (int i = 2; i < argc; ++i) {
        wchar_t value[32768];
        DWORD n = GetEnvironmentVariableW(argv[i], value, 32768);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            write(STD_OUTPUT_HANDLE, utf8(argv[i]) + " absent\n");
        else
            write(STD_OUTPUT_HANDLE, utf8(argv[i]) + "=" + utf8(value) + "\n");
    }
    return 0;
}

int echo()
{
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
        write(STD_OUTPUT_HANDLE, std::string(buffer, got));
    return 0;
}

int markStop()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring marker(path, n);
    marker = marker.substr(0, marker.rfind(L'\\') + 1) + L"stop-marker.txt";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "stopped", 7, &written, nullptr);
        CloseHandle(file);
    }
    return 5;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 100;
    std::wstring command = argv[1];
    if (command == L"env") return printEnvironment(argc, argv);
    if (command == L"echo") return echo();
    if (command == L"exit" && argc > 2) return _wtoi(argv[2]);
    if (command == L"sleep" && argc > 2) {
        Sleep(DWORD(_wtoi(argv[2])));
        return 0;
    }
    if (command == L"args") {
        wchar_t folder[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, folder);
        write(STD_OUTPUT_HANDLE, "cwd=" + utf8(folder) + "\n");
        for (int i = 2; i < argc; ++i) write(STD_OUTPUT_HANDLE, utf8(argv[i]) + "\n");
        return 0;
    }
    if (command == L"err" && argc > 2) {
        write(STD_ERROR_HANDLE, utf8(argv[2]) + "\n");
        return 0;
    }
    if (command == L"-stop") return markStop();
    return 101;
}
