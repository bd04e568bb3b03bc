// The custom control base and the custom-drawn buttons in the toolkit: the
// input rules (what activates, what goes on to the frame), the label and
// its mnemonic, the control font, the state pictures' pixels, what the
// link buttons change with focus and with the mouse, and the class chosen
// for a script button. The window cases need a display; the program runs
// once more on a virtual one with GUI_TEST_DISPLAY set, and keeps a
// screenshot of every button kind in GUI_TEST_SHOTS.
#include <gtest/gtest.h>

#include "tests/gui/DisplayToolkit_win.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "engine/DialogModel.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/CustomControl.h"
#include "gui/controls/ThemeColours.h"
#include "gui/layout/ButtonRules.h"

namespace {

// The last key press that reached the shared frame.
int lastFrameKey = -1;

// Binds the key watcher on the first call only. The frame is shared by the cases, so a Bind in
// each SetUp would pile up handlers on it while the pages come and go.
wxFrame* frameForCases()
{
    static bool keysWatched = false;
    wxFrame* frame = displaytest::sharedFrame();
    if (!keysWatched) frame->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& event) { lastFrameKey = event.GetKeyCode(); });
    keysWatched = true;
    return frame;
}

// Script colour values (0xAABBGGRR).
constexpr uint32_t Opaque = 0xFF000000u;
// The lowest byte is red and the next ones green and blue: 0x603020 gives red 0x20 = 32, green
// 0x30 = 48 and blue 0x60 = 96. The top byte 0xFF makes it opaque, so the page does not show
// through.
constexpr uint32_t PlateValue = Opaque | 0x603020u;        // rgb(32, 48, 96)
constexpr uint32_t InkValue = Opaque | 0xF0F0F0u;          // rgb(240, 240, 240)
constexpr uint32_t ActivePlateValue = Opaque | 0x2080E0u;  // rgb(224, 128, 32)
constexpr uint32_t ActiveInkValue = Opaque | 0x00FFFFu;    // rgb(255, 255, 0)
// Background first, then foreground. The constructors take the two pairs in this order: the
// resting colours, then the active ones.
const uint32_t pairA[2] = {PlateValue, InkValue};
const uint32_t pairB[2] = {ActivePlateValue, ActiveInkValue};
// The three channels differ, so red and blue exchanged somewhere in a conversion would show in the
// pixel comparisons.
const wxColour pageColour(10, 20, 30);

wxColour rgbAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// What a control paints, read back as an image.
wxImage rendered(wxCustomControl* control)
{
    // The picture comes from calling paint() directly on a bitmap of the control's size, so it
    // shows the state of this moment and waits for no paint event.
    const wxSize size = control->createdSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    {
        // The inner scope ends the memory DC before the conversion. A bitmap has to be released by
        // its DC before it is read.
        wxMemoryDC dc(bitmap);
        control->paint(dc);
    }
    return bitmap.ConvertToImage();
}

bool sameImage(const wxImage& a, const wxImage& b)
{
    // The sizes have to agree before the bytes are compared, because std::equal reads as many
    // bytes from b as a holds.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    // An image holds three bytes for each pixel, so a 40 x 30 picture compares 3600 bytes. The
    // factors are widened to size_t before they are multiplied.
    return std::equal(a.GetData(), a.GetData() + size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3, b.GetData());
}

