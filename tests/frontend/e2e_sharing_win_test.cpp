// Two products that share a file, a registry value and an INI value, each
// installed and uninstalled by its own packed installer and registered
// uninstall command. The file is counted in the system's shared-file counts
// and stays until the last of them is uninstalled; a value is put back only
// while it still holds what the product being uninstalled wrote, so that
// uninstalling in the reverse order brings back the user's own value, and
// the other order leaves what the rule says (logged).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

// Both scripts write under this key, spelled out again in productScript, so the two must stay the
// same. The fixture deletes the whole tree, so it must hold nothing but test data.
const wchar_t* const UserKey = L"Software\\RedUser";
const wchar_t* const SharedCountsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::string UserValue = "user value";

// The two products share whatever depends only on common: the DLL and the INI file. The registry
// path is fixed in the text and so shared too. The value each writes names its product, which
// tells the test who wrote last.
std::string productScript(const std::string& product, const std::string& productDir, const std::string& common)
{
    // The arguments are joined into the XML unescaped, so a product name or path must not contain
    // characters such as & or <.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<QuerlGroupInstallation>" +
        sample::productHead(product) + "<DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\">" + productDir +
        "</Value><Value Name=\"COMMON\" DataType=\"value\">" + common +
        "</Value></DefValues>"
        "<FileSet Name=\"Main\">"
        "<FN Dest=\"[PRODUCTDIR]\">install.xml</FN><FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>"
        "<FN Dest=\"[COMMON]\">shared.dll</FN></FileSet>"
        "<IniFiles><Add FileName=\"[COMMON]\\shared.ini\" Section=\"Main\" Key=\"Setting\">from " +
        product +
        "</Add></IniFiles>"
        "<AdditionalInstall><Registry>"
        "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\RedUser\" Value=\"Setting\">from " +
        product +
        "</AddValue></Registry></AdditionalInstall>"
        "<UninstallWildcards><Mask Dest=\"[PRODUCTDIR]\">backup.dat</Mask>"
        "<Mask Dest=\"[PRODUCTDIR]\" DeleteParentDirs=\"1\">install.log</Mask></UninstallWildcards>"
        "<Dialogs><Welcome><Text>Welcome.</Text></Welcome><CopyProgress Special=\"Busy;AutoNext\"/>"
        "<RegisterApplication Special=\"AutoNext\"/><Finish Special=\"Finish\"><Text>Done.</Text></Finish>"
        "</Dialogs>"
        "<UninstallDialogs><CopyProgress Special=\"Busy;AutoNext\"/>"
        "<Finish Special=\"Finish\"><Text>Removed.</Text></Finish></UninstallDialogs>"
        "</QuerlGroupInstallation>";
}

// Creates the key or opens the one an earlier pass left, then overwrites the value. A failed
// ASSERT returns from this helper only; the calling test carries on.
void setUserValue(const std::string& value)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, UserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring wide = testrun::widen(value);
    // The size is in bytes and includes the terminating null: "user value" has 10 characters, so
    // 11 * 2 = 22 bytes.
    RegSetValueExW(key, L"Setting", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   DWORD((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// A missing file, section or key gives "<absent>", while a key present with no text gives an empty
// string.
std::string iniValue(const std::string& file)
{
    wchar_t text[256] = L"";
    GetPrivateProfileStringW(L"Main", L"Setting", L"<absent>", text, 256, testrun::widen(file).c_str());
    return snapshot::narrow(text);
}

class SharedProducts : public ::testing::Test {
protected:
    // Members are initialised in the order declared, so scratch must stay ahead of the paths built
    // from it, and common ahead of sharedFile and sharedIni.
    ScratchFolder scratch{"e2e-sharing"};
    std::string common = scratch.path("machine\\Common");
    std::string sharedFile = common + "\\shared.dll";
    std::string sharedIni = common + "\\shared.ini";
    // The position here is the product's number everywhere: in the pack and Product folders, in
    // packed, as the argument of uninstall and in the test's order table.
    const std::vector<std::string> products = {"Red Shared A", "Red Shared B"};
    std::vector<std::string> packed;

    void SetUp() override
    {
        // A run that was broken off can leave registrations and a shared count behind; a stale
        // count would spoil the exact counts the test expects.
        removeLeftovers();
        const std::string library = scratch.write("data\\shared.dll", "the shared library\r\n");
        for (size_t i = 0; i < products.size(); ++i) {
            const std::string folder = "pack" + std::to_string(i);
            const std::string script =
                scratch.write(folder + "\\install.xml",
                              productScript(products[i], scratch.path("machine\\Product" + std::to_string(i)), common));
            const std::string setup = scratch.path(folder + "\\setup.exe");
            testrun::Result r =
                testrun::run(testrun::programPath(PACKER_EXE),
                             {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script", script, "--data",
                              library, "--data", testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", setup},
                             scratch.path(folder + "\\pack.log"));
            ASSERT_EQ(r.code, 0u) << r.output;
            packed.push_back(setup);
        }
    }

    void TearDown() override
    {
        removeLeftovers();
        sample::removeFolder(scratch.path());
    }

    void removeLeftovers()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, UserKey);
        for (const std::string& product : products)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(product).c_str());
        // The value is named by the file's full path. Only this value is deleted, since the key
        // holds the counts of the whole system.
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(sharedFile).c_str());
    }

    std::string sharedCount() const
    {
        return sample::readString(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(sharedFile).c_str());
    }

    // Takes the command from the product's registration, so the product must be installed at this
    // point.
    void uninstall(size_t product)
    {
        const std::string command = sample::readString(
            HKEY_LOCAL_MACHINE, sample::registrationKeyOf(products[product]).c_str(), L"UninstallString");
        ASSERT_NE(command, "<absent>") << products[product];
        sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
        ASSERT_TRUE(removal.started) << command;
        EXPECT_TRUE(removal.endSignalled) << command;
    }
};

