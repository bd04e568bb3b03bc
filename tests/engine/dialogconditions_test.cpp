// The dialog conditions: filling them from a dialog's children (with the
// stops and sequences that happen on the way), their tests through the
// platform's answers, and the running-applications list on the page.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/DialogConditions.h"
#include "engine/Installer.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

// The recording platform, answering per application and per device.
class MachinePlatform : public ActionPlatform {
public:
    // Matched by exact executable name; the directory passed to the query plays no part in the
    // answer.
    std::set<std::string> running;
    // Vendor id first, product id second, the order in which isUsbDevicePresent looks them up.
    std::set<std::pair<uint32_t, uint32_t>> devices;
    std::set<std::string> registered;

    // The inherited call is made only so that the query shows up in callsOf(); its return value is
    // dropped and the set decides. A null name is looked up as the empty string, because
    // std::string must not be built from a null pointer.
    bool isAppRunning(const char* executable, const char* directory) override
    {
        ScriptedPlatform::isAppRunning(executable, directory);
        return running.count(executable != nullptr ? executable : "") != 0;
    }
    bool isUsbDevicePresent(uint32_t vendor, uint32_t product) override
    {
        ScriptedPlatform::isUsbDevicePresent(vendor, product);
        return devices.count({vendor, product}) != 0;
    }
    // Only the name decides the answer; the flags are passed on to the recording, where the tests
    // read them back.
    bool isApplicationRegistered(const char* name, int32_t flags) override
    {
        ScriptedPlatform::isApplicationRegistered(name, flags);
        return registered.count(name != nullptr ? name : "") != 0;
    }
};

// An installer over a script whose Dialogs hold the given pages.
struct ConditionScript {
    MachinePlatform installer;
    CapturingLog log;
    RecordingUI ui;
    ScratchFolder payloadFolder{"conditions-payload"};

