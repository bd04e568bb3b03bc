// Windows-only release helpers: handles and critical sections.
#pragma once

#include <windows.h>

// CloseHandle on the handle unless it is null or INVALID_HANDLE_VALUE, then
// sets it to 0. A null address: nothing.
void closeAndClearHandle(HANDLE* handle);

// Scope guard: enters the critical section when made, leaves it when
// destroyed (never throws). A null section: nothing is entered or left.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION* section);
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION* section;
};
