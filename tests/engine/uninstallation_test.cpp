// The uninstall pass over hand-written action logs on real files: the
// backup restored byte for byte, records undone newest first in the order
// of their kinds, created folders removed deepest first, wildcards, the
// progress range, PreUninstall once, and hostile records and wildcard
// folders refused with the files left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/FileActionCalls.h"
#include "foundation/PathText.h"
#include "tests/engine/UninstallTestSupport.h"
#include "tests/support/RecordingUI.h"

namespace {

std::string shown(const std::string& path)
{
    return normalizedPath(path.c_str()).textOrEmpty();
}

std::string withSeparator(const std::string& folder)
{
    return folder + nativeSeparator();
}

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The product: a folder the installation made two levels of (app\bin) with
// new files, and an existing file it overwrote with a backup.
struct Product {
    ScratchFolder folder{"uninstall-test"};
    std::map<std::string, std::string> before;
    std::string logPath;
    std::string backupPath;

    explicit Product(bool withBackup = true, std::vector<std::string> extra = {})
    {
        folder.write("keep/settings.ini", "original settings\r\n");
        folder.write("keep/other.txt", "not ours");
        before = snapshot(folder.path());
        // What the installation did.
        std::string overwritten = folder.write("keep/settings.ini", "installed settings\r\n");
        std::string created = folder.write("app/bin/tool.exe", "MZ tool");
        std::string readme = folder.write("app/readme.txt", "read me");
        backupPath = folder.path("product.bak");
        if (withBackup) writeBackupFor(overwritten);
        std::vector<std::string> records = {
            record(RecordDir, {"2", withSeparator(folder.path("app/bin")).c_str()}),
            record(RecordFile, {"CREATE", created.c_str()}),
            record(RecordFile, {"CREATE", readme.c_str()}),
            record(RecordFile, {"OVER", overwritten.c_str()}),
        };
        records.insert(records.end(), extra.begin(), extra.end());
        // The log lies outside the product's folders, as its script places it.
        logPath = writeLog(records);
    }
    void writeBackupFor(const std::string& overwritten)
    {
        // The backup holds the original and expects the installed content.
        std::string installed = ScratchFolder::read(overwritten);
        folder.write("keep/settings.ini", "original settings\r\n");
        writeBackup(backupPath, {{overwritten, installed}});
        folder.write("keep/settings.ini", installed);
    }
    std::string writeLog(const std::vector<std::string>& records)
    {
        static ScratchFolder logs{"uninstall-logs"};
        static int counter = 0;
        return writeActionLog(logs, "action" + std::to_string(++counter) + ".log", backupPath, records);
    }
    // The tree as the test compares it: the backup file stays by design.
    std::map<std::string, std::string> now() const
    {
        std::map<std::string, std::string> tree = snapshot(folder.path());
        tree.erase("product.bak");
        return tree;
    }
};

TEST(Uninstallation, PutsTheTreeBackAsItWasWithTheOverwrittenFileByteIdentical)
{
    Product product;
    UninstallInstaller installer;
    RecordingUI ui;
    installer.parse(product.logPath);

    EXPECT_EQ(installer.uninstall(&ui, false), 0);

    EXPECT_EQ(product.now(), product.before);
    std::vector<std::string> lines = ui.logLines();
    EXPECT_TRUE(contains(lines, "Delete " + shown(product.folder.path("app/readme.txt"))));
    EXPECT_TRUE(contains(lines, "Remove " + product.folder.path("app")));
    EXPECT_EQ(ui.callsOf("setProgress").back(), "setProgress(100)");
    EXPECT_EQ(ui.callsOf("setStatusText").back(), "setStatusText(The uninstall was successful.)");
    EXPECT_TRUE(installer.errorLines().empty());
}

TEST(Uninstallation, ItsOwnLogAndBackupInsideTheProductGoSoThatTheFolderCan)
{
    ScratchFolder folder{"uninstall-own"};
    std::string kept = folder.write("keep.txt", "before");
    std::string tool = folder.write("product/bin/tool.exe", "MZ");
    std::string backup = folder.path("product/uninstall.bak");
    writeBackup(backup, {});
    std::vector<std::string> records = {record(RecordDir, {"2", withSeparator(folder.path("product/bin")).c_str()}),
                                        record(RecordFile, {"CREATE", tool.c_str()})};
    std::string installed = writeActionLog(folder, "product/install.log", backup, records);
    // The uninstaller works on a copy of the log elsewhere; a log outside
    // the product's folders stays.
    ScratchFolder temp{"uninstall-own-temp"};
    std::string copy = writeActionLog(temp, "copy.log", backup, records);
    UninstallInstaller installer;
    installer.script("<Installation><Uninstall><InstallLogFile>" + installed +
                     "</InstallLogFile></Uninstall></Installation>");
    RecordingUI ui;
    installer.parse(copy);

    EXPECT_EQ(installer.uninstall(&ui, false), 0);

    EXPECT_FALSE(ScratchFolder::exists(folder.path("product")));
    EXPECT_EQ(ScratchFolder::read(kept), "before");
    EXPECT_TRUE(ScratchFolder::exists(copy));
    EXPECT_TRUE(contains(ui.logLines(), "Delete " + shown(installed)));
}

// The registration watched: whether the installed action log, the backup
// file, the registered uninstaller and the installed script were still
// there at each removal of the registration.
struct RegistrationWatch : UninstallInstaller {
    std::string installedLog;
    std::string installedBackup;
    std::string uninstaller;
    std::string installedScript;
    std::vector<std::string> calls;
    bool removes = true;
    bool unregisterApplication(const char* name) override
    {
        calls.push_back(std::string(name) + (ScratchFolder::exists(installedLog) ? " log" : " no log") +
                        (ScratchFolder::exists(installedBackup) ? " backup" : " no backup") +
                        (ScratchFolder::exists(uninstaller) ? " uninstaller" : " no uninstaller") +
                        (ScratchFolder::exists(installedScript) ? " script" : " no script"));
        return removes;
    }
};

TEST(Uninstallation, WhenAskedThePassRemovesTheRegistrationOnceBeforeItsLogBackupAndUninstallerGo)
{
    const struct {
        bool asked;
        bool removes;
        std::vector<std::string> calls;
        Installer::PassUnregistration outcome;
    } cases[] = {
        {true, true, {"Tool 1.0 log backup uninstaller script"}, Installer::RegistrationRemoved},
        {true, false, {"Tool 1.0 log backup uninstaller script"}, Installer::RegistrationRemovalFailed},
        {false, true, {}, Installer::RegistrationNotRemoved},  // the flow has no UnregisterApplication
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " " + std::to_string(c.removes));
        ScratchFolder folder{"uninstall-unregister"};
        // The log names the installed script on its first line: here, beside the copy.
        ScratchFolder temp{"uninstall-unregister-temp"};
        std::string script = temp.write("install.xml", "<QuerlGroupInstallation/>");
        std::string tool = folder.write("product/bin/tool.exe", "MZ");
        std::string uninstaller = folder.write("product/uninstall.exe", "MZ");
        std::string backup = folder.path("product/uninstall.bak");
        writeBackup(backup, {});
        std::vector<std::string> records = {record(RecordDir, {"2", withSeparator(folder.path("product/bin")).c_str()}),
                                            record(RecordFile, {"CREATE", uninstaller.c_str()}),
                                            record(RecordFile, {"CREATE", script.c_str()}),
                                            record(RecordFile, {"CREATE", tool.c_str()})};
        std::string installed = writeActionLog(folder, "product/install.log", backup, records);
        std::string copy = writeActionLog(temp, "copy.log", backup, records);
        RegistrationWatch installer;
        installer.installedLog = installed;
        installer.installedBackup = backup;
        installer.uninstaller = uninstaller;
        installer.installedScript = script;
        installer.removes = c.removes;
        installer.set("PRODUCT", folder.path("product").c_str());
        installer.set("UNINSTALLER", uninstaller.c_str());
        // The log also matches a wildcard mask, which runs after the folders.
        installer.script("<Desc><ProductDesc><Fullname>Tool 1.0</Fullname></ProductDesc></Desc>"
                         "<Installation><Uninstall><InstallLogFile>" +
                         installed +
                         "</InstallLogFile><UninstallCmd>[UNINSTALLER]</UninstallCmd></Uninstall>"
                         "</Installation>"
                         "<UninstallWildcards><Mask Dest=\"[PRODUCT]\">*.log</Mask></UninstallWildcards>");
        RecordingUI ui;
        installer.parse(copy);
        installer.setUnregisterBeforeOwnFiles(c.asked);

        EXPECT_EQ(installer.uninstall(&ui, false), 0);

        EXPECT_EQ(installer.calls, c.calls);
        EXPECT_EQ(installer.unregisteredByPass(), c.outcome);
        EXPECT_FALSE(ScratchFolder::exists(folder.path("product")));
        EXPECT_FALSE(ScratchFolder::exists(script));
    }
}

