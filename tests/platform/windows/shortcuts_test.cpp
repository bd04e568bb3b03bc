// Shortcuts: shell links read back through the shell's own link object,
// Internet shortcuts, and the undo of their records.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "foundation/GrowableArray.h"
#include "foundation/IniFile.h"
#include "platform/windows/Wini.h"
#include "tests/support/ProductWini_win.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Creates shortcuts through a Wini object and checks both the file on disk and the text record
// kept for undoing it. createShortcut fills the record with "CREATE", a tab and the path, and
// undoShortcut takes that record and removes the file. readLink loads a shell link afresh through
// COM, with wide turning the UTF-8 test strings into the UTF-16 the shell uses. Wini::setLinkFlags
// is a static function pointer: a test that puts recordFlags there has to empty flagsSeen first
// and restore the pointer afterwards.
std::wstring wide(const std::string& text)
{
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.pop_back();
    return out;
}

// Test paths are UTF-8, hence u8path: a plain narrow string would be read in the system's ANSI
// code page and miss the names with non-ASCII letters.
bool exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::u8path(path));
}

// loaded stays false when a step up to loading the file fails, so check it before the other
// fields. A field whose getter fails stays empty.
struct LinkContents {
    bool loaded = false;
    std::wstring target, arguments, description, directory, icon;
    DWORD flags = 0;
};

// Every interface obtained is released before CoUninitialize, and each successful step nests
// inside the one before, so a failure skips straight to the matching releases.
LinkContents readLink(const std::string& path)
{
    LinkContents out;
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(wide(path).c_str(), STGM_READ))) {
                out.loaded = true;
                wchar_t text[2048];
                int index = 0;
                // SLGP_RAWPATH gives the path as stored in the link, with environment variables
                // left unexpanded.
                if (SUCCEEDED(link->GetPath(text, 2048, nullptr, SLGP_RAWPATH))) out.target = text;
                if (SUCCEEDED(link->GetArguments(text, 2048))) out.arguments = text;
                if (SUCCEEDED(link->GetDescription(text, 2048))) out.description = text;
                if (SUCCEEDED(link->GetWorkingDirectory(text, 2048))) out.directory = text;
                if (SUCCEEDED(link->GetIconLocation(text, 2048, &index))) out.icon = text;
                IShellLinkDataList* data = nullptr;
                // The flags are reached through a separate interface; without it they stay 0.
                if (SUCCEEDED(link->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&data)))) {
                    data->GetFlags(&out.flags);
                    data->Release();
                }
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return out;
}

std::vector<uint32_t> flagsSeen;
// Takes the place of Wini::setLinkFlags: it notes the flags, leaves the link object alone and
// returns 0, so a test can count the calls and look at the bits.
long recordFlags(void*, uint32_t flags)
{
    flagsSeen.push_back(flags);
    return 0;
}

struct ShortcutTest : ::testing::Test {
    Wini wini{0, 1, 0, false};
    RecordingUI ui;
    FixedStringList errors;
    ScratchFolder scratch{"wini-links"};
    // Starts out empty for each test, which RefusedShortcutsLeaveNoRecord relies on when it
    // expects the buffer to be untouched.
    char record[4096] = {};
    void SetUp() override { wini.setErrorList(&errors); }
    // errors is declared after wini and so is destroyed before it; detaching the list keeps wini
    // from holding a dangling pointer.
    void TearDown() override { wini.setErrorList(nullptr); }
};

