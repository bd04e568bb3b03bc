/*
 * Turns labels, sizes and states into the numbers a button is painted from, and keeps nothing
 * between calls. Glyphs take one path: glyphRuns and forEachGlyphPixel each set up a RunSink and
 * pass it through collectRuns, so stored runs and reported pixels come from the same shapes. A
 * label takes two steps: splitLabel finds the byte ranges, and once the caller has measured the
 * parts, placeMnemonicLabel sets them side by side. Glyph and dot sizes go through scaledBy before
 * they are halved or made even or odd.
 */
#include "gui/layout/ButtonRules.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Labels

int32_t utf8SequenceLength(const char* text, int32_t available)
{
    if (available <= 0) return 0;
    const uint8_t lead = uint8_t(text[0]);
    int32_t expected = 1;
    // C0, C1 and F5 to FF begin no valid sequence, so they keep the length 1, as does a stray
    // continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF)
        expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        expected = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        expected = 4;
    // A sequence cut short gives the bytes it has: E2 82 followed by "a" announces three bytes but
    // yields 2.
    int32_t length = 1;
    while (length < expected && length < available && (uint8_t(text[length]) & 0xC0) == 0x80) ++length;
    return length;
}

LabelSplit splitLabel(const char* text, int32_t length)
{
    LabelSplit split;
    if (text == nullptr) return split;
    if (length < 0) length = int32_t(std::strlen(text));
    split.length = length;
    // Searching bytes is enough: "&" is ASCII and cannot occur inside a multi-byte UTF-8 sequence.
    const void* found = std::memchr(text, '&', size_t(length));
    if (found == nullptr) return split;
    split.hasAmpersand = true;
    split.ampersand = int32_t(static_cast<const char*>(found) - text);
    split.charStart = split.ampersand + 1;
    // "A&bc" gives charStart 2 and charLength 1. For "Save&" no bytes are available, so the length
    // is 0 and hasMnemonic stays false.
    split.charLength = utf8SequenceLength(text + split.charStart, length - split.charStart);
    split.hasMnemonic = split.charLength > 0;
    return split;
}

// ---------------------------------------------------------------------------
// Visual states and scale

VisualState visualStateIndex(bool enabled, bool pressed, bool hovered)
{
    if (!enabled) return StateDisabled;
    if (pressed) return StatePressed;
    if (hovered) return StateHovered;
    return StateNormal;
}

int32_t scaledBy(double scale, double v)
{
    // Halves go up for negative values too: 27.5 becomes 28, -2.5 becomes -2. A plain cast would
    // cut toward zero instead.
    return int32_t(std::floor(v * scale + 0.5));
}

// ---------------------------------------------------------------------------
// Caption-bar glyphs

namespace {

// Collects runs up to a capacity and counts them all; with a pixel
// callback it paints each run's pixels inside the control instead.
struct RunSink {
    GlyphRun* runs = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t width = 0;
    int32_t height = 0;
    void (*pixel)(void* context, int32_t x, int32_t y) = nullptr;
    void* context = nullptr;

    void add(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n)
    {
        // A set pixel callback decides the mode; runs and capacity are then not looked at.
        if (pixel != nullptr) {
            paint(x, y, dx, dy, n);
        } else if (count < capacity) {
            GlyphRun& run = runs[count];
            run.x = x;
            run.y = y;
            run.dx = dx;
            run.dy = dy;
            run.count = n;
        }
        // Counted even when the run was not stored, which is how a caller with too little room
        // learns the full number.
        ++count;
    }

    void paint(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n) const
    {
        // Clipping is done pixel by pixel because a run may start outside a small control and
        // still enter it.
        for (int32_t p = 0; p < n; ++p, x += dx, y += dy)
            if (x >= 0 && y >= 0 && x < width && y < height) pixel(context, x, y);
    }
};

int32_t makeEven(int32_t v)
{
    // Compared with 0 rather than 1, since an odd negative value leaves the remainder -1.
    return (v % 2 != 0) ? v + 1 : v;
}
int32_t makeOdd(int32_t v)
{
    return (v % 2 == 0) ? v + 1 : v;
}

// The shaft of the arrow and the bar: t rows of len pixels to the right.
void horizontalBar(RunSink& sink, int32_t width, int32_t height, double scale)
{
    const int32_t len = scaledBy(scale, 22);
    // An even thickness puts as many rows above height / 2 as from it downward. On a 40 x 40
    // control at scale 1, len is 22 and t is 2: the bar starts at x 9 and fills rows 19 and 20.
    const int32_t t = makeEven(scaledBy(scale, 2));
    for (int32_t i = 0; i < t; ++i) sink.add(width / 2 - len / 2, height / 2 - t / 2 + i, 1, 0, len);
}

void backArrow(RunSink& sink, int32_t width, int32_t height, double scale)
{
    horizontalBar(sink, width, height, scale);
    const int32_t len = scaledBy(scale, 22);
    const int32_t n = makeOdd(scaledBy(scale, 3));
    const int32_t h = scaledBy(scale, 10);
    for (int32_t i = 0; i < n; ++i) {
        // The strokes start side by side to make the head n pixels thick. At scale 1 and width 40
        // they start at x 8, 9 and 10, so the tip lies one pixel left of the shaft.
        const int32_t x = width / 2 - n / 2 - len / 2 + i;
        // The upper stroke starts one row above the lower one, so the head mirrors around the line
        // between the two middle rows.
        sink.add(x, height / 2 - 1, 1, -1, h);
        sink.add(x, height / 2, 1, 1, h);
    }
}

void cross(RunSink& sink, int32_t width, int32_t height, double scale)
{
    // The side must be even so that left and right lie equally far from the middle: at scale 1 and
    // width 40, l is 18, left 11 and right 28.
    const int32_t l = makeEven(scaledBy(scale, 18));
    const int32_t m = l / 2;
    const int32_t k = makeOdd(scaledBy(scale, 3)) / 2;
    const int32_t left = width / 2 - m;
    const int32_t right = width / 2 + m - 1;
    const int32_t top = height / 2 - m;
    sink.add(left, top, 1, 1, l);
    sink.add(right, top, -1, 1, l);
    // Each pass thickens both diagonals by one pixel on either side. A run shifted by i is i
    // pixels shorter, so it ends on the border of the same square and does not stick out.
    for (int32_t i = 1; i <= k; ++i) {
        sink.add(left + i, top, 1, 1, l - i);
        sink.add(left, top + i, 1, 1, l - i);
        sink.add(right - i, top, -1, 1, l - i);
        sink.add(right, top + i, -1, 1, l - i);
    }
}

void collectRuns(GlyphKind kind, int32_t width, int32_t height, double scale, RunSink& sink)
{
    switch (kind) {
    case GlyphKind::BackArrow:
        backArrow(sink, width, height, scale);
        break;
    case GlyphKind::Cross:
        cross(sink, width, height, scale);
        break;
    case GlyphKind::Bar:
        horizontalBar(sink, width, height, scale);
        break;
    }
}

}  // namespace

