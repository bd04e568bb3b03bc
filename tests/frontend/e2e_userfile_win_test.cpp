// A file of the user's in the product's folder, unattended, through the
// registered uninstaller: a script that writes it twice in spellings that
// Windows takes for one file (which the packer refuses, so it is packed
// without the check), and one that finds it holding exactly what the
// product installs. Either way the user's file is back byte for byte after
// the installation and its uninstallation.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/frontend/OwnProduct_win.h"

namespace {

const char* const Product = "Same File Product";
const std::string UserSettings = "the user's own settings\r\n";
const std::string ProductSettings = "the product's settings\r\n";
const wchar_t* const SharedCountsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const DWORD FailedCode = DWORD(-1);

class UserFile : public e2e::OwnProductTest {
protected:
    UserFile() : OwnProductTest("e2e-userfile", Product) {}

    void SetUp() override
    {
        OwnProductTest::SetUp();
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(userFile).c_str());
        scratch.write("machine\\" + std::string(Product) + "\\user.cfg", UserSettings);
    }
    void TearDown() override
    {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(userFile).c_str());
        OwnProductTest::TearDown();
    }

    // The product with these entries and user.cfg holding content; empty
    // (a failure) when the packer refuses it.
    std::string pack(const std::string& name, const std::string& entries, const std::string& content, bool check,
                     testrun::Result* result = nullptr)
    {
        const std::string packed = scratch.path("pack\\" + name + ".exe");
        std::vector<std::string> arguments = {
            "pack",
            "--image",
            testrun::programPath(INSTALLER_EXE),
            "--script",
            scratch.write("pack\\" + name + ".xml", e2e::productScript(Product, entries)),
            "--data",
            testrun::programPath(INSTALLER_EXE) + "=uninstall.exe",
            "--data",
            scratch.write("pack\\" + name + "\\user.cfg", content),
            "-o",
            packed};
        if (!check) arguments.insert(arguments.begin() + 1, "--no-script-check");
        testrun::Result r =
            testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\" + name + ".log"));
        if (result != nullptr) *result = r;
        return r.code == 0 ? packed : std::string();
    }

    sample::Run install(const std::string& packed, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> options = {"-auto", "-quiet=0", "-VARIABLE_PRODUCTDIR=" + productDir};
        options.insert(options.end(), more.begin(), more.end());
        return sample::install(packed, options, "", scratch);
    }

    std::string sharedCount() const
    {
        return sample::readString(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(userFile).c_str());
    }

    const std::string userFile = productDir + "\\user.cfg";
};

}  // namespace

TEST_F(UserFile, WrittenTwiceUnderSpellingsOfOneFileItIsRefusedByThePackerAndKeptByTheInstaller)
{
    // The entries run last first: the last of each pair backs the user's
    // file up and writes it; the first comes second.
    const struct {
        const char* name;
        std::string entries;
        std::string second;  // the line that names the entry that comes second
    } cases[] = {
        {"twice",
         "    <FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n"
         "    <FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n",
         "FAILED to install user.cfg (Dest \"[PRODUCTDIR]\")"},
        {"case",
         "    <FN Dest=\"[PRODUCTDIR]\" Alias=\"user.cfg\">USER.CFG</FN>\n"
         "    <FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n",
         "FAILED to install USER.CFG (Dest \"[PRODUCTDIR]\")"},
        {"dot",
         "    <FN Dest=\"[PRODUCTDIR]\\.\">user.cfg</FN>\n"
         "    <FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n",
         "FAILED to install user.cfg (Dest \"[PRODUCTDIR]\\.\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testrun::Result refused;
        EXPECT_TRUE(pack(std::string(c.name) + "-checked", c.entries, ProductSettings, true, &refused).empty());
        EXPECT_NE(refused.output.find("(file set \"Program\") on line 8"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("the installer writes a file once"), std::string::npos) << refused.output;

        const std::string packed = pack(c.name, c.entries, ProductSettings, false);
        ASSERT_FALSE(packed.empty());
        const std::string before = snapshot::snapshotTree(scratch.path("machine"));
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

        // The entry that comes second fails the run, which is reverted.
        sample::Run failed = install(packed);
        ASSERT_FALSE(failed.timedOut) << failed.output;
        EXPECT_EQ(failed.code, FailedCode) << failed.output;
        EXPECT_NE(failed.output.find(c.second + ": another entry of this installation has written \""),
                  std::string::npos)
            << failed.output;
        EXPECT_EQ(registeredCommand(), "<absent>");
        EXPECT_EQ(ScratchFolder::read(userFile), UserSettings);
        EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);

        // Failed work counted as done: installed, registered, uninstalled.
        sample::Run ignored = install(packed, {"-ignoreErrors"});
        ASSERT_FALSE(ignored.timedOut) << ignored.output;
        EXPECT_EQ(ScratchFolder::read(userFile), ProductSettings) << ignored.output;
        const std::string command = registeredCommand();
        ASSERT_NE(command, "<absent>") << ignored.output;
        uninstallToBefore(command, before, tempBefore);
        EXPECT_EQ(ScratchFolder::read(userFile), UserSettings);
        EXPECT_EQ(sharedCount(), "<absent>");
    }
}

TEST_F(UserFile, FoundInPlaceWithTheProductsContentItStaysAfterTheUninstallation)
{
    scratch.write("machine\\" + std::string(Product) + "\\user.cfg", ProductSettings);
    const std::string packed = pack("found", "    <FN Dest=\"[PRODUCTDIR]\">user.cfg</FN>\n", ProductSettings, true);
    ASSERT_FALSE(packed.empty());
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    ASSERT_NO_FATAL_FAILURE(installUnattended(packed));
    // Counted for the use it had before the installation, and this one.
    EXPECT_EQ(sharedCount(), "2");
    uninstallToBefore(registeredCommand(), before, tempBefore);
    EXPECT_EQ(ScratchFolder::read(userFile), ProductSettings);
    EXPECT_EQ(sharedCount(), "1");
}
