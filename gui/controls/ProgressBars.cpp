/*
 * Draws progress as a native gauge, a rounded bar copied from a cached bitmap, or a flat
 * two-colour bar. In the custom bars, setters and paint events both end in draw(), the setters
 * through a client DC and the paint through a buffered one. The rounded draw() compares the
 * window's colours and size with the copies kept from the last build, rebuilds the cache when they
 * differ, and falls back to drawPlain() while there is none. The flat bar inherits all of this but
 * overrides draw(), so its fixed colours are not compared with the window's.
 */
#include "gui/controls/ProgressBars.h"

#include <wx/brush.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/pen.h>

#include "gui/controls/ThemeColours.h"

namespace {

constexpr long NativeGaugeStyle = wxGA_HORIZONTAL | wxGA_SMOOTH;

// Opacity is left out: toRgb() drops it before rendering, so a change of alpha alone would rebuild
// the same pixels.
bool sameRgb(const wxColour& a, const wxColour& b)
{
    return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue();
}

wxColour parentBackgroundOf(wxWindow* parent, wxWindow* self)
{
    return parent != nullptr ? parent->GetBackgroundColour() : self->GetBackgroundColour();
}

}  // namespace

// ---- the native gauge

NativeWxProgressBar::NativeWxProgressBar(wxWindow* parent, wxWindowID id, int32_t range, const wxPoint& pos,
                                         const wxSize& size)
    : wxGauge(parent, id, progressRangeFor(range), pos, size, NativeGaugeStyle, wxDefaultValidator, "gauge")
{}

NativeWxProgressBar::~NativeWxProgressBar() = default;

int32_t NativeWxProgressBar::getRange()
{
    return GetRange();
}

void NativeWxProgressBar::setRange(int32_t range)
{
    SetRange(progressRangeFor(range));
}

int32_t NativeWxProgressBar::getValue()
{
    return GetValue();
}

void NativeWxProgressBar::setValue(int32_t value)
{
    // The native control would clamp the position itself; clamping here
    // keeps the toolkit's copy of it the same as what is shown.
    const int32_t range = GetRange();
    if (value > range) value = range;
    if (value < 0) value = 0;
    SetValue(value);
}

// ---- the rounded bar

wxCustomProgressBar::wxCustomProgressBar(wxWindow* parent, wxWindowID id, int32_t range, const wxPoint& position,
                                         const wxSize& size, long style, int32_t cornerRadius)
    : wxPanel(parent, id, position, size, style, "panel"),
      cachedSize(size),
      cornerRadius(cornerRadius),
      range(progressRangeFor(range))
{
    // A size component left at wxDefaultCoord is replaced by what the window really got: (200, -1)
    // keeps the width 200 and takes the actual height.
    const wxSize actual = GetSize();
    if (cachedSize.x == wxDefaultCoord) cachedSize.x = actual.x;
    if (cachedSize.y == wxDefaultCoord) cachedSize.y = actual.y;
    Bind(wxEVT_PAINT, &wxCustomProgressBar::onPaint, this);
    // draw() covers the area itself; erasing the background first would show as flicker.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    parentBackground = parentBackgroundOf(parent, this);
    trackColour = GetBackgroundColour();
    fillColour = GetForegroundColour();
}

wxCustomProgressBar::~wxCustomProgressBar()
{
    deleteCache();
}

int32_t wxCustomProgressBar::getRange()
{
    return range;
}

void wxCustomProgressBar::setRange(int32_t newRange)
{
    range = progressRangeFor(newRange);
    repaintNow();
}

int32_t wxCustomProgressBar::getValue()
{
    return value;
}

void wxCustomProgressBar::setValue(int32_t newValue)
{
    if (applyProgressValue(&value, newValue, range)) repaintNow();
}

void wxCustomProgressBar::onPaint(wxPaintEvent&)
{
    wxBufferedPaintDC dc(this);
    draw(dc);
}

void wxCustomProgressBar::repaintNow()
{
    wxClientDC dc(this);
    draw(dc);
}

// A missing cache counts as stale, so a bar too small for rounding, or one whose last build
// failed, goes through rebuildCache() again at each draw.
bool wxCustomProgressBar::cacheIsStale() const
{
    return cache == nullptr || !sameRgb(GetBackgroundColour(), trackColour) ||
        !sameRgb(GetForegroundColour(), fillColour) || GetSize() != cachedSize;
}

