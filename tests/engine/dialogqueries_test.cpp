// The queries through which the dialog flow and the front ends read the
// dialog model: bounds of every getter, and the page elements that depend on
// a variable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/DialogModel.h"
#include "engine/Installer.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Reaches the installer's own helper that adds disk-space triggers.
class QueryInstaller : public ScriptedPlatform {
public:
    bool addDiskSpaceTrigger(int32_t dialog, const char* variable)
    {
        // The index is compared with the count first, so a dialog number at or past the end gives
        // false and the model's list isn't read there.
        return dialog < dialogModel.dialogs.count && appendDiskSpaceTrigger(dialogModel.dialogs[dialog], variable);
    }
};

struct QueryScript {
    QueryInstaller installer;
    CapturingLog log;

    // Wraps the given dialogs in a whole script, parses it as XML and then lets the installer
    // build its dialog model from it, so the queries run on parsed data rather than hand-filled
    // records. The checks are EXPECT because the fatal ASSERT forms can't be used in a
    // constructor; a test therefore goes on after a bad script, with the error text in its output.
    explicit QueryScript(const std::string& dialogsXml)
    {
        installer.setLog(&log, 4);
        std::string xml = "<QuerlGroupInstallation><Dialogs>" + dialogsXml + "</Dialogs></QuerlGroupInstallation>";
        ErrorChain error;
        installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll);
        EXPECT_TRUE(error.isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
        EXPECT_TRUE(installer.parseDialogs(&error)->isEmpty()) << ErrorChain::toString(&error).textOrEmpty();
    }
};

// Dialog 0 with one of each element, dialog 1 empty, dialog 2 with three
// sub-dialogs of which the second has two buttons.
const char* const ThreeDialogs =
    "<First w='300' h='200' BkgColour='010203'><Text/><Field>V</Field><Button x='1' y='1'>B</Button>"
    "<Trigger EvaluateOn='Start' Value='x'/></First>"
    "<Second/>"
    "<Third Special='HasSubDialogs' FgColour='0A0B0C'><SubDialogs><A/><B BkgColour='00FF00'>"
    "<Button x='1' y='1'>One</Button><Button x='1' y='1'>Two</Button></B><C/></SubDialogs></Third>";

// The getters report a missing item in different ways: null, -1, 0 or UnsetColour. Each row turns
// its own sign into a bool, so one loop can probe them all. Dialog 1 states no size, yet its width
// and height must differ from -1, and dialog 2 has no TaskList, yet must give three tasks, as many
// as its sub-dialogs.
TEST(DialogQueries, EveryGetterChecksItsIndexes)
{
    QueryScript s(ThreeDialogs);
    Installer& q = s.installer;
    ASSERT_EQ(q.getDialogCount(), 3);
    EXPECT_EQ(q.getSubDialogCount(2), 3);

    // Each getter over one index range; "dialog itself" marks sub-dialog
    // indexes, for which a negative index means the dialog.
    struct Bound {
        const char* what;
        std::function<bool(int32_t)> present;  // whether the index gives something
        // The first index that must give nothing. A count of 0 skips the loop over present
        // indexes, so index 0 itself is the one expected to be absent, as with the sub-dialogs of
        // dialog 0.
        int32_t count;
        bool negativeIsDialog;
    } bounds[] = {
        {"getDialog", [&](int32_t i) { return q.getDialog(i, -1) != nullptr; }, 3, false},
        {"getDialog sub", [&](int32_t i) { return q.getDialog(2, i) != nullptr; }, 3, true},
        {"getDialogWidth", [&](int32_t i) { return q.getDialogWidth(i) != -1; }, 3, false},
        {"getDialogHeight", [&](int32_t i) { return q.getDialogHeight(i) != -1; }, 3, false},
        {"getTaskCount", [&](int32_t i) { return q.getTaskCount(i) != -1; }, 3, false},
        {"getTask", [&](int32_t i) { return q.getTask(2, i) != nullptr; }, 3, false},
        {"getControl", [&](int32_t i) { return q.getControl(0, i, -1) != nullptr; }, 1, false},
        {"getField", [&](int32_t i) { return q.getField(0, i, -1) != nullptr; }, 1, false},
        {"getButton", [&](int32_t i) { return q.getButton(2, i, 1) != nullptr; }, 2, false},
        {"getButton sub", [&](int32_t i) { return q.getButton(0, 0, i) != nullptr; }, 0, true},
        {"getControlCount sub", [&](int32_t i) { return q.getControlCount(0, i) != 0; }, 0, true},
        {"getFieldCount sub", [&](int32_t i) { return q.getFieldCount(0, i) != 0; }, 0, true},
        {"getDialogColours sub", [&](int32_t i) { return q.getDialogColours(0, i).background != UnsetColour; }, 0,
         true},
    };
    for (const Bound& b : bounds) {
        for (int32_t i = 0; i < b.count; ++i) EXPECT_TRUE(b.present(i)) << b.what << " " << i;
        EXPECT_FALSE(b.present(b.count)) << b.what << " at the count";
        // Uses -2 rather than the usual -1, so that a getter testing for exactly -1 would be
        // caught. For the colours row, -2 must still give the background of dialog 0.
        EXPECT_EQ(b.present(-2), b.negativeIsDialog) << b.what << " negative";
        EXPECT_FALSE(b.present(1000)) << b.what << " far out";
    }
    EXPECT_EQ(q.getButtonCount(2, 1), 2);
    EXPECT_EQ(q.getButton(2, 1, 1)->label, std::string("Two"));
}

