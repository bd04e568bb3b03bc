// The FILE and DIR records: their format and their undo. They are written
// by the installation procedure (each file it installs and the folders it
// creates, InstallationProcedure.cpp) and by the shortcut steps (the
// folders of the shortcuts, ShortcutActions.cpp).
//
// Record formats (one line each, TAB-separated):
//   FILE  CREATE|OVER, path            a file written; an OVER file comes
//                                      back from the backup file and is
//                                      never deleted: without a restored
//                                      backup it is left as it is (it may
//                                      hold the user's content again, put
//                                      back by an earlier revert); also a
//                                      file found in place as the product
//                                      has it that no installation counted
//   FILE  NEW, path                    written before a new file is
//                                      created; alone (no later CREATE or
//                                      OVER of the path: the run was cut
//                                      short there) its file goes only when
//                                      empty
//   FILE  ATTRIBUTES, path, hex        the attributes (FileAttribute
//                                      bits) of a file found there with
//                                      read-only, hidden or system set,
//                                      before its OVER record: the restore
//                                      of its backup gives them back; the
//                                      undo passes it over
//   DIR   levels created (>= 1), folder with its trailing "\\"; undone
//         from the deepest level up, each level only while it is empty
//
// Every FILE record's path is counted in the system's shared-file counts
// (SharedFileCounts.h): the undo takes one away, and a file that other
// installations still count stays.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "engine/PausePoints.h"
#include "engine/RegistryOperations.h"
#include "engine/SharedFileCounts.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"
#include "foundation/WaitLock.h"

namespace {

constexpr int32_t FlushEvery = 32;
constexpr int32_t RunningExecutableWait = 2000;

}  // namespace

// ---- shared-file counts ------------------------------------------------------

