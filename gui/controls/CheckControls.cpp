/*
 * Draws a check box and a radio button from six state pictures each, and extends the native radio
 * button with a coloured text label of its own. The drawn controls render their pictures in the
 * constructor, larger than needed, and reduce them to the control's size; paint then picks one
 * through checkStatePicture and adds the label and the focus mark. Clicks and keys meet in
 * activate, which queues a command event for the parent: the check box flips its value first,
 * while the drawn radio button leaves its value to setValue. The native variant shows focus by
 * swapping its label's colours, so the originals have to be saved before the swap and restored
 * before the label is disabled.
 */
#include "gui/controls/CheckControls.h"

#include <algorithm>
#include <vector>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "gui/DisplayScales.h"
#include "gui/controls/ImageScaling.h"
#include "gui/controls/ThemeColours.h"
#include "gui/controls/ThemedText.h"
#include "gui/image/Resampler.h"

namespace {

// The check box's picture grid, in twice the control's size.
constexpr int32_t CheckHoverSquare = 64;
// The pad sits centred in the hover square: (64 - 40) / 2 leaves a margin of 12 on the grid, which
// is 6 pixels in the finished picture at scale 1.
constexpr int32_t CheckPad = 40;
constexpr int32_t CheckHoverCorner = 4;
constexpr int32_t CheckPadCorner = 2;
// The tick's offsets count from the pad's top left corner. TickTop plus TickDrop gives its lowest
// point; the short stroke comes down to that point and the long one rises from it.
constexpr int32_t TickWidth = 6;
constexpr int32_t TickLeft = 6;
constexpr int32_t TickTop = 10;
constexpr int32_t TickDrop = 22;
constexpr int32_t TickShort = 10;
constexpr int32_t TickLong = 28;
constexpr int32_t TickRise = 18;
// Where the labels begin.
constexpr int32_t CheckLabelGap = 4;
// Half of CheckHoverSquare, because labels are placed in control pixels and not on the doubled
// grid. The two have to change together, or the label runs into the hover square.
constexpr int32_t CheckLabelBox = 32;
constexpr int32_t RadioLabelGap = 2;
constexpr int32_t RadioTextGap = 3;
// The room between a label and its focus mark, and the mark's width.
constexpr int32_t FocusMarkGap = 1;
constexpr int32_t FocusMarkWidth = 1;

// One row per picture. The constructors store row i in stateBitmaps[i] and paint looks it up by
// the index from checkStatePicture, so the row order must agree with the CheckPicture constants.
struct StateSpec {
    bool on;
    bool hovered;
    bool enabled;
};
// The six pictures in index order.
constexpr StateSpec PictureStates[CheckPictureCount] = {{false, false, true},  {false, true, true},
                                                        {false, false, false}, {true, false, true},
                                                        {true, true, true},    {true, false, false}};

// Shrinks an oversized drawing to the control's size, which smooths its edges. Null for an invalid
// image, an empty target or a failed resampling, so callers must expect an empty slot.
std::unique_ptr<wxBitmap> reducedPicture(const wxImage& image, int32_t width, int32_t height)
{
    if (!image.IsOk() || width <= 0 || height <= 0) return nullptr;
    // The weight cache serves this single call and is released before the result is checked, so
    // the early return below leaks nothing.
    WeightCacheEntry* cache = nullptr;
    wxImage reduced = resampleImage(&cache, image, width, height);
    freeWeightCache(&cache);
    if (!reduced.IsOk()) return nullptr;
    return std::unique_ptr<wxBitmap>(new wxBitmap(reduced));
}

// The centre is the same for x and y, so the disk lies in the square at the image's left end. The
// comparison is strict: radius 21 reaches 20 pixels to either side of the centre, and radius 0
// paints nothing. Pixels outside the image are skipped, so a radius too large for the control is
// merely cut off.
void fillDisk(wxImage& image, int32_t centre, int32_t radius, const wxColour& colour)
{
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    const int64_t limit = int64_t(radius) * radius;
    for (int32_t y = centre - radius; y <= centre + radius; ++y) {
        if (y < 0 || y >= h) continue;
        for (int32_t x = centre - radius; x <= centre + radius; ++x) {
            if (x < 0 || x >= w) continue;
            const int64_t dx = x - centre, dy = y - centre;
            if (dx * dx + dy * dy < limit) image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
        }
    }
}

// The colour of a focus mark on the background: the label's where it
// contrasts 3:1 with it, else black or white.
wxColour markColourOn(const wxColour& background, const wxColour& label)
{
    const Rgb candidates[] = {toRgb(label)};
    return toWx(visibleMarkColour(toRgb(background), candidates, 1));
}

// The focus mark of a drawn control: a solid frame around its label, in a
// colour seen on the control's background, inside the control.
void drawFocusMark(wxDC& dc, int32_t x, int32_t y, int32_t width, int32_t height, const wxColour& colour)
{
    const wxSize area = dc.GetSize();
    // The frame is cut to the drawing area, so a label that is too long still gets a closed frame.
    // Right and bottom are the last pixels drawn, hence the + 1 in the size: left 35 and right 87
    // give a width of 53.
    const int32_t left = std::max(0, x - FocusMarkGap);
    const int32_t top = std::max(0, y - FocusMarkGap);
    const int32_t right = std::min(area.GetWidth() - 1, x + width + FocusMarkGap);
    const int32_t bottom = std::min(area.GetHeight() - 1, y + height + FocusMarkGap);
    if (right <= left || bottom <= top) return;
    dc.SetPen(wxPen(colour, FocusMarkWidth, wxPENSTYLE_SOLID));
    // The frame is drawn after the label; a filled rectangle would cover the text.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(left, top, right - left + 1, bottom - top + 1);
}

}  // namespace

