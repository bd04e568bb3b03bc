// The Windows installer object: temporary files, the configuration path,
// the help address and the operations this build does not provide.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/InstallerErrors.h"
#include "platform/windows/Wini.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"

namespace {

// Checks the temporary files, stored settings, missing help address and integrated uninstallation
// of a Wini object. The counter in temporary names moves on from call to call, so the tests create
// one file, read its number with counterOf, and build the neighbouring name from folderOf and
// tempName instead of expecting fixed names. Warnings are read from the log that SetUp attaches.
bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns -1 for a file that cannot be opened, which keeps it apart from the 0 of an empty one.
long long fileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::fseek(f, 0, SEEK_END);
    long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// "...\kxi1A.tmp" -> 0x1A.
unsigned long counterOf(const std::string& path)
{
    // Searches from the end so that a folder containing the same letters is not taken for the
    // name. The hexadecimal conversion stops at the dot.
    size_t at = path.rfind("kxi");
    return std::strtoul(path.c_str() + at + 3, nullptr, 16);
}

// Keeps the trailing backslash, so a name can be appended directly. Without a backslash, npos + 1
// wraps to 0 and the result is empty.
std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('\\') + 1);
}

// Upper-case hexadecimal without padding: 26 gives "kxi1A.tmp".
std::string tempName(unsigned long counter)
{
    char name[32];
    std::snprintf(name, sizeof name, "kxi%lX.tmp", counter);
    return name;
}

struct WiniTest : ::testing::Test {
    Wini wini{2, 1, 0, false};
    CapturingLog log;
    void SetUp() override { wini.setLog(&log, 4); }
};

TEST_F(WiniTest, ConstructorKeepsTheRunSettings)
{
    Wini machine(3, 0, 1, true);
    EXPECT_EQ(machine.getDebugLevel(), 3);
    EXPECT_EQ(machine.getGuiMode(), 0);
    EXPECT_EQ(machine.getIgnoreErrors(), 1);
    EXPECT_TRUE(machine.isMachineWide());
    EXPECT_FALSE(wini.isMachineWide());
    // Filled beforehand, so the empty result proves that getConfigFile wrote to the buffer
    // although no path was set.
    char buffer[8] = "x";
    EXPECT_TRUE(machine.getConfigFile(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(WiniTest, TempFilesAreNewEmptyFilesWithDistinctNames)
{
    char first[Installer::TempNameSize];
    char second[Installer::TempNameSize];
    ASSERT_EQ(wini.createTempFile(first, sizeof first), 0);
    ASSERT_EQ(wini.createTempFile(second, sizeof second), 0);
    EXPECT_STRNE(first, second);
    EXPECT_EQ(counterOf(second), counterOf(first) + 1);
    EXPECT_NE(std::string(first).find("kxi"), std::string::npos);
    EXPECT_EQ(fileSize(first), 0);
    EXPECT_EQ(fileSize(second), 0);
    DeleteFileA(first);
    DeleteFileA(second);
}

TEST_F(WiniTest, TempFileSkipsANameThatExistsAlready)
{
    char first[Installer::TempNameSize];
    ASSERT_EQ(wini.createTempFile(first, sizeof first), 0);
    // A stale file (or another installer's) under the next name.
    std::string stale = folderOf(first) + tempName(counterOf(first) + 1);
    FILE* f = std::fopen(stale.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("another run's log", f);
    std::fclose(f);

    char second[Installer::TempNameSize];
    ASSERT_EQ(wini.createTempFile(second, sizeof second), 0);
    EXPECT_NE(stale, second);
    // If the first file is kxi1A.tmp, the stale one is kxi1B.tmp and the second must become
    // kxi1C.tmp.
    EXPECT_EQ(counterOf(second), counterOf(first) + 2);
    // The text written above is 17 characters long; another size would mean that the stale file
    // was truncated or overwritten.
    EXPECT_EQ(fileSize(stale), 17);  // left as it was
    DeleteFileA(first);
    DeleteFileA(second);
    DeleteFileA(stale.c_str());
}

TEST_F(WiniTest, TempFileThatDoesNotFitTheBufferFailsAndLeavesNoFile)
{
    char probe[Installer::TempNameSize];
    ASSERT_EQ(wini.createTempFile(probe, sizeof probe), 0);
    DeleteFileA(probe);
    std::string next = folderOf(probe) + tempName(counterOf(probe) + 1);
    // Even the shortest name, such as "kxi1.tmp", needs nine bytes with its terminator, before the
    // folder is counted.
    char small[8];
    EXPECT_EQ(wini.createTempFile(small, sizeof small), -1);
    EXPECT_FALSE(fileExists(next));
    EXPECT_EQ(wini.createTempFile(nullptr, 10), -1);
}

TEST_F(WiniTest, ConfigFilePathIsCutTo1559Characters)
{
    std::string longPath(2000, 'c');
    wini.setConfigFile(longPath.c_str());
    // Larger than the 2000 characters passed in, so the cut to 1559 comes from storing the path
    // and not from this buffer.
    char buffer[4000];
    EXPECT_TRUE(wini.getConfigFile(buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer), longPath.substr(0, 1559));

    wini.setConfigFile("C:\\answers.cfg");
    wini.setConfigFile(nullptr);  // leaves it
    // Room for five characters and the terminator: a path that is too long is cut and the call
    // still returns true, as it does for a zero size or a null buffer.
    char small[6];
    EXPECT_TRUE(wini.getConfigFile(small, sizeof small));
    EXPECT_STREQ(small, "C:\\an");
    EXPECT_TRUE(wini.getConfigFile(small, 0));
    EXPECT_TRUE(wini.getConfigFile(nullptr, 10));
}

TEST_F(WiniTest, HelpWithoutAnAddressWarnsOnce)
{
    EXPECT_FALSE(wini.openHelp());
    int warnings = 0;
    for (const std::string& line : log.all()) warnings += line.find(Wini::NoHelpUrlWarning) != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// An integrated uninstallation of a product that has no action log says so.
TEST_F(WiniTest, IntegratedUninstallOfAnUnknownProductThrows)
{
    RecordingUI ui;
    try {
        wini.uninstallIntegrated(&ui, "No Such Product Anywhere", nullptr, false);
        // Reached only when nothing was thrown, so a silent return counts as a failure.
        ADD_FAILURE() << "no error";
    } catch (const InstallerError& e) {
        EXPECT_STREQ(e.what(), "ERROR: Obtaining actionlog filename for \"No Such Product Anywhere\"");
    }
    // A missing product name is answered with -1 instead of an exception.
    EXPECT_EQ(wini.uninstallIntegrated(&ui, nullptr, nullptr, false), -1);
}

}  // namespace
