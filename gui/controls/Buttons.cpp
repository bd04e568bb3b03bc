/*
 * Draws the installer's buttons and picks which kind a script's button record becomes. Caption-bar
 * and special dialog buttons paint from one bitmap per visual state, filled pixel by pixel
 * beforehand, so their paint only copies the bitmap for the current state and, on the special
 * dialog button, adds the label. Dialog, link and browse buttons hold no such bitmaps and draw
 * themselves afresh from the enabled, hovered, pressed and focused flags. createScriptButton
 * chooses the class from the record's flags, its style bits and the theme versions, and has the
 * state bitmaps made right after construction for the kinds that need them.
 */
#include "gui/controls/Buttons.h"

#include <wx/brush.h>
#include <wx/image.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include "engine/DialogModel.h"
#include "gui/DisplayScales.h"
#include "gui/controls/ThemeColours.h"

namespace {

// A colour to draw with: c, or fallback when c was never set (a colour
// pair the creator did not give).
wxColour colourOr(const wxColour& c, const wxColour& fallback)
{
    return c.IsOk() ? c : fallback;
}

// A new image of the control's size filled with plate; invalid when the
// control has no area or the memory is not there.
wxImage plateImage(const wxSize& size, const wxColour& plate)
{
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return wxImage();
    // The false leaves the new pixel memory uncleared, which is sound only because the SetRGB
    // below covers the whole rectangle.
    wxImage image(size.GetWidth(), size.GetHeight(), false);
    if (!image.IsOk()) return image;
    image.SetRGB(wxRect(0, 0, size.GetWidth(), size.GetHeight()), plate.Red(), plate.Green(), plate.Blue());
    return image;
}

// The slot's new bitmap from the image (left empty when there is none).
void storeBitmap(const wxImage& image, std::unique_ptr<wxBitmap>& slot)
{
    // The slot is emptied first, so a failed image or bitmap leaves nothing there rather than a
    // picture of the old size or colours.
    slot.reset();
    if (!image.IsOk()) return;
    std::unique_ptr<wxBitmap> bitmap(new wxBitmap(image));
    if (bitmap != nullptr && bitmap->IsOk()) slot = std::move(bitmap);
}

// The context handed to forEachGlyphPixel, whose callback is a plain function with an untyped
// pointer. It borrows the pixel buffer of a wxImage, so it must not outlive that image.
struct GlyphPainter {
    unsigned char* data;
    int32_t width;
    unsigned char red, green, blue;

    static void pixel(void* context, int32_t x, int32_t y)
    {
        GlyphPainter* p = static_cast<GlyphPainter*>(context);
        // wxImage keeps its pixels row by row, three bytes each in the order red, green, blue. In
        // an image 40 wide, x = 2, y = 1 gives (1 * 40 + 2) * 3 = byte 126. Nothing is clipped
        // here, so x and y must lie inside the image.
        unsigned char* at = p->data + (size_t(y) * size_t(p->width) + size_t(x)) * 3;
        at[0] = p->red;
        at[1] = p->green;
        at[2] = p->blue;
    }
};

// A state without a bitmap draws nothing, which is how a button without area or memory for its
// image gets through paint.
void drawStateBitmapAt(wxDC& dc, const SpecialButtonBase& button, int32_t state)
{
    const wxBitmap* bitmap = button.stateBitmap(state);
    if (bitmap != nullptr) dc.DrawBitmap(*bitmap, 0, 0, false);
}

// Clear fills with the background brush of the DC, so the brush has to be set first.
void clearWith(wxDC& dc, const wxColour& colour)
{
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
}

}  // namespace

// ---------------------------------------------------------------------------
// Caption-bar buttons

TitleBarButtonBase::TitleBarButtonBase(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                       const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB,
                                       long style, int styleFlags, const wxFont* font)
    : wxCustomControl(parent, id, label, position, size, coloursA, coloursB, style, styleFlags, font)
{}

// The glyph and its colours are already in the bitmap, so neither the label nor the font plays a
// part here.
void TitleBarButtonBase::paint(wxDC& dc)
{
    drawStateBitmapAt(dc, *this, visualStateIndex(enabled, pressed, hovered));
}

