// The installs cleanup log: the file read, sorted and written back, the
// update at the end of an installation that keeps every other product's
// entries (and leaves an unreadable file alone), the clean-up run on real
// files with hostile entries refused, and the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/CleanupLogFile.h"
#include "engine/FileActionCalls.h"
#include "foundation/PathText.h"
#include "tests/engine/UninstallTestSupport.h"
#include "tests/support/RecordingUI.h"

namespace {

// Runs a path through normalizedPath so that two spellings of one path compare equal as strings;
// expected and actual values both have to pass through it.
std::string shown(const std::string& path)
{
    return normalizedPath(path.c_str()).textOrEmpty();
}

// Puts a "|" after every entry, so one string comparison checks content, order and count together:
// C:\a and C:\b give "C:\a|C:\b|", and an empty list gives "".
std::string listOf(CleanupLog& log, int32_t kind)
{
    std::string out;
    const RefStringArray& list = *log.list(kind);
    for (int32_t i = 0; i < list.count; ++i) out += std::string(list[i].textOrEmpty()) + "|";
    return out;
}

// A cleanup log in a scratch common program-files folder.
struct CleanupFixture : ::testing::Test {
    // The order of these three members matters, because they are initialised from top to bottom:
    // the scratch folder must exist before the scope can point the common folder at it, and the
    // log path is only asked for once that scope is active.
    ScratchFolder common{"cleanup-common"};
    CommonFolderScope scope{common.path()};
    std::string path = CleanupLogFile::getCleanupLogPath().textOrEmpty();

