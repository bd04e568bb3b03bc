// The environment, INI, shortcut and firewall steps against the recording
// platform: what each item hands to the platform, the records written, the
// failures and what they abandon, the cleanup-log entries, and the
// refusals (a Remove of a system variable, ports outside 1..65535).
// Shortcut folders are created for real in a scratch folder.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/engine/ActionTestSupport.h"

namespace {

// The platform with scripted results per call and undo texts per call.
class SystemPlatform : public ActionPlatform {
public:
    std::deque<int32_t> iniResults;       // 1 success; empty: success
    std::deque<std::string> envUndo;      // the undo text of each call; empty: "NONE"
    // Takes one undo text per call, even when undo is null, so the queue stays in step with the
    // calls. The base class then records the call and gives the scripted result.
    bool setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action, StringBuilder* undo,
                                InstallerUI* ui, int32_t flags) override
    {
        std::string text = envUndo.empty() ? "NONE" : envUndo.front();
        if (!envUndo.empty()) envUndo.pop_front();
        if (undo != nullptr) undo->append(text.c_str());
        return ScriptedPlatform::setEnvironmentVariable(name, value, action, undo, ui, flags);
    }
    // Numbers the calls from 1, failed ones included, so a record's undo text tells which call it
    // came from.
    int32_t iniCall = 0;
    bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                       char* undo, int32_t capacity, InstallerUI* ui, bool isPath, const char* beforeKey) override
    {
        // Has to be set before the base call, which hands the undo text to the step.
        undoRecord = "undo" + std::to_string(++iniCall);
        bool ok = ScriptedPlatform::writeIniValue(file, section, key, value, mode, undo, capacity, ui, isPath, beforeKey);
        // A queued result replaces only the answer. The base class has already recorded the call,
        // so a scripted failure still shows up in callsOf.
        if (iniResults.empty()) return ok;
        int32_t result = iniResults.front();
        iniResults.pop_front();
        return result != 0;
    }
};

// The lines of the records console.
std::vector<std::string> recordLines(const CapturingLog& records)
{
    return records.all();
}

// One installer with its script parsed and its logs, UI and scratch folder at hand. A test sets
// variables and scripted results on it after construction and then runs a step; log takes the
// messages, records the undo records.
template <class Platform>
struct Script {
    Platform installer;
    CapturingLog log;
    CapturingLog records;
    RecordingUI ui;
    ScratchFolder folder{"system-actions"};

    explicit Script(const std::string& body)
    {
        installer.setLog(&log, 4);
        std::string xml = "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>";
        ErrorChain error;
        // A script that does not parse marks the test as failed but does not stop it, since a
        // constructor cannot use the ASSERT macros.
        installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll);
        EXPECT_TRUE(error.isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        // Set after parsing, which is early enough because the steps expand [SCRATCH] when they
        // run.
        installer.vars().setVariable("SCRATCH", folder.path().c_str(), nullptr, VariableVerbatim, nullptr);
    }
};

}  // namespace

