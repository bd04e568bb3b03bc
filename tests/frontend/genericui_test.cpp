// The front ends' common base: the exit code, the owned input provider and
// its choice from the input source.
#include <gtest/gtest.h>

#include <string>

#include "frontend/GenericUI.h"
#include "frontend/console/InputProvider.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The base with every page operation doing nothing.
class BareUI : public GenericUI {
public:
    BareUI() : GenericUI(0, 1) {}
    int32_t startDialogs() override { return 0; }
    void finish() override {}
    void showDialog(int32_t) override {}
    void showSubDialog(int32_t, int32_t) override {}
    void updateNavigation(int32_t, int32_t) override {}
    void updatePage(int32_t, int32_t, int32_t, bool) override {}
    void updateFieldStates(int32_t, int32_t) override {}
    void updateControlVisibility() override {}
    void enableControls(int32_t, int32_t, bool) override {}
    void commitDialogFields(int32_t) override {}
    void commitSubDialogFields(int32_t, int32_t) override {}
    void saveDialogFields(int32_t) override {}
    void saveSubDialogFields(int32_t, int32_t) override {}
    void clearTaskList() override {}
    void clearSubDialogPage() override {}
    void removeControl(const char*) override {}
    bool confirmCancel() override { return false; }
    void enableNavigation(bool) override {}
    bool runsAsynchronously() override { return false; }
    void processPendingEvents() override {}
    int32_t setProgress(int32_t) override { return 0; }
    int32_t setStatusText(const char*) override { return 0; }
    int32_t keepResponsive() override { return 0; }
    int32_t appendLogLine(const char*, bool) override { return 0; }
    void clearLog() override {}
    int32_t showQuestion(const char*, int32_t) override { return 0; }
    int32_t isGraphical() override { return 0; }
    int32_t setTaskState(const char*, const char*, int32_t) override { return 0; }
    void windowAction(int32_t) override {}
    void showMessage(const char*, const char*, int32_t, int32_t) override {}
    // Calls the worker at once on the caller's thread and hands back its result, which agrees with
    // runsAsynchronously() returning false. The dialog manager is ignored.
    int32_t run(Worker worker, void* context, DialogManager*) override { return worker(context); }
};

// A provider that tells when it is deleted.
class WatchedProvider : public Automated {
public:
    explicit WatchedProvider(bool* deleted) : Automated(nullptr, false), deleted(deleted) {}
    // Writes through the caller's pointer, so the flag must still exist whenever the provider is
    // deleted.
    ~WatchedProvider() override { *deleted = true; }
    bool* deleted;
};

TEST(GenericUI, StartsWithoutExitCodeOrProvider)
{
    BareUI ui;
    EXPECT_EQ(ui.getExitCode(), 0);
    EXPECT_FALSE(ui.isExitCodeSet());
    EXPECT_EQ(ui.getInputProvider(), nullptr);
    EXPECT_EQ(ui.getInstaller(), nullptr);
    EXPECT_TRUE(ui.getIgnoreErrors());
    EXPECT_STREQ(ui.getName(), "GenericUI");
    // Zero is also a valid exit code, so the value alone can't tell "not set" from "set to 0";
    // isExitCodeSet() has to change together with the value.
    ui.setExitCode(3);
    EXPECT_TRUE(ui.isExitCodeSet());
    EXPECT_EQ(ui.getExitCode(), 3);
}

TEST(GenericUI, InputSourceChoosesTheProvider)
{
    ScratchFolder folder("genericui");
    std::string config = folder.write("answers.xml", "<Config><DefValues/></Config>");
    // Well-formed like answers.xml but without a DefValues element. That difference alone moves
    // the expected provider from Automated to User.
    std::string noDefaults = folder.write("plain.xml", "<Config/>");
    struct Case {
        // One row of the table: the source and path handed to initInputProvider(), and whether an
        // Automated provider (true) or a User provider (false) must come out.
        GenericUI::InputSource source;
        std::string path;
        bool automated;
    } cases[] = {
        {GenericUI::SourceUser, "", false},
        {GenericUI::SourceUninstall, "", false},
        {GenericUI::SourceAutoInstall, "", true},
        {GenericUI::SourceAutoUninstall, "", true},
        {GenericUI::SourceConfigFile, config, true},
        {GenericUI::SourceConfigFile, noDefaults, false},
        {GenericUI::SourceConfigFile, folder.path("missing.xml"), false},
        // a path is never a keyword
        {GenericUI::SourceConfigFile, "autoInstall", false},
        {GenericUI::SourceConfigFile, "uninstall", false},
        {GenericUI::SourceConfigFile, "", false},
    };
    for (const Case& c : cases) {
        BareUI ui;
        bool deleted = false;
        // The old provider is planted so that its replacement can be observed. The flag is
        // declared after ui and so goes out of scope before it; the provider therefore has to be
        // deleted by the call below, not by ui's destructor.
        ui.setInputProvider(new WatchedProvider(&deleted));
        // Zero is expected in every row, even for a missing file or an empty path: an unusable
        // configuration falls back to the User provider instead of reporting an error.
        EXPECT_EQ(ui.initInputProvider(c.source, c.path.c_str()), 0) << c.path;
        // WatchedProvider is itself an Automated, so in the automated rows the casts below would
        // also succeed on the old object. This check is what shows that it was replaced.
        EXPECT_TRUE(deleted);
        ASSERT_NE(ui.getInputProvider(), nullptr);
        // Both casts are tested, so a provider of neither kind fails too. For missing.xml, for
        // example, the Automated cast must give null and the User cast must not.
        EXPECT_EQ(dynamic_cast<Automated*>(ui.getInputProvider()) != nullptr, c.automated) << c.source << c.path;
        EXPECT_EQ(dynamic_cast<User*>(ui.getInputProvider()) != nullptr, !c.automated) << c.source << c.path;
    }
}

}  // namespace
