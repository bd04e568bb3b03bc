// The firewall step against the recording platform: the ports and
// applications of the first element, the records written, the refusal of
// ports outside 1..65535, the failures, and the undo of each record kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/SystemActionTestSupport.h"

TEST(FirewallActions, PortsAndApplicationsOfTheFirstElementOnly)
{
    // The lower-case port element and the second Firewall element are there to be passed over;
    // neither may lead to a call or a record.
    Script<SystemPlatform> s("<Firewall>"
                             "<Port Port='8080' Protocol='TCP;udp'>Web</Port>"
                             "<Port Port='53'>Dns</Port>"
                             "<Application Target='C:/app/server.exe'>Server</Application>"
                             "<port Port='1'>lower</port>"
                             "</Firewall><Firewall><Port Port='9'>Second</Port></Firewall>");
    EXPECT_EQ(0, s.installer.runFirewallActions(&s.records, &s.ui));
    // The last number holds the protocols: 1 for TCP, 2 for UDP, 3 for both. Protocol tokens are
    // matched with regard to case, so "TCP;udp" gives 1 and a warning, and a port without the
    // attribute gets both.
    std::vector<std::string> expected = {"firewallAddPort(8080, Web, 1)", "firewallAddPort(53, Dns, 3)"};
    EXPECT_EQ(expected, s.installer.callsOf("firewallAddPort"));
    EXPECT_EQ(std::vector<std::string>{"firewallAddApplication(C:\\app\\server.exe, Server)"},
              s.installer.callsOf("firewallAddApplication"));
    // The port record keeps the Protocol text as written, "udp" included, or "TCP;UDP" when there
    // was none. The application record holds the path with its slashes already turned into
    // backslashes.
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
    // Two numbers just outside the range, one with a letter after it, and one port left without
    // any protocol, as neither "udp" nor "SCTP" is recognised.
    Script<SystemPlatform> bad("<Firewall><Port Port='0'>Zero</Port><Port Port='65536'>Big</Port>"
                               "<Port Port='80x'>Text</Port><Port Port='80' Protocol='udp;SCTP'>None</Port>"
                               "<Port Port='65535' Protocol='UDP'>Top</Port></Firewall>");
    // A bad entry does not stop the step: the last port is still added and the result is -1 all
    // the same. The step also has to cope without a UI.
    EXPECT_EQ(-1, bad.installer.runFirewallActions(&bad.records, nullptr));
    EXPECT_EQ(std::vector<std::string>{"firewallAddPort(65535, Top, 2)"}, bad.installer.callsOf("firewallAddPort"));

    Script<SystemPlatform> off("<Firewall><Port Port='80'>Web</Port></Firewall>");
    off.installer.results["firewallAddPort"] = FirewallServiceOff;
    EXPECT_EQ(0, off.installer.runFirewallActions(&off.records, &off.ui));
    // Nothing was added, so no record is written that an uninstall would later try to undo.
    EXPECT_TRUE(recordLines(off.records).empty());
    EXPECT_EQ(std::vector<std::string>{"Firewall: Service is NOT switched on and no exceptions can be added!"},
              off.ui.logLines());

    Script<SystemPlatform> error("<Firewall><Application Target='C:\\a.exe'>A</Application></Firewall>");
    error.installer.results["firewallAddApplication"] = FirewallError;
    EXPECT_EQ(-1, error.installer.runFirewallActions(&error.records, &error.ui));
    EXPECT_TRUE(error.log.has("ERROR: Adding firewall app: C:\\a.exe (A)"));
    // The record depends on the platform's success; a failed call leaves only the log line and one
    // entry in the error list.
    EXPECT_TRUE(recordLines(error.records).empty());
    ASSERT_EQ(1, error.installer.getErrorList()->count());
}

TEST(FirewallActions, UndoDispatchesByRecordKind)
{
    // The script is empty because undo works from the record's text alone.
    Script<SystemPlatform> s("");
    // The text starts at the kind, without the leading "FIREWALL". The extra tab after PORT is
    // skipped, and the rest goes to the platform in one piece, its own tabs included.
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
    // One line for each of the two removals and one for the failure; the unknown kind and the null
    // record return false without a line.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Removed port from firewall: 8080\tTCP\tWeb", lines[0]);
    EXPECT_EQ("FAILED to remove port from firewall: 1\tTCP\tx", lines[2]);
}
