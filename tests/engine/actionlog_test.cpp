// The action log: the record format and its guard against forged records,
// the line reader, the parser, the readers of the variable block, the
// rewrite of that block, the uninstall start-up, and a short fuzz pass over
// the reader. Logs are real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/BackupFile.h"
#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "engine/Uninstallation.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// An installer whose action-log console a test can open.
struct LogInstaller : ScriptedPlatform {
    CapturingLog sink;
    // The base is built before the sink member, so the log can only be attached here in the body,
    // once the sink exists. Parser messages then land in the sink, where the tests look them up
    // with has().
    LogInstaller() { setLog(&sink, 4); }
    // The console is a member of the installer itself, so a log that a test opens through this
    // reference is also the one writeActionRecord writes to.
    PFileConsole& console() { return actionLog; }
    // Filled by parseInstallationLog from the first line of the log; backupPath below comes from
    // the second.
    const RefString& scriptPath() const { return uninstallPass.installedScriptPath; }
    const RefString& backupPath() const { return uninstallPass.backupFilePath; }

    // A script from text (inside the root element).
    void script(const std::string& body)
    {
        std::string xml = "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>";
        ErrorChain error;
        // Clearing first lets a test replace its script: AFailedRewrite swaps the script of its
        // constructor for a bare Installation element and must not find the old InstallLogFile.
        getScript().Clear();
        ASSERT_TRUE(getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }
    // A variable that isn't stored reads as "<unset>", so a test can tell it from one stored with
    // an empty value, such as EMPTY in the round trip.
    std::string value(const char* name)
    {
        // Large enough for the longest value the tests expect back, 1559 characters, with its NUL.
        char buffer[2048];
        if (getVariableManager()->getValue(name, buffer, sizeof(buffer)) != LookupStored) return "<unset>";
        return buffer;
    }
};

// Joins the records of one kind, each followed by a bar, so that one string comparison checks
// their number, order and text together. No records give an empty string; one DIR record gives
// "DIR...|".
std::string list(const ParsedActionLog& parsed, ActionLogRecord kind)
{
    std::string out;
    const RefStringArray& lines = parsed.list(kind);
    for (int32_t i = 0; i < lines.count; ++i) out += std::string(lines[i].textOrEmpty()) + "|";
    return out;
}

std::string text(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

// The files of a folder, by name.
std::vector<std::string> filesIn(const std::string& folder)
{
    // A directory iterator promises no order. The callers are unaffected because they expect
    // either exactly one name or none.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    return names;
}

// Reads one line into a buffer of the given size. The result comes back through the pointer and
// the text as the return value. The vector starts zeroed, and the text is taken up to its first
// NUL, so a refused line must leave an empty buffer to compare equal to "".
std::string readLineOf(FILE* stream, ActionLog::LineResult* result, int32_t size = ActionLog::LineBufferSize)
{
    std::vector<char> buffer(static_cast<size_t>(size));
    *result = ActionLog::readLine(stream, buffer.data(), size);
    return buffer.data();
}

FILE* streamOf(const std::string& bytes)
{
    // A tmpfile is opened in binary mode, so CR LF and NUL bytes reach the reader unchanged. The
    // caller closes the stream, which also deletes the file.
    FILE* stream = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream);
    // The position is at the end after writing; without the rewind the first read would report the
    // end of the log.
    rewind(stream);
    return stream;
}

}  // namespace

// ---- the format -----------------------------------------------------------------

TEST(ActionLogFormat, KeywordsMatchAsPrefixesInTheParsersOrder)
{
    // ActionLogRecordCount serves twice: as the number of kinds, which bounds the loop of the fuzz
    // test, and here as the answer for a line that is no record.
    struct Case {
        const char* line;
        ActionLogRecord kind;
    };
    // Only the start of a line decides. "VARIOUS" is therefore a VAR record although no TAB
    // follows the keyword, while "NUMVARS" is none although it contains VAR, and "FIL" is too
    // short to match FILE.
    const Case cases[] = {
        {"DIR\t1\tC:\\a\\", RecordDir},
        {"DIRxyz", RecordDir},
        {"FILE\tCREATE\tC:\\a.txt", RecordFile},
        {"FIREWALL\tAPP\tC:\\a.exe", RecordFirewall},  // never FILE
        {"MODIFYFILE\t", RecordModifyFile},            // never FILE
        {"ENV\tNONE", RecordEnv},
        {"INI\tNONE", RecordIni},
        {"SHORTCUT\tCREATE\tC:\\s.lnk", RecordShortcut},
        {"VAR\tA\t1", RecordVar},
        {"VARIOUS", RecordVar},
        {"REGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\A", RecordRegKey},
        {"REGVAL\tHKEY_CURRENT_USER\tSoftware\\A", RecordRegVal},
        {"EARLIER\tC:\\a\\install.log.1\tC:\\a\\backup.dat.1", RecordEarlier},
        {"KEPT\tC:\\a\\install.log\tC:\\a\\install.log.user", RecordKept},
        {"NUMVARS\t3", ActionLogRecordCount},
        {"", ActionLogRecordCount},
        {" DIR\t1\tC:\\", ActionLogRecordCount},  // the parser trims first
        {"dir\t1\tC:\\", ActionLogRecordCount},   // case counts
        {"FIL", ActionLogRecordCount},
    };
    for (const Case& c : cases) EXPECT_EQ(ActionLog::classifyLine(c.line), c.kind) << c.line;
    // A null line is classified like an unknown one, and the keyword of the "no record" value is
    // an empty string rather than null, so neither needs a check by the caller.
    EXPECT_EQ(ActionLog::classifyLine(nullptr), ActionLogRecordCount);
    EXPECT_STREQ(ActionLog::keyword(RecordRegVal), "REGVAL");
    EXPECT_STREQ(ActionLog::keyword(ActionLogRecordCount), "");
}

TEST(ActionLogFormat, NoFieldCanAddALineOrAField)
{
    char line[ActionLog::LineBufferSize];
    // A value that tries to add a FILE record that an uninstaller would act on.
    ASSERT_EQ(ActionLog::composeRecord(line, "VAR", {"NAME\tX", "x\r\nFILE\tCREATE\tC:\\victim.txt\n"}),
              ActionLog::ComposeDone);
    // Each TAB, CR and LF inside a field turns into one blank: "NAME\tX" gives "NAME X", and the
    // CR LF after x gives two blanks. The only TABs left are the two the composer put between the
    // parts, so a reader still sees one VAR record.
    EXPECT_STREQ(line, "VAR\tNAME X\tx  FILE CREATE C:\\victim.txt ");
    ASSERT_EQ(ActionLog::composeRecord(line, "REGVAL", {"HKEY_CURRENT_USER", "Software\\A", nullptr}),
              ActionLog::ComposeDone);
    // A null field is written as an empty one, which leaves the closing TAB. The REGVAL record of
    // a key's default value has no name in the same way.
    EXPECT_STREQ(line, "REGVAL\tHKEY_CURRENT_USER\tSoftware\\A\t");
    // Data given with its length: NUL bytes become blanks too.
    const char data[] = {'a', 0, 'b', '\n', 'c'};
    // The length 5 takes in the NUL after 'a'; measured as a C string the data would end there and
    // b and c would be lost.
    ASSERT_EQ(ActionLog::composeRecordBytes(line, "REGVAL", data, 5), ActionLog::ComposeDone);
    EXPECT_STREQ(line, "REGVAL\ta b c");
    // The platform layer's undo texts keep their TABs, never a line break.
    LogInstaller installer;
    CapturingLog log;
    // The text is already a list of fields, so its TABs must stay. Its CR LF becomes two blanks,
    // and the FILE word behind it stays in the middle of the ENV line, where no reader takes it
    // for a keyword.
    EXPECT_TRUE(ActionLog::writeComposedRecord(&log, RecordEnv, "REPLACE\tPATH\tC:\\old\r\nFILE\tOVER\tC:\\x"));
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0], "ENV\tREPLACE\tPATH\tC:\\old  FILE\tOVER\tC:\\x");
    EXPECT_TRUE(ActionLog::writeRecord(&log, RecordDir, {"2", "C:\\a\\b\\"}));
    EXPECT_EQ(log.all()[1], "DIR\t2\tC:\\a\\b\\");
    // Without a log the write reports failure instead of crashing, so the caller can tell that
    // nothing was recorded.
    EXPECT_FALSE(ActionLog::writeRecord(nullptr, RecordDir, {"1", "C:\\a\\"}));

    // A line the format cannot hold is refused whole, never cut.
    std::string longPath(ActionLog::MaxTextLength - 11, 'p');  // "FILE\tOVER\t" is 10
    // The prefix takes 10 characters and the path MaxTextLength - 11, so the line comes to
    // MaxTextLength - 1 and still fits. Two more characters make it MaxTextLength + 1, which is
    // refused.
    EXPECT_EQ(ActionLog::composeRecord(line, "FILE", {"OVER", longPath.c_str()}), ActionLog::ComposeDone);
    EXPECT_EQ(strlen(line), static_cast<size_t>(ActionLog::MaxTextLength - 1));
    longPath += "pp";
    EXPECT_EQ(ActionLog::composeRecord(line, "FILE", {"OVER", longPath.c_str()}), ActionLog::ComposeTooLong);
    // The refused line leaves an empty buffer, so a caller that overlooked the result could not
    // write half a path for the uninstallation to act on.
    EXPECT_STREQ(line, "");
    EXPECT_FALSE(ActionLog::writeRecord(&log, RecordFile, {"OVER", longPath.c_str()}));
    // The count is still the two records written above: a refused record leaves no partial line in
    // the log.
    EXPECT_EQ(log.all().size(), 2u);
}

