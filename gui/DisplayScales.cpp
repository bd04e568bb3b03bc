// Measuring the display scales with the toolkit's default GUI font.
#include "gui/DisplayScales.h"

#include "gui/layout/PageRules.h"

#include <cmath>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/settings.h>

// Both scales are process-wide state that scaled and scaledFontHeight read at each call, so a size
// computed before the measurement is not corrected afterwards.
double layoutScale = 1.0;
double fontScale = 1.0;

namespace {
bool scalesMeasured = false;
}

int32_t scaled(double v)
{
    return scaleUnits(v, layoutScale);
}

int32_t scaledFontHeight(double size)
{
    return scaleUnits(size, fontScale);
}

void scalesFromWidths(int32_t w1, int32_t w2, double* layout, double* font)
{
    // A sentence 290 pixels wide at height 16 needs no font correction. With w1 = 290 and w2 = 474
    // the layout scale is about 2.0 and the font scale 1.0 x 2.0; with w1 = 145 the font factor
    // doubles.
    double f = w1 > 0 ? 290.0 / w1 : 1.0;
    double l = w2 > 0 ? w2 * 0.004219409282700422 : 1.0;
    *layout = l;
    *font = f * l;
}

void measureDisplayScales()
{
    if (scalesMeasured) return;
    scalesMeasured = true;
    wxBitmap bitmap(512, 512);
    wxMemoryDC dc(bitmap);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxFont sized = font;
    // A width of 0 leaves the character width to the toolkit, so only the height is fixed.
    sized.SetPixelSize(wxSize(0, 16));
    sized.SetWeight(wxFONTWEIGHT_NORMAL);
    dc.SetFont(sized);
    wxCoord w1 = 0, h1 = 0;
    dc.GetTextExtent(wxString::FromUTF8(ScaleSentence), &w1, &h1);
    dc.SetFont(font);
    wxCoord w2 = 0, h2 = 0;
    dc.GetTextExtent(wxString::FromUTF8(ScaleSentence), &w2, &h2);
    scalesFromWidths(w1, w2, &layoutScale, &fontScale);
}

void resetDisplayScales()
{
    layoutScale = 1.0;
    fontScale = 1.0;
    scalesMeasured = false;
}
