/*
 * Packs small installers from made-up images and reads them back with the installer's own reader,
 * so that writer and reader are held to the same format. Most tests start from a minimal valid
 * request in a scratch folder, change it, pack it, and then look at the raw bytes, the unpacked
 * entries or the error text. Refusals are recognised by a fragment of their message, so rewording
 * an error in the packer can break a test here. Offsets in the output are counted from the payload
 * offset, which equals the length of the image.
 */
#include "tools/packer/PayloadWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "payload/CommandLineOverride.h"
#include "payload/DecompressManager.h"
#include "payload/InstallerChecksum.h"
#include "payload/PayloadFormat.h"
#include "tests/payload/PackTestSupport.h"

using namespace PayloadWriter;
using namespace PackTest;

namespace {

std::string chainText(const ErrorChain& e)
{
    return ErrorChain::toString(&e).textOrEmpty();
}

// Unpacks an alias with the installer's reader.
Bytes unpack(DecompressManager& manager, const std::string& alias)
{
    char* buffer = nullptr;
    int64_t size = 0;
    ErrorChain error;
    // The error check does not stop the test. After a failure, or when the reader hands back no
    // buffer, the caller gets empty bytes and its own comparison reports the mismatch.
    manager.decompressFile(&error, alias.c_str(), &buffer, &size, nullptr);
    EXPECT_TRUE(error.isEmpty()) << alias << ": " << chainText(error);
    Bytes out;
    if (buffer) out.assign(buffer, buffer + size);
    memFree(buffer);
    return out;
}

class PayloadWriterTest : public ::testing::Test {
protected:
    PayloadWriterTest() : scratch("payloadwriter") {}

    // Gives the smallest request the tests build on: the image plus a head blob holding just the
    // script. The files are written again on each call, so an earlier test step cannot leave a
    // changed image.exe behind.
    PackSpec baseSpec(const FakeImage& image)
    {
        PackSpec spec;
        spec.imagePath = scratch.write("image.exe", image.bytes);
        spec.payload.head.entries.push_back(
            EntrySpec::file(scratch.write("src/install.xml", "<QuerlGroupInstallation/>"), ScriptAlias));
        return spec;
    }

    // Expects the pack to be refused without leaving an output file, and returns the message for
    // the caller to match. The output name is the same for each call, so a pack that wrongly
    // succeeds also makes later calls in the same test report an existing file.
    std::string packFails(const PackSpec& spec)
    {
        std::string error;
        std::string out = scratch.path("refused.exe");
        EXPECT_FALSE(packInstaller(spec, out, nullptr, &error));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out))) << error;
        return error;
    }

    ScratchFolder scratch;
};

}  // namespace