TEST(ActionLogFormat, RecordsComeApartIntoTheirFieldsAndRest)
{
    // The fields after the keyword, as every reader of records takes them.
    struct FieldsCase {
        // The two readers differ on purpose in what they keep. recordFields drops empty fields and
        // the line end, while recordRest skips only the TABs right after the keyword and hands
        // back everything else as it stands.
        const char* line;
        std::vector<std::string> fields;
        const char* rest;
    };
    // In the DIR case the two TABs after the keyword are skipped by both readers, but the two
    // before the path remain in the rest. A line end alone yields no field and is still returned
    // as the rest.
    const FieldsCase cases[] = {
        {"FILE\tCREATE\tC:\\a.txt", {"CREATE", "C:\\a.txt"}, "CREATE\tC:\\a.txt"},
        {"FILE\tOVER\tC:\\a.txt\r\n", {"OVER", "C:\\a.txt"}, "OVER\tC:\\a.txt\r\n"},  // never part of a path
        {"FILE\tOVER\tC:\\a.txt\r", {"OVER", "C:\\a.txt"}, "OVER\tC:\\a.txt\r"},
        {"DIR\t\t2\t\tC:\\a\\b\\", {"2", "C:\\a\\b\\"}, "2\t\tC:\\a\\b\\"},  // runs of TABs
        {"REGVAL\tHKEY_CURRENT_USER\t\tSoftware\\A\t",
         {"HKEY_CURRENT_USER", "Software\\A"},
         "HKEY_CURRENT_USER\t\tSoftware\\A\t"},  // empty fields dropped
        {"ENV\tREPLACE\tPATH\tC:\\a;C:\\b", {"REPLACE", "PATH", "C:\\a;C:\\b"}, "REPLACE\tPATH\tC:\\a;C:\\b"},
        {"REGKEY\t", {}, ""},
        {"REGKEY\t\r\n", {}, "\r\n"},
        {"NUMVARS", {}, ""},
        {"", {}, ""},
    };
    for (const FieldsCase& c : cases) {
        RefStringArray fields;
        // The number returned is asserted before the loop, because the loop indexes the array by
        // the expected count. The array is new for each case, so no fields carry over.
        ASSERT_EQ(ActionLog::recordFields(c.line, fields), static_cast<int32_t>(c.fields.size())) << c.line;
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ(fields[static_cast<int32_t>(i)].textOrEmpty(), c.fields[i]);
        EXPECT_STREQ(ActionLog::recordRest(c.line), c.rest) << c.line;
    }
    RefStringArray none;
    EXPECT_EQ(ActionLog::recordFields(nullptr, none), 0);
    EXPECT_STREQ(ActionLog::recordRest(nullptr), "");

    // An undo text: its kind, and a rest that keeps the TABs inside it.
    struct SplitCase {
        // Splitting takes only the first field off and skips the whole run of TABs behind it.
        // "CREATE\t\t\tC:\\s.lnk" gives "CREATE" and "C:\\s.lnk", whereas a text that begins with
        // a TAB has an empty first field and "PATH" as its rest.
        const char* text;
        const char* first;
        const char* rest;
    };
    const SplitCase splits[] = {
        {"REPLACE\tPATH\tC:\\a\tb", "REPLACE", "PATH\tC:\\a\tb"},
        {"CREATE\t\t\tC:\\s.lnk", "CREATE", "C:\\s.lnk"},
        {"CREATE", "CREATE", ""},
        {"\tPATH", "", "PATH"},
        {"", "", ""},
        {nullptr, "", ""},
    };
    for (const SplitCase& c : splits) {
        const ActionLog::RecordSplit split = ActionLog::splitFirstField(c.text);
        // The first field is given as a start and a length, so the string is built from both
        // rather than up to a NUL.
        EXPECT_EQ(std::string(split.first.text, split.first.length), c.first) << (c.text ? c.text : "null");
        EXPECT_STREQ(split.rest, c.rest);
    }
    // Two comparisons with different strictness: "CREATED" starts with CREATE without being it,
    // and "CREAT" is too short for either. A reader that must know the exact word has to use is().
    const ActionLog::RecordField kind = ActionLog::splitFirstField("CREATED\tx").first;
    EXPECT_TRUE(kind.startsWith(ActionLog::CreateWord));
    EXPECT_FALSE(kind.is(ActionLog::CreateWord));
    EXPECT_TRUE(ActionLog::splitFirstField("CREATE\tx").first.is(ActionLog::CreateWord));
    EXPECT_FALSE(ActionLog::splitFirstField("CREAT\tx").first.startsWith(ActionLog::CreateWord));

    // Fields taken one by one at exactly one TAB: an empty field holds its
    // place, and what is left is the rest whole.
    const RefString undo = ActionLog::joinFields({"CREATE", "C:\\a.ini", "", "key", "v1\tv2"});
    // Unlike composeRecord, joinFields leaves a TAB inside a field alone, so "v1\tv2" goes in as
    // one field and can later be taken apart as two. Only the last field can hold one without
    // shifting those behind it.
    EXPECT_STREQ(undo.textOrEmpty(), "CREATE\tC:\\a.ini\t\tkey\tv1\tv2");
    // The cursor points into the text of undo, which must live as long as the cursor is used. Each
    // takeField moves it past one field and the single TAB behind it.
    const char* p = undo.textOrEmpty();
    for (const char* expected : {"CREATE", "C:\\a.ini", "", "key"})
        EXPECT_EQ(ActionLog::takeField(&p).copy().textOrEmpty(), std::string(expected));
    // After four fields, the empty section among them, the cursor stands at the value.
    // recordFields would have dropped the empty field and moved the key into its place.
    EXPECT_STREQ(p, "v1\tv2");
    EXPECT_EQ(ActionLog::takeField(&p).copy().textOrEmpty(), std::string("v1"));
    EXPECT_EQ(ActionLog::takeField(&p).copy().textOrEmpty(), std::string("v2"));
    EXPECT_STREQ(p, "");
    // Taking a field at the end of the text gives an empty one. That looks just like an empty
    // field in the middle, so a reader has to know how many fields to expect.
    EXPECT_TRUE(ActionLog::takeField(&p).isEmpty());

    // What a writer composes, a reader gets back field by field.
    char line[ActionLog::LineBufferSize];
    // The TAB in "Web\tServer" is blanked on writing, which is why the reader gets four fields and
    // not five.
    ASSERT_EQ(ActionLog::composeRecord(line, "FIREWALL", {"PORT", "8080", "TCP;UDP", "Web\tServer"}),
              ActionLog::ComposeDone);
    RefStringArray fields;
    ASSERT_EQ(ActionLog::recordFields(line, fields), 4);
    EXPECT_STREQ(fields[3].textOrEmpty(), "Web Server");
}

