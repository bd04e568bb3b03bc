/*
 * Turns script geometry, state codes and short texts into pixel boxes, navigation decisions and
 * mnemonic keys. Both placement functions share one origin rule and one rounding function, and
 * differ in how they size a box. The button rules work on facts gathered beforehand: the
 * action-list tests and the navigation state are computed separately and passed in. Nothing is
 * kept between calls, so a caller holds the last slide and the current state itself.
 */
#include "gui/layout/PageRules.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/DialogModel.h"

namespace {

constexpr int32_t LinkButtonMargin = 4;
constexpr int32_t ButtonMargin = 10;
constexpr int32_t SlideCountDigits = 127;

int32_t alignedOrigin(int32_t v, bool fromFarEdge, int32_t extent, double scale)
{
    return fromFarEdge ? extent - scaleUnits(v, scale) : scaleUnits(v, scale);
}

// The value of a "key=value" item, decimal, 0 when it is not a number.
int32_t itemNumber(const char* value, size_t length)
{
    int64_t n = 0;
    if (length == 0) return 0;
    for (size_t i = 0; i < length; ++i) {
        // A sign or a blank also makes the whole value 0. Checking the limit after each digit
        // keeps n small enough that the next multiplication cannot overflow 64 bits.
        if (value[i] < '0' || value[i] > '9') return 0;
        n = n * 10 + (value[i] - '0');
        if (n > INT32_MAX) return 0;
    }
    return int32_t(n);
}

}  // namespace

int32_t scaleUnits(double v, double scale)
{
    // Exact halves go up for negative values too: at scale 0.5, 5 becomes 3 but -5 becomes -2.
    return int32_t(std::floor(v * scale + 0.5));
}

PageBox placeElementBox(const ScriptGeometry& g, int32_t pageWidth, int32_t pageHeight, double scale)
{
    PageBox box;
    box.x = alignedOrigin(g.x, g.hAlign == AlignRight, pageWidth, scale);
    box.y = alignedOrigin(g.y, g.vAlign == AlignBottom, pageHeight, scale);
    // The stretched size depends on box.x, which must be set first. Page width 800, x 10, w -10 at
    // scale 1.5 gives 800 + 1 - 15 - 15 = 771; a button with the same numbers gets 770.
    box.width = g.w < 0 ? pageWidth + 1 + scaleUnits(g.w, scale) - box.x : (g.w > 0 ? scaleUnits(g.w, scale) : 0);
    box.height = g.h < 0 ? pageHeight + 1 + scaleUnits(g.h, scale) - box.y : (g.h > 0 ? scaleUnits(g.h, scale) : 0);
    return box;
}

PageBox placeButtonBox(const ScriptGeometry& g, int32_t pageWidth, int32_t pageHeight, double scale, bool linkButton,
                       int32_t textWidth, int32_t textHeight)
{
    const int32_t margin = scaleUnits(linkButton ? LinkButtonMargin : ButtonMargin, scale);
    PageBox box;
    box.x = alignedOrigin(g.x, g.hAlign == AlignRight, pageWidth, scale);
    box.y = alignedOrigin(g.y, g.vAlign == AlignBottom, pageHeight, scale);
    if (g.w < 0)
        box.width = pageWidth + scaleUnits(g.w, scale) - box.x;
    else
        box.width = g.w == 0 ? margin + textWidth : scaleUnits(g.w, scale);
    if (g.h < 0)
        box.height = pageHeight + scaleUnits(g.h, scale) - box.y;
    else
        box.height = g.h == 0 ? margin + textHeight : scaleUnits(g.h, scale);
    return box;
}

void taskIconSize(const char* details, int32_t* width, int32_t* height)
{
    *width = 0;
    *height = 0;
    if (details == nullptr) return;
    const char* item = details;
    while (*item != 0) {
        const char* end = std::strchr(item, ';');
        const size_t length = end != nullptr ? size_t(end - item) : std::strlen(item);
        // The search is bounded to this item, so an item without "=" is skipped instead of
        // borrowing the sign of a later one.
        const char* equals = static_cast<const char*>(std::memchr(item, '=', length));
        if (equals != nullptr) {
            const size_t keyLength = size_t(equals - item);
            const int32_t value = itemNumber(equals + 1, length - keyLength - 1);
            // Items apply in order and later ones win: "size=24;height=16" gives 24 x 16,
            // "height=16;size=24" gives 24 x 24.
            if (keyLength == 4 && std::strncmp(item, "size", 4) == 0) *width = *height = value;
            if (keyLength == 5 && std::strncmp(item, "width", 5) == 0) *width = value;
            if (keyLength == 6 && std::strncmp(item, "height", 6) == 0) *height = value;
        }
        if (end == nullptr) break;
        item = end + 1;
    }
}