// A file that cannot be deleted (held open by another program), through the
// file calls' seam.
std::string heldFile;
int deleteUnlessHeld(const char* path)
{
    auto backslashed = [](std::string text) {
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    if (backslashed(path) == backslashed(heldFile)) return -1;
    return systemFileActionCalls().deleteFile(path);
}

TEST(Uninstallation, AFailedPassKeepsTheRegistrationAndAllARerunNeedsAndTheRerunFinishes)
{
    ScratchFolder folder{"uninstall-kept"};
    ScratchFolder temp{"uninstall-kept-temp"};
    std::string script = temp.write("install.xml", "<QuerlGroupInstallation/>");
    std::string tool = folder.write("product/bin/tool.exe", "MZ");
    std::string data = folder.write("product/bin/data.dat", "data");
    std::string uninstaller = folder.write("product/uninstall.exe", "MZ");
    std::string backup = folder.path("product/uninstall.bak");
    writeBackup(backup, {});
    std::vector<std::string> records = {
        record(RecordDir, {"2", withSeparator(folder.path("product/bin")).c_str()}),
        record(RecordFile, {"CREATE", uninstaller.c_str()}), record(RecordFile, {"CREATE", script.c_str()}),
        record(RecordFile, {"CREATE", tool.c_str()}), record(RecordFile, {"CREATE", data.c_str()})};
    std::string installed = writeActionLog(folder, "product/install.log", backup, records);
    std::string wildcard = folder.write("product/notes.log", "made by the product");
    auto run = [&](Installer::PassUnregistration outcome, int32_t result) {
        std::string copy = writeActionLog(temp, "copy.log", backup, records);
        RegistrationWatch installer;
        installer.installedLog = installed;
        installer.installedBackup = backup;
        installer.uninstaller = uninstaller;
        installer.installedScript = script;
        installer.set("PRODUCT", folder.path("product").c_str());
        installer.set("UNINSTALLER", uninstaller.c_str());
        installer.script("<Desc><ProductDesc><Fullname>Tool 1.0</Fullname></ProductDesc></Desc>"
                         "<Installation><Uninstall><InstallLogFile>" +
                         installed +
                         "</InstallLogFile><UninstallCmd>[UNINSTALLER]</UninstallCmd></Uninstall>"
                         "</Installation>"
                         "<UninstallWildcards><Mask Dest=\"[PRODUCT]\">*.log</Mask></UninstallWildcards>");
        RecordingUI ui;
        installer.parse(copy);
        installer.setUnregisterBeforeOwnFiles(true);
        EXPECT_EQ(installer.uninstall(&ui, false), result);
        EXPECT_EQ(installer.unregisteredByPass(), outcome);
        return std::make_pair(installer.calls, ui.logLines());
    };

    FileActionCalls holding = systemFileActionCalls();
    holding.deleteFile = deleteUnlessHeld;
    heldFile = data;
    setFileActionCalls(&holding);
    const auto failed = run(Installer::RegistrationKept, -1);
    setFileActionCalls(nullptr);
    // Named, never unregistered, and everything a rerun needs is there.
    EXPECT_TRUE(failed.first.empty());
    EXPECT_TRUE(std::any_of(failed.second.begin(), failed.second.end(), [&](const std::string& line) {
        return line.rfind("FAILED to delete " + shown(data), 0) == 0;
    }));
    EXPECT_TRUE(contains(failed.second, Installer::KeptForRerunText));
    for (const std::string& kept : {installed, backup, uninstaller, script, wildcard, data})
        EXPECT_TRUE(ScratchFolder::exists(kept)) << kept;
    EXPECT_FALSE(ScratchFolder::exists(tool));

    // The file let go: the rerun finishes, what is gone already counts as undone.
    const auto rerun = run(Installer::RegistrationRemoved, 0);
    EXPECT_EQ(rerun.first, std::vector<std::string>{"Tool 1.0 log backup uninstaller script"});
    EXPECT_FALSE(ScratchFolder::exists(folder.path("product")));
    EXPECT_FALSE(ScratchFolder::exists(script));
}

TEST(Uninstallation, WildcardsRunBeforeTheFoldersAndParentDirsAreOnlyTheCreatedOnes)
{
    ScratchFolder folder{"uninstall-wildcard-order"};
    // "programs" was there before; "programs/Tool" and "programs/Tool/data"
    // were created, and the product made files that only the wildcards know.
    std::string tool = folder.write("programs/Tool/tool.exe", "MZ");
    folder.write("programs/Tool/data/cache.tmp", "cache");
    folder.write("programs/Tool/settings.ini", "[S]\r\n");
    std::vector<std::string> records = {
        record(RecordDir, {"2", withSeparator(folder.path("programs/Tool/data")).c_str()}),
        record(RecordFile, {"CREATE", tool.c_str()})};
    ScratchFolder logs{"uninstall-wildcard-order-logs"};
    UninstallInstaller installer;
    installer.set("TOOL", folder.path("programs/Tool").c_str());
    installer.set("DATA", folder.path("programs/Tool/data").c_str());
    installer.script("<UninstallWildcards><Mask Dest=\"[TOOL]\" DeleteDirs=\"1\">*.ini</Mask>"
                     "<Mask Dest=\"[DATA]\" DeleteParentDirs=\"1\">*.tmp</Mask></UninstallWildcards>");
    RecordingUI ui;
    installer.parse(writeActionLog(logs, "action.log", "", records));

    EXPECT_EQ(installer.uninstall(&ui, false), 0);

    EXPECT_FALSE(ScratchFolder::exists(folder.path("programs/Tool")));
    // Empty, but not the installation's: it stays.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(folder.path("programs"))));
    EXPECT_TRUE(installer.errorLines().empty());
}

TEST(Uninstallation, AnOverFileIsNeverDeletedAndABackupThatCannotBeRestoredFailsThePass)
{
    // No backup file at all: the OVER file may hold the user's content again
    // (an earlier revert put it back), so it stays, named in the log, and
    // the pass says that it is not whole. It keeps what a new run needs (the
    // folders too), for when the backup file is back.
    Product product(false);
    UninstallInstaller installer;
    RecordingUI ui;
    installer.parse(product.logPath);
    EXPECT_EQ(installer.uninstall(&ui, false), -1);
    const std::string kept = product.folder.path("keep/settings.ini");
    EXPECT_EQ(ScratchFolder::read(kept), "installed settings\r\n");
    EXPECT_TRUE(contains(ui.logLines(), "Kept " + kept + ": no backup put it back"));
    EXPECT_TRUE(contains(installer.errorLines(), "FAILED to restore the backup file " + product.backupPath));
    EXPECT_EQ(ui.callsOf("setStatusText").back(), "setStatusText(There were errors during the uninstall.)");
    EXPECT_TRUE(ScratchFolder::exists(product.folder.path("keep/other.txt")));
    EXPECT_TRUE(contains(ui.logLines(), Installer::KeptForRerunText));
    EXPECT_TRUE(ScratchFolder::exists(product.folder.path("app")));
}

TEST(Uninstallation, ANewFileRecordAloneTakesOnlyTheEmptyFileOfARunCutShort)
{
    // NEW precedes each new file; a run cut short after it has no CREATE or
    // OVER record of the file. Then only an empty file goes (the one it had
    // just created); a file with content was there before.
    ScratchFolder folder{"uninstall-new"};
    const std::string empty = folder.write("app/cut.dat", "");
    const std::string found = folder.write("app/found.txt", "the user's text");
    const std::string done = folder.write("app/done.txt", "installed");
    const std::string log =
        writeActionLog(folder, "install.log", "",
                       {record(RecordFile, {"NEW", done.c_str()}), record(RecordFile, {"CREATE", done.c_str()}),
                        record(RecordFile, {"NEW", found.c_str()}), record(RecordFile, {"NEW", empty.c_str()})});
    UninstallInstaller installer;
    installer.parse(log);
    EXPECT_EQ(installer.uninstall(nullptr, false), 0);
    EXPECT_FALSE(ScratchFolder::exists(empty));
    EXPECT_FALSE(ScratchFolder::exists(done));
    EXPECT_EQ(ScratchFolder::read(found), "the user's text");
}

TEST(Uninstallation, AFileTheUserAddedKeepsItsFolderAndIsNoFailure)
{
    Product product;
    product.folder.write("app/bin/user-notes.txt", "mine");
    UninstallInstaller installer;
    installer.script("<InstallerControlVariables><UninstallError>UNINSTALL_FAILED</UninstallError>"
                     "</InstallerControlVariables>");
    RecordingUI ui;
    installer.parse(product.logPath);

    EXPECT_EQ(installer.uninstall(&ui, false), 0);

    EXPECT_EQ(ScratchFolder::read(product.folder.path("app/bin/user-notes.txt")), "mine");
    // The folder and the one above it stay for the user's file, named as kept.
    for (const char* folder : {"app/bin", "app"}) {
        const std::string kept = "Kept " + product.folder.path(folder) + ": it holds files that were not installed";
        EXPECT_TRUE(contains(ui.logLines(), kept)) << kept;
    }
    for (const std::string& line : ui.logLines()) EXPECT_EQ(line.find("FAILED"), std::string::npos) << line;
    EXPECT_TRUE(installer.errorLines().empty());
    EXPECT_NE(installer.value("UNINSTALL_FAILED"), "1");
    EXPECT_EQ(ui.callsOf("setStatusText").back(), "setStatusText(The uninstall was successful.)");
}

TEST(Uninstallation, UndoesEachKindNewestFirstInTheOrderOfKinds)
{
    ScratchFolder folder{"uninstall-order"};
    std::string log = writeActionLog(folder, "a.log", "",
                                     {
                                         record(RecordEnv, {"CREATE", "ONE"}),
                                         record(RecordShortcut, {"CREATE", folder.path("one.lnk").c_str()}),
                                         record(RecordIni, {"CREATE", "a.ini", "s", "k", "v"}),
                                         record(RecordFirewall, {"APP", "C:\\a.exe"}),
                                         record(RecordModifyFile, {"ADDAFTER", "t1", "s1"}),
                                         record(RecordEnv, {"ADD", "TWO", "x"}),
                                         record(RecordShortcut, {"CREATE", folder.path("two.lnk").c_str()}),
                                         record(RecordFirewall, {"PORT", "80", "TCP", "web"}),
                                         record(RecordModifyFile, {"ADDAFTER", "t2", "s2"}),
                                     });
    UninstallInstaller installer;
    installer.parse(log);
    EXPECT_EQ(installer.uninstall(nullptr, false), 0);

    std::vector<std::string> undo;
    for (const std::string& call : installer.calls()) {
        if (call.rfind("undo", 0) == 0) undo.push_back(call.substr(0, call.find('(')));
    }
    EXPECT_EQ(installer.undone,
              (std::vector<std::string>{"FIREWALL PORT\t80\tTCP\tweb", "FIREWALL APP\tC:\\a.exe",
                                        "MODIFYFILE ADDAFTER\tt2\ts2", "MODIFYFILE ADDAFTER\tt1\ts1"}));
    EXPECT_EQ(undo,
              (std::vector<std::string>{"undoShortcut", "undoShortcut", "undoIniAction", "undoEnvironmentAction",
                                        "undoEnvironmentAction"}));
    EXPECT_EQ(installer.callsOf("undoEnvironmentAction").front(), "undoEnvironmentAction(ADD\tTWO\tx)");
    EXPECT_EQ(installer.callsOf("undoShortcut").front(), "undoShortcut(CREATE\t" + folder.path("two.lnk") + ")");
    EXPECT_EQ(installer.callsOf("broadcastEnvironmentChange").size(), 1u);
}

TEST(Uninstallation, FailedFirewallAndModificationUndosFailThePass)
{
    ScratchFolder folder{"uninstall-fail"};
    for (int failing = 0; failing < 2; ++failing) {
        std::string log = writeActionLog(
            folder, "f.log", "",
            {record(RecordFirewall, {"APP", "C:\\a.exe"}), record(RecordModifyFile, {"ADDAFTER", "t", "s"})});
        UninstallInstaller installer;
        (failing == 0 ? installer.firewallUndoResult : installer.modifyUndoResult) = false;
        installer.parse(log);
        EXPECT_EQ(installer.uninstall(nullptr, false), -1) << failing;
        EXPECT_EQ(installer.sink.has("ERROR: Uninstall: Failed to undo a FirwallAction (APP\tC:\\a.exe)!"),
                  failing == 0);
        // Nothing to broadcast without ENV records.
        EXPECT_TRUE(installer.callsOf("broadcastEnvironmentChange").empty());
    }
}

// An INI value, an environment variable or a shortcut that the platform
// could not undo fails the pass; a record that names no change (NONE) and
// one whose undo is refused by design (emptying a system variable) do not.
TEST(Uninstallation, FailedIniEnvironmentAndShortcutUndosFailThePass)
{
    ScratchFolder folder{"uninstall-undo-fail"};
    struct Case {
        const char* operation;
        std::string record;
        int32_t result;
    };
    const Case cases[] = {
        {"undoIniAction", record(RecordIni, {"CREATE", "a.ini", "s", "k", "v"}), -1},
        {"undoIniAction", record(RecordIni, {"OVERWRITE", "a.ini", "s", "k", "v", "earlier"}), -1},
        {"undoIniAction", record(RecordIni, {"NEWFILE", "a.ini"}), -1},
        {"undoEnvironmentAction", record(RecordEnv, {"CREATE", "ONE"}), -1},
        {"undoShortcut", record(RecordShortcut, {"CREATE", folder.path("one.lnk").c_str()}), -1},
        {"undoIniAction", record(RecordIni, {"NONE"}), 0},
        {"undoEnvironmentAction", record(RecordEnv, {"NONE"}), 0},
        {"undoEnvironmentAction", record(RecordEnv, {"REPLACE", "PATH", ""}), 0},
    };
    for (const Case& c : cases) {
        std::string log = writeActionLog(folder, "u.log", "", {c.record});
        UninstallInstaller installer;
        installer.results[c.operation] = 0;
        installer.parse(log);
        EXPECT_EQ(installer.uninstall(nullptr, false), c.result) << c.record;
    }
}

TEST(Uninstallation, ProgressRunsToOneHundredOrFromFiftyInTheUpperHalf)
{
    for (bool upper : {false, true}) {
        Product product;
        UninstallInstaller installer;
        RecordingUI ui;
        installer.parse(product.logPath);
        installer.uninstall(&ui, upper);
        std::vector<int> values;
        for (const std::string& call : ui.callsOf("setProgress(")) values.push_back(std::stoi(call.substr(12)));
        // The restore shows its own progress first; then four records and 100.
        ASSERT_GE(values.size(), 5u);
        values.erase(values.begin(), values.end() - 5);
        EXPECT_EQ(values.front(), upper ? 50 + 13 : 25);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.back(), 100);
    }
}

