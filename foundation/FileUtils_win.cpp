// The Windows part of InstallerFileUtils: everything that touches the file
// system.
#include "foundation/FileUtils.h"

#include <windows.h>

#include <direct.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/Memory.h"
#include "foundation/PStream.h"
#include "foundation/PathText.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

namespace {

inline bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A working copy of a path in a buffer of PathBufferSize bytes; false when
// the path is null or does not fit.
bool copyPath(char* buffer, const char* path)
{
    if (!path || strlen(path) >= static_cast<size_t>(InstallerFileUtils::PathBufferSize)) return false;
    boundedStrCopy(buffer, path, InstallerFileUtils::PathBufferSize);
    return true;
}

// path + separator + name into a buffer of PathBufferSize bytes; false when
// it does not fit (the buffer is then left empty).
bool joinPath(char* buffer, const char* path, const char* name)
{
    const size_t pathLength = strlen(path);
    const size_t nameLength = strlen(name);
    if (pathLength + 1 + nameLength >= static_cast<size_t>(InstallerFileUtils::PathBufferSize)) {
        buffer[0] = 0;
        return false;
    }
    memcpy(buffer, path, pathLength);
    buffer[pathLength] = '\\';
    memcpy(buffer + pathLength + 1, name, nameLength + 1);
    return true;
}

DWORD attributesOf(const char* path)
{
    WidePath wide(path);
    return wide.get() ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
}

// The attributes that a directory of an empty chain must not have:
// read-only, hidden, system, device (the shell's idea of a plain folder),
// and reparse point (a junction or symbolic link is never part of a chain).
const DWORD NotPlainAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;

bool isPlainDirectory(DWORD attributes)
{
    return (attributes & (NotPlainAttributes | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_DIRECTORY;
}

// A drive ("X:") or the server or share of a network path: never removed.
bool isRootPath(const char* path)
{
    const size_t length = strlen(path);
    if (length == 0 || (length == 2 && path[1] == ':')) return true;
    if (path[0] == '\\' && path[1] == '\\') {
        int separators = 0;
        for (size_t i = 2; i < length; ++i) separators += path[i] == '\\';
        return separators <= 1;
    }
    return false;
}

// True when the directory holds exactly ".", ".." and (when child is given)
// the child, a plain directory, names compared case-sensitively. The kind
// of "." and ".." is not the listing's to tell: they name the directory and
// its parent (a parent that is a mounted drive's root or a mount folder
// lists as a reparse point), whose own attributes the walk checks.
bool holdsOnlyChain(const char* directory, const wchar_t* child)
{
    char pattern[InstallerFileUtils::PathBufferSize];
    if (!joinPath(pattern, directory, "*")) return false;
    WidePath widePattern(pattern);
    if (!widePattern.get()) return false;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(widePattern.get(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;

    const wchar_t* names[3] = {L".", L"..", child};
    bool seen[3] = {false, false, false};
    const int expected = child ? 3 : 2;
    int entries = 0;
    bool passes = true;
    do {
        ++entries;
        int index = -1;
        for (int i = 0; i < expected; ++i) {
            if (wcsncmp(found.cFileName, names[i], 520) == 0) {
                index = i;
                break;
            }
        }
        if (index < 0 || seen[index] || (index == 2 && !isPlainDirectory(found.dwFileAttributes))) {
            passes = false;
            break;
        }
        seen[index] = true;
    } while (FindNextFileW(find, &found));
    if (passes && GetLastError() != ERROR_NO_MORE_FILES) passes = false;
    FindClose(find);
    return passes && entries == expected;
}

// The working copy of a directory path for the chain walk: "/" made "\\",
// runs of separators collapsed (a leading "\\\\" kept), trailing "\\"
// removed. False when the path is null, does not fit, or becomes empty.
bool chainPath(char* buffer, const char* path)
{
    if (!copyPath(buffer, path)) return false;
    convertSeparators(buffer, '\\');
    size_t length = strlen(buffer);
    while (length > 0 && buffer[length - 1] == '\\') buffer[--length] = 0;
    return length > 0;
}

}  // namespace

namespace InstallerFileUtils {

// ---------------------------------------------------------------------------
// Directories

int findTopEmptyDirectory(const char* directory, char* buffer, int32_t size)
{
    if (!directory || !buffer || size <= 0) return 0;
    buffer[0] = 0;
    char current[PathBufferSize];
    if (!chainPath(current, directory)) return 0;

    char top[PathBufferSize];
    top[0] = 0;
    wchar_t child[521];
    bool haveChild = false;
    int chain = 0;
    for (;;) {
        if (isRootPath(current)) break;
        // Each level must be a real directory, not a link to one: the
        // listing of a junction shows the target's entries (its "." entry
        // included), so only the link's own attributes tell it.
        if (!isPlainDirectory(attributesOf(current))) break;
        if (!holdsOnlyChain(current, haveChild ? child : nullptr)) break;
        ++chain;
        boundedStrCopy(top, current, sizeof top);
        char* separator = strrchr(current, '\\');
        if (!separator) break;
        // Its own name becomes the child the parent must hold.
        UtfText name;
        name.initUtf8(separator + 1);
        if (!name.copyWide(asWChar16(child), 521)) break;
        haveChild = true;
        *separator = 0;
    }
    if (chain == 0) return 0;
    if (strlen(top) >= static_cast<size_t>(size)) return 0;  // a cut top would name another directory
    boundedStrCopy(buffer, top, size);
    return chain;
}

int removeEmptyDirectories(const char* path)
{
    char directory[PathBufferSize];
    if (!chainPath(directory, path)) return 0;
    char top[PathBufferSize];
    const int chain = findTopEmptyDirectory(directory, top, sizeof top);
    // Bottom-up: RemoveDirectoryW removes only an empty directory, so
    // anything that appeared since the walk stops the removal there.
    int removed = 0;
    while (removed < chain) {
        WidePath wide(directory);
        if (!wide.get() || !RemoveDirectoryW(wide.get())) break;
        ++removed;
        char* separator = strrchr(directory, '\\');
        if (!separator) break;
        *separator = 0;
    }
    return removed;
}

int createParentDirectoriesCounted(const char* path, int32_t* count)
{
    if (count) *count = 0;
    char buffer[PathBufferSize];
    if (!copyPath(buffer, path)) return -1;
    const size_t length = strlen(buffer);

    // A drive "X:\\" is skipped; so are the server and share of a network
    // path, which cannot be created.
    size_t first = 3;
    if (isSeparator(buffer[0]) && isSeparator(buffer[1])) {
        int separators = 0;
        first = length;
        for (size_t i = 2; i < length; ++i) {
            if (isSeparator(buffer[i]) && ++separators == 2) {
                first = i + 1;
                break;
            }
        }
    }
    for (size_t i = first; i < length; ++i) {
        if (!isSeparator(buffer[i])) continue;
        const char saved = buffer[i];
        buffer[i] = 0;
        if (!fileExists(buffer)) {
            ErrorChain error;
            if (!createPath(&error, buffer)->isEmpty()) return -1;
            if (count) ++*count;
        }
        buffer[i] = saved;
    }
    return 0;
}

int createParentDirectories(const char* path)
{
    return createParentDirectoriesCounted(path, nullptr);
}

int deleteFilesRecursive(const char* directory, const char* mask, bool removeEmptied)
{
    if (!directory || !mask || !*directory || !*mask) return -1;
    // The mask names files of this directory only: with a separator in it
    // ("..\\*", "sub\\*") the deletion would act on another directory.
    for (const char* p = mask; *p; ++p) {
        if (isSeparator(*p)) return -1;
    }
    const DWORD attributes = attributesOf(directory);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return -1;

    char* all = static_cast<char*>(memAlloc(2 * static_cast<size_t>(PathBufferSize)));
    if (!all) return -1;
    char* matching = all + PathBufferSize;
    if (!joinPath(all, directory, "*") || !joinPath(matching, directory, mask)) {
        memFree(all);
        return -1;
    }
    convertSeparators(all, '\\');
    convertSeparators(matching, '\\');

    int count = 0;
    {
        // Subdirectories first, depth first; links are never followed.
        FileList list;
        if (list.search(all)) {
            for (int32_t i = 0; i < list.size(); ++i) {
                const char* entry = list.item(i);
                const DWORD entryAttributes = attributesOf(entry);
                if (entryAttributes == INVALID_FILE_ATTRIBUTES || !(entryAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                    (entryAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    continue;
                const int sub = deleteFilesRecursive(entry, mask, removeEmptied);
                if (sub > 0) count += sub;
            }
        }
    }
    {
        FileList list;
        if (list.search(matching)) {
            for (int32_t i = 0; i < list.size(); ++i) {
                ++count;
                WidePath entry(list.item(i));
                if (entry.get()) _wremove(entry.get());
            }
        }
    }
    if (removeEmptied) {
        FileList list;
        if (list.search(all) && list.isEmpty()) {
            WidePath wide(directory);
            if (wide.get()) _wrmdir(wide.get());
        }
    }
    memFree(all);
    return count;
}

int removeDirectory(const char* path)
{
    WidePath wide(path);
    return wide.get() ? _wrmdir(wide.get()) : -1;
}

// ---------------------------------------------------------------------------
// Files

FILE* fopen(const char* path, const char* mode)
{
    WidePath widePath(path);
    WidePath wideMode(mode);
    if (!widePath.get() || !wideMode.get()) return nullptr;
    return _wfopen(widePath.get(), wideMode.get());
}

FILE* openPipe(const char* command, const char* mode)
{
    WidePath wideCommand(command);
    WidePath wideMode(mode);
    if (!wideCommand.get() || !wideMode.get()) return nullptr;
    return _wpopen(wideCommand.get(), wideMode.get());
}

int closePipe(FILE* pipe)
{
    return pipe ? _pclose(pipe) : -1;
}

int removeFile(const char* path)
{
    WidePath wide(path);
    return wide.get() ? _wremove(wide.get()) : -1;
}

int deleteFile(const char* path)
{
    WidePath wide(path);
    return wide.get() ? _wunlink(wide.get()) : -1;
}

int renameFile(const char* oldPath, const char* newPath)
{
    WidePath wideOld(oldPath);
    WidePath wideNew(newPath);
    if (!wideOld.get() || !wideNew.get()) return -1;
    return _wrename(wideOld.get(), wideNew.get());
}

// ---------------------------------------------------------------------------
// Space and paths

RefString getExistingParent(const char* path)
{
    if (!path || !*path) return RefString();
    if (fileExists(path)) return RefString(path);
    RefString copy(path);
    const int32_t length = copy.length();
    char* text = copy.reserve(static_cast<size_t>(length), true);
    if (!text) return RefString();
    text[length] = 0;
    for (int32_t i = length; i-- > 0;) {
        if (text[i] != '\\') continue;
        text[i] = 0;
        if (text[0] && fileExists(text)) return RefString(text);
    }
    return RefString();
}

ErrorChain* getDiskFreeSpace(ErrorChain* error, const char* path, uint64_t* bytes)
{
    static const char* const Method = "InstallerFileUtils::getDiskFreeSpace";
    ErrorChain::reset(error);
    const RefString parent = getExistingParent(path);
    if (parent.isEmpty())
        return ErrorChain::make(error, Method, FileUtilsFailed,
                                "There is no parent directory of the chosen \"%s\" directory that exists",
                                path ? path : "");
    WidePath wide(parent.c_str());
    ULARGE_INTEGER available, total, totalFree;
    if (!wide.get() || !GetDiskFreeSpaceExW(wide.get(), &available, &total, &totalFree))
        return ErrorChain::make(error, Method, FileUtilsFailed,
                                "Could not get the free disk space in directory: \"%s\"", parent.c_str());
    if (bytes) *bytes = totalFree.QuadPart;
    return error;
}

int getTempPath(char* buffer, int32_t size)
{
    if (!buffer || size <= 0) return 1;
    buffer[0] = 0;
    WChar16* wide = static_cast<WChar16*>(memAlloc(sizeof(WChar16) * static_cast<size_t>(size)));
    if (!wide) return 1;
    const DWORD length = GetTempPathW(static_cast<DWORD>(size), asWinWide(wide));
    // A result of size or more is the room it would need: nothing was written.
    if (length == 0 || length >= static_cast<DWORD>(size)) {
        memFree(wide);
        return 1;
    }
    wide[length] = 0;
    const int32_t needed = utf16ToUtf8(wide, nullptr, 0) + 1;
    if (needed > size) {
        memFree(wide);
        return 1;
    }
    utf16ToUtf8(wide, buffer, size);
    memFree(wide);
    stripTrailingSeparators(buffer, size);
    return 0;
}

}  // namespace InstallerFileUtils
