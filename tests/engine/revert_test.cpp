// The revert of a failed installation: only the log this run wrote is
// undone, from this run's backup, the overwritten files coming back byte
// for byte; the revert of this run's uninstallations from their backup and
// dirs files; and the deletion of the revert files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/UninstallTestSupport.h"
#include "tests/support/RecordingUI.h"

namespace {

TEST(Revert, UndoesOnlyTheLogThisRunWroteFromItsOwnBackup)
{
    ScratchFolder folder{"revert-run"};
    std::string original = "original \x01\x02 bytes\r\n";
    std::string target = folder.write("app/config.txt", original);
    auto before = snapshot(folder.path("app"));

    // A previous installation's log and backup at the script's paths: they
    // name the same file and must not be touched by this run's revert.
    std::string otherFile = folder.write("previous/kept.dll", "previous product");
    std::string otherBackup = folder.path("previous/product.bak");
    writeBackup(otherBackup, {{target, "something else"}});
    std::string otherLog = writeActionLog(folder, "previous/install.log", otherBackup,
                                          {record(RecordFile, {"CREATE", otherFile.c_str()})});

    // This run: its backup holds the original, then it overwrote the file
    // and created one; its temporary log names the script's backup path on
    // line 2, as the installation writes it.
    std::string installed = "installed content";
    std::string runBackup = folder.path("tmp/kxi1.tmp");
    std::filesystem::create_directories(std::filesystem::u8path(folder.path("tmp")));
    writeBackup(runBackup, {{target, installed}});
    folder.write("app/config.txt", installed);
    std::string created = folder.write("app/new.exe", "MZ");
    std::string runLog =
        writeActionLog(folder, "tmp/kxi0.tmp", otherBackup,
                       {record(RecordFile, {"OVER", target.c_str()}), record(RecordFile, {"CREATE", created.c_str()})});

    UninstallInstaller installer;
    installer.script("<Installation><Uninstall><InstallLogFile>" + otherLog +
                     "</InstallLogFile></Uninstall></Installation>");
    installer.setWrittenInstallation(runLog.c_str(), runBackup.c_str());
    RecordingUI ui;

    EXPECT_EQ(installer.revertInstallation(&ui), 0);

    EXPECT_EQ(snapshot(folder.path("app")), before);
    EXPECT_EQ(ScratchFolder::read(target), original);
    EXPECT_EQ(ScratchFolder::read(otherFile), "previous product");
    EXPECT_TRUE(installer.sink.has("Uninstalling current installation (Revert)"));
}

// The revert reads this run's own records before it undoes anything: what
// a write cut short leaves of them (the backup's last entry cut, no end
// record) is reverted; a backup damaged inside changes nothing, says so, and
// stays with the log.
TEST(Revert, ARunsRecordsCutShortAreRevertedAndDamagedOnesChangeNothing)
{
    enum Fault { EntryCut, NoEndRecord, DamagedInside };
    for (Fault fault : {EntryCut, NoEndRecord, DamagedInside}) {
        const bool damaged = fault == DamagedInside;
        SCOPED_TRACE(damaged ? "damaged inside" : fault == EntryCut ? "the last entry cut" : "no end record");
        ScratchFolder folder{"revert-check"};
        const std::string original = "original bytes\r\n";
        const std::string target = folder.write("app/config.txt", original);
        const std::string other = folder.write("app/other.txt", "other original");
        const std::string runBackup = folder.path("tmp/kxi1.tmp");
        std::filesystem::create_directories(std::filesystem::u8path(folder.path("tmp")));
        writeBackup(runBackup, {{target, "installed"}, {other, "installed"}});
        std::string bytes = ScratchFolder::read(runBackup);
        if (damaged) {
            bytes[BackupFile::HeaderSize] = 0;  // the first entry's name length 0
            bytes[BackupFile::HeaderSize + 1] = 0;
        } else {
            // A full disk: the last entry's content, or the end record at
            // the close, never got there.
            bytes.resize(bytes.size() - BackupFile::EndRecordSize - (fault == EntryCut ? 4 : 0));
        }
        folder.write("tmp/kxi1.tmp", bytes);
        folder.write("app/config.txt", "installed");
        // Its entry cut, the file was never written over.
        folder.write("app/other.txt", fault == EntryCut ? "other original" : "installed");
        const std::string created = folder.write("app/new.exe", "MZ");
        const std::string runLog =
            writeActionLog(folder, "tmp/kxi0.tmp", runBackup,
                           {record(RecordFile, {"OVER", target.c_str()}), record(RecordFile, {"OVER", other.c_str()}),
                            record(RecordFile, {"CREATE", created.c_str()})});

        UninstallInstaller installer;
        installer.script("<Installation/>");
        installer.setWrittenInstallation(runLog.c_str(), runBackup.c_str());
        RecordingUI ui;
        const int32_t result = installer.revertInstallation(&ui);

        if (damaged) {
            EXPECT_NE(result, 0);
            const std::string cause =
                "The backup file " + runBackup + " is damaged: the entry at offset 39 has a bad name length";
            EXPECT_TRUE(installer.sink.has(cause));
            EXPECT_EQ(ui.logLines(), std::vector<std::string>{cause});
            EXPECT_EQ(ScratchFolder::read(target), "installed");
            EXPECT_TRUE(ScratchFolder::exists(created));
            EXPECT_EQ(ScratchFolder::read(runBackup), bytes);
            EXPECT_TRUE(ScratchFolder::exists(runLog));
        } else {
            EXPECT_TRUE(installer.sink.has("Uninstalling current installation (Revert)"));
            EXPECT_EQ(ScratchFolder::read(target), original);
            EXPECT_FALSE(ScratchFolder::exists(created));
            // Every file that the backup holds is back: the revert is whole.
            EXPECT_EQ(ScratchFolder::read(other), "other original");
            EXPECT_EQ(result, 0) << installer.sink.text();
            EXPECT_FALSE(installer.sink.has("FAILED to restore")) << installer.sink.text();
            EXPECT_FALSE(installer.sink.has("no backup put it back")) << installer.sink.text();
        }
    }
}

TEST(Revert, WithoutALogOfThisRunNothingIsUndoneAndTheResultIsNotZero)
{
    ScratchFolder folder{"revert-none"};
    std::string file = folder.write("app/file.txt", "stays");
    std::string log = writeActionLog(folder, "install.log", "", {record(RecordFile, {"CREATE", file.c_str()})});
    for (const std::string& written : {std::string(), folder.path("never-written.log")}) {
        UninstallInstaller installer;
        installer.script("<Installation><Uninstall><InstallLogFile>" + log +
                         "</InstallLogFile></Uninstall></Installation>");
        installer.setWrittenInstallation(written.c_str(), nullptr);
        EXPECT_NE(installer.revertInstallation(nullptr), 0);
        EXPECT_EQ(ScratchFolder::read(file), "stays");
    }
}

// A product uninstalled in this run with a backup: its folders in a dirs
// file, its files in a backup file.
struct Uninstalled {
    ScratchFolder folder{"revert-product"};
    Installer::IntegratedUninstallRecord record;
    std::string file;

