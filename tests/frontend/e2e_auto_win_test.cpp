// The packed sample installed unattended (-auto) by the installer program,
// checked on the machine, and removed again through the uninstall command
// it registered, run the way another installer runs it (the parent
// uninstaller starts a child from a temporary copy; the named events tell
// its start and its end). Afterwards the machine is as it was, except the
// child's running program copy in its private folder of the temporary
// folder, which goes at the next restart.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/frontend/SampleProduct_win.h"

namespace {

class AutoInstall : public sample::SampleTest {
protected:
    AutoInstall() : SampleTest("e2e-auto") {}

    void SetUp() override
    {
        SampleTest::SetUp();
        scratch.write("machine\\Programs\\other.txt", "not ours\r\n");
    }

    std::string file(const std::string& relative) const { return ScratchFolder::read(productDir + "\\" + relative); }

    std::string ini(const wchar_t* key) const
    {
        wchar_t text[256];
        GetPrivateProfileStringW(L"Lantern", key, L"<absent>", text, 256,
                                 testrun::widen(productDir + "\\lantern.ini").c_str());
        return snapshot::narrow(text);
    }
};

TEST_F(AutoInstall, InstallsTheSampleAndTheRegisteredUninstallerPutsTheMachineBack)
{
    const std::string packed = sample::pack(scratch, "pack");
    ASSERT_FALSE(packed.empty());
    const std::string before = sample::machine(scratch, "machine");
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    sample::Run run = sample::install(packed,
                                      {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir,
                                       "-VARIABLE_USER_NAME=Ada Auto", "-VARIABLE_EDITION=1"},
                                      "", scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.code, 0u) << run.output;
    EXPECT_NE(run.output.find("Automatic installation was successful!"), std::string::npos) << run.output;

    // Files, with the settings file filled in.
    for (const char* name :
         {"lantern.exe", "uninstall.exe", "install.xml", "install.log", "docs\\readme.txt", "docs\\license.md"})
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\" + name)) << name;
    EXPECT_EQ(file("docs\\readme.txt"), ScratchFolder::read(sample::sampleFile("docs/readme.txt")));
    const std::string settings = file("lantern.cfg");
    EXPECT_NE(settings.find("home=" + productDir), std::string::npos) << settings;
    EXPECT_NE(settings.find("user=Ada Auto"), std::string::npos) << settings;
    EXPECT_NE(settings.find("edition=1"), std::string::npos) << settings;
    // Registry, environment, INI, shortcut, the program run and the registration.
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, sample::ProductKey, L"InstallDir"), productDir);
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, sample::ProductKey, L"User"), "Ada Auto");
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, sample::ProductKey, L"Edition"), "1");
    EXPECT_EQ(sample::homeVariable(), productDir);
    EXPECT_EQ(ini(L"User"), "Ada Auto");
    EXPECT_EQ(ini(L"Edition"), "1");
    EXPECT_EQ(ini(L"Version"), "1.0");
    EXPECT_TRUE(ScratchFolder::exists(menuDir + "\\Lantern Notes.lnk"));
    EXPECT_NE(file("install.log").find("CHECK_RESULT\t0"), std::string::npos) << "the program's check did not pass";
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, sample::RegistrationKey, L"DisplayName"), sample::ProductName);
    const std::string command = sample::uninstallString();
    EXPECT_EQ(command.find("\"" + productDir + "\\uninstall.exe\" -uninstall=\""), 0u) << command;

    sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
    ASSERT_TRUE(removal.started) << command;
    EXPECT_TRUE(removal.startSignalled);
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(removal.parentCode, 0u);

    EXPECT_EQ(sample::machine(scratch, "machine"), before);
    // Of the copies the parent made for its child, only the child's running
    // program copy is left, for the next restart (removed here).
    EXPECT_EQ(sample::takeUninstallerCopies(tempBefore), (std::vector<std::string>{"folder/.dll"}));
}

// The sample's pages after a failed copy (a folder under a file): its
// RevertInstallation page undoes what was done, the product is never
// registered, no config.xml is written, and the run ends with a failure.
TEST_F(AutoInstall, AFailedCopyIsRevertedAndNeitherRegisteredNorWrittenToAConfigFile)
{
    const std::string packed = sample::pack(scratch, "pack");
    ASSERT_FALSE(packed.empty());
    scratch.write("machine\\Programs\\blocker.txt", "a file where the folder would go\r\n");
    const std::string before = sample::machine(scratch, "machine");

    sample::Run run =
        sample::install(packed,
                        {"-auto", "-VARIABLE_PRODUCTDIR=" + scratch.path("machine\\Programs\\blocker.txt\\Lantern"),
                         "-VARIABLE_MENUDIR=" + menuDir},
                        "", scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_NE(run.code, 0u) << run.output;
    EXPECT_NE(run.output.find("The automatic installer has encountered an ERROR!"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Automatic installation was successful!"), std::string::npos) << run.output;
    EXPECT_EQ(sample::uninstallString(), "<absent>");
    EXPECT_FALSE(ScratchFolder::exists(scratch.path("pack\\config.xml")));
    EXPECT_EQ(sample::machine(scratch, "machine"), before) << run.output;
}

}  // namespace
