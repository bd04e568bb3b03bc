// The working side of the dialog flow: the special dialogs' names and work,
// the dialog steps, starting the flow and the installer's initialisation,
// the worker procedures of an asynchronous front end, and the cancel
// request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/FlowTestSupport.h"

namespace {

// Reads a complete installation script from the test data, for the tests that go through the
// manager's own start. Those tests rely on its having four dialogs. TEST_SOURCE_DIR has to be
// defined by the build.
std::string fixtureScript()
{
    return ScratchFolder::read(std::string(TEST_SOURCE_DIR) + "/engine/data/install.xml");
}

// The number of log lines that hold the text.
size_t linesWith(const CapturingLog& log, const std::string& text)
{
    size_t count = 0;
    // A line counts once however often it holds the text, so the sum is the number of messages and
    // not of matches.
    for (const std::string& line : log.all()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

}  // namespace

// The name decides whether a page runs work, so the match is strict: another case, a trailing
// blank, an empty name and a null pointer all give -1, the value for a plain page.
TEST(SpecialDialogs, NamesAreComparedExactly)
{
    struct Case {
        const char* name;
        int32_t kind;
    };
    for (const Case& c :
         {Case{"Uninstall", SpecialUninstall}, Case{"CopyProgress", SpecialCopyProgress},
          Case{"RevertInstallation", SpecialRevertInstallation},
          Case{"RevertUninstallation", SpecialRevertUninstallation},
          Case{"InstallationCleanup", SpecialInstallationCleanup}, Case{"EmbeddedInstall", SpecialEmbeddedInstall},
          Case{"MtllibDownload", SpecialMtllibDownload}, Case{"copyprogress", -1}, Case{"CopyProgress ", -1},
          Case{"", -1}, Case{nullptr, -1}}) {
        EXPECT_EQ(specialDialogKind(c.name), c.kind) << (c.name != nullptr ? c.name : "<null>");
    }
}

// The counterpart in the flow: the page is entered like any other, with no call to enable controls
// and no change of state, because no work is started for it.
TEST(SpecialDialogs, APageNamedLikeASpecialDialogInAnotherCaseIsAPlainPage)
{
    FlowScript s(page("Welcome") + "<copyProgress/>");
    s.manager.setFirstDialog();
    s.manager.next(1);
    EXPECT_EQ(s.where(), "(1, -1)");
    EXPECT_TRUE(s.ui.callsOf("enableControls").empty());
    EXPECT_EQ(s.installer.getInstallerState(), StateIdle);
}

TEST(SpecialDialogs, KindsOutsideTheTableAndTheLibraryDownloadGiveZero)
{
    FlowScript s(page("Welcome"));
    s.manager.setFirstDialog();
    // The kind count is the first index past the table. The library download is inside the table
    // and has a name, yet running it here also gives 0.
    for (int32_t kind : {-1, int32_t(SpecialDialogKindCount), 99, int32_t(SpecialMtllibDownload)}) {
        EXPECT_EQ(s.manager.runSpecialDialog(kind), 0) << kind;
    }
}

// With a synchronous UI, next returns only after the work is done, so the result and the idle
// state can be read at once. The page has no AutoNext, so the flow rests on it even though its
// work has ended.
TEST(SpecialDialogs, ASynchronousSpecialDialogRunsItsWorkBetweenTheStates)
{
    // Nothing was installed in this run: the revert fails with 1.
    FlowScript s(page("Welcome") + "<RevertInstallation/>" + page("After"));
    s.manager.setFirstDialog();
    s.ui.clear();
    s.manager.next(1);
    EXPECT_EQ(s.where(), "(1, -1)");
    EXPECT_EQ(s.manager.getLastResult(), 1);
    EXPECT_EQ(s.installer.getInstallerState(), StateIdle);
    const std::vector<std::string> calls = s.ui.calls();
    std::vector<std::string> flow;
    for (const std::string& call : calls) {
        // Only the control and navigation calls are kept, in their recorded order, so other calls
        // may come or go without breaking this test.
        if (call.rfind("enableControls", 0) == 0 || call.rfind("updateNavigation", 0) == 0) flow.push_back(call);
    }
    EXPECT_EQ(
        flow,
        (std::vector<std::string>{"enableControls(1, -1, 1)", "updateNavigation(1, -1)", "updateNavigation(-1, -1)"}));
}

// The page is the first sub-dialog, so its work already runs inside setFirstDialog, and the
// missing alias makes it fail with -1.
TEST(SpecialDialogs, AnEmbeddedInstallWithoutAliasFailsAndItsTaskEntryIsMarkedFailed)
{
    FlowScript s("<Setup Special='HasSubDialogs'><TaskList><EmbeddedInstall CurrentLabel='installing'/>"
                 "<Tail CurrentLabel='tail'/></TaskList><SubDialogs><EmbeddedInstall/><Tail/></SubDialogs></Setup>");
    s.manager.setFirstDialog();
    EXPECT_EQ(s.manager.getLastResult(), -1);
    EXPECT_TRUE(s.log.has("*** ALERT! A \"EmbeddedInstall\" dialog without specified \"InstallerAlias\" attribute"))
        << s.log.text();
    // The calls made while entering are dropped: what counts is how the entry is marked when the
    // page is left.
    s.ui.clear();
    s.manager.next(1);
    // State 3 is a failed task, where a task that succeeded would get 2. The entry keeps its
    // current label, and the failure does not keep the flow from going on to Tail.
    EXPECT_EQ(
        s.ui.callsOf("setTaskState"),
        (std::vector<std::string>{"setTaskState(EmbeddedInstall, installing, 3)", "setTaskState(Tail, tail, 1)"}));
}

// Shows how a failure travels: installing the embedded package fails, the error goes to the log
// and to the error list, the installation is marked as failed, and the RegisterApplication step
// then leaves the engine alone.
TEST(SpecialDialogs, AnEmbeddedInstallOfAnUnknownAliasFailsTheInstallationWhichIsThenNotRegistered)
{
    FlowScript s("<EmbeddedInstall InstallerAlias='Missing'/><RegisterApplication/>");
    s.manager.setFirstDialog();
    EXPECT_EQ(s.manager.getLastResult(), -1);
    EXPECT_TRUE(s.log.has("ERROR: [Installer::installEmbedded] -1: Could not find embedded installer with alias"))
        << s.log.text();
    // Named in the error summary, and counted as a failed installation.
    const FixedStringList* errors = s.installer.getErrorList();
    // The fatal check comes first because the next line reads entry 0. Exactly one entry also
    // means that the failure is not listed twice.
    ASSERT_EQ(errors->count(), 1);
    EXPECT_STREQ(errors->text(0),
                 "FAILED embedded installation: Could not find embedded installer with alias \"Missing\"");
    EXPECT_TRUE(s.installer.installationFailed());
    s.manager.next(1);
    EXPECT_TRUE(s.installer.callsOf("registerApplication").empty());
}

// The work is over when the page has been entered, so AutoNext can move on within the same next
// and the flow ends on 2. The page Later would reveal a step too many.
TEST(SpecialDialogs, AnAutoNextSpecialDialogOfASynchronousFrontEndIsPassedOver)
{
    FlowScript s(page("Welcome") + "<InstallationCleanup Special='AutoNext'/>" + page("After") + page("Later"));
    s.manager.setFirstDialog();
    s.manager.next(1);
    EXPECT_EQ(s.where(), "(2, -1)");
}

// Three ways through one step: refused during an uninstallation, tried and failed in the engine,
// and tried with success. The last result is 1 for both kinds of failure, so only the log tells
// them apart.
TEST(DialogSteps, RegisterApplicationFailsDuringAnUninstallationAndReportsTheEngineError)
{
    struct Case {
        bool uninstalling;
        int32_t scripted;
        const char* message;  // null: none
        int32_t lastResult;
    };
    for (const Case& c :
         {Case{true, 0, "WARNING: Tried to register application during uninstallation", 1},
          Case{false, 1, "ERROR: RegisterApplication failed: scripted", 1}, Case{false, 0, nullptr, 0}}) {
        FlowScript s("<RegisterApplication/>");
        // A log marked as an uninstallation's is what makes the step believe that it runs during
        // one.
        s.installer.markInstallationLog(c.uninstalling);
        s.installer.results["registerApplication"] = c.scripted;
        s.manager.setFirstDialog();
        EXPECT_EQ(s.manager.getLastResult(), c.lastResult) << c.uninstalling << c.scripted;
        // During an uninstallation the engine must not be reached at all; a call whose result is
        // ignored would still register the application.
        EXPECT_EQ(s.installer.callsOf("registerApplication").size(), c.uninstalling ? 0u : 1u);
        if (c.message != nullptr) {
            EXPECT_TRUE(s.log.has(c.message)) << s.log.text();
        }
        // The controls are enabled once in every case, so a failed step does not leave the user on
        // a page with dead buttons.
        EXPECT_EQ(s.ui.callsOf("enableControls"), (std::vector<std::string>{"enableControls(0, -1, 1)"}));
    }
}

// Registering an application whose files are not properly there would leave an entry for something
// that does not work, so the step only logs a warning.
TEST(DialogSteps, RegisterApplicationDoesNothingAfterAFailedInstallation)
{
    FlowScript s("<RegisterApplication/>");
    s.installer.markInstallationFailed();
    s.manager.setFirstDialog();
    EXPECT_TRUE(s.installer.callsOf("registerApplication").empty());
    EXPECT_TRUE(
        s.log.has("WARNING: RegisterApplication: the application is not registered, since its installation failed"))
        << s.log.text();
}

// A failed installation that no RevertInstallation page reverted is
// reverted when the flow reaches its final page, once, with one line shown
// before the page's summary; a flow that reverted it already, or that
// never failed, does not revert again.
TEST(DialogSteps, AFinalPageRevertsAFailedInstallationThatWasNotReverted)
{
    // The expected line shown to the user, which is a different text from the "Reverting
    // installation!" in the log that the test counts.
    const std::string line = "The installation failed: reverting its changes.";
    struct Case {
        std::string dialogs;
        bool failed;
        size_t reverts;
        bool shown;
    };
    // The third case has one revert but no shown line: its own RevertInstallation page did the
    // work, so the final page finds nothing left to do. The fourth never failed and gets neither.
    for (const Case& c :
         {Case{page("Welcome") + "<Finish/>", true, 1, true}, Case{page("Welcome") + "<BadFinish/>", true, 1, true},
          Case{page("Welcome") + "<RevertInstallation/><Finish/>", true, 1, false},
          Case{page("Welcome") + "<Finish/>", false, 0, false}}) {
        FlowScript s(c.dialogs);
        if (c.failed) s.installer.markInstallationFailed();
        // An error is listed in every case, the one without a failure included, so that the final
        // page has a summary to print and its place after the revert can be checked.
        s.installer.getErrorList()->add("FAILED to create the folder \"Q:\\x\\\"");
        s.manager.setFirstDialog();
        s.ui.clear();
        // Two steps suit both kinds of script: with a revert page they lead through it to Finish;
        // without one the first reaches the final page and the second ends the flow.
        s.manager.next(2);
        // Called after the final page has done its part, to show that a second request does not
        // revert again: the count below stays the same.
        s.manager.revertAtEnd();
        SCOPED_TRACE(c.dialogs);
        EXPECT_EQ(linesWith(s.log, "Reverting installation!"), c.reverts) << s.log.text();
        EXPECT_FALSE(s.installer.failedInstallationUnreverted());
        const std::vector<std::string> messages = s.ui.callsOf("showMessage");
        EXPECT_EQ(messages.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(messages[0], "showMessage(" + line + ", <null>, 0, 1)");
        }
        // The summary is shown after the revert.
        const std::vector<std::string> lines = s.ui.logLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "FAILED to create the folder \"Q:\\x\\\"");
    }
}

// At the end of a flow that reached no final page the revert is made all
// the same.
TEST(DialogSteps, TheEndOfAFlowRevertsAFailedInstallation)
{
    FlowScript s(page("Welcome") + page("Last"));
    s.installer.markInstallationFailed();
    s.manager.setFirstDialog();
    s.manager.next(1);
    // Last is an ordinary page, so arriving on it reverts nothing although the installation has
    // failed.
    EXPECT_EQ(linesWith(s.log, "Reverting installation!"), 0u);
    // This call is what covers a flow without a final page; whoever runs the dialogs has to make
    // it when they are over.
    s.manager.revertAtEnd();
    EXPECT_EQ(linesWith(s.log, "Reverting installation!"), 1u);
    EXPECT_FALSE(s.installer.failedInstallationUnreverted());
}

// Outside uninstall mode the step is skipped quietly with result 0. In an uninstallation, a script
// that gives no product name makes it fail with 1.
TEST(DialogSteps, UnregisterApplicationWorksOnlyInUninstallMode)
{
    FlowScript s("<UnregisterApplication/>");
    s.manager.setFirstDialog();
    EXPECT_EQ(s.manager.getLastResult(), 0);
    EXPECT_TRUE(s.installer.callsOf("unregisterApplication").empty());

    // Without the product's name nothing can be removed.
    FlowScript u("<UnregisterApplication/>");
    u.installer.markInstallationLog(true);
    u.manager.setFirstDialog();
    EXPECT_EQ(u.manager.getLastResult(), 1);
}

// An empty error list prints nothing, not even the heading. BadFinish prints the same kind of
// summary as Finish, and the heading follows the mode of the run.
TEST(DialogSteps, FinishPrintsTheErrorSummaryOnlyWhenThereAreErrors)
{
    FlowScript clean("<Finish/>");
    clean.manager.setFirstDialog();
    EXPECT_TRUE(clean.ui.logLines().empty());

    for (bool uninstalling : {false, true}) {
        FlowScript s("<BadFinish/>");
        // The mode has to be set before the page is entered, because entering prints the summary.
        if (uninstalling) s.installer.setUninstallMode();
        s.installer.getErrorList()->add("FAILED to create C:\\x");
        s.installer.getErrorList()->add("FAILED to remove C:\\y");
        s.manager.setFirstDialog();
        EXPECT_EQ(
            s.ui.logLines(),
            (std::vector<std::string>{uninstalling ? "Uninstallation errors summary:" : "Installation errors summary:",
                                      "FAILED to create C:\\x", "FAILED to remove C:\\y"}));
        EXPECT_EQ(s.ui.callsOf("enableControls"), (std::vector<std::string>{"enableControls(0, -1, 1)"}));
    }
}

TEST(DialogSteps, TheErrorSummaryTextShowsTheFirstLinesAndCountsTheRest)
{
    // The text for an empty list is not empty: a general sentence takes the place of the lines, so
    // a message box built from it still says something.
    FlowScript empty(page("Welcome"));
    EXPECT_EQ(empty.manager.errorSummaryText(),
              "Installation errors summary:\nThere were errors during the installation.");
    // The rest are counted; the debug log is named only where one is
    // written, since only there can they be read.
    for (bool logged : {false, true}) {
        FlowScript s(page("Welcome"));
        s.log.keepsLines = logged;
        std::string expected = "Installation errors summary:";
        // Two errors more than the limit are added, so the first MaxSummaryLines appear in full
        // and the remainder is "2 more". Working from the constant keeps the test valid when the
        // limit changes.
        for (int32_t i = 1; i <= DialogManager::MaxSummaryLines + 2; ++i) {
            const std::string line = "FAILED to Create C:\\blocker.txt\\Lantern\\file" + std::to_string(i) + ".txt";
            s.installer.getErrorList()->add(line.c_str());
            // Lines past the limit go into the error list but not into the expected text.
            if (i <= DialogManager::MaxSummaryLines) expected += "\n" + line;
        }
        expected +=
            logged ? "\n... and 2 more (the debug log in the temporary folder lists them all)." : "\n... and 2 more.";
        EXPECT_EQ(s.manager.errorSummaryText(), expected);
    }
}

TEST(DialogSteps, AGraphicalRunShowsTheErrorsOfFailedWorkBeforeThePageAfterIt)
{
    // Nothing was installed in this run: the revert fails; the Finish page
    // comes only after the summary was shown.
    FlowScript s(page("Welcome") + "<RevertInstallation Special='AutoNext'/>" + page("Done", "Special='Finish'"), "",
                 1);
    // From here on special dialogs run on a worker thread, so next returns before the revert has
    // ended.
    s.ui.asynchronous = true;
    s.installer.getErrorList()->add("FAILED to Create C:\\blocker.txt\\Lantern\\notes.txt");
    s.manager.setFirstDialog();
    s.manager.next(1);
    // Everything below depends on the work being over; a timeout or a different completion stops
    // the test here.
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    s.ui.clear();
    // The call a front end makes once it has been told that the procedure ended. It shows the
    // summary first and only then lets AutoNext enter the next page.
    s.manager.finishSpecialStep();
    const std::vector<std::string> calls = s.ui.calls();
    // Both positions start at the size of the list, which stands for not found.
    size_t message = calls.size(), finish = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        // Only the first message counts, since a later one must not hide that the first came too
        // early or too late.
        if (calls[i].rfind("showMessage(", 0) == 0 && message == calls.size()) message = i;
        if (calls[i] == "showDialog(2)") finish = i;
    }
    // Also guards the indexing below: without a message the position would lie past the end.
    ASSERT_LT(message, calls.size());
    EXPECT_NE(calls[message].find("Installation errors summary:"), std::string::npos) << calls[message];
    EXPECT_NE(calls[message].find("FAILED to Create C:\\blocker.txt\\Lantern\\notes.txt"), std::string::npos)
        << calls[message];
    EXPECT_LT(message, finish);
    // Confirms that the Finish page was reached, so the comparison above was made with a real
    // position.
    EXPECT_EQ(s.where(), "(2, -1)");
    // The debug log lists every error, those the box leaves out among them.
    EXPECT_TRUE(s.log.has("Error 1 of 1: FAILED to Create C:\\blocker.txt\\Lantern\\notes.txt")) << s.log.text();