// Disabled outranks hovered: a disabled control under the pointer keeps its disabled picture.
int32_t checkStatePicture(bool checked, bool hovered, bool enabled)
{
    if (!enabled) return checked ? CheckPictureOnDisabled : CheckPictureOffDisabled;
    if (hovered) return checked ? CheckPictureOnHovered : CheckPictureOffHovered;
    return checked ? CheckPictureOn : CheckPictureOff;
}

// ---- wxSpecialCheckBox ----

wxSpecialCheckBox::wxSpecialCheckBox(wxWindow* parent, int controlId, const wxString& text, const wxPoint& at,
                                     const wxSize& extent, const uint32_t* coloursA, const uint32_t* coloursB,
                                     long style, int flagBits, const wxFont* controlFontIn, uint32_t hoverValue,
                                     uint32_t tickValue)
    : wxCustomControl(parent, controlId, text, at, extent, coloursA, coloursB, style, flagBits, controlFontIn)
{
    // Both colours must be set before the loop below, since drawState reads them while it paints
    // the pictures.
    hoverColour = themeColourToWx(hoverValue, parentBackground());
    tickColour = themeColourToWx(tickValue, parentBackground());
    for (int32_t i = 0; i < CheckPictureCount; ++i)
        drawState(PictureStates[i].on, PictureStates[i].hovered, PictureStates[i].enabled, stateBitmaps[i]);
}

