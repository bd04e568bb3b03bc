/*
 * Runs DecompressManager and its helpers on installer files that the tests assemble themselves: a
 * fake program image, a payload and a trailer. A test opens the file through initCode with the
 * image size as the payload's offset and a set of part bits, fetches entries by alias through
 * serve, and compares code, message and content. Failures are made by overwriting single header
 * fields in a copy of a good payload, or by cutting the file. The last tests cover file names,
 * unpacking into a folder and writes that fail, for which a process-wide write function is swapped
 * and put back.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Memory.h"
#include "payload/DecompressManager.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/payload/PackTestSupport.h"

using namespace ArchiveBuilder;

namespace {

// Not zero on purpose of the checks: an offset taken from the start of the file instead of the
// payload would miss its target.
const int64_t ImageSize = 1500;  // the payload starts behind a fake program image

// A file made of a fake image, the payload and an integrity trailer.
Bytes installerFile(const Bytes& payloadBytes)
{
    // The trailer is added once image and payload are joined, so it stands behind both at the end
    // of the file.
    Bytes file = noiseBytes(ImageSize, 11) + payloadBytes;
    appendTrailer(file);
    return file;
}

// Result of one request, with the content copied out so that it outlives the manager's buffer.
struct Served {
    int32_t code = 0;
    std::string message;
    Bytes content;
    PayloadEntry entry;
};

// Fetches one alias and releases the buffer again. Content is copied on success, while code,
// message and entry are filled in either way.
Served serve(DecompressManager& manager, const char* alias)
{
    Served s;
    // Zeroed so that a failed request leaves no random bytes in the entry.
    memset(&s.entry, 0, sizeof(s.entry));
    // Starts as null because memFree below also runs after a failure, and because decompressFile
    // releases a block it finds in the variable.
    char* buffer = nullptr;
    int64_t size = -1;
    ErrorChain error;
    manager.decompressFile(&error, alias, &buffer, &size, &s.entry);
    s.code = error.code();
    s.message = ErrorChain::toString(&error).textOrEmpty();
    if (error.isEmpty()) {
        EXPECT_NE(buffer, nullptr);
        // One byte behind the content is readable and zero, so text entries can be used as C
        // strings. size does not count it.
        EXPECT_EQ(buffer[size], '\0') << "terminator behind " << alias;
        s.content.assign(buffer, static_cast<size_t>(size));
    }
    memFree(buffer);
    return s;
}

// parts is a sum of bits: 1 is the data blob, 2 the head blob, 4 the embedded installations. A
// null path with offset -1 goes on with the file opened before.
int32_t initCode(DecompressManager& manager, const char* path, int64_t offset, int32_t parts,
                 std::string* message = nullptr)
{
    ErrorChain error;
    manager.init(&error, path, offset, parts);
    if (message) *message = ErrorChain::toString(&error).textOrEmpty();
    return error.code();
}

Bytes md5Bytes(const Bytes& content)
{
    return md5Of(content, 0, content.size());
}

Bytes digestOf(const PayloadEntry& entry)
{
    // A digest is 16 raw bytes and may contain zeros, so the length is given.
    return Bytes(reinterpret_cast<const char*>(entry.header.md5), 16);
}

// A typical product: install.xml in the head blob, product files in the
// data blob.
struct Product {
    Bytes script = "<QuerlGroupInstallation><ProductDesc/></QuerlGroupInstallation>";
    Bytes readme = textBytes(20000, 21);
    Bytes binary = noiseBytes(70000, 22);
    Bytes empty;

    std::vector<Entry> head() const { return {fileEntry("install.xml", script)}; }
    // An entry has two names: requests use the alias "readme", while "readme.txt" is the name of
    // the file it came from. The empty file is included because solid and plain blobs treat it
    // differently.
    std::vector<Entry> data() const
    {
        return {fileEntry("readme", readme, "readme.txt"), fileEntry("program", binary, "program.exe"),
                fileEntry("emptyfile", empty, "empty.dat")};
    }
    PayloadParts parts(bool solidData) const
    {
        PayloadParts p;
        // The head blob is plain in both variants, and the flag changes the data blob alone. The
        // counts must agree with head() and data().
        p.headBlob = plainBlob(head());
        p.headCount = 1;
        p.dataBlob = solidData ? solidBlob(data(), 3) : plainBlob(data());
        p.dataCount = 3;
        return p;
    }
};

}  // namespace

TEST(DecompressManager, ServesHeadAndDataBlobs)
{
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid data blob" : "plain data blob");
        Product product;
        TempFile file("product.exe", installerFile(payload(product.parts(solid))));

        DecompressManager manager;
        ASSERT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead), 0);
        // Opening the head also reads the payload header, which gets a bit of its own.
        EXPECT_EQ(manager.loadedParts(), uint32_t(DecompressManager::LoadedHeader | DecompressManager::LoadedHead));
        EXPECT_TRUE(manager.hasAlias("install.xml"));
        // The data blob is not open yet, so its aliases are unknown although they are in the file.
        EXPECT_FALSE(manager.hasAlias("readme"));
        Served script = serve(manager, "install.xml");
        EXPECT_EQ(script.code, 0) << script.message;
        EXPECT_EQ(script.content, product.script);
        EXPECT_EQ(digestOf(script.entry), md5Bytes(product.script));

        // The data blob later, without a path.
        ASSERT_EQ(initCode(manager, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations),
                  0);
        // Whether a blob is solid is found out from the payload, as the caller does not pass it to
        // init.
        EXPECT_EQ(manager.dataTable().solid, solid ? 1 : 0);
        EXPECT_EQ(manager.dataTable().entries.count, 3);
        for (const auto& expected :
             {std::make_pair("readme", product.readme), std::make_pair("program", product.binary)}) {
            Served s = serve(manager, expected.first);
            EXPECT_EQ(s.code, 0) << s.message;
            EXPECT_EQ(s.content, expected.second) << expected.first;
            EXPECT_EQ(int64_t(s.entry.header.contentSize), static_cast<int64_t>(expected.second.size()));

            char* buffer = nullptr;
            int64_t size = 0;
            uint8_t digest[16];
            ErrorChain error;
            // The second way to fetch an entry also hands out the digest of the content. The
            // buffer belongs to the caller here too.
            manager.decompressFileWithDigest(&error, expected.first, &buffer, &size, digest);
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ(Bytes(reinterpret_cast<char*>(digest), 16), md5Bytes(expected.second));
            memFree(buffer);
        }

        // An empty file is catalogued but never unpacked in a solid blob;
        // in a plain blob it is an 8-byte zlib stream.
        PayloadEntry info;
        ErrorChain error;
        // Reads the catalogue without unpacking, so it works for the empty file in both kinds of
        // blob.
        EXPECT_TRUE(manager.getFileInfo(&error, &info, "emptyfile")->isEmpty());
        EXPECT_EQ(int64_t(info.header.contentSize), 0);
        Served empty = serve(manager, "emptyfile");
        if (solid) {
            EXPECT_EQ(empty.code, DecompressEmpty);
            EXPECT_NE(empty.message.find("Decompressed file is empty. (size: 0)"), std::string::npos);
        } else {
            EXPECT_EQ(empty.code, 0) << empty.message;
            EXPECT_EQ(int64_t(info.header.storedSize), 8);
            EXPECT_TRUE(empty.content.empty());
        }
    }
}

// A plain data blob left in the file serves every entry as the loaded one
// does, from several threads at once, and is read only when an entry is
// unpacked; a solid one is loaded all the same.
TEST(DecompressManager, DataBlobLeftInTheFile)
{
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid data blob" : "plain data blob");
        Product product;
        Bytes installer = installerFile(payload(product.parts(solid)));
        TempFile file("ondemand.exe", installer);
        DecompressManager manager;
        ASSERT_EQ(
            initCode(manager, file.path(), ImageSize,
                     DecompressManager::PartHead | DecompressManager::PartData | DecompressManager::PartDataOnDemand),
            0);
        // A solid blob is loaded although the on-demand bit is set, while a plain one stays in the
        // file and has no buffer. The catalogue is read at once in both cases, hence the three
        // entries.
        EXPECT_EQ(manager.dataTable().inFile, !solid);
        EXPECT_EQ(manager.dataTable().buffer == nullptr, !solid);
        EXPECT_EQ(manager.dataTable().entries.count, 3);
        EXPECT_TRUE(manager.hasAlias("readme"));

        const std::vector<std::pair<const char*, Bytes>> expected = {
            {"readme", product.readme}, {"program", product.binary}, {"install.xml", product.script}};
        // Four threads with 20 rounds of three entries make 240 requests on one manager, mixing
        // the data blob with the head blob.
        std::vector<std::thread> threads;
        // Threads count failures here, and the test looks at the sum after they have been joined.
        std::atomic<int32_t> wrong{0};
        for (int32_t t = 0; t < 4; ++t) {
            // The lambda refers to locals of this loop, so the joins below must come before these
            // go out of scope.
            threads.emplace_back([&] {
                for (int32_t round = 0; round < 20; ++round) {
                    for (const auto& e : expected) {
                        char* buffer = nullptr;
                        int64_t size = 0;
                        uint8_t digest[16];
                        ErrorChain error;
                        manager.decompressFileWithDigest(&error, e.first, &buffer, &size, digest);
                        // The order of the tests matters: buffer and digest are looked at only
                        // when there was no error.
                        if (!error.isEmpty() || Bytes(buffer, static_cast<size_t>(size)) != e.second ||
                            Bytes(reinterpret_cast<char*>(digest), 16) != md5Bytes(e.second))
                            ++wrong;
                        memFree(buffer);
                    }
                }
            });
        }
        // Must come before wrong is read and before the file is changed, or a thread could still
        // be reading.
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(wrong.load(), 0);
        Served empty = serve(manager, "emptyfile");
        EXPECT_EQ(empty.code, solid ? int32_t(DecompressEmpty) : 0) << empty.message;

        if (!solid) {
            // The file changed under the reader: the entry cannot be read.
            file.write(installer.substr(0, static_cast<size_t>(ImageSize) + 200));
            // Just 200 bytes are left behind the image. The catalogue is in memory, so the alias
            // is still found, and the failure comes from reading the entry's bytes.
            Served gone = serve(manager, "program");
            EXPECT_EQ(gone.code, DecompressFileError) << gone.message;
            file.write(installer);
        }
        manager.clear();
        // After clear an alias is unknown, also in the case where its bytes are still in the file.
        EXPECT_EQ(serve(manager, "readme").code, DecompressNotFound);
    }
}

// An entry whose content differs from its catalogue digest (other data of
// the same size stored in its place) is refused by decompressFileWithDigest,
// in a plain, a solid and a left-in-the-file blob, with nothing given; the
// other entries are served.
TEST(DecompressManager, AnEntryThatDiffersFromItsDigestIsRefused)
{
    // The three ways a data blob can be held. Each must refuse the altered entry with the same
    // code and message.
    const struct {
        const char* name;
        bool solid;
        int32_t parts;
    } cases[] = {
        {"plain", false, DecompressManager::PartHead | DecompressManager::PartData},
        {"solid", true, DecompressManager::PartHead | DecompressManager::PartData},
        {"in the file", false,
         DecompressManager::PartHead | DecompressManager::PartData | DecompressManager::PartDataOnDemand},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Product product;
        std::vector<Entry> data = product.data();
        // The size stays the same, so neither a size check nor the decompression notices the
        // change, and the digest alone can.
        data[1].content = noiseBytes(product.binary.size(), 99);
        PayloadParts parts = product.parts(c.solid);
        parts.dataBlob = c.solid ? solidBlob(data, 3) : plainBlob(data);
        // The catalogue keeps the digest of the content it was made with.
        const size_t program = (c.solid ? rawSequence(data) : parts.dataBlob).find("program.exe");
        ASSERT_NE(program, std::string::npos);
        // Steps back from the name to the start of its header, from which the digest field is then
        // located.
        const size_t header = program - offsetof(PayloadEntryHeader, sourceName);
        const Bytes original = md5Bytes(product.binary);
        if (c.solid) {
            Bytes raw = rawSequence(data);
            // The digest has to be changed before compression, because the bytes of the finished
            // stream cannot be patched.
            raw.replace(header + offsetof(PayloadEntryHeader, md5), 16, original);
            parts.dataBlob = solidStream(raw, 3);
        } else {
            parts.dataBlob.replace(header + offsetof(PayloadEntryHeader, md5), 16, original);
        }
        TempFile file("replaced.exe", installerFile(payload(parts)));
        DecompressManager manager;
        ASSERT_EQ(initCode(manager, file.path(), ImageSize, c.parts), 0);
        char* buffer = nullptr;
        int64_t size = -1;
        uint8_t digest[16] = {};
        ErrorChain error;
        // buffer and size are handed over as null and -1, and after the refusal they must be null
        // and 0, so that no altered content reaches the caller.
        EXPECT_EQ(manager.decompressFileWithDigest(&error, "program", &buffer, &size, digest)->code(),
                  DecompressDigestMismatch);
        EXPECT_STREQ(error.head()->message, "The content of the entry program differs from its catalogue digest!");
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0);
        // The same variables are used again: the failed request leaves the manager able to serve
        // its other entries.
        EXPECT_TRUE(manager.decompressFileWithDigest(&error, "readme", &buffer, &size, digest)->isEmpty());
        EXPECT_EQ(Bytes(buffer, static_cast<size_t>(size)), product.readme);
        memFree(buffer);
        // The bare unpacking does not compare.
        EXPECT_EQ(serve(manager, "program").content, data[1].content);
    }
}

// A large plain entry left in the file is inflated from the file a piece at
// a time, with the loaded blob's results: the same content, the same
// failure for a damaged stream (past its first piece) or a content size
// claimed too small for what the stream holds.
TEST(DecompressManager, LargeEntriesLeftInTheFileAsTheLoadedBlob)
{
    const Bytes script = "<QuerlGroupInstallation><ProductDesc/></QuerlGroupInstallation>";
    const Bytes mixed = noiseBytes(900000, 31) + textBytes(900000, 32);
    const Bytes text = textBytes(4000000, 33);
    PayloadParts parts;
    parts.headBlob = plainBlob({fileEntry("install.xml", script)});
    parts.headCount = 1;
    parts.dataBlob = plainBlob({fileEntry("mixed", mixed), fileEntry("text", text)});
    parts.dataCount = 2;
    const Bytes good = payload(parts);
    // The data blob follows directly on the payload header and the head blob, and its first bytes
    // are the header of "mixed".
    const size_t mixedHeader = sizeof(PayloadHeader) + parts.headBlob.size();
    int64_t stored = 0;
    // Copied with memcpy because the field may lie at an address that is not aligned for a 64-bit
    // read.
    memcpy(&stored, &good[mixedHeader + offsetof(PayloadEntryHeader, storedSize)], sizeof stored);
    // Three pieces of 256 KiB are 786432 bytes. With less stored, the damage at byte 600000 would
    // not fall into a later piece.
    ASSERT_GT(stored, 3 * 256 * 1024) << "the entry must take several pieces";

    struct Case {
        const char* what;
        size_t at;      // 0: intact
        int64_t value;  // the content size put there, or a byte flipped
        bool flip;
    };
    // Pieces of 262144 bytes put stored byte 600000 into the third one, which runs from 524288 to
    // 786431, so the first two inflate well before the error. The last case claims 1000000 bytes
    // for a content of 1800000.
    const Case cases[] = {
        {"intact", 0, 0, false},
        {"damaged in its third piece", mixedHeader + sizeof(PayloadEntryHeader) + 600000, 0, true},
        {"content claimed too small", mixedHeader + offsetof(PayloadEntryHeader, contentSize), 1000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        // XOR with a non-zero value changes the byte whatever it was.
        if (c.flip)
            b[c.at] = static_cast<char>(b[c.at] ^ 0x5a);
        else if (c.at != 0)
            putAt(b, c.at, c.value);
        TempFile file("large-entries.exe", installerFile(b));
        // The first index tells whether the blob was loaded (0) or left in the file (1), the
        // second is the entry.
        Served served[2][2];
        for (int onDemand = 0; onDemand < 2; ++onDemand) {
            DecompressManager manager;
            const int32_t part = DecompressManager::PartHead | DecompressManager::PartData |
                (onDemand ? DecompressManager::PartDataOnDemand : 0);
            ASSERT_EQ(initCode(manager, file.path(), ImageSize, part), 0);
            // Confirms that the two runs really take different paths; otherwise the comparison
            // below would prove nothing.
            ASSERT_EQ(manager.dataTable().inFile, onDemand == 1);
            served[onDemand][0] = serve(manager, "mixed");
            served[onDemand][1] = serve(manager, "text");
        }
        // The loaded blob is the measure: code, message and content must be equal even where both
        // fail. Contents are compared inside EXPECT_TRUE, so a mismatch does not print millions of
        // bytes.
        for (int e = 0; e < 2; ++e) {
            EXPECT_EQ(served[1][e].code, served[0][e].code) << served[1][e].message;
            EXPECT_EQ(served[1][e].message, served[0][e].message);
            EXPECT_TRUE(served[1][e].content == served[0][e].content) << "entry " << e;
        }
        // "text" lies behind the damaged entry and is still served whole in every case, since
        // entries of a plain blob are inflated separately.
        EXPECT_TRUE(served[1][1].content == text);
        if (c.at == 0)
            EXPECT_TRUE(served[1][0].content == mixed);
        else
            EXPECT_EQ(served[1][0].code, DecompressInvalid) << served[1][0].message;
    }
}

// A blob left in the file is checked as a loaded one: an entry whose stored
// bytes pass the blob's end, a blob past the file's end, an unknown tag.
TEST(DecompressManager, DataBlobLeftInTheFileChecked)
{
    Product product;
    const Bytes good = payload(product.parts(false));
    // Offset of the data blob in the payload, where its first entry header begins.
    const size_t dataStart = sizeof(PayloadHeader) + product.parts(false).headBlob.size();
    struct Case {
        const char* what;
        size_t at;
        int64_t value;
        int32_t code;
    };
    // 1 << 20 is far more than the blob holds, and 1 << 24 (16 MiB) far more than the file does.
    // These are caught when the blob is opened, before an entry is asked for.
    const Case cases[] = {
        {"entry past the blob", dataStart + offsetof(PayloadEntryHeader, storedSize), 1 << 20, DecompressOutOfRange},
        {"blob past the file", offsetof(PayloadHeader, dataStoredSize), 1 << 24, DecompressOutOfRange},
        {"unknown tag", dataStart + offsetof(PayloadEntryHeader, tag), 0x63280021, DecompressUnknownTag},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        // The tag is a 32-bit field and the other two are 64 bits wide. Writing eight bytes at the
        // tag would also overwrite what follows it.
        if (c.at == dataStart + offsetof(PayloadEntryHeader, tag))
            putAt(b, c.at, uint32_t(c.value));
        else
            putAt(b, c.at, c.value);
        TempFile file("ondemand-damaged.exe", installerFile(b));
        DecompressManager manager;
        std::string message;
        EXPECT_EQ(
            initCode(manager, file.path(), ImageSize,
                     DecompressManager::PartHead | DecompressManager::PartData | DecompressManager::PartDataOnDemand,
                     &message),
            c.code)
            << c.what << ": " << message;
        // A blob that failed its checks must not count as loaded.
        EXPECT_EQ(manager.loadedParts() & DecompressManager::LoadedData, 0u) << c.what;
    }
}

TEST(DecompressManager, SolidHeadBlobAndReplacedBuffer)
{
    Product product;
    PayloadParts parts = product.parts(false);
    // Just the head blob is exchanged; the data blob stays plain, so the two blobs of one payload
    // may differ in kind.
    parts.headBlob = solidBlob(product.head(), 1);
    TempFile file("solidhead.exe", installerFile(payload(parts)));

    DecompressManager manager;
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead), 0);
    EXPECT_EQ(manager.headTable().solid, 1);

    // The block the caller's variable held before is released.
    char* buffer = static_cast<char*>(memAlloc(100));
    int64_t size = 0;
    ErrorChain error;
    // The last argument may be null when the catalogue entry is not wanted.
    manager.decompressFile(&error, "install.xml", &buffer, &size, nullptr);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(Bytes(buffer, static_cast<size_t>(size)), product.script);
    memFree(buffer);
}

TEST(DecompressManager, DuplicateAliasesAndLinks)
{
    Bytes first = "first", second = "second", head = "from head", shared = textBytes(3000, 5);
    PayloadParts parts;
    // The aliases overlap on purpose: "both" and "crosslink" exist in the two blobs, and the
    // head's links name an entry that exists in the data blob alone.
    parts.headBlob = plainBlob({fileEntry("install.xml", "<x/>"), fileEntry("both", head),
                                linkEntry("headlink", "onlyindata"), linkEntry("crosslink", "onlyindata")});
    parts.headCount = 4;
    parts.dataBlob = plainBlob({fileEntry("dup", first), fileEntry("dup", second), fileEntry("both", "from data"),
                                fileEntry("target", shared, "target.bin"), linkEntry("alias2", "target"),
                                linkEntry("chain", "alias2"), linkEntry("dangling", "nothing"),
                                linkEntry("loopA", "loopB"), linkEntry("loopB", "loopA"),
                                fileEntry("onlyindata", "data"), fileEntry("crosslink", "served from data")});
    parts.dataCount = 11;
    TempFile file("links.exe", installerFile(payload(parts)));

    DecompressManager manager;
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead | DecompressManager::PartData), 0);

    EXPECT_EQ(serve(manager, "dup").content, second);  // the later entry wins
    EXPECT_EQ(serve(manager, "both").content, head);   // the head blob first

    // "chain" leads to "alias2" and that to "target". The entry handed out is the target's, with
    // its digest and source name, not that of the link.
    for (const char* alias : {"alias2", "chain"}) {
        Served s = serve(manager, alias);
        EXPECT_EQ(s.code, 0) << alias << ": " << s.message;
        EXPECT_EQ(s.content, shared) << alias;
        EXPECT_EQ(digestOf(s.entry), md5Bytes(shared)) << alias;
        EXPECT_STREQ(s.entry.header.sourceName, "target.bin") << alias;
    }

    // A link without a target and two links to each other do not stop the opening. Asking for them
    // ends with "not found" and names the alias that was asked for, so the circle is left instead
    // of being followed for ever.
    for (const char* alias : {"dangling", "loopA", "loopB"}) {
        Served s = serve(manager, alias);
        EXPECT_EQ(s.code, DecompressNotFound) << alias;
        EXPECT_NE(s.message.find(std::string("Could not find requested alias in compressed binary (") + alias + ")!"),
                  std::string::npos)
            << s.message;
        EXPECT_FALSE(manager.hasAlias(alias));
    }

    // Links are followed within their blob only: the head link to a data
    // entry is not resolved, and the data blob is searched for the link's
    // own alias instead.
    EXPECT_EQ(serve(manager, "headlink").code, DecompressNotFound);
    EXPECT_EQ(serve(manager, "crosslink").content, "served from data");
}

TEST(DecompressManager, DataBlobWithoutStoredSizesRunsToTheEnd)
{
    Product product;
    PayloadParts parts;
    // The head blob is left out and its count stays at the default, so the payload consists of its
    // header and the data blob.
    parts.dataBlob = plainBlob(product.data());
    parts.dataCount = 3;
    // Without flags the blob's size is not taken from the header. The blob then runs to the end of
    // the file, which brings in the 24 bytes of the trailer.
    parts.flags = 0;
    TempFile file("noflags.exe", installerFile(payload(parts)));

    DecompressManager manager;
    // Asking for the head succeeds although there is none. Callers have to look at loadedParts or
    // hasAlias to find out.
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead | DecompressManager::PartData), 0);
    EXPECT_EQ(manager.loadedParts() & DecompressManager::LoadedHead, 0u);
    EXPECT_FALSE(manager.hasAlias("install.xml"));
    // The blob read includes the trailer behind the payload.
    EXPECT_EQ(manager.dataTable().size, static_cast<int64_t>(parts.dataBlob.size()) + 24);
    // The trailer does no harm to the entries: the catalogue stops at the end record in front of
    // it.
    EXPECT_EQ(serve(manager, "program").content, product.binary);
}

TEST(DecompressManager, ClearAndReinit)
{
    Product product;
    Bytes bytes = installerFile(payload(product.parts(false)));
    TempFile file("reinit.exe", bytes);

    DecompressManager manager;
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead), 0);

    // Damage the header's control words on disk: a re-init without a path
    // does not read the header again.
    Bytes damaged = bytes;
    // The byte at the image size is the first of the payload header. Flipping its bits breaks a
    // control value and leaves the blobs behind it as they were.
    damaged[ImageSize] ^= 0xff;
    file.write(damaged);

    manager.clear();
    EXPECT_FALSE(manager.hasAlias("install.xml"));
    // clear drops the catalogues and keeps the header, which is what lets the next init do without
    // a path.
    EXPECT_EQ(manager.loadedParts(), uint32_t(DecompressManager::LoadedHeader));
    // Succeeds although the header on disk is damaged by now, because the one in memory is used.
    // The head blob itself is read again from the file.
    EXPECT_EQ(initCode(manager, nullptr, -1, DecompressManager::PartHead), 0);
    EXPECT_EQ(serve(manager, "install.xml").content, product.script);

    // A path given again re-reads everything.
    std::string message;
    EXPECT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead, &message), DecompressCorrupt);
    EXPECT_NE(message.find("Binary header control values mismatch!"), std::string::npos);
    // A failed opening with a path leaves nothing of the earlier one behind: the alias that was
    // served a moment ago is gone.
    EXPECT_FALSE(manager.hasAlias("install.xml"));
}

TEST(DecompressManager, EmbeddedInstallations)
{
    Product product;
    PayloadParts inner;
    inner.headBlob = plainBlob({fileEntry("install.xml", "<inner/>")});
    inner.headCount = 1;
    // Whole payloads, each with its own header, are stored as the content of the outer table.
    Bytes innerPayload = payload(inner);
    Bytes otherPayload = payload(product.parts(true));

    PayloadParts outer = product.parts(false);
    outer.installations = installationsTable({{"Inner", innerPayload}, {"Other", otherPayload}});
    Bytes bytes = installerFile(payload(outer));
    TempFile file("embedded.exe", bytes);

    DecompressManager manager;
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, DecompressManager::PartHead), 0);
    // The table is not read with the head, so its names are unknown until the bit for
    // installations is given.
    EXPECT_FALSE(manager.hasInstallation("Inner"));
    ASSERT_EQ(initCode(manager, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations), 0);
    EXPECT_TRUE(manager.hasInstallation("Inner"));
    EXPECT_TRUE(manager.hasInstallation("Other"));
    // Installation names are compared with their case, so "inner" does not find "Inner".
    EXPECT_FALSE(manager.hasInstallation("inner"));
    EXPECT_FALSE(manager.hasInstallation(""));

    int64_t size = 0;
    const uint8_t* data = nullptr;
    InstallationRecord record;
    ErrorChain error;
    // data is a const pointer and is not released here, unlike the blocks that decompressFile
    // hands out. size and record describe the same installation.
    ASSERT_TRUE(manager.extractInstallationFile(&error, "Other", &size, &data, &record)->isEmpty());
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size)), otherPayload);

    // The nested payload opens as a payload of its own at
    // P + installations offset + the table header + its offset in the table data.
    int64_t nestedOffset = ImageSize + manager.getHeader().installationsOffset +
        int64_t(sizeof(InstallationsTableHeader)) + record.payloadOffset;
    DecompressManager nested;
    // The nested payload is opened by a second manager from the same file and needs no extraction
    // first.
    ASSERT_EQ(initCode(nested, file.path(), nestedOffset, DecompressManager::PartHead | DecompressManager::PartData),
              0);
    EXPECT_EQ(serve(nested, "program").content, product.binary);

    EXPECT_EQ(manager.extractInstallationFile(&error, "", &size, &data, &record)->code(), DecompressEmpty);
    EXPECT_EQ(manager.extractInstallationFile(&error, "Missing", &size, &data, &record)->code(), DecompressNotFound);

    // No table: parts bit 4 succeeds and nothing is found.
    TempFile plain("notable.exe", installerFile(payload(product.parts(false))));
    DecompressManager without;
    // 7 asks for data, head and installations together (1 + 2 + 4).
    EXPECT_EQ(initCode(without, plain.path(), ImageSize, 7), 0);
    EXPECT_FALSE(without.hasInstallation("Inner"));
}

namespace {

// A damaged payload, the parts opened and the code and message expected.
struct CodeCase {
    // Shown when a check fails, to tell the rows apart.
    const char* what;
    Bytes payloadBytes;
    int32_t parts;
    int32_t code;
    // A fragment that must occur in the message. The numbers in the full text depend on the sizes
    // of the payload, so several rows stop before them.
    const char* message;
};

// The product's payload damaged in each way the opening reports.
std::vector<CodeCase> damagedPayloads(Product& product)
{
    // Each block below damages its own copy, so a payload has one fault and its code can be traced
    // to it.
    const Bytes good = payload(product.parts(false));
    // The head blob starts right behind the payload header, with the header of its first entry.
    const size_t headStart = sizeof(PayloadHeader);

    std::vector<CodeCase> cases;
    {
        Bytes b = good;
        // putAt writes as many bytes as the value's type has, so the casts here must match the
        // width of the field, or its neighbour would be overwritten.
        putAt(b, offsetof(PayloadHeader, headEntryCount), uint32_t(0));
        cases.push_back(
            {"entry count 0", b, 2, DecompressEmpty, "Invalid size specification for data blob reading (cs: "});
    }
    {
        Bytes b = good;
        putAt(b, offsetof(PayloadHeader, controlWord3), uint32_t(1));
        cases.push_back({"control word", b, 2, DecompressCorrupt, "Binary header control values mismatch!"});
    }
    {
        Bytes b = good;
        putAt(b, headStart, uint32_t(0x63280021));
        cases.push_back({"entry tag", b, 2, DecompressUnknownTag, "Encountered invalid compressed file version!"});
    }
    {
        Bytes b = good;
        // This lies 256 below 2^63. An entry header is longer than that, so adding the size to the
        // position behind the header would overflow a signed 64-bit sum. Such a size must still
        // end in the range error.
        putAt(b, headStart + offsetof(PayloadEntryHeader, storedSize), int64_t(0x7fffffffffffff00LL));
        cases.push_back({"huge stored size", b, 2, DecompressOutOfRange, "Buffer overflow (size: "});
    }
    {
        Bytes b = good;
        // Added to the reading position, a negative size would move it backwards, so comparing
        // with the upper bound alone would not catch it.
        putAt(b, headStart + offsetof(PayloadEntryHeader, storedSize), int64_t(-700));
        cases.push_back({"negative stored size", b, 2, DecompressOutOfRange, "Buffer overflow (size: "});
    }
    {
        Bytes b = good;
        putAt(b, offsetof(PayloadHeader, headStoredSize), int32_t(0x7fffff00));
        cases.push_back({"head blob beyond the file", b, 2, DecompressOutOfRange, "is bigger than the file size"});
    }
    {
        Bytes b = good;
        putAt(b, offsetof(PayloadHeader, dataStoredSize), int64_t(0x7fffffffffff0000LL));
        cases.push_back({"data blob beyond the file", b, 1, DecompressOutOfRange, "is bigger than the file size"});
    }
    {
        Bytes b = good;
        // Just the data blob is opened, but its start is worked out from the head's size. With -72
        // it would begin 72 bytes too early, inside the payload header, so the head size has to be
        // checked even when the head is not wanted.
        putAt(b, offsetof(PayloadHeader, headStoredSize), int32_t(-72));
        cases.push_back(
            {"negative head size before the data blob", b, 1, DecompressOutOfRange, "Invalid head blob size -72!"});
    }
    {
        Bytes b = good;
        putAt(b, offsetof(PayloadHeader, installationsOffset), int64_t(0x7fffffffffff0000LL));
        cases.push_back(
            {"table beyond the file", b, 4, DecompressOutOfRange, "The supplied installations header offset"});
    }
    {
        // The head blob cut short: its end record is missing.
        Bytes b = good;
        int32_t headStored = getAt<int32_t>(b, offsetof(PayloadHeader, headStoredSize));
        // Shortens the announced size by one entry header, the length of the end record. The bytes
        // stay in the file, but the reader may no longer reach them and runs out of blob while
        // looking for the next record.
        putAt(b, offsetof(PayloadHeader, headStoredSize), int32_t(headStored - int32_t(sizeof(PayloadEntryHeader))));
        cases.push_back({"missing end record", b, 2, DecompressOutOfRange, "Buffer overflow (size: "});
    }
    {
        PayloadParts parts = product.parts(false);
        // One installation with 100 bytes of content, from which the next three cases are made.
        parts.installations = installationsTable({{"A", Bytes(100, 'a')}});
        Bytes b = payload(parts);
        size_t table = static_cast<size_t>(getAt<int64_t>(b, offsetof(PayloadHeader, installationsOffset)));
        Bytes hugeTable = b;
        // 2^62 is positive in a signed 64-bit type as well, so it is the comparison with the data
        // present that must refuse it.
        putAt(hugeTable, table + offsetof(InstallationsTableHeader, tableSize), uint64_t(1) << 62);
        cases.push_back({"table size beyond the file", hugeTable, 4, DecompressCorrupt,
                         "Unexpected end of data in installations blob"});
        Bytes hugeRecord = b;
        // The record holds 100 bytes and claims 101, the smallest step past the end of the table.
        putAt(hugeRecord, table + sizeof(InstallationsTableHeader) + offsetof(InstallationRecordHeader, payloadSize),
              uint64_t(101));
        cases.push_back({"record payload beyond the table", hugeRecord, 4, DecompressCorrupt,
                         "Unexpected end of data in installations blob"});
        Bytes moreRecords = b;
        // The number of records is the first field of the table. Two are announced and one is
        // there, so the search for the second runs past the table.
        putAt(moreRecords, table, uint32_t(2));
        cases.push_back({"more records than the table holds", moreRecords, 4, DecompressCorrupt,
                         "Unexpected end of data in installations blob"});
    }
    return cases;
}

}  // namespace

TEST(DecompressManager, ReportedCodes)
{
    Product product;
    const std::vector<CodeCase> cases = damagedPayloads(product);

    for (const CodeCase& c : cases) {
        TempFile file("codes.exe", installerFile(c.payloadBytes));
        DecompressManager manager;
        std::string message;
        // The manager is new for each row. Codes alone would not be enough, as several rows share
        // one, so the message is checked as well.
        EXPECT_EQ(initCode(manager, file.path(), ImageSize, c.parts, &message), c.code) << c.what << ": " << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }

    // Opening.
    DecompressManager fresh;
    // A null path means "the file from before", and a new manager has none.
    EXPECT_EQ(initCode(fresh, nullptr, 0, 2), DecompressInvalid);
    std::string missing = (std::filesystem::temp_directory_path() / "payloadtest_missing.exe").string();
    EXPECT_EQ(initCode(fresh, missing.c_str(), 0, 2), DecompressFileError);
    // 1500 + 71 = 1571 bytes: the offset lies inside the file, but the 71 bytes behind it are too
    // few for the payload header.
    TempFile small("small.exe", Bytes(ImageSize + 71, 'x'));
    std::string message;
    EXPECT_EQ(initCode(fresh, small.path(), ImageSize, 2, &message), DecompressOutOfRange);
    EXPECT_NE(message.find("The supplied file offset 1500 is bigger than the file size 1571!"), std::string::npos);
}

TEST(DecompressManager, EntryLevelCodes)
{
    // One blob of hand-made entries, each broken in its own way.
    Bytes big = textBytes(5000, 9);
    // The head blob carries the entries, so opening part 2 is enough. install.xml stays intact.
    std::vector<Entry> entries = {fileEntry("install.xml", "<x/>"), fileEntry("big", big), fileEntry("negative", "abc"),
                                  fileEntry("huge", "abc"), fileEntry("claims", "abc")};
    Bytes blob = plainBlob(entries);
    // Lie about contents: "big" claims 100 bytes (inflates beyond 100 + 1024),
    // "negative" a negative size, "huge" a size zlib cannot take.
    size_t at = 0;
    // Walks from entry to entry by adding the header size and the stored size, and returns the
    // offset of the header with that alias. The loop has no other end, so the alias must exist.
    // Changing content sizes does not disturb it, because it goes by stored sizes.
    auto headerAt = [&](const std::string& alias) {
        for (size_t p = 0;; p += sizeof(PayloadEntryHeader) +
                 static_cast<size_t>(getAt<int64_t>(blob, p + offsetof(PayloadEntryHeader, storedSize))))
            if (std::string(&blob[p + offsetof(PayloadEntryHeader, alias)]) == alias) return p;
    };
    at = headerAt("big");
    putAt(blob, at + offsetof(PayloadEntryHeader, contentSize), int64_t(100));
    putAt(blob, headerAt("negative") + offsetof(PayloadEntryHeader, contentSize), int64_t(-1));
    putAt(blob, headerAt("huge") + offsetof(PayloadEntryHeader, contentSize), int64_t(0xffffffffLL));
    // "claims" a size zlib can take but its few stored bytes cannot hold.
    putAt(blob, headerAt("claims") + offsetof(PayloadEntryHeader, contentSize), int64_t(200000000));

    PayloadParts parts;
    parts.headBlob = blob;
    parts.headCount = 5;
    TempFile file("entries.exe", installerFile(payload(parts)));
    DecompressManager manager;
    // The false content sizes do not stop the opening; they come to light when the entry is
    // unpacked. One broken entry thus leaves the others usable.
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, 2), 0);

    Served tooBig = serve(manager, "big");
    EXPECT_EQ(tooBig.code, DecompressInvalid);
    EXPECT_NE(tooBig.message.find("ZLib decompression error."), std::string::npos) << tooBig.message;
    // The chain holds both levels: the manager's error and zlib's own code, where -5 is
    // Z_BUF_ERROR, the output buffer being too small.
    EXPECT_NE(tooBig.message.find("-5: Encountered error in zlib decompression!"), std::string::npos) << tooBig.message;
    EXPECT_EQ(serve(manager, "negative").code, DecompressOutOfRange);
    EXPECT_EQ(serve(manager, "huge").code, DecompressOutOfRange);
    // Refused by comparing the claimed 200000000 bytes with the few stored ones, so a small entry
    // cannot make the manager ask for that much memory.
    EXPECT_EQ(serve(manager, "claims").code, DecompressOutOfRange);
    // An empty and a null alias are treated alike, with a code different from that of an unknown
    // alias.
    EXPECT_EQ(serve(manager, "").code, DecompressEmpty);
    EXPECT_EQ(serve(manager, nullptr).code, DecompressEmpty);
    EXPECT_EQ(serve(manager, "absent").code, DecompressNotFound);

    PayloadEntry info;
    ErrorChain error;
    EXPECT_EQ(manager.getFileInfo(&error, &info, "")->code(), DecompressEmpty);
    EXPECT_EQ(manager.getFileInfo(&error, &info, "absent")->code(), DecompressNotFound);
    EXPECT_STREQ(error.head()->message, "Could not find alias for file info (absent)!");
    // A null alias is a plain "no" here, where the requests above report an error.
    EXPECT_FALSE(manager.hasAlias(nullptr));

    // A solid entry whose content size passes its stored bytes.
    std::vector<Entry> solidEntries = {fileEntry("install.xml", "<x/>"), fileEntry("short", "0123456789")};
    // Patched before compression, as the headers of a solid blob lie inside the stream. "short"
    // holds 10 bytes and will claim 11, one more than the raw sequence has for it.
    Bytes raw = rawSequence(solidEntries);
    // The second entry's header follows the first one's and its 4 bytes.
    putAt(raw, sizeof(PayloadEntryHeader) + 4 + offsetof(PayloadEntryHeader, contentSize), int64_t(11));
    PayloadParts solidParts;
    solidParts.headBlob = solidStream(raw, 1);
    solidParts.headCount = 2;
    TempFile solidFile("solidentries.exe", installerFile(payload(solidParts)));
    DecompressManager solid;
    ASSERT_EQ(initCode(solid, solidFile.path(), ImageSize, 2), 0);
    // The entry in front of the faulty one is still served: the sizes are checked entry by entry.
    EXPECT_EQ(serve(solid, "install.xml").content, "<x/>");
    EXPECT_EQ(serve(solid, "short").code, DecompressOutOfRange);
}

TEST(DecompressManager, UnterminatedNamesAndHugeCounts)
{
    Entry e = fileEntry("placeholder", "content");
    Bytes blob = plainBlob({e});
    // Fills both name fields to their last byte, so neither has a NUL of its own and a string
    // function would run on into the next field.
    memset(&blob[offsetof(PayloadEntryHeader, sourceName)], 'S', PayloadSourceNameSize);
    memset(&blob[offsetof(PayloadEntryHeader, alias)], 'A', PayloadAliasSize);
    PayloadParts parts;
    parts.headBlob = blob;
    parts.headCount = 0xffffffffu;  // only sizes the table; capped by the blob
    TempFile file("names.exe", installerFile(payload(parts)));

    DecompressManager manager;
    ASSERT_EQ(initCode(manager, file.path(), ImageSize, 2), 0);
    ASSERT_EQ(manager.headTable().entries.count, 1);
    const PayloadEntry& entry = manager.headTable().entries[0];
    // The reader puts a NUL into the last byte of the field, so the name loses one character and
    // can be used as a C string.
    EXPECT_EQ(strlen(entry.header.alias), size_t(PayloadAliasSize - 1));
    EXPECT_EQ(strlen(entry.header.sourceName), size_t(PayloadSourceNameSize - 1));
    EXPECT_EQ(serve(manager, std::string(PayloadAliasSize - 1, 'A').c_str()).content, "content");
    // A request with the full field length finds nothing, since the catalogue holds the shortened
    // name. The request is not shortened to match.
    EXPECT_FALSE(manager.hasAlias(std::string(PayloadAliasSize, 'A').c_str()));
}

TEST(DecompressManager, EntryFileNames)
{
    // A name is cut down to what follows the last slash or backslash and then checked. Refused are
    // empty and dot names, a trailing dot or blank, colons, wildcards, control characters and the
    // Windows device names. These are compared in any case and without extension or blanks before
    // it, so "aux .log" counts as AUX, while "console.txt" and "COM10" are ordinary names.
    const struct {
        const char* source;
        const char* name;  // null: refused
    } cases[] = {
        {"readme.txt", "readme.txt"},
        {"docs\\readme.txt", "readme.txt"},
        {"..\\..\\Windows\\evil.dll", "evil.dll"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"\\\\server\\share\\x.bin", "x.bin"},
        {"console.txt", "console.txt"},
        {"COM10", "COM10"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"..\\", nullptr},
        {"dir/", nullptr},
        {"C:evil.txt", nullptr},
        {"file.txt:stream", nullptr},
        {"name.", nullptr},
        {"name ", nullptr},
        {"a?b", nullptr},
        {"tab\tname", nullptr},
        {"CON", nullptr},
        {"con.txt", nullptr},
        {"Nul", nullptr},
        {"aux .log", nullptr},
        {"COM1", nullptr},
        {"lpt9.dat", nullptr},
        {"dir\\PRN", nullptr},
        {"COM0", nullptr},
        {"lpt0.txt", nullptr},
        {"COM\xc2\xb9", nullptr},        // COM with a superscript one
        {"lpt\xc2\xb2.log", nullptr},    // LPT with a superscript two
        {"COM\xc2\xb3 .txt", nullptr},   // superscript three, blank before the extension
        {"COM\xc2\xb4", "COM\xc2\xb4"},  // an acute accent is no digit
    };
    for (const auto& c : cases) {
        PayloadEntry entry;
        memset(&entry, 0, sizeof(entry));
        // Works without a length check because the names in the table are much shorter than the
        // field.
        strcpy(entry.header.sourceName, c.source);
        strcpy(entry.header.alias, "alias");
        char out[PayloadSourceNameSize];
        ErrorChain error;
        // Takes the entry and the size of the output buffer, and writes the bare file name without
        // touching the disk.
        DecompressHelpers::entryFileName(&error, entry, out, sizeof(out));
        if (c.name) {
            EXPECT_TRUE(error.isEmpty()) << c.source;
            EXPECT_STREQ(out, c.name) << c.source;
        } else {
            EXPECT_EQ(error.code(), DecompressRefusedName) << c.source;
            // A refusal leaves an empty string, so a caller that overlooks the error has no
            // half-checked name in hand.
            EXPECT_STREQ(out, "") << c.source;
        }
    }
}

TEST(DecompressManager, UnpacksIntoItsFolderOnly)
{
    PackTest::ScratchFolder scratch("payloadtest_unpack");
    std::filesystem::path base = std::filesystem::u8path(scratch.path());
    // The target lies one level below the folder that is counted at the end. "../slashed.bin"
    // taken literally would land next to inner, where the count notices it.
    std::filesystem::path folder = base / "inner";
    std::filesystem::create_directories(folder);

    Bytes content = noiseBytes(5000, 3);
    PayloadParts parts;
    parts.headBlob = plainBlob({fileEntry("install.xml", "<x/>"), fileEntry("escape", content, "..\\..\\escaped.bin"),
                                fileEntry("slash", content, "../slashed.bin"), fileEntry("device", content, "CON"),
                                fileEntry("dots", content, "..")});
    parts.headCount = 5;
    TempFile archive("unpack.exe", installerFile(payload(parts)));
    DecompressManager manager;
    ASSERT_EQ(initCode(manager, archive.path(), ImageSize, 2), 0);

    RefString written;
    ErrorChain error;
    // The path in the entry is dropped and the file lands in the folder under its last part,
    // without an error.
    ASSERT_TRUE(manager.decompressFileToFolder(&error, "escape", folder.string().c_str(), &written)->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    EXPECT_EQ(readFile((folder / "escaped.bin").string()), content);
    EXPECT_TRUE(manager.decompressFileToFolder(&error, "slash", folder.string().c_str(), nullptr)->isEmpty());
    EXPECT_EQ(readFile((folder / "slashed.bin").string()), content);
    // For these two no usable name remains, so the request fails instead of inventing one.
    EXPECT_EQ(manager.decompressFileToFolder(&error, "device", folder.string().c_str(), nullptr)->code(),
              DecompressRefusedName);
    EXPECT_EQ(manager.decompressFileToFolder(&error, "dots", folder.string().c_str(), nullptr)->code(),
              DecompressRefusedName);
    EXPECT_EQ(manager.decompressFileToFolder(&error, "absent", folder.string().c_str(), nullptr)->code(),
              DecompressNotFound);

    // Nothing outside the folder, and nothing but the two files inside.
    size_t count = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(base)) {
        (void)item;
        ++count;
    }
    EXPECT_EQ(count, 3u);  // inner, escaped.bin, slashed.bin
}

namespace {

// Writes through PFileStream that stop after `allowed` bytes, as on a full
// disk: either with a system error or with a short count.
PFileStream::WriteFunction systemWrite = nullptr;
// Bytes that may still be written before the disk counts as full. The budget covers successive
// calls and must be set before each run.
int32_t allowed = 0;
// Chooses between the two ways a full disk can look: an error code from the system, or success
// with fewer bytes than asked for.
bool failWithError = true;

// Replaces the system's write function. It passes on as much as the budget allows: with 2500 left,
// a write of 5000 bytes stores 2500 and reports either code 28 or just the short count.
uint32_t fullDiskWrite(void* handle, const void* bytes, int32_t n, int32_t* written)
{
    const int32_t now = n < allowed ? n : allowed;
    uint32_t code = systemWrite(handle, bytes, now, written);
    // Subtracts what was really written. That is at most now, which is at most allowed, so the
    // budget does not fall below zero.
    allowed -= *written;
    // A real error of the system keeps its own code, and the made-up one is set only when the
    // write itself went well.
    if (code == 0 && *written < n && failWithError)
        code = 28;  // a disk-full code of the system (its text is not checked)
    return code;
}

}  // namespace

TEST(DecompressManager, FailedUnpackLeavesTheOldFile)
{
    PackTest::ScratchFolder scratch("payloadtest_replace");
    Bytes content = noiseBytes(5000, 4);
    PayloadParts parts;
    parts.headBlob = plainBlob({fileEntry("install.xml", "<x/>"), fileEntry("big", content, "big.bin")});
    parts.headCount = 2;
    TempFile archive("replace.exe", installerFile(payload(parts)));
    DecompressManager manager;
    ASSERT_EQ(initCode(manager, archive.path(), ImageSize, 2), 0);
    const std::string target = scratch.path("big.bin");
    const Bytes old = "the earlier version";

    // The budgets 0 and 2500 against a content of 5000 bytes make the write stop at the start or
    // in the middle.
    const struct {
        const char* what;
        int32_t allowed;
        bool withError;
    } failures[] = {{"error at once", 0, true}, {"error halfway", 2500, true}, {"short count halfway", 2500, false}};
    for (const auto& f : failures) {
        // Written before the failing function is installed, since the old file must be complete.
        // The temporary stream is closed at the end of the statement.
        std::ofstream(std::filesystem::u8path(target), std::ios::binary) << old;
        // The call returns the function used so far. It is kept because fullDiskWrite calls it,
        // and because it has to be put back below.
        systemWrite = PFileStream::SetWriteFunction(fullDiskWrite);
        allowed = f.allowed;
        failWithError = f.withError;
        ErrorChain error;
        manager.decompressFileToFolder(&error, "big", scratch.path().c_str(), nullptr);
        // Comes before the checks, so that a failing one cannot leave the exhausted budget in
        // force for the rest of the process.
        PFileStream::SetWriteFunction(systemWrite);
        // The short count must be reported as a file error as well, although the system call gave
        // code 0.
        EXPECT_EQ(error.code(), DecompressFileError) << f.what;
        // The old content survives even when half of the new one was written, so the target must
        // not be opened for writing before the new file is complete.
        EXPECT_EQ(readFile(target), old) << f.what;
        size_t count = 0;
        for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(scratch.path()))) {
            (void)item;
            ++count;
        }
        EXPECT_EQ(count, 1u) << f.what << ": the temporary file is removed";
    }

    // Without the fault the file is replaced whole.
    ErrorChain error;
    ASSERT_TRUE(manager.decompressFileToFolder(&error, "big", scratch.path().c_str(), nullptr)->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    // The same manager and target now succeed, which shows that the failed attempts left nothing
    // that blocks a later one.
    EXPECT_EQ(readFile(target), content);
}

TEST(DecompressManager, HelpersDirectly)
{
    ErrorChain error;
    PayloadEntryArray entries;
    EXPECT_EQ(DecompressHelpers::readCompressHeaders(&error, nullptr, 0, &entries)->code(), DecompressInvalid);
    EXPECT_STREQ(error.head()->message, "No supplied data buffer!");
    // A blob with nothing but the end record is valid and gives no entries.
    Bytes endOnly = endRecord();
    EXPECT_TRUE(DecompressHelpers::readCompressHeaders(&error, reinterpret_cast<const uint8_t*>(endOnly.data()),
                                                       static_cast<int64_t>(endOnly.size()), &entries)
                    ->isEmpty());
    EXPECT_EQ(entries.count, 0);
    // 615 bytes are too few for a record at offset 0. It must be reported before the record is
    // read, since the bytes behind the buffer do not belong to it.
    EXPECT_EQ(
        DecompressHelpers::readCompressHeaders(&error, reinterpret_cast<const uint8_t*>(endOnly.data()), 615, &entries)
            ->code(),
        -4);
    EXPECT_STREQ(error.head()->message, "Buffer overflow (size: 615, offset: 0)!");

    Bytes stream = zlibCompress("hello");
    uint8_t out[16];
    // length works both ways: it goes in as the room in the output buffer, 16, and comes back as
    // the number of bytes produced, 5.
    int64_t length = sizeof(out);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(stream.data());
    EXPECT_TRUE(
        DecompressHelpers::zlibDecompress(&error, out, &length, src, static_cast<int64_t>(stream.size()))->isEmpty());
    EXPECT_EQ(length, 5);
    // Room for three of the five bytes: zlib's own code comes back, not a shortened result
    // reported as success.
    length = 3;
    EXPECT_EQ(DecompressHelpers::zlibDecompress(&error, out, &length, src, static_cast<int64_t>(stream.size()))->code(),
              Z_BUF_ERROR);
    // Zero and negative sizes are refused, and so is 2^32, which does not fit zlib's 32-bit count
    // of input bytes and would be cut to 0.
    for (int64_t bad : {int64_t(0), int64_t(-1), int64_t(0x100000000LL)}) {
        // Set again for each call, because length is an output too and a failed call may have
        // changed it.
        length = sizeof(out);
        EXPECT_EQ(DecompressHelpers::zlibDecompress(&error, out, &length, src, bad)->code(), DecompressInvalid) << bad;
    }
    // A null source with a plausible size of 5 is refused before zlib is called, with the same
    // code as a bad size.
    EXPECT_EQ(DecompressHelpers::zlibDecompress(&error, out, &length, nullptr, 5)->code(), DecompressInvalid);
    EXPECT_STREQ(error.head()->message, "Invalid input parameters for zlib decompression!");
}
