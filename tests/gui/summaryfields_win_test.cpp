// The read-only fields of a summary page in the toolkit: install-parameter
// fields presenting their variables (shortened to their column with the
// full value as the tooltip, following a changed variable), and a line of
// text with links whose clicks run the links' actions. The window cases
// need a display; the program runs once more on a virtual one with
// GUI_TEST_DISPLAY set.
#include <gtest/gtest.h>

#include "tests/gui/DisplayToolkit_win.h"

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "engine/VariableManager.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/GuiIds.h"
#include "gui/MainFrame.h"
#include "gui/WxGUI.h"
#include "gui/controls/Buttons.h"
#include "gui/fields/InstallParameterField.h"
#include "gui/fields/TextWithLinksField.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Starting position for the rows. Tests copy FieldY into a running y, which the field factory
// moves down by the height of what it makes, so later expectations are computed from these two
// numbers.
constexpr int32_t FieldX = 20;
constexpr int32_t FieldY = 40;

// A page frame of a front end over an installer whose system operations
// are recorded (a link's address must never reach the system's open).
class SummaryFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        resetDisplayScales();
        // The frame is built on gui, so the installer and the dialog manager are attached to it
        // first.
        gui.setInstaller(&installer);
        gui.setDialogManager(&manager);
        frame = new MainFrame(&gui, "Summary fields", wxSize(640, 400), MainFrame::frameStyle(false));
        frame->Show();
        settle();
    }

    void TearDown() override
    {
        // googletest runs TearDown even when SetUp has skipped the test, and then no frame exists
        // to destroy.
        if (frame == nullptr) return;  // skipped: no toolkit
        // The fields go before the frame: their controls are children of its window tree, and
        // destroying the frame first would leave the fields holding pointers to deleted windows.
        for (DialogField* field : fields) {
            field->destroyControls();
            delete field;
        }
        // Destroying a top-level window is deferred by the toolkit, so the events are run once
        // more to let it go before the next test.
        frame->Destroy();
        settle();
    }

    // Runs the event queue for several rounds, because handling one event may post another that a
    // single pass would leave waiting.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
    }

    void set(const char* name, const char* value) { installer.getVariableManager()->setValue(name, value); }
    std::string value(const char* name)
    {
        // Starts as an empty string, so a lookup that writes nothing gives "" and not stray bytes.
        char buffer[2048] = "";
        installer.getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }

    // A field of the record made through the factory at (FieldX, y).
    template <typename Field>
    Field* make(FieldType type, const char* label, const char* variable, const char* content,
                const char* description, const char* tooltip, int32_t width, int32_t& y)
    {
        FieldRecord record;
        record.init(label, variable, type, content, "", description, "", "", tooltip, "");
        // The width is not among the arguments of init, so it is set on the record afterwards.
        record.style.w = width;
        // Reserves a block of 20 control ids per field: the first starts at FieldControlIds, the
        // second at FieldControlIds + 20. A field using more than 20 would run into its
        // neighbour's ids.
        int32_t nextId = FieldControlIds + 20 * int32_t(fields.size());
        DialogField* made = createDialogField(frame, record, FieldX, y, nextId, int32_t(fields.size()), true);
        // The fixture owns the field from here on, and TearDown deletes it. It is stored before
        // the cast below, so a field of an unexpected type is still released while the test
        // receives null.
        if (made != nullptr) fields.push_back(made);
        settle();
        return dynamic_cast<Field*>(made);
    }

    // A window without a tooltip and one with an empty tooltip both give "", which is what the
    // case tables compare with.
    static std::string tipOf(wxWindow* window)
    {
        wxToolTip* tip = window->GetToolTip();
        return tip != nullptr ? std::string(tip->GetTip().utf8_str()) : std::string();
    }

    // Measures in the panel's font, so the result is comparable with a shown value only while the
    // value window uses that same font.
    int32_t widthOf(const std::string& text)
    {
        wxClientDC dc(frame->getPanel());
        dc.SetFont(frame->getPanel()->GetFont());
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8(text.c_str()), &w, &h);
        return w;
    }

    // Declaration order matters: the manager takes the addresses of installer, gui and log, so
    // they are constructed before it and destroyed after it.
    ScriptedPlatform installer;
    CapturingLog log;
    WxGUI gui{0};
    DialogManager manager{&installer, &gui, &log};
    MainFrame* frame = nullptr;
    std::vector<DialogField*> fields;
};