TEST(ActionLogFormat, TheLineReaderNeverSplitsALine)
{
    // Exactly at the limit, so this line must come back whole; tooLong below has MaxTextLength -
    // 10 letters and a tail of 25, which puts it 15 over.
    const std::string longest(ActionLog::MaxTextLength, 'a');
    const std::string tooLong = std::string(ActionLog::MaxTextLength - 10, 'b') + "FILE\tCREATE\tC:\\forged.txt";
    // The NUL is added as a string of one character, because a C literal joined with + would end
    // at it and the rest of that literal would be lost.
    std::string bytes = "first\r\n" + longest + "\r\n" + tooLong + "\r\nafter long\nnul" + std::string(1, '\0') +
        "line\r\n\r\nlast without end";
    FILE* stream = streamOf(bytes);
    ASSERT_NE(stream, nullptr);
    struct Expect {
        ActionLog::LineResult result;
        std::string text;
    };
    // A refused line is consumed up to its end: the read after the long one yields "after long",
    // not its tail, and the read after the NUL yields the blank line. A blank line is LineRead
    // with an empty text, so only LineEnd may stop a loop, and a last line without CR LF still
    // counts.
    const Expect expected[] = {
        {ActionLog::LineRead, "first"},
        {ActionLog::LineRead, longest},
        {ActionLog::LineTooLong, ""},
        {ActionLog::LineRead, "after long"},
        {ActionLog::LineHasNul, ""},
        {ActionLog::LineRead, ""},
        {ActionLog::LineRead, "last without end"},
        {ActionLog::LineEnd, ""},
    };
    for (const Expect& e : expected) {
        ActionLog::LineResult result;
        std::string line = readLineOf(stream, &result);
        EXPECT_EQ(result, e.result) << e.text;
        EXPECT_EQ(line, e.text);
    }
    fclose(stream);
}

TEST(ActionLogFormat, VarLinesAndTheirCount)
{
    struct Case {
        const char* line;
        bool ok;
        std::string name;
        std::string value;
    };
    // Both are longer than the buffers of the scanner: the name is cut from 1100 to 1023
    // characters and the value from 1700 to 1559. What is cut off the name must not run into the
    // value.
    const std::string longName(1100, 'n');
    const std::string longValue(1700, 'v');
    const std::string longLine = "VAR\t" + longName + "\t" + longValue;
    // A value loses its leading blanks and ends at the next TAB, so "\t\t  b c\tignored" gives "b
    // c". The name is required: "VAR" with or without a TAB fails, but a name without a value
    // gives an empty value.
    const Case cases[] = {
        {"VAR\tINSTALLDIR\tC:\\Program Files\\Product", true, "INSTALLDIR", "C:\\Program Files\\Product"},
        {"VAR\tEMPTY", true, "EMPTY", ""},  // the trim removed the TAB that ended it
        {"VAR\tA\t\t  b c\tignored", true, "A", "b c"},
        {"VAR\t\t\tA\tb", true, "A", "b"},  // runs of TABs between fields
        {"VAR", false, "", ""},
        {"VAR\t", false, "", ""},
        {"DIR\t1\tC:\\", false, "", ""},
        {longLine.c_str(), true, std::string(1023, 'n'), std::string(1559, 'v')},
    };
    for (const Case& c : cases) {
        // Left uninitialised so that the empty strings expected for the failing lines prove that
        // scanVarLine itself clears both buffers.
        char name[ActionLog::NameSize];
        char value[ActionLog::ValueSize];
        EXPECT_EQ(ActionLog::scanVarLine(c.line, name, value), c.ok) << c.line;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
    }
    // 0 and -1 mean different things. 0 is a variable block without lines, also for a negative or
    // unreadable number; -1 says that the line doesn't start a block, because the keyword isn't at
    // its very beginning or no TAB follows it.
    EXPECT_EQ(ActionLog::numVarsCount("NUMVARS\t3"), 3);
    EXPECT_EQ(ActionLog::numVarsCount("NUMVARS\t0x10"), 16);
    EXPECT_EQ(ActionLog::numVarsCount("NUMVARS\t-2"), 0);
    EXPECT_EQ(ActionLog::numVarsCount("NUMVARS\tx"), 0);
    EXPECT_EQ(ActionLog::numVarsCount("NUMVARS 3"), -1);
    EXPECT_EQ(ActionLog::numVarsCount("C:\\NUMVARS\t3"), -1);
    EXPECT_EQ(ActionLog::numVarsCount(nullptr), -1);
}

// ---- round trip --------------------------------------------------------------------

