/*
 * Turns mouse, keyboard, focus and paint events into state flags, immediate repaints and a queued
 * command event, for panels that draw themselves. The constructor resolves the colours, binds the
 * handlers and splits the label. From then on the focus and mouse handlers change their flags
 * first and repaint second, so that paint sees the new state. A click and the space key both end
 * in the virtual activate, which a derived control can override. The mnemonic flag is shared by
 * all the controls, so a change of it refreshes the parent and not one control alone.
 */
#include "gui/controls/CustomControl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "gui/DisplayScales.h"
#include "gui/controls/ThemeColours.h"
#include "gui/layout/ButtonRules.h"

bool mnemonicsShown = false;

namespace {

// The weight codes of the script (FontWeightCode).
enum ControlFontWeight : int32_t { KeepWeight = 0, LightWeight = 2, BoldWeight = 3 };

constexpr int32_t KeepFontSize = -1;
constexpr int SpaceKey = 32;
constexpr float DimShare = 0.2f;

wxString fromUtf8Bytes(const char* bytes, int32_t length)
{
    // The part after the mnemonic is empty when the label ends with it. FromUTF8 gives an empty
    // string for malformed bytes, so a cut must never fall inside a character.
    if (length <= 0) return wxString();
    return wxString::FromUTF8(bytes, size_t(length));
}

}  // namespace

int32_t scaleFont(int32_t n)
{
    return scaledFontHeight(n);
}

wxFont makeControlFont(int32_t pixelSize, int32_t weightCode, const wxWindow* window)
{
    wxFont font = window != nullptr ? window->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk()) font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // The keep value is tested before scaling: taken as a size, -1 would end as a font one pixel
    // high.
    if (pixelSize != KeepFontSize) {
        // The toolkit refuses a height below one pixel (a size of 0 or a
        // negative one in the script).
        int32_t height = scaleFont(pixelSize);
        if (height < 1) height = 1;
        // Width 0 lets the toolkit choose the width that suits the height.
        font.SetPixelSize(wxSize(0, height));
    }
    switch (weightCode) {
    case KeepWeight:
        break;
    case LightWeight:
        font.SetWeight(wxFONTWEIGHT_LIGHT);
        break;
    case BoldWeight:
        font.SetWeight(wxFONTWEIGHT_BOLD);
        break;
    default:
        // Unlike code 0, this replaces a weight inherited from the window: a bold window font
        // becomes normal.
        font.SetWeight(wxFONTWEIGHT_NORMAL);
        break;
    }
    return font;
}

// ---------------------------------------------------------------------------
// wxCustomControl

wxCustomControl::wxCustomControl(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                 const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB, long style,
                                 int styleFlags, const wxFont* font)
    : wxPanel(parent, id, position, size, style, "panel"),
      position(position),
      size(size),
      font(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)),
      styleFlags(styleFlags),
      parentWindow(parent),
      id(id)
{
    // The window's own id (the toolkit gives one to wxID_ANY).
    this->id = GetId();
    // The parent's background is read anew for each value.
    if (coloursB != nullptr) {
        activeBackground = themeColourToWx(coloursB[0], parentBackground());
        activeForeground = themeColourToWx(coloursB[1], parentBackground());
    }
    // These colours are fixed here. A later change of the parent's background does not reach them,
    // whereas dim reads that background at each call.
    if (coloursA != nullptr) {
        background = themeColourToWx(coloursA[0], parentBackground());
        foreground = themeColourToWx(coloursA[1], parentBackground());
    }
    Bind(wxEVT_PAINT, &wxCustomControl::onPaint, this);
    Bind(wxEVT_SET_FOCUS, &wxCustomControl::onSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &wxCustomControl::onKillFocus, this);
    Bind(wxEVT_ENTER_WINDOW, &wxCustomControl::onEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &wxCustomControl::onLeave, this);
    Bind(wxEVT_KEY_DOWN, &wxCustomControl::onKeyDown, this);
    Bind(wxEVT_KEY_UP, &wxCustomControl::onKeyUp, this);
    // The member and not the parameter: the parameter may be wxID_ANY, which would bind for any
    // id.
    Bind(wxEVT_LEFT_DOWN, &wxCustomControl::onLeftDown, this, this->id);
    Bind(wxEVT_LEFT_UP, &wxCustomControl::onLeftUp, this, this->id);
    // Not through SetLabel, which also repaints: paint has no implementation until the derived
    // class is constructed.
    analyseLabel(label);
    mnemonicsShown = false;
    // The member already holds the default GUI font, so it stays usable when neither the argument
    // nor the parent has a valid one.
    if (font != nullptr && font->IsOk())
        this->font = *font;
    else if (parent != nullptr && parent->GetFont().IsOk())
        this->font = parent->GetFont();
}

wxCustomControl::~wxCustomControl() = default;

