// Test helper: points the common program-files folder (and so the installs
// cleanup log) into a folder of the test for the scope. An empty folder
// reads as not found. With create, the folder is made first, as the
// system's own folder exists (the cleanup log's folder below it does not
// yet).
#pragma once

#include <filesystem>
#include <string>

#include "engine/UninstallCalls.h"
#include "foundation/RefString.h"

class CommonFolderScope {
public:
    explicit CommonFolderScope(const std::string& folder, bool create = false)
    {
        if (create) std::filesystem::create_directories(std::filesystem::u8path(folder));
        common() = folder;
        calls = systemUninstallCalls();
        calls.commonProgramFiles = [](char* buffer, int32_t size) -> int32_t {
            if (common().empty() || static_cast<int32_t>(common().size()) >= size) return -1;
            boundedStrCopy(buffer, common().c_str(), size);
            return 0;
        };
        previous = setUninstallCalls(&calls);
    }
    ~CommonFolderScope() { setUninstallCalls(nullptr); }
    CommonFolderScope(const CommonFolderScope&) = delete;
    CommonFolderScope& operator=(const CommonFolderScope&) = delete;

private:
    static std::string& common()
    {
        static std::string folder;
        return folder;
    }
    UninstallCalls calls{};
    const UninstallCalls* previous = nullptr;
};