// Four of the items reach the platform. The Remove of Path is refused with a warning, and the
// items with a false condition, no name or an unknown tag are passed over; none of this keeps the
// step from returning 0.
TEST(EnvironmentActions, ItemsReachThePlatformAndLeaveTheirRecords)
{
    Script<SystemPlatform> s(
        "<Environment>"
        "<Replace VarName='HOME_URL'>http://[HOST]//a</Replace>"
        "<Append VarName='MY_PATH' IsPath='1' Expandable='1' Log='Uninstall;Cleanup'>\\\\server\\\\share//bin</Append>"
        "<Insert VarName='NEW_VAR' Log='Cleanup'>x</Insert>"
        "<Remove VarName='Path' Log='Cleanup'>x</Remove>"
        "<Remove VarName='OLD_VAR' Log='Uninstall;Cleanup'>x</Remove>"
        "<Replace VarName='SKIPPED' Condition='0'>x</Replace><Replace>no name</Replace><Other VarName='O'>x</Other>"
        "</Environment><Environment Condition='0'><Replace VarName='NEVER'>x</Replace></Environment>");
    s.installer.vars().setValue("HOST", "example.org");
    // One text for each call that reaches the platform, in script order. The refused Path takes
    // none, so the fourth belongs to OLD_VAR.
    s.installer.envUndo = {"REPLACE\tHOME_URL\told", "ADD\tMY_PATH\t\\\\server\\share\\bin", "CREATE\tNEW_VAR", ""};
    EXPECT_EQ(0, s.installer.runEnvironmentActions(&s.records, &s.ui));

    std::vector<std::string> calls = s.installer.callsOf("setEnvironmentVariable");
    // The third argument is the action: 1 Replace, 2 Append, 3 Insert, 4 Remove. IsPath and
    // Expandable together give the flags 3. Only the IsPath value has its doubled separators
    // reduced, with the leading pair of the share kept; the URL keeps its "//a".
    std::vector<std::string> expected = {
        "setEnvironmentVariable(HOME_URL, http://example.org//a, 1, 0)",
        "setEnvironmentVariable(MY_PATH, \\\\server\\share/bin, 2, 3)",
        "setEnvironmentVariable(NEW_VAR, x, 3, 0)",
        "setEnvironmentVariable(OLD_VAR, x, 4, 0)"};
    EXPECT_EQ(expected, calls);
    // HOME_URL has no Log attribute and is recorded all the same, while NEW_VAR, logged for
    // Cleanup alone, leaves no record.
    std::vector<std::string> records = {"ENV\tREPLACE\tHOME_URL\told", "ENV\tADD\tMY_PATH\t\\\\server\\share\\bin"};
    EXPECT_EQ(records, recordLines(s.records));
    // Only a variable that the installation created goes to the cleanup log.
    const RefStringArray* entries = s.installer.cleanup().list(CleanupLog::KindEnvironment);
    ASSERT_EQ(1, entries->count);
    EXPECT_STREQ("NEW_VAR", (*entries)[0].c_str());
    EXPECT_TRUE(s.log.has("WARNING: The system environment variable Path is never removed"));
    EXPECT_TRUE(s.log.has("WARNING: The environment variable MY_PATH was not created by this installation"));
    // One broadcast serves the whole step, however many variables changed.
    EXPECT_EQ(1u, s.installer.callsOf("broadcastEnvironmentChange").size());
}

TEST(EnvironmentActions, AFailureMarksTheStepAndSkipsTheBroadcast)
{
    // The mixed spellings show that the check ignores case, as Windows does for the names of
    // environment variables.
    for (const char* name : {"PATH", "pathext", "SystemRoot", "WINDIR", "ComSpec", "TEMP", "tmp", "PSModulePath"}) {
        EXPECT_TRUE(Installer::isSystemEnvironmentVariable(name)) << name;
    }
    EXPECT_FALSE(Installer::isSystemEnvironmentVariable("MY_PRODUCT_HOME"));

    Script<SystemPlatform> s("<Environment><Replace VarName='A'>1</Replace><Replace VarName='B'>2</Replace></Environment>");
    s.installer.results["setEnvironmentVariable"] = 0;
    EXPECT_NE(0, s.installer.runEnvironmentActions(&s.records, nullptr));
    // The failure of A does not keep B from being tried, unlike in the INI step, where a failed
    // item ends its element.
    EXPECT_EQ(2u, s.installer.callsOf("setEnvironmentVariable").size());
    EXPECT_TRUE(s.installer.callsOf("broadcastEnvironmentChange").empty());
    EXPECT_TRUE(s.log.has("ERROR: Updating ENV: A=\"1\""));
    EXPECT_TRUE(recordLines(s.records).empty());

    // Here the variable itself is written, and the failed broadcast alone is enough to fail the
    // step.
    Script<SystemPlatform> b("<Environment><Replace VarName='A'>1</Replace></Environment>");
    b.installer.results["broadcastEnvironmentChange"] = 0;
    EXPECT_NE(0, b.installer.runEnvironmentActions(&b.records, nullptr));
}