    // The parent folder is created from the path the engine reported, while the file is written
    // under a fixed relative name. The two must agree, or tests would write one file and run the
    // engine on another.
    std::string write(const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
        return common.write("QuerlGroup/querl_installs_cleanup.log", text);
    }
    std::string read() const { return ScratchFolder::read(path); }
};

TEST_F(CleanupFixture, ThePathLiesInTheMakersFolderAndNowhereWithoutOne)
{
    EXPECT_EQ(shown(path), shown(common.path("QuerlGroup/querl_installs_cleanup.log")));
    // Nested inside the fixture's scope, this one sets an empty common folder for the rest of the
    // test. The log path then comes back empty and the update fails with -1.
    CommonFolderScope none("");
    EXPECT_TRUE(CleanupLogFile::getCleanupLogPath().isEmpty());
    UninstallInstaller installer;
    EXPECT_EQ(installer.updateCleanupLog(), -1);
}

TEST_F(CleanupFixture, ReadSortsKindsDropsBareKeywordsAndKeepsFreeText)
{
    // The input mixes entries out of order, blanks around a line, a doubled TAB, a bare keyword,
    // an empty line, free text and a repeated DIR, so one read covers each of these rules.
    write("DIR\tC:\\b\n  FILE\t\tC:\\z.txt  \nFILE\nENV\tMY_VAR\n\nfree text line\nDIR\tC:\\a\n"
          "FILE\t\xC3\xA9t\xC3\xA9.txt\nDIR\tC:\\a\nDIRECTORY\n");
    CleanupLog log;
    ErrorChain error;
    ASSERT_TRUE(CleanupLogFile::read(&error, log, path.c_str())->isEmpty());
    // Bytes of 0x80 and above sort before ASCII; the duplicate DIR is kept once;
    // "DIRECTORY" begins with a keyword and has no TAB: dropped.
    EXPECT_EQ(listOf(log, CleanupLog::KindFile), "\xC3\xA9t\xC3\xA9.txt|C:\\z.txt|");
    EXPECT_EQ(listOf(log, CleanupLog::KindDirectory), "C:\\a|C:\\b|");
    EXPECT_EQ(listOf(log, CleanupLog::KindEnvironment), "MY_VAR|");
    EXPECT_EQ(listOf(log, CleanupLog::KindLine), "free text line|");

    // Writing gives a tidy form of the input: kinds come out in the order FILE, DIR, ENV, then
    // free lines without a keyword, with one TAB after each keyword whatever the input had.
    ASSERT_TRUE(CleanupLogFile::write(&error, log, path.c_str())->isEmpty());
    EXPECT_EQ(read(),
              "FILE\t\xC3\xA9t\xC3\xA9.txt\nFILE\tC:\\z.txt\nDIR\tC:\\a\nDIR\tC:\\b\nENV\tMY_VAR\nfree text line\n");
    // Merging with itself changes nothing.
    CleanupLog same;
    ASSERT_TRUE(CleanupLogFile::read(&error, same, path.c_str())->isEmpty());
    // Both logs hold the same entries here, so a merge that merely appended would double every
    // line in the file compared below.
    ASSERT_TRUE(CleanupLogFile::merge(log, same));
    ASSERT_TRUE(CleanupLogFile::write(&error, log, path.c_str())->isEmpty());
    EXPECT_EQ(read(),
              "FILE\t\xC3\xA9t\xC3\xA9.txt\nFILE\tC:\\z.txt\nDIR\tC:\\a\nDIR\tC:\\b\nENV\tMY_VAR\nfree text line\n");
}

TEST_F(CleanupFixture, TheUpdateKeepsEveryOtherProductsEntries)
{
    write("FILE\tC:\\Other\\a.dat\nDIR\tC:\\Shared\nENV\tOTHER_HOME\nask the admin\n");
    UninstallInstaller installer;
    installer.set("DIR", "C:\\Mine");
    // Each element takes a different path: [DIR] expands to C:\Mine and the slashes turn, giving
    // C:\Mine\cache\x.tmp; C:\Shared is already in the file and must not appear twice; Folder is
    // no known tag and only warns; the Add with Condition 0 is skipped; the Remove works on an
    // entry that came from the file, not from this script.
    installer.script("<Installation><Cleanup><Add><File>[DIR]/cache/x.tmp</File><Dir>C:\\Shared</Dir>"
                     "<EnvironmentVar>MINE_HOME</EnvironmentVar><Folder>C:\\x</Folder></Add>"
                     "<Add Condition=\"0\"><File>C:\\never.txt</File></Add></Cleanup>"
                     "<Cleanup><Remove><File>C:/Other/a.dat</File></Remove></Cleanup></Installation>");
    // This entry goes straight into the installer's log instead of through the script, and the
    // update has to write both sorts.
    installer.getCleanupLog().addFile("C:\\Mine\\app.exe");

    EXPECT_EQ(installer.updateCleanupLog(), 0);

    // The update also records the folder that holds the log as a DIR entry. The expected text
    // places it after C:\Shared, so the scratch path must sort after that, as one starting with
    // C:\Users does.
    std::string folder = shown(common.path("QuerlGroup"));
    std::string expected = "FILE\tC:\\Mine\\app.exe\nFILE\tC:\\Mine\\cache\\x.tmp\nDIR\tC:\\Shared\nDIR\t" + folder +
        "\nENV\tMINE_HOME\nENV\tOTHER_HOME\nask the admin\n";
    // The "/" Remove took out the entry another product wrote with "\\".
    EXPECT_EQ(read(), expected);
    EXPECT_TRUE(installer.sink.has("WARNING: Unknown Cleanup add tag: Folder"));
    // The file was replaced whole: no temporary file is left next to it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(common.path("QuerlGroup"))),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(CleanupFixture, AnExistingLogThatCannotBeReadIsLeftUntouched)
{
    static const char withNul[] = "FILE\tC:\\Other\\a.dat\nFILE\tC:\\b\0c\nDIR\tC:\\Shared\n";
    // The length is passed explicitly because building the string from the pointer alone would
    // stop at the embedded NUL. The 1 taken off is the terminator the compiler adds to the
    // literal.
    const std::string damaged(withNul, sizeof(withNul) - 1);
    // The first line is 3008 characters long: 8 for the keyword, TAB and drive, then 3000 for the
    // name. The reader rejects the whole file for it, although the DIR line after it is well
    // formed.
    const std::string tooLong = "FILE\tC:\\" + std::string(3000, 'x') + "\nDIR\tC:\\Shared\n";
    for (const std::string& content : {damaged, tooLong}) {
        write(content);
        UninstallInstaller installer;
        installer.getCleanupLog().addFile("C:\\Mine\\app.exe");
        // An entry is waiting to be written, so the unchanged content below shows that the update
        // refused to write and not that it had nothing to do.
        EXPECT_EQ(installer.updateCleanupLog(), -1);
        EXPECT_EQ(read(), content);
        EXPECT_TRUE(installer.sink.has("ERROR: Could not read existing installation cleanup log (" + path + ")"));
    }
    // A log that is not a readable file at all (a folder in its place).
    std::filesystem::remove(std::filesystem::u8path(path));
    std::filesystem::create_directories(std::filesystem::u8path(path));
    UninstallInstaller installer;
    // No entry was added to this installer, and the update still reports -1: the read failure
    // counts even with nothing new to record.
    EXPECT_EQ(installer.updateCleanupLog(), -1);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(path)));
}

