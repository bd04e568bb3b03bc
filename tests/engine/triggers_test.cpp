// The trigger executor: which triggers a moment runs, and what each type
// does to the variables, the sections of programs, the front end's dialog
// manager, the payload and the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Installer.h"
#include "foundation/PathText.h"
#include "tests/engine/ActionTestSupport.h"

using namespace ArchiveBuilder;

namespace {

// An installer whose script holds the dialogs given; page(0) is the first.
struct TriggerScript : ActionScript {
    // Lets a test write triggers as script XML, fire them for chosen moments and look at what
    // changed. The constructor wraps the dialogs into a script, prepares the predefined variables
    // and parses the dialogs; run then executes the first page's triggers for a mask, with or
    // without a front end, and the test reads the variables, the log, the recorded program runs or
    // the fake dialog manager. Two tests build a TriggerRecord by hand instead and pass their own
    // list to executeTriggers. State carries over between the runs of one script, so the order of
    // the run calls matters.
    explicit TriggerScript(const std::string& dialogs, const std::string& more = "", std::vector<Entry> files = {})
        : ActionScript("<Dialogs>" + dialogs + "</Dialogs>" + more, std::move(files))
    {
        ErrorChain error;
        // The predefined variables answer through the installer.
        EXPECT_TRUE(installer.vars().init(&error, "HostInstallation", &installer, &log)->isEmpty());
        // EXPECT, because googletest's ASSERT macros cannot be used in a constructor. A script
        // that does not parse is reported here and the test goes on with whatever was read.
        EXPECT_TRUE(installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
    const GrowableArray<TriggerRecord>& triggers(int32_t dialog = 0)
    {
        const DialogRecord* record = installer.getDialog(dialog, -1);
        EXPECT_NE(record, nullptr);
        // Static because a reference is returned: it must outlive the call. A missing dialog then
        // gives an empty list after the failed expectation, not a null dereference.
        static GrowableArray<TriggerRecord> none;
        return record != nullptr ? record->triggers : none;
    }
    int32_t run(int32_t mask, InstallerUI* front = nullptr)
    {
        return installer.executeTriggers(mask, triggers(), front);
    }
};

// A dialog manager as the dialog flow would have it: a position and the UI
// action words it was asked to perform.
struct FakeDialogManager {
    // 3 and 1 differ from the -1 that the engine logs for an unknown position, so a log line shows
    // whether the hooks were asked.
    int32_t dialog = 3;
    int32_t subDialog = 1;
    std::vector<std::string> actions;
};

// Undoes the cast made when the fake was handed to the front end. This holds only while nobody
// uses the pointer as a real DialogManager; the hooks below cast it back before they touch it.
FakeDialogManager* fake(DialogManager* manager)
{
    return reinterpret_cast<FakeDialogManager*>(manager);
}

// Initialised by position: the first function reports the dialog and sub-dialog, the second takes
// the action word.
const Installer::DialogFlowHooks FakeHooks = {
    [](DialogManager* manager, int32_t* dialog, int32_t* subDialog) {
        *dialog = fake(manager)->dialog;
        *subDialog = fake(manager)->subDialog;
    },
    [](DialogManager* manager, const char* action) { fake(manager)->actions.push_back(action); }};

}  // namespace

TEST(Triggers, TheMaskAndTheConditionChooseWhichTriggersRunInListOrder)
{
    // BOTH appends an x to itself, so its length counts how often it ran: "" becomes "x" at Start
    // and "xx" at End. The other variables are each set by a single moment.
    TriggerScript s("<Page>"
                    "<Trigger EvaluateOn='Start;End' Variable='BOTH' Value='[BOTH]x'/>"
                    "<Trigger EvaluateOn='Dynamic' Variable='DYN' Value='d'/>"
                    "<Trigger EvaluateOn='Button' Variable='STEP' Value='one'/>"
                    // Sees what the trigger before it set.
                    "<Trigger EvaluateOn='Button' Variable='SEEN' Value='yes' Condition=\"'[STEP]' == 'one'\"/>"
                    "<Trigger EvaluateOn='Button' Variable='NEVER' Value='no' Condition=\"'[STEP]' == 'two'\"/>"
                    // A faulty condition holds.
                    "<Trigger EvaluateOn='DlgEval' Variable='FAULTY' Value='ran' Condition=\"'a' ==\"/>"
                    "</Page>");
    // Defined as empty first, because an undefined [BOTH] would be written back as text in front
    // of the x.
    s.set("BOTH", "");
    EXPECT_EQ(s.run(EvaluateOnStart), EvaluateOnStart);
    EXPECT_EQ(s.value("BOTH"), "x");
    EXPECT_EQ(s.value("DYN"), "");
    s.run(EvaluateOnEnd);
    EXPECT_EQ(s.value("BOTH"), "xx");

    // List order matters here: STEP is set before the condition of SEEN is evaluated in the same
    // run. If the conditions were all evaluated up front, SEEN would stay empty.
    s.run(EvaluateOnButton);
    EXPECT_EQ(s.value("STEP"), "one");
    EXPECT_EQ(s.value("SEEN"), "yes");
    EXPECT_EQ(s.value("NEVER"), "");
    EXPECT_EQ(s.value("DYN"), "");
    s.run(EvaluateOnDlgEval);
    EXPECT_EQ(s.value("FAULTY"), "ran");
    s.run(EvaluateOnDynamic);
    EXPECT_EQ(s.value("DYN"), "d");
}

TEST(Triggers, VariableTriggersChangeResetAndRecalculate)
{
    TriggerScript s("<Page>"
                    "<Trigger EvaluateOn='Start' Variable='GREETING' Value='hello [WHO] and [NOBODY]'/>"
                    "<Trigger EvaluateOn='End' Type='VarReset' Variable='RESET'/>"
                    "<Trigger EvaluateOn='End' Type='varreset' Variable='GHOST'/>"
                    "<Trigger EvaluateOn='Button' Type='VarRecalculation' Variable='FULL'/>"
                    "</Page>");
    s.set("WHO", "world");
    EXPECT_EQ(s.run(EvaluateOnStart), EvaluateOnStart);
    // An undefined reference is written back.
    EXPECT_EQ(s.value("GREETING"), "hello world and [NOBODY]");

    s.installer.vars().setVariable("BASE", "C:\\Apps", nullptr, VariableVerbatim, nullptr);
    // The variable has a current value, a composed value and a default. The reset takes the
    // composed one, expanded to C:\Apps\data, so the default must not show up; the FileCheck test
    // covers a variable with a default alone.
    s.installer.vars().setVariable("RESET", "typed", "$BASE\\data", 0, "unused");
    s.run(EvaluateOnEnd);
    EXPECT_EQ(s.value("RESET"), "C:\\Apps\\data");
    EXPECT_TRUE(s.log.has("WARNING: Trying to reset non-existent variable: GHOST")) << s.log.text();

    // Every composed variable except the trigger's own is recalculated.
    s.installer.vars().setRecomputeEnabled(false);
    s.installer.vars().setVariable("FULL", "old", "$BASE\\full", VariableRecalculate, nullptr);
    s.installer.vars().setVariable("OTHER", "old", "$BASE\\other", VariableRecalculate, nullptr);
    s.installer.vars().setRecomputeEnabled(true);
    s.run(EvaluateOnButton);
    // The trigger names FULL, which therefore keeps its value, while OTHER is composed anew from
    // BASE.
    EXPECT_EQ(s.value("FULL"), "old");
    EXPECT_EQ(s.value("OTHER"), "C:\\Apps\\other");
}

TEST(Triggers, StringReplaceReplacesDeletesOrOnlyWarns)
{
    // In the first case "abcabab" splits into ab, c, ab, ab and becomes XcXX. In the second, each
    // a of "aba" becomes aa, which gives aabaa; searching the inserted text again would find a new
    // a each time. A null message means that the log is not checked.
    struct Case {
        const char* trigger;
        const char* before;
        const char* after;
        const char* message;
    } cases[] = {
        {"<Trigger EvaluateOn='Start' Type='StringReplace' Variable='V' Value='ab'>X</Trigger>", "abcabab", "XcXX",
         nullptr},
        // The replacement is not searched again.
        {"<Trigger EvaluateOn='Start' Type='StringReplace' Variable='V' Value='a'>aa</Trigger>", "aba", "aabaa",
         nullptr},
        // No element text: every occurrence goes.
        {"<Trigger EvaluateOn='Start' Type='StringReplace' Variable='V' Value='-'/>", "a-b-c", "abc", nullptr},
        {"<Trigger EvaluateOn='Start' Type='StringReplace' Variable='V' Value=''>X</Trigger>", "abc", "abc",
         "ERROR: Empty source string is invalid for StringReplace triggers! (Variable V)"},
        {"<Trigger EvaluateOn='Start' Type='StringReplace' Variable='INSTALLER_STATE' Value='0'>X</Trigger>", "abc",
         "abc", "WARNING: Unknown or predefined variable used for StringReplace trigger: INSTALLER_STATE"},
        {"<Trigger EvaluateOn='Start' Type='StringReplace' Variable='UNKNOWN' Value='a'>X</Trigger>", "abc", "abc",
         "WARNING: Unknown or predefined variable used for StringReplace trigger: UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        TriggerScript s(std::string("<Page>") + c.trigger + "</Page>");
        // V is set in every case, also where the trigger names another variable, so those cases
        // show that V is left alone.
        s.set("V", c.before);
        s.run(EvaluateOnStart);
        EXPECT_EQ(s.value("V"), c.after);
        if (c.message != nullptr) {
            EXPECT_TRUE(s.log.has(c.message)) << s.log.text();
        }
        // The trigger for INSTALLER_STATE looks for 0, which is just what the variable reads as,
        // so a replacement would have shown as X.
        EXPECT_EQ(s.value("INSTALLER_STATE"), "0");
        EXPECT_EQ(s.value("UNKNOWN"), "");
    }
}

TEST(Triggers, FileCheckTakesTheCorrectedPathOrFallsBackToTheDefault)
{
    TriggerScript s("<Page>"
                    "<Trigger EvaluateOn='Start' Type='FileCheck' Variable='FOUND' Value='[SCRATCH]/sub//found.txt'/>"
                    "<Trigger EvaluateOn='End' Type='FileCheck' Variable='FOUND' Value='[SCRATCH]/missing.txt'/>"
                    "<Trigger EvaluateOn='End' Type='FileCheck' Variable='NOSUCH' Value='[SCRATCH]/missing.txt'/>"
                    "</Page>");
    s.folder.write("sub/found.txt", "here");
    // No composed value this time, only a default, so the fallback below has to come from that
    // default.
    s.installer.vars().setVariable("FOUND", "typed", nullptr, 0, "fallback");
    s.run(EvaluateOnStart);
    std::string expected = s.folder.path() + "/sub//found.txt";
    // toBackslashes changes a zero-terminated buffer in place, hence the copy. Using the helper
    // makes the expectation follow the same separator rule, with the doubled separator of the
    // trigger's value as input.
    std::vector<char> corrected(expected.begin(), expected.end());
    corrected.push_back(0);
    toBackslashes(corrected.data());
    EXPECT_EQ(s.value("FOUND"), std::string(corrected.data()));

    // FOUND holds the path from the first run by now. The missing file replaces it with the
    // default and does not leave the old path standing, which would point to another file.
    s.run(EvaluateOnEnd);
    EXPECT_EQ(s.value("FOUND"), "fallback");
    // A variable that does not exist is not created by the failed check; the log gets the same
    // warning as for VarReset.
    EXPECT_EQ(s.value("NOSUCH"), "");
    EXPECT_TRUE(s.log.has("WARNING: Trying to reset non-existent variable: NOSUCH")) << s.log.text();
}

TEST(Triggers, RunActionsRunsTheSectionWithTheFrontEnd)
{
    TriggerScript s("<Page><Trigger EvaluateOn='Button' Type='RunActions' Value='AfterPage'/></Page>",
                    "<AfterPage><RunProgram Arguments='-x'>C:\\Tools\\tool.exe</RunProgram></AfterPage>"
                    "<Other><RunProgram>C:\\Tools\\other.exe</RunProgram></Other>");
    // The trigger is bound to Button, so the Start moment must not run any program.
    s.run(EvaluateOnStart);
    EXPECT_TRUE(s.installer.runs.empty());
    s.run(EvaluateOnButton, &s.ui);
    // Exactly one run also shows that the section Other, which no trigger names, was left out. The
    // assertion stops the test before an empty list is indexed.
    ASSERT_EQ(s.installer.runs.size(), 1u);
    EXPECT_NE(s.installer.runs[0].program.find("tool.exe"), std::string::npos) << s.installer.runs[0].program;
    EXPECT_EQ(s.installer.runs[0].arguments, "-x");
}

TEST(Triggers, UiAndDebugTriggersReachTheDialogManager)
{
    TriggerScript s("<Page>"
                    "<Trigger EvaluateOn='Start' Type='UI' Value='hide'/>"
                    "<Trigger EvaluateOn='Start' Type='DebugExpression' Value='dir=[WHO]'/>"
                    "<Trigger EvaluateOn='Start' Type='DebugExpression' Value=''/>"
                    "</Page>");
    s.set("WHO", "C:\\x");
    FakeDialogManager manager;
    // The front end carries the manager, and the engine reaches it through the hooks. The runs
    // below add one part at a time: no front end, a front end without hooks, then both.
    s.ui.setDialogManager(reinterpret_cast<DialogManager*>(&manager));

    // Without a front end (DefValues): no UI action, no debug line.
    s.run(EvaluateOnStart);
    EXPECT_FALSE(s.log.has("DEBUG: Dlg"));
    EXPECT_FALSE(s.log.has("Empty debug trigger"));

    // Without the dialog flow's hooks the position is unknown.
    s.run(EvaluateOnStart, &s.ui);
    EXPECT_TRUE(manager.actions.empty());
    EXPECT_TRUE(s.log.has("DEBUG: Dlg (-1, -1) trigger expanded value: dir=C:\\x")) << s.log.text();

    s.installer.setDialogFlowHooks(FakeHooks);
    s.run(EvaluateOnStart, &s.ui);
    EXPECT_EQ(manager.actions, std::vector<std::string>{"hide"});
    EXPECT_TRUE(s.log.has("DEBUG: Dlg (3, 1) trigger expanded value: dir=C:\\x")) << s.log.text();
    EXPECT_TRUE(s.log.has("WARNING: Empty debug trigger in dialog (3, 1)")) << s.log.text();
    // The engine never moves the window itself.
    EXPECT_TRUE(s.ui.callsOf("windowAction").empty());

    // A front end without a dialog manager.
    RecordingUI bare;
    s.run(EvaluateOnStart, &bare);
    // Still the one action from the run before: the hooks are set, but this front end has no
    // manager to pass to them.
    EXPECT_EQ(manager.actions.size(), 1u);
    EXPECT_TRUE(s.log.has("DEBUG: Dlg (-1, -1)"));
}

TEST(Triggers, FreeMemoryMakesLaterUnpacksFailInsteadOfGivingNothing)
{
    TriggerScript s("<Page><Trigger EvaluateOn='End' Type='FreeMemory'/></Page>"
                    "<FileSet Name='Main'><FN Dest='[SCRATCH]'>data.txt</FN></FileSet>",
                    "", {fileEntry("data.txt", "payload bytes")});
    ASSERT_EQ(s.installer.parseFileSets(), 0);
    AliasData data;
    ErrorChain error;
    // Unpacked once before the trigger runs, so that the failures below can be put down to
    // FreeMemory and not to a payload that never worked.
    ASSERT_TRUE(s.installer.decompressAlias(&error, "data.txt", &data, nullptr)->isEmpty());
    EXPECT_EQ(std::string(data.data, static_cast<size_t>(data.size)), "payload bytes");

    s.run(EvaluateOnEnd);
    // The file records stay, so an installation still has each file to
    // copy and reports the missing data as an error.
    EXPECT_EQ(s.installer.getFiles().count, 1);
    // Both ways to the data have to report an error. A success with no bytes would let an
    // installation write empty files.
    EXPECT_FALSE(s.installer.decompressAlias(&error, "data.txt", &data, nullptr)->isEmpty());
    EXPECT_FALSE(s.installer.GetAliasData(&error, "data.txt", &data)->isEmpty());
}

TEST(Triggers, DiskSpaceUpdateTellsTheEvaluatorTheValue)
{
    // The only file has 1000 bytes and is wanted only while WANT is 1, so the space required for
    // DEST is either 0 or 1000 and shows which value the evaluator last saw.
    TriggerScript s("<Page/>",
                    "<DiskSpaceInfo><Track>DEST</Track></DiskSpaceInfo>"
                    "<FileSet Name='Main'><FN Dest='[DEST]' Condition=\"'[WANT]' == '1'\">data.txt</FN></FileSet>",
                    {fileEntry("data.txt", std::string(1000, 'd'))});
    s.set("DEST", s.folder.path());
    s.set("WANT", "0");
    ASSERT_EQ(s.installer.parseDiskSpaceInfo(), 0);
    ASSERT_EQ(s.installer.parseFileSets(), 0);
    DiskSpaceEvaluator* evaluator = s.installer.getDiskSpaceEvaluator();
    EXPECT_EQ(evaluator->requiredBytes("DEST"), 0);

    TriggerRecord update;
    // Made by hand with a mask of three moments, Button not among them. The value is the reference
    // [WANT], so each run passes on what the variable holds at that time.
    update.init(EvaluateOnStart | EvaluateOnDynamic | EvaluateOnEnd, TriggerDiskSpaceUpdate, "WANT", "[WANT]", nullptr,
                nullptr, 0);
    GrowableArray<TriggerRecord> list;
    ASSERT_TRUE(list.append(update));
    s.set("WANT", "1");
    s.installer.executeTriggers(EvaluateOnDynamic, list, nullptr);
    EXPECT_EQ(evaluator->requiredBytes("DEST"), 1000);
    s.set("WANT", "0");
    // WANT is 0 again, but Button is not in the trigger's mask, so the evaluator keeps the 1000.
    // Setting the variable alone does not reach it; the End run below does.
    s.installer.executeTriggers(EvaluateOnButton, list, nullptr);
    EXPECT_EQ(evaluator->requiredBytes("DEST"), 1000);
    s.installer.executeTriggers(EvaluateOnEnd, list, nullptr);
    EXPECT_EQ(evaluator->requiredBytes("DEST"), 0);
}

TEST(Triggers, ReadRegistryNeedsItsAttributesAndARootAndPath)
{
    // In order: no key text, no variable, a root without a path, a root followed by just a
    // separator, and a key with an undefined reference. The last is an error here, while a plain
    // variable trigger writes such a reference back as text.
    struct Case {
        const char* trigger;
        const char* message;
    } cases[] = {
        {"<Trigger EvaluateOn='Start' Type='ReadRegistry' Variable='R' Value='Name'/>",
         "WARNING: Missing attributes or data for trigger 'ReadRegistry'"},
        {"<Trigger EvaluateOn='Start' Type='ReadRegistry' Value='Name'>HKEY_CURRENT_USER\\Software</Trigger>",
         "WARNING: Missing attributes or data for trigger 'ReadRegistry'"},
        {"<Trigger EvaluateOn='Start' Type='ReadRegistry' Variable='R' Value='Name'>HKEY_CURRENT_USER</Trigger>",
         "ERROR: Failed to get the registry place and path for the key in trigger"},
        {"<Trigger EvaluateOn='Start' Type='ReadRegistry' Variable='R' Value='Name'>HKEY_CURRENT_USER\\</Trigger>",
         "ERROR: Failed to get the registry place and path for the key in trigger"},
        {"<Trigger EvaluateOn='Start' Type='ReadRegistry' Variable='R' Value='Name'>[NOKEY]\\x</Trigger>",
         "ERROR: Evaluating registry key path in trigger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        TriggerScript s(std::string("<Page>") + c.trigger + "</Page>");
        // A value from before, so that a failed read which emptied R would be noticed.
        s.set("R", "kept");
        s.run(EvaluateOnStart);
        EXPECT_TRUE(s.log.has(c.message)) << s.log.text();
        EXPECT_EQ(s.value("R"), "kept");
    }
}

TEST(Triggers, AnUnknownTypeCodeIsLogged)
{
    TriggerScript s("<Page/>");
    TriggerRecord odd;
    odd.init(EvaluateOnStart, TriggerType(42), "V", "x", nullptr, nullptr, 0);
    GrowableArray<TriggerRecord> list;
    ASSERT_TRUE(list.append(odd));
    // The mask comes back whole although the trigger's type is unknown: an odd record is logged
    // and does not fail the run.
    EXPECT_EQ(s.installer.executeTriggers(0xFF, list, nullptr), 0xFF);
    EXPECT_TRUE(s.log.has("WARNING: Unrecognized trigger type (42)")) << s.log.text();
}
