// The installation procedure: files out of a real payload into a scratch
// folder (Windows paths, so under Wine), their action-log records and backups, the action steps' failure
// summary, and the action log and backup file put in place.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/BackupFile.h"
#include "engine/FileActionCalls.h"
#include "engine/FileSets.h"
#include "engine/Installer.h"
#include "engine/LargeFileWrites.h"
#include "engine/RegistryOperations.h"
#include "engine/SharedFileCounts.h"
#include "foundation/PStream.h"
#include "tests/payload/ArchiveBuilder.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

using namespace ArchiveBuilder;

namespace {

const int64_t ImageSize = 1024;

// A platform whose action steps are scripted: steps[step] is its result.
class StepPlatform : public ScriptedPlatform {
public:
    std::map<int32_t, int32_t> steps;
    std::vector<int32_t> stepsRun;
    // Set to make the second temporary file (the backup) one that cannot be
    // written.
    bool backupUnwritable = false;

    // Gives record a the payload entry of record b and b that of a.
    void swapAliases(int32_t a, int32_t b) { std::swap(fileCopy.files[a].alias, fileCopy.files[b].alias); }

    int32_t createTempFile(char* buffer, int32_t size) override
    {
        if (backupUnwritable && ++temps == 2) {
            boundedStrCopy(buffer, (tempFolder().path() + "/no/such/folder/backup.tmp").c_str(), size);
            return 0;
        }
        return ScriptedPlatform::createTempFile(buffer, size);
    }

protected:
    int32_t runInstallStep(int32_t step, InstallerUI*) override
    {
        stepsRun.push_back(step);
        auto found = steps.find(step);
        return found == steps.end() ? 0 : found->second;
    }

private:
    int temps = 0;
};

struct Installation {
    ScratchFolder folder{"install-test"};
    StepPlatform installer;
    CapturingLog log;
    RecordingUI ui;
    FixedStringList errors;

    // The run's journal stays until the run ends (or is registered); one
    // that a failed run keeps for the next start goes with the test.
    ~Installation()
    {
        installer.deleteRevertData();
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(installer.runJournalPath().textOrEmpty()), ignored);
    }

    // files: (FN text and attributes, payload alias, content).
    void prepare(const std::string& fileEntries, const std::vector<Entry>& entries,
                 const std::string& extraDefinitions = "")
    {
        const std::string xml =
            "<QuerlGroupInstallation><ProductDesc><Fullname>Harbour</Fullname></ProductDesc>"
            "<Installation><Uninstall><InstallLogFile>[DIR]\\app\\install.log</InstallLogFile>"
            "<InstallBackupFile>[DIR]\\app\\backup.dat</InstallBackupFile>"
            "<UninstallXmlFile>[DIR]\\app\\install.xml</UninstallXmlFile></Uninstall>"
            "<GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings></Installation>"
            "<InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError></InstallerControlVariables>"
            "<DefValues><Value Name=\"DIR\" DataType=\"value\">" +
            folder.path() + "</Value><Value Name=\"WHO\" DataType=\"value\">world</Value>" + extraDefinitions +
            "</DefValues><FileSet Name=\"Main\">" + fileEntries +
            "</FileSet><Dialogs><Welcome/></Dialogs></QuerlGroupInstallation>";
        std::vector<Entry> head = entries;
        head.insert(head.begin(), fileEntry("install.xml", xml));
        PayloadParts parts;
        parts.headBlob = plainBlob(head);
        parts.headCount = static_cast<uint32_t>(head.size());
        const std::string path = folder.write("product.exe", noiseBytes(ImageSize, 3) + payload(parts));
        installer.setLog(&log, 4);
        installer.setErrorList(&errors);
        ErrorChain error;
        ASSERT_TRUE(installer.init(&error, path.c_str(), ImageSize, InitMakeBackups)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        ASSERT_EQ(installer.loadInstallationScript(&ui), 0);
    }
    std::string app(const std::string& name = "") const
    {
        return folder.path() + (name.empty() ? "\\app" : "\\app\\" + name);
    }
    std::string actionLog() const { return ScratchFolder::read(app("install.log")); }
    bool hasLine(const std::string& line) const
    {
        for (const std::string& l : ui.logLines())
            if (l == line) return true;
        return false;
    }
    // A line that begins with the text, and the cause it gives after it.
    bool hasLineWithCause(const std::string& line) const
    {
        for (const std::string& l : ui.logLines())
            if (l.compare(0, line.size() + 2, line + ": ") == 0 && l.size() > line.size() + 2) return true;
        return false;
    }
};

std::string logPath(const Installation& i, const std::string& name)
{
    return i.folder.path() + "\\app\\" + name;
}

// Counts the folder checks and the one-step creations that the copy step
// asks for, passing them to the system's own calls (or failing creations).
int folderChecks = 0;
int creations = 0;
bool creationsFail = false;
int countedCreateDirectories(const char* directory, int32_t* levels)
{
    ++folderChecks;
    return systemFileActionCalls().createDirectories(directory, levels);
}
FILE* countedCreateNewFile(const char* path)
{
    ++creations;
    return creationsFail ? nullptr : systemFileActionCalls().createNewFile(path);
}

struct CallsReplaced {
    explicit CallsReplaced(const FileActionCalls* calls) { setFileActionCalls(calls); }
    ~CallsReplaced() { setFileActionCalls(nullptr); }
};

}  // namespace

