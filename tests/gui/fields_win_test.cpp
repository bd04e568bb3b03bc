// The two-state controls of the page's check-box and radio-button fields in
// the toolkit: what a click and a key do to the custom-drawn ones, the
// pixels of their state pictures (the tick, the disabled blend), and the
// size of a themed radio button sized to its text. The window cases need a
// display; the program runs once more on a virtual one with
// GUI_TEST_DISPLAY set.
#include <gtest/gtest.h>

#include "tests/gui/DisplayToolkit_win.h"

#include <cstdlib>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "gui/DisplayScales.h"
#include "gui/GuiIds.h"
#include "gui/MainFrame.h"
#include "gui/WxGUI.h"
#include "gui/controls/CheckControls.h"
#include "gui/controls/ThemeColours.h"
#include "gui/fields/DirectoryField.h"

namespace {

// Script colour values (0xAABBGGRR).
constexpr uint32_t Opaque = 0xFF000000u;
constexpr uint32_t PadOffValue = Opaque | 0x603020u;    // rgb(32, 48, 96)
constexpr uint32_t TextOffValue = Opaque | 0xF0F0F0u;   // rgb(240, 240, 240)
constexpr uint32_t PadOnValue = Opaque | 0x20A040u;     // rgb(64, 160, 32)
constexpr uint32_t TextOnValue = Opaque | 0x00FFFFu;    // rgb(255, 255, 0)
constexpr uint32_t HoverValue = Opaque | 0x404040u;     // rgb(64, 64, 64)
constexpr uint32_t MarkValue = Opaque | 0x0000FFu;      // rgb(255, 0, 0)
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
        return new wxSpecialCheckBox(page, BoxId, "Documentation", wxPoint(10, 10), wxSize(height + 100, height),
                                     pairA, pairB, wxTAB_TRAVERSAL, 0, nullptr, HoverValue, MarkValue);
    }

    wxFrame* frame = nullptr;
    wxPanel* page = nullptr;
    int checks = 0;
    int radios = 0;
    int lastId = -1;
};

TEST_F(FieldControlsTest, SpecialCheckBoxTogglesOnAClickAndIgnoresKeys)
{
    wxSpecialCheckBox* box = checkBox(36);
    settle();
    EXPECT_FALSE(box->getValue());
    leftClick(box);
    settle();
    EXPECT_TRUE(box->getValue());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(lastId, BoxId);
    space(box);
    settle();
    EXPECT_TRUE(box->getValue()) << "space does nothing";
    EXPECT_EQ(checks, 1);
    leftClick(box);
    settle();
    EXPECT_FALSE(box->getValue());
    EXPECT_EQ(checks, 2);
    // setValue changes the state without an event.
    box->setValue(true);
    settle();
    EXPECT_TRUE(box->getValue());
    EXPECT_EQ(checks, 2);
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
        new wxSpecialRadioButton(page, RadioId, "Full", wxPoint(10, 60), wxSize(120, 37), pairA, pairB, 0, 0,
                                 nullptr, HoverValue, MarkValue, 17, 11, 6);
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
        {"", true, true, false},
        {"  /  ", true, true, true},
        {" \t ", true, true, false},
        {"C:\\" + std::string(DirectoryTextLimit, 'a'), true, true, false},
        {"", false, true, true},
        {"", true, false, true},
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
