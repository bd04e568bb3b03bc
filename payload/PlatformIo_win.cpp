#include "payload/PlatformIo.h"

#include <windows.h>
#include <io.h>

#include <cstring>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/RefString.h"

namespace PayloadIo {

const char PathSeparator[] = "\\";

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
    // A read at an explicit offset: neither the stream's position nor the
    // handle's is relied on, so threads do not disturb one another.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return false;
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        const DWORD piece = size > (1 << 30) ? DWORD(1) << 30 : static_cast<DWORD>(size);
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xffffffffu);
        where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, at, piece, &got, &where) || got == 0) return false;
        at += got;
        position += got;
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
