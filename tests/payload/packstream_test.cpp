// The packer's output for fixed inputs: the same bytes with any number of
// compression workers, on every platform, and the same bytes as the packer
// has always written for them (the digests below were taken from the
// one-threaded, in-memory packer that came before the streaming one).
#include "tools/packer/PayloadWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "payload/DecompressManager.h"
#include "payload/Md5.h"
#include "tests/payload/PackTestSupport.h"

using namespace PayloadWriter;
using namespace PackTest;

namespace {

std::string digestOf(const Bytes& bytes)
{
    uint8_t md5[16];
    // The length is narrowed to 32 bits, which suffices for the installers made here, the largest
    // being some 20 MiB.
    computeMd5(bytes.data(), uint32_t(bytes.size()), md5);
    return hexDigest(md5);
}

// A product of mixed entries: text and noise of many sizes, files and
// memory contents, links, and (plain blobs only) an empty file.
void addProduct(const ScratchFolder& scratch, BlobSpec* blob, const std::string& stem, uint32_t seed, int count)
{
    for (int i = 0; i < count; ++i) {
        // Spreads the sizes over 1 to 90000 without a random source. For seed 11 and i 0: 11 *
        // 104729 = 1152019, the remainder by 90000 is 72019, so n is 72020.
        size_t n = size_t(1 + (i * 7919 + seed * 104729) % 90000);
        Bytes content = (i % 3 == 0) ? randomBytes(n, seed + uint32_t(i)) : textBytes(n + size_t(i));
        std::string name = stem + std::to_string(i) + ((i % 3 == 0) ? ".bin" : ".txt");
        // Even entries come from disk, odd ones from memory, while every third is noise. The two
        // patterns cross, so all four pairings occur: 0 is noise from a file, 1 text from memory,
        // 2 text from a file, 3 noise from memory.
        if (i % 2 == 0)
            blob->entries.push_back(EntrySpec::file(scratch.write(stem + "/" + name, content), "dir\\" + name));
        else
            blob->entries.push_back(EntrySpec::memory("dir\\" + name, content, name));
    }
    // The target is entry 1, which is text because 1 is not a multiple of 3, hence the ".txt". It
    // exists only if count is at least 2. The second link points at the first, so a reader has to
    // follow a chain.
    blob->entries.push_back(EntrySpec::link(stem + "-link", "dir\\" + stem + "1.txt"));
    blob->entries.push_back(EntrySpec::link(stem + "-link-of-link", stem + "-link"));
    // Reads blob->solid, so the caller must set it before calling addProduct; set afterwards, a
    // solid blob would get the empty entry too.
    if (!blob->solid) blob->entries.push_back(EntrySpec::memory(stem + "-empty", Bytes(), stem + "-empty.txt"));
}

// The fields up to embedded are inputs that goldenSpec turns into a PackSpec; size and md5 are
// what packInstaller must then produce.
struct GoldenCase {
    const char* what;
    bool solidHead;
    bool solidData;
    int64_t chunkSize;
    int level;
    DigestKind digest;
    bool overrides;
    bool embedded;
    int64_t size;     // of the installer
    const char* md5;  // of the installer
};

// Builds the whole input of a golden case. Any change to the entries, their order or their
// contents, here, in addProduct or in the PackTest generators, changes the installer and with it
// the recorded sizes and digests.
PackSpec goldenSpec(const ScratchFolder& scratch, const GoldenCase& c)
{
    PackSpec spec;
    spec.imagePath = scratch.write("image.exe", fakeImage().bytes);
    PayloadSpec& payload = spec.payload;
    payload.compressionLevel = c.level;
    payload.head.solid = c.solidHead;
    payload.data.solid = c.solidData;
    // Head and data share the case's chunk size. The embedded installation below keeps a fixed
    // size of its own.
    payload.head.chunkSize = payload.data.chunkSize = c.chunkSize;
    payload.head.entries.push_back(EntrySpec::memory(ScriptAlias, textBytes(3000), ScriptAlias));
    payload.head.entries.push_back(EntrySpec::memory("splash.png", randomBytes(20000, 5), "splash.png"));
    addProduct(scratch, &payload.data, "data", 11, 40);
    if (c.embedded) {
        auto nested = std::make_shared<PayloadSpec>();
        nested->compressionLevel = c.level;
        nested->head.entries.push_back(EntrySpec::memory(ScriptAlias, textBytes(500), ScriptAlias));
        // The opposite of the outer data blob, so one installer holds both a plain and a solid
        // data blob.
        nested->data.solid = !c.solidData;
        nested->data.chunkSize = 16384;
        addProduct(scratch, &nested->data, "nested", 23, 12);
        payload.installations.push_back({"redist", nested});
        auto second = std::make_shared<PayloadSpec>();
        // The smallest installation in the set: a script of a single byte and no data entries at
        // all, with the compression level left at its default.
        second->head.entries.push_back(EntrySpec::memory(ScriptAlias, Bytes{'x'}, ScriptAlias));
        payload.installations.push_back({"second", second});
    }
    if (c.overrides) spec.overrides.push_back({{"gui=0"}, {"quiet=1"}});
    spec.digest = c.digest;
    return spec;
}

// The rows vary one layout after another: plain, solid in many chunks, solid in one, then levels 9
// and 0, override rules, the other digest kind and embedded installations. Size and digest are
// both kept, since a wrong size tells more about a difference than a digest can.
const GoldenCase goldenCases[] = {
    {"plain blobs", false, false, DefaultSolidChunkSize, 6, DigestKind::Full, false, false, 788681,
     "4fb53358ee1d9fc8cd536197782048e0"},
    {"solid data, many chunks", false, true, 65536, 6, DigestKind::Full, false, false, 776724,
     "8c60a9739a35f86590fb0c716b64ca3a"},
    {"solid head and data, one chunk", true, true, DefaultSolidChunkSize, 6, DigestKind::Full, false, false, 776784,
     "f6f5b80fb8291e1f0f1c775a6fbf0753"},
    {"level 9, overrides, v2 digest", false, true, 100000, 9, DigestKind::Signed, true, false, 775460,
     "333eed3a991e7714e4b93504982815d6"},
    {"level 0, embedded installations", false, false, DefaultSolidChunkSize, 0, DigestKind::Full, false, true, 2475311,
     "910dba1e4aa644b2e11c9f2a88844461"},
    {"solid data, embedded installations", false, true, 4096, 6, DigestKind::Full, true, true, 966493,
     "756305057fa6b245b9065abbf7d648b6"},
};

}  // namespace

