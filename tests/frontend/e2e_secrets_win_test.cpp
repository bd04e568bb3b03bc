// The sample's access code (a password field) given as a -VARIABLE_ option
// to interactive console runs at each debug level, with the sample's script
// extended by a program that gets the code as an argument. The code reaches
// the product's settings file, where the script puts it, and shows nowhere
// else: not in the transcript, a debug log, the action log, the
// configuration file, the uninstaller's copies, the installs cleanup log,
// the registry or any other file the installation and the uninstallation
// write. The debug log that the
// installer, the parent uninstaller and its child share is appended to and
// keeps the lines of every run.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

namespace fs = std::filesystem;

const std::string Code = "topsecret";
const char* const RunSeparator = "======== Run of \"";

std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += std::string(1, digits[c >> 4]) + digits[c & 15];
    return out;
}

// The code as text, as UTF-16 or in the snapshots' hexadecimal form (both
// cases of its digits).
bool showsCode(const std::string& text, const std::string& code = Code)
{
    auto upper = [](std::string digits) {
        for (char& c : digits) c = char(toupper(static_cast<unsigned char>(c)));
        return digits;
    };
    for (const std::string& form :
         {code, utf16(code), hex(code), hex(utf16(code)), upper(hex(code)), upper(hex(utf16(code)))})
        if (text.find(form) != std::string::npos) return true;
    return false;
}

// The files under the roots with their times and sizes.
typedef std::map<std::string, std::pair<fs::file_time_type, uintmax_t>> FileList;

