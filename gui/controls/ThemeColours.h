// The script's colours as toolkit colours: a 32-bit script value blended
// over the parent's background by its opacity, and the blend of two
// colours (gui/layout/ColourRules.h holds the arithmetic).
#pragma once

#include <cstdint>

#include <wx/colour.h>

#include "gui/layout/ColourRules.h"

Rgb toRgb(const wxColour& colour);
wxColour toWx(const Rgb& colour);

// a x t + b x (1 - t) per channel (single precision, truncated), alpha 255.
wxColour blendColours(const wxColour& a, const wxColour& b, float t);

// The script value over parentBackground: opaque gives the colour itself,
// opacity 0 (the unset value too) the background.
wxColour themeColourToWx(uint32_t value, const wxColour& parentBackground);

// The colour of a script value, opacity ignored, alpha 255.
wxColour opaqueThemeColour(uint32_t value);

// The colours a long text is drawn in: its text colour and its background.
struct LongTextColours {
    wxColour text;  // invalid: the control's own
    wxColour background;
};