TEST_F(SharedProducts, TheSharedFileStaysUntilTheLastUninstallationAndValuesComeBackOnlyWhileTheirOwn)
{
    ASSERT_EQ(packed.size(), 2u);
    // Installation is always A, then B: A finds "user value" and B finds "from Red Shared A".
    // Removing B first therefore steps back through both values, while removing A first finds B's
    // value in place and leaves it.
    const struct {
        const char* name;
        size_t first;
        // The values between the uninstallations and after both.
        std::string between;
        std::string after;
    } orders[] = {
        // B's uninstallation puts back what B found: A's value (A's own
        // uninstallation left B's value alone).
        {"A first", 0, "from Red Shared B", "from Red Shared A"},
        {"B first", 1, "from Red Shared A", UserValue},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        // Both orders run in one fixture, and the first pass ends with "from Red Shared A", so the
        // starting value has to be set again in the registry and the INI file.
        setUserValue(UserValue);
        // WritePrivateProfileStringW creates the file but not its folders, and CreateDirectoryW
        // makes one level at a time, so the parent comes first. The results are ignored because
        // the folders may already exist.
        CreateDirectoryW(testrun::widen(scratch.path("machine")).c_str(), nullptr);
        CreateDirectoryW(testrun::widen(common).c_str(), nullptr);
        ASSERT_TRUE(WritePrivateProfileStringW(L"Main", L"Setting", testrun::widen(UserValue).c_str(),
                                               testrun::widen(sharedIni).c_str()));
        for (const std::string& setup : packed) {
            sample::Run run = sample::install(setup, {"-gui=0", "-auto"}, "", scratch);
            ASSERT_FALSE(run.timedOut) << run.output;
            ASSERT_EQ(run.code, 0u) << run.output;
        }
        EXPECT_TRUE(ScratchFolder::exists(sharedFile));
        EXPECT_EQ(sharedCount(), "2");
        EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, UserKey, L"Setting"), "from Red Shared B");
        EXPECT_EQ(iniValue(sharedIni), "from Red Shared B");

        uninstall(order.first);
        EXPECT_TRUE(ScratchFolder::exists(sharedFile)) << "the other product's file was deleted";
        EXPECT_EQ(sharedCount(), "1");
        EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, UserKey, L"Setting"), order.between);
        EXPECT_EQ(iniValue(sharedIni), order.between);

        // Picks the other product: 1 - 0 = 1 and 1 - 1 = 0.
        uninstall(1 - order.first);
        EXPECT_FALSE(ScratchFolder::exists(sharedFile));
        EXPECT_EQ(sharedCount(), "<absent>");
        EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, UserKey, L"Setting"), order.after);
        EXPECT_EQ(iniValue(sharedIni), order.after);
    }
}

}  // namespace