    // Builds a payload whose single entry, install.xml, wraps the given pages in a Dialogs element
    // and puts the extra markup beside it, then opens it and parses the dialogs. The checks are
    // EXPECTs, so a failed setup is reported but the test body still runs.
    explicit ConditionScript(const std::string& dialogs, const std::string& more = "")
    {
        using namespace ArchiveBuilder;
        installer.setLog(&log, 4);
        std::vector<Entry> files = {fileEntry("install.xml",
                                              "<QuerlGroupInstallation><Dialogs>" + dialogs + "</Dialogs>" + more +
                                                  "</QuerlGroupInstallation>")};
        PayloadParts parts;
        parts.headBlob = plainBlob(files);
        parts.headCount = 1;
        // The 512 bytes of noise stand in front of the payload, and init below is given the same
        // 512 as the place to begin; change both numbers together.
        std::string path = payloadFolder.write("product.exe", noiseBytes(512, 5) + payload(parts));
        ErrorChain error;
        EXPECT_TRUE(installer.init(&error, path.c_str(), 512, 0)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        EXPECT_TRUE(installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
    // The -1 selects the dialog itself and not one of its sub-dialogs. EXPECT_NE does not end the
    // test, so a missing page yields an empty static record and the caller never binds a reference
    // to null.
    const DialogRecord& page(int32_t index = 0)
    {
        const DialogRecord* record = installer.getDialog(index, -1);
        EXPECT_NE(record, nullptr);
        static DialogRecord none;
        return record != nullptr ? *record : none;
    }
    void set(const char* name, const char* value)
    {
        installer.vars().setVariable(name, value, nullptr, VariableVerbatim, nullptr);
    }
};

// Flattens each entry to "application|directory" so that a whole list can be compared at once. A
// null directory is written as "<null>", which keeps it distinct from an empty one.
std::vector<std::string> entries(const RunningAppsCondition& condition)
{
    std::vector<std::string> out;
    for (const RunningAppsCondition::Entry& e : condition.getEntries()) {
        out.push_back(std::string(e.application.textOrEmpty()) + "|" +
                      (e.directory.c_str() != nullptr ? e.directory.c_str() : "<null>"));
    }
    return out;
}

}  // namespace

TEST(RunningAppsCondition, FillingStopsAndRunsSequencesInDocumentOrder)
{
    // Mixes entries that are only collected (TestApp) with ones that act while the list is being
    // filled (TerminateApp, TerminateSequence), plus an entry whose condition is false, an empty
    // sequence, a lower-case tag and an unknown tag.
    ConditionScript s("<RunningApps>"
                      "<TestApp Directory='[APPDIR]\\bin'>editor.exe</TestApp>"
                      "<TerminateApp Service='TRUE' Directory='[APPDIR]'>agent.exe</TerminateApp>"
                      "<TerminateSequence>StopAll</TerminateSequence>"
                      "<TerminateSequence/>"
                      "<TestApp Condition=\"'[APPDIR]' == 'elsewhere'\">skipped.exe</TestApp>"
                      "<testapp>viewer.exe</testapp>"
                      "<TerminateApp Service='no'>helper.exe</TerminateApp>"
                      "<Other>ignored.exe</Other>"
                      "</RunningApps>",
                      "<StopAll><RunProgram>C:\\Tools\\stop.exe</RunProgram></StopAll>");
    // Has to be set before the filling, which resolves [APPDIR] in both the Directory and the
    // Condition attributes. With this value 'C:\Product' == 'elsewhere' is false, so skipped.exe
    // is left out.
    s.set("APPDIR", "C:\\Product");
    RunningAppsCondition condition;
    // Left over from an earlier entry of the dialog: the list is rebuilt.
    ASSERT_TRUE(condition.add("old.exe", nullptr));
    s.installer.initRunningAppsCondition(&condition, s.page(), &s.ui);

    // The old.exe entry is gone, the lower-case testapp tag counts like TestApp, and a missing
    // Directory stays null. The terminated applications do not enter the list.
    EXPECT_EQ(entries(condition), (std::vector<std::string>{"editor.exe|C:\\Product\\bin", "viewer.exe|<null>"}));
    // Service='TRUE' arrives as 1 and 'no' as 0. The calls follow the order of the elements in the
    // script.
    EXPECT_EQ(s.installer.callsOf("stopApplication"),
              (std::vector<std::string>{"stopApplication(agent.exe, 1, C:\\Product)",
                                        "stopApplication(helper.exe, 0, <null>)"}));
    // StopAll names an element beside Dialogs, whose RunProgram is carried out during the filling.
    // The empty TerminateSequence adds no second run.
    ASSERT_EQ(s.installer.runs.size(), 1u);
    EXPECT_NE(s.installer.runs[0].program.find("stop.exe"), std::string::npos);
    // Every stop request is in the log.
    EXPECT_TRUE(s.log.has("Terminate application \"agent.exe\" (directory: C:\\Product, service: 1)")) << s.log.text();
    EXPECT_TRUE(s.log.has("Terminate application \"helper.exe\" (directory: any, service: 0)")) << s.log.text();
}

TEST(RunningAppsCondition, AServiceWithoutDirectoryIsOnlyAskedToStopInTheProductFolder)
{
    ConditionScript s("<RunningApps><TerminateApp Service='true'>agent.exe</TerminateApp></RunningApps>");
    char base[Installer::PathSize];
    s.installer.setBaseDirectory("C:\\Product\\");
    // The base directory is read back and used in the expected calls, so the test does not depend
    // on the exact form in which the installer keeps it.
    ASSERT_EQ(s.installer.getBaseDirectory(base, sizeof(base)), 0);
    RunningAppsCondition condition;

    // The product's own copy was found and stopped: nothing else is touched.
    s.installer.results["stopApplication"] = 1;
    s.installer.initRunningAppsCondition(&condition, s.page(), &s.ui);
    // A result of 1 ends the matter after one request, made as a service stop (1) and limited to
    // the base directory.
    EXPECT_EQ(s.installer.callsOf("stopApplication"),
              (std::vector<std::string>{"stopApplication(agent.exe, 1, " + std::string(base) + ")"}));

    // None there: a same-named process elsewhere is terminated, but its own
    // executable is never started with "-stop".
    s.installer.results["stopApplication"] = 0;
    s.installer.initRunningAppsCondition(&condition, s.page(), &s.ui);
    std::vector<std::string> calls = s.installer.callsOf("stopApplication");
    // Recorded calls add up over both fillings: calls[0] is from the first one, and the second
    // adds two, the request in the base directory and then the one for any directory with the
    // service flag at 0.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "stopApplication(agent.exe, 1, " + std::string(base) + ")");
    EXPECT_EQ(calls[2], "stopApplication(agent.exe, 0, <null>)");
}

TEST(RunningAppsCondition, TheTestKeepsThePageListUpToDate)
{
    // Neither entry has a directory, so the answers depend on the names alone.
    ConditionScript s("<RunningApps><TestApp>a.exe</TestApp><TestApp>b.exe</TestApp></RunningApps>");
    RunningAppsCondition condition;
    s.installer.initRunningAppsCondition(&condition, s.page(), &s.ui);

    // Nothing runs: passes, the list is not touched.
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 1);
    EXPECT_TRUE(s.ui.calls().empty());
    // One query for each of the two entries. The page list stays untouched because nothing had
    // been shown on it before.
    EXPECT_EQ(s.installer.callsOf("isAppRunning").size(), 2u);

    s.installer.running = {"a.exe", "b.exe"};
    // 0 means the condition blocks. The list is rebuilt from scratch: a clear, one line per
    // running application with flag 0, and a closing null line with flag 1.
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 0);
    EXPECT_EQ(s.ui.calls(),
              (std::vector<std::string>{"clearLog()", "appendLogLine(a.exe, 0)", "appendLogLine(b.exe, 0)",
                                        "appendLogLine(<null>, 1)"}));
    // The same applications again: the list is refreshed only once.
    s.ui.clear();
    // The condition remembers what it last showed, so an unchanged result leads to no calls on the
    // page. The clear() above empties only the recording, not that memory.
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 0);
    EXPECT_TRUE(s.ui.calls().empty());

    // One stops: it leaves the list; then none is left and the test passes.
    s.installer.running = {"b.exe"};
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 0);
    EXPECT_EQ(s.ui.calls(),
              (std::vector<std::string>{"clearLog()", "appendLogLine(b.exe, 0)", "appendLogLine(<null>, 1)"}));
    s.ui.clear();
    s.installer.running.clear();
    // The test passes here and still touches the page, unlike the first pass: b.exe was on the
    // list and has to be taken off.
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 1);
    EXPECT_EQ(s.ui.calls(), (std::vector<std::string>{"clearLog()", "appendLogLine(<null>, 1)"}));

    // Without a front end (or installer) it passes without asking.
    s.installer.running = {"a.exe"};
    // The count is taken first because earlier queries stay in the recording; the same number
    // afterwards proves that neither call below asked the platform.
    const size_t asked = s.installer.callsOf("isAppRunning").size();
    EXPECT_EQ(condition.test(&s.installer, nullptr), 1);
    EXPECT_EQ(condition.test(nullptr, &s.ui), 1);
    EXPECT_EQ(s.installer.callsOf("isAppRunning").size(), asked);
}

