// The system's disk-space queries elsewhere: the engine's paths use "\\" as
// the separator, which is read here as "/"; existence through stat, free
// space through statvfs. A path of more than 1559 characters has no
// existing parent.
#include "engine/DiskSpaceEvaluator.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>

#include "foundation/FileUtils.h"

namespace {

const char* const FreeSpaceMethod = "InstallerFileUtils::getDiskFreeSpace";

constexpr int32_t PathSize = InstallerFileUtils::PathBufferSize;

// The first length characters of the path with "\\" read as "/".
bool existsNative(const char* path, size_t length)
{
    char native[PathSize];
    if (length == 0 || length >= sizeof(native)) return false;
    for (size_t i = 0; i < length; ++i) native[i] = path[i] == '\\' ? '/' : path[i];
    native[length] = 0;
    struct stat status;
    return stat(native, &status) == 0;
}

RefString existingParent(const char* path)
{
    if (path == nullptr) return RefString("");
    size_t length = strlen(path);
    while (length > 0) {
        if (existsNative(path, length)) {
            RefString parent;
            parent.assignN(path, length);
            return parent;
        }
        size_t next = length;  // just after the last separator before length
        while (next > 0 && path[next - 1] != '\\') --next;
        if (next == 0) break;
        length = next - 1;
        // The separator that begins the path: the root.
        if (length == 0) return existsNative("\\", 1) ? RefString("\\") : RefString("");
    }
    return RefString("");
}

ErrorChain* freeSpace(ErrorChain* error, const char* path, uint64_t* bytes)
{
    ErrorChain::reset(error);
    RefString parent = existingParent(path);
    char native[PathSize];
    if (parent.isEmpty()) {
        return ErrorChain::make(error, FreeSpaceMethod, -1,
                                "There is no parent directory of the chosen \"%s\" directory that exists",
                                path != nullptr ? path : "");
    }
    boundedStrCopy(native, parent.c_str(), PathSize);
    for (char* p = native; *p != 0; ++p) {
        if (*p == '\\') *p = '/';
    }
    struct statvfs volume;
    if (statvfs(native, &volume) != 0) {
        return ErrorChain::make(error, FreeSpaceMethod, -1, "Could not get the free disk space in directory: \"%s\"",
                                parent.c_str());
    }
    *bytes = static_cast<uint64_t>(volume.f_bfree) * static_cast<uint64_t>(volume.f_frsize);
    return error;
}

const DiskSpaceQueries SystemQueries = {existingParent, freeSpace};

}  // namespace

const DiskSpaceQueries& systemDiskSpaceQueries() noexcept
{
    return SystemQueries;
}
