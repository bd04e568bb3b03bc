/*
 * Converts between toolkit colours and the Rgb triples that the blending works on. Opacity is
 * dropped on the way in and set to 255 on the way out, so each wxColour made here is opaque.
 */
#include "gui/controls/ThemeColours.h"

Rgb toRgb(const wxColour& colour)
{
    Rgb c;
    c.red = colour.Red();
    c.green = colour.Green();
    c.blue = colour.Blue();
    return c;
}

wxColour toWx(const Rgb& colour)
{
    return wxColour(colour.red, colour.green, colour.blue, 255);
}

wxColour blendColours(const wxColour& a, const wxColour& b, float t)
{
    return toWx(blendRgb(toRgb(a), toRgb(b), t));
}

wxColour themeColourToWx(uint32_t value, const wxColour& parentBackground)
{
    return toWx(themeValueOver(value, toRgb(parentBackground)));
}

wxColour opaqueThemeColour(uint32_t value)
{
    return toWx(rgbOfValue(value));
}