TEST(RunningAppsCondition, TheCountedPointerOwnsItAndReportAddsAFlushedLine)
{
    ConditionScript s("<RunningApps><TestApp>a.exe</TestApp></RunningApps>");
    RunningAppsCondition* condition = new RunningAppsCondition;
    ASSERT_NE(condition, nullptr);
    DlgConditionPtr held;
    // From here the counted pointer owns the condition, so the test never deletes the raw pointer.
    ASSERT_TRUE(held.reset(condition));
    s.installer.initRunningAppsCondition(held.getAs<RunningAppsCondition>(), s.page(), &s.ui);
    s.installer.running = {"a.exe"};
    // Testing and reporting go through the base type, the way a holder that does not know the
    // concrete condition would use it.
    DlgCondition* base = held.getAs<DlgCondition>();
    EXPECT_EQ(base->test(&s.installer, &s.ui), 0);
    s.ui.clear();
    base->report(&s.ui, RunningAppsBlockedReport);
    base->report(&s.ui, nullptr);
    base->report(nullptr, RunningAppsBlockedReport);
    // Three reports give a single line: a null text adds nothing, and a null front end is
    // tolerated. The 1 is the same flag that closes the running-applications list.
    EXPECT_EQ(s.ui.calls(),
              (std::vector<std::string>{"appendLogLine(" + std::string(RunningAppsBlockedReport) + ", 1)"}));
    // Lets go of the condition; the pointer then tests as empty.
    held.reset(nullptr);
    EXPECT_FALSE(held);
}

