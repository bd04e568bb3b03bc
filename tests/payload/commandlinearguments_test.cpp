/*
 * Checks how a command line, an environment variable and the override block in the program image
 * end up in the fields of CommandLineArguments. Most tests parse literal strings into a
 * CommandLine, hand its list to initArguments or initDebug, and then read the fields, the error
 * chain and the text a recording console has gathered. The fixture unsets the debug variable and
 * saves the override block before a test and puts the block back after it, because both belong to
 * the whole process and would leak into later tests. The usage text is checked apart from that, by
 * cutting the option names out of it and by sending it to a recording sink.
 */
#include "payload/CommandLineArguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "foundation/CommandLineParamList.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PConsole.h"
#include "foundation/PStream.h"
#include "payload/CommandLineOverride.h"

namespace {

// Second source of the debug level besides -debug. The level table below expects the higher of the
// two to win, "TRUE" to count as 1 and an unreadable text as 0.
const char* const DebugVariable = "QUERL_INSTALLER_DEBUG";

// Owns the parsed list for as long as a test needs it. The parse result is checked with EXPECT
// because googletest's ASSERT macros return from the function and cannot be used in a constructor.
struct CommandLine {
    explicit CommandLine(const std::vector<std::string>& args)
    {
        // parse takes a pointer and a count, so the strings are first gathered in one contiguous
        // vector. With no arguments the count is 0, and parse still has to return 0.
        std::vector<RefString> refs;
        for (const std::string& a : args) refs.emplace_back(a.c_str());
        EXPECT_EQ(0, list.parse(refs.data(), int32_t(refs.size())));
    }
    CommandLineParamList list;
};

// Records what the debug log would receive instead of creating files.
class RecordingConsole : public PConsole {
public:
    // Stands in for opening a log file. The path and flags are stored before failOpen is looked
    // at, so a refused open is recorded as well, and the chain is reset first so that an old error
    // cannot pass for a refusal.
    ErrorChain* Open(ErrorChain* error, const char* path, int32_t flags) override
    {
        ErrorChain::reset(error);
        opened.push_back(path ? path : "");
        openFlags = flags;
        if (failOpen) ErrorChain::make(error, "RecordingConsole::Open", 5, "refused");
        return error;
    }
    // Joins successive writes into one string, which lets tests compare the whole log at once. The
    // length is passed on because the bytes need not end in a NUL.
    void Write(const void* bytes, int32_t n) override { written.append(static_cast<const char*>(bytes), size_t(n)); }

    std::vector<std::string> opened;
    // Stays -1 until Open is called, and then holds the flags of the latest call.
    int32_t openFlags = -1;
    bool failOpen = false;
    std::string written;
};

// Keeps the last message and the number of calls, so a test can tell one message from several.
class RecordingSink : public UsageMessageSink {
public:
    void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) override
    {
        ++calls;
        // A null pointer is stored as "<null>", which keeps it apart from an empty text: the usage
        // test expects the title "" and would fail on a null one.
        shown = text ? text : "<null>";
        shownTitle = title ? title : "<null>";
        shownKind = kind;
        shownFlags = flags;
    }
    int calls = 0;
    std::string shown, shownTitle;
    int32_t shownKind = -1, shownFlags = -1;
};

// Keeps the environment variable and the override block as they were.
class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value inherited from the environment of the test process would raise the debug level
        // of tests that set none.
        setEnv(DebugVariable, nullptr);
        // The copy covers the whole block, because fillBlock overwrites the whole block.
        std::memcpy(savedBlock, CommandLineOverrideBlock.data, sizeof(savedBlock));
    }
    void TearDown() override
    {
        // Unset whatever the test put there, so the next test does not start with its level.
        setEnv(DebugVariable, nullptr);
        std::memcpy(CommandLineOverrideBlock.data, savedBlock, sizeof(savedBlock));
    }

    // Fills the image's block with a record of one override.
    void fillBlock(const std::vector<std::string>& conditions, const std::vector<std::string>& implications)
    {
        // The record is the magic, the number of overrides, the two list counts and then the
        // entries. For fillBlock({}, {"auto"}) the counts are 1, 0 and 1, the entry starts at byte
        // 16 and the record ends after 21 bytes.
        std::string out = "ICO1";
        // Appends four bytes, lowest first, on any host: put(1) gives 01 00 00 00.
        auto put = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
        };
        put(1);
        put(uint32_t(conditions.size()));
        put(uint32_t(implications.size()));
        // Adding the character '\0' keeps the NUL that ends the entry. Adding the literal "\0"
        // would append nothing.
        for (const std::string& e : conditions) out += e + '\0';
        for (const std::string& e : implications) out += e + '\0';
        // Padding to the full size makes the copy wipe a longer record left by an earlier
        // fillBlock in the same test.
        out.resize(CommandLineOverrideBlockSize, '\0');
        std::memcpy(CommandLineOverrideBlock.data, out.data(), out.size());
    }

    char savedBlock[CommandLineOverrideBlockSize];
};

