// Interrupted runs and earlier installations on real files: a run whose
// journal names a process that no longer runs is reverted from its
// temporary log and backup (a file it had half written comes back whole,
// the files it moved into place go and the earlier installation's come
// back), once; a journal of this very run is left alone; and an
// uninstallation undoes the newest run, then the earlier one its log names.
#include <gtest/gtest.h>

#include <string>

#include "engine/ProcessIdentity.h"
#include "foundation/FileReplace.h"
#include "engine/RunJournal.h"
#include "tests/engine/UninstallTestSupport.h"
#include "tests/support/RecordingUI.h"

namespace {

struct Product {
    ScratchFolder folder{"interrupted-run"};
    CommonFolderScope common{folder.path("common"), true};
    UninstallInstaller installer;
    std::string app = folder.path("app");
    std::string log = folder.path("app/install.log");
    std::string backup = folder.path("app/backup.dat");
    std::string journal;

    Product()
    {
        installer.script("<Desc><ProductDesc><Fullname>Harbour</Fullname></ProductDesc></Desc><Installation>"
                         "<Uninstall><InstallLogFile>" +
                         log + "</InstallLogFile><InstallBackupFile>" + backup +
                         "</InstallBackupFile></Uninstall></Installation>");
        journal = installer.runJournalPath().textOrEmpty();
    }
    std::string folderRecord(const std::string& relative) const
    {
        std::string path = folder.path(relative);
        if (path.back() != nativeSeparator()) path += nativeSeparator();
        return record(RecordDir, {"1", path.c_str()});
    }
};

TEST(InterruptedRun, ADeadRunIsRevertedFromItsJournalOnceAndTheEarlierInstallationComesBack)
{
    Product product;
    ASSERT_FALSE(product.journal.empty());
    const std::string config = product.folder.write("app/config.txt", "the user's settings");
    // The earlier installation's record, which the cut run had moved aside.
    product.folder.write("app/install.log", "the earlier log");
    product.folder.write("app/backup.dat", "the earlier backup");
    const auto before = snapshot(product.app);
    std::filesystem::rename(std::filesystem::u8path(product.log), std::filesystem::u8path(product.log + ".1"));
    std::filesystem::rename(std::filesystem::u8path(product.backup), std::filesystem::u8path(product.backup + ".1"));

    // The cut run: its backup saved the settings, then it began to write
    // them (half the new content), created a folder with a file, and put its
    // own log in place.
    const std::string tempLog = product.folder.path("tmp/kxi1.tmp");
    const std::string tempBackup = product.folder.path("tmp/kxi2.tmp");
    std::filesystem::create_directories(std::filesystem::u8path(product.folder.path("tmp")));
    writeBackup(tempBackup, {{config, "the product's settings"}});
    product.folder.write("app/config.txt", "the prod");
    const std::string created = product.folder.write("app/plugins/a.dll", "MZ");
    writeActionLog(product.folder, "tmp/kxi1.tmp", product.backup,
                   {record(RecordFile, {"OVER", config.c_str()}), product.folderRecord("app/plugins"),
                    record(RecordFile, {"CREATE", created.c_str()})});
    product.folder.write("app/install.log", "the cut run's log");

    RunJournal journal;
    journal.owner = currentProcessIdentity();
    journal.owner.started += 1;  // another process of the same id, long gone
    journal.tempLog = tempLog.c_str();
    journal.tempBackup = tempBackup.c_str();
    journal.finalLog = product.log.c_str();
    journal.finalBackup = product.backup.c_str();
    journal.keptLog = (product.log + ".1").c_str();
    journal.keptBackup = (product.backup + ".1").c_str();
    ErrorChain error;
    ASSERT_TRUE(RunJournalFile::write(&error, product.journal.c_str(), journal)->isEmpty());

    RecordingUI ui;
    EXPECT_EQ(product.installer.recoverInterruptedRun(&ui), 1);
    EXPECT_EQ(snapshot(product.app), before);
    EXPECT_EQ(ScratchFolder::read(config), "the user's settings");
    EXPECT_FALSE(ScratchFolder::exists(product.journal));
    EXPECT_FALSE(ScratchFolder::exists(tempLog));
    EXPECT_FALSE(ScratchFolder::exists(tempBackup));
    EXPECT_TRUE(product.installer.sink.has("Reverting an interrupted installation of Harbour"));
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Reverting an interrupted installation of Harbour"});
    EXPECT_TRUE(product.installer.getErrorList()->count() == 0);

    EXPECT_EQ(product.installer.recoverInterruptedRun(&ui), 0);
}

// Cut short once its records were in place (before its registration, or
// while it reverted itself): reverted from them; then they go with the
// run's other temporary files, and the earlier installation's come back.
TEST(InterruptedRun, ARunCutShortWithItsRecordsInPlaceIsRevertedFromThem)
{
    for (const bool reverting : {false, true}) {
        SCOPED_TRACE(reverting ? "while it reverted itself" : "before its registration");
        Product product;
        const std::string config = product.folder.write("app/config.txt", "the user's settings");
        product.folder.write("app/install.log", "the earlier log");
        product.folder.write("app/backup.dat", "the earlier backup");
        const auto before = snapshot(product.app);
        std::filesystem::rename(std::filesystem::u8path(product.log), std::filesystem::u8path(product.log + ".1"));
        std::filesystem::rename(std::filesystem::u8path(product.backup),
                                std::filesystem::u8path(product.backup + ".1"));

        writeBackup(product.backup, {{config, "the product's settings"}});
        product.folder.write("app/config.txt", "the product's settings");
        const std::string created = product.folder.write("app/plugins/a.dll", "MZ");
        writeActionLog(product.folder, "app/install.log", product.backup,
                       {record(RecordFile, {"OVER", config.c_str()}), product.folderRecord("app/plugins"),
                        record(RecordFile, {"CREATE", created.c_str()})});
        const std::string leftover = product.folder.write("app/install.log.~77-1.tmp", "half a copy");

        RunJournal journal;
        journal.owner = currentProcessIdentity();
        journal.owner.started += 1;
        journal.tempLog = product.log.c_str();
        journal.tempBackup = product.backup.c_str();
        journal.keptLog = (product.log + ".1").c_str();
        journal.keptBackup = (product.backup + ".1").c_str();
        journal.revert = reverting;
        journal.tempFiles.emplace_back(leftover.c_str());
        ErrorChain error;
        ASSERT_TRUE(RunJournalFile::write(&error, product.journal.c_str(), journal)->isEmpty());

        EXPECT_EQ(product.installer.recoverInterruptedRun(nullptr), 1);
        EXPECT_EQ(snapshot(product.app), before);
        EXPECT_EQ(ScratchFolder::read(product.log), "the earlier log");
        EXPECT_EQ(ScratchFolder::read(config), "the user's settings");
        EXPECT_FALSE(ScratchFolder::exists(product.journal));
        // The journal's folder held nothing else.
        EXPECT_FALSE(ScratchFolder::exists(std::filesystem::u8path(product.journal).parent_path().u8string()));
    }
}

TEST(InterruptedRun, TheJournalOfTheRunningProcessIsLeftAlone)
{
    Product product;
    RunJournal journal;
    journal.owner = currentProcessIdentity();
    journal.tempLog = product.folder.path("tmp/kxi1.tmp").c_str();
    ErrorChain error;
    ASSERT_TRUE(RunJournalFile::write(&error, product.journal.c_str(), journal)->isEmpty());
    EXPECT_EQ(product.installer.recoverInterruptedRun(nullptr), 0);
    EXPECT_TRUE(ScratchFolder::exists(product.journal));
}

TEST(EarlierInstallation, UninstallationUndoesTheNewestRunThenTheEarlierOne)
{
    Product product;
    const std::string notes = product.folder.write("notes.txt", "the user's notes");
    const auto before = snapshot(product.folder.path());

    // The first run created the folder and its files and overwrote the
    // notes; the second overwrote the settings and kept the first's log.
    const std::string config = product.folder.write("app/config.txt", "first settings");
    const std::string program = product.folder.write("app/program.exe", "MZ");
    const std::string keptLog = product.log + ".1";
    const std::string keptBackup = product.backup + ".1";
    writeBackup(keptBackup, {{notes, "first notes"}});
    product.folder.write("notes.txt", "first notes");
    writeActionLog(product.folder, "app/install.log.1", product.backup,
                   {product.folderRecord("app"), record(RecordFile, {"CREATE", config.c_str()}),
                    record(RecordFile, {"CREATE", program.c_str()}), record(RecordFile, {"OVER", notes.c_str()})});
    writeBackup(product.backup, {{config, "second settings"}});
    product.folder.write("app/config.txt", "second settings");
    writeActionLog(product.folder, "app/install.log", product.backup,
                   {record(RecordEarlier, {keptLog.c_str(), keptBackup.c_str()}),
                    record(RecordFile, {"OVER", config.c_str()}), record(RecordFile, {"CREATE", program.c_str()}),
                    record(RecordFile, {"OVER", notes.c_str()})});

    product.installer.parse(product.log);
    RecordingUI ui;
    EXPECT_EQ(product.installer.uninstall(&ui, false), 0) << ::testing::PrintToString(product.installer.errorLines());
    EXPECT_EQ(snapshot(product.folder.path()), before);
    EXPECT_EQ(ScratchFolder::read(notes), "the user's notes");
}

// The journal watches of a host and of an installation it embeds: the one
// set first may stop first; a stopped watch is never put back as the
// process's watch.
struct WatchingInstaller : UninstallInstaller {
    void startWatch() { runJournal.journalWatch.start(this); }
    void stopWatch() { runJournal.journalWatch.stop(); }
};

TEST(InterruptedRun, AJournalWatchStoppedBeneathAnotherIsNeverPutBack)
{
    TemporaryFileWatch* const before = FileReplacement::setWatch(nullptr);
    {
        WatchingInstaller first;
        WatchingInstaller second;
        first.startWatch();
        second.startWatch();
        first.stopWatch();
        second.stopWatch();
        EXPECT_EQ(FileReplacement::setWatch(nullptr), nullptr);
        // In the usual order as well.
        first.startWatch();
        second.startWatch();
        second.stopWatch();
        first.stopWatch();
        EXPECT_EQ(FileReplacement::setWatch(nullptr), nullptr);
    }
    FileReplacement::setWatch(before);
}

}  // namespace
