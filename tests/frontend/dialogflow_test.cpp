// The dialog sequence: entering pages in order, skipping invisible ones,
// AutoNext, pages that block, final pages, going back, the errors at either
// end, and the task list of a dialog's sub-dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/FlowTestSupport.h"

namespace {

// Attribute text for page(): the dialog is visible only while the variable SHOW holds yes. Tests
// that use it set SHOW to no before the first dialog is entered. The outer double quotes let the
// expression keep its single quotes.
const char* const Hidden = "Condition=\"'[SHOW]' == 'yes'\"";

// Reduces the UI's recorded calls to those that put a page on screen, in the order they came, so a
// test can check page changes without listing the save, clear and commit calls around them.
std::vector<std::string> shown(const FlowScript& s)
{
    std::vector<std::string> out;
    for (const std::string& call : s.ui.calls()) {
        // rfind with position 0 can only match at the start of the string, so this is a prefix
        // test. The bracket belongs to the prefix, so a call whose name merely begins the same way
        // is not taken.
        if (call.rfind("showDialog(", 0) == 0 || call.rfind("showSubDialog(", 0) == 0) out.push_back(call);
    }
    return out;
}

}  // namespace

// SHOW is no, so First fails its own condition and is entered all the same. next then tests the
// dialogs after it: 1 and 2 are hidden, and the flow lands on 3.
TEST(DialogFlow, FirstDialogIsShownWhateverItsConditionAndNextSkipsInvisibleDialogs)
{
    FlowScript s(page("First", Hidden) + page("HiddenOne", Hidden) + page("HiddenTwo", Hidden) + page("Shown") +
                 page("Last", "Special='Finish'"));
    s.set("SHOW", "no");
    s.manager.setFirstDialog();
    // Positions read (dialog, sub-dialog), both counted from 0; -1 in the second place means the
    // dialog is shown without a sub-dialog.
    EXPECT_EQ(s.where(), "(0, -1)");
    EXPECT_TRUE(s.log.has("Setting dialog \"First\" (0, -1)"));

    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.where(), "(3, -1)");
    // A plus marks a page entered and a minus a page left. The hidden pages appear in neither
    // form, so they are not entered and left in passing.
    EXPECT_EQ(s.trace(), "+First-First+Shown");
    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.where(), "(4, -1)");
    // Standing on the final dialog is not yet the end: it takes one more next to finish the flow.
    EXPECT_EQ(s.manager.isFinished(), 0);

    // next on the final dialog ends the flow without a page change.
    s.ui.clear();
    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.manager.isFinished(), 1);
    EXPECT_EQ(s.where(), "(4, -1)");
    EXPECT_TRUE(shown(s).empty());
    // There is no "-Last" in the trace: the next that ends the flow does not leave the final page.
    EXPECT_EQ(s.trace(), "+First-First+Shown-Shown+Last");
    EXPECT_EQ(s.manager.getLastResult(), 0);
}

// Compares the complete list of UI calls, so an added, missing or reordered call fails the test.
// The order matters because the fields of the old page have to be read before the new page takes
// the screen.
TEST(DialogFlow, EnteringAPageSavesLeavesEntersCommitsAndShowsInThatOrder)
{
    FlowScript s(page("A") + page("B"));
    s.manager.setFirstDialog();
    // Before the first page there are no fields to save.
    EXPECT_EQ(s.ui.calls(),
              (std::vector<std::string>{"clearTaskList()", "clearSubDialogPage()", "commitDialogFields(0)",
                                        "showDialog(0)"}));
    s.ui.clear();
    s.manager.next(1);
    // Index 0 in the save is the page being left; the commit and the show carry index 1, the page
    // being entered. The two clear calls are made even though neither page has tasks or
    // sub-dialogs.
    EXPECT_EQ(s.ui.calls(),
              (std::vector<std::string>{"saveDialogFields(0)", "clearTaskList()", "clearSubDialogPage()",
                                        "commitDialogFields(1)", "showDialog(1)"}));
    // A page without a blocking condition also has 0 here, the value a blocked page has. To tell
    // the two apart, use evaluateDialogCondition, which returns 2 for a page with nothing to test.
    EXPECT_EQ(s.value("DLG_CONDITION"), "0");
}

