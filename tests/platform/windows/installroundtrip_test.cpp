// The install round trip, run for real: a product packed by the packer is
// installed by the engine on the real platform (files into a new and an
// existing folder, registry keys under HKCU and HKLM, user environment
// variables, an INI file, a text-file modification, a shortcut and a
// program of the test build), uninstalled from the action log it left, and
// the machine compared with a snapshot taken before. The same installation
// is then made to fail at each step in turn and reverted; the machine must
// again be as it was, overwritten files byte for byte.
//
// What stays by design after an uninstallation or a revert: the installs
// cleanup log (moved for the test into its own "common" folder, outside the
// compared tree), which keeps its own folder's DIR entry. The action log,
// the backup file and the installed script copy lie inside the product
// folder that the installation created, so they go with it.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/InstallerErrors.h"
#include "tests/support/CommonFolderScope.h"
#include "tests/support/InstallerSession_win.h"
#include "tests/support/MachineSnapshot_win.h"
#include "tests/support/PackedPayload.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

const wchar_t* const TestKey = L"Software\\InstallRoundTripTest";
const wchar_t* const EnvironmentKey = L"Environment";
const char* const OwnVariables[] = {"ROUNDTRIP_TEST_HOME", "ROUNDTRIP_TEST_MODE", "ROUNDTRIP_TEST_PATH",
                                    "ROUNDTRIP_TEST_LIST"};
const char* const ProductFiles[] = {"tool.txt", "added.txt", "data.txt", "config.txt", "notes.mod", "bad.mod"};

// What the machine holds before the installation.
const std::string OldData = std::string("\0\x01 old data\r\n\xff\n", 15);
const std::string OldConfig = "home=C:\\old\r\n";
const std::string OldSettings = "[Main]\r\nColour=blue\r\n\r\n[Other]\r\nKeep=1\r\n";
const std::string OldNotes = "first line\r\n\r\n[Section]\r\nold=1\r\n\r\n\r\nlast line\r\n";

std::string dataFile(const std::string& name)
{
    return testrun::programPath((std::string(TEST_SOURCE_DIR) + "/platform/windows/data/roundtrip/" + name).c_str());
}

std::vector<std::string> splitLines(const std::string& text, const std::string& end)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

// ---- the registry ---------------------------------------------------------------

void setEnvironmentValue(const char* name, DWORD type, const std::wstring& text)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, EnvironmentKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, testrun::widen(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void setEnvironmentDword(const char* name, DWORD value)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, EnvironmentKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, testrun::widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(key);
}

void deleteEnvironmentValue(const char* name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, EnvironmentKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, testrun::widen(name).c_str());
    RegCloseKey(key);
}

void deleteTestKeys()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, TestKey);
}

// The snapshot form of a REG_SZ value's data: UTF-16 with its NUL.
std::string stringData(const std::string& utf8)
{
    std::wstring wide = testrun::widen(utf8);
    return snapshot::hex(reinterpret_cast<const uint8_t*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t));
}

std::string sortedLines(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// The HKCU\Environment snapshot split into the test's own variables and
// everything else.
struct EnvironmentSnapshot {
    std::string own;
    std::string others;
};

EnvironmentSnapshot environmentSnapshot()
{
    EnvironmentSnapshot out;
    for (const std::string& line : splitLines(snapshot::snapshotRegistry(HKEY_CURRENT_USER, EnvironmentKey), "\n")) {
        bool own = line.find(" [ROUNDTRIP_TEST_") != std::string::npos;
        (own ? out.own : out.others) += line + "\n";
    }
    return out;
}

// The expected snapshot line of one variable.
std::string environmentLine(const std::string& name, DWORD type, const std::string& text)
{
    return "V Environment [" + name + "] " + std::to_string(type) + " " + stringData(text);
}

// ---- files ----------------------------------------------------------------------

std::string linkTarget(const std::string& path)
{
    std::string target;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return "<no shell link object>";
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t text[2048];
        if (SUCCEEDED(file->Load(testrun::widen(path).c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(text, 2048, nullptr, SLGP_RAWPATH)))
            target = snapshot::narrow(text);
        file->Release();
    }
    link->Release();
    return target;
}

// ---- the machine as the test sees it ----------------------------------------------------

struct MachineState {
    std::string tree;        // the test's folder
    std::string userKey;     // HKCU\Software\InstallRoundTripTest
    std::string machineKey;  // HKLM\Software\InstallRoundTripTest
    EnvironmentSnapshot environment;
    std::vector<std::string> tempFiles;  // the installer's own ("kxi<n>.tmp")
};

MachineState captureMachine(const std::string& root)
{
    return {snapshot::snapshotTree(root), snapshot::snapshotRegistry(HKEY_CURRENT_USER, TestKey),
            snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, TestKey), environmentSnapshot(),
            snapshot::tempEntries(L"kxi*.tmp")};
}

