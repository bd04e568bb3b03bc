// The console's input providers: the interactive questions over answers in
// memory (prompt forms, matching, choices, passwords, long lines, the end
// of the input and interrupts) and the unattended provider with its
// configuration-file check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/console/InputProvider.h"
#include "tests/frontend/console/ConsoleTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace {

struct TextAnswer {
    bool ok;
    std::string answer;
};

// Calling this again on the same ScriptedUser continues where the previous question stopped
// reading. size counts the terminator and must be at least 1.
TextAnswer askText(ScriptedUser& s, const char* current, const char* defaultValue, bool echo = true, int32_t size = 64)
{
    // The string below is built even when ok is false, so askText has to leave a terminator within
    // size bytes on failure too.
    std::vector<char> buffer(size_t(size), 'X');
    bool ok = s.user.askText("Folder", buffer.data(), size, current, defaultValue, echo);
    return {ok, std::string(buffer.data())};
}

TEST(UserAskText, PromptFormsAndEmptyAnswers)
{
    // Enter takes the current value, else the default, else an empty text, and the prompt brackets
    // the value it would take. The last two inputs cover line ends: a CR before the newline is
    // dropped, and text without a newline still counts as an answer.
    struct Case {
        const char* answers;
        const char* current;
        const char* defaultValue;
        const char* prompt;
        const char* answer;
    } cases[] = {
        {"\n", "C:\\Now", "C:\\Default", "Folder [C:\\Now]:", "C:\\Now"},
        {"\n", "", "C:\\Default", "Folder [C:\\Default]:", "C:\\Default"},
        {"\n", nullptr, nullptr, "Folder:", ""},
        {"D:\\Typed\n", "C:\\Now", "C:\\Default", "Folder [C:\\Now]:", "D:\\Typed"},
        {"D:\\Windows\r\n", "", "", "Folder:", "D:\\Windows"},
        {"last line without end", "", "", "Folder:", "last line without end"},
    };
    for (const Case& c : cases) {
        ScriptedUser s(c.answers);
        TextAnswer a = askText(s, c.current, c.defaultValue);
        EXPECT_TRUE(a.ok) << c.answers;
        EXPECT_EQ(a.answer, c.answer) << c.answers;
        EXPECT_EQ(s.output.text, c.prompt) << c.answers;
    }
}

TEST(UserAskText, EmptyAnswerTakesCurrentCutToBuffer)
{
    ScriptedUser s("\n");
    EXPECT_EQ(askText(s, "abcdefghij", "", true, 5).answer, "abcd");
}

TEST(UserAskText, LongLineIsReadWholeAndCut)
{
    // The rest of the long line must be consumed as well, or the next question would receive more
    // of the letter a instead of second.
    ScriptedUser s(std::string(3000, 'a') + "\nsecond\n");
    TextAnswer first = askText(s, "", "", true, 8);
    EXPECT_EQ(first.answer, "aaaaaaa");
    EXPECT_EQ(askText(s, "", "").answer, "second");
}

TEST(UserAskText, PasswordFromPipeIsNeverPrinted)
{
    ScriptedUser s("s3cret!\nnext\n");
    TextAnswer a = askText(s, "", "", false);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.answer, "s3cret!");
    EXPECT_EQ(s.output.text, "Folder:\n");
    EXPECT_EQ(askText(s, "", "").answer, "next");
}

TEST(UserAskText, PasswordKeysOnConsole)
{
    // Keys are edited as they arrive: ab, backspace, c gives ac, and a backspace with nothing to
    // delete is ignored. Return, newline, escape, Ctrl+Z and Ctrl+C all end the input and keep
    // what was typed, so escape after pw leaves the 4 bytes of more unread.
    struct Case {
        std::string keys;
        std::string answer;
        int32_t left;  // bytes after the key that ended the input
    } cases[] = {
        {"ab\bc\r", "ac", 0},          {"\b\b\bx\n", "x", 0},
        {"pw\x1bmore", "pw", 4},       {"pw\x1a", "pw", 0},
        {"pw\x03", "pw", 0},           {std::string(1560, 'k') + "\r", std::string(1559, 'k'), 0},
        {"caf\xc3\xa9\b\r", "caf", 0},
    };
    for (const Case& c : cases) {
        ScriptedUser s(c.keys, true);
        // With 1560 bytes, 1559 of the 1560 letters k fit and the surplus one is swallowed. The
        // accented letter after caf is two bytes in UTF-8, and one backspace has to remove both.
        TextAnswer a = askText(s, "", "", false, 1560);
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.answer, c.answer);
        EXPECT_EQ(s.input.remaining(), c.left);
        EXPECT_EQ(s.output.text, "Folder:\n");
    }
}

