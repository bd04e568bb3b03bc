// The dialog model: its records (bounded texts, owned content, deep copies)
// and the reading of dialogs, sub-dialogs, fields, controls, buttons,
// triggers, task lists and control-variable names from a script.
#include <gtest/gtest.h>

#include <string>

#include "engine/DialogModel.h"
#include "engine/Installer.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// An installer over a script given as text.
struct DialogScript {
    ScriptedPlatform installer;
    CapturingLog log;
    ErrorChain error;

    // Parses the text straight into the installer's script, with no payload file involved. The
    // dialogs are not read yet, so a test can first set up what the reading depends on, such as
    // the colour theme, the interface configuration or a tracked variable.
    explicit DialogScript(const std::string& body)
    {
        installer.setLog(&log, 4);
        std::string xml = "<QuerlGroupInstallation>" + body + "</QuerlGroupInstallation>";
        ErrorChain parseError;
        installer.getScript().ParseText(&parseError, xml.c_str(), -1, PXML::StrictAll);
        EXPECT_TRUE(parseError.isEmpty()) << ErrorChain::toString(&parseError).textOrEmpty();
    }
    // Reads the dialogs; true when that succeeded.
    bool read() { return installer.parseDialogs(&error)->isEmpty(); }
    // With sub left at -1 this is the dialog itself, otherwise its sub-dialog of that index. A
    // missing record fails the test without ending it, and the static empty record keeps the
    // returned reference valid.
    const DialogRecord& dialog(int32_t i, int32_t sub = -1)
    {
        const DialogRecord* d = installer.getDialog(i, sub);
        EXPECT_NE(d, nullptr) << i << "/" << sub;
        static DialogRecord empty;
        return d ? *d : empty;
    }
    // Counts the log lines that contain the text; a line in which it occurs twice still counts
    // once.
    int32_t lineCount(const std::string& text) const
    {
        int32_t n = 0;
        for (const std::string& line : log.all()) n += line.find(text) != std::string::npos;
        return n;
    }
};

std::string dialogs(const std::string& content)
{
    return "<Dialogs>" + content + "</Dialogs>";
}

// A complete button, put into a page to switch off the default layout. Without any button in the
// script the parser would add its own controls and buttons, and the counts in these tests would
// change.
const char* const NextButton = "<Button x='1' y='2' Name='Next'>Go</Button>";

// ---------------------------------------------------------------------------
// Records

TEST(DialogRecords, FixedTextsAreCutToTheirFields)
{
    // Longer than each of the fixed fields it is copied into below.
    std::string longText(3000, 'a');
    FieldRecord field;
    field.init(longText.c_str(), longText.c_str(), FieldEditBox, longText.c_str(), nullptr, nullptr, nullptr, nullptr,
               "tip", nullptr);
    // One character of each field is kept for the terminator, hence the size minus one in these
    // checks.
    EXPECT_EQ(std::string(field.label), longText.substr(0, RecordNameSize - 1));
    EXPECT_EQ(std::string(field.variable).size(), size_t(RecordNameSize - 1));
    EXPECT_EQ(std::string(field.content).size(), size_t(RecordTextSize - 1));
    // A null argument leaves a fixed text empty, so it can be read without a null check.
    EXPECT_STREQ(field.condition, "");
    EXPECT_STREQ(field.tooltip.c_str(), "tip");

    TriggerRecord trigger;
    trigger.init(EvaluateOnStart, TriggerVarChange, longText.c_str(), longText.c_str(), longText.c_str(), nullptr, 0);
    EXPECT_EQ(std::string(trigger.variable).size(), size_t(TriggerTextSize - 1));
    EXPECT_EQ(std::string(trigger.condition).size(), size_t(RecordTextSize - 1));

    ButtonRecord button;
    // Exactly as long as an action may be, so the first init succeeds without a cut.
    std::string action(ButtonActionLimit, 'x');
    EXPECT_TRUE(button.init("b", nullptr, nullptr, action.c_str(), 0, 0));
    EXPECT_EQ(std::string(button.action), action);
    // Two characters too many make setAction return false. The field then holds the first
    // ButtonActionLimit characters, which are all 'x' here, so a too long action still leaves a
    // terminated, usable text.
    EXPECT_FALSE(button.setAction((action + "yz").c_str()));
    EXPECT_EQ(std::string(button.action), action);
}