TEST_F(CleanupFixture, TheUpdateDoesNothingWhenTheSettingSaysNo)
{
    UninstallInstaller installer;
    installer.script("<GlobalSettings><UpdateCleanupLog>0</UpdateCleanupLog></GlobalSettings>");
    installer.getCleanupLog().addFile("C:\\Mine\\app.exe");
    // Switched off counts as success, so the result is 0 and not -1, and the waiting entry does
    // not cause a file to be created.
    EXPECT_EQ(installer.updateCleanupLog(), 0);
    EXPECT_FALSE(ScratchFolder::exists(path));
}

TEST_F(CleanupFixture, TheCleanupRunRemovesWhatItListsAndThenTheLog)
{
    ScratchFolder product{"cleanup-product"};
    std::string a = product.write("app/sub/a.txt", "a");
    std::string b = product.write("app/b.txt", "b");
    std::string sub = product.path("app/sub");
    std::string app = product.path("app");
    // The folder is listed before its subfolder, which is the wrong order for removal, so the run
    // has to reorder them itself. The file that does not exist is only logged as missing; it
    // neither fails the run nor keeps the log alive.
    write("FILE\t" + a + "\nFILE\t" + b + "\nFILE\t" + product.path("gone.txt") + "\nDIR\t" + app + "\nDIR\t" + sub +
          "\nENV\tMY_TOOL_HOME\n");
    UninstallInstaller installer;
    RecordingUI ui;

    EXPECT_EQ(installer.runCleanupActions(&ui), 0);

    EXPECT_FALSE(ScratchFolder::exists(app));
    EXPECT_FALSE(ScratchFolder::exists(path));
    std::vector<std::string> lines = ui.logLines();
    std::vector<std::string> expected = {"Delete " + a, "Delete " + b, "Missing " + product.path("gone.txt"),
                                         "Removed directory " + sub, "Removed directory " + app};
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The subfolder goes before its folder.
    EXPECT_LT(std::find(lines.begin(), lines.end(), expected[3]), std::find(lines.begin(), lines.end(), expected[4]));
    // The variable is passed with a null value, and the comparison with the full list also proves
    // that there was exactly one such call.
    EXPECT_EQ(installer.callsOf("setEnvironmentVariable"),
              std::vector<std::string>{"setEnvironmentVariable(MY_TOOL_HOME, <null>, 4, 0)"});
    EXPECT_EQ(ui.callsOf("setProgress").back(), "setProgress(100)");
}

TEST_F(CleanupFixture, HostileEntriesAreRefusedKeptAndNothingIsTouched)
{
    ScratchFolder place{"cleanup-hostile"};
    place.write("victim.txt", "precious");
    place.write("victims/v.txt", "precious");
    RefStringArray protectedFolders;
    fileActionCalls().protectedFolders(protectedFolders);
    // The first protected folder is used as an entry below, so an empty list has to stop the test
    // here.
    ASSERT_GT(protectedFolders.count, 0);
    // The entries cover relative paths, placeholders left unexpanded, drive and share roots, a
    // protected folder, and two system environment variables.
    const std::string hostile[] = {
        "FILE\tvictim.txt",
        "FILE\t[INSTALLDIR]\\victim.txt",
        "FILE\tC:\\",
        "DIR\tvictims",
        "DIR\tC:\\",
        "DIR\t\\\\server\\share",
        std::string("DIR\t") + protectedFolders[0].c_str(),
        "DIR\t[APPDIR]",
        "ENV\tPATH",
        "ENV\tSystemRoot",
    };
    std::filesystem::path previous = std::filesystem::current_path();
    // From this folder the relative entries "victim.txt" and "victims" name things that really
    // exist, so a run that resolved them against the current directory would delete them and
    // change the snapshot.
    std::filesystem::current_path(std::filesystem::u8path(place.path()));
    for (const std::string& entry : hostile) {
        write(entry + "\n");
        // The log lies in the other scratch folder, so rewriting it does not disturb this
        // comparison.
        auto before = snapshot(place.path());
        UninstallInstaller installer;
        RecordingUI ui;
        EXPECT_EQ(installer.runCleanupActions(&ui), 0);
        EXPECT_EQ(snapshot(place.path()), before) << entry;
        EXPECT_TRUE(installer.callsOf("setEnvironmentVariable").empty()) << entry;
        // The entry stays for a person to look at.
        CleanupLog left;
        ErrorChain error;
        ASSERT_TRUE(CleanupLogFile::read(&error, left, path.c_str())->isEmpty()) << entry;
        // Summing over all kinds shows that the entry was neither lost nor doubled, whichever list
        // it was read into.
        int32_t count = 0;
        for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind) count += left.list(kind)->count;
        EXPECT_EQ(count, 1) << entry;
        EXPECT_TRUE(installer.sink.has("WARNING: Refusing to remove")) << entry;
    }
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(previous);
}

