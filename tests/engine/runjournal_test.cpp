// The run journal: its text read back as written, the lines a reader passes
// over, the journal's name, the file written whole and read again, and the
// process identity that tells a run in progress from one that ended.
#include <gtest/gtest.h>

#include <string>

#include "engine/ProcessIdentity.h"
#include "engine/RunJournal.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Takes one filled journal through compose and parse, comparing the exact text and then the fields
// that come back, and feeds parse hand-written text to find where it refuses. The file test puts
// write and read around the same sample journal, inside a scratch folder. An empty error chain
// means success, and a failure is told by the chain's code. The process test stands apart: it
// judges identities of the kind a journal keeps as its owner.
RunJournal sampleJournal()
{
    RunJournal journal;
    journal.owner = {4242, 133000000000000000ull};
    journal.tempLog = "C:\\Temp\\kxi1.tmp";
    journal.tempBackup = "C:\\Temp\\kxi2.tmp";
    journal.finalLog = "D:\\App\\install.log";
    journal.finalBackup = "D:\\App\\backup.dat";
    journal.keptLog = "D:\\App\\install.log.1";
    return journal;
}

// A field that was never set compares as "" here, so the tests need no separate check for it.
std::string text(const RefString& value)
{
    return value.textOrEmpty();
}

TEST(RunJournal, ComposedTextReadsBackAsWritten)
{
    const RunJournal journal = sampleJournal();
    const RefString composed = RunJournalFile::compose(journal);
    // The whole text is compared, so the order of the lines, the tabs and the CR LF ends are all
    // fixed. Fields left unset, such as keptBackup and revert, get no line.
    EXPECT_EQ(text(composed),
              "Querl installer run journal\r\nPROCESS\t4242\t133000000000000000\r\nTEMPLOG\tC:\\Temp\\kxi1.tmp\r\n"
              "TEMPBACKUP\tC:\\Temp\\kxi2.tmp\r\nLOG\tD:\\App\\install.log\r\nBACKUP\tD:\\App\\backup.dat\r\n"
              "KEPTLOG\tD:\\App\\install.log.1\r\n");
    RunJournal back;
    ErrorChain error;
    ASSERT_TRUE(RunJournalFile::parse(&error, composed.c_str(), size_t(composed.length()), &back)->isEmpty());
    EXPECT_EQ(back.owner.id, 4242u);
    EXPECT_EQ(back.owner.started, 133000000000000000ull);
    EXPECT_EQ(text(back.tempLog), "C:\\Temp\\kxi1.tmp");
    EXPECT_EQ(text(back.finalBackup), "D:\\App\\backup.dat");
    EXPECT_EQ(text(back.keptLog), "D:\\App\\install.log.1");
    EXPECT_TRUE(back.keptBackup.isEmpty());
}

TEST(RunJournal, ARevertAndTheRunsOtherTemporaryFilesReadBack)
{
    RunJournal journal = sampleJournal();
    journal.revert = true;
    // Each entry gets a TEMPFILE line of its own, in the order of the list.
    journal.tempFiles = {RefString("D:\\App\\install.log.~4242-1.tmp"), RefString("D:\\App\\backup.dat.~4242-2.tmp")};
    const RefString composed = RunJournalFile::compose(journal);
    EXPECT_NE(text(composed).find("REVERT\t1\r\nTEMPFILE\tD:\\App\\install.log.~4242-1.tmp\r\n"
                                  "TEMPFILE\tD:\\App\\backup.dat.~4242-2.tmp\r\n"),
              std::string::npos)
        << text(composed);
    RunJournal back;
    ErrorChain error;
    ASSERT_TRUE(RunJournalFile::parse(&error, composed.c_str(), size_t(composed.length()), &back)->isEmpty());
    EXPECT_TRUE(back.revert);
    ASSERT_EQ(back.tempFiles.size(), 2u);
    // The second entry shows that a repeated TEMPFILE line is appended and does not replace the
    // one before.
    EXPECT_EQ(text(back.tempFiles[1]), "D:\\App\\backup.dat.~4242-2.tmp");
    // A journal of before: no revert, no other files.
    const RefString plain = RunJournalFile::compose(sampleJournal());
    // The same struct is passed again and still holds revert and two files from the parse above,
    // so the checks below also need parse to clear what an earlier journal left.
    ASSERT_TRUE(RunJournalFile::parse(&error, plain.c_str(), size_t(plain.length()), &back)->isEmpty());
    EXPECT_FALSE(back.revert);
    EXPECT_TRUE(back.tempFiles.empty());
}

