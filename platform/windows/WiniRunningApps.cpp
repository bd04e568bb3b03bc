// Running applications: finding a program among the running processes and
// stopping it.
#include <windows.h>
#include <psapi.h>

#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/Handles_win.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"
#include "platform/windows/RunningApps_win.h"
#include "platform/windows/Wini.h"

bool setTokenPrivilege(HANDLE token, const wchar_t* privilege, bool enable)
{
    LUID id;
    if (!LookupPrivilegeValueW(nullptr, privilege, &id)) return false;
    TOKEN_PRIVILEGES request = {};
    request.PrivilegeCount = 1;
    request.Privileges[0].Luid = id;
    request.Privileges[0].Attributes = 0;
    TOKEN_PRIVILEGES previous = {};
    DWORD previousSize = sizeof(previous);
    AdjustTokenPrivileges(token, FALSE, &request, sizeof(request), &previous, &previousSize);
    if (GetLastError() != ERROR_SUCCESS) return false;
    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = id;
    if (enable) previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    else previous.Privileges[0].Attributes &= ~DWORD(SE_PRIVILEGE_ENABLED);
    AdjustTokenPrivileges(token, FALSE, &previous, previousSize, nullptr, nullptr);
    return GetLastError() == ERROR_SUCCESS;
}

namespace {

constexpr DWORD ProcessListBytes = 8192;
constexpr DWORD ModuleListBytes = 8192;
constexpr DWORD ModuleNameSize = 520;
constexpr size_t FolderTextLimit = 1559;
constexpr const char* SeparateFolderFormat = "App \"%s\" running in separate dir: \"%s\" - searched: \"%s\"";
constexpr const char* NoFullNameFormat =
    "ERROR: Wini::isAppRunning(..) could not obtain the full file name of the running module: \"%s\"";

// SeDebugPrivilege on the calling thread's token for the scope; a thread
// that had to impersonate itself for the token reverts at the end.
class DebugPrivilegeScope {
public:
    DebugPrivilegeScope() noexcept
    {
        const DWORD rights = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
        if (!OpenThreadToken(GetCurrentThread(), rights, FALSE, &token)) {
            token = nullptr;
            if (GetLastError() == ERROR_NO_TOKEN && ImpersonateSelf(SecurityImpersonation)) {
                impersonating = true;
                if (!OpenThreadToken(GetCurrentThread(), rights, FALSE, &token)) token = nullptr;
            }
        }
        if (token != nullptr) setTokenPrivilege(token, SE_DEBUG_NAME, true);
    }
    ~DebugPrivilegeScope()
    {
        if (token != nullptr) {
            setTokenPrivilege(token, SE_DEBUG_NAME, false);
            CloseHandle(token);
        }
        if (impersonating) RevertToSelf();
    }
    DebugPrivilegeScope(const DebugPrivilegeScope&) = delete;
    DebugPrivilegeScope& operator=(const DebugPrivilegeScope&) = delete;

private:
    HANDLE token = nullptr;
    bool impersonating = false;
};

class ProcessHandle {
public:
    ProcessHandle(DWORD access, DWORD id) noexcept : handle(OpenProcess(access, FALSE, id)) {}
    ~ProcessHandle() { closeAndClearHandle(&handle); }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const noexcept { return handle; }

private:
    HANDLE handle;
};

std::wstring toWide(const char* text)
{
    UtfText utf;
    utf.initUtf8(text);
    return utf.wide() != nullptr ? std::wstring(asWinWide(utf.wide())) : std::wstring();
}

std::string toUtf8(const wchar_t* text)
{
    UtfText utf;
    utf.initWide(asWChar16(text));
    return utf.utf8() != nullptr ? std::string(utf.utf8()) : std::string();
}

// Backslashes and lower case, the one form of compared folder texts.
std::string folderForm(std::string text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    toBackslashes(buffer.data());
    InstallerFileUtils::toLowerInPlace(buffer.data());
    return std::string(buffer.data());
}

HMODULE firstModule(HANDLE process)
{
    HMODULE modules[ModuleListBytes / sizeof(HMODULE)];
    DWORD needed = 0;
    if (!K32EnumProcessModules(process, modules, ModuleListBytes, &needed) || needed < sizeof(HMODULE))
        return nullptr;
    return modules[0];
}

bool baseNameIs(HANDLE process, HMODULE module, const std::wstring& wanted)
{
    wchar_t name[ModuleNameSize];
    DWORD n = K32GetModuleBaseNameW(process, module, name, ModuleNameSize);
    if (n == 0 || n >= ModuleNameSize - 1) return false;
    return CompareStringOrdinal(name, int(n), wanted.c_str(), int(wanted.size()), TRUE) == CSTR_EQUAL;
}

// The executable's full path in UTF-8; false when it cannot be read whole.
bool fullPathOf(HANDLE process, HMODULE module, std::string* path)
{
    wchar_t name[ModuleNameSize];
    DWORD n = K32GetModuleFileNameExW(process, module, name, ModuleNameSize);
    if (n == 0 || n >= ModuleNameSize - 1) return false;
    name[n] = L'\0';
    *path = toUtf8(name);
    return !path->empty() && path->size() <= FolderTextLimit;
}

// The process identifiers; with grow, the buffer grows while the list fills
// it (steps of 2048, 4096, ... bytes up to 65536).
std::vector<DWORD> listProcesses(bool grow)
{
    DWORD bytes = ProcessListBytes;
    DWORD step = 2048;
    for (;;) {
        std::vector<DWORD> ids(bytes / sizeof(DWORD));
        DWORD used = 0;
        if (!K32EnumProcesses(ids.data(), bytes, &used)) return std::vector<DWORD>();
        if (grow && used >= bytes && step <= 65536) {
            bytes += step;
            step += 2048;
            continue;
        }
        ids.resize(used / sizeof(DWORD));
        return ids;
    }
}

}  // namespace

