// The drawing rules of the custom-drawn buttons: label split, visual
// states, caption-bar glyphs, the special plate, the mnemonic layout and
// the browse dots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/layout/ButtonRules.h"

namespace {

// The glyph as a W x H mask of hit counts.
struct Mask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> hits;

    Mask(GlyphKind kind, int32_t w, int32_t h, double scale) : width(w), height(h), hits(size_t(w * h), 0)
    {
        forEachGlyphPixel(kind, w, h, scale, &Mask::hit, this);
    }
    static void hit(void* context, int32_t x, int32_t y)
    {
        Mask* mask = static_cast<Mask*>(context);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < mask->width && y < mask->height) << x << "," << y;
        ++mask->hits[size_t(y * mask->width + x)];
    }
    bool at(int32_t x, int32_t y) const { return hits[size_t(y * width + x)] > 0; }
    int32_t setPixels() const
    {
        int32_t n = 0;
        for (int32_t v : hits) n += v > 0 ? 1 : 0;
        return n;
    }
};

std::vector<GlyphRun> runsOf(GlyphKind kind, int32_t w, int32_t h, double scale)
{
    std::vector<GlyphRun> runs(size_t(glyphRuns(kind, w, h, scale, nullptr, 0)));
    glyphRuns(kind, w, h, scale, runs.data(), int32_t(runs.size()));
    return runs;
}

struct Parts {
    std::string before, character, after, shown;
    bool hasMnemonic;
};

Parts partsOf(const std::string& text)
{
    LabelSplit s = splitLabel(text.c_str());
    Parts p;
    p.hasMnemonic = s.hasMnemonic;
    if (!s.hasAmpersand) {
        p.shown = text;
        return p;
    }
    p.before = text.substr(0, size_t(s.ampersand));
    p.character = text.substr(size_t(s.charStart), size_t(s.charLength));
    p.after = text.substr(size_t(s.charStart + s.charLength));
    p.shown = p.before + p.character + p.after;
    return p;
}

}  // namespace

TEST(ButtonLabel, SplitsAtTheFirstAmpersandOnly)
{
    struct Case {
        const char* text;
        bool hasMnemonic;
        const char *before, *character, *after, *shown;
    } cases[] = {
        {"&File", true, "", "F", "ile", "File"},
        {"Sa&ve &As", true, "Sa", "v", "e &As", "Save &As"},
        {"A&&B", true, "A", "&", "B", "A&B"},  // no escape: the second "&" is the mnemonic
        {"x&", false, "x", "", "", "x"},       // nothing after it: no mnemonic, "&" dropped
        {"&", false, "", "", "", ""},
        {"Next", false, "", "", "", "Next"},
        {"", false, "", "", "", ""},
        {"&\xC3\x9C"
         "ber",
         true, "", "\xC3\x9C", "ber",
         "\xC3\x9C"
         "ber"},                                                             // a whole two-byte letter
        {"a&\xE2\x82\xAC", true, "a", "\xE2\x82\xAC", "", "a\xE2\x82\xAC"},  // three bytes, at the end
        {"&\xE2\x82", true, "", "\xE2\x82", "", "\xE2\x82"},                 // a cut sequence: what is there
        {"&\x80z", true, "", "\x80", "z", "\x80z"},                          // a stray continuation byte alone
    };
    for (const Case& c : cases) {
        Parts p = partsOf(c.text);
        EXPECT_EQ(p.hasMnemonic, c.hasMnemonic) << c.text;
        EXPECT_EQ(p.shown, c.shown) << c.text;
        if (c.hasMnemonic) {
            EXPECT_EQ(p.before, c.before) << c.text;
            EXPECT_EQ(p.character, c.character) << c.text;
            EXPECT_EQ(p.after, c.after) << c.text;
        }
    }
    EXPECT_FALSE(splitLabel(nullptr).hasAmpersand);
    // The length given bounds the search: the "&" beyond it is not seen.
    EXPECT_FALSE(splitLabel("ab&c", 2).hasAmpersand);
    EXPECT_FALSE(splitLabel("ab&c", 3).hasMnemonic);
}

