// A full disk: the sample, with 40 files that overwrite files of the user's
// (with a backup) and 21 MB of new files between them, installed
// unattended on a 20 MB drive P: that also holds its action log and backup
// file (and, in some cases, the temporary folder). The copy fills the
// drive halfway. Whether the run reverts itself at once (a
// RevertInstallation page) or the next start does it, every file of the
// user's comes back byte for byte, the drive holds what it held before,
// and the installation does not say that it succeeded. Each file that does
// not fit is named with that cause.
//
// The drive fills during the large files: the user's files overwritten
// before them wait for the revert, the ones after them are put back at
// once (with the temporary folder on the drive too, one of them cannot be
// put back at once and holds nothing until the revert writes it). The
// product's folders go with the rest, the one at the drive's root too.
//
// P: is a 20 MB tmpfs that the ctest fixture small-drive.sh mounts and maps
// into the prefix; where mounting is not allowed the test skips with the
// fixture's reason. The same paths without a full disk are covered by the
// engine's tests through the replaceable file calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

const char* const Drive = "P:\\";
constexpr int UserFiles = 40;
constexpr int OverwrittenFirst = 10;  // overwritten before the large files fill the drive
constexpr int LargeFiles = 6;
constexpr size_t LargeSize = 3500 * 1024;
constexpr size_t ProductFileSize = 200 * 1024;
const char* const RevertLine = "Reverting an interrupted installation of Lantern Notes Sample";
const char* const FinalRevertLine = "The installation failed: reverting its changes.";

std::string userFileName(int index)
{
    char name[32];
    snprintf(name, sizeof name, "f%04d.dat", index);
    return name;
}

std::string userFolder(int index)
{
    char folder[64];
    snprintf(folder, sizeof folder, "P:\\RedBig\\sub%02d", index / 10);
    return folder;
}

std::string userContent(int index)
{
    char text[32];
    snprintf(text, sizeof text, "USER ORIGINAL %04d", index);
    return text;
}

// Bytes that do not compress, so that the payload is as large as the files.
std::string noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// The reason the small drive is missing, or "" when P: is the small drive.
std::string smallDriveMissing()
{
    const std::string reasonFile = testrun::programPath(SMALL_DRIVE_REASON);
    if (ScratchFolder::exists(reasonFile)) return ScratchFolder::read(reasonFile);
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExW(L"P:\\", &available, &total, &free)) return "the drive P: is not mapped";
    if (total.QuadPart > 64ull * 1024 * 1024) return "the drive P: is not the 20 MB drive";
    return "";
}

// Sets TEMP and TMP for the runs started meanwhile.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& folder)
    {
        for (const wchar_t* name : {L"TEMP", L"TMP"}) {
            wchar_t value[MAX_PATH];
            const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
            saved.push_back(n > 0 && n < MAX_PATH ? std::wstring(value) : std::wstring());
            if (!folder.empty()) SetEnvironmentVariableW(name, testrun::widen(folder).c_str());
        }
    }
    ~TemporaryFolder()
    {
        SetEnvironmentVariableW(L"TEMP", saved[0].empty() ? nullptr : saved[0].c_str());
        SetEnvironmentVariableW(L"TMP", saved[1].empty() ? nullptr : saved[1].c_str());
    }

private:
    std::vector<std::wstring> saved;
};

