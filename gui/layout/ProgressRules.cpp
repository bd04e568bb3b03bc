/*
 * Computes the sizes of progress bars and paints the two-row picture from which rounded bars are
 * assembled. renderBarCache draws the track, copies it to the second row and lays the full fill
 * over the copy; barSourceRects and barPieces then say which strips to copy for a given fill
 * length. Both renderers work alike: a small grid of squared distances decides the colour of each
 * cell, one smoothing pass softens the edges, and the cells are spread to the bar's edges. The
 * grids live only during a call, and the pixel buffer belongs to the caller.
 */
#include "gui/layout/ProgressRules.h"

#include <cmath>
#include <cstring>

#include "foundation/Memory.h"

namespace {

// The grids of a corner are (2r + 2)^2 cells; a radius this large is no
// progress bar any more, and the bound keeps the allocations small.
constexpr int64_t MaxGridCells = int64_t(1) << 22;

// Absorbs the representation error of the decimal weights so that, say,
// 0.6 x 10 + 0.1 x 40 truncates to 10 and not to 9.
constexpr double TruncationSlack = 1e-9;

// Also replaces a weight that is not a number, since the range test in smoothColourGrid is written
// to fail for it.
constexpr float FallbackSmoothingWeight = 0.2f;

// Meant for an even n, which has two centre cells: for n = 6 the indices 0 to 5 give 2, 1, 0, 0,
// 1, 2.
int32_t centreDistance(int32_t index, int32_t n)
{
    const int32_t low = n / 2 - 1;
    const int32_t high = n / 2;
    if (index <= low) return low - index;
    if (index >= high) return index - high;
    return 0;
}

// Needs a count of at least 1; smoothColourGrid has turned empty grids away before it gets here.
int32_t clampIndex(int32_t index, int32_t count)
{
    if (index < 0) return 0;
    if (index >= count) return count - 1;
    return index;
}

uint8_t truncatedChannel(double v)
{
    v += TruncationSlack;
    if (v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(v);
}

// A grid of columns x rows cells of T from memAlloc, or null.
template <class T>
T* allocGrid(int64_t columns, int64_t rows)
{
    // The product is formed in 64 bits, so it can't wrap before the comparison. For a corner grid
    // of 2r + 2 cells a side the limit is reached at 2048, that is r = 1023.
    if (columns <= 0 || rows <= 0 || columns * rows > MaxGridCells) return nullptr;
    return static_cast<T*>(memAlloc(size_t(columns * rows) * sizeof(T)));
}

void putPixel(const BarPixels& pixels, int32_t x, int32_t y, const Rgb& colour)
{
    // The bound is twice the height because both rows of the cache are drawn through here; x is
    // checked too, or a pixel past the right edge would land on the next line.
    if (x < 0 || y < 0 || x >= pixels.width || y >= 2 * pixels.height) return;
    uint8_t* p = pixels.rgb + (size_t(y) * size_t(pixels.width) + size_t(x)) * 3;
    p[0] = colour.red;
    p[1] = colour.green;
    p[2] = colour.blue;
}

// Pixels x0 .. x0 + count - 1 of row y.
void fillRowSpan(const BarPixels& pixels, int32_t y, int32_t x0, int32_t count, const Rgb& colour)
{
    for (int32_t x = x0; x < x0 + count; ++x) putPixel(pixels, x, y, colour);
}

void fillColumnSpan(const BarPixels& pixels, int32_t x, int32_t y0, int32_t count, const Rgb& colour)
{
    for (int32_t y = y0; y < y0 + count; ++y) putPixel(pixels, x, y, colour);
}

// Where corner-grid column m (1 .. n - 1) lands in the track: the first r
// columns on the left edge, the others on the right edge.
int32_t trackX(int32_t m, int32_t width, int32_t radius)
{
    // For width 20 and radius 3, m = 1 to 3 land on 0 to 2 and m = 4 to 7 on 16 to 19: the right
    // edge takes one column more than the left. Column 0 of the grid has no place in the track and
    // serves only as a neighbour when smoothing.
    return m - 1 < radius ? m - 1 : m - 1 + width - 2 * radius - 1;
}

int32_t trackY(int32_t k, int32_t height, int32_t radius)
{
    return k - 1 < radius ? k - 1 : k - 1 + height - 2 * radius - 1;
}

// The colour of corner cell (k, m) before smoothing; the cells of earlier
// rows are final already.
Rgb trackCornerCell(const Rgb* cells, const int32_t* values, int32_t n, int32_t k, int32_t m, int32_t radius,
                    const BarColours& colours)
{
    const int32_t v = values[k * n + m];
    const Rgb outline = scaleRgb(colours.track, BarOutlineFactor);
    // The ring of cells near the circle becomes outline, but only on or above the diagonal from
    // bottom left to top right, which leaves the lower right side without one. With radius 3 the
    // values are taken for a circle of 2, so cell (2, 2) has 1 + 1 - 4 = -2 and is outline, while
    // (3, 3) has -4 and is track.
    if ((v < 0 ? -v : v) < radius && k + m <= n) return outline;
    if (k == n - 1 && k > 0) {
        // Looks at the finished row above, so the caller must fill the grid from the top down; the
        // highlight appears only beneath cells that belong to the bar.
        const Rgb& above = cells[(k - 1) * n + m];
        if (above == colours.track || above == outline) return scaleRgb(colours.parentBackground, BarHighlightFactor);
    }
    if (v >= radius) return colours.parentBackground;
    return colours.track;
}

// The gradient factors of the fill's rows: 1, then 1/g less per row, in
// single precision; g + 1 of them.
float* fillShades(int32_t rows)
{
    float* shades = allocGrid<float>(rows + 1, 1);
    if (shades == nullptr) return nullptr;
    // Needs at least one row, which the size check in renderFill ensures. Four rows give 1, 0.75,
    // 0.5, 0.25 and 0.
    const float step = 1.0f / float(rows);
    float t = 1.0f;
    for (int32_t i = 0; i <= rows; ++i) {
        shades[i] = t;
        t -= step;
    }
    return shades;
}

// Whether fill-grid cell (i, j) shows the track: the grid's border, and the
// rounded parts of its first and last r rows.
bool fillCellIsTrack(const int32_t* values, int32_t n, int32_t h, int32_t i, int32_t j, int32_t radius)
{
    if (i == 0 || i == h - 1 || j == 0 || j == n - 1) return true;
    if (i < radius && values[i * n + j] >= radius) return true;
    // The distance grid is only 2r rows high while the fill grid may be taller, so the last rows
    // are moved up onto its lower half: with 15 rows and radius 3, row 13 reads row 4.
    if (i > h - radius && values[(i - (h - 2 * radius)) * n + j] >= radius) return true;
    return false;
}

}  // namespace

int32_t progressRangeFor(int32_t requested)
{
    return requested == 0 ? DefaultProgressRange : requested;
}

bool applyProgressValue(int32_t* value, int32_t requested, int32_t range)
{
    // The comparison comes before the cut to the range: asking for 150 with range 100 stores 100,
    // and asking for 150 again returns true again. The range is used as given, without the
    // replacement of 0 by progressRangeFor.
    if (requested == *value) return false;
    *value = requested < range ? requested : range;
    return true;
}

bool barTooSmallForRounding(int32_t width, int32_t height, int32_t radius)
{
    if (radius < 1) return true;
    // Widened to 64 bits so that a huge radius can't overflow and pass the test. Radius 5 needs a
    // width of 18 and a height of 12.
    return int64_t(width) < 4 * int64_t(radius) - 2 || int64_t(height) < 2 * int64_t(radius) + 2;
}

int32_t plainFillWidth(int32_t value, int32_t width, int32_t range)
{
    if (width <= 0) return 0;
    const int64_t f = int64_t(value) * width / progressRangeFor(range);
    if (f < 0) return 0;
    return f > width ? width : int32_t(f);
}

int32_t fullFillLength(int32_t width, int32_t radius)
{
    return width - 4 * radius + 2;
}

int32_t fillLength(int32_t value, int32_t width, int32_t radius, int32_t range)
{
    const int64_t full = fullFillLength(width, radius);
    // Width 100 and radius 5 give a full length of 82, so value 50 of 100 gives 41. A negative
    // value gives a negative length, which barPieces treats as empty.
    const int64_t o = int64_t(value) * full / progressRangeFor(range);
    return int32_t(o > full ? full : (o < INT32_MIN ? INT32_MIN : o));
}

void barSourceRects(int32_t width, int32_t height, int32_t radius, PixelRect sources[BarPieceCount])
{
    const int32_t r = radius;
    const int32_t w = width;
    const int32_t h = height;
    // The first three strips cut up the track row, the last three the filled row, which starts at
    // y = h.
    sources[0] = {0, 0, r, h};
    sources[1] = {r, 0, w - 2 * r, h};
    sources[2] = {w - r, 0, r, h};
    sources[3] = {r - 1, h, r - 1, h};
    sources[4] = {2 * r - 2, h, w - 4 * r + 2, h};
    sources[5] = {w - 2 * r + 1, h, r - 1, h};
}

int barPieces(int32_t fill, int32_t width, int32_t height, int32_t radius, const PixelRect sources[BarPieceCount],
              BarPiece pieces[BarPieceCount])
{
    const int32_t r = radius;
    // Covers zero and negative lengths as well; the whole track is one copy and the sources aren't
    // read.
    if (fill < 2) {
        pieces[0] = {0, 0, 0, width, height};
        return 1;
    }
    // For width 100, radius 5 and fill 41 the fill's parts cover 4 to 7, 8 to 49 and 50 to 53, and
    // the track goes on from 54 to 94, so they meet without gaps. The fill's left end overlaps the
    // track's last left column, so it must be copied after it. Only the position of each source is
    // used; the widths are worked out here.
    const int32_t destX[BarPieceCount] = {0, 3 * r - 2 + fill, width - r, r - 1, 2 * r - 2, 2 * r - 1 + fill};
    const int32_t widths[BarPieceCount] = {r, width - 4 * r + 2 - fill, r, r - 1, fill + 1, r - 1};
    for (int i = 0; i < BarPieceCount; ++i) pieces[i] = {sources[i].x, sources[i].y, destX[i], widths[i], height};
    return BarPieceCount;
}

void cornerDistanceGrid(int32_t n, int32_t radius, int32_t* values)
{
    for (int32_t k = 0; k < n; ++k) {
        const int32_t dy = centreDistance(k, n);
        for (int32_t m = 0; m < n; ++m) {
            const int32_t dx = centreDistance(m, n);
            // Negative inside the circle, 0 on it and positive outside; the values stay squared,
            // so no root is needed.
            values[k * n + m] = dx * dx + dy * dy - radius * radius;
        }
    }
}

bool smoothColourGrid(Rgb* cells, int32_t columns, int32_t rows, float weight)
{
    if (!(weight >= 0.0f && weight <= 1.0f)) weight = FallbackSmoothingWeight;
    // Neighbours are read from this copy, because cells already smoothed would otherwise feed into
    // the next ones. It is made before the first write, so a failure leaves the grid as it was.
    MemBlock<Rgb> source(allocGrid<Rgb>(columns, rows));
    if (source.get() == nullptr) return false;
    std::memcpy(source.get(), cells, size_t(columns) * size_t(rows) * sizeof(Rgb));
    // The weights as the decimals they are written as (0.6 and 0.1).
    const double self = std::round(double(weight) * 1e6) / 1e6;
    const double each = (1.0 - self) / 4.0;
    const Rgb* in = source.get();
    for (int32_t k = 0; k < rows; ++k) {
        for (int32_t m = 0; m < columns; ++m) {
            const Rgb& c = in[k * columns + m];
            const Rgb& left = in[k * columns + clampIndex(m - 1, columns)];
            const Rgb& right = in[k * columns + clampIndex(m + 1, columns)];
            const Rgb& up = in[clampIndex(k - 1, rows) * columns + m];
            const Rgb& down = in[clampIndex(k + 1, rows) * columns + m];
            Rgb& out = cells[k * columns + m];
            out.red = truncatedChannel(self * c.red + each * (left.red + right.red + up.red + down.red));
            out.green = truncatedChannel(self * c.green + each * (left.green + right.green + up.green + down.green));
            out.blue = truncatedChannel(self * c.blue + each * (left.blue + right.blue + up.blue + down.blue));
        }
    }
    return true;
}

Rgb darkFillColour(const Rgb& fill)
{
    uint8_t largest = fill.red;
    if (fill.green > largest) largest = fill.green;
    if (fill.blue > largest) largest = fill.blue;
    // For the colour (200, 100, 40) q is 50 and the result (150, 50, 0).
    const uint8_t q = uint8_t(largest / 4);
    Rgb dark;
    dark.red = fill.red > q ? uint8_t(fill.red - q) : 0;
    dark.green = fill.green > q ? uint8_t(fill.green - q) : 0;
    dark.blue = fill.blue > q ? uint8_t(fill.blue - q) : 0;
    return dark;
}

bool renderTrack(const BarPixels& pixels, int32_t radius, const BarColours& colours)
{
    const int32_t w = pixels.width;
    const int32_t h = pixels.height;
    const int32_t r = radius;
    if (pixels.rgb == nullptr || barTooSmallForRounding(w, h, r)) return false;
    const int32_t n = 2 * r + 2;
    MemBlock<int32_t> values(allocGrid<int32_t>(n, n));
    MemBlock<Rgb> cells(allocGrid<Rgb>(n, n));
    if (values.get() == nullptr || cells.get() == nullptr) return false;

    for (int32_t y = 0; y < h; ++y) fillRowSpan(pixels, y, 0, w, colours.track);
    // One less than the bar's radius, so that the outline ring lies within the edge cells the grid
    // covers.
    cornerDistanceGrid(n, r - 1, values.get());
    for (int32_t k = 0; k < n; ++k)
        for (int32_t m = 0; m < n; ++m)
            cells.get()[k * n + m] = trackCornerCell(cells.get(), values.get(), n, k, m, r, colours);
    if (!smoothColourGrid(cells.get(), n, n, BarSmoothingWeight)) return false;

    const Rgb* grid = cells.get();
    const int32_t middle = n / 2;
    // The grid's middle column has distance 0 from the centre, so its colours are those of the
    // straight edges and can be stretched over the full width; the middle row does the same for
    // the sides. Both spans run across the corners, so the corner cells have to be written last.
    for (int32_t k = 1; k < n; ++k) fillRowSpan(pixels, trackY(k, h, r), 0, w, grid[k * n + middle]);
    for (int32_t m = 1; m < n; ++m) fillColumnSpan(pixels, trackX(m, w, r), 0, h - 1, grid[middle * n + m]);
    for (int32_t k = 1; k < n; ++k)
        for (int32_t m = 1; m < n; ++m) putPixel(pixels, trackX(m, w, r), trackY(k, h, r), grid[k * n + m]);
    return true;
}

bool renderFill(const BarPixels& pixels, int32_t radius, const BarColours& colours)
{
    const int32_t w = pixels.width;
    const int32_t h = pixels.height;
    const int32_t r = radius;
    if (pixels.rgb == nullptr || barTooSmallForRounding(w, h, r)) return false;
    // For height 20 and radius 5 there are 9 gradient rows, and 11 grid rows: the same 9 with a
    // border row above and below.
    const int32_t g = h - 2 * r - 1;  // rows of the gradient, at least 1
    const int32_t n = 2 * r;          // columns of the rounded ends
    const int32_t rows = h - 2 * r + 1;
    MemBlock<float> shades(fillShades(g));
    MemBlock<int32_t> values(allocGrid<int32_t>(n, n));
    MemBlock<Rgb> cells(allocGrid<Rgb>(n, rows));
    if (shades.get() == nullptr || values.get() == nullptr || cells.get() == nullptr) return false;

    const Rgb dark = darkFillColour(colours.fill);
    // Paints the body across the area of the rounded ends too; their cells overwrite it further
    // down.
    for (int32_t i = 0; i < g; ++i)
        fillRowSpan(pixels, h + r + i, r, w - 2 * r, blendRgb(colours.fill, dark, shades.get()[i]));

    cornerDistanceGrid(n, r - 2, values.get());
    for (int32_t i = 0; i < rows; ++i) {
        // Grid row i lies on gradient row i - 1; row 0 has none and takes the full colour instead
        // of reading before the array. The last row reads entry g, which is why fillShades makes g
        // + 1.
        const float t = i < 2 ? 1.0f : shades.get()[i - 1];
        const Rgb shade = blendRgb(colours.fill, dark, t);
        for (int32_t j = 0; j < n; ++j)
            cells.get()[i * n + j] = fillCellIsTrack(values.get(), n, rows, i, j, r) ? colours.track : shade;
    }
    if (!smoothColourGrid(cells.get(), n, rows, BarSmoothingWeight)) return false;

    // The border rows were there to blend the edge with the track and aren't drawn. Width 100 and
    // radius 5 put the left half of the columns on 4 to 8 and the right half on 90 to 94.
    for (int32_t i = 1; i < rows - 1; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t x = j < r ? r - 1 + j : w - 3 * r + j;
            putPixel(pixels, x, h + r + i - 1, cells.get()[i * n + j]);
        }
    }
    return true;
}

bool renderBarCache(const BarPixels& pixels, int32_t radius, const BarColours& colours)
{
    if (!renderTrack(pixels, radius, colours)) return false;
    const size_t rowBytes = size_t(pixels.width) * 3 * size_t(pixels.height);
    // Must come between the two renderers: renderFill writes only the pixels of the fill and
    // relies on the track already being around them.
    std::memcpy(pixels.rgb + rowBytes, pixels.rgb, rowBytes);
    return renderFill(pixels, radius, colours);
}
