// The two-state controls of the page's check-box and radio-button fields in
// the toolkit: what a click and a key do to the custom-drawn ones, the
// pixels of their state pictures (the tick, the disabled blend), and the
// size of a themed radio button sized to its text. The window cases need a
// display; the program runs once more on a virtual one with
// GUI_TEST_DISPLAY set.
#include <gtest/gtest.h>

#include "tests/gui/DisplayToolkit_win.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "engine/VariableManager.h"
#include "foundation/SecretText.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/GuiIds.h"
#include "gui/MainFrame.h"
#include "gui/WxGUI.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/CheckControls.h"
#include "gui/controls/ThemeColours.h"
#include "gui/fields/DirectoryField.h"
#include "gui/fields/InstallParameterField.h"
#include "gui/fields/TextWithLinksField.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Script colour values (0xAABBGGRR).
constexpr uint32_t Opaque = 0xFF000000u;
constexpr uint32_t PadOffValue = Opaque | 0x603020u;   // rgb(32, 48, 96)
constexpr uint32_t TextOffValue = Opaque | 0xF0F0F0u;  // rgb(240, 240, 240)
constexpr uint32_t PadOnValue = Opaque | 0x20A040u;    // rgb(64, 160, 32)
constexpr uint32_t TextOnValue = Opaque | 0x00FFFFu;   // rgb(255, 255, 0)
constexpr uint32_t HoverValue = Opaque | 0x404040u;    // rgb(64, 64, 64)
constexpr uint32_t MarkValue = Opaque | 0x0000FFu;     // rgb(255, 0, 0)
const uint32_t pairA[2] = {PadOffValue, TextOffValue};
const uint32_t pairB[2] = {PadOnValue, TextOnValue};
const wxColour pageColour(10, 20, 30);
constexpr int BoxId = 310;
constexpr int RadioId = 311;

wxColour rgbAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Within a few levels of each channel (the reduction smooths edges).
::testing::AssertionResult closeTo(const wxColour& a, const wxColour& b, int tolerance = 12)
{
    if (std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
        std::abs(a.Blue() - b.Blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.GetAsString(wxC2S_HTML_SYNTAX) << " is not near "
                                         << b.GetAsString(wxC2S_HTML_SYNTAX);
}

// A page panel on the shared frame that counts the check-box and radio
// events that reach it.
class FieldControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        resetDisplayScales();
        frame = displaytest::sharedFrame();
        page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
        page->SetBackgroundColour(pageColour);
        page->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { lastId = event.GetId(), ++checks; });
        page->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& event) { lastId = event.GetId(), ++radios; });
        settle();
    }

    void TearDown() override
    {
        if (page == nullptr) return;
        page->Destroy();
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
    }

    void leftClick(wxCustomControl* control)
    {
        for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
            wxMouseEvent event(type);
            event.SetEventObject(control);
            event.SetId(control->GetId());
            event.SetLeftDown(type == wxEVT_LEFT_DOWN);
            control->ProcessWindowEvent(event);
        }
    }

    void space(wxCustomControl* control)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = WXK_SPACE;
        event.SetEventObject(control);
        control->ProcessWindowEvent(event);
    }

    wxSpecialCheckBox* checkBox(int height)
    {
        return new wxSpecialCheckBox(page, BoxId, "Documentation", wxPoint(10, 10), wxSize(height + 100, height), pairA,
                                     pairB, wxTAB_TRAVERSAL, 0, nullptr, HoverValue, MarkValue);
    }

    wxFrame* frame = nullptr;
    wxPanel* page = nullptr;
    int checks = 0;
    int radios = 0;
    int lastId = -1;
};