void wxCustomProgressBar::deleteCache()
{
    delete cache;
    cache = nullptr;
}

void wxCustomProgressBar::rebuildCache()
{
    deleteCache();
    const int32_t w = cachedSize.x;
    const int32_t h = cachedSize.y;
    // The source rectangles are worked out from the same size and radius as the bitmap, since
    // draw() uses the two together.
    barSourceRects(w, h, cornerRadius, sources);
    if (barTooSmallForRounding(w, h, cornerRadius)) return;
    // Both rows are stacked in one image: a 200 x 20 bar gets 200 x 40 pixels.
    wxImage image(w, 2 * h, true);
    if (!image.IsOk()) return;
    BarPixels pixels;
    pixels.rgb = image.GetData();
    pixels.width = w;
    // The height of one row, not of the whole image.
    pixels.height = h;
    BarColours colours;
    colours.parentBackground = toRgb(parentBackground);
    colours.track = toRgb(trackColour);
    colours.fill = toRgb(fillColour);
    if (!renderBarCache(pixels, cornerRadius, colours)) return;
    wxBitmap* bitmap = new wxBitmap(image);
    if (bitmap == nullptr) return;
    // The member is set only once the bitmap is valid, so a non-null cache can be drawn from
    // without another check.
    if (!bitmap->IsOk()) {
        delete bitmap;
        return;
    }
    cache = bitmap;
}

void wxCustomProgressBar::drawPlain(wxDC& dc, const wxSize& size)
{
    if (size.x <= 0 || size.y <= 0) return;
    const int32_t f = plainFillWidth(value, size.x, range);
    // Without this the rectangles would be outlined in the DC's current pen.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fillColour));
    dc.DrawRectangle(0, 0, f, size.y);
    dc.SetBrush(wxBrush(trackColour));
    // The width is not reduced by f: with a fill of 50 in a bar of 200 the rectangle runs from 50
    // to 250, and what lies past the window's edge is clipped.
    dc.DrawRectangle(f, 0, size.x, size.y);
    dc.SetBrush(wxNullBrush);
}

void wxCustomProgressBar::draw(wxDC& dc)
{
    if (cacheIsStale()) {
        // The copies are refreshed before the rebuild because rebuildCache() reads them, not the
        // window; left old, they would make the cache stale again at the next draw.
        trackColour = GetBackgroundColour();
        fillColour = GetForegroundColour();
        cachedSize = GetSize();
        rebuildCache();
    }
    if (cache == nullptr) {  // too small for rounding, or no memory for the cache
        drawPlain(dc, cachedSize);
        return;
    }
    wxMemoryDC source;
    // The bitmap is only read here; selecting it as a source avoids the private copy that
    // SelectObject may make of shared bitmap data.
    source.SelectObjectAsSource(*cache);
    const int32_t w = cachedSize.x;
    const int32_t h = cachedSize.y;
    BarPiece pieces[BarPieceCount];
    const int count = barPieces(fillLength(value, w, cornerRadius, range), w, h, cornerRadius, sources, pieces);
    for (int i = 0; i < count; ++i) {
        const BarPiece& p = pieces[i];
        if (p.width <= 0) continue;
        dc.Blit(p.destX, 0, p.width, p.height, &source, p.sourceX, p.sourceY, wxCOPY, false);
    }
    source.SelectObject(wxNullBitmap);
}

// ---- the flat bar

wxSpecialProgressBar::wxSpecialProgressBar(wxWindow* parent, wxWindowID id, int32_t range, const wxPoint& position,
                                           const wxSize& size, long style, int32_t cornerRadius,
                                           uint32_t backgroundValue, uint32_t foregroundValue)
    : wxCustomProgressBar(parent, id, range, position, size, style, cornerRadius)
{
    // Replaces the window colours that the base constructor stored. They then stay fixed, because
    // the code that refreshes them is in the base draw().
    parentBackground = parentBackgroundOf(parent, this);
    trackColour = themeColourToWx(backgroundValue, parentBackground);
    fillColour = themeColourToWx(foregroundValue, parentBackground);
}

wxSpecialProgressBar::~wxSpecialProgressBar() = default;

void wxSpecialProgressBar::draw(wxDC& dc)
{
    // cachedSize is updated only in the base draw(), so a later resize does not change the area
    // painted here.
    drawPlain(dc, cachedSize);
}