TEST(ActionLogRoundTrip, EveryRecordAndEveryLoggedValueComesBack)
{
    ScratchFolder folder("actionlog");
    const std::string path = folder.path("install.log");
    LogInstaller writer;
    // The script decides what stays out of the log: the fields of type Password, one of them
    // nested in a subdialog, and the variable excluded from 'log'. The exclusion from 'config'
    // must have no effect on the log.
    writer.script("<Dialogs><Account><Field Type='Text'>USER</Field><Field Type='Password'>SECRET</Field></Account>"
                  "<Setup Special='HasSubDialogs'><SubDialogs><Inner><Field Type='Password'>INNER_SECRET</Field>"
                  "</Inner></SubDialogs></Setup></Dialogs>"
                  "<InstallerExcludeVariables><V ExcludeFrom='log'>LOG_ONLY</V><V ExcludeFrom='config'>CONFIG_ONLY</V>"
                  "</InstallerExcludeVariables>");
    ErrorChain error;
    // The dialogs have to be read before the variables are logged, since nothing else here marks
    // SECRET and INNER_SECRET as passwords.
    ASSERT_TRUE(writer.parseDialogs(&error)->isEmpty()) << text(error);
    VariableManager& vars = *writer.getVariableManager();
    // The longest value that scanVarLine returns uncut, so the comparison at the end of the test
    // covers the full length.
    const std::string longValue(1559, 'w');
    vars.setValue("USER", "alice");
    vars.setValue("SECRET", "hunter2");
    vars.setValue("INNER_SECRET", "swordfish");
    vars.setVariable("SCRATCH", "temporary value", nullptr, VariableTemporary, nullptr);
    vars.setValue("EMPTY", "");
    vars.setValue("PADDED", "  padded  ");
    vars.setValue("TABBED", "a\tb");
    vars.setValue("FORGE", "x\r\nFILE\tCREATE\tC:\\victim.txt");
    vars.setValue("NA\tME", "named");
    vars.setValue("LONG", longValue.c_str());
    vars.setValue("LOG_ONLY", "excluded from the log");
    vars.setValue("CONFIG_ONLY", "config");
    // The exclusions must be in place before writeLogVariables runs, or LOG_ONLY would be written
    // with the others.
    writer.parseExcludeVariables();

    PFileConsole& log = writer.console();
    ASSERT_TRUE(log.Open(&error, path.c_str(), 0)->isEmpty()) << text(error);
    // Readers look for a keyword at the very start of a line, so the console may put nothing in
    // front of what it is given.
    log.prefixFlags = 0;
    log.WriteLine("C:\\Program Files\\Product\\uninstall.xml");
    log.WriteLine("C:\\Program Files\\Product\\backup.bin");
    EXPECT_EQ(writer.writeLogVariables(&log), 0);
    EXPECT_TRUE(writer.writeActionRecord(RecordDir, {"2", "C:\\Program Files\\Product\\VARIOUS\\"}));
    EXPECT_TRUE(writer.writeActionRecord(RecordFile, {ActionLog::CreateWord, "C:\\Program Files\\Product\\a.exe"}));
    EXPECT_TRUE(writer.writeActionRecord(RecordFile, {ActionLog::OverWord, "C:\\Program Files\\Product\\b.dll"}));
    EXPECT_TRUE(writer.writeActionRecord(RecordRegKey, {"2", "HKEY_CURRENT_USER", "Software\\Q\\P"}));
    EXPECT_TRUE(writer.writeActionRecord(RecordRegVal, {"HKEY_CURRENT_USER", "Software\\Q\\P", "Path"}));
    EXPECT_TRUE(writer.writeActionRecord(RecordRegVal, {"HKEY_CURRENT_USER", "Software\\Q\\P"}));
    // ENV, INI and SHORTCUT records carry an undo text with TABs of its own, so they go through
    // writeComposedRecord. The others pass separate fields, whose TABs would be blanked.
    EXPECT_TRUE(ActionLog::writeComposedRecord(&log, RecordEnv, "ADD\tPATH\tC:\\p;"));
    EXPECT_TRUE(ActionLog::writeComposedRecord(&log, RecordIni, "CREATE\tC:\\a.ini\tS\tK\tV"));
    EXPECT_TRUE(writer.writeActionRecord(RecordModifyFile, {ActionLog::AddAfterWord, "C:\\t.txt", "C:\\m.txt"}));
    EXPECT_TRUE(ActionLog::writeComposedRecord(&log, RecordShortcut, "CREATE\tC:\\s.lnk"));
    EXPECT_TRUE(writer.writeActionRecord(RecordFirewall, {ActionLog::PortWord, "8080", "TCP;UDP", "Product server"}));
    EXPECT_TRUE(writer.writeActionRecord(RecordFirewall, {ActionLog::AppWord, "C:\\p\\server.exe"}));
    // The log has to be closed before the file is read, so that all records have left the
    // console's buffer.
    log.Close(&error);

    // Nothing secret reached the file.
    const std::string bytes = ScratchFolder::read(path);
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    EXPECT_EQ(bytes.find("swordfish"), std::string::npos);
    EXPECT_EQ(bytes.find("temporary value"), std::string::npos);
    EXPECT_EQ(bytes.find("excluded from the log"), std::string::npos);
    // Twelve variables were set. The two passwords, the temporary one and the one excluded from
    // the log stay out, which leaves eight.
    EXPECT_NE(bytes.find("\r\nNUMVARS\t8\r\n"), std::string::npos);

    // A second installer reads the log, so every value found below must have come from the file
    // and not from the memory of the writer.
    LogInstaller reader;
    ASSERT_TRUE(reader.parseInstallationLog(&error, path.c_str())->isEmpty()) << text(error);
    EXPECT_TRUE(reader.sink.has("Parsing installation log"));
    // A reference to the installer's own result, not a copy: it follows later parses and clears.
    const ParsedActionLog& parsed = reader.getParsedActionLog();
    EXPECT_TRUE(parsed.parsed);
    EXPECT_TRUE(reader.hasInstallationLog());
    EXPECT_STREQ(parsed.line1.c_str(), "C:\\Program Files\\Product\\uninstall.xml");
    EXPECT_STREQ(reader.scriptPath().c_str(), "C:\\Program Files\\Product\\uninstall.xml");
    EXPECT_STREQ(reader.backupPath().c_str(), "C:\\Program Files\\Product\\backup.bin");
    // The path holds VARIOUS and so the letters VAR, yet the line stays a DIR record because only
    // its start is compared.
    EXPECT_EQ(list(parsed, RecordDir), "DIR\t2\tC:\\Program Files\\Product\\VARIOUS\\|");
    // The forged line stayed inside its value.
    EXPECT_EQ(list(parsed, RecordFile),
              "FILE\tCREATE\tC:\\Program Files\\Product\\a.exe|FILE\tOVER\tC:\\Program Files\\Product\\b.dll|");
    EXPECT_EQ(list(parsed, RecordRegKey), "REGKEY\t2\tHKEY_CURRENT_USER\tSoftware\\Q\\P|");
    // The default value's record: three fields (the trailing TAB trimmed).
    EXPECT_EQ(list(parsed, RecordRegVal),
              "REGVAL\tHKEY_CURRENT_USER\tSoftware\\Q\\P\tPath|REGVAL\tHKEY_CURRENT_USER\tSoftware\\Q\\P|");
    EXPECT_EQ(list(parsed, RecordEnv), "ENV\tADD\tPATH\tC:\\p;|");
    EXPECT_EQ(list(parsed, RecordIni), "INI\tCREATE\tC:\\a.ini\tS\tK\tV|");
    EXPECT_EQ(list(parsed, RecordModifyFile), "MODIFYFILE\tADDAFTER\tC:\\t.txt\tC:\\m.txt|");
    EXPECT_EQ(list(parsed, RecordShortcut), "SHORTCUT\tCREATE\tC:\\s.lnk|");
    EXPECT_EQ(list(parsed, RecordFirewall),
              "FIREWALL\tPORT\t8080\tTCP;UDP\tProduct server|FIREWALL\tAPP\tC:\\p\\server.exe|");
    EXPECT_EQ(parsed.list(RecordVar).count, 8);
    // Eight variable lines and twelve records: one DIR, two FILE, one REGKEY, two REGVAL, one each
    // of ENV, INI, MODIFYFILE and SHORTCUT, and two FIREWALL. The two path lines and NUMVARS
    // aren't counted.
    EXPECT_EQ(parsed.sortedLineCount, 8 + 12);
    EXPECT_EQ(parsed.damagedLineCount, 0);

    ASSERT_TRUE(reader.initValuesFromLogFile(&error)->isEmpty()) << text(error);
    EXPECT_EQ(reader.value("USER"), "alice");
    EXPECT_EQ(reader.value("EMPTY"), "");
    // The leading blanks go when the VAR line is scanned and the trailing ones when the parser
    // trims the line.
    EXPECT_EQ(reader.value("PADDED"), "padded");  // the ends do not survive
    EXPECT_EQ(reader.value("TABBED"), "a b");
    EXPECT_EQ(reader.value("FORGE"), "x  FILE CREATE C:\\victim.txt");
    EXPECT_EQ(reader.value("NA ME"), "named");
    EXPECT_EQ(reader.value("LONG"), longValue);
    EXPECT_EQ(reader.value("SECRET"), "<unset>");
    EXPECT_EQ(reader.value("INNER_SECRET"), "<unset>");
    EXPECT_EQ(reader.value("SCRATCH"), "<unset>");
    EXPECT_EQ(reader.value("LOG_ONLY"), "<unset>");
    EXPECT_EQ(reader.value("CONFIG_ONLY"), "config");
}

// ---- the parser ------------------------------------------------------------------------

