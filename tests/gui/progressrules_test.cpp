// The progress bars' rules without the toolkit: range and value, the fill
// length and the pieces a rounded bar is composed of, the corner grids, the
// smoothing and the shading of the cache.
#include <gtest/gtest.h>

#include <vector>

#include "gui/layout/ProgressRules.h"

namespace {

Rgb grey(uint8_t v)
{
    Rgb c;
    c.red = c.green = c.blue = v;
    return c;
}

Rgb rgb(uint8_t r, uint8_t g, uint8_t b)
{
    Rgb c;
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// A W x 2H cache buffer, every byte 0x5A so that untouched pixels show.
struct Cache {
    Cache(int32_t w, int32_t h) : bytes(size_t(w) * size_t(2 * h) * 3, 0x5A)
    {
        pixels.rgb = bytes.data();
        pixels.width = w;
        pixels.height = h;
    }
    Rgb at(int32_t x, int32_t y) const
    {
        const uint8_t* p = &bytes[(size_t(y) * size_t(pixels.width) + size_t(x)) * 3];
        return rgb(p[0], p[1], p[2]);
    }
    std::vector<uint8_t> bytes;
    BarPixels pixels;
};

BarColours greyTrackBlueFill()
{
    BarColours colours;
    colours.parentBackground = grey(240);
    colours.track = grey(200);
    colours.fill = rgb(0, 0, 255);
    return colours;
}

}  // namespace

TEST(ProgressRules, RangeAndValue)
{
    EXPECT_EQ(progressRangeFor(0), 100);
    EXPECT_EQ(progressRangeFor(250), 250);
    EXPECT_EQ(progressRangeFor(-3), -3);

    int32_t value = 0;
    EXPECT_TRUE(applyProgressValue(&value, 250, 100));
    EXPECT_EQ(value, 100);                               // clamped to the range
    EXPECT_FALSE(applyProgressValue(&value, 100, 100));  // unchanged: no repaint
    EXPECT_TRUE(applyProgressValue(&value, 40, 100));
    EXPECT_EQ(value, 40);
    EXPECT_TRUE(applyProgressValue(&value, -5, 100));
    EXPECT_EQ(value, -5);  // stored as it is
}

TEST(ProgressRules, FillLengthAndPieces)
{
    const int32_t w = 200, h = 20, r = 4, range = 100;
    PixelRect sources[BarPieceCount];
    barSourceRects(w, h, r, sources);
    BarPiece pieces[BarPieceCount];

    // value 1: o = 1, the empty track alone.
    EXPECT_EQ(fillLength(1, w, r, range), 1);
    ASSERT_EQ(barPieces(fillLength(1, w, r, range), w, h, r, sources, pieces), 1);
    EXPECT_EQ(pieces[0].destX, 0);
    EXPECT_EQ(pieces[0].width, w);
    EXPECT_EQ(pieces[0].sourceY, 0);

    // value 50: o = 93, the track after the fill starts at 103.
    EXPECT_EQ(fillLength(50, w, r, range), 93);
    ASSERT_EQ(barPieces(93, w, h, r, sources, pieces), BarPieceCount);
    EXPECT_EQ(pieces[1].destX, 103);
    EXPECT_EQ(pieces[1].sourceX, r);
    EXPECT_EQ(pieces[4].sourceY, h);  // the fill comes from the second row

    // Every length from 2 to full: the track pieces and the fill pieces each
    // join without gap or overlap, the fill's right end meets the track.
    EXPECT_EQ(fillLength(100, w, r, range), fullFillLength(w, r));
    EXPECT_EQ(fillLength(250, w, r, range), fullFillLength(w, r));  // never past the end
    EXPECT_LT(fillLength(-7, w, r, range), 2);
    for (int32_t o = 2; o <= fullFillLength(w, r); ++o) {
        ASSERT_EQ(barPieces(o, w, h, r, sources, pieces), BarPieceCount);
        EXPECT_EQ(pieces[0].destX + pieces[0].width, r) << o;
        EXPECT_EQ(pieces[1].destX + pieces[1].width, pieces[2].destX) << o;
        EXPECT_EQ(pieces[2].destX + pieces[2].width, w) << o;
        EXPECT_EQ(pieces[3].destX + pieces[3].width, pieces[4].destX) << o;
        EXPECT_EQ(pieces[4].destX + pieces[4].width, pieces[5].destX) << o;
        EXPECT_EQ(pieces[5].destX + pieces[5].width, pieces[1].destX) << o;
        EXPECT_GE(pieces[1].width, 0) << o;
        // No piece reads beyond the cache.
        for (const BarPiece& p : pieces) EXPECT_LE(p.sourceX + p.width, w) << o;
    }
    // The full fill's right end is drawn where the cache has it.
    barPieces(fullFillLength(w, r), w, h, r, sources, pieces);
    EXPECT_EQ(pieces[5].destX, pieces[5].sourceX);
    EXPECT_EQ(pieces[1].width, 0);
}

TEST(ProgressRules, SmallBarsTakeThePlainRule)
{
    struct Case {
        int32_t w, h, r;
        bool tooSmall;
    } cases[] = {
        {0, 20, 4, true},                        // no width
        {200, 3, 1, true},                       // 3 high with r 1: below 2r + 2
        {200, 9, 4, true},   {13, 10, 4, true},  // below 4r - 2
        {14, 10, 4, false},                      // the smallest rounded bar of r 4
        {200, 20, 0, true},                      // no radius, no rounded ends
        {200, 20, -2, true}, {2, 4, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(barTooSmallForRounding(c.w, c.h, c.r), c.tooSmall) << c.w << "x" << c.h << " r " << c.r;
        if (c.w <= 0 || c.h <= 0) continue;
        Cache cache(c.w, c.h);
        EXPECT_EQ(renderBarCache(cache.pixels, c.r, greyTrackBlueFill()), !c.tooSmall);
        if (c.tooSmall) {
            EXPECT_EQ(cache.at(0, 0), grey(0x5A)) << "nothing drawn";
        }
    }
    // The plain rule: value x W / range from the left, within 0..W.
    EXPECT_EQ(plainFillWidth(50, 200, 100), 100);
    EXPECT_EQ(plainFillWidth(1, 3, 2), 1);
    EXPECT_EQ(plainFillWidth(-4, 200, 100), 0);
    EXPECT_EQ(plainFillWidth(300, 200, 100), 200);
    EXPECT_EQ(plainFillWidth(2000000000, 2000, 2000000000), 2000);  // no overflow
    EXPECT_EQ(plainFillWidth(10, 0, 100), 0);
}

TEST(ProgressRules, CornerDistanceGrid)
{
    // n 4, radius 1: centre columns 1 and 2 both at distance 0.
    int32_t small[16];
    cornerDistanceGrid(4, 1, small);
    const int32_t expected[16] = {1, 0, 0, 1, 0, -1, -1, 0, 0, -1, -1, 0, 1, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(small[i], expected[i]) << i;

    // The track grid of r 4: n 10, radius 3, centre columns 4 and 5.
    int32_t track[100];
    cornerDistanceGrid(10, 3, track);
    EXPECT_EQ(track[0 * 10 + 0], 16 + 16 - 9);
    EXPECT_EQ(track[4 * 10 + 5], -9);
    EXPECT_EQ(track[0 * 10 + 4], 16 - 9);
    EXPECT_EQ(track[9 * 10 + 9], 16 + 16 - 9);
    EXPECT_EQ(track[2 * 10 + 7], 4 + 4 - 9);
}

TEST(ProgressRules, SmoothColourGridEdges)
{
    // A bright corner cell: its missing neighbours are itself.
    std::vector<Rgb> cells(9, grey(0));
    cells[0] = grey(100);
    ASSERT_TRUE(smoothColourGrid(cells.data(), 3, 3, 0.6f));
    EXPECT_EQ(cells[0], grey(80));  // 0.6 x 100 + 0.1 x (100 + 100)
    EXPECT_EQ(cells[1], grey(10));
    EXPECT_EQ(cells[3], grey(10));
    EXPECT_EQ(cells[4], grey(0));
    EXPECT_EQ(cells[8], grey(0));

    // A weight outside 0..1 is 0.2 (0.2 for each neighbour too).
    std::vector<Rgb> heavy(9, grey(0));
    heavy[0] = grey(100);
    ASSERT_TRUE(smoothColourGrid(heavy.data(), 3, 3, 1.5f));
    EXPECT_EQ(heavy[0], grey(60));
    EXPECT_EQ(heavy[1], grey(20));

    // Exact decimals stay exact; other results are truncated; channels
    // apart; a uniform grid and a single cell stay as they are.
    std::vector<Rgb> row = {rgb(10, 7, 255), rgb(10, 1, 255), rgb(10, 2, 255)};
    ASSERT_TRUE(smoothColourGrid(row.data(), 3, 1, 0.6f));
    EXPECT_EQ(row[0], rgb(10, 6, 255));  // 0.6 x 7 + 0.1 x (7 + 1 + 7 + 7) = 6.4
    EXPECT_EQ(row[1], rgb(10, 1, 255));  // 0.6 + 0.1 x (7 + 2 + 1 + 1) = 1.7
    Rgb one = rgb(3, 4, 5);
    ASSERT_TRUE(smoothColourGrid(&one, 1, 1, 0.6f));
    EXPECT_EQ(one, rgb(3, 4, 5));
    EXPECT_FALSE(smoothColourGrid(&one, 0, 1, 0.6f));
}

TEST(ProgressRules, TheCacheShowsTrackCornersAndGradient)
{
    const int32_t w = 200, h = 20, r = 4;
    Cache cache(w, h);
    const BarColours colours = greyTrackBlueFill();
    ASSERT_TRUE(renderBarCache(cache.pixels, r, colours));

    // Outside the rounded corner: the parent's background.
    EXPECT_EQ(cache.at(0, 0), grey(240));
    EXPECT_EQ(cache.at(w - 1, 0), grey(240));
    // The outline (half the track, 100) along the top, smoothed with the
    // parent above, the track below and outline beside it:
    // 0.6 x 100 + 0.1 x (240 + 200 + 100 + 100).
    EXPECT_EQ(cache.at(3, 0), grey(124));
    EXPECT_EQ(cache.at(100, 0), grey(124));
    // The highlight under the bar (the parent x 1.25, clamped to 255),
    // smoothed with the track above it.
    EXPECT_EQ(cache.at(100, h - 1), grey(249));
    // Inside: the track itself.
    EXPECT_EQ(cache.at(100, h / 2), grey(200));

    // The second row starts as a copy of the first.
    EXPECT_EQ(cache.at(100, h), grey(124));
    EXPECT_EQ(cache.at(0, h), grey(240));
    // The gradient: its first row the fill colour, its last
    // (g = H - 2r - 1 = 11 rows) 1/11 of the way from the dark shade
    // (255 - 255 / 4 = 192 blue) back to the fill.
    EXPECT_EQ(cache.at(100, h + r), rgb(0, 0, 255));
    EXPECT_EQ(cache.at(100, h + r + 10), rgb(0, 0, 197));
    EXPECT_EQ(cache.at(100, h + r + 11), cache.at(100, r + 11)) << "below the gradient: the track";
    // The fill's ends meet the track: the outer column of the rounded
    // ends is the track colour smoothed with the fill beside it.
    const Rgb leftEdge = cache.at(r - 1, h + h / 2);
    EXPECT_GT(leftEdge.red, 0);
    EXPECT_LT(leftEdge.red, 200);
    // The body reaches the last column that the full fill shows (piece 5
    // ends at W - 2r): no track (red 200) shows through there.
    for (int32_t x = 2 * r - 2; x <= w - 2 * r; ++x) EXPECT_LT(cache.at(x, h + h / 2).red, 40) << x;
    // Every pixel was written.
    for (int32_t y = 0; y < 2 * h; ++y)
        for (int32_t x = 0; x < w; ++x) ASSERT_NE(cache.at(x, y), grey(0x5A)) << x << "," << y;
}

TEST(ProgressRules, DarkFillColour)
{
    EXPECT_EQ(darkFillColour(rgb(0, 0, 255)), rgb(0, 0, 192));
    EXPECT_EQ(darkFillColour(rgb(200, 40, 10)), rgb(150, 0, 0));  // floored at 0
    EXPECT_EQ(darkFillColour(grey(3)), grey(3));                  // 3 / 4 = 0
}
