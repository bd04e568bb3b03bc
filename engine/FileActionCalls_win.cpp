// The script actions' file-system calls on Windows: the foundation's file
// operations, and the special folders through SHGetFolderPathW.
#include "engine/FileActionCalls.h"

#include <windows.h>
#include <shlobj.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/FileUtils.h"
#include "foundation/StringBuilder.h"
#include "foundation/SystemErrorText.h"
#include "foundation/SystemLibrary_win.h"
#include "foundation/WideChar_win.h"

namespace {

bool windowsPathExists(const char* path)
{
    // Null and empty paths are answered here and do not reach the foundation's function.
    return path != nullptr && path[0] != 0 && fileExists(path);
}

bool windowsIsDirectory(const char* path)
{
    return path != nullptr && path[0] != 0 && isDirectory(path);
}

int windowsDeleteFile(const char* path)
{
    return InstallerFileUtils::deleteFile(path);
}

int windowsDeleteTree(const char* directory)
{
    return InstallerFileUtils::deleteFilesRecursive(directory, "*", true);
}

int windowsRemoveEmptyDirectories(const char* directory)
{
    return InstallerFileUtils::removeEmptyDirectories(directory);
}

int windowsCreateDirectories(const char* directory, int32_t* levels)
{
    // The helper creates the parents of a file's path: a trailing separator
    // makes the folder's own last component one of them.
    if (levels != nullptr) *levels = 0;
    if (directory == nullptr) return -1;
    RefString folder(directory);
    const size_t length = strlen(directory);
    // C:\a\b gets a separator at its end, so that b is created along with its parents; a path that
    // already ends in either kind of separator is passed on as it is.
    if (length > 0 && directory[length - 1] != '\\' && directory[length - 1] != '/') folder.append("\\");
    if (folder.c_str() == nullptr) return -1;
    return InstallerFileUtils::createParentDirectoriesCounted(folder.c_str(), levels);
}

FILE* windowsOpenFile(const char* path, const char* mode)
{
    return InstallerFileUtils::fopen(path, mode);
}

FILE* windowsCreateNewFile(const char* path)
{
    WidePath wide(path);
    if (wide.get() == nullptr) return nullptr;
    // The sharing of _wfopen: others may read and write meanwhile.
    HANDLE handle = CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW fails when the name exists, so from here on the file is one that this call made
    // and may delete again.
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // On success the descriptor owns the handle: closing the descriptor closes both, and
    // CloseHandle must not be called on it any more.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        // Deleted after the handle is closed, because the file was opened without
        // FILE_SHARE_DELETE and could not be deleted while open.
        DeleteFileW(wide.get());
        return nullptr;
    }
    FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        // _close also closes the handle underneath, which the deletion needs. The null stream is
        // then returned below.
        _close(descriptor);
        DeleteFileW(wide.get());
    }
    return file;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool windowsIsAbsolutePath(const char* path)
{
    if (path == nullptr) return false;
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    // C:\x and C:/x are absolute, but C:x is not: it depends on the current folder of the drive.
    // The tests run from left to right and stop at the first that fails, so a short text is not
    // read past its end.
    if (letter && path[1] == ':' && isSeparator(path[2])) return true;
    // A network share needs two separators and then the start of a name: \\server passes, while \x
    // and a bare pair of separators do not.
    return isSeparator(path[0]) && isSeparator(path[1]) && path[2] != 0 && !isSeparator(path[2]);
}

void addFolder(RefStringArray& out, const wchar_t* wide)
{
    if (wide == nullptr || wide[0] == 0) return;
    UtfText text;
    text.initWide(asWChar16(wide));
    RefString folder = text.toRefString();
    // An empty text names no folder and is kept out of the list.
    if (!folder.isEmpty()) out.append(folder);
}

void addSpecialFolder(RefStringArray& out, int csidl)
{
    wchar_t buffer[MAX_PATH + 1];
    // A folder that the shell cannot give is left out, and the caller goes on with the next.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) addFolder(out, buffer);
}

