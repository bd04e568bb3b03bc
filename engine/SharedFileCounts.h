// The system's count of the installations that installed a file (a
// REG_DWORD per full path under the SharedDLLs key of HKEY_LOCAL_MACHINE's
// Software\Microsoft\Windows\CurrentVersion, the count Windows keeps for
// shared files). Every file that an installation writes or finds in place, and
// records for its uninstallation, adds one to its count; the undo of its
// FILE record takes one away, and the file itself goes only when the count
// reaches 0 (the value goes with it). A file without a count is undone as
// its record says. Without a registry (the host build) there are no counts.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

namespace SharedFileCounts {

constexpr char Place[] = "HKEY_LOCAL_MACHINE";
constexpr char Key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The count of the path: -1 when it has none (no value, or one that is not
// a REG_DWORD).
int64_t count(const char* path);

// Adds one to the count of the path (a path without one gets 1); a file
// that was not there before has 1 whatever its count said (a count left by
// a product whose files are gone counts no one). False when the count
// cannot be written.
bool add(const char* path, bool fileWasThere);

// Adds the use of an installation that found the file in place as it would
// have written it, and, for a file without a count (the user's, or that of a
// product that counts no one), the use from before the installation too: it
// gets 2, so that no uninstallation counts it down to nothing. False when the
// count cannot be written.
bool addFound(const char* path);

// What release found.
enum Release : int32_t {
    Uncounted,  // the path has no count: undo as the record says
    LastUser,   // the count was 1 (or less): it is deleted, the file may go
    StillUsed,  // other installations still count it: the file stays
    Failed      // a count above 1 that cannot be written: the file stays
};

// Takes one away from the count of the path; *left (may be null) receives
// the count left.
Release release(const char* path, int64_t* left);

// The work of a release run: a thread of its own, beside the caller.
struct RunState;
// The work of an add run.
struct AddState;

// The releases of an uninstallation's FILE records, whose paths and order
// the pass knows before it starts. While a ReleaseRun lasts, the run's
// thread reads the counts of its next paths (at most ReadAhead of them
// ahead of the pass) and deletes the counts that release found at their
// last user, so that these calls to the registry are made while the pass
// makes its own calls to the file system, not between them. release() of
// the run's next path takes the count read for it; the file goes as without
// the run, before its count's value is deleted (a run cut short there
// leaves the count of a missing file, which counts no one). A path out of
// the run's order, or any other call of this namespace, ends the reading
// ahead, and a path that comes twice in the run (as the registry compares
// names) ends it before its second coming: the deletions are made first,
// and from there every call is made in turn, as without a run. Without a
// thread or memory every call is made in turn. A count read ahead longer
// ago than a moment (the pass waited for a running program) is read again
// when it is taken. One run at a time on a thread: a run made while
// another still reads ahead does nothing. A run is made, used and ended on
// one thread, and its releases come from that thread.
class ReleaseRun {
public:
    static constexpr int32_t ReadAhead = 64;

    explicit ReleaseRun(const RefStringArray& paths) noexcept;
    // Waits for the deletions.
    ~ReleaseRun();
    ReleaseRun(const ReleaseRun&) = delete;
    ReleaseRun& operator=(const ReleaseRun&) = delete;

private:
    std::unique_ptr<RunState> state;
};

// The counts of the new files that an installation's copy writes, made on a
// thread of their own beside the copy's calls to the file system, not
// between them (each count is a round trip to the registry, as each file's
// creation and close are). While an AddRun lasts, add of a file that was not
// there, from the thread that made the run, hands the path over and answers
// true; the run's thread makes the count as add would have. At most Queued
// counts are on their way: an add that finds as many waits for the oldest,
// and any other call of this namespace from that thread first waits until
// every one is made. So when the process ends, the counts of the last new
// files (at most Queued) may be missing: each such file is undone as its
// record says, written before its count (a file for which a count of a
// product whose files are gone remains then stays, as when a process ends
// between a record and its count). The count of a file that was there, which
// other installations may count, and addFound are made in turn. finish waits for
// every count on its way and names the paths whose count could not be written. While
// paths keep coming the thread waits for the next without sleeping; it
// sleeps when none has come for a moment. Without a thread or memory, for a
// path too long, or on a machine of fewer than minimumProcessors processors
// (the waiting thread keeps one busy, beside the copy and its unpacking),
// every call is made in turn. One run at a time on a thread.
class AddRun {
public:
    static constexpr int32_t Queued = 256;

    explicit AddRun(int32_t minimumProcessors = 4) noexcept;
    // finish, without the names.
    ~AddRun();
    AddRun(const AddRun&) = delete;
    AddRun& operator=(const AddRun&) = delete;

    // Waits for every count on its way; *uncounted (may be null) receives the paths
    // whose count could not be written, in their order. Later adds are made
    // in turn.
    void finish(RefStringArray* uncounted) noexcept;

private:
    std::unique_ptr<AddState> state;
};

}  // namespace SharedFileCounts
