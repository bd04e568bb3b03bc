// The ExternalUninstall dialog step: its condition filled from the dialog's
// ExternalLegacyApplication children, each found application's uninstall
// command run with its flags and arguments, and the dialog held until none
// of them is registered any more. The platform here is a recording one; the
// Windows tests run the same step against the real registry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/DialogConditions.h"
#include "engine/Installer.h"
#include "tests/engine/ActionTestSupport.h"

namespace {

// Registered products by name with their publisher; an uninstall command
// that runs removes its product.
class RegistryPlatform : public ActionPlatform {
public:
    // Keyed by name, so findRegisteredApplications hands out its matches in name order: "Survey
    // One" comes before "Survey Two" however the test lists them.
    std::map<std::string, std::string> registered;  // name -> publisher

    bool isApplicationRegistered(const char* name, int32_t flags) override
    {
        // The base call is made for its record, which callsOf lists later; its answer is dropped
        // in favour of the map's.
        ScriptedPlatform::isApplicationRegistered(name, flags);
        // A null name is looked up as "", because building a std::string from a null pointer is
        // undefined.
        return registered.count(name != nullptr ? name : "") != 0;
    }
    // Appends each match to out without clearing it first and returns how many it added. The name
    // has to contain part, case and all, and the publisher has to be equal. Neither part nor
    // publisher may be null, as both are compared directly.
    int32_t findRegisteredApplications(RefStringArray* out, const char* part, const char* publisher,
                                       int32_t flags) override
    {
        ScriptedPlatform::findRegisteredApplications(out, part, publisher, flags);
        int32_t found = 0;
        for (const auto& product : registered) {
            if (product.second != publisher || product.first.find(part) == std::string::npos) continue;
            out->append(RefString(product.first.c_str()));
            ++found;
        }
        return found;
    }
    bool uninstallApplication(const char* name, int32_t flags, InstallerUI* ui, const char* arguments) override
    {
        ScriptedPlatform::uninstallApplication(name, flags, ui, arguments);
        // Dropping the product is what later lets the condition's test return 1. A name that is
        // not registered is no error: erase then does nothing and the call still reports success.
        registered.erase(name);
        return true;
    }
};

struct ExternalScript {
    RegistryPlatform installer;
    CapturingLog log;
    RecordingUI ui;
    ScratchFolder payloadFolder{"external-payload"};