// Covers how far a failure reaches: an item with IgnoreErrors loses only its own record, another
// failed item ends its IniFiles element, and the next element still runs.
TEST(IniFileActions, AFailedItemWritesNoRecordAndAbandonsItsElement)
{
    Script<SystemPlatform> s(
        "<IniFiles>"
        "<Add FileName='\\\\srv\\\\share//[NAME].ini' Section='S[N]' Key='K' BeforeKey='B'>http://h//x</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='P' IsPath='1'>C:\\\\dir//x</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='I' IgnoreErrors='1'>ignored</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='F'>fails</Add>"
        "<Add FileName='[SCRATCH]/a.ini' Section='S' Key='L'>lost</Add>"
        "<Remove FileName='f' Section='S' Key='R'>x</Remove><Add FileName='f' Key='K'>no section</Add>"
        "</IniFiles><IniFiles><Add FileName='f' Section='S' Key='Next'>next</Add></IniFiles>");
    s.installer.vars().setValue("NAME", "app");
    s.installer.vars().setValue("N", "1");
    s.installer.iniResults = {1, 1, 0, 0, 1};
    EXPECT_EQ(1, s.installer.runIniFileActions(&s.records, nullptr));
    std::vector<std::string> calls = s.installer.callsOf("writeIniValue");
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ("writeIniValue(\\\\srv\\share/app.ini, S1, K, http://h//x, 1, 0, B)", calls[0]);
    EXPECT_EQ("writeIniValue(" + s.folder.path() + "/a.ini, S, P, C:\\dir/x, 1, 1, )", calls[1]);
    EXPECT_NE(std::string::npos, calls[4].find("Next"));
    // undo3 and undo4 are absent because calls 3 and 4 failed; the ignored failure leaves no
    // record either.
    std::vector<std::string> records = {"INI\tundo1", "INI\tundo2", "INI\tundo5"};
    EXPECT_EQ(records, recordLines(s.records));
    EXPECT_TRUE(s.log.has("ERROR: Updating INI"));
}

