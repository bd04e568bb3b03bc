// The drawing rules of the custom-drawn buttons, without the toolkit: the
// split of a label at its mnemonic, the visual state of the controls with
// one picture per state, the pixel runs of the caption-bar glyphs, the
// plate of the special dialog button, the placement of a label with its
// underlined mnemonic and the dots of the browse button. The controls
// (gui/controls/Buttons.h) measure texts and paint with the results.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Labels

// Where the parts of a label lie in its UTF-8 bytes. Only the first "&"
// counts: the text before it, the one character right after it (a whole
// UTF-8 sequence) and the text after that character. The label shown is the
// text without that "&". A doubled "&" is no escape: the second one is the
// mnemonic character. A label that ends in "&" has no mnemonic; the "&" is
// dropped all the same.
struct LabelSplit {
    bool hasMnemonic = false;
    bool hasAmpersand = false;  // the label held a "&" (dropped from the shown text)
    int32_t ampersand = -1;     // offset of the first "&", -1 without
    int32_t charStart = 0;      // the mnemonic character: offset and length in bytes
    int32_t charLength = 0;
    int32_t length = 0;  // bytes of the whole label
};

// Splits the first length bytes of text (length < 0: up to its NUL).
LabelSplit splitLabel(const char* text, int32_t length = -1);

// Bytes of the UTF-8 sequence that starts at text[0], at most available:
// a lead byte with as many continuation bytes as it announces and the text
// holds; 1 for a byte that starts no sequence.
int32_t utf8SequenceLength(const char* text, int32_t available);

// ---------------------------------------------------------------------------
// Visual states

// The states of the controls that keep one picture per state.
enum VisualState : int32_t { StateDisabled = 0, StateNormal = 1, StateHovered = 2, StatePressed = 3 };
constexpr int32_t VisualStateCount = 4;

// Disabled wins, then pressed, then hovered.
VisualState visualStateIndex(bool enabled, bool pressed, bool hovered);

// ---------------------------------------------------------------------------
// Layout scale

// floor(v x scale + 0.5), the rule of every size in script units.
int32_t scaledBy(double scale, double v);

// ---------------------------------------------------------------------------
// Caption-bar glyphs

enum class GlyphKind : int32_t {
    BackArrow,  // an arrow pointing left
    Cross,      // the diagonal cross of the exit button
    Bar         // the horizontal bar of the iconize button
};

// A run of count pixels from (x, y), stepping dx and dy (-1, 0 or 1) per pixel.
struct GlyphRun {
    int32_t x = 0;
    int32_t y = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t count = 0;
};

// The runs of a glyph centred on a control of width x height at the given
// layout scale. Writes at most capacity runs and returns how many the glyph
// has (call with capacity 0 to learn the count).
int32_t glyphRuns(GlyphKind kind, int32_t width, int32_t height, double scale, GlyphRun* runs, int32_t capacity);

// Calls pixel(context, x, y) for every pixel of the glyph's runs that lies
// inside the width x height control; pixels outside are skipped. A pixel
// that two runs share is reported twice.
void forEachGlyphPixel(GlyphKind kind, int32_t width, int32_t height, double scale,
                       void (*pixel)(void* context, int32_t x, int32_t y), void* context);

// ---------------------------------------------------------------------------
// Special dialog button plate

// What one pixel of a state picture of the special dialog button shows.
enum class PlatePixel : int32_t {
    Plate,   // the plate colour of the state
    Border,  // the hover border (activeBackground)
    Outline  // the one-pixel outline (activeForeground)
};

// The pixel (x, y) of a width x height picture in the given state: the
// outline along the four edges when outlined (drawn last, in every state),
// else in the hovered state the border of borderWidth pixels, else the
// plate.
PlatePixel specialPlatePixel(VisualState state, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t borderWidth, bool outlined);

// ---------------------------------------------------------------------------
// Text placement

// The offset that centres inner in outer (integer halves toward zero).
int32_t centredOffset(int32_t outer, int32_t inner);

// The measures of a label split at its mnemonic: the whole shown label, the
// text before, the mnemonic character and the text after, each as drawn in
// the control's font.
struct MnemonicMeasures {
    int32_t fullWidth = 0;
    int32_t beforeWidth = 0, beforeHeight = 0;
    int32_t charWidth = 0, charHeight = 0;
    int32_t afterWidth = 0, afterHeight = 0;
    bool beforeEmpty = true;
    bool afterEmpty = true;
};

// Where the three parts go on a width x height control: the gap that the
// separate measures lose against the whole label is shared out between the
// parts that exist, and the three together are centred.
struct MnemonicPlacement {
    int32_t beforeX = 0;
    int32_t charX = 0;
    int32_t afterX = 0;
    int32_t y = 0;
};

MnemonicPlacement placeMnemonicLabel(const MnemonicMeasures& m, int32_t width, int32_t height);

// ---------------------------------------------------------------------------
// Browse button

// The three dots of a browse button: circles of diameter d on one row.
struct BrowseDots {
    int32_t diameter = 0;
    int32_t y = 0;
    int32_t x[3] = {0, 0, 0};  // left edges: middle, left, right
};

BrowseDots browseDots(int32_t width, int32_t height, double scale);

// The pen width of a dialog button's outline: 5 pressed, 3 focused, 0 (no
// outline) when disabled or neither.
int32_t dialogButtonPenWidth(bool enabled, bool focused, bool pressed);
