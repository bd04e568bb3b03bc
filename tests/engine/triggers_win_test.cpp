// The ReadRegistry trigger against the real registry: a value written under
// a key of its own in HKEY_CURRENT_USER is read into the variable, with
// either separator after the root, and the key is removed again.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine/Installer.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

// Runs triggers where they meet Windows itself: the registry and a complete installation. The
// fixture owns one key for the length of a scope, and the first test reads it through parsed
// triggers, then checks that it is gone. The second test installs a file three times, with the
// payload kept, freed, and freed after unpacking ahead, and compares the result code with what is
// on disk. Both scripts are built on ActionScript, so each test parses or loads its script itself
// before it fetches a trigger list.
const char* const KeyPath = "Software\\TriggerTestKey";

struct RegistryKeyFixture {
    RegistryKeyFixture()
    {
        HKEY key = nullptr;
        created = RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS;
        if (!created) return;
        const char data[] = "C:\\Data\\from registry";
        // The size includes the terminating zero, as REG_SZ data requires.
        RegSetValueExA(key, "Location", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof(data));
        RegCloseKey(key);
    }
    // Runs when the scope ends, also after a failed assertion, so no key is left behind. It
    // deletes everything below KeyPath.
    ~RegistryKeyFixture() { RegDeleteTreeA(HKEY_CURRENT_USER, KeyPath); }
    static bool exists()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    bool created = false;
};

}  // namespace

TEST(TriggersWin, ReadRegistryReadsTheValueOfTheRootAndPath)
{
    // RegCreateKeyExA also succeeds on a key that already exists, and the fixture would later
    // delete it with its contents. The test therefore stops here if the key is present.
    ASSERT_FALSE(RegistryKeyFixture::exists());
    {
        RegistryKeyFixture fixture;
        ASSERT_TRUE(fixture.created);
        // Only the separator after the root differs; SUBKEY brings its own backslash.
        const char* keys[] = {"HKEY_CURRENT_USER\\[SUBKEY]", "HKEY_CURRENT_USER/[SUBKEY]"};
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            ActionScript s("<Dialogs><Page>"
                           "<Trigger EvaluateOn='Start' Type='ReadRegistry' Variable='WHERE' Value='Location'>" +
                           std::string(key) +
                           "</Trigger>"
                           "<Trigger EvaluateOn='Start' Type='ReadRegistry' Variable='MISSING' Value='NoSuchValue'>" +
                           std::string(key) + "</Trigger></Page></Dialogs>");
            s.set("SUBKEY", KeyPath);
            s.set("MISSING", "kept");
            ErrorChain error;
            ASSERT_TRUE(s.installer.parseDialogs(&error)->isEmpty());
            s.installer.executeTriggers(EvaluateOnStart, s.installer.getDialog(0, -1)->triggers, nullptr);
            EXPECT_EQ(s.value("WHERE"), "C:\\Data\\from registry");
            // A value that cannot be read leaves the variable as it was. The message shows the key
            // with a backslash for both spellings.
            EXPECT_EQ(s.value("MISSING"), "kept");
            EXPECT_TRUE(s.log.has("ERROR: Failed to get registry contents of value NoSuchValue in key: "
                                  "[HKEY_CURRENT_USER\\Software\\TriggerTestKey]"))
                << s.log.text();
        }
    }
    EXPECT_FALSE(RegistryKeyFixture::exists());
}

TEST(TriggersWin, AnInstallationAfterFreeMemoryFailsInsteadOfCopyingNothing)
{
    for (int run = 0; run < 3; ++run) {
        // The third run unpacks ahead first (as an unattended run does once
        // the script is read): what was unpacked goes with the payload.
        const bool freed = run > 0;
        const bool ahead = run == 2;
        SCOPED_TRACE(!freed ? "payload kept" : ahead ? "after FreeMemory, unpacked ahead" : "after FreeMemory");
        // New for each run, so the file copied by the first run cannot be mistaken for one copied
        // after FreeMemory.
        ScratchFolder folder{"trigger-install"};
        const std::string script =
            "<ProductDesc><Fullname>Harbour</Fullname></ProductDesc>"
            "<Installation><Uninstall><InstallLogFile>[DIR]\\app\\install.log</InstallLogFile>"
            "<InstallBackupFile>[DIR]\\app\\backup.dat</InstallBackupFile>"
            "<UninstallXmlFile>[DIR]\\app\\install.xml</UninstallXmlFile></Uninstall>"
            "<GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings></Installation>"
            "<DefValues><Value Name=\"DIR\" DataType=\"value\">" +
            folder.path() +
            "</Value></DefValues>"
            "<FileSet Name=\"Main\"><FN Dest=\"[DIR]\\app\">data.txt</FN></FileSet>"
            "<Dialogs><Copy><Trigger EvaluateOn='Start' Type='FreeMemory'/></Copy></Dialogs>";
        ActionScript s(script, {ArchiveBuilder::fileEntry("data.txt", "payload bytes")});
        ASSERT_EQ(s.installer.loadInstallationScript(&s.ui), 0) << s.log.text();
        if (ahead) {
            // The pause gives any unpacking still under way time to get ahead, so that FreeMemory
            // meets data that is already unpacked.
            s.installer.prepareContent();
            Sleep(300);
        }
        // Fired directly, so no dialog has to be shown.
        if (freed) s.installer.executeTriggers(EvaluateOnStart, s.installer.getDialog(0, -1)->triggers, &s.ui);
        const int32_t result = s.installer.install(&s.ui);
        const std::string target = folder.path() + "\\app\\data.txt";
        if (freed) {
            EXPECT_EQ(result, -1) << s.log.text();
            // Not even an empty file may be left at the target.
            EXPECT_FALSE(ScratchFolder::exists(target));
        } else {
            EXPECT_EQ(result, 0) << s.log.text();
            EXPECT_EQ(ScratchFolder::read(target), "payload bytes");
        }
    }
}