void expectSameMachine(const MachineState& before, const MachineState& after)
{
    EXPECT_EQ(before.tree, after.tree);
    EXPECT_EQ(before.userKey, after.userKey);
    EXPECT_EQ(before.machineKey, after.machineKey);
    EXPECT_EQ(before.environment.own, after.environment.own);
    EXPECT_EQ(before.environment.others, after.environment.others);
    EXPECT_EQ(before.tempFiles, after.tempFiles);
}

// What the round trip's installation leaves in the machine's tree: the
// product's folders, its files and the files it changed.
std::map<std::string, std::string> installedFiles(const std::string& product, const std::string& scriptCopy,
                                                  const std::string& shortcut)
{
    return {
        {"existing", "<dir>"},
        {"existing\\added.txt", "added\n"},
        {"existing\\config.txt", "product=Round Trip\nhome=" + product + "\n"},
        {"existing\\data.txt", "new data\n"},
        {"existing\\notes.txt", "first line\r\n\r\n[Section]\r\na=1\r\nb=2\r\nold=1\r\n\r\n\r\nlast line\r\n"},
        {"existing\\settings.ini", "[Main]\r\nColour=green\r\nHome=" + product + "\r\n\r\n[Other]\r\nKeep=1\r\n"},
        {"Programs", "<dir>"},
        {"Programs\\Round Trip", "<dir>"},
        {"Programs\\Round Trip\\backup.dat", "<checked apart>"},
        {"Programs\\Round Trip\\bad.mod", "2\n[Section]\n"},
        {"Programs\\Round Trip\\bin", "<dir>"},
        {"Programs\\Round Trip\\bin\\tool.txt", "tool\n"},
        {"Programs\\Round Trip\\install.log", "<checked apart>"},
        {"Programs\\Round Trip\\install.xml", scriptCopy},
        {"Programs\\Round Trip\\notes.mod", "1\n[Section]\n2\na=1\nb=2\n"},
        {"Start Menu", "<dir>"},
        {"Start Menu\\Round Trip", "<dir>"},
        {shortcut, "<checked apart>"},
    };
}

// The action log's records of the round trip's installation, in the order
// of the changes (without the registry values' written-value records).
std::vector<std::string> installRecords(const std::string& product, const std::string& existing,
                                        const std::string& menu, const std::string& productKey,
                                        const std::string& machineKey)
{
    return {
        "DIR\t2\t" + product + "\\",
        "DIR\t1\t" + product + "\\bin\\",
        "FILE\tNEW\t" + existing + "\\added.txt",
        "FILE\tCREATE\t" + existing + "\\added.txt",
        "FILE\tNEW\t" + existing + "\\data.txt",
        "FILE\tOVER\t" + existing + "\\data.txt",
        "FILE\tNEW\t" + existing + "\\config.txt",
        "FILE\tOVER\t" + existing + "\\config.txt",
        "FILE\tNEW\t" + product + "\\install.xml",
        "FILE\tCREATE\t" + product + "\\install.xml",
        "FILE\tNEW\t" + product + "\\notes.mod",
        "FILE\tCREATE\t" + product + "\\notes.mod",
        "FILE\tNEW\t" + product + "\\bad.mod",
        "FILE\tCREATE\t" + product + "\\bad.mod",
        "FILE\tNEW\t" + product + "\\bin\\tool.txt",
        "FILE\tCREATE\t" + product + "\\bin\\tool.txt",
        "ENV\tWROTE\tROUNDTRIP_TEST_HOME\tTOKEN",
        "ENV\tCREATE\tROUNDTRIP_TEST_HOME",
        "ENV\tWROTE\tROUNDTRIP_TEST_MODE\tTOKEN",
        "ENV\tREPLACE\tROUNDTRIP_TEST_MODE\tbefore",
        "ENV\tADD\tROUNDTRIP_TEST_PATH\t" + product + "\\bin",
        "ENV\tADD\tROUNDTRIP_TEST_LIST\t" + product + "\\bin;",
        "INI\tWROTE\t" + existing + "\\settings.ini\tMain\tColour\tTOKEN",
        "INI\tREPLACE\t" + existing + "\\settings.ini\tMain\tColour\tblue",
        "INI\tCREATE\t" + existing + "\\settings.ini\tMain\tHome\t" + product,
        "MODIFYFILE\tADDAFTER\t" + existing + "\\notes.txt\t" + product + "\\notes.mod",
        "DIR\t2\t" + menu + "\\",
        "SHORTCUT\tCREATE\t" + menu + "\\Tool.lnk",
        "REGKEY\t2\tHKEY_CURRENT_USER\t" + productKey,
        "REGVAL\tHKEY_CURRENT_USER\t" + productKey + "\tInstallDir",
        "REGVAL\tHKEY_CURRENT_USER\t" + productKey + "\tBuild",
        "REGKEY\t3\tHKEY_LOCAL_MACHINE\t" + machineKey + "\\Empty",
        "REGVAL\tHKEY_LOCAL_MACHINE\t" + machineKey,
    };
}