namespace {

// The key of the counts stays open for the process: a run counts every file
// it writes or removes, and each count is then one round trip to the
// registry. The lock keeps the one handle to one caller at a time (the
// caller and a release run's thread).
WaitLock sharedCountsLock;

HeldRegistryKey& sharedCountsKey()
{
    static HeldRegistryKey key(SharedFileCounts::Place, SharedFileCounts::Key);
    return key;
}

int64_t readSharedCount(const char* path)
{
    uint32_t type = 0;
    RegistryBytes data;
    if (path == nullptr || path[0] == 0 || sharedCountsKey().readValue(path, 4, &type, &data) != RegistryDone ||
        type != RegistryTypeDword || data.count != 4)
        return -1;
    return static_cast<int64_t>(data.elements[0]) | static_cast<int64_t>(data.elements[1]) << 8 |
        static_cast<int64_t>(data.elements[2]) << 16 | static_cast<int64_t>(data.elements[3]) << 24;
}

bool writeSharedCount(const char* path, int64_t value)
{
    const uint32_t count = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    return path != nullptr && path[0] != 0 &&
        sharedCountsKey().writeValue(path, RegistryTypeDword, bytes, sizeof bytes) == RegistryDone;
}

// The count of the last user goes, and with the last count the key (a
// fresh system has none).
void deleteLastSharedCount(const char* path)
{
    sharedCountsKey().deleteValue(path);
    sharedCountsKey().deleteIfEmpty();
}

// One more use of the path (sharedCountsLock held): a file that was not
// there counts 1 whatever its count said.
bool addUse(const char* path, bool fileWasThere)
{
    const int64_t now = fileWasThere ? readSharedCount(path) : -1;
    if (now >= 0xffffffffLL) return true;
    return writeSharedCount(path, now < 0 ? 1 : now + 1);
}

// The use of a file found in place, and the one from before it when it had
// no count (sharedCountsLock held).
bool addFoundUse(const char* path)
{
    const int64_t now = readSharedCount(path);
    if (now >= 0xffffffffLL) return true;
    return writeSharedCount(path, now < 0 ? 2 : now + 1);
}

// The release of a count read as now (-1: none).
SharedFileCounts::Release releaseRead(const char* path, int64_t now, int64_t* left, bool deleteHere)
{
    if (left != nullptr) *left = now < 1 ? 0 : now - 1;
    if (now < 0) return SharedFileCounts::Uncounted;
    if (now <= 1) {
        // The file goes even when the value cannot.
        if (deleteHere) deleteLastSharedCount(path);
        return SharedFileCounts::LastUser;
    }
    return writeSharedCount(path, now - 1) ? SharedFileCounts::StillUsed : SharedFileCounts::Failed;
}

// The next code point of UTF-8 text at *at (moved past it); a byte that
// begins no whole sequence counts as one code point of its own above ASCII.
uint32_t nextCodePoint(const char*& at)
{
    const unsigned char lead = static_cast<unsigned char>(*at++);
    if (lead < 0x80) return lead;
    const int32_t more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
    uint32_t point = lead & (0x3f >> more);
    for (int32_t i = 0; i < more; ++i) {
        const unsigned char next = static_cast<unsigned char>(*at);
        if ((next & 0xc0) != 0x80) return 0x80;
        point = point << 6 | (next & 0x3f);
        ++at;
    }
    return more == 0 ? 0x80 : point;
}

// A value name as the registry compares names, or more loosely (names that
// the registry takes for one give one key): ASCII letters in lower case, the
// characters whose other case is an ASCII letter as that letter, every
// other character above ASCII as one byte 0x80.
RefString registryNameKey(const char* path)
{
    RefString key;
    char* text = key.reserve(strlen(path), true);
    if (text == nullptr) return key;
    size_t length = 0;
    for (const char* at = path; *at != 0;) {
        const uint32_t point = nextCodePoint(at);
        char c;
        if (point >= 'A' && point <= 'Z')
            c = static_cast<char>(point - 'A' + 'a');
        else if (point < 0x80)
            c = static_cast<char>(point);
        else if (point == 0x017f)  // long s
            c = 's';
        else if (point == 0x0130 || point == 0x0131)  // dotted capital I, dotless i
            c = 'i';
        else if (point == 0x212a)  // Kelvin sign
            c = 'k';
        else
            c = '\x80';
        text[length++] = c;
    }
    text[length] = 0;
    return key;
}

// The first index of the list whose name an earlier index has already: the
// counts can be read ahead up to it. The list's count when none; 0 when the
// names cannot be compared (no memory).
int32_t firstRepeatedName(const RefStringArray& paths)
{
    RefStringArray keys;
    GrowableArray<int32_t> order;
    if (!keys.resize(paths.count, true) || !order.resize(paths.count, true)) return 0;
    for (int32_t i = 0; i < paths.count; ++i) {
        keys[i] = registryNameKey(paths[i].textOrEmpty());
        if (keys[i].c_str() == nullptr) return 0;
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&keys](int32_t a, int32_t b) {
        const int compared = strcmp(keys[a].c_str(), keys[b].c_str());
        return compared != 0 ? compared < 0 : a < b;
    });
    int32_t first = paths.count;
    for (int32_t i = 1; i < paths.count; ++i)
        if (strcmp(keys[order[i]].c_str(), keys[order[i - 1]].c_str()) == 0) first = std::min(first, order[i]);
    return first;
}

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// What a release run hands to its thread, and what that thread has read
// ahead. Nothing is allocated once the run has started.
struct SharedFileCounts::RunState {
    // A count read longer ago than this is read again when it is taken (the
    // pass may have waited for a running program meanwhile).
    static constexpr int64_t FreshFor = 500;  // milliseconds
    static constexpr int32_t DeletionBatch = 16;