class FullDisk : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-fulldisk"};
    std::string productDir = "P:\\Lantern Notes";
    std::string menuDir = scratch.path("machine\\Menu\\Lantern Notes");

    void SetUp() override
    {
        const std::string missing = smallDriveMissing();
        if (!missing.empty()) GTEST_SKIP() << "no small drive: " << missing;
        sample::removeLeftovers();
        clearDrive();
    }

    void TearDown() override
    {
        sample::removeLeftovers();
        clearDrive();
        sample::removeFolder(scratch.path());
    }

    static void clearDrive()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::u8path(Drive), error)) fs::remove_all(entry.path(), error);
    }

    static void writeUserFiles()
    {
        for (int i = 0; i < UserFiles; ++i) {
            CreateDirectoryW(L"P:\\RedBig", nullptr);
            CreateDirectoryW(testrun::widen(userFolder(i)).c_str(), nullptr);
            std::ofstream out(std::filesystem::u8path(userFolder(i) + "\\" + userFileName(i)), std::ios::binary);
            out << userContent(i);
        }
    }

    // The sample with the user's files overwritten (with a backup) and the
    // large files between them; revert: the sample's RevertInstallation page
    // after the copy is kept. Its RegisterApplication page stays: a failed
    // installation is never registered.
    std::string pack(bool revert)
    {
        std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
        auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = script.find(from);
            if (at == std::string::npos)
                ADD_FAILURE() << "no " << from << " in the sample script";
            else
                script.replace(at, from.size(), to);
        };
        std::vector<std::string> data = {testrun::programPath(LANTERN_EXE), sample::sampleFile("docs/readme.txt"),
                                         sample::sampleFile("docs/license.md"),
                                         sample::sampleFile("config/lantern.cfg"),
                                         sample::sampleFile("config/lantern.ini"),
                                         // A small stand-in for the uninstaller, which is never run here:
                                         // the test build of the installer alone fills the drive.
                                         testrun::programPath(LANTERN_EXE) + "=uninstall.exe"};
        std::string files = "  <FileSet Name=\"Big\">\n";
        auto overwrite = [&](int i) {
            data.push_back(scratch.write("pack\\" + userFileName(i), noise(ProductFileSize, 100 + i)));
            files += "    <FN Dest=\"" + userFolder(i) + "\" BackupExisting=\"1\">" + userFileName(i) + "</FN>\n";
        };
        for (int i = 0; i < OverwrittenFirst; ++i) overwrite(i);
        for (int i = 0; i < LargeFiles; ++i) {
            const std::string name = "large" + std::to_string(i) + ".bin";
            data.push_back(scratch.write("pack\\" + name, noise(LargeSize, 7 + i)));
            files += "    <FN Dest=\"[PRODUCTDIR]\\large\">" + name + "</FN>\n";
        }
        for (int i = OverwrittenFirst; i < UserFiles; ++i) overwrite(i);
        files += "  </FileSet>\n  <Environment>";
        replace("  <Environment>", files);
        if (!revert) {
            // Without its revert page: the installer reverts the failed run
            // itself before its last page.
            const size_t from = script.find("    <RevertInstallation ");
            const std::string end = "</RevertInstallation>\n";
            const size_t to = script.find(end, from == std::string::npos ? 0 : from);
            if (from == std::string::npos || to == std::string::npos)
                ADD_FAILURE() << "no RevertInstallation page in the sample script";
            else
                script.erase(from, to + end.size() - from);
        }
        const std::string scriptPath = scratch.write("pack\\install.xml", script);
        std::vector<std::string> arguments = {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                              scriptPath};
        for (const std::string& d : data) {
            arguments.push_back("--data");
            arguments.push_back(d);
        }
        arguments.push_back("--head");
        arguments.push_back(sample::sampleFile("images/splash.png"));
        const std::string output = scratch.path("pack\\lantern-setup.exe");
        arguments.push_back("-o");
        arguments.push_back(output);
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\pack.log"));
        if (r.code != 0) ADD_FAILURE() << "packing failed:\n" << r.output;
        return output;
    }

    sample::Run install(const std::string& packed)
    {
        return sample::install(packed,
                               {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir,
                                "-VARIABLE_USER_NAME=Ada Auto"},
                               "", scratch);
    }

    // What the machine holds of the user's and of the product's: the
    // drive's files and folders, the product's keys and variable.
    static std::string machine()
    {
        std::string out = "drive\n" + snapshot::snapshotTree(Drive);
        out += "product key\n" + snapshot::snapshotRegistry(HKEY_CURRENT_USER, sample::ProductKey);
        out += "registration\n" + snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, sample::RegistrationKey);
        out += "environment " + sample::homeVariable() + "\n";
        return out;
    }
};

// The installation never claims success (its revert may, once it has put
// everything back, which the test checks).
void expectNoSuccess(const std::string& output)
{
    EXPECT_EQ(output.find("The installation was successful."), std::string::npos) << output;
}

TEST_F(FullDisk, EveryFileOfTheUsersComesBackAndNothingClaimsSuccess)
{
    const struct {
        const char* name;
        bool temporaryOnDrive;
        bool revertPage;
    } cases[] = {
        {"records on the full drive, reverted at once", false, true},
        {"records and temporary folder on the full drive, reverted at once", true, true},
        {"records and temporary folder on the full drive, no revert page: reverted before the end", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearDrive();
        writeUserFiles();
        if (c.temporaryOnDrive) CreateDirectoryW(L"P:\\Temp", nullptr);
        const std::string packed = pack(c.revertPage);
        ASSERT_FALSE(packed.empty());
        const std::string before = machine();
        {
            TemporaryFolder temporary(c.temporaryOnDrive ? "P:\\Temp" : "");
            sample::Run run = install(packed);
            EXPECT_FALSE(run.timedOut);
            EXPECT_NE(run.code, 0u) << run.output;
            expectNoSuccess(run.output);
            if (!c.revertPage) {
                EXPECT_NE(run.output.find(FinalRevertLine), std::string::npos) << run.output;
            }
            // The drive filled halfway: some of the large files got in.
            std::set<std::string> failedLarge;
            const std::string failedLine = "FAILED to Create P:\\Lantern Notes\\large\\";
            for (size_t at = run.output.find(failedLine); at != std::string::npos;
                 at = run.output.find(failedLine, at + 1)) {
                failedLarge.insert(run.output.substr(at + failedLine.size(), 10));
                // Each names the cause.
                const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
                EXPECT_NE(line.find(".bin: there is not enough space on the disk"), std::string::npos) << line;
            }
            EXPECT_GT(failedLarge.size(), 0u) << run.output;
            EXPECT_LT(failedLarge.size(), static_cast<size_t>(LargeFiles)) << run.output;
        }
        for (int i = 0; i < UserFiles; ++i)
            EXPECT_EQ(ScratchFolder::read(userFolder(i) + "\\" + userFileName(i)), userContent(i)) << i;
        EXPECT_EQ(machine(), before);
        // Nothing is left for a later start to revert.
        TemporaryFolder temporary(c.temporaryOnDrive ? "P:\\Temp" : "");
        sample::Run again = sample::runCommand(sample::quoted(packed) + " -gui=0", "", scratch);
        EXPECT_EQ(again.output.find(RevertLine), std::string::npos) << again.output;
        sample::removeLeftovers();
    }
}

}  // namespace