// Gives UTF-8 bytes, so that labels beyond ASCII compare with the byte literals of the cases. The
// result is a copy, as the buffer of utf8_str() ends with the statement.
std::string text(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

// A page panel in pageColour on the shared frame; counts the button events
// that reach the panel, by id.
class ControlsTest : public ::testing::Test {
protected:
    // Each case gets a new page, but lastFrameKey and mnemonicsShown are globals that outlive a
    // case and must be put back here. Without a display the macro leaves before the page is made,
    // and page stays null.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        frame = frameForCases();
        // The frame owns the page and the page owns the controls made on it, which is why the
        // cases create controls with new and delete none of them.
        page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
        page->SetBackgroundColour(pageColour);
        page->SetForegroundColour(*wxWHITE);
        // Button events are command events and travel from the control up to its parent, so one
        // handler here sees those of all the controls. It captures the fixture, which outlives the
        // page because TearDown destroys the page.
        page->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { lastButton = event.GetId(), ++buttons; });
        lastFrameKey = -1;
        mnemonicsShown = false;
        settle();
    }

    void TearDown() override
    {
        // The test framework runs TearDown even when SetUp has skipped the case, so a null page
        // has to be expected.
        if (page == nullptr) return;  // skipped: no toolkit
        page->Destroy();
        settle();
    }

    // Lets the queued events be handled.
    void settle()
    {
        // Handling one event may queue another, such as a repaint after a focus change, so a
        // single round might stop too early. ProcessPendingEvents takes the events queued in the
        // program, wxYield those of the window system.
        for (int i = 0; i < 5; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
    }

    // The handlers run inside this call, so pressed and hovered can be checked right after it. The
    // button event they lead to is queued and needs settle(). leftDown is the state of the left
    // button during the event, which matters when the mouse enters with the button held.
    void mouse(wxCustomControl* control, wxEventType type, bool leftDown)
    {
        wxMouseEvent event(type);
        event.SetEventObject(control);
        event.SetId(control->GetId());
        event.SetLeftDown(leftDown);
        control->ProcessWindowEvent(event);
    }

    // Goes straight to the control's own handlers, whichever window has the focus. Whether the
    // frame saw the key is read from lastFrameKey afterwards.
    void key(wxCustomControl* control, int code, bool alt = false)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.SetAltDown(alt);
        event.SetEventObject(control);
        event.SetId(control->GetId());
        control->ProcessWindowEvent(event);
    }

    // Only tells the control about a focus change and does not move the toolkit's focus. Two
    // controls can therefore both count as focused, which the link case uses.
    void focus(wxCustomControl* control, wxEventType type)
    {
        wxFocusEvent event(type, control->GetId());
        event.SetEventObject(control);
        control->ProcessWindowEvent(event);
    }

    // Every button is made at the same place, (20, 20). A case that needs two side by side has to
    // move one of them.
    wxDialogButton* dialogButton(int id, const wxString& label)
    {
        wxFont font = makeControlFont(16, FontWeightBold, page);
        return new wxDialogButton(page, id, label, wxPoint(20, 20), wxSize(120, 36), pairA, pairB, wxTAB_TRAVERSAL, 0,
                                  &font);
    }

    wxFrame* frame = nullptr;
    // Null until SetUp has made the page, which is how TearDown recognises a skipped case.
    wxPanel* page = nullptr;
    // Counts over the whole case and is not reset between steps, so a later check for the same
    // number means that nothing more was activated.
    int buttons = 0;
    int lastButton = -1;
};

}  // namespace

TEST_F(ControlsTest, ReleaseOverTheControlActivatesOnALaterTurn)
{
    wxDialogButton* button = dialogButton(100, "&Next");
    // Pressed elsewhere, entered with the button held, released over it.
    mouse(button, wxEVT_ENTER_WINDOW, true);
    // Entering with the left button held counts as pressed, though this control got no button-down
    // event.
    EXPECT_TRUE(button->isPressed());
    EXPECT_TRUE(button->isHovered());
    mouse(button, wxEVT_LEFT_UP, false);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(buttons, 0);  // queued, not handled inside the mouse handler
    settle();
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(lastButton, 100);

    // Pressed over it and left before the release: nothing.
    mouse(button, wxEVT_ENTER_WINDOW, false);
    // The mouse comes back with the button up, so the earlier press must not be taken up again.
    EXPECT_FALSE(button->isPressed());
    mouse(button, wxEVT_LEFT_DOWN, true);
    EXPECT_TRUE(button->isPressed());
    // Leaving drops the press even though the button is still held.
    mouse(button, wxEVT_LEAVE_WINDOW, true);
    EXPECT_FALSE(button->isPressed());
    EXPECT_FALSE(button->isHovered());
    // An activation would only be queued at this point, so the count proves nothing until the
    // queue has been handled.
    settle();
    EXPECT_EQ(buttons, 1);
}