    RefStringArray paths;              // the run's order; unchanged while the thread runs
    GrowableArray<int64_t> counts;     // the count read for each path
    GrowableArray<int64_t> readAt;     // when (steadyMilliseconds)
    GrowableArray<int32_t> deletions;  // the indices of the counts to delete, as queued
    int32_t limit = 0;                 // the counts of [0, limit) are read ahead
    WaitLock lock;                     // guards what follows
    WaitCondition changed;
    int32_t read = 0;     // the counts of [0, read) are known
    int32_t used = 0;     // release has taken [0, used)
    int32_t queued = 0;   // deletions [0, queued) handed over
    int32_t deleted = 0;  // deletions [0, deleted) made
    bool stopping = false;
    bool threadWaits = false;
    bool callerWaits = false;
    std::thread thread;

    // Room for the paths' counts and deletions; false when there is none.
    bool prepare(const RefStringArray& order) noexcept;
    // The thread: the next read when the caller needs it or few are ahead,
    // else a deletion, else more reads, until stopped with none left.
    void work() noexcept;
    void readOne(std::unique_lock<WaitLock>& held) noexcept;
    void deleteOne(std::unique_lock<WaitLock>& held) noexcept;
    // Wakes the thread when it waits and has work worth a wake: half of
    // its reads ahead to make, several deletions, or the end.
    void wakeForWork() noexcept;
    // The count read for the path (*fresh: read lately) and its index when
    // it is the run's next, else false.
    bool take(const char* path, int64_t* count, bool* fresh, int32_t* index) noexcept;
    void queueDeletion(int32_t index) noexcept;
    // No more reads ahead, every deletion made, the thread gone.
    void finish() noexcept;
};

namespace {

// The run being made on this thread.
SharedFileCounts::RunState*& currentRun()
{
    thread_local SharedFileCounts::RunState* run = nullptr;
    return run;
}

// Before any other call, while an add run is made on this thread: the
// counts handed over are written first (below).
void waitForAdds();

// Before a call that is not the run's next release: the run's reading
// ahead ends (what it read may be about to change), its deletions made.
void endRun()
{
    SharedFileCounts::RunState* run = currentRun();
    if (run == nullptr) return;
    run->finish();
    currentRun() = nullptr;
}

}  // namespace

bool SharedFileCounts::RunState::prepare(const RefStringArray& order) noexcept
{
    if (!paths.copyFrom(order) || !counts.resize(order.count, true) || !readAt.resize(order.count, true) ||
        !deletions.resize(order.count, true))
        return false;
    limit = firstRepeatedName(paths);
    return limit > 0;
}

void SharedFileCounts::RunState::work() noexcept
{
    std::unique_lock<WaitLock> held(lock);
    for (;;) {
        const bool readable = !stopping && read < limit && read - used < ReleaseRun::ReadAhead;
        const bool deletable = deleted < queued;
        if (readable && (read <= used || !deletable || read - used < ReleaseRun::ReadAhead / 4)) {
            readOne(held);
        } else if (deletable) {
            deleteOne(held);
        } else if (stopping) {
            return;
        } else {
            threadWaits = true;
            changed.wait(held);
            threadWaits = false;
        }
    }
}

void SharedFileCounts::RunState::readOne(std::unique_lock<WaitLock>& held) noexcept
{
    const int32_t at = read;
    held.unlock();
    int64_t count;
    {
        std::lock_guard<WaitLock> registry(sharedCountsLock);
        count = readSharedCount(paths[at].textOrEmpty());
    }
    const int64_t when = steadyMilliseconds();
    held.lock();
    counts[at] = count;
    readAt[at] = when;
    read = at + 1;
    if (callerWaits) changed.notify_all();
}

void SharedFileCounts::RunState::deleteOne(std::unique_lock<WaitLock>& held) noexcept
{
    const int32_t index = deletions[deleted];
    held.unlock();
    {
        std::lock_guard<WaitLock> registry(sharedCountsLock);
        deleteLastSharedCount(paths[index].textOrEmpty());
    }
    held.lock();
    ++deleted;
}

void SharedFileCounts::RunState::wakeForWork() noexcept
{
    if (!threadWaits) return;
    if (stopping || (read < limit && read - used <= ReleaseRun::ReadAhead / 2) || queued - deleted >= DeletionBatch)
        changed.notify_all();
}