TEST(AttachedUsbCondition, EntriesNeedBothIdsAndTheDialogNameSaysWhetherPresentOrAbsent)
{
    // The first page covers the ways an entry can be written: with and without the 0x prefix, a
    // zero vendor, a missing product, values wider than 16 bits and a false condition. The other
    // two pages differ from it in the dialog's name.
    ConditionScript s("<AttachUSB>"
                      "<TestUsb VID='1a2b' PID='0x3C4D'/>"
                      "<TestUsb VID='0' PID='1234'/>"
                      "<TestUsb VID='1234'/>"
                      "<TestUsb VID='12345' PID='FFFFF'/>"
                      "<TestUsb VID='1' PID='2' Condition='0'/>"
                      "</AttachUSB>"
                      "<DetachUSB><TestUsb VID='1a2b' PID='3c4d'/></DetachUSB>"
                      "<attachusb><TestUsb VID='5' PID='6'/></attachusb>");
    AttachedUsbCondition attach;
    s.installer.initAttachedUsbCondition(&attach, s.page(0));
    // Two of the five entries remain. A zero vendor, a missing PID and a false Condition each drop
    // their entry.
    ASSERT_EQ(attach.getEntries().count, 2);
    EXPECT_EQ(attach.getEntries()[0].vendorId, 0x1A2B);
    EXPECT_EQ(attach.getEntries()[0].productId, 0x3C4D);
    // Ids are read as hexadecimal and keep their low 16 bits: 0x12345 becomes 0x2345, and 0xFFFFF
    // becomes 0xFFFF.
    EXPECT_EQ(attach.getEntries()[1].vendorId, 0x2345);
    EXPECT_EQ(attach.getEntries()[1].productId, 0xFFFF);
    EXPECT_EQ(attach.getEntries()[0].mustBePresent, 1);

    AttachedUsbCondition detach;
    s.installer.initAttachedUsbCondition(&detach, s.page(1));
    ASSERT_EQ(detach.getEntries().count, 1);
    EXPECT_EQ(detach.getEntries()[0].mustBePresent, 0);
    // The name is compared exactly.
    AttachedUsbCondition other;
    s.installer.initAttachedUsbCondition(&other, s.page(2));
    ASSERT_EQ(other.getEntries().count, 1);
    // In lower case, "attachusb" is not taken as the attach dialog, so its device has to be
    // absent, as on the DetachUSB page.
    EXPECT_EQ(other.getEntries()[0].mustBePresent, 0);

    // Attach: blocks until every device is there; the first missing one
    // ends the asking.
    EXPECT_EQ(attach.test(&s.installer, &s.ui), 0);
    // Both devices are missing, yet only the first was asked for.
    EXPECT_EQ(s.installer.callsOf("isUsbDevicePresent").size(), 1u);
    s.installer.devices = {{0x1A2B, 0x3C4D}, {0x2345, 0xFFFF}};
    EXPECT_EQ(attach.test(&s.installer, &s.ui), 1);
    // Detach: a present device blocks.
    EXPECT_EQ(detach.test(&s.installer, &s.ui), 0);
    // The same device set serves both conditions, so emptying it is what lets the detach condition
    // pass.
    s.installer.devices.clear();
    EXPECT_EQ(detach.test(&s.installer, &s.ui), 1);
    EXPECT_EQ(attach.test(nullptr, &s.ui), 1);
}

TEST(ExternalInstallationCondition, BlocksWhileAnyIsRegistered)
{
    // The element only gives the installer a dialog to parse; the entries are added by hand below.
    ConditionScript s("<ExternalUninstall/>");
    ExternalInstallationCondition condition;
    ASSERT_TRUE(condition.add("Old Tool", 1));
    ASSERT_TRUE(condition.add("Older Tool", 2));
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 1);
    s.installer.registered = {"Old Tool"};
    EXPECT_EQ(condition.test(&s.installer, &s.ui), 0);
    // Two passes over two entries give four queries. In the second pass Old Tool already blocks,
    // but Older Tool is still asked for, unlike the USB condition, which stops at the first
    // failing device.
    EXPECT_EQ(
        s.installer.callsOf("isApplicationRegistered"),
        (std::vector<std::string>{"isApplicationRegistered(Old Tool, 1)", "isApplicationRegistered(Older Tool, 2)",
                                  "isApplicationRegistered(Old Tool, 1)", "isApplicationRegistered(Older Tool, 2)"}));
    // Without an installer there is nobody to ask, and the condition lets the dialog go on.
    EXPECT_EQ(condition.test(nullptr, &s.ui), 1);
}
