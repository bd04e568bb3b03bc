/*
 * Resolves a symbolic directory name to a folder path in two lookups: name to identifier, then
 * identifier to special folder code, which goes to querySpecialFolder. "APPDATA", for example,
 * gives 3 and then 26. One constant table fills both maps when the single instance is constructed;
 * the lookups only read them. getDirectory hands over to getDirectoryById, so both entry points
 * share the query and its error handling.
 */
#include "foundation/SystemDirs.h"

namespace {

const char* const Method = "SystemDirsCollection::getDirectory";

struct CatalogueEntry {
    SystemDirId id;
    const char* name;
    int folderCode;
};

// Each row feeds both maps, so an identifier found by name also has a folder code. Codes must stay
// non-negative, because getDirectoryById takes a negative one for an unknown identifier.
const CatalogueEntry Catalogue[] = {
    {SystemDirProgramFiles, "PROGRAM_FILES", 38},
    {SystemDirProgramFilesCommon, "PROGRAM_FILES_COMMON", 43},
    {SystemDirAppData, "APPDATA", 26},
    {SystemDirLocalAppData, "LOCAL_APPDATA", 28},
    {SystemDirCommonAppData, "COMMON_APPDATA", 35},
    {SystemDirDocuments, "DOCUMENTS", 5},
    {SystemDirCommonDocuments, "COMMON_DOCUMENTS", 46},
};

}  // namespace

SystemDirsCollection::SystemDirsCollection() noexcept : nameMap(10, 0.8f, 0.25f), folderMap(10, 0.8f, 0.25f)
{
    for (const CatalogueEntry& entry : Catalogue) {
        nameMap.insert(entry.name, entry.id);
        folderMap.insert(entry.id, entry.folderCode);
    }
}

SystemDirsCollection::~SystemDirsCollection()
{
    freeNameMap(nameMap);
    folderMap.release();
}

SystemDirsCollection& SystemDirsCollection::instance() noexcept
{
    static SystemDirsCollection catalogue;
    return catalogue;
}

void SystemDirsCollection::freeNameMap(StringHashMap<SystemDirId>& map) noexcept
{
    map.release();
}

int32_t SystemDirsCollection::folderCode(int32_t id) const noexcept
{
    // A missing key shows as a bucket at or beyond the capacity, so the index must be tested
    // before valueAt uses it.
    uint32_t bucket = folderMap.find(id);
    return bucket < folderMap.capacity() ? folderMap.valueAt(bucket) : -1;
}

ErrorChain* SystemDirsCollection::getDirectory(ErrorChain* out, const char* name, RefString* path,
                                               uint32_t flags) const noexcept
{
    ErrorChain::reset(out);
    if (!name || !*name) return ErrorChain::make(out, Method, SystemDirsEmptyName, "Empty system directory string ID");
    uint32_t bucket = nameMap.find(name);
    if (bucket >= nameMap.capacity())
        return ErrorChain::make(out, Method, SystemDirsUnknown, "Unknown system directory string ID: %s", name);
    return getDirectoryById(out, nameMap.valueAt(bucket), path, flags);
}

ErrorChain* SystemDirsCollection::getDirectoryById(ErrorChain* out, int32_t id, RefString* path,
                                                   uint32_t flags) const noexcept
{
    ErrorChain::reset(out);
    int32_t code = folderCode(id);
    if (code < 0) return ErrorChain::make(out, Method, SystemDirsUnknown, "Unknown system directory ID: %d", id);
    // The query fills a local string that moves to path only after success, which keeps the
    // caller's old value on failure.
    RefString folder;
    RefString errorText;
    int32_t result = querySpecialFolder(code, flags, &folder, &errorText);
    if (result != 0)
        return ErrorChain::make(out, Method, result, "Failed obtaining system directory: %s",
                                errorText.isEmpty() ? "<Unknown>" : errorText.c_str());
    if (path) *path = static_cast<RefString&&>(folder);
    return out;
}
