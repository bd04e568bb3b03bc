// The registry operations against the real registry of the test prefix:
// the Registry action writes keys and values of each type and records them,
// the readers read them back (also in the 32-bit view), the undo of the
// records removes exactly what was created and puts back the earlier type
// and data of every value that was overwritten, and nothing else is touched.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/Installer.h"
#include "engine/RegistryOperations.h"
#include "foundation/SecretText.h"
#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/MachineSnapshot_win.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

const char* const User = "HKEY_CURRENT_USER";
const char* const Machine = "HKEY_LOCAL_MACHINE";

std::wstring wide(const std::string& utf8)
{
    UtfText t;
    t.initUtf8(utf8.c_str());
    return t.wide() != nullptr ? asWinWide(t.wide()) : L"";
}

std::string narrow(const wchar_t* text)
{
    UtfText t;
    t.initWide(asWChar16(text));
    return t.utf8() != nullptr ? t.utf8() : "";
}

// The names of the subkeys of a key (sorted), to check that a test touched
// nothing but its own key.
std::set<std::string> subkeysOf(HKEY root, const std::string& path, REGSAM view = 0)
{
    std::set<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return names;
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
        DWORD length = 512;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(narrow(name));
    }
    RegCloseKey(key);
    return names;
}

bool keyExists(HKEY root, const std::string& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The test's own key under Software, made with the raw API and removed
// with everything below it at the end; the other subkeys of Software must
// be the same afterwards.
class OwnKey {
public:
    OwnKey(HKEY root, const char* what, REGSAM view = 0) : root(root), view(view)
    {
        path = std::string("Software\\KxRegistryTest-") + what + "-" + std::to_string(GetCurrentProcessId());
        before = subkeysOf(root, "Software", view);
        HKEY key = nullptr;
        LONG status =
            RegCreateKeyExW(root, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
        EXPECT_EQ(status, ERROR_SUCCESS) << path;
        if (key != nullptr) RegCloseKey(key);
    }
    ~OwnKey()
    {
        HKEY software = nullptr;
        if (RegOpenKeyExW(root, L"Software", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS) {
            RegDeleteTreeW(software, wide(path.substr(strlen("Software\\"))).c_str());
            RegDeleteKeyExW(software, wide(path.substr(strlen("Software\\"))).c_str(), view, 0);
            RegCloseKey(software);
        }
        EXPECT_FALSE(keyExists(root, path, view)) << path;
        EXPECT_EQ(subkeysOf(root, "Software", view), before) << "the test touched another key";
    }
    // A key below the test's key, made with the raw API.
    void make(const std::string& sub, const wchar_t* name = nullptr, const std::wstring& value = L"") const
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, wide(path + "\\" + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        if (name != nullptr) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
    bool exists(const std::string& sub) const { return keyExists(root, path + "\\" + sub, view); }

    HKEY root;
    REGSAM view;
    std::string path;
    std::set<std::string> before;
};

std::string readText(const char* place, const std::string& path, const char* name, int32_t* result = nullptr,
                     bool view32 = false)
{
    char text[256];
    int32_t r = readRegistryValueText(place, path.c_str(), name, text, sizeof(text), view32);
    if (result != nullptr) *result = r;
    return r == 0 ? text : "<" + std::to_string(r) + ">";
}

DWORD rawDword(HKEY root, const std::string& path, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    RegGetValueW(root, wide(path).c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

bool isWrittenRecord(const std::string& line)
{
    return line.rfind(std::string("REGVAL\t") + RegistryWroteWord + "\t", 0) == 0;
}

// The records without the WROTE lines (each value's record is followed by
// one; their digest tokens differ from run to run).
std::vector<std::string> withoutWritten(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (!isWrittenRecord(line)) kept.push_back(line);
    return kept;
}

struct RegistryScript {
    ScriptedPlatform installer;
    CapturingLog log;
    CapturingLog records;
    RecordingUI ui;

    explicit RegistryScript(const std::string& children)
    {
        installer.setLog(&log, 2);
        std::string xml = "<QuerlGroupInstallation><Registry>" + children + "</Registry></QuerlGroupInstallation>";
        ErrorChain error;
        EXPECT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }
    void run() { installer.runRegistryActions(&ui, installer.getScript().FindNext("Registry", -1), &records); }
    // Undoes the records as the uninstallation does: every REGVAL from the
    // last to the first, then every REGKEY from the last to the first.
    void undo()
    {
        std::vector<std::string> lines = records.all();
        RefStringArray values;
        for (const std::string& line : lines) {
            if (line.rfind("REGVAL", 0) == 0) values.append(RefString(line.c_str()));
        }
        for (int32_t i = values.count - 1; i >= 0; --i)
            EXPECT_EQ(undoRegistryValueRecord(values, i, &log), RegistryUndone) << values[i].c_str();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->rfind("REGKEY", 0) == 0) {
                EXPECT_EQ(undoRegistryKeyRecord(it->c_str(), &log), RegistryUndone) << *it;
            }
        }
    }
};

std::string element(const char* tag, const std::string& attributes, const std::string& text = "")
{
    return "<" + std::string(tag) + " " + attributes + ">" + text + "</" + tag + ">";
}

std::string at(const char* place, const std::string& path)
{
    return "Place=\"" + std::string(place) + "\" Path=\"" + path + "\"";
}

// Every kind of registry action under the key user (one of them under
// HKEY_LOCAL_MACHINE at machinePath), the refused ones among them.
std::string everyKindOfAction(const OwnKey& user, const std::string& machinePath)
{
    const std::string b = user.path + "\\A\\B";
    return element("AddValue", at(User, b) + " Value=\"Name\"", "hello") +
        element("AddValue", at(User, b) + " Value=\"Count\" Type=\"REG_DWORD\"", "ff") +
        element("AddValue", at(User, b) + " Value=\"Ten\" Type=\"reg_dword\"", "10") +
        element("AddValue", at(User, b) + " Value=\"Blob\" Type=\"REG_BINARY\"", "0a1BfF") +
        element("AddValue", at("hkey_current_user", b) + " Log=\"default value\"", "the default") +
        element("AddKey", at(User, user.path + "/K1//K2/")) +
        element("AddKey", at(User, user.path)) +  // exists: an error of the action, no record, no failure
        element("AddValue", at(User, user.path + "\\Multi") + " Value=\"M\" Type=\"REG_MULTI_SZ\"", "x") +
        element("AddValue", at(User, user.path + "\\Odd") + " Value=\"O\" Type=\"REG_BINARY\"", "0a1") +
        element("AddValue", at(User, user.path + "\\Skipped") + " Value=\"S\" Condition=\"'0' == '1'\"", "x") +
        element("AddValue", at(User, user.path) + " Value=\"NotLogged\" ActionLog=\"'0' == '1'\"", "x") +
        element("AddValue", at(User, user.path + "\\Trailing ") + " Value=\"T\"", "x") +
        element("AddValue", at(User, user.path + "\\NoData") + " Value=\"N\"") +
        element("AddValue", at("HKEY_NOWHERE", user.path) + " Value=\"P\"", "x") +
        element("AddValue", "Place=\"" + std::string(User) + "\" Path=\"[BASE]\\E\" Value=\"[NAME]\" Expand=\"1\"",
                "[DATA]") +
        element("AddValue", at(Machine, machinePath + "\\M") + " Value=\"Machine\"", "wide") +
        element("Frobnicate", at(User, user.path));
}

}  // namespace

TEST(RegistryOperations, ActionsWriteEveryTypeAndTheirRecordsUndoThem)
{
    OwnKey user(HKEY_CURRENT_USER, "actions");
    OwnKey machine(HKEY_LOCAL_MACHINE, "actions");
    const std::string b = user.path + "\\A\\B";
    RegistryScript s(everyKindOfAction(user, machine.path));
    VariableManager* variables = s.installer.getVariableManager();
    variables->setValue("BASE", user.path.c_str());
    variables->setValue("NAME", "Expanded");
    variables->setValue("DATA", "line\twith\ttabs");
    s.run();

    const std::string& u = user.path;
    // Each value's record is followed by what the value held once written.
    const std::vector<std::string> all = s.records.all();
    for (size_t i = 0; i < all.size(); ++i) {
        const bool valueRecord = all[i].rfind("REGVAL", 0) == 0 && !isWrittenRecord(all[i]);
        EXPECT_EQ(valueRecord, i + 1 < all.size() && isWrittenRecord(all[i + 1])) << all[i];
    }
    EXPECT_EQ(withoutWritten(s.records.all()),
              (std::vector<std::string>{
                  "REGKEY\t2\tHKEY_CURRENT_USER\t" + b,
                  "REGVAL\tHKEY_CURRENT_USER\t" + b + "\tName",
                  "REGVAL\tHKEY_CURRENT_USER\t" + b + "\tCount",
                  "REGVAL\tHKEY_CURRENT_USER\t" + b + "\tTen",
                  "REGVAL\tHKEY_CURRENT_USER\t" + b + "\tBlob",
                  "REGVAL\thkey_current_user\t" + b,
                  "REGKEY\t2\tHKEY_CURRENT_USER\t" + u + "/K1//K2/",
                  "REGKEY\t1\tHKEY_CURRENT_USER\t" + u + "\\E",
                  "REGVAL\tHKEY_CURRENT_USER\t" + u + "\\E\tExpanded",
                  "REGKEY\t1\tHKEY_LOCAL_MACHINE\t" + machine.path + "\\M",
                  "REGVAL\tHKEY_LOCAL_MACHINE\t" + machine.path + "\\M\tMachine",
              }));
    // What was written reads back through the readers.
    EXPECT_EQ(readText(User, b, "Name"), "hello");
    EXPECT_EQ(readText(User, b, "Count"), "FF");
    EXPECT_EQ(rawDword(HKEY_CURRENT_USER, b, L"Count"), 255u);
    EXPECT_EQ(rawDword(HKEY_CURRENT_USER, b, L"Ten"), 16u);  // hexadecimal
    EXPECT_EQ(readText(User, b, "Blob"), "0a1bff");
    EXPECT_EQ(readText(User, b, nullptr), "the default");
    EXPECT_EQ(readText(User, b, ""), "the default");
    EXPECT_EQ(readText(User, u + "\\E", "Expanded"), "line\twith\ttabs");
    EXPECT_EQ(readText(Machine, machine.path + "\\M", "Machine"), "wide");
    EXPECT_EQ(readText(User, u, "NotLogged"), "x");
    EXPECT_TRUE(user.exists("K1\\K2"));
    // Refused before anything was written.
    for (const char* refused : {"Multi", "Odd", "Skipped", "Trailing ", "NoData"}) EXPECT_FALSE(user.exists(refused));
    EXPECT_TRUE(s.log.has("ERROR: Unsupported registry value type \"REG_MULTI_SZ\""));
    EXPECT_TRUE(s.log.has("ERROR: Registry binary data is not pairs of hexadecimal digits"));
    EXPECT_TRUE(s.log.has("ERROR: No registry value supplied!"));
    EXPECT_TRUE(s.log.has("ERROR: Usupported registry action \"Frobnicate\""));
    EXPECT_TRUE(s.log.has("ERROR: Registry action returned error result: AddKey (Place: HKEY_CURRENT_USER|Path: " + u +
                          "|Value: (null))"));
    // Each failed action is named with its place, key, value and reason.
    const std::string failed = "FAILED registry action ";
    EXPECT_EQ(s.ui.logLines(),
              (std::vector<std::string>{
                  "default value",
                  failed + "AddValue HKEY_CURRENT_USER\\" + u +
                      "\\Multi (value \"M\"): the value type is not REG_SZ, REG_DWORD or REG_BINARY",
                  failed + "AddValue HKEY_CURRENT_USER\\" + u +
                      "\\Odd (value \"O\"): the binary data is not pairs of hexadecimal digits",
                  failed + "AddValue HKEY_CURRENT_USER\\" + u +
                      "\\Trailing  (value \"T\"): the key path or value name holds a tab, a line break or trailing "
                      "white space",
                  failed + "AddValue HKEY_CURRENT_USER\\" + u + "\\NoData (value \"N\"): no value data is given",
                  failed + "AddValue HKEY_NOWHERE\\" + u +
                      " (value \"P\"): \"HKEY_NOWHERE\" is not a root-key name (HKEY_CLASSES_ROOT, "
                      "HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS)",
                  failed + "Frobnicate HKEY_CURRENT_USER\\" + u +
                      ": the action is not AddValue, AddKey, RemoveValue or RemoveKey",
              }));

    // Something of another program's in a created key keeps that key.
    user.make("K1", L"Foreign", L"keep me");
    s.undo();
    EXPECT_FALSE(user.exists("A"));
    EXPECT_FALSE(user.exists("E"));
    EXPECT_FALSE(user.exists("K1\\K2"));
    EXPECT_TRUE(user.exists("K1"));
    EXPECT_EQ(readText(User, u + "\\K1", "Foreign"), "keep me");
    EXPECT_FALSE(machine.exists("M"));
    // Not recorded, so not undone.
    EXPECT_EQ(readText(User, u, "NotLogged"), "x");
}

TEST(RegistryOperations, RemoveActionsDeleteWhatTheyName)
{
    OwnKey user(HKEY_CURRENT_USER, "remove");
    user.make("R1\\R2\\R3", L"V", L"1");
    user.make("Keep", L"Gone", L"1");
    user.make("Keep", L"Stays", L"1");
    RegistryScript s(element("RemoveValue", at(User, user.path + "\\Keep") + " Value=\"Gone\"") +
                     element("RemoveKey", at(User, user.path + "\\R1\\R2\\R3") + " KeyCount=\"2\"") +
                     element("RemoveKey", at(User, "KxNoSuchKey\\X") + " KeyCount=\"3\"") +
                     element("RemoveValue", at(User, user.path + "\\Keep") + " Value=\"Gone\""));
    s.run();
    EXPECT_TRUE(s.records.all().empty());
    EXPECT_FALSE(user.exists("R1\\R2"));
    EXPECT_TRUE(user.exists("R1"));
    EXPECT_EQ(readText(User, user.path + "\\Keep", "Gone"), "<2>");
    EXPECT_EQ(readText(User, user.path + "\\Keep", "Stays"), "1");
    // The short path and the value already gone are errors.
    EXPECT_TRUE(s.log.has("RemoveKey (Place: HKEY_CURRENT_USER|Path: KxNoSuchKey\\X"));
    EXPECT_TRUE(s.log.has("RemoveValue (Place: HKEY_CURRENT_USER|Path: " + user.path + "\\Keep|Value: Gone)"));

    // A path of two components and a count of three deletes nothing.
    user.make("Two");
    EXPECT_EQ(deleteRegistryKeyLevels(User, (user.path.substr(strlen("Software\\")) + "\\Two").c_str(), 3), 0);
    EXPECT_EQ(deleteRegistryKeyLevels(User, (user.path + "\\Two").c_str(), 0), RegistryFailed);
    EXPECT_TRUE(user.exists("Two"));
}

TEST(RegistryOperations, MalformedRecordsAreWarnedAboutAndTouchNothing)
{
    OwnKey user(HKEY_CURRENT_USER, "records");
    user.make("K", L"V", L"1");
    CapturingLog log;
    const std::string k = user.path + "\\K";
    EXPECT_EQ(undoRegistryValueRecord(("REGVAL\tHKEY_CURRENT_USER\t" + k + "\tV\textra").c_str(), &log),
              RegistryUndoMalformed);
    EXPECT_EQ(undoRegistryValueRecord("REGVAL", &log), RegistryUndoMalformed);
    EXPECT_TRUE(log.has("WARNING: Wrong number of tokens in the installation log for removing registry value: "));
    for (const char* levels : {"0", "-1", "65536", "2x", ""}) {
        std::string line = std::string("REGKEY\t") + levels + "\tHKEY_CURRENT_USER\t" + k;
        EXPECT_EQ(undoRegistryKeyRecord(line.c_str(), &log), RegistryUndoMalformed) << line;
    }
    EXPECT_TRUE(log.has("WARNING: Wrong number of tokens in the installation log for removing registry key: "));
    EXPECT_EQ(readText(User, k, "V"), "1");
    // Runs of TABs separate like one; a line end left on the line is no part of the name.
    EXPECT_EQ(undoRegistryValueRecord(("REGVAL\t\tHKEY_CURRENT_USER\t\t" + k + "\tV\r\n").c_str(), &log),
              RegistryUndone);
    EXPECT_EQ(readText(User, k, "V"), "<2>");
    // A key that holds nothing any more goes; the record's place is read without regard to case.
    EXPECT_EQ(undoRegistryKeyRecord(("REGKEY\t1\thkey_current_user\t" + k).c_str(), &log), RegistryUndone);
    EXPECT_FALSE(user.exists("K"));
}

TEST(RegistryOperations, ReadersFollowWildcardsAndSubkeyValues)
{
    OwnKey user(HKEY_CURRENT_USER, "readers");
    const std::string vendor = user.path + "\\Vendor";
    user.make("Vendor\\c", L"Dir", L"from c");
    user.make("Vendor\\a", L"Dir", L"from a");
    user.make("Vendor\\b", L"Dir", L"from b");
    user.make("Vendor\\App1\\Sub", L"Dir", L"deep");
    user.make("Vendor\\a", L"Publisher", L"Acme");
    user.make("Vendor\\b", L"Publisher", L"acme");
    user.make("Vendor\\App1", L"Publisher", L"Acme");
    char text[64];
    // The subkeys enumerate as a, App1, b, c; the candidates are tried in the
    // order c, a, App1, b until a read succeeds.
    EXPECT_EQ(findRegistryMatch(User, (vendor + "\\*").c_str(), "Dir", text, sizeof(text), nullptr, '*', false), 0);
    EXPECT_STREQ(text, "from c");
    EXPECT_EQ(findRegistryMatch(User, (vendor + "\\*").c_str(), "Dir", text, sizeof(text), (vendor + "\\b").c_str(),
                                '*', false),
              0);
    EXPECT_STREQ(text, "from b");
    EXPECT_EQ(findRegistryMatch(User, (vendor + "\\Ap*\\Sub").c_str(), "Dir", text, sizeof(text), "", '*', false), 0);
    EXPECT_STREQ(text, "deep");
    EXPECT_EQ(findRegistryMatch(User, (vendor + "\\*\\*").c_str(), "Dir", text, sizeof(text), nullptr, '*', false), 0);
    EXPECT_STREQ(text, "deep");
    EXPECT_EQ(findRegistryMatch(User, (vendor + "\\Zz*").c_str(), "Dir", text, sizeof(text), nullptr, '*', false), 1);
    EXPECT_EQ(findRegistryMatch(User, (vendor + "\\*").c_str(), "None", text, sizeof(text), nullptr, '*', false),
              RegistryNotFound);
    EXPECT_STREQ(text, "");

    RefStringArray paths;
    EXPECT_EQ(readRegistrySubkeyValues(paths, User, (vendor + "/").c_str(), "Publisher", "Acme", false), 2);
    std::vector<std::string> found;
    for (const RefString& path : paths) found.push_back(path.c_str());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{vendor + "\\App1", vendor + "\\a"}));
    EXPECT_EQ(readRegistrySubkeyValues(paths, "HKEY_NOWHERE", vendor.c_str(), "Publisher", "Acme", false), 0);

    // A value too large for the capacity is not cut into a wrong answer.
    char tiny[4];
    EXPECT_EQ(readRegistryValueText(User, (vendor + "\\a").c_str(), "Dir", tiny, sizeof(tiny), false),
              RegistryMoreData);
}

TEST(RegistryOperations, SubkeyPatternsMatchWholeNames)
{
    OwnKey user(HKEY_CURRENT_USER, "match");
    user.make("Products\\MyApp", L"Path", L"my");
    user.make("Products\\AppX", L"Path", L"x");
    user.make("Products\\AppY", L"Path", L"y");
    user.make("Products\\AppX", L"Version", L"1.0");
    user.make("Products\\AppY", L"Version", L"2.5");
    const std::string products = user.path + "\\Products";
    struct Case {
        const char* subkeys;
        const char* testValue;
        const char* valuePattern;
        int32_t code;
        const char* value;
    };
    const Case cases[] = {
        {"App.*", nullptr, nullptr, 0, nullptr},  // the first match in enumeration order
        {"App.*", "Version", "2\\..*", 0, "y"},
        {"App.*", "Version", "", 0, nullptr},  // an empty pattern: names only
        {"App", nullptr, nullptr, WinRegistryOperations::MatchNotFound, nullptr},
        {"App.*", "Version", "3.*", WinRegistryOperations::MatchNotFound, nullptr},
        {"App(", nullptr, nullptr, WinRegistryOperations::MatchBadPattern, nullptr},
        {"App.*", "Version", "[", WinRegistryOperations::MatchBadPattern, nullptr},
    };
    for (const Case& c : cases) {
        RefString out;
        ErrorChain error;
        WinRegistryOperations::getWinRegStrMatch(&error, &out, User, products.c_str(), c.subkeys, "Path", c.testValue,
                                                 c.valuePattern);
        EXPECT_EQ(error.code(), c.code) << c.subkeys << " " << ErrorChain::toString(&error).textOrEmpty();
        if (c.code != 0) continue;
        if (c.value != nullptr) {
            EXPECT_STREQ(out.c_str(), c.value);
        } else {
            EXPECT_TRUE(strcmp(out.c_str(), "x") == 0 || strcmp(out.c_str(), "y") == 0) << out.c_str();
        }
    }
    RefString out;
    ErrorChain error;
    WinRegistryOperations::getWinRegStrMatch(&error, &out, "HKEY_NOWHERE", products.c_str(), "A", "Path", nullptr,
                                             nullptr);
    EXPECT_EQ(error.code(), WinRegistryOperations::MatchUnknownPlace);
    WinRegistryOperations::getWinRegStrMatch(&error, &out, User, "", "A", "Path", nullptr, nullptr);
    EXPECT_EQ(error.code(), WinRegistryOperations::MatchBadArguments);
    WinRegistryOperations::getWinRegStrMatch(&error, &out, User, (products + "\\None").c_str(), "A", "Path", nullptr,
                                             nullptr);
    EXPECT_EQ(error.code(), int32_t(ERROR_FILE_NOT_FOUND));
}

TEST(RegistryOperations, ThirtyTwoBitViewIsReadWhenAsked)
{
    OwnKey view32(HKEY_LOCAL_MACHINE, "view32", KEY_WOW64_32KEY);
    view32.make("Vendor\\One", L"Dir", L"thirty-two");
    int32_t result = 0;
    EXPECT_EQ(readText(Machine, view32.path + "\\Vendor\\One", "Dir", &result, true), "thirty-two");
    EXPECT_EQ(readText(Machine, view32.path + "\\Vendor\\One", "Dir", &result, false), "<2>");
    char text[64];
    EXPECT_EQ(findRegistryMatch(Machine, (view32.path + "\\Vendor\\*").c_str(), "Dir", text, sizeof(text), nullptr, '*',
                                true),
              0);
    EXPECT_STREQ(text, "thirty-two");
    EXPECT_NE(findRegistryMatch(Machine, (view32.path + "\\Vendor\\*").c_str(), "Dir", text, sizeof(text), nullptr, '*',
                                false),
              0);
    RefStringArray paths;
    EXPECT_EQ(readRegistrySubkeyValues(paths, Machine, (view32.path + "\\Vendor").c_str(), "Dir", "thirty-two", true),
              1);
    EXPECT_EQ(readRegistrySubkeyValues(paths, Machine, (view32.path + "\\Vendor").c_str(), "Dir", "thirty-two", false),
              0);
}

TEST(RegistryOperations, DataBecomesText)
{
    struct Case {
        DWORD type;
        std::string data;
        int32_t result;
        const char* text;
    };
    const std::string sz(reinterpret_cast<const char*>(L"abc"), 6);  // without its terminator
    const Case cases[] = {
        {REG_DWORD, std::string("\xff\xff\xff\xff", 4), 0, "FFFFFFFF"},
        {REG_DWORD, std::string("\x00\x00\x00\x80", 4), 0, "80000000"},
        {REG_DWORD, std::string("\x2a\x00\x00\x00", 4), 0, "2A"},
        {REG_DWORD, std::string("\x2a\x00", 2), RegistryFailed, ""},
        {REG_BINARY, std::string("\x01\xab", 2), 0, "01ab"},
        {REG_BINARY, std::string(40, '\x11'), 0, "11111111111111"},  // cut at a whole byte
        {REG_SZ, sz, 0, "abc"},
        {REG_SZ, "", 0, ""},
        {REG_MULTI_SZ, sz, RegistryFailed, ""},
        {REG_QWORD, std::string(8, '\x01'), RegistryFailed, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(registryDataToText(out, sizeof(out), reinterpret_cast<const uint8_t*>(c.data.data()),
                                     uint32_t(c.data.size()), c.type),
                  c.result)
            << c.text;
        EXPECT_STREQ(out, c.text);
    }
    std::wstring expandable = L"%SystemRoot%\\x";
    char out[260];
    ASSERT_EQ(registryDataToText(out, sizeof(out), reinterpret_cast<const uint8_t*>(expandable.c_str()),
                                 uint32_t((expandable.size() + 1) * 2), REG_EXPAND_SZ),
              0);
    EXPECT_EQ(std::string(out).find('%'), std::string::npos) << out;
    EXPECT_NE(std::string(out).find("\\x"), std::string::npos) << out;
}

TEST(RegistryOperations, UnknownPlacesAndBadPathsFailEverywhere)
{
    EXPECT_EQ(registryRootFromName("HKEY_NOWHERE"), reinterpret_cast<RegistryRoot>(intptr_t(RegistryUnknownPlace)));
    EXPECT_EQ(reinterpret_cast<HKEY>(registryRootFromName("hkey_users")), HKEY_USERS);
    EXPECT_EQ(reinterpret_cast<HKEY>(registryRootFromName("HKEY_CLASSES_ROOT")), HKEY_CLASSES_ROOT);
    EXPECT_EQ(createRegistryKey("HKEY_NOWHERE", "Software\\Kx"), 0);
    EXPECT_EQ(setRegistryValue("HKEY_NOWHERE", "Software\\Kx", nullptr, "v", "x", nullptr), RegistryFailed);
    EXPECT_EQ(deleteRegistryValue("HKEY_NOWHERE", "Software\\Kx", "v"), RegistryFailed);
    EXPECT_EQ(deleteRegistryKeyLevels("HKEY_NOWHERE", "Software\\Kx", 1), RegistryFailed);
    char text[8];
    EXPECT_EQ(readRegistryValueText("HKEY_NOWHERE", "Software", "v", text, sizeof(text), false), RegistryFailed);
    EXPECT_EQ(findRegistryMatch("HKEY_NOWHERE", "Software\\*", "v", text, sizeof(text), nullptr, '*', false),
              RegistryFailed);

    std::set<std::string> before = subkeysOf(HKEY_CURRENT_USER, "Software");
    // An empty key path would write beside every key; an over-long one would
    // be cut into another key.
    EXPECT_EQ(setRegistryValue(User, "\\/", nullptr, "KxValue", "x", nullptr), RegistryFailed);
    std::string longPath = "Software\\Kx" + std::string(600, 'k');
    int32_t levels = -1;
    EXPECT_EQ(setRegistryValue(User, longPath.c_str(), nullptr, "v", "x", &levels), RegistryFailed);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(createRegistryKey(User, longPath.c_str()), 0);
    EXPECT_EQ(setRegistryValue(User, "Software\\KxNever", "REG_QWORD", "v", "1", nullptr), RegistryUnknownType);
    EXPECT_EQ(setRegistryValue(User, "Software\\KxNever", "REG_BINARY", "v", "zz", nullptr), RegistryBadData);
    EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, "Software"), before);
    EXPECT_EQ(readText(User, "", "KxValue"), "<2>");
}

