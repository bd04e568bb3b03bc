// A short, deterministic fuzz run over the archive reader, the solid
// decompressor and the checksum test: valid archives are damaged (bit flips,
// hostile sizes, truncation) and every reader must fail cleanly with one of
// its codes, never crash, hang or hand out an unsafe file name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/PStream.h"
#include "payload/DecompressManager.h"
#include "payload/InstallerChecksum.h"
#include "payload/SolidDecompressor.h"
#include "tests/payload/ArchiveBuilder.h"

using namespace ArchiveBuilder;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested #if because a compiler without __has_feature could not parse the call, even
// behind a failed defined() on the same line.
#define PAYLOAD_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PAYLOAD_FUZZ_ASAN 1
#endif

#ifdef PAYLOAD_FUZZ_ASAN
// A hostile size may ask for more than the sanitizer's allocator can give:
// the reader must then see a null pointer, as with the product's allocator.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer calls this function by name at startup, which is why it has C linkage.
    // Without the option, an allocation that is too large would end the program instead of
    // returning null.
    return "allocator_may_return_null=1";
}
#endif

namespace {

// A small generator with fixed arithmetic, so that a seed gives the same damages on every platform
// and a failing run can be repeated.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Drops the low 33 bits, which repeat in short cycles in a generator of this kind, and
        // leaves a number from 0 to 2^31 - 1.
        return static_cast<uint32_t>(state >> 33);
    }
    // For n = 0 it returns 0 and does not advance the state, which avoids a division by zero.
    size_t below(size_t n) { return n ? next() % n : 0; }
};

// Mostly values at the edges of 32-bit and 64-bit numbers. Written as 32 bits they take on other
// meanings: 0x100000000 becomes 0 and 0xffffffff becomes -1.
const int64_t HostileValues[] = {
    0,
    -1,
    1,
    -616,
    616,
    0x7fffffffLL,
    0x80000000LL,
    0xffffffffLL,
    0x100000000LL,
    0x7fffffffffffffffLL,
    static_cast<int64_t>(0x8000000000000000ull),
    0x7ffffffffffffc00LL,
    12345678,
};

// Damages a copy of the bytes in one of several ways.
Bytes mutate(const Bytes& original, Random& random)
{
    Bytes b = original;
    switch (random.below(4)) {
    case 0: {  // bit flips
        size_t flips = 1 + random.below(8);
        // Two flips can hit the same bit and cancel out, so the result may equal the original.
        // Callers must not take a change for granted.
        for (size_t i = 0; i < flips; ++i) b[random.below(b.size())] ^= static_cast<char>(1u << random.below(8));
        break;
    }
    case 1: {  // a hostile 64-bit or 32-bit value at a random place
        // Leaves room for eight bytes behind the position. The input must have at least eight, or
        // the unsigned subtraction wraps.
        size_t at = random.below(b.size() - 8);
        int64_t value = HostileValues[random.below(sizeof(HostileValues) / sizeof(HostileValues[0]))];
        if (random.below(2))
            putAt(b, at, value);
        else
            putAt(b, at, static_cast<int32_t>(value));
        break;
    }
    case 2:  // truncation
        // The new length runs from 0 to one less than the old, so the result is shorter in every
        // case and may be empty.
        b.resize(random.below(b.size()));
        break;
    default: {  // a run of 0xff or 0x00 (unterminated names, huge counts)
        size_t at = random.below(b.size());
        // The run has 1 to 600 bytes and is cut at the end of the data. Neither fill byte is zero,
        // so a name it covers loses its terminator.
        size_t n = std::min(b.size() - at, 1 + random.below(600));
        memset(&b[at], random.below(2) ? 0xff : 'A', n);
        break;
    }
    }
    return b;
}

// Accepts a name only if it stays one plain component: "a.txt" passes, while "..", "dir\\a.txt"
// and "C:x" do not.
bool nameIsSafe(const char* name)
{
    if (!name[0] || !strcmp(name, ".") || !strcmp(name, "..")) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') return false;
    return true;
}

// The codes each stage may return. InitCodes is BlobCodes plus -6, and -7 may come only from
// serving an entry. A reader that gains a new code needs it added here, or the fuzz runs fail.
const std::set<int32_t> BlobCodes = {0, 2, -1, -2, -3, -4, -5, -11, -21, -22, -23, -24, -25, -26, -27, -28, -29};
const std::set<int32_t> InitCodes = {0, 2, -1, -2, -3, -4, -5, -6, -11, -21, -22, -23, -24, -25, -26, -27, -28, -29};
const std::set<int32_t> ServeCodes = {0, 2, -1, -4, -5, -7};

