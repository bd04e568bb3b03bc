/*
 * Keeps one process-wide hook and calls it at named points when set.
 */
#include "engine/PausePoints.h"

namespace {

PausePointHook currentHook = nullptr;

}  // namespace

void setPausePointHook(PausePointHook hook) noexcept
{
    currentHook = hook;
}

void pausePoint(const char* point) noexcept
{
    if (currentHook != nullptr) currentHook(point);
}
