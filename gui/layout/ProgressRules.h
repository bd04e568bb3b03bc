// The geometry and the shading of the custom-drawn progress bars, without
// the toolkit: the range and value rules every bar shares, the fill length,
// the six pieces a rounded bar is composed of, and the rendering of its
// two-row cache (row 1 the empty track, row 2 the track with a full fill)
// into a plain RGB buffer. The bar copies that buffer into a toolkit image
// once per size and colours, then draws every frame from six copies of it.
//
// Notation: W x H is the bar's size, r its corner radius; divisions are
// integer divisions rounding toward zero.
#pragma once

#include <cstdint>

#include "gui/layout/ColourRules.h"

// A range of 0 is taken as 100.
constexpr int32_t DefaultProgressRange = 100;

int32_t progressRangeFor(int32_t requested);

// The value rule of setValue: false (nothing to do, nothing to repaint)
// when requested equals *value; else *value = min(requested, range) and
// true. A negative value is stored as it is.
bool applyProgressValue(int32_t* value, int32_t requested, int32_t range);

// A rounded bar needs r >= 1, W >= 4r - 2 and H >= 2r + 2; below that its
// pieces would have negative widths and its gradient no rows, so it is
// drawn by the plain rule (plainFillWidth) and builds no cache.
bool barTooSmallForRounding(int32_t width, int32_t height, int32_t radius);

// The plain rule (the flat bar's, and a rounded bar's that is too small):
// the fill is value x W / range pixels from the left, at most W and never
// negative (computed in 64 bits); the track takes the rest.
int32_t plainFillWidth(int32_t value, int32_t width, int32_t range);

// The full length of a rounded bar's fill: W - 4r + 2.
int32_t fullFillLength(int32_t width, int32_t radius);
// o = value x (W - 4r + 2) / range, in 64 bits, at most the full length.
// Below 2 the bar shows the empty track only.
int32_t fillLength(int32_t value, int32_t width, int32_t radius, int32_t range);

struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

constexpr int BarPieceCount = 6;

// Where the pieces come from in the W x 2H cache: 1 (0, 0, r, H); 2 (r, 0,
// W - 2r, H); 3 (W - r, 0, r, H); 4 (r - 1, H, r - 1, H); 5 (2r - 2, H,
// W - 4r + 2, H); 6 (W - 2r + 1, H, r - 1, H).
void barSourceRects(int32_t width, int32_t height, int32_t radius, PixelRect sources[BarPieceCount]);

// One copy from the cache to the bar: the source's position, where it goes
// on the bar (at y 0) and how much of it.
struct BarPiece {
    int32_t sourceX = 0;
    int32_t sourceY = 0;
    int32_t destX = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The copies that draw fill length o, in order; returns their count. o < 2:
// one copy, the whole track row. Otherwise six: the track's left end, the
// track after the fill (at 3r - 2 + o), the track's right end, the fill's
// left end, its body cut to o + 1 pixels, its right end (at 2r - 1 + o).
int barPieces(int32_t fill, int32_t width, int32_t height, int32_t radius, const PixelRect sources[BarPieceCount],
              BarPiece pieces[BarPieceCount]);

// The distance grid of a rounded corner: n x n values, row-major, for the
// cell in row k and column m dx^2 + dy^2 - radius^2, where dx is the
// distance of m from the nearer of the centre columns n/2 - 1 and n/2 (0
// for both) and dy the same for k.
void cornerDistanceGrid(int32_t n, int32_t radius, int32_t* values);

// One smoothing pass over a columns x rows grid of colours, row-major: each
// cell becomes weight x itself + (1 - weight) / 4 x each of its four
// neighbours (a neighbour outside the grid is the nearest cell inside),
// channels truncated. A weight outside 0..1 is taken as 0.2. false when the
// grid is empty or no memory could be had (the grid is then unchanged).
bool smoothColourGrid(Rgb* cells, int32_t columns, int32_t rows, float weight);

constexpr float BarSmoothingWeight = 0.6f;
constexpr float BarOutlineFactor = 0.5f;
constexpr float BarHighlightFactor = 1.25f;

// The colours a rounded bar is shaded with.
struct BarColours {
    Rgb parentBackground;
    Rgb track;
    Rgb fill;
};

// A W x 2H RGB buffer (3 bytes per pixel, rows of W pixels, no padding)
// that the caller owns; rows 0..H-1 are the cache's first row, H..2H-1 its
// second.
struct BarPixels {
    uint8_t* rgb = nullptr;
    int32_t width = 0;   // W
    int32_t height = 0;  // H, the height of one row of the cache
};

// The empty track into the first row: the track colour, an outline at half
// its brightness along the rounded corners, a highlight of the parent's
// background under the bar, the parent's background outside the corners,
// smoothed once.
bool renderTrack(const BarPixels& pixels, int32_t radius, const BarColours& colours);

// The full fill into the second row (which holds a copy of the track): a
// gradient from the fill colour down to its darker shade, with rounded
// ends blended into the track.
bool renderFill(const BarPixels& pixels, int32_t radius, const BarColours& colours);

// The whole cache: the track into the first row, copied to the second, the
// fill over it. false (the buffer then holds no usable picture) when the
// bar is too small for rounding or the grids could not be had.
bool renderBarCache(const BarPixels& pixels, int32_t radius, const BarColours& colours);

// The darker end of the fill's gradient: q = (largest channel) / 4
// subtracted from each channel, floored at 0.
Rgb darkFillColour(const Rgb& fill);