TEST_F(ShortcutTest, FileShortcutRoundTrip)
{
    // The second name holds non-ASCII UTF-8 bytes, so the path has to survive conversion in
    // creation, record and undo.
    const std::string names[] = {"Tool.lnk", "Werkzeug \xC3\xBC\xE2\x82\xAC.lnk"};
    std::string target = scratch.write("bin\\tool.exe", "MZ");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string path = scratch.path(name);
        ASSERT_TRUE(wini.createShortcut(ShortcutFile, path.c_str(), target.c_str(), "The tool", "-x \"a b\"",
                                        scratch.path("bin").c_str(), target.c_str(), record, sizeof record, false,
                                        &ui));
        EXPECT_EQ(std::string(record), "CREATE\t" + path);
        LinkContents link = readLink(path);
        ASSERT_TRUE(link.loaded);
        EXPECT_EQ(link.target, wide(target));
        EXPECT_EQ(link.arguments, L"-x \"a b\"");
        EXPECT_EQ(link.description, L"The tool");
        EXPECT_EQ(link.directory, wide(scratch.path("bin")));
        EXPECT_EQ(link.icon, wide(target));
        EXPECT_EQ(link.flags & Wini::LinkRunAsUser, 0u);

        // The undo gets nothing but the record, so the path must be recoverable from that text.
        ASSERT_TRUE(wini.undoShortcut(record, &ui));
        EXPECT_FALSE(exists(path));
        EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Create  shortcut " + path, "Remove  shortcut " + path}));
        // Without this the second name's log would begin with the first name's two lines and the
        // exact comparison would fail.
        ui.clear();
    }
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ShortcutTest, ElevatedLinkSetsTheRunAsFlag)
{
    Wini::SetLinkFlagsFunction original = Wini::setLinkFlags;
    Wini::setLinkFlags = recordFlags;
    flagsSeen.clear();
    std::string target = scratch.write("tool.exe", "MZ");
    std::string plain = scratch.path("plain.lnk");
    std::string elevated = scratch.path("elevated.lnk");
    ASSERT_TRUE(wini.createShortcut(ShortcutFile, plain.c_str(), target.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    record, sizeof record, false, nullptr));
    // A link without elevation must not call the flag function at all, not even with the bit
    // clear.
    EXPECT_TRUE(flagsSeen.empty());
    ASSERT_TRUE(wini.createShortcut(ShortcutFile, elevated.c_str(), target.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    record, sizeof record, true, nullptr));
    Wini::setLinkFlags = original;
    ASSERT_EQ(flagsSeen.size(), 1u);
    // Tests the run-as bit alone, since other link flags may be set beside it.
    EXPECT_NE(flagsSeen[0] & Wini::LinkRunAsUser, 0u);
    // recordFlags has changed nothing in the link, so all that can be checked here is that the
    // file still loads.
    EXPECT_TRUE(readLink(elevated).loaded);
}

