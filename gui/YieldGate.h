// When the graphical front end may run the event loop from inside a long
// operation (processPendingEvents): only on the main thread, never while a
// special operation runs on a worker, at most once per 65 ms, and never
// re-entered. The clock is a parameter, so that the rule can be tested
// without a display.
#pragma once

#include <cstdint>

class YieldGate {
public:
    static constexpr int64_t MinimumInterval = 65;  // ms between two yields

    // True when a yield may run now; then the interval restarts and the
    // gate counts as inside the yield until leave().
    bool enter(int64_t nowMs, bool mainThread, bool workerRunning);
    void leave() { inYield = false; }
    bool isInside() const { return inYield; }

private:
    int64_t lastYield = 0;
    bool inYield = false;
};