// The run counts the actions that failed and names each in the error list;
// what is there already (a key) or gone already (a value, a key) is no
// failure.
TEST(RegistryOperations, FailedActionsAreCountedAndNamed)
{
    OwnKey user(HKEY_CURRENT_USER, "counted");
    user.make("Here", L"V", L"x");
    RegistryScript s(element("AddValue", at("HKLM", "Software\\KxCounted") + " Value=\"V\"", "x") +
                     element("AddKey", at(User, user.path + "\\Here")) +
                     element("RemoveValue", at(User, user.path + "\\Here") + " Value=\"Missing\"") +
                     element("RemoveValue", at(User, user.path + "\\Gone") + " Value=\"V\"") +
                     element("RemoveKey", at(User, user.path + "\\Gone")) +
                     element("AddKey", at("HKCU", "Software\\KxCounted")));
    FixedStringList errors;
    s.installer.setErrorList(&errors);
    EXPECT_EQ(s.installer.runRegistryActions(&s.ui, s.installer.getScript().FindNext("Registry", -1), &s.records), 2);
    const std::string reason =
        "is not a root-key name (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS)";
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(std::string(errors.text(0)),
              "FAILED registry action AddValue HKLM\\Software\\KxCounted (value \"V\"): \"HKLM\" " + reason);
    EXPECT_EQ(std::string(errors.text(1)),
              "FAILED registry action AddKey HKCU\\Software\\KxCounted: \"HKCU\" " + reason);
    EXPECT_TRUE(s.records.all().empty());
    EXPECT_TRUE(user.exists("Here"));
    s.installer.setErrorList(nullptr);
}