FileList listFiles(const std::vector<std::string>& roots)
{
    FileList files;
    for (const std::string& root : roots) {
        std::error_code error;
        for (fs::recursive_directory_iterator
                 it(fs::u8path(root), fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (!it->is_regular_file(ignored)) continue;
            files[it->path().u8string()] = {it->last_write_time(ignored), it->file_size(ignored)};
        }
    }
    return files;
}

// The files that are new or changed since before.
std::vector<std::string> writtenSince(const FileList& before, const FileList& now)
{
    std::vector<std::string> written;
    for (const auto& file : now) {
        auto earlier = before.find(file.first);
        if (earlier == before.end() || earlier->second != file.second) written.push_back(file.first);
    }
    return written;
}

// The folder of the installs cleanup log that products share.
std::string sharedCleanupFolder()
{
    wchar_t folder[MAX_PATH + 1] = L"";
    GetEnvironmentVariableW(L"CommonProgramFiles", folder, MAX_PATH + 1);
    return snapshot::narrow(folder) + "\\QuerlGroup";
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class SecretRuns : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-secrets"};
    std::string menuDir = scratch.path("machine\\Menu\\Lantern Notes");
    std::string productDir = scratch.path("machine\\Programs\\Lantern Secret");
    std::string temp = snapshot::narrow(snapshot::tempFolder());
    std::string packed;
    std::string before;

    void SetUp() override
    {
        sample::removeLeftovers();
        scratch.write("machine\\Programs\\other.txt", "not ours\r\n");
        // The sample's script, and a program that is given the code.
        std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
        const size_t end = script.find("  </AdditionalInstall>");
        ASSERT_NE(end, std::string::npos);
        script.insert(end, "    <RunProgram Wait=\"1\" Arguments=\"/c rem [ACCESS_CODE]\">[$COMSPEC]</RunProgram>\n");
        packed = sample::pack(scratch, "pack", scratch.write("script\\install.xml", script));
        before = sample::machine(scratch, "machine");
    }

    void TearDown() override
    {
        sample::removeLeftovers();
        sample::removeFolder(scratch.path());
    }

    std::vector<std::string> roots() const
    {
        return {scratch.path("pack"), scratch.path("machine"), temp, sharedCleanupFolder()};
    }

    // Each file written since then holds no form of the code, but the
    // product's settings; among them are files of each of the names given.
    // The debug logs among them, the text of each.
    std::vector<std::string> checkWritten(const FileList& then, const char* step,
                                          const std::vector<std::string>& expected)
    {
        std::vector<std::string> logs;
        std::vector<std::string> names;
        for (const std::string& path : writtenSince(then, listFiles(roots()))) {
            const std::string content = ScratchFolder::read(path);
            const std::string name = fs::u8path(path).filename().u8string();
            names.push_back(name);
            if (path == productDir + "\\lantern.cfg") {
                EXPECT_NE(content.find("access=" + Code + "\n"), std::string::npos) << "the product lost its code";
                continue;
            }
            EXPECT_FALSE(showsCode(content)) << step << ": the code is in " << path;
            if (name.rfind("installer_debug", 0) == 0) logs.push_back(content);
        }
        for (const std::string& name : expected)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << step << " wrote no " << name;
        return logs;
    }
};

TEST_F(SecretRuns, TheAccessCodeShowsNowhereButInTheProductsSettings)
{
    ASSERT_FALSE(packed.empty());
    const std::string sharedLog = temp + "installer_debug.log";
    for (const char* level : {"-debug=1", "-debug=2", "-debug=3"}) {
        SCOPED_TRACE(level);
        const std::string earlierRuns = ScratchFolder::read(sharedLog);
        const FileList start = listFiles(roots());
        // Enter after the licence, the licence accepted, the folder, no
        // shortcut, the documentation, the first edition, the user, and
        // Enter at the access code: the option's code is kept.
        const std::string answers = "\nyes\n" + productDir + "\nno\nyes\n1\nSecret User\n\n";
        sample::Run run =
            sample::install(packed, {"-gui=0", level, "-VARIABLE_MENUDIR=" + menuDir, "-VARIABLE_ACCESS_CODE=" + Code},
                            answers, scratch);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_EQ(run.code, 0u) << run.output;
        EXPECT_NE(run.output.find("Access code [****]:"), std::string::npos) << run.output;
        EXPECT_FALSE(showsCode(run.output)) << run.output;
        const std::vector<std::string> logs = checkWritten(
            start, "installation", {"install.log", "config.xml", "lantern.cfg", "querl_installs_cleanup.log"});
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("/c rem ***\""), std::string::npos) << "the program's line was not logged masked";
        EXPECT_FALSE(showsCode(snapshot::snapshotRegistry(HKEY_CURRENT_USER, sample::ProductKey) +
                               snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, sample::RegistrationKey)));

        const FileList installed = listFiles(roots());
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
        sample::Uninstall removal = sample::runUninstallString(std::string("-gui=0 -auto ") + level);
        ASSERT_TRUE(removal.started);
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_FALSE(checkWritten(installed, "uninstallation", {}).empty()) << "the uninstallation wrote no debug log";
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
        sample::takeUninstallerCopies(tempBefore);

        if (std::string(level) != "-debug=1") continue;
        // One file for every run at level 1: the earlier runs' lines stay,
        // and the installation, the parent uninstaller and its child each
        // begin their part with a line of their own.
        const std::string shared = ScratchFolder::read(sharedLog);
        ASSERT_EQ(shared.compare(0, earlierRuns.size(), earlierRuns), 0) << "the debug log was truncated";
        const std::string added = shared.substr(earlierRuns.size());
        EXPECT_TRUE(endsWith(added, "\r\n")) << added;
        std::vector<std::string> separators;
        for (size_t at = added.find(RunSeparator); at != std::string::npos; at = added.find(RunSeparator, at + 1))
            separators.push_back(added.substr(at, added.find("\r\n", at) - at));
        ASSERT_EQ(separators.size(), 3u) << added;
        EXPECT_TRUE(
            endsWith(separators[0], " -gui=0 -debug=1 -VARIABLE_MENUDIR=*** -VARIABLE_ACCESS_CODE=*** ========"))
            << separators[0];
        EXPECT_NE(separators[1].find(" -uninstallApp=Lantern Notes Sample"), std::string::npos) << separators[1];
        EXPECT_EQ(separators[1].find(" -child"), std::string::npos) << separators[1];
        EXPECT_NE(separators[2].find(" -child"), std::string::npos) << separators[2];
    }
}

