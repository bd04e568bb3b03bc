// The ExternalUninstall dialog step against the real registry: products of
// another maker registered under HKCU, found by name or by publisher and
// name part, removed through their own uninstall strings (the system's reg
// program deleting the product's key, with the arguments the script gives),
// and the dialog's condition holding while one of them is still there.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "engine/DialogConditions.h"
#include "platform/windows/Wini.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/MachineSnapshot_win.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

const wchar_t* const UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const Maker = "ExtUninstallTest Maker";
const char* const Products[] = {
    "ExtUninstallTest Survey One", "ExtUninstallTest Survey Two",       "ExtUninstallTest Chart",
    "ExtUninstallTest Kept",       "ExtUninstallTest Survey Elsewhere", "ExtUninstallTest Stubborn"};

std::wstring productKey(const std::string& name)
{
    return std::wstring(UninstallKey) + L"\\" + testrun::widen(name);
}
std::string uninstallKeyText(const std::string& name)
{
    return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
}

void setString(HKEY key, const wchar_t* name, const std::string& value)
{
    const std::wstring data = testrun::widen(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD((data.size() + 1) * sizeof(wchar_t)));
}

// Registers another maker's product whose uninstall string runs the reg
// program with the verb on the product's own key, and the options after it.
void registerProduct(const std::string& name, const std::string& publisher, const std::string& verb,
                     const std::string& options = "")
{
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string folder;
    for (UINT i = 0; i < n; ++i) folder += static_cast<char>(system[i]);  // an ASCII path
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, productKey(name).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    setString(key, L"DisplayName", name);
    setString(key, L"Publisher", publisher);
    setString(key, L"UninstallString",
              "\"" + folder + "\\reg.exe\" " + verb + " \"HKCU\\" + uninstallKeyText(name) + "\"" +
                  (options.empty() ? "" : " " + options));
    RegCloseKey(key);
}

class ExternalUninstallTest : public ::testing::Test {
protected:
    ScratchFolder scratch{"external-uninstall"};
    std::set<std::string> before;
    Wini wini{2, 0, 0, false};
    CapturingLog log;
    RecordingUI ui;

    void SetUp() override
    {
        for (const char* name : Products) RegDeleteTreeW(HKEY_CURRENT_USER, productKey(name).c_str());
        before = snapshot::registeredProducts();
        wini.setLog(&log, 4);
    }
    void TearDown() override
    {
        for (const char* name : Products) RegDeleteTreeW(HKEY_CURRENT_USER, productKey(name).c_str());
        EXPECT_EQ(snapshot::registeredProducts(), before);
    }
    // The installer over a script whose ExternalUninstall dialog holds the
    // children; its page record.
    DialogRecord* load(const std::string& children)
    {
        using namespace ArchiveBuilder;
        const std::string path =
            scratch.write("product.exe",
                          noiseBytes(512, 6) +
                              scriptPayload("<QuerlGroupInstallation><Dialogs><ExternalUninstall>" + children +
                                            "</ExternalUninstall></Dialogs></QuerlGroupInstallation>"));
        ErrorChain error;
        EXPECT_TRUE(wini.init(&error, path.c_str(), 512, 0)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        EXPECT_TRUE(wini.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        return wini.getDialogRecord(0, -1);
    }
};

TEST_F(ExternalUninstallTest, RegisteredProductsAreRemovedThroughTheirOwnUninstallStrings)
{
    registerProduct("ExtUninstallTest Survey One", Maker, "delete");
    registerProduct("ExtUninstallTest Survey Two", Maker, "delete");
    registerProduct("ExtUninstallTest Survey Elsewhere", "Someone Else", "delete");
    registerProduct("ExtUninstallTest Chart", "Someone Else", "delete", "/f");
    registerProduct("ExtUninstallTest Kept", Maker, "delete", "/f");
    // Its uninstall string only looks at the key: it stays registered.
    registerProduct("ExtUninstallTest Stubborn", Maker, "query");
    DialogRecord* page = load(std::string("<ExternalLegacyApplication Details='substring' Publisher='") + Maker +
                              "' Arguments='[FORCE]'>Survey</ExternalLegacyApplication>"
                              "<ExternalLegacyApplication>ExtUninstallTest Chart</ExternalLegacyApplication>"
                              "<ExternalLegacyApplication Condition='1 == 2'>ExtUninstallTest Kept"
                              "</ExternalLegacyApplication>"
                              "<ExternalLegacyApplication>ExtUninstallTest Stubborn</ExternalLegacyApplication>");
    ASSERT_NE(page, nullptr);
    wini.getVariableManager()->setVariable("FORCE", "/f", nullptr, 0, nullptr);

    ExternalInstallationCondition* condition = new ExternalInstallationCondition();
    wini.initExternalInstallationCondition(condition, page, &ui);
    EXPECT_EQ(page->blockingCondition.get(), condition);

    std::set<std::string> expected = before;
    expected.insert({"ExtUninstallTest Survey Elsewhere", "ExtUninstallTest Kept", "ExtUninstallTest Stubborn"});
    EXPECT_EQ(snapshot::registeredProducts(), expected) << log.text();
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{"Uninstalling \"ExtUninstallTest Survey One\" ...",
                                        "Uninstalling \"ExtUninstallTest Survey Two\" ...",
                                        "Uninstalling \"ExtUninstallTest Chart\" ...",
                                        "Uninstalling \"ExtUninstallTest Stubborn\" ..."}));
    // The one still registered holds the dialog until it is gone.
    EXPECT_EQ(condition->test(&wini, &ui), 0);
    RegDeleteTreeW(HKEY_CURRENT_USER, productKey("ExtUninstallTest Stubborn").c_str());
    EXPECT_EQ(condition->test(&wini, &ui), 1);
}

}  // namespace
