// Text-file modification on real files: lines added after anchor blocks and
// removed again by the undo, every other line of the target kept (blank
// lines, long lines, any byte), CR LF line ends, malformed modification
// files refused with the target unchanged, and the step's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/ActionTestSupport.h"

namespace {

// Runs a modification and its undo on real files in a scratch folder. Constructing one writes the
// target and the modification file, apply hands out the undo record that the installer produced,
// undo feeds such a record back, and content rereads the target, so the tests compare bytes on
// disk. The log and the front end double gather the messages that the tests check. The step test
// at the end goes through the script instead and reads the records it writes.
struct Modification {
    ActionPlatform installer;
    CapturingLog log;
    RecordingUI ui;
    ScratchFolder folder{"modify"};
    std::string target;
    std::string source;

    Modification(const std::string& targetText, const std::string& modification)
    {
        installer.setLog(&log, 4);
        target = folder.write("target.ini", targetText);
        source = folder.write("changes.mod", modification);
    }
    bool apply(std::string* record)
    {
        // The buffer is copied out whatever the result, so modifyFile has to leave a terminated
        // string in it on failure too. The malformed cases depend on this when they expect "stale"
        // to become empty.
        char buffer[4096];
        bool ok = installer.modifyFile(target.c_str(), source.c_str(), 1, buffer, sizeof(buffer), &ui);
        *record = buffer;
        return ok;
    }
    bool undo(const std::string& record)
    {
        // The undo gets its own writable, zero-terminated copy. For an empty record the vector
        // holds just the terminator, so the undo sees an empty string and not a null pointer.
        std::vector<char> text(record.begin(), record.end());
        text.push_back(0);
        return installer.undoModifyFile(text.data(), &ui);
    }
    std::string content() const { return ScratchFolder::read(target); }
};

}  // namespace

