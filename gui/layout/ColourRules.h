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