// Renders one state's picture. The normal and disabled states take the parent's background as
// plate, so that the button merges with its surroundings; hovering and pressing bring in the
// button's own colours, each falling back to the parent's when unset. The disabled state differs
// from the normal one only by its dimmed glyph.
void TitleBarButtonBase::drawGlyphBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot, GlyphKind glyph)
{
    const wxColour parent = parentBackground();
    wxColour plate = parent;
    if (state == StateHovered) plate = colourOr(background, parent);
    if (state == StatePressed) plate = colourOr(activeBackground, parent);
    wxColour ink = colourOr(foreground, GetForegroundColour());
    if (state == StateDisabled) ink = dim(ink);
    wxImage image = plateImage(size, plate);
    if (image.IsOk()) {
        // The painter writes straight into the image's buffer, so the glyph has to be finished
        // before storeBitmap converts the image.
        GlyphPainter painter{image.GetData(), size.GetWidth(), ink.Red(), ink.Green(), ink.Blue()};
        forEachGlyphPixel(glyph, size.GetWidth(), size.GetHeight(), layoutScale, &GlyphPainter::pixel, &painter);
    }
    // Called for an invalid image too, because that is what empties the slot.
    storeBitmap(image, slot);
}

void wxBackButton::drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot)
{
    drawGlyphBitmap(state, slot, GlyphKind::BackArrow);
}

void wxExitButton::drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot)
{
    drawGlyphBitmap(state, slot, GlyphKind::Cross);
}

void wxIconizeButton::drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot)
{
    drawGlyphBitmap(state, slot, GlyphKind::Bar);
}

// ---------------------------------------------------------------------------
// Special dialog button

wxSpecialDialogButton::wxSpecialDialogButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                             const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB,
                                             long style, int styleFlags, const wxFont* font)
    : wxCustomControl(parent, id, label, position, size, coloursA, coloursB, style, styleFlags, font)
{}

// Renders plate, border and outline of one state without the label. A hovered button gets the same
// plate colour as a normal one, so the two can differ only in the roles specialPlatePixel hands
// out. When pressed, plate and border resolve to the same colour and the border cannot be seen.
void wxSpecialDialogButton::drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot)
{
    const wxColour parent = parentBackground();
    wxColour plate = colourOr(state == StatePressed ? activeBackground : background, parent);
    if (state == StateDisabled) plate = dim(plate);
    const wxColour border = colourOr(activeBackground, plate);
    const wxColour outline = colourOr(activeForeground, GetForegroundColour());
    wxImage image = plateImage(size, plate);
    if (image.IsOk()) {
        const int32_t width = size.GetWidth(), height = size.GetHeight();
        const int32_t borderWidth = scaled(5);
        const bool outlined = (styleFlags & ButtonOutlined) != 0;
        // Pixels with neither role keep the plate colour from plateImage. This visit to each pixel
        // is the reason the result is stored per state and not repeated in paint.
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                PlatePixel role = specialPlatePixel(VisualState(state), x, y, width, height, borderWidth, outlined);
                if (role == PlatePixel::Border) image.SetRGB(x, y, border.Red(), border.Green(), border.Blue());
                if (role == PlatePixel::Outline) image.SetRGB(x, y, outline.Red(), outline.Green(), outline.Blue());
            }
        }
    }
    storeBitmap(image, slot);
}

// The bitmap goes down first because it covers the whole control; the label drawn before it would
// be lost.
void wxSpecialDialogButton::paint(wxDC& dc)
{
    drawStateBitmapAt(dc, *this, visualStateIndex(enabled, pressed, hovered));
    const wxColour text = colourOr(foreground, GetForegroundColour());
    dc.SetFont(font);
    dc.SetTextForeground(enabled ? text : dim(text));
    drawCentredLabel(dc, label);
}

// ---------------------------------------------------------------------------
// Dialog button

wxDialogButton::wxDialogButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                               const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB, long style,
                               int styleFlags, const wxFont* font)
    : wxCustomControl(parent, id, label, position, size, coloursA, coloursB, style, styleFlags, font)
{}

// Paints background, framed rectangle and label in that order, each over the one before. The frame
// and the hover fill come from a single DrawRectangle, so pen and brush must both be set before
// it.
void wxDialogButton::paint(wxDC& dc)
{
    const wxColour windowBackground = GetBackgroundColour();
    const wxColour active = colourOr(activeBackground, windowBackground);
    clearWith(dc, windowBackground);
    // A width of 0 means no frame in this state; the transparent pen is then needed, since the DC
    // would otherwise outline the rectangle with whatever pen it holds.
    const int32_t penWidth = dialogButtonPenWidth(enabled, focused, pressed);
    // The focus frame is seen against the button: the active colour where
    // it contrasts enough, else the label's colour, else black or white.
    const Rgb frameCandidates[] = {toRgb(active), toRgb(GetForegroundColour())};
    const wxColour frame = toWx(visibleMarkColour(toRgb(windowBackground), frameCandidates, 2));
    if (penWidth > 0)
        dc.SetPen(wxPen(frame, penWidth, wxPENSTYLE_SOLID));
    else
        dc.SetPen(*wxTRANSPARENT_PEN);
    // Only an enabled button lights up under the pointer, and pressing it takes the fill back to
    // the window's background.
    dc.SetBrush(wxBrush(enabled && hovered && !pressed ? active : windowBackground));
    dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
    dc.SetFont(font);
    // Disabled is tested before hovered, so a disabled button under the pointer keeps its inactive
    // colour. That colour sits in foreground, where createScriptButton puts the inactive text
    // colour for this class.
    wxColour text = GetForegroundColour();
    if (!enabled)
        text = colourOr(foreground, text);
    else if (hovered)
        text = colourOr(activeForeground, text);
    dc.SetTextForeground(text);
    if (hasMnemonic && mnemonicsShown)
        drawMnemonicLabel(dc);
    else
        drawCentredLabel(dc, label);
}

