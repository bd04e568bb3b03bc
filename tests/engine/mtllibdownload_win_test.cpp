// The material-library download under Wine with a real downloader library
// (a stand-in that copies files from a local folder) and its networking
// library, copied into a folder of the test's own; the chosen folder in the
// real registry of the test prefix, removed again at the end of each test.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/Installer.h"
#include "engine/MtlLibDownload.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/ProxySettings.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/MachineSnapshot_win.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Parent of LibraryKey. The snapshots are taken from here, so a change to either key shows up when
// they are compared.
const wchar_t* const GroupKey = L"Software\\Querl Group";
const wchar_t* const LibraryKey = L"Software\\Querl Group\\Korvex Material Library";
// TearDown clears each name in this list. A variable that a new test sets must be added here, or
// it stays in the process environment and steers the tests that run after it.
const char* const SteeringVariables[] = {"MTLLIB_TEST_SOURCE", "MTLLIB_TEST_VERSION", "MTLLIB_TEST_NET_ERROR",
                                         "MTLLIB_TEST_HOLD"};

std::string registrySnapshot()
{
    return snapshot::snapshotRegistry(HKEY_CURRENT_USER, GroupKey);
}

// The library key, deleted at the end (and the group key when the test
// made it); the test checks that the registry is as before.
struct RegistryRoundTrip {
    // Taken while the fixture is constructed, before SetUp or the test body can write anything. It
    // must stay declared above groupExisted, whose initialiser reads it.
    std::string before = registrySnapshot();
    bool groupExisted = before != "absent\n";

    void removeOwnKeys() const
    {
        // RegDeleteKeyW does not delete a key that still has subkeys, so the library key has to go
        // before the group key. A group key that was there before the test is left alone.
        RegDeleteKeyW(HKEY_CURRENT_USER, LibraryKey);
        if (!groupExisted) RegDeleteKeyW(HKEY_CURRENT_USER, GroupKey);
    }
    void writeValue(DWORD type, const std::wstring& text) const
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, LibraryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The length is in bytes and includes the terminator: "%TEMP%\Mtl" has 10 characters, so
        // (10 + 1) * 2 = 22 bytes are written, the len=22 that the default folder test expects in
        // the error text.
        ASSERT_EQ(RegSetValueExW(key, L"Download Path", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                 DWORD((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

// Reads the registry value only, without the fallbacks of getPathToMTLLib. An error fails the
// calling test but does not stop it.
std::string storedFolder()
{
    ErrorChain error;
    RefString folder;
    EXPECT_TRUE(getMTLLibDir(&error, &folder)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    return folder.textOrEmpty();
}

// Builds the expected default independently of the engine. FALSE asks Windows for the path without
// creating the folder.
std::string documentsPlusSuffix()
{
    wchar_t path[MAX_PATH + 1] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
    return snapshot::narrow(path) + "\\Korvex Material Library";
}

// Reads the proxy settings from a key of the test's own for the whole test.
struct ProxyOverride {
    // A null server means that the proxy is off: ProxyEnable is written as 0 and no ProxyServer
    // value is created. The destructor deletes the key, so a server from an earlier override
    // cannot linger.
    explicit ProxyOverride(const char* server)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\MtlLibTestProxy", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr);
        DWORD enabled = server != nullptr ? 1 : 0;
        RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), sizeof enabled);
        if (server != nullptr) {
            RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server),
                           DWORD(strlen(server) + 1));
        }
        RegCloseKey(key);
        // The path is switched only once the values are complete, and the reload comes last
        // because settings that were read earlier would otherwise stay in use.
        setProxySettingsKeyPath("Software\\MtlLibTestProxy");
        reload();
    }
    ~ProxyOverride()
    {
        // The override is cleared and the settings are read again before the test key goes, so
        // later tests do not keep the values of this one.
        setProxySettingsKeyPath(nullptr);
        reload();
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\MtlLibTestProxy");
    }
    // The true argument forces a fresh read. The result is dropped, since only the refreshed
    // settings inside the foundation matter here.
    static void reload()
    {
        ErrorChain error;
        ProxySettings settings;
        getProxySettings(&error, &settings, true);
    }
};

// Gives each test its own copies of both libraries, three source files and a clean registry state.
// Members are destroyed in reverse order, so installer must stay last: it holds a pointer to log
// and keeps libraries loaded from scratch, and both have to outlive it.
class MtlLibDownload : public ::testing::Test {
protected:
    ScratchFolder scratch{"mtllib-test"};
    RegistryRoundTrip registry;
    RecordingUI ui;
    CapturingLog log;
    std::unique_ptr<ScriptedPlatform> installer;  // unloads the libraries before the folder goes

