// Colour arithmetic of the themed controls, without the toolkit: the
// script's 32-bit colour values, blending over a background, and the
// channel scaling of the shaded progress track. The controls turn the
// results into toolkit colours (gui/controls/ThemeColours.h).
#pragma once

#include <cstdint>

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const Rgb& other) const { return red == other.red && green == other.green && blue == other.blue; }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
};

// A script colour value has bits 0-7 red, 8-15 green, 16-23 blue, 24-31
// opacity (255 opaque); the unset value (UnsetColour) has opacity 0.

// The colour of a script value, opacity ignored.
Rgb rgbOfValue(uint32_t value);
// The opacity of a script value as a blend factor: opacity x 0.003921569,
// in single precision.
float opacityOfValue(uint32_t value);

// a x t + b x (1 - t) per channel, in single precision, truncated toward
// zero. t 1 gives a, t 0 gives b.
Rgb blendRgb(const Rgb& a, const Rgb& b, float t);

// The script value blended over the parent's background by its opacity:
// an opaque value gives its colour, opacity 0 (the unset value too) gives
// the background exactly.
Rgb themeValueOver(uint32_t value, const Rgb& parentBackground);

// Each channel multiplied by f and clamped to 0..255 (truncated).
Rgb scaleRgb(const Rgb& colour, float f);

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: (L1 + 0.05) / (L2 + 0.05), L1 the relative luminance of the
// lighter, L2 of the darker (channels taken as sRGB); 1 (the same
// luminance) to 21 (black and white).
double contrastRatio(const Rgb& a, const Rgb& b);

// The contrast a text needs on its background to be readable (the
// guidelines' level for normal text).
constexpr double ReadableContrast = 4.5;

// The colour of a text on a background: the first of the candidates (script
// values; the unset ones are passed over, opacity ignored) whose contrast
// with the background is at least ReadableContrast; when none is, black or
// white, whichever contrasts more (never below 4.5 on any background).
Rgb readableTextColour(const Rgb& background, const uint32_t* candidates, int32_t count);

// The contrast a focus mark needs against what it sits on to be seen (the
// guidelines' level for the parts of a control).
constexpr double MarkContrast = 3.0;
// The colour of a focus mark on a background: the first of the candidates
// whose contrast with it is at least MarkContrast, else black or white,
// whichever contrasts more.
Rgb visibleMarkColour(const Rgb& background, const Rgb* candidates, int32_t count);