// Draws the label in three pieces, because DrawText applies one font to the whole string and only
// the mnemonic character is to be underlined. The caller must have set the font already: the
// extents are measured with the DC's current font, and the placement is computed from them.
void wxDialogButton::drawMnemonicLabel(wxDC& dc)
{
    MnemonicMeasures m;
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(label, &w, &h);
    m.fullWidth = w;
    // Width and height are cleared before each further measurement, so a value left from the
    // previous piece cannot pass for this one's.
    w = h = 0;
    dc.GetTextExtent(labelBefore, &w, &h);
    m.beforeWidth = w;
    m.beforeHeight = h;
    w = h = 0;
    dc.GetTextExtent(mnemonicChar, &w, &h);
    m.charWidth = w;
    m.charHeight = h;
    w = h = 0;
    dc.GetTextExtent(labelAfter, &w, &h);
    m.afterWidth = w;
    m.afterHeight = h;
    m.beforeEmpty = labelBefore.empty();
    m.afterEmpty = labelAfter.empty();
    const MnemonicPlacement place = placeMnemonicLabel(m, size.GetWidth(), size.GetHeight());
    dc.DrawText(labelBefore, place.beforeX, place.y);
    // The underlined font is selected only after the measuring is done and is put back for the
    // rest of the label.
    dc.SetFont(font.Underlined());
    dc.DrawText(mnemonicChar, place.charX, place.y);
    dc.SetFont(font);
    dc.DrawText(labelAfter, place.afterX, place.y);
}

// ---------------------------------------------------------------------------
// Link buttons

wxLinkStyledButton::wxLinkStyledButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                       const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB,
                                       long style, const wxFont* font)
    : wxCustomControl(parent, id, label, position, size, coloursA, coloursB, style, 0, font)
{}

// Fills itself with the parent's background so that only the underlined text stands out. Focus,
// not hovering, changes the text colour, and the disabled colour takes precedence over it.
void wxLinkStyledButton::paint(wxDC& dc)
{
    const wxColour fill =
        parentWindow != nullptr ? parentBackground() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    clearWith(dc, fill);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
    dc.SetFont(font.Underlined());
    wxColour text = GetForegroundColour();
    if (!enabled)
        text = colourOr(foreground, text);
    else if (focused)
        text = colourOr(activeForeground, text);
    dc.SetTextForeground(text);
    drawCentredLabel(dc, label);
}

wxSpecialLinkButton::wxSpecialLinkButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                                         const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB,
                                         long style, int styleFlags, const wxFont* font)
    : wxCustomControl(parent, id, label, position, size, coloursA, coloursB, style, styleFlags, font)
{}

// Hovering is the only state that alters this link: it adds the underline, while the text colour
// stays the same. Without a parent window nothing is drawn.
void wxSpecialLinkButton::paint(wxDC& dc)
{
    if (parentWindow == nullptr) return;
    const wxColour fill = parentBackground();
    clearWith(dc, fill);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
    dc.SetFont(hovered ? font.Underlined() : font);
    dc.SetTextForeground(colourOr(foreground, GetForegroundColour()));
    drawCentredLabel(dc, label);
}

// ---------------------------------------------------------------------------
// Browse button

wxBrowseButton::wxBrowseButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position,
                               const wxSize& size, const uint32_t* coloursA, const uint32_t* coloursB, long style,
                               int styleFlags)
    : wxCustomControl(parent, id, label, position, size, coloursA, coloursB, style, styleFlags, nullptr)
{}