TEST_F(ControlsTest, SpaceActivatesEnterGoesOnToTheFrame)
{
    wxDialogButton* button = dialogButton(101, "&Next");
    key(button, WXK_SPACE);
    settle();
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(lastButton, 101);
    // The control does not turn Enter into an activation: the count stays at 1 and the frame gets
    // the key.
    key(button, WXK_RETURN);
    settle();
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(lastFrameKey, WXK_RETURN);
    // Alt held shows the underlines for every control; a new control hides them.
    EXPECT_FALSE(mnemonicsShown);
    // The key does two things here: Alt switches the underlines on, and the key itself still goes
    // on to the frame.
    key(button, 'N', true);
    EXPECT_TRUE(mnemonicsShown);
    EXPECT_EQ(lastFrameKey, 'N');
    dialogButton(102, "&Back");
    EXPECT_FALSE(mnemonicsShown);
    // A control made with wxID_ANY reports the id the toolkit gave it.
    wxDialogButton* any = dialogButton(wxID_ANY, "Any");
    // The toolkit replaces wxID_ANY with an id of its own, so the button event has to carry
    // GetId() and not the value given to the constructor.
    key(any, WXK_SPACE);
    settle();
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(lastButton, any->GetId());
}

TEST_F(ControlsTest, ArrowKeysMoveTheFocusAmongThePageControls)
{
    wxDialogButton* first = dialogButton(100, "&Back");
    wxDialogButton* second = dialogButton(101, "&Next");
    // The first button covers x from 20 to 140, so this leaves a gap of 20 pixels between the two.
    second->Move(160, 20);
    first->SetFocus();
    settle();
    // This case uses the toolkit's real focus, not the focus() helper. If the first button did not
    // get it, the steps below would mean nothing, so the case stops here.
    ASSERT_EQ(wxWindow::FindFocus(), first);
    EXPECT_TRUE(first->isFocused());
    key(first, WXK_RIGHT);
    settle();
    EXPECT_EQ(wxWindow::FindFocus(), second);
    EXPECT_FALSE(first->isFocused());
    // Right goes to the next control and Up to the previous one, so the vertical arrows work even
    // for buttons in a row.
    key(second, WXK_UP);
    settle();
    EXPECT_EQ(wxWindow::FindFocus(), first);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(lastFrameKey, -1);  // handled, not passed on
}

TEST_F(ControlsTest, TheLabelLosesItsFirstAmpersand)
{
    // With a mnemonic, before, character and after add up to the shown label; without one all
    // three are empty. Only the first ampersand goes and the character behind it becomes the
    // mnemonic, so "A&&B" marks the second ampersand. In "x&" nothing follows, so there is no
    // mnemonic. The umlaut is two bytes in UTF-8 but has to stay one character.
    struct Case {
        const char* label;
        bool hasMnemonic;
        const char *shown, *before, *character, *after;
    } cases[] = {
        {"&File", true, "File", "", "F", "ile"},
        {"A&&B", true, "A&B", "A", "&", "B"},
        {"x&", false, "x", "", "", ""},
        {"Next", false, "Next", "", "", ""},
        {"&\xC3\x9C"
         "bernehmen",
         true,
         "\xC3\x9C"
         "bernehmen",
         "", "\xC3\x9C", "bernehmen"},
    };
    wxDialogButton* button = dialogButton(100, "");
    for (const Case& c : cases) {
        // The same button takes every label in turn, so parts left over from the label before
        // would show up as a mismatch.
        button->SetLabel(wxString::FromUTF8(c.label));
        EXPECT_EQ(button->hasMnemonicChar(), c.hasMnemonic) << c.label;
        EXPECT_EQ(text(button->shownLabel()), c.shown) << c.label;
        EXPECT_EQ(text(button->textBeforeMnemonic()), c.before) << c.label;
        EXPECT_EQ(text(button->mnemonicCharacter()), c.character) << c.label;
        EXPECT_EQ(text(button->textAfterMnemonic()), c.after) << c.label;
    }
    // The constructor analyses the same way.
    wxDialogButton* made = dialogButton(101, "Sa&ve");
    EXPECT_EQ(text(made->shownLabel()), "Save");
    EXPECT_EQ(text(made->mnemonicCharacter()), "v");
}

