/*
 * Checks the Win32 cleanup helpers against real system objects, asking the system itself whether a
 * handle is still open or a critical section still held.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/Handles_win.h"

namespace {

TEST(HandlesWin, CloseAndClearHandle)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE h = event;
    closeAndClearHandle(&h);
    EXPECT_EQ(h, HANDLE(0));
    DWORD flags = 0;
    // The raw value kept in event allows this question after h has been cleared.
    EXPECT_FALSE(GetHandleInformation(event, &flags));  // really closed

    // Null and INVALID_HANDLE_VALUE are not closed, only cleared.
    for (HANDLE none : {HANDLE(0), INVALID_HANDLE_VALUE}) {
        h = none;
        closeAndClearHandle(&h);
        EXPECT_EQ(h, HANDLE(0));
    }
    closeAndClearHandle(nullptr);
}

TEST(HandlesWin, CriticalSectionLockHoldsForItsScope)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // A critical section is recursive, so its owner could enter it again; only a try from another
    // thread shows that it is held.
    auto tryFromOtherThread = [&section] {
        bool entered = false;
        std::thread t([&] {
            entered = TryEnterCriticalSection(&section) != 0;
            if (entered) {
                LeaveCriticalSection(&section);
            }
        });
        t.join();
        return entered;
    };
    {
        CriticalSectionLock lock(&section);
        EXPECT_FALSE(tryFromOtherThread());
    }
    EXPECT_TRUE(tryFromOtherThread());
    {
        CriticalSectionLock none(nullptr);
    }
    DeleteCriticalSection(&section);
}

}  // namespace
