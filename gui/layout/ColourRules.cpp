#include "gui/layout/ColourRules.h"

namespace {

constexpr float OpacityStep = 0.003921569f;

uint8_t blendChannel(uint8_t a, uint8_t b, float t)
{
    float v = float(a) * t + float(b) * (1.0f - t);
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