bool SharedFileCounts::RunState::take(const char* path, int64_t* count, bool* fresh, int32_t* index) noexcept
{
    std::unique_lock<WaitLock> held(lock);
    if (used >= limit || strcmp(path, paths[used].textOrEmpty()) != 0) return false;
    if (read <= used) {
        callerWaits = true;
        if (threadWaits) changed.notify_all();
        while (read <= used) changed.wait(held);
        callerWaits = false;
    }
    *count = counts[used];
    *fresh = steadyMilliseconds() - readAt[used] <= FreshFor;
    *index = used;
    ++used;
    wakeForWork();
    return true;
}

void SharedFileCounts::RunState::queueDeletion(int32_t index) noexcept
{
    std::lock_guard<WaitLock> held(lock);
    // Each index is taken once: the room was made for every one.
    deletions[queued++] = index;
    wakeForWork();
}

void SharedFileCounts::RunState::finish() noexcept
{
    {
        std::lock_guard<WaitLock> held(lock);
        stopping = true;
        limit = std::min(limit, used);
        if (threadWaits) changed.notify_all();
    }
    if (thread.joinable()) thread.join();
}

SharedFileCounts::ReleaseRun::ReleaseRun(const RefStringArray& paths) noexcept
{
    if (currentRun() != nullptr || paths.count == 0) return;
    waitForAdds();
    std::unique_ptr<RunState> run(new (std::nothrow) RunState);
    // Without memory or a thread every release is made in turn.
    if (run == nullptr || !run->prepare(paths)) return;
    try {
        RunState* working = run.get();
        run->thread = std::thread([working] { working->work(); });
    } catch (...) {
        return;
    }
    state = std::move(run);
    currentRun() = state.get();
}

SharedFileCounts::ReleaseRun::~ReleaseRun()
{
    if (state == nullptr) return;
    if (currentRun() == state.get()) currentRun() = nullptr;
    state->finish();
}

// What an add run hands to its thread: the paths of the next counts, in a
// ring of Queued. The caller writes the path at posted when the thread is
// done with the one Queued before it, and then moves posted on; the thread
// makes the count and then moves written on.
struct SharedFileCounts::AddState {
    // Without a path for this long, the thread sleeps until the next.
    static constexpr int64_t WaitsFor = 10;  // milliseconds

    struct Entry {
        char path[Installer::PathSize];
        bool failed;  // its count could not be written
    };

    Entry entries[AddRun::Queued];
    std::atomic<int64_t> posted{0};   // paths handed over
    std::atomic<int64_t> written{0};  // counts made
    std::atomic<bool> sleeping{false};
    std::atomic<bool> stopping{false};
    WaitLock lock;  // for the sleep and the wake
    WaitCondition changed;
    int64_t checked = 0;       // the caller's: the counts made whose failure it has noted
    RefStringArray uncounted;  // the caller's: the paths whose count failed
    std::thread thread;

    void work() noexcept;
    // False when the path is too long to be handed over.
    bool hand(const char* text) noexcept;
    // Until fewer than left counts are waiting; the failures of those made noted.
    void waitWritten(int64_t left) noexcept;
    void wake() noexcept;
    void finish() noexcept;
};

namespace {

// The add run being made on this thread.
SharedFileCounts::AddState*& currentAddRun()
{
    thread_local SharedFileCounts::AddState* run = nullptr;
    return run;
}

void waitForAdds()
{
    SharedFileCounts::AddState* run = currentAddRun();
    if (run != nullptr) run->waitWritten(1);
}

}  // namespace

