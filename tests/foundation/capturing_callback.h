// A progress callback for tests: every message is kept with its level.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Plugin.h"

class CapturingCallback : public Zevrin::ProgressCallback {
public:
    std::vector<std::pair<int, std::string>> messages;
    int resets = 0;
    // Stays -1 until the first reset, so a reset to 0 can be told from none.
    int lastReset = -1;

    int32_t reset(int32_t n) override
    {
        ++resets;
        lastReset = n;
        // The base class still does its own reset, and the caller gets its result.
        return ProgressCallback::reset(n);
    }
    void vprint(int32_t level, const char* format, va_list arguments) override
    {
        char buffer[2048];
        // Formatted at once, because the argument list is valid only during the call. A message of
        // 2048 bytes or more is cut to 2047 and still terminated.
        vsnprintf(buffer, sizeof buffer, format, arguments);
        messages.emplace_back(level, buffer);
    }

    void derivedOperation1() override {}
    void setDone(int32_t) override {}
    int32_t getDone() override { return 0; }
    void derivedOperation2() override {}
    void derivedOperation3() override {}
    // Always 0, so code that asks goes on as if nobody had cancelled it.
    int32_t isCancelled() override { return 0; }
    void derivedOperation4() override {}
    int32_t hasMessageLoop() override { return 0; }
    void processMessages() override {}
    void derivedOperation5() override {}
    void derivedOperation6() override {}
    void derivedOperation7() override {}
    void derivedOperation8() override {}
    void beginThreads() override {}
    void endThreads() override {}
    void derivedOperation9() override {}
    void derivedOperation10() override {}
};
