// The packed sample installed on the console with the answers read from
// standard input (one line per pause and per question), and the answer
// file that such a run writes next to the installer, used again with
// -configFile. Each installation is removed through its registered
// uninstall command and the machine compared with how it was before.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

#include "tests/frontend/SampleProduct_win.h"

namespace {

// The interactive answers, in the order the pages ask: Enter after the
// licence, whether it is accepted, then the folder, the shortcut, the
// documentation, the edition, the user name and the access code.
struct Answers {
    // The members stand in the order the tests' brace lists fill them, which is not the order of
    // the questions; lines() puts them in that order. The last two have defaults, so a list of
    // five values accepts the licence and installs the documentation.
    std::string folder;
    std::string shortcut;
    std::string edition;  // the number of the choice, from 1
    std::string user;
    std::string code;
    std::string docs = "yes";
    std::string accept = "yes";

    // Gives the first count answers, each ended by a line break. The first is empty, for the Enter
    // after the licence, so lines(2) with accept "no" gives "\nno\n". The array holds eight
    // entries and the loop does not check, so count must not exceed 8.
    std::string lines(size_t count = 8) const
    {
        const std::string all[] = {"", accept, folder, shortcut, docs, edition, user, code};
        std::string out;
        for (size_t i = 0; i < count; ++i) out += all[i] + "\n";
        return out;
    }
};

// The VAR lines of an action log, sorted.
std::string variableLines(const std::string& log)
{
    // Sorting makes two logs comparable whatever order their variables were written in. The
    // carriage return is dropped and a plain line break put back, so a search text ending in "\n"
    // matches a whole value and not just its beginning.
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 4, "VAR\t") == 0) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

class ConsoleAnswers : public ::testing::Test {
protected:
    // Must stay declared before menuDir, whose initializer calls scratch.path(); members are
    // initialized in the order of declaration.
    ScratchFolder scratch{"e2e-answers"};
    std::string menuDir = scratch.path("machine\\Menu\\Lantern Notes");
    std::string packed;
    std::string before;

    // The state in before is recorded last, with other.txt already in place. The comparison after
    // an uninstall therefore also fails if the removal touches a file that does not belong to the
    // product.
    void SetUp() override
    {
        sample::removeLeftovers();
        scratch.write("machine\\Programs\\other.txt", "not ours\r\n");
        packed = sample::pack(scratch, "pack");
        before = sample::machine(scratch, "machine");
    }

    // Runs after a failed assertion as well, so a test that stops between installing and
    // uninstalling still has its leftovers removed.
    void TearDown() override
    {
        sample::removeLeftovers();
        sample::removeFolder(scratch.path());
    }

    // Console options of every run here: the shortcut folder inside the test's
    // own folder, and the console front end.
    std::vector<std::string> options(std::vector<std::string> more) const
    {
        // The list is taken by value, so a test's own options come first and these two are
        // appended to the copy.
        more.push_back("-gui=0");
        more.push_back("-VARIABLE_MENUDIR=" + menuDir);
        return more;
    }

    // Runs the registered command unattended, checks that both its start and its end were
    // signalled, and compares the machine with the state from SetUp. The temporary entries are
    // listed before the uninstaller starts, so that its own copies can be told from those already
    // there.
    void uninstallAndCompare()
    {
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
        sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
        ASSERT_TRUE(removal.started);
        EXPECT_TRUE(removal.startSignalled);
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
        sample::takeUninstallerCopies(tempBefore);
    }
};

