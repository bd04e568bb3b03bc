/*
 * Keeps a std::mutex and a std::condition_variable in the byte storage of WaitLock and
 * WaitCondition: the constructors build them in place, the destructors end them by hand, and the
 * other methods reach them through two cast helpers. A wait borrows the mutex of the caller's held
 * lock and returns with it locked again.
 */
#include "foundation/WaitLock.h"

#include <condition_variable>
#include <new>

static_assert(sizeof(std::mutex) <= 64, "the storage of WaitLock holds a mutex");
static_assert(sizeof(std::condition_variable) <= 64, "the storage of WaitCondition holds a condition variable");

namespace {

std::mutex* mutexIn(unsigned char* storage)
{
    return std::launder(reinterpret_cast<std::mutex*>(storage));
}

std::condition_variable* conditionIn(unsigned char* storage)
{
    return std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

WaitLock::WaitLock() noexcept : storage{}
{
    new (storage) std::mutex();
}

WaitLock::~WaitLock()
{
    mutexIn(storage)->~mutex();
}

void WaitLock::lock() noexcept
{
    mutexIn(storage)->lock();
}

void WaitLock::unlock() noexcept
{
    mutexIn(storage)->unlock();
}

bool WaitLock::try_lock() noexcept
{
    return mutexIn(storage)->try_lock();
}

WaitCondition::WaitCondition() noexcept : storage{}
{
    new (storage) std::condition_variable();
}

WaitCondition::~WaitCondition()
{
    conditionIn(storage)->~condition_variable();
}

void WaitCondition::wait(std::unique_lock<WaitLock>& held) noexcept
{
    // The held lock's own mutex waits; the unique_lock keeps holding it.
    std::unique_lock<std::mutex> inner(*mutexIn(held.mutex()->storage), std::adopt_lock);
    // This can return without a notify, so the caller has to test its own condition again.
    conditionIn(storage)->wait(inner);
    // Without this the destructor of inner would unlock a mutex that held still counts as locked.
    inner.release();
}

void WaitCondition::notify_one() noexcept
{
    conditionIn(storage)->notify_one();
}

void WaitCondition::notify_all() noexcept
{
    conditionIn(storage)->notify_all();
}