// Serves every entry of a table and checks what comes back.
void exerciseTable(DecompressManager& manager, const BlobTable& table)
{
    // After a failed init the table may be empty, and then nothing is done. The ASSERT lines leave
    // only this function, so the caller carries on.
    for (int32_t i = 0; i < table.entries.count; ++i) {
        const PayloadEntry& entry = table.entries[i];
        // Damage can overwrite the terminator in the file, yet a table handed out must hold names
        // that end inside their fields, since they are used as C strings below.
        ASSERT_LT(strlen(entry.header.alias), size_t(PayloadAliasSize));
        ASSERT_LT(strlen(entry.header.sourceName), size_t(PayloadSourceNameSize));
        char* buffer = nullptr;
        int64_t size = 0;
        ErrorChain error;
        manager.decompressFile(&error, entry.header.alias, &buffer, &size, nullptr);
        EXPECT_TRUE(ServeCodes.count(error.code())) << error.code();
        if (error.isEmpty()) {
            // The byte just past the content must be readable and zero, so that text such as the
            // script can be used as a string.
            EXPECT_EQ(buffer[size], '\0');
        }
        memFree(buffer);

        char name[PayloadSourceNameSize];
        if (DecompressHelpers::entryFileName(&error, entry, name, sizeof(name))->isEmpty()) {
            EXPECT_TRUE(nameIsSafe(name)) << name;
        }
    }
}

bool timeLeft(std::chrono::steady_clock::time_point start, double seconds)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds;
}

}  // namespace

TEST(PayloadFuzz, SolidStreams)
{
    const Bytes content = textBytes(40000, 2) + noiseBytes(3000, 3);
    const std::vector<Bytes> seeds = {solidStream(content, 1), solidStream(content, 4), solidStream(content, 17)};
    Random random(1);
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    // The time limit changes only how many runs are made, not what each run does: run number N
    // gets the same damage on a slow and on a fast machine.
    for (; runs < 4000 && timeLeft(start, 2.0); ++runs) {
        Bytes stream = mutate(seeds[random.below(seeds.size())], random);
        ZlibSolidDecompressor decompressor;
        uint8_t* unpacked = nullptr;
        int64_t size = 0;
        ErrorChain error;
        decompressor.decompressData(&error, reinterpret_cast<const uint8_t*>(stream.data()),
                                    static_cast<int64_t>(stream.size()), &unpacked, &size);
        if (!error.isEmpty()) {
            // On failure the decompressor must leave no buffer behind for the caller. Damage does
            // not have to cause an error, so success is also allowed, but then with a buffer.
            EXPECT_EQ(unpacked, nullptr);
            EXPECT_TRUE(BlobCodes.count(error.code())) << error.code();
        } else {
            ASSERT_NE(unpacked, nullptr);
        }
        memFree(unpacked);
    }
    // Fails if the loop was so slow that too little was tried.
    EXPECT_GT(runs, 100);
}

TEST(PayloadFuzz, BlobsInMemory)
{
    // Besides plain files there are a working link (b to a), two links that point at each other (c
    // and d), and a source name that climbs out of its folder (e).
    std::vector<Entry> entries = {fileEntry("install.xml", "<x/>"),
                                  fileEntry("a", textBytes(3000, 4), "dir\\a.txt"),
                                  linkEntry("b", "a"),
                                  linkEntry("c", "d"),
                                  linkEntry("d", "c"),
                                  fileEntry("e", noiseBytes(2000, 6), "..\\e.bin")};
    const std::vector<Bytes> seeds = {plainBlob(entries), solidBlob(entries, 1), solidBlob(entries, 3)};
    Random random(2);
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (; runs < 3000 && timeLeft(start, 2.0); ++runs) {
        Bytes blob = mutate(seeds[random.below(seeds.size())], random);
        if (blob.empty()) continue;
        PBufStream stream;
        stream.Attach(&blob[0], static_cast<int64_t>(blob.size()));
        BlobTable table;
        ErrorChain error;
        // Two runs in three use the true count of 6, so that damage to the blob itself is reached;
        // the others pass a hostile count with it.
        int64_t count = random.below(3) ? 6 : HostileValues[random.below(sizeof(HostileValues) / sizeof(int64_t))];
        DecompressHelpers::decompressBlob(&error, &stream, static_cast<int64_t>(blob.size()), count, &table);
        EXPECT_TRUE(BlobCodes.count(error.code())) << error.code();
        if (!error.isEmpty()) {
            EXPECT_EQ(table.buffer, nullptr);
            continue;
        }
        // Every entry lies inside the unpacked buffer.
        for (int32_t i = 0; i < table.entries.count; ++i) {
            const PayloadEntry& e = table.entries[i];
            int64_t stored = e.header.storedSize;
            // Checked on its own because a negative size would make the bound below easier to
            // meet.
            EXPECT_GE(stored, 0);
            EXPECT_LE(e.offset + int64_t(sizeof(PayloadEntryHeader)) + stored, table.size);
        }
    }
    EXPECT_GT(runs, 100);
}

