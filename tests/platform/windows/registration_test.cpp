// The uninstall registration: written, read back and removed in the real
// registry (HKCU, HKLM and HKLM's 32-bit view), the registrations of other
// products, and the removal of a product through its uninstall string with
// a stand-in uninstaller that signals the two named events.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/GrowableArray.h"
#include "platform/windows/Wini.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ProductWini_win.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Each test drives a ProductWini and checks the outcome through small helpers that call the
// registry directly, so the class is not checked with its own reading code. RegistrationTest notes
// the subkey names of three Uninstall keys before a test and compares them afterwards, so a test
// has to delete what it wrote, from the same root and view. UninstallTest adds a real helper
// process that writes its command line to a record file, from which the tests tell what was
// started and how often. RecordingRunWini replaces only the launching step and keeps its
// parameters for inspection.
const wchar_t* const UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

using testrun::widen;

// Converts to UTF-8 in two calls, one to measure and one to fill. Length -1 makes the count
// include the NUL, which is cut off at the end: L"ab" gives n = 3 and a result of size 2. If the
// conversion fails, n is 0 and the result is empty.
std::string narrow(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

// The bit to add to an access mask. 0 names no view, so Windows then picks the one that fits the
// bitness of the calling process.
REGSAM view(bool view32)
{
    return view32 ? KEY_WOW64_32KEY : 0;
}

// The name goes in unescaped, so a backslash in it leads to a nested key and an empty name leads
// back to the Uninstall key itself.
std::wstring productPath(const std::string& name)
{
    return std::wstring(UninstallKey) + L"\\" + widen(name);
}

// A key that cannot be opened for reading counts as absent, whatever the reason for the failure.
bool keyExists(HKEY root, const std::wstring& path, bool view32 = false)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view(view32), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The subkey names of the Uninstall key; empty when it does not exist.
std::set<std::wstring> uninstallEntries(HKEY root, bool view32)
{
    std::set<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, UninstallKey, 0, KEY_READ | view(view32), &key) != ERROR_SUCCESS) return names;
    // Registry key names have at most 255 characters, so a name cannot overflow this buffer.
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
        // The size is both input and output: the call replaces it with the length of the name
        // found, so it has to be set anew in each round.
        DWORD size = 512;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(name);
    }
    RegCloseKey(key);
    return names;
}

// The values of a key in their enumeration order: name and REG_SZ text.
std::vector<std::pair<std::string, std::string>> keyValues(HKEY root, const std::wstring& path, bool view32 = false)
{
    std::vector<std::pair<std::string, std::string>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view(view32), &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        BYTE data[8192];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        // The loop ends at the first error, normally the one for no more items. A value larger
        // than the 8192 bytes would end it early in the same way.
        if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        // Text is read up to its NUL, so this suits values stored with one. Another type shows as
        // a marker, for example "<type 2>" for REG_EXPAND_SZ, and then fails a comparison with the
        // expected text.
        std::string text =
            type == REG_SZ ? narrow(reinterpret_cast<const wchar_t*>(data)) : "<type " + std::to_string(type) + ">";
        values.emplace_back(narrow(name), text);
    }
    RegCloseKey(key);
    return values;
}

