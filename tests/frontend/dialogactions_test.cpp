// Button action lists, the UI action words of triggers, the dialog flow's
// hooks into the engine's triggers, and the task-list states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/frontend/FlowTestSupport.h"

namespace {

// A front end whose exit-confirmation switches fail.
class RefusingUI : public FlowUI {
public:
    // Changed between calls by a test below: an empty text checks what the log shows when an error
    // has no message.
    const char* message = "no dialog";
    ErrorChain* setExitConfirmationDialog(ErrorChain* error) override
    {
        return ErrorChain::make(error, "RefusingUI", -1, "%s", message);
    }
    ErrorChain* returnFromExitConfirmation(ErrorChain* error) override
    {
        return ErrorChain::make(error, "RefusingUI", -1, "%s", message);
    }
};

}  // namespace

TEST(ButtonActions, EntriesRunInOrderAndCancelEndsTheList)
{
    struct Case {
        const char* actions;
        int32_t answer;  // to the cancel question
        const char* a;   // the value of A afterwards
        int32_t exitRequested;
        std::vector<std::string> frontEnd;  // the front end's calls
        std::vector<std::string> platform;  // openHelp and runProgram
    };
    // Entries are separated by semicolons, their words ignore case, and empty or malformed ones
    // are skipped: [A]'2';[]'9';[A]' leaves A at 2. Cancel ends the list whatever the answer, so A
    // stays 0 after it, while ExitConfirmed asks nothing, requests the exit and lets the following
    // entries run.
    const std::vector<Case> cases = {
        {"Cancel;[A]'1'", 0, "0", 0, {"confirmCancel()"}, {}},
        {"Cancel;[A]'1'", 1, "0", 1, {"confirmCancel()"}, {}},
        {"ExitConfirmed;[A]'1'", 1, "1", 1, {}, {}},
        {";;Help;;", 1, "0", 0, {}, {"openHelp()"}},
        {"iconize;HELP", 1, "0", 0, {"windowAction(3)"}, {"openHelp()"}},
        {"[A]'2';[]'9';[A]'", 1, "2", 0, {}, {}},
        {"[A]'2';cancel;help", 1, "2", 1, {"confirmCancel()"}, {}},
        {"URL:https://example.test/help",
         1,
         "0",
         0,
         {},
         {"runProgram(https://example.test/help, <null>, 1, <null>, 100)"}},
        {"URL:mailto:help@example.test",
         1,
         "0",
         0,
         {},
         {"runProgram(mailto:help@example.test, <null>, 1, <null>, 100)"}},
        // Only web and mail addresses: the system's open would run a path.
        {"URL:C:\\Windows\\notepad.exe;URL:file:///c:/x.bat", 1, "0", 0, {}, {}},
        {"", 1, "0", 0, {}, {}},
    };
    for (const Case& c : cases) {
        FlowScript s(page("Welcome"));
        s.manager.setFirstDialog();
        s.set("A", "0");
        // Drops whatever calls the first page caused, so that only those of the button actions are
        // compared.
        s.ui.clear();
        s.ui.answer(c.answer);
        s.manager.executeButtonActions(c.actions);
        std::vector<std::string> platform;
        for (const std::string& call : s.installer.calls()) {
            // rfind with position 0 can match only at the start, so this is a prefix test. Other
            // calls the installer may have recorded are left out of the comparison.
            if (call.rfind("openHelp", 0) == 0 || call.rfind("runProgram", 0) == 0) platform.push_back(call);
        }
        EXPECT_EQ(s.ui.calls(), c.frontEnd) << c.actions;
        EXPECT_EQ(platform, c.platform) << c.actions;
        EXPECT_EQ(s.value("A"), c.a) << c.actions;
        EXPECT_EQ(s.manager.isExitRequested(), c.exitRequested) << c.actions;
    }
    FlowScript s(page("Welcome"));
    // A null list is accepted, here even before a first page has been set.
    s.manager.executeButtonActions(nullptr);
    EXPECT_TRUE(s.ui.calls().empty());
}