// Runs initArguments on a list that is destroyed on return, so the texts that tests read
// afterwards have to live in args itself. The error chain is returned by value, and the console
// may be null.
ErrorChain parse(CommandLineArguments& args, const std::vector<std::string>& line, PConsole* console = nullptr)
{
    CommandLine commandLine(line);
    ErrorChain error;
    args.initArguments(&error, commandLine.list, console);
    return error;
}

std::string messages(const ErrorChain& error)
{
    return ErrorChain::toString(&error).textOrEmpty();
}

}  // namespace

// One line with many options covers the spelling rules: one or two dashes, upper or lower case,
// with or without a value. The variable and the unknown option must pass without an error.
TEST_F(ArgumentsTest, OptionTable)
{
    CommandLineArguments args;
    ErrorChain error = parse(args,
                             {"-BIN=C:\\p\\setup.dat", "-configfile", "--uninstallApp=My App", "-uninstall=log.txt",
                              "-GUI=0", "-auto=0", "-Quiet", "-child=7", "-testRun", "-h=2", "-binaryOffset=-12",
                              "-backup=0", "-ignoreErrors=5", "-VARIABLE_X=1", "-unknown=zz"});
    ASSERT_TRUE(error.isEmpty()) << messages(error);
    EXPECT_STREQ("C:\\p\\setup.dat", args.binPath);
    EXPECT_EQ(1, args.binGiven);
    // The option came without a value, so the path is empty and the "given" field alone tells this
    // from a missing option.
    EXPECT_STREQ("", args.configFilePath);
    EXPECT_EQ(1, args.configFileGiven);
    EXPECT_STREQ("My App", args.applicationName);
    EXPECT_EQ(1, args.applicationNameGiven);
    EXPECT_STREQ("log.txt", args.actionLogPath);
    EXPECT_EQ(1, args.actionLogGiven);
    EXPECT_EQ(0, args.gui);
    EXPECT_EQ(1, args.autoMode);  // any value of -auto sets it
    EXPECT_EQ(1, args.quiet);
    // -child=7 yields 1 while -h=2 further down keeps its 2: child is a plain flag, help is a
    // level.
    EXPECT_EQ(1, args.child);
    EXPECT_EQ(1, args.testRun);
    EXPECT_EQ(2, args.help);
    EXPECT_EQ(-12, args.payloadOffset);
    EXPECT_EQ(0, args.backup);
    EXPECT_EQ(5, args.ignoreErrors);
    EXPECT_EQ(0, args.debugLevel);  // -debug is initDebug's only

    args.resolveFrontEnd();  // auto forces the console with quiet 1
    EXPECT_EQ(0, args.gui);
    EXPECT_EQ(1, args.quiet);

    // -1 means not given for gui and quiet. resolveFrontEnd replaces it with the defaults 1 and 0,
    // so code that needs a final answer has to run after it.
    CommandLineArguments fresh;
    EXPECT_EQ(-1, fresh.gui);
    EXPECT_EQ(-1, fresh.quiet);
    EXPECT_EQ(1, fresh.backup);
    fresh.resolveFrontEnd();
    EXPECT_EQ(1, fresh.gui);
    EXPECT_EQ(0, fresh.quiet);

    // -log is the other name of the action log; a later occurrence wins, a
    // long text is cut to 1559 characters.
    CommandLineArguments later;
    std::string longText(3000, 'x');
    ASSERT_TRUE(parse(later, {"-log=a", "-LOG=b", "-bin=" + longText}).isEmpty());
    EXPECT_STREQ("b", later.actionLogPath);
    EXPECT_EQ(size_t(1559), std::strlen(later.binPath));
}