TEST(TextFileModification, AdditionsGoAfterTheirAnchorsAndTheUndoRemovesThem)
{
    // Far above the 1023 characters allowed for a line of a modification file: that limit must not
    // apply to lines of the target.
    const std::string longLine(5000, 'L');
    struct Case {
        const char* name;
        std::string target;
        std::string modification;
        std::string applied;
        const char* line;  // the front end's line
    };
    // A block is a count, that many anchor lines, a second count and that many added lines; words
    // after a count and blank lines around blocks are ignored. The search for a block goes on
    // below the one before: with the target [B], [A] and blocks for [A] then [B], only "a" is
    // added, because [B] already lies behind. In the sliding window case the anchor a, b fails at
    // the first line (a, a) and must still be found at the second.
    const Case cases[] = {
        {"one block", "x=0\n[Section]\ny=1\n", "1\n[Section]\n2\na=1\nb=2\n",
         "x=0\r\n[Section]\r\na=1\r\nb=2\r\ny=1\r\n", "Modifying "},
        {"blank lines and CR LF kept, last line end added", "\r\n[S]\r\n\r\n\r\nend", "1\n[S]\n1\nk=v\n",
         "\r\n[S]\r\nk=v\r\n\r\n\r\nend\r\n", "Modifying "},
        {"second anchor before the first", "[B]\n[A]\n", "1\n[A]\n1\na\n1\n[B]\n1\nb\n", "[B]\r\n[A]\r\na\r\n",
         "Missing modification source "},
        {"no anchor found", "one\ntwo\n", "1\nthree\n1\nx\n", "one\r\ntwo\r\n", "Missing modification source "},
        {"anchor count 0 inserts at the start", "first\n", "0\n1\ntop\n", "top\r\nfirst\r\n", "Modifying "},
        {"multi-line anchor with a sliding window", "a\na\nb\nc\n", "2 anchor lines\na\nb\n1 added\nnew\n",
         "a\r\na\r\nb\r\nnew\r\nc\r\n", "Modifying "},
        {"long lines and control bytes pass unchanged", longLine + "\n[S]\nctl\x1A\x01z\n", "\n\n1\n[S]\n1\nadded\n\n",
         longLine + "\r\n[S]\r\nadded\r\nctl\x1A\x01z\r\n", "Modifying "},
        {"empty target", "", "1\n[S]\n1\nx\n", "", "Missing modification source "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Modification m(c.target, c.modification);
        std::string record;
        // An anchor that is not found is no failure: apply still succeeds and writes the usual
        // record, and just the front end's line tells the difference.
        ASSERT_TRUE(m.apply(&record));
        EXPECT_EQ(c.applied, m.content());
        EXPECT_EQ("ADDAFTER\t" + m.target + "\t" + m.source, record);
        ASSERT_FALSE(m.ui.logLines().empty());
        EXPECT_EQ(std::string(c.line) + m.target, m.ui.logLines().back());

        ASSERT_TRUE(m.undo(record));
        std::string restored = c.target;
        // The undo gives the original lines, each with CR LF.
        std::string expected;
        size_t start = 0;
        // Splits the original at LF. "\r\n[S]\r\n\r\n\r\nend" gives "", "[S]", "", "" and "end";
        // the last has no LF and leaves through the break. A text that ends in LF stops at the
        // loop condition, so no extra empty line is expected, and an empty target expects an empty
        // file.
        while (start < restored.size()) {
            size_t end = restored.find('\n', start);
            std::string line = restored.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Without this a line that already ended in CR LF would be expected with two CRs.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            expected += line + "\r\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        EXPECT_EQ(expected, m.content());
    }
}

TEST(TextFileModification, UndoKeepsLinesThatTheUserChanged)
{
    Modification m("[Section]\nz=9\n", "1\n[Section]\n2\na=1\nb=2\n");
    std::string record;
    ASSERT_TRUE(m.apply(&record));
    ScratchFolder::exists(m.target);
    // Stands for a user's edit after the installation. The added a=1 is still as it was, but b=2
    // is not, so the added block no longer matches as a whole and both lines stay.
    m.folder.write("target.ini", "[Section]\r\na=1\r\nb=changed\r\nz=9\r\n");
    ASSERT_TRUE(m.undo(record));
    EXPECT_EQ("[Section]\r\na=1\r\nb=changed\r\nz=9\r\n", m.content());
}

TEST(TextFileModification, MalformedModificationFilesChangeNothing)
{
    // Mixes CR LF, bare LF and a last line without an end. A successful modification would turn
    // them all into CR LF, so equality shows that the target was not rewritten.
    const std::string original = "[Section]\r\nkeep\n\nlast";
    const std::vector<std::string> malformed = {
        "",                                           // no block
        "\n\n",                                       // no block
        "one\n[Section]\n1\nx\n",                     // no count
        "-1\n1\nx\n",                                 // negative count
        "1\n[Section]\n",                             // addition count missing
        "1\n[Section]\n3\na\nb\n",                    // additions cut short
        "2\n[Section]\n",                             // anchors cut short
        "1\n" + std::string(1024, 'a') + "\n1\nx\n",  // a line longer than 1023 characters
    };
    for (const std::string& text : malformed) {
        // Cut to 40 characters to keep the case with the 1024-character line readable in a failure
        // message.
        SCOPED_TRACE(text.substr(0, 40));
        Modification m(original, text);
        std::string record = "stale";
        EXPECT_FALSE(m.apply(&record));
        EXPECT_EQ("", record);
        EXPECT_EQ(original, m.content());
        EXPECT_EQ("ERROR modifying " + m.target, m.ui.logLines().back());
        EXPECT_EQ(1, m.installer.getErrorList()->count());
        EXPECT_TRUE(m.log.has("is malformed"));
    }
    Modification missing(original, "1\n[Section]\n1\nx\n");
    std::string record;
    std::string absent = missing.folder.path("absent.ini");
    char buffer[4096];
    EXPECT_FALSE(
        missing.installer.modifyFile(absent.c_str(), missing.source.c_str(), 1, buffer, sizeof(buffer), nullptr));
    EXPECT_FALSE(ScratchFolder::exists(absent));
    // The length is given because a plain literal would end at the embedded zero: a, zero, b and
    // LF make 4, "[Section]" and its LF another 10. A zero byte in the target is refused, unlike
    // the other control bytes above.
    Modification nul(std::string("a\0b\n[Section]\n", 14), "1\n[Section]\n1\nx\n");
    EXPECT_FALSE(nul.apply(&record));
    EXPECT_EQ(std::string("a\0b\n[Section]\n", 14), nul.content());
}

TEST(TextFileModification, UndoOfAnEmptyOrForeignRecordDoesNothing)
{
    Modification m("[S]\n", "1\n[S]\n1\nx\n");
    // An empty record, one of another kind and one without its source field: each counts as
    // nothing to undo, so the result is true.
    for (const char* record : {"", "ADDBEFORE\tx\ty", "ADDAFTER\tonly-target"}) {
        EXPECT_TRUE(m.undo(record));
        EXPECT_EQ("[S]\n", m.content());
    }
    EXPECT_EQ("Missing modification source in ", m.ui.logLines().front());
    EXPECT_TRUE(m.installer.undoModifyFile(nullptr, nullptr));
}

TEST(TextFileModification, TheStepWritesOneRecordPerEntry)
{
    ScratchFolder folder("modify-step");
    std::string target = folder.write("a.ini", "[S]\n");
    folder.write("a.mod", "1\n[S]\n1\nx=1\n");
    folder.write("bad.mod", "nonsense\n");
    ActionPlatform installer;
    CapturingLog log;
    CapturingLog records;
    installer.setLog(&log, 4);
    std::string xml = "<QuerlGroupInstallation><ModifyFiles>"
                      "<File Path='[DIR]//a.ini' Command='addafter'>[DIR]/a.mod</File>"
                      "<File Path='[DIR]/a.ini' Command='AddBefore'>[DIR]/a.mod</File>"
                      "<File Path='[DIR]/a.ini' Command='AddAfter'>[DIR]/bad.mod</File>"
                      "<File Path='[UNDEFINED]/a.ini' Command='AddAfter'>[DIR]/a.mod</File>"
                      "<File Path='[DIR]/a.ini' Command='AddAfter' Condition='0'>[DIR]/a.mod</File>"
                      "</ModifyFiles><ModifyFiles Condition='0'><File Path='x' Command='AddAfter'>y</File>"
                      "</ModifyFiles></QuerlGroupInstallation>";
    ErrorChain error;
    installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll);
    ASSERT_TRUE(error.isEmpty());
    // Set after the script was parsed, so [DIR] is expanded when the step runs.
    installer.vars().setVariable("DIR", folder.path().c_str(), nullptr, VariableVerbatim, nullptr);

    EXPECT_EQ(1, installer.runModifyFiles(&records, nullptr));
    // x=1 appears once, so none of the other entries added anything.
    EXPECT_EQ("[S]\r\nx=1\r\n", ScratchFolder::read(target));
    // Two of the six entries have a false condition, one of its own and one through its list, and
    // leave no record. The first record shows the command in capitals and the doubled separator of
    // the path reduced to one.
    std::vector<std::string> expected = {"MODIFYFILE\tADDAFTER\t" + folder.path() + "/a.ini\t" + folder.path() +
                                             "/a.mod",
                                         "MODIFYFILE\t", "MODIFYFILE\t"};
    EXPECT_EQ(expected, records.all());
    EXPECT_TRUE(log.has("ERROR: Modifying files"));
}
