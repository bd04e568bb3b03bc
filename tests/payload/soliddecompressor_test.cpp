/*
 * Exercises ZlibSolidDecompressor, and the factory that recognises its streams, on well-formed
 * blobs and on spoiled ones. A stream is a fixed header, a table of chunk descriptors and the
 * compressed chunks, and the error tests go through these parts in that order. run() unpacks one
 * stream with a fresh decompressor and gathers error, buffer and size in an Outcome for the tests
 * to compare. TwoChunks supplies a small valid stream in which a test changes a field or the data.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "payload/SolidDecompressor.h"
#include "tests/payload/ArchiveBuilder.h"

using namespace ArchiveBuilder;

namespace {

// `handedOut` tells a missing buffer from an empty one, since `unpacked` is empty in both cases.
struct Outcome {
    int32_t code;
    std::string message;
    Bytes unpacked;
    int64_t unpackedSize;
    bool handedOut;
};

Outcome run(const Bytes& stream)
{
    ZlibSolidDecompressor decompressor;
    ErrorChain error;
    uint8_t* unpacked = nullptr;
    int64_t size = -1;
    decompressor.decompressData(&error, reinterpret_cast<const uint8_t*>(stream.data()),
                                static_cast<int64_t>(stream.size()), &unpacked, &size);
    Outcome o;
    o.code = error.code();
    o.message = error.isEmpty() ? "" : error.head()->message;
    o.unpackedSize = size;
    o.handedOut = unpacked != nullptr;
    // The decompressor's buffer belongs to the caller; its bytes are copied into the Outcome
    // before memFree releases it.
    if (unpacked) o.unpacked.assign(reinterpret_cast<char*>(unpacked), static_cast<size_t>(size));
    memFree(unpacked);
    return o;
}

SolidChunkDescriptor chunk(int64_t unpackedOffset, int64_t unpackedSize, int64_t compressedOffset,
                           int64_t compressedSize)
{
    return SolidChunkDescriptor{unpackedOffset, unpackedSize, compressedOffset, compressedSize};
}

// Two chunks of 10 bytes each, compressed back to back behind a header of
// two descriptors; the test changes one field to make it hostile.
struct TwoChunks {
    Bytes a = zlibCompress(Bytes(10, 'a'));
    Bytes b = zlibCompress(Bytes(10, 'b'));
    // Has to stand before `d`, as `a` and `b` do: members are initialised in the order of
    // declaration, and `d` uses all three. With 20 fixed bytes and 32 per descriptor it comes to
    // 84.
    int64_t header = solidStreamHeaderSize(2);
    std::vector<SolidChunkDescriptor> d = {
        chunk(0, 10, header, static_cast<int64_t>(a.size())),
        chunk(10, 10, header + static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size())),
    };
    // Built from the current fields at each call; a test that replaces `a` or `b` by data of
    // another length must correct the descriptors itself.
    Bytes stream() const { return solidStreamRaw(d, a + b); }
};

}  // namespace

TEST(SolidDecompressor, UnpacksChunksIntoOneBuffer)
{
    // One chunk right behind the 52-byte header.
    Bytes content = textBytes(5000);
    Bytes one = solidStream(content, 1);
    ASSERT_EQ(getAt<int64_t>(one, 20 + offsetof(SolidChunkDescriptor, compressedOffset)), 52);
    Outcome o = run(one);
    EXPECT_EQ(o.code, 0) << o.message;
    EXPECT_EQ(o.unpacked, content);

    // Many chunks, noise and text mixed; adjacent ranges [k, k+s) tile the blob.
    Bytes mixed = textBytes(70000, 3) + noiseBytes(30001) + textBytes(999, 4);
    // 256 is the largest chunk count accepted. The blob has 70000 + 30001 + 999 = 101000 bytes,
    // which neither 7 nor 256 divides, so chunks of unequal size are covered.
    for (uint32_t n : {2u, 7u, 256u}) {
        Outcome m = run(solidStream(mixed, n));
        EXPECT_EQ(m.code, 0) << n << " chunks: " << m.message;
        EXPECT_EQ(m.unpacked, mixed) << n << " chunks";
    }

    // Chunks listed out of order, still tiling the blob.
    TwoChunks t;
    // Only the descriptors change places, not the compressed data: index 0 now describes bytes 10
    // to 19. The output must follow the unpacked offsets, not the index.
    std::swap(t.d[0], t.d[1]);
    Outcome swapped = run(t.stream());
    EXPECT_EQ(swapped.code, 0) << swapped.message;
    EXPECT_EQ(swapped.unpacked, Bytes(10, 'a') + Bytes(10, 'b'));
}

TEST(SolidDecompressor, FactoryRecognisesOnlyAValidHeader)
{
    Bytes valid = solidStream(textBytes(100), 1);
    auto recognised = [](const Bytes& blob) {
        std::unique_ptr<SolidDecompressor> d(
            createSolidDecompressor(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<int64_t>(blob.size())));
        return d != nullptr;
    };
    EXPECT_TRUE(recognised(valid));
    // The fixed header alone is enough for the factory: 20 bytes are recognised although the
    // descriptors are cut off, 19 are not.
    EXPECT_TRUE(recognised(valid.substr(0, 20)));
    EXPECT_FALSE(recognised(valid.substr(0, 19)));
    EXPECT_FALSE(createSolidDecompressor(nullptr, 100));

    // Each row overwrites one 32-bit word of a valid header. The counts 0 and 257 lie just outside
    // the accepted range.
    const struct {
        size_t at;
        uint32_t value;
        const char* what;
    } broken[] = {
        {offsetof(SolidStreamHeader, text) + 4, 0x00444849u, "text"},  // "SoliIHD" instead of "SolidHD"
        {offsetof(SolidStreamHeader, version), 101, "version 101"},
        {offsetof(SolidStreamHeader, formatWord), 0x20121112u, "format word"},
        {offsetof(SolidStreamHeader, chunkCount), 0, "no chunks"},
        {offsetof(SolidStreamHeader, chunkCount), 257, "257 chunks"},
    };
    for (const auto& b : broken) {
        Bytes blob = valid;
        putAt(blob, b.at, b.value);
        EXPECT_FALSE(recognised(blob)) << b.what;
    }
}

TEST(SolidDecompressor, HeaderErrors)
{
    EXPECT_EQ(run(Bytes(10, 'S')).code, SolidShortStream);
    Outcome shortHeader = run(Bytes(10, 'S'));
    EXPECT_EQ(shortHeader.message, "Could not read the zlib compression header!");

    Bytes stream = TwoChunks().stream();
    Bytes badWord = stream;
    putAt(badWord, offsetof(SolidStreamHeader, formatWord), uint32_t(0x1234));
    Outcome word = run(badWord);
    EXPECT_EQ(word.code, SolidBadHeader);
    EXPECT_EQ(word.message, "Invalid zlib compression header!");
    Bytes tooMany = stream;
    // The count is judged before the descriptors are read: 300 of them would need 9600 bytes, far
    // more than the stream has, yet the result is a bad header and not a short stream.
    putAt(tooMany, offsetof(SolidStreamHeader, chunkCount), uint32_t(300));
    EXPECT_EQ(run(tooMany).code, SolidBadHeader);

    // Two chunks announced, one and a half descriptors present.
    Outcome cut = run(stream.substr(0, sizeof(SolidStreamHeader) + sizeof(SolidChunkDescriptor) * 3 / 2));
    EXPECT_EQ(cut.code, SolidShortStream);
    EXPECT_EQ(cut.message, "Could not read the thread number info!");
}

// Each row replaces one descriptor of a valid pair. Offsets such as header + 100 lie beyond the
// data, yet the range or overlap error is reported: descriptors are validated before the chunks
// are read.
TEST(SolidDecompressor, DescriptorErrorsInOrder)
{
    const int64_t header = solidStreamHeaderSize(2);
    // In the overlap by one, [0, 10) and [9, 19) share byte 9. With header + 2 the unpacked ranges
    // tile, so only the compressed ranges can clash. In the last row the sizes add up to 20 while
    // the highest end is 30, which is how a gap shows.
    const struct {
        const char* what;
        int which;  // descriptor to change
        SolidChunkDescriptor value;
        int32_t code;
        const char* message;
    } cases[] = {
        {"compressed offset one below the header", 0, chunk(0, 10, header - 1, 5), SolidBadCompressedRange,
         "Compressed offset is less than total header size (corrupted header - 0)"},
        {"negative compressed size", 0, chunk(0, 10, header, -5), SolidBadCompressedRange,
         "Compressed size is out of range (corrupted header - 0)"},
        {"compressed size above 32 bits", 0, chunk(0, 10, header, 0x100000000LL), SolidBadCompressedRange,
         "Compressed size is out of range (corrupted header - 0)"},
        {"compressed end overflows", 0, chunk(0, 10, INT64_MAX - 2, 5), SolidBadCompressedRange,
         "Compressed size is out of range (corrupted header - 0)"},
        {"negative unpacked offset", 1, chunk(-10, 10, header + 100, 5), SolidBadUnpackedRange,
         "Uncompressed offset is negative (corrupted header - 1)"},
        {"negative unpacked size", 0, chunk(0, -10, header, 5), SolidBadUnpackedRange,
         "Uncompressed size is out of range (corrupted header - 0)"},
        {"unpacked size above 32 bits", 0, chunk(0, 0x100000000LL, header, 5), SolidBadUnpackedRange,
         "Uncompressed size is out of range (corrupted header - 0)"},
        {"unpacked end overflows", 1, chunk(INT64_MAX - 3, 10, header + 100, 5), SolidBadUnpackedRange,
         "Uncompressed size is out of range (corrupted header - 1)"},
        {"identical unpacked ranges", 1, chunk(0, 10, header + 100, 5), SolidOverlap,
         "Overlapping offset/size ranges (corrupted header - 0 1)"},
        {"unpacked ranges overlap by one", 1, chunk(9, 10, header + 100, 5), SolidOverlap,
         "Overlapping offset/size ranges (corrupted header - 0 1)"},
        {"compressed ranges overlap", 1, chunk(10, 10, header + 2, 5), SolidOverlap,
         "Overlapping offset/size ranges (corrupted header - 0 1)"},
        {"gap between unpacked ranges", 1, chunk(20, 10, header + 100, 5), SolidSizeMismatch,
         "Accounted size (20) differs from uncompressed size (30) as reporterd (corrupted header)"},
    };
    for (const auto& c : cases) {
        TwoChunks t;
        t.d[c.which] = c.value;
        Outcome o = run(t.stream());
        EXPECT_EQ(o.code, c.code) << c.what;
        EXPECT_EQ(o.message, c.message) << c.what;
        EXPECT_FALSE(o.handedOut) << c.what;
    }

    // The first failing pair in index order: (0, 2) before (1, 2).
    Bytes a = zlibCompress(Bytes(10, 'a'));
    int64_t h3 = solidStreamHeaderSize(3);
    // Chunk 2 covers [5, 15) and so overlaps both [0, 10) and [10, 20); the compressed ranges
    // start 10 apart, are 5 long and do not meet.
    std::vector<SolidChunkDescriptor> three = {chunk(0, 10, h3, 5), chunk(10, 10, h3 + 10, 5),
                                               chunk(5, 10, h3 + 20, 5)};
    Outcome o = run(solidStreamRaw(three, Bytes(30, '\0')));
    EXPECT_EQ(o.message, "Overlapping offset/size ranges (corrupted header - 0 2)");
}

TEST(SolidDecompressor, DataErrors)
{
    {
        TwoChunks t;
        // The descriptor checks do not compare the offset with the stream's length, so this comes
        // out only at the seek.
        t.d[1].compressedOffset = 100000;
        Outcome o = run(t.stream());
        EXPECT_EQ(o.code, SolidSeekFailed);
        EXPECT_NE(o.message.find("Decompressor (chunk 1): Seeking compressed offset failed (Error: -12)"),
                  std::string::npos)
            << o.message;
    }
    {
        TwoChunks t;
        Bytes cut = t.stream();
        cut.resize(cut.size() - 3);
        Outcome o = run(cut);
        EXPECT_EQ(o.code, SolidReadFailed);
        EXPECT_NE(o.message.find("Decompressor (chunk 1): Reading compressed data failed (Error: -11)"),
                  std::string::npos)
            << o.message;
    }
    {
        // Inflates to fewer bytes than announced (the ranges still tile).
        TwoChunks t;
        t.b = zlibCompress(Bytes(9, 'b'));
        // Needed after replacing `b`, whose compressed length may differ. The announced unpacked
        // size stays 10, so only inflating reveals the 9.
        t.d[1].compressedSize = static_cast<int64_t>(t.b.size());
        Outcome o = run(t.stream());
        EXPECT_EQ(o.code, SolidInflateFailed);
        EXPECT_NE(o.message.find("chunk 1"), std::string::npos) << o.message;
        EXPECT_FALSE(o.handedOut);
    }
    {
        // Inflates to more bytes than announced.
        TwoChunks t;
        t.b = zlibCompress(Bytes(11, 'b'));
        t.d[1].compressedSize = static_cast<int64_t>(t.b.size());
        Outcome o = run(t.stream());
        EXPECT_EQ(o.code, SolidInflateFailed);
        EXPECT_NE(o.message.find("output buffer is not big enough"), std::string::npos) << o.message;
    }
    {
        TwoChunks t;
        // Same length, damaged content: one byte in the middle and the last one, which belongs to
        // zlib's Adler-32 checksum.
        t.a[t.a.size() / 2] ^= 0x55;
        t.a[t.a.size() - 1] ^= 0x55;
        Outcome o = run(t.stream());
        EXPECT_EQ(o.code, SolidInflateFailed);
        EXPECT_NE(o.message.find("chunk 0"), std::string::npos) << o.message;
    }
    {
        // A few compressed bytes that claim 4 GiB: refused before the
        // buffer is allocated.
        Bytes tiny = zlibCompress(Bytes(10, 'a'));
        int64_t h = solidStreamHeaderSize(1);
        // 0xffffffff is the largest unpacked size the descriptor check lets through; one more is
        // refused there with SolidBadUnpackedRange. The refusal here therefore comes from a later
        // step and has another code.
        Outcome o = run(solidStreamRaw({chunk(0, 0xffffffffLL, h, static_cast<int64_t>(tiny.size()))}, tiny));
        EXPECT_EQ(o.code, SolidInflateFailed);
        EXPECT_FALSE(o.handedOut);
    }
}

// The numbers are zlib's Z_BUF_ERROR (-5), Z_MEM_ERROR (-4) and Z_DATA_ERROR (-3). The other two
// tried, among them zlib's own -2, share one text.
TEST(SolidDecompressor, ErrorTexts)
{
    ZlibSolidDecompressor z;
    EXPECT_STREQ(z.errorText(-5), "output buffer is not big enough");
    EXPECT_STREQ(z.errorText(-4), "insufficient memory");
    EXPECT_STREQ(z.errorText(-3), "corrupted compressed data");
    EXPECT_STREQ(z.errorText(-2), "unknown error");
    EXPECT_STREQ(z.errorText(1), "unknown error");
    EXPECT_STREQ(SupportsSolid64bitSizeZlibText, "SupportsSolid64bitSizeZlib");
}