TEST_F(PayloadWriterTest, PackedEntriesReadBackThroughTheInstallersReader)
{
    const Bytes splash = randomBytes(70000, 1);
    const Bytes product = textBytes(300000);
    const Bytes noise = randomBytes(150000, 2);
    // Both storage modes run through the same checks. The output names differ, so the second round
    // does not overwrite the first installer.
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "plain");
        FakeImage image = fakeImage();
        PackSpec spec = baseSpec(image);
        // No alias is given, so the entry goes by the base name of the file and is read back below
        // as "splash.png".
        spec.payload.head.entries.push_back(EntrySpec::file(scratch.write("src/splash.png", splash)));
        spec.payload.head.solid = solid;
        spec.payload.data.solid = solid;
        // Product and noise hold 450000 bytes together, nearly seven times this chunk size, and
        // the noise hardly compresses, so the solid stream cannot fit into one chunk.
        spec.payload.data.chunkSize = 65536;  // several chunks
        spec.payload.data.entries.push_back(
            EntrySpec::file(scratch.write("src/deep/dir/product.txt", product), "bin\\product"));
        spec.payload.data.entries.push_back(EntrySpec::memory("noise", noise, "noise.dat"));
        spec.payload.data.entries.push_back(EntrySpec::link("copy-of-product", "bin\\product"));
        // A link may point to another link: this one leads through "copy-of-product" to
        // "bin\product".
        spec.payload.data.entries.push_back(EntrySpec::link("copy-of-copy", "copy-of-product"));
        // A solid blob refuses empty files, so this entry exists in the plain round only. That is
        // why the data entry count below is 5 for plain and 4 for solid.
        if (!solid) spec.payload.data.entries.push_back(EntrySpec::memory("empty", Bytes(), "empty.txt"));

        std::string out = scratch.path(solid ? "solid.exe" : "plain.exe");
        PackResult result;
        std::string error;
        ASSERT_TRUE(packInstaller(spec, out, &result, &error)) << error;
        Bytes file = readAll(out);
        ASSERT_EQ(size_t(result.installerSize), file.size());

        // The marker holds P = the image's length; the image is otherwise unchanged.
        EXPECT_EQ(int64_t(image.bytes.size()), result.payloadOffset);
        EXPECT_EQ(uint32_t(image.bytes.size()), u32At(file, image.markerAt));
        // The marker has 20 bytes. The offset takes the first four, and the other 16 must still be
        // those of the image.
        EXPECT_EQ(0, std::memcmp(file.data() + image.markerAt + 4, image.bytes.data() + image.markerAt + 4, 16));
        // This request has no override rules, so the 4096-byte block has to come through
        // unchanged.
        EXPECT_EQ(0, std::memcmp(file.data() + image.blockAt, image.bytes.data() + image.blockAt, 4096));
        // The trailer: "MD5SUM: " and the digest of everything before it.
        EXPECT_EQ(0, std::memcmp(file.data() + file.size() - 24, ChecksumMarkerFull, 8));
        EXPECT_TRUE(verifyInstallerChecksum(out.c_str()));

        // The payload header and, solid, a stream of several chunks.
        PayloadHeader header;
        // The header is copied out because its place in the byte buffer need not be aligned for
        // the struct.
        std::memcpy(&header, file.data() + result.payloadOffset, sizeof(header));
        EXPECT_EQ(PayloadFlagHeadBlob, header.flags);
        EXPECT_EQ(2u, header.headEntryCount);
        // Links count as entries of their own: two files and two links make 4, and the empty file
        // makes 5.
        EXPECT_EQ(solid ? 4u : 5u, header.dataEntryCount);
        EXPECT_EQ(0, header.installationsOffset);
        // The parts must join without a gap: 72 header bytes, the stored head blob, the stored
        // data blob, then the 24-byte trailer made of an 8-byte text and a 16-byte digest.
        EXPECT_EQ(file.size() - 24, size_t(result.payloadOffset + 72 + header.headStoredSize + header.dataStoredSize));
        if (solid) {
            // The solid stream's own header is the first thing in the data blob, directly behind
            // the head blob.
            SolidStreamHeader stream;
            std::memcpy(&stream, file.data() + result.payloadOffset + 72 + header.headStoredSize, sizeof(stream));
            EXPECT_EQ(0, std::memcmp(stream.text, SolidStreamText, 8));
            EXPECT_GT(stream.chunkCount, 3u);
        }

        DecompressManager manager;
        ErrorChain chain;
        // Loading happens in two steps. This one names the file and the offset and loads the head
        // blob alone.
        ASSERT_TRUE(manager.init(&chain, out.c_str(), result.payloadOffset, DecompressManager::PartHead)->isEmpty())
            << chainText(chain);
        EXPECT_FALSE(manager.hasAlias("noise"));  // the data blob is loaded later
        // The second step passes no file and an offset of -1, so it depends on the first call
        // having opened the installer.
        ASSERT_TRUE(
            manager.init(&chain, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations)
                ->isEmpty())
            << chainText(chain);
        EXPECT_EQ(solid ? 1 : 0, manager.dataTable().solid);
        EXPECT_EQ(readAll(scratch.path("src/install.xml")), unpack(manager, ScriptAlias));
        EXPECT_EQ(splash, unpack(manager, "splash.png"));
        EXPECT_EQ(product, unpack(manager, "bin\\product"));
        EXPECT_EQ(noise, unpack(manager, "noise"));
        // In the solid round this goes back to the first listed data file after the second was
        // read, so the reader must cope with requests out of stream order.
        EXPECT_EQ(product, unpack(manager, "copy-of-copy"));
        if (!solid) {
            EXPECT_TRUE(unpack(manager, "empty").empty());
        }

        // The recorded source name is the file's base name, and it is the
        // name the installer writes.
        PayloadEntry entry;
        // The source file was in src/deep/dir and its alias has a folder too, yet the recorded
        // name carries neither.
        ASSERT_TRUE(manager.getFileInfo(&chain, &entry, "bin\\product")->isEmpty());
        EXPECT_STREQ("product.txt", entry.header.sourceName);
        std::string folder = scratch.path(solid ? "unpacked-solid" : "unpacked-plain");
        std::filesystem::create_directories(std::filesystem::u8path(folder));
        // A link has no file name of its own: extracting "copy-of-product" writes product.txt, the
        // name of the entry it leads to.
        ASSERT_TRUE(manager.decompressFileToFolder(&chain, "copy-of-product", folder.c_str(), nullptr)->isEmpty())
            << chainText(chain);
        EXPECT_EQ(product, readAll(folder + "/product.txt"));

        // A flipped byte anywhere fails the installer's checksum.
        Bytes damaged = file;
        // Flipping one bit with XOR changes the byte whatever its value was, so the damaged copy
        // is sure to differ from the file.
        damaged[damaged.size() / 2] ^= 0x10;
        std::string damagedPath = scratch.path("damaged.exe");
        writeAll(damagedPath, damaged);
        EXPECT_FALSE(verifyInstallerChecksum(damagedPath.c_str()));
    }
}

