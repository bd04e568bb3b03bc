// The system's disk-space queries on Windows: the file utilities' nearest
// existing parent and volume free space.
#include "engine/DiskSpaceEvaluator.h"

#include "foundation/FileUtils.h"

namespace {

RefString existingParent(const char* path)
{
    return InstallerFileUtils::getExistingParent(path);
}

ErrorChain* freeSpace(ErrorChain* error, const char* path, uint64_t* bytes)
{
    return InstallerFileUtils::getDiskFreeSpace(error, path, bytes);
}

const DiskSpaceQueries SystemQueries = {existingParent, freeSpace};

}  // namespace

const DiskSpaceQueries& systemDiskSpaceQueries() noexcept
{
    return SystemQueries;
}
