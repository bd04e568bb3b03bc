// payload-bench: how much the installer's payload code costs over bare
// loops doing the same work. It packs a payload of mixed product files
// (thousands of small files and a few large ones, compressible and
// incompressible) behind a stand-in program image, then times, best of
// several rounds:
//   checksum   verifyInstallerChecksum      against a bare MD5 loop over the
//              same bytes and against the machine's md5sum on the same file
//   unpack     every entry through DecompressManager::decompressFile against
//              a bare zlib uncompress loop over the same streams
//   to files   every entry through DecompressManager::decompressFileToFolder
//              against bare uncompress + fwrite of the same files
//   solid      loading a solid data blob (DecompressManager::init) against
//              bare uncompress of its chunks
// and prints the times and the ratios (1.00 = no overhead).
//
//   payload-bench [--megabytes N] [--rounds N] [--folder DIR] [--keep]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/ConsoleOutput.h"
#include "foundation/Memory.h"
#include "payload/CommandLineOverride.h"
#include "payload/DecompressManager.h"
#include "payload/InstallerChecksum.h"
#include "payload/Md5.h"
#include "payload/PayloadFormat.h"
#include "tools/bench/ProductGenerator.h"
#include "tools/packer/PayloadWriter.h"

using namespace PayloadWriter;

namespace {

// The steady clock does not follow changes of the system time, so an adjustment in the middle of a
// run cannot distort a measured span.
typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The best of rounds runs of the work.
double best(int rounds, const std::function<void()>& work)
{
    // The starting value is above what a real run takes, so the first run replaces it. With no
    // rounds it would be returned as it is, which is why main raises the round count to at least
    // 1. The work runs again unchanged in each round, so it has to set up or reset its own state.
    double fastest = 1e30;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point start = Clock::now();
        work();
        fastest = std::min(fastest, seconds(start));
    }
    return fastest;
}

// The engine is taken by reference, so the draws made here move it on for the next file. A change
// in the order or number of draws changes the content that follows.
Bytes makeText(size_t n, std::mt19937& engine)
{
    Bytes out;
    ProductGenerator::appendText(&out, n, engine);
    return out;
}

Bytes makeNoise(size_t n, std::mt19937& engine)
{
    Bytes out;
    ProductGenerator::appendNoise(&out, n, engine);
    return out;
}

// A stand-in program image: the payload offset marker and the override
// block as a linked installer holds them, in some filler.
Bytes makeImage()
{
    // The image has an engine of its own with a fixed seed, so it comes out the same in each run
    // and does not disturb the sequence the product is drawn from.
    std::mt19937 engine(1);
    Bytes image = makeNoise(64 * 1024, engine);
    // The volatile reads keep the compiler from folding the two halves into one constant. They are
    // also the reason for copying character by character, since the string functions do not take
    // volatile pointers. The halves go in without a gap and are closed by one zero byte.
    const volatile char* head = PayloadOffsetMarkerHead;
    const volatile char* tail = PayloadOffsetMarkerTail;
    for (int i = 0; head[i]; ++i) image.push_back(uint8_t(head[i]));
    for (int i = 0; tail[i]; ++i) image.push_back(uint8_t(tail[i]));
    image.push_back(0);
    Bytes filler = makeNoise(4096, engine);
    image.insert(image.end(), filler.begin(), filler.end());
    return image;
}

// One zlib stream of the payload, as the bare loops need it. The data pointer leads into the
// buffer of the blob table and is not a copy, so a Stream is usable only while that buffer stays
// loaded; alias and name are strings of its own.
struct Stream {
    const uint8_t* data;
    int64_t stored;
    int64_t content;
    std::string alias;
    std::string name;
};