TEST_F(PayloadWriterTest, EmbeddedInstallationsAreCompletePayloadsOfTheirOwn)
{
    // Builds a payload whose script text is its own name and whose data file is the name plus
    // ".bin". A test can then tell from the content which payload it has opened.
    auto nestedPayload = [&](const std::string& name, const Bytes& content) {
        auto p = std::make_shared<PayloadSpec>();
        p->head.entries.push_back(EntrySpec::memory(ScriptAlias, Bytes(name.begin(), name.end()), "install.xml"));
        p->data.entries.push_back(EntrySpec::memory(name + ".bin", content));
        return p;
    };
    FakeImage image = fakeImage();
    PackSpec spec = baseSpec(image);
    spec.payload.data.entries.push_back(EntrySpec::memory("main.bin", textBytes(5000)));
    std::shared_ptr<PayloadSpec> outer = nestedPayload("outer", randomBytes(3000, 3));
    // The inner payload is attached before the outer one is handed to the request, which gives two
    // levels of nesting.
    outer->installations.push_back({"inner", nestedPayload("inner", textBytes(9000))});
    spec.payload.installations.push_back({"redist", nestedPayload("redist", randomBytes(4000, 4))});
    spec.payload.installations.push_back({"outer", outer});

    std::string out = scratch.path("embedded.exe");
    PackResult result;
    std::string error;
    ASSERT_TRUE(packInstaller(spec, out, &result, &error)) << error;

    DecompressManager manager;
    ErrorChain chain;
    ASSERT_TRUE(manager.init(&chain, out.c_str(), result.payloadOffset, DecompressManager::PartHead)->isEmpty());
    ASSERT_TRUE(manager.init(&chain, nullptr, -1, DecompressManager::PartData | DecompressManager::PartInstallations)
                    ->isEmpty())
        << chainText(chain);
    EXPECT_TRUE(manager.hasInstallation("redist"));
    EXPECT_TRUE(manager.hasInstallation("outer"));
    EXPECT_FALSE(manager.hasInstallation("inner"));  // only inside "outer"

    // The engine opens an embedded payload at P + installations offset + the
    // table header + its offset in the table data.
    InstallationRecord record;
    int64_t size = 0;
    const uint8_t* data = nullptr;
    // The record's offset counts from the start of the table data, not from the start of the file,
    // and so has to be added up below.
    ASSERT_TRUE(manager.extractInstallationFile(&chain, "outer", &size, &data, &record)->isEmpty());
    int64_t nestedAt = result.payloadOffset + manager.getHeader().installationsOffset +
        int64_t(sizeof(InstallationsTableHeader)) + record.payloadOffset;
    DecompressManager nested;
    ASSERT_TRUE(
        nested
            .init(&chain, out.c_str(), nestedAt,
                  DecompressManager::PartHead | DecompressManager::PartData | DecompressManager::PartInstallations)
            ->isEmpty())
        << chainText(chain);
    // The script alias exists in the main payload as well. Reading the text "outer" proves that
    // the nested reader did not fall back to the main one.
    EXPECT_EQ(Bytes({'o', 'u', 't', 'e', 'r'}), unpack(nested, ScriptAlias));
    EXPECT_TRUE(nested.hasAlias("outer.bin"));
    EXPECT_FALSE(nested.hasAlias("main.bin"));
    EXPECT_TRUE(nested.hasInstallation("inner"));
    // The extracted bytes begin with a payload's control word, so the data pointer addresses the
    // embedded payload itself and not its table record.
    EXPECT_EQ(0, std::memcmp(data, &PayloadControlWord1, 4));

    ListedPayload listed;
    ASSERT_TRUE(readPayload(out, result.payloadOffset, true, &listed, &error)) << error;
    // The listing keeps the order of the request: index 0 is "redist" and index 1 is "outer".
    ASSERT_EQ(2u, listed.installations.size());
    ASSERT_EQ(1u, listed.installations[1].installations.size());
    // Entries are listed with the head blob first, so index 0 is the script and index 1 is the
    // data file.
    EXPECT_EQ("inner.bin", listed.installations[1].installations[0].entries[1].alias);
}