TEST_F(FieldControlsTest, SpecialCheckBoxTogglesOnAClickAndOnSpace)
{
    wxSpecialCheckBox* box = checkBox(36);
    settle();
    EXPECT_FALSE(box->getValue());
    leftClick(box);
    settle();
    EXPECT_TRUE(box->getValue());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(lastId, BoxId);
    // Space toggles as a click does, as the system's own check box does.
    space(box);
    settle();
    EXPECT_FALSE(box->getValue());
    EXPECT_EQ(checks, 2);
    space(box);
    settle();
    EXPECT_TRUE(box->getValue());
    EXPECT_EQ(checks, 3);
    // Another key goes on to the parents and changes nothing.
    wxKeyEvent other(wxEVT_KEY_DOWN);
    other.m_keyCode = 'X';
    other.SetEventObject(box);
    box->ProcessWindowEvent(other);
    settle();
    EXPECT_TRUE(box->getValue());
    EXPECT_EQ(checks, 3);
    // setValue changes the state without an event.
    box->setValue(false);
    settle();
    EXPECT_FALSE(box->getValue());
    EXPECT_EQ(checks, 3);
}

TEST_F(FieldControlsTest, TheFocusedDrawnControlShowsAFocusMarkAroundItsLabel)
{
    wxSpecialCheckBox* box = checkBox(36);
    settle();
    const auto picture = [&]() {
        box->Refresh();
        box->Update();
        settle();
        wxClientDC dc(box);
        const wxSize size = box->GetClientSize();
        wxBitmap shot(size.GetWidth(), size.GetHeight());
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &dc, 0, 0);
        memory.SelectObject(wxNullBitmap);
        return shot.ConvertToImage();
    };
    const wxImage unfocused = picture();
    box->SetFocus();
    settle();
    ASSERT_TRUE(box->isFocused());
    const wxImage focused = picture();
    // Only the mark differs: pixels change around the label, none on the
    // box's picture at the left.
    int changedRight = 0, changedLeft = 0;
    for (int y = 0; y < focused.GetHeight(); ++y) {
        for (int x = 0; x < focused.GetWidth(); ++x) {
            if (rgbAt(focused, x, y) == rgbAt(unfocused, x, y)) continue;
            (x < 30 ? changedLeft : changedRight) += 1;
        }
    }
    EXPECT_GT(changedRight, 20);
    EXPECT_EQ(changedLeft, 0);
}

TEST_F(FieldControlsTest, SpecialCheckBoxPicturesShowPadTickAndDisabledBlend)
{
    wxSpecialCheckBox* box = checkBox(36);
    const wxImage off = box->statePicture(CheckPictureOff)->ConvertToImage();
    const wxImage on = box->statePicture(CheckPictureOn)->ConvertToImage();
    const wxImage onDisabled = box->statePicture(CheckPictureOnDisabled)->ConvertToImage();
    const wxImage hovered = box->statePicture(CheckPictureOffHovered)->ConvertToImage();
    ASSERT_EQ(on.GetWidth(), 136);
    ASSERT_EQ(on.GetHeight(), 36);
    const wxColour padOn = themeColourToWx(PadOnValue, pageColour);
    const wxColour mark = themeColourToWx(MarkValue, pageColour);
    // In the doubled grid the pad spans (12, 16) to (52, 56), the tick
    // runs (18, 38) - (28, 48) - (46, 30), and the hover square covers
    // (0, 4) to (64, 68); the picture is half that size.
    EXPECT_TRUE(closeTo(rgbAt(on, 10, 11), padOn));
    EXPECT_TRUE(closeTo(rgbAt(on, 14, 24), mark, 40));
    EXPECT_TRUE(closeTo(rgbAt(off, 16, 18), themeColourToWx(PadOffValue, pageColour)));
    // Outside the pad: the page's colour, or the hover square when hovered.
    EXPECT_TRUE(closeTo(rgbAt(off, 2, 2), pageColour));
    EXPECT_TRUE(closeTo(rgbAt(hovered, 3, 30), themeColourToWx(HoverValue, pageColour)));
    EXPECT_TRUE(closeTo(rgbAt(onDisabled, 10, 11), blendColours(padOn, pageColour, 0.2f)));
    EXPECT_EQ(checkStatePicture(true, true, false), CheckPictureOnDisabled);
    EXPECT_EQ(checkStatePicture(false, true, true), CheckPictureOffHovered);
}