RunningMatch matchRunningPath(const char* fullPath, const char* directory)
{
    if (directory == nullptr) return RunningMatch::Found;
    if (fullPath == nullptr || *fullPath == '\0') return RunningMatch::Unreadable;
    return folderForm(fullPath).find(folderForm(directory)) != std::string::npos ? RunningMatch::Found
                                                                                  : RunningMatch::Outside;
}

namespace {
enum class Match { Other, Outside, Unreadable, Found };
}  // namespace

// How the process relates to the wanted program; path receives its full
// path when it can be read.
static Match matchProcess(PConsole* log, HANDLE process, const char* executable, const std::wstring& wanted,
                          const char* directory, std::string* path)
{
    path->clear();
    HMODULE module = firstModule(process);
    if (module == nullptr || !baseNameIs(process, module, wanted)) return Match::Other;
    bool readable = fullPathOf(process, module, path);
    if (!readable) path->clear();
    switch (matchRunningPath(readable ? path->c_str() : nullptr, directory)) {
    case RunningMatch::Found:
        return Match::Found;
    case RunningMatch::Unreadable:
        if (log != nullptr) logLine(log, NoFullNameFormat, executable);
        return Match::Unreadable;
    case RunningMatch::Outside:
        break;
    }
    if (log != nullptr) logLine(log, SeparateFolderFormat, executable, path->c_str(), directory);
    return Match::Outside;
}

bool Wini::isAppRunning(const char* executable, const char* directory)
{
    if (executable == nullptr) return false;
    std::vector<DWORD> ids = listProcesses(false);
    if (ids.empty()) return false;
    std::wstring wanted = toWide(executable);
    DebugPrivilegeScope privilege;
    for (DWORD id : ids) {
        ProcessHandle process(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, id);
        if (process.get() == nullptr) continue;
        std::string path;
        if (matchProcess(getLog(), process.get(), executable, wanted, directory, &path) == Match::Found) return true;
    }
    return false;
}

bool Wini::stopApplication(const char* executable, bool stopFirst, const char* directory)
{
    if (executable == nullptr) return false;
    std::vector<DWORD> ids = listProcesses(true);
    if (ids.empty()) return false;
    std::wstring wanted = toWide(executable);
    DebugPrivilegeScope privilege;
    for (DWORD id : ids) {
        ProcessHandle process(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, id);
        if (process.get() == nullptr) continue;
        std::string path;
        // A process whose path cannot be read is not known to be the one in
        // the folder: it is left alone.
        if (matchProcess(getLog(), process.get(), executable, wanted, directory, &path) != Match::Found) continue;
        const char* shown = path.empty() ? executable : path.c_str();
        if (stopFirst && !path.empty()) {
            ErrorChain ignored;
            runProgram(&ignored, path.c_str(), "-stop", RunAsynchronous, nullptr, nullptr, 100, nullptr, nullptr);
        }
        if (getLog() != nullptr) logLine(getLog(), TerminateFormat, shown);
        if (TerminateProcess(process.get(), 0)) return true;
        if (getLog() != nullptr) logLine(getLog(), "FAILED to terminate process \"%s\"", shown);
    }
    return false;
}