TEST(DialogRecords, ControlContentIsOwnedAndTurnsBackslashNIntoCrLf)
{
    ControlRecord control;
    ASSERT_TRUE(control.init(ControlText, "name", nullptr, nullptr, "one\\ntwo\\"));
    EXPECT_STREQ(control.content, "one\r\ntwo\\");
    ControlRecord copy(control);
    ASSERT_NE(copy.content, nullptr);
    // The copy must have its own buffer: both records own their content, and a shared pointer
    // would be freed twice.
    EXPECT_NE(copy.content, control.content);
    EXPECT_STREQ(copy.content, control.content);
    ControlRecord moved(std::move(control));
    // Moving hands the buffer over and leaves null in the source, so its destructor has nothing
    // left to free. The test reads the moved-from record on purpose.
    EXPECT_EQ(control.content, nullptr);
    EXPECT_STREQ(moved.content, "one\r\ntwo\\");
    // Reusing a record that holds content: null content replaces the old text with null, not with
    // an empty string.
    EXPECT_TRUE(moved.init(ControlImage, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(moved.content, nullptr);
}

// The least that a dialog's counted pointer can hold; the test is interested only in its use
// count.
class Condition : public CountedObject {};

TEST(DialogRecords, CopyingADialogCopiesSubDialogsAndSharesTheCondition)
{
    // Fills a dialog with one of each kind of content that copies differently: a control that owns
    // text, a sub-dialog and a counted condition.
    DialogRecord dialog;
    dialog.init("Main", 3);
    ControlRecord control;
    control.init(ControlText, "c", nullptr, nullptr, "text");
    // The control's text goes over to the list, so the local record should not be relied on
    // afterwards.
    ASSERT_TRUE(appendMoved(dialog.controls, control));
    DialogRecord sub;
    sub.init("Sub", 4);
    ControlRecord empty;
    ASSERT_TRUE(appendMoved(sub.controls, empty));
    ASSERT_TRUE(dialog.subDialogs.append(std::move(sub)));
    ASSERT_TRUE(dialog.blockingCondition.reset(new Condition()));

    DialogRecord copy(dialog);
    EXPECT_STREQ(copy.name, "Main");
    EXPECT_EQ(copy.width, DefaultDialogWidth);
    // The condition is shared, not cloned: one reference from the original and one from the copy.
    EXPECT_EQ(copy.blockingCondition.useCount(), 2);
    ASSERT_EQ(copy.subDialogs.size(), 1);
    // Sub-dialogs and control texts are separate objects in the copy, so changing or destroying
    // one dialog cannot reach into the other.
    EXPECT_NE(&copy.subDialogs[0], &dialog.subDialogs[0]);
    EXPECT_STREQ(copy.subDialogs[0].name, "Sub");
    EXPECT_NE(copy.controls[0].content, dialog.controls[0].content);
    // at() answers an index outside the list with null, below zero as well as past the end; with
    // one sub-dialog only 0 is valid.
    EXPECT_EQ(copy.subDialogs.at(1), nullptr);
    EXPECT_EQ(copy.subDialogs.at(-1), nullptr);

    // Initialising again empties the dialog and gives up its share of the condition, so the count
    // falls from 2 to 1. The copy keeps its text, which shows that the copy was deep.
    dialog.init("Again", -1);
    EXPECT_EQ(dialog.subDialogs.size(), 0);
    EXPECT_EQ(copy.blockingCondition.useCount(), 1);
    EXPECT_STREQ(copy.controls[0].content, "text");
}

// ---------------------------------------------------------------------------
// Dialogs and their default layout

TEST(DialogParser, DialogsWithoutAnyButtonGetTheDefaultLayout)
{
    // No page here has a button, so each one gets the defaults. The odd spellings show that the
    // special names are recognised whatever their case.
    DialogScript s(dialogs("<welcome/><Page/><FINISH/><BadFinish/>"));
    ASSERT_TRUE(s.read());
    ASSERT_EQ(s.installer.getDialogCount(), 4);
    const int32_t expectedButtons[] = {2, 3, 2, 2};  // no "&Back" on Welcome, Finish, BadFinish
    for (int32_t i = 0; i < 4; ++i) {
        const DialogRecord& d = s.dialog(i);
        EXPECT_EQ(d.width, 500);
        EXPECT_EQ(d.height, 390);
        ASSERT_EQ(d.controls.count, 1);
        EXPECT_EQ(d.controls[0].type, ControlHLine);
        // The one default control is a horizontal line at the bottom, with -1 as its width.
        EXPECT_EQ(d.controls[0].style.w, -1);
        EXPECT_EQ(d.controls[0].style.vAlign, AlignBottom);
        ASSERT_EQ(d.buttons.count, expectedButtons[i]) << d.name;
        EXPECT_STREQ(d.buttons[0].label, "&Next");
        // Next carries no action, only the navigation flag with a shift of 1, whereas Cancel has
        // an action and does not navigate.
        EXPECT_EQ(d.buttons[0].flags, ButtonNavigates);
        EXPECT_EQ(d.buttons[0].dialogShift, 1);
        EXPECT_EQ(d.buttons[0].style.hAlign, AlignRight);
        EXPECT_STREQ(d.buttons[1].label, "&Cancel");
        EXPECT_STREQ(d.buttons[1].action, "Cancel");
        EXPECT_EQ(d.buttons[1].flags, ButtonHasAction);
        EXPECT_EQ(d.buttons[1].style.x, 20);
        EXPECT_EQ(d.buttons[1].style.colours[ColourBackground], UnsetColour);
    }
    // Of the four pages only Page gets Back. It comes third in the list, which is why Next and
    // Cancel have the same indices on each page.
    EXPECT_STREQ(s.dialog(1).buttons[2].label, "&Back");
    EXPECT_EQ(s.dialog(1).buttons[2].dialogShift, -1);
    EXPECT_EQ(s.dialog(1).buttons[2].style.x, 190);
}

TEST(DialogParser, OnlyDialogsBeforeTheFirstButtonGetDefaults)
{
    // The middle page is the first with a button: First, before it, gets the defaults, and Third,
    // after it, does not although it has no button either.
    DialogScript s(dialogs(std::string("<First/><Second>") + NextButton + "</Second><Third/>"));
    ASSERT_TRUE(s.read());
    EXPECT_EQ(s.dialog(0).buttons.count, 3);
    EXPECT_EQ(s.dialog(0).width, 500);
    EXPECT_EQ(s.dialog(1).buttons.count, 1);
    EXPECT_EQ(s.dialog(2).buttons.count, 0);
    // Without the default layout a page keeps the record's own default size and not the 500 by 390
    // of the layout.
    EXPECT_EQ(s.dialog(2).width, DefaultDialogWidth);
    EXPECT_EQ(s.dialog(2).height, DefaultDialogHeight);
}

TEST(DialogParser, AButtonInASubDialogCountsAgainstTheDefaults)
{
    // Setup has no button of its own, but the one inside its sub-dialog is enough to keep the
    // default buttons away from it.
    DialogScript s(dialogs(std::string("<Setup Special='HasSubDialogs'><SubDialogs><A>") + NextButton +
                           "</A></SubDialogs></Setup>"));
    ASSERT_TRUE(s.read());
    EXPECT_EQ(s.dialog(0).buttons.count, 0);
    EXPECT_EQ(s.dialog(0, 0).buttons.count, 1);
}

TEST(DialogParser, DialogAttributes)
{
    // The first page carries the attributes, the second a faulty expression, and the third none,
    // to show what absence gives.
    DialogScript s("<UIConfiguration><DialogsStyle>Frameless</DialogsStyle></UIConfiguration>" +
                   dialogs(std::string("<Main Special='busy;Bogus;1' Condition='[A] == 1' AutoCondition='[B]'"
                                       " InstallerAlias='emb' w='640px' h='' BkgColour='00FF00' UseMainProgress='1'"
                                       " Retain='List;;Log'>") +
                           NextButton + "</Main><Plain UseMainProgress='1 = 1'/><Other/>"));
    ErrorChain error;
    // Must come before read(): the Frameless style is what puts DialogNoCaption on the dialogs,
    // including Other, which has no Special attribute.
    ASSERT_TRUE(s.installer.parseUiConfiguration(&error)->isEmpty());
    ASSERT_TRUE(s.read());
    const DialogRecord& d = s.dialog(0);
    EXPECT_STREQ(d.name, "Main");
    // Special is a list split at semicolons. "busy" gives DialogBusy in spite of its case, "1"
    // gives DialogBadFinish, and Bogus is logged and passed over without harm to its neighbours.
    EXPECT_EQ(d.specialFlags, uint32_t(DialogBusy | DialogBadFinish | DialogNoCaption));
    EXPECT_TRUE(s.log.has("WARNING: Unknown dialog special attribute encontered: Bogus"));
    EXPECT_STREQ(d.condition, "[A] == 1");
    EXPECT_STREQ(d.autoCondition.c_str(), "[B]");
    EXPECT_STREQ(d.installerAlias.c_str(), "emb");
    // The leading digits of "640px" are used. An empty h is read as 0 and does not fall back to
    // the default height.
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 0);
    EXPECT_EQ(d.backgroundColour, 0xFF00FF00u);
    EXPECT_EQ(d.foregroundColour, UnsetColour);
    EXPECT_EQ(d.useMainProgress, 1);
    // The empty part between the two semicolons is dropped, so List;;Log gives two names.
    ASSERT_EQ(d.retainedNames.count, 2);
    EXPECT_STREQ(d.retainedNames[1].c_str(), "Log");
    EXPECT_EQ(s.dialog(1).useMainProgress, -1);  // a syntax error
    EXPECT_EQ(s.dialog(2).useMainProgress, 0);   // absent: not a main-progress step
    EXPECT_EQ(s.dialog(2).specialFlags, uint32_t(DialogNoCaption));
}

TEST(DialogParser, MissingDialogListFailsAndTheExitConfirmationIsStillRead)
{
    // The script has no Dialogs element on purpose: the reading fails, yet the exit confirmation
    // is there afterwards and can be used.
    DialogScript s("<ExitConfirmation w='10' BkgColour='FF0000'><Text>Sure?</Text>"
                   "<Button x='1' y='1' Action='ExitConfirmed'>Yes</Button></ExitConfirmation>");
    EXPECT_FALSE(s.read());
    EXPECT_EQ(s.error.code(), -1);
    EXPECT_STREQ(s.error.head()->message, "The installation script has no <Dialogs> element");
    const DialogRecord* exit = s.installer.getExitConfirmationDialog();
    ASSERT_NE(exit, nullptr);
    // The exit confirmation takes its contents from the script but not its attributes: the w and
    // BkgColour given above have no effect.
    EXPECT_STREQ(exit->name, "");
    EXPECT_EQ(exit->width, DefaultDialogWidth);
    EXPECT_EQ(exit->backgroundColour, UnsetColour);
    ASSERT_EQ(exit->controls.count, 1);
    ASSERT_EQ(exit->buttons.count, 1);
    // The ExitConfirmed action makes the button navigate although it has neither a Name nor a
    // DialogShift.
    EXPECT_EQ(exit->buttons[0].flags, ButtonNavigates | ButtonHasAction);
}

// ---------------------------------------------------------------------------
// Page elements

TEST(DialogParser, ButtonsWithoutCoordinatesOrLabelAreSkipped)
{
    // The first button lacks y, the second has both coordinates but no label, and only the third
    // is complete. The tag is accepted in any of the three spellings.
    DialogScript s(dialogs("<Main><Button x='1'>NoY</Button><button x='1' y='2'></button>"
                           "<BUTTON x='5' y='6'>Ok</BUTTON></Main>"));
    ASSERT_TRUE(s.read());
    ASSERT_EQ(s.dialog(0).buttons.count, 1);
    EXPECT_STREQ(s.dialog(0).buttons[0].label, "Ok");
    // Only the button without y causes this warning; the one without a label is dropped without
    // it.
    EXPECT_EQ(s.lineCount("WARNING: Button tag with no specified coordinates"), 1);
    const StyleRecord& style = s.dialog(0).buttons[0].style;
    // The size used when a button gives none, 80 by 30; the font size stays at -1, meaning not
    // given.
    EXPECT_EQ(style.w, 80);
    EXPECT_EQ(style.h, 30);
    EXPECT_EQ(style.fontSize, -1);
}

TEST(DialogParser, ButtonNamesFlagsAndStyles)
{
    // Each row is one button's attributes with the flags, shift and action they must lead to. A
    // known Name sets the shift or action itself: Cancel replaces Action='Other', while back keeps
    // Action='Run:x' beside its shift. LinkStyle='2' sets no flag, whereas Default='3' does.
    struct Case {
        const char* attributes;
        int32_t flags;
        int32_t shift;
        const char* action;
    } cases[] = {
        {"Name='Next'", ButtonNavigates | ButtonDefault, 1, ""},
        {"Name='back' Action='Run:x'", ButtonNavigates | ButtonHasAction, -1, "Run:x"},
        {"Name='Cancel' Action='Other'", ButtonHasAction, 0, "Cancel"},
        {"Name='HELP'", ButtonHasAction, 0, "Help"},
        {"Name='Customize'", ButtonNavigates | ButtonHasAction, 1, "[CUSTOMIZE]='1'"},
        {"Name='Express'", ButtonNavigates | ButtonHasAction, -1, "[CUSTOMIZE]='0'"},
        {"Action='returnfromexit'", ButtonNavigates | ButtonHasAction, 0, "returnfromexit"},
        {"DialogShift='2' LinkStyle='1' Disableable='1' Default='3'",
         ButtonNavigates | ButtonLinkStyle | ButtonDisableable | ButtonDefault, 2, ""},
        {"LinkStyle='2' Disableable='0' Default='0' Name='Other'", 0, 0, ""},
    };
    std::string content;
    // All rows become buttons of one page, in order, so button i belongs to cases[i].
    for (const Case& c : cases) content += std::string("<Button x='1' y='1' ") + c.attributes + ">B</Button>";
    DialogScript s(dialogs("<Main>" + content + "</Main>"));
    ASSERT_TRUE(s.read());
    // Has to be fatal: the loop below runs to the parser's count and would read past the end of
    // cases if there were more buttons.
    ASSERT_EQ(s.dialog(0).buttons.count, int32_t(sizeof(cases) / sizeof(cases[0])));
    for (int32_t i = 0; i < s.dialog(0).buttons.count; ++i) {
        const ButtonRecord& b = s.dialog(0).buttons[i];
        EXPECT_EQ(b.flags, cases[i].flags) << cases[i].attributes;
        EXPECT_EQ(b.dialogShift, cases[i].shift) << cases[i].attributes;
        EXPECT_STREQ(b.action, cases[i].action) << cases[i].attributes;
    }
}

TEST(DialogParser, ButtonStyleAlignmentAndLongAction)
{
    // 600 characters, well above the limit of 511 that the warning below names.
    std::string action(600, 'a');
    DialogScript s(dialogs("<Main><Button x='1' y='1' Style='Exit;Back' HAlign='center' VAlign='Bottom'"
                           " FontWeight='Bold' ActiveFgColour='123456'>Two</Button>"
                           "<Button x='1' y='1' Style='exit;Iconize' HAlign='Right' VAlign='left'"
                           " Action='" +
                           action + "'>Long</Button></Main>"));
    ASSERT_TRUE(s.read());
    const ButtonRecord& two = s.dialog(0).buttons[0];
    // Exit and Back together are reported as an error, but both bits stay set. The second button
    // causes no such error, because its lower-case "exit" is not recognised and leaves Iconize
    // alone.
    EXPECT_EQ(two.style.styleBits, ButtonStyleExit | ButtonStyleBack);
    EXPECT_EQ(s.lineCount("ERROR: A button's style can be only one of the following \"Exit\", \"Iconize\" or \"Back\""),
              1);
    // On a button "center" gives no alignment, although the same word on a text control gives
    // AlignCenter.
    EXPECT_EQ(two.style.hAlign, AlignNone);
    EXPECT_EQ(two.style.vAlign, AlignBottom);
    EXPECT_EQ(two.style.fontWeight, FontWeightBold);
    // Colours are written as RRGGBB and stored with red in the lowest byte and 0xFF on top, so
    // 123456 becomes 0xFF563412.
    EXPECT_EQ(two.style.colours[ColourActiveForeground], 0xFF563412u);
    const ButtonRecord& longOne = s.dialog(0).buttons[1];
    EXPECT_EQ(longOne.style.styleBits, ButtonStyleIconize);  // keywords compared exactly
    EXPECT_EQ(longOne.style.hAlign, AlignRight);
    // "left" is not a vertical alignment, so the value falls back to none.
    EXPECT_EQ(longOne.style.vAlign, AlignNone);
    // The button is kept with a shortened action, and the log says so.
    EXPECT_EQ(std::string(longOne.action), action.substr(0, ButtonActionLimit));
    EXPECT_TRUE(s.log.has("WARNING: The action of the button \"Long\" is longer than 511 characters and was cut"));
}

TEST(DialogParser, FieldsReadEveryAttribute)
{
    DialogScript s("<ColourTheme><CustomGroup Name='Brand'>0000FF</CustomGroup></ColourTheme>" +
                   dialogs(std::string("<Main><Field Label='Dir' Type='directory' x='5' h='7' Content='c'"
                                       " Condition='k' Description='d' Enable='e' ValidationVariable='v'"
                                       " Tooltip='t' Style='s' HAlign='Center' VAlign='top' FontSize='12px'"
                                       " FontWeight='light' LabelColour='group:Brand'"
                                       " InvalidFgColour='Group:None' InputBkgColour='10' AlignPositionX='9'>"
                                       "INSTALLDIR</Field><FIELD Type='Unknown'>X</FIELD>") +
                           NextButton + "</Main>"));
    // Before read(), because the fields refer to the Brand group by name and the colour has to be
    // known by then.
    s.installer.parseColourTheme();
    ASSERT_TRUE(s.read());
    // The second field is kept although its type is unknown; it only gets FieldNone.
    ASSERT_EQ(s.dialog(0).fields.count, 2);
    const FieldRecord& f = s.dialog(0).fields[0];
    EXPECT_STREQ(f.label, "Dir");
    EXPECT_STREQ(f.variable, "INSTALLDIR");
    EXPECT_EQ(f.type, FieldDirectory);
    EXPECT_STREQ(f.content, "c");
    EXPECT_STREQ(f.condition, "k");
    EXPECT_STREQ(f.description, "d");
    EXPECT_STREQ(f.enable, "e");
    EXPECT_STREQ(f.validationVariable, "v");
    EXPECT_STREQ(f.tooltip.c_str(), "t");
    EXPECT_STREQ(f.styleText.c_str(), "s");
    EXPECT_EQ(f.style.x, 5);
    // A field's missing coordinates and sizes are -1, so they can be told apart from a given 0.
    EXPECT_EQ(f.style.y, -1);
    EXPECT_EQ(f.style.w, -1);
    EXPECT_EQ(f.style.h, 7);
    EXPECT_EQ(f.style.hAlign, AlignCenter);
    EXPECT_EQ(f.style.vAlign, AlignTop);
    // A font size must be a whole integer: "12px" is refused and logged, unlike a dialog's width,
    // where "640px" gives 640.
    EXPECT_EQ(f.style.fontSize, -1);
    EXPECT_TRUE(s.log.has("WARNING: Failed parsing value of FontSize (integer expected, got: 12px)"));
    EXPECT_EQ(f.style.fontWeight, FontWeightDefault);  // weights are compared exactly
    EXPECT_EQ(f.style.colours[ColourBackground], UnsetColour);
    // Taken from the Brand group: 0000FF is blue, which is stored in the byte below the top one.
    // The group's name is found through the lower-case "group:" prefix as well.
    EXPECT_EQ(f.style.colours[ColourLabel], 0xFFFF0000u);
    // The group name None leads to no colour at all, the same as leaving the attribute out.
    EXPECT_EQ(f.style.colours[ColourInvalidForeground], UnsetColour);
    EXPECT_EQ(f.style.colours[ColourInputBackground], 0xFF100000u);  // 0x000010 is blue
    EXPECT_EQ(f.style.alignPositionX, 9);
    EXPECT_EQ(s.dialog(0).fields[1].type, FieldNone);
    EXPECT_EQ(s.dialog(0).triggers.count, 0);  // nothing is tracked
}

TEST(DialogParser, ATrackedFieldAddsADiskSpaceTriggerBeforeTheDialogsOwn)
{
    DialogScript s(dialogs(std::string("<Main><Trigger EvaluateOn='End' Value='1' Variable='OWN'/>"
                                       "<Field>OTHER</Field><Field Type='Directory'>TARGETDIR</Field>") +
                           NextButton + "</Main>"));
    // The field is compared with the tracked variables while the dialogs are read, so tracking has
    // to be set up first.
    ASSERT_TRUE(s.installer.getDiskSpaceEvaluator()->trackVariable("TARGETDIR"));
    ASSERT_TRUE(s.read());
    const DialogRecord& d = s.dialog(0);
    // OTHER is not tracked and adds nothing. The added trigger comes first although the page's own
    // Trigger element stands before both fields.
    ASSERT_EQ(d.triggers.count, 2);
    EXPECT_EQ(d.triggers[0].type, TriggerDiskSpaceUpdate);
    EXPECT_EQ(d.triggers[0].evaluateOn, EvaluateOnStart | EvaluateOnDynamic | EvaluateOnEnd);
    EXPECT_STREQ(d.triggers[0].variable, "TARGETDIR");
    // The value is the variable in brackets, a reference to its content, while the variable field
    // holds the bare name.
    EXPECT_STREQ(d.triggers[0].value, "[TARGETDIR]");
    EXPECT_STREQ(d.triggers[0].condition, "");
    EXPECT_EQ(d.triggers[0].updateList, 0);
    EXPECT_STREQ(d.triggers[1].variable, "OWN");
    // The added trigger has an empty update list, yet the fields are reported as depending on the
    // variable.
    EXPECT_EQ(s.installer.getDependentElements("TARGETDIR", 0, -1), ElementFields);
}

TEST(DialogParser, ControlsByTagWithContent)
{
    // Four elements, one of them unknown: Unknown is skipped, which leaves three controls in their
    // script order.
    DialogScript s(dialogs(std::string("<Main><text Name='t' x='3' HAlign='center' FgColour='FFFFFF'"
                                       " FontSize='9' Details='a=b' Condition='c'>Line one\\nLine two</text>"
                                       "<Image/><Unknown>x</Unknown><plaineditTEXT>file.txt</plaineditTEXT>") +
                           NextButton + "</Main>"));
    ASSERT_TRUE(s.read());
    const DialogRecord& d = s.dialog(0);
    ASSERT_EQ(d.controls.count, 3);
    EXPECT_EQ(d.controls[0].type, ControlText);
    // The script holds a backslash and an n, not a line break; the control turns the pair into CR
    // LF.
    EXPECT_STREQ(d.controls[0].content, "Line one\r\nLine two");
    EXPECT_STREQ(d.controls[0].name, "t");
    EXPECT_STREQ(d.controls[0].details, "a=b");
    EXPECT_STREQ(d.controls[0].condition, "c");
    EXPECT_EQ(d.controls[0].style.x, 3);
    // A control's missing width is 0, where a field's is -1.
    EXPECT_EQ(d.controls[0].style.w, 0);
    EXPECT_EQ(d.controls[0].style.hAlign, AlignCenter);
    EXPECT_EQ(d.controls[0].style.fontSize, 9);
    EXPECT_EQ(d.controls[0].style.colours[ColourForeground], 0xFFFFFFFFu);
    EXPECT_EQ(d.controls[0].style.colours[ColourActiveBackground], UnsetColour);
    EXPECT_EQ(d.controls[1].type, ControlImage);
    // An element without text leaves the content null, so whoever reads it has to allow for that.
    EXPECT_EQ(d.controls[1].content, nullptr);
    EXPECT_EQ(d.controls[1].style.fontSize, -1);
    EXPECT_EQ(d.controls[2].type, ControlPlainEditText);
}

TEST(DialogParser, TriggersNeedAnEvaluationAndTheirValue)
{
    // Five triggers, of which three are kept. The second has no Value, since its element text does
    // not stand in for one, and the fourth has no EvaluateOn.
    DialogScript s(dialogs(std::string("<Main>") + NextButton +
                           "<Trigger EvaluateOn='start;Dynamic;Never' Type='VarReset' Variable='A'"
                           " UpdateList='fields;Buttons;Other'/>"
                           "<Trigger EvaluateOn='End'>no value</Trigger>"
                           "<Trigger EvaluateOn='EvalDlg' Type='Magic' Value=''>text</Trigger>"
                           "<Trigger Type='RunActions' Value='x'/>"
                           "<trigger EvaluateOn='Button' Type='ui' Value='hide' Condition='[X]'/></Main>"));
    ASSERT_TRUE(s.read());
    const DialogRecord& d = s.dialog(0);
    ASSERT_EQ(d.triggers.count, 3);
    // The unknown word Never is logged and the two known ones still count.
    EXPECT_EQ(d.triggers[0].evaluateOn, EvaluateOnStart | EvaluateOnDynamic);
    // This trigger has no Value either, but a VarReset is accepted without one.
    EXPECT_EQ(d.triggers[0].type, TriggerVarReset);
    EXPECT_STREQ(d.triggers[0].variable, "A");
    // Other is not a known element group and adds no bit to the update list.
    EXPECT_EQ(d.triggers[0].updateList, ElementFields | ElementButtons);
    EXPECT_TRUE(s.log.has("WARNING: Unrecognized trigger evaluation: Never (Parent dlg name: Main)"));
    // An unknown type falls back to TriggerVarChange. The empty Value is enough to keep the
    // trigger, because the attribute is present.
    EXPECT_EQ(d.triggers[1].type, TriggerVarChange);
    EXPECT_EQ(d.triggers[1].evaluateOn, EvaluateOnDlgEval);
    EXPECT_STREQ(d.triggers[1].elementText.c_str(), "text");
    EXPECT_TRUE(s.log.has("WARNING: Unrecognized trigger type = Magic (Parent dlg name: Main)"));
    EXPECT_EQ(d.triggers[2].type, TriggerUI);
    EXPECT_STREQ(d.triggers[2].value, "hide");
    EXPECT_STREQ(d.triggers[2].condition, "[X]");
    // One line each for the trigger without a value and the one without an evaluation.
    EXPECT_EQ(s.lineCount("WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: Main)"), 2);
}

// ---------------------------------------------------------------------------
// Task lists and sub-dialogs

TEST(DialogParser, TaskListNamesTheSubDialogsAndStaysAlignedWithThem)
{
    // The two lists disagree on purpose: Missing has no sub-dialog, Unlisted has no task, and the
    // shared names stand in a different order.
    DialogScript s(dialogs("<Setup Special='HasSubDialogs'>"
                           "<TaskList><Copy CurrentLabel='copying' FinishLabel='f' UnreachedLabel='u' ShowCondition='s'"
                           " EnableCondition='e'/><Missing/><Register/></TaskList>"
                           "<SubDialogs><Register w='10'/><Unlisted/><Copy "
                           "Special='HasSubDialogs'><SubDialogs><Deep/></SubDialogs></Copy></SubDialogs>"
                           "</Setup>"));
    ASSERT_TRUE(s.read());
    const DialogRecord& d = s.dialog(0);
    // The task list decides: only Copy and Register remain, in that order, and Unlisted is left
    // out.
    ASSERT_EQ(s.installer.getSubDialogCount(0), 2);
    ASSERT_EQ(s.installer.getTaskCount(0), 2);
    // A task and its sub-dialog are found by the same index, so the two lists must stay in step
    // even when entries are dropped.
    for (int32_t i = 0; i < 2; ++i) EXPECT_STREQ(d.tasks[i].name, d.subDialogs[i].name) << i;
    EXPECT_STREQ(d.tasks[0].name, "Copy");
    EXPECT_STREQ(d.tasks[0].currentLabel, "copying");
    EXPECT_STREQ(d.tasks[0].enableCondition, "e");
    EXPECT_EQ(d.tasks[0].state, TaskNotStarted);
    // The width came with Register, which stood first among the sub-dialogs and now has index 1:
    // the whole record was moved, not just its name.
    EXPECT_EQ(d.subDialogs[1].width, 10);
    EXPECT_EQ(d.subDialogs[0].subDialogs.size(), 0);  // sub-dialogs do not nest
    EXPECT_TRUE(
        s.log.has("ERROR: No sub-dialog <Missing> for the task list entry; the entry is left out (parent: Setup)"));
    EXPECT_FALSE(s.log.has("ERROR: Tasks count is not the same as subdialogs count"));
}

TEST(DialogParser, WithoutTaskListTheSubDialogsAreTheTasks)
{
    // With no task list each sub-dialog's element also supplies its task, which is why
    // CurrentLabel stands on One itself.
    DialogScript s(dialogs("<Setup Special='HasSubDialogs'><SubDialogs><One CurrentLabel='1'/><Two/>"
                           "</SubDialogs></Setup>"));
    ASSERT_TRUE(s.read());
    ASSERT_EQ(s.installer.getTaskCount(0), 2);
    ASSERT_EQ(s.installer.getSubDialogCount(0), 2);
    EXPECT_STREQ(s.dialog(0, 0).name, "One");
    EXPECT_STREQ(s.installer.getTask(0, 0)->currentLabel, "1");
    EXPECT_STREQ(s.dialog(0, 1).name, "Two");
}

TEST(DialogParser, TaskCountMismatchIsLogged)
{
    // One task against two sub-dialogs. The difference is logged but is not an error for the
    // caller, and B, which has no task, is dropped.
    DialogScript s(dialogs("<Setup Special='HasSubDialogs'><TaskList><A/></TaskList>"
                           "<SubDialogs><A/><B/></SubDialogs></Setup>"));
    ASSERT_TRUE(s.read());
    EXPECT_TRUE(s.log.has("ERROR: Tasks count is not the same as subdialogs count"));
    EXPECT_EQ(s.installer.getSubDialogCount(0), 1);
}

TEST(DialogParser, MissingSubDialogsEndTheDialogList)
{
    // A dialog marked HasSubDialogs must have a SubDialogs element, with or without a task list;
    // each case has its own message.
    struct Case {
        const char* setup;
        const char* message;
    } cases[] = {
        {"<Setup Special='HasSubDialogs'><TaskList><A/></TaskList></Setup>",
         "ERROR: Could NOT find <SubDialogs> tag! (parent: Setup)"},
        {"<Setup Special='HasSubDialogs'/>", "ERROR: Could NOT find <TaskList> nor <SubDialogs> tag! (parent: Setup)"},
    };
    for (const Case& c : cases) {
        DialogScript s(dialogs(std::string("<First/>") + c.setup + "<Later/>"));
        EXPECT_FALSE(s.read()) << c.setup;
        // -2 tells this failure apart from the -1 of a script without any Dialogs element.
        EXPECT_EQ(s.error.code(), -2);
        EXPECT_TRUE(s.log.has(c.message)) << c.setup;
        EXPECT_EQ(s.installer.getDialogCount(), 2);  // the failing dialog is kept, nothing after it
    }
}

// ---------------------------------------------------------------------------
// Control variables

TEST(DialogParser, ControlVariableNamesAndTheirWarnings)
{
    // Longer than a name may be: 199 of the 300 characters are kept.
    std::string longName(300, 'n');
    DialogScript s("<InstallerControlVariables><PreviousInstallation>PREV</PreviousInstallation>"
                   "<ShouldUninstall/><DlgCondition>" +
                   longName +
                   "</DlgCondition>"
                   "</InstallerControlVariables>");
    EXPECT_TRUE(s.installer.parseControlVariables());
    EXPECT_STREQ(s.installer.getControlVariableName(SlotPreviousInstallation), "PREV");
    EXPECT_EQ(std::string(s.installer.getControlVariableName(SlotDlgCondition)), longName.substr(0, 199));
    // An element that is present but empty leaves the name empty and gets a different warning from
    // one that is absent.
    EXPECT_STREQ(s.installer.getControlVariableName(SlotShouldUninstall), "");
    EXPECT_TRUE(s.log.has(
        "WARNING: Missing tag data for variable specifier in the installation template. (tag ShouldUninstall)"));
    // Ends just before the tag's name, so each check adds the name and the closing bracket. The
    // bracket matters: it prevents a match with a longer tag that starts the same way.
    const char* always = "WARNING: Missing control variable specifier in the installation template. (tag ";
    EXPECT_TRUE(s.log.has(std::string(always) + "InstallError)"));
    EXPECT_TRUE(s.log.has(std::string(always) + "MtllibDldDir)"));
    // These four are missing as well, but the script has none of the sections that would call for
    // them, so no warning is due.
    for (const char* conditional :
         {"LegacyInstallation)", "ExternalLegacyInstallation)", "InstallationsCount)", "CleanupLogFile)"})
        EXPECT_FALSE(s.log.has(std::string(always) + conditional)) << conditional;

    // The legacy application and the cleanup section each make their own variable expected.
    // Nothing here mentions an external legacy application, so that warning stays away.
    DialogScript withSections("<ProductDesc><LegacyApplication>Old</LegacyApplication></ProductDesc>"
                              "<InstallationCleanup/><InstallerControlVariables/>");
    EXPECT_TRUE(withSections.installer.parseControlVariables());
    EXPECT_TRUE(withSections.log.has(std::string(always) + "LegacyInstallation)"));
    EXPECT_TRUE(withSections.log.has(std::string(always) + "CleanupLogFile)"));
    EXPECT_FALSE(withSections.log.has(std::string(always) + "ExternalLegacyInstallation)"));

    // Without the InstallerControlVariables element there is nothing to read, which is the one
    // case here that returns false.
    DialogScript none("<Other/>");
    EXPECT_FALSE(none.installer.parseControlVariables());
}

}  // namespace

TEST(DialogModelText, OnlyWebAndMailAddressesAreOpened)
{
    // The scheme is compared without regard to case.
    for (const char* address : {"http://example.test", "HTTPS://example.test/a?b", "mailto:a@example.test"})
        EXPECT_TRUE(isWebAddress(address)) << address;
    // Paths, file addresses and look-alike schemes are refused, and so are a leading space, an
    // empty text and null. The list's type is spelled out because it cannot be deduced from string
    // literals mixed with nullptr.
    for (const char* address :
         std::initializer_list<const char*>{"C:\\Windows\\notepad.exe", "file:///c:/x.bat", "\\\\server\\share\\x.exe",
                                            "httpx://example.test", " http://example.test", "", nullptr})
        EXPECT_FALSE(isWebAddress(address)) << (address ? address : "(null)");
}