TEST(RegistryOperations, RecordsGoToTheInstalledActionLogOnly)
{
    OwnKey user(HKEY_CURRENT_USER, "log");
    ScratchFolder folder;
    std::string logPath = folder.path("install.log");
    std::string xml = "<QuerlGroupInstallation><Installation><Uninstall><InstallLogFile>" + logPath +
        "</InstallLogFile></Uninstall></Installation><Registry>" +
        element("AddValue", at(User, user.path + "\\L") + " Value=\"V\"", "x") + "</Registry></QuerlGroupInstallation>";
    ScriptedPlatform installer;
    ErrorChain error;
    ASSERT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty());
    int32_t registry = installer.getScript().FindNext("Registry", -1);

    // No installed log: nothing is recorded and no log is made.
    installer.runRegistryActions(nullptr, registry);
    EXPECT_FALSE(ScratchFolder::exists(logPath));
    EXPECT_EQ(readText(User, user.path + "\\L", "V"), "x");

    // The value that the first run left is there now: it is recorded with
    // its data ("x" and its terminator in UTF-16) before it is overwritten.
    folder.write("install.log", "C:\\script.xml\r\nC:\\backup.bak\r\nNUMVARS\t0\r\n");
    installer.runRegistryActions(nullptr, registry);
    const std::string written = ScratchFolder::read(logPath);
    EXPECT_EQ(written.substr(0, written.rfind("REGVAL\tWROTE\t1\t")),
              "C:\\script.xml\r\nC:\\backup.bak\r\nNUMVARS\t0\r\n"
              "REGVAL\tDATA\t78000000\r\nREGVAL\tOVER\t1\t4\t" +
                  std::string(User) + "\t" + user.path + "\\L\tV\r\n");
    ParsedActionLog parsed;
    FILE* stream = _wfopen(wide(logPath).c_str(), L"rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(parseActionLog(&error, stream, logPath.c_str(), &parsed)->isEmpty());
    fclose(stream);
    ASSERT_EQ(parsed.list(RecordRegVal).count, 3);
    for (int32_t i = 2; i >= 0; --i)
        EXPECT_EQ(undoRegistryValueRecord(parsed.list(RecordRegVal), i, nullptr), RegistryUndone);
    EXPECT_EQ(readText(User, user.path + "\\L", "V"), "x");
}