TEST(PackStream, OutputIsTheSameAsEverWithAnyNumberOfJobs)
{
    ScratchFolder scratch("packstream");
    for (const GoldenCase& c : goldenCases) {
        // A job count of 0 is accepted in a PackSpec, although the command line refuses "--jobs
        // 0". Each count writes over the same golden.exe and is held to the same recorded digest,
        // so the counts are also compared with each other.
        for (int jobs : {1, 3, 0}) {
            SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs));
            PackSpec spec = goldenSpec(scratch, c);
            spec.jobs = jobs;
            std::string out = scratch.path("golden.exe");
            PackResult result;
            std::string error;
            ASSERT_TRUE(packInstaller(spec, out, &result, &error)) << error;
            Bytes file = readAll(out);
            EXPECT_EQ(c.size, int64_t(file.size()));
            EXPECT_EQ(c.size, result.installerSize);
            EXPECT_EQ(c.md5, digestOf(file));
        }
    }
}

namespace {

// The listing as the installer's own reader (DecompressManager, which holds
// every blob in memory) gives it: the oracle for the streaming reader.
bool installerListing(const std::string& path, int64_t offset, int depth, ListedPayload* out)
{
    DecompressManager manager;
    ErrorChain chain;
    // The head is loaded from the path first; the second init gets a null path and offset -1 and
    // goes on with the file already chosen. The order matters, and || makes sure the second call
    // runs only after the first succeeded. The depth limit ends the recursion if a damaged table
    // keeps leading to further payloads: the outermost is depth 0, and depth 9 is refused.
    if (depth > 8 || !manager.init(&chain, path.c_str(), offset, DecompressManager::PartHead)->isEmpty() ||
        !manager.init(&chain, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations)
             ->isEmpty())
        return false;
    *out = ListedPayload();
    out->headSolid = manager.headTable().solid != 0;
    out->dataSolid = manager.dataTable().solid != 0;
    // Head before data, in table order, because describe() writes the entries in the order of the
    // list and the two readers are compared through that text.
    const BlobTable* tables[2] = {&manager.headTable(), &manager.dataTable()};
    for (int t = 0; t < 2; ++t) {
        for (const PayloadEntry& entry : tables[t]->entries) {
            ListedEntry listed;
            listed.blob = t == 0 ? "head" : "data";
            listed.alias = entry.header.alias;
            listed.sourceName = entry.header.sourceName;
            listed.contentSize = entry.header.contentSize;
            listed.storedSize = entry.header.storedSize;
            listed.link = (entry.header.flags & PayloadEntryFlagDuplicateLink) != 0;
            std::memcpy(listed.md5, entry.header.md5, 16);
            char* content = nullptr;
            int64_t size = 0;
            PayloadEntry served;
            ErrorChain unpackError;
            // Looks the content up by alias, as the installer does. The entry served can differ
            // from the one listed, for a link it is the target, so size and digest below are
            // checked against served and not against entry.
            manager.decompressFile(&unpackError, listed.alias.c_str(), &content, &size, &served);
            if (unpackError.isEmpty()) {
                uint8_t digest[16];
                computeMd5(content, uint32_t(size), digest);
                listed.unpacked = true;
                listed.digestMatches =
                    size == served.header.contentSize && std::memcmp(digest, served.header.md5, 16) == 0;
                // A link is listed with the size and digest of its target. If it cannot be
                // unpacked, the values from its own header stay.
                if (listed.link) {
                    listed.contentSize = served.header.contentSize;
                    std::memcpy(listed.md5, served.header.md5, 16);
                }
            } else if (unpackError.code() == DecompressEmpty) {
                // Empty content is reported with a code of its own and not as unpacked data. It
                // counts as matching if the file info can be read and gives size 0, so describe()
                // prints " ok" without " unpacked".
                PayloadEntry info;
                ErrorChain infoError;
                manager.getFileInfo(&infoError, &info, listed.alias.c_str());
                listed.digestMatches = infoError.isEmpty() && info.header.contentSize == 0;
            }
            // Stands after the branches so that the buffer is released however the unpacking
            // ended.
            memFree(content);
            out->entries.push_back(listed);
        }
    }
    // Records give payload offsets counted from the end of the table header, and
    // installationsOffset counts from the start of this payload. The place in the file is
    // therefore offset + installationsOffset + header size + payloadOffset, which is what the
    // recursive call receives.
    const int64_t tableBase =
        offset + manager.getHeader().installationsOffset + int64_t(sizeof(InstallationsTableHeader));
    for (const InstallationRecord& record : manager.installationRecords()) {
        out->installationAliases.push_back(record.record.alias);
        ListedPayload nested;
        // One unreadable embedded payload makes the whole listing fail, just as the streaming
        // reader must refuse the whole file.
        if (!installerListing(path, tableBase + record.payloadOffset, depth + 1, &nested)) return false;
        out->installations.push_back(nested);
    }
    return true;
}

// Turns a listing into text, so that one string comparison covers every compared field and a
// failure prints both listings in full. The test below also searches this text for " BAD".
std::string describe(const ListedPayload& payload)
{
    std::string text =
        std::string(payload.headSolid ? "solid" : "plain") + "/" + (payload.dataSolid ? "solid" : "plain");
    for (const ListedEntry& e : payload.entries)
        text += "\n" + e.blob + " " + e.alias + " " + e.sourceName + " " + std::to_string(e.contentSize) + " " +
            std::to_string(e.storedSize) + (e.link ? " link " : " ") + hexDigest(e.md5) +
            (e.unpacked ? " unpacked" : "") + (e.digestMatches ? " ok" : " BAD");
    // The two lists run in parallel: alias i belongs to installation i, so a reader has to add to
    // both together.
    for (size_t i = 0; i < payload.installations.size(); ++i)
        text += "\n[" + payload.installationAliases[i] + "] " + describe(payload.installations[i]);
    return text;
}

}  // namespace