TEST_F(ArgumentsTest, InvalidValuesKeepEarlierValuesAndAreAllReported)
{
    struct Case {
        std::string arg;
        // A pointer to member lets one loop check a different field in each row.
        int32_t CommandLineArguments::*field;
        // What the field holds after the bad value. A fresh gui is -1, yet its row expects 1: the
        // option's presence already counts as 1 and the unreadable value does not replace that.
        // backup and payloadOffset stay at 1 and 0.
        int32_t kept;
    };
    // Each row breaks the number differently: no value at all, 3000000000 above the int32 limit of
    // 2147483647, plain words, a leading blank, a trailing letter, and a sign without digits.
    const Case cases[] = {
        {"-binaryOffset", &CommandLineArguments::payloadOffset, 0},
        {"-binaryOffset=3000000000", &CommandLineArguments::payloadOffset, 0},
        {"-backup=yes", &CommandLineArguments::backup, 1},
        {"-gui=x", &CommandLineArguments::gui, 1},
        {"-quiet= 1", &CommandLineArguments::quiet, 1},
        {"-help=2a", &CommandLineArguments::help, 1},
        {"-ignoreErrors=+", &CommandLineArguments::ignoreErrors, 1},
    };
    for (const Case& c : cases) {
        // A new object per row, so that a value set by one row cannot hide what the next one does.
        CommandLineArguments args;
        ErrorChain error = parse(args, {c.arg});
        ASSERT_FALSE(error.isEmpty()) << c.arg;
        EXPECT_EQ(1, error.code()) << c.arg;  // its position: any non-empty chain is a failure
        EXPECT_EQ(c.kept, args.*c.field) << c.arg;
        EXPECT_NE(0, CommandLineArguments::startupExitCode(&error));
    }

    // The second of three is bad: one error, code 2, the others applied.
    CommandLineArguments args;
    // Positions count from 1, so -quiet=x is number 2. The option behind it is applied too:
    // parsing goes on after an error.
    ErrorChain error = parse(args, {"-gui=0", "-quiet=x", "-backup=0"});
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(2, error.code());
    EXPECT_STREQ("CommandLineArguments::initArguments", error.head()->method);
    EXPECT_STREQ("Invalid value set to parameter 2 (quiet)", error.head()->message);
    // No cause below the head: the two good options added nothing to the chain.
    EXPECT_EQ(nullptr, error.head()->cause);
    EXPECT_EQ(0, args.gui);
    EXPECT_EQ(1, args.quiet);
    EXPECT_EQ(0, args.backup);

    // Every bad option is reported, newest first.
    error = parse(args, {"-backup=no", "-auto", "-binaryOffset"});
    ASSERT_FALSE(error.isEmpty());
    // The head is the last bad option, -binaryOffset at position 3, and its cause is -backup=no at
    // position 1. The good -auto in between leaves no link, and asking past the end of the chain
    // gives 0, which shows that there are just two.
    EXPECT_EQ(3, ErrorChain::codeAt(&error, 0));
    EXPECT_EQ(1, ErrorChain::codeAt(&error, 1));
    EXPECT_EQ(0, ErrorChain::codeAt(&error, 2));
}