// Hovering shows as a thick border in the active colour, pressing as a plate filled with that
// colour and no border.
void wxBrowseButton::paint(wxDC& dc)
{
    const wxColour windowBackground = GetBackgroundColour();
    const wxColour active = colourOr(activeBackground, windowBackground);
    clearWith(dc, windowBackground);
    if (hovered && !pressed)
        dc.SetPen(wxPen(active, scaled(5), wxPENSTYLE_SOLID));
    else
        dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(pressed ? active : colourOr(background, windowBackground)));
    dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
    const BrowseDots dots = browseDots(size.GetWidth(), size.GetHeight(), layoutScale);
    // The hover pen may still be selected from the plate; without this reset it would also outline
    // the dots.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colourOr(foreground, GetForegroundColour())));
    // DrawEllipse takes the corner of the bounding box, so the x values and y are top left corners
    // and not centres.
    for (int32_t x : dots.x) dc.DrawEllipse(x, dots.y, dots.diameter, dots.diameter);
}

// ---------------------------------------------------------------------------
// The class of a script button

namespace {

// Runs createStateBitmaps once the constructor has finished, since virtual calls made from a base
// constructor would not reach the button's own overrides. Returning the same pointer type lets the
// call wrap the new expression.
template <class Button>
Button* withStateBitmaps(Button* button)
{
    if (button != nullptr) button->createStateBitmaps();
    return button;
}

}  // namespace

// The tests run from most to least specific and the first match wins, so their order is part of
// the result. The new button is a child of parent, which deletes it under wxWidgets' rules; the
// caller must not delete it.
wxWindow* createScriptButton(wxWindow* parent, int id, const ButtonRecord& record, bool themed,
                             const UiConfigurationRecord* ui, const wxPoint& position, const wxSize& size,
                             const wxFont& font, uint32_t inactiveTextColour)
{
    const wxString label = wxString::FromUTF8(record.label);
    const uint32_t* colours = record.style.colours;
    // Both pairs hold the background first and the text colour second, the order in which the
    // controls' constructors receive them.
    const uint32_t pairA[2] = {colours[ColourBackground], colours[ColourForeground]};
    const uint32_t pairB[2] = {colours[ColourActiveBackground], colours[ColourActiveForeground]};
    // A missing configuration or a version other than ThemedControlVersion selects the plain
    // variant.
    const bool specialLinks = ui != nullptr && ui->linkButtonsVersion == ThemedControlVersion;
    const bool specialButtons = ui != nullptr && ui->dialogButtonsVersion == ThemedControlVersion;
    const int32_t styleBits = record.style.styleBits;
    // Tested before the style bits, so a record with both the link flag and the exit bit becomes a
    // link.
    if ((record.flags & ButtonLinkStyle) != 0) {
        if (specialLinks)
            return new wxSpecialLinkButton(parent, id, label, position, size, pairA, pairB, wxTAB_TRAVERSAL, 0, &font);
        return new wxLinkStyledButton(parent, id, label, position, size, pairA, pairB, wxTAB_TRAVERSAL, &font);
    }
    // The caption buttons come before the themed test and so are custom drawn even in an unthemed
    // dialogue. They get no font because they paint a glyph instead of text. With several bits
    // set, exit wins over iconize and iconize over back.
    if ((styleBits & ButtonStyleExit) != 0)
        return withStateBitmaps(new wxExitButton(parent, id, label, position, size, pairA, pairB, 0, 0, nullptr));
    if ((styleBits & ButtonStyleIconize) != 0)
        return withStateBitmaps(new wxIconizeButton(parent, id, label, position, size, pairA, pairB, 0, 0, nullptr));
    if ((styleBits & ButtonStyleBack) != 0)
        return withStateBitmaps(new wxBackButton(parent, id, label, position, size, pairA, pairB, 0, 0, nullptr));
    // The toolkit's own button takes over here; of the record's look only the label is passed on,
    // and its colours are not.
    if (!themed) {
        wxButton* button = new wxButton(parent, id, label, position, size, 0, wxDefaultValidator, "button");
        if (button != nullptr) button->SetFont(font);
        return button;
    }
    if (specialButtons) {
        // The default button goes without the outline flag and the others carry it;
        // drawStateBitmap passes it to specialPlatePixel, which is how the default button is set
        // apart.
        const int flags = (record.flags & ButtonDefault) != 0 ? 0 : ButtonOutlined;
        return withStateBitmaps(
            new wxSpecialDialogButton(parent, id, label, position, size, pairA, pairB, wxTAB_TRAVERSAL, flags, &font));
    }
    // The record's foreground colour is replaced, because wxDialogButton reads this place only as
    // the text colour of a disabled button.
    const uint32_t dialogPairA[2] = {colours[ColourBackground], inactiveTextColour};
    return new wxDialogButton(parent, id, label, position, size, dialogPairA, pairB, wxTAB_TRAVERSAL, 0, &font);
}