TEST_F(PayloadWriterTest, OverrideRulesLandInTheImageBlockAsTheInstallerReadsThem)
{
    FakeImage image = fakeImage();
    PackSpec spec = baseSpec(image);
    // The value contains a second equals sign. An entry is split at its first one, so
    // "VARIABLE_Dir=C:\a=b" must come back with the value "C:\a=b".
    spec.overrides.push_back({{"gui=0", "child"}, {"quiet=1", "VARIABLE_Dir=C:\\a=b"}});
    // A rule may have no conditions, but it needs at least one implied entry.
    spec.overrides.push_back({{}, {"debug=3"}});
    std::string out = scratch.path("overrides.exe");
    PackResult result;
    std::string error;
    ASSERT_TRUE(packInstaller(spec, out, &result, &error)) << error;
    // A warning does not stop the pack: the rule is still written and is counted among the two
    // read back below.
    ASSERT_EQ(1u, result.warnings.size());  // the implied debug has no effect
    EXPECT_NE(std::string::npos, result.warnings[0].find("debug"));

    Bytes file = readAll(out);
    const uint8_t* block = file.data() + image.blockAt;
    EXPECT_EQ(0, std::memcmp(block, "ICO1", 4));
    CommandLineOverride reader;
    ErrorChain chain;
    ASSERT_TRUE(reader.readOverrides(&chain, block, CommandLineOverrideBlockSize)->isEmpty()) << chainText(chain);
    ASSERT_EQ(2, reader.overrides.count);
    EXPECT_STREQ("child", reader.overrides[0].conditions[1].name);
    // An entry without an equals sign is read as a null value, which differs from an empty one.
    EXPECT_EQ(nullptr, reader.overrides[0].conditions[1].value);
    EXPECT_STREQ("C:\\a=b", reader.overrides[0].implications[1].value);
    EXPECT_EQ(0, reader.overrides[1].conditions.count);
    // The end text is untouched behind the block.
    EXPECT_EQ(0, std::memcmp(file.data() + image.blockAt + 4096, image.bytes.data() + image.blockAt + 4096, 34));

    // A packed image cannot be packed again.
    spec.imagePath = out;
    EXPECT_NE(std::string::npos, packFails(spec).find("already packed"));
}