    // A console run prints the summary on its Finish page instead.
    FlowScript console(page("Welcome") + "<RevertInstallation/>" + page("Done", "Special='Finish'"));
    console.manager.setFirstDialog();
    console.manager.next(1);
    EXPECT_TRUE(console.ui.callsOf("showMessage").empty());
}

TEST(CancelRequest, AfterTheWorkSucceededAGraphicalRunIsLeftWithoutAQuestion)
{
    // Before the work, or in a console run, the question is asked.
    for (int32_t graphical : {0, 1}) {
        FlowScript s(page("Welcome"), "", graphical);
        // The next question gets the answer no.
        s.ui.answer(0);
        EXPECT_FALSE(s.manager.hasWorkSucceeded());
        // leaveAfterWork only agrees when work has succeeded. Here no work has been done, so it
        // refuses and the cancel goes on to the question.
        EXPECT_FALSE(s.manager.leaveAfterWork());
        EXPECT_EQ(s.manager.requestCancel(), 0);
        EXPECT_EQ(s.manager.isExitRequested(), 0);
    }
    // A copy of nothing succeeds. With work still to come (the cleanup),
    // leaving is a cancel and asked about; on the Finish page the
    // graphical run is left as done, with no question, and succeeded.
    FlowScript s(page("Welcome") + "<CopyProgress/><InstallationCleanup/>" + page("Done", "Special='Finish'"), "", 1);
    s.manager.setFirstDialog();
    // The UI is graphical but not asynchronous here, so the copy has ended when next returns and
    // its success can be asked for directly.
    s.manager.next(1);
    ASSERT_TRUE(s.manager.hasWorkSucceeded()) << s.log.text();
    s.ui.answer(0);
    EXPECT_EQ(s.manager.requestCancel(), 0);
    // One question proves that the cancel was put to the user: success so far is not enough while
    // the cleanup is still ahead.
    EXPECT_EQ(s.ui.callsOf("confirmCancel").size(), 1u);
    EXPECT_EQ(s.manager.isExitRequested(), 0);
    // The two steps run the cleanup on page 2 and arrive on Done.
    s.manager.next(2);
    EXPECT_EQ(s.where(), "(3, -1)");
    ASSERT_TRUE(s.manager.hasWorkSucceeded()) << s.log.text();
    s.ui.clear();
    // The result is 1, as for an agreed cancel, so the caller leaves in the same way. What differs
    // is that nothing was asked and that the outcome stays a success.
    EXPECT_EQ(s.manager.requestCancel(), 1);
    EXPECT_TRUE(s.ui.callsOf("confirmCancel").empty());
    EXPECT_EQ(s.manager.isExitRequested(), 1);
    // Keeps this exit apart from a real cancel, which also sets the exit request.
    EXPECT_TRUE(s.manager.wasLeftAfterWork());
    EXPECT_EQ(s.manager.getOutcome(), OutcomeSucceeded);
}