// Writes a registration of another product by hand; bytes lets a test
// store a value without its terminating NUL.
void writeEntry(HKEY root, const std::string& name, const std::vector<std::pair<std::string, std::string>>& values,
                bool view32 = false, DWORD type = REG_SZ, bool terminated = true)
{
    HKEY key = nullptr;
    // This opens the key if it exists and otherwise creates it with its missing parents. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(root, productPath(name).c_str(), 0, nullptr, 0, KEY_WRITE | view(view32), nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (const auto& value : values) {
        std::wstring data = widen(value.second);
        // The registry counts bytes, not characters: "C:\open.exe" has 11 characters, which makes
        // 24 bytes with the NUL and 22 without it.
        DWORD bytes = DWORD((data.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
        RegSetValueExW(key, widen(value.first).c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    }
    RegCloseKey(key);
}

// Windows refuses to delete a key that still has subkeys, so a nested entry has to go before its
// parent. The result is not checked here; an entry left behind shows up in the comparison in
// TearDown.
void deleteEntry(HKEY root, const std::string& name, bool view32 = false)
{
    RegDeleteKeyExW(root, productPath(name).c_str(), view(view32), 0);
}

// Every test leaves the three Uninstall keys as it found them; an Uninstall
// key that did not exist before (the per-user one, which the registration
// creates when missing, or one the test's own entries made) is removed again.
struct RegistrationTest : ::testing::Test {
    CapturingLog log;
    // Index 0 is HKCU, 1 is HKLM in the default view and 2 is HKLM in the 32-bit view. rootOf and
    // the test i == 2 both depend on this order.
    bool existed[3] = {};
    std::set<std::wstring> before[3];

    static HKEY rootOf(int i) { return i == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            // Kept apart from the names, because a missing key and an empty one both give an empty
            // set.
            existed[i] = keyExists(rootOf(i), UninstallKey, i == 2);
            before[i] = uninstallEntries(rootOf(i), i == 2);
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i) {
            // The comparison comes before the key is removed, so that entries a test forgot are
            // reported by name.
            EXPECT_EQ(uninstallEntries(rootOf(i), i == 2), before[i]) << "view " << i;
            // Only a key that was absent at the start is deleted. The deletion fails while subkeys
            // remain, and the next check then reports that as well.
            if (!existed[i]) RegDeleteKeyExW(rootOf(i), UninstallKey, view(i == 2), 0);
            EXPECT_EQ(keyExists(rootOf(i), UninstallKey, i == 2), existed[i]) << "view " << i;
        }
    }
    // Returns "<false>" when the call refuses, which keeps a refusal apart from an empty string
    // that was read successfully.
    std::string read(Wini& wini, const std::string& name, int32_t size = 4096, int32_t flags = 0)
    {
        // Filled with 'x' and not with zeros, so the terminating NUL has to come from the call
        // under test. The buffer is exactly as large as the size passed on, which the size limit
        // cases rely on.
        std::vector<char> buffer(size_t(size), 'x');
        return wini.readUninstallString(name.c_str(), buffer.data(), size, flags) ? std::string(buffer.data())
                                                                                  : "<false>";
    }
};

TEST_F(RegistrationTest, RegistrationRoundTripPerUserAndMachineWide)
{
    for (bool machineWide : {false, true}) {
        SCOPED_TRACE(machineWide ? "machine-wide" : "per-user");
        ProductWini wini(1, machineWide);
        HKEY root = machineWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY other = machineWide ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        // A null name asks about the product of this object. The ASSERT stops the test if an
        // earlier run left the entry behind, as the later checks would then prove nothing.
        ASSERT_FALSE(wini.isApplicationRegistered(nullptr, 0));

        ErrorChain error;
        // Success is an empty error chain, not a null pointer, so the result is asked with
        // isEmpty.
        ASSERT_TRUE(wini.registerApplication(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        const std::string uninstallString =
            "\"C:\\Prog\\uninstall.exe\" -uninstall=\"C:\\Prog\\install.log\" -uninstallApp=\"RegTest Tool 1.0\"";
        // The whole list is compared, so an extra value, a missing one or a different order fails
        // the test.
        EXPECT_EQ(keyValues(root, productPath("RegTest Tool 1.0")),
                  (std::vector<std::pair<std::string, std::string>>{{"DisplayIcon", "\"C:\\Prog\\uninstall.exe\""},
                                                                    {"DisplayName", "RegTest Tool 1.0"},
                                                                    {"DisplayVersion", "1.0"},
                                                                    {"HelpLink", "https://example.org/tool"},
                                                                    {"Publisher", "Querl Software Ltd"},
                                                                    {"UninstallString", uninstallString}}));
        // The same name must not turn up under the other root, as each object registers in one
        // place only.
        EXPECT_FALSE(keyExists(other, productPath("RegTest Tool 1.0")));
        EXPECT_TRUE(wini.isApplicationRegistered(nullptr, 0));
        EXPECT_TRUE(wini.isApplicationRegistered("RegTest Tool 1.0", 0));
        EXPECT_EQ(read(wini, "RegTest Tool 1.0"), uninstallString);
        char logPath[64];
        ASSERT_TRUE(wini.getAppInstallLog("RegTest Tool 1.0", logPath, sizeof logPath));
        EXPECT_STREQ(logPath, "C:\\Prog\\install.log");
        // The path has 19 characters and needs 20 bytes with its NUL. On refusal the buffer is
        // emptied, so the path from the call before does not stay in it.
        EXPECT_FALSE(wini.getAppInstallLog("RegTest Tool 1.0", logPath, 19));  // one short: never cut
        EXPECT_STREQ(logPath, "");

        // Registering again rewrites the same key.
        wini.fullVersion = "1.1";
        ASSERT_TRUE(wini.registerApplication(&error)->isEmpty());
        // Index 2 is DisplayVersion, the third value in the list compared above.
        EXPECT_EQ(keyValues(root, productPath("RegTest Tool 1.0"))[2].second, "1.1");

        EXPECT_TRUE(wini.unregisterApplication("RegTest Tool 1.0"));
        EXPECT_FALSE(keyExists(root, productPath("RegTest Tool 1.0")));
        EXPECT_FALSE(wini.isApplicationRegistered(nullptr, 0));
        // A second removal finds no key and reports that with false.
        EXPECT_FALSE(wini.unregisterApplication("RegTest Tool 1.0"));
    }
}

TEST_F(RegistrationTest, EmptyTextsAreNotWritten)
{
    ProductWini wini(1, false);
    // The website is the source of the HelpLink value. With an empty text the value is left out
    // entirely, and the other five are still written.
    wini.website.clear();
    ErrorChain error;
    ASSERT_TRUE(wini.registerApplication(&error)->isEmpty());
    std::vector<std::string> names;
    for (const auto& value : keyValues(HKEY_CURRENT_USER, productPath(wini.fullName))) names.push_back(value.first);
    EXPECT_EQ(
        names,
        (std::vector<std::string>{"DisplayIcon", "DisplayName", "DisplayVersion", "Publisher", "UninstallString"}));
    EXPECT_TRUE(wini.unregisterApplication(wini.fullName.c_str()));
}

TEST_F(RegistrationTest, MissingProductTextsFailWithTheirMessages)
{
    struct Case {
        const char* what;
        int32_t code;
        const char* message;
        const char* logLine;
    };
    const Case cases[] = {
        {"uninstallCmd", -1, "Could not obtain uninstall command line",
         "ERROR: Could not obtain uninstall cmd! (check <UninstallCmd> tag)"},
        {"installLogFile", -1, "Could not obtain uninstall command line",
         "ERROR: Could not obtain insatll log file location! (check <InstallLogFile> tag)"},
        {"fullName", -1, "Could not obtain uninstall command line", "ERROR: Could not obtain application name!"},
        {"fullVersion", -1, "Could not obtain full application version (missing information?)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProductWini wini(1, false);
        // A fresh log for each case, because the lines are compared as a complete list and those
        // of an earlier case would spoil it.
        CapturingLog caseLog;
        wini.setLog(&caseLog, 4);
        // The pointers stand in the same order as the rows of the table. The row index &c - cases
        // picks the text to clear: the third row has index 2 and clears fullName. A new row needs
        // its pointer at the same place.
        std::string* texts[] = {&wini.uninstallCmd, &wini.installLogFile, &wini.fullName, &wini.fullVersion};
        texts[&c - cases]->clear();
        ErrorChain error;
        ASSERT_FALSE(wini.registerApplication(&error)->isEmpty());
        EXPECT_EQ(error.code(), c.code);
        EXPECT_STREQ(error.head()->method, "Wini::registerApplication");
        EXPECT_STREQ(error.head()->message, c.message);
        // A null log line means that the log is not checked for this case.
        if (c.logLine != nullptr) {
            EXPECT_EQ(caseLog.all(), std::vector<std::string>{c.logLine});
        }
        // The failure has to come before the key is created, so that no half-filled registration
        // stays behind.
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, productPath("RegTest Tool 1.0")));
    }
}

TEST_F(RegistrationTest, NamesThatWouldReachAnotherKeyAreRefused)
{
    // A parent with a child, as another product's nested key.
    writeEntry(HKEY_CURRENT_USER, "RegTest Parent", {{"DisplayName", "Parent"}});
    writeEntry(HKEY_CURRENT_USER, "RegTest Parent\\Child", {{"DisplayName", "Child"}});
    // Text that is not UTF-8, a control character and a variable reference
    // left unexpanded would be registered as a key no uninstaller finds.
    for (const char* name :
         {"", "RegTest Parent\\Child", "RegTest \"Quoted\"", "RegTest Caf\xe9", "RegTest\tTab", "RegTest [LOOP]x"}) {
        SCOPED_TRACE(name);
        // A new object for each name, while the log belongs to the fixture and collects the
        // messages of the whole loop for the check after it.
        ProductWini wini(1, false);
        wini.setLog(&log, 4);
        wini.fullName = name;
        ErrorChain error;
        ASSERT_FALSE(wini.registerApplication(&error)->isEmpty());
        EXPECT_EQ(error.code(), Wini::RegistrationFailed);
        // Removal has to refuse the name too: the empty one would address the Uninstall key
        // itself, and the one with a backslash would address the nested key written above.
        EXPECT_FALSE(wini.unregisterApplication(name));
        EXPECT_FALSE(wini.isApplicationRegistered(name, 0));
        char program[256], arguments[256];
        // The name also becomes a quoted argument of the uninstall command, where a quote inside
        // it would end the argument early.
        EXPECT_FALSE(wini.buildUninstallCommand(program, sizeof program, arguments, sizeof arguments, true));
        EXPECT_EQ(read(wini, name), "<false>");
    }
    // Both keys that the refused names could have reached are still there after the whole loop.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, UninstallKey));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, productPath("RegTest Parent\\Child")));
    EXPECT_TRUE(log.has("ERROR: Invalid application name for the uninstall registration: \"RegTest \"Quoted\"\""));
    // The child goes first, since its parent cannot be deleted while it exists.
    deleteEntry(HKEY_CURRENT_USER, "RegTest Parent\\Child");
    deleteEntry(HKEY_CURRENT_USER, "RegTest Parent");
}

// One name is the beginning of the other, so a removal that matched by prefix would take both
// entries. The second one has to keep its six values.
TEST_F(RegistrationTest, UnregisterRemovesExactlyItsOwnKey)
{
    ProductWini a(1, false);
    a.fullName = "RegTest A";
    ProductWini ab(1, false);
    ab.fullName = "RegTest AB";
    ErrorChain error;
    ASSERT_TRUE(a.registerApplication(&error)->isEmpty());
    ASSERT_TRUE(ab.registerApplication(&error)->isEmpty());
    EXPECT_TRUE(a.unregisterApplication("RegTest A"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, productPath("RegTest A")));
    EXPECT_EQ(keyValues(HKEY_CURRENT_USER, productPath("RegTest AB")).size(), 6u);
    EXPECT_TRUE(ab.unregisterApplication("RegTest AB"));
}

TEST_F(RegistrationTest, BuildUninstallCommandNeverCuts)
{
    ProductWini wini(1, false);
    char program[64], arguments[128];
    ASSERT_TRUE(wini.buildUninstallCommand(program, sizeof program, arguments, sizeof arguments, false));
    EXPECT_STREQ(program, "C:\\Prog\\uninstall.exe");
    EXPECT_STREQ(arguments, "-uninstall=\"C:\\Prog\\install.log\" -uninstallApp=\"RegTest Tool 1.0\"");
    // The last parameter puts quotes around the program. The path has 21 characters, so 23 with
    // quotes and 24 with the NUL: 24 bytes just fit and 23 are refused.
    ASSERT_TRUE(wini.buildUninstallCommand(program, 24, arguments, sizeof arguments, true));
    EXPECT_STREQ(program, "\"C:\\Prog\\uninstall.exe\"");
    EXPECT_FALSE(wini.buildUninstallCommand(program, 23, arguments, sizeof arguments, true));
    // The arguments have 65 characters and need 66 bytes, so 60 are refused even though the
    // program itself fits.
    EXPECT_FALSE(wini.buildUninstallCommand(program, sizeof program, arguments, 60, true));
}

TEST_F(RegistrationTest, FindsTheProductsOfAPublisher)
{
    const std::string publisher = "RegTest Publisher";
    writeEntry(HKEY_CURRENT_USER, "RegTest Alpha", {{"Publisher", publisher}});
    writeEntry(HKEY_CURRENT_USER, "RegTest Beta", {{"Publisher", publisher}});
    // Gamma differs from the publisher only in case and Delta only in the value type. Both must
    // stay out of the results, which leaves Alpha and Beta.
    writeEntry(HKEY_CURRENT_USER, "RegTest Gamma", {{"Publisher", "regtest publisher"}});
    writeEntry(HKEY_CURRENT_USER, "RegTest Delta", {{"Publisher", publisher}}, false, REG_EXPAND_SZ);
    ProductWini user(1, false);
    RefStringArray names;
    // The second parameter selects by a part of the entry's name: "Beta" is found in "RegTest
    // Beta".
    EXPECT_EQ(user.findRegisteredApplications(&names, "Beta", publisher.c_str(), 0), 1);
    ASSERT_EQ(names.count, 1);
    EXPECT_STREQ(names[0].c_str(), "RegTest Beta");
    // With a null array the matches are only counted, and an empty name filter lets every name
    // pass. The filter respects case, so "beta" then finds nothing.
    EXPECT_EQ(user.findRegisteredApplications(nullptr, "", publisher.c_str(), 0), 2);
    EXPECT_EQ(user.findRegisteredApplications(nullptr, "beta", publisher.c_str(), 0), 0);
    EXPECT_EQ(user.findRegisteredApplications(&names, nullptr, nullptr, 0), 0);

    // The publisher count is that of this system's own products.
    int32_t own = user.countPublisherApplications();
    ErrorChain error;
    ASSERT_TRUE(user.registerApplication(&error)->isEmpty());
    EXPECT_EQ(user.countPublisherApplications(), own + 1);
    EXPECT_TRUE(user.unregisterApplication(user.fullName.c_str()));
    for (const char* name : {"RegTest Alpha", "RegTest Beta", "RegTest Gamma", "RegTest Delta"})
        deleteEntry(HKEY_CURRENT_USER, name);
}

TEST_F(RegistrationTest, TheThirtyTwoBitViewIsReadOnlyWhenAsked)
{
    const std::string publisher = "RegTest Publisher";
    // The entry is written to the 32-bit view alone. Each query then runs with and without the
    // flag, and without it the entry must stay invisible.
    writeEntry(HKEY_LOCAL_MACHINE, "RegTest Wow", {{"Publisher", publisher}, {"UninstallString", "\"C:\\w.exe\" /x"}},
               true);
    ProductWini machine(1, true);
    RefStringArray names;
    EXPECT_EQ(machine.findRegisteredApplications(&names, "Wow", publisher.c_str(), Wini::RegistrationView32), 1);
    EXPECT_EQ(machine.findRegisteredApplications(&names, "Wow", publisher.c_str(), 0), 0);
    EXPECT_TRUE(machine.isApplicationRegistered("RegTest Wow", Wini::RegistrationView32));
    EXPECT_FALSE(machine.isApplicationRegistered("RegTest Wow", 0));
    EXPECT_EQ(read(machine, "RegTest Wow", 4096, Wini::RegistrationView32), "\"C:\\w.exe\" /x");
    EXPECT_EQ(read(machine, "RegTest Wow"), "<false>");
    deleteEntry(HKEY_LOCAL_MACHINE, "RegTest Wow", true);
}

TEST_F(RegistrationTest, AMachineWideInstallerReadsPerUserUninstallStrings)
{
    ProductWini user(1, false);
    ProductWini machine(1, true);
    ErrorChain error;
    ASSERT_TRUE(user.registerApplication(&error)->isEmpty());
    // The first 25 characters are the quoted program with 23, a space and the dash of the first
    // argument.
    EXPECT_EQ(read(machine, user.fullName).substr(0, 25), "\"C:\\Prog\\uninstall.exe\" -");
    // Only reading the uninstall string also looks under HKCU. The question whether a product is
    // registered stays with the machine-wide root, so it is answered with false here.
    EXPECT_FALSE(machine.isApplicationRegistered(user.fullName.c_str(), 0));
    EXPECT_TRUE(user.unregisterApplication(user.fullName.c_str()));

    // A per-user installer does not look under HKLM.
    ASSERT_TRUE(machine.registerApplication(&error)->isEmpty());
    EXPECT_EQ(read(user, machine.fullName), "<false>");
    EXPECT_TRUE(machine.unregisterApplication(machine.fullName.c_str()));
}

TEST_F(RegistrationTest, UninstallStringsAreReadWholeOrNotAtAll)
{
    ProductWini wini(1, false);
    // The two escaped bytes are one character in UTF-8 and one UTF-16 unit in the registry, so
    // this also tests the conversion between the two.
    const std::string text = "\"C:\\Werkzeug \xC3\xBC\\u.exe\" /x";
    std::string euros;
    for (int i = 0; i < 10; ++i) euros += "\xE2\x82\xAC";  // 10 UTF-16 units, 30 UTF-8 bytes
    writeEntry(HKEY_CURRENT_USER, "RegTest Read", {{"UninstallString", text}});
    writeEntry(HKEY_CURRENT_USER, "RegTest Euro", {{"UninstallString", euros}});
    writeEntry(HKEY_CURRENT_USER, "RegTest Open", {{"UninstallString", "C:\\open.exe"}}, false, REG_SZ, false);
    writeEntry(HKEY_CURRENT_USER, "RegTest Expand", {{"UninstallString", "%TEMP%\\u.exe"}}, false, REG_EXPAND_SZ);
    // This string has 11 characters, so 24 bytes as UTF-16 with its NUL but only 12 as UTF-8. Size
    // 24 succeeds and 22 is refused, so the buffer has to hold the UTF-16 form as well. For the
    // euro text the two forms take 22 and 31 bytes.
    writeEntry(HKEY_CURRENT_USER, "RegTest Plain", {{"UninstallString", "C:\\u.exe /x"}});
    struct Case {
        const char* name;
        int32_t size;
        std::string expected;
    };
    // A value that does not fit is never returned cut: a cut command runs
    // something else.
    const Case cases[] = {
        {"RegTest Read", 4096, text},
        {"RegTest Euro", 31, euros},
        {"RegTest Euro", 30, "<false>"},  // the UTF-16 text fits, its UTF-8 form does not
        {"RegTest Euro", 20, "<false>"},  // the UTF-16 text does not fit
        // Written without its NUL (Wine stores one all the same).
        {"RegTest Open", 4096, "C:\\open.exe"},
        {"RegTest Plain", 24, "C:\\u.exe /x"},
        {"RegTest Plain", 22, "<false>"},
        {"RegTest Expand", 4096, "<false>"},
        {"RegTest Missing", 4096, "<false>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        EXPECT_EQ(read(wini, c.name, c.size), c.expected);
    }
    char logPath[64];
    // The command is registered but has no -uninstall= argument, so there is no log path to take
    // from it.
    EXPECT_FALSE(wini.getAppInstallLog("RegTest Plain", logPath, sizeof logPath));
    EXPECT_FALSE(wini.getAppInstallLog(nullptr, logPath, sizeof logPath));
    for (const char* name : {"RegTest Read", "RegTest Euro", "RegTest Open", "RegTest Expand", "RegTest Plain"})
        deleteEntry(HKEY_CURRENT_USER, name);
}

// ---- removing another product ---------------------------------------------

// Records the runProgram calls instead of running.
class RecordingRunWini : public ProductWini {
public:
    RecordingRunWini() : ProductWini(1, false) {}
    std::string program, arguments;
    // -1 shows that runProgram has not been called yet.
    int32_t flags = -1, poll = -1;
    bool fail = false;
    // Stands in for the launch, so nothing is started and the registered program need not exist.
    // With fail set it returns a filled chain, as a run with exit code 3 would.
    ErrorChain* runProgram(ErrorChain* error, const char* p, const char* a, int32_t f, const char* directory,
                           InstallerUI*, int32_t pollMs, RefString*, const RunProgramExParams*) override
    {
        ErrorChain::reset(error);
        program = p != nullptr ? p : "<null>";
        arguments = a != nullptr ? a : "<null>";
        flags = f;
        poll = pollMs;
        EXPECT_EQ(directory, nullptr);
        return fail ? ErrorChain::make(error, "test", 3, "exit code 3") : error;
    }
};

// Runs a real helper process that is registered as the uninstaller. The members are initialised in
// the order of their declaration, so scratch has to stand before recordFile, which takes its path
// from it.
struct UninstallTest : RegistrationTest {
    ScratchFolder scratch{"wini-uninstall"};
    std::string helper = testrun::programPath(UNINSTALLER_EXE);
    std::string recordFile = scratch.path("record.txt");

    // The mode decides which events the helper signals: "both" the start and the end, "start" only
    // the first, "none" neither. The paths are quoted because they may contain spaces.
    void registerHelper(const std::string& name, const std::string& mode, bool view32 = false)
    {
        HKEY root = view32 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        writeEntry(root, name, {{"UninstallString", "\"" + helper + "\" \"" + recordFile + "\" " + mode}}, view32);
    }
    // Splits the record at each line feed. Text after the last one is not returned, so "a\nb"
    // gives only "a".
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> lines;
        std::string text = ScratchFolder::read(recordFile);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
};

TEST_F(UninstallTest, EventPathWaitsForTheUninstallerToEnd)
{
    registerHelper("RegTest Events", "both");
    for (int32_t gui : {0, 1}) {
        SCOPED_TRACE(gui);
        ProductWini wini(gui, false);
        wini.setLog(&log, 4);
        // The helper adds to the record, so without this the second round would also find the
        // lines of the first.
        DeleteFileW(widen(recordFile).c_str());
        // The extra arguments do not appear in the expected command line: on this path they are
        // not passed on. What is added is " -gui=0", and only for an object created with gui 0.
        ASSERT_TRUE(wini.uninstallApplication("RegTest Events", 0, nullptr, "--ignored"));
        std::string expected = "\"" + helper + "\" \"" + recordFile + "\" both" + (gui == 0 ? " -gui=0" : "");
        // "done" is written before the end event: the call waited for it.
        EXPECT_EQ(recorded(), (std::vector<std::string>{expected, "done"}));
    }
    EXPECT_TRUE(log.all().empty());
    deleteEntry(HKEY_CURRENT_USER, "RegTest Events");
}

TEST_F(UninstallTest, MissingSignalsLogAWarningAndStillCount)
{
    registerHelper("RegTest Silent", "none");
    registerHelper("RegTest Started", "start");
    ProductWini wini(1, false);
    wini.setLog(&log, 4);
    // Short waits, in milliseconds, because this test lets both of them run out.
    wini.setUninstallWaits(300, 300);
    EXPECT_TRUE(wini.uninstallApplication("RegTest Silent", 0, nullptr, nullptr));
    // The complete log is compared: after a missing start signal there is only this one warning
    // and none about the end.
    EXPECT_EQ(log.all(),
              std::vector<std::string>{
                  "WARNING: The uninstaller of \"RegTest Silent\" did not signal its start within 300 ms"});
    EXPECT_TRUE(wini.uninstallApplication("RegTest Started", 0, nullptr, nullptr));
    EXPECT_TRUE(log.has("WARNING: The uninstaller of \"RegTest Started\" did not signal its end within 300 ms"));
    // One line for each of the two runs. Without the end signal there is no "done" line either.
    EXPECT_EQ(recorded().size(), 2u);
    deleteEntry(HKEY_CURRENT_USER, "RegTest Silent");
    deleteEntry(HKEY_CURRENT_USER, "RegTest Started");
}

TEST_F(UninstallTest, UnregisteredOrUnstartableProductsFail)
{
    ProductWini wini(1, false);
    wini.setLog(&log, 4);
    EXPECT_FALSE(wini.uninstallApplication("RegTest Nowhere", 0, nullptr, nullptr));
    EXPECT_TRUE(log.has("ERROR: Could not obtain uninstall string for uninstalling application: \"RegTest Nowhere\""));
    // Here the entry can be read, but its program does not exist, so it is the start that fails
    // and not the lookup.
    writeEntry(HKEY_CURRENT_USER, "RegTest Broken", {{"UninstallString", "\"" + scratch.path("missing.exe") + "\""}});
    EXPECT_FALSE(wini.uninstallApplication("RegTest Broken", 0, nullptr, nullptr));
    deleteEntry(HKEY_CURRENT_USER, "RegTest Broken");
}

TEST_F(UninstallTest, TheThirtyTwoBitViewFlagSelectsTheEntry)
{
    registerHelper("RegTest Wow Events", "both", true);
    ProductWini machine(1, true);
    EXPECT_FALSE(machine.uninstallApplication("RegTest Wow Events", 0, nullptr, nullptr));
    EXPECT_TRUE(machine.uninstallApplication("RegTest Wow Events", Wini::RegistrationView32, nullptr, nullptr));
    // Two lines are the command line and "done" of a single run, so the call without the flag
    // started nothing.
    EXPECT_EQ(recorded().size(), 2u);
    deleteEntry(HKEY_LOCAL_MACHINE, "RegTest Wow Events", true);
}

TEST_F(UninstallTest, RunProgramPathRunsTheStringAsItsWholeCommandLine)
{
    writeEntry(HKEY_CURRENT_USER, "RegTest External", {{"UninstallString", "\"C:\\Other\\uninst.exe\" /x {A-B}"}});
    RecordingRunWini wini;
    EXPECT_TRUE(wini.uninstallApplication("RegTest External", Wini::UninstallThroughRunProgram, nullptr, "/quiet"));
    // The registered string arrives undivided as the program, with its own quotes and arguments.
    // That is why RunNoQuotes is among the expected flags: further quotes around it would break
    // the command line.
    EXPECT_EQ(wini.program, "\"C:\\Other\\uninst.exe\" /x {A-B}");
    EXPECT_EQ(wini.arguments, "/quiet");
    EXPECT_EQ(wini.flags, RunNoQuotes | RunAsynchronous | RunWait);
    EXPECT_EQ(wini.poll, 100);
    wini.fail = true;
    // A failed run makes the whole call return false, unlike the missing signals on the event
    // path.
    EXPECT_FALSE(wini.uninstallApplication("RegTest External", Wini::UninstallThroughRunProgram, nullptr, nullptr));
    deleteEntry(HKEY_CURRENT_USER, "RegTest External");
}

TEST_F(UninstallTest, RunProgramPathStartsTheRegisteredCommandLine)
{
    // A quoted program with its own arguments: started as it stands, the
    // given arguments after it, and its exit code awaited.
    registerHelper("RegTest Through Runner", "none");
    registerHelper("RegTest Failing Runner", "start");  // no events to open here: exit code 4
    ProductWini wini(0, false);
    wini.setLog(&log, 4);
    EXPECT_TRUE(
        wini.uninstallApplication("RegTest Through Runner", Wini::UninstallThroughRunProgram, nullptr, "--extra"));
    // The object has gui 0, yet " -gui=0" is absent: this path adds only the arguments given by
    // the caller.
    EXPECT_EQ(recorded(), std::vector<std::string>{"\"" + helper + "\" \"" + recordFile + "\" none --extra"});
    EXPECT_FALSE(
        wini.uninstallApplication("RegTest Failing Runner", Wini::UninstallThroughRunProgram, nullptr, nullptr));
    // One more line than before, so the failing program did run and the false came from its exit
    // code.
    EXPECT_EQ(recorded().size(), 2u);
    deleteEntry(HKEY_CURRENT_USER, "RegTest Through Runner");
    deleteEntry(HKEY_CURRENT_USER, "RegTest Failing Runner");
}

}  // namespace
