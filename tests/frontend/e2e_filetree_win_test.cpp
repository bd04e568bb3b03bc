// A product of nested folders packed with two FileTree lines: the packer
// expands them into one FN entry per file (the same file names at several
// levels and in both trees), the unattended installation puts every file
// where it belongs, and the registered uninstaller leaves the machine as it
// was.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/frontend/SampleProduct_win.h"

namespace {

const wchar_t* const RegistrationKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Folder Tree Product";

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

std::string backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string script()
{
    return "<QuerlGroupInstallation>\n"
           "  <Desc><ProductDesc><Fullname>Folder Tree Product</Fullname><MajorVersion>1</MajorVersion>"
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
           "  <DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\" UseOld=\"1\">C:\\Folder Tree "
           "Product</Value></DefValues>\n"
           "  <FileSet Name=\"Program\">\n"
           "    <FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>\n"
           "    <FN Dest=\"[PRODUCTDIR]\">install.xml</FN>\n"
           "    <FileTree Source=\"payload/bin\" Dest=\"[PRODUCTDIR]\\bin\" BackupExisting=\"1\"/>\n"
           "  </FileSet>\n"
           "  <FileSet Name=\"Documents\">\n"
           "    <FileTree Source=\"payload\\docs\" Dest=\"[PRODUCTDIR]\\doc\" Exclude=\"*.tmp\"/>\n"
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

class TreeProduct : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-filetree"};
    std::string productDir = scratch.path("machine\\Folder Tree Product");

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
};

}  // namespace

TEST_F(TreeProduct, EveryFileOfTheTreesIsInstalledInItsFolderAndUninstalled)
{
    for (const ProductFile& f : ProductFiles)
        scratch.write("pack\\" + backslashed(f.source), std::string("content of ") + f.source + "\r\n");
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

    sample::Run run = sample::install(packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir}, "", scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.code, 0u) << run.output;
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

    const std::string command = sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString");
    sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
    ASSERT_TRUE(removal.started) << command;
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(removal.parentCode, 0u);
    EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString"), "<absent>");
    EXPECT_EQ(sample::takeUninstallerCopies(tempBefore), (std::vector<std::string>{"folder/.dll"}));
}
