// The embedded installations' round trip, run for real: a host product
// packed by the packer with two complete installations inside its payload
// is installed on the real platform, then each embedded installation is
// installed as the EmbeddedInstall dialogs do it, with the values the host
// gave their variables through their aliases (a directory field's value
// normalised first). Each of the three leaves its own files, registry
// value, action log and uninstall registration; each is then uninstalled
// from the action log that its registration names, and unregistered, one
// after the other, and the machine is compared with a snapshot taken before.
//
// The folder and the registry key that the three products share exist
// before the installation (the folder with another product in it), so that
// none of them counts as their creator.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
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

const wchar_t* const TestKey = L"Software\\EmbeddedRoundTripTest";
const wchar_t* const UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const HostName = "Embedded Host Test Product";
const char* const FirstName = "Embedded First Test Product";
const char* const SecondName = "Embedded Second Test Product";

std::string dataFile(const std::string& name)
{
    return testrun::programPath((std::string(TEST_SOURCE_DIR) + "/platform/windows/data/embedded/" + name).c_str());
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

bool keyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A REG_SZ value as UTF-8; "<absent>" when it cannot be read.
std::string stringValue(const std::wstring& path, const wchar_t* name)
{
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return "<absent>";
    return snapshot::narrow(data);
}

struct MachineState {
    std::string tree;
    std::string testKey;
    std::set<std::string> products;
    std::vector<std::string> tempFiles;  // the installer's own ("kxi<n>.tmp")
};

MachineState captureMachine(const std::string& root)
{
    return {snapshot::snapshotTree(root), snapshot::snapshotRegistry(HKEY_CURRENT_USER, TestKey),
            snapshot::registeredProducts(), snapshot::tempEntries(L"kxi*.tmp")};
}

class EmbeddedRoundTrip : public ::testing::Test {
protected:
    ScratchFolder scratch{"embedded-roundtrip"};
    CommonFolderScope common{scratch.path("common"), true};
    std::string root = scratch.path("machine");
    std::string hostDir = root + "\\Programs\\Embedded Host";
    std::string firstDir = root + "\\Programs\\First Custom";
    std::string secondDir = root + "\\Programs\\Second Tool";

    void SetUp() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, TestKey);
        for (const char* name : {HostName, FirstName, SecondName})
            RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(UninstallKey) + L"\\" + testrun::widen(name)).c_str());
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // The programs folder holds another product, so that the removal of
        // the last empty product folder stops below it.
        scratch.write("machine\\Programs\\Other Product\\keep.txt", "kept\n");
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, TestKey);
        for (const char* name : {HostName, FirstName, SecondName})
            RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(UninstallKey) + L"\\" + testrun::widen(name)).c_str());
    }

    // A product folder of the data with @ROOT@ replaced, written for the packer.
    std::string productFolder(const std::string& product, const std::vector<std::string>& files)
    {
        for (const std::string& file : files) {
            const std::string text = ScratchFolder::read(dataFile(product + "/" + file));
            EXPECT_FALSE(text.empty()) << product << "/" << file;
            scratch.write("pack\\" + product + "\\" + file, replaced(text, "@ROOT@", root));
        }
        return scratch.path("pack\\" + product);
    }

    std::string pack()
    {
        const std::string host = productFolder("host", {"install.xml", "host.txt"});
        const std::string first = productFolder("first", {"install.xml", "first.txt"});
        const std::string second = productFolder("second", {"install.xml", "second.txt"});
        const std::string packed = scratch.path("pack\\host-setup.exe");
        const std::vector<std::string> arguments = {"pack", "--image", testrun::programPath(STUB_EXE), "--script",
                                                    host + "\\install.xml", "--data", host + "\\host.txt", "--embed",
                                                    "first=" + first, "--embed", "second=" + second, "--digest", "md5",
                                                    // Registered by the test, not by a page of the
                                                    // script, which the check refuses in a vendor's.
                                                    "--no-script-check", "-o", packed};
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\packer.log"));
        EXPECT_EQ(r.code, 0u) << r.output;
        return packed;
    }

    // The product's uninstaller, as its registration starts it: a fresh
    // installer on the action log that the registration names; then the
    // registration goes, as the UnregisterApplication step does it.
    void uninstall(const char* name)
    {
        SCOPED_TRACE(name);
        InstallerSession session;
        char actionLog[Installer::PathSize] = "";
        ASSERT_TRUE(session.wini.getAppInstallLog(name, actionLog, sizeof actionLog));
        ErrorChain error;
        ASSERT_TRUE(session.wini.init(&error, actionLog, 0, InitUninstall)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        try {
            session.wini.initUninstallation(&session.ui, &session.log);
        } catch (const GenericError& e) {
            FAIL() << e.what() << "\n" << session.report();
        }
        EXPECT_EQ(session.wini.uninstall(&session.ui, false), 0) << session.report();
        EXPECT_EQ(session.errors.count(), 0) << session.report();
        char fullName[Installer::PathSize] = "";
        ASSERT_EQ(session.wini.getFullName(fullName, sizeof fullName), 0);
        EXPECT_STREQ(fullName, name);
        EXPECT_TRUE(session.wini.unregisterApplication(fullName));
    }
};

