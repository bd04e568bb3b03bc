/*
 * Implements the payload's file positioning, positioned reads and temporary-folder lookup on
 * POSIX, using stdio, pread and std::filesystem.
 */
#include "payload/PlatformIo.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/RefString.h"

namespace PayloadIo {

const char PathSeparator[] = "/";

bool seekTo(FILE* file, int64_t position)
{
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t fileSize(FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    return static_cast<int64_t>(ftello(file));
}

FILE* openForReadingAt(const char* path)
{
    return path != nullptr ? fopen(path, "rb") : nullptr;
}

bool readAt(FILE* file, int64_t position, void* buffer, int64_t size)
{
    char* at = static_cast<char*>(buffer);
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped; zero
    // (end of file) or an error fails the call, and a size of 0 succeeds unread.
    while (size > 0) {
        const size_t piece = size > (1 << 30) ? size_t(1) << 30 : static_cast<size_t>(size);
        const ssize_t got = pread(fileno(file), at, piece, static_cast<off_t>(position));
        if (got <= 0) return false;
        at += got;
        position += got;
        size -= got;
    }
    return true;
}

bool temporaryFolder(char* buffer, int32_t size)
{
    std::error_code failure;
    std::filesystem::path dir = std::filesystem::temp_directory_path(failure);
    if (failure) return false;
    std::string text = dir.string();
    // The 2 spare bytes are for a slash and the NUL: "/tmp" needs a size of at least 6.
    if (text.empty() || int32_t(text.size()) + 2 > size) return false;
    boundedStrCopy(buffer, text.c_str(), size);
    int32_t length = int32_t(std::strlen(buffer));
    if (buffer[length - 1] != '/') {
        buffer[length] = '/';
        buffer[length + 1] = 0;
    }
    return true;
}

}  // namespace PayloadIo
