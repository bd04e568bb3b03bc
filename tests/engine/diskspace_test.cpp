// The disk-space evaluation: tracking files by their destination variable,
// the required bytes kept through change notifications, the grouping per
// volume and the free-space rows, with scripted volumes, and once against
// the real file system.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/DiskSpaceEvaluator.h"
#include "engine/Installer.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Scripted volumes: C: and D: exist (anything below a name holding
// "missing" does not), with fixed free space; Q: fails the free-space query.
struct FakeVolumes {
    // Holds each path handed to freeSpace, in call order and including queries that fail. It is
    // shared by all tests because the queries are plain functions without an object, so Evaluation
    // empties it at its start.
    static std::vector<std::string> asked;

    // Knows only the drives C, D and Q, in either letter case. The path is cut at the first
    // "\missing", so "D:\Docs\missing\later" gives "D:\Docs"; without that text find returns npos
    // and substr keeps the whole path.
    static RefString existingParent(const char* path)
    {
        std::string text(path);
        if (text.size() < 2 || text[1] != ':' || std::string("CDQcdq").find(text[0]) == std::string::npos)
            return RefString("");
        size_t missing = text.find("\\missing");
        return RefString(text.substr(0, missing).c_str());
    }
    static ErrorChain* freeSpace(ErrorChain* error, const char* path, uint64_t* bytes)
    {
        ErrorChain::reset(error);
        // Recorded before the drive is looked at, so a failing query on Q: is listed as well.
        asked.push_back(path);
        char drive = static_cast<char>(toupper(path[0]));
        if (drive == 'Q') return ErrorChain::make(error, "FakeVolumes::freeSpace", -1, "scripted failure");
        *bytes = drive == 'C' ? 5000000000ull : 1000ull;
        return error;
    }
};
std::vector<std::string> FakeVolumes::asked;

// Filled by position, so the two functions must stay in the order of the fields of
// DiskSpaceQueries. It lives at namespace scope, which keeps the pointer given to setQueries valid
// for a whole test.
const DiskSpaceQueries Fake = {FakeVolumes::existingParent, FakeVolumes::freeSpace};

struct Evaluation {
    ScriptedPlatform installer;
    CapturingLog log;
    // Bound to the evaluator that installer owns or hands out, so installer must stay declared
    // above it.
    DiskSpaceEvaluator& diskSpace;
    // The index that the next set gets. It mirrors the evaluator's numbering, which holds only
    // while every set is added through addSet.
    int32_t sets = 0;

    Evaluation() : diskSpace(*installer.getDiskSpaceEvaluator())
    {
        installer.setLog(&log, 4);
        diskSpace.setQueries(&Fake);
        FakeVolumes::asked.clear();
        // This becomes set 0, the one addFile uses by default, so it has to exist before a test
        // adds its files.
        addSet("");
    }
    ~Evaluation() { diskSpace.setQueries(nullptr); }

    // Stores the value and then sends the notification by hand. Tests that need only one of the
    // two call the variable manager or updateVariable directly.
    void set(const char* name, const char* value)
    {
        installer.getVariableManager()->setValue(name, value);
        diskSpace.updateVariable(nullptr, name, value);
    }
    int32_t addSet(const char* condition)
    {
        FileSetRecord set;
        memset(&set, 0, sizeof(set));
        strcpy(set.condition, condition);
        ErrorChain error;
        EXPECT_TRUE(diskSpace.addFileSetCondition(&error, set)->isEmpty());
        return sets++;
    }
    // Returns what addTrackedFile gives: the index of the variable's track, 0 for the first one
    // watched, or -1 when the file is not tracked.
    int32_t addFile(const char* destination, int32_t size, const char* condition = "", int32_t set = 0)
    {
        FileRecord file;
        memset(&file, 0, sizeof(file));
        strcpy(file.destination, destination);
        strcpy(file.condition, condition);
        file.size = size;
        file.fileSet = set;
        return diskSpace.addTrackedFile(file, set);
    }
    // The rows as "directory required free", or the error's newest message.
    std::vector<std::string> evaluate(const char* names)
    {
        DiskSpaceResultArray result;
        ErrorChain error;
        std::vector<std::string> rows;
        // The message comes ahead of any rows gathered before the failure, so a comparison with
        // the message alone also proves that there were no rows.
        if (!diskSpace.evaluateDiskSpace(&error, result, names)->isEmpty()) rows.push_back(error.head()->message);
        for (const DiskSpaceResult& row : result) {
            rows.push_back(std::string(row.directory.textOrEmpty()) + " " + std::to_string(row.required) + " " +
                           std::to_string(row.free));
        }
        return rows;
    }
};

typedef std::vector<std::string> Rows;

}  // namespace