TEST_F(EmbeddedRoundTrip, HostAndBothEmbeddedProductsInstallAndUninstallEachOnItsOwn)
{
    const std::string packed = pack();
    const MachineState before = captureMachine(root);
    const std::set<std::string> otherProducts = before.products;

    InstallerSession host;
    ErrorChain error;
    const int64_t offset = testpack::payloadOffset(ScratchFolder::read(packed));
    ASSERT_GT(offset, 0);
    // The dialog flow's initialisation: the payload, the embedded
    // installers, then the host's script pass.
    ASSERT_TRUE(host.wini.getVariableManager()->init(&error, "HostInstallation", &host.wini, &host.log)->isEmpty());
    ASSERT_TRUE(host.wini.init(&error, packed.c_str(), offset, InitMakeBackups | InitLoadData)->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    ASSERT_TRUE(host.wini.loadPayloadData(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    ASSERT_TRUE(host.wini.initEmbeddedInstallations(&error)->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty() << host.report();
    ASSERT_EQ(host.wini.getEmbeddedInstallerCount(), 2);
    ASSERT_EQ(host.wini.loadInstallationScript(&host.ui), 0) << host.report();

    // The host sees their variables, and its fields change them: the first
    // product's folder as typed into a directory field, the second's edition.
    EXPECT_EQ(host.variable("first/EDITION"), "basic");
    EXPECT_EQ(host.variable("second/PRODUCTDIR"), secondDir);
    const std::string typed = " " + replaced(firstDir, "\\", "/") + " ";
    ASSERT_EQ(host.wini.getVariableManager()->setValue("first/PRODUCTDIR", typed.c_str()), 0);
    ASSERT_EQ(host.wini.getVariableManager()->setValue("second/EDITION", "enterprise"), 0);

    // CopyProgress, then the RegisterApplication step.
    host.wini.refreshDirectoryFields();
    EXPECT_EQ(host.variable("first/PRODUCTDIR"), firstDir);
    ASSERT_EQ(host.wini.install(&host.ui), 0) << host.report();
    ASSERT_TRUE(host.wini.registerApplication(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    // The EmbeddedInstall dialogs, in their order.
    for (const char* alias : {"first", "second"}) {
        host.wini.refreshDirectoryFields();
        EXPECT_TRUE(host.wini.installEmbedded(&error, alias, &host.ui)->isEmpty())
            << alias << ": " << ErrorChain::toString(&error).textOrEmpty() << host.report();
    }
    EXPECT_EQ(host.errors.count(), 0) << host.report();

    // Three products, each registered on its own with its own action log.
    std::set<std::string> expectedProducts = otherProducts;
    expectedProducts.insert({HostName, FirstName, SecondName});
    EXPECT_EQ(snapshot::registeredProducts(), expectedProducts);
    const std::wstring registrations = std::wstring(UninstallKey) + L"\\";
    EXPECT_EQ(stringValue(registrations + testrun::widen(FirstName), L"DisplayName"), FirstName);
    EXPECT_NE(stringValue(registrations + testrun::widen(FirstName), L"UninstallString")
                  .find("-uninstall=\"" + firstDir + "\\install.log\""),
              std::string::npos);
    EXPECT_EQ(stringValue(registrations + testrun::widen(HostName), L"DisplayVersion"), "2.1");
    for (const std::string& log : {hostDir + "\\install.log", firstDir + "\\install.log", secondDir + "\\install.log"})
        EXPECT_TRUE(ScratchFolder::exists(log)) << log;

    // Their files, expanded with their own variables (and the host's with theirs).
    EXPECT_EQ(ScratchFolder::read(firstDir + "\\bin\\first.txt"), "first edition=basic\nhome=" + firstDir + "\n");
    EXPECT_EQ(ScratchFolder::read(secondDir + "\\bin\\second.txt"),
              "second edition=enterprise\nhome=" + secondDir + "\n");
    EXPECT_EQ(ScratchFolder::read(hostDir + "\\host.txt"),
              "host of " + firstDir + " and " + secondDir + "\nsecond edition=enterprise\n");
    EXPECT_EQ(stringValue(std::wstring(TestKey) + L"\\First", L"Home"), firstDir);
    EXPECT_EQ(stringValue(std::wstring(TestKey) + L"\\Second", L"Home"), secondDir);
    EXPECT_EQ(stringValue(std::wstring(TestKey) + L"\\Host", L"FirstEdition"), "basic");

    // Each goes on its own; the others stay.
    uninstall(FirstName);
    EXPECT_FALSE(ScratchFolder::exists(firstDir));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, std::wstring(TestKey) + L"\\First"));
    EXPECT_TRUE(ScratchFolder::exists(secondDir + "\\bin\\second.txt"));
    expectedProducts.erase(FirstName);
    EXPECT_EQ(snapshot::registeredProducts(), expectedProducts);

    uninstall(HostName);
    EXPECT_FALSE(ScratchFolder::exists(hostDir));
    EXPECT_TRUE(ScratchFolder::exists(secondDir + "\\bin\\second.txt"));
    expectedProducts.erase(HostName);
    EXPECT_EQ(snapshot::registeredProducts(), expectedProducts);

    uninstall(SecondName);
    const MachineState after = captureMachine(root);
    EXPECT_EQ(before.tree, after.tree);
    EXPECT_EQ(before.testKey, after.testKey);
    EXPECT_EQ(before.products, after.products);
    EXPECT_EQ(before.tempFiles, after.tempFiles);
}

}  // namespace
