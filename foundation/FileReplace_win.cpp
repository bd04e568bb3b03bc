// The Windows file-system steps of FileReplacement: UTF-8 paths are
// converted to UTF-16 at the system calls.
#include "foundation/FileReplace.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "foundation/ConsoleOutput.h"
#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"

namespace FileReplaceIo {

bool nextTempName(const char* path, char* tempPath, int tempSize)
{
    static unsigned counter = 0;
    int n = snprintf(tempPath, size_t(tempSize), "%s.~%lu-%u.tmp", path, GetCurrentProcessId(), counter++);
    // The count leaves out the terminator: with 4096 bytes of room, a name of 4095 fits and one of
    // 4096 is refused.
    return n >= 0 && n < tempSize;
}

FILE* createExclusive(const char* tempPath, const char*, bool* taken)
{
    *taken = false;
    UtfText widePath;
    widePath.initUtf8(tempPath);
    const WChar16* name = widePath.wide();
    if (!name) return nullptr;
    // Without _S_IWRITE the C runtime would mark the new file read-only. _O_EXCL fails with EEXIST
    // on a name in use, which is what sets taken.
    int fd = _wopen(asWinWide(name), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *taken = errno == EEXIST;
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (!file) {
        // A failed _fdopen leaves the descriptor with the caller; it is closed first because
        // Windows does not remove a file this process still holds open that way.
        _close(fd);
        _wremove(asWinWide(name));
    }
    return file;
}

bool replaceWith(const char* tempPath, const char* path)
{
    UtfText wideTemp;
    wideTemp.initUtf8(tempPath);
    UtfText widePath;
    widePath.initUtf8(path);
    const WChar16* from = wideTemp.wide();
    const WChar16* to = widePath.wide();
    if (!from || !to) return false;
    // A read-only original refuses to be replaced, as it refuses to be
    // written; hidden or system files stay so.
    DWORD attributes = GetFileAttributesW(asWinWide(to));
    // With no attributes to read, as when the target does not exist yet, the move goes ahead and
    // the temporary file keeps its own.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_READONLY) return false;
        DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
        // Set before the move, so that the file already carries them when it appears under the
        // target's name.
        if (kept) SetFileAttributesW(asWinWide(from), kept);
    }
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    return MoveFileExW(asWinWide(from), asWinWide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void removeFile(const char* path)
{
    UtfText widePath;
    widePath.initUtf8(path);
    const WChar16* name = widePath.wide();
    if (name) {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(asWinWide(name), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(asWinWide(name));
    }
}

}  // namespace FileReplaceIo