TEST_F(SummaryFieldsTest, ParametersShowTheirValuesShortenedToTheColumn)
{
    set("PRODUCT", "Summary");
    set("PRODUCTDIR", "C:/Program Files//Vendor/Product Suite/Version 2/bin/tools");
    set("DOCS", " 1");
    set("EDITION", "2");
    set("NOTE", "one two three four five six seven eight nine ten eleven twelve");
    set("OWNER", "Tom & Jerry");
    // The rows cover how a raw variable becomes a presented value. Forward and doubled slashes of
    // a directory become single backslashes, " 1" counts as checked despite its blank, and "2"
    // picks the third entry, "Custom", of a list counted from zero. A password shows the error
    // text and not its variable.
    struct Case {
        const char* content;
        const char* variable;
        const char* description;
        // For radio buttons the first entry belongs to the caption and the rest to the choices:
        // value 2 takes the entry after "t1", "in a/b", shown with a backslash. [PRODUCT] in the
        // caption's entry is replaced by "Summary".
        const char* tooltip;
        int32_t width;
        const char* full;     // the value as presented
        bool truncated;
        const char* valueTip;  // the value window's tooltip ("" none; "*" the full value)
        const char* captionTip;
    } cases[] = {
        {"Directory", "PRODUCTDIR", "", "", 300, "C:\\Program Files\\Vendor\\Product Suite\\Version 2\\bin\\tools", true,
         "*", ""},
        {"CheckBox", "DOCS", "Whether the manual comes", "", 300, "Yes", false, "", "Whether the manual comes"},
        {"RadioButtons", "EDITION", "Typical;Full;Custom", "Editions of [PRODUCT];t0;t1;in a/b", 600, "Custom", false,
         "in a\\b", "Editions of Summary"},
        {"EditBox", "NOTE", "", "", 300, "one two three four five six seven eight nine ten eleven twelve", true, "*",
         ""},
        {"EditBox", "OWNER", "", "", 600, "Tom & Jerry", false, "", ""},
        {"Info", "NOTE", "Read the notes", "", 600, "Read the notes", false, "", ""},
        {"Password", "NOTE", "", "", 600, "Error reading parameter!", false, "", ""},
    };
    int32_t y = FieldY;
    for (const Case& c : cases) {
        const int32_t top = y;
        InstallParameterField* field =
            make<InstallParameterField>(FieldInstallParameter, "Caption", c.variable, c.content, c.description,
                                        c.tooltip, c.width, y);
        ASSERT_NE(field, nullptr) << c.content;
        // Reads the label without mnemonic markers, so "Tom & Jerry" matches only if its ampersand
        // was escaped when the label was set.
        const std::string shown = field->getValueText()->GetLabelText().utf8_str().data();
        EXPECT_EQ(field->getFullValue(), c.full) << c.content;
        EXPECT_EQ(field->isTruncated(), c.truncated) << c.content;
        EXPECT_EQ(shown, field->getDisplayValue()) << c.content;
        EXPECT_EQ(tipOf(field->getValueText()), std::string(c.valueTip) == "*" ? c.full : c.valueTip) << c.content;
        EXPECT_EQ(tipOf(field->getCaption()), c.captionTip) << c.content;
        EXPECT_EQ(y, top + field->getHeight()) << c.content;
        if (!c.truncated) {
            EXPECT_EQ(shown, c.full) << c.content;
            continue;
        }
        // Shortened within the value column, by whole pieces of the value.
        const int32_t available = (3 * scaled(c.width)) / 5 - scaled(8) / 2;
        EXPECT_LE(widthOf(shown), available) << shown;
        if (std::string(c.content) == "Directory") {
            EXPECT_NE(shown.find("\\...\\"), std::string::npos) << shown;
            EXPECT_EQ(shown.compare(0, 3, "C:\\"), 0) << shown;
        } else {
            // Must stop the test here, since size() - 3 is unsigned and would wrap around for a
            // shorter text.
            ASSERT_GT(shown.size(), 3u);
            const std::string kept = shown.substr(0, shown.size() - 3);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            // Comparing one character beyond the kept part proves the cut fell on a blank: "one
            // two three..." needs "one two three " at the start of the full value, while "one two
            // thr..." would fail.
            EXPECT_EQ(std::string(c.full).compare(0, kept.size() + 1, kept + " "), 0) << shown;
        }
    }
}

