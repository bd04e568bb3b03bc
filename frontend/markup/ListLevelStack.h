// ListLevelStack: the numbering of nested lists for the plain-text and
// rich-text translators. Each open list has a level {counter, kind}; the
// marker of the top level is the bullet character, "n." or a letter and '.'
// (from 'a' on, without wrap after 'z': the 27th item is '{'), then a space.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/StringBuilder.h"

class ListLevelStack {
public:
    static constexpr int32_t LevelGrowth = 16;

    struct Level {
        int32_t counter;  // items started; -1 once the list has ended
        int32_t kind;     // BKMTranslator::ListKind
    };

    explicit ListLevelStack(char bullet) noexcept : bulletChar(bullet), openLists(0), levels(LevelGrowth) {}

    // A new top level {0, kind}. The array only grows; levels beyond the
    // depth are reused. When the room cannot be had the depth still grows
    // and the level has no numbering (a bullet is written for it).
    void push(int32_t kind) noexcept;
    // The top level's counter becomes -1 and the depth drops; at depth 0
    // nothing happens.
    void pop() noexcept;
    // The top level's marker and a space, then its counter + 1. Nothing at
    // depth 0.
    void appendMarker(StringBuilder& builder) noexcept;

    // Open lists.
    int32_t depth() const noexcept { return openLists; }
    // The top level, or null at depth 0 (or when it could not be stored).
    const Level* top() const noexcept;

private:
    char bulletChar;
    int32_t openLists;
    GrowableArray<Level> levels;
};