    // The children are pasted into the XML as they stand, so they must be well-formed markup. The
    // checks are EXPECT and not ASSERT because ASSERT returns from the function, which a
    // constructor does not allow.
    explicit ExternalScript(const std::string& children)
    {
        using namespace ArchiveBuilder;
        installer.setLog(&log, 4);
        const std::string path =
            payloadFolder.write("product.exe",
                                noiseBytes(512, 4) +
                                    scriptPayload("<QuerlGroupInstallation><Dialogs><ExternalUninstall>" + children +
                                                  "</ExternalUninstall></Dialogs></QuerlGroupInstallation>"));
        ErrorChain error;
        // The 512 is the length of the noise written ahead of the script payload; the two numbers
        // have to change together.
        EXPECT_TRUE(installer.init(&error, path.c_str(), 512, 0)->isEmpty())
            << ErrorChain::toString(&error).textOrEmpty();
        EXPECT_TRUE(installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
    DialogRecord* page() { return installer.getDialogRecord(0, -1); }
};

// Flattens the entries to "name|flags" texts, so that one comparison covers names, flags and
// order.
std::vector<std::string> entries(const ExternalInstallationCondition& condition)
{
    std::vector<std::string> out;
    for (const ExternalInstallationCondition::Entry& e : condition.getEntries())
        out.push_back(std::string(e.name.textOrEmpty()) + "|" + std::to_string(e.flags));
    return out;
}

}  // namespace

TEST(ExternalUninstallStep, FindsRemovesAndWaitsForTheListedApplications)
{
    // Each child tests one rule: a substring search limited to a publisher, a tag in lower case
    // that still counts, a condition that is false, a product that is not registered, an element
    // without text, and a tag of another name.
    ExternalScript s("<ExternalLegacyApplication Details='Substring; X86' Publisher='Acme' Arguments='/quiet [MODE]'>"
                     "Survey</ExternalLegacyApplication>"
                     "<externallegacyapplication Arguments=''>Chart Tool</externallegacyapplication>"
                     "<ExternalLegacyApplication Condition='1 == 2'>Skipped Tool</ExternalLegacyApplication>"
                     "<ExternalLegacyApplication>Not There</ExternalLegacyApplication>"
                     "<ExternalLegacyApplication/>"
                     "<Other>Chart Tool</Other>");
    // Set before the condition is filled, since the uninstall commands run during that call and
    // need "/quiet [MODE]" expanded to "/quiet silent".
    s.installer.vars().setVariable("MODE", "silent", nullptr, 0, nullptr);
    s.installer.registered = {{"Survey One", "Acme"},
                              {"Survey Two", "Acme"},
                              {"Survey Three", "Other Maker"},
                              {"Chart Tool", "Acme"},
                              {"Skipped Tool", "Acme"}};
    ASSERT_NE(s.page(), nullptr);
    // Not deleted here: the call below attaches it to the page's record, which then owns it. The
    // raw pointer stays usable only as long as the record holds it.
    ExternalInstallationCondition* condition = new ExternalInstallationCondition();
    s.installer.initExternalInstallationCondition(condition, s.page(), &s.ui);

    // The record holds the condition.
    EXPECT_EQ(s.page()->blockingCondition.get(), condition);
    EXPECT_EQ(s.page()->blockingCondition.useCount(), 1);
    // Entries carry the names found, not the element's text, so "Survey" became two. They stay
    // listed although their products are already gone by now.
    EXPECT_EQ(entries(*condition), (std::vector<std::string>{"Survey One|3", "Survey Two|3", "Chart Tool|2"}));
    // Only the child with Substring in its Details searches by part of a name. "Survey Three"
    // matches the text but has another publisher, so it gets no entry.
    EXPECT_EQ(s.installer.callsOf("findRegisteredApplications"),
              (std::vector<std::string>{"findRegisteredApplications(Survey, Acme, 3)"}));
    // Exact names are looked up one by one. "Not There" is asked for and yields no entry, while
    // "Skipped Tool" and the empty element never reach the platform.
    EXPECT_EQ(
        s.installer.callsOf("isApplicationRegistered"),
        (std::vector<std::string>{"isApplicationRegistered(Chart Tool, 2)", "isApplicationRegistered(Not There, 2)"}));
    // Both matches of the search get the flags and arguments of the one element they came from. An
    // empty Arguments attribute reaches the platform as null, not as "".
    EXPECT_EQ(s.installer.callsOf("uninstallApplication"),
              (std::vector<std::string>{"uninstallApplication(Survey One, 3, /quiet silent)",
                                        "uninstallApplication(Survey Two, 3, /quiet silent)",
                                        "uninstallApplication(Chart Tool, 2, <null>)"}));
    EXPECT_EQ(s.ui.callsOf("appendLogLine"),
              (std::vector<std::string>{"appendLogLine(Uninstalling \"Survey One\" ..., 1)",
                                        "appendLogLine(Uninstalling \"Survey Two\" ..., 1)",
                                        "appendLogLine(Uninstalling \"Chart Tool\" ..., 1)"}));
    // Every one went: the dialog may be left.
    EXPECT_EQ(condition->test(&s.installer, &s.ui), 1);
}

TEST(ExternalUninstallStep, AnApplicationThatStaysRegisteredHoldsTheDialog)
{
    ExternalScript s("<ExternalLegacyApplication Arguments='/x [CODE]'>Stubborn Tool</ExternalLegacyApplication>");
    // A value that would break out of the arguments runs no command.
    s.installer.vars().setVariable("CODE", "1\" /other", nullptr, 0, nullptr);
    // With no command run, nothing erases this product from the map, so it stays registered until
    // the test clears it.
    s.installer.registered = {{"Stubborn Tool", "Acme"}};
    ExternalInstallationCondition* condition = new ExternalInstallationCondition();
    // The dialog flow attaches it first; attaching it again changes nothing.
    ASSERT_TRUE(s.page()->blockingCondition.reset(condition));
    s.installer.initExternalInstallationCondition(condition, s.page(), &s.ui);
    // Attaching the same pointer a second time must neither add a reference nor release the
    // object, which is still used below.
    EXPECT_EQ(s.page()->blockingCondition.useCount(), 1);

    // The entry is kept although its command was refused; without it the dialog would have nothing
    // to wait for.
    EXPECT_EQ(entries(*condition), std::vector<std::string>{"Stubborn Tool|2"});
    EXPECT_TRUE(s.installer.callsOf("uninstallApplication").empty());
    EXPECT_TRUE(s.log.has("would add a double quote or a line break to the arguments")) << s.log.text();
    EXPECT_EQ(condition->test(&s.installer, &s.ui), 0);
    // The condition asks the platform anew at each test, so emptying the map turns its answer from
    // 0 to 1 without filling it again.
    s.installer.registered.clear();
    EXPECT_EQ(condition->test(&s.installer, &s.ui), 1);
}