TEST(UserAskText, EndOfInputInterruptsEveryLaterQuestion)
{
    for (bool console : {false, true}) {
        // The console round stops before an ending key, which is a failure, although a piped line
        // without its newline counts as an answer above.
        ScriptedUser s(console ? "unfinished" : "", console);
        EXPECT_FALSE(askText(s, "cur", "def", !console ? true : false).ok);
        EXPECT_TRUE(s.user.isInterrupted());
        EXPECT_FALSE(askText(s, "cur", "def").ok);
        GrowableArray<const char*> options;
        GrowableArray<bool> enabled;
        options.append("one");
        // Usable current values are passed, yet the result is -1, so a caller can tell an
        // interrupted question from one answered with Enter.
        EXPECT_EQ(s.user.askYesNo("Q", 1, "no", "yes", false, false), -1);
        EXPECT_EQ(s.user.askChoice("Q", 0, options, enabled), -1);
    }
}

TEST(UserAskText, InterruptStopsReadingAtOnce)
{
    ScriptedUser s("typed ahead\n");
    s.user.interrupt();
    EXPECT_FALSE(askText(s, "cur", "def").ok);
    EXPECT_EQ(s.user.askYesNo("Q", 0, "no", "yes", false, false), -1);
    // All 12 bytes are still there, so the questions failed without reading.
    EXPECT_EQ(s.input.remaining(), 12);
}

TEST(UserAskYesNo, PromptsAndAnswers)
{
    // Results are 0 for the first word, 1 for the second and -1 when the input ends unmatched.
    // Without a current choice, empty lines are skipped with no new prompt. With case and
    // abbreviation both on, O selects OK but o is refused; two equal words are ambiguous, so
    // neither matches.
    struct Case {
        int32_t current;
        const char* first;
        const char* second;
        bool caseSensitive;
        bool abbreviation;
        const char* answers;
        int32_t result;
        const char* output;
    } cases[] = {
        {1, "no", "yes", false, false, "\n", 1, "Keep (no or [yes]): "},
        {0, "no", "yes", false, false, "\n", 0, "Keep ([no] or yes): "},
        {-1, "no", "yes", false, false, "YES\n", 1, "Keep (no or yes): "},
        {1, "no", "yes", false, false, "y\nNo\n", 0, "Keep (no or [yes]): Please, answer with no or yes: "},
        {-1, "no", "yes", false, false, "\n\nno\n", 0, "Keep (no or yes): "},
        {-1, "no", "yes", false, false, "\n\n", -1, "Keep (no or yes): "},
        {-1, "OK", "Cancel", true, true, "O\n", 0, "Keep (OK or Cancel): "},
        {-1, "OK", "Cancel", true, true, "o\nCa\n", 1, "Keep (OK or Cancel): Please, answer with OK or Cancel: "},
        {-1, "OK", "Cancel", true, false, "O\nOK\n", 0, "Keep (OK or Cancel): Please, answer with OK or Cancel: "},
        {-1, "same", "same", false, false, "same\n", -1, "Keep (same or same): Please, answer with same or same: "},
    };
    for (const Case& c : cases) {
        ScriptedUser s(c.answers);
        EXPECT_EQ(s.user.askYesNo("Keep", c.current, c.first, c.second, c.caseSensitive, c.abbreviation), c.result)
            << c.answers;
        EXPECT_EQ(s.output.text, c.output) << c.answers;
    }
}

TEST(UserAskYesNo, LongAnswerDoesNotSpillIntoNextQuestion)
{
    // The 503 characters form one wrong answer, hence a single retry message; split into pieces,
    // the tail could have been taken for yes.
    ScriptedUser s(std::string(500, 'y') + "yes\nno\n");
    EXPECT_EQ(s.user.askYesNo("Q", -1, "no", "yes", false, false), 0);
    EXPECT_EQ(s.output.text, "Q (no or yes): Please, answer with no or yes: ");
}

// current and result are zero-based with -1 for none, while answers hold the one-based numbers on
// screen: typing 3 gives 2.
struct ChoiceCase {
    int32_t current;
    const char* answers;
    int32_t result;
    std::string after;  // what follows the option list
};