TEST(InstallationProcedure, FreshInstallWritesFilesRecordsAndTheLogInPlace)
{
    Installation i;
    // The entries run last first: one.txt makes three levels of folders.
    i.prepare("<FN>nowhere.txt</FN><FN Dest=\"[DIR]\\app\">two.txt</FN>"
              "<FN Dest=\"[DIR]\\app\\bin\\x\">one.txt</FN>",
              {fileEntry("one.txt", "first"), fileEntry("two.txt", "second"), fileEntry("nowhere.txt", "x")});
    ASSERT_EQ(i.installer.install(&i.ui), 0) << i.log.text();
    EXPECT_EQ(ScratchFolder::read(i.app("bin\\x\\one.txt")), "first");
    EXPECT_EQ(ScratchFolder::read(i.app("two.txt")), "second");

    const std::string log = i.actionLog();
    // The header, then the records (the file entries run last first).
    EXPECT_EQ(log.find(logPath(i, "install.xml") + "\r\n" + logPath(i, "backup.dat") + "\r\n"), 0u) << log;
    const std::string base = i.folder.path() + "\\app\\";
    // Each new file's record precedes the file (NEW), and says what became
    // of it once it is there.
    EXPECT_NE(log.find("DIR\t3\t" + base + "bin\\x\\\r\nFILE\tNEW\t" + base + "bin\\x\\one.txt\r\nFILE\tCREATE\t" +
                       base + "bin\\x\\one.txt\r\nFILE\tNEW\t" + base + "two.txt\r\nFILE\tCREATE\t" + base +
                       "two.txt\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(i.hasLine("Create " + base + "bin\\x\\one.txt"));
    EXPECT_EQ(i.ui.callsOf("setStatusText(The installation was successful.)").size(), 1u);
    EXPECT_EQ(i.installer.stepsRun, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // The backup file is in place too, and no temporary file is left.
    EXPECT_TRUE(BackupFile::isBackupFile(i.app("backup.dat").c_str()));
    EXPECT_EQ(ScratchFolder::read(i.installer.tempFolder().path("kxi1.tmp")), "");
    EXPECT_STREQ(i.installer.getWrittenActionLog().textOrEmpty(), logPath(i, "install.log").c_str());
}

TEST(InstallationProcedure, ContentUnpackedAheadServesOnlyTheRecordsItWasStartedFor)
{
    const std::string entries = "<FN Dest=\"[DIR]\\app\">a.txt</FN><FN Dest=\"[DIR]\\app\">b.txt</FN>";
    const std::vector<Entry> contents = {fileEntry("a.txt", "alpha"), fileEntry("b.txt", "bravo")};

    // Started ahead (twice: once counts) for the records the copy has.
    Installation ahead;
    ahead.prepare(entries, contents);
    ahead.installer.prepareContent();
    ahead.installer.prepareContent();
    ASSERT_EQ(ahead.installer.install(&ahead.ui), 0) << ahead.log.text();
    EXPECT_EQ(ScratchFolder::read(ahead.app("a.txt")), "alpha");
    EXPECT_EQ(ScratchFolder::read(ahead.app("b.txt")), "bravo");

    // The records changed once it had started (each now names the other's
    // entry, of the same size): what was unpacked for them is not used.
    Installation changed;
    changed.prepare(entries, contents);
    changed.installer.prepareContent();
    changed.installer.swapAliases(0, 1);
    ASSERT_EQ(changed.installer.install(&changed.ui), 0) << changed.log.text();
    EXPECT_EQ(ScratchFolder::read(changed.app("a.txt")), "bravo");
    EXPECT_EQ(ScratchFolder::read(changed.app("b.txt")), "alpha");

    // Never used: the installer ends its workers when it goes.
    Installation unused;
    unused.prepare(entries, contents);
    unused.installer.prepareContent();
}

TEST(InstallationProcedure, ExistingFilesAreBackedUpOverwrittenOrLeftAlone)
{
    Installation i;
    i.folder.write("app\\changed.txt", "old content");
    i.folder.write("app\\same.txt", "same");
    i.folder.write("app\\plain.txt", "old plain");
    i.prepare("<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">changed.txt</FN>"
              "<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">same.txt</FN>"
              "<FN Dest=\"[DIR]\\app\">plain.txt</FN>"
              "<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">fresh.txt</FN>",
              {fileEntry("changed.txt", "new content"), fileEntry("same.txt", "same"),
               fileEntry("plain.txt", "new plain"), fileEntry("fresh.txt", "fresh")});
    ASSERT_EQ(i.installer.install(&i.ui), 0) << i.log.text();
    EXPECT_EQ(ScratchFolder::read(i.app("changed.txt")), "new content");
    EXPECT_EQ(ScratchFolder::read(i.app("plain.txt")), "new plain");
    const std::string base = i.folder.path() + "\\app\\";
    EXPECT_TRUE(i.hasLine("Back up " + base + "changed.txt"));
    EXPECT_TRUE(i.hasLine("Overwrite " + base + "changed.txt"));
    EXPECT_TRUE(i.hasLine("Overwrite " + base + "plain.txt"));
    // An identical file is neither backed up nor rewritten, but still listed.
    EXPECT_TRUE(i.hasLine("Create " + base + "same.txt"));
    EXPECT_FALSE(i.hasLine("Back up " + base + "same.txt"));
    const std::string log = i.actionLog();
    EXPECT_NE(log.find("FILE\tOVER\t" + base + "same.txt"), std::string::npos);
    EXPECT_NE(log.find("FILE\tCREATE\t" + base + "plain.txt"), std::string::npos);
    // A new file is the installation's own even with BackupExisting: the
    // uninstallation removes it.
    EXPECT_NE(log.find("FILE\tCREATE\t" + base + "fresh.txt"), std::string::npos);

    // The backup gives the old content back.
    BackupFile backup;
    ASSERT_EQ(backup.openForRead(i.app("backup.dat").c_str()), 0);
    EXPECT_EQ(backup.restoreAll(nullptr, nullptr), 0);
    EXPECT_EQ(ScratchFolder::read(i.app("changed.txt")), "old content");
}

TEST(InstallationProcedure, AFileWhoseBackupFailedIsNotOverwritten)
{
    Installation i;
    i.installer.backupUnwritable = true;
    i.folder.write("app\\keep.txt", "precious");
    i.prepare("<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">keep.txt</FN><FN Dest=\"[DIR]\\app\">new.txt</FN>",
              {fileEntry("keep.txt", "replacement"), fileEntry("new.txt", "n")});
    EXPECT_EQ(i.installer.install(&i.ui), -1);
    EXPECT_EQ(ScratchFolder::read(i.app("keep.txt")), "precious");
    EXPECT_EQ(ScratchFolder::read(i.app("new.txt")), "n");
    const std::string path = i.folder.path() + "\\app\\keep.txt";
    EXPECT_TRUE(i.hasLine("FAILED to Overwrite " + path));
    EXPECT_EQ(i.actionLog().find("FILE\tOVER\t" + path), std::string::npos);
    ASSERT_GE(i.errors.count(), 1);
    EXPECT_EQ(std::string(i.errors.text(0)).rfind("FAILED to back up " + path + ": ", 0), 0u) << i.errors.text(0);
}

TEST(InstallationProcedure, MissingEntriesConditionsAndExpansion)
{
    Installation i;
    std::string body(8186, 'a');
    i.prepare("<FN Dest=\"[DIR]\\app\" OkIfMissing=\"1\">quiet.txt</FN>"
              "<FN Dest=\"[DIR]\\app\" Condition=\"1 == 2\">skipped.txt</FN>"
              "<FN Dest=\"[DIR]\\app\" ExpandVarsInFile=\"1\">small.txt</FN>"
              "<FN Dest=\"[DIR]\\app\" ExpandVarsInFile=\"1\">limit.txt</FN>"
              "<FN Dest=\"[DIR]\\app\" ExpandVarsInFile=\"1\">zeros.txt</FN>",
              {fileEntry("skipped.txt", "s"), fileEntry("small.txt", body + "[WHO]"),
               fileEntry("limit.txt", body + "[WHO]" + "b"), fileEntry("zeros.txt", std::string("[WHO]\0[WHO]", 11))});
    EXPECT_EQ(i.installer.install(&i.ui), 0) << i.log.text();
    // 8191 bytes are expanded, 8192 are not; NUL bytes are kept.
    EXPECT_EQ(ScratchFolder::read(i.app("small.txt")), body + "world");
    EXPECT_EQ(ScratchFolder::read(i.app("limit.txt")), body + "[WHO]b");
    EXPECT_EQ(ScratchFolder::read(i.app("zeros.txt")), std::string("world\0world", 11));
    EXPECT_EQ(ScratchFolder::read(i.app("skipped.txt")), "");
    EXPECT_EQ(i.actionLog().find("quiet.txt"), std::string::npos);
    for (const std::string& line : i.ui.logLines()) EXPECT_EQ(line.find("quiet.txt"), std::string::npos) << line;

    Installation missing;
    missing.prepare("<FN Dest=\"[DIR]\\app\">gone.txt</FN><FN Dest=\"[DIR]\\app\">here.txt</FN>",
                    {fileEntry("here.txt", "h")});
    EXPECT_EQ(missing.installer.install(&missing.ui), -1);
    EXPECT_TRUE(missing.log.has("ERROR: File missing from the compressed cabinet! (alias: gone.txt"));
    EXPECT_EQ(ScratchFolder::read(missing.app("here.txt")), "h");
}

TEST(InstallationProcedure, FailedStepsAreSummarisedUnlessIgnored)
{
    Installation i;
    i.installer.steps = {{1, 1}, {4, 1}};
    i.prepare("", {});
    EXPECT_EQ(i.installer.install(&i.ui), -1);
    EXPECT_TRUE(i.log.has("error=0, additionalErrors=18"));
    EXPECT_TRUE(i.log.has("ERROR: Encountered an error during Updating .ini files"));
    EXPECT_TRUE(i.hasLine("Encountered errors during installation:"));
    EXPECT_TRUE(i.hasLine("Error during: Updating .ini files"));
    EXPECT_TRUE(i.hasLine("Error during: Updating Firewall"));
    char value[8] = "";
    i.installer.getVariableManager()->getValue("INSTALL_ERROR", value, sizeof value);
    EXPECT_STREQ(value, "1");
    EXPECT_EQ(i.ui.callsOf("setStatusText(There were errors during the installation.)").size(), 1u);

    Installation ignored;
    ignored.ui.ignoreErrors = true;
    ignored.installer.steps = {{2, 1}};
    ignored.prepare("", {});
    EXPECT_EQ(ignored.installer.install(&ignored.ui), -1);
    EXPECT_TRUE(ignored.log.has("There were errors but UI was set to ignore errors"));
    EXPECT_FALSE(ignored.hasLine("Encountered errors during installation:"));
    ignored.installer.getVariableManager()->getValue("INSTALL_ERROR", value, sizeof value);
    EXPECT_STREQ(value, "");
}

TEST(InstallationProcedure, NoTemporaryFileOrUnplaceableLogFailsWithoutLosingTheRecord)
{
    Installation none;
    none.prepare("<FN Dest=\"[DIR]\\app\">a.txt</FN>", {fileEntry("a.txt", "a")});
    none.installer.tempFilesFail = true;
    EXPECT_EQ(none.installer.install(&none.ui), -1);
    EXPECT_TRUE(none.log.has("ERROR: Obtaining temp filename for install temp log!"));
    EXPECT_EQ(ScratchFolder::read(none.app("a.txt")), "");

    // A file stands where the log's folder must be: the log cannot be put
    // in place, so the temporary log stays and the result is a failure.
    Installation blocked;
    blocked.folder.write("app", "a file, not a folder");
    blocked.prepare("<FN Dest=\"[DIR]\\other\">b.txt</FN>", {fileEntry("b.txt", "b")});
    EXPECT_EQ(blocked.installer.install(&blocked.ui), -1);
    EXPECT_TRUE(blocked.log.has("ERROR: Could not put the action log in place"));
    const std::string kept = blocked.installer.getWrittenActionLog().textOrEmpty();
    ASSERT_FALSE(kept.empty());
    EXPECT_NE(ScratchFolder::read(kept).find("FILE\tCREATE\t" + blocked.folder.path() + "\\other\\b.txt"),
              std::string::npos);
}

TEST(InstallationProcedure, NewAndExistingTargetsAreToldApartWhicheverWayTheFileIsOpened)
{
    // The one-step creation of a new file, a table without it, and one whose
    // creation always fails (the name then looked at first): the same outcome.
    struct Case {
        const char* name;
        bool withCreation;
        bool fails;
    };
    const Case cases[] = {{"one-step creation", true, false},
                          {"no one-step creation", false, false},
                          {"failing one-step creation", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileActionCalls calls = systemFileActionCalls();
        calls.createDirectories = countedCreateDirectories;
        calls.createNewFile = c.withCreation ? countedCreateNewFile : nullptr;
        CallsReplaced replaced(&calls);
        folderChecks = creations = 0;
        creationsFail = c.fails;

        Installation i;
        i.folder.write("app\\old.txt", "old content");
        i.folder.write("app\\same.txt", "same");
        i.prepare("<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">old.txt</FN>"
                  "<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">same.txt</FN>"
                  "<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">new.txt</FN>"
                  "<FN Dest=\"[DIR]\\app\\sub\">b.txt</FN><FN Dest=\"[DIR]\\app\\sub\">c.txt</FN>",
                  {fileEntry("old.txt", "new content"), fileEntry("same.txt", "same"), fileEntry("new.txt", "n"),
                   fileEntry("b.txt", "b"), fileEntry("c.txt", "c")});
        ASSERT_EQ(i.installer.install(&i.ui), 0) << i.log.text();
        const std::string base = i.folder.path() + "\\app\\";
        EXPECT_EQ(ScratchFolder::read(i.app("old.txt")), "new content");
        EXPECT_EQ(ScratchFolder::read(i.app("new.txt")), "n");
        EXPECT_EQ(ScratchFolder::read(i.app("sub\\b.txt")), "b");
        EXPECT_EQ(ScratchFolder::read(i.app("sub\\c.txt")), "c");
        EXPECT_TRUE(i.hasLine("Back up " + base + "old.txt"));
        EXPECT_TRUE(i.hasLine("Overwrite " + base + "old.txt"));
        EXPECT_FALSE(i.hasLine("Back up " + base + "same.txt"));
        EXPECT_TRUE(i.hasLine("Create " + base + "same.txt"));
        EXPECT_TRUE(i.hasLine("Create " + base + "new.txt"));
        const std::string log = i.actionLog();
        EXPECT_NE(log.find("FILE\tOVER\t" + base + "old.txt"), std::string::npos) << log;
        EXPECT_NE(log.find("FILE\tOVER\t" + base + "same.txt"), std::string::npos) << log;
        EXPECT_NE(log.find("FILE\tCREATE\t" + base + "new.txt"), std::string::npos) << log;
        // The new folder is recorded once, and each folder is checked once
        // for the files that follow each other in it.
        EXPECT_NE(log.find("DIR\t1\t" + base + "sub\\\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("\nDIR\t", log.find("\nDIR\t") + 1), std::string::npos) << log;
        // Each destination folder is made before the copy, then found again by it.
        EXPECT_EQ(folderChecks, 4);
        EXPECT_EQ(creations, c.withCreation ? 5 : 0);

        BackupFile backup;
        ASSERT_EQ(backup.openForRead(i.app("backup.dat").c_str()), 0);
        EXPECT_EQ(backup.restoreAll(nullptr, nullptr), 0);
        EXPECT_EQ(ScratchFolder::read(i.app("old.txt")), "old content");
        EXPECT_EQ(ScratchFolder::read(i.app("same.txt")), "same");
    }
}

namespace {

// A full disk as the copy meets it: the first open for writing of a file
// named fullName cuts it to a piece of other data and gives a stream that
// no write gets into.
std::string fullName;
bool diskFilled = false;
FILE* fillingOpenFile(const char* path, const char* mode)
{
    const std::string name = path;
    if (!diskFilled && strcmp(mode, "wb") == 0 && name.size() >= fullName.size() &&
        name.compare(name.size() - fullName.size(), fullName.size(), fullName) == 0) {
        diskFilled = true;
        FILE* piece = systemFileActionCalls().openFile(path, "wb");
        if (piece != nullptr) {
            fputs(std::string(4096, 'p').c_str(), piece);
            fclose(piece);
        }
        return systemFileActionCalls().openFile(path, "rb");
    }
    return systemFileActionCalls().openFile(path, mode);
}

// The read-back of a copy next to its target gives less than was written.
FILE* shortReadBack(const char* path, const char* mode)
{
    if (strcmp(mode, "rb") == 0 && strstr(path, ".~") != nullptr && strstr(path, ".tmp") != nullptr)
        return systemFileActionCalls().openFile((fullName).c_str(), "rb");
    return systemFileActionCalls().openFile(path, mode);
}

}  // namespace

TEST(InstallationProcedure, AFileWhoseWriteFailsIsPutBackFromItsBackupAtOnce)
{
    FileActionCalls calls = systemFileActionCalls();
    calls.openFile = fillingOpenFile;
    CallsReplaced replaced(&calls);
    fullName = "\\app\\big.txt";
    diskFilled = false;

    Installation i;
    i.folder.write("app\\big.txt", "USER ORIGINAL 0000");
    i.prepare("<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">big.txt</FN><FN Dest=\"[DIR]\\app\">new.txt</FN>",
              {fileEntry("big.txt", std::string(20000, 'b')), fileEntry("new.txt", "n")});
    EXPECT_EQ(i.installer.install(&i.ui), -1);
    EXPECT_TRUE(diskFilled);
    const std::string path = i.app("big.txt");
    EXPECT_EQ(ScratchFolder::read(path), "USER ORIGINAL 0000");
    EXPECT_TRUE(i.log.has("Put " + path + " back from its backup")) << i.log.text();
    EXPECT_TRUE(i.hasLineWithCause("FAILED to Overwrite " + path));
    // Recorded before it was cut: the revert leaves it to the backup.
    EXPECT_NE(i.actionLog().find("FILE\tOVER\t" + path), std::string::npos);

    EXPECT_EQ(i.installer.revertInstallation(&i.ui), 0) << i.log.text();
    EXPECT_EQ(ScratchFolder::read(path), "USER ORIGINAL 0000");
    EXPECT_FALSE(ScratchFolder::exists(i.app("new.txt")));
}

TEST(InstallationProcedure, ARecordThatDoesNotReadBackWholeNeverReplacesAnythingAndIsKept)
{
    Installation i;
    fullName = i.folder.write("empty.txt", "");
    i.folder.write("app\\notes.txt", "the user's notes");
    i.prepare("<FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">notes.txt</FN>",
              {fileEntry("notes.txt", "the product's notes")});
    {
        FileActionCalls calls = systemFileActionCalls();
        calls.openFile = shortReadBack;
        CallsReplaced replaced(&calls);
        EXPECT_EQ(i.installer.install(&i.ui), -1);
    }
    EXPECT_TRUE(i.log.has("ERROR: Could not put the action log in place")) << i.log.text();
    EXPECT_FALSE(ScratchFolder::exists(i.app("install.log")));
    // The temporary records stay, named by the journal, and the revert
    // reads them.
    const std::string kept = i.installer.getWrittenActionLog().textOrEmpty();
    ASSERT_FALSE(kept.empty());
    EXPECT_NE(ScratchFolder::read(kept).find("FILE\tOVER\t" + i.app("notes.txt")), std::string::npos);
    const std::string journal = ScratchFolder::read(i.installer.runJournalPath().textOrEmpty());
    EXPECT_NE(journal.find("TEMPLOG\t" + kept + "\r\n"), std::string::npos) << journal;
    EXPECT_EQ(i.installer.revertInstallation(&i.ui), 0) << i.log.text();
    EXPECT_EQ(ScratchFolder::read(i.app("notes.txt")), "the user's notes");
    EXPECT_FALSE(ScratchFolder::exists(i.installer.runJournalPath().textOrEmpty()));
}

TEST(InstallationProcedure, ASecondEntryForAFileWrittenAlreadyFailsAndTheFirstBackupStays)
{
    // The entries run last first: the last of each pair writes the file,
    // the first (another payload entry) comes second and fails.
    struct Case {
        const char* name;
        const char* secondText;
        const char* secondDest;
        const char* secondTarget;  // below the scratch folder
    };
    const Case cases[] = {
        {"the same name twice", "user.cfg", "[DIR]\\app", "\\app\\user.cfg"},
        {"another letter case", "USER.CFG", "[DIR]\\APP", "\\APP\\USER.CFG"},
        {"a \".\" and a \"..\" component", "user.cfg", "[DIR]\\app\\sub\\..\\.", "\\app\\sub\\..\\.\\user.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation i;
        i.folder.write("app\\user.cfg", "the user's settings");
        i.folder.write("app\\sub\\keep.txt", "k");
        i.prepare(std::string("<FN Dest=\"") + c.secondDest + "\" BackupExisting=\"1\" Alias=\"other.cfg\">" +
                      c.secondText + "</FN><FN Dest=\"[DIR]\\app\" BackupExisting=\"1\">user.cfg</FN>",
                  {fileEntry("user.cfg", "the product's settings"), fileEntry("other.cfg", "other settings")});
        EXPECT_EQ(i.installer.install(&i.ui), -1);
        EXPECT_EQ(ScratchFolder::read(i.app("user.cfg")), "the product's settings");
        const std::string failed = std::string("FAILED to install ") + c.secondText + " (Dest \"" + c.secondDest +
            "\"): another entry of this installation has written \"" + i.folder.path() + c.secondTarget + "\" already";
        EXPECT_TRUE(i.hasLine(failed)) << failed;
        bool listed = false;
        for (int32_t e = 0; e < i.errors.count(); ++e) listed = listed || failed == i.errors.text(e);
        EXPECT_TRUE(listed);
        // One record and one backup of the file: the user's.
        const std::string log = i.actionLog();
        EXPECT_EQ(log.find("FILE\tOVER\t"), log.rfind("FILE\tOVER\t")) << log;
        EXPECT_EQ(log.find("FILE\tCREATE\t"), std::string::npos) << log;
        EXPECT_EQ(i.installer.revertInstallation(&i.ui), 0) << i.log.text();
        EXPECT_EQ(ScratchFolder::read(i.app("user.cfg")), "the user's settings");
    }
}

namespace {

std::string sharedCount(const std::string& path)
{
    const int64_t count = SharedFileCounts::count(path.c_str());
    return count < 0 ? "<none>" : std::to_string(count);
}

void setSharedCount(const std::string& path, const char* hex)
{
    if (hex == nullptr)
        deleteRegistryValue(SharedFileCounts::Place, SharedFileCounts::Key, path.c_str());
    else
        setRegistryValue(SharedFileCounts::Place, SharedFileCounts::Key, "REG_DWORD", path.c_str(), hex, nullptr);
}

}  // namespace

TEST(InstallationProcedure, AFileFoundInPlaceAsTheProductHasItStaysAfterTheRevert)
{
    // Nothing counts it (the user's file, or an uncounting product's): it
    // is counted for its earlier use too and recorded so that no undo
    // deletes it. Another installation counts it: shared with it.
    struct Case {
        const char* name;
        const char* attributes;
        const char* countBefore;  // hex, or none
        const char* record;
        const char* countInstalled;
        const char* countReverted;
    };
    const Case cases[] = {
        {"uncounted", "", nullptr, "OVER", "2", "1"},
        {"uncounted, with BackupExisting", " BackupExisting=\"1\"", nullptr, "OVER", "2", "1"},
        {"counted by another installation", "", "1", "CREATE", "2", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation i;
        const std::string path = i.folder.write("app\\found.txt", "the same bytes");
        setSharedCount(path, c.countBefore);
        i.prepare(std::string("<FN Dest=\"[DIR]\\app\"") + c.attributes + ">found.txt</FN>",
                  {fileEntry("found.txt", "the same bytes")});
        EXPECT_EQ(i.installer.install(&i.ui), 0) << i.log.text();
        EXPECT_NE(i.actionLog().find(std::string("FILE\t") + c.record + "\t" + path + "\r\n"), std::string::npos)
            << i.actionLog();
        EXPECT_EQ(sharedCount(path), c.countInstalled);
        EXPECT_EQ(i.installer.revertInstallation(&i.ui), 0) << i.log.text();
        EXPECT_EQ(ScratchFolder::read(path), "the same bytes");
        EXPECT_EQ(sharedCount(path), c.countReverted);
        setSharedCount(path, nullptr);
    }
}

namespace {

// The count as the registry itself holds it (not through the counts' own
// reader and its held key): -1 for none.
int64_t countInRegistry(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedFileCounts::Key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return -1;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG read = RegQueryValueExA(key, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_DWORD ? static_cast<int64_t>(value) : -1;
}

}  // namespace

TEST(InstallationProcedure, EveryCountIsInTheRegistryWhenTheCopyAndTheRevertEnd)
{
    // Every file the copy wrote is counted once it ends, and the revert
    // takes each count away again (a file that another installation
    // counts keeps its other count and stays).
    Installation i;
    std::string fileEntries;
    std::vector<Entry> contents;
    for (int n = 0; n < 40; ++n) {
        const std::string name = "counted" + std::to_string(n) + ".txt";
        fileEntries += "<FN Dest=\"[DIR]\\app\">" + name + "</FN>";
        contents.push_back(fileEntry(name, "content " + std::to_string(n)));
    }
    // One of them is shared with another installation already.
    const std::string shared = i.folder.write("app\\counted7.txt", "the other product's");
    setSharedCount(shared, "1");
    i.prepare(fileEntries, contents);
    EXPECT_EQ(i.installer.install(&i.ui), 0) << i.log.text();
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const std::string path = i.app("counted" + std::to_string(n) + ".txt");
        EXPECT_EQ(countInRegistry(path), n == 7 ? 2 : 1);
    }
    EXPECT_EQ(i.installer.revertInstallation(&i.ui), 0) << i.log.text();
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const std::string path = i.app("counted" + std::to_string(n) + ".txt");
        EXPECT_EQ(countInRegistry(path), n == 7 ? 1 : -1);
        EXPECT_EQ(ScratchFolder::exists(path), n == 7);
    }
    setSharedCount(shared, nullptr);
}

namespace {

// A full disk as the action log meets it: the write of a DIR record fails,
// and so the console's every later write counts as failed.
PFileStream::WriteFunction realWrite = nullptr;
uint32_t failDirectoryRecords(void* handle, const void* bytes, int32_t n, int32_t* written)
{
    if (n >= 4 && memcmp(bytes, "DIR\t", 4) == 0) {
        *written = 0;
        return 112;  // ERROR_DISK_FULL
    }
    return realWrite(handle, bytes, n, written);
}

struct DirectoryRecordsFail {
    DirectoryRecordsFail() { realWrite = PFileStream::SetWriteFunction(failDirectoryRecords); }
    ~DirectoryRecordsFail() { PFileStream::SetWriteFunction(realWrite); }
};

}  // namespace

TEST(InstallationProcedure, AFolderWhoseRecordCannotBeWrittenIsRemovedAgainAndTheRunFails)
{
    Installation i;
    i.folder.write("app\\old.txt", "there before");
    i.prepare("<FN Dest=\"[DIR]\\app\\new\\deeper\">a.txt</FN><FN Dest=\"[DIR]\\app\">b.txt</FN>",
              {fileEntry("a.txt", "a"), fileEntry("b.txt", "b")});
    {
        DirectoryRecordsFail full;
        EXPECT_EQ(i.installer.install(&i.ui), -1);
    }
    EXPECT_FALSE(ScratchFolder::exists(i.app("new"))) << i.log.text();
    EXPECT_FALSE(ScratchFolder::exists(i.app("b.txt")));
    EXPECT_EQ(ScratchFolder::read(i.app("old.txt")), "there before");
    const std::string failed =
        "FAILED to create the folder \"" + i.app("new\\deeper\\") + "\" (for a.txt): the action log cannot record it";
    EXPECT_TRUE(i.hasLine(failed)) << failed;
    EXPECT_TRUE(i.log.has("ERROR: A destination folder cannot be made; nothing is installed"));
}

namespace {

// The one-step creation of a file named failName gives a stream that no
// write gets into, as a full disk does.
std::string failName;
FILE* unwritableCreateNewFile(const char* path)
{
    const std::string name = path;
    FILE* created = systemFileActionCalls().createNewFile(path);
    if (created == nullptr || failName.empty() || name.size() < failName.size() ||
        name.compare(name.size() - failName.size(), failName.size(), failName) != 0)
        return created;
    fclose(created);
    return systemFileActionCalls().openFile(path, "rb");
}

}  // namespace

TEST(InstallationProcedure, LargeNewFilesWrittenBesideTheCopyAreWholeAndAFailedOneFailsTheRun)
{
    // Large files are written on threads of their own while the copy goes
    // on: each is whole when the copy ends, reported and recorded as any
    // other; one whose write fails fails the run, which the revert undoes.
    struct Case {
        const char* what;
        const char* failing;
    } cases[] = {{"every write succeeds", ""}, {"the second large file cannot be written", "large1.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileActionCalls calls = systemFileActionCalls();
        calls.createNewFile = unwritableCreateNewFile;
        CallsReplaced replaced(&calls);
        failName = c.failing;

        Installation i;
        std::string fileEntries;
        std::vector<Entry> contents;
        std::vector<std::pair<std::string, std::string>> expected;
        for (int n = 0; n < 8; ++n) {
            const bool large = n % 2 == 0;
            const std::string name = (large ? "large" : "small") + std::to_string(n / 2) + ".bin";
            const size_t size = large ? static_cast<size_t>(LargeFileWrites::SmallestFile) + 1000 * n : 100 + n;
            fileEntries += "<FN Dest=\"[DIR]\\app\">" + name + "</FN>";
            contents.push_back(fileEntry(name, std::string(size, static_cast<char>('a' + n))));
            expected.emplace_back(name, contents.back().content);
        }
        i.prepare(fileEntries, contents);
        const bool failing = c.failing[0] != 0;
        const int64_t handedBefore = LargeFileWrites::filesHanded();
        EXPECT_EQ(i.installer.install(&i.ui), failing ? -1 : 0) << i.log.text();
        // At most three at once: the others are written beside them, or by
        // the copy itself.
        if (std::thread::hardware_concurrency() >= 2) {
            EXPECT_GE(LargeFileWrites::filesHanded() - handedBefore, 3);
        }
        const std::string log = i.actionLog();
        for (const auto& [name, content] : expected) {
            SCOPED_TRACE(name);
            const std::string path = i.app(name);
            EXPECT_NE(log.find("FILE\tNEW\t" + path + "\r\nFILE\tCREATE\t" + path + "\r\n"), std::string::npos) << log;
            if (name == c.failing) {
                EXPECT_TRUE(i.hasLineWithCause("FAILED to Create " + path));
                EXPECT_FALSE(i.hasLine("Create " + path));
                continue;
            }
            const std::vector<std::string> lines = i.ui.logLines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "Create " + path), 1);
            EXPECT_TRUE(ScratchFolder::read(path) == content);
        }
        if (!failing) continue;
        EXPECT_EQ(i.installer.revertInstallation(&i.ui), 0) << i.log.text();
        for (const auto& [name, content] : expected) EXPECT_FALSE(ScratchFolder::exists(i.app(name))) << name;
    }
    failName.clear();
}