TEST(Uninstallation, TheUninstallDialogReportsAFailedRemovalOfPreviousInstallations)
{
    for (const char* should : {"0", "1"}) {
        UninstallInstaller installer;
        installer.script("<InstallerControlVariables><UninstallError>UNINSTALL_FAILED</UninstallError>"
                         "<ShouldUninstall>SHOULD</ShouldUninstall></InstallerControlVariables>");
        installer.set("SHOULD", should);
        RecordingUI ui;
        // Without a product name the removal throws.
        int32_t result = installer.uninstallPrevious(&ui);
        bool failing = should[0] == '1';
        EXPECT_EQ(result, failing ? 1 : 0);
        EXPECT_EQ(installer.value("UNINSTALL_FAILED"), failing ? "1" : "<unset>");
        EXPECT_EQ(ui.callsOf("appendLogLine(ERROR: Could not obtain Application name, 1)").size(), failing ? 1u : 0u);
        EXPECT_EQ(installer.errorLines().size(), failing ? 1u : 0u);
    }
}

TEST(Uninstallation, PreUninstallRunsOnceForTheStepAndThePass)
{
    ScratchFolder folder{"uninstall-pre"};
    UninstallInstaller installer;
    installer.parse(writeActionLog(folder, "p.log", "", {}));
    installer.preUninstall(nullptr);
    installer.preUninstall(nullptr);
    EXPECT_EQ(installer.uninstall(nullptr, false), 0);
    EXPECT_EQ(installer.preUninstallRuns, 1);
}