TEST(DialogFlow, AutoNextPagesMoveOnUnlessTheirAutoConditionIsFalse)
{
    // One next(1) leaves page A in each case. Landing on 2 means that the Auto page moved on by
    // itself; landing on 1 means that its AutoCondition was false and it waits for the user.
    struct Case {
        const char* autoCondition;  // null: none
        const char* go;
        const char* landing;
    };
    for (const Case& c : {Case{nullptr, "no", "(2, -1)"}, Case{"'[GO]' == 'yes'", "no", "(1, -1)"},
                          Case{"'[GO]' == 'yes'", "yes", "(2, -1)"}}) {
        std::string attributes = "Special='AutoNext'";
        // The condition contains single quotes, so this attribute has to be wrapped in double
        // ones. With a null condition the attribute is absent altogether, which is not the same
        // case as a condition that is false.
        if (c.autoCondition != nullptr) attributes += std::string(" AutoCondition=\"") + c.autoCondition + "\"";
        FlowScript s(page("A") + page("Auto", attributes) + page("C"));
        s.set("GO", c.go);
        s.manager.setFirstDialog();
        s.manager.next(1);
        EXPECT_EQ(s.where(), c.landing) << (c.autoCondition != nullptr ? c.autoCondition : "none") << " " << c.go;
    }
}

// Follows one RunningApps page from blocked to released. Arriving on it succeeds, leaving it is
// refused while editor.exe runs, and once the application is closed the same next goes through.
TEST(DialogFlow, ABlockingPageStopsNextAndIsEnteredAgainBeforeItIsTestedAgain)
{
    FlowScript s(page("Welcome") + "<RunningApps><TestApp>editor.exe</TestApp></RunningApps>" + page("Ready"));
    s.installer.running = {"editor.exe"};
    s.manager.setFirstDialog();
    // The result is 0 although the page turns out to be blocked: the step onto the page worked.
    // Only the attempt to leave it, further down, gives -1.
    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.where(), "(1, -1)");
    EXPECT_EQ(s.installer.getInstallerState(), StateBlocked);
    EXPECT_EQ(s.manager.evaluateDialogCondition(), 0);
    EXPECT_EQ(s.value("DLG_CONDITION"), "0");

    // Still running: the page is entered again (a new test) and keeps the flow.
    s.ui.clear();
    // Clearing the UI's record leaves the installer's own record as it was, so the tests made so
    // far are counted first and compared afterwards.
    const size_t testsBefore = s.installer.callsOf("isAppRunning").size();
    EXPECT_EQ(s.manager.next(1), -1);
    EXPECT_EQ(s.where(), "(1, -1)");
    EXPECT_EQ(s.ui.callsOf("showDialog"), (std::vector<std::string>{"showDialog(1)"}));
    // More than one new test is demanded: the page names a single application, so one look at the
    // old condition would not be enough to pass here.
    EXPECT_GT(s.installer.callsOf("isAppRunning").size(), testsBefore + 1);

    // Closed: the flow goes on.
    s.installer.running.clear();
    // Evaluating only refreshes the result and DLG_CONDITION, it does not move the flow. The three
    // results are 0 for a condition that fails, 1 for one that passes and 2, seen below on Ready,
    // for a page that has none.
    EXPECT_EQ(s.manager.evaluateDialogCondition(), 1);
    EXPECT_EQ(s.value("DLG_CONDITION"), "1");
    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.where(), "(2, -1)");
    EXPECT_EQ(s.manager.evaluateDialogCondition(), 2);
}

// No application is running, so the condition holds as soon as page 1 is entered and a single next
// ends on page 2. Later is there to show a step too many: the flow must stop on Ready.
TEST(DialogFlow, APageWhoseConditionPassesWhenEnteredIsPassedOver)
{
    FlowScript s(page("Welcome") + "<RunningApps><TestApp>editor.exe</TestApp></RunningApps>" + page("Ready") +
                 page("Later"));
    s.manager.setFirstDialog();
    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.where(), "(2, -1)");
    // The page that was passed over must not leave its blocked state behind for the page after it.
    EXPECT_EQ(s.installer.getInstallerState(), StateIdle);
}

// The same page and the same running application as in the blocking test, but with WeakCondition.
// The page still stops the flow on arrival, so the user sees it, and the following next returns 0
// instead of -1.
TEST(DialogFlow, AWeakConditionDialogIsLeftWhileItsConditionFails)
{
    FlowScript s(page("Welcome") + "<RunningApps Special='WeakCondition'><TestApp>editor.exe</TestApp></RunningApps>" +
                 page("Ready"));
    s.installer.running = {"editor.exe"};
    s.manager.setFirstDialog();
    s.manager.next(1);
    EXPECT_EQ(s.where(), "(1, -1)");
    EXPECT_EQ(s.manager.next(1), 0);
    EXPECT_EQ(s.where(), "(2, -1)");
}