// list, verify and the packer's own check read installers of any size in a
// few buffers; what they find must be what the installer finds, for sound
// and for damaged payloads.
TEST(PackStream, StreamingListingAgreesWithTheInstallersReader)
{
    ScratchFolder scratch("packstream-list");
    // Counted over all 42 files, 6 cases with 7 variants each. The minimums at the end keep the
    // test from passing when the damages no longer hit anything that matters.
    int refusals = 0, badListings = 0;
    for (const GoldenCase& c : goldenCases) {
        SCOPED_TRACE(c.what);
        PackSpec spec = goldenSpec(scratch, c);
        std::string out = scratch.path("listed.exe");
        PackResult result;
        std::string error;
        ASSERT_TRUE(packInstaller(spec, out, &result, &error)) << error;
        const Bytes file = readAll(out);
        const size_t p = size_t(result.payloadOffset);
        PayloadHeader header;
        // Copied out instead of read in place, because the payload may start at an address that
        // does not suit the header's alignment.
        std::memcpy(&header, file.data() + p, sizeof(header));
        // The data blob follows the header and the head blob directly. Its end is not the end of
        // the payload when embedded installations come after it.
        const size_t data = p + sizeof(header) + size_t(header.headStoredSize);
        const size_t dataEnd = data + size_t(header.dataStoredSize);

        // The value replaces the byte at an absolute position in the file; it is no mask. The rows
        // that must change the byte whatever it holds compute the value from the old one with an
        // exclusive-or.
        struct Damage {
            const char* what;
            size_t at;
            uint8_t value;
        };
        // The first row writes byte 0 back unchanged and so compares the two readers on a sound
        // installer. Positions 8 and 16 of the data blob hold different fields in a plain and a
        // solid blob, hence the double names.
        const Damage damages[] = {
            {"none", 0, file[0]},
            {"inside the data", data + (dataEnd - data) / 2, uint8_t(file[data + (dataEnd - data) / 2] ^ 0x40)},
            {"a stored size or chunk count", data + 16, 0x7f},
            {"a content size or stream version", data + 8, 0x33},
            {"the data blob's last byte", dataEnd - 1, uint8_t(file[dataEnd - 1] ^ 1)},
            {"the head blob's first entry", p + sizeof(header) + 2, 0x55},
            {"the header's data size", p + 27, 0x10},
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.what);
            Bytes damaged = file;
            damaged[d.at] = d.value;
            std::string path = scratch.path("damaged.exe");
            writeAll(path, damaged);
            ListedPayload expected, found;
            bool installerReads = installerListing(path, result.payloadOffset, 0, &expected);
            bool streamReads = readPayload(path, result.payloadOffset, true, &found, &error);
            // Both readers must accept or both refuse. The message printed comes from the
            // streaming reader alone, as installerListing gives no reason.
            ASSERT_EQ(installerReads, streamReads) << error;
            if (installerReads) {
                EXPECT_EQ(describe(expected), describe(found));
                // Adds at most 1 for each damaged file, however many of its entries are bad.
                badListings += describe(found).find(" BAD") != std::string::npos;
            } else {
                refusals++;
            }
        }
    }
    // The damages reach both kinds of finding.
    EXPECT_GT(refusals, 5);
    EXPECT_GT(badListings, 2);
}