// Two applications are watched and only the second is running: one match is enough to block the
// page.
TEST(DialogSteps, RunningAppsOnTheConsoleReportsTheBlockingApplications)
{
    FlowScript s("<RunningApps><TestApp>editor.exe</TestApp><TestApp>viewer.exe</TestApp></RunningApps>");
    s.installer.running = {"viewer.exe"};
    s.manager.setFirstDialog();
    EXPECT_EQ(s.installer.getInstallerState(), StateBlocked);
    EXPECT_TRUE(s.log.has("Running applications found"));
    const std::vector<std::string> lines = s.ui.logLines();
    ASSERT_FALSE(lines.empty());
    // The report is the last line printed. On the console this text is how the user learns why the
    // flow does not go on.
    EXPECT_EQ(lines.back(), RunningAppsBlockedReport);
    EXPECT_EQ(s.value("DLG_CONDITION"), "0");
    // The condition belongs to the dialog's record in the installer, and getAs returns null if an
    // object of another type is stored there.
    const DlgCondition* first = s.installer.getDialog(0, -1)->blockingCondition.getAs<DlgCondition>();
    ASSERT_NE(first, nullptr);

    // A graphical front end gets no report line; entering again makes a new condition.
    FlowScript g("<RunningApps><TestApp>viewer.exe</TestApp></RunningApps>", "", 1);
    g.installer.running = {"viewer.exe"};
    g.manager.setFirstDialog();
    EXPECT_EQ(g.installer.getInstallerState(), StateBlocked);
    for (const std::string& line : g.ui.logLines()) EXPECT_NE(line, RunningAppsBlockedReport);
    // Keeps the address of the first condition, to compare it with that of the condition found
    // after the page has been entered again.
    const CountedObject* before = g.installer.getDialog(0, -1)->blockingCondition.get();
    g.installer.running.clear();
    g.manager.setFirstDialog();
    // Entering anew replaces the condition, so the applications are looked for afresh. The USB and
    // external uninstallation pages below behave the other way and keep theirs.
    EXPECT_NE(g.installer.getDialog(0, -1)->blockingCondition.get(), before);
    EXPECT_EQ(g.installer.getInstallerState(), StateIdle);
}