class InstallRoundTrip : public ::testing::Test {
protected:
    ScratchFolder scratch{"install-roundtrip"};
    CommonFolderScope common{scratch.path("common"), true};
    std::string root = scratch.path("machine");
    std::string existing = root + "\\existing";
    std::string product = root + "\\Programs\\Round Trip";
    std::string menu = root + "\\Start Menu\\Round Trip";

    void SetUp() override
    {
        CoInitialize(nullptr);
        deleteTestKeys();
        for (const char* name : OwnVariables) deleteEnvironmentValue(name);
        scratch.write("machine\\existing\\data.txt", OldData);
        scratch.write("machine\\existing\\config.txt", OldConfig);
        scratch.write("machine\\existing\\settings.ini", OldSettings);
        scratch.write("machine\\existing\\notes.txt", OldNotes);
        // A list that ends without a separator, as Windows writes one, comes
        // back exactly from the undo of an append, which takes the separator
        // before the erased text with it.
        setEnvironmentValue("ROUNDTRIP_TEST_PATH", REG_SZ, testrun::widen(existing));
        setEnvironmentValue("ROUNDTRIP_TEST_LIST", REG_SZ, L"C:\\RoundTrip\\Kept");
        setEnvironmentValue("ROUNDTRIP_TEST_MODE", REG_SZ, L"before");
    }
    void TearDown() override
    {
        deleteTestKeys();
        for (const char* name : OwnVariables) deleteEnvironmentValue(name);
        CoUninitialize();
    }

    // Packs the script (fail names the step the script makes fail) with
    // the product files behind the packer's test program; the packed path.
    std::string pack(const std::string& fail)
    {
        std::string script = ScratchFolder::read(dataFile("install.xml"));
        EXPECT_FALSE(script.empty());
        auto replace = [&script](const std::string& from, const std::string& to) {
            for (size_t at; (at = script.find(from)) != std::string::npos;) script.replace(at, from.size(), to);
        };
        replace("@ROOT@", root);
        replace("@CHILD_EXE@", testrun::programPath(PROCESS_CHILD_EXE));
        replace("@FAIL@", fail);
        const std::string packed = scratch.path("pack\\product-setup.exe");
        std::vector<std::string> arguments = {"pack", "--image", testrun::programPath(STUB_EXE), "--script",
                                              scratch.write("pack\\install.xml", script)};
        for (const char* name : ProductFiles) {
            arguments.push_back("--data");
            arguments.push_back(dataFile(name));
        }
        // The engine installs it without its pages (no copy page, no
        // registration), which the check refuses in a vendor's script.
        for (const char* more : {"--digest", "md5", "--no-script-check", "-o"}) arguments.push_back(more);
        arguments.push_back(packed);
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\packer.log"));
        EXPECT_EQ(r.code, 0u) << r.output;
        return packed;
    }

    // init, the script pass and the installation: its result.
    int32_t install(InstallerSession& session, const std::string& packed)
    {
        const int64_t offset = testpack::payloadOffset(ScratchFolder::read(packed));
        EXPECT_GT(offset, 0);
        ErrorChain error;
        if (!session.wini.init(&error, packed.c_str(), offset, InitMakeBackups | InitLoadData)->isEmpty()) {
            ADD_FAILURE() << ErrorChain::toString(&error).textOrEmpty();
            return 1;
        }
        int32_t loaded = session.wini.loadInstallationScript(&session.ui);
        if (loaded != 0) {
            ADD_FAILURE() << "the script pass failed (" << loaded << "):\n" << session.log.text();
            return 1;
        }
        return session.wini.install(&session.ui);
    }