// Paints one state on a canvas of twice the control's size, from back to front: parent's
// background, hover square, pad, tick. On an early return the slot is left as it was, and
// statePicture then yields null for a slot never filled.
void wxSpecialCheckBox::drawState(bool checked, bool hover, bool isEnabled, std::unique_ptr<wxBitmap>& slot)
{
    const int32_t W = 2 * size.GetWidth(), H = 2 * size.GetHeight();
    if (W <= 0 || H <= 0) return;
    wxBitmap canvas(W, H, 24);
    if (!canvas.IsOk()) return;
    {
        wxMemoryDC dc(canvas);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(parentBackground()));
        dc.DrawRectangle(0, 0, W, H);
        const int32_t G = scaled(CheckHoverSquare), L = scaled(CheckPad);
        if (hover && isEnabled) {
            dc.SetBrush(wxBrush(hoverColour));
            dc.DrawRoundedRectangle(0, (H - G) / 2, G, G, scaled(CheckHoverCorner));
        }
        const auto shade = [&](const wxColour& c) { return isEnabled ? c : dim(c); };
        // A checked pad is a plain filled shape. An unchecked one gets a border 2 wide on the
        // doubled canvas, which comes out about one pixel wide after the reduction.
        if (checked)
            dc.SetPen(*wxTRANSPARENT_PEN);
        else
            dc.SetPen(wxPen(shade(foreground), 2));
        dc.SetBrush(wxBrush(shade(checked ? activeBackground : background)));
        const int32_t px = (G - L) / 2, py = (H - L) / 2;
        dc.DrawRoundedRectangle(px, py, L, L, scaled(CheckPadCorner));
        if (checked) {
            dc.SetPen(wxPen(shade(tickColour), scaled(TickWidth)));
            // At scale 1 with a control 32 high, H is 64 and px and py are 12, so v is 18 and b is
            // 10 + 12 + 22 = 44. The strokes run from (18, 34) to (28, 44) and on to (46, 26),
            // inside the pad's span of 12 to 52.
            const int32_t v = scaled(TickLeft) + px;
            const int32_t b = scaled(TickTop) + py + scaled(TickDrop);
            dc.DrawLine(v, b - scaled(TickShort), v + scaled(TickShort), b);
            dc.DrawLine(v + scaled(TickShort), b, v + scaled(TickLong), b - scaled(TickRise));
        }
        // The bitmap has to be released from the device context before ConvertToImage reads it
        // below.
        dc.SelectObject(wxNullBitmap);
    }
    slot = reducedPicture(canvas.ConvertToImage(), size.GetWidth(), size.GetHeight());
}

// Null for an index out of range as well as for a picture that could not be made.
const wxBitmap* wxSpecialCheckBox::statePicture(int32_t index) const
{
    return index >= 0 && index < CheckPictureCount ? stateBitmaps[index].get() : nullptr;
}

// The value changes before the event is queued, so a handler that asks the event object finds the
// new state. Without a parent the box still flips, but nobody is told.
void wxSpecialCheckBox::activate(int commandId)
{
    setValue(!getValue());
    if (parentWindow == nullptr) return;
    wxCommandEvent event(wxEVT_CHECKBOX, commandId);
    event.SetEventObject(this);
    parentWindow->GetEventHandler()->AddPendingEvent(event);
}

// Space toggles the box only without modifiers. Other keys are skipped and allowed to propagate
// again, because key events do not climb to parent windows by themselves and the dialog's own key
// handling would miss them.
void wxSpecialCheckBox::onKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_SPACE && !event.HasAnyModifiers()) {
        activate(id);
        return;
    }
    event.Skip();
    event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
}

// Sends no event, so code can set the box without setting off its handlers. An unchanged value
// costs no repaint.
void wxSpecialCheckBox::setValue(bool flag)
{
    if (value == flag) return;
    value = flag;
    repaint();
}

// The picture is opaque and as large as the control, so it also serves as the background and must
// be drawn before the label. If it is missing, nothing is drawn, not even the label.
void wxSpecialCheckBox::paint(wxDC& dc)
{
    const bool on = getValue();
    const wxBitmap* picture = statePicture(checkStatePicture(on, isHovered(), isEnabledState()));
    if (picture == nullptr) return;
    dc.DrawBitmap(*picture, 0, 0, false);
    dc.SetFont(font);
    const wxColour text = on ? activeForeground : foreground;
    dc.SetTextForeground(isEnabledState() ? text : dim(text));
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(label, &tw, &th);
    // At scale 1 the label starts at 4 + 32 = 36, just past the hover square.
    const int32_t labelX = scaled(CheckLabelGap) + scaled(CheckLabelBox);
    dc.DrawText(label, labelX, (size.GetHeight() - th) / 2);
    if (isFocused())
        drawFocusMark(dc, labelX, (size.GetHeight() - th) / 2, tw, th, markColourOn(parentBackground(), text));
}

// ---- wxSpecialRadioButton ----

