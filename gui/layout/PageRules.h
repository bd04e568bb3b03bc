// The placement and navigation rules of a page, without the toolkit: where
// an element or a button of the script lands in pixels, the icon size of a
// task list, the picture a slide show picks, which installer states let
// the user navigate, and the key of a label's mnemonic.
#pragma once

#include <cstddef>
#include <cstdint>

// floor(v x scale + 0.5): a script length in pixels.
int32_t scaleUnits(double v, double scale);

struct PageBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The geometry of a script element or button, in script units, with its
// alignment codes (AlignRight: x is the distance from the right edge;
// AlignBottom: y from the bottom edge).
struct ScriptGeometry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    int32_t hAlign = 0;
    int32_t vAlign = 0;
};

// A page element on a page of W x H pixels: x = W - R(x) when right
// aligned, else R(x) (y likewise); a negative width stretches to
// W + 1 + R(w) - x, 0 stays 0 (height likewise).
PageBox placeElementBox(const ScriptGeometry& g, int32_t pageWidth, int32_t pageHeight, double scale);

// A button: the same origin; a negative width reaches W + R(w) - x, 0 is
// R(margin) + the label's width (margin 4 for a link button, 10 for
// others), a positive one R(w) (height likewise with the label's height).
PageBox placeButtonBox(const ScriptGeometry& g, int32_t pageWidth, int32_t pageHeight, double scale, bool linkButton,
                       int32_t textWidth, int32_t textHeight);

// Where fields start on a page: R(65), when the page is built and when its
// fields are laid out again (a field keeps its place when the page is
// updated).
constexpr int32_t FieldStartOnBuild = 65;
constexpr int32_t FieldStartOnRelayout = FieldStartOnBuild;

// The icon size of a task list from its Details ("size=24;height=16"):
// items split at ";", key before "=", value a decimal number (0 when it is
// none); "size" sets both, "width" and "height" one each (keys compared
// exactly). Both start at 0.
void taskIconSize(const char* details, int32_t* width, int32_t* height);

// The number of pictures of a slide show: the decimal number at the start
// of its text (at most its first 127 characters); 0 when there is none.
int32_t slideShowCount(const char* text);
// The next picture: random() mod count, drawn again while it equals the
// last pick and there is more than one. lastPick -1: none yet.
int32_t pickSlide(int32_t count, int32_t lastPick, int (*random)());

// What the installer state does to the navigation buttons.
enum class NavigationChange { Enable, Disable, Keep };
// State 0 enables; 1 (special operation), 3 (blocked), 4 (invalid input)
// and 5 (busy) disable; any other state changes nothing.
NavigationChange navigationForState(int32_t state);
// The installer state after the page's fields were validated: 4 when one
// is invalid; otherwise the current state, a current 4 becoming 0.
int32_t stateAfterValidation(int32_t current, bool anyInvalid);

// What decides whether a page button can be pressed.
struct ButtonFacts {
    bool disableable = false;          // Disableable="1": it follows the navigation state
    bool navigationEnabled = true;     // the page's navigation state
    bool hasEnableCondition = false;   // an EnableCondition ...
    bool enableConditionHolds = true;  // ... and whether it holds
    int32_t shift = 0;                 // the dialog shift of a navigating button, else 0
    bool leaves = false;               // its actions cancel or leave the run (actionLeaves)
    bool pageInvalid = false;          // a field of the page is invalid
    bool pageBefore = true;            // a backward shift has a page to go to
    bool workRunning = false;          // the page's work runs (special operation or busy)
};
// A Disableable button follows the navigation state, and a forward shift
// waits while the page is invalid; an EnableCondition decides over both.
// Whatever these say, a backward shift waits where no page lies before,
// and while the work runs neither a shift nor a way out can act.
bool buttonEnabled(const ButtonFacts& facts);
// Whether a button's action list (entries split at ';', compared without
// regard to case) cancels or leaves the run: "Cancel", "ConfirmExit",
// "ExitConfirmed".
bool actionLeaves(const char* actions);
// Whether Escape presses a button of this action list: "Cancel",
// "ConfirmExit" (the ways out that ask) or "ReturnFromExit" (the answer
// "stay" of the exit question).
bool actionEscapes(const char* actions);

// The key of a label's mnemonic: the character after its first "&" (one
// whole UTF-8 sequence), ASCII letters in upper case; 0 when the label has
// no "&", ends with it, or the sequence is broken.
uint32_t mnemonicKey(const char* label);

// Copies text (null: empty) into target of size bytes, cut to at most
// size - 1 bytes, never inside a UTF-8 sequence; always terminated.
void copyCutText(char* target, size_t size, const char* text);