TEST(Uninstallation, ADirectoryRecordRemovesItsLevelsAndNothingThatHoldsMore)
{
    ScratchFolder folder{"uninstall-dirs"};
    folder.write("outer/sibling.txt", "stays");
    std::filesystem::create_directories(std::filesystem::u8path(folder.path("outer/a/b")));
    UninstallInstaller installer;
    Installer::CreatedDirectory directory;
    directory.path = withSeparator(folder.path("outer/a/b")).c_str();
    directory.levels = 2;
    EXPECT_EQ(installer.removeCreatedDirectory(directory, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(ScratchFolder::exists(folder.path("outer/a")));
    EXPECT_EQ(ScratchFolder::read(folder.path("outer/sibling.txt")), "stays");
}

TEST(Uninstallation, WildcardsDeleteMatchingFilesBelowTheirFolder)
{
    ScratchFolder folder{"uninstall-wild"};
    folder.write("data/a.tmp", "1");
    folder.write("data/sub/b.tmp", "2");
    folder.write("data/keep.txt", "3");
    UninstallInstaller installer;
    installer.set("DATA", folder.path("data").c_str());
    installer.script("<Installation><UninstallWildcards><Mask Dest=\"[DATA]\">*.tmp</Mask>"
                     "<Mask Dest=\"[DATA]\" Condition=\"0\">*.txt</Mask></UninstallWildcards></Installation>");
    RecordingUI ui;
    installer.parse(writeActionLog(folder, "w.log", "", {}));
    EXPECT_EQ(installer.uninstall(&ui, false), 0);
    EXPECT_FALSE(ScratchFolder::exists(folder.path("data/a.tmp")));
    EXPECT_FALSE(ScratchFolder::exists(folder.path("data/sub/b.tmp")));
    EXPECT_TRUE(ScratchFolder::exists(folder.path("data/keep.txt")));
    EXPECT_TRUE(contains(ui.logLines(), "Delete: " + folder.path("data") + "/*.tmp"));
}

// Changes into a folder for the scope, so that a relative path would reach
// the files put there.
struct CurrentFolderScope {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit CurrentFolderScope(const std::string& folder)
    {
        std::filesystem::current_path(std::filesystem::u8path(folder));
    }
    ~CurrentFolderScope() { std::filesystem::current_path(previous); }
};

TEST(Uninstallation, HostileRecordsAndWildcardFoldersChangeNothing)
{
    ScratchFolder folder{"uninstall-hostile"};
    folder.write("victim.txt", "precious");
    folder.write("victims/v.txt", "precious");
    RefStringArray protectedFolders;
    fileActionCalls().protectedFolders(protectedFolders);
    ASSERT_GT(protectedFolders.count, 0);
    const char* systemFolder = protectedFolders[0].c_str();
    std::string root(1, nativeSeparator());
    struct Case {
        std::string line;
        const char* why;
    };
    const std::vector<Case> cases = {
        {record(RecordFile, {"CREATE", "victim.txt"}), "relative file"},
        {record(RecordFile, {"CREATE", "[INSTALLDIR]\\victim.txt"}), "unexpanded file"},
        {record(RecordFile, {"CREATE", "C:\\"}), "drive root"},
        {record(RecordFile, {"CREATE", root.c_str()}), "file-system root"},
        {record(RecordFile, {"CREATE", "\\\\server\\share"}), "share root"},
        {record(RecordFile, {"CREATE", systemFolder}), "system folder"},
        {record(RecordDir, {"3", "victims\\"}), "relative folder"},
        {record(RecordDir, {"1", "C:\\"}), "drive root folder"},
        {record(RecordShortcut, {"CREATE", "victim.txt"}), "relative shortcut"},
        // The platform removes the file of every kind that begins with CREATE.
        {record(RecordShortcut, {"CREATED", "victim.txt"}), "relative shortcut of a longer kind"},
    };
    CurrentFolderScope inside(folder.path());
    for (const Case& hostile : cases) {
        UninstallInstaller installer;
        RecordingUI ui;
        installer.set("EMPTY", "");
        // An absent Dest, an empty variable and an undefined one: never the
        // current folder, nor a root.
        installer.script("<UninstallWildcards><Mask>*.txt</Mask><Mask Dest=\"[EMPTY]\\\">*.txt</Mask>"
                         "<Mask Dest=\"[UNDEFINED]\">*.txt</Mask><Mask Dest=\"[EMPTY]\" DeleteDirs=\"1\">*</Mask>"
                         "</UninstallWildcards>");
        installer.parse(writeActionLog(folder, "hostile.log", "", {hostile.line}));
        std::map<std::string, std::string> before = snapshot(folder.path());

        EXPECT_EQ(installer.uninstall(&ui, false), -1) << hostile.why;

        EXPECT_EQ(snapshot(folder.path()), before) << hostile.why;
        EXPECT_TRUE(installer.sink.has("WARNING: Refusing to remove")) << hostile.why;
        EXPECT_TRUE(installer.callsOf("undoShortcut").empty()) << hostile.why;
        std::vector<std::string> lines = ui.logLines();
        // A record refused before the folders keeps everything for a new
        // run, the wildcards' files included; a folder record is refused
        // after the wildcards ran.
        const bool folderRecord = hostile.line.rfind("DIR", 0) == 0;
        EXPECT_EQ(contains(lines, Installer::KeptForRerunText), !folderRecord) << hostile.why;
        EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("WARNING: Refusing to", 0) == 0; }),
                  folderRecord ? 4 : 1)
            << hostile.why;  // the record and the wildcards
    }
}