namespace {

// The bytes of a UTF-16 text, with its terminator unless told otherwise.
std::string utf16(const std::wstring& text, bool terminated = true)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + (terminated ? 1 : 0)) * 2);
}

template <class T>
std::string bytesOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

void setRaw(const std::string& path, const wchar_t* name, DWORD type, const std::string& bytes)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// An installer whose script names an action log in a scratch folder; the
// log starts as the installation procedure starts it (script copy, backup
// file, no variables) and the Registry actions append to it.
struct LoggedRegistryScript {
    ScratchFolder folder{"registry-log"};
    std::string logPath = folder.path("install.log");
    ScriptedPlatform installer;
    CapturingLog log;

    explicit LoggedRegistryScript(const std::string& children)
    {
        installer.setLog(&log, 2);
        std::string xml = "<QuerlGroupInstallation><Installation><Uninstall><InstallLogFile>" + logPath +
            "</InstallLogFile></Uninstall></Installation><Registry>" + children +
            "</Registry></QuerlGroupInstallation>";
        ErrorChain error;
        EXPECT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty());
        folder.write("install.log", "C:\\script.xml\r\nC:\\no-backup.dat\r\nNUMVARS\t0\r\n");
    }
    void run() { installer.runRegistryActions(nullptr, installer.getScript().FindNext("Registry", -1)); }
    // The records after the header lines.
    std::vector<std::string> records() const
    {
        std::vector<std::string> lines;
        std::string text = ScratchFolder::read(logPath);
        size_t at = 0;
        for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        return std::vector<std::string>(lines.begin() + std::min<size_t>(3, lines.size()), lines.end());
    }
};

}  // namespace