TEST_F(ControlsTest, ColoursBlendOverThePageAndFontsFollowTheScript)
{
    const uint32_t half[2] = {0x80FFFFFFu, UnsetColour};
    wxDialogButton* button =
        new wxDialogButton(page, 100, "x", wxPoint(0, 0), wxSize(50, 20), half, nullptr, wxTAB_TRAVERSAL, 0, nullptr);
    // Fractions are cut off, not rounded: red is 128 + 4.98 = 132.98 and becomes 132.
    EXPECT_EQ(button->backgroundColour(), wxColour(132, 137, 142));  // 255 x 0.502 + page x 0.498
    EXPECT_EQ(button->foregroundColour(), pageColour);               // unset: the page exactly
    EXPECT_FALSE(button->activeBackgroundColour().IsOk());           // no pair B given
    EXPECT_EQ(button->controlFont(), page->GetFont());               // no font: the parent's

    // A size of -1 with the default weight asks for no change, so the parent's font comes back as
    // it is.
    EXPECT_EQ(makeControlFont(-1, FontWeightDefault, page), page->GetFont());
    wxFont bold = makeControlFont(20, FontWeightBold, page);
    EXPECT_EQ(bold.GetPixelSize().GetHeight(), 20);
    EXPECT_EQ(bold.GetWeight(), wxFONTWEIGHT_BOLD);
    // Works without a parent too: the weight is still applied when there is no window to take a
    // font from.
    EXPECT_EQ(makeControlFont(-1, FontWeightLight, nullptr).GetWeight(), wxFONTWEIGHT_LIGHT);
    // A weight number of 7 is accepted and comes out as normal.
    EXPECT_EQ(makeControlFont(-1, 7, page).GetWeight(), wxFONTWEIGHT_NORMAL);
    // A size of 0 or below is one pixel high, not refused by the toolkit.
    EXPECT_EQ(makeControlFont(0, FontWeightDefault, page).GetPixelSize().GetHeight(), 1);
}