TEST(ActionLogParse, DamagedAndUnusualLinesNeverBecomeRecords)
{
    ScratchFolder folder("actionlog");
    const std::string forgedTail = "FILE\tCREATE\tC:\\forged.txt";
    // The FILE text lies wholly beyond the limit. A reader that returned a long line in pieces
    // could hand it out as a record.
    const std::string overLong = "VAR\tX\t" + std::string(ActionLog::MaxTextLength, 'v') + forgedTail;
    // The lines mix three outcomes. Damaged ones, too long or with a NUL, are dropped and counted;
    // blank, unknown and repeated NUMVARS lines are passed over silently; the rest are trimmed and
    // sorted by keyword.
    const std::string log = std::string(" C:\\script.xml \r\n") + "C:\\backup.bin\r\n" + "NUMVARS\t2\r\n" +
        "VAR\tA\t1\r\n" + "  VAR\tB\t2  \r\n" + "\r\n" + "GARBAGE line\r\n" + "DIRxyz\r\n" + overLong + "\r\n" +
        "FILE\tCREATE\tC:\\a" + std::string(1, '\0') + "b.txt\r\n" + "\tFILE\tCREATE\tC:\\kept.txt\t\r\n" +
        "FIREWALL\tAPP\tC:\\f.exe\n" + "MODIFYFILE\t\r\n" + "NUMVARS\t9";
    const std::string path = folder.write("damaged.log", log);
    LogInstaller installer;
    ErrorChain error;
    ASSERT_TRUE(installer.parseInstallationLog(&error, path.c_str())->isEmpty()) << text(error);
    const ParsedActionLog& parsed = installer.getParsedActionLog();
    EXPECT_STREQ(parsed.line1.c_str(), "C:\\script.xml");
    EXPECT_EQ(list(parsed, RecordVar), "VAR\tA\t1|VAR\tB\t2|");
    EXPECT_EQ(list(parsed, RecordDir), "DIRxyz|");
    EXPECT_EQ(list(parsed, RecordFile), "FILE\tCREATE\tC:\\kept.txt|");
    EXPECT_EQ(list(parsed, RecordFirewall), "FIREWALL\tAPP\tC:\\f.exe|");
    EXPECT_EQ(list(parsed, RecordModifyFile), "MODIFYFILE|");
    // The two VAR lines, DIRxyz, the FILE line with kept.txt, FIREWALL and MODIFYFILE. The parser
    // checks the keyword only, so DIRxyz counts here, while checkUninstallRecords refuses a
    // keyword that runs on.
    EXPECT_EQ(parsed.sortedLineCount, 6);
    EXPECT_EQ(parsed.damagedLineCount, 2);
    EXPECT_TRUE(installer.sink.has("2 line(s) of the installation log"));

    // A second parse keeps only its own lines; failures keep the last parse.
    const std::string second = folder.write("second.log", "S1\r\nS2\r\nNUMVARS\t0\r\nDIR\t1\tC:\\d\\\r\n");
    // Each successful parse replaces the lists, so the VAR and FILE records of the damaged log
    // must be gone and only the one DIR line remains.
    ASSERT_TRUE(installer.parseInstallationLog(&error, second.c_str())->isEmpty()) << text(error);
    EXPECT_EQ(list(parsed, RecordDir), "DIR\t1\tC:\\d\\|");
    EXPECT_EQ(list(parsed, RecordVar), "");
    EXPECT_EQ(list(parsed, RecordFile), "");
    EXPECT_EQ(parsed.sortedLineCount, 1);
    EXPECT_STREQ(installer.scriptPath().c_str(), "S1");

    struct Failure {
        const char* path;
        const char* message;
    };
    const std::string missing = folder.path("missing.log");
    // Null and empty paths share one message, apart from that of a file that cannot be opened. The
    // path follows the last message, which is why only the beginning is compared.
    const Failure failures[] = {
        {nullptr, "The path to the installation log is nullptr or empty"},
        {"", "The path to the installation log is nullptr or empty"},
        {missing.c_str(), "Failed to open the uninstallation log file: "},
    };
    for (const Failure& f : failures) {
        CapturingLog quiet;
        // A new log for each case: the installer's sink already holds "Parsing installation log"
        // from the parses above, so it couldn't show that a failing parse stops before that
        // message.
        installer.setLog(&quiet, 4);
        ASSERT_FALSE(installer.parseInstallationLog(&error, f.path)->isEmpty());
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(std::string(error.head()->message).find(f.message), 0u) << error.head()->message;
        EXPECT_STREQ(error.head()->method, "Installer::parseInstallationLog");
        EXPECT_FALSE(quiet.has("Parsing installation log"));
        // A failed parse leaves the previous result in place, so a caller must go by the returned
        // error and not by hasInstallationLog, which still says true.
        EXPECT_EQ(list(parsed, RecordDir), "DIR\t1\tC:\\d\\|");
        EXPECT_TRUE(installer.hasInstallationLog());
    }
    // The quiet log ended with its loop pass; the installer must be pointed back to a living log
    // before the next parse writes to it.
    installer.setLog(&installer.sink, 4);

    // An empty file is a log without lines.
    const std::string empty = folder.write("empty.log", "");
    ASSERT_TRUE(installer.parseInstallationLog(&error, empty.c_str())->isEmpty());
    // Parsed but empty is a valid state of its own. Only clearParsedActionLog takes the parsed
    // mark away again.
    EXPECT_TRUE(parsed.parsed);
    EXPECT_EQ(parsed.sortedLineCount, 0);
    installer.clearParsedActionLog();
    EXPECT_FALSE(installer.hasInstallationLog());
    EXPECT_FALSE(parsed.parsed);
}

// ---- the variable readers -------------------------------------------------------------------

TEST(ActionLogVariables, SettingTheParsedVariablesStopsAtAFormatError)
{
    ScratchFolder folder("actionlog");
    LogInstaller installer;
    ErrorChain error;
    ASSERT_FALSE(installer.initValuesFromLogFile(&error)->isEmpty());
    EXPECT_STREQ(error.head()->message,
                 "ERROR: Could not initialize values from log file, because the log is not parsed!");
    EXPECT_STREQ(error.head()->method, "Installer::initValuesFromLogFile");

    // The third VAR line has no name and is the format error. A comes before it and is set, the
    // "$" name is skipped with a message and doesn't stop the pass, and B comes after it and is
    // never reached.
    const std::string path = folder.write(
        "vars.log", "a\r\nb\r\nNUMVARS\t4\r\nVAR\tA\t1\r\nVAR\t$KXI_ACTIONLOG_TEST\tset\r\nVAR\t\r\nVAR\tB\t2\r\n");
    installer.getVariableManager()->setValue("A", "old");
    ASSERT_TRUE(installer.parseInstallationLog(&error, path.c_str())->isEmpty());
    ASSERT_FALSE(installer.initValuesFromLogFile(&error)->isEmpty());
    EXPECT_STREQ(error.head()->message, "ERROR: Format error in variable format in log file (Read buff: VAR)");
    // Values set before the error stay: A has changed from "old" to "1". A caller that gets this
    // error has a partly updated set of variables.
    EXPECT_EQ(installer.value("A"), "1");
    EXPECT_EQ(installer.value("B"), "<unset>");
    // A "$" name would have set an environment variable of this process.
    EXPECT_EQ(getenv("KXI_ACTIONLOG_TEST"), nullptr);
    EXPECT_TRUE(installer.sink.has("names the environment variable [$KXI_ACTIONLOG_TEST]"));
}

TEST(ActionLogVariables, TheInstalledCopysVariablesAreReadAside)
{
    ScratchFolder folder("actionlog");
    const std::string installed = folder.write("installed.log",
                                               "x\r\ny\r\nNUMVARS\t2\r\nVAR\tINSTALLDIR\tC:\\Old\r\nVAR\tMODE\tfull\r\n"
                                               "FILE\tCREATE\tC:\\Old\\a.exe\r\n");
    LogInstaller installer;
    ErrorChain error;
    // From here each call gets one step further: first there is no product name, then no log path
    // for that name, then a path without a file, and at last a readable log.
    ASSERT_FALSE(installer.initValuesFromLogWrapper(&error)->isEmpty());
    EXPECT_STREQ(error.head()->message, "ERROR: Obtaining app name");
    EXPECT_STREQ(error.head()->method, "Installer::initValuesFromLogWrapper");

    installer.script("<Desc><ProductDesc><Fullname>Harbour Survey</Fullname></ProductDesc></Desc>");
    ASSERT_FALSE(installer.initValuesFromLogWrapper(&error)->isEmpty());
    EXPECT_STREQ(error.head()->message, "ERROR: Obtaining actionlog filename (Harbour Survey)");

    // The map stands in for the system's knowledge of where a product keeps its log, keyed by the
    // full name from the script.
    installer.appInstallLogs["Harbour Survey"] = folder.path("gone.log");
    ASSERT_FALSE(installer.initValuesFromLogWrapper(&error)->isEmpty());
    EXPECT_EQ(std::string(error.head()->message).find("Failed to open the uninstallation log file: "), 0u);

    installer.appInstallLogs["Harbour Survey"] = installed;
    ASSERT_TRUE(installer.initValuesFromLogWrapper(&error)->isEmpty()) << text(error);
    EXPECT_EQ(installer.value("INSTALLDIR"), "C:\\Old");
    EXPECT_EQ(installer.value("MODE"), "full");
    // The installed copy's records do not linger in this installer.
    EXPECT_FALSE(installer.hasInstallationLog());
    EXPECT_EQ(installer.getParsedActionLog().list(RecordFile).count, 0);
}

