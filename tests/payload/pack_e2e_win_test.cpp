// End to end: the packer (installer-pack.exe) packs the test program
// (payload-teststub.exe) and the packed program opens its own payload
// through its offset marker, verifies its checksum, applies its override
// block and unpacks files byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload/CommandLineOverride.h"
#include "tests/payload/PackTestSupport.h"
#include "tests/support/RunProgram_win.h"

using namespace PackTest;

namespace {

using testrun::programPath;
using testrun::Result;

// A program that cannot be started is reported here, but the result is still returned, so callers
// also check the exit code before they rely on the output.
Result runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& logPath)
{
    Result result = testrun::run(program, args, logPath);
    EXPECT_TRUE(result.started) << program << " (" << GetLastError() << ")";
    return result;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Counts in raw bytes, so zero bytes in a program file do not end the search. It goes on one byte
// after each hit and therefore counts overlapping matches too.
size_t occurrences(const Bytes& haystack, const std::string& needle)
{
    size_t n = 0;
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    while (it != haystack.end()) {
        ++n;
        it = std::search(it + 1, haystack.end(), needle.begin(), needle.end());
    }
    return n;
}

// Each test gets its own scratch folder and the paths of both programs. The packer and the stub
// write to separate logs in that folder.
class PackEndToEnd : public ::testing::Test {
protected:
    PackEndToEnd() : scratch("pack-e2e"), packer(programPath(PACKER_EXE)), stub(programPath(STUB_EXE)) {}

    // Runs the packer with any of its commands, not just "pack": the first argument chooses, as in
    // the "verify" call below.
    Result pack(const std::vector<std::string>& args) { return runProgram(packer, args, scratch.path("packer.log")); }
    Result start(const std::string& program, const std::vector<std::string>& args)
    {
        return runProgram(program, args, scratch.path("stub.log"));
    }

    ScratchFolder scratch;
    std::string packer;
    std::string stub;
};

}  // namespace

TEST_F(PackEndToEnd, TheStubCarriesEachFieldOnce)
{
    Bytes image = readAll(stub);
    ASSERT_FALSE(image.empty()) << stub;
    Bytes marker = markerText();
    // One character more than the text for the terminating zero, which the conversion to
    // std::string in the count below depends on.
    char startText[CommandLineOverrideStartLength + 1];
    char endText[CommandLineOverrideEndLength + 1];
    composeCommandLineOverrideStartText(startText);
    composeCommandLineOverrideEndText(endText);
    // The fields are recognised by these texts, so a second copy anywhere in the program would
    // leave open which one is meant, and none would leave nothing to fill in.
    EXPECT_EQ(1u, occurrences(image, std::string(marker.begin(), marker.end())));
    EXPECT_EQ(1u, occurrences(image, startText));
    EXPECT_EQ(1u, occurrences(image, endText));

    // Not packed: no payload.
    Result r = start(stub, {});
    // The stub's exit codes tell the cases apart: 2 for no payload, 3 for a checksum that does not
    // match, 0 for success.
    EXPECT_EQ(2u, r.code) << r.output;
    EXPECT_TRUE(contains(r.output, "no payload is attached")) << r.output;
}

