// The console's dialog fields over a real variable manager: what each asks,
// how the answer is normalised and stored, conditions, interruptions and
// unattended answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/DiskSpaceEvaluator.h"
#include "engine/FileSets.h"
#include "engine/VariableManager.h"
#include "frontend/console/ConsoleFields.h"
#include "tests/frontend/console/ConsoleTestSupport.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

using namespace ConsoleInterface;

// Runs single console fields against a real variable manager on a scripted platform. A test
// defines the variable V, ask builds a field record for it and prompts through a provider, and
// value reads back what was stored. ScriptedUser plays a person typing answers, and Automated
// plays an unattended run. The result of ask is 1 when the field was handled, even if the question
// was interrupted, and 0 when it was skipped. The case loops create a new FieldRun each time, so
// no stored value reaches the next case.
struct FieldRun {
    ScriptedPlatform installer;
    CapturingLog log;

    FieldRun() { installer.setLog(&log, 4); }
    VariableManager& vars() { return *installer.getVariableManager(); }
    // The current value and the default are kept apart: an interrupted text or directory question
    // falls back to the default, while an empty answer keeps a current value that is not empty.
    void define(const char* name, const char* value, const char* defaultValue = "")
    {
        vars().setVariable(name, value, nullptr, 0, defaultValue);
    }
    std::string value(const char* name)
    {
        // The buffer is larger than the longest answer stored here, a password of 1559 characters.
        char buffer[2048] = "";
        vars().getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    // Asks the field through the provider; returns prompt's result.
    int32_t ask(FieldType type, InputProvider& provider, const char* content = "", const char* condition = "",
                const char* description = "", const char* enable = "")
    {
        FieldRecord field;
        // The record always names V, so a test defines V to choose the starting value. The content
        // depends on the type: the options for radio buttons, the variables to report for disk
        // space.
        field.init("Question", "V", type, content, condition, description, enable, "", "", "");
        // The type must be one that has a console field, since for others makeConsoleField returns
        // null and the next line would dereference it.
        std::unique_ptr<ConsoleField> console(makeConsoleField(type));
        return console->prompt(field, &provider, &installer);
    }
};

TEST(ConsoleFields, MadeForTheConsoleTypesOnly)
{
    for (int32_t type : {30, 31, 32, 36, 37, 38}) {
        std::unique_ptr<ConsoleField> field(makeConsoleField(type));
        EXPECT_NE(field, nullptr) << type;
    }
    // These are the gap between the two supported ranges, the numbers just outside them, and 0.
    for (int32_t type : {0, 33, 34, 35, 39, 40, -1}) EXPECT_EQ(makeConsoleField(type), nullptr) << type;
}

TEST(ConsoleFields, TextFieldsNormaliseTheirAnswers)
{
    struct Case {
        FieldType type;
        const char* answers;
        const char* stored;
    } cases[] = {
        {FieldDirectory, " C:/Program Files/App \n", "C:\\Program Files\\App"},
        {FieldDirectory, "\n", "C:\\Now"},
        {FieldDirectory, "", "D:\\Default"},  // interrupted: the default
        {FieldEditBox, "  some text \t\n", "some text"},
        {FieldEditBox, "", "D:/Default"},
        {FieldPassword, "  pass word \n", "  pass word "},
        {FieldPassword, "", "D:/Default"},
    };
    // A directory is trimmed and its slashes turned, an edit box is only trimmed, and a password
    // keeps its blanks. The default taken on interruption goes through the same steps, so
    // D:/Default becomes D:\Default for a directory only.
    for (const Case& c : cases) {
        FieldRun run;
        run.define("V", "C:\\Now", "D:/Default");
        ScriptedUser s(c.answers);
        EXPECT_EQ(run.ask(c.type, s.user), 1);
        EXPECT_EQ(run.value("V"), c.stored) << c.answers;
        EXPECT_EQ(s.output.text.find("pass word"), std::string::npos);
    }
}

// Whatever the value came from (a -VARIABLE_ option or an earlier answer:
// the current value; the script: the default), the prompt shows only the
// mark that an empty answer keeps one, on a console and from a pipe alike.
TEST(ConsoleFields, APasswordPromptNeverShowsItsValue)
{
    struct Case {
        const char* current;
        const char* defaultValue;
        const char* answer;
        bool console;
        const char* prompt;
        const char* stored;
    } cases[] = {
        {"topsecret", "", "\n", false, "Question [****]:\n", "topsecret"},
        {"", "dflt-code", "\n", false, "Question [****]:\n", "dflt-code"},
        {"topsecret", "dflt-code", "new-code\n", false, "Question [****]:\n", "new-code"},
        {"topsecret", "", "\r", true, "Question [****]:\n", "topsecret"},
        {"", "", "\n", false, "Question:\n", ""},
    };
    // The current value wins over the default, and an empty answer keeps whichever applies. With
    // neither, the mark is left out. On a console the carriage return is the key that ends the
    // entry.
    for (const Case& c : cases) {
        FieldRun run;
        run.define("V", c.current, c.defaultValue);
        ScriptedUser s(c.answer, c.console);
        EXPECT_EQ(run.ask(FieldPassword, s.user), 1);
        EXPECT_EQ(s.output.text, c.prompt) << c.current << "/" << c.defaultValue;
        EXPECT_EQ(run.value("V"), c.stored);
    }

    // A second pass over the page: the first pass's answer is kept unseen.
    FieldRun run;
    // Both passes share this run, so the second one finds the stored answer of the first.
    run.define("V", "");
    ScriptedUser first("first-pass\n");
    run.ask(FieldPassword, first.user);
    ScriptedUser second("\n");
    run.ask(FieldPassword, second.user);
    // V is empty in the first pass, so no mark appears. The mark has four stars for this
    // ten-character value as well as for the nine-character ones above, so it does not give away
    // the length.
    EXPECT_EQ(first.output.text + second.output.text, "Question:\nQuestion [****]:\n");
    EXPECT_EQ(run.value("V"), "first-pass");

    // Other text fields show the value they keep.
    ScriptedUser plain("\n");
    run.ask(FieldEditBox, plain.user);
    EXPECT_EQ(plain.output.text, "Question [first-pass]:");
}

TEST(ConsoleFields, PasswordOf1560KeysKeeps1559)
{
    FieldRun run;
    run.define("V", "");
    // The last of the 1560 keys is dropped, leaving 1559 characters, and the carriage return still
    // ends the entry. No key is echoed, so only the question is printed.
    ScriptedUser s(std::string(1560, 'p') + "\r", true);
    EXPECT_EQ(run.ask(FieldPassword, s.user), 1);
    EXPECT_EQ(run.value("V"), std::string(1559, 'p'));
    EXPECT_EQ(s.output.text, "Question:\n");
}

TEST(ConsoleFields, ConditionSkipsOrAsks)
{
    FieldRun probe;
    const char* malformed = "'a' == ";
    // This pins down that the text really is malformed, as the last case below depends on it. Only
    // a condition that evaluates to 0 skips a field; an empty or malformed one still asks.
    ASSERT_EQ(probe.vars().evalCondition(malformed), -1);
    struct Case {
        const char* condition;
        int32_t result;
        const char* stored;
    } cases[] = {{"0", 0, "old"}, {"1", 1, "new"}, {"", 1, "new"}, {malformed, 1, "new"}};
    for (const Case& c : cases) {
        for (FieldType type : {FieldDirectory, FieldEditBox, FieldPassword}) {
            FieldRun run;
            run.define("V", "old");
            ScriptedUser s("new\n");
            EXPECT_EQ(run.ask(type, s.user, "", c.condition), c.result) << c.condition;
            EXPECT_EQ(run.value("V"), c.stored) << c.condition;
            // Output must be empty exactly when the field was skipped, so a skipped question
            // prints nothing.
            EXPECT_EQ(s.output.text.empty(), c.result == 0);
        }
    }
}

TEST(ConsoleFields, UnattendedDirectoryIsNormalised)
{
    FieldRun run;
    run.define("V", " C:/Apps/Tool ", "D:\\Other");
    // The unattended answer is the current value, not the default, and it is trimmed and converted
    // just like a typed one.
    Automated provider(nullptr, false, nullptr);
    EXPECT_EQ(run.ask(FieldDirectory, provider), 1);
    EXPECT_EQ(run.value("V"), "C:\\Apps\\Tool");
}

TEST(ConsoleFields, CheckBoxQuestions)
{
    struct Case {
        const char* value;
        const char* answers;
        const char* prompt;
        const char* stored;
    } cases[] = {
        {"1", "\n", "Question (no or [yes]): ", "1"},
        {"1", "YES\n", "Question (no or [yes]): ", "1"},
        {"1", "y\nno\n", "Question (no or [yes]): Please, answer with no or yes: ", "0"},
        {"0", "\n", "Question ([no] or yes): ", "0"},
        {"-1", "yes\n", "Question (no or yes): ", "1"},
        {"7", "\nyes\n", "Question (no or yes): ", "1"},
        {"checked", "", "Question (no or yes): ", "-1"},  // interrupted
    };
    // Only the values 1 and 0 put a default in brackets; -1, 7 and "checked" leave none, so an
    // empty line just reads again without a new prompt. The answer must be the whole word, in
    // upper or lower case: "y" is refused. An interrupted question stores -1, even over "checked".
    for (const Case& c : cases) {
        FieldRun run;
        run.define("V", c.value);
        ScriptedUser s(c.answers);
        EXPECT_EQ(run.ask(FieldCheckBox, s.user), 1);
        EXPECT_EQ(s.output.text, c.prompt) << c.value << " " << c.answers;
        EXPECT_EQ(run.value("V"), c.stored) << c.value << " " << c.answers;
    }
}

TEST(ConsoleFields, UnattendedCheckBoxAndRadioKeepValuesThatAreNoAnswer)
{
    struct Case {
        FieldType type;
        const char* value;
        const char* stored;
    } cases[] = {
        {FieldCheckBox, "1", "1"},     {FieldCheckBox, "0", "0"},     {FieldCheckBox, "checked", "checked"},
        {FieldCheckBox, "", ""},       {FieldRadioButtons, "2", "2"}, {FieldRadioButtons, "9", "9"},
        {FieldRadioButtons, "x", "x"},
    };
    // Without a user, a value that is no valid answer stays as it was: 9 is beyond the three
    // options and "checked" is not replaced by -1, unlike in the interrupted question above.
    for (const Case& c : cases) {
        FieldRun run;
        run.define("V", c.value);
        Automated provider(nullptr, false, nullptr);
        EXPECT_EQ(run.ask(c.type, provider, "A;B;C"), 1);
        EXPECT_EQ(run.value("V"), c.stored) << c.value;
    }
}

TEST(ConsoleFields, RadioOptionsDescriptionsAndEnable)
{
    FieldRun run;
    run.define("V", "");
    ScriptedUser s("2\n3\n");
    // Empty entries are dropped from both lists before they are paired, so "some files" belongs to
    // Custom and Minimal has no description. The flags "1|0" disable the second option, and the
    // third, which has no flag, stays enabled. Answer 3 is stored as 2, counted from 0.
    EXPECT_EQ(run.ask(FieldRadioButtons, s.user, "Typical;Custom;;Minimal", "", "all files;;some files", "1|0"), 1);
    EXPECT_EQ(s.output.text,
              "Question\n  1) Typical: all files\n  2) Custom: some files\n  3) Minimal\n"
              "Enter your choice [1-3]: Choice 2 is disabled, choose something else!\n"
              "Enter your choice [1-3]: ");
    EXPECT_EQ(run.value("V"), "2");
}

TEST(ConsoleFields, RadioCurrentValueAndInterruption)
{
    struct Case {
        const char* value;
        const char* description;
        const char* answers;
        const char* after;
        const char* stored;
    } cases[] = {
        {"1", "", "\n", "Enter your choice [1-2, default is 2]: ", "1"},
        {"2", "", "1\n", "Enter your choice [1-2]: ", "0"},
        {"-1", "", "", "Enter your choice [1-2]: ", "-1"},
        // more descriptions than options: none is shown
        {"0", "x;y;z", "\n", "Enter your choice [1-2, default is 1]: ", "0"},
    };
    // Stored values count from 0 and the prompt from 1, so a value of 1 is offered as default 2. A
    // value of 2 is outside the two options and gives no default, and an interruption leaves -1 in
    // place.
    for (const Case& c : cases) {
        FieldRun run;
        run.define("V", c.value);
        ScriptedUser s(c.answers);
        EXPECT_EQ(run.ask(FieldRadioButtons, s.user, "One;Two", "", c.description), 1);
        EXPECT_EQ(s.output.text, std::string("Question\n  1) One\n  2) Two\n") + c.after) << c.value;
        EXPECT_EQ(run.value("V"), c.stored) << c.value;
    }
}

// Volumes of the disk-space report: C: with 5 GB free.
RefString existingParent(const char* path)
{
    // Every path counts as its own existing parent, so the folders named in the test need not
    // exist on the machine.
    return RefString(path);
}
ErrorChain* freeSpace(ErrorChain* error, const char*, uint64_t* bytes)
{
    // The chain is cleared to report success, and 5 shifted by 30 bits is exactly the 5.0 GB
    // expected in the report.
    ErrorChain::reset(error);
    *bytes = 5ull << 30;
    return error;
}
const DiskSpaceQueries Volumes = {existingParent, freeSpace};

TEST(ConsoleFields, DiskSpaceReport)
{
    FieldRun run;
    DiskSpaceEvaluator& diskSpace = *run.installer.getDiskSpaceEvaluator();
    diskSpace.setQueries(&Volumes);
    ASSERT_TRUE(diskSpace.trackVariable("APPDIR"));
    FileSetRecord set;
    std::memset(&set, 0, sizeof(set));
    ErrorChain error;
    ASSERT_TRUE(diskSpace.addFileSetCondition(&error, set)->isEmpty());
    FileRecord file;
    std::memset(&file, 0, sizeof(file));
    std::strcpy(file.destination, "[APPDIR]\\tool.exe");
    // This is 3145728 bytes, printed as 3.0 MB in the report.
    file.size = 3 << 20;
    ASSERT_EQ(diskSpace.addTrackedFile(file, 0), 0);
    // The folder is given to the variable manager and, on the next line, to the evaluator, which
    // resolves the file's [APPDIR] destination to a volume.
    run.vars().setValue("APPDIR", "C:\\Apps");
    diskSpace.updateVariable(nullptr, "APPDIR", "C:\\Apps");

    CapturingWriter out;
    Automated provider(nullptr, false, &out);
    EXPECT_EQ(run.ask(FieldDiskSpace, provider, "APPDIR"), 1);
    EXPECT_EQ(out.text, "C:\\Apps : Free space 5.0 GB, Required space 3.0 MB\n");
    for (const char* condition : {"0"}) EXPECT_EQ(run.ask(FieldDiskSpace, provider, "APPDIR", condition), 0);
    // Content that names no variable, whether empty or just a separator, gives 0 like a condition
    // that is not met.
    EXPECT_EQ(run.ask(FieldDiskSpace, provider, ""), 0);
    EXPECT_EQ(run.ask(FieldDiskSpace, provider, ";"), 0);
    // The earlier report must go first, so that the last check sees only what the untracked
    // variable prints.
    out.text.clear();
    EXPECT_EQ(run.ask(FieldDiskSpace, provider, "UNTRACKED"), 1);  // the evaluation's error is ignored
    EXPECT_EQ(out.text, "");
    diskSpace.setQueries(nullptr);
}

}  // namespace