// A CREATE or REPLACE record and the WROTE record of the same variable
// before it reach the platform as one undo text with the token; a record
// without its WROTE (or with one of another variable, or after it), and the
// single records of the version before, as they stand; a WROTE record alone
// undoes nothing.
TEST(Uninstallation, EnvironmentRecordsReachThePlatformWithWhatWasWritten)
{
    ScratchFolder folder{"uninstall-env-wrote"};
    const std::string token = "md5:0123456789abcdef:0123456789abcdef0123456789abcdef";
    const std::string wroteHome = record(RecordEnv, {"WROTE", "HOME", token.c_str()});
    struct Case {
        std::vector<std::string> records;
        std::vector<std::string> calls;  // newest first
    };
    const Case cases[] = {
        {{wroteHome, record(RecordEnv, {"CREATE", "HOME"})}, {"CREATE\tHOME\t" + token}},
        {{record(RecordEnv, {"WROTE", "MODE", token.c_str()}), record(RecordEnv, {"REPLACE", "MODE", "earlier"})},
         {"OVERWRITE\tMODE\t" + token + "\tearlier"}},
        {{record(RecordEnv, {"WROTE", "HOMES", token.c_str()}), record(RecordEnv, {"CREATE", "HOME"})},
         {"CREATE\tHOME"}},
        {{record(RecordEnv, {"CREATE", "HOME"}), wroteHome}, {"CREATE\tHOME"}},
        {{record(RecordEnv, {"REPLACE", "MODE", "earlier"})}, {"REPLACE\tMODE\tearlier"}},
        {{wroteHome}, {}},
        // The version before kept the token in the record itself.
        {{record(RecordEnv, {"CREATE", "HOME", token.c_str()}),
          record(RecordEnv, {"OVERWRITE", "MODE", token.c_str(), "earlier"})},
         {"OVERWRITE\tMODE\t" + token + "\tearlier", "CREATE\tHOME\t" + token}},
    };
    for (const Case& c : cases) {
        std::string log = writeActionLog(folder, "w.log", "", c.records);
        UninstallInstaller installer;
        installer.parse(log);
        EXPECT_EQ(installer.uninstall(nullptr, false), 0) << c.records.front();
        std::vector<std::string> expected;
        for (const std::string& call : c.calls) expected.push_back("undoEnvironmentAction(" + call + ")");
        EXPECT_EQ(installer.callsOf("undoEnvironmentAction"), expected) << c.records.front();
    }
}