TEST(DialogQueries, PagesAndTheirCounts)
{
    QueryScript s(ThreeDialogs);
    Installer& q = s.installer;
    // An index past the sub-dialogs gives null here, whereas getDependentElements falls back to
    // the dialog itself.
    EXPECT_EQ(q.getDialog(2, 5), nullptr);
    ASSERT_NE(q.getDialog(2, -1), nullptr);
    EXPECT_STREQ(q.getDialog(2, -1)->name, "Third");
    EXPECT_STREQ(q.getDialog(2, 2)->name, "C");
    EXPECT_EQ(q.getDialogWidth(0), 300);
    EXPECT_EQ(q.getDialogHeight(0), 200);
    EXPECT_EQ(q.getDialogWidth(3), -1);
    // -1 means there is no such dialog, while dialog 1, which exists without tasks, gives 0. The
    // sub-dialog count makes no such distinction and gives 0 for both.
    EXPECT_EQ(q.getTaskCount(3), -1);
    EXPECT_EQ(q.getSubDialogCount(3), 0);
    EXPECT_EQ(q.getSubDialogCount(-1), 0);
    EXPECT_EQ(q.getTaskCount(1), 0);
    EXPECT_EQ(q.getControlCount(5, -1), 0);
    EXPECT_EQ(q.getFieldCount(0, -1), 1);
    EXPECT_EQ(q.getFieldCount(0, 0), 0);  // the first dialog has no sub-dialogs
    DialogColours sub = q.getDialogColours(2, 1);
    EXPECT_EQ(sub.background, 0xFF00FF00u);
    // The parent dialog sets FgColour, but the sub-dialog doesn't inherit it: a colour it leaves
    // out stays unset.
    EXPECT_EQ(sub.foreground, UnsetColour);
    // The script writes red, green, blue and the stored value holds them in reverse under an
    // opaque top byte, so 0A0B0C becomes FF 0C 0B 0A. The 00FF00 above reads the same both ways
    // and couldn't show the order.
    EXPECT_EQ(q.getDialogColours(2, -1).foreground, 0xFF0C0B0Au);
    DialogColours outside = q.getDialogColours(2, 3);
    EXPECT_EQ(outside.background, UnsetColour);
    EXPECT_EQ(outside.foreground, UnsetColour);
    EXPECT_EQ(q.getExitConfirmationDialog(), nullptr);
}

