// WaitLock and WaitCondition: a plain (not recursive) lock and a condition
// to wait on under it, for threads that hand work to one another often. On
// Windows a slim reader/writer lock and a condition variable, which wait and
// wake without a kernel object of their own (the C++ library's mutex and
// condition variable of this toolchain are built on events and semaphores,
// each wait and wake a call into the system); natively std::mutex and
// std::condition_variable.
//
// WaitLock has lock/unlock/try_lock, so std::unique_lock and std::lock_guard
// take it; WaitCondition waits on a std::unique_lock<WaitLock>, which must
// hold the lock, like std::condition_variable.
#pragma once

#include <mutex>

class WaitLock {
public:
    WaitLock() noexcept;
    ~WaitLock();
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;

    void lock() noexcept;
    void unlock() noexcept;
    bool try_lock() noexcept;

private:
    friend class WaitCondition;
    alignas(16) unsigned char storage[64];
};

class WaitCondition {
public:
    WaitCondition() noexcept;
    ~WaitCondition();
    WaitCondition(const WaitCondition&) = delete;
    WaitCondition& operator=(const WaitCondition&) = delete;

    // Leaves the lock while waiting and holds it again on return; a return
    // may be spurious, so the caller tests what it waits for again.
    void wait(std::unique_lock<WaitLock>& held) noexcept;

    template <typename Done>
    void wait(std::unique_lock<WaitLock>& held, Done done)
    {
        while (!done()) wait(held);
    }

    void notify_one() noexcept;
    void notify_all() noexcept;

private:
    alignas(16) unsigned char storage[64];
};