TEST_F(PayloadWriterTest, RefusesRulesTheBlockCannotHold)
{
    struct Case {
        const char* what;
        std::vector<OverrideRule> rules;
        const char* message;
    };
    // One rule more than the limit of 32. The rule itself is valid, so only the count can be the
    // reason for the refusal.
    std::vector<OverrideRule> many(33, OverrideRule{{}, {"auto"}});
    // Each row breaks one rule and is valid otherwise. The text with the zero byte is built with
    // an explicit length of 3, as it would end after "a" without it. The two names in the last row
    // have 3000 and 1200 characters, which is more than 4096 before any overhead.
    const Case cases[] = {
        {"no rule", {}, "between 1 and 32"},
        {"33 rules", many, "between 1 and 32"},
        {"33 conditions", {{std::vector<std::string>(33, "a"), {"auto"}}}, "at most 32 conditions"},
        {"no implication", {{{"a"}, {}}}, "1 to 32 implied"},
        {"33 implications", {{{}, std::vector<std::string>(33, "a")}}, "1 to 32 implied"},
        {"empty entry", {{{""}, {"auto"}}}, "is not \"name\""},
        {"empty name", {{{}, {"=1"}}}, "is not \"name\""},
        {"leading dash", {{{}, {"-auto"}}}, "without its leading"},
        {"NUL inside", {{{}, {std::string("a\0b", 3)}}}, "is not \"name\""},
        {"too big", {{{std::string(3000, 'a')}, {std::string(1200, 'b')}}}, "the override block holds 4096"},
    };
    // The encoder is called directly, without an image or a file, so these cases test the limits
    // of the block alone.
    for (const Case& c : cases) {
        uint8_t block[4096];
        std::string error;
        EXPECT_FALSE(encodeOverrideBlock(c.rules, block, nullptr, &error)) << c.what;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
    }
    // The largest record that fits.
    uint8_t block[4096];
    std::string error;
    // The sum comes to exactly 4096: 16 fixed bytes, 4077 characters, their closing zero, "b" and
    // its closing zero. So "b" lands at 16 + 4077 + 1 = 4094 and the last zero at 4095. One more
    // character would not fit.
    EXPECT_TRUE(encodeOverrideBlock({{{std::string(4096 - 16 - 3, 'a')}, {"b"}}}, block, nullptr, &error)) << error;
    EXPECT_EQ('b', block[4094]);
    EXPECT_EQ(0, block[4095]);
}

namespace {

// What a refused pack changes in a good request, and what the refusal says.
struct RefusalCase {
    const char* what;
    // Applied to a fresh valid request, so that the change is the sole reason for the refusal.
    std::function<void(PackSpec&)> change;
    const char* message;
};

// The image as a signed PE image: a certificate table in the data
// directories.
Bytes signedCopy(Bytes signedImage)
{
    // The parameter is a copy, so the caller's image stays unsigned. The highest byte written
    // below is at 303, and the image must be longer than that.
    signedImage[0] = 'M';
    signedImage[1] = 'Z';
    // The field at 0x3c of the DOS header holds the position of the PE signature.
    uint32_t peAt = 0x80;
    std::memcpy(&signedImage[0x3c], &peAt, 4);
    std::memcpy(&signedImage[peAt], "PE\0\0", 4);
    // 0x20b marks a 64-bit optional header, which begins 24 bytes after the PE signature: 4 for
    // the signature and 20 for the file header. The magic decides where the data directories are.
    uint16_t magic = 0x20b;
    std::memcpy(&signedImage[peAt + 24], &magic, 2);
    uint32_t directories = 16, certificateSize = 2048;
    std::memcpy(&signedImage[peAt + 24 + 108], &directories, 4);
    // In the 64-bit layout the directories start at 112 and take 8 bytes each. The certificate
    // table has index 4, and its size follows its 4-byte position. A size other than zero is what
    // marks the image as signed.
    std::memcpy(&signedImage[peAt + 24 + 112 + 4 * 8 + 4], &certificateSize, 4);
    return signedImage;
}

}  // namespace

