// Where the installation keeps its own records (its action log and backup
// file, in the product's folder): a folder that was there before, with
// files of the user's, even files of the user's named like the records,
// and a drive's root. The uninstallation takes the records with it, and
// the user's files are there afterwards byte for byte.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

// Installs a small product into a folder that already holds user files, or into the root of the
// system drive, and then runs its registered uninstall command. The fixture builds one package for
// each test, and its install and uninstall helpers are shared by both. Each test puts the user's
// files in place before installing, because what is there afterwards is judged against them. The
// registration lives in the machine's registry, outside the scratch folder, so it is cleared
// separately before and after a test.
const char* const Product = "Amber Records";
const char* const UsersLog = "my own install notes\r\nline two\r\n";
// The length is given because a plain C string would end at the NUL, after 9 characters. The whole
// is 9 + 1 + 10 + 2 = 22 bytes, so a restore that treats the backup as text would show up as a
// difference.
const std::string UsersBackup("my backup\0with a NUL\r\n", 22);
const char* const UsersFile = "the user's own file\r\n";

std::string productScript()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuerlGroupInstallation>" + sample::productHead(Product) +
        "<DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\" UseOld=\"1\">C:\\unused</Value></DefValues>"
        "<FileSet Name=\"Main\">"
        "<FN Dest=\"[PRODUCTDIR]\">install.xml</FN><FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>"
        "<FN Dest=\"[PRODUCTDIR]\">amber.txt</FN><FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">mine.txt</FN>"
        "</FileSet>"
        "<Dialogs><Welcome><Text>Welcome.</Text></Welcome><CopyProgress Special=\"Busy;AutoNext\"/>"
        "<RegisterApplication Special=\"AutoNext\"/><Finish Special=\"Finish\"><Text>Done.</Text></Finish>"
        "</Dialogs>"
        "<UninstallDialogs><CopyProgress Special=\"Busy;AutoNext\"/><UnregisterApplication Special=\"AutoNext\"/>"
        "<Finish Special=\"Finish\"><Text>Removed.</Text></Finish></UninstallDialogs>"
        "</QuerlGroupInstallation>";
}

class Records : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-records"};
    std::string packed;

    void SetUp() override
    {
        // A registration left by a run that ended early would otherwise be there when uninstall()
        // looks up the command.
        removeLeftovers();
        const std::string script = scratch.write("pack\\install.xml", productScript());
        const std::string amber = scratch.write("pack\\amber.txt", "the product's file\r\n");
        const std::string mine = scratch.write("pack\\mine.txt", "the product's mine.txt\r\n");
        packed = scratch.path("pack\\setup.exe");
        // The installer program goes in twice: as the image that runs the setup, and as data under
        // the name uninstall.exe, which the script installs.
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE),
                                         {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script", script,
                                          "--data", amber, "--data", mine, "--data",
                                          testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", packed},
                                         scratch.path("pack\\pack.log"));
        ASSERT_EQ(r.code, 0u) << r.output;
    }

    void TearDown() override
    {
        removeLeftovers();
        sample::removeFolder(scratch.path());
    }

    static void removeLeftovers() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(Product).c_str()); }

    sample::Run install(const std::string& folder)
    {
        // The folder option is quoted as a whole because the path may hold a space, as in "Users
        // Folder".
        return sample::runCommand(sample::quoted(packed) + " -auto " + sample::quoted("-VARIABLE_PRODUCTDIR=" + folder),
                                  "", scratch);
    }

    // The registered uninstall command, run to its end.
    void uninstall()
    {
        const std::string command =
            sample::readString(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(Product).c_str(), L"UninstallString");
        // A fatal assertion here leaves this helper but not the calling test, whose own checks on
        // files then still run.
        ASSERT_NE(command, "<absent>") << "the product is not registered";
        sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        // Read a second time after the run: the registration must be gone, not just the files.
        EXPECT_EQ(
            sample::readString(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(Product).c_str(), L"UninstallString"),
            "<absent>");
    }
};