TEST_F(FieldControlsTest, SpecialRadioButtonAsksItsFieldAndNeverSelectsItself)
{
    wxSpecialRadioButton* radio =
        new wxSpecialRadioButton(page, RadioId, "Full", wxPoint(10, 60), wxSize(120, 37), pairA, pairB, 0, 0, nullptr,
                                 HoverValue, MarkValue, 17, 11, 6);
    settle();
    leftClick(radio);
    settle();
    EXPECT_EQ(radios, 1);
    EXPECT_EQ(lastId, RadioId);
    EXPECT_FALSE(radio->getValue()) << "the field selects it";
    radio->setValue(true);
    leftClick(radio);
    space(radio);
    settle();
    EXPECT_EQ(radios, 1) << "a selected button asks nothing";
    EXPECT_TRUE(radio->getValue());
}

TEST_F(FieldControlsTest, SpaceSelectsADrawnOptionAndTheArrowsMoveWithinItsGroup)
{
    // Three options of one group, then a group of its own.
    std::vector<wxSpecialRadioButton*> options;
    for (int i = 0; i < 4; ++i) {
        const long style = i == 0 || i == 3 ? wxRB_GROUP : 0;
        options.push_back(new wxSpecialRadioButton(page, RadioId + i, "Option", wxPoint(10, 60 + 40 * i),
                                                   wxSize(120, 37), pairA, pairB, style, 0, nullptr, HoverValue,
                                                   MarkValue, 17, 11, 6));
    }
    settle();
    space(options[1]);
    settle();
    EXPECT_EQ(radios, 1);
    EXPECT_EQ(lastId, RadioId + 1);
    const auto arrow = [&](wxSpecialRadioButton* from, int key) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetEventObject(from);
        from->ProcessWindowEvent(event);
        settle();
    };
    options[0]->SetFocus();
    arrow(options[0], WXK_DOWN);
    EXPECT_EQ(wxWindow::FindFocus(), options[1]);
    EXPECT_EQ(lastId, RadioId + 1);
    EXPECT_EQ(radios, 2);
    // Round from the first to the last of the group, never into the next.
    arrow(options[1], WXK_UP);
    arrow(options[0], WXK_LEFT);
    EXPECT_EQ(wxWindow::FindFocus(), options[2]);
    EXPECT_EQ(lastId, RadioId + 2);
    arrow(options[2], WXK_RIGHT);
    EXPECT_EQ(wxWindow::FindFocus(), options[0]);
    EXPECT_EQ(lastId, RadioId);
    // A disabled option is passed over; a group of one stays.
    options[1]->Enable(false);
    arrow(options[0], WXK_DOWN);
    EXPECT_EQ(wxWindow::FindFocus(), options[2]);
    const int before = radios;
    options[3]->SetFocus();
    arrow(options[3], WXK_DOWN);
    EXPECT_EQ(wxWindow::FindFocus(), options[3]);
    EXPECT_EQ(radios, before);
}

TEST_F(FieldControlsTest, CustomRadioButtonIsAsWideAsCircleGapsAndText)
{
    wxCustomRadioButton* radio = new wxCustomRadioButton(nullptr, page, RadioId, "Standard edition", wxPoint(10, 120),
                                                         wxSize(-1, -1), wxRB_GROUP, *wxWHITE, 0x8090A0u);
    settle();
    wxCoord tw = 0, th = 0;
    {
        wxClientDC dc(page);
        dc.SetFont(page->GetFont());
        dc.GetTextExtent("Standard edition", &tw, &th);
    }
    ASSERT_NE(radio->getLabel(), nullptr);
    const int circle = radio->getLabel()->GetPosition().x - scaled(3);
    EXPECT_GT(circle, 0);
    EXPECT_EQ(radio->GetSize().GetWidth(), 2 * scaled(3) + circle + tw);
    // Disabled, the label goes with it.
    radio->Enable(false);
    EXPECT_FALSE(radio->getLabel()->IsEnabled());
    radio->Enable(true);
    radio->setValue(true);
    EXPECT_TRUE(radio->getValue());
}