    void SetUp() override
    {
        // The tests rely on starting without a stored folder: one expects the documents default,
        // and others compare the registry with the state recorded here.
        ASSERT_EQ(registry.before.find("Korvex Material Library"), std::string::npos)
            << "left over: " << registry.before;
        namespace fs = std::filesystem;
        fs::create_directories(fs::u8path(scratch.path("lib")));
        fs::copy_file(MTL_DOWNLOADER_DLL, fs::u8path(scratch.path("lib/mtl_downloader.dll")));
        fs::copy_file(MTL_NETWORKING_DLL, fs::u8path(scratch.path("lib/querl_networking.dll")));
        // Each file holds its own name as its content, so reading back a copy shows both that it
        // arrived and that it was not mixed up with another.
        for (const char* name : {"a.mat", "b.mat", "c.mat"}) scratch.write(std::string("source/") + name, name);
        SetEnvironmentVariableA("MTLLIB_TEST_SOURCE", scratch.path("source").c_str());
    }
    void TearDown() override
    {
        // Goes first because Windows does not delete a library file that is still loaded, and the
        // scratch folder is removed after this method.
        installer.reset();
        for (const char* name : SteeringVariables) SetEnvironmentVariableA(name, nullptr);
        setEnv(MtlLibFolderVariable, nullptr);
        // The keys are removed before the comparison, which then shows whether the test left
        // anything else under the group key.
        registry.removeOwnKeys();
        EXPECT_EQ(registrySnapshot(), registry.before);
    }

    // SetUp does not create this folder, so whatever is found in it comes from the download.
    std::string target() const { return scratch.path("target"); }

    // An installer whose script names the downloader (in dest) and the two
    // control variables, with MTL_DIR defined as the target folder.
    void makeInstaller(const std::string& dest, bool withFolderVariable = true, bool withFileSet = true)
    {
        // The new installer is constructed before the old one is destroyed. Tests call this in a
        // loop to start each case with an installer that has no download object yet.
        installer.reset(new ScriptedPlatform());
        installer->setLog(&log, 1);
        ErrorChain error;
        installer->getVariableManager()->init(&error, "HostInstallation", installer.get(), &log);
        std::string xml =
            "<QuerlGroupInstallation><InstallerControlVariables><MtllibDldStatus>MTL_STATUS</MtllibDldStatus>"
            "<MtllibDldDir>MTL_DIR</MtllibDldDir></InstallerControlVariables>";
        // Without the file set the script has no MtlLibDownloaderSO alias, which is how
        // MissingScriptPartsAreReported provokes the missing library location.
        if (withFileSet) {
            // Only the file name of the source is appended to Dest, not its bin folder: with Dest
            // "." the installer tries ".\mtl_downloader.dll".
            xml += "<FileSet><File Alias=\"MtlLibDownloaderSO\" Dest=\"" + dest +
                "\">bin/mtl_downloader.dll</File></FileSet>";
        }
        xml += "<DefValues>";
        // Left out, MTL_DIR is still named as a control variable but has no value, so there is no
        // folder to download to.
        if (withFolderVariable) xml += "<Value Name=\"MTL_DIR\" DataType=\"value\">" + target() + "</Value>";
        xml += "</DefValues></QuerlGroupInstallation>";
        ASSERT_TRUE(installer->getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        // Both calls work on the parsed script, so they have to follow ParseText.
        ASSERT_TRUE(installer->parseControlVariables());
        ASSERT_EQ(installer->initVariables(), 0) << log.text();
    }
    // The zeroed buffer makes the result an empty string if getValue writes nothing.
    std::string value(const char* name)
    {
        char buffer[2048] = {};
        installer->getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }
    // Compares whole lines. For a line whose end is not known beforehand use shownAfter.
    bool shown(const std::string& line) const
    {
        for (const std::string& seen : ui.logLines()) {
            if (seen == line) return true;
        }
        return false;
    }
    // The text after prefix on the first front-end line that starts with it.
    std::string shownAfter(const std::string& prefix) const
    {
        for (const std::string& seen : ui.logLines()) {
            if (seen.compare(0, prefix.size(), prefix) == 0) return seen.substr(prefix.size());
        }
        // Differs on purpose from "none", which is the text shown after "networking library: "
        // when that library was not found.
        return "<none>";
    }
    std::string shownText() const { return ::testing::PrintToString(ui.logLines()); }
};

TEST_F(MtlLibDownload, SuccessCopiesRelaysProgressAndRemembersTheFolder)
{
    // Has to live until the download is over, since the expected "mode 3" with an empty proxy
    // depends on it and not on the settings of the machine.
    ProxyOverride noProxy(nullptr);
    makeInstaller(scratch.path("lib"));
    EXPECT_EQ(installer->downloadMaterialLibrary(&ui), 0) << shownText();
    EXPECT_EQ(value("MTL_STATUS"), "0");
    for (const char* name : {"a.mat", "b.mat", "c.mat"}) {
        EXPECT_EQ(ScratchFolder::read(scratch.path("target/" + std::string(name))), name);
        EXPECT_TRUE(shown(std::string("copied ") + name)) << shownText();
    }
    EXPECT_EQ(ui.logLines().front(), "Downloading material library started");
    EXPECT_TRUE(shown("Download started"));
    EXPECT_TRUE(shown("parameters: mode 3, proxy \"\", folder \"" + target() + "\"")) << shownText();
    std::string networking = shownAfter("networking library: ");
    std::error_code failed;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(networking),
                                            std::filesystem::u8path(scratch.path("lib/querl_networking.dll")), failed))
        << networking;
    std::vector<std::string> progress = ui.callsOf("setProgress(");
    ASSERT_FALSE(progress.empty());
    // Only the final value is fixed; the steps before it are left open.
    EXPECT_EQ(progress.back(), "setProgress(100)");
    // The null line must be the very last call to the front end, after all text and progress.
    EXPECT_EQ(ui.calls().back(), "appendLogLine(<null>, 1)");
    EXPECT_EQ(storedFolder(), target());
    EXPECT_NE(registrySnapshot(), registry.before);