std::vector<Stream> streamsOf(const BlobTable& table)
{
    std::vector<Stream> out;
    for (const PayloadEntry& e : table.entries) {
        // Entries without stored bytes and duplicate links are left out, so uncompress is not
        // handed an empty input and linked content is not counted again. Both sides of a
        // comparison walk the resulting list, which keeps their work equal.
        if (e.header.storedSize <= 0 || (e.header.flags & PayloadEntryFlagDuplicateLink)) continue;
        // The compressed bytes start directly behind the entry's header, hence the header size on
        // top of the entry offset.
        out.push_back({table.buffer + e.offset + sizeof(PayloadEntryHeader), e.header.storedSize, e.header.contentSize,
                       e.header.alias, e.header.sourceName});
    }
    return out;
}

// Loads both the head and the data blob of the installer at the given payload offset. An empty
// error chain means success; otherwise the text goes to standard error and the caller counts the
// failure.
bool openPayload(DecompressManager& manager, const std::string& path, int64_t offset)
{
    ErrorChain error;
    if (!manager.init(&error, path.c_str(), offset, DecompressManager::PartHead | DecompressManager::PartData)
             ->isEmpty()) {
        std::fprintf(stderr, "payload-bench: %s\n", ErrorChain::toString(&error).textOrEmpty());
        return false;
    }
    return true;
}

// The ratio is our time divided by the bare time, so 1.2 s against 1.0 s prints 1.20. An empty
// first argument makes a further row under the same heading.
void line(const char* what, const char* ours, double oursTime, const char* bare, double bareTime)
{
    std::printf("%-9s %-32s %8.3f s   %-28s %8.3f s   ratio %5.2f\n", what, ours, oursTime, bare, bareTime,
                oursTime / bareTime);
}

// What the timings share: the two installers of one product.
struct Bench {
    int rounds = 3;
    std::string plain;
    std::string solid;
    PackResult packed;
    PackResult packedSolid;
    double unpackedMb = 0;
    // Summed over all rounds of the unpacking and solid timings, so one broken entry counts once
    // per round. Anything but zero makes main return 1.
    int failures = 0;
};

// The product: about 35 % in small files (1-32 KiB, three of four
// compressible text), the rest in four large files (two text, two noise).
void addProduct(PackSpec* spec, int64_t megabytes, int* smallCount, int64_t* smallSize, int64_t* largeFileSize)
{
    const int64_t total = megabytes << 20;
    // Multiplying before dividing keeps the precision. For 272 MB the total is 285212672 bytes, 65
    // % of it is 185388236, and each large file gets 46347059 bytes.
    const int64_t largeEach = total * 65 / 100 / 4;
    *largeFileSize = largeEach;
    // The fixed seed gives the same product for the same size in each run, so that times can be
    // compared between runs.
    std::mt19937 engine(42);
    const std::string script = "<QuerlGroupInstallation/>";
    spec->payload.head.entries.push_back(EntrySpec::memory(ScriptAlias, Bytes(script.begin(), script.end())));
    int64_t& smallBytes = *smallSize;
    int& smallFiles = *smallCount;
    smallBytes = 0;
    smallFiles = 0;
    // Small files are added until they fill what the four large ones leave, 99824436 bytes for 272
    // MB. The last file may pass that mark, but by less than its own size, so the true sum is
    // handed back through smallSize.
    while (smallBytes < total - 4 * largeEach) {
        // The remainder is 0 to 31743, which gives sizes from 1024 to 32767 bytes.
        size_t n = 1024 + engine() % (31 * 1024);
        // The two low bits are zero in one of four cases, and that case becomes noise.
        bool text = (engine() & 3) != 0;
        char name[32];
        std::snprintf(name, sizeof(name), "f%05d.%s", smallFiles, text ? "txt" : "bin");
        // Only one argument draws from the engine, and only the chosen branch of it runs, so the
        // unspecified evaluation order of arguments cannot change the product. The running number
        // keeps the aliases distinct.
        spec->payload.data.entries.push_back(
            EntrySpec::memory(std::string("small/") + name, text ? makeText(n, engine) : makeNoise(n, engine), name));
        smallBytes += int64_t(n);
        ++smallFiles;
    }
    for (int i = 0; i < 4; ++i) {
        std::string name = "large" + std::to_string(i) + (i < 2 ? ".txt" : ".bin");
        spec->payload.data.entries.push_back(EntrySpec::memory(
            "large/" + name, i < 2 ? makeText(size_t(largeEach), engine) : makeNoise(size_t(largeEach), engine), name));
    }
}