int32_t slideShowCount(const char* text)
{
    if (text == nullptr) return 0;
    char head[SlideCountDigits + 1];
    std::strncpy(head, text, SlideCountDigits);
    // strncpy leaves no terminator when the text fills all 127 characters, and strtol needs one.
    head[SlideCountDigits] = 0;
    long n = std::strtol(head, nullptr, 10);
    if (n < 0) return 0;
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

int32_t pickSlide(int32_t count, int32_t lastPick, int (*random)())
{
    // Besides reporting that there is no picture, this keeps the modulo below from dividing by
    // zero.
    if (count < 1) return -1;
    int32_t pick = random() % count;
    while (lastPick != -1 && pick == lastPick && count > 1) pick = random() % count;
    return pick;
}

NavigationChange navigationForState(int32_t state)
{
    switch (state) {
    case StateIdle:
        return NavigationChange::Enable;
    case StateSpecialOperation:
    case StateBlocked:
    case StateInvalidInput:
    case StateBusy:
        return NavigationChange::Disable;
    default:
        return NavigationChange::Keep;
    }
}

int32_t stateAfterValidation(int32_t current, bool anyInvalid)
{
    // An invalid field replaces whatever state was current, busy included. With all fields valid
    // only StateInvalidInput is lifted, so validation never ends a blocked or busy state.
    if (anyInvalid) return StateInvalidInput;
    return current == StateInvalidInput ? StateIdle : current;
}

namespace {

// Whether an entry of the action list equals one of the words (ASCII, case
// ignored, blanks around an entry ignored).
bool actionListHas(const char* actions, std::initializer_list<const char*> words)
{
    if (actions == nullptr) return false;
    const char* cursor = actions;
    while (*cursor != 0) {
        const char* end = std::strchr(cursor, ';');
        if (end == nullptr) end = cursor + std::strlen(cursor);
        const char* first = cursor;
        const char* last = end;
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
        for (const char* word : words) {
            const size_t length = std::strlen(word);
            // Entries must match a word whole: "CancelAll" is not "Cancel".
            if (size_t(last - first) != length) continue;
            bool same = true;
            for (size_t i = 0; i < length && same; ++i)
                same = std::tolower(static_cast<unsigned char>(first[i])) ==
                    std::tolower(static_cast<unsigned char>(word[i]));
            if (same) return true;
        }
        // After the last entry the cursor lands on the terminator, which ends the loop.
        cursor = *end == ';' ? end + 1 : end;
    }
    return false;
}

}  // namespace

bool buttonEnabled(const ButtonFacts& facts)
{
    // The order of the tests is the priority. The first two refuse before the enable condition is
    // looked at, so a condition that holds cannot open a backward shift without a page before it,
    // nor a way out during running work.
    if (facts.shift < 0 && !facts.pageBefore) return false;
    if (facts.workRunning && (facts.shift != 0 || facts.leaves)) return false;
    // The enable condition comes last and decides: a page whose script lets
    // an optional field stay empty can be left.
    if (facts.hasEnableCondition) return facts.enableConditionHolds;
    if (facts.shift > 0 && facts.pageInvalid) return false;
    return facts.disableable ? facts.navigationEnabled : true;
}

bool actionLeaves(const char* actions)
{
    return actionListHas(actions, {"Cancel", "ConfirmExit", "ExitConfirmed"});
}

bool actionEscapes(const char* actions)
{
    return actionListHas(actions, {"Cancel", "ConfirmExit", "ReturnFromExit"});
}

uint32_t mnemonicKey(const char* label)
{
    if (label == nullptr) return 0;
    const char* amp = std::strchr(label, '&');
    if (amp == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(amp + 1);
    if (*p == 0) return 0;
    if (*p < 0x80) return (*p >= 'a' && *p <= 'z') ? uint32_t(*p - 'a' + 'A') : uint32_t(*p);
    int extra = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return 0;
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for one, two or three following
    // bytes.
    uint32_t code = *p & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        // A label ending inside the sequence fails here on its terminator, so nothing beyond it is
        // read.
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    return code;
}

void copyCutText(char* target, size_t size, const char* text)
{
    // With size 0 there is no room even for the terminator, so target stays untouched.
    if (size == 0) return;
    size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > size - 1) {
        // text[length] is the first byte dropped; while it is a continuation byte the cut lies
        // inside a sequence. With size 4, "ab" plus a three-byte character is first cut at 3, then
        // moves back to 2 and leaves "ab".
        length = size - 1;
        // Back to the start of the sequence that the cut would split.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    if (length > 0) std::memcpy(target, text, length);
    target[length] = 0;
}
