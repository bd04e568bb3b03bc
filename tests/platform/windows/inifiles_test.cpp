// INI values with their records, round trips on real files.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/WrittenValueDigest.h"
#include "foundation/GrowableArray.h"
#include "foundation/SecretText.h"
#include "platform/windows/Wini.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct IniTest : ::testing::Test {
    Wini wini{0, 1, 0, false};
    RecordingUI ui;
    FixedStringList errors;
    ScratchFolder scratch{"wini-ini"};
    char record[4096] = {};
    void SetUp() override { wini.setErrorList(&errors); }
    void TearDown() override { wini.setErrorList(nullptr); }
    bool write(const std::string& file, const char* key, const char* value, bool isPath = false,
               const char* before = "")
    {
        return wini.writeIniValue(file.c_str(), "Paths", key, value, 1, record, sizeof record, &ui, isPath, before);
    }
};

TEST_F(IniTest, NewKeyGivesCreateAndUndoRemovesOnlyItsLine)
{
    const std::string original = "; tool settings\r\n[Paths]\r\nData=C:\\d\r\n\r\n[Other]\r\nX=1\r\n";
    std::string file = scratch.write("tool.ini", original);
    ASSERT_TRUE(write(file, "Home", "C:\\x"));
    EXPECT_EQ(std::string(record), "CREATE\t" + file + "\tPaths\tHome\tC:\\x");
    EXPECT_NE(readAll(file).find("Home=C:\\x\r\n"), std::string::npos);

    ASSERT_TRUE(wini.undoIniAction(record, &ui));
    EXPECT_EQ(readAll(file), original);
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{"Create [Paths]/Home in " + file, "Remove [Paths]/Home in " + file}));
    EXPECT_EQ(ui.callsOf("keepResponsive").size(), 2u);
    EXPECT_EQ(errors.count(), 0);
}

// The previous value comes back byte for byte: quotes, UTF-8 and length kept.
TEST_F(IniTest, ReplaceRecordsTheExactPreviousValue)
{
    const std::string previousValues[] = {
        "\"C:\\Program Files\\X\"",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC",
        std::string(3000, 'v'),
    };
    for (const std::string& previous : previousValues) {
        SCOPED_TRACE(previous.substr(0, 20));
        const std::string original = "[Paths]\r\nHome=" + previous + "\r\n";
        std::string file = scratch.write("tool.ini", original);
        ASSERT_TRUE(write(file, "Home", "C:\\new"));
        // What was written goes as its digest token.
        const std::string text = record;
        const std::string place = "OVERWRITE\t" + file + "\tPaths\tHome\t";
        ASSERT_EQ(text.rfind(place, 0), 0u) << text;
        const size_t tokenEnd = text.find('\t', place.size());
        ASSERT_NE(tokenEnd, std::string::npos) << text;
        EXPECT_TRUE(WrittenValueDigest::matches(text.substr(place.size(), tokenEnd - place.size()).c_str(), "C:\\new"))
            << text;
        EXPECT_EQ(text.substr(tokenEnd + 1), previous);
        EXPECT_EQ(readAll(file), "[Paths]\r\nHome=C:\\new\r\n");
        ASSERT_TRUE(wini.undoIniAction(record, &ui));
        EXPECT_EQ(readAll(file), original);
    }
    EXPECT_EQ(ui.logLines().back(), "Restore [Paths]/Home in " + scratch.path("tool.ini"));
}