// The native option of a themed page has no mark of its own around the
// label it carries: while it has the focus, its label stands on a mark that
// contrasts 3:1 with the page, in the page's colour; the mark goes with the
// focus, and a disabled option keeps its colours for when it is enabled.
TEST_F(FieldControlsTest, AFocusedThemedRadioButtonShowsItsLabelOnAMark)
{
    const wxColour label(0xE0, 0xE0, 0xE0);
    wxCustomRadioButton* first = new wxCustomRadioButton(nullptr, page, RadioId, "Basic", wxPoint(10, 120),
                                                         wxSize(-1, -1), wxRB_GROUP, label, 0x8090A0u);
    wxCustomRadioButton* second = new wxCustomRadioButton(nullptr, page, RadioId + 1, "Full", wxPoint(10, 150),
                                                          wxSize(-1, -1), 0, label, 0x8090A0u);
    settle();
    const auto focus = [&](wxCustomRadioButton* radio, wxEventType type) {
        wxFocusEvent event(type, radio->GetId());
        event.SetEventObject(radio);
        radio->ProcessWindowEvent(event);
        settle();
    };
    const auto unmarked = [&](wxCustomRadioButton* radio) {
        return !radio->focusMarkShown() && radio->getLabel()->GetForegroundColour() == label &&
            !radio->getLabel()->UseBgCol();
    };
    ASSERT_TRUE(unmarked(first));
    focus(first, wxEVT_SET_FOCUS);
    ASSERT_TRUE(first->focusMarkShown());
    const wxColour mark = first->getLabel()->GetBackgroundColour();
    EXPECT_EQ(mark, first->focusMarkColour());
    EXPECT_GE(contrastRatio(toRgb(mark), toRgb(pageColour)), 3.0);
    EXPECT_EQ(first->getLabel()->GetForegroundColour(), pageColour);
    EXPECT_TRUE(unmarked(second));

    focus(first, wxEVT_KILL_FOCUS);
    focus(second, wxEVT_SET_FOCUS);
    EXPECT_TRUE(unmarked(first));
    EXPECT_TRUE(second->focusMarkShown());

    // Disabled while it has the focus: the mark goes first, so that the
    // label comes back in its own colour.
    second->Enable(false);
    EXPECT_FALSE(second->focusMarkShown());
    second->Enable(true);
    EXPECT_TRUE(unmarked(second));
}

}  // namespace

// ---- directory fields ----

namespace {

constexpr int32_t FieldX = 20;
constexpr int32_t FieldY = 40;
constexpr int32_t FieldWidth = 520;

// A page frame of a front end without an installation: the field makes and
// places its windows and judges its text; it reads and writes no variable.
class DirectoryFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        resetDisplayScales();
        frame = new MainFrame(&gui, "Directory field", wxSize(640, 400), MainFrame::frameStyle(false));
        frame->Show();
        settle();
    }

    void TearDown() override
    {
        if (frame == nullptr) return;
        if (field != nullptr) {
            field->destroyControls();
            delete field;
        }
        frame->Destroy();
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
    }

    DirectoryField* make(int32_t alignPositionX, int32_t& y)
    {
        FieldRecord record;
        record.init("Program folder", "PRODUCTDIR", FieldDirectory, "", "", "", "", "", "", "");
        record.style.w = FieldWidth;
        record.style.alignPositionX = alignPositionX;
        field = new DirectoryField(frame, record, 0, scaled(8));
        int32_t nextId = FieldControlIds;
        field->createControls(FieldX, y, nextId, true);
        settle();
        return field;
    }

    WxGUI gui{0};
    MainFrame* frame = nullptr;
    DirectoryField* field = nullptr;
};

