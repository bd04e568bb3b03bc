// Where a product's files may go and what becomes of the user's files
// there, end to end: a small product of the test's own, packed and run
// unattended, uninstalled through its registered command.
//  - A read-only file of the user's that the product overwrites (with
//    BackupExisting) keeps its attributes; the uninstallation and the revert
//    of a failed run put it back byte for byte, read-only.
//  - A file that another program holds open without sharing fails with
//    that reason, its backup too, and the run is reverted.
//  - A destination in the device or long-path namespace, or too long to be
//    made, is refused before anything is written; a network path given as
//    a variable keeps its doubled separator and is taken as absolute; a
//    folder whose name holds a bracket but no reference goes at both ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/frontend/OwnProduct_win.h"

namespace {

const char* const Product = "Careful Product";
const DWORD FailedCode = DWORD(-1);
const char* const RevertLine = "The installation failed: reverting its changes.";
const std::string UserText = "the user's own settings\r\n";
const std::string ProductText = "the product's settings\r\n";

DWORD attributesOf(const std::string& path)
{
    return GetFileAttributesW(testrun::widen(path).c_str());
}

bool isReadOnly(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

class Destinations : public e2e::OwnProductTest {
protected:
    Destinations() : OwnProductTest("e2e-destinations", Product) {}

    void TearDown() override
    {
        // A read-only file would keep its folder from going.
        for (const char* name : {"user.cfg", "held.cfg", "plain\\held.cfg"})
            SetFileAttributesW(testrun::widen(productDir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        OwnProductTest::TearDown();
    }

    // The product with these entries in its file set, each payload file
    // holding ProductText; the packer's check is left out for a script
    // that is wrong on purpose.
    std::string pack(const std::string& entries, const std::vector<std::string>& files, bool check = true)
    {
        static int serial = 0;
        const std::string folder = "pack" + std::to_string(++serial);
        std::vector<std::string> arguments = {
            "pack",
            "--image",
            testrun::programPath(INSTALLER_EXE),
            "--script",
            scratch.write(folder + "\\install.xml", e2e::productScript(Product, entries)),
            "--data",
            testrun::programPath(INSTALLER_EXE) + "=uninstall.exe"};
        if (!check) arguments.insert(arguments.begin() + 1, "--no-script-check");
        for (const std::string& file : files) {
            arguments.push_back("--data");
            arguments.push_back(scratch.write(folder + "\\" + file, ProductText));
        }
        const std::string packed = scratch.path(folder + "\\careful-setup.exe");
        arguments.push_back("-o");
        arguments.push_back(packed);
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path(folder + ".log"));
        if (r.code != 0) {
            ADD_FAILURE() << "packing failed:\n" << r.output;
            return std::string();
        }
        return packed;
    }

    sample::Run run(const std::string& packed, const std::string& destination)
    {
        return sample::install(packed, {"-auto", "-quiet=0", "-VARIABLE_PRODUCTDIR=" + destination}, "", scratch);
    }

    // A failed run: its code, its cause, its revert, no registration, and
    // the machine's folder as before.
    void expectFailedAndReverted(const sample::Run& failed, const std::string& before)
    {
        ASSERT_FALSE(failed.timedOut) << failed.output;
        EXPECT_EQ(failed.code, FailedCode) << failed.output;
        EXPECT_NE(failed.output.find(RevertLine), std::string::npos) << failed.output;
        EXPECT_EQ(failed.output.find("The installation was successful."), std::string::npos) << failed.output;
        EXPECT_EQ(registeredCommand(), "<absent>");
        EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);
    }
};

TEST_F(Destinations, AReadOnlyFileOfTheUsersComesBackByteForByteAndReadOnly)
{
    const std::string user = productDir + "\\user.cfg";
    const std::string entry = "    <FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">user.cfg</FN>\n";
    for (bool reverted : {false, true}) {
        SCOPED_TRACE(reverted ? "a failed run, reverted" : "installed and uninstalled");
        SetFileAttributesW(testrun::widen(user).c_str(), FILE_ATTRIBUTE_NORMAL);
        scratch.write("machine\\" + std::string(Product) + "\\user.cfg", UserText);
        ASSERT_TRUE(SetFileAttributesW(testrun::widen(user).c_str(), FILE_ATTRIBUTE_READONLY));
        const std::string before = snapshot::snapshotTree(scratch.path("machine"));
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
        if (reverted) {
            // A payload file that is not there fails the run after the copy.
            const std::string packed =
                pack(entry + "    <FN Dest=\"[PRODUCTDIR]\">missing.txt</FN>\n", {"user.cfg"}, false);
            ASSERT_FALSE(packed.empty());
            sample::Run failed = run(packed, productDir);
            expectFailedAndReverted(failed, before);
            EXPECT_NE(failed.output.find("Overwrite " + user), std::string::npos) << failed.output;
        } else {
            const std::string packed = pack(entry, {"user.cfg"});
            ASSERT_FALSE(packed.empty());
            ASSERT_NO_FATAL_FAILURE(installUnattended(packed));
            // Written, as it was found: read-only.
            EXPECT_EQ(ScratchFolder::read(user), ProductText);
            EXPECT_TRUE(isReadOnly(user));
            uninstallToBefore(registeredCommand(), before, tempBefore);
        }
        EXPECT_EQ(ScratchFolder::read(user), UserText);
        EXPECT_TRUE(isReadOnly(user)) << std::hex << attributesOf(user);
    }
}

TEST_F(Destinations, AReadOnlyFileWithoutABackupIsNotOverwritten)
{
    const std::string user = productDir + "\\user.cfg";
    scratch.write("machine\\" + std::string(Product) + "\\user.cfg", UserText);
    ASSERT_TRUE(SetFileAttributesW(testrun::widen(user).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::string packed = pack("    <FN Dest=\"[PRODUCTDIR]\">user.cfg</FN>\n", {"user.cfg"});
    ASSERT_FALSE(packed.empty());
    sample::Run failed = run(packed, productDir);
    expectFailedAndReverted(failed, before);
    EXPECT_NE(failed.output.find("FAILED to Overwrite " + user + ": the file is read-only"), std::string::npos)
        << failed.output;
    EXPECT_TRUE(isReadOnly(user));
}

TEST_F(Destinations, AFileHeldByAnotherProgramFailsWithThatReason)
{
    // Two files of the user's, one saved before it is overwritten and one
    // not, both held open by this program with no sharing at all.
    const std::string saved = productDir + "\\held.cfg";
    const std::string plain = productDir + "\\plain\\held.cfg";
    scratch.write("machine\\" + std::string(Product) + "\\held.cfg", UserText);
    scratch.write("machine\\" + std::string(Product) + "\\plain\\held.cfg", UserText);
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::string packed = pack("    <FN Dest=\"[PRODUCTDIR]\" BackupExisting=\"1\">held.cfg</FN>\n"
                                    "    <FN Dest=\"[PRODUCTDIR]\\plain\" Alias=\"held.cfg\">held.cfg</FN>\n",
                                    {"held.cfg"});
    ASSERT_FALSE(packed.empty());
    std::vector<HANDLE> held;
    for (const std::string& path : {saved, plain}) {
        held.push_back(CreateFileW(testrun::widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << path;
    }
    sample::Run failed = run(packed, productDir);
    for (HANDLE file : held) CloseHandle(file);
    expectFailedAndReverted(failed, before);
    const std::string inUse = ": the file is in use by another program";
    for (const std::string& line : {"FAILED to back up " + saved + inUse + " (", "FAILED to Overwrite " + saved + inUse,
                                    "FAILED to Overwrite " + plain + inUse})
        EXPECT_NE(failed.output.find(line), std::string::npos) << line << "\n" << failed.output;
}

TEST_F(Destinations, ADestinationItsUninstallationCouldNotRemoveIsRefusedBeforeAnythingIsWritten)
{
    const std::string packed = pack("", {});
    ASSERT_FALSE(packed.empty());
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::string namespaceLine = " is in the device or long-path namespace";
    const struct {
        const char* name;
        std::string destination;
        std::string line;
    } cases[] = {
        {"the device namespace", "\\\\.\\" + productDir,
         "FAILED to install uninstall.exe (Dest \"[PRODUCTDIR]\"): the destination folder \"\\\\.\\" + productDir +
             "\"" + namespaceLine},
        {"the long-path namespace", "\\\\?\\" + productDir, "\\\\?\\" + productDir + "\"" + namespaceLine},
        {"a folder too long to be made", productDir + "\\" + std::string(130, 'a') + "\\" + std::string(130, 'b'),
         "): the path is too long ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sample::Run failed = run(packed, c.destination);
        expectFailedAndReverted(failed, before);
        EXPECT_NE(failed.output.find(c.line), std::string::npos) << failed.output;
        EXPECT_EQ(failed.output.find("nothing can be made"), std::string::npos) << failed.output;
    }
}

TEST_F(Destinations, AFolderWhoseNameHoldsABracketIsInstalledAndUninstalled)
{
    // Not a variable reference: the installation writes there, so its
    // uninstallation removes it again.
    const std::string packed = pack("    <FN Dest=\"[PRODUCTDIR]\">user.cfg</FN>\n", {"user.cfg"});
    ASSERT_FALSE(packed.empty());
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
    const std::string folder = productDir + " [-]";
    sample::Run installed = run(packed, folder);
    ASSERT_FALSE(installed.timedOut) << installed.output;
    ASSERT_EQ(installed.code, 0u) << installed.output;
    EXPECT_EQ(ScratchFolder::read(folder + "\\user.cfg"), ProductText);
    uninstallToBefore(registeredCommand(), before, tempBefore);
}

TEST_F(Destinations, ANetworkPathInAVariableKeepsItsDoubledSeparatorAndIsAbsolute)
{
    // No share of that name is reachable: the folder cannot be made, but
    // the path it names is the one given, and the path rule takes it.
    const std::string packed = pack("", {});
    ASSERT_FALSE(packed.empty());
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    sample::Run failed = run(packed, "\\\\careful-server\\share\\\\App");
    expectFailedAndReverted(failed, before);
    EXPECT_NE(failed.output.find("FAILED to create the folder \"\\\\careful-server\\share\\App\\\""), std::string::npos)
        << failed.output;
    EXPECT_EQ(failed.output.find("not an absolute path"), std::string::npos) << failed.output;
}

}  // namespace
