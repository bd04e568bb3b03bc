// A product whose files sit in folders, packed under their paths: the
// packer refuses the script that names them by path alone (the installer
// would look for the path without its separators and install none of
// them), and with Alias attributes it packs an installer that installs
// every file unattended; the registered uninstaller removes them again.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/frontend/OwnProduct_win.h"

namespace {

// "lib/mod00/file0000.dat" and the like, and one file at the top.
std::vector<std::string> productPaths()
{
    std::vector<std::string> paths = {"share/doc/readme.txt"};
    // The file number runs on across the folders, folder * 3 + file: folder 2 and file 1 give
    // "lib/mod02/file0007.dat". No two files share a name, even without their folders.
    for (int folder = 0; folder < 3; ++folder)
        for (int file = 0; file < 3; ++file)
            paths.push_back("lib/mod0" + std::to_string(folder) + "/file000" + std::to_string(folder * 3 + file) +
                            ".dat");
    return paths;
}

// Keeps what stands before the last slash: "lib/mod00/file0000.dat" gives "lib/mod00". A path
// without a slash would come back whole, as find_last_of returns npos, so each product path needs
// a folder.
std::string folderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

std::string script(bool withAliases)
{
    std::string entries;
    for (const std::string& path : productPaths()) {
        // Dest carries only the folder, while the entry's text keeps the whole slash path. That
        // text must equal the name pack() gives the file after "=" in its --data argument.
        entries += "    <FN Dest=\"[PRODUCTDIR]\\" + sample::backslashed(folderOf(path)) + "\"" +
            (withAliases ? " Alias=\"" + path + "\"" : std::string()) + ">" + path + "</FN>\n";
    }
    return e2e::productScript("Folder Layout Product", entries);
}

class AliasedProduct : public e2e::OwnProductTest {
protected:
    AliasedProduct() : OwnProductTest("e2e-aliases", "Folder Layout Product") {}

    // Packs the product with the script; the packer's run.
    testrun::Result pack(const std::string& scriptName, bool withAliases, const std::string& packed)
    {
        // The installer program goes in twice: as the image to pack onto and as payload under the
        // name uninstall.exe, which the test later looks for in the product folder and in the
        // registered command.
        std::vector<std::string> arguments = {"pack",
                                              "--image",
                                              testrun::programPath(INSTALLER_EXE),
                                              "--script",
                                              scratch.write("pack\\" + scriptName, script(withAliases)),
                                              "--data",
                                              testrun::programPath(INSTALLER_EXE) + "=uninstall.exe"};
        // Each file's content names its own path, so a file installed in another's place shows up
        // when it is read back.
        for (const std::string& path : productPaths()) {
            arguments.push_back("--data");
            arguments.push_back(scratch.write("product\\" + sample::backslashed(path), "content of " + path + "\r\n") +
                                "=" + path);
        }
        arguments.push_back("-o");
        arguments.push_back(packed);
        return testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\" + scriptName + ".log"));
    }
};

}  // namespace

TEST_F(AliasedProduct, PathsAsAliasesPackOnlyWithAliasAttributesAndThenInstallEveryFile)
{
    // Both runs get the same output path, so the check that nothing exists there has to come
    // between the refused run and the good one.
    const std::string packed = scratch.path("pack\\layout-setup.exe");
    testrun::Result refused = pack("by-path.xml", false, packed);
    EXPECT_EQ(refused.code, 1u) << refused.output;
    EXPECT_NE(refused.output.find("FN \"lib/mod00/file0000.dat\" (file set \"Program\"): the installer asks the "
                                  "payload for \"libmod00file0000.dat\""),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("add Alias=\"lib/mod00/file0000.dat\" to the entry"), std::string::npos);
    EXPECT_FALSE(ScratchFolder::exists(packed));

    testrun::Result packing = pack("install.xml", true, packed);
    ASSERT_EQ(packing.code, 0u) << packing.output;
    EXPECT_EQ(packing.output.find("warning"), std::string::npos) << packing.output;
    // Taken after packing and before installing, as the state that uninstallToBefore compares with
    // at the end.
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    // A fatal assertion inside a helper only leaves that helper; the wrapper ends the test too, so
    // no files are looked for after a failed installation.
    ASSERT_NO_FATAL_FAILURE(installUnattended(packed));
    for (const std::string& path : productPaths())
        EXPECT_EQ(ScratchFolder::read(productDir + "\\" + sample::backslashed(path)), "content of " + path + "\r\n")
            << path;
    for (const char* name : {"uninstall.exe", "install.xml", "install.log"})
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\" + name)) << name;

    const std::string command = registeredCommand();
    // A find result of 0 means the command starts with the quoted uninstaller path, not merely
    // that it contains it.
    EXPECT_EQ(command.find("\"" + productDir + "\\uninstall.exe\" -uninstall=\""), 0u) << command;
    uninstallToBefore(command, before, tempBefore);
}