void queryProtectedFolders(RefStringArray& out)
{
    wchar_t buffer[MAX_PATH + 1];
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    // 0 means failure, and a length above MAX_PATH means that the buffer was too small and holds
    // no usable path. addFolder converts the text at once, so the same buffer can serve the next
    // query.
    if (length > 0 && length <= MAX_PATH) addFolder(out, buffer);
    length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) addFolder(out, buffer);
    const int folders[] = {CSIDL_SYSTEMX86,
                           CSIDL_PROFILE,
                           CSIDL_PROGRAM_FILES,
                           CSIDL_PROGRAM_FILESX86,
                           CSIDL_PROGRAM_FILES_COMMON,
                           CSIDL_COMMON_APPDATA,
                           CSIDL_APPDATA,
                           CSIDL_LOCAL_APPDATA,
                           CSIDL_PERSONAL,
                           CSIDL_DESKTOPDIRECTORY,
                           CSIDL_COMMON_DESKTOPDIRECTORY,
                           CSIDL_COMMON_DOCUMENTS};
    for (int csidl : folders) addSpecialFolder(out, csidl);
    // The folder that holds the profiles.
    DWORD size = MAX_PATH + 1;
    HMODULE userenv = loadSystemLibrary(L"userenv.dll");
    if (userenv != nullptr) {
        typedef BOOL(WINAPI * ProfilesDirectory)(LPWSTR, LPDWORD);
        // The type must match the real function in its arguments and in the WINAPI calling
        // convention, since the casts switch off the compiler's check.
        ProfilesDirectory query = reinterpret_cast<ProfilesDirectory>(
            reinterpret_cast<void*>(GetProcAddress(userenv, "GetProfilesDirectoryW")));
        // size goes in as the room in the buffer, counted in characters and not in bytes.
        if (query != nullptr && query(buffer, &size)) addFolder(out, buffer);
        // Freed only after the last call through query, which may point to unloaded code from here
        // on.
        FreeLibrary(userenv);
    }
}

// The protected folders do not change while the program runs, and asking
// the shell for them costs milliseconds (a dozen folder queries and a
// library load), once for every file an uninstallation removes: they are
// asked for once per process and copied from then on.
void windowsProtectedFolders(RefStringArray& out)
{
    // The language runs this initialiser once, on the first call; other threads that arrive
    // meanwhile wait for it. The texts are copied into std::string, so they do not depend on the
    // array used for the query.
    static const std::vector<std::string> folders = [] {
        RefStringArray queried;
        queryProtectedFolders(queried);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < queried.count; ++i) texts.push_back(queried[i].textOrEmpty());
        return texts;
    }();
    // Appends to what out already holds; the caller's list is not cleared.
    for (const std::string& folder : folders) out.append(RefString(folder.c_str()));
}

bool windowsGetAttributes(const char* path, uint32_t* attributes)
{
    WidePath wide(path);
    const DWORD now = wide.get() != nullptr ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
    // Must come before the mask: INVALID_FILE_ATTRIBUTES has all bits set and would otherwise read
    // as 0x27, a file with all four kept attributes. On failure *attributes is left unchanged.
    if (now == INVALID_FILE_ATTRIBUTES) return false;
    *attributes = now & KeptFileAttributes;
    return true;
}

