// The solid decompressor on any stream: it fails with one of its codes and
// hands nothing out, or unpacks exactly the bytes that its chunk table
// describes: chunks that lie inside the stream, do not overlap and tile the
// unpacked size, each inflating to its stated size.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/PayloadChecks.h"

using namespace PayloadChecks;

namespace {

// The stream's chunk table when its header is sound; false otherwise.
bool readTable(const uint8_t* data, size_t size, std::vector<SolidChunkDescriptor>* chunks)
{
    SolidStreamHeader header;
    if (size < sizeof(header)) return false;
    memcpy(&header, data, sizeof(header));
    uint32_t count = header.chunkCount;
    if (count < 1 || count > SolidMaxChunkCount || static_cast<int64_t>(size) < solidStreamHeaderSize(count))
        return false;
    chunks->resize(count);
    memcpy(chunks->data(), data + sizeof(header), count * sizeof(SolidChunkDescriptor));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SolidDecompressor* factory = createSolidDecompressor(data, static_cast<int64_t>(size));
    SolidStreamHeader header;
    bool sound = size >= sizeof(header);
    if (sound) {
        memcpy(&header, data, sizeof(header));
        sound = memcmp(header.text, SolidStreamText, sizeof(header.text)) == 0 &&
            header.version == SolidStreamVersion && header.formatWord == SolidStreamFormatWord &&
            header.chunkCount >= 1 && header.chunkCount <= SolidMaxChunkCount;
    }
    FUZZ_CHECK((factory != nullptr) == sound, "the factory disagrees with the header");
    delete factory;

    ZlibSolidDecompressor decompressor;
    uint8_t* unpacked = nullptr;
    int64_t unpackedSize = -1;
    ErrorChain error;
    decompressor.decompressData(&error, data, static_cast<int64_t>(size), &unpacked, &unpackedSize);
    checkCode(error, "decompressData");
    if (!error.isEmpty()) {
        FUZZ_CHECK(unpacked == nullptr, "a failure handed out a buffer");
        return 0;
    }
    FUZZ_CHECK(unpacked != nullptr || unpackedSize == 0, "success without a buffer");

    // Success: every chunk inflates, by zlib itself, to its place in the
    // buffer.
    std::vector<SolidChunkDescriptor> chunks;
    FUZZ_CHECK(readTable(data, size, &chunks), "success on a stream without a chunk table");
    int64_t total = 0;
    const int64_t headerSize = solidStreamHeaderSize(static_cast<uint32_t>(chunks.size()));
    for (const SolidChunkDescriptor& chunk : chunks) {
        const int64_t uOffset = chunk.unpackedOffset, uSize = chunk.unpackedSize;
        const int64_t cOffset = chunk.compressedOffset, cSize = chunk.compressedSize;
        FUZZ_CHECK(cOffset >= headerSize && cSize >= 0 && cSize <= static_cast<int64_t>(size) - cOffset,
                   "a chunk outside the stream was accepted");
        FUZZ_CHECK(uOffset >= 0 && uSize >= 0 && uOffset <= unpackedSize - uSize,
                   "a chunk outside the unpacked size was accepted");
        total += uSize;
        std::vector<uint8_t> inflated(static_cast<size_t>(uSize) + 1);
        uLongf length = static_cast<uLongf>(uSize);
        int result = uncompress(inflated.data(), &length, data + cOffset, static_cast<uLong>(cSize));
        FUZZ_CHECK(uSize == 0 || (result == Z_OK && static_cast<int64_t>(length) == uSize),
                   "an accepted chunk does not inflate to its size");
        FUZZ_CHECK(uSize == 0 || memcmp(inflated.data(), unpacked + uOffset, static_cast<size_t>(uSize)) == 0,
                   "a chunk's bytes differ from zlib's");
    }
    FUZZ_CHECK(total == unpackedSize, "the chunks do not tile the unpacked size");
    memFree(unpacked);
    return 0;
}