// With two pages, shift(2) has room for one step only. The message gives (1, -1) as the current
// position, so the first step had been counted when the second found no page.
TEST(DialogFlow, ShiftingPastTheEndIsLoggedAndEndsTheFlow)
{
    FlowScript s(page("A") + page("B"));
    s.manager.setFirstDialog();
    s.manager.shift(2);
    EXPECT_TRUE(s.log.has("ERROR: Bad dialog next shifting. Current dialogs: (1, -1) - Next dialogs: (2, 0)"))
        << s.log.text();
    // The last result becomes 1 and the flow counts as finished, so a loop that runs until
    // isFinished ends here and does not ask for the missing page again.
    EXPECT_EQ(s.manager.getLastResult(), 1);
    EXPECT_EQ(s.manager.isFinished(), 1);
}

TEST(DialogFlow, BackWithNothingBeforeThePageIsLoggedAndStays)
{
    // The first page, and further back than the visible pages reach.
    struct Case {
        int32_t forward, back;
        const char* where;
        const char* message;
    };
    // In the second case next(2) goes from 0 over the hidden page to 2 and then to 3. Only B and A
    // lie before it, so going back 3 is refused as a whole: the flow stays on 3 and does not stop
    // at A.
    for (const Case& c :
         {Case{0, 1, "(0, -1)", "ERROR: Bad dialog back shifting. Current dialog: 0, current subdialog: -1"},
          Case{2, 3, "(3, -1)", "ERROR: Bad dialog back shifting. Current dialog: 3, current subdialog: -1"}}) {
        FlowScript s(page("A") + page("Hidden", Hidden) + page("B") + page("C"));
        s.set("SHOW", "no");
        s.manager.setFirstDialog();
        if (c.forward > 0) s.manager.next(c.forward);
        // Going back one page less must be possible, which shows that the limit is exact. For a
        // back of 1 that would be zero pages, where the answer is left open.
        EXPECT_TRUE(s.manager.hasPageBefore(c.back - 1) || c.back == 1);
        EXPECT_FALSE(s.manager.hasPageBefore(c.back));
        s.manager.shift(-c.back);
        EXPECT_EQ(s.where(), c.where);
        EXPECT_TRUE(s.log.has(c.message)) << s.log.text();
        // Unlike a shift past the end, a refused back leaves the last result, the finished flag
        // and the outcome as they were, so the user can simply carry on.
        EXPECT_EQ(s.manager.getLastResult(), 0);
        EXPECT_EQ(s.manager.isFinished(), 0);
        EXPECT_EQ(s.manager.getOutcome(), OutcomeSucceeded);
    }
}

// next(3) counts B, D and E and lands on 4. From 3, a shift of -2 skips the hidden page 2, counts
// B and then A, and ends on 0.
TEST(DialogFlow, BackSkipsInvisibleDialogsAndCountsVisibleOnes)
{
    FlowScript s(page("A") + page("B") + page("Hidden", Hidden) + page("D") + page("E"));
    s.set("SHOW", "no");
    s.manager.setFirstDialog();
    s.manager.next(3);
    EXPECT_EQ(s.where(), "(4, -1)");
    s.manager.back(1);
    EXPECT_EQ(s.where(), "(3, -1)");
    s.manager.shift(-2);
    EXPECT_EQ(s.where(), "(0, -1)");
    EXPECT_EQ(s.manager.isFinished(), 0);
    // A shift of zero is allowed and leaves the page where it is.
    s.manager.shift(0);
    EXPECT_EQ(s.where(), "(0, -1)");
}

TEST(DialogFlow, NoShiftWhileThePagesWorkRuns)
{
    // A Back or Next press on a Busy page while its work runs: the page
    // stays, and a shift goes through again once the work has ended.
    for (int32_t state : {int32_t(StateBusy), int32_t(StateSpecialOperation)}) {
        // The flow stands on the middle one of three pages, so both directions have a page to go
        // to and only the state can be what holds it.
        FlowScript s(page("A") + page("B") + page("C"));
        s.manager.setFirstDialog();
        s.manager.next(1);
        // The state is set by hand, since these pages have no work of their own.
        s.installer.setInstallerState(state);
        for (int32_t n : {1, -1}) {
            s.manager.shift(n);
            EXPECT_EQ(s.where(), "(1, -1)") << state << " " << n;
        }
        EXPECT_TRUE(s.log.has("A page change was asked for while the page's work runs; the page stays."))
            << s.log.text();
        // A refused shift forward must not be taken for the end of the flow.
        EXPECT_EQ(s.manager.isFinished(), 0);
        s.installer.setInstallerState(StateIdle);
        s.manager.shift(1);
        EXPECT_EQ(s.where(), "(2, -1)");
    }
}

