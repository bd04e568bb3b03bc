// The native counterparts of the file-system tests, for the portable core's
// own build: paths are the installer's, with "\\" read as "/".
#include "foundation/FileSystem.h"

#include <sys/stat.h>

#include <string>

namespace {

bool statOf(const char* path, struct stat* info)
{
    if (path == nullptr || path[0] == 0) return false;
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return stat(native.c_str(), info) == 0;
}

}  // namespace

bool fileExists(const char* path)
{
    struct stat info;
    return statOf(path, &info);
}

bool isDirectory(const char* path)
{
    struct stat info;
    return statOf(path, &info) && S_ISDIR(info.st_mode);
}

StreamReadLock::StreamReadLock(FILE* stream) noexcept : stream(stream)
{
    flockfile(stream);
}

StreamReadLock::~StreamReadLock()
{
    funlockfile(stream);
}

int StreamReadLock::get() noexcept
{
    return getc_unlocked(stream);
}