TEST_F(IniTest, EmptyValueCountsAsNew)
{
    std::string file = scratch.write("tool.ini", "[Paths]\r\nHome=\r\nKeep=1\r\n");
    ASSERT_TRUE(write(file, "Home", "C:\\x"));
    EXPECT_EQ(std::string(record), "CREATE\t" + file + "\tPaths\tHome\tC:\\x");
    ASSERT_TRUE(wini.undoIniAction(record, &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\nKeep=1\r\n");
}

TEST_F(IniTest, IsPathWithTheFolderAlreadyNamedRecordsNone)
{
    std::string folder = scratch.path("Data");
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string upper = folder;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string original = "[Paths]\r\nOther=" + upper + "\\\r\n";
    std::string file = scratch.write("tool.ini", original);
    ASSERT_TRUE(write(file, "Home", folder.c_str(), true));
    EXPECT_STREQ(record, "NONE");
    EXPECT_EQ(readAll(file), original);
    EXPECT_TRUE(ui.logLines().empty());
    EXPECT_FALSE(wini.undoIniAction(record, &ui));

    // Another folder is written.
    ASSERT_TRUE(write(file, "Home", scratch.path().c_str(), true));
    EXPECT_EQ(std::string(record).substr(0, 7), "CREATE\t");
}

TEST_F(IniTest, BeforeKeyPlacesTheNewLine)
{
    std::string file = scratch.write("tool.ini", "[Paths]\r\nA=1\r\nB=2\r\n");
    ASSERT_TRUE(write(file, "Home", "h", false, "B"));
    EXPECT_EQ(readAll(file), "[Paths]\r\nA=1\r\nHome=h\r\nB=2\r\n");
}

TEST_F(IniTest, ARecordThatWouldBeCutChangesNothing)
{
    const std::string original = "[Paths]\r\nHome=" + std::string(200, 'p') + "\r\n";
    std::string file = scratch.write("tool.ini", original);
    char small[64];
    EXPECT_FALSE(wini.writeIniValue(file.c_str(), "Paths", "Home", "x", 1, small, sizeof small, &ui, false, ""));
    EXPECT_EQ(readAll(file), original);
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"FAILED to replace [Paths]/Home in " + file}));
    EXPECT_EQ(errors.count(), 1);
}

// A progress line longer than the installer's error lines reaches the front
// end whole; the error list keeps its first 1559 characters.
TEST_F(IniTest, LongProgressLinesReachTheFrontEndWhole)
{
    const std::string key(2000, 'k');
    const std::string original = "[Paths]\r\nA=1\r\n";
    std::string file = scratch.write("tool.ini", original);
    ASSERT_TRUE(write(file, key.c_str(), "v"));
    ASSERT_TRUE(wini.undoIniAction(record, &ui));
    EXPECT_EQ(readAll(file), original);
    const std::string place = "[Paths]/" + key + " in " + file;
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Create " + place, "Remove " + place}));

    char small[64];
    EXPECT_FALSE(wini.writeIniValue(file.c_str(), "Paths", key.c_str(), "v", 1, small, sizeof small, &ui, false, ""));
    EXPECT_EQ(ui.logLines().back(), "FAILED to create " + place);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(std::string(errors.text(0)), ("FAILED to create " + place).substr(0, FixedStringList::MaxLength));
    EXPECT_EQ(readAll(file), original);
}

TEST_F(IniTest, FailuresAndRecordsWithoutUndo)
{
    // A folder in place of the file: it can be neither read nor written.
    std::string file = scratch.path("dir.ini");
    CreateDirectoryA(file.c_str(), nullptr);
    EXPECT_FALSE(write(file, "Home", "x"));
    EXPECT_EQ(ui.logLines().back(), "FAILED to create [Paths]/Home in " + file);
    EXPECT_FALSE(wini.undoIniAction(("CREATE\t" + file + "\tPaths\tHome\tx").c_str(), &ui));
    EXPECT_EQ(ui.logLines().back(), "FAILED to remove [Paths]/Home in " + file);
    EXPECT_EQ(errors.count(), 2);

    for (const char* text : {"NONE", "", "OTHER\tf\ts\tk"}) EXPECT_FALSE(wini.undoIniAction(text, &ui));
    std::string other = scratch.path("none.ini");
    EXPECT_TRUE(wini.writeIniValue(other.c_str(), "S", "K", "V", 2, record, sizeof record, &ui, false, ""));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(other)));
}

