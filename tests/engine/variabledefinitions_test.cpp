// The variable definitions: DefValues and its sources, the configuration
// file, the VARIABLE_ options, the exclusion list and the listing of the
// variables in the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Installer.h"
#include "foundation/CommandLineParamList.h"
#include "foundation/ConsoleOutput.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Sets up a scripted installer with its own log and command-line list, feeds it script XML and
// reads the resulting variables back. What a source depends on (the command line, the
// configuration file, scripted platform answers) has to be given before read or initVariables,
// because the sources run during those calls. read runs the definitions alone, while parse leaves
// the script loaded for a test to start initVariables, runScriptStep or loadInstallationScript
// itself. The installer is given the addresses of log and params, so an object of this type must
// not be copied or moved after it is built.
struct Definitions {
    ScriptedPlatform installer;
    CapturingLog log;
    CommandLineParamList params;

    // The default verbosity of 1 is one at which the log gets no listing of the variables; a test
    // that wants the listing passes 2. The variable manager is initialised here, so a test can
    // store values before it reads any script.
    explicit Definitions(int32_t verbosity = 1)
    {
        installer.setLog(&log, verbosity);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
    }
    VariableManager& variables() { return *installer.getVariableManager(); }
    // ASSERT_TRUE leaves only this helper, not the test that called it. After a text that does not
    // parse, the failure is recorded and the test goes on with whatever the script then holds.
    void parse(const std::string& xml)
    {
        ErrorChain error;
        ASSERT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }
    // Reads a DefValues element holding the given children.
    int32_t read(const std::string& children)
    {
        // The children go into the text as they are, so callers write finished XML and would have
        // to escape & and < in a value themselves. Their order is the order in which the
        // definitions are read.
        parse("<QuerlGroupInstallation><DefValues>" + children + "</DefValues></QuerlGroupInstallation>");
        // The result is 0 even when single children are faulty and skipped; -1 comes from a script
        // that has no DefValues element at all.
        return installer.parseDefValues(installer.getScript());
    }
    // The list is kept in params because the installer is given its address. A test that leaves
    // this call out runs without any parameter list, which UseOldKeepsTheValueOfAStoredVariable
    // relies on for its ARG case.
    void commandLine(const std::vector<std::string>& arguments)
    {
        RefStringArray list;
        for (const std::string& argument : arguments) list.append(RefString(argument.c_str()));
        ASSERT_EQ(params.parse(list), 0);
        installer.setCommandLine(&params);
    }
    // Tells a variable that is stored with an empty value from one that does not exist: DANGLING
    // gives LookupStored, HIDDEN gives LookupNotFound. The eight bytes are enough because the
    // tests ask this only of variables expected to be missing or empty.
    int32_t code(const char* name)
    {
        char buffer[8];
        return variables().getValue(name, buffer, sizeof(buffer));
    }
    std::string value(const char* name)
    {
        char buffer[2048];
        variables().getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    // Reads the text kept beside the current value, before any expansion: for EXPANDED this is
    // [BASE]\data while the value is C:\Apps\data. Where the definition has a Default attribute,
    // it is that text, such as "fallback" for ENV_DEFAULT.
    std::string defaultOf(const char* name)
    {
        char buffer[2048];
        variables().getOriginalValue(name, buffer, sizeof(buffer));
        return buffer;
    }
    int32_t flagsOf(const char* name)
    {
        VariableRecord record;
        // Starting at -1 keeps a record that the lookup left untouched from being read as 0, which
        // means a variable without flags.
        record.flags = -1;
        variables().getVariable(name, nullptr, 0, &record);
        return record.flags;
    }
    // True means that the variable is not excluded from the target named by the bit, so the
    // exclusion tests expect false for a variable that must stay out of the log or the
    // configuration file.
    bool writable(const char* name, int32_t bit) { return installer.isVariableWritable(name, bit); }
};

// The file is read from the source tree when the test runs, so the tree has to be present on the
// machine that runs it. TEST_SOURCE_DIR has to come from the build as text.
std::string dataFile(const char* name)
{
    return ScratchFolder::read(std::string(TEST_SOURCE_DIR) + "/engine/data/" + name);
}

// FULL and PLAIN stand before BASE on purpose: both refer to a variable whose element comes later.
// They differ only in Recalculate, so the difference between their results is due to that
// attribute alone.
TEST(VariableDefinitions, EveryPassingDefinitionExistsBeforeTheSourcesRun)
{
    Definitions d;
    ASSERT_EQ(d.read("<Value Name=\"FULL\" DataType=\"value\" Recalculate=\"1\">$BASE\\sub</Value>"
                     "<Value Name=\"PLAIN\" DataType=\"value\">$BASE\\plain</Value>"
                     "<Value Name=\"BASE\" DataType=\"value\">C:\\Apps</Value>"
                     "<Value Name=\"HIDDEN\" DataType=\"value\" Condition=\"0\">x</Value>"
                     "<Value Name=\"DANGLING\" DataType=\"value\">$NOSUCH\\x</Value>"),
              0);
    // A composed variable ends up derived from the final values, whatever
    // the order; a plain one keeps what it computed from the first pass.
    EXPECT_EQ(d.value("FULL"), "C:\\Apps\\sub");
    EXPECT_EQ(d.flagsOf("FULL") & VariableRecalculate, VariableRecalculate);
    // BASE exists but is still empty when PLAIN is computed, so $BASE\plain gives \plain. If BASE
    // did not exist at that moment, the whole value would stay empty, as it does for DANGLING
    // below.
    EXPECT_EQ(d.value("PLAIN"), "\\plain");
    EXPECT_EQ(d.value("BASE"), "C:\\Apps");
    // A false condition: no variable and no word about it.
    EXPECT_EQ(d.code("HIDDEN"), LookupNotFound);
    for (const std::string& line : d.log.all()) EXPECT_EQ(line.find("HIDDEN"), std::string::npos) << line;
    // A template whose variable does not exist keeps the empty first-pass
    // value and its text as default.
    EXPECT_EQ(d.code("DANGLING"), LookupStored);
    EXPECT_EQ(d.value("DANGLING"), "");
    EXPECT_EQ(d.defaultOf("DANGLING"), "$NOSUCH\\x");

    // A second installer keeps the log of the first script out of these checks. The missing
    // DefValues element makes both the direct call and the script step return -1, but the two log
    // lines are asked for only after the step has run.
    Definitions none;
    none.parse("<QuerlGroupInstallation><ProductDesc/></QuerlGroupInstallation>");
    EXPECT_EQ(none.installer.parseDefValues(none.installer.getScript()), -1);
    RecordingUI ui;
    EXPECT_EQ(none.installer.runScriptStep(Installer::StepDefaultValues, &ui), -1);
    EXPECT_TRUE(none.log.has("Initializing default values"));
    EXPECT_TRUE(none.log.has("ERROR: Parsing XML Default values (This may indicate wrong configuration file format)"));
}

TEST(VariableDefinitions, FaultyChildrenAreWarnedAndSkipped)
{
    Definitions d;
    // Each of the first seven children has one fault, and the sound one comes last, so its value
    // shows that no fault ends the pass early.
    ASSERT_EQ(d.read("<Value Name=\"A\">x</Value>"
                     "<Value DataType=\"value\">y</Value>"
                     "<Value>z</Value>"
                     "<Other/>"
                     "<Trigger Type=\"Bogus\" Variable=\"A\" Value=\"1\"/>"
                     "<Trigger Type=\"VarChange\" Variable=\"A\"/>"
                     "<Trigger Type=\"ReadRegistry\" Variable=\"A\" Value=\"v\"/>"
                     "<Value Name=\"OK\" DataType=\"value\">fine</Value>"),
              0);
    // The index counts the definitions from 0 in script order. The messages speak of "Type"
    // although the attribute in the script is DataType, so the expected texts have to keep that
    // wording.
    for (const char* message :
         {"WARNING: A variable in <DefValues> is missing \"Type\" attribute! (Value index: 0 with name: A)",
          "WARNING: A variable in <DefValues> is missing \"Name\" attribute! (Value index: 1)",
          "WARNING: A variable in <DefValues> is missing \"Type\" and \"Name\" attribute! (Value index: 2)",
          "WARNING: Unrecognized tag type \"Other\" in <DefValues> tag!",
          "WARNING: Unrecognized trigger type in DefValues: Bogus"}) {
        EXPECT_TRUE(d.log.has(message)) << message;
    }
    // Lines are counted because has() cannot tell one occurrence from two. Two triggers must each
    // report: the VarChange without a Value, and the ReadRegistry without the text that names its
    // key. Each equal line adds 1.
    int insufficient = 0;
    for (const std::string& line : d.log.all())
        insufficient += line == "ERROR: Insufficient trigger attributes in DefValues!";
    EXPECT_EQ(insufficient, 2);
    EXPECT_EQ(d.value("OK"), "fine");
}

namespace {

// A value of every data type and source, with and without a default;
// presentPattern names an existing file.
std::string everySourceOfAValue(const std::string& presentPattern)
{
    // BASE and FILE_NAME come first because later definitions are expanded with their values;
    // moved behind FILE_FOUND, FILE_NAME would not have its value yet when the pattern is used.
    // Data types appear in more than one spelling (envvar, EnvVar), and variables both as $NAME
    // and as [NAME].
    return "<Value Name=\"BASE\" DataType=\"value\">C:\\Apps</Value>"
           "<Value Name=\"FILE_NAME\" DataType=\"value\">present.txt</Value>"
           "<Value Name=\"ENV_SET\" DataType=\"envvar\">VARDEF_TEST_ENV</Value>"
           "<Value Name=\"ENV_DEFAULT\" DataType=\"EnvVar\" Default=\"fallback\">VARDEF_TEST_UNSET</Value>"
           "<Value Name=\"ENV_EMPTY\" DataType=\"envvar\">VARDEF_TEST_UNSET</Value>"
           "<Value Name=\"FILE_FOUND\" DataType=\"checkfile\" Default=\"yes\">" +
        presentPattern +
        "</Value>"
        "<Value Name=\"FILE_MISSING\" DataType=\"checkfile\">$BASE\\missing.txt</Value>"
        "<Value Name=\"RUNNING\" DataType=\"checkproc\" Directory=\"[BASE]/bin//\">viewer.exe</Value>"
        "<Value Name=\"REGISTERED\" DataType=\"install_app\" Default=\"no\">Older Tool</Value>"
        "<Value Name=\"EXPANDED\" DataType=\"expandvar\">[BASE]\\data</Value>"
        "<Value Name=\"EXPAND_DEFAULT\" DataType=\"expandvar\" Default=\"[BASE]\\def\">[UNDEFINED]\\x</Value>"
        "<Value Name=\"EXPAND_NOTHING\" DataType=\"expandvar\"></Value>"
        "<Value Name=\"MODE\" DataType=\"cmdlinearg\" ArgAlias=\"m\">normal</Value>"
        "<Value Name=\"FLAG\" DataType=\"cmdlinearg\" ArgName=\"flag\">0</Value>"
        "<Value Name=\"ABSENT\" DataType=\"cmdlinearg\">absent default</Value>"
        "<Value Name=\"UNC\" DataType=\"value\" Flags=\"Verbatim\">\\\\server\\share</Value>"
        "<Value Name=\"COLLAPSED\" DataType=\"value\">\\\\server\\\\share</Value>"
        "<Value Name=\"OLD_DIR\" DataType=\"installvar\" AppName=\"Older Tool\">OLD_DIR</Value>"
        "<Value Name=\"NOT_LOGGED\" DataType=\"installvar\" AppName=\"Unknown\" Default=\"d\">OLD_DIR</Value>"
        "<Value Name=\"OLD_NAME\" DataType=\"install_xml_data\" AppName=\"Older Tool\">"
        "QuerlGroupInstallation/ProductDesc/Fullname</Value>"
        "<Value Name=\"XML_NO_APP\" DataType=\"install_xml_data\">ProductDesc/Fullname</Value>"
        "<Value Name=\"REG_DEFAULT\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" "
        "RegKey=\"Software\\NoSuchVendorForTests\\[BASE]\" Default=\"reg default\">Missing</Value>"
        "<Value Name=\"REG_NOTHING\" DataType=\"registry\" RegPlace=\"HKEY_CURRENT_USER\" "
        "RegKey=\"Software\\NoSuchVendorForTests\\*\">Missing</Value>"
        "<Value Name=\"MATCH_DEFAULT\" DataType=\"registry_match\" RegPlace=\"HKEY_CURRENT_USER\" "
        "RegKey=\"Software\\NoSuchVendorForTests\" MatchKey=\"App.*\" Default=\"m\">Path</Value>"
        "<Value Name=\"MATCH_BAD\" DataType=\"registry_match\" RegPlace=\"HKEY_CURRENT_USER\" "
        "RegKey=\"Software\\NoSuchVendorForTests\">Path</Value>"
        "<Value Name=\"UNKNOWN_TYPE\" DataType=\"bogus\">text</Value>";
}

}  // namespace

TEST(VariableDefinitions, SourcesOfTheirValues)
{
    ScratchFolder folder;
    std::string present = folder.write("data/present.txt", "here");
    std::string kept = folder.write("older/install.xml",
                                    "<QuerlGroupInstallation><ProductDesc><Fullname>Older Tool</Fullname>"
                                    "</ProductDesc></QuerlGroupInstallation>");
    // The older installation as its action log tells it. The first line holds the path of the kept
    // script, from which OLD_NAME is read, and the tab-separated VAR records supply OLD_DIR. The
    // backup file on the second line is only named, never written by this test.
    std::string actionLog = folder.write("older/install.log",
                                         kept + "\r\n" + folder.path("older/backup.dat") +
                                             "\r\nNUMVARS\t2\r\nVAR\tOLD_DIR\tC:\\Old\\Tool\r\n"
                                             "VAR\tOLD_MODE\tfull\r\nDIR\t1\tC:\\Old\\\r\n");
    // Set before the read and removed at the end, as the environment is shared by all tests of the
    // process. VARDEF_TEST_UNSET must not be set where the tests run, or ENV_DEFAULT and ENV_EMPTY
    // would get its value.
    ASSERT_EQ(setEnv("VARDEF_TEST_ENV", "from the environment"), 0);
    Definitions d;
    // The log is looked up by the AppName of a definition. "Unknown" has no entry, so NOT_LOGGED
    // falls back to its Default "d".
    d.installer.appInstallLogs["Older Tool"] = actionLog;
    // The platform questions are answered with these numbers instead of looking at the machine; 1
    // becomes the value "1" of RUNNING and REGISTERED, in place of their defaults "0" and "no".
    d.installer.results["isAppRunning"] = 1;
    d.installer.results["isApplicationRegistered"] = 1;
    // -m=slow reaches MODE through its ArgAlias and -flag reaches FLAG without a value. No option
    // is given for ABSENT, so it keeps its text, and -other=1 belongs to no definition.
    d.commandLine({"-Mode=fast", "-m=slow", "-flag", "-other=1"});
    // The pattern mixes a forward slash with a variable, so that FILE_FOUND passes only if
    // $FILE_NAME is expanded and the separators are corrected afterwards.
    const std::string presentPattern = folder.path("data") + "/$FILE_NAME";
    ASSERT_EQ(d.read(everySourceOfAValue(presentPattern)), 0);
    struct Case {
        const char* name;
        std::string value;
        std::string defaultValue;
    };
    // The third column is the Default attribute where there is one, otherwise the element's text.
    // The exceptions are the file and process checks, which have "0", OLD_DIR, which has the value
    // found in the log, and COLLAPSED, whose text is stored with its separators already corrected.
    const std::vector<Case> cases = {
        {"ENV_SET", "from the environment", "VARDEF_TEST_ENV"},
        {"ENV_DEFAULT", "fallback", "fallback"},
        {"ENV_EMPTY", "", "VARDEF_TEST_UNSET"},
        {"FILE_MISSING", "0", "0"},
        {"RUNNING", "1", "0"},
        {"REGISTERED", "1", "no"},
        {"EXPANDED", "C:\\Apps\\data", "[BASE]\\data"},
        {"EXPAND_DEFAULT", "C:\\Apps\\def", "[BASE]\\def"},
        // The later of ArgName and ArgAlias counts; an option without value is "1".
        {"MODE", "slow", "normal"},
        {"FLAG", "1", "0"},
        {"ABSENT", "absent default", "absent default"},
        {"UNC", "\\\\server\\share", "\\\\server\\share"},
        // Collapsed but for the doubled separator a network path begins with.
        {"COLLAPSED", "\\\\server\\share", "\\\\server\\share"},
        {"OLD_DIR", "C:\\Old\\Tool", "C:\\Old\\Tool"},
        {"NOT_LOGGED", "d", "d"},
        {"OLD_NAME", "Older Tool", "QuerlGroupInstallation/ProductDesc/Fullname"},
        {"REG_DEFAULT", "reg default", "reg default"},
        {"MATCH_DEFAULT", "m", "m"},
        {"UNKNOWN_TYPE", "", "text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.value(c.name), c.value) << c.name;
        EXPECT_EQ(d.defaultOf(c.name), c.defaultValue) << c.name;
    }
    // The path comes back with its separators corrected.
    std::string found = d.value("FILE_FOUND");
    // Only the end is compared, because the scratch folder's own path comes before it. Should the
    // value be shorter than that end, the subtraction wraps and substr throws std::out_of_range
    // instead of comparing.
    EXPECT_EQ(found.substr(found.size() - strlen("data\\present.txt")), "data\\present.txt");
    EXPECT_EQ(found.find('/'), std::string::npos);
    EXPECT_EQ(d.defaultOf("FILE_FOUND"), "yes");
    EXPECT_EQ(d.installer.callsOf("isAppRunning"),
              std::vector<std::string>{"isAppRunning(viewer.exe, C:\\Apps\\bin\\)"});
    EXPECT_EQ(d.installer.callsOf("isApplicationRegistered"),
              std::vector<std::string>{"isApplicationRegistered(Older Tool, 0)"});
    // Nothing read and no default: no variable, and no warning either.
    EXPECT_EQ(d.code("REG_NOTHING"), LookupNotFound);
    // Unlike a registry value that is not found, an expandvar with an empty expression and no
    // default still creates its variable. It is empty, and the first warning below reports it.
    EXPECT_EQ(d.code("EXPAND_NOTHING"), LookupStored);
    EXPECT_EQ(d.value("EXPAND_NOTHING"), "");
    for (const char* message :
         {"WARNING: Could not expand variable (and no default provided): EXPAND_NOTHING with expression: ",
          "WARNING: Missing AppName attribute or data path for initializing value XML_NO_APP",
          "WARNING: Missing required attributes 'RegPlace', 'RegKey' and/or 'MatchKey' for registry value "
          "extraction (Variable: [MATCH_BAD])"}) {
        EXPECT_TRUE(d.log.has(message)) << message;
    }
    // A null value removes the variable again, so that no later test in this process sees it.
    setEnv("VARDEF_TEST_ENV", nullptr);
}

TEST(VariableDefinitions, UseOldKeepsTheValueOfAStoredVariable)
{
    ScratchFolder folder;
    Definitions d;
    // Values stored before the read play the part of those from a previous installation. NEW is
    // left out of the list on purpose, and BASE too, so both get their values from the script.
    for (const char* name : {"KEPT", "RESET", "CHECKED", "ARG", "EXPANDED", "RECALC_SAME", "RECALC_OTHER"}) {
        d.variables().setValue(name, "previous");
    }
    // Written with a forward slash, this differs from the template's result C:\Apps\x as text but
    // not as a path. The comparison has to treat them as equal, or RECALC_SAME would lose its
    // Recalculate flag like RECALC_OTHER.
    d.variables().setValue("RECALC_SAME", "C:\\Apps/x");
    ASSERT_EQ(d.read("<Value Name=\"BASE\" DataType=\"value\">C:\\Apps</Value>"
                     "<Value Name=\"KEPT\" DataType=\"value\" UseOld=\"1\">fresh</Value>"
                     "<Value Name=\"RESET\" DataType=\"value\" UseOld=\"0\">fresh</Value>"
                     "<Value Name=\"NEW\" DataType=\"value\" UseOld=\"1\">fresh</Value>"
                     "<Value Name=\"CHECKED\" DataType=\"checkfile\" UseOld=\"1\">" +
                     folder.path("missing.txt") +
                     "</Value>"
                     "<Value Name=\"ARG\" DataType=\"cmdlinearg\" UseOld=\"1\">text</Value>"
                     "<Value Name=\"EXPANDED\" DataType=\"expandvar\" UseOld=\"1\">[BASE]</Value>"
                     "<Value Name=\"RECALC_SAME\" DataType=\"value\" UseOld=\"1\" Recalculate=\"1\">$BASE\\x</Value>"
                     "<Value Name=\"RECALC_OTHER\" DataType=\"value\" UseOld=\"1\" Recalculate=\"1\">$BASE\\x</Value>"),
              0);
    EXPECT_EQ(d.value("KEPT"), "previous");
    // Only the current value is kept; the default is taken from the new script all the same.
    EXPECT_EQ(d.defaultOf("KEPT"), "fresh");
    EXPECT_EQ(d.value("RESET"), "fresh");
    // Not stored before: UseOld has nothing to keep.
    EXPECT_EQ(d.value("NEW"), "fresh");
    // A file check always takes the file system's answer, and warns.
    EXPECT_EQ(d.value("CHECKED"), "0");
    EXPECT_TRUE(d.log.has("WARNING: File check variables should NOT be used from previous installations!"));
    EXPECT_EQ(d.value("EXPANDED"), "previous");
    EXPECT_EQ(d.flagsOf("EXPANDED"), 0);
    // Without a parameter list the command-line source does nothing.
    EXPECT_EQ(d.value("ARG"), "previous");
    // A kept value stays composed only when it is what the template gives.
    EXPECT_EQ(d.flagsOf("RECALC_SAME") & VariableRecalculate, VariableRecalculate);
    EXPECT_EQ(d.value("RECALC_SAME"), "C:\\Apps\\x");
    EXPECT_EQ(d.flagsOf("RECALC_OTHER") & VariableRecalculate, 0);
    EXPECT_EQ(d.value("RECALC_OTHER"), "previous");
}

TEST(VariableDefinitions, TriggersRunAfterAllValuesInOrder)
{
    Definitions d;
    // The first trigger stands before the values it uses and has no Type, yet acts as a variable
    // change. The second one tests SUMMARY in its Condition, so it fires only if the first has
    // already run. The reset of A has to come after both.
    ASSERT_EQ(d.read("<Trigger Variable=\"SUMMARY\" Value=\"[A]-[B]\"/>"
                     "<Value Name=\"A\" DataType=\"value\">a</Value>"
                     "<Value Name=\"B\" DataType=\"value\">b</Value>"
                     "<Value Name=\"SUMMARY\" DataType=\"value\">none</Value>"
                     "<Trigger Type=\"varchange\" Variable=\"A\" Value=\"changed\" Condition=\"'[SUMMARY]' == 'a-b'\"/>"
                     "<Trigger Type=\"VarChange\" Variable=\"B\" Value=\"never\" Condition=\"0\"/>"
                     "<Trigger Type=\"VarReset\" Variable=\"A\"/>"
                     "<Trigger Type=\"VarReset\" Variable=\"NOPE\"/>"
                     "<Trigger Type=\"ReadRegistry\" Variable=\"R\" Value=\"Name\">HKEY_CURRENT_USER</Trigger>"
                     "<Trigger Type=\"ReadRegistry\" Variable=\"R\" Value=\"Name\">"
                     "HKEY_CURRENT_USER\\Software\\NoSuchVendorForTests</Trigger>"
                     "<Trigger Type=\"ReadRegistry\" Variable=\"R\" Value=\"Name\">[UNDEFINED]\\x</Trigger>"),
              0);
    // SUMMARY is not composed, so it keeps the a-b of the moment when its trigger ran, although A
    // is changed to "changed" afterwards. It also shows that A and B already had their values by
    // then.
    EXPECT_EQ(d.value("SUMMARY"), "a-b");
    EXPECT_EQ(d.value("B"), "b");
    // Changed by the second trigger, then reset to its template by the fourth.
    EXPECT_EQ(d.value("A"), "a");
    // The three registry errors belong to the last three triggers in order: a root without a path
    // below it, a key that does not exist, and a path with an undefined variable. None of them
    // makes the read return anything but 0.
    for (const char* message : {"WARNING: Trying to reset non-existent variable: NOPE",
                                "ERROR: Failed to get the registry place and path for the key in trigger",
                                "ERROR: Failed to get registry contents of value Name in key: "
                                "[HKEY_CURRENT_USER\\Software\\NoSuchVendorForTests]",
                                "ERROR: Evaluating registry key path in trigger"}) {
        EXPECT_TRUE(d.log.has(message)) << message;
    }
    // A ReadRegistry trigger that fails does not create its variable, not even an empty one.
    EXPECT_EQ(d.code("R"), LookupNotFound);
}

TEST(VariableDefinitions, CommandLineVariables)
{
    Definitions d;
    // Besides plain settings, the list holds an option given twice, one without a value, a
    // protected name, a prefix in lower case, an empty name, a name that begins with $, and an
    // option without the prefix.
    d.commandLine({"-VARIABLE_X=1", "-VARIABLE_X=2", "-VARIABLE_Y", "-VARIABLE_TEMP_DIR=x", "-variable_declared=v",
                   "-VARIABLE_", "-VARIABLE_$VARDEF_TEST_ENV2=set", "-OTHER=o"});
    ASSERT_EQ(d.read("<Value Name=\"declared\" DataType=\"value\">d</Value>"
                     "<Value Name=\"X\" DataType=\"value\">x</Value>"),
              0);
    // Taken before the options are applied, so the later comparison needs no knowledge of the
    // folder's actual path.
    std::string temp = d.value("TEMP_DIR");
    // read runs the definitions only, so the options are applied by a call of their own. The
    // definitions must come first: a name still undeclared at this point, like Y, is kept out of
    // the log and the configuration file.
    EXPECT_EQ(d.installer.applyCommandLineVariables(), 0);
    // The same option given twice counts with its first value, 1, and not with the later 2.
    EXPECT_EQ(d.value("X"), "1");
    EXPECT_EQ(d.value("Y"), "1");
    EXPECT_EQ(d.value("declared"), "v");
    EXPECT_EQ(d.value("TEMP_DIR"), temp);
    EXPECT_EQ(d.code("OTHER"), LookupNotFound);
    // A name beginning with $ must not reach the environment of the process.
    EXPECT_EQ(getenv("VARDEF_TEST_ENV2"), nullptr);
    // Only the undeclared one is kept out of the log and the configuration file.
    EXPECT_FALSE(d.writable("Y", Installer::ExcludeLog));
    EXPECT_FALSE(d.writable("Y", Installer::ExcludeConfig));
    EXPECT_TRUE(d.writable("X", Installer::ExcludeAll));
    EXPECT_TRUE(d.writable("declared", Installer::ExcludeLog));
    EXPECT_FALSE(d.writable(nullptr, Installer::ExcludeLog));
}

TEST(VariableDefinitions, ComposedVariablesFollowTheCommandLineAndTheConfigurationFile)
{
    // Composed by the Flags keyword or by the Recalculate condition, a value
    // follows the variable it is made of, however that variable gets its
    // value; without either it keeps what it was first derived from.
    const struct {
        // The attributes are pasted into the definition of UV as they stand. The keyword is
        // accepted in either case and beside other keywords; "verbatim" alone, or nothing, leaves
        // UV fixed.
        const char* attributes;
        bool composed;
    } forms[] = {{"Flags=\"recalculate\"", true},
                 {"Flags=\"verbatim;RECALCULATE\"", true},
                 {"Recalculate=\"1\"", true},
                 {"Flags=\"verbatim\"", false},
                 {"", false}};
    ScratchFolder folder;
    const std::string answers = folder.write("answers.xml",
                                             "<QuerlGroupInstallation><DefValues>"
                                             "<Value Name=\"USERX\" DataType=\"value\">carol</Value>"
                                             "</DefValues></QuerlGroupInstallation>");
    for (const auto& form : forms) {
        const std::string script = std::string("<QuerlGroupInstallation><DefValues>"
                                               "<Value Name=\"USERX\" DataType=\"value\">alice</Value>"
                                               "<Value Name=\"UV\" DataType=\"value\" ") +
            form.attributes + ">user:$USERX</Value></DefValues></QuerlGroupInstallation>";
        // Each form gets its own installer, so no value or flag is carried over from the form
        // before.
        Definitions given;
        given.commandLine({"-VARIABLE_USERX=bob"});
        given.parse(script);
        ASSERT_EQ(given.installer.initVariables(), 0) << form.attributes;
        EXPECT_EQ(given.value("USERX"), "bob");
        // The script first gives USERX "alice" and UV "user:alice"; then the option sets USERX to
        // "bob". Only a composed UV is derived again and becomes "user:bob".
        EXPECT_EQ(given.value("UV"), form.composed ? "user:bob" : "user:alice") << form.attributes;
        EXPECT_EQ(given.flagsOf("UV") & VariableRecalculate, form.composed ? VariableRecalculate : 0)
            << form.attributes;
        // And whenever the variable changes later.
        given.variables().setValue("USERX", "dave");
        EXPECT_EQ(given.value("UV"), form.composed ? "user:dave" : "user:alice") << form.attributes;

        // The answers file holds USERX but not UV, so a change of UV to "user:carol" can come only
        // from deriving it again.
        Definitions configured;
        configured.installer.configFile = answers;
        configured.parse(script);
        ASSERT_EQ(configured.installer.initVariables(), 0) << form.attributes;
        EXPECT_EQ(configured.value("UV"), form.composed ? "user:carol" : "user:alice") << form.attributes;
    }
}

TEST(VariableDefinitions, ExclusionListOfTheScript)
{
    Definitions d;
    // In the exclusion list the element's text names the variable and the tag does not matter. The
    // ExcludeFrom values cover unknown words, empty parts, mixed case, a missing attribute, and
    // ALL beside another word.
    d.parse("<QuerlGroupInstallation><ProductDesc/>"
            "<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation>"
            "<ProgressDetails>DETAILS</ProgressDetails><ShouldUninstall>SHOULD</ShouldUninstall>"
            "<InstallationsCount>COUNT</InstallationsCount></InstallerControlVariables>"
            "<Dialogs><Page><Field Type=\"EditBox\" ValidationVariable=\"VALID\">NAME</Field>"
            "<Field Type=\"password\">SECRET</Field></Page>"
            "<Tasks Special=\"HasSubDialogs\"><SubDialogs><Inner><Field Type=\"Password\" "
            "ValidationVariable=\"INNER_VALID\">INNER_SECRET</Field></Inner></SubDialogs></Tasks></Dialogs>"
            "<InstallerExcludeVariables><A ExcludeFrom=\"log;config\">BOTH</A><B ExcludeFrom=\"log;foo\">LOG</B>"
            "<C ExcludeFrom=\"foo\">NONE</C><D>ABSENT</D><E ExcludeFrom=\"ALL;log\">ALL</E>"
            "<F ExcludeFrom=\";Config;\">CONFIG</F><G ExcludeFrom=\"log\"></G></InstallerExcludeVariables>"
            "</QuerlGroupInstallation>");
    RecordingUI ui;
    // The steps add to one exclusion list: the dialogs bring the password fields and the
    // validation variables, the control variables bring PREV, DETAILS and COUNT, and the last step
    // brings the script's own entries. The cases below need all three to have run.
    ASSERT_EQ(d.installer.runScriptStep(Installer::StepDialogs, &ui), 0);
    ASSERT_EQ(d.installer.runScriptStep(Installer::StepControlVariables, &ui), 0);
    ASSERT_EQ(d.installer.runScriptStep(Installer::StepExcludedVariables, &ui), 0);
    struct Case {
        const char* name;
        bool log;
        bool config;
    };
    // Two rows show how ExcludeFrom is read: "log;foo" drops the unknown word and excludes from
    // the log only, while "foo" alone excludes from nothing. That differs from a missing
    // attribute, as for ABSENT, which excludes from both.
    const std::vector<Case> cases = {
        {"PREV", true, false},    {"DETAILS", false, false},      {"SHOULD", true, true},
        {"COUNT", false, false},  {"VALID", false, false},        {"INNER_VALID", false, false},
        {"SECRET", false, false}, {"INNER_SECRET", false, false}, {"NAME", true, true},
        {"BOTH", false, false},   {"LOG", false, true},           {"NONE", true, true},
        {"ABSENT", false, false}, {"ALL", false, false},          {"CONFIG", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.writable(c.name, Installer::ExcludeLog), c.log) << c.name;
        EXPECT_EQ(d.writable(c.name, Installer::ExcludeConfig), c.config) << c.name;
    }
    // Validation variables start as "1".
    EXPECT_EQ(d.value("VALID"), "1");
    EXPECT_EQ(d.value("INNER_VALID"), "1");
    // Names are compared exactly.
    EXPECT_TRUE(d.writable("both", Installer::ExcludeLog));
}

TEST(VariableDefinitions, ConfigurationFileOverridesTheScriptAndKeepsItsFlags)
{
    ScratchFolder folder;
    Definitions d;
    // SHARE and PORT replace values of the script, while LINK is defined here alone. Its $BASE
    // comes from the script, so the file has to be applied after the script's definitions.
    d.installer.configFile = folder.write("answers.xml",
                                          "<QuerlGroupInstallation><DefValues>"
                                          "<Value Name=\"SHARE\" DataType=\"value\">\\\\fileserver\\builds</Value>"
                                          "<Value Name=\"PORT\" DataType=\"value\">8080</Value>"
                                          "<Value Name=\"LINK\" DataType=\"value\">$BASE\\link</Value>"
                                          "</DefValues></QuerlGroupInstallation>");
    d.parse("<QuerlGroupInstallation><DefValues>"
            "<Value Name=\"BASE\" DataType=\"value\">C:\\Apps</Value>"
            "<Value Name=\"SHARE\" DataType=\"value\" Flags=\"verbatim;temporary\">\\\\default\\share</Value>"
            "<Value Name=\"PORT\" DataType=\"value\">80</Value>"
            "</DefValues></QuerlGroupInstallation>");
    ASSERT_EQ(d.installer.initVariables(), 0);
    EXPECT_EQ(d.value("SHARE"), "\\\\fileserver\\builds");
    // The file's element has no Flags, so both flags must have survived from the script. Verbatim
    // and temporary stay set, and the temporary one keeps SHARE out of the configuration file, as
    // the next line checks.
    EXPECT_EQ(d.flagsOf("SHARE"), VariableVerbatim | VariableTemporary);
    EXPECT_FALSE(d.writable("SHARE", Installer::ExcludeConfig));
    EXPECT_EQ(d.value("PORT"), "8080");
    EXPECT_EQ(d.value("LINK"), "C:\\Apps\\link");

    // The elements of this file are never closed, so it cannot be loaded. The script itself is
    // sound, which leaves the file as the only cause of the -1.
    Definitions broken;
    broken.installer.configFile = folder.write("broken.xml", "<QuerlGroupInstallation><DefValues>");
    broken.parse("<QuerlGroupInstallation><DefValues><Value Name=\"PORT\" DataType=\"value\">80</Value>"
                 "</DefValues></QuerlGroupInstallation>");
    broken.commandLine({"-VARIABLE_PORT=9090"});
    EXPECT_EQ(broken.installer.initVariables(), -1);
    // The message is checked in two pieces because the parser's own words stand between them.
    EXPECT_TRUE(broken.log.has("Error loading configuration file \"" + broken.installer.configFile + "\" ("));
    EXPECT_TRUE(broken.log.has(". Installation can not continue."));
    // The command-line variables are applied all the same.
    EXPECT_EQ(broken.value("PORT"), "9090");
}

TEST(VariableDefinitions, WholePassOnARealisticScriptListsNoPassword)
{
    // The listing of the variables needs verbosity 2, and the password can be checked for leaks
    // only in a log that has the listing.
    Definitions d(2);
    d.installer.results["isAppRunning"] = 0;
    // The password comes in by the command line, so it has to be stored unmasked, as checked
    // below, and still not appear in any log line.
    d.commandLine({"-VARIABLE_DB_PASSWORD=hunter2-secret"});
    d.parse(dataFile("definitions.xml"));
    RecordingUI ui;
    ASSERT_EQ(d.installer.loadInstallationScript(&ui), 0);
    EXPECT_TRUE(d.log.has("Initializing default values"));
    EXPECT_EQ(d.value("INSTALLDIR"), "C:\\Program Files\\Harbour");
    EXPECT_EQ(d.value("DATADIR"), "C:\\Program Files\\Harbour\\data");
    EXPECT_EQ(d.value("SERVER_URL"), "https://survey.example.invalid/api");
    EXPECT_EQ(d.value("SUMMARY"), "Harbour in C:\\Program Files\\Harbour");
    EXPECT_EQ(d.value("VIEWER_RUNNING"), "0");
    EXPECT_EQ(d.value("OLD_VIEWER"), "no");
    EXPECT_EQ(d.value("DIR_VALID"), "1");
    EXPECT_EQ(d.code("LEGACY_ONLY"), LookupNotFound);
    EXPECT_EQ(d.value("DB_PASSWORD"), "hunter2-secret");

    // The exclusions of the control slots, the fields, the script's list
    // and the temporary variables.
    EXPECT_FALSE(d.writable("SESSION_TOKEN", Installer::ExcludeLog));
    EXPECT_FALSE(d.writable("DB_PASSWORD", Installer::ExcludeLog));
    EXPECT_FALSE(d.writable("DB_PASSWORD", Installer::ExcludeConfig));
    EXPECT_FALSE(d.writable("SERVER_URL", Installer::ExcludeLog));
    EXPECT_TRUE(d.writable("SERVER_URL", Installer::ExcludeConfig));
    EXPECT_FALSE(d.writable("SHOW_DETAILS", Installer::ExcludeConfig));
    EXPECT_FALSE(d.writable("PASSWORD_VALID", Installer::ExcludeConfig));
    EXPECT_TRUE(d.writable("INSTALLDIR", Installer::ExcludeAll));

    // The listing: every variable, defaults only where they differ, the
    // password masked.
    VariableMap snapshot;
    // The listing states how many variables there are. The snapshot is taken after the script has
    // loaded, so nothing may add a variable between the two, or the counts would differ.
    ASSERT_TRUE(d.variables().snapshot(snapshot));
    EXPECT_TRUE(d.log.has("Installation variables used (" + std::to_string(snapshot.count()) + "):"));
    EXPECT_TRUE(d.log.has("  [PRODUCT] = \"Harbour\""));
    EXPECT_TRUE(d.log.has("  [OLD_VIEWER] = \"no\""));
    // The value is followed by its default in parentheses, here the unexpanded template, because
    // the two differ.
    EXPECT_TRUE(d.log.has("  [INSTALLDIR] = \"C:\\Program Files\\Harbour\" (C:\\Program Files\\[PRODUCT])"));
    // Both the value and the default of a password field are masked, since the default in the
    // script can be a password too.
    EXPECT_TRUE(d.log.has("  [DB_PASSWORD] = \"***\" (***)"));
    // Every line is searched, not just the listing, because a password could also slip into
    // another message, such as one about the command line.
    for (const std::string& line : d.log.all()) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("changeme"), std::string::npos) << line;
    }
}

TEST(VariableDefinitions, NoListingBelowVerbosityTwo)
{
    // Verbosity 1 is the only thing that holds the listing back here: the variable is defined and
    // initVariables runs as usual.
    Definitions d(1);
    ASSERT_EQ(d.read("<Value Name=\"A\" DataType=\"value\">a</Value>"), 0);
    d.installer.initVariables();
    EXPECT_FALSE(d.log.has("Installation variables used"));
}

}  // namespace