TEST(DialogFlow, BadIndexesChangeNothing)
{
    FlowScript s(page("A") + "<Setup Special='HasSubDialogs'><SubDialogs><One/></SubDialogs></Setup>");
    s.manager.setFirstDialog();
    // Entering the first dialog has already recorded calls; they are dropped so that the empty
    // record below speaks for the rejected positions alone.
    s.ui.clear();
    // There are two dialogs, so -1 lies just before the valid range and 2 just after it.
    for (DialogManager::Position p : {DialogManager::Position{-1, -1}, DialogManager::Position{2, -1}}) {
        EXPECT_EQ(s.manager.setDialog(p), -1);
    }
    // In turn: no sub-dialog given, one past the only sub-dialog, and a dialog that does not exist
    // with a sub-dialog index that would be valid elsewhere.
    for (DialogManager::Position p :
         {DialogManager::Position{1, -1}, DialogManager::Position{1, 1}, DialogManager::Position{5, 0}}) {
        EXPECT_EQ(s.manager.setSubDialog(p), -1);
    }
    // No call at all, not even a save of the current page's fields: a position has to be checked
    // before the old page is left.
    EXPECT_TRUE(s.ui.calls().empty());
    EXPECT_EQ(s.where(), "(0, -1)");
}

// The last argument of setTaskState is the state: 0 not started, 1 current, 2 finished. Each state
// has its own label attribute, so the expected text also shows which label was chosen.
TEST(DialogFlow, SubDialogsKeepTheTaskListCurrentFinishedAndBackToNotStarted)
{
    FlowScript s("<Setup Special='HasSubDialogs'><TaskList>"
                 "<One CurrentLabel='doing one' FinishLabel='did one' UnreachedLabel='one ahead'/>"
                 "<Two CurrentLabel='doing two' UnreachedLabel='two ahead'/>"
                 "<Three CurrentLabel='doing three'/></TaskList>"
                 "<SubDialogs>" +
                 page("One") + page("Two") + page("Three") + "</SubDialogs></Setup>" +
                 page("Done", "Special='Finish'"));
    s.manager.setFirstDialog();
    EXPECT_EQ(s.where(), "(0, 0)");
    EXPECT_EQ(s.ui.callsOf("setTaskState"), (std::vector<std::string>{"setTaskState(One, doing one, 1)"}));

    s.ui.clear();
    s.manager.next(1);
    EXPECT_EQ(s.where(), "(0, 1)");
    // The entry of the page being left is finished first, then the new one becomes current, so the
    // list does not show two current tasks at once.
    EXPECT_EQ(s.ui.callsOf("setTaskState"),
              (std::vector<std::string>{"setTaskState(One, did one, 2)", "setTaskState(Two, doing two, 1)"}));
    // The state is kept in the installer's task record as well as sent to the UI.
    EXPECT_EQ(s.installer.getTask(0, 0)->state, TaskFinished);

    // Going back over a sub-dialog resets its entry.
    s.ui.clear();
    s.manager.back(1);
    EXPECT_EQ(s.where(), "(0, 0)");
    EXPECT_EQ(s.ui.callsOf("setTaskState"),
              (std::vector<std::string>{"setTaskState(Two, two ahead, 0)", "setTaskState(One, doing one, 1)"}));
    EXPECT_EQ(s.installer.getTask(0, 1)->state, TaskNotStarted);
    // Going back saves the fields of the sub-dialog being left, just as going forward does.
    EXPECT_EQ(s.ui.callsOf("saveSubDialogFields"), (std::vector<std::string>{"saveSubDialogFields(0, 1)"}));

    // Three steps from (0, 0): to (0, 1), to (0, 2), and out of the sub-dialogs to dialog 1. The
    // trace below shows that Two and Three are really entered and left on the way.
    s.manager.next(3);
    EXPECT_EQ(s.where(), "(1, -1)");
    EXPECT_EQ(s.trace(), "+One-One+Two-Two+One-One+Two-Two+Three-Three+Done");
}