// 1. Checksum; false when a digest did not match.
bool timeChecksum(const Bench& bench)
{
    const int rounds = bench.rounds;
    const std::string& plain = bench.plain;
    const PackResult& packed = bench.packed;
    std::string error;
    bool verified = true;
    // The call stands before the && so that it runs in full even after an earlier mismatch; the
    // other way round, later rounds would be skipped by short-circuiting and timed as almost
    // nothing. One failed round keeps verified false.
    double ours = best(rounds, [&] { verified = verifyInstallerChecksum(plain.c_str()) && verified; });
    uint8_t bareDigest[16];
    // The bare loop, with pieces of the given size read through stdio.
    auto bareMd5 = [&](size_t pieceSize) {
        // The digest covers the file without its last 24 bytes. In a file of 1000 bytes, bytes 0
        // to 975 are hashed and the result is compared with the last 16, bytes 984 to 999.
        const int64_t m = packed.installerSize - 24;
        FILE* f = fopenUtf8(plain.c_str(), "rb");
        Bytes piece(pieceSize);
        Md5State state;
        md5Init(&state);
        int64_t left = m;
        while (left > 0 && f) {
            // Limiting the read to what is left keeps the last piece from running into the bytes
            // that are not hashed.
            size_t n = std::fread(piece.data(), 1, size_t(std::min<int64_t>(left, int64_t(piece.size()))), f);
            // A file shorter than expected ends the loop here instead of spinning on empty reads;
            // the digest comparison then decides.
            if (n == 0) break;
            md5Update(&state, piece.data(), uint32_t(n));
            left -= int64_t(n);
        }
        md5Final(bareDigest, &state);
        if (f) std::fclose(f);
    };
    double bare = best(rounds, [&] { bareMd5(1 << 20); });
    double bareSmall = best(rounds, [&] { bareMd5(4096); });
    Bytes tail;
    // bareDigest holds the result of the last bare run, the one with 4 KiB reads. Comparing it
    // with the stored digest shows that the bare loop hashed the same range as the installer's own
    // check.
    if (!readFile(plain, &tail, &error) || std::memcmp(bareDigest, tail.data() + tail.size() - 16, 16) != 0)
        verified = false;
    // Lets go of the whole installer read into memory before the next timing starts.
    tail = Bytes();
    std::string command = "md5sum '" + plain + "' > /dev/null";
    bool haveMd5sum = std::system("md5sum --version > /dev/null 2>&1") == 0;
    // This time includes starting a shell and the md5sum process. Without the tool it stays 0.0
    // and its row is not printed, so nothing is divided by it.
    double tool = haveMd5sum ? best(rounds, [&] { (void)std::system(command.c_str()); }) : 0.0;
    line("checksum", "verifyInstallerChecksum", ours, "bare MD5 loop (1 MiB reads)", bare);
    line("", "verifyInstallerChecksum", ours, "bare MD5 loop (4 KiB reads)", bareSmall);
    if (haveMd5sum) line("", "verifyInstallerChecksum", ours, "md5sum", tool);
    std::printf("%-9s %.0f MB/s through verifyInstallerChecksum%s\n\n", "",
                double(packed.installerSize) / 1048576.0 / ours, verified ? "" : "   (DIGEST MISMATCH!)");
    return verified;
}

