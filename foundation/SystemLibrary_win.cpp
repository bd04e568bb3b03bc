#include "foundation/SystemLibrary_win.h"

#include <cwchar>

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);

// The system folder's length in characters, and the longest name put
// behind it.
constexpr UINT SystemFolderSize = MAX_PATH + 1;
constexpr size_t LongestName = MAX_PATH;

bool holdsSeparator(const wchar_t* name)
{
    return std::wcschr(name, L'\\') != nullptr || std::wcschr(name, L'/') != nullptr ||
        std::wcschr(name, L':') != nullptr;
}

}  // namespace

bool restrictLibrarySearch() noexcept
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDefaultDllDirectoriesFn restrict = kernel != nullptr
        ? reinterpret_cast<SetDefaultDllDirectoriesFn>(
              reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
        : nullptr;
    if (restrict != nullptr&& restrict(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
    SetDllDirectoryW(L"");
    return false;
}

HMODULE loadSystemLibrary(const wchar_t* name) noexcept
{
    if (name == nullptr || name[0] == 0 || holdsSeparator(name) || std::wcslen(name) > LongestName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // A system that does not know the flag: the full path in the system
    // folder, its dependencies looked for beside it first.
    wchar_t path[SystemFolderSize + LongestName + 2];
    UINT length = GetSystemDirectoryW(path, SystemFolderSize);
    if (length == 0 || length >= SystemFolderSize) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    if (path[length - 1] != L'\\') path[length++] = L'\\';
    std::wcscpy(path + length, name);
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
