// The registry sources of the variable definitions against the registry of
// the test prefix: keys of the test's own under HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, removed at the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "engine/Installer.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// A key tree of the test's own, deleted with everything under it.
class TestKeys {
public:
    // Only notes the root and the path; the key itself is created when the first value is written.
    // The root is kept apart from the path because the registry functions take the two separately.
    TestKeys(HKEY root, const std::string& name) : root(root), base("Software\\" + name) {}
    // Deletes the key with all its subkeys when the object goes out of scope, so the registry is
    // cleaned up even after an assertion has ended the test early.
    ~TestKeys() { RegDeleteTreeA(root, base.c_str()); }
    // The size includes the terminating null, which belongs to the stored data of a REG_SZ value.
    void text(const std::string& key, const char* name, const char* value)
    {
        set(key, name, REG_SZ, value, DWORD(strlen(value) + 1));
    }
    void dword(const std::string& key, const char* name, DWORD value)
    {
        set(key, name, REG_DWORD, &value, sizeof(value));
    }
    void binary(const std::string& key, const char* name, const std::vector<BYTE>& bytes)
    {
        set(key, name, REG_BINARY, bytes.data(), DWORD(bytes.size()));
    }
    // Opening the key is the test for it; the handle is closed at once, as only the answer
    // matters.
    bool exists() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, base.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    const std::string& path() const { return base; }

private:
    // An empty key means the tree's own top key. The function returns void because the ASSERT
    // macros can be used only in functions that return nothing; a failure ends this call, not the
    // test.
    void set(const std::string& key, const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY handle = nullptr;
        std::string full = base + (key.empty() ? "" : "\\" + key);
        // Opens the key if it exists and otherwise creates it with any missing parents, so
        // Products\AppOne needs no earlier call for Products.
        ASSERT_EQ(RegCreateKeyExA(root, full.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(handle, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    HKEY root;
    std::string base;
};

// Shares its name with a type in another test file; the unnamed namespaces keep the two apart. No
// command line is set here, as these tests only use definitions and triggers.
struct Definitions {
    ScriptedPlatform installer;
    CapturingLog log;

    Definitions()
    {
        installer.setLog(&log, 1);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
    }
    int32_t read(const std::string& children)
    {
        std::string xml = "<QuerlGroupInstallation><DefValues>" + children + "</DefValues></QuerlGroupInstallation>";
        ErrorChain error;
        // EXPECT and not ASSERT, because this function returns a value.
        EXPECT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        return installer.parseDefValues(installer.getScript());
    }
    std::string value(const char* name)
    {
        char buffer[2048];
        installer.getVariableManager()->getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    int32_t code(const char* name)
    {
        char buffer[8];
        return installer.getVariableManager()->getValue(name, buffer, sizeof(buffer));
    }
};

// The process id keeps two test runs at the same time from using, and deleting, each other's keys.
std::string testName()
{
    return "EngineTests-definitions-" + std::to_string(GetCurrentProcessId());
}

TEST(VariableDefinitionsWin, RegistrySourcesReadTheRealRegistry)
{
    const std::string name = testName();
    {
        // The two trees live in an inner block, so their destructors have run by the time the
        // checks behind it look for leftovers.
        TestKeys user(HKEY_CURRENT_USER, name);
        TestKeys machine(HKEY_LOCAL_MACHINE, name);
        user.text("App", "InstallDir", "C:\\Apps\\Tool");
        // The highest bit is set so that a signed conversion would show: the expected value is the
        // text 80000010, hexadecimal without a prefix. The two bytes of Stamp likewise become
        // 01ab, in lower case.
        user.dword("App", "Build", 0x80000010u);
        user.binary("App", "Stamp", {0x01, 0xAB});
        user.text("Products\\AppOne", "Path", "one");
        user.text("Products\\AppOne", "Channel", "stable");
        user.text("Products\\AppTwo", "Path", "two");
        user.text("Products\\AppTwo", "Channel", "beta");
        user.text("Products\\Other", "Path", "other");
        machine.text("Machine", "Root", "D:\\Shared");

        const std::string base = user.path();
        auto value = [](const std::string& attributes, const std::string& text) {
            return "<Value " + attributes + ">" + text + "</Value>";
        };
        Definitions d;
        // VENDOR is defined first, since the key of DIR and the trigger at the end are built from
        // it. BUILD names its root in lower case and uses a forward slash, and both must still
        // lead to the same App key.
        ASSERT_EQ(
            d.read(
                "<Value Name=\"VENDOR\" DataType=\"value\">" + name + "</Value>" +
                value("Name=\"DIR\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" "
                      "RegKey=\"Software\\[VENDOR]\\App\"",
                      "InstallDir") +
                value("Name=\"BUILD\" DataType=\"Registry\" RegPlace=\"hkey_current_user\" RegKey=\"" + base + "/App\"",
                      "Build") +
                value("Name=\"STAMP\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\App\"",
                      "Stamp") +
                value("Name=\"MISSING\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\App\" Default=\"fallback\"",
                      "Nothing") +
                value("Name=\"ONLY_OTHER\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\Products\\Oth*\"",
                      "Path") +
                value("Name=\"PREFERRED\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\Products\\App*\" PreferredKey=\"" + base + "\\Products\\AppTwo\"",
                      "Path") +
                value("Name=\"MACHINE\" DataType=\"registry\" RegPlace=\"HKEY_LOCAL_MACHINE\" RegKey=\"" +
                          machine.path() + "\\Machine\"",
                      "Root") +
                value("Name=\"FIRST_APP\" DataType=\"registry_match\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\Products\" MatchKey=\"App.*\"",
                      "Path") +
                value("Name=\"BETA_APP\" DataType=\"registry_match\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\Products\" MatchKey=\"App.*\" MatchValueName=\"Channel\" MatchValue=\"be.*\"",
                      "Path") +
                value("Name=\"NO_MATCH\" DataType=\"registry_match\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" + base +
                          "\\Products\" MatchKey=\"Zed.*\" Default=\"none\"",
                      "Path") +
                value("Name=\"BAD_PATTERN\" DataType=\"registry_match\" RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" +
                          base + "\\Products\" MatchKey=\"App(\"",
                      "Path") +
                "<Trigger Type=\"ReadRegistry\" Variable=\"FROM_TRIGGER\" Value=\"InstallDir\">"
                "HKEY_CURRENT_USER\\Software\\[VENDOR]\\App</Trigger>"),
            0);
        struct Case {
            const char* name;
            const char* value;
        };
        // App* fits AppOne and AppTwo, and PreferredKey picks "two" for PREFERRED. FIRST_APP has
        // no such help and takes the first match, "one". For BETA_APP, the Channel "stable" of
        // AppOne does not match be.*, but "beta" of AppTwo does, which gives "two".
        const std::vector<Case> cases = {
            {"DIR", "C:\\Apps\\Tool"},
            {"BUILD", "80000010"},
            {"STAMP", "01ab"},
            {"MISSING", "fallback"},
            {"ONLY_OTHER", "other"},
            {"PREFERRED", "two"},
            {"MACHINE", "D:\\Shared"},
            {"FIRST_APP", "one"},
            {"BETA_APP", "two"},
            {"NO_MATCH", "none"},
            {"FROM_TRIGGER", "C:\\Apps\\Tool"},
        };
        for (const Case& c : cases) EXPECT_EQ(d.value(c.name), c.value) << c.name;
        // A pattern that is no regular expression is an error, and sets nothing.
        EXPECT_EQ(d.code("BAD_PATTERN"), LookupNotFound);
        EXPECT_TRUE(d.log.has("ERROR: Failed reading registry for registry_match value: "));
        // The tree still exists here, so its absence after the block is the work of the
        // destructors and not of the reading.
        EXPECT_TRUE(user.exists());
    }
    // The trees the test made are gone; reading created nothing of its own.
    HKEY key = nullptr;
    // The path is built again from the name because the objects that held it are gone.
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\" + name).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Software\\" + name).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