TEST(PayloadFuzz, ArchivesOnDisk)
{
    const int64_t imageSize = 300;
    PayloadParts inner;
    inner.headBlob = plainBlob({fileEntry("install.xml", "<inner/>")});
    inner.headCount = 1;
    PayloadParts parts;
    // The entry "loop" links to itself, so following links has to end even without any damage.
    parts.headBlob = plainBlob({fileEntry("install.xml", "<x/>"), linkEntry("loop", "loop")});
    parts.headCount = 2;
    parts.dataBlob = solidBlob(
        {fileEntry("a", textBytes(5000, 8), "a.txt"), fileEntry("b", noiseBytes(1000, 9)), linkEntry("c", "a")}, 2);
    parts.dataCount = 3;
    parts.installations = installationsTable({{"Inner", payload(inner)}, {"Other", payload(inner)}});
    // The trailer comes last, after the image and the complete payload, because it closes the
    // installer that verifyInstallerChecksum tests.
    Bytes seed = noiseBytes(imageSize, 10) + payload(parts);
    appendTrailer(seed);

    TempFile file("fuzz.exe");
    Random random(3);
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (; runs < 600 && timeLeft(start, 3.0); ++runs) {
        Bytes bytes = mutate(seed, random);
        file.write(bytes);

        // The checksum never accepts a changed file (a truncation to a
        // length that keeps an earlier trailer cannot happen here).
        if (bytes != seed) {
            EXPECT_FALSE(verifyInstallerChecksum(file.path()));
        }

        DecompressManager manager;
        ErrorChain error;
        manager.init(&error, file.path(), imageSize, 2);
        EXPECT_TRUE(InitCodes.count(error.code())) << error.code();
        // Runs even if the first init failed, so continuing from a broken state is tried as well.
        // The parts 2 and 5 together make the 7 that the nested manager below loads in one call.
        manager.init(&error, nullptr, -1, 5);
        EXPECT_TRUE(InitCodes.count(error.code())) << error.code();
        exerciseTable(manager, manager.headTable());
        exerciseTable(manager, manager.dataTable());
        // The answers do not matter; each call only has to return, above all for the link that
        // leads to itself.
        for (const char* alias : {"install.xml", "a", "c", "loop", "missing"}) manager.hasAlias(alias);

        const InstallationRecordArray& records = manager.installationRecords();
        for (int32_t i = 0; i < records.count; ++i) {
            int64_t size = 0;
            const uint8_t* data = nullptr;
            InstallationRecord record;
            if (!manager.extractInstallationFile(&error, records[i].record.alias, &size, &data, &record)->isEmpty())
                continue;
            int64_t payloadOffset = record.payloadOffset;
            // The extracted range has to end inside the table, whatever offset and size the
            // damaged record claims.
            EXPECT_LE(payloadOffset + size, static_cast<int64_t>(manager.getInstallationsHeader().tableSize));
            DecompressManager nested;
            nested.init(&error, file.path(),
                        imageSize + manager.getHeader().installationsOffset +
                            int64_t(sizeof(InstallationsTableHeader)) + payloadOffset,
                        7);
            EXPECT_TRUE(InitCodes.count(error.code())) << error.code();
            // Only the head table is served, as the inner payload was built with one script and no
            // data entries.
            exerciseTable(nested, nested.headTable());
        }
    }
    EXPECT_GT(runs, 50);
}