// The same for INI values: a REPLACE and the WROTE record of the same place
// before it reach the platform as one OVERWRITE text; a REPLACE without
// it (or with one of another key) and the OVERWRITE of the version before
// as they stand; a WROTE record alone undoes nothing.
TEST(Uninstallation, IniRecordsReachThePlatformWithWhatWasWritten)
{
    ScratchFolder folder{"uninstall-ini-wrote"};
    const std::string token = "md5:0123456789abcdef:0123456789abcdef0123456789abcdef";
    const std::string wrote = record(RecordIni, {"WROTE", "C:\\a.ini", "S", "K", token.c_str()});
    const std::string replace = record(RecordIni, {"REPLACE", "C:\\a.ini", "S", "K", "earlier"});
    struct Case {
        std::vector<std::string> records;
        std::vector<std::string> calls;  // newest first
    };
    const Case cases[] = {
        {{wrote, replace}, {"OVERWRITE\tC:\\a.ini\tS\tK\t" + token + "\tearlier"}},
        {{record(RecordIni, {"WROTE", "C:\\a.ini", "S", "L", token.c_str()}), replace},
         {"REPLACE\tC:\\a.ini\tS\tK\tearlier"}},
        {{replace, wrote}, {"REPLACE\tC:\\a.ini\tS\tK\tearlier"}},
        {{wrote}, {}},
        {{record(RecordIni, {"OVERWRITE", "C:\\a.ini", "S", "K", "mine", "earlier"})},
         {"OVERWRITE\tC:\\a.ini\tS\tK\tmine\tearlier"}},
    };
    for (const Case& c : cases) {
        std::string log = writeActionLog(folder, "w.log", "", c.records);
        UninstallInstaller installer;
        installer.parse(log);
        EXPECT_EQ(installer.uninstall(nullptr, false), 0) << c.records.front();
        std::vector<std::string> expected;
        for (const std::string& call : c.calls) expected.push_back("undoIniAction(" + call + ")");
        EXPECT_EQ(installer.callsOf("undoIniAction"), expected) << c.records.front();
    }
}