TEST(ButtonState, DisabledWinsThenPressedThenHovered)
{
    struct Case {
        bool enabled, pressed, hovered;
        VisualState expected;
    } cases[] = {
        {false, false, false, StateDisabled}, {false, true, true, StateDisabled}, {false, false, true, StateDisabled},
        {true, false, false, StateNormal},    {true, false, true, StateHovered},  {true, true, false, StatePressed},
        {true, true, true, StatePressed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visualStateIndex(c.enabled, c.pressed, c.hovered), c.expected) << c.enabled << c.pressed << c.hovered;
}

TEST(CaptionGlyph, BackArrowAtScaleOne)
{
    const int32_t w = 40, h = 30;
    std::vector<GlyphRun> runs = runsOf(GlyphKind::BackArrow, w, h, 1.0);
    ASSERT_EQ(runs.size(), 2u + 6u);  // two shaft rows, three diagonals each way
    // The shaft: 22 x 2 from (20 - 11, 15 - 1).
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[size_t(i)].x, 9);
        EXPECT_EQ(runs[size_t(i)].y, 14 + i);
        EXPECT_EQ(runs[size_t(i)].dx, 1);
        EXPECT_EQ(runs[size_t(i)].dy, 0);
        EXPECT_EQ(runs[size_t(i)].count, 22);
    }
    // The head: three parallel 10-pixel diagonals up-right from row 14 and
    // three down-right from row 15, starting at x = 20 - 1 - 11 + i.
    for (int32_t i = 0; i < 3; ++i) {
        const GlyphRun& up = runs[size_t(2 + 2 * i)];
        const GlyphRun& down = runs[size_t(3 + 2 * i)];
        EXPECT_EQ(up.x, 8 + i);
        EXPECT_EQ(up.y, 14);
        EXPECT_EQ(up.dx, 1);
        EXPECT_EQ(up.dy, -1);
        EXPECT_EQ(up.count, 10);
        EXPECT_EQ(down.x, 8 + i);
        EXPECT_EQ(down.y, 15);
        EXPECT_EQ(down.dy, 1);
        EXPECT_EQ(down.count, 10);
    }
    Mask mask(GlyphKind::BackArrow, w, h, 1.0);
    EXPECT_TRUE(mask.at(8, 14));   // the tip
    EXPECT_TRUE(mask.at(30, 15));  // the shaft's right end
    EXPECT_FALSE(mask.at(31, 15));
    EXPECT_TRUE(mask.at(17, 5));   // the upper diagonal's end: (8 + 9, 14 - 9)
    EXPECT_TRUE(mask.at(19, 24));  // the lower one's: (10 + 9, 15 + 9)
    EXPECT_FALSE(mask.at(18, 4));
}

TEST(CaptionGlyph, CrossArmsAre18PixelsAndThreeThick)
{
    const int32_t w = 40, h = 40;
    Mask mask(GlyphKind::Cross, w, h, 1.0);
    // The main diagonals run from (11, 11) to (28, 28) and (28, 11) to (11, 28).
    for (int32_t i = 0; i < 18; ++i) {
        EXPECT_TRUE(mask.at(11 + i, 11 + i)) << i;
        EXPECT_TRUE(mask.at(28 - i, 11 + i)) << i;
    }
    EXPECT_FALSE(mask.at(10, 10));
    EXPECT_FALSE(mask.at(29, 29));
    // Across an arm away from the centre: exactly three pixels in a row.
    int32_t across = 0;
    for (int32_t x = 0; x < w; ++x) across += mask.at(x, 14) && x < 20 ? 1 : 0;
    EXPECT_EQ(across, 3);
    // 18 + 2 x 17 per arm, less the pixels the two arms share near the centre.
    EXPECT_EQ(int32_t(runsOf(GlyphKind::Cross, w, h, 1.0).size()), 6);
    EXPECT_LT(mask.setPixels(), 2 * (18 + 17 + 17));
    EXPECT_GT(mask.setPixels(), 2 * (18 + 17 + 17) - 12);
}

TEST(CaptionGlyph, ScaledAndClippedGlyphs)
{
    // At 1.5: bar len 33, t = R(3) = 3 made even 4; the arrow's n = R(4.5) = 5.
    std::vector<GlyphRun> bar = runsOf(GlyphKind::Bar, 60, 40, 1.5);
    ASSERT_EQ(bar.size(), 4u);
    EXPECT_EQ(bar[0].count, 33);
    EXPECT_EQ(bar[0].x, 30 - 16);
    EXPECT_EQ(bar[0].y, 20 - 2);
    EXPECT_EQ(runsOf(GlyphKind::BackArrow, 60, 40, 1.5).size(), 4u + 10u);
    // The cross at 1.5: L = R(27) = 27 made even 28, k = R(4.5) = 5 / 2 = 2.
    std::vector<GlyphRun> cross = runsOf(GlyphKind::Cross, 60, 60, 1.5);
    ASSERT_EQ(cross.size(), 2u + 8u);
    EXPECT_EQ(cross[0].count, 28);
    EXPECT_EQ(cross[9].count, 26);
    // A control smaller than its glyph: only the pixels inside are drawn.
    Mask small(GlyphKind::Cross, 10, 10, 1.0);
    EXPECT_GT(small.setPixels(), 0);
    Mask none(GlyphKind::BackArrow, 0, 0, 1.0);
    EXPECT_EQ(none.setPixels(), 0);
    // The capacity bounds what is written, not the count returned.
    GlyphRun two[2];
    EXPECT_EQ(glyphRuns(GlyphKind::BackArrow, 40, 30, 1.0, two, 2), 8);
    EXPECT_EQ(two[1].y, 15);
}

