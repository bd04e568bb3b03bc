// One payload blob in memory, plain or solid, as the archive reader loads
// it: a blob is refused with one of the reader's codes or gives entries that
// lie inside the unpacked buffer, with terminated names and safe file names.
#include <cstring>

#include "foundation/PStream.h"
#include "tests/fuzz/PayloadChecks.h"

using namespace PayloadChecks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first byte chooses the entry count that the header would state.
    static const int64_t counts[] = {1, 2, 3, 4, 5, 6, 0, -1, 0x7fffffffLL, 0x100000000LL};
    const int64_t count = counts[data[0] % (sizeof(counts) / sizeof(counts[0]))];
    uint8_t* blob = static_cast<uint8_t*>(memAlloc(size - 1));
    FUZZ_CHECK(blob != nullptr, "no memory for the input");
    memcpy(blob, data + 1, size - 1);

    PBufStream stream;
    stream.Attach(blob, static_cast<int64_t>(size - 1));
    BlobTable table;
    ErrorChain error;
    DecompressHelpers::decompressBlob(&error, &stream, static_cast<int64_t>(size - 1), count, &table);
    checkCode(error, "decompressBlob");
    if (!error.isEmpty()) {
        FUZZ_CHECK(table.buffer == nullptr && table.entries.count == 0, "a failed load kept a table");
    } else {
        checkTable(table);
        FUZZ_CHECK(table.solid == 0 || table.solid == 1, "solid flag");
    }

    // The header walk alone, over the bytes as they stand.
    PayloadEntryArray entries(100);
    DecompressHelpers::readCompressHeaders(&error, data + 1, static_cast<int64_t>(size - 1), &entries);
    checkCode(error, "readCompressHeaders");
    for (int32_t i = 0; i < entries.count; ++i) {
        int64_t stored = entries[i].header.storedSize;
        FUZZ_CHECK(entries[i].offset + static_cast<int64_t>(sizeof(PayloadEntryHeader)) + stored <=
                       static_cast<int64_t>(size - 1),
                   "a header walk entry beyond the buffer");
    }
    memFree(blob);
    return 0;
}
