// The configuration file: written after a console installation, read back
// by a -configFile run; the PostInstall step that writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "foundation/CommandLineParamList.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// A script with one password field (SECRET) and an exclusion list.
const char* const Script =
    "<QuerlGroupInstallation><ProductDesc/>"
    "<Dialogs><Page><Field Type=\"EditBox\">NAME</Field><Field Type=\"Password\">SECRET</Field></Page></Dialogs>"
    "<InstallerExcludeVariables><A ExcludeFrom=\"config\">NOT_IN_CONFIG</A>"
    "<B ExcludeFrom=\"log\">LOG_ONLY</B></InstallerExcludeVariables>"
    "<DefValues>"
    "<Value Name=\"NAME\" DataType=\"value\">default</Value>"
    "<Value Name=\"SHARE\" DataType=\"value\" Flags=\"verbatim\"></Value>"
    "<Value Name=\"SCRATCH\" DataType=\"value\" Flags=\"temporary\">scratch</Value>"
    "</DefValues></QuerlGroupInstallation>";

struct Installation {
    ScriptedPlatform installer;
    CapturingLog log;

    explicit Installation(const char* script = Script)
    {
        installer.setLog(&log, 1);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
        EXPECT_TRUE(installer.getScript().ParseText(&error, script, -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        RecordingUI ui;
        EXPECT_EQ(installer.runScriptStep(Installer::StepDialogs, &ui), 0);
        EXPECT_EQ(installer.runScriptStep(Installer::StepExcludedVariables, &ui), 0);
    }
    VariableManager& variables() { return *installer.getVariableManager(); }
    std::string value(const char* name)
    {
        char buffer[2048];
        buffer[0] = 0;
        variables().getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    int32_t flagsOf(const char* name)
    {
        VariableRecord record;
        record.flags = -1;
        variables().getVariable(name, nullptr, 0, &record);
        return record.flags;
    }
};

struct Sample {
    const char* name;
    const char* value;
    int32_t flags;
};

// Values the dollar expansion or the separator collapse would change.
const std::vector<Sample> Samples = {
    {"NAME", "pa$word", 0},
    {"WINPATH", "C:\\$Data\\x", 0},
    {"DOLLARS", "$$PATH and $NAME", 0},
    {"SHARE", "\\\\server\\share\\\\dir", VariableVerbatim},
    {"URL", "http://host.example//a", VariableVerbatim},
    {"QUOTES", "say \"hi\" & 'bye' <tag> [NAME]", 0},
    {"BLANKS", "  two  blanks  ", 0},
    {"TAB", "\tlead", 0},
    {"UNICODE",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
     0},
    {"EMPTY", "", 0},
    {"LOG_ONLY", "still written", 0},
};

TEST(ConfigurationFile, RoundTripKeepsEveryValueExactly)
{
    ScratchFolder folder("config-test");
    std::string path = folder.path("config.xml");
    {
        Installation first;
        ASSERT_EQ(first.installer.initVariables(), 0);
        for (const Sample& s : Samples) {
            int32_t flags = s.flags != 0 ? s.flags : VariableKeepFlags;
            ASSERT_EQ(first.variables().setVariable(s.name, s.value, nullptr, flags, nullptr), 0) << s.name;
            ASSERT_EQ(first.value(s.name), s.value) << s.name;
        }
        first.variables().setValue("SECRET", "hunter2-secret");
        first.variables().setValue("NOT_IN_CONFIG", "hidden");
        RefStringArray leftOut;
        ASSERT_EQ(first.installer.writeConfigFile(path.c_str(), &leftOut), 0);
        ASSERT_EQ(leftOut.count, 1);
        EXPECT_STREQ(leftOut[0].textOrEmpty(), "SECRET");
    }
    std::string text = ScratchFolder::read(path);
    EXPECT_EQ(text.find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(text.find("NOT_IN_CONFIG"), std::string::npos);
    EXPECT_EQ(text.find("SCRATCH"), std::string::npos);
    EXPECT_NE(text.find("<DefValues"), std::string::npos);

    // The unattended rerun: the same script, then the file; the password
    // comes from the command line.
    Installation second;
    second.installer.configFile = path;
    CommandLineParamList params;
    RefStringArray arguments;
    arguments.append(RefString("-VARIABLE_SECRET=hunter2-secret"));
    ASSERT_EQ(params.parse(arguments), 0);
    second.installer.setCommandLine(&params);
    ASSERT_EQ(second.installer.initVariables(), 0) << text;
    for (const Sample& s : Samples) {
        EXPECT_EQ(second.value(s.name), s.value) << s.name << "\n" << text;
        EXPECT_EQ(second.flagsOf(s.name) & VariableVerbatim, s.flags & VariableVerbatim) << s.name;
        EXPECT_EQ(second.flagsOf(s.name) & VariableRecalculate, 0) << s.name;
    }
    EXPECT_EQ(second.value("SCRATCH"), "scratch");
    EXPECT_EQ(second.value("SECRET"), "hunter2-secret");
}

TEST(ConfigurationFile, HandWrittenValuesKeepTheDollarTemplate)
{
    ScratchFolder folder("config-test");
    std::string path =
        folder.write("hand.xml",
                     "<DefValues><Value Name=\"BASE\" DataType=\"value\">C:\\Base</Value>"
                     "<Value Name=\"DIR\" DataType=\"value\">$BASE\\sub</Value>"
                     "<Value Name=\"MISSING\" DataType=\"value\">$NOPE</Value>"
                     "<Value Name=\"DOUBLED\" DataType=\"value\">a\\\\b</Value>"
                     // A marker of another value is not the writer's: read as a template.
                     "<Value Name=\"OTHER\" DataType=\"value\" Literal=\"yes\">$BASE</Value></DefValues>");
    Installation run;
    run.installer.configFile = path;
    ASSERT_EQ(run.installer.initVariables(), 0);
    EXPECT_EQ(run.value("DIR"), "C:\\Base\\sub");
    EXPECT_EQ(run.value("MISSING"), "");
    EXPECT_EQ(run.value("DOUBLED"), "a\\b");
    EXPECT_EQ(run.value("OTHER"), "C:\\Base");
}

TEST(ConfigurationFile, DamagedOrHostileFilesChangeNothing)
{
    struct Case {
        const char* label;
        std::string content;
        bool parseError;  // else a document without DefValues
    };
    const std::vector<Case> cases = {
        {"unclosed", "<DefValues><Value Name=\"NAME\" DataType=\"value\" Literal=\"1\">evil</Value>", true},
        {"entity",
         "<!DOCTYPE d [<!ENTITY x \"evil\">]><DefValues><Value Name=\"NAME\" "
         "DataType=\"value\">&x;</Value></DefValues>",
         true},
        {"mismatched", "<DefValues><Value Name=\"NAME\" DataType=\"value\">evil</Other></DefValues>", true},
        {"deep", std::string(20000, '<'), true},
        {"binary", std::string("\x00\xff\xfe<DefValues>\x01", 16), false},
        {"empty", "", false},
        {"other root", "<Values><Value Name=\"NAME\" DataType=\"value\">evil</Value></Values>", false},
    };
    for (const Case& c : cases) {
        ScratchFolder folder("config-test");
        Installation run;
        run.installer.configFile = folder.write("config.xml", c.content);
        EXPECT_EQ(run.installer.initVariables(), -1) << c.label;
        EXPECT_EQ(run.value("NAME"), "default") << c.label;
        EXPECT_EQ(run.log.has("Error loading configuration file \"" + run.installer.configFile + "\" ("), c.parseError)
            << c.label;
    }
    // A file that does not exist.
    Installation missing;
    missing.installer.configFile = ScratchFolder("config-test").path("absent.xml");
    EXPECT_EQ(missing.installer.initVariables(), -1);
    EXPECT_EQ(missing.value("NAME"), "default");
    EXPECT_TRUE(missing.log.has(". Installation can not continue."));
}

TEST(ConfigurationFile, MarkedValuesCannotReachTheEnvironmentOrPredefinedNames)
{
    ScratchFolder folder("config-test");
    std::string big(5000, 'x');
    std::string path = folder.write("config.xml",
                                    "<DefValues>"
                                    "<Value Name=\"$CONFIG_TEST_ENV\" DataType=\"value\" Literal=\"1\">evil</Value>"
                                    "<Value Name=\"INSTALLER_DIR\" DataType=\"value\" Literal=\"1\">evil</Value>"
                                    "<Value Name=\"\" DataType=\"value\" Literal=\"1\">evil</Value>"
                                    "<Value Name=\"BIG\" DataType=\"value\" Literal=\"1\">" +
                                        big + "</Value></DefValues>");
    Installation run;
    run.installer.configFile = path;
    ASSERT_EQ(run.installer.initVariables(), 0);
    EXPECT_EQ(getenv("CONFIG_TEST_ENV"), nullptr);
    EXPECT_NE(run.value("INSTALLER_DIR"), "evil");
    EXPECT_EQ(run.value("BIG"), big.substr(0, VariableRecord::TextSize - 1));
    EXPECT_EQ(run.value("NAME"), "default");
}

struct PostInstallRun : Installation {
    ScratchFolder folder{"config-test"};
    RecordingUI ui;

    explicit PostInstallRun(const char* script = Script) : Installation(script)
    {
        installer.setBaseDirectory((folder.path() + "/").c_str());
        EXPECT_EQ(installer.initVariables(), 0);
    }
    std::string written() { return ScratchFolder::read(folder.path("config.xml")); }
};

TEST(ConfigurationFile, PostInstallWritesOnceOnTheConsoleAndNamesLeftOutPasswords)
{
    PostInstallRun run;
    run.variables().setValue("SECRET", "hunter2-secret");
    EXPECT_EQ(run.installer.postInstall(&run.ui), 0);
    std::string path = run.folder.path() + "/config.xml";
    std::vector<std::string> lines = run.ui.logLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Successfully created configuration file:\n\t\"" + path + "\"");
    EXPECT_NE(lines[1].find("SECRET"), std::string::npos);
    EXPECT_NE(lines[1].find("-VARIABLE_SECRET="), std::string::npos);
    EXPECT_EQ(lines[3], " -configFile=\"" + path + "\" {-ignoreErrors=1}");
    std::vector<std::string> calls = run.ui.callsOf("appendLogLine");
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string flush = i + 1 == calls.size() ? ", 1)" : ", 0)";
        EXPECT_EQ(calls[i].substr(calls[i].size() - 4), flush) << calls[i];
    }
    EXPECT_NE(run.written().find("NAME"), std::string::npos);
    EXPECT_EQ(run.written().find("hunter2"), std::string::npos);

    // A second PostInstall does nothing, even after the file is gone.
    std::remove(path.c_str());
    EXPECT_EQ(run.installer.postInstall(&run.ui), 0);
    EXPECT_EQ(run.ui.logLines().size(), 4u);
    EXPECT_EQ(run.written(), "");
}

TEST(ConfigurationFile, PostInstallWritesNothingWhenNotWanted)
{
    std::string withSetting(Script);
    withSetting.insert(withSetting.find("<ProductDesc/>"),
                       "<GlobalSettings><CreateConfigFile>(1 ==</CreateConfigFile></GlobalSettings>");
    std::string settingFalse(Script);
    settingFalse.insert(settingFalse.find("<ProductDesc/>"),
                        "<GlobalSettings><CreateConfigFile>0</CreateConfigFile></GlobalSettings>");
    struct Case {
        const char* label;
        std::string script;
        int32_t uiKind;
        bool configGiven;
    };
    const std::vector<Case> cases = {
        {"graphical", Script, 1, false},
        {"driven by a file", Script, 0, true},
        {"faulty setting", withSetting, 0, false},
        {"false setting", settingFalse, 0, false},
    };
    for (const Case& c : cases) {
        PostInstallRun run(c.script.c_str());
        run.installer.setUiKind(c.uiKind);
        if (c.configGiven) run.installer.configFile = run.folder.write("given.xml", "<DefValues/>");
        EXPECT_EQ(run.installer.postInstall(&run.ui), 0) << c.label;
        EXPECT_EQ(run.written(), "") << c.label;
        EXPECT_TRUE(run.ui.logLines().empty()) << c.label;
    }
}

TEST(ConfigurationFile, WriteFailuresAreReported)
{
    Installation run;
    ASSERT_EQ(run.installer.initVariables(), 0);
    EXPECT_EQ(run.installer.writeConfigFile(nullptr), -1);
    ScratchFolder folder("config-test");
    EXPECT_NE(run.installer.writeConfigFile(folder.path("no/such/folder/config.xml").c_str()), 0);

    PostInstallRun post;
    post.installer.setBaseDirectory((post.folder.path() + "/no/such/folder/").c_str());
    EXPECT_EQ(post.installer.postInstall(&post.ui), 0);
    ASSERT_EQ(post.ui.logLines().size(), 1u);
    EXPECT_EQ(post.ui.logLines()[0], "The installer could not create configuration file!");
}

}  // namespace
