/*
 * Implements the lock as a CRITICAL_SECTION inside the object's raw storage, and shares its
 * spin-count set-up with sections kept elsewhere.
 */
#include "foundation/CriticalSection.h"

#include "foundation/CriticalSection_win.h"

static_assert(sizeof(CRITICAL_SECTION) <= 64, "the storage of CriticalSection holds a CRITICAL_SECTION");

void initCriticalSectionSpin(CRITICAL_SECTION* section)
{
    // Under contention a thread spins up to this count before it waits, which saves a kernel wait
    // when the lock is held briefly.
    InitializeCriticalSectionAndSpinCount(section, CriticalSectionSpinCount);
}

CriticalSection::CriticalSection() noexcept : storage{}
{
    initCriticalSectionSpin(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

CriticalSection::~CriticalSection()
{
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

void CriticalSection::enter() noexcept
{
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

void CriticalSection::leave() noexcept
{
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage));
}