// 2 and 3. Unpacking every entry into memory, then into files.
void timeUnpacking(Bench& bench, const std::filesystem::path& folder)
{
    const int rounds = bench.rounds;
    int& failures = bench.failures;
    const double unpackedMb = bench.unpackedMb;
    const std::string& plain = bench.plain;
    const PackResult& packed = bench.packed;
    double ours = 0, bare = 0;
    // 2. Unpacking every entry into memory.
    DecompressManager manager;
    // Clearing belongs to the timed work, as each round has to load afresh. The last round leaves
    // the manager loaded, and everything below depends on that.
    double initTime = best(rounds, [&] {
        manager.clear();
        if (!openPayload(manager, plain, packed.payloadOffset)) ++failures;
    });
    // Collected only after the last load, because the streams point into the manager's tables and
    // each round above replaces those. The manager must stay loaded until the last bare loop is
    // done.
    std::vector<Stream> streams = streamsOf(manager.headTable());
    std::vector<Stream> dataStreams = streamsOf(manager.dataTable());
    streams.insert(streams.end(), dataStreams.begin(), dataStreams.end());
    int64_t largest = 0;
    for (const Stream& s : streams) largest = std::max(largest, s.content);
    // One buffer pointer and size pass through all calls of a round, start empty in each round and
    // are released once at the end, so the cost of that memory is part of our time.
    ours = best(rounds, [&] {
        char* buffer = nullptr;
        int64_t size = 0;
        ErrorChain e;
        for (const Stream& s : streams)
            if (!manager.decompressFile(&e, s.alias.c_str(), &buffer, &size, nullptr)->isEmpty()) ++failures;
        memFree(buffer);
    });
    // Room for the largest content, allocated once outside the timing. The extra byte keeps the
    // vector from being empty.
    Bytes room(size_t(largest) + 1);
    bare = best(rounds, [&] {
        for (const Stream& s : streams) {
            // uncompress takes n as the room available and overwrites it with the length written,
            // so it is set anew for each stream. A stream that unpacks to more than its recorded
            // content size does not return Z_OK and counts as a failure.
            uLongf n = uLongf(s.content);
            if (uncompress(room.data(), &n, s.data, uLong(s.stored)) != Z_OK) ++failures;
        }
    });
    line("unpack", "DecompressManager::decompressFile", ours, "bare zlib uncompress loop", bare);
    std::printf("%-9s %.0f MB/s unpacked; loading the plain blobs (init) %.3f s\n\n", "", unpackedMb / ours, initTime);

    // 3. Unpacking to files.
    const std::string ourFolder = (folder / "plain-out").u8string();
    const std::string bareFolder = (folder / "bare-out").u8string();
    ours = best(rounds, [&] {
        ErrorChain e;
        for (const Stream& s : streams)
            if (!manager.decompressFileToFolder(&e, s.alias.c_str(), ourFolder.c_str(), nullptr)->isEmpty()) ++failures;
    });
    bare = best(rounds, [&] {
        for (const Stream& s : streams) {
            uLongf n = uLongf(s.content);
            if (uncompress(room.data(), &n, s.data, uLong(s.stored)) != Z_OK) {
                ++failures;
                // Nothing valid was unpacked, so no file is written and the entry counts as one
                // failure.
                continue;
            }
            std::string path = bareFolder + "/" + s.name;
            FILE* f = fopenUtf8(path.c_str(), "wb");
            // Here n is the length uncompress reported, not the room it was given.
            if (!f || std::fwrite(room.data(), 1, n, f) != n) ++failures;
            if (f) std::fclose(f);
        }
    });
    line("to files", "decompressFileToFolder", ours, "bare uncompress + fwrite", bare);
    std::printf("%-9s %zu files\n\n", "", streams.size());
    manager.clear();
    room = Bytes();
}