TEST_F(ControlsTest, ADisabledCaptionButtonShowsItsGlyphDimmedWhateverTheMouse)
{
    const wxSize size(40, 30);
    wxExitButton* exit = new wxExitButton(page, 100, "", wxPoint(0, 0), size, pairA, pairB, 0, 0, nullptr);
    exit->createStateBitmaps();
    const wxColour ink = themeColourToWx(InkValue, pageColour);
    // One fifth ink and four fifths page, about rgb(56, 64, 72).
    const wxColour dimmed = blendColours(ink, pageColour, 0.2f);
    // (20, 15) is on the cross, (1, 1) on the plate.
    for (int32_t state = 0; state < VisualStateCount; ++state) {
        ASSERT_NE(exit->stateBitmap(state), nullptr) << state;
        wxImage image = exit->stateBitmap(state)->ConvertToImage();
        // The cross keeps the resting ink even when pressed; the active foreground of pair B is
        // not used for it.
        EXPECT_EQ(rgbAt(image, 20, 15), state == StateDisabled ? dimmed : ink) << state;
    }
    const wxImage normal = exit->stateBitmap(StateNormal)->ConvertToImage();
    // At rest the button has no plate and the page colour shows. The plate of pair A appears on
    // hover and that of pair B on a press.
    EXPECT_EQ(rgbAt(normal, 1, 1), pageColour);
    EXPECT_EQ(rgbAt(exit->stateBitmap(StateHovered)->ConvertToImage(), 1, 1), themeColourToWx(PlateValue, pageColour));
    EXPECT_EQ(rgbAt(exit->stateBitmap(StatePressed)->ConvertToImage(), 1, 1),
              themeColourToWx(ActivePlateValue, pageColour));

    exit->Enable(false);
    const wxImage disabled = rendered(exit);
    EXPECT_EQ(rgbAt(disabled, 20, 15), dimmed);
    EXPECT_EQ(rgbAt(disabled, 1, 1), pageColour);
    // The event is handed to the control directly, so its handlers run although it is disabled.
    // The picture must not change.
    mouse(exit, wxEVT_ENTER_WINDOW, false);
    EXPECT_TRUE(sameImage(rendered(exit), disabled));
    mouse(exit, wxEVT_LEFT_DOWN, true);
    EXPECT_TRUE(sameImage(rendered(exit), disabled));
    exit->Enable(true);
    // The press sent while the button was disabled was still recorded. It only shows once the
    // button is enabled, because the disabled look comes before the mouse state.
    EXPECT_EQ(rgbAt(rendered(exit), 1, 1), themeColourToWx(ActivePlateValue, pageColour));  // pressed
}

TEST_F(ControlsTest, OnlyTheDefaultSpecialButtonHasNoOutline)
{
    const wxSize size(120, 40);
    wxFont font = makeControlFont(16, FontWeightBold, page);
    const wxColour plate = themeColourToWx(PlateValue, pageColour);
    const wxColour active = themeColourToWx(ActivePlateValue, pageColour);
    const wxColour outline = themeColourToWx(ActiveInkValue, pageColour);
    // Indexed by the visual state, so the entries must stand in the order of the state values.
    // These are also the plate colours expected further in, except when hovered.
    const wxColour edgeOfDefault[VisualStateCount] = {blendColours(plate, pageColour, 0.2f), plate, active, active};
    for (int flags : {0, int(ButtonOutlined)}) {
        wxSpecialDialogButton* button = new wxSpecialDialogButton(page, 100 + flags, "&Next", wxPoint(0, 0), size,
                                                                  pairA, pairB, wxTAB_TRAVERSAL, flags, &font);
        button->createStateBitmaps();
        for (int32_t state = 0; state < VisualStateCount; ++state) {
            ASSERT_NE(button->stateBitmap(state), nullptr);
            wxImage image = button->stateBitmap(state)->ConvertToImage();
            // With the outline flag the edge has the same colour in every state, and it is not
            // dimmed when disabled.
            const wxColour edge = flags != 0 ? outline : edgeOfDefault[state];
            EXPECT_EQ(rgbAt(image, 0, 0), edge) << flags << "/" << state;
            // With a size of 120 x 40 the last row is 39 and the last column 119. An outline drawn
            // one pixel too far would be cut off and fail here.
            EXPECT_EQ(rgbAt(image, 60, 39), edge) << flags << "/" << state;
            EXPECT_EQ(rgbAt(image, 119, 20), edge) << flags << "/" << state;
            // Inside the edge: the thick border when hovered, else the plate.
            EXPECT_EQ(rgbAt(image, 1, 20), state == StateHovered ? active : edgeOfDefault[state])
                << flags << "/" << state;
            EXPECT_EQ(rgbAt(image, 5, 20), state == StateHovered ? plate : edgeOfDefault[state])
                << flags << "/" << state;
        }
    }
}

