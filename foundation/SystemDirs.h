// SystemDirsCollection: the process-wide catalogue of the symbolic system
// directories an installation script may name, each bound to a Windows
// special folder. The folder paths are asked of the system at every call
// and never cached.
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"
#include "foundation/StringHashMap.h"

// The identifiers of the catalogue's table.
enum SystemDirId : int32_t {
    SystemDirProgramFiles = 1,        // "PROGRAM_FILES"         CSIDL_PROGRAM_FILES (38)
    SystemDirProgramFilesCommon = 2,  // "PROGRAM_FILES_COMMON"  CSIDL_PROGRAM_FILES_COMMON (43)
    SystemDirAppData = 3,             // "APPDATA"               CSIDL_APPDATA (26)
    SystemDirLocalAppData = 4,        // "LOCAL_APPDATA"         CSIDL_LOCAL_APPDATA (28)
    SystemDirCommonAppData = 5,       // "COMMON_APPDATA"        CSIDL_COMMON_APPDATA (35)
    SystemDirDocuments = 6,           // "DOCUMENTS"             CSIDL_PERSONAL (5)
    SystemDirCommonDocuments = 7      // "COMMON_DOCUMENTS"      CSIDL_COMMON_DOCUMENTS (46)
};

// The catalogue's own codes (a failing system query gives its HRESULT).
enum SystemDirsCode : int32_t {
    SystemDirsEmptyName = -1,  // a null or empty name
    SystemDirsUnknown = -2     // a name or identifier outside the table
};

class SystemDirsCollection {
public:
    enum : uint32_t {
        CreateFolder = 1u  // flags bit 0: create the folder when it does not exist yet
    };

    // The catalogue, built (thread-safely) on first use and kept until the
    // process ends.
    static SystemDirsCollection& instance() noexcept;

    // The folder of a symbolic name, matched exactly (case matters).
    // Codes: -1 "Empty system directory string ID" (null or empty name),
    // -2 "Unknown system directory string ID: %s", then as getDirectoryById.
    // A failure leaves the path unchanged.
    ErrorChain* getDirectory(ErrorChain* out, const char* name, RefString* path, uint32_t flags) const noexcept;

    // The same for an identifier of the table. Codes: -2 "Unknown system
    // directory ID: %d"; a failing system query gives its HRESULT as the
    // code with "Failed obtaining system directory: %s" (the system's text,
    // or "<Unknown>"). On success the path receives the folder (UTF-8).
    ErrorChain* getDirectoryById(ErrorChain* out, int32_t id, RefString* path, uint32_t flags) const noexcept;

    // Releases every key copy and the bucket array of a name map.
    static void freeNameMap(StringHashMap<SystemDirId>& map) noexcept;

    // The special folder code (CSIDL) of an identifier, or -1.
    int32_t folderCode(int32_t id) const noexcept;

    SystemDirsCollection(const SystemDirsCollection&) = delete;
    SystemDirsCollection& operator=(const SystemDirsCollection&) = delete;

private:
    SystemDirsCollection() noexcept;
    ~SystemDirsCollection();

    StringHashMap<SystemDirId> nameMap;  // name -> identifier
    IntHashMap<int> folderMap;           // identifier -> special folder code
};

// The system's query behind getDirectoryById: the current path of the
// special folder (UTF-8); CreateFolder in flags creates it. 0 on success,
// else the failure's HRESULT with its text in errorText. Windows only; the
// native build (SystemDirs_posix.cpp) answers a failure.
int32_t querySpecialFolder(int32_t folderCode, uint32_t flags, RefString* path, RefString* errorText) noexcept;
