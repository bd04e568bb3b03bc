// The system calls of the material-library download on Windows: the
// libraries by full path, the worker thread, the registry value of the
// chosen folder and the documents folder.
#include <windows.h>

#include <shlobj.h>

#include "engine/MtlLibDownload.h"
#include "engine/MtlLibDownload_win.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/Plugin_win.h"
#include "foundation/SystemErrorText.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

#include <cstring>
#include <string>

namespace {

// Both levels below Software are opened with these rights whether or not create is set, so the key
// handed out can be read and written alike.
constexpr DWORD SubKeyAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Opens (or creates) one level below parent.
LONG openLevel(HKEY parent, const wchar_t* name, REGSAM access, bool create, HKEY* out)
{
    // RegCreateKeyExW opens a key that exists and makes one that is missing, so repeated calls
    // with create reach the same key. A non-volatile key survives a restart of the system.
    if (create) {
        return RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, out, nullptr);
    }
    return RegOpenKeyExW(parent, name, 0, access, out);
}

// An open registry key, closed when the scope ends.
struct KeyHolder {
    HKEY key = nullptr;
    // Lets the functions below return early at any failing step without leaking a handle. A null
    // key means the open failed and there is nothing to close.
    ~KeyHolder()
    {
        if (key != nullptr) RegCloseKey(key);
    }
};

// The pointer belongs to the text passed in. Callers use it within the same full expression as the
// temporary from win32ErrorText; kept longer, it would dangle.
const char* errorText(const RefString& text)
{
    return text.textOrEmpty();
}

}  // namespace

// Walks down one level at a time and stops at the first failure. The holders close the two upper
// levels on return, which does not affect the lower handle. On success the caller owns the key and
// must close it.
long openMtlLibRegistryKey(bool create, HKEY* key)
{
    *key = nullptr;
    KeyHolder software;
    // Creating the level below needs the right to create sub-keys here.
    LONG code =
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ | (create ? KEY_CREATE_SUB_KEY : 0), &software.key);
    if (code != ERROR_SUCCESS) return code;
    KeyHolder group;
    code = openLevel(software.key, L"Querl Group", SubKeyAccess, create, &group.key);
    if (code != ERROR_SUCCESS) return code;
    return openLevel(group.key, L"Korvex Material Library", SubKeyAccess, create, key);
}

// A missing registry key is reported as an error, but a key without the value is not: then the
// folder stays empty and the chain too.
ErrorChain* getMTLLibDir(ErrorChain* error, RefString* folder)
{
    ErrorChain::reset(error);
    folder->release();
    KeyHolder key;
    LONG code = openMtlLibRegistryKey(false, &key.key);
    if (code != ERROR_SUCCESS) {
        return ErrorChain::make(error, "getMTLLibDir", -1, "getRegKeyHandle: %s", errorText(win32ErrorText(code)));
    }
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the query reports just the type and the size in bytes, which are checked
    // before anything is read.
    code = RegQueryValueExW(key.key, L"Download Path", nullptr, &type, nullptr, &size);
    if (code == ERROR_FILE_NOT_FOUND) return error;
    if (code != ERROR_SUCCESS) {
        return ErrorChain::make(error, "getMTLLibDir", -1, "Query Target Dir Size: %s",
                                errorText(win32ErrorText(code)));
    }
    // Other string types, such as REG_EXPAND_SZ, are refused too, since their text would need more
    // work before use as a path.
    if (size > DWORD(MtlLibRegistryValueBytes) || type != REG_SZ) {
        return ErrorChain::make(error, "getMTLLibDir", -1, "Unexpected registry key (len=%i, type=%i)", int(size),
                                int(type));
    }
    MemBlock<wchar_t> block(static_cast<wchar_t*>(memAlloc(MtlLibRegistryValueBytes)));
    if (block.get() == nullptr) {
        return ErrorChain::make(error, "getMTLLibDir", -1, "Query Target Dir: %s", "out of memory");
    }
    wchar_t* buffer = block.get();
    memset(buffer, 0, MtlLibRegistryValueBytes);
    // The call takes the capacity here and returns the size read. If the value has grown past the
    // buffer since the first query, the call fails instead of overrunning it.
    DWORD readSize = MtlLibRegistryValueBytes;
    code = RegQueryValueExW(key.key, L"Download Path", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &readSize);
    // A registry string may be stored without its terminator; the zeroed buffer and this last unit
    // make sure the text ends.
    buffer[MtlLibRegistryValueBytes / sizeof(wchar_t) - 1] = 0;
    if (code != ERROR_SUCCESS) {
        return ErrorChain::make(error, "getMTLLibDir", -1, "Query Target Dir: %s", errorText(win32ErrorText(code)));
    }
    *folder = wideToRefString(asWChar16(buffer));
    return error;
}

