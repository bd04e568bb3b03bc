// Finding what an installation replaces: this product's earlier
// installation, legacy applications, legacy action logs, manual
// uninstallations and external legacy applications.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/BackupFile.h"
#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "foundation/PathText.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// A platform whose uninstall registrations are a set of names (with their
// publishers for the search by name part).
class RegisteredPlatform : public ScriptedPlatform {
public:
    std::set<std::string> registered;
    std::map<std::string, std::string> publisherOf;
    std::set<std::string> failingRemovals;

    int32_t uninstallIntegrated(InstallerUI* ui, const char* name, const char* log, bool makeBackup) override
    {
        ScriptedPlatform::uninstallIntegrated(ui, name, log, makeBackup);
        return name != nullptr && failingRemovals.count(name) != 0 ? 1 : 0;
    }

    bool isApplicationRegistered(const char* name, int32_t flags) override
    {
        ScriptedPlatform::isApplicationRegistered(name, flags);
        return name != nullptr && registered.count(name) != 0;
    }
    int32_t findRegisteredApplications(RefStringArray* out, const char* part, const char* publisher,
                                       int32_t flags) override
    {
        ScriptedPlatform::findRegisteredApplications(out, part, publisher, flags);
        int32_t count = 0;
        for (const std::string& name : registered) {
            auto found = publisherOf.find(name);
            if (found == publisherOf.end() || found->second != publisher) continue;
            if (name.find(part) == std::string::npos) continue;
            ++count;
            if (out != nullptr) out->append(RefString(name.c_str()));
        }
        return count;
    }
};

const char* const ControlVariables =
    "<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation>"
    "<LegacyInstallation>LEGACY</LegacyInstallation><ShouldUninstall>SHOULD</ShouldUninstall>"
    "<ExternalLegacyInstallation>EXTERNAL</ExternalLegacyInstallation></InstallerControlVariables>";

struct Detection {
    RegisteredPlatform installer;
    CapturingLog log;
    RecordingUI ui;
    ScratchFolder folder{"previous-test"};

    Detection() { installer.setLog(&log, 4); }

    void parse(const std::string& productDesc, const std::string& uninstall, bool controls = true)
    {
        std::string xml = "<QuerlGroupInstallation><Desc><ProductDesc><Fullname>Harbour Survey</Fullname>" +
            productDesc + "</ProductDesc></Desc><Installation><Uninstall>" + uninstall + "</Uninstall></Installation>" +
            (controls ? ControlVariables : "") + "<DefValues><Value Name=\"DIR\" DataType=\"value\">" + folder.path() +
            "</Value></DefValues><Dialogs><Welcome/></Dialogs></QuerlGroupInstallation>";
        ErrorChain error;
        ASSERT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
    }
    // The whole initialisation pass.
    int32_t load() { return installer.loadInstallationScript(&ui); }
    std::string value(const char* name)
    {
        char buffer[Installer::PathSize] = "";
        installer.getVariableManager()->getValue(name, buffer, sizeof(buffer));
        return buffer;
    }
};

TEST(PreviousInstallations, RegisteredProductAndLegacyApplicationsSetTheControlVariables)
{
    Detection d;
    d.parse("<LegacyApplication>Old Survey</LegacyApplication><LegacyApplication></LegacyApplication>"
            "<LegacyApplication>Gone Survey</LegacyApplication>",
            "<InstallLogFile>[DIR]\\install.log</InstallLogFile>");
    d.installer.registered = {"Harbour Survey", "Old Survey"};
    ASSERT_EQ(d.load(), 0);
    EXPECT_EQ(d.installer.getPreviousInstallationState(), PreviousRegistered);
    EXPECT_EQ(d.installer.getLegacyCount(), 1);
    EXPECT_EQ(d.value("PREV"), "1");
    EXPECT_EQ(d.value("LEGACY"), "1");
    EXPECT_EQ(d.value("SHOULD"), "1");
    EXPECT_TRUE(d.log.has("Found installed legacy app: \"Old Survey\""));
    // The empty name is never asked about.
    EXPECT_EQ(d.installer.callsOf("isApplicationRegistered").size(), 3u);
    // A registered product does not look for its action log.
    EXPECT_EQ(d.installer.getPreviousInstallations().count, 0);
    EXPECT_TRUE(d.log.has("Initializing previous install's variable values from log"));
}