int32_t glyphRuns(GlyphKind kind, int32_t width, int32_t height, double scale, GlyphRun* runs, int32_t capacity)
{
    RunSink sink;
    sink.runs = runs;
    // Without an array the capacity counts as 0, so add never writes through the null pointer.
    sink.capacity = runs == nullptr ? 0 : capacity;
    collectRuns(kind, width, height, scale, sink);
    return sink.count;
}

void forEachGlyphPixel(GlyphKind kind, int32_t width, int32_t height, double scale,
                       void (*pixel)(void* context, int32_t x, int32_t y), void* context)
{
    if (pixel == nullptr) return;
    RunSink sink;
    sink.width = width;
    sink.height = height;
    sink.pixel = pixel;
    sink.context = context;
    collectRuns(kind, width, height, scale, sink);
}

// ---------------------------------------------------------------------------
// Special dialog button plate

PlatePixel specialPlatePixel(VisualState state, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t borderWidth, bool outlined)
{
    const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
    if (outlined && edge) return PlatePixel::Outline;
    if (state == StateHovered) {
        // The border is measured from the outer edge and includes the outline's pixel: with
        // borderWidth 3 and an outline, two border pixels remain visible on each side.
        const bool inBorder =
            x < borderWidth || y < borderWidth || x > width - 1 - borderWidth || y > height - 1 - borderWidth;
        if (inBorder) return PlatePixel::Border;
    }
    return PlatePixel::Plate;
}

// ---------------------------------------------------------------------------
// Text placement

int32_t centredOffset(int32_t outer, int32_t inner)
{
    return (outer - inner) / 2;
}

MnemonicPlacement placeMnemonicLabel(const MnemonicMeasures& m, int32_t width, int32_t height)
{
    // With both neighbours missing this is still 1, which keeps the division below defined; the
    // gap is then not used.
    const int32_t parts = (!m.beforeEmpty && !m.afterEmpty) ? 2 : 1;
    // Whole label 50, parts 20, 8 and 18: the missing 4 pixels give a gap of 2 on each side. On
    // width 100 the parts start at 25, 47 and 57. The gap is negative when the parts measure wider
    // than the whole.
    const int32_t gap = (m.fullWidth - m.beforeWidth - m.charWidth - m.afterWidth) / parts;
    const int32_t gapBefore = m.beforeEmpty ? 0 : gap;
    const int32_t gapAfter = m.afterEmpty ? 0 : gap;
    int32_t tallest = m.beforeHeight;
    if (m.charHeight > tallest) tallest = m.charHeight;
    if (m.afterHeight > tallest) tallest = m.afterHeight;
    MnemonicPlacement place;
    place.beforeX = centredOffset(width, m.beforeWidth + m.charWidth + m.afterWidth + gapBefore + gapAfter);
    place.charX = place.beforeX + m.beforeWidth + gapBefore;
    place.afterX = place.charX + m.charWidth + gapAfter;
    // All three parts share one top, taken from the tallest, so a low part does not move on its
    // own.
    place.y = centredOffset(height, tallest);
    return place;
}

// ---------------------------------------------------------------------------
// Browse button and dialog button outline

BrowseDots browseDots(int32_t width, int32_t height, double scale)
{
    BrowseDots dots;
    const int32_t r = scaledBy(scale, 2);
    const int32_t g = scaledBy(scale, 3);
    // Doubling the rounded radius, instead of scaling 4, keeps the spacing equal on both sides. At
    // scale 1 and width 40 the left edges are 11, 18 and 25.
    dots.diameter = 2 * r;
    dots.y = height / 2 - r;
    dots.x[0] = width / 2 - r;
    dots.x[1] = width / 2 - dots.diameter - g - r;
    dots.x[2] = width / 2 + r + g;
    return dots;
}

int32_t dialogButtonPenWidth(bool enabled, bool focused, bool pressed)
{
    if (!enabled || !(focused || pressed)) return 0;
    return pressed ? 5 : 3;
}
