// The colour arithmetic of the themed controls.
#include <gtest/gtest.h>

#include "engine/DialogModel.h"
#include "gui/layout/ColourRules.h"

namespace {

Rgb rgb(uint8_t r, uint8_t g, uint8_t b)
{
    Rgb c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

}  // namespace

TEST(ColourRules, AScriptValueBlendsOverTheParentByItsOpacity)
{
    const Rgb parent = rgb(0, 0, 0);
    struct Case {
        uint32_t value;
        Rgb expected;
    } cases[] = {
        {0xFF3050F0u, rgb(0xF0, 0x50, 0x30)},  // opaque: the colour itself
        {0x80FFFFFFu, rgb(128, 128, 128)},     // 0x80: about half way
        {UnsetColour, rgb(0, 0, 0)},           // unset: the parent exactly
        {0x00123456u, rgb(0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(themeValueOver(c.value, parent), c.expected) << std::hex << c.value;
    EXPECT_EQ(themeValueOver(UnsetColour, rgb(12, 200, 7)), rgb(12, 200, 7));
}

TEST(ColourRules, BlendAndScaleTruncateAndClamp)
{
    EXPECT_EQ(blendRgb(rgb(255, 100, 0), rgb(0, 0, 255), 0.2f), rgb(51, 20, 204));
    EXPECT_EQ(blendRgb(rgb(9, 9, 9), rgb(1, 1, 1), 1.0f), rgb(9, 9, 9));
    EXPECT_EQ(scaleRgb(rgb(200, 101, 3), 1.25f), rgb(250, 126, 3));
    EXPECT_EQ(scaleRgb(rgb(250, 101, 3), 0.5f), rgb(125, 50, 1));
    EXPECT_EQ(scaleRgb(rgb(250, 0, 210), 1.25f), rgb(255, 0, 255));
}