// These three page types build their condition on the first entry only. The address is the same
// after the second, so whatever the condition has gathered by then is not thrown away.
TEST(DialogSteps, UsbAndExternalInstallationConditionsAreMadeOnceAndKeptInTheRecord)
{
    for (const char* name : {"AttachUSB", "DetachUSB", "ExternalUninstall"}) {
        FlowScript s(std::string("<") + name + "><TestUsb VID='12' PID='34'/></" + name + ">");
        s.manager.setFirstDialog();
        const CountedObject* made = s.installer.getDialog(0, -1)->blockingCondition.get();
        ASSERT_NE(made, nullptr) << name;
        s.manager.setFirstDialog();
        EXPECT_EQ(s.installer.getDialog(0, -1)->blockingCondition.get(), made) << name;
    }
    // A required device that is absent blocks the page.
    FlowScript s("<AttachUSB><TestUsb VID='12' PID='34'/></AttachUSB>");
    // The device asked for is not attached in this test, so the condition fails on entry and the
    // state becomes blocked.
    s.manager.setFirstDialog();
    EXPECT_TRUE(s.log.has(UsbDeviceFoundMessage));
    EXPECT_EQ(s.installer.getInstallerState(), StateBlocked);
}

// Neither step has any work to do in such a bare script, so both must end with 0 and enable the
// controls a single time, not once for the page and again for the step.
TEST(DialogSteps, PreUninstallAndCleanupDetailsEnableTheControlsOnce)
{
    for (const char* name : {"PreUninstall", "CleanupDetails"}) {
        FlowScript s(std::string("<") + name + "/>");
        s.manager.setFirstDialog();
        EXPECT_EQ(s.ui.callsOf("enableControls"), (std::vector<std::string>{"enableControls(0, -1, 1)"})) << name;
        EXPECT_EQ(s.manager.getLastResult(), 0) << name;
    }
}