TEST_F(DirectoryFieldTest, BoxEndsBeforeTheButtonWithOrWithoutAnAlignedStart)
{
    const int32_t m = scaled(8), bw = scaled(30);
    struct Case {
        int32_t align;
        int32_t boxX, boxWidth;
    } cases[] = {
        {0, FieldX + FieldWidth / 3 + m, (2 * FieldWidth) / 3 - 2 * m - bw},
        {300, 300, FieldX + FieldWidth - m - 300 - bw},
    };
    for (const Case& c : cases) {
        int32_t y = FieldY;
        make(c.align, y);
        wxTextCtrl* box = field->getTextBox();
        wxWindow* button = field->getBrowseButton();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(box->GetPosition(), wxPoint(c.boxX, FieldY)) << c.align;
        EXPECT_EQ(box->GetSize().GetWidth(), c.boxWidth) << c.align;
        EXPECT_LE(box->GetPosition().x + box->GetSize().GetWidth() + m, button->GetPosition().x) << c.align;
        EXPECT_EQ(button->GetPosition(), wxPoint(FieldX + FieldWidth - bw, FieldY)) << c.align;
        EXPECT_EQ(button->GetSize(), wxSize(bw, box->GetSize().GetHeight())) << c.align;
        EXPECT_EQ(button->GetLabel(), "...");
        EXPECT_NE(dynamic_cast<wxButton*>(button), nullptr) << "native without the script's colours";
        EXPECT_EQ(y, FieldY + field->getHeight());
        // A row of its own below the next field's start.
        int32_t next = FieldY + 100;
        field->layout(next);
        EXPECT_EQ(box->GetPosition().y, FieldY + 100);
        EXPECT_EQ(button->GetPosition().y, FieldY + 100);
        EXPECT_EQ(next, FieldY + 100 + field->getHeight());
        field->destroyControls();
        delete field;
        field = nullptr;
        settle();
    }
}

TEST_F(DirectoryFieldTest, LongFolderStaysWholeAndEmptyOrTooLongIsInvalid)
{
    int32_t y = FieldY;
    make(0, y);
    wxTextCtrl* box = field->getTextBox();
    ASSERT_NE(box, nullptr);
    // 200 CJK characters, 603 bytes: the whole folder is in the box and
    // valid.
    std::string folder = "C:\\";
    for (int i = 0; i < 200; ++i) folder += "\xe6\x96\x87";
    box->ChangeValue(wxString::FromUTF8(folder.c_str()));
    EXPECT_EQ(std::string(box->GetValue().utf8_str()), folder);
    EXPECT_TRUE(field->validate());
    struct Case {
        std::string text;
        bool visible, enabled, valid;
    } cases[] = {
        // A lone separator is the current drive's root: no full path.
        {"", true, true, false},     {"  /  ", true, true, false},
        {" \t ", true, true, false}, {"C:\\" + std::string(DirectoryTextLimit, 'a'), true, true, false},
        {"", false, true, true},     {"", true, false, true},
    };
    for (const Case& c : cases) {
        box->ChangeValue(wxString::FromUTF8(c.text.c_str()));
        field->show(c.visible);
        field->enable(c.enabled);
        EXPECT_EQ(field->validate(), c.valid) << '"' << c.text.substr(0, 8) << '"' << c.visible << c.enabled;
        EXPECT_EQ(box->IsEnabled(), c.enabled);
        EXPECT_EQ(box->IsShown(), c.visible);
        EXPECT_EQ(field->getBrowseButton()->IsEnabled(), c.enabled);
    }
}

}  // namespace

// ---- read-only fields of a summary page ----
//
// Install-parameter fields presenting their variables (shortened to their
// column with the full value as the tooltip, following a changed variable),
// and a line of text with links whose clicks run the links' actions, on a
// page frame over an installer whose system operations are recorded.

namespace {
namespace summary {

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
        gui.setInstaller(&installer);
        gui.setDialogManager(&manager);
        frame = new MainFrame(&gui, "Summary fields", wxSize(640, 400), MainFrame::frameStyle(false));
        frame->Show();
        settle();
    }