TEST(ButtonActions, TheWayOutThroughTheExitConfirmationIsRefusedAsACancelWhileTheInstallerWorks)
{
    // While the state is special operation or busy, ExitConfirmed and ConfirmExit turn into a
    // refused cancel: confirmCancel is called, no exit is requested and the list ends there.
    // Entries before them have already run, so [A]'2';confirmexit;[A]'1' leaves A at 2. In the
    // other three states listed the words act normally, and ConfirmExit alone requests no exit.
    struct Case {
        int32_t state;
        const char* actions;
        const char* a;  // the value of A afterwards
        int32_t exitRequested;
        std::vector<std::string> frontEnd;
    };
    // The front end would agree to a cancel: the refusal does not depend
    // on its answer.
    const std::vector<Case> cases = {
        {StateSpecialOperation, "ExitConfirmed;[A]'1'", "0", 0, {"confirmCancel()"}},
        {StateSpecialOperation, "[A]'2';confirmexit;[A]'1'", "2", 0, {"confirmCancel()"}},
        {StateBusy, "ExitConfirmed;[A]'1'", "0", 0, {"confirmCancel()"}},
        {StateBusy, "ConfirmExit", "0", 0, {"confirmCancel()"}},
        {StateIdle, "ExitConfirmed;[A]'1'", "1", 1, {}},
        {StateBlocked, "ExitConfirmed", "0", 1, {}},
        {StateInvalidInput, "ConfirmExit;[A]'1'", "1", 0, {}},
    };
    for (const Case& c : cases) {
        FlowScript s(page("Welcome"));
        s.manager.setFirstDialog();
        s.set("A", "0");
        s.installer.setInstallerState(c.state);
        s.ui.clear();
        s.ui.answer(1);
        s.manager.executeButtonActions(c.actions);
        EXPECT_EQ(s.ui.calls(), c.frontEnd) << c.state << " " << c.actions;
        EXPECT_EQ(s.value("A"), c.a) << c.state << " " << c.actions;
        EXPECT_EQ(s.manager.isExitRequested(), c.exitRequested) << c.state << " " << c.actions;
    }
}

TEST(ButtonActions, RunAndUrlPrefixesIgnoreCaseAndWarnWithoutTheirText)
{
    FlowScript s(page("Welcome"), "<Extras><RunProgram>C:\\Tools\\extra.exe</RunProgram></Extras>");
    s.manager.setFirstDialog();
    // Four entries: Extras names the element whose program is run, the two bare prefixes give one
    // warning each and do not stop the list, and the last opens a URL. That makes two runProgram
    // calls.
    s.manager.executeButtonActions("run:Extras;Run:;url:;URL:https://example.test");
    EXPECT_TRUE(s.log.has("Running Files for installation tag: <Extras>")) << s.log.text();
    EXPECT_TRUE(s.log.has("WARNING: Empty action tag in a button!"));
    EXPECT_TRUE(s.log.has("WARNING: Empty URL in a button"));
    EXPECT_EQ(s.installer.callsOf("runProgram").size(), 2u);

    // A non-zero result of runProgram counts as a failed opening, and the number goes into the
    // message as the exit code.
    s.installer.results["runProgram"] = 5;
    s.manager.executeButtonActions("URL:https://example.test/x");
    EXPECT_TRUE(s.log.has("ERROR: Failed opening URL: https://example.test/x (error: Created process exit code: 5)"))
        << s.log.text();
}

TEST(ButtonActions, EvalTriggersRunsTheButtonTriggersOfTheCurrentPage)
{
    // The trigger appends to TRACE, so the text counts its runs: none when the page is shown, then
    // one for each EvalTriggers entry.
    FlowScript s("<Welcome><Trigger EvaluateOn='Button' Variable='TRACE' Value='[TRACE]pressed'/></Welcome>");
    s.manager.setFirstDialog();
    EXPECT_EQ(s.trace(), "");
    s.manager.executeButtonActions("EvalTriggers;evaltriggers");
    EXPECT_EQ(s.trace(), "pressedpressed");
}