// Besides the calls and records, this fixes which attributes may be left out: a File item needs a
// target, an Uninstall item does not.
TEST(ShortcutActions, FoldersAreCreatedAndRecordedAndEachTypeIsHandled)
{
    Script<SystemPlatform> s(
        "<Shortcuts>"
        "<Add Type='File' Dest='[SCRATCH]/menu/product' Target='C:/app/run.exe' Arguments='-x' StartPath='C:/app'"
        " IconPath='C:/app/icon.ico' Details='ElevateUser'>Run.lnk</Add>"
        "<Add Type='Uninstall' Dest='[SCRATCH]/menu/product' Description='Remove [N]'>Uninstall.lnk</Add>"
        "<Add Type='URL' Dest='[SCRATCH]/menu' Target='https://example.org/a'>Site.url</Add>"
        "<Add Type='file' Dest='[SCRATCH]' Target='x'>lower.lnk</Add>"
        "<Add Type='File' Dest='[SCRATCH]'>notarget.lnk</Add>"
        "<Add Type='Symlink' Dest='[SCRATCH]' Target='x'>link</Add>"
        "</Shortcuts>");
    s.installer.vars().setValue("N", "it");
    s.installer.results["createShortcut"] = 1;
    // The platform hands this back as the undo text, so each shortcut created ends up as the
    // record "SHORTCUT", a tab and "SC".
    s.installer.undoRecord = "SC";
    EXPECT_EQ(0, s.installer.runShortcutActions(&s.records, nullptr));

    std::vector<std::string> calls = s.installer.callsOf("createShortcut");
    ASSERT_EQ(4u, calls.size());
    std::string folder = s.folder.path();
    // The script writes its paths with forward slashes, and the step passes them on with
    // backslashes, so the expected folder has to be turned too.
    for (char& c : folder) {
        if (c == '/') c = '\\';
    }
    // The first argument is the type: 2 File, 4 Uninstall, 3 URL, 1 Symlink. The last one is 1
    // only for Details='ElevateUser'. With no Description a default text is used; a missing
    // StartPath arrives empty, a missing IconPath as null.
    EXPECT_EQ("createShortcut(2, " + folder + "\\menu\\product\\Run.lnk, C:\\app\\run.exe, Querl Group installer shortcut, -x, "
              "C:\\app, C:\\app\\icon.ico, 1)", calls[0]);
    EXPECT_EQ("createShortcut(4, " + folder + "\\menu\\product\\Uninstall.lnk, , Remove it, , , <null>, 0)", calls[1]);
    EXPECT_EQ("createShortcut(3, " + folder + "\\menu\\Site.url, https://example.org/a, Querl Group installer shortcut, , , "
              "<null>, 0)", calls[2]);
    // Only the start is compared: find gives 0 when the call begins with this text.
    EXPECT_EQ(0, calls[3].find("createShortcut(1, "));
    EXPECT_TRUE(ScratchFolder::exists(s.folder.path("menu/product")));
    std::vector<std::string> records = {"DIR\t2\t" + folder + "\\menu\\product\\", "SHORTCUT\tSC", "SHORTCUT\tSC",
                                        "SHORTCUT\tSC", "SHORTCUT\tSC"};
    EXPECT_EQ(records, recordLines(s.records));

    // The scratch folder already exists, so no DIR record is due and the records must be wholly
    // empty after the failure.
    Script<SystemPlatform> failing("<Shortcuts><Add Type='Symlink' Dest='[SCRATCH]' Target='x'>link</Add></Shortcuts>");
    failing.installer.results["createShortcut"] = 0;
    EXPECT_EQ(1, failing.installer.runShortcutActions(&failing.records, nullptr));
    EXPECT_TRUE(failing.log.has("ERROR: Creating shortcut"));
    EXPECT_TRUE(recordLines(failing.records).empty());
}

// Tags and protocol names are matched with their case: the lower-case port element is passed over,
// and so is the whole second Firewall element.
TEST(FirewallActions, PortsAndApplicationsOfTheFirstElementOnly)
{
    Script<SystemPlatform> s(
        "<Firewall>"
        "<Port Port='8080' Protocol='TCP;udp'>Web</Port>"
        "<Port Port='53'>Dns</Port>"
        "<Application Target='C:/app/server.exe'>Server</Application>"
        "<port Port='1'>lower</port>"
        "</Firewall><Firewall><Port Port='9'>Second</Port></Firewall>");
    EXPECT_EQ(0, s.installer.runFirewallActions(&s.records, &s.ui));
    // The last argument adds 1 for TCP and 2 for UDP. "TCP;udp" gives 1, as "udp" is not
    // recognized and only warned about; with no Protocol both apply, giving 3.
    std::vector<std::string> expected = {"firewallAddPort(8080, Web, 1)", "firewallAddPort(53, Dns, 3)"};
    EXPECT_EQ(expected, s.installer.callsOf("firewallAddPort"));
    EXPECT_EQ(std::vector<std::string>{"firewallAddApplication(C:\\app\\server.exe, Server)"},
              s.installer.callsOf("firewallAddApplication"));
    // The record keeps the Protocol text as the script wrote it, unrecognized part included, and
    // spells out the default "TCP;UDP" where there was none.
    std::vector<std::string> records = {"FIREWALL\tPORT\t8080\tTCP;udp\tWeb", "FIREWALL\tPORT\t53\tTCP;UDP\tDns",
                                        "FIREWALL\tAPP\tC:\\app\\server.exe"};
    EXPECT_EQ(records, recordLines(s.records));
    EXPECT_TRUE(s.log.has("WARNING: (Firewall): Unrecognized attribute token for protocol specification"));
    std::vector<std::string> lines = s.ui.logLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Firewall: Added port 8080", lines[0]);
    EXPECT_EQ("Firewall: Added exception for application: C:\\app\\server.exe", lines[2]);
}

