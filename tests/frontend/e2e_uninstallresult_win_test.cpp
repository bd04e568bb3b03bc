// The registered uninstall command, run unattended as a deployment tool
// runs it (its exit code waited for, its output read), ends with the
// uninstallation's outcome. A product file held open by another program
// fails it: a non-zero code, the file named with that cause, the product
// still registered with its action log; once the file is closed a new run
// finishes it and the machine is as before. An INI file that the installation created goes
// with the values it removes. The uninstaller's private folder goes too:
// what its running copy held goes at the next restart (wineboot -r).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

const DWORD FailedCode = DWORD(-1);

class UninstallResult : public sample::SampleTest {
protected:
    UninstallResult() : SampleTest("e2e-uninstallresult") {}

    std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    bool install(const std::string& packed)
    {
        sample::Run run = sample::install(
            packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir}, "", scratch);
        EXPECT_EQ(run.code, 0u) << run.output;
        return run.code == 0;
    }

    sample::Run uninstall() { return sample::uninstallUnattended(scratch); }

    // The private folders that the uninstallations made since the test
    // began, and what they hold.
    std::vector<std::string> newCopies() const
    {
        std::vector<std::string> left;
        for (const std::string& name : sample::tempEntries(L"korvexuninst_")) {
            if (std::find(tempBefore.begin(), tempBefore.end(), name) == tempBefore.end()) left.push_back(name);
        }
        return left;
    }
};

// Stands for the restart that deletes what was in use.
void restartWine()
{
    std::wstring line = L"wineboot.exe -r";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, 120000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST_F(UninstallResult, AHeldFileFailsTheCommandKeepsTheProductAndARerunFinishesIt)
{
    const std::string packed = sample::pack(scratch, "pack");
    ASSERT_FALSE(packed.empty());
    const std::string before = sample::machine(scratch, "machine");
    ASSERT_TRUE(install(packed));
    const std::string command = sample::uninstallString();

    // Another program holds a product file open (no sharing of its deletion).
    const std::string held = productDir + "\\docs\\readme.txt";
    HANDLE file = CreateFileW(testrun::widen(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    sample::Run failed = uninstall();
    CloseHandle(file);

    ASSERT_FALSE(failed.timedOut) << failed.output;
    EXPECT_EQ(failed.code, FailedCode) << failed.output;
    EXPECT_NE(failed.output.find("FAILED to delete " + held + ": the file is in use by another program"),
              std::string::npos)
        << failed.output;
    EXPECT_NE(failed.output.find("Uninstallation errors summary:"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("The automatic uninstaller has encountered an ERROR!"), std::string::npos)
        << failed.output;
    // Still registered, with all that a rerun needs.
    EXPECT_EQ(sample::uninstallString(), command);
    for (const char* name : {"install.log", "backup.dat", "uninstall.exe", "install.xml", "docs\\readme.txt"})
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\" + name)) << name;

    sample::Run rerun = uninstall();
    ASSERT_FALSE(rerun.timedOut) << rerun.output;
    EXPECT_EQ(rerun.code, 0u) << rerun.output;
    EXPECT_EQ(rerun.output.find("ERROR"), std::string::npos) << rerun.output;
    EXPECT_EQ(sample::machine(scratch, "machine"), before);

    // Each run's private folder is gone but for its running copy, and that
    // goes at the restart.
    for (const std::string& name : newCopies()) {
        const std::vector<std::string> inside = snapshot::tempEntries(testrun::widen(name) + L"\\*.*");
        for (const std::string& entry : inside)
            EXPECT_TRUE(entry == "." || entry == ".." || entry.find(".dll") != std::string::npos) << name << entry;
    }
    restartWine();
    EXPECT_EQ(newCopies(), std::vector<std::string>());
}

TEST_F(UninstallResult, AnIniFileTheInstallationCreatedGoesWithItsValues)
{
    std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
    const std::string anchor = "  </IniFiles>";
    const size_t at = script.find(anchor);
    ASSERT_NE(at, std::string::npos);
    script.insert(at, "    <Add FileName=\"[PRODUCTDIR]\\state.ini\" Section=\"S\" Key=\"User\">[USER_NAME]</Add>\n");
    const std::string packed = sample::pack(scratch, "pack", scratch.write("pack-script\\install.xml", script));
    ASSERT_FALSE(packed.empty());
    const std::string before = sample::machine(scratch, "machine");
    ASSERT_TRUE(install(packed));
    ASSERT_TRUE(ScratchFolder::exists(productDir + "\\state.ini"));

    sample::Run run = uninstall();

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
}

}  // namespace
