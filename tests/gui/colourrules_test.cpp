// The colour arithmetic of the themed controls.
#include <gtest/gtest.h>

#include <vector>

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

TEST(ColourRules, ContrastRatioOfTheAccessibilityGuidelines)
{
    const Rgb black = rgb(0, 0, 0), white = rgb(255, 255, 255);
    EXPECT_NEAR(contrastRatio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(white, black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(rgb(0x12, 0x34, 0x56), rgb(0x12, 0x34, 0x56)), 1.0, 1e-9);
    EXPECT_NEAR(contrastRatio(rgb(0x77, 0x77, 0x77), white), 4.48, 0.01);  // just too light for text
    EXPECT_NEAR(contrastRatio(rgb(0x76, 0x76, 0x76), white), 4.54, 0.01);
}

// A light and a dark page or text box, each with the text colours a theme
// may offer: the first readable one is taken, else black or white.
TEST(ColourRules, TheTextColourIsReadableOnItsBackground)
{
    const uint32_t lightText = 0xFFA0E0F0u;  // the colour values hold blue high, red low
    const uint32_t darkText = 0xFF402010u;
    const uint32_t white = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        Rgb background;
        std::vector<uint32_t> candidates;
        Rgb expected;
    } cases[] = {
        {"light text on a dark page stays", rgb(0x20, 0x30, 0x4A), {lightText, darkText}, rgbOfValue(lightText)},
        {"light text on white gives way to the dark one",
         rgb(255, 255, 255),
         {lightText, darkText},
         rgbOfValue(darkText)},
        {"unset colours are passed over", rgb(255, 255, 255), {UnsetColour, lightText, darkText}, rgbOfValue(darkText)},
        {"none readable on white: black", rgb(255, 255, 255), {lightText, white}, rgb(0, 0, 0)},
        {"none readable on a dark page: white", rgb(0x20, 0x30, 0x4A), {darkText}, rgb(255, 255, 255)},
        {"no candidates on mid grey: black", rgb(0x80, 0x80, 0x80), {}, rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const Rgb chosen = readableTextColour(c.background, c.candidates.data(), int32_t(c.candidates.size()));
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_GE(contrastRatio(chosen, c.background), ReadableContrast) << c.name;
    }
    // Whatever the background, the choice reads.
    for (int v = 0; v < 256; v += 5)
        for (const Rgb& background : {rgb(uint8_t(v), uint8_t(v), uint8_t(v)), rgb(uint8_t(v), 255, 0)})
            EXPECT_GE(contrastRatio(readableTextColour(background, &lightText, 1), background), ReadableContrast) << v;
}

TEST(ColourRules, AFocusMarkContrastsAtLeastThreeToOne)
{
    // The sample theme's button (3A5A8A) with its active colour (5A8AC0,
    // 1.9:1 on it) and its white label.
    const Rgb button = rgb(0x3A, 0x5A, 0x8A);
    const Rgb active = rgb(0x5A, 0x8A, 0xC0);
    const Rgb label = rgb(0xFF, 0xFF, 0xFF);
    EXPECT_LT(contrastRatio(active, button), MarkContrast);
    const Rgb both[] = {active, label};
    EXPECT_EQ(visibleMarkColour(button, both, 2), label);
    // An active colour that contrasts enough is kept.
    const Rgb dark[] = {rgb(0x10, 0x20, 0x30), label};
    EXPECT_EQ(visibleMarkColour(rgb(0xC0, 0xD0, 0xE0), dark, 2), dark[0]);
    // None does: black or white, on every background.
    for (int v = 0; v < 256; v += 5) {
        const Rgb background = rgb(uint8_t(v), uint8_t(v), uint8_t(v));
        const Rgb same[] = {background};
        EXPECT_GE(contrastRatio(visibleMarkColour(background, same, 1), background), MarkContrast) << v;
    }
}