TEST(DialogFlow, InvisibleSubDialogsAreSkippedBothWays)
{
    FlowScript s("<Setup Special='HasSubDialogs'><SubDialogs>" + page("One") + page("Skipped", Hidden) + page("Three") +
                 "</SubDialogs></Setup>");
    s.set("SHOW", "no");
    s.manager.setFirstDialog();
    s.manager.next(1);
    EXPECT_EQ(s.where(), "(0, 2)");
    s.manager.back(1);
    EXPECT_EQ(s.where(), "(0, 0)");
}

TEST(DialogFlow, BackIntoADialogWithSubDialogsEntersItsLastVisibleSubDialog)
{
    FlowScript s("<Setup Special='HasSubDialogs'><SubDialogs>" + page("One") + page("Two") + page("Tail", Hidden) +
                 "</SubDialogs></Setup>" + page("After"));
    s.set("SHOW", "no");
    s.manager.setFirstDialog();
    // The first step reaches Two and the second leaves the dialog, since the hidden Tail is no
    // stop.
    s.manager.next(2);
    EXPECT_EQ(s.where(), "(1, -1)");
    s.ui.clear();
    s.manager.back(1);
    EXPECT_EQ(s.where(), "(0, 1)");
    // The enclosing dialog is shown before its sub-dialog, and the first sub-dialog is not shown
    // on the way to the last visible one.
    EXPECT_EQ(shown(s), (std::vector<std::string>{"showDialog(0)", "showSubDialog(0, 1)"}));
}

TEST(DialogFlow, GoingBackResetsTheTaskEntriesOfTheSubDialogsItPassesAndNoneWhenItCannotGo)
{
    // Builds a task list whose labels derive from the entry names, for example "doing A1", "did
    // A1" and "A1 ahead", so every expected call names both the entry and its state.
    auto tasks = [](const std::string& a, const std::string& b, const std::string& c) {
        std::string list = "<TaskList>";
        for (const std::string& name : {a, b, c})
            list += "<" + name + " CurrentLabel='doing " + name + "' FinishLabel='did " + name + "' UnreachedLabel='" +
                name + " ahead'/>";
        return list + "</TaskList>";
    };
    FlowScript s("<Setup Special='HasSubDialogs'>" + tasks("A1", "A2", "A3") + "<SubDialogs>" + page("A1") +
                 page("A2", Hidden) + page("A3") + "</SubDialogs></Setup>" + page("Middle") +
                 "<Options Special='HasSubDialogs'>" + tasks("B1", "B2", "B3") + "<SubDialogs>" + page("B1") +
                 page("B2") + page("B3", Hidden) + "</SubDialogs></Options>" + page("End"));
    s.set("SHOW", "no");
    s.manager.setFirstDialog();
    // From (0, 0) the five steps are A3, Middle, B1, B2 and End, as A2 and B3 are hidden. The
    // lambda is used twice, and the steps between must therefore end on (0, 0) again.
    auto toTheEnd = [&]() {
        for (int32_t i = 0; i < 5; ++i) s.manager.next(1);
        EXPECT_EQ(s.where(), "(3, -1)");
    };
    toTheEnd();
    struct Step {
        int32_t back;
        const char* where;
        std::vector<std::string> taskCalls;
    };
    // The steps form one chain: each starts where the one before it ended, so the order of the
    // rows cannot be changed.
    const std::vector<Step> steps = {
        // Over the hidden last sub-dialog into the one before it.
        {1, "(2, 1)", {"setTaskState(B3, B3 ahead, 0)", "setTaskState(B2, doing B2, 1)"}},
        // Out of a dialog's first sub-dialog to the page before: its entry stays.
        {2, "(1, -1)", {"setTaskState(B2, B2 ahead, 0)"}},
        {1, "(0, 2)", {"setTaskState(A3, doing A3, 1)"}},
        // Not so many pages before: nothing changes.
        {2, "(0, 2)", {}},
        {1,
         "(0, 0)",
         {"setTaskState(A3, A3 ahead, 0)", "setTaskState(A2, A2 ahead, 0)", "setTaskState(A1, doing A1, 1)"}},
    };
    for (const Step& step : steps) {
        s.ui.clear();
        s.manager.back(step.back);
        EXPECT_EQ(s.where(), step.where) << step.back;
        // Hidden sub-dialogs have their entries reset too when they are passed, as B3 and A2 show,
        // although they were not entered.
        EXPECT_EQ(s.ui.callsOf("setTaskState"), step.taskCalls) << step.where;
    }
    EXPECT_TRUE(s.log.has("ERROR: Bad dialog back shifting. Current dialog: 0, current subdialog: 2")) << s.log.text();

    // Back over several dialogs at once: every sub-dialog stepped back from.
    toTheEnd();
    s.ui.clear();
    // The four pages are B2, B1, Middle and A3. No "doing" call appears for B2 or B1, so their
    // task entries are not made current on the way.
    s.manager.back(4);
    EXPECT_EQ(s.where(), "(0, 2)");
    EXPECT_EQ(s.ui.callsOf("setTaskState"),
              (std::vector<std::string>{"setTaskState(B3, B3 ahead, 0)", "setTaskState(B2, B2 ahead, 0)",
                                        "setTaskState(A3, doing A3, 1)"}));
    // B1 was the first sub-dialog of its dialog, and stepping out of it to the page before keeps
    // its entry as it was: finished.
    EXPECT_EQ(s.installer.getTask(2, 0)->state, TaskFinished);
    EXPECT_EQ(s.installer.getTask(2, 1)->state, TaskNotStarted);
}