wxSpecialRadioButton::wxSpecialRadioButton(wxWindow* parent, int controlId, const wxString& text, const wxPoint& at,
                                           const wxSize& extent, const uint32_t* coloursA, const uint32_t* coloursB,
                                           long style, int flagBits, const wxFont* controlFontIn, uint32_t hoverValue,
                                           uint32_t dotValue, int32_t hover, int32_t pad, int32_t dot)
    : wxCustomControl(parent, controlId, text, at, extent, coloursA, coloursB, style, flagBits, controlFontIn),
      hoverRadius(scaled(hover)),
      padRadius(scaled(pad)),
      dotRadius(scaled(dot))
{
    // The radii are already scaled in the initialiser list; with these two colours they are all
    // that drawState needs beyond the base class, so the pictures can be made now.
    hoverColour = themeColourToWx(hoverValue, parentBackground());
    dotColour = themeColourToWx(dotValue, parentBackground());
    for (int32_t i = 0; i < CheckPictureCount; ++i)
        drawState(PictureStates[i].on, PictureStates[i].hovered, PictureStates[i].enabled, stateBitmaps[i]);
}

// Builds the picture from filled disks, the larger first, since each one overwrites what lies
// beneath it.
void wxSpecialRadioButton::drawState(bool selected, bool hover, bool isEnabled, std::unique_ptr<wxBitmap>& slot)
{
    const int32_t width = size.GetWidth(), height = size.GetHeight();
    if (width <= 0 || height <= 0) return;
    // The odd size gives the image a true middle pixel. For a height of 32 it has 65 rows and c is
    // 32, with 32 rows above and 32 below, so the disks come out symmetrical.
    wxImage image(2 * width + 1, 2 * height + 1, false);
    if (!image.IsOk()) return;
    image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), background.Red(), background.Green(),
                 background.Blue());
    const int32_t c = (2 * height + 1) / 2;
    const auto shade = [&](const wxColour& colour) { return isEnabled ? colour : dim(colour); };
    if (hover && isEnabled) fillDisk(image, c, 2 * hoverRadius, hoverColour);
    if (!selected) {
        // The ring is a disk with a smaller one on top. With padRadius 10 the radii are 21 and 19,
        // which reach 20 and 18 pixels from the centre: a ring 2 wide, about one pixel after the
        // reduction.
        fillDisk(image, c, 2 * padRadius + 1, shade(foreground));
        fillDisk(image, c, 2 * padRadius - 1, shade(background));
    } else {
        fillDisk(image, c, 2 * padRadius, shade(activeBackground));
        fillDisk(image, c, 2 * dotRadius, shade(dotColour));
    }
    slot = reducedPicture(image, width, height);
}

// Only announces the choice and leaves the value alone; the button looks selected once
// setValue(true) is called on it. A button already selected stays silent, so choosing it again
// queues no second event.
void wxSpecialRadioButton::activate(int commandId)
{
    if (getValue() || parentWindow == nullptr) return;
    wxCommandEvent event(wxEVT_RADIOBUTTON, commandId);
    event.SetEventObject(this);
    parentWindow->GetEventHandler()->AddPendingEvent(event);
}

// Space selects this button and the arrows move within its group, with right and down going
// forward. All other keys are passed on to the parents, as in the check box.
void wxSpecialRadioButton::onKey(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_SPACE && !event.HasAnyModifiers()) {
        activate(id);
        return;
    }
    if (key == WXK_LEFT || key == WXK_UP || key == WXK_RIGHT || key == WXK_DOWN) {
        moveSelection(key == WXK_RIGHT || key == WXK_DOWN);
        return;
    }
    event.Skip();
    event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
}