TEST_F(ControlsTest, LinksChangeWithFocusOrWithTheMouse)
{
    const wxSize size(120, 30);
    wxFont font = makeControlFont(15, FontWeightBold, page);
    wxLinkStyledButton* link =
        new wxLinkStyledButton(page, 100, "Read more", wxPoint(0, 0), size, pairA, pairB, wxTAB_TRAVERSAL, &font);
    wxSpecialLinkButton* special =
        new wxSpecialLinkButton(page, 101, "Read more", wxPoint(0, 40), size, pairA, pairB, wxTAB_TRAVERSAL, 0, &font);
    // Both plain pictures are taken before any event, as the reference for the comparisons below.
    const wxImage linkPlain = rendered(link);
    const wxImage specialPlain = rendered(special);
    mouse(link, wxEVT_ENTER_WINDOW, false);
    mouse(special, wxEVT_ENTER_WINDOW, false);
    EXPECT_TRUE(sameImage(rendered(link), linkPlain));
    EXPECT_FALSE(sameImage(rendered(special), specialPlain));  // underlined while hovered
    // Hover has to be taken back first, or the special link would still be underlined when the
    // effect of focus is compared.
    mouse(link, wxEVT_LEAVE_WINDOW, false);
    mouse(special, wxEVT_LEAVE_WINDOW, false);
    focus(link, wxEVT_SET_FOCUS);
    focus(special, wxEVT_SET_FOCUS);
    EXPECT_TRUE(link->isFocused());
    EXPECT_FALSE(sameImage(rendered(link), linkPlain));  // activeForeground while focused
    EXPECT_TRUE(sameImage(rendered(special), specialPlain));
    // Links paint no plate: pair A holds a background colour, yet the corner shows the page.
    EXPECT_EQ(rgbAt(linkPlain, 0, 0), pageColour);
}

