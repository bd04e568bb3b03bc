// End to end: the packer packs a program built from the engine together with
// a realistic install.xml and a splash image; the packed program opens its
// own payload, verifies it, initialises the installer, reads the script model
// and lists it. The listing is compared line by line with the expected one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(ScriptListingEndToEnd, PackedProgramListsTheModelOfItsScript)
{
    ScratchFolder scratch("script-listing");
    const std::string data = std::string(TEST_SOURCE_DIR) + "/engine/data/";
    const std::string splash = scratch.write("splash.png", std::string(300, 'P'));
    const std::string packed = scratch.path("harbour-setup.exe");
    // The program lists the script's model and installs nothing, so the
    // script names files that are not packed: no script check.
    testrun::Result r =
        testrun::run(testrun::programPath(PACKER_EXE),
                     {"pack", "--image", testrun::programPath(LISTING_EXE), "--script", data + "install.xml", "--head",
                      splash, "--digest", "md5", "--no-script-check", "-o", packed},
                     scratch.path("packer.log"));
    ASSERT_EQ(0u, r.code) << r.output;

    r = testrun::run(packed, {}, scratch.path("listing.log"));
    ASSERT_EQ(0u, r.code) << r.output;
    std::vector<std::string> expected = linesOf(ScratchFolder::read(data + "install.listing"));
    std::vector<std::string> actual = linesOf(r.output);
    EXPECT_EQ(expected, actual) << r.output;

    // The unpacked program has no payload of its own.
    r = testrun::run(testrun::programPath(LISTING_EXE), {}, scratch.path("bare.log"));
    EXPECT_EQ(2u, r.code) << r.output;
}

}  // namespace