ErrorChain* setPathToMTLLib(ErrorChain* error, RefString folder)
{
    ErrorChain::reset(error);
    HKEY key = nullptr;
    LONG code = openMtlLibRegistryKey(true, &key);
    if (code != ERROR_SUCCESS) {
        return ErrorChain::make(error, "setPathToMTLLib", -1, "getRegKeyHandle: %s", errorText(win32ErrorText(code)));
    }
    UtfText wide;
    wide.initRefString(folder);
    // An empty folder is written as an empty string, so null is left to mean that the conversion
    // failed.
    const WChar16* units = folder.isEmpty() ? u"" : wide.wide();
    if (units == nullptr) {
        ErrorChain::make(error, "setPathToMTLLib", -1, "RegSetValueEx: %s", "out of memory");
    } else {
        // The size counts bytes and includes the terminator: "C:\Lib" has 6 units, so (6 + 1) * 2
        // = 14 bytes.
        DWORD bytes = DWORD((std::char_traits<char16_t>::length(units) + 1) * sizeof(WChar16));
        code = RegSetValueExW(key, L"Download Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(units), bytes);
        if (code != ERROR_SUCCESS) {
            ErrorChain::make(error, "setPathToMTLLib", -1, "RegSetValueEx: %s", errorText(win32ErrorText(code)));
        }
    }
    // Reached after a failed write as well, so the key is closed on both branches. The failure is
    // pushed, not made anew, because the chain may already hold the write's error.
    code = RegCloseKey(key);
    if (code != ERROR_SUCCESS) {
        ErrorChain::push(error, "setPathToMTLLib", -1, "RegCloseKey: %s", errorText(win32ErrorText(code)));
    }
    folder.release();
    return error;
}

bool documentsFolder(RefString* folder)
{
    // The call needs room for MAX_PATH characters. FALSE asks it not to create a missing folder;
    // on failure the caller's text is left as it was.
    wchar_t path[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE)) return false;
    *folder = wideToRefString(asWChar16(path));
    return true;
}

namespace MtlLib {

void* loadLibrary(const char* path, ErrorChain* error)
{
    return loadLib(path, error);
}

void* libraryProc(void* library, const char* name)
{
    return getLibProc(library, name);
}

void freeLibrary(void* library)
{
    freeLib(library);
}

void* startWorker(unsigned (*entry)(void*), void* argument)
{
    return beginThread(nullptr, 0, entry, argument, 0, nullptr);
}

// The download thread's end is waited for without a practical limit.
constexpr DWORD WorkerJoinMilliseconds = 0x7FFFFFFF;

void joinWorker(void* worker)
{
    // The limit is 2147483647 ms, a little under 25 days. The handle is closed afterwards, so a
    // worker may be joined once and its handle not used again.
    WaitForSingleObject(static_cast<HANDLE>(worker), WorkerJoinMilliseconds);
    CloseHandle(static_cast<HANDLE>(worker));
}

}  // namespace MtlLib
