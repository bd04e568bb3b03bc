// The process identity on Windows: the id and the creation time that
// GetProcessTimes reports.
#include "engine/ProcessIdentity.h"

#include <windows.h>

#include "foundation/Handles_win.h"

namespace {

// Gives 0 when the times cannot be read, which isProcessAlive takes as unknown.
uint64_t creationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    // The two 32-bit halves become one number: high 1 and low 2 give 0x100000002.
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessIdentity currentProcessIdentity() noexcept
{
    ProcessIdentity identity;
    identity.id = GetCurrentProcessId();
    identity.started = creationTime(GetCurrentProcess());
    return identity;
}

bool isProcessAlive(const ProcessIdentity& identity) noexcept
{
    if (identity.id == 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, identity.id);
    // Access denied still proves that a process has this id; other failures count as not running.
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // An ended process can still be opened while a handle to it remains, so the zero wait decides:
    // only a running one times out.
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (alive && identity.started != 0) {
        const uint64_t started = creationTime(process);
        alive = started == 0 || started == identity.started;
    }
    closeAndClearHandle(&process);
    return alive;
}