// The result is a set of element flags joined with OR, telling which kinds of element on the page
// depend on the variable, not which single elements.
TEST(DialogQueries, DependentElementsOfAPage)
{
    QueryScript s("<Main>"
                  "<Field Condition=\"[QR] == 1\">F1</Field>"
                  "<Field ValidationVariable='VALID'>F2</Field>"
                  "<Text Condition=\"[VALID] == 1\"/>"
                  "<Button x='1' y='1' EnableCondition='[Q]'>B</Button>"
                  "<Trigger EvaluateOn='Start' Value='x' Condition='[Q]' UpdateList='Tasks;Buttons'/>"
                  "</Main>"
                  "<Other><Field Enable=\"'[NAME]' != ''\">F</Field><Text Condition='[NAME]'/></Other>"
                  "<Plain><Text/></Plain>");
    Installer& q = s.installer;
    // Q mentioned as part of QR still counts; the trigger adds its UpdateList.
    EXPECT_EQ(q.getDependentElements("Q", 0, -1), ElementFields | ElementButtons | ElementTasks);
    // The control's condition names the validation variable of a field.
    EXPECT_EQ(q.getDependentElements("Z", 0, -1), ElementControls);
    EXPECT_EQ(q.getDependentElements("NAME", 1, -1), ElementFields | ElementControls);
    // The text in the third dialog has no condition, so nothing there depends on NAME, although
    // the second dialog uses it.
    EXPECT_EQ(q.getDependentElements("NAME", 2, -1), 0);
    EXPECT_EQ(q.getDependentElements(nullptr, 0, -1), 0);
    EXPECT_EQ(q.getDependentElements("A", 3, -1), 0);
    // A negative dialog number gives no elements; only a negative sub-dialog index stands for the
    // dialog itself.
    EXPECT_EQ(q.getDependentElements("A", -1, -1), 0);
}

TEST(DialogQueries, SubDialogPagesUseTheParentsTaskList)
{
    QueryScript s("<Setup Special='HasSubDialogs'><TaskList><One EnableCondition='[X]'/><Two/></TaskList>"
                  "<SubDialogs><One/><Two><Field Condition='[X]'>F</Field></Two></SubDialogs></Setup>");
    Installer& q = s.installer;
    // The first sub-dialog has no elements of its own, so this flag can only come from the
    // condition in the parent's TaskList. The second adds its field to the same flag.
    EXPECT_EQ(q.getDependentElements("X", 0, 0), ElementTasks);
    EXPECT_EQ(q.getDependentElements("X", 0, 1), ElementTasks | ElementFields);
    // A sub-dialog index outside the sub-dialogs asks about the dialog itself.
    EXPECT_EQ(q.getDependentElements("X", 0, 9), ElementTasks);
}

TEST(DialogQueries, DiskSpaceTriggersAndComposedVariablesMakeFieldsDependent)
{
    QueryScript s("<Main><Field>FULLPATH</Field></Main><Disk/>");
    VariableManager* variables = s.installer.getVariableManager();
    // Given a template instead of a value, FULLPATH is composed from DIR.
    ASSERT_EQ(variables->setVariable("FULLPATH", nullptr, "$DIR\\app", VariableRecalculate, nullptr), 0);
    // The field names only FULLPATH. The link to DIR is found through that variable's template,
    // which contains "$DIR".
    EXPECT_EQ(s.installer.getDependentElements("DIR", 0, -1), ElementFields);
    EXPECT_EQ(s.installer.getDependentElements("DI", 0, -1), ElementFields);  // "$DI" is in the template
    // The text "app" stands in the template without a dollar sign before it, so it doesn't count
    // as a variable.
    EXPECT_EQ(s.installer.getDependentElements("app", 0, -1), 0);

    // Fatal on failure, because the next line takes the first trigger of this dialog, which has
    // none until this call adds it.
    ASSERT_TRUE(s.installer.addDiskSpaceTrigger(1, "TARGET"));
    const TriggerRecord& trigger = s.installer.getDialog(1, -1)->triggers[0];
    EXPECT_EQ(trigger.type, TriggerDiskSpaceUpdate);
    EXPECT_EQ(trigger.evaluateOn, EvaluateOnStart | EvaluateOnDynamic | EvaluateOnEnd);
    // The helper takes the bare variable name and stores it in brackets, as a reference to be
    // expanded.
    EXPECT_STREQ(trigger.value, "[TARGET]");
    // The dialog has no fields at all, so the flag comes from the trigger alone.
    EXPECT_EQ(s.installer.getDependentElements("TARGET", 1, -1), ElementFields);
    // Conditions match on part of a name, as Q does within QR, but a disk-space trigger needs the
    // whole name.
    EXPECT_EQ(s.installer.getDependentElements("TARGE", 1, -1), 0);  // compared exactly
}

}  // namespace
