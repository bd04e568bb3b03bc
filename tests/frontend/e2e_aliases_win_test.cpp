// A product whose files sit in folders, packed under their paths: the
// packer refuses the script that names them by path alone (the installer
// would look for the path without its separators and install none of
// them), and with Alias attributes it packs an installer that installs
// every file unattended; the registered uninstaller removes them again.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/frontend/SampleProduct_win.h"

namespace {

const wchar_t* const RegistrationKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Folder Layout Product";

// "lib/mod00/file0000.dat" and the like, and one file at the top.
std::vector<std::string> productPaths()
{
    std::vector<std::string> paths = {"share/doc/readme.txt"};
    for (int folder = 0; folder < 3; ++folder)
        for (int file = 0; file < 3; ++file)
            paths.push_back("lib/mod0" + std::to_string(folder) + "/file000" + std::to_string(folder * 3 + file) +
                            ".dat");
    return paths;
}

std::string backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/'));
}

std::string script(bool withAliases)
{
    std::string entries;
    for (const std::string& path : productPaths()) {
        entries += "    <FN Dest=\"[PRODUCTDIR]\\" + backslashed(folderOf(path)) + "\"" +
            (withAliases ? " Alias=\"" + path + "\"" : std::string()) + ">" + path + "</FN>\n";
    }
    return "<QuerlGroupInstallation>\n"
           "  <Desc><ProductDesc><Fullname>Folder Layout Product</Fullname><MajorVersion>1</MajorVersion>"
           "<MinorVersion>0</MinorVersion></ProductDesc></Desc>\n"
           "  <Installation>\n"
           "    <Uninstall>\n"
           "      <InstallLogFile>[PRODUCTDIR]\\install.log</InstallLogFile>\n"
           "      <InstallBackupFile>[PRODUCTDIR]\\backup.dat</InstallBackupFile>\n"
           "      <UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd>\n"
           "      <UninstallXmlFile>[PRODUCTDIR]\\install.xml</UninstallXmlFile>\n"
           "    </Uninstall>\n"
           "    <GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>\n"
           "  </Installation>\n"
           "  <InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError>"
           "<UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>\n"
           "  <DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\" UseOld=\"1\">C:\\Folder Layout "
           "Product</Value></DefValues>\n"
           "  <FileSet Name=\"Program\">\n"
           "    <FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>\n"
           "    <FN Dest=\"[PRODUCTDIR]\">install.xml</FN>\n" +
        entries +
        "  </FileSet>\n"
        "  <UninstallWildcards>\n"
        "    <Mask Dest=\"[PRODUCTDIR]\">backup.dat</Mask>\n"
        "    <Mask Dest=\"[PRODUCTDIR]\" DeleteParentDirs=\"1\">install.log</Mask>\n"
        "  </UninstallWildcards>\n"
        "  <Dialogs>\n"
        "    <Welcome><Button Name=\"Next\">&amp;Next</Button></Welcome>\n"
        "    <CopyProgress Special=\"Busy;AutoNext\"/>\n"
        "    <RegisterApplication/>\n"
        "    <Finish Special=\"Finish\"><Button Action=\"Cancel\">&amp;Close</Button></Finish>\n"
        "  </Dialogs>\n"
        "  <UninstallDialogs>\n"
        "    <CopyProgress Special=\"Busy;AutoNext\"/>\n"
        "    <UnregisterApplication/>\n"
        "    <Finish Special=\"Finish\"><Button Action=\"Cancel\">&amp;Close</Button></Finish>\n"
        "  </UninstallDialogs>\n"
        "</QuerlGroupInstallation>\n";
}

class AliasedProduct : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-aliases"};
    std::string productDir = scratch.path("machine\\Folder Layout Product");

    void SetUp() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, RegistrationKey);
        scratch.write("machine\\other.txt", "not ours\r\n");
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, RegistrationKey);
        sample::removeFolder(scratch.path());
    }

    // Packs the product with the script; the packer's run.
    testrun::Result pack(const std::string& scriptName, bool withAliases, const std::string& packed)
    {
        std::vector<std::string> arguments = {"pack",
                                              "--image",
                                              testrun::programPath(INSTALLER_EXE),
                                              "--script",
                                              scratch.write("pack\\" + scriptName, script(withAliases)),
                                              "--data",
                                              testrun::programPath(INSTALLER_EXE) + "=uninstall.exe"};
        for (const std::string& path : productPaths()) {
            arguments.push_back("--data");
            arguments.push_back(scratch.write("product\\" + backslashed(path), "content of " + path + "\r\n") + "=" +
                                path);
        }
        arguments.push_back("-o");
        arguments.push_back(packed);
        return testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\" + scriptName + ".log"));
    }
};

}  // namespace

TEST_F(AliasedProduct, PathsAsAliasesPackOnlyWithAliasAttributesAndThenInstallEveryFile)
{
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
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    sample::Run run = sample::install(packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir}, "", scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.code, 0u) << run.output;
    for (const std::string& path : productPaths())
        EXPECT_EQ(ScratchFolder::read(productDir + "\\" + backslashed(path)), "content of " + path + "\r\n") << path;
    for (const char* name : {"uninstall.exe", "install.xml", "install.log"})
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\" + name)) << name;

    const std::string command = sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString");
    EXPECT_EQ(command.find("\"" + productDir + "\\uninstall.exe\" -uninstall=\""), 0u) << command;
    sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
    ASSERT_TRUE(removal.started) << command;
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(removal.parentCode, 0u);
    EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString"), "<absent>");
    // Of the copies, only the running program copy is left (for the next
    // restart).
    EXPECT_EQ(sample::takeUninstallerCopies(tempBefore), (std::vector<std::string>{"folder/.dll"}));
}