void SharedFileCounts::AddState::work() noexcept
{
    int64_t next = 0;
    int64_t lastWork = steadyMilliseconds();
    for (;;) {
        if (next < posted.load(std::memory_order_acquire)) {
            Entry& entry = entries[next % AddRun::Queued];
            {
                std::lock_guard<WaitLock> registry(sharedCountsLock);
                entry.failed = !addUse(entry.path, false);
            }
            written.store(++next, std::memory_order_release);
            lastWork = steadyMilliseconds();
            continue;
        }
        if (stopping.load()) return;
        // Files come one after another: the next path is waited for here,
        // yielding the processor, for a moment.
        if (steadyMilliseconds() - lastWork < WaitsFor) {
            std::this_thread::yield();
            continue;
        }
        std::unique_lock<WaitLock> held(lock);
        sleeping.store(true);
        while (next >= posted.load() && !stopping.load()) changed.wait(held);
        sleeping.store(false);
        lastWork = steadyMilliseconds();
    }
}

bool SharedFileCounts::AddState::hand(const char* text) noexcept
{
    const size_t length = text != nullptr ? strlen(text) : sizeof entries[0].path;
    if (length >= sizeof entries[0].path) return false;
    waitWritten(AddRun::Queued);
    const int64_t at = posted.load(std::memory_order_relaxed);
    memcpy(entries[at % AddRun::Queued].path, text, length + 1);
    // posted before sleeping is asked, as the thread sets sleeping before it
    // asks for posted: either it sees the path or it is woken.
    posted.store(at + 1);
    if (sleeping.load()) wake();
    return true;
}

void SharedFileCounts::AddState::waitWritten(int64_t left) noexcept
{
    const int64_t handed = posted.load(std::memory_order_relaxed);
    int64_t made = written.load(std::memory_order_acquire);
    while (handed - made >= left) {
        std::this_thread::yield();
        made = written.load(std::memory_order_acquire);
    }
    for (; checked < made; ++checked) {
        const Entry& entry = entries[checked % AddRun::Queued];
        if (entry.failed) uncounted.append(RefString(entry.path));
    }
}

void SharedFileCounts::AddState::wake() noexcept
{
    std::lock_guard<WaitLock> held(lock);
    changed.notify_all();
}

void SharedFileCounts::AddState::finish() noexcept
{
    if (!thread.joinable()) return;
    waitWritten(1);
    stopping.store(true);
    wake();
    thread.join();
}

SharedFileCounts::AddRun::AddRun(int32_t minimumProcessors) noexcept
{
    if (currentAddRun() != nullptr ||
        std::thread::hardware_concurrency() < static_cast<unsigned>(std::max(minimumProcessors, 1)))
        return;
    endRun();
    std::unique_ptr<AddState> run(new (std::nothrow) AddState);
    if (run == nullptr) return;
    try {
        AddState* working = run.get();
        run->thread = std::thread([working] { working->work(); });
    } catch (...) {
        return;
    }
    state = std::move(run);
    currentAddRun() = state.get();
}

SharedFileCounts::AddRun::~AddRun()
{
    finish(nullptr);
}

void SharedFileCounts::AddRun::finish(RefStringArray* uncounted) noexcept
{
    if (state == nullptr) return;
    if (currentAddRun() == state.get()) currentAddRun() = nullptr;
    state->finish();
    if (uncounted != nullptr) {
        for (int32_t i = 0; i < state->uncounted.count; ++i) uncounted->append(state->uncounted[i]);
    }
    state.reset();
}

int64_t SharedFileCounts::count(const char* path)
{
    waitForAdds();
    endRun();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    return readSharedCount(path);
}

bool SharedFileCounts::add(const char* path, bool fileWasThere)
{
    // Only a new file's count is handed over: a count lost with the process
    // leaves its file to its record, while the count of a file that others
    // count must be in place before the next record.
    endRun();
    AddState* run = currentAddRun();
    if (run != nullptr && !fileWasThere && run->hand(path)) return true;
    waitForAdds();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    return addUse(path, fileWasThere);
}

bool SharedFileCounts::addFound(const char* path)
{
    waitForAdds();
    endRun();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    return addFoundUse(path);
}

