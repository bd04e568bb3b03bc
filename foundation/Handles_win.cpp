/*
 * Closing a handle also zeroes the caller's variable, so a second call closes nothing; the guard
 * pairs its enter with one leave.
 */
#include "foundation/Handles_win.h"

void closeAndClearHandle(HANDLE* handle)
{
    if (!handle) {
        return;
    }
    if (*handle && *handle != INVALID_HANDLE_VALUE) {
        CloseHandle(*handle);
    }
    *handle = 0;
}

CriticalSectionLock::CriticalSectionLock(CRITICAL_SECTION* section) : section(section)
{
    if (section) {
        EnterCriticalSection(section);
    }
}

CriticalSectionLock::~CriticalSectionLock()
{
    if (section) {
        LeaveCriticalSection(section);
    }
}