TEST(ActionLogVariables, ReadingOneVariableOfAnotherLog)
{
    ScratchFolder folder("actionlog");
    // Line 1 names a folder called NUMVARS: only a line that begins with
    // the keyword and a TAB starts the block.
    const std::string path =
        folder.write("other.log",
                     "C:\\NUMVARS\t9\\uninstall.xml\r\nC:\\b.bin\r\nNUMVARS\t4\r\nVAR\tDIR\tC:\\Other  \r\n"
                     "VAR\tEMPTY\r\nGARBAGE\r\nVAR\tLAST\tl\r\nVAR\tBEYOND\tcount\r\nDIR\t1\tC:\\Other\\\r\n");
    LogInstaller installer;
    struct Case {
        const char* name;
        bool found;
        std::string value;
        int32_t size;
    };
    // The block has four lines: DIR, EMPTY, GARBAGE and LAST. BEYOND is the fifth and out of
    // reach. A size of 4 leaves room for three characters and the NUL, so "C:\\Other" becomes
    // "C:\\" and the result is still true.
    const Case cases[] = {
        {"DIR", true, "C:\\Other", 64},
        {"DIR", true, "C:\\", 4},  // cut to the buffer
        {"EMPTY", true, "", 64},
        {"LAST", true, "l", 64},    // the garbage line counts as one of the four
        {"BEYOND", false, "", 64},  // beyond the count
        {"dir", false, "", 64},     // exact case
        {"9\\uninstall.xml", false, "", 64},
    };
    for (const Case& c : cases) {
        char buffer[64] = "untouched";
        bool found = installer.readLogVariable(path.c_str(), c.name, buffer, c.size);
        EXPECT_EQ(found, c.found) << c.name;
        // The buffer is compared only when the variable was found; nothing is promised here about
        // its content after a miss.
        if (c.found) {
            EXPECT_EQ(std::string(buffer), c.value) << c.name;
        }
    }
    char buffer[16];
    EXPECT_FALSE(installer.readLogVariable(nullptr, "DIR", buffer, sizeof(buffer)));
    EXPECT_FALSE(installer.readLogVariable(path.c_str(), nullptr, buffer, sizeof(buffer)));
    EXPECT_FALSE(installer.readLogVariable(folder.path("missing.log").c_str(), "DIR", buffer, sizeof(buffer)));
    // Without a NUMVARS line there is no block, so the VAR line isn't read although its name
    // matches.
    const std::string noBlock = folder.write("noblock.log", "a\r\nb\r\nVAR\tDIR\tx\r\n");
    EXPECT_FALSE(installer.readLogVariable(noBlock.c_str(), "DIR", buffer, sizeof(buffer)));
}

// ---- the rewrite of the variable block ----------------------------------------------------------

namespace {

// The members are built in the order they are declared, so the folder must stay ahead of path,
// which is made from it. Each case owns its folder, and with it a log of its own.
struct RewriteCase {
    ScratchFolder folder{"actionlog-rewrite"};
    LogInstaller installer;
    std::string path = folder.path("install.log");

    RewriteCase()
    {
        // updateLogVariables is given no path: it finds the log through this InstallLogFile
        // element.
        installer.script("<Installation><Uninstall><InstallLogFile>" + path +
                         "</InstallLogFile></Uninstall></Installation>");
        // The one variable of the installer, which is why the rewritten block is expected with
        // NUMVARS 1.
        installer.getVariableManager()->setValue("INSTALLDIR", "C:\\New");
    }
    // Turns the outcome into text: the message of an InstallerError, or an empty string when the
    // rewrite succeeded. Another kind of exception passes through and fails the test.
    std::string rewrite()
    {
        try {
            installer.updateLogVariables();
        } catch (const InstallerError& error) {
            return error.what();
        }
        return "";
    }
};

}  // namespace

TEST(ActionLogRewrite, OnlyTheVariableBlockIsReplaced)
{
    RewriteCase c;
    const std::string head = "C:\\NUMVARS\\uninstall.xml\r\nC:\\b.bin\r\n";
    // A VAR line as long as the format allows, and one far longer.
    const std::string oldBlock = "NUMVARS\t3\r\nVAR\tINSTALLDIR\tC:\\Old\r\nVAR\tLONG\t" + std::string(2580, 'x') +
        "\r\nVAR\tLONGER\t" + std::string(9000, 'y') + "\r\n";
    // Records after the block, one of them far longer than any line the
    // format allows: copied byte for byte.
    const std::string tail = "DIR\t1\tC:\\New\\VARIOUS\\\r\nFILE\tCREATE\tC:\\New\\a.exe\r\nNOTE\t" +
        std::string(9000, 'n') + "\r\nVAR\tAFTER\tstays\r\nREGVAL\tHKEY_CURRENT_USER\tSoftware\\A";
    // The tail holds a VAR line after the three that NUMVARS counts. It must stay, so the count
    // and not the keyword ends the block; if the 9000 character line were counted in pieces, the
    // end would come too early.
    c.folder.write("install.log", head + oldBlock + tail);
    ASSERT_EQ(c.rewrite(), "");
    const std::string result = ScratchFolder::read(c.path);
    EXPECT_EQ(result, head + "NUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\New\r\n" + tail);
    // Only the log itself may remain: a temporary file used for the rewrite must be gone after
    // success too.
    EXPECT_EQ(filesIn(c.folder.path()), std::vector<std::string>{"install.log"});

    // A log that ends with its block.
    c.folder.write("install.log", head + oldBlock);
    ASSERT_EQ(c.rewrite(), "");
    EXPECT_EQ(ScratchFolder::read(c.path), head + "NUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\New\r\n");
}

TEST(ActionLogRewrite, AFailedRewriteLeavesTheOldLogAndNoTemporaryFile)
{
    {
        RewriteCase c;
        // NUMVARS occurs only inside the path of a DIR record, so this log has no block to replace
        // and the rewrite must give up without touching it.
        const std::string old = "C:\\a.xml\r\nC:\\b.bin\r\nDIR\t1\tC:\\NUMVARS\\\r\n";
        c.folder.write("install.log", old);
        EXPECT_EQ(c.rewrite(), "ERROR: No variables in action file");
        EXPECT_EQ(ScratchFolder::read(c.path), old);
        EXPECT_EQ(filesIn(c.folder.path()), std::vector<std::string>{"install.log"});
    }
    {
        RewriteCase c;
        // The log doesn't exist, and the failing rewrite mustn't create it, so the folder is still
        // empty afterwards.
        EXPECT_EQ(c.rewrite(), "ERROR: Opening action file (" + c.path + ")");
        EXPECT_TRUE(filesIn(c.folder.path()).empty());
    }
    {
        RewriteCase c;
        // Replaces the script of the constructor with one that names no log, so the failure comes
        // before any file is opened.
        c.installer.script("<Installation/>");
        EXPECT_EQ(c.rewrite(), "ERROR: Obtaining install actionlog filename");
    }
}

// ---- the uninstall start-up ---------------------------------------------------------------------

