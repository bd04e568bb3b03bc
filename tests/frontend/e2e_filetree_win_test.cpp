// A product of nested folders packed with two FileTree lines: the packer
// expands them into one FN entry per file (the same file names at several
// levels and in both trees), the unattended installation puts every file
// where it belongs, and the registered uninstaller leaves the machine as it
// was.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/frontend/OwnProduct_win.h"

namespace {

// Where each file of the product lies under the script's folder, and where
// it is installed under the product folder.
struct ProductFile {
    const char* source;
    const char* installed;
};
const ProductFile ProductFiles[] = {
    {"payload/bin/readme.txt", "bin\\readme.txt"},
    {"payload/bin/tool.exe", "bin\\tool.exe"},
    {"payload/bin/plugins/readme.txt", "bin\\plugins\\readme.txt"},
    {"payload/bin/plugins/a/readme.txt", "bin\\plugins\\a\\readme.txt"},
    {"payload/docs/readme.txt", "doc\\readme.txt"},
    {"payload/docs/guide/deep/readme.txt", "doc\\guide\\deep\\readme.txt"},
    {"payload/docs/guide/intro.txt", "doc\\guide\\intro.txt"},
};

std::string script()
{
    return e2e::productScript(
        "Folder Tree Product",
        "    <FileTree Source=\"payload/bin\" Dest=\"[PRODUCTDIR]\\bin\" BackupExisting=\"1\"/>\n",
        "  <FileSet Name=\"Documents\">\n"
        "    <FileTree Source=\"payload\\docs\" Dest=\"[PRODUCTDIR]\\doc\" Exclude=\"*.tmp\"/>\n"
        "  </FileSet>\n");
}

class TreeProduct : public e2e::OwnProductTest {
protected:
    TreeProduct() : OwnProductTest("e2e-filetree", "Folder Tree Product") {}
};

}  // namespace

TEST_F(TreeProduct, EveryFileOfTheTreesIsInstalledInItsFolderAndUninstalled)
{
    for (const ProductFile& f : ProductFiles)
        scratch.write("pack\\" + sample::backslashed(f.source), std::string("content of ") + f.source + "\r\n");
    scratch.write("pack\\payload\\docs\\guide\\draft.tmp", "left out\r\n");
    const std::string packed = scratch.path("pack\\tree-setup.exe");
    testrun::Result packing = testrun::run(testrun::programPath(PACKER_EXE),
                                           {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                            scratch.write("pack\\install.xml", script()), "--data",
                                            testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", packed},
                                           scratch.path("pack\\pack.log"));
    ASSERT_EQ(packing.code, 0u) << packing.output;
    EXPECT_EQ(packing.output.find("warning"), std::string::npos) << packing.output;
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    ASSERT_NO_FATAL_FAILURE(installUnattended(packed));
    for (const ProductFile& f : ProductFiles)
        EXPECT_EQ(ScratchFolder::read(productDir + "\\" + f.installed), std::string("content of ") + f.source + "\r\n")
            << f.installed;
    EXPECT_FALSE(ScratchFolder::exists(productDir + "\\doc\\guide\\draft.tmp"));
    // The installed script is the expanded one: only FN entries.
    const std::string installedScript = ScratchFolder::read(productDir + "\\install.xml");
    EXPECT_EQ(installedScript.find("<FileTree"), std::string::npos);
    EXPECT_NE(installedScript.find("<FN Dest=\"[PRODUCTDIR]\\doc\\guide\\deep\" Alias=\"payload/docs/guide/deep/"
                                   "readme.txt\">readme.txt</FN>"),
              std::string::npos)
        << installedScript;

    uninstallToBefore(registeredCommand(), before, tempBefore);
}
