#include "payload/PlatformIo.h"

#include <windows.h>
#include <io.h>

#include <cstring>
#include <mutex>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/RefString.h"
#include "foundation/WaitLock.h"

namespace PayloadIo {

const char PathSeparator[] = "\\";

namespace {
WaitLock readersLock;  // the readAt of every thread
}  // namespace

bool seekTo(FILE* file, int64_t position)
{
    return _fseeki64(file, position, SEEK_SET) == 0;
}

int64_t fileSize(FILE* file)
{
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    return _ftelli64(file);
}

FILE* openForReadingAt(const char* path)
{
    WidePath wide(path);
    return wide.get() != nullptr ? _wfopen(wide.get(), L"rb") : nullptr;
}

bool readAt(FILE* file, int64_t position, void* buffer, int64_t size)
{
    // The handle's position is moved and read from under one lock, so
    // threads do not disturb one another; the stream's own position and
    // buffer are never used. (Under Wine a read given its offset in an
    // OVERLAPPED costs a call into Wine's server for every read.)
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::lock_guard<WaitLock> guard(readersLock);
    LARGE_INTEGER where;
    where.QuadPart = position;
    if (!SetFilePointerEx(handle, where, nullptr, FILE_BEGIN)) return false;
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        const DWORD piece = size > (1 << 30) ? DWORD(1) << 30 : static_cast<DWORD>(size);
        DWORD got = 0;
        if (!ReadFile(handle, at, piece, &got, nullptr) || got == 0) return false;
        at += got;
        size -= got;
    }
    return true;
}

bool temporaryFolder(char* buffer, int32_t size)
{
    const char* dir = getTempDir();
    if (!dir || !dir[0]) return false;
    if (boundedStrCopy(buffer, dir, size) != int32_t(std::strlen(dir)) + 1) return false;
    int32_t length = int32_t(std::strlen(buffer));
    if (buffer[length - 1] != '\\' && buffer[length - 1] != '/') {
        if (length + 2 > size) return false;
        buffer[length] = '\\';
        buffer[length + 1] = 0;
    }
    return true;
}

}  // namespace PayloadIo