// Values of every type that were there before the installation are
// overwritten by it and come back, type and data, at its uninstallation
// and at the revert of a failed one; a value that was not there goes.
TEST(RegistryOperations, OverwrittenValuesComeBackAtUninstallationAndRevert)
{
    std::string large(2500, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7);
    for (const char* way : {"uninstall", "revert"}) {
        SCOPED_TRACE(way);
        OwnKey user(HKEY_CURRENT_USER, way);
        const std::string k = user.path;
        setRaw(k, L"Sz", REG_SZ, utf16(L"earlier text"));
        setRaw(k, L"Expand", REG_EXPAND_SZ, utf16(L"%SystemRoot%\\earlier"));
        setRaw(k, L"Multi", REG_MULTI_SZ, utf16(std::wstring(L"one\0two\0", 8)));
        setRaw(k, L"Dword", REG_DWORD, bytesOf<DWORD>(7));
        setRaw(k, L"Qword", REG_QWORD, bytesOf<uint64_t>(0x0102030405060708ull));
        setRaw(k, L"Binary", REG_BINARY, std::string("\x00\t\n\r\xff", 5));
        setRaw(k, L"Empty", REG_SZ, "");
        setRaw(k, L"", REG_SZ, utf16(L"earlier default"));
        setRaw(k, L"Large", REG_BINARY, large);
        setRaw(k, L"Twice", REG_SZ, utf16(L"first"));
        const std::string before = snapshot::snapshotRegistry(HKEY_CURRENT_USER, wide(k).c_str());

        auto add = [&](const std::string& value, const char* type, const char* data, const std::string& path = "") {
            std::string attributes = at(User, path.empty() ? k : path);
            if (!value.empty()) attributes += " Value=\"" + value + "\"";
            if (type != nullptr) attributes += " Type=\"" + std::string(type) + "\"";
            return element("AddValue", attributes, data);
        };
        LoggedRegistryScript s(
            add("Sz", nullptr, "new") + add("Expand", nullptr, "new") + add("Multi", nullptr, "new") +
            add("Dword", "REG_DWORD", "2a") + add("Qword", "REG_DWORD", "1") + add("Binary", "REG_BINARY", "abcd") +
            add("Empty", nullptr, "now full") + add("", nullptr, "new default") + add("Large", "REG_BINARY", "00") +
            add("Twice", nullptr, "second") + add("Twice", nullptr, "third") + add("Fresh", nullptr, "new value") +
            add("Inner", nullptr, "x", k + "\\Sub\\Deeper"));
        s.run();
        EXPECT_EQ(readText(User, k, "Dword"), "2A");
        EXPECT_EQ(readText(User, k, "Twice"), "third");
        EXPECT_EQ(readText(User, k, ""), "new default");
        EXPECT_NE(snapshot::snapshotRegistry(HKEY_CURRENT_USER, wide(k).c_str()), before);

        // Each overwritten value: its data lines, then its record, before the
        // change; the new value and the new key as before.
        const std::vector<std::string> records = withoutWritten(s.records());
        EXPECT_EQ(s.records().size() - records.size(), 13u);  // one WROTE line for each value written
        auto follows = [&records](const std::vector<std::string>& run) {
            return std::search(records.begin(), records.end(), run.begin(), run.end()) != records.end();
        };
        const std::string over = "REGVAL\tOVER\t";
        const std::string place = std::string("\t") + User + "\t" + k;
        EXPECT_TRUE(follows({"REGVAL\tDATA\t07000000", over + "4\t4" + place + "\tDword"}));
        EXPECT_TRUE(follows({"REGVAL\tDATA\t00090a0dff", over + "3\t5" + place + "\tBinary"}));
        EXPECT_TRUE(follows({over + "3\t5" + place + "\tBinary", over + "1\t0" + place + "\tEmpty"}));
        EXPECT_TRUE(follows({"REGVAL\tDATA\t" + snapshot::hex(reinterpret_cast<const uint8_t*>(L"earlier default"), 32),
                             over + "1\t32" + place}));
        EXPECT_TRUE(follows({"REGVAL\tDATA\t" + snapshot::hex(reinterpret_cast<const uint8_t*>(L"first"), 12),
                             over + "1\t12" + place + "\tTwice", "REGVAL\tDATA\t7300650063006f006e0064000000",
                             over + "1\t14" + place + "\tTwice"}));
        EXPECT_TRUE(follows({"REGVAL" + place + "\tFresh", "REGKEY\t2" + place + "\\Sub\\Deeper",
                             "REGVAL" + place + "\\Sub\\Deeper\tInner"}));
        const auto large0 = std::find(records.begin(), records.end(), over + "3\t2500" + place + "\tLarge");
        ASSERT_NE(large0, records.end());
        ASSERT_GE(large0 - records.begin(), 3);
        EXPECT_EQ((large0 - 3)->size(), 12u + 2048);
        EXPECT_EQ((large0 - 2)->size(), 12u + 2048);
        EXPECT_EQ((large0 - 1)->size(), 12u + 904);

        ErrorChain error;
        if (strcmp(way, "uninstall") == 0) {
            ASSERT_TRUE(s.installer.parseInstallationLog(&error, s.logPath.c_str())->isEmpty())
                << ErrorChain::toString(&error).textOrEmpty();
            EXPECT_EQ(s.installer.uninstall(nullptr, false), 0) << s.log.text();
        } else {
            s.installer.setWrittenInstallation(s.logPath.c_str(), "");
            EXPECT_EQ(s.installer.revertInstallation(nullptr), 0) << s.log.text();
        }
        EXPECT_EQ(snapshot::snapshotRegistry(HKEY_CURRENT_USER, wide(k).c_str()), before) << s.log.text();
        EXPECT_FALSE(s.log.has("registry")) << s.log.text();  // no warning of the undo
    }
}