bool windowsSetAttributes(const char* path, uint32_t attributes)
{
    WidePath wide(path);
    const DWORD now = wide.get() != nullptr ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
    if (now == INVALID_FILE_ATTRIBUTES) return false;
    // Only the attributes that SetFileAttributesW takes stay beside them.
    const DWORD others = now & (FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY);
    // The kept attributes are replaced as a group, so one missing from the argument is cleared. A
    // file with 0x2021 (not content indexed, archive, read-only) that is given 0x20 ends with
    // 0x2020: read-only goes and the indexing bit stays.
    const DWORD wanted = others | (attributes & KeptFileAttributes);
    // FILE_ATTRIBUTE_NORMAL stands for no other attribute and is valid only alone, so it is passed
    // just when nothing else is wanted.
    return SetFileAttributesW(wide.get(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) != 0;
}

int windowsMoveFile(const char* from, const char* to)
{
    // Any result other than 0 becomes -1, as the table promises.
    return InstallerFileUtils::renameFile(from, to) == 0 ? 0 : -1;
}

bool windowsHoldsEntries(const char* directory)
{
    if (directory == nullptr || directory[0] == 0) return false;
    RefString pattern(directory);
    const size_t length = strlen(directory);
    // The test above leaves at least one character, so length - 1 is a valid index. C:\a becomes
    // C:\a\* for the search.
    if (directory[length - 1] != '\\' && directory[length - 1] != '/') pattern.append("\\");
    pattern.append("*");
    WidePath wide(pattern.textOrEmpty());
    if (wide.get() == nullptr) return false;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(wide.get(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool holds = false;
    // FindFirstFileW has already filled in the first entry, so it is examined before the next is
    // asked for. The . and .. entries do not count, and the first other one ends the loop.
    do {
        holds = wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
    } while (!holds && FindNextFileW(find, &found));
    FindClose(find);
    return holds;
}

// The system's error first (a stream's failure leaves it as the call that
// failed set it), then the C run-time's.
RefString windowsLastFailure(const char* path)
{
    // Both codes are read before anything else runs, since later calls, such as the attribute
    // query below, may overwrite them.
    const DWORD code = GetLastError();
    const int number = errno;
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return RefString(FileFailure::InUse);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return RefString(FileFailure::DiskFull);
    case ERROR_FILENAME_EXCED_RANGE:
        return RefString(FileFailure::PathTooLong);
    case ERROR_WRITE_PROTECT:
        return RefString(FileFailure::WriteProtected);
    case ERROR_ACCESS_DENIED: {
        uint32_t attributes = 0;
        // Windows reports access denied for a read-only file as well, so the attribute decides
        // between the two texts. If it cannot be read, the answer is plain access denied.
        return RefString(windowsGetAttributes(path, &attributes) && (attributes & FileAttributeReadOnly) != 0
                             ? FileFailure::ReadOnly
                             : FileFailure::AccessDenied);
    }
    }
    // Reached when the system code is 0 or none of those above. These two run-time causes then go
    // before the system's own text for an unlisted code.
    if (number == ENOSPC) return RefString(FileFailure::DiskFull);
    if (number == ENAMETOOLONG) return RefString(FileFailure::PathTooLong);
    // Without a system error the run-time's EINVAL stands for none (a write
    // that stopped short).
    if (code == 0 && (number == 0 || number == EINVAL)) return RefString();
    RefString text = code != 0 ? win32ErrorText(code) : errnoText(number);
    // The system's text ends with its line end.
    char* bytes = text.reserve(static_cast<size_t>(text.length()), true);
    if (bytes == nullptr) return RefString();
    // Cuts line ends and spaces from the back, in place; a text made of nothing else becomes
    // empty.
    for (size_t n = strlen(bytes); n > 0 && (bytes[n - 1] == '\r' || bytes[n - 1] == '\n' || bytes[n - 1] == ' ');)
        bytes[--n] = 0;
    // Built anew from the bytes, so that its length is that of the shortened text.
    return RefString(bytes);
}

void windowsClearFailure()
{
    // windowsLastFailure looks at both codes, so both are cleared; one left over could be reported
    // as the cause of a later failure.
    SetLastError(0);
    errno = 0;
}

// Matched to the members of FileActionCalls by position: a new member needs its function at the
// same place here and in the table of the native build.
const FileActionCalls windowsCalls = {windowsPathExists,
                                      windowsIsDirectory,
                                      windowsDeleteFile,
                                      windowsDeleteTree,
                                      windowsRemoveEmptyDirectories,
                                      windowsCreateDirectories,
                                      windowsOpenFile,
                                      windowsIsAbsolutePath,
                                      windowsProtectedFolders,
                                      windowsCreateNewFile,
                                      windowsMoveFile,
                                      windowsHoldsEntries,
                                      windowsLastFailure,
                                      windowsClearFailure,
                                      windowsGetAttributes,
                                      windowsSetAttributes};

}  // namespace

const FileActionCalls& systemFileActionCalls() noexcept
{
    return windowsCalls;
}
