// Firewall exceptions: the logic, the results and the messages through an
// in-memory firewall, and what the system's firewall objects give here.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/Wini.h"
#include "platform/windows/WiniFirewall.h"
#include "tests/support/CapturingLog.h"

namespace {

// A firewall profile in memory. failStep makes that call fail with
// failResult after passes successful calls of it.
class FakeFirewall : public FirewallBackend {
public:
    // One entry of either map. A test can clear enabled, or seed an entry with it cleared, to act
    // out a rule that is present but switched off.
    struct Rule {
        std::string name;
        bool enabled;
    };
    std::map<std::string, Rule> applications;
    // Keyed by port and protocol number together, so one port open for both protocols is two
    // entries: {8080, 6} and {8080, 17}.
    std::map<std::pair<int32_t, int32_t>, Rule> ports;
    HRESULT comStartResult = S_OK;
    // None matches no step the fake checks, so by default every call succeeds.
    FirewallStep failStep = FirewallStep::None;
    HRESULT failResult = E_FAIL;
    int passes = 0;
    // comStarts, comStops and adds only grow. openProfiles is a balance that closeProfile lowers
    // again, so zero after an operation means what was opened was closed.
    int comStarts = 0, comStops = 0, openProfiles = 0, adds = 0;

    // A start is counted even when it is set to fail, which is why the count of stops has to be
    // judged together with comStartResult.
    HRESULT startCom() override { return ++comStarts, comStartResult; }
    void stopCom() override { ++comStops; }
    HRESULT openProfile(FirewallStep* failed) override
    {
        // The steps are tried in the order manager, policy, profile. A failure at one of them
        // returns before openProfiles is raised, so a failed open leaves nothing to balance.
        for (FirewallStep step : {FirewallStep::Manager, FirewallStep::Policy, FirewallStep::Profile})
            if (fails(step, failed)) return failResult;
        ++openProfiles;
        return S_OK;
    }
    void closeProfile() override
    {
        // Closing with nothing open keeps the count at zero, so a close after a failed open cannot
        // drive the balance negative and hide a later leak.
        if (openProfiles > 0) --openProfiles;
    }
    HRESULT findApplication(const char* path, bool* found, bool* enabled, FirewallStep* failed) override
    {
        *found = false;
        if (fails(FirewallStep::Applications, failed)) return failResult;
        auto it = applications.find(path);
        // A missing entry is a success with found false, and enabled is then not written; a caller
        // may read enabled only after found came back true.
        if (it == applications.end()) return S_OK;
        *found = true;
        // A failure here leaves found true and enabled unwritten, so the result has to be checked
        // before either of them is used.
        if (fails(FirewallStep::ApplicationEnabled, failed)) return failResult;
        *enabled = it->second.enabled;
        return S_OK;
    }
    HRESULT addApplication(const char* path, const char* name, FirewallStep* failed) override
    {
        // All steps are passed before the map is touched; a failure at any of them, even the last,
        // leaves the entries and adds as they were.
        for (FirewallStep step :
             {FirewallStep::Applications, FirewallStep::CreateApplication, FirewallStep::PutImageFileName,
              FirewallStep::PutApplicationName, FirewallStep::AddApplication})
            if (fails(step, failed)) return failResult;
        ++adds;
        // Assignment replaces an entry of the same path, so adding over a disabled rule enables it
        // again and makes no duplicate.
        applications[path] = {name, true};
        return S_OK;
    }
    HRESULT removeApplication(const char* path, FirewallStep* failed) override
    {
        for (FirewallStep step : {FirewallStep::Applications, FirewallStep::RemoveApplication})
            if (fails(step, failed)) return failResult;
        // Erasing a path that is not there does nothing and still counts as success.
        applications.erase(path);
        return S_OK;
    }
    HRESULT findPort(int32_t port, int32_t protocol, bool* found, bool* enabled, FirewallStep* failed) override
    {
        *found = false;
        if (fails(FirewallStep::Ports, failed)) return failResult;
        auto it = ports.find({port, protocol});
        if (it == ports.end()) return S_OK;
        *found = true;
        if (fails(FirewallStep::PortEnabled, failed)) return failResult;
        *enabled = it->second.enabled;
        return S_OK;
    }
    HRESULT addPort(int32_t port, int32_t protocol, const char* name, FirewallStep* failed) override
    {
        // Runs once per protocol. With failStep at AddPort and passes at 1, the first protocol is
        // stored and the second fails at its last step, leaving one entry.
        for (FirewallStep step : {FirewallStep::Ports, FirewallStep::CreatePort, FirewallStep::PutPort,
                                  FirewallStep::PutProtocol, FirewallStep::PutPortName, FirewallStep::AddPort})
            if (fails(step, failed)) return failResult;
        ++adds;
        ports[{port, protocol}] = {name, true};
        return S_OK;
    }
    HRESULT removePort(int32_t port, int32_t protocol, FirewallStep* failed) override
    {
        for (FirewallStep step : {FirewallStep::Ports, FirewallStep::RemovePort})
            if (fails(step, failed)) return failResult;
        // Only the given protocol's entry goes; the same port under the other protocol stays open.
        ports.erase({port, protocol});
        return S_OK;
    }

private:
    // Only calls for failStep use up passes. With passes at 2, the first two such calls succeed
    // and lower it to 0, and the third and all later ones fail. The failing step is written to
    // failed just in that case.
    bool fails(FirewallStep step, FirewallStep* failed)
    {
        if (step != failStep) return false;
        if (passes > 0) return --passes, false;
        *failed = step;
        return true;
    }
};

// Port and protocol bits are taken over unchecked, so tests can build invalid requests too. The
// name is copied within the record's fixed NameSize.
FirewallPortRecord portRequest(int32_t port, uint8_t protocols, const char* name)
{
    FirewallPortRecord request{};
    request.port = port;
    request.protocols = protocols;
    boundedStrCopy(request.name, name, FirewallPortRecord::NameSize);
    return request;
}

struct FirewallTest : ::testing::Test {
    Wini wini{0, 1, 0, false};
    CapturingLog log;
    FakeFirewall fake;
    void SetUp() override
    {
        wini.setLog(&log, 4);
        // Has to come before the first firewall call of a test, so that the operations reach the
        // map and not the system's firewall.
        wini.setFirewallBackend(&fake);
    }
    // Every operation ends COM as often as it started it successfully and
    // leaves no profile open.
    void TearDown() override
    {
        EXPECT_EQ(fake.openProfiles, 0);
        // A failed start must not be ended, so no stop is expected then. S_FALSE counts as
        // succeeded and does need its stop.
        EXPECT_EQ(fake.comStops, SUCCEEDED(fake.comStartResult) ? fake.comStarts : 0);
    }
};

TEST_F(FirewallTest, ApplicationRoundTrip)
{
    EXPECT_EQ(wini.firewallAddApplication("C:\\Prog\\tool.exe", "Tool"), FirewallDone);
    ASSERT_EQ(fake.applications.count("C:\\Prog\\tool.exe"), 1u);
    EXPECT_EQ(fake.applications["C:\\Prog\\tool.exe"].name, "Tool");
    // Authorised and enabled already: nothing is added.
    EXPECT_EQ(wini.firewallAddApplication("C:\\Prog\\tool.exe", "Tool"), FirewallDone);
    // Still 1 after two requests: the second one found the rule enabled and stopped there.
    EXPECT_EQ(fake.adds, 1);
    // Present but disabled: added again.
    fake.applications["C:\\Prog\\tool.exe"].enabled = false;
    EXPECT_EQ(wini.firewallAddApplication("C:\\Prog\\tool.exe", "Tool"), FirewallDone);
    EXPECT_EQ(fake.adds, 2);
    EXPECT_EQ(wini.firewallRemoveApplication("C:\\Prog\\tool.exe"), FirewallDone);
    EXPECT_TRUE(fake.applications.empty());
    EXPECT_TRUE(log.all().empty());
}

TEST_F(FirewallTest, PortRoundTripWithBothProtocols)
{
    // With both protocols requested, each rule's name gets its protocol appended; the single
    // protocol request further down keeps the bare name.
    EXPECT_EQ(wini.firewallAddPort(portRequest(8080, FirewallTcp | FirewallUdp, "Web")), FirewallDone);
    ASSERT_EQ(fake.ports.size(), 2u);
    EXPECT_EQ(fake.ports[std::make_pair(8080, 6)].name, "Web TCP");
    EXPECT_EQ(fake.ports[std::make_pair(8080, 17)].name, "Web UDP");
    // An undo record is port, protocols and name, parted by tabs, with semicolons between the
    // protocols. One record takes back both entries.
    EXPECT_EQ(wini.firewallUndoPort("8080\tTCP;UDP\tWeb"), FirewallDone);
    EXPECT_TRUE(fake.ports.empty());

    EXPECT_EQ(wini.firewallAddPort(portRequest(53, FirewallUdp, "Dns")), FirewallDone);
    EXPECT_EQ(fake.ports[std::make_pair(53, 17)].name, "Dns");
    // Open and enabled already: nothing is added.
    EXPECT_EQ(wini.firewallAddPort(portRequest(53, FirewallUdp, "Dns")), FirewallDone);
    // Two adds for port 8080 and one for port 53; the repeated request for 53 added none.
    EXPECT_EQ(fake.adds, 3);
    EXPECT_EQ(wini.firewallUndoPort("53\tUDP\tDns"), FirewallDone);
    EXPECT_TRUE(fake.ports.empty());
    EXPECT_TRUE(log.all().empty());
}

TEST_F(FirewallTest, MalformedProtocolTokensWarnAndTheValidOnesAreUndone)
{
    // Seeded straight into the map, so the undo is tested apart from adding.
    fake.ports[{8080, 6}] = {"Web TCP", true};
    fake.ports[{8080, 17}] = {"Web UDP", true};
    // UDP is not named in the record, so its entry has to survive. The four tokens give two
    // warnings, and each quotes the whole protocol field instead of the token at fault.
    EXPECT_EQ(wini.firewallUndoPort("8080\tTCP;;SCTP;tcp\tWeb"), FirewallDone);
    EXPECT_EQ(fake.ports.size(), 1u);
    EXPECT_EQ(fake.ports.count({8080, 17}), 1u);
    EXPECT_EQ(log.all(),
              (std::vector<std::string>{"WARNING: Malformed action log entry for firewall port: \"TCP;;SCTP;tcp\"",
                                        "WARNING: Malformed action log entry for firewall port: \"TCP;;SCTP;tcp\""}));
    // No valid token at all: nothing is removed and the undo fails.
    EXPECT_EQ(wini.firewallUndoPort("8080\tSCTP\tWeb"), FirewallError);
    EXPECT_EQ(fake.ports.size(), 1u);
}

TEST_F(FirewallTest, MalformedUndoRecordsFailWithoutTouchingTheFirewall)
{
    // In order: no fields, missing fields, an empty name, an empty port, a port with a leading
    // letter, ports outside 1 to 65535, and a port followed by a space.
    for (const char* record : {"", "8080", "8080\tTCP", "8080\tTCP\t", "\tTCP\tWeb", "x80\tTCP\tWeb", "0\tTCP\tWeb",
                               "65536\tTCP\tWeb", "-1\tTCP\tWeb", "80 \tTCP\tWeb"}) {
        SCOPED_TRACE(record);
        // A new log for each record, so the comparison can demand exactly one message.
        CapturingLog caseLog;
        wini.setLog(&caseLog, 4);
        EXPECT_EQ(wini.firewallUndoPort(record), FirewallError);
        EXPECT_EQ(caseLog.all(),
                  std::vector<std::string>{std::string("ERROR: (Firewall Port) Invalid firewall port "
                                                       "action log entry: \"") +
                                           record + "\""});
    }
    // The record is checked before COM is started, so none of these got as far as the firewall.
    EXPECT_EQ(fake.comStarts, 0);
    // The last caseLog ended with the loop; the fixture's log must be set again before the next
    // call can write to it.
    wini.setLog(&log, 4);
    // The highest valid port. Nothing is open there, and removing an absent port is still done.
    EXPECT_EQ(wini.firewallUndoPort("65535\tTCP\tWeb"), FirewallDone);
}

TEST_F(FirewallTest, InvalidRequestsFailWithoutTouchingTheFirewall)
{
    // Bit 1 is TCP and bit 2 is UDP. Neither is set in 0 or in 4, so both requests are refused.
    EXPECT_EQ(wini.firewallAddPort(portRequest(8080, 0, "Web")), FirewallError);
    EXPECT_EQ(wini.firewallAddPort(portRequest(8080, 4, "Web")), FirewallError);
    EXPECT_TRUE(log.has("ERROR: (Firewall Port) Invalid firewall protocol or none specified!"));
    EXPECT_EQ(wini.firewallAddApplication(nullptr, "Tool"), FirewallError);
    EXPECT_EQ(wini.firewallAddApplication("C:\\t.exe", nullptr), FirewallError);
    EXPECT_EQ(wini.firewallRemoveApplication(nullptr), FirewallError);
    EXPECT_EQ(wini.firewallUndoPort(nullptr), FirewallError);
    EXPECT_EQ(fake.comStarts, 0);
}

TEST_F(FirewallTest, AnUnreachableFirewallIsAWarning)
{
    // Where the failure happens decides its weight: a COM start or manager that fails gives a
    // warning and FirewallServiceOff, while a failing policy or profile gives an error and
    // FirewallError.
    struct Case {
        HRESULT comStart;
        FirewallStep step;
        int32_t result;
        const char* line;
    };
    // The number in the messages is E_FAIL, 0x80004005, printed as a signed decimal. The S_FALSE
    // case also checks that a start on a thread already initialised is ended again.
    const Case cases[] = {
        {E_FAIL, FirewallStep::None, FirewallServiceOff,
         "WARNING: (Firewall App) COM Interface initialization failed (Firewall service stopped/unaccessible)! "
         "Error(-2147467259)"},
        {S_OK, FirewallStep::Manager, FirewallServiceOff,
         "WARNING: (Firewall App) CoCreateInstance failed (Firewall service stopped/unaccessible)! Error(-2147467259)"},
        {S_FALSE, FirewallStep::Policy, FirewallError,
         "ERROR: (Firewall App) Getting Local policy failed! Error(-2147467259)"},
        {S_OK, FirewallStep::Profile, FirewallError,
         "ERROR: (Firewall App) Getting Current profile failed! Error(-2147467259)"},
        // A thread in another apartment keeps it; COM is not ended then.
        {RPC_E_CHANGED_MODE, FirewallStep::None, FirewallDone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "changed mode");
        // Each case has its own firewall, log and Wini, so no state carries over and the fixture's
        // counters stay at zero for TearDown.
        FakeFirewall caseFake;
        caseFake.comStartResult = c.comStart;
        caseFake.failStep = c.step;
        CapturingLog caseLog;
        Wini caseWini(0, 1, 0, false);
        caseWini.setLog(&caseLog, 4);
        caseWini.setFirewallBackend(&caseFake);
        EXPECT_EQ(caseWini.firewallAddApplication("C:\\t.exe", "T"), c.result);
        EXPECT_EQ(caseLog.all(), c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        EXPECT_EQ(caseFake.comStops, SUCCEEDED(c.comStart) ? 1 : 0);
        EXPECT_EQ(caseFake.openProfiles, 0);
    }
}

TEST_F(FirewallTest, FailedFirewallCallsAreErrorsWithTheirMessages)
{
    enum Operation { AddApp, RemoveApp, AddPort, UndoPort };
    struct Case {
        Operation operation;
        FirewallStep step;
        // Compared as a whole line, so differences between messages, such as a missing error
        // number or the space in "Error (", are part of what is checked.
        const char* line;
    };
    const Case cases[] = {
        {AddApp, FirewallStep::Applications,
         "ERROR: (Firewall App) Getting Authorized Applications failed! Error(-2147467259)"},
        {AddApp, FirewallStep::ApplicationEnabled,
         "ERROR: (Firewall App) Getting Application Enabled call failed! Error(-2147467259)"},
        {AddApp, FirewallStep::CreateApplication,
         "ERROR: (Firewall App) CoCreateInstance failed for adding new application! Error(-2147467259)"},
        {AddApp, FirewallStep::PutImageFileName,
         "ERROR: (Firewall App) Putting process image file name failed! Error(-2147467259)"},
        {AddApp, FirewallStep::PutApplicationName,
         "ERROR: (Firewall App) Putting application name failed! Error(-2147467259)"},
        {AddApp, FirewallStep::AddApplication, "ERROR: (Firewall App) Adding the application Tool failed!"},
        {RemoveApp, FirewallStep::Applications, "ERROR: (Firewall App) Getting Authorized Applications failed!"},
        {RemoveApp, FirewallStep::RemoveApplication, "ERROR: (Firewall App) Removing application C:\\t.exe"},
        {AddPort, FirewallStep::Ports,
         "ERROR: (Firewall Port) Getting Globally opened ports failed! Error(-2147467259)"},
        {AddPort, FirewallStep::PortEnabled,
         "ERROR: (Firewall Port) Retrieving enabled status for port failed! Error(-2147467259)"},
        {AddPort, FirewallStep::CreatePort,
         "ERROR: (Firewall Port) CoCreateInstance failed for creating new port! Error(-2147467259)"},
        {AddPort, FirewallStep::PutPort,
         "ERROR: (Firewall Port) Putting port failed for port 8080! Error(-2147467259)"},
        {AddPort, FirewallStep::PutProtocol,
         "ERROR: (Firewall Port) Putting protocol failed for port 8080! Error(-2147467259)"},
        {AddPort, FirewallStep::PutPortName,
         "ERROR: (Firewall Port) Putting name to port rule failed! Error(-2147467259)"},
        {AddPort, FirewallStep::AddPort, "ERROR: (Firewall Port) Adding the port 8080 failed! Error(-2147467259)"},
        {UndoPort, FirewallStep::Ports,
         "ERROR: (Firewall Port) Getting globally open ports failed! Error(-2147467259)"},
        {UndoPort, FirewallStep::RemovePort, "ERROR: (Firewall Port) Removing port 8080! Error (-2147467259)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeFirewall caseFake;
        // Present but disabled on purpose: without an entry the enabled check would not be
        // reached, and with an enabled one the add would stop before its create and put steps.
        caseFake.applications["C:\\t.exe"] = {"Tool", false};
        caseFake.ports[{8080, 6}] = {"Web", false};
        caseFake.failStep = c.step;
        CapturingLog caseLog;
        Wini caseWini(0, 1, 0, false);
        caseWini.setLog(&caseLog, 4);
        caseWini.setFirewallBackend(&caseFake);
        // Starts as the value the check below rejects, so an operation that was not run cannot
        // pass as a failure.
        int32_t result = FirewallDone;
        switch (c.operation) {
        case AddApp:
            result = caseWini.firewallAddApplication("C:\\t.exe", "Tool");
            break;
        case RemoveApp:
            result = caseWini.firewallRemoveApplication("C:\\t.exe");
            break;
        case AddPort:
            // One protocol only, so its failure is the failure of the whole request; with two, one
            // success is enough for FirewallDone.
            result = caseWini.firewallAddPort(portRequest(8080, FirewallTcp, "Web"));
            break;
        case UndoPort:
            result = caseWini.firewallUndoPort("8080\tTCP\tWeb");
            break;
        }
        EXPECT_EQ(result, FirewallError);
        EXPECT_EQ(caseLog.all(), std::vector<std::string>{c.line});
        // The failure comes after COM was started and the profile opened, so both have to be
        // undone on the error path.
        EXPECT_EQ(caseFake.comStops, 1);
        EXPECT_EQ(caseFake.openProfiles, 0);
    }
}

TEST_F(FirewallTest, APortWhoseSecondProtocolFailedCountsAsDoneAndLogsTheError)
{
    fake.failStep = FirewallStep::AddPort;
    // Lets the first of the two adds through and fails the second.
    fake.passes = 1;
    EXPECT_EQ(wini.firewallAddPort(portRequest(8080, FirewallTcp | FirewallUdp, "Web")), FirewallDone);
    EXPECT_EQ(fake.ports.size(), 1u);
    // The result alone does not show that a protocol is missing; only this message does.
    EXPECT_EQ(log.all(),
              std::vector<std::string>{"ERROR: (Firewall Port) Adding the port 8080 failed! Error(-2147467259)"});
}

TEST(FirewallOperationsTest, ProtocolNumbers)
{
    // Exactly both bits give 256, the firewall API's value for any protocol. 7 is not that
    // combination, so its TCP bit decides and gives 6. Values with neither bit throw.
    EXPECT_EQ(FirewallOperations::checkProtocol(3), 256);
    EXPECT_EQ(FirewallOperations::checkProtocol(1), 6);
    EXPECT_EQ(FirewallOperations::checkProtocol(2), 17);
    EXPECT_EQ(FirewallOperations::checkProtocol(7), 6);
    for (uint8_t bits : {0, 4, 8}) EXPECT_THROW(FirewallOperations::checkProtocol(bits), GenericError);
}

TEST(FirewallOperationsTest, BstrConversion)
{
    // The bytes C3 BC are one character in UTF-8, so 11 bytes become 10 UTF-16 units. The caller
    // owns the BSTR and frees it.
    BSTR text = toBstr("Werkzeug \xC3\xBC");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"Werkzeug \u00FC");
    EXPECT_EQ(SysStringLen(text), 10u);
    SysFreeString(text);
    // An empty text gives an allocated string of length zero, while a null pointer gives null; the
    // two stay distinguishable.
    BSTR empty = toBstr("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    EXPECT_EQ(toBstr(nullptr), nullptr);
}

bool runningUnderWine()
{
    // Wine's ntdll exports this function and Windows' own does not. The module is loaded in every
    // process, so the handle can be had without loading it.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The thread's COM is ended again: a new multithreaded start is accepted.
bool comIsEnded()
{
    // S_OK comes only when the thread had no COM left. A leftover multithreaded start would give
    // S_FALSE, a leftover apartment RPC_E_CHANGED_MODE.
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Ends this check's own start, S_FALSE included, so the check leaves the thread as it found
    // it.
    if (SUCCEEDED(result)) CoUninitialize();
    return result == S_OK;
}

TEST(SystemFirewallTest, WhatTheSystemFirewallGivesHere)
{
    // Skipping also keeps the test from adding rules to the firewall of a real Windows machine.
    if (!runningUnderWine()) GTEST_SKIP() << "the expected results are those measured under Wine";
    // No backend is set here, so the calls go to the system's firewall objects.
    Wini wini(0, 1, 0, false);
    CapturingLog log;
    wini.setLog(&log, 4);
    // The objects are all created; the authorised applications accept Add
    // and Remove without effect, an open port reads as open already, and
    // removing a port is not implemented.
    EXPECT_EQ(wini.firewallAddApplication("C:\\Prog\\tool.exe", "Tool"), FirewallDone);
    EXPECT_EQ(wini.firewallRemoveApplication("C:\\Prog\\tool.exe"), FirewallDone);
    EXPECT_EQ(wini.firewallAddPort(portRequest(8080, FirewallTcp | FirewallUdp, "Web")), FirewallDone);
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(wini.firewallUndoPort("8080\tTCP;UDP\tWeb"), FirewallError);
    // The number is E_NOTIMPL, 0x80004001. Both protocols were asked for, yet just one error is
    // logged.
    EXPECT_EQ(log.all(), std::vector<std::string>{"ERROR: (Firewall Port) Removing port 8080! Error (-2147467263)"});
    EXPECT_TRUE(comIsEnded());

    FirewallOperations firewall(nullptr);
    EXPECT_FALSE(firewall.appIsEnabled("C:\\Prog\\tool.exe"));
    EXPECT_THROW(firewall.appIsEnabled(nullptr), GenericError);
    // After the release a query throws instead of answering false, so a released object cannot be
    // mistaken for a missing rule.
    firewall.release();
    EXPECT_THROW(firewall.appIsEnabled("C:\\Prog\\tool.exe"), GenericError);
    // Checked while the object still exists: it is release that ends COM, not the destructor.
    EXPECT_TRUE(comIsEnded());
}

}  // namespace