// A record of an overwritten value that does not hold its data whole is
// passed over with a warning: the value is neither deleted nor changed.
TEST(RegistryOperations, DamagedRecordsOfOverwrittenValuesLeaveTheValueAlone)
{
    OwnKey user(HKEY_CURRENT_USER, "damaged");
    const std::string k = user.path;
    const std::string place = std::string("\t") + User + "\t" + k;
    const std::string x = "REGVAL\tOVER\t1\t4" + place + "\tV";  // "x" and its terminator
    const std::vector<std::vector<std::string>> cases = {
        {x},                                                      // no data line
        {"REGVAL\tDATA\t7800", x},                                // too short
        {"REGVAL\tDATA\t7800000000", x},                          // too long
        {"REGVAL\tDATA\t78zz0000", x},                            // not hexadecimal
        {"REGVAL\tDATA\t78000000", "REGVAL" + place + "\tW", x},  // not just before it
        {"REGVAL\tDATA\t78000000", "REGVAL\tOVER\tone\t4" + place + "\tV"},
        {"REGVAL\tDATA\t78000000", "REGVAL\tOVER\t1\t-4" + place + "\tV"},
        {"REGVAL\tOVER\t1\t2000000" + place + "\tV"},
        {"REGVAL\tOVER\t1\t0\t" + std::string(User)},
        {"REGVAL\tOVER\t1\t0" + place + "\tV\tmore"},
    };
    for (const std::vector<std::string>& lines : cases) {
        setRaw(k, L"V", REG_SZ, utf16(L"keep"));
        RefStringArray records;
        for (const std::string& line : lines) records.append(RefString(line.c_str()));
        CapturingLog log;
        EXPECT_EQ(undoRegistryValueRecord(records, records.count - 1, &log), RegistryUndoMalformed) << lines.back();
        EXPECT_TRUE(log.has("WARNING: Damaged record of an overwritten registry value in the installation log (the "
                            "value is left as it is): "))
            << lines.back();
        EXPECT_EQ(readText(User, k, "V"), "keep") << lines.back();
    }
    // A data line by itself changes nothing; a key that has gone is not made again.
    CapturingLog log;
    EXPECT_EQ(undoRegistryValueRecord("REGVAL\tDATA\t78000000", &log), RegistryUndone);
    EXPECT_EQ(readText(User, k, "V"), "keep");
    EXPECT_EQ(undoRegistryValueRecord(("REGVAL\tOVER\t1\t0" + place + "\\Gone\tV").c_str(), &log), RegistryUndone);
    EXPECT_FALSE(user.exists("Gone"));
    EXPECT_TRUE(log.has("WARNING: The key HKEY_CURRENT_USER\\" + k +
                        "\\Gone is gone; the earlier data of its value "
                        "\"V\" is not put back"));
}