TEST_F(ConsoleAnswers, AnswersFromStandardInputReachTheInstalledProduct)
{
    ASSERT_FALSE(packed.empty());
    const std::string productDir = scratch.path("machine\\Programs\\Lantern Typed");
    // The edition is typed as the number of the choice, counted from 1, but stored counted from 0:
    // "2" has to arrive as edition=1. The blanks around the user name have to be gone in the
    // settings.
    const Answers answers = {productDir, "no", "2", "  Grace Typed  ", "typed-code", "no"};

    sample::Run run = sample::install(packed, options({}), answers.lines(), scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.code, 0u) << run.output;
    for (const char* question :
         {"Press Enter to continue...", "I accept the terms of the licence", "Installation folder",
          "Add a Start menu shortcut", "Install the documentation", "Edition", "1) Basic: the viewer only",
          "2) Full: the viewer and its samples", "User name", "Access code"})
        EXPECT_NE(run.output.find(question), std::string::npos) << question << "\n" << run.output;
    // The whole output is searched, so neither an echo of the typed code nor a later message may
    // contain it.
    EXPECT_EQ(run.output.find("typed-code"), std::string::npos) << "the access code was shown";

    const std::string settings = ScratchFolder::read(productDir + "\\lantern.cfg");
    // With "user=" before the name and the line break after it, a blank left on either side would
    // make the search fail.
    EXPECT_NE(settings.find("user=Grace Typed\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("edition=1"), std::string::npos) << settings;
    EXPECT_NE(settings.find("access=typed-code"), std::string::npos) << settings;
    EXPECT_FALSE(ScratchFolder::exists(menuDir + "\\Lantern Notes.lnk")) << "the shortcut was declined";
    EXPECT_FALSE(ScratchFolder::exists(productDir + "\\docs\\readme.txt")) << "the documentation was declined";
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\lantern.exe"));
    uninstallAndCompare();
}

TEST_F(ConsoleAnswers, AnAnswerScriptOneLineShortEndsTheRunWithAFailure)
{
    ASSERT_FALSE(packed.empty());
    const Answers answers = {scratch.path("machine\\Programs\\Lantern Short"), "yes", "1", "Short", "never read"};

    // Seven of the eight lines are sent, which leaves out the access code, the last question. The
    // run has to notice that its input has ended rather than wait for more.
    sample::Run run = sample::install(packed, options({}), answers.lines(7), scratch);
    ASSERT_FALSE(run.timedOut) << "the run waited for input that never comes\n" << run.output;
    // Only a code other than 0 is required; the actual value is printed for information.
    EXPECT_NE(run.code, 0u) << run.output;
    std::printf("exit code of a run one answer short: %ld (0x%lx)\n", long(run.code), (unsigned long)run.code);
    EXPECT_EQ(sample::machine(scratch, "machine"), before) << run.output;
}

TEST_F(ConsoleAnswers, ADeclinedLicenceIsAskedAgainAndNeverInstalls)
{
    ASSERT_FALSE(packed.empty());
    const std::string productDir = scratch.path("machine\\Programs\\Lantern Declined");
    const std::string again = "These answers do not let the installation go on; please answer again.";
    Answers answers = {productDir, "yes", "1", "Declining", "code"};

    // Declined, then the input ends: cancelled on the licence page.
    answers.accept = "no";
    // The input is "\nno\n": Enter after the licence, then the refusal. The question is put again
    // and finds the input at its end.
    sample::Run declined = sample::install(packed, options({}), answers.lines(2), scratch);
    ASSERT_FALSE(declined.timedOut) << declined.output;
    // 1223 is the Windows error code ERROR_CANCELLED.
    EXPECT_EQ(declined.code, 1223u) << declined.output;
    EXPECT_NE(declined.output.find(again), std::string::npos) << declined.output;
    // The folder is the first question after the licence, so its absence shows that the run never
    // got past that page.
    EXPECT_EQ(declined.output.find("Installation folder"), std::string::npos) << declined.output;
    EXPECT_EQ(sample::machine(scratch, "machine"), before) << declined.output;
    EXPECT_FALSE(ScratchFolder::exists(productDir));

    // Declined twice, then accepted: the installation goes on from there.
    answers.accept = "no\nno\nyes";
    // The line breaks inside accept turn that one answer into three lines, so lines() sends ten
    // lines in all and the later answers still meet their own questions.
    sample::Run accepted = sample::install(packed, options({}), answers.lines(), scratch);
    ASSERT_FALSE(accepted.timedOut) << accepted.output;
    ASSERT_EQ(accepted.code, 0u) << accepted.output;
    size_t asked = 0;
    // Counts the notices by searching on from one character after each hit. Two refusals must give
    // exactly two; the final "yes" adds none.
    for (size_t at = accepted.output.find(again); at != std::string::npos; at = accepted.output.find(again, at + 1))
        ++asked;
    EXPECT_EQ(asked, 2u) << accepted.output;
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\lantern.exe"));
    uninstallAndCompare();
}

// The reference's way to require the licence in an unattended run: a
// BadFinish page that only a declined licence reaches.
TEST_F(ConsoleAnswers, AnUnattendedRunCanBeMadeToRequireTheLicence)
{
    std::string text = ScratchFolder::read(sample::sampleFile("install.xml"));
    // The four blanks belong to the search text, so the new page is inserted at the start of the
    // line's indentation. Without a match the test has to stop, since insert() throws on npos.
    const size_t page = text.find("    <Options ");
    ASSERT_NE(page, std::string::npos);
    text.insert(page,
                "    <Declined Special=\"BadFinish;Finish\" Condition=\"[LICENCE_ACCEPTED] != 1\">\n"
                "      <Text x=\"20\" y=\"20\" w=\"-20\" h=\"60\">The licence of [PRODUCT] was not accepted; "
                "nothing is installed.</Text>\n    </Declined>\n");
    // Packed under a folder name of its own, apart from the unchanged sample that SetUp packed
    // under "pack".
    const std::string required = sample::pack(scratch, "required", scratch.write("required\\install.xml", text));
    ASSERT_FALSE(required.empty());
    const std::string productDir = scratch.path("machine\\Programs\\Lantern Required");

    // LICENCE_ACCEPTED is not set to 1 here, so the page's condition should hold and the
    // unattended run should end on it.
    sample::Run declined =
        sample::install(required, options({"-auto", "-VARIABLE_PRODUCTDIR=" + productDir}), "", scratch);
    ASSERT_FALSE(declined.timedOut) << declined.output;
    EXPECT_NE(declined.code, 0u) << declined.output;
    EXPECT_NE(declined.output.find("The automatic installer has encountered an ERROR!"), std::string::npos)
        << declined.output;
    // The text uninstallString() gives when no uninstall command is registered.
    EXPECT_EQ(sample::uninstallString(), "<absent>");
    EXPECT_EQ(sample::machine(scratch, "machine"), before) << declined.output;

    // The same installer and options, with only the variable added: the condition is now false,
    // the page is passed over and the product is installed.
    sample::Run accepted = sample::install(
        required, options({"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_LICENCE_ACCEPTED=1"}), "",
        scratch);
    ASSERT_FALSE(accepted.timedOut) << accepted.output;
    ASSERT_EQ(accepted.code, 0u) << accepted.output;
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\lantern.exe"));
    uninstallAndCompare();
}

TEST_F(ConsoleAnswers, TheConfigurationFileRepeatsTheInstallationExactly)
{
    ASSERT_FALSE(packed.empty());
    // The bytes are UTF-8, written as escapes: the folder is "Läntern Nötes", which takes letters
    // outside ASCII through the console input, the file system and the configuration file.
    const std::string productDir = scratch.path("machine\\Programs\\L\xc3\xa4ntern N\xc3\xb6tes");
    // Characters that quoting, variable replacement or XML could change: both kinds of quotes, a
    // variable's own name after a dollar sign, "$1", backslashes, a percent sign, and "ü€" in
    // UTF-8. The name must arrive as typed, with $USER_NAME and $1 not replaced.
    const std::string user = "O'Brien \"Ed\" $USER_NAME $1 \\\\share\\dir 50% \xc3\xbc\xe2\x82\xac";
    const std::string code = "s3cr$t \"pw\" \xc3\xa9";
    const Answers answers = {productDir, "yes", "2", user, code};

    sample::Run first = sample::install(packed, options({}), answers.lines(), scratch);
    ASSERT_FALSE(first.timedOut) << first.output;
    ASSERT_EQ(first.code, 0u) << first.output;
    const std::string config = scratch.path("pack\\config.xml");
    EXPECT_NE(first.output.find("Successfully created configuration file:\n\t\"" + config + "\""), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("Password values were not saved in the configuration file: ACCESS_CODE"),
              std::string::npos)
        << first.output;
    const std::string written = ScratchFolder::read(config);
    EXPECT_NE(written.find("USER_NAME"), std::string::npos) << written;
    EXPECT_EQ(written.find("ACCESS_CODE"), std::string::npos) << written;
    // Looks only for the beginning of the code, before its first special character, so that it
    // would be found even if the rest had been escaped for XML.
    EXPECT_EQ(written.find("s3cr"), std::string::npos) << written;

    const std::string settings = ScratchFolder::read(productDir + "\\lantern.cfg");
    EXPECT_NE(settings.find("user=" + user + "\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("access=" + code + "\n"), std::string::npos) << settings;
    // The settings and the variable lines are read into memory now, because the uninstall below
    // removes the files and the second installation is compared with them.
    const std::string variables = variableLines(ScratchFolder::read(productDir + "\\install.log"));
    EXPECT_NE(variables.find("VAR\tUSER_NAME\t" + user + "\n"), std::string::npos) << variables;
    uninstallAndCompare();

    // Nothing is sent on standard input, so folder, edition and user name have to come from the
    // configuration file. The access code is not saved there and is given on the command line.
    sample::Run again =
        sample::install(packed, options({"-configFile=" + config, "-VARIABLE_ACCESS_CODE=" + code}), "", scratch);
    ASSERT_FALSE(again.timedOut) << again.output;
    ASSERT_EQ(again.code, 0u) << again.output;
    EXPECT_EQ(ScratchFolder::read(productDir + "\\lantern.cfg"), settings);
    EXPECT_EQ(variableLines(ScratchFolder::read(productDir + "\\install.log")), variables);
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, sample::ProductKey, L"User"), user);
    EXPECT_TRUE(ScratchFolder::exists(menuDir + "\\Lantern Notes.lnk"));
    EXPECT_EQ(ScratchFolder::read(config), written) << "a -configFile run wrote the file again";
    uninstallAndCompare();
}

TEST_F(ConsoleAnswers, ADamagedConfigurationFileIsReportedAndInstallsNothing)
{
    ASSERT_FALSE(packed.empty());
    // This path is only composed, never written, so the file does not exist. The other two do: one
    // is not well-formed, as its closing tag lacks the ">", and one is well-formed but has Answers
    // as its root where the first has DefValues.
    const std::string missing = scratch.path("answers\\missing.xml");
    const std::string notXml = scratch.write("answers\\broken.xml", "<DefValues><Value Name='A'>1</DefValues");
    const std::string noValues = scratch.write("answers\\other.xml", "<Answers><Value Name='A'>1</Value></Answers>");
    const struct {
        std::string path;
        std::vector<std::string> messages;
    } cases[] = {
        {missing, {"The file \"" + missing + "\" does not exist! Please specify existing file!"}},
        {notXml,
         {"Error parsing " + notXml + ": ",
          "The file \"" + notXml +
              "\" is not a propper XML installation config file. The installation can not "
              "continue!"}},
        {noValues,
         {"The file \"" + noValues +
          "\" is not a propper XML installation config file. The installation can not "
          "continue!"}},
    };
    for (const auto& c : cases) {
        // The product folder is set inside the scratch machine, so that a run which did install
        // something would do it there and show in the comparison below.
        sample::Run run = sample::install(
            packed, options({"-configFile=" + c.path, "-VARIABLE_PRODUCTDIR=" + scratch.path("machine\\Programs\\X")}),
            "", scratch);
        EXPECT_FALSE(run.timedOut) << c.path;
        EXPECT_NE(run.code, 0u) << c.path << "\n" << run.output;
        for (const std::string& message : c.messages)
            EXPECT_NE(run.output.find(message), std::string::npos) << message << "\n" << run.output;
        // Checks both directions: the parser's message must appear for the malformed file and must
        // not appear for the other two.
        EXPECT_EQ(c.path == notXml, run.output.find("Error parsing") != std::string::npos) << run.output;
        // No case may leave anything behind, so one recorded state serves all three runs and no
        // uninstall is needed between them.
        EXPECT_EQ(sample::machine(scratch, "machine"), before) << c.path;
    }
}

}  // namespace