SharedFileCounts::Release SharedFileCounts::release(const char* path, int64_t* left)
{
    waitForAdds();
    int64_t now = -1;
    bool fresh = false;
    int32_t index = -1;
    RunState* run = currentRun();
    if (run != nullptr && path != nullptr && run->take(path, &now, &fresh, &index)) {
        if (!fresh) {
            std::lock_guard<WaitLock> guard(sharedCountsLock);
            now = readSharedCount(path);
        }
        if (now <= 1) {
            if (left != nullptr) *left = 0;
            if (now < 0) return Uncounted;
            // Not waited for: the file goes first.
            run->queueDeletion(index);
            return LastUser;
        }
        std::lock_guard<WaitLock> guard(sharedCountsLock);
        return releaseRead(path, now, left, false);
    }
    endRun();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    return releaseRead(path, readSharedCount(path), left, true);
}

// ---- created folders -----------------------------------------------------------

int32_t Installer::removeCreatedDirectory(const CreatedDirectory& directory, PConsole* console, InstallerUI* ui,
                                          FixedStringList* errors)
{
    const char* text = directory.path.textOrEmpty();
    if (text[0] == 0 || directory.levels <= 0) return 0;
    const FileActionCalls& calls = fileActionCalls();
    auto removeOne = [&](const char* path) {
        RefString target;
        RefString reason;
        bool removed;
        if (!isSafeRemovalTarget(path, false, &target, &reason)) {
            logLine(log, "WARNING: Refusing to remove the folder \"%s\": %s", path, reason.textOrEmpty());
            removed = false;
        } else {
            if (calls.isDirectory(target.c_str())) calls.removeEmptyDirectories(target.c_str());
            removed = !calls.pathExists(target.c_str());
            if (!removed && holdsDeferredImage(target.c_str())) {
                // It goes with the waiting parent's image.
                uninstallPass.deferredFolders.append(target);
                logLine(console, "Dir: %s (after the uninstaller)", path);
                return true;
            }
            if (!removed && calls.holdsEntries(target.c_str())) {
                // What is left is not the installation's (the user's own
                // files): the folder stays with them, and that is no failure.
                const RefString line = concat3ToRefString("Kept ", path, ": it holds files that were not installed");
                logLine(console, "Dir: %s (kept)", path);
                logLine(log, "%s", line.textOrEmpty());
                if (ui != nullptr) ui->appendLogLine(line.textOrEmpty(), false);
                return true;
            }
        }
        logLine(console, "Dir: %s (%s)", path, removed ? "ok" : "failed");
        if (ui != nullptr) {
            ui->keepResponsive();
            RefString line = concatToRefString(removed ? "Remove " : "FAILED to remove ", path);
            if (!removed && errors != nullptr) errors->add(line.textOrEmpty());
            ui->appendLogLine(line.textOrEmpty(), false);
        } else if (!removed && errors != nullptr) {
            errors->add(concatToRefString("FAILED to remove ", path).textOrEmpty());
        }
        return removed;
    };
    RefString path(text);
    char* buffer = path.reserve(strlen(text), true);
    if (buffer == nullptr) return 1;
    int32_t result = 0;
    size_t length = strlen(buffer);
    if (buffer[length - 1] != '\\' && buffer[length - 1] != '/' && !removeOne(buffer)) result = 1;
    int32_t levels = directory.levels;
    for (size_t at = length; at > 0 && levels > 0; --at) {
        char c = buffer[at - 1];
        if (c != '\\' && c != '/') continue;
        --levels;
        buffer[at - 1] = 0;
        if (buffer[0] != 0 && !removeOne(buffer)) result = 1;
    }
    return result;
}

// ---- undo ----------------------------------------------------------------

namespace {

// A NEW record that no later CREATE or OVER record of its path follows:
// the run was cut short between the record and the file's.
bool isUnfinishedNewFile(const RefStringArray& records, int32_t index)
{
    RefStringArray fields;
    if (ActionLog::recordFields(records[index].textOrEmpty(), fields) < 2 ||
        strcmp(fields[0].textOrEmpty(), ActionLog::NewWord) != 0)
        return false;
    for (int32_t i = index + 1; i < records.count; ++i) {
        RefStringArray later;
        if (ActionLog::recordFields(records[i].textOrEmpty(), later) >= 2 &&
            strcmp(later[0].textOrEmpty(), ActionLog::NewWord) != 0 &&
            compareNoCase(later[1].textOrEmpty(), fields[1].textOrEmpty()) == 0)
            return false;
    }
    return true;
}

}  // namespace