    // The product's uninstaller: a fresh installer on the installed action
    // log, prepared from the script copy that the log names.
    int32_t uninstall(InstallerSession& session, const std::string& actionLog)
    {
        ErrorChain error;
        if (!session.wini.init(&error, actionLog.c_str(), 0, InitUninstall)->isEmpty()) {
            ADD_FAILURE() << ErrorChain::toString(&error).textOrEmpty();
            return 1;
        }
        try {
            session.wini.initUninstallation(&session.ui, &session.log);
        } catch (const GenericError& e) {
            ADD_FAILURE() << e.what() << "\n" << session.log.text();
            return 1;
        }
        return session.wini.uninstall(&session.ui, false);
    }

    // Every file and folder under the test's folder: relative path ->
    // contents ("<dir>" for a folder).
    std::map<std::string, std::string> treeContents() const
    {
        std::map<std::string, std::string> out;
        const std::filesystem::path base = std::filesystem::u8path(root);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
            const std::string relative = std::filesystem::relative(entry.path(), base).u8string();
            out[relative] = entry.is_directory() ? "<dir>" : ScratchFolder::read(entry.path().u8string());
        }
        return out;
    }
};

TEST_F(InstallRoundTrip, InstallChangesExactlyWhatItRecordsAndUninstallPutsEverythingBack)
{
    const std::string packed = pack("none");
    const MachineState before = captureMachine(root);

    InstallerSession session;
    ASSERT_EQ(install(session, packed), 0) << session.log.text() << session.errorLines();
    EXPECT_EQ(session.errors.count(), 0) << session.errorLines();
    EXPECT_TRUE(session.statusShown("The installation was successful."));
    // The program ran and exited with 3, which is recorded but is no failure.
    EXPECT_EQ(session.variable("RUN_RESULT"), "3") << session.log.text();

    // Files: new ones in new and existing folders, two overwritten (one
    // with its variables expanded), the INI file and the text file edited.
    std::map<std::string, std::string> files = treeContents();
    const std::string shortcut = "Start Menu\\Round Trip\\Tool.lnk";
    for (const char* apart :
         {"Programs\\Round Trip\\install.log", "Programs\\Round Trip\\backup.dat", shortcut.c_str()}) {
        EXPECT_EQ(files.count(apart), 1u) << apart;
        files[apart] = "<checked apart>";
    }
    const std::map<std::string, std::string> expectedFiles =
        installedFiles(product, ScratchFolder::read(scratch.path("pack\\install.xml")), shortcut);
    EXPECT_EQ(files, expectedFiles);
    EXPECT_EQ(linkTarget(root + "\\" + shortcut), product + "\\bin\\tool.txt");

    // Registry keys and values, and the environment variables.
    const std::string productKey = "Software\\InstallRoundTripTest\\Product";
    EXPECT_EQ(snapshot::snapshotRegistry(HKEY_CURRENT_USER, TestKey),
              sortedLines({"K Software\\InstallRoundTripTest", "K " + productKey,
                           "V " + productKey + " [InstallDir] 1 " + stringData(product),
                           "V " + productKey + " [Build] 4 2a000000"}));
    const std::string machineKey = "Software\\InstallRoundTripTest\\Machine";
    EXPECT_EQ(snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, TestKey),
              sortedLines({"K Software\\InstallRoundTripTest", "K " + machineKey, "K " + machineKey + "\\Empty",
                           "V " + machineKey + " [] 1 " + stringData("default")}));
    const EnvironmentSnapshot environment = environmentSnapshot();
    EXPECT_EQ(environment.own,
              sortedLines({environmentLine("ROUNDTRIP_TEST_HOME", REG_SZ, product),
                           environmentLine("ROUNDTRIP_TEST_MODE", REG_SZ, "installed"),
                           environmentLine("ROUNDTRIP_TEST_PATH", REG_SZ, existing + ";" + product + "\\bin"),
                           environmentLine("ROUNDTRIP_TEST_LIST", REG_SZ, product + "\\bin;C:\\RoundTrip\\Kept")}));
    EXPECT_EQ(environment.others, before.environment.others);
    EXPECT_EQ(snapshot::tempEntries(L"kxi*.tmp"), before.tempFiles);

    // The action log: the script copy, the backup file, the variables,
    // then one record per change in the order made.
    const std::string actionLog = product + "\\install.log";
    std::vector<std::string> lines = splitLines(ScratchFolder::read(actionLog), "\r\n");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], product + "\\install.xml");
    EXPECT_EQ(lines[1], product + "\\backup.dat");
    EXPECT_EQ(lines[2].rfind("NUMVARS\t", 0), 0u) << lines[2];
    const size_t variables = static_cast<size_t>(atoi(lines[2].c_str() + 8));
    ASSERT_GE(lines.size(), 3 + variables);
    // Each registry value's record is followed by what the value held once
    // written (a digest token that differs from run to run); an environment
    // variable's CREATE or REPLACE record is preceded by one, and so is an
    // INI value's REPLACE record.
    const std::regex token("md5:[0-9a-f]{16}:[0-9a-f]{32}");
    std::vector<std::string> records;
    size_t written = 0;
    for (size_t i = 3 + variables; i < lines.size(); ++i) {
        if (lines[i].rfind("REGVAL\tWROTE\t", 0) == 0) {
            ++written;
            EXPECT_EQ(lines[i - 1].rfind("REGVAL\t", 0), 0u) << lines[i - 1];
        } else {
            records.push_back(std::regex_replace(lines[i], token, "TOKEN"));
        }
    }
    EXPECT_EQ(written, 3u);
    // The destination folders are made before the first file is written, and
    // each file's NEW record precedes its creation (or its discovery).
    const std::vector<std::string> expectedRecords = installRecords(product, existing, menu, productKey, machineKey);
    EXPECT_EQ(records, expectedRecords);
    for (size_t i = 3; i < 3 + variables; ++i) EXPECT_EQ(lines[i].rfind("VAR\t", 0), 0u) << lines[i];

    // The installs cleanup log lists its own folder.
    const std::string cleanupFolder = scratch.path("common") + "\\QuerlGroup";
    const std::string cleanupLog = cleanupFolder + "\\querl_installs_cleanup.log";
    EXPECT_EQ(ScratchFolder::read(cleanupLog), "DIR\t" + cleanupFolder + "\n") << session.log.text();
    const std::string cleanupEntries = ScratchFolder::read(cleanupLog);

    InstallerSession uninstaller;
    EXPECT_EQ(uninstall(uninstaller, actionLog), 0) << uninstaller.log.text() << uninstaller.errorLines();
    EXPECT_EQ(uninstaller.errors.count(), 0) << uninstaller.errorLines();
    EXPECT_TRUE(uninstaller.statusShown("The uninstall was successful."));
    expectSameMachine(before, captureMachine(root));
    // The cleanup log is the clean-up run's, not the uninstaller's: it stays.
    EXPECT_EQ(ScratchFolder::read(cleanupLog), cleanupEntries);
}