// Moves focus and selection to the next usable button of the group, wrapping round at the ends.
// Hidden and disabled buttons are passed over; if no other button is usable, nothing happens.
void wxSpecialRadioButton::moveSelection(bool forward)
{
    if (parentWindow == nullptr) return;
    std::vector<wxSpecialRadioButton*> group;
    bool inGroup = false;
    // A group is a run of neighbouring drawn radio buttons in the parent's child order. It ends at
    // a button with wxRB_GROUP or at a child of another kind, so a control created between two
    // options splits their group. Runs met before this button's own are thrown away, and the walk
    // stops at the first boundary after it.
    for (wxWindow* child : parentWindow->GetChildren()) {
        wxSpecialRadioButton* option = dynamic_cast<wxSpecialRadioButton*>(child);
        if (option == nullptr || option->HasFlag(wxRB_GROUP)) {
            if (inGroup) break;
            group.clear();
            if (option == nullptr) continue;
        }
        group.push_back(option);
        inGroup = inGroup || option == this;
    }
    const int32_t count = int32_t(group.size());
    int32_t at = -1;
    for (int32_t i = 0; i < count; ++i)
        if (group[size_t(i)] == this) at = i;
    if (at < 0) return;
    for (int32_t step = 1; step < count; ++step) {
        // Going back by step is written as going forward by count - step, which keeps the index
        // from turning negative. In a group of three with at 0, the first step back gives (0 + 2)
        // % 3 = 2, the last button. As step stays below count, this button is not tried itself.
        wxSpecialRadioButton* option = group[size_t((at + (forward ? step : count - step)) % count)];
        if (!option->IsShown() || !option->IsEnabled()) continue;
        // Focus moves first and the event is only queued, so by the time a handler runs the focus
        // change has already been requested.
        option->SetFocus();
        option->activate(option->GetId());
        return;
    }
}

// Affects this button alone: the others in the group are not cleared here, so whoever selects one
// must also unset the one selected before.
void wxSpecialRadioButton::setValue(bool flag)
{
    if (value == flag) return;
    value = flag;
    repaint();
}

// Unlike the check box, the label is still drawn when the picture is missing.
void wxSpecialRadioButton::paint(wxDC& dc)
{
    const bool on = getValue();
    const wxBitmap* picture = stateBitmaps[checkStatePicture(on, isHovered(), isEnabledState())].get();
    if (picture != nullptr) dc.DrawBitmap(*picture, 0, 0, false);
    dc.SetFont(font);
    const wxColour text = on ? activeForeground : foreground;
    dc.SetTextForeground(isEnabledState() ? text : dim(text));
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(label, &tw, &th);
    // The disks lie in a square as wide as the control is high, so the label starts after that
    // height plus a gap.
    const int32_t labelX = size.GetHeight() + scaled(RadioLabelGap);
    dc.DrawText(label, labelX, (size.GetHeight() - th) / 2);
    if (isFocused())
        drawFocusMark(dc, labelX, (size.GetHeight() - th) / 2, tw, th, markColourOn(parentBackground(), text));
}

// ---- wxCustomRadioButton ----

wxCustomRadioButton::wxCustomRadioButton(wxWindow* target, wxWindow* parent, wxWindowID controlId, const wxString& text,
                                         const wxPoint& position, const wxSize& extent, long style,
                                         const wxColour& textColour, uint32_t disabledColour)
    : notified(target)
{
    // The native button is created with an empty text, because the visible text is a separate
    // child whose colours can be set on their own. If creation fails, nothing further is set up.
    if (!wxRadioButton::Create(parent, controlId, wxEmptyString, position, wxDefaultSize, style, wxDefaultValidator,
                               "radioButton"))
        return;
    wxCoord tw = 0, th = 0;
    {
        wxClientDC dc(parent);
        dc.SetFont(parent->GetFont());
        dc.GetTextExtent(text, &tw, &th);
    }
    // The size with no text, which is that of the native mark with its margins; the label is
    // placed to the right of it.
    const wxSize own = GetSize();
    const int32_t gap = scaled(RadioTextGap);
    // A negative extent asks for the natural size. With a gap of 3, a native width of 16 and a
    // text 50 wide, that is 2 * 3 + 16 + 50 = 72, with the label at x = 19.
    const int32_t width = extent.GetWidth() < 0 ? 2 * gap + own.GetWidth() + tw : extent.GetWidth();
    const int32_t height = extent.GetHeight() < 0 ? own.GetHeight() : extent.GetHeight();
    textOffset = wxPoint(gap + own.GetWidth(), 0);
    label = createStaticText(true, this, controlId, text, textOffset, wxDefaultSize, 0, disabledColour);
    SetSize(position.x, position.y, width, height, wxSIZE_AUTO);
    if (label == nullptr) return;
    if (textColour.IsOk()) label->SetForegroundColour(textColour);
    // The label is a window of its own and takes the clicks that land on it, so they are handed on
    // to the button here.
    label->Bind(wxEVT_LEFT_UP, &wxCustomRadioButton::onLabelClick, this, controlId);
    Bind(wxEVT_SET_FOCUS, &wxCustomRadioButton::onFocus, this);
    Bind(wxEVT_KILL_FOCUS, &wxCustomRadioButton::onFocus, this);
}