// Contents larger than what a job keeps in memory go through its temporary
// file; the bytes stay the same with any number of jobs, and read back.
TEST(PackStream, LargeContentsAreTheSameWithAnyNumberOfJobs)
{
    ScratchFolder scratch("packstream-large");
    const Bytes noise = randomBytes(11 << 20, 31);
    const Bytes text = textBytes(9 << 20);
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "plain");
        // Starts empty for each layout, since plain and solid installers differ. The run with one
        // job fills it and the run with four is compared with it.
        std::string first;
        for (int jobs : {1, 4}) {
            PackSpec spec;
            spec.imagePath = scratch.write("image.exe", fakeImage().bytes);
            spec.jobs = jobs;
            spec.payload.compressionLevel = 1;
            spec.payload.head.entries.push_back(EntrySpec::memory(ScriptAlias, textBytes(100), ScriptAlias));
            spec.payload.data.solid = solid;
            // The contents come to 20 MiB and two chunks hold only 18, so the solid blob needs at
            // least three, and the 11 MiB of noise crosses a chunk border.
            spec.payload.data.chunkSize = 9 << 20;
            spec.payload.data.entries.push_back(EntrySpec::file(scratch.write("src/noise.bin", noise)));
            spec.payload.data.entries.push_back(EntrySpec::memory("text.txt", text, "text.txt"));
            std::string out = scratch.path("large.exe");
            PackResult result;
            std::string error;
            ASSERT_TRUE(packInstaller(spec, out, &result, &error)) << error;
            std::string digest = digestOf(readAll(out));
            if (first.empty()) first = digest;
            EXPECT_EQ(first, digest) << jobs << " jobs";
        }
        // Looks only at the top of the scratch folder, where large.exe is written, and not into
        // src.
        for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(scratch.path())))
            EXPECT_EQ(std::string::npos, item.path().filename().u8string().find(".tmp")) << item.path().u8string();
    }
}

