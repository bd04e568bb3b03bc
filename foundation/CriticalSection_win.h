// Windows-only companion of CriticalSection.h: the spin-count initialiser
// for the critical sections that Windows code keeps itself.
#pragma once

#include <windows.h>

// The spin count of every critical section of the system.
constexpr DWORD CriticalSectionSpinCount = 2000;

// InitializeCriticalSectionAndSpinCount with CriticalSectionSpinCount.
void initCriticalSectionSpin(CRITICAL_SECTION* section);