TEST(DiskSpace, OnlyFilesWhoseFirstReferenceIsWatchedAreTracked)
{
    Evaluation e;
    ASSERT_TRUE(e.diskSpace.trackVariable("APPDIR"));
    EXPECT_FALSE(e.diskSpace.trackVariable(""));
    EXPECT_EQ(e.addFile("[APPDIR]\\bin", 10), 0);
    EXPECT_EQ(e.addFile("[TEMP_DIR]\\[APPDIR]", 10), -1);  // a later reference does not count
    EXPECT_EQ(e.addFile("", 10), -1);
    EXPECT_EQ(e.addFile("C:\\fixed", 10), -1);
    EXPECT_EQ(e.addFile("[APPDIR", 10), -1);
    EXPECT_EQ(e.addFile(("[" + std::string(200, 'A') + "]").c_str(), 10), -1);
    // Only the first of the six files above was accepted; the refused ones leave no trace in the
    // count.
    EXPECT_EQ(e.diskSpace.trackedFileCount(), 1);

    // Condition variables become tracked too, "[?NAME]" and "[NAME:0:1]" as NAME.
    EXPECT_EQ(e.addFile("[APPDIR]", 1, "'[OPT]' == '1', '[?EXTRA]' == '1', '[MODE:0:1]' == 'f'"), 0);
    for (const char* name : {"APPDIR", "OPT", "EXTRA", "MODE"}) EXPECT_TRUE(e.diskSpace.isTracked(name)) << name;
    EXPECT_FALSE(e.diskSpace.isTracked("TEMP_DIR"));
    EXPECT_FALSE(e.diskSpace.isTracked(nullptr));
}

TEST(DiskSpace, AVariableThatNoTrackNamesFails)
{
    Evaluation e;
    e.diskSpace.trackVariable("APPDIR");
    EXPECT_EQ(e.evaluate("OTHER;APPDIR"), Rows{"The destination variable \"OTHER\" is not from the tracked variables"});
    EXPECT_EQ(e.evaluate("APPDIR"),
              Rows{"Could not get free disk space from an empty directory with variable name \"APPDIR\""});
    // Z: is not among the drive letters that existingParent accepts, so the directory now has a
    // value but no existing parent.
    e.set("APPDIR", "Z:\\nowhere");
    EXPECT_EQ(e.evaluate("APPDIR"), Rows{"Could not get free disk space from invalid directory name \"Z:\\nowhere\""});
}

TEST(DiskSpace, FilesWithoutConditionsCountFromTheStartIn64Bits)
{
    Evaluation e;
    e.diskSpace.trackVariable("APPDIR");
    // Each file has 2147483647 bytes, so the three add up to 6442450941, which does not fit in 32
    // bits.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(e.addFile("[APPDIR]\\big", FileRecord::MaxSize), 0);
    // No notification has come: the directory is the variable's expansion.
    e.installer.getVariableManager()->setValue("APPDIR", "C:\\Program Files\\App\\.\\bin\\..");
    // The "." and "bin\.." parts are resolved before the row is made. More is required than is
    // free, yet that is no error: the row just reports both numbers.
    EXPECT_EQ(e.evaluate("APPDIR"), Rows{"C:\\Program Files\\App 6442450941 5000000000"});
    EXPECT_EQ(e.diskSpace.requiredBytes("APPDIR"), 3 * int64_t(FileRecord::MaxSize));
}

TEST(DiskSpace, DestinationsAreGroupedPerVolume)
{
    Evaluation e;
    for (const char* name : {"APPDIR", "DATADIR", "DOCDIR", "EMPTYDIR"}) e.diskSpace.trackVariable(name);
    e.addFile("[APPDIR]", 100);
    e.addFile("[DATADIR]\\x", 20);
    e.addFile("[DOCDIR]", 3);
    e.addFile("[EMPTYDIR]", 7, "'[OFF]' == '1'");
    e.set("APPDIR", "C:\\Prog\\App");
    e.set("DATADIR", "c:/prog/Data");  // another letter case, the same volume
    e.set("DOCDIR", "D:\\Docs\\missing\\later");
    e.set("EMPTYDIR", "C:\\Elsewhere");
    e.set("OFF", "0");
    // DATADIR joins the group that APPDIR opened although DOCDIR stands between them: 100 + 20 =
    // 120. The directory is the common root of both paths, spelled as in APPDIR, and the rows
    // follow the first name of each group.
    EXPECT_EQ(e.evaluate("APPDIR;DOCDIR;DATADIR"),
              (Rows{"C:\\Prog 120 5000000000", "D:\\Docs\\missing\\later 3 1000"}));
    // The group whose files are all off gives no row; a folder not there yet
    // is measured where it would be.
    EXPECT_EQ(e.evaluate("EMPTYDIR;DOCDIR"), Rows{"D:\\Docs\\missing\\later 3 1000"});
    // The scripted existingParent would cut this path to "D:\Docs", but the free-space query
    // receives it uncut.
    EXPECT_EQ(FakeVolumes::asked.back(), "D:\\Docs\\missing\\later");
    // Everything on C: has the drive as its common root.
    EXPECT_EQ(e.evaluate("APPDIR;EMPTYDIR"), Rows{"C: 100 5000000000"});
}