TEST(ButtonActions, FailedExitConfirmationSwitchesAreLogged)
{
    FlowScript s(page("Welcome"));
    RefusingUI ui;
    // A second manager shares the script's installer and log but uses the refusing front end, so
    // its errors appear in s.log.
    DialogManager manager(&s.installer, &ui, &s.log);
    // Both errors come from a single list, so a failed switch does not keep the following entry
    // from running.
    manager.executeButtonActions("ConfirmExit;ReturnFromExit");
    EXPECT_TRUE(s.log.has("ERROR: Failed opening exit confirmation dialog: no dialog"));
    EXPECT_TRUE(s.log.has("ERROR: Failed to return from exit confirmation dialog: no dialog"));
    ui.message = "";
    manager.executeButtonActions("confirmexit");
    EXPECT_TRUE(s.log.has("ERROR: Failed opening exit confirmation dialog: <unknown>"));

    // The default front end switches without an error.
    const size_t before = s.log.all().size();
    s.manager.executeButtonActions("ConfirmExit;ReturnFromExit;AbortMtlDownload");
    EXPECT_EQ(s.log.all().size(), before);
}

TEST(UiActions, WordsIgnoreCaseAndUnknownOnesAreWarnings)
{
    struct Case {
        const char* word;
        const char* call;     // null: none
        const char* warning;  // null: none
    };
    // The word is matched without regard to case, and an unknown one is logged as data: %s%n must
    // appear unchanged instead of being read as a format. A null word gets the same warning as an
    // empty one. Update refers to page 0 with sub-page -1, meaning none.
    for (const Case& c : {Case{"show", "windowAction(1)", nullptr}, Case{"HIDE", "windowAction(2)", nullptr},
                          Case{"Iconize", "windowAction(3)", nullptr}, Case{"maximize", "windowAction(4)", nullptr},
                          Case{"Update", "updatePage(0, -1, 31, 1)", nullptr},
                          Case{"", nullptr, "WARNING: Attempting UI Action with no action specified"},
                          Case{nullptr, nullptr, "WARNING: Attempting UI Action with no action specified"},
                          Case{"%s%n", nullptr, "WARNING: Unrecognized UI Action: %s%n"}}) {
        FlowScript s(page("Welcome"));
        s.manager.setFirstDialog();
        s.ui.clear();
        s.manager.executeUIAction(c.word);
        EXPECT_EQ(s.ui.calls(), c.call != nullptr ? std::vector<std::string>{c.call} : std::vector<std::string>{})
            << (c.word != nullptr ? c.word : "<null>");
        if (c.warning != nullptr) {
            EXPECT_TRUE(s.log.has(c.warning)) << s.log.text();
        }
    }
}

TEST(DialogFlowHooks, TriggersSeeThePositionAndRunUiActions)
{
    FlowScript s(page("Welcome") +
                 "<Second><Trigger EvaluateOn='Start' Type='UI' Value='hide'/>"
                 "<Trigger EvaluateOn='Start' Type='DebugExpression' Value='[TRACE]here'/></Second>");
    s.manager.setFirstDialog();
    s.ui.clear();
    s.manager.next(1);
    EXPECT_EQ(s.ui.callsOf("windowAction"), (std::vector<std::string>{"windowAction(2)"}));
    // The pair (1, -1) is the second page without a sub-page, so the position has moved before its
    // Start triggers run. +Welcome-Welcome was already in TRACE, which places the triggers of the
    // page being left first.
    EXPECT_TRUE(s.log.has("DEBUG: Dlg (1, -1) trigger expanded value: +Welcome-Welcomehere")) << s.log.text();
}

