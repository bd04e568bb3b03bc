/*
 * Puts WaitLock and WaitCondition on the slim lock and condition variable of Windows, kept in the
 * objects' byte storage and reached through two cast helpers. The lock is taken in exclusive mode
 * only, and a wait gives it up while it sleeps.
 */
#include "foundation/WaitLock.h"

#include <windows.h>

static_assert(sizeof(SRWLOCK) <= 64, "the storage of WaitLock holds an SRWLOCK");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "the storage of WaitCondition holds a CONDITION_VARIABLE");

namespace {

SRWLOCK* srwIn(unsigned char* storage)
{
    return reinterpret_cast<SRWLOCK*>(storage);
}

CONDITION_VARIABLE* conditionIn(unsigned char* storage)
{
    return reinterpret_cast<CONDITION_VARIABLE*>(storage);
}

}  // namespace

WaitLock::WaitLock() noexcept : storage{}
{
    InitializeSRWLock(srwIn(storage));
}

// A slim lock holds nothing to free.
WaitLock::~WaitLock() = default;

void WaitLock::lock() noexcept
{
    AcquireSRWLockExclusive(srwIn(storage));
}

void WaitLock::unlock() noexcept
{
    ReleaseSRWLockExclusive(srwIn(storage));
}

bool WaitLock::try_lock() noexcept
{
    return TryAcquireSRWLockExclusive(srwIn(storage)) != 0;
}

WaitCondition::WaitCondition() noexcept : storage{}
{
    InitializeConditionVariable(conditionIn(storage));
}

WaitCondition::~WaitCondition() = default;

void WaitCondition::wait(std::unique_lock<WaitLock>& held) noexcept
{
    // The final 0 says that the lock is held in exclusive mode, as lock() takes it. The sleep can
    // end without a wake, so the caller tests its condition again.
    SleepConditionVariableSRW(conditionIn(storage), srwIn(held.mutex()->storage), INFINITE, 0);
}

void WaitCondition::notify_one() noexcept
{
    WakeConditionVariable(conditionIn(storage));
}

void WaitCondition::notify_all() noexcept
{
    WakeAllConditionVariable(conditionIn(storage));
}