TEST_F(PayloadWriterTest, RefusesWhatTheFormatOrTheInstallerCannotHold)
{
    FakeImage image = fakeImage();
    const std::string product = scratch.write("src/product.bin", textBytes(1000));
    Bytes twoMarkers = image.bytes;
    append(twoMarkers, markerText().data(), PayloadOffsetMarkerSize);
    Bytes noMarker = image.bytes;
    // Byte 10 lies behind the four bytes a pack overwrites, so the marker text is broken rather
    // than patched.
    noMarker[image.markerAt + 10] = 'X';
    Bytes noBlock = fakeImage(false).bytes;
    Bytes filledBlock = image.bytes;
    // The same four bytes open a block that holds rules, so this image looks as if it had been
    // packed with overrides.
    std::memcpy(filledBlock.data() + image.blockAt, "ICO1", 4);
    Bytes dirtyBlock = image.bytes;
    // A single changed byte behind the start of the block, which shows that more than its opening
    // bytes are compared.
    dirtyBlock[image.blockAt + 100] = 1;
    Bytes tiny = fakeImage(false, 10).bytes;
    const Bytes signedImage = signedCopy(image.bytes);

    // The file is written at once, while the returned function merely sets the path. It holds the
    // path by value because it runs after this helper has returned.
    auto imageOf = [&](const Bytes& bytes, const char* name) {
        std::string path = scratch.write(name, bytes);
        return [path](PackSpec& s) { s.imagePath = path; };
    };
    // Adds a valid rule after the inner change, so that the pack has to use the override block.
    auto withOverride = [](std::function<void(PackSpec&)> f) {
        return [f](PackSpec& s) {
            f(s);
            s.overrides.push_back({{}, {"auto"}});
        };
    };
    auto data = [](EntrySpec e) { return [e](PackSpec& s) { s.payload.data.entries.push_back(e); }; };

    // Lengths are tried one byte above their limit: 276 for 275, 300 for 299 and 260 for 259. The
    // size limit is reached by lowering it to 9000 bytes instead of writing a huge file, though
    // the message still speaks of 2 GiB.
    const RefusalCase cases[] = {
        {"marker twice", imageOf(twoMarkers, "two.exe"), "occurs 2 times"},
        {"no marker", imageOf(noMarker, "none.exe"), "no payload offset marker"},
        {"signed image", imageOf(signedImage, "signed.exe"), "signed"},
        {"filled override block", imageOf(filledBlock, "filled.exe"), "already packed"},
        {"override block not pristine", withOverride(imageOf(dirtyBlock, "dirty.exe")), "initial state"},
        {"overrides without a block", withOverride(imageOf(noBlock, "noblock.exe")), "no command-line override block"},
        {"no install.xml", [](PackSpec& s) { s.payload.head.entries.clear(); }, "no install.xml"},
        {"alias of 276 bytes", data(EntrySpec::file(product, std::string(276, 'a'))), "longer than 275"},
        {"empty alias", data(EntrySpec::memory("", Bytes{1})), "empty alias"},
        {"alias twice",
         [&](PackSpec& s) {
             s.payload.data.entries.push_back(EntrySpec::file(product, "x"));
             s.payload.data.entries.push_back(EntrySpec::file(product, "x"));
         },
         "given twice"},
        {"alias in both blobs", data(EntrySpec::file(product, ScriptAlias)), "in the head and in the data blob"},
        {"device name", data(EntrySpec::memory("a", Bytes{1}, "CON.txt")), "cannot write a file named"},
        {"dot dot", data(EntrySpec::memory("a", Bytes{1}, "..")), "cannot write a file named"},
        {"trailing dot", data(EntrySpec::memory("a", Bytes{1}, "name.")), "cannot write a file named"},
        {"source name of 300 bytes", data(EntrySpec::memory("a", Bytes{1}, std::string(300, 'n'))), "longer than 299"},
        {"link to nothing", data(EntrySpec::link("a", "missing")), "is not in the data blob"},
        {"link cycle",
         [](PackSpec& s) {
             // Both targets exist in the data blob, so the missing-target check cannot catch this
             // pair; the links have to be followed.
             s.payload.data.entries.push_back(EntrySpec::link("a", "b"));
             s.payload.data.entries.push_back(EntrySpec::link("b", "a"));
         },
         "cycle"},
        {"link across blobs", data(EntrySpec::link("a", ScriptAlias)), "is not in the data blob"},
        {"empty file in a solid blob",
         [](PackSpec& s) {
             s.payload.data.solid = true;
             s.payload.data.entries.push_back(EntrySpec::memory("empty", Bytes()));
         },
         "empty file cannot be stored in a solid blob"},
        {"missing file", data(EntrySpec::file("no-such-file.bin")), "no such file"},
        {"installation alias of 260 bytes",
         [](PackSpec& s) {
             auto p = std::make_shared<PayloadSpec>();
             p->head.entries.push_back(EntrySpec::memory(ScriptAlias, Bytes{'x'}));
             s.payload.installations.push_back({std::string(260, 'i'), p});
         },
         "longer than 259"},
        {"installation without install.xml",
         [](PackSpec& s) {
             // The embedded payload is empty: an installation needs its own script, even though
             // the main payload has one.
             s.payload.installations.push_back({"i", std::make_shared<PayloadSpec>()});
         },
         "no install.xml"},
        {"2 GiB", [](PackSpec& s) { s.maxInstallerSize = 9000; }, "2 GiB"},
        {"v2 digest on a tiny image",
         [&](PackSpec& s) {
             // This case needs two changes, so the function that imageOf returns is called on the
             // spot.
             imageOf(tiny, "tiny.exe")(s);
             s.digest = DigestKind::Signed;
         },
         "too small for the v2 digest"},
    };
    for (const RefusalCase& c : cases) {
        PackSpec spec = baseSpec(image);
        c.change(spec);
        std::string error = packFails(spec);
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
    }

    // Kept out of the table because packFails picks its own output path and demands that no file
    // is there, while here the output is the image itself.
    PackSpec overwrite = baseSpec(image);
    std::string error;
    EXPECT_FALSE(packInstaller(overwrite, overwrite.imagePath, nullptr, &error));
    EXPECT_NE(std::string::npos, error.find("overwrite the image")) << error;
}