RefStringArray Installer::fileReleaseOrder(const RefStringArray& records, const RefString (*rerun)[RerunFileCount])
{
    RefStringArray paths;
    for (int32_t i = records.count - 1; i >= 0; --i) {
        const char* line = records[i].textOrEmpty();
        RefStringArray fields;
        if (ActionLog::recordFields(line, fields) < 2) continue;
        const char* mode = fields[0].textOrEmpty();
        if (strcmp(mode, ActionLog::CreateWord) != 0 && strcmp(mode, ActionLog::OverWord) != 0) continue;
        if (rerun == nullptr || !isRerunRecordOf(line, *rerun)) paths.append(fields[1]);
    }
    return paths;
}

Installer::UndoResult Installer::undoFileStep(const UndoStep& step, InstallerUI* ui)
{
    bool undone;
    if (isUnfinishedNewFile(step.records, step.index))
        undone = undoUnfinishedNewFile(step.line, ui, step.done);
    else
        undone = holdsRerunRecord(step.line, step.rerun) || undoFileRecord(step.line, step.restored, ui, step.done);
    pausePoint(PausePoint::FileUndone);
    return undone ? Undone : UndoFailed;
}

bool Installer::undoFileRecord(const char* line, bool restored, InstallerUI* ui, int32_t index)
{
    RefStringArray fields;
    if (ActionLog::recordFields(line, fields) < 2) return true;
    const char* mode = fields[0].textOrEmpty();
    bool create = strcmp(mode, ActionLog::CreateWord) == 0;
    if (!create && strcmp(mode, ActionLog::OverWord) != 0) return true;
    if (ui != nullptr) ui->keepResponsive();
    const char* recorded = fields[1].textOrEmpty();
    bool flush = index % FlushEvery == FlushEvery - 1;
    // This installation's use of the file ends whatever becomes of it; a
    // file that other installations still use stays.
    int64_t left = 0;
    const SharedFileCounts::Release use = SharedFileCounts::release(recorded, &left);
    if (use == SharedFileCounts::StillUsed || use == SharedFileCounts::Failed) {
        char text[PathSize + 160];
        if (use == SharedFileCounts::StillUsed)
            formatBounded(text, sizeof(text), "Keep %s (shared: %lld other installation(s) use it)", recorded,
                          static_cast<long long>(left));
        else
            formatBounded(text, sizeof(text), "Keep %s (its shared-file count cannot be changed)", recorded);
        logLine(log, "%s", text);
        if (ui != nullptr) ui->appendLogLine(text, flush);
        return true;
    }
    if (!create) {
        if (!restored) {
            char text[PathSize + 64];
            formatBounded(text, sizeof(text), "Kept %s: no backup put it back", recorded);
            logLine(log, "WARNING: Uninstall: %s", text);
            if (ui != nullptr) ui->appendLogLine(text, flush);
        }
        return true;
    }
    RefString path;
    if (!removalAllowed("the file", recorded, ui, &path)) return false;
    const FileActionCalls& calls = fileActionCalls();
    if (deferredImage(path.c_str())) {
        uninstallPass.deferredFiles.append(path);
        logLine(log, "Uninstall: %s is deleted once the uninstaller has ended", path.c_str());
        return true;
    }
    errno = 0;
    if (calls.deleteFile(path.c_str()) == 0) {
        if (ui != nullptr) ui->appendLogLine(concatToRefString("Delete ", path.c_str()).textOrEmpty(), flush);
        return true;
    }
    int code = errno;
    const RefString why = calls.lastFailure(path.c_str());
    if (!calls.pathExists(path.c_str())) {
        if (ui != nullptr) ui->appendLogLine(concatToRefString("Missing ", path.c_str()).textOrEmpty(), flush);
        return true;
    }
    if (waitForRunningExecutable(ui, path.c_str(), RunningExecutableWait)) {
        if (ui != nullptr) ui->appendLogLine(concatToRefString("Delete ", path.c_str()).textOrEmpty(), flush);
        return true;
    }
    char text[PathSize + 300];
    if (why.isEmpty())
        formatBounded(text, sizeof(text), "FAILED to delete %s (%d - %s)", path.c_str(), code, runtimeErrorText(code));
    else
        formatBounded(text, sizeof(text), "FAILED to delete %s: %s (%d - %s)", path.c_str(), why.c_str(), code,
                      runtimeErrorText(code));
    if (ui != nullptr) ui->appendLogLine(text, flush);
    if (errorList != nullptr) errorList->add(text);
    return false;
}