TEST(DiskSpace, ConditionChangesAddAndSubtractOnce)
{
    Evaluation e;
    e.diskSpace.trackVariable("APPDIR");
    int32_t optional = e.addSet("'[SET]' != 'off'");
    e.addFile("[APPDIR]", 1000);
    e.addFile("[APPDIR]\\opt", 50, "'[OPT]' == '1'");
    e.addFile("[APPDIR]\\set", 7, "", optional);
    e.set("APPDIR", "C:\\App");
    // SET has no value yet, so its condition "not off" holds: 1000 + 7 = 1007, while the 50 bytes
    // that depend on OPT are left out.
    EXPECT_EQ(e.diskSpace.requiredBytes("APPDIR"), 1007);

    struct Step {
        const char* name;
        const char* value;
        int64_t required;
    };
    // OPT moves the sum by 50 and SET by 7, the latter through the condition of a whole file set.
    // A repeated value counted twice would show as 1107 or 957.
    const Step steps[] = {
        {"OPT", "1", 1057},   {"OPT", "1", 1057},  // the same value again changes nothing
        {"OPT", "0", 1007},   {"OPT", "0", 1007},  {"OPT", "1", 1057},
        {"SET", "off", 1050}, {"SET", "on", 1057}, {"UNRELATED", "1", 1057},
    };
    for (const Step& step : steps) {
        e.set(step.name, step.value);
        EXPECT_EQ(e.diskSpace.requiredBytes("APPDIR"), step.required) << step.name << "=" << step.value;
    }
    // A notification without a change of the variable's value does nothing
    // even when the variable itself changed meanwhile.
    e.installer.getVariableManager()->setValue("OPT", "0");
    e.diskSpace.updateVariable(nullptr, "OPT", "1");
    EXPECT_EQ(e.diskSpace.requiredBytes("APPDIR"), 1057);
    // A null value is a change like any other: the condition on OPT no longer holds and its 50
    // bytes are taken off again.
    e.diskSpace.updateVariable(nullptr, "OPT", nullptr);
    EXPECT_EQ(e.diskSpace.requiredBytes("APPDIR"), 1007);
    EXPECT_EQ(e.evaluate("APPDIR"), Rows{"C:\\App 1007 5000000000"});
}

TEST(DiskSpace, AFreeSpaceFailureKeepsTheRowsBeforeIt)
{
    Evaluation e;
    e.diskSpace.trackVariable("A");
    e.diskSpace.trackVariable("B");
    e.addFile("[A]", 1);
    e.addFile("[B]", 2);
    e.set("A", "C:\\a");
    e.set("B", "Q:\\b");
    DiskSpaceResultArray result;
    ErrorChain error;
    // The two directories lie on different volumes and so form two groups; the row for C: is
    // complete before the query on Q: fails.
    ASSERT_FALSE(e.diskSpace.evaluateDiskSpace(&error, result, "A;B")->isEmpty());
    EXPECT_STREQ(error.head()->message, "Could not get the free disk space of \"Q:\\b\" directory");
    EXPECT_NE(ErrorChain::toString(&error).textOrEmpty(), std::string());
    EXPECT_EQ(error.code(), DiskSpaceEvaluator::EvaluateError);
    ASSERT_EQ(result.count, 1);
    EXPECT_STREQ(result[0].directory.c_str(), "C:\\a");
    // A later evaluation starts from an empty result.
    ASSERT_TRUE(e.diskSpace.evaluateDiskSpace(&error, result, "A")->isEmpty());
    EXPECT_EQ(result.count, 1);
}

TEST(DiskSpace, AFolderNotThereYetIsMeasuredOnItsVolume)
{
    ScratchFolder folder;
    ScriptedPlatform installer;
    DiskSpaceEvaluator& diskSpace = *installer.getDiskSpaceEvaluator();
    diskSpace.trackVariable("APPDIR");
    FileRecord file;
    memset(&file, 0, sizeof(file));
    strcpy(file.destination, "[APPDIR]");
    file.size = 4096;
    ASSERT_EQ(diskSpace.addTrackedFile(file, 0), 0);
    std::string target = folder.path("not\\yet\\there");
    // Only the notification is sent and the variable manager is never told, so the directory must
    // come from the notified value. No scripted queries are set here, so the real file system
    // answers.
    diskSpace.updateVariable(nullptr, "APPDIR", target.c_str());
    DiskSpaceResultArray result;
    ErrorChain error;
    ASSERT_TRUE(diskSpace.evaluateDiskSpace(&error, result, "APPDIR")->isEmpty())
        << ErrorChain::toString(&error).textOrEmpty();
    ASSERT_EQ(result.count, 1);
    EXPECT_EQ(result[0].required, 4096);
    EXPECT_GT(result[0].free, 0);
    // Measuring must not create any part of the target folder.
    EXPECT_FALSE(ScratchFolder::exists(folder.path("not")));
}