TEST_F(ArgumentsTest, DebugLevelAndLogFileNames)
{
    // regex_match has to cover the whole path, so each pattern asks for some folder and a slash of
    // either kind before the name. The three names differ in their time stamp: none, down to the
    // minute, down to the second.
    const std::regex plain(".*[\\\\/]installer_debug\\.log");
    const std::regex minutes(".*[\\\\/]installer_debug_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log");
    const std::regex seconds(".*[\\\\/]installer_debug_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.log");
    struct Case {
        std::vector<std::string> line;
        const char* environment;
        int32_t level;
        const std::regex* name;  // null: no log opened
    };
    // The level is held between 0 and 4: 9 becomes 4 and -5 becomes 0. Where option and variable
    // are both given the larger counts, so 1 with "3" gives 3, and 2 with "1" gives 2.
    const Case cases[] = {
        {{}, nullptr, 0, nullptr},
        {{"-debug"}, nullptr, 1, &plain},
        {{"-DEBUG=2"}, nullptr, 2, &minutes},
        {{"-debug=3"}, nullptr, 3, &seconds},
        {{"-debug=9"}, nullptr, 4, &seconds},
        {{"-debug=-5"}, nullptr, 0, nullptr},
        {{"-debug=1", "-debug=3"}, nullptr, 1, &plain},  // the first -debug counts
        {{}, "TRUE", 1, &plain},
        {{"-debug=1"}, "3", 3, &seconds},
        {{"-debug=2"}, "1", 2, &minutes},
        {{}, "x", 0, nullptr},
    };
    for (const Case& c : cases) {
        setEnv(DebugVariable, c.environment);
        CommandLine line(c.line);
        RecordingConsole console;
        // Cleared so that nothing stands before a message: the check on the run separator below
        // expects it at position 0.
        console.prefixFlags = 0;
        CommandLineArguments args;
        ErrorChain error;
        EXPECT_TRUE(args.initDebug(&error, line.list, &console)->isEmpty());
        std::string label =
            (c.line.empty() ? std::string("(none)") : c.line[0]) + " env " + (c.environment ? c.environment : "unset");
        EXPECT_EQ(c.level, args.debugLevel) << label;
        if (!c.name) {
            // At level 0 no file may be opened, and the checks on name and flags do not apply.
            EXPECT_TRUE(console.opened.empty()) << label;
            continue;
        }
        ASSERT_EQ(size_t(1), console.opened.size()) << label;
        EXPECT_TRUE(std::regex_match(console.opened[0], *c.name)) << label << ": " << console.opened[0];
        // Appended to, never truncated, also while another run appends.
        EXPECT_EQ(1 | PFileStream::FlagSharedAppend, console.openFlags) << label;
        // Position 0 means that the separator is the first thing written, so runs appended to the
        // same file can be told apart.
        EXPECT_EQ(console.written.find("======== Run of \""), size_t(0)) << label << ": " << console.written;
    }

    char name[64];
    // The time is passed in as numbers, which makes the names predictable. Month, day, hour,
    // minute and second are padded to two digits: 3, 7, 9, 5 become 03_07_09_05.
    CommandLineArguments::debugLogFileName(name, sizeof(name), 1, 2024, 3, 7, 9, 5, 2);
    EXPECT_STREQ("installer_debug.log", name);
    CommandLineArguments::debugLogFileName(name, sizeof(name), 2, 2024, 3, 7, 9, 5, 2);
    EXPECT_STREQ("installer_debug_2024_03_07_09_05.log", name);
    CommandLineArguments::debugLogFileName(name, sizeof(name), 3, 2024, 12, 31, 23, 59, 58);
    EXPECT_STREQ("installer_debug_2024_12_31_23_59_58.log", name);
}

TEST_F(ArgumentsTest, InvalidDebugValueFailsWithANonZeroExitCode)
{
    CommandLine line({"-gui=0", "-debug=x"});
    RecordingConsole console;
    CommandLineArguments args;
    ErrorChain error;
    args.initDebug(&error, line.list, &console);
    ASSERT_FALSE(error.isEmpty());
    // The code is the position of -debug=x on the line, as in initArguments, and startupExitCode
    // passes it on as 2.
    EXPECT_EQ(2, error.code());
    EXPECT_STREQ("CommandLineArguments::initDebug", error.head()->method);
    EXPECT_STREQ("Invalid value set to argument -debug parameter", error.head()->message);
    EXPECT_EQ(1, args.debugLevel);  // the level stays 1 and the log is still opened
    EXPECT_EQ(size_t(1), console.opened.size());
    EXPECT_EQ(2, CommandLineArguments::startupExitCode(&error));

    ErrorChain none;
    EXPECT_EQ(0, CommandLineArguments::startupExitCode(&none));
    ErrorChain zero;
    // A chain can hold an error whose code is 0. startupExitCode turns that into -1, since an exit
    // code of 0 would report success.
    ErrorChain::make(&zero, "x", 0, "zero");
    EXPECT_EQ(-1, CommandLineArguments::startupExitCode(&zero));

    // A log file that cannot be created changes nothing but the message.
    RecordingConsole refusing;
    refusing.failOpen = true;
    CommandLine level3({"-debug=3"});
    // error still holds the failure from above, so an empty result also shows that initDebug
    // resets the chain. The level 3 replaces the 1 left by the first call.
    EXPECT_TRUE(args.initDebug(&error, level3.list, &refusing)->isEmpty());
    EXPECT_EQ(3, args.debugLevel);
}