TEST_F(PackEndToEnd, PackedStubVerifiesAndUnpacksItsOwnPayload)
{
    // Random bytes hardly compress and text does, so both kinds of data make the round trip.
    const Bytes product = randomBytes(200000, 11);
    const Bytes notes = textBytes(50000);
    std::string script = scratch.write("in/install.xml", "<QuerlGroupInstallation>e2e</QuerlGroupInstallation>");
    std::string productPath = scratch.write("in/product.bin", product);
    std::string notesPath = scratch.write("in/notes.txt", notes);

    struct Variant {
        const char* name;
        std::vector<std::string> extra;
    };
    // The same checks run on separately packed data with the default digest and on solid data with
    // the v2 digest. The chunk size of 65536 is well below the 200000 bytes of product.bin, so
    // that file cannot fit in one chunk.
    const Variant variants[] = {
        {"plain-md5", {}},
        {"solid-v2", {"--solid-data", "--chunk-size", "65536", "--digest", "v2"}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::string packed = scratch.path(std::string(v.name) + ".exe");
        // The notes get an alias unlike their file name, copy.bin is a second alias for the data
        // of product.bin, and the override sets gui=0 and quiet=1 only if "child" is given.
        std::vector<std::string> args = {"pack",
                                         "--image",
                                         stub,
                                         "--script",
                                         script,
                                         "--data",
                                         productPath,
                                         "--data",
                                         notesPath + "=docs\\notes",
                                         "--link",
                                         "copy.bin=product.bin",
                                         "--override",
                                         "child=>gui=0,quiet=1",
                                         "--no-script-check",
                                         "-o",
                                         packed};
        args.insert(args.end(), v.extra.begin(), v.extra.end());
        Result r = pack(args);
        ASSERT_EQ(0u, r.code) << r.output;
        EXPECT_TRUE(contains(r.output, "; checked")) << r.output;

        std::string folder = scratch.path(std::string("out-") + v.name);
        std::filesystem::create_directories(std::filesystem::u8path(folder));
        // The folder has to exist before this run. "-child" meets the condition of the override;
        // install.xml is not asked for by name but is expected in the folder as well.
        r = start(packed, {"-out=" + folder, "-extract=product.bin", "-extract=docs\\notes", "-child"});
        ASSERT_EQ(0u, r.code) << r.output;
        EXPECT_TRUE(contains(r.output, "checksum ok\n")) << r.output;
        // Head first, then the data in the order of the packer's arguments, with the link last.
        EXPECT_TRUE(contains(r.output,
                             "alias head install.xml\nalias data product.bin\nalias data docs\\notes\n"
                             "alias data copy.bin\n"))
            << r.output;
        EXPECT_TRUE(contains(r.output, "options gui=0 quiet=1 auto=0 child=1\n")) << r.output;
        EXPECT_EQ(readAll(script), readAll(folder + "\\install.xml"));
        EXPECT_EQ(product, readAll(folder + "\\product.bin"));
        EXPECT_EQ(notes, readAll(folder + "\\notes.txt"));  // written under its source name

        // Without the condition the override does not apply.
        r = start(packed, {});
        // The same file now shows gui=1 and quiet=0, so the override is decided at each start and
        // not fixed by packing.
        EXPECT_EQ(0u, r.code) << r.output;
        EXPECT_TRUE(contains(r.output, "options gui=1 quiet=0 auto=0 child=0\n")) << r.output;

        // The packer lists what it wrote, through the installer's reader.
        // (The stub is no installer: its script names none of the files.)
        r = pack({"verify", packed, "--no-script-check"});
        EXPECT_EQ(0u, r.code) << r.output;
        EXPECT_TRUE(contains(r.output, "data\tproduct.bin\tproduct.bin\t200000\t")) << r.output;

        // One flipped byte in the payload: the checksum fails.
        Bytes bytes = readAll(packed);
        // The random data alone keeps the payload near 200000 bytes, so a place 30000 bytes before
        // the end lies inside it, clear of the program in front and the digest behind.
        bytes[bytes.size() - 30000] ^= 0x01;
        std::string damaged = scratch.write(std::string("damaged-") + v.name + ".exe", bytes);
        r = start(damaged, {"-out=" + folder});
        // Code 3 and not 2: the payload is still found, and only its contents are refused.
        EXPECT_EQ(3u, r.code) << r.output;
        EXPECT_TRUE(contains(r.output, "The checksum of the installation does not match.")) << r.output;

        // A packed program is not packed again.
        r = pack({"pack", "--image", packed, "--script", script, "-o", scratch.path("again.exe")});
        EXPECT_EQ(1u, r.code);
        EXPECT_TRUE(contains(r.output, "already packed")) << r.output;
    }
}