TEST(Uninstallation, SystemVariablesAreNeverEmptiedByAnUndoRecord)
{
    ScratchFolder folder{"uninstall-env"};
    std::string log = writeActionLog(folder, "e.log", "",
                                     {
                                         record(RecordEnv, {"REPLACE", "PATH", ""}),
                                         record(RecordEnv, {"ADD", "Path", ""}),
                                         record(RecordEnv, {"ADD", "PATH", "C:\\Tool"}),
                                         record(RecordEnv, {"CREATE", "ComSpec"}),
                                         record(RecordEnv, {"REPLACE", "MY_TOOL", ""}),
                                         // Kinds that the platform reads as REPLACE and ADD.
                                         record(RecordEnv, {"REPLACED", "PATH", ""}),
                                         record(RecordEnv, {"ADDED", "PATH", ""}),
                                     });
    UninstallInstaller installer;
    installer.parse(log);
    installer.uninstall(nullptr, false);
    // Newest first; the four records that would empty PATH are refused.
    EXPECT_EQ(
        installer.callsOf("undoEnvironmentAction"),
        (std::vector<std::string>{"undoEnvironmentAction(REPLACE\tMY_TOOL)", "undoEnvironmentAction(CREATE\tComSpec)",
                                  "undoEnvironmentAction(ADD\tPATH\tC:\\Tool)"}));
    EXPECT_TRUE(installer.sink.has("WARNING: Refusing to empty the system environment variable PATH"));
}

}  // namespace
