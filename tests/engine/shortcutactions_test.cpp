// The shortcut step against the recording platform: what each type of item
// hands to the platform and the records written; the folders are created
// for real in a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/SystemActionTestSupport.h"

// Runs a six-item shortcut script through the step and checks in turn the calls the platform
// received, the folder made on disk and the records written. A second, one-item script then has
// the platform answer 0, which must make the step return 1, log an error and write no record. The
// answer of createShortcut is scripted, so it has to be set before the step runs.
TEST(ShortcutActions, FoldersAreCreatedAndRecordedAndEachTypeIsHandled)
{
    Script<SystemPlatform> s(
        "<Shortcuts>"
        "<Add Type='File' Dest='[SCRATCH]/menu/product' Target='C:/app/run.exe' Arguments='-x' StartPath='C:/app'"
        " IconPath='C:/app/icon.ico' Details='ElevateUser'>Run.lnk</Add>"
        "<Add Type='Uninstall' Dest='[SCRATCH]/menu/product' Description='Remove [N]'>Uninstall.lnk</Add>"
        "<Add Type='URL' Dest='[SCRATCH]/menu' Target='https://example.org/a'>Site.url</Add>"
        "<Add Type='file' Dest='[SCRATCH]' Target='x'>lower.lnk</Add>"
        "<Add Type='File' Dest='[SCRATCH]'>notarget.lnk</Add>"
        "<Add Type='Symlink' Dest='[SCRATCH]' Target='x'>link</Add>"
        "</Shortcuts>");
    s.installer.vars().setValue("N", "it");
    s.installer.results["createShortcut"] = 1;
    s.installer.undoRecord = "SC";
    EXPECT_EQ(0, s.installer.runShortcutActions(&s.records, nullptr));

    std::vector<std::string> calls = s.installer.callsOf("createShortcut");
    // Six items give four calls: lower.lnk has its type in the wrong case and notarget.lnk has no
    // target. Both are passed over without failing the step, which still returns 0.
    ASSERT_EQ(4u, calls.size());
    std::string folder = s.folder.path();
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    EXPECT_EQ("createShortcut(2, " + folder +
                  "\\menu\\product\\Run.lnk, C:\\app\\run.exe, Querl Group installer shortcut, -x, "
                  "C:\\app, C:\\app\\icon.ico, 1)",
              calls[0]);
    EXPECT_EQ("createShortcut(4, " + folder + "\\menu\\product\\Uninstall.lnk, , Remove it, , , <null>, 0)", calls[1]);
    EXPECT_EQ("createShortcut(3, " + folder +
                  "\\menu\\Site.url, https://example.org/a, Querl Group installer shortcut, , , "
                  "<null>, 0)",
              calls[2]);
    EXPECT_EQ(0, calls[3].find("createShortcut(1, "));
    EXPECT_TRUE(ScratchFolder::exists(s.folder.path("menu/product")));
    // The first item creates menu and product together and leaves one DIR record naming the deeper
    // folder. The later items find their folders there and add none.
    std::vector<std::string> records = {"DIR\t2\t" + folder + "\\menu\\product\\", "SHORTCUT\tSC", "SHORTCUT\tSC",
                                        "SHORTCUT\tSC", "SHORTCUT\tSC"};
    EXPECT_EQ(records, recordLines(s.records));

    Script<SystemPlatform> failing("<Shortcuts><Add Type='Symlink' Dest='[SCRATCH]' Target='x'>link</Add></Shortcuts>");
    failing.installer.results["createShortcut"] = 0;
    EXPECT_EQ(1, failing.installer.runShortcutActions(&failing.records, nullptr));
    EXPECT_TRUE(failing.log.has("ERROR: Creating shortcut"));
    EXPECT_TRUE(recordLines(failing.records).empty());
}