TEST_F(Records, AFolderOfTheUsersKeepsItsFilesAndLosesTheRecords)
{
    ASSERT_FALSE(packed.empty());
    const struct {
        const char* name;
        bool usersRecords;  // the user's own install.log and backup.dat are there before
        int installations;
    } cases[] = {
        {"a folder that was there", false, 1},
        {"the user's install.log and backup.dat there", true, 1},
        {"the user's install.log and backup.dat there, installed twice", true, 2},
    };
    const std::string folder = scratch.path("machine\\Users Folder");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty machine folder, so nothing from the case before can
        // enter its snapshot.
        sample::removeFolder(scratch.path("machine"));
        scratch.write("machine\\Users Folder\\mine.txt", UsersFile);
        if (c.usersRecords) {
            scratch.write("machine\\Users Folder\\install.log", UsersLog);
            scratch.write("machine\\Users Folder\\backup.dat", UsersBackup);
        }
        // Taken once, before the first installation. With two installations the uninstallation
        // must therefore undo both, not just return to the state between them.
        const std::string before = snapshot::snapshotTree(scratch.path("machine"));
        for (int i = 0; i < c.installations; ++i) {
            sample::Run run = install(folder);
            ASSERT_EQ(run.code, 0u) << run.output;
            EXPECT_NE(run.output.find("Automatic installation was successful!"), std::string::npos) << run.output;
        }
        EXPECT_EQ(ScratchFolder::read(folder + "\\mine.txt"), "the product's mine.txt\r\n");
        if (c.usersRecords) {
            // The user's files are expected under .user names while the product's records hold the
            // original ones. After two installations they must still have the user's text: the
            // second run must not put the first run's records in their place.
            EXPECT_EQ(ScratchFolder::read(folder + "\\install.log.user"), UsersLog);
            EXPECT_EQ(ScratchFolder::read(folder + "\\backup.dat.user"), UsersBackup);
        }
        uninstall();
        // The whole tree is compared, so the user's files must be back under their own names and
        // no .user file or other record may remain.
        EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);
    }
}

// A drive's root as the product's folder (the system drive's, which the
// test's own Wine prefix holds): the product's files and its records go,
// the user's file there stays.
TEST_F(Records, ADrivesRootLosesTheRecords)
{
    ASSERT_FALSE(packed.empty());
    const std::vector<std::string> products = {"C:\\install.log", "C:\\backup.dat", "C:\\install.xml",
                                               "C:\\uninstall.exe", "C:\\amber.txt"};
    // These checks come before the cleanup object exists. A skip returns from the test at once,
    // and a destructor already in place would delete the very files found here.
    for (const std::string& path : products)
        if (ScratchFolder::exists(path)) GTEST_SKIP() << path << " is there already";
    if (ScratchFolder::exists("C:\\mine.txt")) GTEST_SKIP() << "C:\\mine.txt is there already";
    // The destructor runs however the test ends, including the early return of a failed assertion,
    // so files do not stay in the drive's root, which the scratch folder's removal does not reach.
    struct Cleanup {
        std::vector<std::string> paths;
        ~Cleanup()
        {
            for (const std::string& path : paths) DeleteFileW(testrun::widen(path).c_str());
        }
    } cleanup{products};
    // Added to the cleanup list but not to products, since the uninstallation is expected to leave
    // this file in place.
    cleanup.paths.push_back("C:\\mine.txt");
    cleanup.paths.push_back("C:\\backup.dat.user");
    cleanup.paths.push_back("C:\\install.log.user");
    {
        // Binary mode keeps the line end as written; text mode would turn \r\n into \r\r\n and the
        // final comparison would fail. The enclosing block closes the stream before the installer
        // needs the file.
        std::ofstream mine("C:\\mine.txt", std::ios::binary);
        mine << UsersFile;
    }

    sample::Run run = install("C:\\");
    ASSERT_EQ(run.code, 0u) << run.output;
    // Shows that the log really was written to the root, so its absence after the uninstallation
    // means it was removed.
    EXPECT_TRUE(ScratchFolder::exists("C:\\install.log"));
    uninstall();
    for (const std::string& path : products) EXPECT_FALSE(ScratchFolder::exists(path)) << path;
    // The product's mine.txt has replaced this file in between, so the user's text here means the
    // backup was restored.
    EXPECT_EQ(ScratchFolder::read("C:\\mine.txt"), UsersFile);
}

}  // namespace
