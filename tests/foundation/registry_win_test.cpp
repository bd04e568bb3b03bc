/*
 * Checks the registry reader and the proxy settings against the live Windows registry. TestKey
 * writes the values with raw Win32 calls, so the code under test does not prepare its own input;
 * RegistryKey and readRegistryValue then read them back. Results are reported through the
 * ErrorChain passed first, and an empty chain means success. The proxy tests depend on state that
 * outlives a single call, a cache and a settable key path, so a changed value shows up after a
 * forced read and the former path is put back at the end.
 */
#include "foundation/Registry.h"
#include "foundation/ProxySettings.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/StringBuilder.h"
#include "foundation/SystemErrorText.h"
#include "foundation/WideChar_win.h"

using Zevrin::readRegistryValue;
using Zevrin::RegistryKey;
using Zevrin::RegistryValue;

namespace {

std::string text(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

std::string str(const RefString& s)
{
    return s.c_str() ? s.c_str() : "<null>";
}

std::wstring wide(const std::string& utf8)
{
    UtfText t;
    t.initUtf8(utf8.c_str());
    return asWinWide(t.wide());
}

std::string narrow(const wchar_t* w)
{
    UtfText t;
    t.initWide(asWChar16(w));
    return t.utf8() ? t.utf8() : "";
}

// A key of the test's own, made with the raw API and deleted at the end.
class TestKey {
public:
    // The view flag has to be the same for creation and deletion, or the delete would look in the
    // other view. The check is an EXPECT because a constructor cannot return the way ASSERT does;
    // the destructor allows for a null key.
    TestKey(HKEY root, const std::string& path, REGSAM view = 0) : root(root), path(path), view(view)
    {
        LONG status =
            RegCreateKeyExW(root, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
        EXPECT_EQ(status, ERROR_SUCCESS) << path;
    }
    ~TestKey()
    {
        // Closed first, since Windows keeps a deleted key alive until its last handle is closed.
        // RegDeleteKeyExW also refuses a key that has sub-keys, so tests must not create any below
        // this one.
        if (key) RegCloseKey(key);
        RegDeleteKeyExW(root, wide(path).c_str(), view, 0);
    }
    // The size is in bytes and is stored as given, which lets a test write text with an odd length
    // or without a terminator.
    void set(const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    // The stored size includes the terminator: "default" has 7 characters, so (7 + 1) * 2 = 16
    // bytes.
    void setText(const wchar_t* name, DWORD type, const std::wstring& value)
    {
        set(name, type, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
    }
    void setDword(const wchar_t* name, DWORD value) { set(name, REG_DWORD, &value, sizeof(value)); }
    void remove(const wchar_t* name) { RegDeleteValueW(key, name); }

    HKEY root;
    std::string path;
    REGSAM view;
    HKEY key = nullptr;
};

// The process id keeps parallel runs apart. Tests in one run may reuse a name, because each
// TestKey deletes its key before the next one is made.
std::string testKeyPath(const char* what)
{
    return std::string("Software\\ZevrinTest-") + what + "-" + std::to_string(GetCurrentProcessId());
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() : key(HKEY_CURRENT_USER, testKeyPath("registry")) {}
    void SetUp() override { hkcu.initPredefined(HKEY_CURRENT_USER); }

    TestKey key;
    RegistryKey hkcu;
};

TEST_F(RegistryTest, ReadsEveryKindOfValue)
{
    key.setText(L"text", REG_SZ, L"hello w\u00f6rld");
    key.setText(L"empty", REG_SZ, L"");
    // Five bytes are two whole UTF-16 units and the low half of a third; a zero byte after them
    // completes the 'c', hence the expected "abc".
    const char odd[5] = {'a', 0, 'b', 0, 'c'};  // odd-length text data
    key.set(L"odd", REG_SZ, odd, sizeof(odd));
    const wchar_t unterminated[2] = {L'x', L'y'};
    key.set(L"unterminated", REG_SZ, unterminated, sizeof(unterminated));
    key.setText(L"expand", REG_EXPAND_SZ, L"%TEMP%\\x");
    // Windows leaves a reference to an unknown variable as it is, so the text is expected back
    // unexpanded.
    key.setText(L"unknownVar", REG_EXPAND_SZ, L"%ZEVRIN_NO_SUCH_VARIABLE%\\y");
    key.setDword(L"dword", 0x12345678u);
    uint64_t q = 0x0102030405060708ull;
    key.set(L"qword", REG_QWORD, &q, sizeof(q));
    const unsigned char binary[3] = {1, 2, 3};
    key.set(L"binary", REG_BINARY, binary, sizeof(binary));
    key.setText(nullptr, REG_SZ, L"default");

    RegistryKey k;
    ErrorChain error;
    ASSERT_TRUE(k.open(&error, hkcu, key.path.c_str(), RegistryKey::ModeRead)->isEmpty()) << text(error);
    EXPECT_EQ(k.openMode(), RegistryKey::ModeRead);
    EXPECT_EQ(k.isPredefined(), 0);

    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH), 0u);
    // The size column is the stored byte count, before padding or expansion: "%TEMP%\x" is 8
    // characters plus the terminator, 18 bytes, whatever TEMP holds. stringResult is 0 for the
    // text types and 1 for the others, where the output has to stay as it was.
    const struct {
        const char* name;
        int32_t type;
        uint32_t size;
        int stringResult;
        std::string text;
    } strings[] = {
        {"text", REG_SZ, 24, 0, "hello w\xc3\xb6rld"},
        {"empty", REG_SZ, 2, 0, ""},
        {"odd", REG_SZ, 5, 0, "abc"},
        {"unterminated", REG_SZ, 4, 0, "xy"},
        {"expand", REG_EXPAND_SZ, 18, 0, narrow(temp) + "\\x"},
        {"unknownVar", REG_EXPAND_SZ, 56, 0, "%ZEVRIN_NO_SUCH_VARIABLE%\\y"},
        {"dword", REG_DWORD, 4, 1, "<unchanged>"},
        {"qword", REG_QWORD, 8, 1, "<unchanged>"},
        {"binary", REG_BINARY, 3, 1, "<unchanged>"},
        {nullptr, REG_SZ, 16, 0, "default"},
        {"", REG_SZ, 16, 0, "default"},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.name ? c.name : "null");
        RegistryValue value;
        ASSERT_TRUE(readRegistryValue(&error, k, c.name, &value)->isEmpty()) << text(error);
        EXPECT_EQ(value.valueType(), c.type);
        EXPECT_EQ(value.valueSize(), c.size);
        RefString result("<unchanged>");
        EXPECT_EQ(value.getString(&result), c.stringResult);
        EXPECT_EQ(str(result), c.text);
        if (c.type == REG_SZ || c.type == REG_EXPAND_SZ) {
            // The data is followed by a full, aligned UTF-16 terminator.
            const uint8_t* data = value.heapData();
            ASSERT_NE(data, nullptr);
            // Rounds up to a whole unit: size 5 gives end 6 and checks bytes 5, 6 and 7, the
            // missing half plus a terminator; size 24 checks bytes 24 and 25.
            uint32_t end = (c.size + 1) & ~1u;
            for (uint32_t i = c.size; i < end + 2; ++i) EXPECT_EQ(data[i], 0) << i;
        }
    }

    RegistryValue value;
    ASSERT_TRUE(readRegistryValue(&error, k, "dword", &value)->isEmpty());
    uint32_t number = 0;
    EXPECT_EQ(value.getDword(&number), 0);
    EXPECT_EQ(number, 0x12345678u);
    // A DWORD is held inside the object, yet the three-byte binary below is on the heap, so the
    // type decides and not just the size.
    EXPECT_EQ(value.heapData(), nullptr);
    ASSERT_TRUE(readRegistryValue(&error, k, "qword", &value)->isEmpty());
    EXPECT_EQ(value.getDword(&number), 1);
    uint64_t read64;
    memcpy(&read64, value.inlineBytes(), 8);
    EXPECT_EQ(read64, q);
    ASSERT_TRUE(readRegistryValue(&error, k, "binary", &value)->isEmpty());
    ASSERT_NE(value.heapData(), nullptr);
    EXPECT_EQ(memcmp(value.heapData(), binary, 3), 0);
    EXPECT_EQ(value.getDword(&number), 1);
    EXPECT_EQ(number, 0x12345678u);

    RegistryValue none;
    RefString untouched("kept");
    EXPECT_EQ(none.getString(&untouched), 1);  // type 0
    EXPECT_STREQ(untouched.c_str(), "kept");
}

TEST_F(RegistryTest, MissingValuesAndBadKeysAreReported)
{
    key.setText(L"text", REG_SZ, L"kept");
    RegistryKey k;
    ErrorChain error;
    ASSERT_TRUE(k.open(&error, hkcu, key.path.c_str(), RegistryKey::ModeRead | RegistryKey::ModeWrite)->isEmpty());
    EXPECT_EQ(k.openMode(), RegistryKey::ModeRead | RegistryKey::ModeWrite);

    // A failed read leaves the value as it was.
    RegistryValue value;
    ASSERT_TRUE(readRegistryValue(&error, k, "text", &value)->isEmpty());
    // The same error object is reused throughout; the exact texts below show that a call replaces
    // the former message instead of adding to it.
    readRegistryValue(&error, k, "missing", &value);
    EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
    // The system's message is looked up at run time, because its wording depends on the Windows
    // language.
    EXPECT_EQ(text(error),
              "[Zevrin::readRegistryValue] 2: Error in registry value query of missing (" +
                  str(win32ErrorText(ERROR_FILE_NOT_FOUND)) + ")");
    RefString s;
    EXPECT_EQ(value.getString(&s), 0);
    EXPECT_STREQ(s.c_str(), "kept");
    readRegistryValue(&error, k, nullptr, &value);  // no default value set
    EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);

    // Keys that cannot be read from.
    RegistryKey writeOnly;
    ASSERT_TRUE(writeOnly.open(&error, hkcu, key.path.c_str(), RegistryKey::ModeWrite)->isEmpty()) << text(error);
    // Opening for write succeeds, but reading is refused with -1 and not with a Windows error
    // code; a predefined root and a key that was never opened are refused as well.
    readRegistryValue(&error, writeOnly, "text", &value);
    EXPECT_EQ(text(error), "[Zevrin::readRegistryValue] -1: Invalid registry key");
    readRegistryValue(&error, hkcu, "text", &value);
    EXPECT_EQ(text(error), "[Zevrin::readRegistryValue] -1: Invalid registry key");
    RegistryKey empty;
    readRegistryValue(&error, empty, "text", &value);
    EXPECT_EQ(error.code(), RegistryKey::RegistryFailed);

    // Opening.
    RegistryKey target;
    target.open(&error, hkcu, "", RegistryKey::ModeRead);
    EXPECT_EQ(text(error), "[Zevrin::RegistryKey::open] -1: Can not key with empty sub key path");
    target.open(&error, hkcu, nullptr, RegistryKey::ModeRead);
    EXPECT_EQ(error.code(), RegistryKey::RegistryFailed);
    target.open(&error, empty, "Software", RegistryKey::ModeRead);
    EXPECT_EQ(text(error),
              "[Zevrin::RegistryKey::open] -2: Can not open a key with invalid base key (not "
              "opened or is not predefined)");
    RegistryKey closed;
    ASSERT_TRUE(closed.open(&error, hkcu, "Software", RegistryKey::ModeRead)->isEmpty());
    closed.close();
    EXPECT_EQ(closed.openMode(), 0);
    closed.close();  // twice: nothing
    target.open(&error, closed, "Microsoft", RegistryKey::ModeRead);
    EXPECT_EQ(error.code(), RegistryKey::RegistryBadBase);
    // Neither read nor write: refused instead of opening a key nobody closes.
    for (int32_t mode : {0, int32_t(RegistryKey::Mode32BitView)}) {
        target.open(&error, hkcu, key.path.c_str(), mode);
        EXPECT_EQ(error.code(), RegistryKey::RegistryNoAccess);
        EXPECT_EQ(target.openMode(), 0);
        EXPECT_EQ(target.handle(), nullptr);
    }
    std::string absent = key.path + "\\absent";
    target.open(&error, hkcu, absent.c_str(), RegistryKey::ModeRead);
    EXPECT_EQ(text(error), "[Zevrin::RegistryKey::open] 2: Failed to open registry sub key: " + absent);
    EXPECT_EQ(target.openMode(), 0);

    // A holder may open a sub-key of its own key; a failed open closes what it held.
    RegistryKey walker;
    ASSERT_TRUE(walker.open(&error, hkcu, "Software", RegistryKey::ModeRead)->isEmpty());
    std::string leaf = key.path.substr(strlen("Software\\"));
    // walker is base and target at once, so the new key has to be opened before the old handle is
    // closed. leaf is the path without "Software\", since walker already stands there.
    ASSERT_TRUE(walker.open(&error, walker, leaf.c_str(), RegistryKey::ModeRead)->isEmpty()) << text(error);
    ASSERT_TRUE(readRegistryValue(&error, walker, "text", &value)->isEmpty());
    walker.open(&error, walker, "absent", RegistryKey::ModeRead);
    EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(walker.openMode(), 0);
}

TEST(Registry, LocalMachineAndThe32BitView)
{
    RegistryKey hklm;
    hklm.initPredefined(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(hklm.isPredefined(), 1);
    hklm.close();  // a predefined key is never closed
    EXPECT_EQ(hklm.handle(), HKEY_LOCAL_MACHINE);

    ErrorChain error;
    RegistryKey version;
    ASSERT_TRUE(
        version.open(&error, hklm, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", RegistryKey::ModeRead)->isEmpty())
        << text(error);
    RegistryValue value;
    ASSERT_TRUE(readRegistryValue(&error, version, "SystemRoot", &value)->isEmpty()) << text(error);
    RefString root;
    EXPECT_EQ(value.getString(&root), 0);
    EXPECT_FALSE(root.isEmpty());

    // A key made in the 32-bit view is seen there only.
    std::string path = testKeyPath("view32");
    // Creating a key under HKEY_LOCAL_MACHINE normally takes administrator rights, so this part
    // needs an elevated run. The flag puts the key in the 32-bit view.
    TestKey key32(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY);
    key32.setText(L"where", REG_SZ, L"32");
    RegistryKey view;
    ASSERT_TRUE(view.open(&error, hklm, path.c_str(), RegistryKey::ModeRead | RegistryKey::Mode32BitView)->isEmpty())
        << text(error);
    EXPECT_EQ(view.openMode(), RegistryKey::ModeRead | RegistryKey::Mode32BitView);
    ASSERT_TRUE(readRegistryValue(&error, view, "where", &value)->isEmpty()) << text(error);
    RefString where;
    EXPECT_EQ(value.getString(&where), 0);
    EXPECT_STREQ(where.c_str(), "32");
    RegistryKey native;
    // Without the flag a 64-bit process gets the 64-bit view, where the key is absent; in a 32-bit
    // process both views would be the same and this check would not hold.
    native.open(&error, hklm, path.c_str(), RegistryKey::ModeRead);
    EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
    // Windows keeps the 32-bit branch of Software under Wow6432Node, so this path reaches the key
    // without the view flag.
    std::string redirected = "Software\\Wow6432Node\\" + path.substr(strlen("Software\\"));
    ASSERT_TRUE(native.open(&error, hklm, redirected.c_str(), RegistryKey::ModeRead)->isEmpty()) << text(error);
}

std::vector<std::string> items(const RefStringArray& list)
{
    std::vector<std::string> out;
    for (const RefString& item : list) out.push_back(str(item));
    return out;
}

TEST(ProxySettingsRegistry, SystemSettings)
{
    // Whether this machine has "ProxyEnable" at all (a fresh Wine prefix has not).
    HKEY internet = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            KEY_READ, &internet),
              ERROR_SUCCESS);
    // With null for all the outputs, the call tells just whether the value exists.
    LONG present = RegQueryValueExW(internet, L"ProxyEnable", nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(internet);

    ErrorChain error;
    ProxySettings settings;
    settings.httpProxy = "stale";
    getProxySettings(&error, &settings, true);
    // The checks depend on the state of the machine: where ProxyEnable exists, nothing about the
    // settings is asserted.
    if (present == ERROR_FILE_NOT_FOUND) {
        EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND) << text(error);
        EXPECT_EQ(settings.enabled, 0);
        EXPECT_TRUE(settings.httpProxy.isEmpty());
        // The failed read counts as read: no error the second time.
        ErrorChain again;
        // A fresh chain, so that its emptiness says something about this call; false accepts the
        // cached result.
        getProxySettings(&again, &settings, false);
        EXPECT_TRUE(again.isEmpty()) << text(again);
        EXPECT_EQ(settings.enabled, 0);
    }
}

TEST(ProxySettingsRegistry, ReadsTheConfiguredProxy)
{
    TestKey key(HKEY_CURRENT_USER, testKeyPath("proxy"));
    const char* previous = setProxySettingsKeyPath(key.path.c_str());

    key.setDword(L"ProxyEnable", 1);
    key.setText(L"ProxyServer", REG_SZ, L"http=a:80;https=b:443");
    key.setText(L"ProxyOverride", REG_SZ, L"<local>;intranet*");
    ErrorChain error;
    ProxySettings settings;
    settings.overrideList.append(RefString("stale"));
    EXPECT_TRUE(getProxySettings(&error, &settings, true)->isEmpty()) << text(error);
    EXPECT_EQ(settings.enabled, 1);
    EXPECT_EQ(str(settings.httpProxy), "http://a:80");
    EXPECT_EQ(str(settings.httpsProxy), "http://b:443");
    EXPECT_EQ(str(settings.ftpProxy), "<null>");
    EXPECT_EQ(str(settings.overrideText), "<local>;intranet*");
    EXPECT_EQ(items(settings.overrideList), (std::vector<std::string>{"<local>", "intranet*"}));

    // Cached until forced.
    key.setText(L"ProxyServer", REG_SZ, L"p:8080");
    ProxySettings cached;
    EXPECT_TRUE(getProxySettings(&error, &cached, false)->isEmpty());
    EXPECT_EQ(str(cached.httpProxy), "http://a:80");
    EXPECT_TRUE(getProxySettings(&error, &cached, true)->isEmpty());
    // A server text without a protocol name, "p:8080", serves all three protocols.
    EXPECT_EQ(str(cached.httpProxy), "http://p:8080");
    EXPECT_EQ(str(cached.httpsProxy), "http://p:8080");
    EXPECT_EQ(str(cached.ftpProxy), "http://p:8080");

    // Switched off: nothing else is read.
    key.setDword(L"ProxyEnable", 0);
    // ProxyServer is still in the key, so the empty texts show that it was skipped and the former
    // content cleared.
    EXPECT_TRUE(getProxySettings(&error, &cached, true)->isEmpty());
    EXPECT_EQ(cached.enabled, 0);
    EXPECT_TRUE(cached.httpProxy.isEmpty());
    EXPECT_TRUE(cached.overrideText.isEmpty());
    EXPECT_EQ(cached.overrideList.size(), 0);

    // Switched on without a server or bypass list: no error, empty texts.
    key.setDword(L"ProxyEnable", 1);
    // Missing optional values are tolerated, unlike a missing ProxyEnable, which the test above
    // expects to be reported as ERROR_FILE_NOT_FOUND.
    key.remove(L"ProxyServer");
    key.remove(L"ProxyOverride");
    EXPECT_TRUE(getProxySettings(&error, &cached, true)->isEmpty()) << text(error);
    EXPECT_EQ(cached.enabled, 1);
    EXPECT_TRUE(cached.httpProxy.isEmpty());

    // A key that cannot be opened is reported.
    std::string absent = key.path + "\\absent";
    setProxySettingsKeyPath(absent.c_str());
    getProxySettings(&error, &cached, true);
    EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(cached.enabled, 0);

    // Later reads would otherwise still go to the test's path. The test body uses EXPECT
    // throughout, so a failed check does not skip this line.
    setProxySettingsKeyPath(previous);
}

}  // namespace