// One step made to fail: what the test prepares and what the engine logs.
struct FailedStep {
    const char* name;     // the script's FAIL value
    const char* logLine;  // a line of the engine's log that names the failure
};

class InstallRevert : public InstallRoundTrip, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(InstallRevert, AFailedInstallationIsRevertedToTheMachineAsItWas)
{
    const FailedStep& step = GetParam();
    const std::string packed = pack(step.name);
    // The environment step fails on a variable of another type, which is
    // never overwritten.
    if (strcmp(step.name, "environment") == 0) setEnvironmentDword("ROUNDTRIP_TEST_HOME", 7);
    const MachineState before = captureMachine(root);

    InstallerSession session;
    // The copy fails on a target that another program holds open, for
    // the whole installation and its revert.
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (strcmp(step.name, "copy") == 0) {
        lock = CreateFileW(testrun::widen(existing + "\\data.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(install(session, packed), -1) << session.log.text();
    EXPECT_TRUE(session.log.has(step.logLine)) << session.log.text();
    EXPECT_TRUE(session.statusShown("There were errors during the installation."));
    // The steps before and after the failure did change the machine.
    EXPECT_NE(snapshot::snapshotRegistry(HKEY_CURRENT_USER, TestKey), before.userKey);
    EXPECT_NE(environmentSnapshot().own, before.environment.own);

    session.ui.clear();
    EXPECT_EQ(session.wini.revertInstallation(&session.ui), 0) << session.log.text() << session.errorLines();
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    EXPECT_TRUE(session.statusShown("The uninstall was successful.")) << session.log.text();
    expectSameMachine(before, captureMachine(root));
    EXPECT_EQ(ScratchFolder::read(existing + "\\data.txt"), OldData);
    EXPECT_EQ(ScratchFolder::read(existing + "\\config.txt"), OldConfig);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, InstallRevert,
    ::testing::Values(FailedStep{"copy", "error=1, additionalErrors=0"},
                      FailedStep{"environment", "ERROR: Encountered an error during Updating environment variables"},
                      FailedStep{"ini", "ERROR: Encountered an error during Updating .ini files"},
                      FailedStep{"modify", "ERROR: Encountered an error during Modifying files"},
                      FailedStep{"shortcut", "ERROR: Encountered an error during Creating shortcuts"},
                      FailedStep{"additional", "ERROR: Encountered an error during Running additional installations"}),
    [](const ::testing::TestParamInfo<FailedStep>& info) { return std::string(info.param.name); });

}  // namespace
