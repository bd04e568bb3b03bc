#include "payload/PlatformIo.h"

#include <cstring>

#include "foundation/FileSystem.h"
#include "foundation/RefString.h"

namespace PayloadIo {

const char PathSeparator[] = "\\";

bool seekTo(FILE* file, int64_t position)
{
    return _fseeki64(file, position, SEEK_SET) == 0;
}

int64_t fileSize(FILE* file)
{
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(file);
}

bool temporaryFolder(char* buffer, int32_t size)
{
    const char* dir = getTempDir();
    if (!dir || !dir[0])
        return false;
    if (boundedStrCopy(buffer, dir, size) != int32_t(std::strlen(dir)) + 1)
        return false;
    int32_t length = int32_t(std::strlen(buffer));
    if (buffer[length - 1] != '\\' && buffer[length - 1] != '/') {
        if (length + 2 > size)
            return false;
        buffer[length] = '\\';
        buffer[length + 1] = 0;
    }
    return true;
}

}  // namespace PayloadIo
