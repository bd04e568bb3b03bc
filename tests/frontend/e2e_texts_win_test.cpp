// What the console prints of a page's texts, seen the way a person or a
// deployment tool sees it: the packed sample with a disk-space line on its
// last page, installed unattended (-auto) by the installer program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/frontend/SampleProduct_win.h"

namespace {

class ConsoleTexts : public sample::SampleTest {
protected:
    ConsoleTexts() : SampleTest("e2e-texts") {}

    // The sample's script with a disk-space line for the product folder on
    // its last page, after the installation's work.
    std::string scriptWithDiskSpace()
    {
        std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
        const std::string fileSet = "  <FileSet Name=\"Program\">";
        const std::string lastField = "[PRODUCT] is installed in [PRODUCTDIR].</Text>";
        const size_t at = script.find(fileSet);
        const size_t field = script.find(lastField);
        if (at == std::string::npos || field == std::string::npos) return std::string();
        script.insert(field + lastField.size(), "\n      <Field Type=\"DiskSpace\" Content=\"PRODUCTDIR\"/>");
        script.insert(at, "  <DiskSpaceInfo>\n    <Track>PRODUCTDIR</Track>\n  </DiskSpaceInfo>\n");
        return scratch.write("disk-space.xml", script);
    }
};

size_t count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST_F(ConsoleTexts, AnUnattendedRunPrintsTheDiskSpaceLineOnceOnALineOfItsOwn)
{
    const std::string script = scriptWithDiskSpace();
    ASSERT_FALSE(script.empty()) << "the sample's options page changed";
    const std::string packed = sample::pack(scratch, "pack", script);
    ASSERT_FALSE(packed.empty());
    sample::Run run = sample::install(
        packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir}, "", scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.code, 0u) << run.output;
    const std::string line = productDir + " : Free space ";
    EXPECT_EQ(count(run.output, line), 1u) << run.output;
    const size_t at = run.output.find(line);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_TRUE(at == 0 || run.output[at - 1] == '\n') << run.output;
    const size_t end = run.output.find('\n', at);
    ASSERT_NE(end, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(", Required space ", at), std::string::npos) << run.output;
    EXPECT_LT(run.output.find(", Required space ", at), end) << run.output;
    // The last line says how the run ended, on a line of its own.
    EXPECT_NE(run.output.find("\nAutomatic installation was successful!\n"), std::string::npos) << run.output;
}

}  // namespace
