/*
 * Unpacks script colour values, mixes and scales them per channel, and picks colours by contrast.
 * A themed colour goes from themeValueOver through rgbOfValue and opacityOfValue into blendRgb.
 * The two choosing functions try their candidates in order through contrastRatio and share
 * blackOrWhite as the last resort. Nothing is stored between calls.
 */
#include "gui/layout/ColourRules.h"

#include <cmath>

#include "engine/DialogModel.h"

namespace {

constexpr float OpacityStep = 0.003921569f;

uint8_t blendChannel(uint8_t a, uint8_t b, float t)
{
    float v = float(a) * t + float(b) * (1.0f - t);
    // The limits are tested before the cast because converting a float outside the range of
    // uint8_t is undefined. Inside it the fraction is dropped: 255 over 0 at t 0.5 is 127.5 and
    // gives 127.
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

uint8_t scaleChannel(uint8_t c, float f)
{
    float v = float(c) * f;
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

}  // namespace

Rgb rgbOfValue(uint32_t value)
{
    Rgb c;
    c.red = uint8_t(value & 0xFF);
    c.green = uint8_t((value >> 8) & 0xFF);
    c.blue = uint8_t((value >> 16) & 0xFF);
    return c;
}

float opacityOfValue(uint32_t value)
{
    return float((value >> 24) & 0xFF) * OpacityStep;
}

Rgb blendRgb(const Rgb& a, const Rgb& b, float t)
{
    Rgb out;
    out.red = blendChannel(a.red, b.red, t);
    out.green = blendChannel(a.green, b.green, t);
    out.blue = blendChannel(a.blue, b.blue, t);
    return out;
}

Rgb themeValueOver(uint32_t value, const Rgb& parentBackground)
{
    return blendRgb(rgbOfValue(value), parentBackground, opacityOfValue(value));
}

Rgb scaleRgb(const Rgb& colour, float f)
{
    Rgb out;
    out.red = scaleChannel(colour.red, f);
    out.green = scaleChannel(colour.green, f);
    out.blue = scaleChannel(colour.blue, f);
    return out;
}

namespace {

// The relative luminance of an sRGB colour.
double luminance(const Rgb& c)
{
    auto linear = [](uint8_t channel) {
        const double v = double(channel) / 255.0;
        // Undoes the sRGB curve, which is a straight line near black and a power above it.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

}  // namespace

double contrastRatio(const Rgb& a, const Rgb& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant; the 0.05
    // keeps black from dividing by zero.
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

namespace {

Rgb blackOrWhite(const Rgb& background)
{
    const Rgb black;
    Rgb white;
    white.red = white.green = white.blue = 255;
    // A tie goes to black.
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

}  // namespace

Rgb visibleMarkColour(const Rgb& background, const Rgb* candidates, int32_t count)
{
    // Order is priority: the first candidate that reaches the limit wins, even if a later one
    // contrasts more.
    for (int32_t i = 0; i < count; ++i)
        if (contrastRatio(candidates[i], background) >= MarkContrast) return candidates[i];
    return blackOrWhite(background);
}

Rgb readableTextColour(const Rgb& background, const uint32_t* candidates, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Has to come before rgbOfValue, which drops the opacity and would make an ordinary colour
        // of the unset value.
        if (candidates[i] == UnsetColour) continue;
        const Rgb candidate = rgbOfValue(candidates[i]);
        if (contrastRatio(candidate, background) >= ReadableContrast) return candidate;
    }
    return blackOrWhite(background);
}