    // The installer keeps both libraries until it goes.
    EXPECT_NE(GetModuleHandleW(L"mtl_downloader.dll"), nullptr);
    EXPECT_NE(GetModuleHandleW(L"querl_networking.dll"), nullptr);
    // Destroying the installer is what releases the libraries, so the same two queries must now
    // find nothing.
    installer.reset();
    EXPECT_EQ(GetModuleHandleW(L"mtl_downloader.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"querl_networking.dll"), nullptr);
}

TEST_F(MtlLibDownload, TheProxyVariableDecidesTheProxyMode)
{
    struct Case {
        const char* server;
        const char* expected;
    } cases[] = {{"proxy.test:8080", "parameters: mode 2, proxy \"http://proxy.test:8080\""},
                 {nullptr, "parameters: mode 3, proxy \"\""}};
    for (const Case& c : cases) {
        // Lives for one pass only. Its destructor deletes the key, so the second case does not see
        // the server of the first.
        ProxyOverride proxy(c.server);
        ui.clear();
        makeInstaller(scratch.path("lib"));
        EXPECT_EQ(installer->downloadMaterialLibrary(&ui), 0);
        EXPECT_TRUE(shown(std::string(c.expected) + ", folder \"" + target() + "\"")) << shownText();
    }
}

TEST_F(MtlLibDownload, LibraryFailuresGiveStatusOneAndLeaveTheRegistry)
{
    // The first case fails while the library is being loaded, at its version check, the second
    // after loading, when networking is initialised. Both must end in the same result and status,
    // with the inner cause appended after " | ".
    struct Case {
        const char* variable;
        const char* value;
        const char* error;
    } cases[] = {
        {"MTLLIB_TEST_VERSION", "99",
         "Error: [DownloaderLibLoaderRAII::DownloaderLibLoaderRAII] -1: Shared library version mismatch (expected "
         "100, got 99)"},
        {"MTLLIB_TEST_NET_ERROR", "1",
         "Error: [MtlLibDownloadImpl::download] -1: Failed to initialize networking | "
         "[NetworkInitializerRAII::NetworkInitializerRAII] 7: network unreachable (test)"},
    };
    for (const Case& c : cases) {
        ui.clear();
        // Set before the installer exists, so it is in place whenever the library is loaded.
        SetEnvironmentVariableA(c.variable, c.value);
        makeInstaller(scratch.path("lib"));
        EXPECT_EQ(installer->downloadMaterialLibrary(&ui), -1);
        EXPECT_EQ(value("MTL_STATUS"), "1");
        EXPECT_TRUE(shown(c.error)) << shownText();
        EXPECT_TRUE(log.has(c.error));
        // Kept as it failed: the library is not loaded again.
        SetEnvironmentVariableA(c.variable, nullptr);
        ui.clear();
        EXPECT_EQ(installer->downloadMaterialLibrary(&ui), -1);
        EXPECT_TRUE(shown(c.error)) << shownText();
        // The folder is remembered only after a successful download.
        EXPECT_EQ(registrySnapshot(), registry.before);
    }
}

TEST_F(MtlLibDownload, OnlyTheDownloadersFolderIsSearched)
{
    // A networking library in the current folder, none beside the downloader.
    namespace fs = std::filesystem;
    fs::create_directories(fs::u8path(scratch.path("current")));
    for (const char* name : {"querl_networking.dll", "mtl_downloader.dll"}) {
        fs::copy_file(fs::u8path(scratch.path(std::string("lib/") + name)),
                      fs::u8path(scratch.path(std::string("current/") + name)));
    }
    // Comes after the copying, because lib is the source of the copies. From here on the
    // networking library exists only in the current folder.
    fs::remove(fs::u8path(scratch.path("lib/querl_networking.dll")));
    wchar_t previous[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // The current folder belongs to the whole process. It is set back at the end, also because
    // Windows does not remove a folder that is some process's current one.
    ASSERT_TRUE(SetCurrentDirectoryW(fs::u8path(scratch.path("current")).wstring().c_str()));

    makeInstaller(scratch.path("lib"));
    EXPECT_EQ(installer->downloadMaterialLibrary(&ui), 0) << shownText();
    // The download succeeds without the networking library, and "none" shows that the copy in the
    // current folder was not picked up.
    EXPECT_EQ(shownAfter("networking library: "), "none");
    // Unloads the downloader, so the second half starts without a module of that name in the
    // process.
    installer.reset();

    // A library path that is not absolute is refused, though the current
    // folder holds that file.
    ui.clear();
    makeInstaller(".");
    EXPECT_EQ(installer->downloadMaterialLibrary(&ui), -1);
    EXPECT_EQ(value("MTL_STATUS"), "1");
    std::string error = shownAfter("Error: ");
    // Comparing the position with 0 makes this a prefix check, so further text after the error
    // code does not matter. 161 is the Windows code for a bad path name.
    EXPECT_EQ(error.find("[DownloaderLibLoaderRAII::DownloaderLibLoaderRAII] -1: Failed to load shared library "
                         "\".\\mtl_downloader.dll\" | [loadLib] 161: LoadLibrary failed (161)"),
              0u)
        << error;
    installer.reset();
    SetCurrentDirectoryW(previous);
}

TEST_F(MtlLibDownload, AbortFromAnotherThreadGivesStatusTwoAndNoRegistryValue)
{
    // Keeps the download from finishing by itself, so that the abort finds it still running.
    SetEnvironmentVariableA("MTLLIB_TEST_HOLD", "1");
    makeInstaller(scratch.path("lib"));
    // Starts with a value that is neither 0 nor -1, the two results expected in these tests, so a
    // result that was never stored would be noticed.
    std::atomic<int32_t> result{5};
    std::thread procedure([&] { result = installer->downloadMaterialLibrary(&ui); });
    // Bounds the polling, so a download that never gets going cannot keep this loop running
    // forever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        MtlLibDownloadImpl* object = installer->getMtlLibDownload();
        // The object does not exist until the other thread has created it, hence the null check
        // first. Waiting for one finished item puts the abort in the middle of the download and
        // not before its start.
        if (object != nullptr && object->getState() == MtlLibStateRunning && object->getCallback().getDone() >= 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    installer->abortMaterialLibraryDownload();
    // Checked before the join: the abort call must itself wait until the download has stopped, not
    // merely ask for it.
    EXPECT_EQ(installer->getMtlLibDownload()->getState(), MtlLibStateIdle);
    // The results, the front-end lines and the variable are written by the other thread, so they
    // are read only after it has ended.
    procedure.join();
    EXPECT_EQ(result.load(), -1);
    // Status 2 tells an abort from a failure, which gives 1, although both return -1.
    EXPECT_EQ(value("MTL_STATUS"), "2");
    EXPECT_TRUE(shown("stopped")) << shownText();
    EXPECT_EQ(registrySnapshot(), registry.before);
}

TEST_F(MtlLibDownload, MissingScriptPartsAreReported)
{
    // Each case leaves out one part of the script. The log is not cleared in between, which works
    // because the two expected lines differ.
    struct Case {
        bool fileSet, folderVariable;
        const char* line;
    } cases[] = {{false, true, "Could not obtain mtmlib shared library location."},
                 {true, false, "Could not obtain material library download location."}};
    for (const Case& c : cases) {
        makeInstaller(scratch.path("lib"), c.folderVariable, c.fileSet);
        EXPECT_EQ(installer->downloadMaterialLibrary(&ui), -1);
        EXPECT_TRUE(log.has(c.line)) << log.text();
        // Both parts are checked before the download object is created, so nothing has been loaded
        // at this point.
        EXPECT_EQ(installer->getMtlLibDownload(), nullptr);
    }
}

// Walks up the order of precedence: documents folder, then the registry over it, then the
// environment variable over both. The steps build on each other, as the registry value stays
// stored while the variable is tested.
TEST_F(MtlLibDownload, TheDefaultFolderComesFromVariableRegistryOrDocuments)
{
    ErrorChain error;
    RefString folder;
    int32_t source = -1;
    // Nothing stored: the documents folder.
    EXPECT_TRUE(getPathToMTLLib(&error, &folder, &source)->isEmpty());
    EXPECT_EQ(std::string(folder.textOrEmpty()), documentsPlusSuffix());
    EXPECT_EQ(source, MtlLibFolderDocuments);

    EXPECT_TRUE(setPathToMTLLib(&error, RefString("Z:\\Stored\\Mtl"))->isEmpty());
    EXPECT_EQ(storedFolder(), "Z:\\Stored\\Mtl");
    getPathToMTLLib(&error, &folder, &source);
    EXPECT_STREQ(folder.textOrEmpty(), "Z:\\Stored\\Mtl");
    EXPECT_EQ(source, MtlLibFolderRegistry);

    // The registry still holds Z:\Stored\Mtl here, so the answer shows that the variable wins.
    setEnv(MtlLibFolderVariable, "Y:\\From\\Variable");
    getPathToMTLLib(&error, &folder, &source);
    EXPECT_STREQ(folder.textOrEmpty(), "Y:\\From\\Variable");
    EXPECT_EQ(source, MtlLibFolderEnvironment);
    setEnv(MtlLibFolderVariable, nullptr);

    // A value of another type is refused, and the default is used.
    registry.writeValue(REG_EXPAND_SZ, L"%TEMP%\\Mtl");
    EXPECT_FALSE(getMTLLibDir(&error, &folder)->isEmpty());
    EXPECT_STREQ(ErrorChain::toString(&error).textOrEmpty(),
                 "[getMTLLibDir] -1: Unexpected registry key (len=22, type=2)");
    // getMTLLibDir reports the wrong type as an error, whereas this function passes over it and
    // falls back to the documents folder.
    EXPECT_TRUE(getPathToMTLLib(&error, &folder, &source)->isEmpty());
    EXPECT_EQ(std::string(folder.textOrEmpty()), documentsPlusSuffix());
    EXPECT_EQ(source, MtlLibFolderDocuments);
}

TEST_F(MtlLibDownload, TheVariableInitialisationSetsTheDefaultFolder)
{
    // Set before makeInstaller, because the default is taken while the variables are being
    // initialised there.
    setEnv(MtlLibFolderVariable, "X:\\Default\\Mtl");
    makeInstaller(scratch.path("lib"));
    EXPECT_EQ(value("MTLLIB_DOWNLOAD_DIR"), "X:\\Default\\Mtl");
    // Without a stored folder variable the default is not given.
    makeInstaller(scratch.path("lib"), false);
    char buffer[64];
    EXPECT_EQ(installer->getVariableManager()->getVariable("MTLLIB_DOWNLOAD_DIR", buffer, sizeof buffer, nullptr),
              LookupNotFound);
}

}  // namespace
