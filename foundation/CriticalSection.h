// CriticalSection: the lock of the library's own shared structures (the
// thread manager, its worker records and the tag tracker). On Windows a
// critical section with spin count 2000, natively a recursive mutex. A lock
// may be entered again by the thread that holds it.
#pragma once

#include <cstdint>

class CriticalSection {
public:
    CriticalSection() noexcept;
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() noexcept;
    void leave() noexcept;

private:
    alignas(16) unsigned char storage[64];
};

// Enters the lock when made, leaves it when destroyed. A null lock: nothing.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection* lock) noexcept : lock(lock)
    {
        if (lock != nullptr) lock->enter();
    }
    ~CriticalSectionGuard()
    {
        if (lock != nullptr) lock->leave();
    }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* lock;
};