TEST_F(ArgumentsTest, LogsArgumentsWithVariableValuesMasked)
{
    RecordingConsole console;
    console.prefixFlags = 0;
    CommandLineArguments args;
    // Set by hand because initArguments leaves -debug alone, and at level 0 the list of arguments
    // is not written.
    args.debugLevel = 1;
    ASSERT_TRUE(parse(args, {"-gui=0", "-VARIABLE_Password=s3cret", "-variable_flag", "-auto"}, &console).isEmpty());
    // The count is followed by arguments numbered from 00. The name of a variable stays as typed
    // and its value becomes three stars, and a variable without a value gets no "=" and no stars.
    EXPECT_EQ(std::string("Parsing command line arguments\r\n"
                          "Installation command line arguments (4):\r\n"
                          "  [ARG 00] -gui=0\r\n"
                          "  [ARG 01] -VARIABLE_Password=***\r\n"
                          "  [ARG 02] -variable_flag\r\n"
                          "  [ARG 03] -auto\r\n"),
              console.written);

    RecordingConsole quiet;
    quiet.prefixFlags = 0;
    CommandLineArguments silent;
    ASSERT_TRUE(parse(silent, {"-gui=0"}, &quiet).isEmpty());
    // At level 0 the opening line is still written but the arguments are left out.
    EXPECT_EQ("Parsing command line arguments\r\n", quiet.written);
}

TEST_F(ArgumentsTest, TheRunSeparatorNamesTheRunWithoutVariableValues)
{
    CommandLine line({"-gui=0", "-VARIABLE_ACCESS_CODE=s3cret", "-uninstallApp=Lantern Notes", "-child"});
    // The values of known options stay readable, without quotes even around a blank, while that of
    // the variable is masked.
    EXPECT_STREQ("======== Run of \"C:\\Setup\\setup.exe\" (process 4242): -gui=0 -VARIABLE_ACCESS_CODE=*** "
                 "-uninstallApp=Lantern Notes -child ========",
                 CommandLineArguments::runSeparatorLine("C:\\Setup\\setup.exe", 4242, line.list).textOrEmpty());
    CommandLine none({});
    // A null program path prints as an empty pair of quotes, and with no arguments the closing bar
    // follows the colon directly.
    EXPECT_STREQ("======== Run of \"\" (process 1): ========",
                 CommandLineArguments::runSeparatorLine(nullptr, 1, none.list).textOrEmpty());
}