    void TearDown() override
    {
        if (frame == nullptr) return;  // skipped: no toolkit
        for (DialogField* field : fields) {
            field->destroyControls();
            delete field;
        }
        frame->Destroy();
        settle();
    }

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
        char buffer[2048] = "";
        installer.getVariableManager()->getValue(name, buffer, sizeof buffer);
        return buffer;
    }

    // A field of the record made through the factory at (FieldX, y).
    template <typename Field>
    Field* make(FieldType type, const char* label, const char* variable, const char* content, const char* description,
                const char* tooltip, int32_t width, int32_t& y)
    {
        FieldRecord record;
        record.init(label, variable, type, content, "", description, "", "", tooltip, "");
        record.style.w = width;
        int32_t nextId = FieldControlIds + 20 * int32_t(fields.size());
        DialogField* made = createDialogField(frame, record, FieldX, y, nextId, int32_t(fields.size()), true);
        if (made != nullptr) fields.push_back(made);
        settle();
        return dynamic_cast<Field*>(made);
    }

    static std::string tipOf(wxWindow* window)
    {
        wxToolTip* tip = window->GetToolTip();
        return tip != nullptr ? std::string(tip->GetTip().utf8_str()) : std::string();
    }

    int32_t widthOf(const std::string& text)
    {
        wxClientDC dc(frame->getPanel());
        dc.SetFont(frame->getPanel()->GetFont());
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8(text.c_str()), &w, &h);
        return w;
    }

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
    struct Case {
        const char* content;
        const char* variable;
        const char* description;
        const char* tooltip;
        int32_t width;
        const char* full;  // the value as presented
        bool truncated;
        const char* valueTip;  // the value window's tooltip ("" none; "*" the full value)
        const char* captionTip;
    } cases[] = {
        {"Directory", "PRODUCTDIR", "", "", 300, "C:\\Program Files\\Vendor\\Product Suite\\Version 2\\bin\\tools",
         true, "*", ""},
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
        InstallParameterField* field = make<InstallParameterField>(FieldInstallParameter, "Caption", c.variable,
                                                                   c.content, c.description, c.tooltip, c.width, y);
        ASSERT_NE(field, nullptr) << c.content;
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
            ASSERT_GT(shown.size(), 3u);
            const std::string kept = shown.substr(0, shown.size() - 3);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            EXPECT_EQ(std::string(c.full).compare(0, kept.size() + 1, kept + " "), 0) << shown;
        }
    }
}

TEST_F(SummaryFieldsTest, ParameterFollowsItsVariableAndAnEmptyDirectoryIsInvalid)
{
    set("DOCS", "1");
    set("TARGET", "C:\\Tools");
    int32_t y = FieldY;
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
    docs->loadValue();
    target->loadValue();
    EXPECT_EQ(docs->getValueText()->GetLabelText(), "No");
    EXPECT_EQ(target->getValueText()->GetLabelText(), "");
    EXPECT_FALSE(target->validate());
    target->enable(false);
    EXPECT_TRUE(target->validate()) << "disabled";
    EXPECT_FALSE(target->getCaption()->IsEnabled());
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

TEST_F(SummaryFieldsTest, ParameterNeverShowsAPassword)
{
    installer.getVariableManager()->addSecretVariable("SECRET");
    set("SECRET", "s3cr3t pass");
    int32_t y = FieldY;
    InstallParameterField* field = make<InstallParameterField>(FieldInstallParameter, "Password", "SECRET", "EditBox",
                                                               "", "Yours: [SECRET]", 400, y);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getValueText()->GetLabelText(), "***");
    EXPECT_EQ(tipOf(field->getCaption()), "Yours: ***");
    forgetSecretTexts();
}

TEST_F(SummaryFieldsTest, LinksRunTheirOwnActionOnceAndNeverOpenAPath)
{
    set("LINKED", "none");
    int32_t y = FieldY;
    TextWithLinksField* line =
        make<TextWithLinksField>(FieldTextWithLinks, "", "", "See {notes} and {help} or {disk}, {more}",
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
        EXPECT_EQ(order[i]->GetPosition().x, order[i - 1]->GetPosition().x + order[i - 1]->GetSize().GetWidth());
        EXPECT_EQ(order[i]->GetPosition().y, FieldY);
    }
    EXPECT_GT(line->getHeight(), 0);
    EXPECT_EQ(y, FieldY + line->getHeight());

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
        int32_t at = FieldY;
        TextWithLinksField* empty =
            make<TextWithLinksField>(FieldTextWithLinks, "", "", content, "Run:Notes", "", -1, at);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->getTexts().empty() && empty->getLinks().empty()) << content;
        EXPECT_EQ(at, FieldY) << content;
    }
}

}  // namespace summary
}  // namespace