// Serves both focus events and tells them apart by type. Skip lets the native control do its own
// focus handling too.
void wxCustomRadioButton::onFocus(wxFocusEvent& event)
{
    showFocusMark(event.GetEventType() == wxEVT_SET_FOCUS);
    event.Skip();
}

// While the mark is shown, its colour is the label's background; otherwise the colour returned is
// invalid, which callers can test with IsOk.
wxColour wxCustomRadioButton::focusMarkColour() const
{
    return markShown && label != nullptr ? label->GetBackgroundColour() : wxColour();
}

// The label is shown in reverse: its background in the mark's colour, its
// text in the page's.
void wxCustomRadioButton::showFocusMark(bool flag)
{
    // Showing the mark twice must have no effect: the second pass would save the reversed colours
    // as the originals, and they could not be restored.
    if (label == nullptr || flag == markShown) return;
    if (flag) {
        // A colour the label inherits is given back as inherited.
        unmarkedText = label->UseForegroundColour() ? label->GetForegroundColour() : wxNullColour;
        unmarkedBackground = label->UseBgCol() ? label->GetBackgroundColour() : wxNullColour;
        // Read before the background and text are replaced, since the mark's colour is chosen from
        // the label's normal text colour. Black text on a white page, for example, turns into
        // white text on black.
        const wxColour text = label->GetForegroundColour();
        wxWindow* parent = GetParent();
        label->SetBackgroundColour(
            markColourOn(parent != nullptr ? parent->GetBackgroundColour() : label->GetBackgroundColour(), text));
        label->SetForegroundColour(parent != nullptr ? parent->GetBackgroundColour() : label->GetBackgroundColour());
    } else {
        label->SetBackgroundColour(unmarkedBackground);
        label->SetForegroundColour(unmarkedText);
    }
    markShown = flag;
    label->Refresh();
}

// Does by hand what a click on the native mark does. SetValue sends no event, so one is queued for
// the window given at construction, after the button has been selected. The label does not follow
// a click while the button is disabled.
void wxCustomRadioButton::onLabelClick(wxMouseEvent& event)
{
    if (!IsEnabled()) return;
    wxRadioButton::SetValue(true);
    if (notified == nullptr) return;
    wxCommandEvent command(wxEVT_RADIOBUTTON, event.GetId());
    command.SetEventObject(this);
    notified->GetEventHandler()->AddPendingEvent(command);
}

// Puts the label back at its fixed offset after each change of size or position. The null test
// matters because sizes are also set while the native control is being created, before the label
// exists.
void wxCustomRadioButton::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    wxRadioButton::DoSetSize(x, y, width, height, sizeFlags);
    if (label != nullptr) label->Move(textOffset);
}

// Label and button change state together. Enabling does not bring a removed mark back; it returns
// with the next focus event.
bool wxCustomRadioButton::Enable(bool flag)
{
    // The label's colours are its own again before it shows the disabled
    // colour (which it would otherwise take the mark's text colour back from).
    if (!flag) showFocusMark(false);
    if (label != nullptr) label->Enable(flag);
    return wxRadioButton::Enable(flag);
}

// The label covers part of the button as a separate window, so it needs the tip too, or hovering
// over the text would show none.
void wxCustomRadioButton::setToolTip(const wxString& text)
{
    if (label != nullptr) label->SetToolTip(text);
    SetToolTip(text);
}