bool Installer::undoUnfinishedNewFile(const char* line, InstallerUI* ui, int32_t index)
{
    RefStringArray fields;
    if (ActionLog::recordFields(line, fields) < 2) return true;
    const char* recorded = fields[1].textOrEmpty();
    // Only the empty file it was creating: anything with content was there
    // before (the run found it and was cut short before it said so).
    FILE* file = fileActionCalls().openFile(recorded, "rb");
    if (file == nullptr) return true;
    const bool empty = fgetc(file) == EOF && ferror(file) == 0;
    fclose(file);
    if (!empty) return true;
    RefString path;
    if (!removalAllowed("the file", recorded, ui, &path)) return false;
    if (fileActionCalls().deleteFile(path.c_str()) == 0) {
        if (ui != nullptr)
            ui->appendLogLine(concatToRefString("Delete ", path.c_str()).textOrEmpty(), index % FlushEvery == 0);
        return true;
    }
    char text[PathSize + 32];
    formatBounded(text, sizeof(text), "FAILED to delete %s", path.c_str());
    if (ui != nullptr) ui->appendLogLine(text, true);
    if (errorList != nullptr) errorList->add(text);
    return false;
}

Installer::UndoResult Installer::undoDirectoryStep(const UndoStep& step, InstallerUI* ui)
{
    RefStringArray fields;
    CreatedDirectory directory;
    bool undone = true;
    if (ActionLog::recordFields(step.line, fields) >= 2 &&
        sscanf(fields[0].textOrEmpty(), "%d", &directory.levels) == 1) {
        directory.path = fields[1];
        undone = removeCreatedDirectory(directory, nullptr, ui, errorList) == 0;
    }
    if (ui != nullptr && step.done % FlushEvery == FlushEvery - 1) ui->appendLogLine(nullptr, true);
    return undone ? Undone : UndoFailed;
}

// ---- a running executable --------------------------------------------------------

bool Installer::waitForRunningExecutable(InstallerUI* ui, const char* path, int32_t limitMilliseconds)
{
    if (path == nullptr) return false;
    RefString lower(path);
    char* text = lower.reserve(strlen(path), true);
    if (text == nullptr) return false;
    InstallerFileUtils::toLowerInPlace(text);
    if (strstr(text, ".exe") == nullptr) return false;
    const char* name = path;
    for (const char* c = path; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    RefString folder;
    folder.assignN(path, static_cast<size_t>(name - path));
    const char* directory = folder.isEmpty() ? nullptr : folder.c_str();
    if (isAppRunning(name, directory)) {
        bool stopped = stopApplication(name, false, directory) || stopApplication(name, true, directory);
        if (stopped) {
            const int32_t step = limitMilliseconds >= 1000 ? 50 : limitMilliseconds / 20;
            for (int32_t waited = 0; step > 0 && waited <= limitMilliseconds && isAppRunning(name, directory);
                 waited += step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(step));
                if (ui != nullptr) ui->processPendingEvents();
            }
        }
    }
    return fileActionCalls().deleteFile(path) == 0;
}
