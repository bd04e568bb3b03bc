#include "frontend/markup/ListLevelStack.h"

#include "frontend/markup/BKMTranslator.h"

void ListLevelStack::push(int32_t kind) noexcept
{
    if (depth_ == INT32_MAX)
        return;
    int32_t stored = levels_.count;
    if (stored < depth_ + 1 && levels_.resize(depth_ + 1)) {
        for (int32_t i = stored; i < depth_; ++i)
            levels_[i] = Level{-1, BKMTranslator::Bullets};
    }
    if (depth_ < levels_.count)
        levels_[depth_] = Level{0, kind};
    ++depth_;
}

void ListLevelStack::pop() noexcept
{
    if (depth_ <= 0)
        return;
    if (depth_ <= levels_.count)
        levels_[depth_ - 1].counter = -1;
    --depth_;
}

const ListLevelStack::Level* ListLevelStack::top() const noexcept
{
    if (depth_ <= 0 || depth_ > levels_.count)
        return nullptr;
    return &levels_[depth_ - 1];
}

void ListLevelStack::appendMarker(StringBuilder& builder) noexcept
{
    if (depth_ <= 0)
        return;
    Level* level = depth_ <= levels_.count ? &levels_[depth_ - 1] : nullptr;
    if (!level || level->kind == BKMTranslator::Bullets) {
        builder.appendChar(bullet_);
    } else if (level->kind == BKMTranslator::Numbers) {
        builder.appendInt(level->counter + 1);
        builder.appendChar('.');
    } else {
        builder.appendChar(char('a' + level->counter));
        builder.appendChar('.');
    }
    builder.appendChar(' ');
    if (level && level->counter < INT32_MAX - 1)
        ++level->counter;
}