// 4. A solid data blob: loading it inflates every chunk.
void timeSolidLoading(Bench& bench)
{
    const int rounds = bench.rounds;
    int& failures = bench.failures;
    const double unpackedMb = bench.unpackedMb;
    const std::string& solid = bench.solid;
    const PackResult& packedSolid = bench.packedSolid;
    std::string error;
    double ours = 0, bare = 0;
    DecompressManager solidManager;
    // As with the plain payload, clearing is part of each round, so that the blob is really loaded
    // again.
    ours = best(rounds, [&] {
        solidManager.clear();
        if (!openPayload(solidManager, solid, packedSolid.payloadOffset)) ++failures;
    });
    Bytes blob;
    std::vector<SolidChunkDescriptor> chunks;
    {
        // The file lives only in this block, so the whole installer is out of memory before the
        // bare timing. What stays is the blob, for its size, and the chunk table.
        Bytes file;
        readFile(solid, &file, &error);
        PayloadHeader header;
        std::memcpy(&header, file.data() + packedSolid.payloadOffset, sizeof(header));
        // The data blob follows the head blob. With a payload offset of 70000 and a stored head of
        // 300 bytes it starts at 70000 + 72 + 300 = 70372.
        size_t at = size_t(packedSolid.payloadOffset + 72 + header.headStoredSize);
        blob.assign(file.begin() + ptrdiff_t(at), file.begin() + ptrdiff_t(at + size_t(header.dataStoredSize)));
        SolidStreamHeader streamHeader;
        // The blob starts with the stream header, directly followed by chunkCount descriptors.
        // Copying them out with memcpy avoids reading structures from addresses that may not be
        // aligned for them.
        std::memcpy(&streamHeader, blob.data(), sizeof(streamHeader));
        chunks.resize(streamHeader.chunkCount);
        std::memcpy(chunks.data(), blob.data() + sizeof(streamHeader), chunks.size() * sizeof(SolidChunkDescriptor));
    }
    // The size is the furthest end of a chunk, whatever order they are listed in: chunks at 0 with
    // 100 bytes and at 100 with 40 bytes give 140.
    int64_t unpackedSize = 0;
    for (const SolidChunkDescriptor& c : chunks)
        unpackedSize = std::max(unpackedSize, c.unpackedOffset + c.unpackedSize);
    // The bare work of loading the blob: read it from the file into a new
    // buffer, inflate every chunk into a new buffer of the unpacked size.
    const int64_t blobAt = [&] {
        PayloadHeader header;
        FILE* f = fopenUtf8(solid.c_str(), "rb");
        std::fseek(f, long(packedSolid.payloadOffset), SEEK_SET);
        size_t got = std::fread(&header, 1, sizeof(header), f);
        std::fclose(f);
        return got == sizeof(header) ? packedSolid.payloadOffset + 72 + header.headStoredSize : -1;
    }();
    bare = best(rounds, [&] {
        // malloc leaves the buffers unfilled; a Bytes of the same size would be zeroed first and
        // make the bare time longer.
        uint8_t* stream = static_cast<uint8_t*>(std::malloc(blob.size()));
        uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(unpackedSize)));
        FILE* f = fopenUtf8(solid.c_str(), "rb");
        if (!stream || !out || !f || blobAt < 0 || std::fseek(f, long(blobAt), SEEK_SET) != 0 ||
            std::fread(stream, 1, blob.size(), f) != blob.size())
            ++failures;
        if (f) std::fclose(f);
        for (const SolidChunkDescriptor& c : chunks) {
            // Chunks are independent zlib streams. compressedOffset counts from the start of the
            // blob and unpackedOffset from the start of the output, so each one unpacks straight
            // into its final place.
            uLongf n = uLongf(c.unpackedSize);
            if (!stream || !out ||
                uncompress(out + c.unpackedOffset, &n, stream + c.compressedOffset, uLong(c.compressedSize)) != Z_OK)
                ++failures;
        }
        std::free(stream);
        std::free(out);
    });
    line("solid", "DecompressManager::init (solid)", ours, "bare fread + chunk uncompress", bare);
    std::printf("%-9s %zu chunks, %.0f MB/s unpacked\n", "", chunks.size(), unpackedMb / ours);
}

}  // namespace