// A failure on the way (here the size limit, passed while a large content
// is being written from its job's temporary file) leaves the installer that
// was there, and no temporary file.
TEST(PackStream, AFailureLeavesTheEarlierInstallerAndNoTemporaryFile)
{
    ScratchFolder scratch("packstream-fail");
    // The installer gets a folder of its own, away from image.exe and src, so that the folder's
    // listing can be compared exactly below.
    std::string folder = scratch.path("out");
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    PackSpec spec;
    spec.imagePath = scratch.write("image.exe", fakeImage().bytes);
    spec.payload.head.entries.push_back(EntrySpec::memory(ScriptAlias, textBytes(100), ScriptAlias));
    std::string out = folder + "/product-setup.exe";
    std::string error;
    ASSERT_TRUE(packInstaller(spec, out, nullptr, &error)) << error;
    const Bytes earlier = readAll(out);

    struct Case {
        const char* what;
        // Applied to a copy of the working spec. The lambdas hold references to noisePath and
        // earlier, which outlive the table.
        std::function<void(PackSpec&)> change;
        const char* message;
    };
    // Noise does not compress, so these 14 MiB cannot shrink below the 12 MiB limit set in the
    // cases.
    const std::string noisePath = scratch.write("src/noise.bin", randomBytes(14 << 20, 5));
    // The text speaks of 2 GiB even when maxInstallerSize is lowered. The last row packs the
    // unchanged spec with a limit one byte below its known size, so only the very end of the file
    // is too much.
    const Case cases[] = {
        {"limit passed in a large content",
         [&](PackSpec& s) {
             s.payload.data.entries.push_back(EntrySpec::file(noisePath));
             s.maxInstallerSize = 12 << 20;
         },
         "2 GiB"},
        {"limit passed in a solid chunk",
         [&](PackSpec& s) {
             // The first 9 MiB chunk still fits under the limit and the remaining 5 MiB do not, so
             // packing fails after part of the blob has gone through.
             s.payload.data.solid = true;
             s.payload.data.chunkSize = 9 << 20;
             s.payload.data.entries.push_back(EntrySpec::file(noisePath));
             s.maxInstallerSize = 12 << 20;
         },
         "2 GiB"},
        {"limit passed in the trailer", [&](PackSpec& s) { s.maxInstallerSize = int64_t(earlier.size()) - 1; },
         "must stay below 2 GiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int jobs : {1, 3}) {
            // A fresh copy each time; otherwise the entries and limits of one case would pile up
            // in the next.
            PackSpec failing = spec;
            failing.jobs = jobs;
            c.change(failing);
            EXPECT_FALSE(packInstaller(failing, out, nullptr, &error));
            EXPECT_NE(std::string::npos, error.find(c.message)) << error;
            EXPECT_EQ(earlier, readAll(out));
            std::vector<std::string> names;
            for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(folder)))
                names.push_back(item.path().filename().u8string());
            // Compares the full listing, so a leftover file fails the test whatever its name.
            EXPECT_EQ(std::vector<std::string>{"product-setup.exe"}, names);
        }
    }
}
