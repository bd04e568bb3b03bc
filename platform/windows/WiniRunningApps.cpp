// Running applications: finding a program among the running processes and
// stopping it.
#include <windows.h>
#include <psapi.h>

#include <cstring>

#include "foundation/FileUtils.h"
#include "foundation/GrowableArray.h"
#include "foundation/Handles_win.h"
#include "foundation/Memory.h"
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
    if (enable)
        previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    else
        previous.Privileges[0].Attributes &= ~DWORD(SE_PRIVILEGE_ENABLED);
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
constexpr const char* NoMemoryFormat =
    "ERROR: Wini::isAppRunning(..) ran out of memory comparing the folder of the running module: \"%s\"";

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

// A copy of the text in the one form of compared folder texts: backslashes
// and lower case; null when out of memory.
char* folderForm(const char* text)
{
    const size_t length = strlen(text);
    char* form = static_cast<char*>(memAlloc(length + 1));
    if (form == nullptr) return nullptr;
    memcpy(form, text, length + 1);
    toBackslashes(form);
    InstallerFileUtils::toLowerInPlace(form);
    return form;
}

HMODULE firstModule(HANDLE process)
{
    HMODULE modules[ModuleListBytes / sizeof(HMODULE)];
    DWORD needed = 0;
    if (!K32EnumProcessModules(process, modules, ModuleListBytes, &needed) || needed < sizeof(HMODULE)) return nullptr;
    return modules[0];
}

// The wanted base name, in UTF-16.
struct WantedName {
    const wchar_t* text;
    int length;
};

bool baseNameIs(HANDLE process, HMODULE module, const WantedName& wanted)
{
    wchar_t name[ModuleNameSize];
    DWORD n = K32GetModuleBaseNameW(process, module, name, ModuleNameSize);
    if (n == 0 || n >= ModuleNameSize - 1) return false;
    return CompareStringOrdinal(name, int(n), wanted.text, wanted.length, TRUE) == CSTR_EQUAL;
}

// The room for a full path that is compared (FolderTextLimit characters).
using FullPath = char[FolderTextLimit + 1];

// The executable's full path in UTF-8; false (and the path empty) when it
// cannot be read whole.
bool fullPathOf(HANDLE process, HMODULE module, FullPath& path)
{
    path[0] = '\0';
    wchar_t name[ModuleNameSize];
    DWORD n = K32GetModuleFileNameExW(process, module, name, ModuleNameSize);
    if (n == 0 || n >= ModuleNameSize - 1) return false;
    name[n] = L'\0';
    UtfText utf;
    utf.initWide(asWChar16(name));
    if (utf.copyUtf8(path, sizeof path) && path[0] != '\0') return true;
    path[0] = '\0';
    return false;
}

// The process identifiers; with grow, the buffer grows while the list fills
// it (steps of 2048, 4096, ... bytes up to 65536). False when the list
// cannot be had (also for want of memory).
bool listProcesses(bool grow, GrowableArray<DWORD>* ids)
{
    DWORD bytes = ProcessListBytes;
    DWORD step = 2048;
    for (;;) {
        if (!ids->resize(static_cast<int32_t>(bytes / sizeof(DWORD)), true)) return false;
        DWORD used = 0;
        if (!K32EnumProcesses(ids->elements, bytes, &used)) return false;
        if (grow && used >= bytes && step <= 65536) {
            bytes += step;
            step += 2048;
            continue;
        }
        ids->resize(static_cast<int32_t>(used / sizeof(DWORD)));
        return ids->count > 0;
    }
}

}  // namespace

RunningMatch matchRunningPath(const char* fullPath, const char* directory)
{
    if (directory == nullptr) return RunningMatch::Found;
    if (fullPath == nullptr || *fullPath == '\0') return RunningMatch::Unreadable;
    MemBlock<char> path(folderForm(fullPath));
    MemBlock<char> folder(folderForm(directory));
    if (path.get() == nullptr || folder.get() == nullptr) return RunningMatch::NoMemory;
    return strstr(path.get(), folder.get()) != nullptr ? RunningMatch::Found : RunningMatch::Outside;
}

namespace {
enum class Match { Other, Outside, Unreadable, Found };
}  // namespace

// How the process relates to the wanted program; path receives its full
// path when it can be read (else it is empty).
static Match matchProcess(PConsole* log, HANDLE process, const char* executable, const WantedName& wanted,
                          const char* directory, FullPath& path)
{
    path[0] = '\0';
    HMODULE module = firstModule(process);
    if (module == nullptr || !baseNameIs(process, module, wanted)) return Match::Other;
    bool readable = fullPathOf(process, module, path);
    switch (matchRunningPath(readable ? path : nullptr, directory)) {
    case RunningMatch::Found:
        return Match::Found;
    case RunningMatch::Unreadable:
        if (log != nullptr) logLine(log, NoFullNameFormat, executable);
        return Match::Unreadable;
    case RunningMatch::NoMemory:
        if (log != nullptr) logLine(log, NoMemoryFormat, executable);
        return Match::Unreadable;
    case RunningMatch::Outside:
        break;
    }
    if (log != nullptr) logLine(log, SeparateFolderFormat, executable, path, directory);
    return Match::Outside;
}

// The executable's name in UTF-16 for the comparison; false when it cannot
// be converted for want of memory.
static bool wantedName(UtfText* holder, const char* executable, WantedName* wanted)
{
    holder->initUtf8(executable);
    const WChar16* wide = holder->wide();
    if (wide == nullptr && *executable != '\0') return false;
    wanted->text = wide != nullptr ? asWinWide(wide) : L"";
    wanted->length = wide != nullptr ? holder->wideLength() - 1 : 0;
    return true;
}

bool Wini::isAppRunning(const char* executable, const char* directory)
{
    if (executable == nullptr) return false;
    GrowableArray<DWORD> ids;
    if (!listProcesses(false, &ids)) return false;
    UtfText holder;
    WantedName wanted;
    if (!wantedName(&holder, executable, &wanted)) return false;
    DebugPrivilegeScope privilege;
    for (DWORD id : ids) {
        ProcessHandle process(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, id);
        if (process.get() == nullptr) continue;
        FullPath path;
        if (matchProcess(getLog(), process.get(), executable, wanted, directory, path) == Match::Found) return true;
    }
    return false;
}

bool Wini::stopApplication(const char* executable, bool stopFirst, const char* directory)
{
    if (executable == nullptr) return false;
    GrowableArray<DWORD> ids;
    if (!listProcesses(true, &ids)) return false;
    UtfText holder;
    WantedName wanted;
    if (!wantedName(&holder, executable, &wanted)) return false;
    DebugPrivilegeScope privilege;
    for (DWORD id : ids) {
        ProcessHandle process(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, id);
        if (process.get() == nullptr) continue;
        FullPath path;
        // A process whose path cannot be read is not known to be the one in
        // the folder: it is left alone.
        if (matchProcess(getLog(), process.get(), executable, wanted, directory, path) != Match::Found) continue;
        const char* shown = path[0] == '\0' ? executable : path;
        if (stopFirst && path[0] != '\0') {
            ErrorChain ignored;
            runProgram(&ignored, path, "-stop", RunAsynchronous, nullptr, nullptr, 100, nullptr, nullptr);
        }
        if (getLog() != nullptr) logLine(getLog(), TerminateFormat, shown);
        if (TerminateProcess(process.get(), 0)) return true;
        if (getLog() != nullptr) logLine(getLog(), "FAILED to terminate process \"%s\"", shown);
    }
    return false;
}