int main(int argc, char** argv)
{
    int64_t megabytes = 272;
    int rounds = 3;
    std::string folderArg;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but stands last fails this test and falls through to the
        // usage message.
        if (a == "--megabytes" && i + 1 < argc)
            megabytes = std::atoll(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--folder" && i + 1 < argc)
            folderArg = argv[++i];
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: payload-bench [--megabytes N] [--rounds N] [--folder DIR] [--keep]\n");
            return 2;
        }
    }
    // This also catches a value that is not a number, since atoll turns it into 0.
    if (megabytes < 16 || megabytes > 1500) {
        std::fprintf(stderr, "payload-bench: --megabytes must be 16 to 1500\n");
        return 2;
    }

    // The random number keeps runs at the same time apart in the shared temporary folder. A folder
    // given by the user is taken as UTF-8, like the paths handed on from here.
    std::filesystem::path folder = folderArg.empty()
        ? std::filesystem::temp_directory_path() / ("payload-bench-" + std::to_string(std::random_device()()))
        : std::filesystem::u8path(folderArg);
    // This creates the folder itself too, so it has to come before the image and the installers
    // are written. A failure throws.
    std::filesystem::create_directories(folder / "plain-out");
    std::filesystem::create_directories(folder / "bare-out");
    const std::string image = (folder / "image.exe").u8string();
    const std::string plain = (folder / "plain.exe").u8string();
    const std::string solid = (folder / "solid.exe").u8string();
    std::string error;
    if (!writeFile(image, makeImage(), &error)) {
        std::fprintf(stderr, "payload-bench: %s\n", error.c_str());
        return 1;
    }

    PackSpec spec;
    spec.imagePath = image;
    int smallFiles = 0;
    int64_t smallBytes = 0, largeEach = 0;
    addProduct(&spec, megabytes, &smallFiles, &smallBytes, &largeEach);
    // The script entry is not part of this size, so the MB/s figures count product files only.
    const double unpackedMb = double(smallBytes + 4 * largeEach) / 1048576.0;

    Clock::time_point start = Clock::now();
    PackResult packed;
    if (!packInstaller(spec, plain, &packed, &error)) {
        std::fprintf(stderr, "payload-bench: %s\n", error.c_str());
        return 1;
    }
    // Taken before the solid installer is packed, so it covers the plain one alone, without
    // generating the product.
    const double packTime = seconds(start);
    // Only the solid flag differs, so both installers hold the same product and their timings can
    // be set side by side.
    PackSpec solidSpec = spec;
    solidSpec.payload.data.solid = true;
    PackResult packedSolid;
    if (!packInstaller(solidSpec, solid, &packedSolid, &error)) {
        std::fprintf(stderr, "payload-bench: %s\n", error.c_str());
        return 1;
    }
    // The specs are needed only for packing; emptying them gives up the product they hold before
    // the measurements begin.
    spec = PackSpec();
    solidSpec = PackSpec();

    std::printf("payload: %d small files (%.1f MB) and 4 large files (%.1f MB), %.1f MB unpacked\n", smallFiles,
                double(smallBytes) / 1048576.0, double(4 * largeEach) / 1048576.0, unpackedMb);
    std::printf("installer: %.1f MB plain (packed and checked in %.1f s), %.1f MB with a solid data blob\n",
                double(packed.installerSize) / 1048576.0, packTime, double(packedSolid.installerSize) / 1048576.0);
    std::printf("best of %d rounds\n\n", rounds);

    Bench bench;
    bench.rounds = rounds;
    bench.plain = plain;
    bench.solid = solid;
    bench.packed = packed;
    bench.packedSolid = packedSolid;
    bench.unpackedMb = unpackedMb;
    // The three timings run one after the other on the same two installers, and the failure count
    // is read only once they are done.
    const bool verified = timeChecksum(bench);
    timeUnpacking(bench, folder);
    timeSolidLoading(bench);
    const int failures = bench.failures;

    if (!keep) {
        // Trouble while deleting is ignored on purpose of the error code argument and does not
        // change the exit code.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    } else {
        std::printf("\nfiles kept in %s\n", folder.u8string().c_str());
    }
    // A digest mismatch is not added to the count, so the message can say 0 failures and the exit
    // code still be 1.
    if (failures || !verified) {
        std::fprintf(stderr, "payload-bench: %d failures\n", failures);
        return 1;
    }
    return 0;
}
