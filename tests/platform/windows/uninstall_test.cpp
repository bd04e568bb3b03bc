// The uninstall pass and the clean-up run with the real platform: changes
// made through the installer object's own operations (environment, INI
// file, shortcut, files and folders), recorded as the installation records
// them, undone by the pass, and the registry, files and folders compared
// with what they were before. Hostile records and cleanup entries leave
// the system variables untouched.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <map>
#include <string>
#include <vector>

#include "engine/CleanupLogFile.h"
#include "foundation/StringBuilder.h"
#include "platform/windows/Wini.h"
#include "tests/engine/UninstallTestSupport.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"

namespace {

const wchar_t* const UserKey = L"Environment";

// Every value of HKCU\Environment, by name (type and bytes).
std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> environmentValues()
{
    std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> values;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, UserKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        std::vector<BYTE> data(65536);
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
        data.resize(size);
        values[name] = {type, data};
    }
    RegCloseKey(key);
    return values;
}

bool hasValue(const wchar_t* name)
{
    return environmentValues().count(name) != 0;
}

void setUserValue(const wchar_t* name, const wchar_t* text)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void deleteUserValue(const wchar_t* name)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, UserKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// Gives HKCU\Environment a PATH for the scope when it has none.
struct PathScope {
    bool made;
    explicit PathScope(const wchar_t* text) : made(!hasValue(L"PATH"))
    {
        if (made) setUserValue(L"PATH", text);
    }
    ~PathScope()
    {
        if (made) deleteUserValue(L"PATH");
    }
};

struct UninstallRoundTrip : ::testing::Test {
    Wini wini{2, 0, 0, false};
    CapturingLog log;
    FixedStringList errors;
    ScratchFolder scratch{"uninstall-real"};

    void SetUp() override
    {
        CoInitialize(nullptr);
        wini.setLog(&log, 4);
        wini.setErrorList(&errors);
    }
    void TearDown() override
    {
        wini.setErrorList(nullptr);
        deleteUserValue(L"UNINSTALL_TEST_TOOL");
        deleteUserValue(L"UNINSTALL_TEST_LEFT");
        CoUninitialize();
    }
    std::string environmentRecord(const char* name, const char* value, EnvironmentAction action, int32_t flags)
    {
        StringBuilder undo;
        EXPECT_TRUE(wini.setEnvironmentVariable(name, value, action, &undo, nullptr, flags)) << name;
        return std::string("ENV\t") + undo.c_str();
    }
};

TEST_F(UninstallRoundTrip, EveryChangeIsUndoneAndTheSystemIsAsBefore)
{
    // A user PATH that the installation extends (one that does not exist
    // yet: AppendingToAnAbsentVariableLeavesNothingBehind). The undo of an
    // append takes the separator before the erased text too, so a PATH that
    // ends without one, as Windows writes it, comes back exactly.
    PathScope userPath(L"C:\\Existing");
    std::string ini = scratch.write("settings/tool.ini", "[Paths]\r\nData=C:\\d\r\n");
    std::string link = scratch.path("Tool.lnk");
    auto registryBefore = environmentValues();
    auto filesBefore = snapshot(scratch.path());

    // The installation: a folder of two levels with a file, a variable made,
    // PATH extended, an INI key added, a shortcut created.
    std::string product = scratch.path("Product\\bin");
    std::string tool = scratch.write("Product\\bin\\tool.exe", "MZ tool");
    std::vector<std::string> records = {record(RecordDir, {"2", (product + "\\").c_str()}),
                                        record(RecordFile, {"CREATE", tool.c_str()})};
    records.push_back(environmentRecord("UNINSTALL_TEST_TOOL", "C:\\Tool", EnvironmentReplace, 0));
    records.push_back(environmentRecord("PATH", (product).c_str(), EnvironmentAppend, EnvironmentIsPath));
    char undo[4096];
    ASSERT_TRUE(wini.writeIniValue(ini.c_str(), "Paths", "Home", "C:\\x", 1, undo, sizeof undo, nullptr, true, ""));
    records.push_back(std::string("INI\t") + undo);
    ASSERT_TRUE(wini.createShortcut(ShortcutFile, link.c_str(), tool.c_str(), "The tool", nullptr, nullptr, nullptr,
                                    undo, sizeof undo, false, nullptr));
    records.push_back(std::string("SHORTCUT\t") + undo);
    // A hand-edited record that would empty PATH: refused.
    records.push_back(record(RecordEnv, {"REPLACE", "PATH", ""}));
    ASSERT_NE(environmentValues(), registryBefore);

    ScratchFolder logs{"uninstall-real-log"};
    std::string logPath = writeActionLog(logs, "install.log", "", records);
    ErrorChain error;
    ASSERT_TRUE(wini.parseInstallationLog(&error, logPath.c_str())->isEmpty());
    RecordingUI ui;

    wini.uninstall(&ui, false);

    EXPECT_EQ(environmentValues(), registryBefore);
    EXPECT_EQ(snapshot(scratch.path()), filesBefore);
    EXPECT_TRUE(log.has("WARNING: Refusing to empty the system environment variable PATH"));
    EXPECT_EQ(ui.callsOf("setStatusText(Updating environment)").size(), 1u);
}

// An Append to a variable that does not exist creates it; the undo of its
// ADD record removes the variable rather than leaving it empty.
TEST_F(UninstallRoundTrip, AppendingToAnAbsentVariableLeavesNothingBehind)
{
    deleteUserValue(L"UNINSTALL_TEST_TOOL");
    auto before = environmentValues();
    std::string records[] = {
        environmentRecord("UNINSTALL_TEST_TOOL", "C:\\Tool", EnvironmentAppend, EnvironmentIsPath)};
    ScratchFolder logs{"uninstall-real-absent"};
    ErrorChain error;
    ASSERT_TRUE(wini.parseInstallationLog(&error, writeActionLog(logs, "a.log", "", {records[0]}).c_str())->isEmpty());
    wini.uninstall(nullptr, false);
    EXPECT_EQ(environmentValues(), before);
}

TEST_F(UninstallRoundTrip, TheCleanupRunRemovesItsVariableAndNeverASystemOne)
{
    PathScope userPath(L"C:\\KeepMe");
    setUserValue(L"UNINSTALL_TEST_LEFT", L"C:\\Left");
    auto before = environmentValues();
    ScratchFolder common{"uninstall-real-common"};
    CommonFolderScope scope(common.path());
    std::string path = CleanupLogFile::getCleanupLogPath().textOrEmpty();
    common.write("QuerlGroup\\querl_installs_cleanup.log", "ENV\tUNINSTALL_TEST_LEFT\nENV\tPATH\nENV\tComSpec\n");

    EXPECT_EQ(wini.runCleanupActions(nullptr), 0);

    EXPECT_FALSE(hasValue(L"UNINSTALL_TEST_LEFT"));
    before.erase(L"UNINSTALL_TEST_LEFT");
    EXPECT_EQ(environmentValues(), before);
    EXPECT_EQ(ScratchFolder::read(path), "ENV\tComSpec\nENV\tPATH\n");
}

}  // namespace
