/*
 * Keeps copied texts in one list per kind, with a single sorted flag that covers all the lists.
 */
#include "foundation/CleanupLog.h"

CleanupLog::CleanupLog() noexcept : sorted(0)
{}

bool CleanupLog::add(int32_t kind, const char* text) noexcept
{
    if (!text) return false;
    RefString copy(text);
    if (!copy.c_str()) return false;  // no memory for the copy
    sorted = 0;
    return lists[kind].append(copy);
}

void CleanupLog::clear() noexcept
{
    for (RefStringArray& l : lists) l.resize(0);
    // Empty lists hold nothing out of order or repeated, so the flag may be set.
    sorted = 1;
}

RefStringArray* CleanupLog::list(int32_t kind) noexcept
{
    return kind >= 0 && kind < KindCount ? &lists[kind] : nullptr;
}

const RefStringArray* CleanupLog::list(int32_t kind) const noexcept
{
    return kind >= 0 && kind < KindCount ? &lists[kind] : nullptr;
}