// flags may be shorter than the three options; the remaining options then have no flag at all.
void runChoices(const std::vector<bool>& flags, const std::vector<ChoiceCase>& cases)
{
    for (const ChoiceCase& c : cases) {
        GrowableArray<const char*> options;
        GrowableArray<bool> enabled;
        for (const char* o : {"Typical", "Custom", "Minimal"}) options.append(o);
        for (bool f : flags) enabled.append(f);
        ScriptedUser s(c.answers);
        EXPECT_EQ(s.user.askChoice("Setup type", c.current, options, enabled), c.result) << c.answers;
        EXPECT_EQ(s.output.text, std::string("Setup type\n  1) Typical\n  2) Custom\n  3) Minimal\n") + c.after)
            << c.answers;
    }
}

TEST(UserAskChoice, NumbersDefaultsAndMessages)
{
    const char* again = "Please, answer with a number (1 to 3)\nEnter your choice [1-3]: ";
    // Option 2 is disabled. current becomes the default only if it is enabled and in range, so 7
    // counts as none. An empty line without a default repeats the prompt, unlike in askYesNo. The
    // number too large for 32 bits is refused like 4, and the -1 results come from the input
    // running out after the message.
    runChoices({true, false, true},
               {
                   {0, "\n", 0, "Enter your choice [1-3, default is 1]: "},
                   {-1, "\n3\n", 2, "Enter your choice [1-3]: Enter your choice [1-3]: "},
                   {1, "1\n", 0, "Enter your choice [1-3]: "},  // a disabled current counts as none
                   {7, "3\n", 2, "Enter your choice [1-3]: "},
                   {-1, "0\n", -1, std::string("Enter your choice [1-3]: ") + again},
                   {-1, "4\n", -1, std::string("Enter your choice [1-3]: ") + again},
                   {-1, "x\n", -1, std::string("Enter your choice [1-3]: ") + again},
                   {-1, "99999999999999\n", -1, std::string("Enter your choice [1-3]: ") + again},
                   {-1, "2\n3\n", 2,
                    "Enter your choice [1-3]: Choice 2 is disabled, choose something else!\n"
                    "Enter your choice [1-3]: "},
                   {-1, " 3\n", 2, "Enter your choice [1-3]: "},
               });
}

TEST(UserAskChoice, MissingEnabledFlagsMeanEnabled)
{
    runChoices({}, {{-1, "2\n", 1, "Enter your choice [1-3]: "}});
}

TEST(UserMessages, ShowMessageAndWaitReadsOneWholeLine)
{
    // The first wait must take its line up to the newline; a leftover would satisfy waitForEnter
    // and leave input behind at the end.
    ScriptedUser s("a much longer line than five bytes\nyes\n");
    s.user.showMessageAndWait("Disk report");
    EXPECT_EQ(s.output.text, "Disk report\nPress Enter to continue...");
    s.user.waitForEnter("Press Enter");
    EXPECT_EQ(s.output.text, "Disk report\nPress Enter to continue...Press Enter");
    EXPECT_EQ(s.input.remaining(), 0);
    EXPECT_TRUE(s.user.reportResult(false));
    EXPECT_TRUE(s.user.reportResult(true));
    EXPECT_FALSE(s.user.isInterrupted());
}

TEST(UserMessages, AFailedRunSaysSoUnlessTheUserEndedIt)
{
    // reportResult returns true whatever the outcome, and a successful interactive run prints
    // nothing.
    struct Case {
        bool uninstall;
        bool failed;
        bool interrupted;
        const char* text;
    } cases[] = {
        {false, false, false, ""},
        {false, true, false, "The installer has encountered an ERROR!\n"},
        {true, true, false, "The uninstaller has encountered an ERROR!\n"},
        // Cancelled, or the answers ended: the run has said so already.
        {false, true, true, ""},
    };
    for (const Case& c : cases) {
        ScriptedUser s("", false, c.uninstall);
        if (c.interrupted) s.user.interrupt();
        EXPECT_TRUE(s.user.reportResult(c.failed));
        EXPECT_EQ(s.output.text, c.text) << c.uninstall << c.failed << c.interrupted;
    }
}

// ---- Automated ----------------------------------------------------------