    Uninstalled()
    {
        file = folder.path("old/bin/tool.dll");
        std::filesystem::create_directories(std::filesystem::u8path(folder.path("old/bin")));
        folder.write("old/bin/tool.dll", "old tool");
        std::string backup = folder.path("old.bak");
        writeBackup(backup, {{file, "old tool"}});
        BackupDirsFile dirs;
        std::string dirsPath = folder.path("old.dirs");
        EXPECT_TRUE(dirs.create(dirsPath.c_str()));
        dirs.add((folder.path("old/bin") + nativeSeparator()).c_str());
        dirs.add((folder.path("old/empty") + nativeSeparator()).c_str());
        EXPECT_EQ(dirs.close(), 0);
        std::filesystem::remove_all(std::filesystem::u8path(folder.path("old")));
        record.applicationName = "Old Product";
        record.backupPath = backup.c_str();
        record.dirsPath = dirsPath.c_str();
    }
};

TEST(Revert, TheUninstalledProductComesBackAndAFailedUnpackIsReported)
{
    Uninstalled product;
    Uninstalled broken;
    broken.record.dirsPath = "";
    ScratchFolder saved{"revert-saved"};
    std::string copy = saved.write("copy.bak", "saved backup");
    std::string original = saved.path("product.bak");

    UninstallInstaller installer;
    installer.detected(PreviousRegistered);
    installer.getIntegratedUninstalls().append(broken.record);
    installer.getIntegratedUninstalls().append(product.record);
    installer.getBackedUpFiles().append(StringPair(original.c_str(), copy.c_str()));

    EXPECT_EQ(installer.revertUninstallation(nullptr), 1);

    EXPECT_EQ(ScratchFolder::read(product.file), "old tool");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(product.folder.path("old/empty"))));
    EXPECT_FALSE(ScratchFolder::exists(broken.file));
    EXPECT_EQ(ScratchFolder::read(original), "saved backup");
    EXPECT_TRUE(installer.sink.has("Unpacking backup for application: \"Old Product\""));
}

TEST(Revert, UnpackingLeavesAFileTheUserChangedAndStillSucceeds)
{
    Uninstalled product;
    product.folder.write("old/bin/tool.dll", "changed by the user");
    UninstallInstaller installer;
    EXPECT_TRUE(installer.unpackApplicationBackup(nullptr, product.record));
    EXPECT_EQ(ScratchFolder::read(product.file), "changed by the user");

    Installer::IntegratedUninstallRecord missing = product.record;
    missing.dirsPath = product.folder.path("no.dirs").c_str();
    EXPECT_FALSE(installer.unpackApplicationBackup(nullptr, missing));
    EXPECT_TRUE(installer.sink.has("ERROR: Could not open backup dirs file (" + product.folder.path("no.dirs") + ")!"));
}

TEST(Revert, NothingDetectedMeansNothingToRevert)
{
    Uninstalled product;
    UninstallInstaller installer;
    installer.getIntegratedUninstalls().append(product.record);
    EXPECT_EQ(installer.revertUninstallation(nullptr), 0);
    EXPECT_FALSE(ScratchFolder::exists(product.file));
}

TEST(Revert, TheRevertFilesAreDeletedOnce)
{
    Uninstalled product;
    ScratchFolder saved{"revert-delete"};
    std::string copy = saved.write("copy.bak", "saved backup");
    std::string original = saved.write("product.bak", "the product's backup");
    UninstallInstaller installer;
    installer.getIntegratedUninstalls().append(product.record);
    installer.getBackedUpFiles().append(StringPair(original.c_str(), copy.c_str()));

    EXPECT_EQ(installer.deleteRevertData(), 0);
    EXPECT_FALSE(ScratchFolder::exists(product.record.backupPath.c_str()));
    EXPECT_FALSE(ScratchFolder::exists(product.record.dirsPath.c_str()));
    EXPECT_FALSE(ScratchFolder::exists(copy));
    EXPECT_EQ(ScratchFolder::read(original), "the product's backup");
    EXPECT_EQ(installer.getIntegratedUninstalls().count, 0);

    // A file made since under an old name is not touched by a second run.
    saved.write("copy.bak", "new");
    EXPECT_EQ(installer.deleteRevertData(), 0);
    EXPECT_EQ(ScratchFolder::read(copy), "new");
}

}  // namespace