TEST(FirewallActions, BadPortsAndErrorsFailTheStepAServiceThatIsOffDoesNot)
{
    // Four items fail before the platform is called: 0 and 65536 lie just outside the range, "80x"
    // is not wholly a number, and "udp;SCTP" leaves no known protocol. The valid 65535 after them
    // is still added, yet the step returns -1.
    Script<SystemPlatform> bad("<Firewall><Port Port='0'>Zero</Port><Port Port='65536'>Big</Port>"
                               "<Port Port='80x'>Text</Port><Port Port='80' Protocol='udp;SCTP'>None</Port>"
                               "<Port Port='65535' Protocol='UDP'>Top</Port></Firewall>");
    EXPECT_EQ(-1, bad.installer.runFirewallActions(&bad.records, nullptr));
    EXPECT_EQ(std::vector<std::string>{"firewallAddPort(65535, Top, 2)"}, bad.installer.callsOf("firewallAddPort"));

    Script<SystemPlatform> off("<Firewall><Port Port='80'>Web</Port></Firewall>");
    // A firewall that is switched off is no failure: the step returns 0 and tells the user, but
    // writes no record, since nothing was added that could be undone.
    off.installer.results["firewallAddPort"] = FirewallServiceOff;
    EXPECT_EQ(0, off.installer.runFirewallActions(&off.records, &off.ui));
    EXPECT_TRUE(recordLines(off.records).empty());
    EXPECT_EQ(std::vector<std::string>{"Firewall: Service is NOT switched on and no exceptions can be added!"},
              off.ui.logLines());

    Script<SystemPlatform> error("<Firewall><Application Target='C:\\a.exe'>A</Application></Firewall>");
    // A real error also goes to the installer's error list, besides the log and the -1 returned.
    error.installer.results["firewallAddApplication"] = FirewallError;
    EXPECT_EQ(-1, error.installer.runFirewallActions(&error.records, &error.ui));
    EXPECT_TRUE(error.log.has("ERROR: Adding firewall app: C:\\a.exe (A)"));
    EXPECT_TRUE(recordLines(error.records).empty());
    ASSERT_EQ(1, error.installer.getErrorList()->count());
}

// The text passed in is a record without its leading FIREWALL field; its first field picks the
// platform call. An unknown kind or null gives false without reaching the platform.
TEST(FirewallActions, UndoDispatchesByRecordKind)
{
    Script<SystemPlatform> s("");
    // The empty field after PORT is dropped: the platform gets "8080", "TCP" and "Web" parted by
    // tabs, just as it would from a record with a single tab there.
    EXPECT_TRUE(s.installer.undoFirewallActions("PORT\t\t8080\tTCP\tWeb", &s.ui));
    EXPECT_TRUE(s.installer.undoFirewallActions("APP\tC:\\a.exe", &s.ui));
    EXPECT_FALSE(s.installer.undoFirewallActions("OTHER\tx", &s.ui));
    EXPECT_FALSE(s.installer.undoFirewallActions(nullptr, &s.ui));
    std::vector<std::string> expected = {"firewallUndoPort(8080\tTCP\tWeb)"};
    EXPECT_EQ(expected, s.installer.callsOf("firewallUndoPort"));
    EXPECT_EQ(std::vector<std::string>{"firewallRemoveApplication(C:\\a.exe)"},
              s.installer.callsOf("firewallRemoveApplication"));
    s.installer.results["firewallUndoPort"] = FirewallError;
    EXPECT_FALSE(s.installer.undoFirewallActions("PORT\t1\tTCP\tx", &s.ui));
    std::vector<std::string> lines = s.ui.logLines();
    // Five undo calls, three lines: the unknown kind and the null record tell the user nothing,
    // while the failed port removal does.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Removed port from firewall: 8080\tTCP\tWeb", lines[0]);
    EXPECT_EQ("FAILED to remove port from firewall: 1\tTCP\tx", lines[2]);
}