TEST(ActionLogUninstall, InitParsesTheLogAndTheScriptPassSetsItsVariables)
{
    ScratchFolder folder("actionlog");
    const std::string script =
        folder.write("uninstall.xml",
                     "<QuerlGroupInstallation><Desc><ProductDesc><Fullname>Harbour Survey</Fullname>"
                     "</ProductDesc></Desc></QuerlGroupInstallation>");
    // The length 3 keeps the two NUL bytes. With the header alone the file would count as cut
    // short, as the backup check further down shows, and the script pass would stop.
    const std::string backup =
        folder.write("b.bin", std::string(BackupFile::Header, BackupFile::HeaderSize) + std::string("\x01\x00\x00", 3));
    const std::string path =
        folder.write("install.log",
                     script + "\r\n" + backup +
                         "\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\Product\r\nFILE\tCREATE\tC:\\Product\\a\r\n");
    LogInstaller installer;
    ErrorChain error;
    // With InitUninstall the path is that of an action log instead of an installer, and init
    // parses it at once.
    ASSERT_TRUE(installer.init(&error, path.c_str(), 0, InitUninstall)->isEmpty()) << text(error);
    EXPECT_TRUE(installer.isUninstallMode());
    EXPECT_TRUE(installer.hasInstallationLog());
    EXPECT_EQ(installer.runScriptStep(Installer::StepParse, nullptr), 0);
    EXPECT_EQ(installer.runScriptStep(Installer::StepLogVariables, nullptr), 0);
    EXPECT_TRUE(installer.sink.has("Reading previous installation variables"));
    EXPECT_EQ(installer.value("INSTALLDIR"), "C:\\Product");

    // Records that cannot be trusted stop the pass at its first step, the
    // file named and what is wrong: here the backup file is gone.
    std::filesystem::remove(std::filesystem::u8path(backup));
    LogInstaller untrusted;
    // init succeeds all the same, because it only parses the log. The backup file is checked when
    // the script is loaded, which is the next call.
    ASSERT_TRUE(untrusted.init(&error, path.c_str(), 0, InitUninstall)->isEmpty()) << text(error);
    EXPECT_EQ(untrusted.loadInstallationScript(nullptr), -1);
    const ErrorChain cause = untrusted.getScriptLoadFailure();
    ASSERT_FALSE(cause.isEmpty());
    EXPECT_EQ(std::string(cause.head()->message), "The backup file " + backup + " is missing");
    // After a refused load no script elements are left, so there is nothing for later steps to act
    // on.
    EXPECT_EQ(untrusted.getScript().GetCount(), 0);

    LogInstaller missing;
    ASSERT_FALSE(missing.init(&error, folder.path("none.log").c_str(), 0, InitUninstall)->isEmpty());
    EXPECT_STREQ(error.head()->method, "Installer::parseInstallationLog");
    // init failed, so no log is parsed and the step for its variables has to fail as well instead
    // of going on with none.
    EXPECT_EQ(missing.runScriptStep(Installer::StepLogVariables, nullptr), -1);
    EXPECT_TRUE(missing.sink.has("because the log is not parsed!"));
}

// ---- the check before an uninstallation ----------------------------------------------------------