TEST_F(SummaryFieldsTest, ParameterFollowsItsVariableAndAnEmptyDirectoryIsInvalid)
{
    set("DOCS", "1");
    set("TARGET", "C:\\Tools");
    int32_t y = FieldY;
    // The content is written in lower case here and as "CheckBox" in the case table; both must
    // give the Yes/No presentation.
    InstallParameterField* docs =
        make<InstallParameterField>(FieldInstallParameter, "Manual", "DOCS", "checkbox", "", "", 400, y);
    InstallParameterField* target =
        make<InstallParameterField>(FieldInstallParameter, "Folder", "TARGET", "Directory", "", "", 400, y);
    ASSERT_NE(docs, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(docs->getValueText()->GetLabelText(), "Yes");
    EXPECT_TRUE(target->validate());
    set("DOCS", "0");
    set("TARGET", "");
    // The shown text is refreshed by loadValue, which reads the variable again.
    docs->loadValue();
    target->loadValue();
    EXPECT_EQ(docs->getValueText()->GetLabelText(), "No");
    EXPECT_EQ(target->getValueText()->GetLabelText(), "");
    EXPECT_FALSE(target->validate());
    target->enable(false);
    EXPECT_TRUE(target->validate()) << "disabled";
    EXPECT_FALSE(target->getCaption()->IsEnabled());
    // Enabled again before hiding, so the next check passes because of the hidden state alone.
    target->enable(true);
    target->show(false);
    EXPECT_TRUE(target->validate()) << "hidden";
    EXPECT_FALSE(target->getValueText()->IsShown());
    // The next layout pass shows the row again at the running y.
    int32_t next = FieldY + 200;
    target->layout(next);
    EXPECT_TRUE(target->getValueText()->IsShown());
    EXPECT_EQ(target->getValueText()->GetPosition().y, FieldY + 200);
    EXPECT_EQ(next, FieldY + 200 + target->getHeight());
}

TEST_F(SummaryFieldsTest, LinksRunTheirOwnActionOnceAndNeverOpenAPath)
{
    set("LINKED", "none");
    int32_t y = FieldY;
    // The action list is split at semicolons and trimmed, then matched to the links by position.
    // Three actions meet four links, so {more} gets none. The texts between the links are "See ",
    // " and ", " or " and ", ".
    TextWithLinksField* line = make<TextWithLinksField>(
        FieldTextWithLinks, "", "", "See {notes} and {help} or {disk}, {more}",
        "[LINKED]'notes'; [LINKED]'help' ;URL:file:///C:/windows/notepad.exe", "", -1, y);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->getTexts().size(), 4u);
    ASSERT_EQ(line->getLinks().size(), 4u);
    EXPECT_EQ(line->getLinks()[1].action, "[LINKED]'help'");
    EXPECT_EQ(line->getLinks()[3].action, "") << "no action list left for it";
    // One line, left to right, as high as its highest piece.
    std::vector<wxWindow*> order = {line->getTexts()[0], line->getLinks()[0].button, line->getTexts()[1],
                                    line->getLinks()[1].button};
    for (size_t i = 1; i < order.size(); ++i) {
        // No gap is allowed between pieces: one starts exactly where the previous one ends.
        EXPECT_EQ(order[i]->GetPosition().x, order[i - 1]->GetPosition().x + order[i - 1]->GetSize().GetWidth());
        EXPECT_EQ(order[i]->GetPosition().y, FieldY);
    }
    EXPECT_GT(line->getHeight(), 0);
    EXPECT_EQ(y, FieldY + line->getHeight());

    // Sends a press and a release straight to the control's handlers, so no real pointer is
    // needed. Events are settled afterwards in case the action was queued and not run at once.
    const auto click = [this](wxCustomControl* control) {
        for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
            wxMouseEvent event(type);
            event.SetEventObject(control);
            event.SetId(control->GetId());
            event.SetLeftDown(type == wxEVT_LEFT_DOWN);
            control->ProcessWindowEvent(event);
        }
        settle();
    };
    // The second link goes first, so the variable moves from "none" to "help" and then to "notes";
    // a link running its neighbour's action would show up.
    click(line->getLinks()[1].button);
    EXPECT_EQ(value("LINKED"), "help");
    click(line->getLinks()[0].button);
    EXPECT_EQ(value("LINKED"), "notes");
    // A program's path, even as a file address, is not opened; a link
    // without an action does nothing.
    click(line->getLinks()[2].button);
    click(line->getLinks()[3].button);
    EXPECT_EQ(value("LINKED"), "notes");
    EXPECT_TRUE(installer.callsOf("runProgram").empty());

    // A layout pass moves the whole line to the running y.
    int32_t next = FieldY + 100;
    line->layout(next);
    EXPECT_EQ(line->getLinks()[0].button->GetPosition().y, FieldY + 100);
    EXPECT_EQ(next, FieldY + 100 + line->getHeight());

    // Nothing to show: no window and no height.
    for (const char* content : {"{}", ""}) {
        // Starts afresh for both contents; an unchanged value afterwards shows that the empty line
        // took no room, even though an action was supplied.
        int32_t at = FieldY;
        TextWithLinksField* empty =
            make<TextWithLinksField>(FieldTextWithLinks, "", "", content, "Run:Notes", "", -1, at);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->getTexts().empty() && empty->getLinks().empty()) << content;
        EXPECT_EQ(at, FieldY) << content;
    }
}

}  // namespace