TEST(Automated, AnswersWithTheCurrentValues)
{
    CapturingWriter out;
    Automated provider(nullptr, false, &out);
    EXPECT_TRUE(provider.init());
    char buffer[6] = "XXXXX";
    EXPECT_TRUE(provider.askText("Q", buffer, sizeof(buffer), "C:\\Program Files", "D:\\", true));
    EXPECT_STREQ(buffer, "C:\\Pr");
    // A null current value gives an empty text; the default is not used, unlike in the interactive
    // provider.
    EXPECT_TRUE(provider.askText("Q", buffer, sizeof(buffer), nullptr, "D:\\", true));
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(provider.askText("Q", buffer, 0, "x", "y", true));
    GrowableArray<const char*> options;
    GrowableArray<bool> enabled;
    // The current value comes back unchecked: 1 is returned although the option list is empty.
    for (int32_t current : {-1, 0, 1}) {
        EXPECT_EQ(provider.askYesNo("Q", current, "no", "yes", false, false), current);
        EXPECT_EQ(provider.askChoice("Q", current, options, enabled), current);
    }
    // A line end is added only where the message lacks one, and an empty message prints nothing.
    provider.showMessageAndWait("C:\\ : Free space 1.0 GB");
    provider.showMessageAndWait("ends its line\n");
    provider.showMessageAndWait("");
    provider.waitForEnter("ignored");
    provider.interrupt();
    // Each message on a line of its own: nobody's Enter ends it.
    EXPECT_EQ(out.text, "C:\\ : Free space 1.0 GB\nends its line\n");
}

TEST(Automated, ReportsHowTheRunEnded)
{
    struct Case {
        bool uninstall;
        bool failed;
        const char* text;
    } cases[] = {
        {false, false, "Automatic installation was successful!\n"},
        {true, false, "Automatic uninstallation was successful!\n"},
        {false, true, "The automatic installer has encountered an ERROR!\n"},
        {true, true, "The automatic uninstaller has encountered an ERROR!\n"},
    };
    for (const Case& c : cases) {
        CapturingWriter out;
        // The constructor's flag picks the wording and failed the outcome; success is reported
        // too, unlike in the interactive provider.
        Automated provider(nullptr, c.uninstall, &out);
        EXPECT_TRUE(provider.reportResult(c.failed));
        EXPECT_EQ(out.text, c.text);
    }
}

TEST(Automated, ConfigurationFileCheck)
{
    ScratchFolder folder("console-config");
    // DefValues is accepted directly below Config or inside a Group. A well-formed file without it
    // and a file that does not parse get the same refusal, a missing one its own.
    std::string good = folder.write("good.xml", "<Config><DefValues><A>1</A></DefValues></Config>");
    std::string nested = folder.write("nested.xml", "<Config><Group><DefValues/></Group></Config>");
    std::string without = folder.write("without.xml", "<Config><Values/></Config>");
    std::string broken = folder.write("broken.xml", "<Config><DefValues></Config>");
    std::string missing = folder.path("missing.xml");
    // Begins with the quote that closes the file name. The comparison is exact, so the spelling
    // has to match the provider's.
    const std::string notConfig =
        "\" is not a propper XML installation config file. The installation can not continue!\n";
    struct Case {
        std::string path;
        bool ok;
        std::string text;  // the whole output
    } cases[] = {
        {good, true, ""},
        {nested, true, ""},
        {without, false, "The file \"" + without + notConfig},
        {missing, false, "The file \"" + missing + "\" does not exist! Please specify existing file!\n"},
    };
    for (const Case& c : cases) {
        CapturingWriter out;
        Automated provider(c.path.c_str(), false, &out);
        EXPECT_EQ(provider.init(), c.ok) << c.path;
        EXPECT_EQ(out.text, c.text);
    }

    // A file that is not XML: the parser's own message sits between the two.
    CapturingWriter out;
    Automated provider(broken.c_str(), false, &out);
    EXPECT_FALSE(provider.init());
    const std::string prefix = "Error parsing " + broken + ": ";
    const std::string end = "\nThe file \"" + broken + notConfig;
    // An assertion that stops the test, because with shorter output the subtraction below would
    // wrap around and substr would throw. The strict comparison also requires some parser text in
    // between.
    ASSERT_GT(out.text.size(), prefix.size() + end.size()) << out.text;
    EXPECT_EQ(out.text.substr(0, prefix.size()), prefix) << out.text;
    EXPECT_EQ(out.text.substr(out.text.size() - end.size()), end) << out.text;
}

}  // namespace