TEST_F(ArgumentsTest, AMisspeltOptionIsNamedWithTheClosestOwnOneAndItsValueNeverLogged)
{
    // The names are given without a dash. A match in another case is no misspelling, so CONFIGFILE
    // gives no warning. For a variable just the prefix is compared, and the suggestion keeps the
    // rest of the name: VARIABEL_ACCESS_CODE leads to VARIABLE_ACCESS_CODE.
    const struct {
        const char* name;
        const char* warning;  // "" for none
    } cases[] = {
        {"configFlie", "WARNING: Unknown option -configFlie; did you mean -configFile?"},
        {"CONFIGFILE", ""},
        {"uninstallAp", "WARNING: Unknown option -uninstallAp; did you mean -uninstallApp?"},
        {"igonreErrors", "WARNING: Unknown option -igonreErrors; did you mean -ignoreErrors?"},
        {"quite", "WARNING: Unknown option -quite; did you mean -quiet?"},
        {"VARIABEL_ACCESS_CODE", "WARNING: Unknown option -VARIABEL_ACCESS_CODE; did you mean -VARIABLE_ACCESS_CODE?"},
        {"VARIABLE_ACCESS_CODE", ""},
        {"variable_anything", ""},
        {"licenseServer", ""},  // far from every own option: the script's, maybe
        {"x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.warning, CommandLineArguments::misspeltOptionWarning(c.name).textOrEmpty()) << c.name;
    EXPECT_STREQ("", CommandLineArguments::misspeltOptionWarning(nullptr).textOrEmpty());

    // A value of an option that is not ours may be a secret given to the
    // wrong name: the log and the run separator mask it.
    RecordingConsole console;
    console.prefixFlags = 0;
    CommandLineArguments args;
    args.debugLevel = 1;
    ASSERT_TRUE(parse(args, {"-configFlie=answers.xml", "-VARIBLE_CODE=s3cret", "-quiet=1"}, &console).isEmpty());
    // Just the value of -quiet, a known option, is shown. The masking of -VARIBLE_CODE does not
    // depend on the VARIABLE_ prefix being spelt right.
    EXPECT_EQ(std::string("Parsing command line arguments\r\n"
                          "Installation command line arguments (3):\r\n"
                          "  [ARG 00] -configFlie=***\r\n"
                          "  [ARG 01] -VARIBLE_CODE=***\r\n"
                          "  [ARG 02] -quiet=1\r\n"),
              console.written);
    // The same value under both spellings: masked behind the unknown name, shown behind the known
    // one.
    CommandLine line({"-configFlie=answers.xml", "-configFile=answers.xml"});
    EXPECT_STREQ("======== Run of \"setup.exe\" (process 7): -configFlie=*** -configFile=answers.xml ========",
                 CommandLineArguments::runSeparatorLine("setup.exe", 7, line.list).textOrEmpty());
}

TEST_F(ArgumentsTest, OverridesFromTheImageBlock)
{
    // No conditions, implication auto: every run is unattended; an implied
    // option wins over the same option on the command line.
    fillBlock({}, {"auto", "quiet=0", "VARIABLE_Key=abc"});
    RecordingConsole console;
    console.prefixFlags = 0;
    CommandLineArguments args;
    args.debugLevel = 2;
    ASSERT_TRUE(parse(args, {"-quiet=1"}, &console).isEmpty());
    EXPECT_EQ(1, args.autoMode);
    EXPECT_EQ(0, args.quiet);
    // The overrides are logged in the order of the record, and a variable's value is masked here
    // as well. The next check makes sure the value appears nowhere else in the log.
    EXPECT_NE(std::string::npos,
              console.written.find("Evaluating command line overrides (count: 3)\r\n"
                                   "  [Override]: -auto\r\n"
                                   "  [Override]: -quiet=0\r\n"
                                   "  [Override]: -VARIABLE_Key=***\r\n"));
    EXPECT_EQ(std::string::npos, console.written.find("abc"));

    // A bad real argument suppresses the overrides.
    CommandLineArguments bad;
    // The block still implies auto, yet autoMode stays 0, and the error is the position of
    // -backup=x.
    ErrorChain error = parse(bad, {"-backup=x"});
    EXPECT_EQ(1, error.code());
    EXPECT_EQ(0, bad.autoMode);

    // Conditions decide; an implied debug is ignored.
    fillBlock({"child"}, {"debug=4", "gui=0"});
    CommandLineArguments notChild;
    ASSERT_TRUE(parse(notChild, {"-gui=1"}).isEmpty());
    EXPECT_EQ(1, notChild.gui);
    CommandLineArguments isChild;
    ASSERT_TRUE(parse(isChild, {"-gui=1", "-child"}).isEmpty());
    EXPECT_EQ(0, isChild.gui);
    EXPECT_EQ(0, isChild.debugLevel);

    // An implication without a value is the option given without one.
    fillBlock({}, {"binaryOffset", "backup=maybe"});
    CommandLineArguments invalid;
    error = parse(invalid, {});
    ASSERT_FALSE(error.isEmpty());
    // Implied options have no position on the command line, so both errors carry one fixed code.
    // The later entry, backup, is the head and binaryOffset its cause. A missing value is printed
    // as <null>.
    EXPECT_EQ(ArgumentsInvalidImplied, ErrorChain::codeAt(&error, 0));
    EXPECT_STREQ("Invalid value set to parameter backup from override (value: maybe)", error.head()->message);
    EXPECT_EQ(ArgumentsInvalidImplied, ErrorChain::codeAt(&error, 1));
    EXPECT_STREQ("Invalid value set to parameter binaryOffset from override (value: <null>)",
                 error.head()->cause->message);

    // A damaged record stops the run.
    fillBlock({}, {"auto"});
    // Byte 4 is the lowest byte of the override count, right behind the four letters of the magic,
    // so the count changes from 1 to 40.
    CommandLineOverrideBlock.data[4] = 40;  // 40 overrides
    error = parse(args, {});
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(ArgumentsOverrideReadFailed, error.code());
    EXPECT_STREQ("Error reading command line overrides", error.head()->message);
    // The reader's own error is kept as the cause, which tells why the block could not be read.
    EXPECT_EQ(OverrideBadCount, ErrorChain::codeAt(&error, 1));
}

TEST(CommandLineArgumentsUsage, LevelOneShowsTheCommonOptionsAHigherLevelTheAdvancedToo)
{
    // Collects the option that opens each entry of the usage text. The pattern is seven characters
    // long, so the name starts at +7 and ends at a blank or "=". Continuation lines are indented
    // further and do not match, and of "-log=<filename> or -uninstall=<filename>" just log is
    // taken.
    auto options = [](const std::string& text) {
        std::vector<std::string> names;
        for (size_t at = text.find("\r\n    -"); at != std::string::npos; at = text.find("\r\n    -", at + 1)) {
            const size_t start = at + 7;
            names.push_back(text.substr(start, text.find_first_of(" =", start) - start));
        }
        return names;
    };
    const std::vector<std::string> common = {"help", "configFile", "gui",    "debug",
                                             "auto", "quiet",      "backup", "VARIABLE_NAME"};
    // The order counts, because whole vectors are compared: the advanced options follow the common
    // ones.
    std::vector<std::string> all = common;
    for (const char* name : {"bin", "binaryOffset", "log", "uninstallApp", "ignoreErrors"}) all.push_back(name);
    const std::string head =
        "Usage:\r\n    <installation_file> {<option>}\r\nwhere option (case-insensitive) is one of the "
        "following:\r\n\r\n    -help - prints this help and exit.\r\n\r\n";
    // Level 0 shows the same as 1, and 7 the same as 2, so the switch lies between 1 and 2.
    const struct {
        int32_t level;
        const std::vector<std::string>& names;
    } cases[] = {{1, common}, {0, common}, {2, all}, {7, all}};
    for (const auto& c : cases) {
        const std::string text = CommandLineArguments::usageText(c.level).textOrEmpty();
        EXPECT_EQ(0u, text.find(head)) << c.level;
        EXPECT_EQ(c.names, options(text)) << c.level;
        // The last blank line must be the last four characters, so the text ends in exactly one
        // such break.
        EXPECT_EQ(text.size() - 4, text.rfind("\r\n\r\n")) << c.level;
    }
    const std::string advanced = CommandLineArguments::usageText(2).textOrEmpty();
    // The fragments run across line ends, which fixes the wrapping and, for the first one, that
    // -bin follows directly on the variable entry.
    for (const char* line : {"    -VARIABLE_NAME=<value> - sets the installation variable NAME (the name\r\n"
                             "         after VARIABLE_) to the value, 1 when none is given\r\n\r\n    -bin=",
                             "    -log=<filename> or -uninstall=<filename> - filename of an install log\r\n",
                             "    -ignoreErrors=0/1 - the installation process will ignore errors during\r\n         "
                             "installation and behave as if the process completed successfully\r\n\r\n"})
        EXPECT_NE(std::string::npos, advanced.find(line)) << line;

    // The level as the command line gives it.
    for (const auto& given : {std::make_pair("-h", common), std::make_pair("-help=1", common),
                              std::make_pair("-h=2", all), std::make_pair("-HELP=3", all)}) {
        RecordingSink sink;
        CommandLine line({given.first});
        CommandLineArguments args;
        ErrorChain error;
        ASSERT_TRUE(args.initArguments(&error, line.list, nullptr)->isEmpty()) << given.first;
        // The level parsed from -h or -help goes straight into the usage text, so this covers both
        // spellings and both levels from the command line to the message.
        CommandLineArguments::printUsage(&sink, args.help);
        EXPECT_EQ(1, sink.calls);
        EXPECT_EQ(given.second, options(sink.shown)) << given.first;
        EXPECT_EQ("", sink.shownTitle);
        EXPECT_EQ(UsageMessageSink::KindInformation, sink.shownKind);
    }
}
