/*
 * Turns a solid stream held in memory into one contiguous unpacked buffer. The factory returns a
 * decompressor only for a blob whose header it recognises; decompressData then copies the header
 * and the descriptor table out of the stream and passes them to stripedDecompressData. That
 * validates the whole table through checkSolidDescriptors before it allocates, then inflates chunk
 * after chunk through the virtual uncompressChunk. The order matters: the inflating loop does no
 * bounds checks of its own and relies on the table having passed.
 */
#include "payload/SolidDecompressor.h"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "foundation/Memory.h"

const char SupportsSolid64bitSizeZlibText[] = "SupportsSolid64bitSizeZlib";

// Set on every factory call; nobody reads it. It keeps the capability text
// in the image.
const char* volatile solidCapability = nullptr;

namespace {

const char* const StripedMethod = "StripedSolidDecompressor::stripedDecompressData";
const char* const ZlibMethod = "ZlibSolidDecompressor::decompressData";

// Deflate never packs more than 1032 bytes into one byte; a chunk that
// claims more cannot inflate to its stated size.
constexpr int64_t MaxDeflateRatio = 1032;

// a + s, saturated at INT64_MAX / INT64_MIN instead of overflowing.
int64_t saturatedEnd(int64_t a, int64_t s)
{
    // With a = INT64_MAX - 5 and s = 10 the end becomes INT64_MAX. A sum overflows upwards only
    // when s is positive, so the sign of s picks the limit.
    int64_t end;
    if (__builtin_add_overflow(a, s, &end)) return s > 0 ? INT64_MAX : INT64_MIN;
    return end;
}

// [a, a+s) and [b, b+t) conflict when a lies in [b, b+t), or a+s lies in
// (b, b+t], or b lies in [a, a+s), or b+t lies in (a, a+s].
bool rangesConflict(int64_t a, int64_t s, int64_t b, int64_t t)
{
    // Neighbours do not conflict: [0, 10) and [10, 20) fail all four tests. An empty range does
    // conflict with a non-empty one that it touches: offset 10 with size 0 against [10, 15) meets
    // the first test. Two empty ranges at one offset do not conflict.
    int64_t aEnd = saturatedEnd(a, s);
    int64_t bEnd = saturatedEnd(b, t);
    return (a >= b && a < bEnd) || (aEnd > b && aEnd <= bEnd) || (b >= a && b < aEnd) || (bEnd > a && bEnd <= aEnd);
}

uint32_t readLe32(const uint8_t* p)
{
    // Copied rather than cast, since p may be unaligned; the bytes are taken in host order, so the
    // result is little-endian only on a little-endian machine.
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

SolidDecompressor::~SolidDecompressor() = default;
StripedSolidDecompressor::~StripedSolidDecompressor() = default;
ZlibSolidDecompressor::~ZlibSolidDecompressor() = default;

const char* StripedSolidDecompressor::errorText(int)
{
    return nullptr;
}

// Makes three passes, each relying on the one before: ranges and overlaps, then the tiling, then
// the fit in the stream. The first failure ends the check, and k in the messages counts from 0.
ErrorChain* checkSolidDescriptors(ErrorChain* error, const SolidChunkDescriptor* descriptors, uint32_t count,
                                  int64_t headerSize, int64_t streamSize, const char* corruptText,
                                  int64_t* unpackedSize)
{
    ErrorChain::reset(error);
    const int n = static_cast<int>(count);

    // 1. Every descriptor on its own, then against every later one.
    for (int k = 0; k < n; ++k) {
        const SolidChunkDescriptor& d = descriptors[k];
        if (d.compressedOffset < headerSize)
            return ErrorChain::make(error, StripedMethod, SolidBadCompressedRange,
                                    "Compressed offset is less than total header size (corrupted header - %d)", k);
        // The last test keeps offset + size representable, so the later passes can add the two
        // without overflow.
        if (d.compressedSize < 0 || d.compressedSize > SolidMaxChunkSize ||
            d.compressedOffset > INT64_MAX - d.compressedSize)
            return ErrorChain::make(error, StripedMethod, SolidBadCompressedRange,
                                    "Compressed size is out of range (corrupted header - %d)", k);
        if (d.unpackedOffset < 0)
            return ErrorChain::make(error, StripedMethod, SolidBadUnpackedRange,
                                    "Uncompressed offset is negative (corrupted header - %d)", k);
        if (d.unpackedSize < 0 || d.unpackedSize > SolidMaxChunkSize || d.unpackedOffset > INT64_MAX - d.unpackedSize)
            return ErrorChain::make(error, StripedMethod, SolidBadUnpackedRange,
                                    "Uncompressed size is out of range (corrupted header - %d)", k);
        for (int j = k + 1; j < n; ++j) {
            // d has passed its own checks here but e has not, so e may still hold negative or huge
            // values, which is why rangesConflict saturates its sums. A bad later descriptor can
            // therefore be reported as an overlap before its own turn comes.
            const SolidChunkDescriptor& e = descriptors[j];
            if (rangesConflict(d.compressedOffset, d.compressedSize, e.compressedOffset, e.compressedSize) ||
                rangesConflict(d.unpackedOffset, d.unpackedSize, e.unpackedOffset, e.unpackedSize))
                return ErrorChain::make(error, StripedMethod, SolidOverlap,
                                        "Overlapping offset/size ranges (corrupted header - %d %d)", k, j);
        }
    }

    // 2. The unpacked size, and the ranges must tile [0, U) exactly.
    int64_t total = 0;
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) {
        int64_t end = descriptors[k].unpackedOffset + descriptors[k].unpackedSize;
        if (end > total) total = end;
        sum += descriptors[k].unpackedSize;  // at most 256 * 2^32: no overflow
    }
    *unpackedSize = total;
    // No two ranges overlap and none starts below 0, so the sizes add up to the highest end only
    // when there is no gap. [0, 100) and [150, 200) give a total of 200 but a sum of 150 and are
    // refused; otherwise the caller would get 50 bytes that no chunk wrote.
    if (sum != total)
        return ErrorChain::make(error, StripedMethod, SolidSizeMismatch,
                                "Accounted size (%" PRId64 ") differs from uncompressed size (%" PRId64
                                ") as reporterd (corrupted header)",
                                sum, total);

    // Every compressed range must lie inside the stream, and every chunk must
    // be able to produce its bytes, before anything is allocated.
    int64_t previousEnd = headerSize;
    for (int k = 0; k < n; ++k) {
        const SolidChunkDescriptor& d = descriptors[k];
        // An offset equal to streamSize passes, as an empty chunk may sit at the very end; the
        // subtraction below then never goes negative. The message gives the distance from the end
        // of the previous chunk in table order.
        if (d.compressedOffset > streamSize)
            return ErrorChain::make(
                error, StripedMethod, SolidSeekFailed,
                "Decompressor (chunk %d): Seeking compressed offset failed (Error: %d) : (off: %lld)", k,
                int(SolidSeekBeyondEnd), static_cast<long long>(d.compressedOffset - previousEnd));
        int64_t available = streamSize - d.compressedOffset;
        if (available < d.compressedSize)
            return ErrorChain::make(error, StripedMethod, SolidReadFailed,
                                    "Decompressor (chunk %d): Reading compressed data failed (Error: %d) : "
                                    "(off: %lld, size: %lld, read: %lld)",
                                    k, int(SolidShortStream), static_cast<long long>(d.compressedOffset),
                                    static_cast<long long>(d.compressedSize), static_cast<long long>(available));
        // Ten compressed bytes may claim up to 10 * 1032 + 64 = 10384 unpacked bytes; a claim of
        // 10385 is refused. The product cannot overflow, because the first pass has limited
        // compressedSize.
        if (d.unpackedSize > d.compressedSize * MaxDeflateRatio + 64) {
            const char* text = corruptText;
            return ErrorChain::make(error, StripedMethod, SolidInflateFailed,
                                    "Decompressor (chunk %d): Decompression failed (compressed size: %lld, "
                                    "error: %d - %s, unpacked: %lld of %lld)",
                                    k, static_cast<long long>(d.compressedSize), Z_DATA_ERROR,
                                    text ? text : "<unknown>", 0LL, static_cast<long long>(d.unpackedSize));
        }
        previousEnd = d.compressedOffset + d.compressedSize;
    }

    return error;
}

ErrorChain* StripedSolidDecompressor::stripedDecompressData(ErrorChain* error, SolidStreamReader* reader,
                                                            uint8_t** unpacked, int64_t* unpackedSize,
                                                            const SolidChunkDescriptor* descriptors, uint32_t count,
                                                            int64_t headerSize)
{
    ErrorChain::reset(error);
    const int n = static_cast<int>(count);
    // errorText is virtual, so the check quotes the codec's own wording for corrupt data.
    // *unpackedSize may already be set when this fails; *unpacked is not touched.
    if (!checkSolidDescriptors(error, descriptors, count, headerSize, reader->size, errorText(Z_DATA_ERROR),
                               unpackedSize)
             ->isEmpty())
        return error;
    const int64_t total = *unpackedSize;

    // 3. One buffer for the whole unpacked blob.
    uint8_t* output = static_cast<uint8_t*>(memAlloc(total > 0 ? static_cast<size_t>(total) : 1));
    // An empty blob still asks for one byte, so null here is taken as lack of memory and not as an
    // empty result.
    if (!output)
        return ErrorChain::make(error, StripedMethod, SolidOutOfMemory,
                                "Failed to allocate memory for the uncompressed cabinet (size: %lld, message: %s)",
                                static_cast<long long>(total), strerror(ENOMEM));

    // 4. Each chunk straight from the stream into its place.
    for (int k = 0; k < n; ++k) {
        const SolidChunkDescriptor& d = descriptors[k];
        reader->position = d.compressedOffset;
        const uint8_t* source = reader->data + d.compressedOffset;
        reader->position += d.compressedSize;

        uint64_t produced = static_cast<uint64_t>(d.unpackedSize);
        // Each chunk lands at its own unpackedOffset, so the table need not be sorted.
        int result =
            uncompressChunk(output + d.unpackedOffset, &produced, source, static_cast<uint64_t>(d.compressedSize));
        // A result of 0 is not enough: a zlib stream that ends early returns it with fewer bytes,
        // and the rest of the range would stay unwritten. The buffer is freed here because
        // *unpacked has not received it yet.
        if (result != 0 || produced != static_cast<uint64_t>(d.unpackedSize)) {
            memFree(output);
            const char* text = errorText(result);
            return ErrorChain::make(error, StripedMethod, SolidInflateFailed,
                                    "Decompressor (chunk %d): Decompression failed (compressed size: %lld, "
                                    "error: %d - %s, unpacked: %lld of %lld)",
                                    k, static_cast<long long>(d.compressedSize), result, text ? text : "<unknown>",
                                    static_cast<long long>(produced), static_cast<long long>(d.unpackedSize));
        }
    }

    *unpacked = output;
    return error;
}

ErrorChain* ZlibSolidDecompressor::decompressData(ErrorChain* error, const uint8_t* stream, int64_t streamSize,
                                                  uint8_t** unpacked, int64_t* unpackedSize)
{
    ErrorChain::reset(error);
    if (!stream || streamSize < static_cast<int64_t>(sizeof(SolidStreamHeader)))
        return ErrorChain::make(error, ZlibMethod, SolidShortStream, "Could not read the zlib compression header!");

    SolidStreamHeader header;
    memcpy(&header, stream, sizeof(header));
    // The count is checked here as well as in createSolidDecompressor, because it bounds the copy
    // into the fixed descriptors array below. The header's text and version are looked at only by
    // the factory.
    if (header.formatWord != SolidStreamFormatWord || header.chunkCount < 1 || header.chunkCount > SolidMaxChunkCount)
        return ErrorChain::make(error, ZlibMethod, SolidBadHeader, "Invalid zlib compression header!");

    int64_t headerSize = solidStreamHeaderSize(header.chunkCount);
    if (streamSize < headerSize)
        return ErrorChain::make(error, ZlibMethod, SolidShortStream, "Could not read the thread number info!");

    SolidChunkDescriptor descriptors[SolidMaxChunkCount];
    memcpy(descriptors, stream + sizeof(SolidStreamHeader), header.chunkCount * sizeof(SolidChunkDescriptor));

    SolidStreamReader reader = {stream, streamSize, headerSize};
    return stripedDecompressData(error, &reader, unpacked, unpackedSize, descriptors, header.chunkCount, headerSize);
}

int ZlibSolidDecompressor::uncompressChunk(uint8_t* dest, uint64_t* destLength, const uint8_t* src, uint64_t srcLength)
{
    // uLongf is 32 bits wide on Windows.
    if (*destLength > 0xffffffffu || srcLength > 0xffffffffu) return Z_BUF_ERROR;
    uLongf produced = static_cast<uLongf>(*destLength);
    int result = uncompress(dest, &produced, src, static_cast<uLong>(srcLength));
    *destLength = produced;
    return result;
}

const char* ZlibSolidDecompressor::errorText(int code)
{
    // Z_OK also falls to the default, which is the text shown when a chunk inflates without an
    // error but comes out short.
    switch (code) {
    case Z_BUF_ERROR:
        return "output buffer is not big enough";
    case Z_MEM_ERROR:
        return "insufficient memory";
    case Z_DATA_ERROR:
        return "corrupted compressed data";
    default:
        return "unknown error";
    }
}

SolidDecompressor* createSolidDecompressor(const uint8_t* blob, int64_t size)
{
    solidCapability = SupportsSolid64bitSizeZlibText;
    // The length test comes first, since the tests below read the header's fields at fixed
    // offsets. A mismatch means a plain blob and not an error, so null is returned without a
    // message.
    if (!blob || size < static_cast<int64_t>(sizeof(SolidStreamHeader))) return nullptr;
    if (memcmp(blob, SolidStreamText, sizeof(SolidStreamText)) != 0) return nullptr;
    if (readLe32(blob + offsetof(SolidStreamHeader, version)) != SolidStreamVersion) return nullptr;
    if (readLe32(blob + offsetof(SolidStreamHeader, formatWord)) != SolidStreamFormatWord) return nullptr;
    uint32_t count = readLe32(blob + offsetof(SolidStreamHeader, chunkCount));
    if (count < 1 || count > SolidMaxChunkCount) return nullptr;
    // The object does not keep the blob, so the caller passes it again to decompressData.
    return new ZlibSolidDecompressor();
}
