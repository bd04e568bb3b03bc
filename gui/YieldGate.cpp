// The yield rule of processPendingEvents.
#include "gui/YieldGate.h"

bool YieldGate::enter(int64_t nowMs, bool mainThread, bool workerRunning)
{
    // A call from a worker thread (the installation procedure's state 1,
    // or any thread that is not the main one) never runs the loop.
    if (!mainThread || workerRunning) return false;
    if (nowMs - lastYield < MinimumInterval) return false;
    lastYield = nowMs;
    if (inYield) return false;
    inYield = true;
    return true;
}