TEST_F(PayloadWriterTest, FailedCheckKeepsTheEarlierInstaller)
{
    FakeImage image = fakeImage();
    PackSpec spec = baseSpec(image);
    std::string out = scratch.path("product-setup.exe");
    std::string error;
    ASSERT_TRUE(packInstaller(spec, out, nullptr, &error)) << error;
    // Kept in memory, since the packs below use the same output path.
    const Bytes earlier = readAll(out);

    // A second build whose check fails: the message says nothing was
    // written, and nothing was: the earlier installer is still there.
    spec.payload.data.entries.push_back(EntrySpec::memory("more", textBytes(1000), "more.txt"));
    // The check is global state. The earlier one is kept and must be put back, or later packs in
    // this program would be refused too.
    InstallerCheck previous =
        setInstallerCheck([](const std::string&, int64_t, const PayloadSummary&, int, std::string* why) {
            *why = "refused by the test";
            return false;
        });
    // This check does not end the test on failure, so the restoring call after it is reached.
    EXPECT_FALSE(packInstaller(spec, out, nullptr, &error));
    setInstallerCheck(previous);
    EXPECT_NE(std::string::npos, error.find("fails its check, nothing was written: refused by the test")) << error;
    EXPECT_EQ(earlier, readAll(out));
    // The refused build must not leave a temporary file beside the installer either.
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::u8path(scratch.path())))
        EXPECT_EQ(std::string::npos, item.path().filename().u8string().find(".tmp")) << item.path().u8string();

    // With its check passing the new build replaces the old one.
    ASSERT_TRUE(packInstaller(spec, out, nullptr, &error)) << error;
    // The new build carries one more entry, so equal bytes would mean that the old file was still
    // in place.
    EXPECT_NE(earlier, readAll(out));
    ListedPayload listed;
    // No result was requested from the pack, so the payload offset is taken from the image's
    // length.
    ASSERT_TRUE(readPayload(out, int64_t(image.bytes.size()), true, &listed, &error)) << error;
}

TEST_F(PayloadWriterTest, SignedDigestLeavesTheFirst5000BytesUncovered)
{
    FakeImage image = fakeImage();
    PackSpec spec = baseSpec(image);
    spec.digest = DigestKind::Signed;
    std::string out = scratch.path("v2.exe");
    std::string error;
    ASSERT_TRUE(packInstaller(spec, out, nullptr, &error)) << error;
    Bytes file = readAll(out);
    // This trailer is 23 bytes long: a 7-byte text and the 16-byte digest.
    EXPECT_EQ(0, std::memcmp(file.data() + file.size() - 23, ChecksumMarkerSigned, 7));
    std::string kind;
    int64_t at = -1;
    ASSERT_TRUE(findTrailer(out, &kind, &at, &error));
    EXPECT_EQ("v2sum", kind);
    // The reported position is where the trailer's text starts, not its digest.
    EXPECT_EQ(int64_t(file.size()) - 23, at);

    // A signature table may follow; changes below offset 5000 are not covered.
    Bytes signedFile = file;
    // With these 4000 bytes behind it the trailer is no longer at the end of the file, so the
    // reader has to search for it.
    Bytes signature = randomBytes(4000, 9);
    append(signedFile, signature.data(), signature.size());
    signedFile[100] ^= 1;
    writeAll(out, signedFile);
    EXPECT_TRUE(verifyInstallerChecksum(out.c_str()));
    // Offsets count from zero, so byte 5000 is the first one covered. The change at byte 100 is
    // still there and passed the check before, which leaves this byte as the cause of the failure.
    signedFile[5000] ^= 1;
    writeAll(out, signedFile);
    EXPECT_FALSE(verifyInstallerChecksum(out.c_str()));
}