TEST(RunJournal, DamagedAndUnknownLines)
{
    const std::string head = "Querl installer run journal\nPROCESS\t7\t9\n";
    // Here tempLog is what the struct holds after parse, refused or not. A journal without a
    // usable PROCESS line still leaves C:\t in it, so a caller must look at the result before
    // using any field. A process id of 0 is refused, and so is 99999999999, which does not fit in
    // 32 bits. TEMPONLY 1 lifts the need for a TEMPLOG line and keeps tempLog empty even when one
    // is there; TEMPONLY 0 does not.
    const struct {
        std::string input;
        bool accepted;
        const char* tempLog;
    } cases[] = {
        {head + "TEMPLOG\tC:\\t.tmp\n", true, "C:\\t.tmp"},              // LF alone ends a line too
        {head + "TEMPLOG\tC:\\t.tmp", true, "C:\\t.tmp"},                // a last line without its end
        {head + "LATER\tx\nTEMPLOG\tC:\\t.tmp\r\n", true, "C:\\t.tmp"},  // unknown lines passed over
        {head + "TEMPLOG\tC:\\a" + std::string(1, '\0') + "b\nTEMPLOG\tC:\\c\n", true, "C:\\c"},  // NUL: damaged
        {head + "TEMPLOG\tC:\\a\rb\n", false, ""},                        // a CR inside: damaged
        {head + "TEMPLOG\t" + std::string(5000, 'x') + "\n", false, ""},  // too long: damaged, not cut
        {head, false, ""},                                                // no temporary log
        {head + "TEMPONLY\t1\nTEMPFILE\tC:\\k.tmp\n", true, ""},          // temporary files only
        {head + "TEMPLOG\tC:\\t\nTEMPONLY\t1\n", true, ""},               // ... its records passed over
        {head + "TEMPONLY\t0\n", false, ""},
        {"Querl installer run journal\nTEMPLOG\tC:\\t\n", false, "C:\\t"},  // no process
        {"Querl installer run journal\nPROCESS\t0\t1\nTEMPLOG\tC:\\t\n", false, "C:\\t"},
        {"Querl installer run journal\nPROCESS\t99999999999\t1\nTEMPLOG\tC:\\t\n", false, "C:\\t"},
        {"another file\nPROCESS\t7\t9\nTEMPLOG\tC:\\t\n", false, ""},  // no header: nothing read
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Cut to 120 characters, or the case with 5000 x's would flood the output of a failure.
        SCOPED_TRACE(c.input.substr(0, 120));
        RunJournal journal;
        ErrorChain error;
        // The length is passed along with the data because one input has a NUL inside; taken as a
        // C string it would end there and the good TEMPLOG line after it would be lost.
        const bool accepted = RunJournalFile::parse(&error, c.input.data(), c.input.size(), &journal)->isEmpty();
        EXPECT_EQ(accepted, c.accepted);
        if (!accepted) {
            EXPECT_EQ(error.code(), RunJournalFile::JournalDamaged);
        }
        EXPECT_EQ(text(journal.tempLog), c.tempLog);
    }
}

TEST(RunJournal, NameOfTheProductsJournal)
{
    // A separator is added only where the folder lacks one, in the style the folder uses.
    // Characters unfit for a file name each become an underscore: A/B:C*? gives A_B_C__. For ".."
    // only the first dot is replaced, giving "_." before the extension. An empty folder or product
    // gives an empty path.
    const struct {
        const char* folder;
        const char* product;
        const char* path;
    } cases[] = {
        {"C:\\Common\\QuerlGroup\\", "Lantern Notes", "C:\\Common\\QuerlGroup\\Lantern Notes.journal"},
        {"C:\\Common\\QuerlGroup", "A/B:C*?", "C:\\Common\\QuerlGroup\\A_B_C__.journal"},
        {"/tmp/common", "..", "/tmp/common/_..journal"},
        {"C:\\x", "tab\there", "C:\\x\\tab_here.journal"},
        {"", "Lantern", ""},
        {"C:\\x", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        EXPECT_EQ(text(RunJournalFile::pathFor(c.folder, c.product)), c.path);
    }
}

TEST(RunJournal, FileIsWrittenWholeIntoANewFolderAndReadBack)
{
    ScratchFolder scratch("runjournal-test");
    const std::string path = scratch.path("QuerlGroup/Lantern.journal");
    ErrorChain error;
    // Starts at -1, which is neither of the expected counts, so a write that never sets it fails
    // the check.
    int32_t levels = -1;
    ASSERT_TRUE(RunJournalFile::write(&error, path.c_str(), sampleJournal(), &levels)->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    EXPECT_EQ(levels, 1);  // QuerlGroup
    // Writing over an existing journal succeeds, and the count is set anew: the folder is there by
    // now, so 0 levels were made.
    ASSERT_TRUE(RunJournalFile::write(&error, path.c_str(), sampleJournal(), &levels)->isEmpty());
    EXPECT_EQ(levels, 0);
    RunJournal back;
    ASSERT_TRUE(RunJournalFile::read(&error, path.c_str(), &back)->isEmpty());
    EXPECT_EQ(text(back.keptLog), "D:\\App\\install.log.1");

    scratch.write("QuerlGroup/Lantern.journal", "damaged");
    // Text without the header is damage, while a file that is not there is a read failure; the two
    // codes let a caller tell them apart.
    EXPECT_EQ(RunJournalFile::read(&error, path.c_str(), &back)->code(), RunJournalFile::JournalDamaged);
    EXPECT_EQ(RunJournalFile::read(&error, scratch.path("missing.journal").c_str(), &back)->code(),
              RunJournalFile::JournalReadFailed);
}

TEST(ProcessIdentity, ThisProcessIsAliveAnotherStartTimeIsNot)
{
    const ProcessIdentity self = currentProcessIdentity();
    EXPECT_NE(self.id, 0u);
    EXPECT_TRUE(isProcessAlive(self));
    ProcessIdentity reused = self;
    reused.started = self.started + 1;  // the same id given to a later process
    // For a start time of 0 the test claims nothing about how a reused id is judged.
    if (self.started != 0) {
        EXPECT_FALSE(isProcessAlive(reused));
    }
    // An identity that was never filled in must not count as a run in progress.
    EXPECT_FALSE(isProcessAlive(ProcessIdentity{}));
}

}  // namespace
