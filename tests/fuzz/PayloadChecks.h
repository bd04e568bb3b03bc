// The checks that the payload targets share: what every loaded table, entry
// and file name must satisfy, whatever the archive held.
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "foundation/Memory.h"
#include "payload/DecompressManager.h"
#include "payload/SolidDecompressor.h"
#include "tests/fuzz/FuzzSupport.h"

namespace PayloadChecks {

inline const std::set<int32_t>& readerCodes()
{
    static const std::set<int32_t> codes = {0,
                                            DecompressEmpty,
                                            DecompressInvalid,
                                            DecompressUnknownTag,
                                            DecompressCorrupt,
                                            DecompressOutOfRange,
                                            DecompressOutOfMemory,
                                            DecompressFileError,
                                            DecompressNotFound,
                                            DecompressRefusedName,
                                            SolidShortStream,
                                            SolidSeekBeyondEnd,
                                            SolidBadHeader,
                                            SolidBadCompressedRange,
                                            SolidBadUnpackedRange,
                                            SolidOverlap,
                                            SolidSizeMismatch,
                                            SolidOutOfMemory,
                                            SolidSeekFailed,
                                            SolidReadFailed,
                                            SolidInflateFailed,
                                            -5 /* zlib: buffer */,
                                            -3 /* zlib: data */,
                                            -4 /* zlib: memory */,
                                            -2 /* zlib: stream */};
    return codes;
}

inline void checkCode(const ErrorChain& error, const char* what)
{
    FUZZ_CHECK(readerCodes().count(error.code()) == 1,
               std::string(what) + " gave an unknown code " + std::to_string(error.code()));
}

// A name that may be written into a folder on Windows: not empty, no
// separator, drive or stream colon, no character that Windows refuses, no
// trailing dot or blank, no device name.
inline bool safeFileName(const char* name)
{
    size_t length = strlen(name);
    if (length == 0 || name[length - 1] == '.' || name[length - 1] == ' ') return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || strchr("\\/:<>\"|?*", c)) return false;
    }
    std::string stem(name, strcspn(name, "."));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : devices)
        if (stem == device) return false;
    if (stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
        std::string digit = stem.substr(3);
        if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" || digit == "\xc2\xb2" ||
            digit == "\xc2\xb3")
            return false;
    }
    return true;
}

// Every entry of a loaded table (or of one left in the file) lies inside
// the table's blob and has terminated names; a name the reader accepts for
// a folder is safe.
inline void checkTable(const BlobTable& table)
{
    if (!table.buffer && !table.inFile) {
        FUZZ_CHECK(table.entries.count == 0, "entries without a buffer");
        return;
    }
    FUZZ_CHECK(table.size >= 0, "negative table size");
    for (int32_t i = 0; i < table.entries.count; ++i) {
        const PayloadEntry& entry = table.entries[i];
        const int64_t stored = entry.header.storedSize;
        FUZZ_CHECK(entry.offset >= 0 && stored >= 0 &&
                       entry.offset + static_cast<int64_t>(sizeof(PayloadEntryHeader)) <= table.size &&
                       stored <= table.size - entry.offset - static_cast<int64_t>(sizeof(PayloadEntryHeader)),
                   "an entry beyond its blob: offset " + std::to_string(entry.offset) + ", stored " +
                       std::to_string(stored) + ", blob " + std::to_string(table.size));
        FUZZ_CHECK(strnlen(entry.header.alias, PayloadAliasSize) < size_t(PayloadAliasSize), "alias not terminated");
        FUZZ_CHECK(strnlen(entry.header.sourceName, PayloadSourceNameSize) < size_t(PayloadSourceNameSize),
                   "source name not terminated");
        char name[PayloadSourceNameSize];
        ErrorChain error;
        if (DecompressHelpers::entryFileName(&error, entry, name, sizeof(name))->isEmpty())
            FUZZ_CHECK(safeFileName(name), "an unsafe file name accepted: " + fuzzQuote(name));
        else
            FUZZ_CHECK(error.code() == DecompressRefusedName, "entryFileName gave another code");
    }
}

// Serves every alias of the table: a served content is terminated and has
// the size that the entry allows.
inline void serveTable(DecompressManager& manager, const BlobTable& table)
{
    for (int32_t i = 0; i < table.entries.count; ++i) {
        const char* alias = table.entries[i].header.alias;
        char* buffer = nullptr;
        int64_t size = -1;
        PayloadEntry served;
        ErrorChain error;
        manager.decompressFile(&error, alias, &buffer, &size, &served);
        checkCode(error, "decompressFile");
        if (error.isEmpty()) {
            FUZZ_CHECK(buffer != nullptr && size >= 0, "success without content");
            FUZZ_CHECK(buffer[size] == '\0', "content not terminated");
            // A solid content is copied as the catalogue states it; a plain
            // one is what its zlib stream gives, within the inflate room.
            int64_t contentSize = served.header.contentSize;
            // (An alias may be served from the other blob, the head first.)
            const bool solid = manager.headTable().solid == 1 && manager.dataTable().solid == 1;
            FUZZ_CHECK(solid ? size == contentSize : size <= contentSize + 1024,
                       "served " + std::to_string(size) + " bytes of an entry of " + std::to_string(contentSize));
        }
        memFree(buffer);
        // A link whose target is missing (or a cycle of links) serves nothing.
        FUZZ_CHECK(manager.hasAlias(alias) == (alias[0] != '\0' && error.code() != DecompressNotFound),
                   "hasAlias disagrees with decompressFile");
    }
}

}  // namespace PayloadChecks
