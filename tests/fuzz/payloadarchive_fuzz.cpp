// The payload archive reader on a whole payload (header, head blob, data
// blob, plain or solid, links, installations table with nested payloads),
// read from a file as the installer reads its own executable. Whatever the
// bytes, the reader fails with one of its codes or gives tables whose
// entries lie inside their blobs, contents of their stated size, names that
// are safe as file names, and installations inside their table; an entry
// written into a folder lands in that folder.
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/fuzz/PayloadChecks.h"

using namespace PayloadChecks;

namespace {

void checkLoaded(DecompressManager& manager, const std::string& path, int depth);

void checkInstallations(DecompressManager& manager, const std::string& path, int depth)
{
    const InstallationRecordArray& records = manager.installationRecords();
    const uint64_t tableSize = manager.getInstallationsHeader().tableSize;
    for (int32_t i = 0; i < records.count; ++i) {
        const char* alias = records[i].record.alias;
        FUZZ_CHECK(strnlen(alias, InstallationAliasSize) < size_t(InstallationAliasSize),
                   "installation alias not terminated");
        int64_t size = -1;
        const uint8_t* data = nullptr;
        InstallationRecord record;
        ErrorChain error;
        manager.extractInstallationFile(&error, alias, &size, &data, &record);
        checkCode(error, "extractInstallationFile");
        if (!error.isEmpty()) {
            FUZZ_CHECK(alias[0] == '\0', "a listed installation was not found");
            continue;
        }
        FUZZ_CHECK(manager.hasInstallation(alias), "hasInstallation disagrees with the records");
        const int64_t payloadOffset = record.payloadOffset;
        FUZZ_CHECK(size >= 0 && payloadOffset >= static_cast<int64_t>(sizeof(InstallationRecordHeader)) &&
                       static_cast<uint64_t>(payloadOffset) + static_cast<uint64_t>(size) <= tableSize,
                   "an installation beyond its table");
        FUZZ_CHECK(data != nullptr || size == 0, "no data for an installation");
        if (depth < 2) {
            // The nested payload, read where the installer finds it.
            DecompressManager nested;
            int64_t at = manager.getPayloadOffset() + manager.getHeader().installationsOffset +
                static_cast<int64_t>(sizeof(InstallationsTableHeader)) + payloadOffset;
            nested.init(&error, path.c_str(), at,
                        DecompressManager::PartHead | DecompressManager::PartData |
                            DecompressManager::PartInstallations);
            checkCode(error, "nested init");
            checkLoaded(nested, path, depth + 1);
        }
    }
}

void checkLoaded(DecompressManager& manager, const std::string& path, int depth)
{
    checkTable(manager.headTable());
    checkTable(manager.dataTable());
    serveTable(manager, manager.headTable());
    serveTable(manager, manager.dataTable());
    checkInstallations(manager, path, depth);
}

void checkWrittenToFolder(DecompressManager& manager, const std::string& folder)
{
    const BlobTable& table = manager.dataTable().entries.count ? manager.dataTable() : manager.headTable();
    for (int32_t i = 0; i < table.entries.count && i < 4; ++i) {
        RefString written;
        ErrorChain error;
        manager.decompressFileToFolder(&error, table.entries[i].header.alias, folder.c_str(), &written);
        checkCode(error, "decompressFileToFolder");
        if (!error.isEmpty()) continue;
        FUZZ_CHECK(written.c_str() != nullptr, "no path for a written file");
        std::filesystem::path file = std::filesystem::u8path(written.c_str());
        FUZZ_CHECK(file.parent_path() == std::filesystem::u8path(folder),
                   "a file written outside its folder: " + fuzzQuote(written.c_str()));
        FUZZ_CHECK(std::filesystem::is_regular_file(file), "the written file is missing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratch::path("payload.bin");
    static const std::string folder = FuzzScratch::path("out");
    FUZZ_CHECK(FuzzScratch::writeFile(path, data, size), "cannot write the scratch file");

    DecompressManager manager;
    ErrorChain error;
    // The head first, as at start-up, then the rest when it is needed.
    manager.init(&error, path.c_str(), 0, DecompressManager::PartHead);
    checkCode(error, "init");
    if (manager.loadedParts() & DecompressManager::LoadedHeader) {
        manager.init(&error, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations);
        checkCode(error, "second init");
    }
    checkLoaded(manager, path, 0);
    // The data blob left in the file, its entries inflated from it in pieces.
    if (manager.loadedParts() & DecompressManager::LoadedHeader) {
        DecompressManager onDemand;
        onDemand.init(&error, path.c_str(), 0,
                      DecompressManager::PartHead | DecompressManager::PartData | DecompressManager::PartDataOnDemand);
        checkCode(error, "init with the data left in the file");
        checkLoaded(onDemand, path, 0);
    }

    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    checkWrittenToFolder(manager, folder);
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