TEST_F(CleanupFixture, AFailedEntryStaysInTheRewrittenLog)
{
    ScratchFolder product{"cleanup-fail"};
    // This file is not listed in the log, so the folder is not empty when its turn comes and
    // cannot be removed.
    product.write("app/user.txt", "mine");
    std::string app = product.path("app");
    write("DIR\t" + app + "\nnote for the admin\n");
    UninstallInstaller installer;
    RecordingUI ui;
    installer.runCleanupActions(&ui);
    EXPECT_EQ(read(), "DIR\t" + app + "\nnote for the admin\n");
    std::vector<std::string> lines = ui.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FAILED to remove " + app), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Unknown action note for the admin"), lines.end());
    // Only the folder that could not be removed is an error; the free text line is reported in the
    // UI log and kept.
    EXPECT_EQ(installer.errorLines(), std::vector<std::string>{"FAILED to remove " + app});
}

TEST_F(CleanupFixture, TheListingShowsWhatIsThereByGroup)
{
    ScratchFolder product{"cleanup-list"};
    std::string file = product.write("a.txt", "a");
    write("FILE\t" + file + "\nFILE\t" + product.path("gone.txt") + "\nDIR\t" + product.path() +
          "\nENV\tCLEANUP_TEST_UNSET_VARIABLE\nmanual step\n");
    UninstallInstaller installer;
    RecordingUI ui;
    installer.listCleanupDetails(&ui);
    // The missing file and the unset variable are left out. As the variable was the only ENV
    // entry, its group has no heading either, while each group shown ends with an empty line.
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{"Files:", file, "", "Directories:", product.path(), "",
                                        "Unknown items (manual cleanup required):", "manual step", ""}));
    std::filesystem::remove(std::filesystem::u8path(path));
    RecordingUI none;
    installer.listCleanupDetails(&none);
    EXPECT_EQ(none.logLines(), std::vector<std::string>{"ERROR: Could not read cleanup log"});
}

TEST_F(CleanupFixture, AnyFileReadsWholeOrNotAtAllAndWritesBackWhatItRead)
{
    // The pieces are keywords, separators and path parts, so random joins often give nearly valid
    // lines, such as a keyword without a TAB or a TAB without a value.
    const char* fragments[] = {"FILE", "DIR",   "ENV",      "\t", "\t\t", "\n",     "\r\n",
                               " ",    "C:\\a", "\xC3\xA9", "x",  "[X]",  "\\\\srv"};
    // The fixed seed gives the same contents on every run, so the round number printed by a
    // failure is enough to find its input again.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::string content;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) content += fragments[random() % (sizeof(fragments) / sizeof(fragments[0]))];
        // About one round in ten gets a NUL at a random position. The added 1 allows the very end
        // and keeps the modulus from being zero when the content is empty.
        if (random() % 10 == 0) content.insert(random() % (content.size() + 1), 1, '\0');
        write(content);
        CleanupLog first;
        // An entry present before the read makes a partial read visible: after a failure the list
        // must hold this one and nothing else.
        first.addFile("C:\\already.txt");
        ErrorChain error;
        if (!CleanupLogFile::read(&error, first, path.c_str())->isEmpty()) {
            // Nothing of a file that could not be read whole is taken.
            EXPECT_NE(content.find('\0'), std::string::npos) << round;
            EXPECT_EQ(listOf(first, CleanupLog::KindFile), "C:\\already.txt|") << round;
            continue;
        }
        ASSERT_TRUE(CleanupLogFile::write(&error, first, path.c_str())->isEmpty()) << round;
        std::string written = read();
        CleanupLog second;
        ASSERT_TRUE(CleanupLogFile::read(&error, second, path.c_str())->isEmpty()) << round;
        for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind)
            EXPECT_EQ(listOf(second, kind), listOf(first, kind)) << round;
        // The random input itself may differ from what is written, since blanks and bare keywords
        // are dropped. What must hold is that a second read and write give the same bytes as the
        // first.
        ASSERT_TRUE(CleanupLogFile::write(&error, second, path.c_str())->isEmpty()) << round;
        EXPECT_EQ(read(), written) << round;
    }
}

}  // namespace