// A value too large to keep in the action log is not overwritten, so that
// its uninstallation can never lose it; without a record it is.
TEST(RegistryOperations, AValueTooLargeToKeepIsNotOverwritten)
{
    OwnKey user(HKEY_CURRENT_USER, "large");
    const std::string k = user.path;
    setRaw(k, L"Huge", REG_BINARY, std::string(size_t(RegistryKeptDataLimit) + 1, '\x5a'));
    setRaw(k, L"Unlogged", REG_BINARY, std::string(size_t(RegistryKeptDataLimit) + 1, '\x5a'));
    RegistryScript s(element("AddValue", at(User, k) + " Value=\"Huge\"", "small") +
                     element("AddValue", at(User, k) + " Value=\"Unlogged\" ActionLog=\"'0' == '1'\"", "small"));
    s.run();
    EXPECT_TRUE(s.records.all().empty());
    EXPECT_TRUE(s.log.has("ERROR: The registry value \"Huge\" of HKEY_CURRENT_USER\\" + k + " holds more than " +
                          std::to_string(RegistryKeptDataLimit) + " bytes, too many to keep: it is not overwritten"))
        << s.log.text();
    uint32_t type = 0;
    RegistryBytes data;
    EXPECT_EQ(readRegistryValueData(User, k.c_str(), "Huge", RegistryKeptDataLimit + 1, &type, &data), RegistryDone);
    EXPECT_EQ(type, uint32_t(REG_BINARY));
    EXPECT_EQ(data.count, RegistryKeptDataLimit + 1);
    EXPECT_EQ(readText(User, k, "Unlogged"), "small");
}

