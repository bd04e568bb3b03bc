// Solid decompressors: unpack a payload blob that was stored solid, i.e. cut
// into up to 256 contiguous chunks, each compressed as one zlib stream, with
// a table in front that places every chunk before and after compression
// (layout: SolidStreamHeader and SolidChunkDescriptor in PayloadFormat.h).
//
// The chunks are inflated one after another on the calling thread, each
// straight into its place in one buffer of the full unpacked size. The
// objects hold no state.
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "payload/PayloadFormat.h"

// The codes of the solid decompressors' failures.
enum SolidDecompressCode : int32_t {
    SolidShortStream = -11,         // the stream ends inside its header or descriptors; also the
                                    // read error that SolidReadFailed's message quotes
    SolidSeekBeyondEnd = -12,       // the seek error that SolidSeekFailed's message quotes
    SolidBadHeader = -21,           // format word or chunk count
    SolidBadCompressedRange = -22,  // a compressed offset or size out of range
    SolidBadUnpackedRange = -23,    // an unpacked offset or size out of range
    SolidOverlap = -24,             // two chunks share bytes, before or after compression
    SolidSizeMismatch = -25,        // the unpacked ranges do not tile the unpacked size
    SolidOutOfMemory = -26,
    SolidSeekFailed = -27,    // a chunk starts beyond the stream
    SolidReadFailed = -28,    // a chunk ends beyond the stream
    SolidInflateFailed = -29  // a chunk cannot produce its stated bytes
};

class SolidDecompressor {
public:
    virtual ~SolidDecompressor();

    // Unpacks a whole solid stream. On success *unpacked receives a new
    // buffer (memAlloc; the caller frees it with memFree) and *unpackedSize
    // its size; on failure nothing is handed out.
    virtual ErrorChain* decompressData(ErrorChain* error, const uint8_t* stream, int64_t streamSize, uint8_t** unpacked,
                                       int64_t* unpackedSize) = 0;
};

// The in-memory reader over a solid stream that the chunk logic works on.
struct SolidStreamReader {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

// The chunk logic common to every codec.
class StripedSolidDecompressor : public SolidDecompressor {
public:
    ~StripedSolidDecompressor() override;

    ErrorChain* decompressData(ErrorChain* error, const uint8_t* stream, int64_t streamSize, uint8_t** unpacked,
                               int64_t* unpackedSize) override = 0;

    // Inflates srcLength bytes into dest; *destLength holds the room on entry
    // and the produced length on return. Returns the codec's result (0: ok).
    virtual int uncompressChunk(uint8_t* dest, uint64_t* destLength, const uint8_t* src, uint64_t srcLength) = 0;

    // The text of a codec result, or null when there is none.
    virtual const char* errorText(int code);

    // Checks the descriptors (ranges inside the stream, no overlaps, the
    // unpacked ranges tiling [0, U)), then unpacks every chunk into one
    // buffer of U bytes. *unpackedSize receives U as soon as it is known.
    ErrorChain* stripedDecompressData(ErrorChain* error, SolidStreamReader* reader, uint8_t** unpacked,
                                      int64_t* unpackedSize, const SolidChunkDescriptor* descriptors, uint32_t count,
                                      int64_t headerSize);
};

class ZlibSolidDecompressor : public StripedSolidDecompressor {
public:
    ~ZlibSolidDecompressor() override;

    ErrorChain* decompressData(ErrorChain* error, const uint8_t* stream, int64_t streamSize, uint8_t** unpacked,
                               int64_t* unpackedSize) override;
    // zlib's one-call uncompress; lengths above 0xffffffff give Z_BUF_ERROR.
    int uncompressChunk(uint8_t* dest, uint64_t* destLength, const uint8_t* src, uint64_t srcLength) override;
    // -5 "output buffer is not big enough", -4 "insufficient memory",
    // -3 "corrupted compressed data", any other "unknown error".
    const char* errorText(int code) override;
};

// The checks that stripedDecompressData makes before it allocates: each
// descriptor's ranges, no overlaps, the unpacked ranges tiling [0, U), every
// compressed range inside a stream of streamSize bytes and able to produce
// its unpacked size (corruptText: the codec's text for corrupt data, quoted
// in that message). *unpackedSize receives U as soon as it is known. The
// codes are those of stripedDecompressData.
ErrorChain* checkSolidDescriptors(ErrorChain* error, const SolidChunkDescriptor* descriptors, uint32_t count,
                                  int64_t headerSize, int64_t streamSize, const char* corruptText,
                                  int64_t* unpackedSize);

// A new ZlibSolidDecompressor (the caller deletes it) when the blob starts
// with a valid SolidStreamHeader: at least 20 bytes, the text "SolidHD\0",
// version 100, the format word and 1..256 chunks. Null otherwise: the blob is
// then plain (or out of memory).
SolidDecompressor* createSolidDecompressor(const uint8_t* blob, int64_t size);

// The capability text carried by every image that contains the factory.
extern const char SupportsSolid64bitSizeZlibText[];