TEST(PreviousInstallations, UnregisteredProductWithItsLogIsFoundByTheLog)
{
    Detection d;
    d.folder.write("install.log", "x");
    d.folder.write("legacy.log", "x");
    d.parse("",
            "<InstallLogFile>[DIR]\\install.log</InstallLogFile>"
            "<LegacyInstallLogFile AppName=\"Old Survey\">[DIR]\\legacy.log</LegacyInstallLogFile>"
            "<LegacyInstallLogFile AppName=\"Missing\">[DIR]\\missing.log</LegacyInstallLogFile>"
            "<LegacyInstallLogFile>[DIR]\\legacy.log</LegacyInstallLogFile>"
            "<ManualUninstall AppName=\"Hand\">RemoveByHand</ManualUninstall>"
            "<ManualUninstall AppName=\"Off\" Condition=\"1 == 2\">Never</ManualUninstall>"
            "<ManualUninstall AppName=\"Broken\" Condition=\"((\">Broken</ManualUninstall>");
    ASSERT_EQ(d.load(), 0);
    EXPECT_EQ(d.installer.getPreviousInstallationState(), PreviousLogOnly);
    EXPECT_EQ(d.value("PREV"), "2");
    EXPECT_EQ(d.value("SHOULD"), "1");
    EXPECT_EQ(d.value("LEGACY"), "1");
    EXPECT_EQ(d.installer.getListedCount(), 2);
    const auto& list = d.installer.getPreviousInstallations();
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list[0].name.c_str(), "Harbour Survey");
    EXPECT_STREQ(list[0].pathOrTag.c_str(), normalizedPath((d.folder.path() + "\\install.log").c_str()).c_str());
    EXPECT_STREQ(list[1].name.c_str(), "Old Survey");
    EXPECT_STREQ(list[2].name.c_str(), "Hand");
    EXPECT_STREQ(list[2].pathOrTag.c_str(), "RemoveByHand");
    EXPECT_EQ(list[2].flags, Installer::PreviousManual);
    EXPECT_TRUE(d.log.has("WARNING: Previous installation log detected with no previous installation in registry"));
    EXPECT_TRUE(d.log.has("WARNING: No Application name specified to a legacy application!"));
    EXPECT_TRUE(
        d.log.has("WARNING: Count of legacy installation log files is more than detected from registry (2 > 0)"));
}

TEST(PreviousInstallations, NothingFoundLeavesTheVariablesAlone)
{
    Detection d;
    d.parse("<LegacyApplication>Old Survey</LegacyApplication>", "");
    ASSERT_EQ(d.load(), 0);
    EXPECT_EQ(d.installer.getPreviousInstallationState(), PreviousNone);
    EXPECT_EQ(d.value("PREV"), "");
    EXPECT_EQ(d.value("SHOULD"), "");
    EXPECT_TRUE(d.log.has("ERROR: Installation does not have specified uninstall log file!"));
    EXPECT_FALSE(d.log.has("Initializing previous install's variable values from log"));
}

TEST(PreviousInstallations, ExternalLegacyApplicationsBySubstringPublisherAndView)
{
    Detection d;
    d.parse(
        "<ExternalLegacyApplication Details=\"Substring; X86\" Publisher=\"Acme\">Survey</ExternalLegacyApplication>"
        "<ExternalLegacyApplication>Chart Tool</ExternalLegacyApplication>"
        "<ExternalLegacyApplication>Not There</ExternalLegacyApplication>",
        "");
    d.installer.registered = {"Acme Survey 1", "Acme Survey 2", "Other Survey", "Chart Tool"};
    d.installer.publisherOf = {{"Acme Survey 1", "Acme"}, {"Acme Survey 2", "Acme"}, {"Other Survey", "Else"}};
    ASSERT_EQ(d.load(), 0);
    EXPECT_EQ(d.installer.getExternalCount(), 3);
    EXPECT_EQ(d.value("EXTERNAL"), "1");
    EXPECT_TRUE(d.log.has("Found 3 external legacy installations."));
    const auto searches = d.installer.callsOf("findRegisteredApplications");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0], "findRegisteredApplications(Survey, Acme, 3)");
    EXPECT_EQ(d.installer.callsOf("isApplicationRegistered").back(), "isApplicationRegistered(Not There, 2)");

    // Without the variable only a warning says so.
    Detection bare;
    bare.parse("<ExternalLegacyApplication>Chart Tool</ExternalLegacyApplication>", "", false);
    bare.installer.registered = {"Chart Tool"};
    ASSERT_EQ(bare.load(), 0);
    EXPECT_TRUE(
        bare.log.has("WARNING: External legacy installation variable is not specified and installations were found!"));
}

TEST(PreviousInstallations, CheckSwitchedOffOrSkippedDetectsNothing)
{
    Detection off;
    off.parse("<LegacyApplication>Old Survey</LegacyApplication>", "");
    // A global setting that is false skips the whole detection.
    off.installer.getScript().CreatePath(
        -1, "QuerlGroupInstallation/Installation/GlobalSettings/PreviousInstallationCheck", "0", false);
    off.installer.registered = {"Harbour Survey", "Old Survey"};
    ASSERT_EQ(off.load(), 0);
    EXPECT_TRUE(off.installer.callsOf("isApplicationRegistered").empty());
    EXPECT_EQ(off.value("PREV"), "");

    Detection skipped;
    skipped.parse("", "");
    EXPECT_EQ(skipped.installer.detectLegacyApplications(true), 0);
    EXPECT_FALSE(skipped.installer.detectPreviousInstallations(true));
    EXPECT_TRUE(skipped.installer.calls().empty());
}

