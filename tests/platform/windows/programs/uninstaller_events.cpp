// Test program standing in for an uninstaller run of this system: records
// its command line, then signals the named start and end events.
//
//   uninstaller_events <record file> <mode> [more arguments...]
//
// mode "both": sets "KorvexUninstallerStart", waits 300 ms, appends "done"
// to the record file and sets "KorvexUninstallerEnd"; "start": only the
// start event; "none": neither. The record file receives the whole command
// line (UTF-8) on its first line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}

bool append(const wchar_t* file, const std::string& line)
{
    FILE* out = _wfopen(file, L"ab");
    if (out == nullptr) return false;
    std::fprintf(out, "%s\n", line.c_str());
    return std::fclose(out) == 0;
}

bool signal(const wchar_t* name)
{
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (event == nullptr) return false;
    BOOL ok = SetEvent(event);
    CloseHandle(event);
    return ok != FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) return 2;
    if (!append(argv[1], utf8(GetCommandLineW()))) return 3;
    std::wstring mode = argv[2];
    if (mode == L"none") return 0;
    if (!signal(L"KorvexUninstallerStart")) return 4;
    if (mode == L"start") return 0;
    Sleep(300);
    if (!append(argv[1], "done")) return 3;
    return signal(L"KorvexUninstallerEnd") ? 0 : 4;
}