// PostInstall has no AutoNext attribute, yet the flow does not rest on it: its success alone is
// enough to pass on. Starting from Welcome, one next lands on 2 and not on 1.
TEST(DialogSteps, APostInstallStepThatSucceedsIsPassedOver)
{
    FlowScript s(page("Welcome") + "<PostInstall/>" + page("After") + page("Later"));
    s.manager.setFirstDialog();
    s.manager.next(1);
    EXPECT_EQ(s.manager.getLastResult(), 0);
    EXPECT_EQ(s.where(), "(2, -1)");
}

// Whole hands over a complete script instead of dialogs alone, so nothing is prepared beforehand
// and start has to do the initialisation itself. On the console it all happens inside this one
// call.
TEST(DialogFlowStart, ConsoleStartInitialisesAndRunsTheDialogue)
{
    FlowScript s(FlowScript::Whole{fixtureScript()}, 0);
    ErrorChain error;
    EXPECT_TRUE(s.manager.start(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    // The dialogs exist only after the script has been read, so their number shows that the
    // initialisation really took place.
    EXPECT_EQ(s.installer.getDialogCount(), 4);
    EXPECT_TRUE(s.log.has("Starting installation UI"));
    EXPECT_EQ(s.ui.callsOf("startDialogs"), (std::vector<std::string>{"startDialogs()"}));
    EXPECT_EQ(s.ui.callsOf("finish"), (std::vector<std::string>{"finish()"}));
    // A wait of zero returns -1 when no completion was posted: the console start does not use the
    // worker's way.
    EXPECT_EQ(s.ui.waitForCompletion(0), -1);
}

TEST(DialogFlowStart, AFailedDialogueStartIsAnErrorWithOrWithoutALog)
{
    for (bool logged : {true, false}) {
        FlowScript s(FlowScript::Whole{fixtureScript()}, 0);
        // A second manager on the same installer and UI, once without a log. Every message it
        // writes therefore has to allow for a null log.
        DialogManager manager(&s.installer, &s.ui, logged ? &s.log : nullptr);
        // Any result other than 0 from startDialogs counts as a failure. The 7 appears only in the
        // log, while the caller gets the general code -1.
        s.ui.startResult = 7;
        ErrorChain error;
        manager.start(&error);
        ASSERT_FALSE(error.isEmpty()) << logged;
        EXPECT_EQ(error.code(), -1);
        EXPECT_STREQ(error.head()->message, "installation UI startup failed");
        // Compares both ways: with a log the line must be there, and without one it must not have
        // reached the fixture's log.
        EXPECT_EQ(s.log.has("ERROR: There were errors during the installation UI startup 7"), logged);
        // finish is called even though the dialogue did not start, so a front end can rely on it
        // for giving back what it holds.
        EXPECT_EQ(s.ui.callsOf("finish").size(), 1u);
    }
}

// The error chain has the general message at its head and the reason below it, so a caller can
// show one line or both.
TEST(DialogFlowStart, AFailedScriptPassIsTheInitialisationError)
{
    // No product description: the script pass fails.
    FlowScript s(FlowScript::Whole{FlowScript::document(page("A"), "")}, 0);
    ErrorChain error;
    s.manager.start(&error);
    ASSERT_FALSE(error.isEmpty());
    EXPECT_LT(error.code(), 0);
    EXPECT_STREQ(error.head()->message, "Exctacting information for installation failed.");
    // Followed by its cause.
    ASSERT_NE(error.head()->cause, nullptr);
    EXPECT_STREQ(error.head()->cause->message,
                 "The installation script in the installer's payload holds no product description");
    // After a failed initialisation the dialogue must not start, as there are no pages to show.
    EXPECT_TRUE(s.ui.callsOf("startDialogs").empty());
}

// The UI could run a worker, but uninstall mode makes start do the initialisation itself. The
// script is one that fails, so the error is already in the chain when start returns.
TEST(DialogFlowStart, AGraphicalUninstallationInitialisesOnTheCallingThread)
{
    FlowScript s(FlowScript::Whole{FlowScript::document(page("A"), "")}, 1);
    s.ui.asynchronous = true;
    s.installer.setUninstallMode();
    ErrorChain error;
    s.manager.start(&error);
    // The outcome is known at once and no completion is posted.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(s.ui.waitForCompletion(0), -1);
}

// The work is split in two: start only launches the initialisation, and runUI, called after the
// completion, starts the dialogue. The front end has to make the second call itself.
TEST(WorkerProcedures, TheInitialisationRunsOnAWorkerAndRunUiFollowsItsCompletion)
{
    FlowScript s(FlowScript::Whole{fixtureScript()}, 1);
    s.ui.asynchronous = true;
    ErrorChain error;
    // An empty chain means here that the worker was started, not that the initialisation
    // succeeded.
    EXPECT_TRUE(s.manager.start(&error)->isEmpty());
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::InitializationFinished);
    // The worker must not open the dialogue itself; that is left to the thread which calls runUI.
    EXPECT_TRUE(s.ui.callsOf("startDialogs").empty());
    EXPECT_TRUE(s.manager.runUI(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    EXPECT_EQ(s.installer.getDialogCount(), 4);
    EXPECT_EQ(s.ui.callsOf("startDialogs").size(), 1u);
}

// The failure happens on the worker, after start has returned without an error, so it has to be
// kept until runUI can hand it to the caller.
TEST(WorkerProcedures, AFailedInitialisationOnAWorkerIsReportedByRunUi)
{
    FlowScript s(FlowScript::Whole{FlowScript::document(page("A"), "")}, 1);
    s.ui.asynchronous = true;
    ErrorChain error;
    EXPECT_TRUE(s.manager.start(&error)->isEmpty());
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::InitializationFinished);
    s.manager.runUI(&error);
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(error.code(), -1);
    // The head is a different message from the one a direct start gives; the text of that one and
    // its cause appear in the message box below.
    EXPECT_STREQ(error.head()->message, "Failed to initialize the installer");
    EXPECT_TRUE(s.log.has("Failed to initialize the installer: [DialogManager::initInstaller]")) << s.log.text();
    // Said as the console's start-up says it, with its cause and its exit
    // code.
    EXPECT_EQ(s.ui.callsOf("showMessage"),
              (std::vector<std::string>{"showMessage(Exctacting information for installation failed.\r\nThe "
                                        "installation script in the installer's payload holds no product "
                                        "description, , 2, 0)"}));
    // The exit code is passed to the UI, since in a graphical run the process ends through it and
    // not through the return value of start.
    EXPECT_EQ(s.ui.exitCode, -1);
    // The front end is told once of the failure, in place of the start of the dialogue.
    EXPECT_EQ(s.ui.callsOf("onInitFailed").size(), 1u);
    EXPECT_TRUE(s.ui.callsOf("startDialogs").empty());
}

// Two special dialogs in a row, each on its own worker. The worker does the work and posts its
// end; finishSpecialStep, called afterwards by the front end, restores the state and moves the
// flow on.
TEST(WorkerProcedures, SpecialDialogsRunOnAWorkerAndTheFlowGoesOnAtTheirCompletion)
{
    FlowScript s(page("Welcome") + "<RevertInstallation Special='AutoNext'/>" +
                     "<InstallationCleanup Special='AutoNext'/>" + page("Done", "Special='Finish'"),
                 "", 1);
    s.ui.asynchronous = true;
    s.manager.setFirstDialog();
    // The 0 only says that the page was entered and its work started; the result of the work is
    // not known yet.
    EXPECT_EQ(s.manager.next(1), 0);
    // The page rests in the special state until the work has ended.
    EXPECT_EQ(s.where(), "(1, -1)");
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    // The end of the work does not change the state by itself. Until finishSpecialStep is called,
    // the page counts as working and a shift is refused.
    EXPECT_EQ(s.installer.getInstallerState(), StateSpecialOperation);
    EXPECT_EQ(s.manager.getLastResult(), 1);
    // The revert failed with 1, but that does not stop an AutoNext page: the flow moves on to the
    // cleanup.
    EXPECT_EQ(s.manager.finishSpecialStep(), 0);

    // The AutoNext page moved on and started the next special dialog, which
    // replaced the finished procedure.
    EXPECT_EQ(s.where(), "(2, -1)");
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    EXPECT_EQ(s.manager.getLastResult(), 0);
    s.manager.finishSpecialStep();
    EXPECT_EQ(s.where(), "(3, -1)");
    EXPECT_EQ(s.installer.getInstallerState(), StateIdle);
    // Two procedures gave two completions; a third would make a front end finish a step that is
    // not there.
    EXPECT_EQ(s.ui.waitForCompletion(0), -1);
}

TEST(WorkerProcedures, AProcedureIsReplacedWhileItsWorkerIsStillPostingItsEnd)
{
    FlowScript s(page("Welcome") + "<RevertInstallation Special='AutoNext'/>" +
                     "<InstallationCleanup Special='AutoNext'/>" + page("Done", "Special='Finish'"),
                 "", 1);
    s.ui.asynchronous = true;
    // Makes the fake UI keep a worker inside its post after the completion can already be seen,
    // which stretches a very short moment long enough to test it.
    s.ui.hold();
    s.manager.setFirstDialog();
    s.manager.next(1);
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    // The first worker is still inside its post: its procedure has let go
    // of itself, so the next special dialog replaces (deletes) it at once,
    // without waiting for the post to return.
    const auto began = std::chrono::steady_clock::now();
    s.manager.finishSpecialStep();
    // The post is let go only after this check, so code that waited for it would not come through
    // in time. The five seconds leave plenty of room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(s.where(), "(2, -1)");
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    // Lets the held posts return, so the workers can end before the fixture is taken down.
    s.ui.release();
    s.manager.finishSpecialStep();
    EXPECT_EQ(s.where(), "(3, -1)");
}

TEST(WorkerProcedures, TheManagerMayGoWhileAProcedureIsStillRunning)
{
    FlowScript s(page("Welcome"), "", 1);
    s.ui.asynchronous = true;
    {
        // A manager of its own, so that the end of the block destroys it while the installer and
        // the UI that its procedures use live on.
        DialogManager manager(&s.installer, &s.ui, &s.log);
        // The second dialog is started at once, without waiting for the first, so a procedure is
        // replaced while it may still be working.
        for (int32_t kind : {SpecialInstallationCleanup, SpecialRevertInstallation}) {
            manager.startSpecialDialog(DialogManager::Position{0, -1},
                                       kind == SpecialInstallationCleanup ? "InstallationCleanup"
                                                                          : "RevertInstallation");
        }
    }
    // Both procedures posted their completion before the manager was gone.
    EXPECT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    // One completion for each start: neither the replacement nor the end of the manager may lose
    // one.
    EXPECT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
}

TEST(CancelRequest, AnAgreedCancelSetsTheExitRequestFromAnyThread)
{
    FlowScript s(page("Welcome"));
    // The prepared answer no is used up by the first request. The second one is agreed to without
    // a new answer being set.
    s.ui.answer(0);
    EXPECT_EQ(s.manager.requestCancel(), 0);
    EXPECT_EQ(s.manager.isExitRequested(), 0);
    // The start value -1 is neither of the possible answers, so a thread that did not get its
    // result would show up.
    int32_t answer = -1;
    std::thread handler([&] { answer = s.manager.requestCancel(); });
    // The join has to come before the read: it ends the other thread's write to the local
    // variable, so the two do not race.
    handler.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(s.manager.isExitRequested(), 1);
}

// ---- the outcome of the dialogue ----------------------------------------------

TEST(DialogOutcome, FailedWorkFailsTheRunWhateverPagesFollow)
{
    // Nothing was installed in this run, so the revert fails (1); an
    // EmbeddedInstall page without alias fails (-1).
    const std::string finish = page("Done", "Special='Finish'");
    // The rows fix which fact wins. Failed work fails the run even when later steps succeed,
    // ignoreErrors lifts that, a BadFinish page fails the run in spite of ignoreErrors, and a
    // cancel takes precedence over failed work.
    struct Case {
        const char* name;
        std::string dialogs;
        bool ignoreErrors;
        bool cancel;
        DialogOutcome outcome;
    } cases[] = {
        {"plain pages", page("Welcome") + finish, false, false, OutcomeSucceeded},
        {"failed work, then steps that succeed",
         page("Welcome") + "<RevertInstallation/><RegisterApplication/><PostInstall/>" + finish, false, false,
         OutcomeFailed},
        {"failed embedded installation, then a special dialog that succeeds",
         page("Welcome") + "<EmbeddedInstall/><InstallationCleanup/>" + finish, false, false, OutcomeFailed},
        {"failed work with -ignoreErrors", page("Welcome") + "<RevertInstallation/>" + finish, true, false,
         OutcomeSucceeded},
        {"final BadFinish page", page("Welcome") + page("Failed", "Special='BadFinish;Finish'"), true, false,
         OutcomeFailed},
        {"cancelled after failed work", page("Welcome") + "<RevertInstallation/>" + finish, false, true,
         OutcomeCancelled},
    };
    for (const Case& c : cases) {
        FlowScript s(c.dialogs);
        s.ui.ignoreErrors = c.ignoreErrors;
        s.manager.setFirstDialog();
        // The limit of ten steps ends the loop if a flow does not finish; the scripts have at most
        // five pages.
        for (int32_t i = 0; i < 10 && s.manager.isFinished() == 0; ++i) {
            // The exit is requested directly, without a question, and only once work has failed,
            // so that the row really tests a cancel after a failure.
            if (c.cancel && s.manager.hasWorkFailed()) s.manager.requestExit();
            // Leaves before another next, as the flow has to stay on the page where it was
            // cancelled.
            if (s.manager.isExitRequested() != 0) break;
            s.manager.next(1);
        }
        EXPECT_EQ(s.manager.getOutcome(), c.outcome) << c.name << " at " << s.where();
    }
}

TEST(DialogOutcome, WorkThatFailedOnAWorkerFailsTheRun)
{
    // The graphical front end's road: the failed revert runs on a worker,
    // the cleanup after it succeeds and is the last work's result.
    FlowScript s(page("Welcome") + "<RevertInstallation Special='AutoNext'/>" +
                     "<InstallationCleanup Special='AutoNext'/>" + page("Done", "Special='Finish'"),
                 "", 1);
    s.ui.asynchronous = true;
    s.manager.setFirstDialog();
    s.manager.next(1);
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    s.manager.finishSpecialStep();
    ASSERT_EQ(s.ui.waitForCompletion(), InstallerUI::ProcedureFinished);
    // Finishes the cleanup and brings the flow to the Finish page; the next below then ends it.
    s.manager.finishSpecialStep();
    s.manager.next(1);
    EXPECT_NE(s.manager.isFinished(), 0) << s.where();
    // The last result is the cleanup's 0, and the run has failed nonetheless. The outcome
    // remembers any earlier failure, so an exit code must be taken from getOutcome and not from
    // getLastResult.
    EXPECT_EQ(s.manager.getLastResult(), 0);
    EXPECT_EQ(s.manager.getOutcome(), OutcomeFailed);
}