// The undo changes a value only while it holds what the installation wrote:
// one that another product or the user changed since (or deleted, where an
// earlier value would be put back) is left as it is, and the log says so.
// Earlier data that holds a secret, or that a secret overwrites, is not
// kept: the value is recorded as new, and its undo deletes it.
TEST(RegistryOperations, AValueChangedSinceItWasWrittenIsLeftAsItIs)
{
    OwnKey user(HKEY_CURRENT_USER, "changed");
    const std::string k = user.path;
    const struct {
        const char* name;
        const char* before;  // null: no value before
        const char* later;   // what the value holds at the undo (null: deleted)
        const char* after;   // once undone ("" absent)
        bool logged;
    } cases[] = {
        {"new, unchanged", nullptr, "mine", "", false},
        {"new, changed", nullptr, "theirs", "theirs", true},
        {"new, deleted", nullptr, nullptr, "", false},
        {"overwritten, unchanged", "user value", "mine", "user value", false},
        {"overwritten, changed", "user value", "theirs", "theirs", true},
        {"overwritten, deleted", "user value", nullptr, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(k).c_str(), L"V");
        if (c.before != nullptr) setRaw(k, L"V", REG_SZ, utf16(wide(c.before)));
        LoggedRegistryScript s(element("AddValue", at(User, k) + " Value=\"V\"", "mine"));
        s.run();
        ASSERT_EQ(readText(User, k, "V"), "mine");
        if (c.later != nullptr)
            setRaw(k, L"V", REG_SZ, utf16(wide(c.later)));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(k).c_str(), L"V");
        ErrorChain error;
        ASSERT_TRUE(s.installer.parseInstallationLog(&error, s.logPath.c_str())->isEmpty());
        EXPECT_EQ(s.installer.uninstall(nullptr, false), 0) << s.log.text();
        EXPECT_EQ(readText(User, k, "V"), c.after[0] != 0 ? std::string(c.after) : "<2>");
        EXPECT_EQ(s.log.has("WARNING: The registry value \"V\" of HKEY_CURRENT_USER\\" + k +
                            " was changed since this installation wrote it; it is left as it is"),
                  c.logged)
            << s.log.text();
    }

    registerSecretText("S3cr3tPw_9731");
    setRaw(k, L"V", REG_SZ, utf16(L"code S3cr3tPw_9731"));
    LoggedRegistryScript s(element("AddValue", at(User, k) + " Value=\"V\"", "mine"));
    s.run();
    const std::string log = ScratchFolder::read(s.logPath);
    EXPECT_EQ(log.find(snapshot::hex(reinterpret_cast<const uint8_t*>(L"S3cr3tPw_9731"), 26)), std::string::npos)
        << log;
    EXPECT_EQ(withoutWritten(s.records()), std::vector<std::string>{"REGVAL\t" + std::string(User) + "\t" + k + "\tV"});
    EXPECT_TRUE(s.log.has("holds a secret, which is not kept")) << s.log.text();

    // Earlier data that a secret overwrites (an earlier run's, which this
    // one does not know) is not kept either; the undo deletes the value.
    setRaw(k, L"V", REG_SZ, utf16(L"code FirstPw_0001"));
    LoggedRegistryScript secret(element("AddValue", at(User, k) + " Value=\"V\"", "code S3cr3tPw_9731"));
    secret.run();
    const std::string secretLog = ScratchFolder::read(secret.logPath);
    EXPECT_EQ(secretLog.find(snapshot::hex(reinterpret_cast<const uint8_t*>(L"FirstPw_0001"), 24)), std::string::npos)
        << secretLog;
    EXPECT_EQ(withoutWritten(secret.records()),
              std::vector<std::string>{"REGVAL\t" + std::string(User) + "\t" + k + "\tV"});
    EXPECT_TRUE(secret.log.has("is overwritten with a secret")) << secret.log.text();
    ErrorChain error;
    ASSERT_TRUE(secret.installer.parseInstallationLog(&error, secret.logPath.c_str())->isEmpty());
    EXPECT_EQ(secret.installer.uninstall(nullptr, false), 0) << secret.log.text();
    EXPECT_EQ(readText(User, k, "V"), "<2>");
    forgetSecretTexts();
}

// A key held open acts on the key its path names at each call: it makes
// the key on the first write, reads and deletes through the one handle,
// reaches the key again when someone deleted it (or deleted and made it
// again) meanwhile, and deletes it only once it holds nothing.
TEST(RegistryOperations, AHeldKeyFollowsTheKeyItsPathNames)
{
    OwnKey own(HKEY_CURRENT_USER, "held");
    const std::string path = own.path + "\\Counts";
    HeldRegistryKey held(User, path.c_str());
    uint32_t type = 0;
    RegistryBytes data;
    EXPECT_EQ(held.readValue("a", 4, &type, &data), RegistryNotFound);
    EXPECT_FALSE(own.exists("Counts")) << "a read makes nothing";

    const uint8_t one[4] = {1, 0, 0, 0};
    const uint8_t seven[4] = {7, 0, 0, 0};
    ASSERT_EQ(held.writeValue("a", RegistryTypeDword, one, 4), RegistryDone);
    EXPECT_EQ(rawDword(HKEY_CURRENT_USER, path, L"a"), 1u);
    ASSERT_EQ(held.readValue("a", 4, &type, &data), RegistryDone);
    EXPECT_EQ(type, uint32_t(RegistryTypeDword));
    ASSERT_EQ(data.count, 4);
    EXPECT_EQ(data.elements[0], 1);
    EXPECT_EQ(held.readValue("missing", 4, &type, &data), RegistryNotFound);
    // A value larger than the limit is refused, not cut.
    ASSERT_EQ(setRegistryValue(User, path.c_str(), "REG_BINARY", "long", "0102030405", nullptr), RegistryDone);
    EXPECT_EQ(held.readValue("long", 4, &type, &data), RegistryMoreData);
    EXPECT_EQ(data.count, 0);
    EXPECT_EQ(held.deleteValue("long"), RegistryDone);

    // Deleted behind the holder's back and made again with another value.
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(own.path).c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(parent, L"Counts"), ERROR_SUCCESS);
    RegDeleteKeyW(parent, L"Counts");
    EXPECT_FALSE(own.exists("Counts"));
    EXPECT_EQ(held.readValue("a", 4, &type, &data), RegistryNotFound);
    own.make("Counts");
    ASSERT_EQ(setRegistryValue(User, path.c_str(), "REG_DWORD", "b", "7", nullptr), RegistryDone);
    ASSERT_EQ(held.readValue("b", 4, &type, &data), RegistryDone);
    EXPECT_EQ(data.elements[0], 7);
    // Deleted once more: the write makes it again and lands in it.
    ASSERT_EQ(RegDeleteTreeW(parent, L"Counts"), ERROR_SUCCESS);
    RegDeleteKeyW(parent, L"Counts");
    ASSERT_EQ(held.writeValue("c", RegistryTypeDword, seven, 4), RegistryDone);
    EXPECT_EQ(rawDword(HKEY_CURRENT_USER, path, L"c"), 7u);
    RegCloseKey(parent);

    // Not empty: it stays, while values are left; its last value gone, it
    // goes.
    ASSERT_EQ(held.writeValue("d", RegistryTypeDword, one, 4), RegistryDone);
    EXPECT_FALSE(held.deleteIfEmpty());
    EXPECT_TRUE(own.exists("Counts"));
    EXPECT_EQ(held.deleteValue("d"), RegistryDone);
    EXPECT_FALSE(held.deleteIfEmpty());
    EXPECT_TRUE(own.exists("Counts"));
    EXPECT_EQ(held.deleteValue("c"), RegistryDone);
    EXPECT_EQ(held.deleteValue("c"), RegistryNotFound);
    EXPECT_TRUE(held.deleteIfEmpty());
    EXPECT_FALSE(own.exists("Counts"));
    EXPECT_FALSE(held.deleteIfEmpty());
    EXPECT_EQ(held.deleteValue("c"), RegistryNotFound);

    HeldRegistryKey nowhere("HKEY_NOWHERE", "Software\\Kx");
    EXPECT_EQ(nowhere.writeValue("v", RegistryTypeDword, one, 4), RegistryFailed);
    HeldRegistryKey empty(User, "\\");
    EXPECT_EQ(empty.writeValue("v", RegistryTypeDword, one, 4), RegistryFailed);
}