TEST(ActionLogCheck, OnlyWhatTheWritersWritePasses)
{
    ScratchFolder folder("actionlog");
    const std::string head = "C:\\P\\install.xml\r\n\r\nNUMVARS\t2\r\nVAR\tA\t1\r\nVAR\tB\r\n";
    const std::string records =
        "DIR\t2\tC:\\P\\sub\\\r\nFILE\tNEW\tC:\\P\\a\r\nFILE\tCREATE\tC:\\P\\a\r\nFILE\tATTRIBUTES\tC:\\P\\b\t21\r\n"
        "FILE\tOVER\tC:\\P\\b\r\n"
        "MODIFYFILE\t\r\nENV\tNONE\r\nREGVAL\tHKEY_CURRENT_USER\tSoftware\\P\r\nEARLIER\tC:\\P\\install.log.1\r\n"
        "INI\tWROTE\tC:\\P\\a.ini\tS\tK\tmd5:0123456789abcdef:0123456789abcdef0123456789abcdef\r\n"
        "INI\tREPLACE\tC:\\P\\a.ini\tS\tK\tearlier\r\nINI\tOVERWRITE\tC:\\P\\a.ini\tS\tK\tnew\tearlier\r\n\r\n";
    // The strict text is a format whose %s takes the path of the log. cutPasses is the answer when
    // the last argument is true, the reading that accepts a log whose writing was interrupted.
    const struct {
        const char* name;
        std::string log;
        std::string strict;  // the message ("": it passes)
        bool cutPasses;      // as the revert of a run's own records reads it
    } cases[] = {
        {"every kind of line the writers write", head + records, "", true},
        {"no records", head, "", true},
        {"a WROTE record whose REPLACE was not written", head + "INI\tWROTE\tC:\\P\\a.ini\tS\tK\tmd5:x\r\n", "", true},
        {"an empty file", "", "The file %s is not an action log", true},
        {"an INI file", "[fonts]\r\n[extensions]\r\nwri=write.exe\r\n", "The file %s is not an action log", false},
        {"a NUL in line 1", std::string("C:\\P\0x\r\n", 8) + head.substr(head.find('\n') + 1),
         "The file %s is not an action log", false},
        {"one VAR line short", head.substr(0, head.rfind("VAR")),
         "The action log %s is malformed at line 5: the file ends within the variable block", true},
        {"a record in the variable block", "a\r\nb\r\nNUMVARS\t1\r\nFILE\tCREATE\tC:\\x\r\n",
         "The action log %s is malformed at line 4: a VAR line of the variable block expected", false},
        {"a VAR line without its name", "a\r\nb\r\nNUMVARS\t1\r\nVAR\t\r\n",
         "The action log %s is malformed at line 4: a VAR line of the variable block expected", false},
        {"a flipped keyword", head + "FILD\tCREATE\tC:\\P\\a\r\n" + records,
         "The action log %s is malformed at line 6: not a record", false},
        {"a keyword run on", head + "FILEX\tCREATE\tC:\\P\\a\r\n",
         "The action log %s is malformed at line 6: not a record", false},
        {"a FILE record's unknown mode", head + "FILE\tCREATF\tC:\\P\\a\r\n",
         "The action log %s is malformed at line 6: a FILE record without its mode and path", false},
        {"a FILE record without its path", head + "FILE\tCREATE\r\n",
         "The action log %s is malformed at line 6: a FILE record without its mode and path", false},
        {"a DIR record of no levels", head + "DIR\t0\tC:\\P\\\r\n",
         "The action log %s is malformed at line 6: a DIR record without its levels and folder", false},
        {"a line holding a NUL", head + std::string("FILE\tCREATE\tC:\\P\0\r\n", 19) + records,
         "The action log %s is malformed at line 6: the line holds a NUL byte", false},
        {"a line too long", head + "FILE\tCREATE\tC:\\" + std::string(2700, 'p') + "\r\n",
         "The action log %s is malformed at line 6: the line is too long", false},
        {"a last record cut short", head + records + "FILE\tCRE",
         "The action log %s is malformed at line 19: a FILE record without its mode and path", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("install.log", c.log);
        char expected[4096];
        snprintf(expected, sizeof expected, c.strict.c_str(), path.c_str());
        ErrorChain error;
        checkUninstallRecords(&error, path.c_str(), nullptr, false);
        EXPECT_EQ(error.isEmpty() ? std::string() : std::string(error.head()->message), std::string(expected));
        // The chain still holds the message of the strict call. Where cutPasses is true the
        // returned chain must be empty all the same.
        EXPECT_EQ(checkUninstallRecords(&error, path.c_str(), nullptr, true)->isEmpty(), c.cutPasses) << text(error);
    }
    ErrorChain error;
    // A missing log has a message of its own, distinct from that of an empty file, which is there
    // but isn't an action log.
    EXPECT_EQ(
        std::string(checkUninstallRecords(&error, folder.path("none.log").c_str(), nullptr, false)->head()->message),
        "The action log " + folder.path("none.log") + " is missing");
}

TEST(ActionLogCheck, TheBackupFileThatTheLogNamesIsCheckedToo)
{
    ScratchFolder folder("actionlog");
    // Only the path is made here; the file follows in two stages, so that the check meets it
    // missing, then cut short, then whole.
    const std::string backup = folder.path("backup.dat");
    const std::string log =
        folder.write("install.log", "C:\\P\\install.xml\r\n" + backup + "\r\nNUMVARS\t0\r\nFILE\tOVER\tC:\\P\\b\r\n");
    ErrorChain error;
    EXPECT_EQ(std::string(checkUninstallRecords(&error, log.c_str(), nullptr, false)->head()->message),
              "The backup file " + backup + " is missing");
    // The header alone takes 39 bytes, so the end record is missed right at offset 39.
    folder.write("backup.dat", std::string(BackupFile::Header, BackupFile::HeaderSize));
    EXPECT_EQ(std::string(checkUninstallRecords(&error, log.c_str(), nullptr, false)->head()->message),
              "The backup file " + backup + " is cut short: no end record after offset 39");
    // The revert of a run's own records: what its cut write left.
    EXPECT_TRUE(checkUninstallRecords(&error, log.c_str(), nullptr, true)->isEmpty()) << text(error);
    folder.write("backup.dat",
                 std::string(BackupFile::Header, BackupFile::HeaderSize) + std::string("\x01\x00\x00", 3));
    EXPECT_TRUE(checkUninstallRecords(&error, log.c_str(), nullptr, false)->isEmpty()) << text(error);
    // Another backup than line 2's, as the revert names its own.
    EXPECT_EQ(std::string(
                  checkUninstallRecords(&error, log.c_str(), folder.path("other.dat").c_str(), false)->head()->message),
              "The backup file " + folder.path("other.dat") + " is missing");
}

// The earlier installations that the uninstallation undoes after the log's
// own records: each log's last EARLIER record names the one before it.
TEST(ActionLogCheck, TheEarlierInstallationsThatTheLogNamesAreCheckedToo)
{
    ScratchFolder folder("actionlog");
    const std::string whole = std::string(BackupFile::Header, BackupFile::HeaderSize) + std::string("\x01\x00\x00", 3);
    const std::string backup = folder.write("backup.dat", whole);
    const std::string earlierBackup = folder.write("backup.dat.1", whole);
    const std::string oldestBackup = folder.path("backup.dat.2");
    const std::string earlier = folder.path("install.log.1");
    const std::string oldest = folder.path("install.log.2");
    const std::string head = "C:\\P\\install.xml\r\n" + backup + "\r\nNUMVARS\t0\r\n";
    const std::string log = folder.write("install.log", head + "EARLIER\t" + earlier + "\t" + earlierBackup + "\r\n");
    // The content of install.log.1, which in turn names install.log.2. The check thus has to
    // follow two links from install.log.
    const std::string chained = head + "EARLIER\t" + oldest + "\t" + oldestBackup + "\r\nFILE\tOVER\tC:\\P\\b\r\n";
    // Files that are gone end the chain without an error, but files that are there must be whole.
    // Cutting two of the last three bytes leaves the header and one byte, so the end record is
    // again missed at offset 39. In the last case install.log.2 points back to install.log.1, and
    // the check must stop instead of going round.
    const struct {
        const char* name;
        std::string earlierLog;    // "": none there
        std::string oldestLog;     // "": none there
        std::string oldestBackup;  // "": none there
        std::string strict;        // the message ("": it passes)
    } cases[] = {
        {"an earlier installation whole", chained, head, whole, ""},
        {"an earlier log gone: passed over, as the uninstallation passes it over", "", "", "", ""},
        {"the oldest backup gone: passed over", chained, head, "", ""},
        {"the oldest backup cut short", chained, head, whole.substr(0, whole.size() - 2),
         "The backup file " + oldestBackup + " is cut short: no end record after offset 39"},
        {"the oldest log damaged", chained, head + "FILD\tCREATE\tC:\\P\\a\r\n", whole,
         "The action log " + oldest + " is malformed at line 4: not a record"},
        {"a chain that names itself again ends there", chained,
         head + "EARLIER\t" + earlier + "\t" + earlierBackup + "\r\n", whole, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pairs each file name with a pointer to the text for it. The pointers refer to the
        // strings of the current case, which outlive the loop.
        for (const auto& file :
             {std::make_pair("install.log.1", &c.earlierLog), std::make_pair("install.log.2", &c.oldestLog),
              std::make_pair("backup.dat.2", &c.oldestBackup)}) {
            // Removed first, because an empty text means that the file must not exist and the case
            // before may have left one. Removing a file that isn't there is no error.
            std::filesystem::remove(std::filesystem::u8path(folder.path(file.first)));
            if (!file.second->empty()) folder.write(file.first, *file.second);
        }
        ErrorChain error;
        checkUninstallRecords(&error, log.c_str(), nullptr, false);
        EXPECT_EQ(error.isEmpty() ? std::string() : std::string(error.head()->message), c.strict);
        // The revert of a run's own records undoes no earlier installation.
        EXPECT_TRUE(checkUninstallRecords(&error, log.c_str(), nullptr, true)->isEmpty()) << text(error);
    }
}

// ---- fuzz ----------------------------------------------------------------------------------------

TEST(ActionLogFuzz, MutatedLogsNeverCrashOrYieldMalformedRecords)
{
    // A well-formed log to start from, so that after a few edits most lines still reach the code
    // behind the keyword match.
    const std::string seed =
        "C:\\p\\uninstall.xml\r\nC:\\p\\backup.bin\r\nNUMVARS\t3\r\nVAR\tA\t1\r\nVAR\tB\r\nVAR\tC\tthree\r\n"
        "DIR\t2\tC:\\p\\d\\\r\nFILE\tOVER\tC:\\p\\a.exe\r\nREGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\P\r\n"
        "REGVAL\tHKEY_CURRENT_USER\tSoftware\\P\tV\r\nENV\tCREATE\tX\r\nINI\tNONE\r\nMODIFYFILE\t\r\n"
        "SHORTCUT\tCREATE\tC:\\s.lnk\r\nFIREWALL\tAPP\tC:\\p\\a.exe\r\n";
    // An array of characters and not a string, so sizeof gives 8 and the NUL can be drawn like the
    // others. They are the bytes that end or split lines and fields, and the letters of VAR.
    const char specials[] = {'\t', '\r', '\n', '\0', ' ', 'V', 'A', 'R'};
    // A fixed seed with plain remainders gives the same logs on each run and platform, so a
    // failing round can be repeated. The library's distributions wouldn't promise that.
    std::mt19937 random(20240611u);
    ScratchFolder folder("actionlog-fuzz");
    LogInstaller installer;
    for (int round = 0; round < 600; ++round) {
        std::string bytes = seed;
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which lets an insertion append; overwriting and
            // erasing test for it first. The + 1 also avoids a division by zero once a cut has
            // emptied the text.
            size_t at = random() % (bytes.size() + 1);
            switch (random() % 5) {
            case 0:
                bytes.insert(at, 1, specials[random() % sizeof(specials)]);
                break;
            case 1:
                if (at < bytes.size()) bytes[at] = static_cast<char>(random() % 256);
                break;
            case 2:
                // Up to 2999 letters at once, enough to push a line past the length limit and into
                // the path for lines that are too long.
                bytes.insert(at, std::string(random() % 3000, 'x'));
                break;
            case 3:
                bytes.resize(at);
                break;
            default:
                if (at < bytes.size()) bytes.erase(at, random() % 16);
                break;
            }
        }
        FILE* stream = streamOf(bytes);
        ASSERT_NE(stream, nullptr);
        ParsedActionLog parsed;
        ErrorChain error;
        // Whatever the bytes are, reading a log is no error: damaged lines are left out and
        // counted. Only the content of the lists is checked below.
        ASSERT_TRUE(parseActionLog(&error, stream, "fuzz", &parsed)->isEmpty()) << text(error);
        fclose(stream);
        int32_t total = 0;
        for (int32_t k = 0; k < ActionLogRecordCount; ++k) {
            const RefStringArray& lines = parsed.list(static_cast<ActionLogRecord>(k));
            total += lines.count;
            for (int32_t i = 0; i < lines.count; ++i) {
                const char* line = lines[i].textOrEmpty();
                // What is stored must still be classified as the kind of its list, so a line that
                // was cut, joined with another or put in the wrong list shows up here.
                ASSERT_EQ(ActionLog::classifyLine(line), k) << line;
                ASSERT_EQ(strchr(line, '\n'), nullptr);
                ASSERT_LE(strlen(line), static_cast<size_t>(ActionLog::MaxTextLength));
            }
        }
        // The counter and the lists must agree, so no line is counted without being stored or
        // stored without being counted.
        ASSERT_EQ(total, parsed.sortedLineCount);
        // 24 of the 600 rounds also go through a real file and the readers of the installer; the
        // others stay with the parser to keep the test quick.
        if (round % 25 == 0) {
            const std::string path = folder.write("fuzz.log", bytes);
            ASSERT_TRUE(installer.parseInstallationLog(&error, path.c_str())->isEmpty());
            // The result is ignored on purpose, since a mutated variable block may well be a
            // format error. This call and the next only have to return without crashing, the last
            // with a buffer smaller than many mutated values.
            installer.initValuesFromLogFile(&error);
            char value[32];
            installer.readLogVariable(path.c_str(), "C", value, sizeof(value));
        }
    }
}
