// Test helper: runs a program of the build tree to its end, with standard
// output and error captured together in a file, and gives its exit code and
// output (carriage returns removed).
#pragma once

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testrun {

inline std::wstring widen(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(size_t(n > 0 ? n - 1 : 0));
    return wide;
}

// A program of the build tree, named by its host path (drive Z: under Wine).
inline std::string programPath(const char* path)
{
    std::string p = path;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

struct Result {
    DWORD code = 0xffffffff;
    bool started = false;
    std::string output;  // standard output and error together
};

inline Result run(const std::string& program, const std::vector<std::string>& args, const std::string& logPath)
{
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& a : args) commandLine += " \"" + a + "\"";
    Result result;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE log = CreateFileW(widen(logPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return result;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process = {};
    // A loaded machine can refuse a start for a moment (Wine's server is
    // slow to let go of a program written just before): try again briefly,
    // and say in the output when the program never started.
    DWORD startError = 0;
    for (int attempt = 0; attempt < 10 && !result.started; ++attempt) {
        std::wstring line = widen(commandLine);
        result.started =
            CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != FALSE;
        if (!result.started) {
            startError = GetLastError();
            Sleep(200);
        }
    }
    if (result.started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(log);
    std::ifstream in(widen(logPath).c_str(), std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    result.output.erase(std::remove(result.output.begin(), result.output.end(), '\r'), result.output.end());
    if (!result.started)
        result.output += "could not start " + program + " (error " + std::to_string(startError) + ")\n";
    return result;
}

}  // namespace testrun