// The undo changes a value only while it holds what the installation wrote:
// one that another product or the user changed since is left as it is (and
// said so); a value gone already is not made again (an earlier value is not
// put in its place). The records of older
// logs keep working: a CREATE knows its value in plain text, a REPLACE
// restores whatever the value holds now.
TEST_F(IniTest, UndoChangesOnlyAValueThatStillHoldsWhatWasWritten)
{
    const struct {
        const char* name;
        const char* before;  // the line before the write, or ""
        const char* later;   // what the value holds at the undo (null: gone)
        const char* after;   // the file once undone
        const char* line;    // the undo's progress line, the place after it
    } cases[] = {
        {"created, unchanged", "", "C:\\x", "[Paths]\r\nKeep=1\r\n", "Remove "},
        {"created, changed", "", "theirs", "[Paths]\r\nKeep=1\r\nHome=theirs\r\n", "Keep "},
        {"created, gone", "", nullptr, "[Paths]\r\nKeep=1\r\n", "Remove "},
        {"overwritten, unchanged", "Home=user\r\n", "C:\\x", "[Paths]\r\nKeep=1\r\nHome=user\r\n", "Restore "},
        {"overwritten, changed", "Home=user\r\n", "theirs", "[Paths]\r\nKeep=1\r\nHome=theirs\r\n", "Keep "},
        {"overwritten, gone", "Home=user\r\n", nullptr, "[Paths]\r\nKeep=1\r\n", "Keep "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = scratch.write("tool.ini", std::string("[Paths]\r\nKeep=1\r\n") + c.before);
        ASSERT_TRUE(write(file, "Home", "C:\\x"));
        WritePrivateProfileStringA("Paths", "Home", c.later, file.c_str());
        ASSERT_TRUE(wini.undoIniAction(record, &ui));
        EXPECT_EQ(readAll(file), c.after);
        EXPECT_EQ(ui.logLines().back(), c.line + std::string("[Paths]/Home in ") + file);
    }

    // Older records: a CREATE with its value in plain text, an OVERWRITE
    // with it (changed since, and not), a REPLACE.
    std::string file = scratch.write("old.ini", "[Paths]\r\nHome=theirs\r\n");
    ASSERT_TRUE(wini.undoIniAction(("OVERWRITE\t" + file + "\tPaths\tHome\tmine\tuser").c_str(), &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\nHome=theirs\r\n");
    ASSERT_TRUE(wini.undoIniAction(("OVERWRITE\t" + file + "\tPaths\tHome\ttheirs\tuser").c_str(), &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\nHome=user\r\n");
    file = scratch.write("old.ini", "[Paths]\r\nHome=theirs\r\n");
    ASSERT_TRUE(wini.undoIniAction(("CREATE\t" + file + "\tPaths\tHome\tmine").c_str(), &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\nHome=theirs\r\n");
    ASSERT_TRUE(wini.undoIniAction(("REPLACE\t" + file + "\tPaths\tHome\tearlier").c_str(), &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\nHome=earlier\r\n");
    ASSERT_TRUE(wini.undoIniAction(("CREATE\t" + file + "\tPaths\tHome\tearlier").c_str(), &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\n");
}

// A secret (a password-field value) is kept as a digest token, both as the
// value written and as the value it replaced, which is then not kept: the
// undo removes the value. The same for a value that a secret overwrites
// (most likely a secret of an earlier run, which this one does not know).
TEST_F(IniTest, ASecretIsKeptAsADigestTokenOnly)
{
    registerSecretText("S3cr3tPw_9731");
    std::string earlier = scratch.write("earlier.ini", "[Paths]\r\nHome=FirstPw_0001\r\nKeep=1\r\n");
    ASSERT_TRUE(write(earlier, "Home", "S3cr3tPw_9731"));
    EXPECT_EQ(std::string(record).rfind("CREATE\t", 0), 0u) << record;
    EXPECT_EQ(std::string(record).find("FirstPw_0001"), std::string::npos) << record;
    EXPECT_EQ(std::string(record).find("S3cr3tPw_9731"), std::string::npos) << record;
    ASSERT_TRUE(wini.undoIniAction(record, &ui));
    EXPECT_EQ(readAll(earlier), "[Paths]\r\nKeep=1\r\n");

    std::string file = scratch.write("tool.ini", "[Paths]\r\nKeep=1\r\n");
    ASSERT_TRUE(write(file, "Home", "code S3cr3tPw_9731"));
    std::string text = record;
    EXPECT_EQ(text.find("S3cr3tPw_9731"), std::string::npos) << text;
    EXPECT_TRUE(WrittenValueDigest::isToken(text.substr(text.rfind('\t') + 1).c_str())) << text;
    ASSERT_TRUE(write(file, "Home", "code S3cr3tPw_9731 again"));
    text = record;
    EXPECT_EQ(text.rfind("CREATE\t", 0), 0u) << text;
    EXPECT_EQ(text.find("S3cr3tPw_9731"), std::string::npos) << text;
    ASSERT_TRUE(wini.undoIniAction(record, &ui));
    EXPECT_EQ(readAll(file), "[Paths]\r\nKeep=1\r\n");
    forgetSecretTexts();
}

// A line break in the section, the key or the value would add lines (keys,
// whole sections) of its own, and a tab in the section or the key would
// make the record's undo reach another key: the value is refused, named,
// and the file is left byte for byte as it was. A tab in a value is kept.
TEST_F(IniTest, ALineBreakOrATabTheRecordCannotHoldWritesNothing)
{
    const std::string original = "; settings\r\n[Paths]\r\nHome=C:\\x\r\n";
    const char* const lineBreak = "the section, the key or the value holds a line break";
    const char* const tab = "the file, the section or the key holds a tab";
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* shown;  // the place as the line shows it
        const char* why;    // null: written
    } cases[] = {
        {"Paths", "Home", "C:\\y\r\n[Injected]\r\nRun=evil.exe", "[Paths]/Home", lineBreak},
        {"Paths", "Home", "C:\\y\nEvil=1", "[Paths]/Home", lineBreak},
        {"Paths", "Home", "C:\\y\r", "[Paths]/Home", lineBreak},
        {"Paths", "New\r\nEvil", "1", "[Paths]/New  Evil", lineBreak},
        {"Paths]\n[Other", "New", "1", "[Paths] [Other]/New", lineBreak},
        {"Paths", "Home\tX", "1", "[Paths]/Home X", tab},
        {"Pa\tths", "Home", "1", "[Pa ths]/Home", tab},
        {"Paths", "Home", "a\ttab", "[Paths]/Home", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string file = scratch.write("tool.ini", original);
        const bool written =
            wini.writeIniValue(file.c_str(), c.section, c.key, c.value, 1, record, sizeof record, &ui, false, "");
        EXPECT_EQ(written, c.why == nullptr);
        if (written) {
            EXPECT_NE(readAll(file).find("Home=a\ttab\r\n"), std::string::npos);
            ASSERT_TRUE(wini.undoIniAction(record, &ui));
        } else {
            EXPECT_EQ(ui.logLines().back(),
                      "FAILED to write the INI value " + std::string(c.shown) + " in " + file + ": " + c.why);
        }
        EXPECT_EQ(readAll(file), original);
    }
    EXPECT_EQ(errors.count(), static_cast<int32_t>(std::size(cases)) - 1);
}

TEST_F(IniTest, PlainOperations)
{
    std::string file = scratch.write("plain.ini", "[S]\r\nB=2\r\n");
    EXPECT_EQ(wini.iniFileOperation(file.c_str(), "S", "A", "1", 2, "B"), 1);
    EXPECT_EQ(readAll(file), "[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(wini.iniFileOperation(file.c_str(), "S", "C", "3", 1, "B"), 1);
    EXPECT_EQ(readAll(file), "[S]\r\nA=1\r\nB=2\r\nC=3\r\n");
    EXPECT_EQ(wini.iniFileOperation(file.c_str(), "S", "A", nullptr, 3, nullptr), 1);
    EXPECT_EQ(readAll(file), "[S]\r\nB=2\r\nC=3\r\n");
    EXPECT_EQ(wini.iniFileOperation(file.c_str(), "S", "A", "1", 4, nullptr), 0);
    EXPECT_TRUE(ui.logLines().empty());
}

}  // namespace

namespace {

// The NEWFILE record of a file an installation created: after the values'
// undo the file goes when nothing but empty sections is left in it, and
// stays (its undo succeeding) when anything else is.
TEST_F(IniTest, ANewFileGoesOnlyWhenNothingButEmptySectionsIsLeft)
{
    const struct {
        const char* content;
        bool removed;
    } cases[] = {
        {"[Paths]\r\n", true},
        {"\xEF\xBB\xBF[Paths]\r\n\r\n  [Other]  \r\n", true},
        {"[Paths]\r\nUser=someone\r\n", false},
        {"; a comment of the user's\r\n[Paths]\r\n", false},
    };
    for (const auto& c : cases) {
        std::string file = scratch.write("created.ini", c.content);
        const std::string newFile = std::string("NEWFILE\t") + file;
        EXPECT_TRUE(wini.undoIniAction(newFile.c_str(), &ui)) << c.content;
        EXPECT_EQ(!ScratchFolder::exists(file), c.removed) << c.content;
    }
    // Gone already: nothing to do.
    const std::string absent = std::string("NEWFILE\t") + scratch.path("absent.ini");
    EXPECT_TRUE(wini.undoIniAction(absent.c_str(), &ui));
    EXPECT_EQ(errors.count(), 0);
}

}  // namespace