TEST(SpecialPlate, OutlineOnEveryStateBorderOnlyWhenHovered)
{
    const int32_t w = 30, h = 20, border = 5;
    struct Case {
        VisualState state;
        bool outlined;
        int32_t x, y;
        PlatePixel expected;
    } cases[] = {
        {StateNormal, false, 0, 0, PlatePixel::Plate},  // the default button: no outline
        {StateHovered, false, 0, 0, PlatePixel::Border},
        {StateHovered, false, 4, 10, PlatePixel::Border},
        {StateHovered, false, 5, 10, PlatePixel::Plate},
        {StateHovered, false, 25, 15, PlatePixel::Border},  // w - 1 - 4
        {StateHovered, false, 24, 14, PlatePixel::Plate},
        {StateHovered, true, 0, 7, PlatePixel::Outline},  // the outline over the thick border
        {StateHovered, true, 29, 19, PlatePixel::Outline},
        {StateHovered, true, 1, 7, PlatePixel::Border},
        {StateDisabled, true, 15, 0, PlatePixel::Outline},
        {StatePressed, true, 15, 19, PlatePixel::Outline},
        {StatePressed, true, 1, 1, PlatePixel::Plate},
        {StateNormal, true, 2, 2, PlatePixel::Plate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(specialPlatePixel(c.state, c.x, c.y, w, h, border, c.outlined), c.expected)
            << c.state << " " << c.outlined << " " << c.x << "," << c.y;
}

TEST(MnemonicLayout, SharesTheGapAndCentresTheParts)
{
    struct Case {
        MnemonicMeasures m;
        int32_t width, height;
        int32_t beforeX, charX, afterX, y;
    } cases[] = {
        // "&File": no text before; the 2 pixels lost by measuring apart go after the letter.
        {{40, 0, 0, 8, 14, 30, 16, true, false}, 100, 30, 30, 30, 40, 7},
        // "Sa&ve": 5 lost, two parts: gap 2 each side of the letter; 63 wide.
        {{64, 20, 14, 8, 15, 31, 16, false, false}, 100, 30, 18, 40, 50, 7},
        // "Nex&t": before only.
        {{36, 27, 16, 7, 16, 0, 0, false, true}, 50, 20, 7, 36, 43, 2},
        // Wider text than the control: negative halves truncate toward zero.
        {{81, 40, 16, 10, 16, 30, 16, false, false}, 60, 10, -10, 30, 40, -3},
    };
    for (const Case& c : cases) {
        MnemonicPlacement p = placeMnemonicLabel(c.m, c.width, c.height);
        EXPECT_EQ(p.beforeX, c.beforeX) << c.m.fullWidth;
        EXPECT_EQ(p.charX, c.charX) << c.m.fullWidth;
        EXPECT_EQ(p.afterX, c.afterX) << c.m.fullWidth;
        EXPECT_EQ(p.y, c.y) << c.m.fullWidth;
        // The parts end where the whole label would, up to the rounding of the gap.
        const int32_t end = p.afterX + c.m.afterWidth;
        const int32_t wholeEnd = centredOffset(c.width, c.m.fullWidth) + c.m.fullWidth;
        EXPECT_LE(std::abs(end - wholeEnd), 1) << c.m.fullWidth;
    }
}

TEST(BrowseButton, ThreeDotsAroundTheCentre)
{
    BrowseDots d = browseDots(30, 20, 1.0);
    EXPECT_EQ(d.diameter, 4);
    EXPECT_EQ(d.y, 8);
    EXPECT_EQ(d.x[0], 13);
    EXPECT_EQ(d.x[1], 15 - 4 - 3 - 2);
    EXPECT_EQ(d.x[2], 15 + 2 + 3);
    // Equal spacing: each neighbour one diameter plus the gap away.
    EXPECT_EQ(d.x[0] - d.x[1], d.x[2] - d.x[0]);
    BrowseDots big = browseDots(30, 20, 2.0);
    EXPECT_EQ(big.diameter, 8);
    EXPECT_EQ(big.x[2] - big.x[0], 4 + 6 + 4);
}

TEST(DialogButton, PenFollowsFocusAndPress)
{
    EXPECT_EQ(dialogButtonPenWidth(true, false, false), 0);
    EXPECT_EQ(dialogButtonPenWidth(true, true, false), 3);
    EXPECT_EQ(dialogButtonPenWidth(true, false, true), 5);
    EXPECT_EQ(dialogButtonPenWidth(true, true, true), 5);
    EXPECT_EQ(dialogButtonPenWidth(false, true, true), 0);
}
