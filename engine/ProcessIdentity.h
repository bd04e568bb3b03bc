// Who a run is: the process id together with the process's creation time, so
// that a later run can tell whether the process that wrote a run journal
// still runs (an id alone may have been given to another process since).
// The system's answer is in ProcessIdentity_win.cpp and its native
// counterpart.
#pragma once

#include <cstdint>

struct ProcessIdentity {
    uint32_t id = 0;
    uint64_t started = 0;  // the system's creation time of the process; 0 unknown
};

// The calling process.
ProcessIdentity currentProcessIdentity() noexcept;
// True while a process with that id runs and (when both creation times are
// known) was created at that time. A process that cannot be asked (no
// access) counts as alive: its run is never taken for an interrupted one.
bool isProcessAlive(const ProcessIdentity& identity) noexcept;