TEST(TaskStates, ADisabledEntryIsShownInactiveButKeepsItsStoredState)
{
    // Only Optional has an EnableCondition, so it is the entry whose display can differ from its
    // stored state.
    FlowScript s("<Setup Special='HasSubDialogs'><TaskList><First CurrentLabel='first'/>"
                 "<Optional CurrentLabel='opt now' FinishLabel='opt done' UnreachedLabel='opt later'"
                 " EnableCondition=\"'[OPT]' == 'yes'\"/>"
                 "<Always CurrentLabel='always' UnreachedLabel='always later'/></TaskList>"
                 "<SubDialogs><First/><Optional/><Always/></SubDialogs></Setup>");
    s.set("OPT", "no");
    s.manager.setFirstDialog();
    const DialogManager::Position here{0, 0};

    s.ui.clear();
    s.manager.setTaskState(here, 1, TaskNotStarted);
    // Shown as 4, inactive, with the unreached label, although the call asked for not started.
    EXPECT_EQ(s.ui.calls(), (std::vector<std::string>{"setTaskState(Optional, opt later, 4)"}));
    EXPECT_EQ(s.installer.getTask(0, 1)->state, TaskNotStarted);

    // The condition holds again: a refresh shows it as not started; entries
    // without a condition are left alone.
    s.set("OPT", "yes");
    s.ui.clear();
    s.manager.refreshTaskStates();
    EXPECT_EQ(s.ui.calls(), (std::vector<std::string>{"setTaskState(Optional, opt later, 0)"}));

    // Inactive is shown, never stored; a refresh restores the stored state.
    s.manager.setTaskState(here, 1, TaskFinished);
    s.ui.clear();
    // Asking for inactive sends 4 to the front end but leaves the stored finished state, so the
    // refresh shows 2 and the finish label while the condition holds.
    s.manager.setTaskState(here, 1, TaskInactive);
    EXPECT_EQ(s.installer.getTask(0, 1)->state, TaskFinished);
    s.manager.refreshTaskStates();
    EXPECT_EQ(
        s.ui.calls(),
        (std::vector<std::string>{"setTaskState(Optional, opt later, 4)", "setTaskState(Optional, opt done, 2)"}));
    s.set("OPT", "no");
    s.ui.clear();
    // The condition fails again, so even a finished entry is shown inactive with its unreached
    // label.
    s.manager.refreshTaskStates();
    EXPECT_EQ(s.ui.calls(), (std::vector<std::string>{"setTaskState(Optional, opt later, 4)"}));
}

TEST(TaskStates, TextsFallBackToTheCurrentLabelAndBadIndexesDoNothing)
{
    FlowScript s("<Setup Special='HasSubDialogs'><TaskList><Bare CurrentLabel='bare'/></TaskList>"
                 "<SubDialogs><Bare/></SubDialogs></Setup>" +
                 page("Other"));
    s.manager.setFirstDialog();
    s.ui.clear();
    // Bare has only a current label, so each of the five states is shown with the text bare.
    for (int32_t state : {0, 1, 2, 3, 4}) s.manager.setTaskState(DialogManager::Position{0, 0}, 0, state);
    EXPECT_EQ(s.ui.calls(),
              (std::vector<std::string>{"setTaskState(Bare, bare, 0)", "setTaskState(Bare, bare, 1)",
                                        "setTaskState(Bare, bare, 2)", "setTaskState(Bare, bare, 3)",
                                        "setTaskState(Bare, bare, 4)"}));
    s.ui.clear();
    // The list of page 0 has one entry, so 1 and -1 miss it. Page 1 exists but has no task list,
    // page 2 is past the end and -1 is before the first. None of these calls may reach the front
    // end.
    s.manager.setTaskState(DialogManager::Position{0, 0}, 1, 0);
    s.manager.setTaskState(DialogManager::Position{0, 0}, -1, 0);
    s.manager.setTaskState(DialogManager::Position{1, -1}, 0, 0);
    s.manager.setTaskState(DialogManager::Position{2, -1}, 0, 0);
    s.manager.setTaskState(DialogManager::Position{-1, -1}, 0, 0);
    EXPECT_TRUE(s.ui.calls().empty());
}