TEST_F(ControlsTest, AScriptButtonGetsTheClassOfItsSettings)
{
    // Zero in both version fields, so it stands for a configuration that does not ask for the
    // special classes.
    UiConfigurationRecord plain{};
    UiConfigurationRecord special{};
    special.dialogButtonsVersion = ThemedControlVersion;
    special.linkButtonsVersion = ThemedControlVersion;
    // The order matters: the caption buttons come last, and the tab check below treats every kind
    // from Exit on as one of them.
    enum Kind { Native, Dialog, SpecialDialog, Link, SpecialLink, Exit, Iconize, Back };
    struct Case {
        int32_t flags, styleBits;
        bool themed;
        const UiConfigurationRecord* ui;
        Kind expected;
        // What styleBits() has to return. Among the special dialog buttons only the one flagged as
        // default goes without the outline.
        int styleFlags;
    } cases[] = {
        {0, 0, false, &special, Native, 0},
        {0, 0, true, nullptr, Dialog, 0},
        {0, 0, true, &plain, Dialog, 0},
        {0, 0, true, &special, SpecialDialog, ButtonOutlined},
        {ButtonDefault | ButtonNavigates, 0, true, &special, SpecialDialog, 0},
        {ButtonLinkStyle, 0, false, &plain, Link, 0},
        {ButtonLinkStyle, 0, true, &special, SpecialLink, 0},
        {0, ButtonStyleExit, false, &plain, Exit, 0},
        {0, ButtonStyleIconize, true, &special, Iconize, 0},
        {0, ButtonStyleBack, true, &special, Back, 0},
        {ButtonLinkStyle, ButtonStyleExit, true, &plain, Link, 0},  // LinkStyle wins
    };
    wxFont font = makeControlFont(16, FontWeightBold, page);
    const uint32_t inactive = Opaque | 0x808080u;
    int id = 100;
    for (const Case& c : cases) {
        ButtonRecord record;
        record.init("&Next", "", "", "", 1, c.flags);
        record.style.styleBits = c.styleBits;
        record.style.colours[ColourBackground] = PlateValue;
        record.style.colours[ColourForeground] = InkValue;
        record.style.colours[ColourActiveBackground] = ActivePlateValue;
        record.style.colours[ColourActiveForeground] = ActiveInkValue;
        wxWindow* window =
            createScriptButton(page, id, record, c.themed, c.ui, wxPoint(0, 0), wxSize(80, 30), font, inactive);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetId(), id);
        Kind kind = Native;
        // There is no else, so the last cast that succeeds decides. A class derived from another
        // one has to be tested after it.
        if (dynamic_cast<wxSpecialDialogButton*>(window)) kind = SpecialDialog;
        if (dynamic_cast<wxDialogButton*>(window)) kind = Dialog;
        if (dynamic_cast<wxLinkStyledButton*>(window)) kind = Link;
        if (dynamic_cast<wxSpecialLinkButton*>(window)) kind = SpecialLink;
        if (dynamic_cast<wxExitButton*>(window)) kind = Exit;
        if (dynamic_cast<wxIconizeButton*>(window)) kind = Iconize;
        if (dynamic_cast<wxBackButton*>(window)) kind = Back;
        EXPECT_EQ(kind, c.expected) << id;
        wxCustomControl* control = dynamic_cast<wxCustomControl*>(window);
        if (kind == Native) {
            EXPECT_NE(dynamic_cast<wxButton*>(window), nullptr);
            EXPECT_EQ(window->GetName(), "button");
            // The native button keeps the ampersand, because the toolkit handles the mnemonic
            // itself; the custom controls remove it from the shown label.
            EXPECT_EQ(window->GetLabel(), "&Next");
        } else {
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->styleBits(), c.styleFlags) << id;
            EXPECT_EQ(text(control->shownLabel()), "Next");
            // Caption buttons stay out of the Tab order, while dialog and link buttons take part
            // in it.
            EXPECT_EQ(control->GetWindowStyleFlag() & wxTAB_TRAVERSAL, kind >= Exit ? 0 : wxTAB_TRAVERSAL) << id;
        }
        if (SpecialButtonBase* pictures = dynamic_cast<SpecialButtonBase*>(window)) {
            // Nothing in this case calls createStateBitmaps(), so createScriptButton has to have
            // made the pictures before it returns.
            EXPECT_NE(pictures->stateBitmap(StateNormal), nullptr) << id;
        }
        if (kind == Dialog) {
            // A plain dialog button starts with the inactive colour passed in, not with the
            // foreground of its record. The special one keeps the record's foreground.
            EXPECT_EQ(control->foregroundColour(), themeColourToWx(inactive, pageColour));
        }
        if (kind == SpecialDialog) {
            EXPECT_EQ(control->foregroundColour(), themeColourToWx(InkValue, pageColour));
        }
        // The id also names the case in a failure message: 104 is the fifth one, the default
        // button without an outline.
        ++id;
    }
}

