#include <windows.h>

#include "foundation/Plugin_win.h"

#include <cstring>

#include "foundation/Memory.h"
#include "foundation/SystemErrorText.h"

namespace {

// Room for the widest path the system accepts (with the "\\\\?\\" prefix).
constexpr int WidePathUnits = 32768;

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// "X:\\..." (a drive and its root) or "\\\\server\\share..." (UNC, also the
// "\\\\?\\" forms). A drive-relative "X:name" or a root-relative "\\name"
// depends on the current directory and is not absolute.
bool isAbsolutePath(const wchar_t* p)
{
    if (((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' && isSeparator(p[2]))
        return true;
    return isSeparator(p[0]) && isSeparator(p[1]) && p[2] && !isSeparator(p[2]);
}

void makeLoadError(ErrorChain* error, DWORD code)
{
    if (!error) return;
    // win32ErrorText gives "(code) " and the system's text; the message
    // names the code itself.
    const RefString text = win32ErrorText(code);
    const char* message = text.textOrEmpty();
    const char* close = strchr(message, ')');
    if (close && close[1] == ' ') message = close + 2;
    ErrorChain::make(error, "loadLib", int32_t(code), "LoadLibrary failed (%i): %s", int(code), message);
}

}  // namespace

LibraryHandle loadLib(const char* path, ErrorChain* error)
{
    ErrorChain::reset(error);
    if (!path || !*path) {
        makeLoadError(error, ERROR_BAD_PATHNAME);
        return nullptr;
    }
    // The path as UTF-16, on the heap: a full-length path does not belong on
    // the stack.
    wchar_t* wide = static_cast<wchar_t*>(memAlloc(WidePathUnits * sizeof(wchar_t)));
    if (!wide) {
        makeLoadError(error, ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, WidePathUnits)) {
        DWORD code = GetLastError();
        memFree(wide);
        makeLoadError(error, code);
        return nullptr;
    }
    // A bare or relative name would be searched for in the current folder
    // and along PATH, where anybody may have put a library of that name.
    if (!isAbsolutePath(wide)) {
        memFree(wide);
        makeLoadError(error, ERROR_BAD_PATHNAME);
        return nullptr;
    }
    // The altered search order needs backslashes.
    for (wchar_t* p = wide; *p; ++p)
        if (*p == L'/') *p = L'\\';
    HMODULE module = LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD code = module ? 0 : GetLastError();
    memFree(wide);
    if (!module) {
        makeLoadError(error, code);
        return nullptr;
    }
    return module;
}

void* getLibProc(LibraryHandle module, const char* name)
{
    if (!module || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool freeLib(LibraryHandle module)
{
    return module && FreeLibrary(static_cast<HMODULE>(module)) != 0;
}
