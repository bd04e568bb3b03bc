/*
 * Writes list markers from a stack whose depth is openLists, not levels.count. The depth can run
 * ahead of the count, so each access compares the two before it touches the array.
 */
#include "frontend/markup/ListLevelStack.h"

#include "frontend/markup/BKMTranslator.h"

void ListLevelStack::push(int32_t kind) noexcept
{
    if (openLists == INT32_MAX) return;
    int32_t stored = levels.count;
    if (stored < openLists + 1 && levels.resize(openLists + 1)) {
        // Levels of earlier pushes that got no room are filled here, because a later pop makes
        // them the top.
        for (int32_t i = stored; i < openLists; ++i) levels[i] = Level{-1, BKMTranslator::Bullets};
    }
    if (openLists < levels.count) levels[openLists] = Level{0, kind};
    ++openLists;
}

void ListLevelStack::pop() noexcept
{
    if (openLists <= 0) return;
    if (openLists <= levels.count) levels[openLists - 1].counter = -1;
    --openLists;
}

const ListLevelStack::Level* ListLevelStack::top() const noexcept
{
    if (openLists <= 0 || openLists > levels.count) return nullptr;
    return &levels[openLists - 1];
}

void ListLevelStack::appendMarker(StringBuilder& builder) noexcept
{
    if (openLists <= 0) return;
    Level* level = openLists <= levels.count ? &levels[openLists - 1] : nullptr;
    if (!level || level->kind == BKMTranslator::Bullets) {
        builder.appendChar(bulletChar);
    } else if (level->kind == BKMTranslator::Numbers) {
        builder.appendInt(level->counter + 1);
        builder.appendChar('.');
    } else {
        builder.appendChar(char('a' + level->counter));
        builder.appendChar('.');
    }
    builder.appendChar(' ');
    // Stops at INT32_MAX - 1, so that counter + 1 above cannot overflow.
    if (level && level->counter < INT32_MAX - 1) ++level->counter;
}