TEST_F(ControlsTest, EveryKindOnOnePage)
{
    wxFont font = makeControlFont(16, FontWeightBold, page);
    wxFont linkFont = makeControlFont(15, FontWeightBold, page);
    wxDialogButton* dialog = new wxDialogButton(page, 100, "&Next", wxPoint(20, 20), wxSize(120, 36), pairA, pairB,
                                                wxTAB_TRAVERSAL, 0, &font);
    dialog->SetOwnBackgroundColour(themeColourToWx(PlateValue, pageColour));
    dialog->SetOwnForegroundColour(themeColourToWx(InkValue, pageColour));
    wxDialogButton* hovered = new wxDialogButton(page, 101, "&Back", wxPoint(160, 20), wxSize(120, 36), pairA, pairB,
                                                 wxTAB_TRAVERSAL, 0, &font);
    hovered->SetOwnBackgroundColour(themeColourToWx(PlateValue, pageColour));
    wxSpecialDialogButton* normal = new wxSpecialDialogButton(page, 102, "Install", wxPoint(20, 80), wxSize(120, 40),
                                                              pairA, pairB, wxTAB_TRAVERSAL, ButtonOutlined, &font);
    normal->createStateBitmaps();
    wxSpecialDialogButton* byDefault = new wxSpecialDialogButton(page, 103, "Finish", wxPoint(160, 80), wxSize(120, 40),
                                                                 pairA, pairB, wxTAB_TRAVERSAL, 0, &font);
    byDefault->createStateBitmaps();
    wxSpecialDialogButton* border = new wxSpecialDialogButton(page, 104, "Hover", wxPoint(300, 80), wxSize(120, 40),
                                                              pairA, pairB, wxTAB_TRAVERSAL, ButtonOutlined, &font);
    border->createStateBitmaps();
    wxLinkStyledButton* link = new wxLinkStyledButton(page, 105, "Link", wxPoint(20, 140), wxSize(120, 30), pairA,
                                                      pairB, wxTAB_TRAVERSAL, &linkFont);
    link->SetOwnForegroundColour(themeColourToWx(InkValue, pageColour));  // as the page sets it
    new wxSpecialLinkButton(page, 106, "Special link", wxPoint(160, 140), wxSize(140, 30), pairA, pairB,
                            wxTAB_TRAVERSAL, 0, &linkFont);
    new wxBrowseButton(page, 107, "", wxPoint(320, 140), wxSize(40, 24), pairA, pairB, wxTAB_TRAVERSAL, 0);
    wxCustomControl* caption[3] = {
        new wxBackButton(page, 108, "", wxPoint(20, 200), wxSize(40, 30), pairA, pairB, 0, 0, nullptr),
        new wxIconizeButton(page, 109, "", wxPoint(70, 200), wxSize(40, 30), pairA, pairB, 0, 0, nullptr),
        new wxExitButton(page, 110, "", wxPoint(120, 200), wxSize(40, 30), pairA, pairB, 0, 0, nullptr),
    };
    // The array holds the controls by their common type, so the picture step goes through
    // SpecialButtonBase.
    for (wxCustomControl* c : caption) dynamic_cast<SpecialButtonBase*>(c)->createStateBitmaps();
    wxExitButton* disabledExit =
        new wxExitButton(page, 111, "", wxPoint(170, 200), wxSize(40, 30), pairA, pairB, 0, 0, nullptr);
    disabledExit->createStateBitmaps();
    disabledExit->Enable(false);
    // Events from creating the windows are handled first, so that they do not undo the hover
    // states set next.
    settle();
    mouse(hovered, wxEVT_ENTER_WINDOW, false);
    mouse(border, wxEVT_ENTER_WINDOW, false);
    mouse(caption[2], wxEVT_ENTER_WINDOW, false);
    // Has to come after the last control is made, because creating one hides the underlines again.
    key(dialog, 'N', true);  // Alt held: the mnemonic underlined
    // Refresh only marks the window for repainting and Update paints it at once. The screenshot
    // copies what is on the screen, so both come before it.
    frame->Refresh();
    frame->Update();
    settle();
    EXPECT_TRUE(mnemonicsShown);

    const char* shots = std::getenv("GUI_TEST_SHOTS");
    // Without the variable the case ends here: the controls have been created and painted, but no
    // file is written.
    if (shots == nullptr) return;
    const wxSize area = page->GetClientSize();
    wxBitmap shot(area.GetWidth(), area.GetHeight(), 24);
    {
        // The scope ends both DCs before the conversion, so the bitmap is no longer selected when
        // it is read.
        wxClientDC source(page);
        wxMemoryDC target(shot);
        target.Blit(0, 0, area.GetWidth(), area.GetHeight(), &source, 0, 0);
    }
    wxImage image = shot.ConvertToImage();
    // The page shows its own colour where no control is.
    EXPECT_EQ(rgbAt(image, 600, 380), pageColour);
    // The full flag also makes missing parent directories and accepts one that is already there.
    wxFileName::Mkdir(wxString::FromUTF8(shots), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The toolkit registers its BMP handler by itself, so no image handler has to be added first.
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(shots) + "/buttons.bmp", wxBITMAP_TYPE_BMP));
}