// A password-field value that the script writes into an INI value, a
// registry value and an environment variable, installed twice with two
// codes (the second run overwrites what the first wrote, whose code it does
// not know) and uninstalled: no record of the action log, no cleanup log
// and no debug log holds either code in any form, and the uninstallation
// removes all three.
TEST(SecretValues, APasswordWrittenToAnIniAndARegistryValueStaysOutOfEveryRecord)
{
    const std::string code = "S3cr3tPw_9731";
    const std::string firstCode = "F1rstPw_5524";
    const wchar_t* const environment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, environment, L"RED_SECRET_CODE");
    const wchar_t* const product = L"Software\\Red Secret Values";
    const std::wstring registration = sample::registrationKeyOf("Red Secret Values");
    ScratchFolder scratch{"e2e-secret-values"};
    RegDeleteTreeW(HKEY_CURRENT_USER, product);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, registration.c_str());
    const std::string productDir = scratch.path("machine\\Product");
    const std::string script = "<QuerlGroupInstallation>" + sample::productHead("Red Secret Values") +
        "<DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\">" + productDir +
        "</Value><Value Name=\"CODE\" DataType=\"value\"></Value></DefValues>"
        "<FileSet Name=\"Main\"><FN Dest=\"[PRODUCTDIR]\">install.xml</FN>"
        "<FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN></FileSet>"
        "<Environment><Replace VarName=\"RED_SECRET_CODE\">code [CODE]</Replace></Environment>"
        "<IniFiles><Add FileName=\"[PRODUCTDIR]\\app.ini\" Section=\"S\" Key=\"Code\">[CODE]</Add></IniFiles>"
        "<AdditionalInstall><Registry>"
        "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\Red Secret Values\" Value=\"Code\" "
        "Expand=\"1\">code [CODE]</AddValue></Registry></AdditionalInstall>"
        "<UninstallWildcards><Mask Dest=\"[PRODUCTDIR]\">backup.dat</Mask>"
        "<Mask Dest=\"[PRODUCTDIR]\" DeleteParentDirs=\"1\">install.log</Mask></UninstallWildcards>"
        "<Dialogs><Options><Field Type=\"Password\" Label=\"Code\">CODE</Field></Options>"
        "<CopyProgress Special=\"Busy;AutoNext\"/><RegisterApplication Special=\"AutoNext\"/>"
        "<Finish Special=\"Finish\"><Text>Done.</Text></Finish></Dialogs>"
        "<UninstallDialogs><CopyProgress Special=\"Busy;AutoNext\"/>"
        "<Finish Special=\"Finish\"><Text>Removed.</Text></Finish></UninstallDialogs>"
        "</QuerlGroupInstallation>";
    const std::string setup = scratch.path("pack\\setup.exe");
    testrun::Result packing = testrun::run(testrun::programPath(PACKER_EXE),
                                           {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                            scratch.write("pack\\install.xml", script), "--data",
                                            testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", setup},
                                           scratch.path("pack\\pack.log"));
    ASSERT_EQ(packing.code, 0u) << packing.output;

    const std::string temp = snapshot::narrow(snapshot::tempFolder());
    const std::vector<std::string> roots = {scratch.path("machine"), temp, sharedCleanupFolder()};
    const FileList start = listFiles(roots);
    for (const std::string& given : {firstCode, code}) {
        sample::Run install =
            sample::install(setup, {"-gui=0", "-auto", "-debug=3", "-VARIABLE_CODE=" + given}, "", scratch);
        ASSERT_FALSE(install.timedOut) << install.output;
        ASSERT_EQ(install.code, 0u) << install.output;
        EXPECT_FALSE(showsCode(install.output, given)) << install.output;
        EXPECT_NE(ScratchFolder::read(productDir + "\\app.ini").find("Code=" + given), std::string::npos);
    }
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, product, L"Code"), "code " + code);
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, environment, L"RED_SECRET_CODE"), "code " + code);
    const std::string actionLog = ScratchFolder::read(productDir + "\\install.log");
    EXPECT_NE(actionLog.find("REGVAL"), std::string::npos) << actionLog;
    EXPECT_NE(actionLog.find("INI"), std::string::npos) << actionLog;
    EXPECT_NE(actionLog.find("ENV"), std::string::npos) << actionLog;
    for (const std::string& path : writtenSince(start, listFiles(roots))) {
        if (path == productDir + "\\app.ini") continue;
        EXPECT_FALSE(showsCode(ScratchFolder::read(path), code)) << "installation: the code is in " << path;
        EXPECT_FALSE(showsCode(ScratchFolder::read(path), firstCode)) << "installation: the first code is in " << path;
    }

    const FileList installed = listFiles(roots);
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
    sample::Uninstall removal = sample::runUninstallCommand(
        sample::readString(HKEY_LOCAL_MACHINE, registration.c_str(), L"UninstallString"), "-gui=0 -auto -debug=3");
    ASSERT_TRUE(removal.started);
    EXPECT_TRUE(removal.endSignalled);
    sample::takeUninstallerCopies(tempBefore);
    for (const std::string& path : writtenSince(installed, listFiles(roots))) {
        EXPECT_FALSE(showsCode(ScratchFolder::read(path), code)) << "uninstallation: the code is in " << path;
        EXPECT_FALSE(showsCode(ScratchFolder::read(path), firstCode))
            << "uninstallation: the first code is in " << path;
    }
    EXPECT_EQ(ScratchFolder::read(productDir + "\\app.ini").find("Code="), std::string::npos);
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, product, L"Code"), "<absent>");
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, environment, L"RED_SECRET_CODE"), "<absent>");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, environment, L"RED_SECRET_CODE");
    RegDeleteTreeW(HKEY_CURRENT_USER, product);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, registration.c_str());
    sample::removeFolder(scratch.path());
}

}  // namespace