TEST(DialogFlow, BusyPagesSetTheBusyStateAndRunTheirBusyTriggers)
{
    FlowScript s(page("A") +
                 "<Waiting Special='Busy'><Trigger EvaluateOn='DlgEval' Variable='TRACE' Value='[TRACE]busy'/>"
                 "</Waiting>" +
                 "<CleanupDetails Special='Busy'/>");
    s.manager.setFirstDialog();
    s.ui.clear();
    s.manager.next(1);
    // Waiting has no work that would end, so the page stays busy after next has returned.
    EXPECT_EQ(s.installer.getInstallerState(), StateBusy);
    EXPECT_EQ(s.trace(), "+A-Abusy");
    EXPECT_EQ(s.ui.callsOf("updateNavigation"), (std::vector<std::string>{"updateNavigation(1, -1)"}));
    EXPECT_EQ(s.ui.callsOf("enableControls"), (std::vector<std::string>{"enableControls(1, -1, 1)"}));

    // A Busy step page returns to idle after its step; the controls are
    // enabled once.
    s.ui.clear();
    // next itself goes on although the state is still busy. The refusal tested in
    // NoShiftWhileThePagesWorkRuns belongs to shift.
    s.manager.next(1);
    EXPECT_EQ(s.installer.getInstallerState(), StateIdle);
    EXPECT_EQ(s.ui.callsOf("enableControls"), (std::vector<std::string>{"enableControls(2, -1, 1)"}));
    // Two updates, where Waiting had one: this page also comes back to idle, and the buttons have
    // to follow that change.
    EXPECT_EQ(s.ui.callsOf("updateNavigation"),
              (std::vector<std::string>{"updateNavigation(2, -1)", "updateNavigation(2, -1)"}));
}

// Of the five sub-dialogs, four use the main progress and one of these is hidden, which gives a
// count of 3. Plain begins no step, and the count is announced once, before the first step begins.
TEST(DialogFlow, MainProgressStepsAreCountedOnceAndBegunOnEachPage)
{
    FlowScript s("<Setup Special='HasSubDialogs'><SubDialogs>" + page("One", "UseMainProgress='1'") +
                 page("Two", "UseMainProgress='1'") + page("Hidden", std::string("UseMainProgress='1' ") + Hidden) +
                 page("Four", "UseMainProgress='1'") + page("Plain") + "</SubDialogs></Setup>");
    s.set("SHOW", "no");
    s.manager.setFirstDialog();
    // The three steps lead to sub-dialogs 1, 3 and 4.
    s.manager.next(3);
    EXPECT_EQ(s.where(), "(0, 4)");
    EXPECT_EQ(s.ui.steps(), (std::vector<std::string>{"setStepCount(3)", "beginStep()", "beginStep()", "beginStep()"}));
}

// Retain holds names separated by semicolons. The controls outlive their own page's work, so
// leaving the page has to remove each of them, here in the order listed.
TEST(DialogFlow, RetainedControlsOfTheLeftPageAreRemoved)
{
    FlowScript s("<Setup Special='HasSubDialogs'><SubDialogs><One Retain='Log;Bar'/><Two/></SubDialogs></Setup>");
    s.manager.setFirstDialog();
    s.ui.clear();
    s.manager.next(1);
    EXPECT_EQ(s.ui.callsOf("removeControl"), (std::vector<std::string>{"removeControl(Log)", "removeControl(Bar)"}));
}