TEST_F(ShortcutTest, InternetShortcutRoundTrip)
{
    for (const std::string& name : {std::string("Site.url"), std::string("Seite \xC3\xA4.url")}) {
        SCOPED_TRACE(name);
        std::string path = scratch.path(name);
        // For this type the target parameter carries the address.
        ASSERT_TRUE(wini.createShortcut(ShortcutUrl, path.c_str(), "https://example.org/help?a=1", nullptr, nullptr,
                                        nullptr, nullptr, record, sizeof record, false, &ui));
        EXPECT_EQ(std::string(record), "CREATE\t" + path);
        char url[256] = {};
        // An Internet shortcut is an INI file, so it is read back as one and not through the shell
        // link object.
        readIniString(path.c_str(), "InternetShortcut", "URL", "", url, sizeof url);
        EXPECT_STREQ(url, "https://example.org/help?a=1");
        ASSERT_TRUE(wini.undoShortcut(record, &ui));
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(ShortcutTest, RefusedShortcutsLeaveNoRecord)
{
    std::string path = scratch.path("x.lnk");
    // These two types and the empty path below are refused silently: no call to the UI, no record
    // and no entry in the error list.
    for (ShortcutType type : {ShortcutSymlink, static_cast<ShortcutType>(0)}) {
        EXPECT_FALSE(wini.createShortcut(type, path.c_str(), "C:\\t.exe", nullptr, nullptr, nullptr, nullptr, record,
                                         sizeof record, false, &ui));
    }
    EXPECT_FALSE(wini.createShortcut(ShortcutFile, "", "C:\\t.exe", nullptr, nullptr, nullptr, nullptr, record,
                                     sizeof record, false, &ui));
    EXPECT_TRUE(ui.calls().empty());
    EXPECT_STREQ(record, "");

    // No target; a record buffer too small for the path; an uninstall
    // shortcut without a product description; an unknown type.
    char small[8] = {};
    const std::pair<ShortcutType, char*> failing[] = {{ShortcutFile, record},
                                                      {ShortcutUrl, record},
                                                      {ShortcutUninstall, record},
                                                      {static_cast<ShortcutType>(5), record}};
    // Unlike the refusals above, each of these failures adds an entry to the error list.
    for (const auto& c : failing) {
        EXPECT_FALSE(wini.createShortcut(c.first, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, c.second,
                                         sizeof record, false, &ui));
    }
    // "CREATE" and the tab take seven characters, so with the terminator the eight bytes are full
    // before the path begins. The link must not remain on disk when its record cannot be kept.
    EXPECT_FALSE(wini.createShortcut(ShortcutFile, path.c_str(), "C:\\t.exe", nullptr, nullptr, nullptr, nullptr, small,
                                     sizeof small, false, &ui));
    EXPECT_STREQ(record, "");
    EXPECT_FALSE(exists(path));
    // Four failures from the loop and one from the small buffer make five, which also shows that
    // the three silent refusals added none.
    ASSERT_EQ(errors.count(), 5);
    EXPECT_STREQ(errors.text(0), ("FAILED to create  shortcut " + path).c_str());
}

TEST_F(ShortcutTest, UninstallShortcutRunsTheUninstallCommand)
{
    Wini::SetLinkFlagsFunction original = Wini::setLinkFlags;
    Wini::setLinkFlags = recordFlags;
    for (bool machineWide : {false, true}) {
        SCOPED_TRACE(machineWide ? "machine-wide" : "per-user");
        flagsSeen.clear();
        ProductWini product(1, machineWide);
        product.setErrorList(&errors);
        std::string path = scratch.path("Uninstall Werkzeug \xC3\xBC.lnk");
        // No target is passed: the command comes from the product that ProductWini describes. The
        // elevation argument is false in both rounds, so a flag call can come only from the
        // machine-wide setting.
        ASSERT_TRUE(product.createShortcut(ShortcutUninstall, path.c_str(), nullptr, "Remove the tool", nullptr,
                                           nullptr, nullptr, record, sizeof record, false, &ui));
        EXPECT_EQ(std::string(record), "CREATE\t" + path);
        LinkContents link = readLink(path);
        ASSERT_TRUE(link.loaded);
        // The shell keeps the quoted program without its quotes.
        EXPECT_EQ(link.target, L"C:\\Prog\\uninstall.exe");
        EXPECT_EQ(link.arguments, L"-uninstall=\"C:\\Prog\\install.log\" -uninstallApp=\"RegTest Tool 1.0\"");
        EXPECT_EQ(link.description, L"Remove the tool");
        EXPECT_EQ(link.directory, L"");
        // Removing a machine-wide installation runs as administrator.
        EXPECT_EQ(flagsSeen.size(), machineWide ? 1u : 0u);
        // The undo needs no special case: an uninstall shortcut leaves the same CREATE record as
        // the other types.
        ASSERT_TRUE(product.undoShortcut(record, &ui));
        EXPECT_FALSE(exists(path));
        product.setErrorList(nullptr);
    }
    Wini::setLinkFlags = original;
    EXPECT_EQ(errors.count(), 0);
}

// A shortcut that is gone already is undone; one that stays (a folder in
// its place) fails.
TEST_F(ShortcutTest, UndoOfADeletedShortcutIsDoneAndOfOneThatStaysFails)
{
    std::string path = scratch.path("gone.lnk");
    // The file was never created; the undo still reports success and logs the removal, because the
    // wanted state is reached.
    EXPECT_TRUE(wini.undoShortcut(("CREATE\t" + path).c_str(), &ui));
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Remove  shortcut " + path}));
    EXPECT_EQ(errors.count(), 0);
    std::string stays = scratch.path("stays.lnk");
    // A folder under the link's name cannot be deleted as a file, which forces the failure.
    CreateDirectoryA(stays.c_str(), nullptr);
    EXPECT_FALSE(wini.undoShortcut(("CREATE\t" + stays).c_str(), &ui));
    EXPECT_EQ(ui.logLines().back(), "FAILED to remove  shortcut " + stays);
    EXPECT_EQ(errors.count(), 1);
    // Records without a CREATE entry leave nothing to undo: they succeed and log nothing, so the
    // count stays at the two lines from the undos above.
    EXPECT_TRUE(wini.undoShortcut("NONE", &ui));
    EXPECT_TRUE(wini.undoShortcut("", &ui));
    EXPECT_EQ(ui.logLines().size(), 2u);
}

}  // namespace
