// An upgrade of the packed sample: version 1.0 installed unattended, files
// of the user's own added to its folders, version 2.0 (the same script with
// the new version, from another folder) installed over it, and 2.0 removed
// through its registered uninstall command. 2.0 takes 1.0's place: 1.0's
// records are undone first, its answers kept, one registration, the user's
// files untouched; the uninstallation leaves only the user's files.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>

#include "tests/frontend/SampleProduct_win.h"

namespace {

void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The files below the folder, as paths relative to it.
std::set<std::string> filesBelow(const std::string& folder)
{
    std::set<std::string> out;
    const std::filesystem::path root = std::filesystem::u8path(folder);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) out.insert(std::filesystem::relative(it->path(), root).u8string());
    }
    return out;
}

class Upgrade : public sample::SampleTest {
protected:
    Upgrade() : SampleTest("e2e-upgrade") {}

    void SetUp() override
    {
        SampleTest::SetUp();
        scratch.write("machine\\Programs\\other.txt", "not ours\r\n");
    }

    // The sample's script as version 2.0; with the Uninstall page before
    // the copy when asked.
    std::string secondScript(bool uninstallPage)
    {
        std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
        replaceOnce(script, "<MajorVersion>1</MajorVersion>", "<MajorVersion>2</MajorVersion>");
        replaceOnce(script, "[PRODUCT] 1.0.", "[PRODUCT] 2.0.");
        if (uninstallPage)
            replaceOnce(script, "<CopyProgress ", "<Uninstall Special=\"AutoNext\"/>\n    <CopyProgress ");
        return scratch.write("v2\\install.xml", script);
    }
};

TEST_F(Upgrade, TheSecondVersionTakesThePlaceOfTheFirstAndKeepsTheUsersFiles)
{
    const std::string user[] = {"my notes.txt", "docs\\my remarks.txt", "projects\\one\\plan.txt"};
    for (bool uninstallPage : {false, true}) {
        SCOPED_TRACE(uninstallPage ? "with the Uninstall page" : "the copy page removes 1.0");
        const std::string first = sample::pack(scratch, "v1");
        const std::string second = sample::pack(scratch, "v2", secondScript(uninstallPage));
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        const std::string before = sample::machine(scratch, "machine");
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

        sample::Run one = sample::install(first,
                                          {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir,
                                           "-VARIABLE_MENUDIR=" + menuDir, "-VARIABLE_USER_NAME=Una Upgrade"},
                                          "", scratch);
        ASSERT_FALSE(one.timedOut) << one.output;
        ASSERT_EQ(one.code, 0u) << one.output;
        EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, sample::RegistrationKey, L"DisplayVersion"), "1.0");
        for (const std::string& name : user) scratch.write("machine\\Programs\\Lantern Notes\\" + name, name);

        // 2.0 is given nothing: the folder and the answers are 1.0's.
        sample::Run two = sample::install(second, {"-auto", "-quiet=0"}, "", scratch);
        ASSERT_FALSE(two.timedOut) << two.output;
        EXPECT_EQ(two.code, 0u) << two.output;
        // 1.0's folders stay for the user's files, and say so.
        for (const std::string& folder : {productDir, productDir + "\\docs"})
            EXPECT_NE(two.output.find("Kept " + folder + ": it holds files that were not installed"), std::string::npos)
                << folder << "\n"
                << two.output;
        EXPECT_EQ(two.output.find("FAILED"), std::string::npos) << two.output;
        EXPECT_NE(two.output.find("Automatic installation was successful!"), std::string::npos) << two.output;
        EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, sample::RegistrationKey, L"DisplayVersion"), "2.0");
        const std::string command = sample::uninstallString();
        EXPECT_EQ(command.find("\"" + productDir + "\\uninstall.exe\" -uninstall=\""), 0u) << command;
        EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, sample::ProductKey, L"User"), "Una Upgrade");
        EXPECT_NE(ScratchFolder::read(productDir + "\\lantern.cfg").find("user=Una Upgrade"), std::string::npos);
        // The newer records only: 1.0's were undone, not kept beside them.
        EXPECT_FALSE(ScratchFolder::exists(productDir + "\\install.log.1"));
        for (const std::string& name : user) EXPECT_EQ(ScratchFolder::read(productDir + "\\" + name), name) << name;
        EXPECT_TRUE(ScratchFolder::exists(menuDir + "\\Lantern Notes.lnk"));

        sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
        ASSERT_TRUE(removal.started);
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        EXPECT_EQ(sample::uninstallString(), "<absent>");
        // Only the user's files are left in the product's folder.
        const std::set<std::string> expected = {"docs\\my remarks.txt", "my notes.txt", "projects\\one\\plan.txt"};
        std::set<std::string> left;
        for (const std::string& name : filesBelow(productDir)) {
            std::string backslashed = name;
            for (char& c : backslashed)
                if (c == '/') c = '\\';
            left.insert(backslashed);
        }
        EXPECT_EQ(left, expected);
        std::filesystem::remove_all(std::filesystem::u8path(productDir));
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
        sample::takeUninstallerCopies(tempBefore);
        sample::removeLeftovers();
    }
}

// 1.0 cannot be removed (a file of it held open without delete sharing):
// 2.0 is not installed over what is left, the run fails, and 1.0 stays
// registered, so that its uninstaller finishes once the file is free.
TEST_F(Upgrade, AFirstVersionThatCannotBeRemovedStaysWhatIsInstalled)
{
    const std::string first = sample::pack(scratch, "v1");
    const std::string second = sample::pack(scratch, "v2", secondScript(false));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string before = sample::machine(scratch, "machine");
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
    sample::Run one = sample::install(
        first, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir}, "", scratch);
    ASSERT_EQ(one.code, 0u) << one.output;
    const std::string command = sample::uninstallString();

    HANDLE held = CreateFileW(testrun::widen(productDir + "\\docs\\readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    sample::Run two = sample::install(second, {"-auto"}, "", scratch);
    CloseHandle(held);
    ASSERT_FALSE(two.timedOut) << two.output;
    EXPECT_NE(two.code, 0u) << two.output;
    EXPECT_NE(two.output.find("The earlier installation could not be removed; nothing is installed"), std::string::npos)
        << two.output;
    EXPECT_NE(two.output.find("The automatic installer has encountered an ERROR!"), std::string::npos) << two.output;
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, sample::RegistrationKey, L"DisplayVersion"), "1.0");
    EXPECT_EQ(sample::uninstallString(), command);

    sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
    ASSERT_TRUE(removal.started);
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(removal.parentCode, 0u);
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
    sample::takeUninstallerCopies(tempBefore);
}

}  // namespace