void wxCustomControl::analyseLabel(const wxString& text)
{
    // The window's own text keeps the label as given, "&" included.
    wxPanel::SetLabel(text);
    // Kept in a local because bytes points into it. The offsets in split count UTF-8 bytes, not
    // characters.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const char* bytes = utf8.data();
    const int32_t length = int32_t(utf8.length());
    const LabelSplit split = splitLabel(bytes, length);
    hasMnemonic = split.hasMnemonic;
    // Emptied first, so that a label without a mnemonic does not keep the parts of the one before.
    labelBefore.clear();
    mnemonicChar.clear();
    labelAfter.clear();
    if (!split.hasAmpersand) {
        label = text;
        return;
    }
    // For "Save &As" with the ampersand at 5, charStart 6 and charLength 1, the rest starts at 7:
    // the parts are "Save ", "A" and "s", and the shown label is "Save As".
    const int32_t afterStart = split.charStart + split.charLength;
    const wxString before = fromUtf8Bytes(bytes, split.ampersand);
    const wxString character = fromUtf8Bytes(bytes + split.charStart, split.charLength);
    const wxString after = fromUtf8Bytes(bytes + afterStart, length - afterStart);
    label = before + character + after;
    // A label can lose an ampersand and still have no mnemonic. The three parts then stay empty
    // and only label holds the text.
    if (hasMnemonic) {
        labelBefore = before;
        mnemonicChar = character;
        labelAfter = after;
    }
}

wxColour wxCustomControl::parentBackground() const
{
    if (parentWindow != nullptr) {
        wxColour colour = parentWindow->GetBackgroundColour();
        if (colour.IsOk()) return colour;
    }
    return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
}

wxColour wxCustomControl::dim(const wxColour& c) const
{
    return blendColours(c, parentBackground(), DimShare);
}

void wxCustomControl::repaint()
{
    // Refresh only marks the area; Update makes the paint event run before this returns. Flags
    // that paint reads must be set before the call.
    Refresh(true);
    Update();
}

void wxCustomControl::drawCentredLabel(wxDC& dc, const wxString& text)
{
    // Measured with the font selected in dc, so the caller sets the font first.
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(text, &width, &height);
    dc.DrawText(text, centredOffset(size.GetWidth(), width), centredOffset(size.GetHeight(), height));
}

void wxCustomControl::activate(int commandId)
{
    if (parentWindow == nullptr) return;
    wxCommandEvent event(wxEVT_BUTTON, commandId);
    // The page tells a click of this control from one of a control that
    // had the same id on the page before.
    event.SetEventObject(this);
    parentWindow->GetEventHandler()->AddPendingEvent(event);
}

void wxCustomControl::onKey(wxKeyEvent& event)
{
    // Compared before the key is handled, so any key press can show or hide the underlines, space
    // and arrows included.
    if (event.AltDown() != mnemonicsShown) {
        mnemonicsShown = event.AltDown();
        if (parentWindow != nullptr) parentWindow->Refresh(true);
    }
    const int key = event.GetKeyCode();
    if (key == SpaceKey) {
        activate(id);
        return;
    }
    if (key == WXK_LEFT || key == WXK_UP || key == WXK_RIGHT || key == WXK_DOWN) {
        const bool backward = key == WXK_LEFT || key == WXK_UP;
        if (parentWindow != nullptr)
            parentWindow->NavigateIn(backward ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
        return;
    }
    event.Skip();
    // Key events do not climb to parent windows by themselves, so Skip alone would end at this
    // window.
    event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
}

void wxCustomControl::SetLabel(const wxString& text)
{
    analyseLabel(text);
    repaint();
}

bool wxCustomControl::Enable(bool flag)
{
    enabled = flag;
    wxPanel::Enable(flag);
    repaint();
    // The toolkit's own Enable reports whether the state changed; this result is true for every
    // enabling call, even a repeated one.
    return flag;
}

void wxCustomControl::onPaint(wxPaintEvent&)
{
    // Drawing goes to a bitmap that is copied to the screen when dc is destroyed, so no half-drawn
    // control shows.
    wxBufferedPaintDC dc(this);
    paint(dc);
}

void wxCustomControl::onSetFocus(wxFocusEvent&)
{
    focused = true;
    repaint();
}

void wxCustomControl::onKillFocus(wxFocusEvent&)
{
    focused = false;
    repaint();
}

void wxCustomControl::onEnter(wxMouseEvent& event)
{
    hovered = true;
    // Dragging out and back in with the button held brings the pressed look back.
    pressed = event.LeftIsDown();
    repaint();
}

void wxCustomControl::onLeave(wxMouseEvent&)
{
    hovered = false;
    // The mouse is not captured here, so a release outside does not arrive to clear the flag.
    pressed = false;
    repaint();
}

void wxCustomControl::onKeyDown(wxKeyEvent& event)
{
    onKey(event);
}

// Bound but empty: without Skip the release is consumed here, and the underlines wait for the next
// key press.
void wxCustomControl::onKeyUp(wxKeyEvent&)
{}

void wxCustomControl::onLeftDown(wxMouseEvent&)
{
    if (pressed) return;
    pressed = true;
    repaint();
}

void wxCustomControl::onLeftUp(wxMouseEvent& event)
{
    pressed = false;
    repaint();
    activate(event.GetId());
}

// ---------------------------------------------------------------------------
// SpecialButtonBase

SpecialButtonBase::~SpecialButtonBase() = default;

void SpecialButtonBase::createStateBitmaps()
{
    // Calls a pure virtual method, so it cannot run from this class's constructor.
    // VisualStateCount must not exceed the four slots of the array.
    for (int32_t state = 0; state < VisualStateCount; ++state) drawStateBitmap(state, bitmaps[state]);
}

const wxBitmap* SpecialButtonBase::stateBitmap(int32_t state) const
{
    if (state < 0 || state >= VisualStateCount) return nullptr;
    const wxBitmap* bitmap = bitmaps[state].get();
    // A missing and an invalid picture both come back as null, so callers need one test.
    return bitmap != nullptr && bitmap->IsOk() ? bitmap : nullptr;
}