TEST(PreviousInstallations, RemovalUninstallsWhatWasFoundAndUnregistersOnlyWhatWentAway)
{
    Detection d;
    d.parse("<LegacyApplication>Old Survey</LegacyApplication>"
            "<LegacyApplication Condition=\"1 == 2\">Kept Survey</LegacyApplication>"
            "<LegacyApplication>Stuck Survey</LegacyApplication>",
            "<InstallLogFile>[DIR]\\install.log</InstallLogFile>");
    d.installer.registered = {"Harbour Survey", "Old Survey", "Kept Survey", "Stuck Survey"};
    d.installer.failingRemovals = {"Stuck Survey"};
    ASSERT_EQ(d.load(), 0);
    EXPECT_NE(d.installer.uninstallPreviousInstallations(&d.ui), 0);
    // The product itself last, with a backup for a revert; the legacy ones
    // without; a false condition keeps its product.
    EXPECT_EQ(d.installer.callsOf("uninstallIntegrated"),
              (std::vector<std::string>{"uninstallIntegrated(Old Survey, <null>, 0)",
                                        "uninstallIntegrated(Stuck Survey, <null>, 0)",
                                        "uninstallIntegrated(Harbour Survey, <null>, 1)"}));
    // A legacy registration goes only when its product went.
    EXPECT_EQ(d.installer.callsOf("unregisterApplication"),
              (std::vector<std::string>{"unregisterApplication(Old Survey)"}));

    // A ShouldUninstall of "0" removes nothing.
    Detection none;
    none.parse("<LegacyApplication>Old Survey</LegacyApplication>", "");
    none.installer.registered = {"Old Survey"};
    ASSERT_EQ(none.load(), 0);
    none.installer.getVariableManager()->setValue("SHOULD", "0");
    EXPECT_EQ(none.installer.uninstallPreviousInstallations(&none.ui), 0);
    EXPECT_TRUE(none.installer.callsOf("uninstallIntegrated").empty());
}

TEST(PreviousInstallations, AnUnregisteredProductIsRemovedThroughItsLog)
{
    Detection d;
    d.folder.write("install.log", "x");
    d.parse("", "<InstallLogFile>[DIR]\\install.log</InstallLogFile>");
    ASSERT_EQ(d.load(), 0);
    EXPECT_EQ(d.installer.uninstallPreviousInstallations(&d.ui), 0);
    const std::string log = normalizedPath((d.folder.path() + "\\install.log").c_str()).textOrEmpty();
    EXPECT_EQ(d.installer.callsOf("uninstallIntegrated"),
              (std::vector<std::string>{"uninstallIntegrated(Harbour Survey, " + log + ", 0)"}));
    EXPECT_TRUE(d.log.has("WARNING: Uninstalling previous installation using fallback logic : Harbour Survey"));
}

// The removal of a previous installation reads its action log and checks
// its backup file before anything: records that cannot be trusted are not
// uninstalled, the log and the backup file stay, and the failure names the
// file and what is wrong.
TEST(PreviousInstallations, ARemovalWhoseRecordsCannotBeTrustedChangesNothing)
{
    ScratchFolder folder("previous-check");
    const std::string product = folder.write("product/app.exe", "MZ");
    const std::string backup =
        folder.write("product/backup.dat", std::string(BackupFile::Header, BackupFile::HeaderSize));
    const std::string log = folder.write("product/install.log",
                                         folder.path("product/install.xml") + "\r\n" + backup +
                                             "\r\nNUMVARS\t0\r\nFILE\tCREATE\t" + product + "\r\n");
    ScriptedPlatform installer;
    ScriptedPlatform second;
    RecordingUI ui;
    try {
        installer.runIntegratedUninstall(&second, &ui, "Harbour Survey", log.c_str(), false);
        ADD_FAILURE() << "the removal went on";
    } catch (const InstallerError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ERROR: Not uninstalling \"Harbour Survey\": The backup file " + backup +
                      " is cut short: no end record after offset 39");
    }
    EXPECT_FALSE(second.hasInstallationLog());
    EXPECT_EQ(ScratchFolder::read(product), "MZ");
    EXPECT_EQ(ScratchFolder::read(backup), std::string(BackupFile::Header, BackupFile::HeaderSize));
    EXPECT_TRUE(ScratchFolder::exists(log));
}

}  // namespace
