// The predefined variables that ask Windows: the SHELL folders and the
// user's proxy settings (read from a key of the test's own under
// HKEY_CURRENT_USER, removed at the end).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine/Installer.h"
#include "foundation/ProxySettings.h"
#include "foundation/SystemDirs.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Has the same name as the helper in the other predefined variable tests; the unnamed namespaces
// keep the two types apart.
struct Predefined {
    ScriptedPlatform installer;
    CapturingLog log;

    Predefined()
    {
        installer.setLog(&log, 4);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
    }
    std::string expand(const std::string& text)
    {
        char buffer[2048];
        installer.getVariableManager()->expand(text.c_str(), buffer, sizeof(buffer), false);
        return buffer;
    }
};

TEST(PredefinedVariablesWin, ShellFoldersComeFromTheSystemDirectories)
{
    Predefined p;
    // The expected folder is asked from the same collection that serves the engine, so the test
    // holds on any machine, whatever its folders are.
    for (const char* id : {"PROGRAM_FILES", "PROGRAM_FILES_COMMON", "APPDATA", "LOCAL_APPDATA", "COMMON_APPDATA",
                           "DOCUMENTS", "COMMON_DOCUMENTS"}) {
        RefString folder;
        ErrorChain error;
        ASSERT_TRUE(SystemDirsCollection::instance().getDirectory(&error, id, &folder, 0)->isEmpty()) << id;
        EXPECT_EQ(p.expand(std::string("[SHELL/") + id + "]"), folder.textOrEmpty()) << id;
        // The prefix may be in lower case and followed by a backslash, while the identifier after
        // it keeps its exact spelling.
        EXPECT_EQ(p.expand(std::string("[shell\\") + id + "]\\x"), std::string(folder.textOrEmpty()) + "\\x") << id;
        EXPECT_EQ(p.installer.getVariableManager()->setValue((std::string("SHELL/") + id).c_str(), "x"), -1);
    }
    EXPECT_FALSE(p.log.has("WARNING: Could not obtain system directory"));
}

// The proxy settings of a key of the test's own; removed with everything
// under it at the end, and the foundation pointed back at the system's key.
class ProxyKey {
public:
    // The process id in the path keeps test runs that go on at the same time from sharing a key.
    ProxyKey() : path("Software\\EngineTests-" + std::to_string(GetCurrentProcessId()) + "\\Internet Settings")
    {
        previous = setProxySettingsKeyPath(path.c_str());
    }
    ~ProxyKey()
    {
        // The former path is restored first and the settings are read from it, so nothing refers
        // to the test key when its tree is deleted.
        setProxySettingsKeyPath(previous);
        ErrorChain ignored;
        ProxySettings settings;
        getProxySettings(&ignored, &settings, true);
        RegDeleteTreeA(HKEY_CURRENT_USER, root().c_str());
    }
    // The search starts behind "Software\" and finds the next separator: for process 42 the result
    // is "Software\EngineTests-42", which includes the settings key below it.
    std::string root() const { return path.substr(0, path.find('\\', strlen("Software\\"))); }
    // Writes both values on every call, so a second call in the same test replaces the first
    // completely.
    void write(DWORD enable, const char* server)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof(enable));
        RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server), DWORD(strlen(server) + 1));
        RegCloseKey(key);
        // The settings are read once per process: read them anew.
        ErrorChain error;
        ProxySettings settings;
        ASSERT_TRUE(getProxySettings(&error, &settings, true)->isEmpty());
    }

private:
    std::string path;
    const char* previous;
};

TEST(PredefinedVariablesWin, ProxyAddressesOnlyWhileTheProxyIsOn)
{
    std::string root;
    {
        // Lives in a block of its own, so its destructor has run before the check at the end. The
        // root is copied out because the object is gone by then.
        ProxyKey key;
        root = key.root();
        Predefined p;
        key.write(1, "http=web.example.invalid:8080;https=secure.example.invalid:8443");
        EXPECT_EQ(p.expand("[OS_HTTP_PROXY]"), "http://web.example.invalid:8080");
        EXPECT_EQ(p.expand("[os_https_proxy]"), "http://secure.example.invalid:8443");
        // The server is still stored but switched off, so both variables are empty and not
        // unknown: the brackets vanish from the text.
        key.write(0, "web.example.invalid:8080");
        EXPECT_EQ(p.expand("<[OS_HTTP_PROXY]><[OS_HTTPS_PROXY]>"), "<><>");
        EXPECT_EQ(p.installer.getVariableManager()->setValue("OS_HTTPS_PROXY", "x"), -1);
    }
    HKEY left = nullptr;
    // Opening must fail, which shows that the destructor removed the whole tree.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, KEY_READ, &left), ERROR_SUCCESS);
}

}  // namespace
