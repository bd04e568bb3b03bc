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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
// registry. The lock keeps the one handle to one caller at a time.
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

// The count of the last user goes; so does a key of counts left empty (a
// fresh system has none).
void deleteSharedCount(const char* path)
{
    sharedCountsKey().deleteValue(path);
    sharedCountsKey().deleteIfEmpty();
}

// The count changes whose outcome the run does not wait for: a new file's
// first count, and the value of a count that reached 0. They are made on a
// thread of their own, in the order they were asked for, while the run goes
// on with the file itself (each is a round trip to the registry, as long as
// a good part of the file's own calls). Every other count operation first
// waits until all of them are made, so that each one finds the counts as
// they were asked to be; so does the next file's record (settle), so that
// at most one file's count is still on its way whenever a run is cut short.
// Paths travel as copies of their own.
class LaterCounts {
public:
    enum Kind { FirstCount, LastUse };

    LaterCounts()
    {
        // Made first, the key outlives the thread that uses it.
        sharedCountsKey();
    }

    ~LaterCounts()
    {
        {
            std::lock_guard<WaitLock> guard(lock);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
    }

    void ask(Kind kind, const char* path)
    {
        bool queued = false;
        {
            std::lock_guard<WaitLock> guard(lock);
            if (!started) {
                try {
                    worker = std::thread(&LaterCounts::run, this);
                    started = true;
                } catch (...) {
                }
            }
            if (started) {
                jobs.push_back(Job{kind, path});
                ++pending;
                queued = true;
            }
        }
        if (queued) {
            changed.notify_all();
            return;
        }
        // Without a thread (none can be made) the change is made here.
        bool made;
        {
            std::lock_guard<WaitLock> guard(sharedCountsLock);
            made = make(Job{kind, path});
        }
        if (!made) {
            std::lock_guard<WaitLock> guard(lock);
            failures.push_back(path);
        }
    }

    // Waits until every change asked for is made; the paths of those that
    // could not be made since the last call.
    std::vector<std::string> settle()
    {
        std::unique_lock<WaitLock> held(lock);
        changed.wait(held, [this] { return pending == 0; });
        std::vector<std::string> failed;
        failed.swap(failures);
        return failed;
    }

private:
    struct Job {
        Kind kind;
        std::string path;
    };

    static bool make(const Job& job)
    {
        if (job.kind == LastUse) {
            deleteSharedCount(job.path.c_str());
            return true;
        }
        return writeSharedCount(job.path.c_str(), 1);
    }

    void run()
    {
        std::unique_lock<WaitLock> held(lock);
        for (;;) {
            changed.wait(held, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            held.unlock();
            bool made;
            {
                std::lock_guard<WaitLock> guard(sharedCountsLock);
                made = make(job);
            }
            held.lock();
            if (!made) failures.push_back(job.path);
            --pending;
            if (pending == 0) changed.notify_all();
        }
    }

    WaitLock lock;
    WaitCondition changed;
    std::deque<Job> jobs;
    std::vector<std::string> failures;
    int64_t pending = 0;
    bool started = false;
    bool stopping = false;
    std::thread worker;
};

LaterCounts& laterCounts()
{
    static LaterCounts counts;
    return counts;
}

// What another count operation waits for first.
void settleLaterCounts()
{
    laterCounts().settle();
}

}  // namespace

std::vector<std::string> SharedFileCounts::settle()
{
    return laterCounts().settle();
}

int64_t SharedFileCounts::count(const char* path)
{
    settleLaterCounts();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    return readSharedCount(path);
}

bool SharedFileCounts::add(const char* path, bool fileWasThere)
{
    settleLaterCounts();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    const int64_t now = fileWasThere ? readSharedCount(path) : -1;
    if (now >= 0xffffffffLL) return true;
    return writeSharedCount(path, now < 0 ? 1 : now + 1);
}

void SharedFileCounts::addNew(const char* path)
{
    if (path == nullptr || path[0] == 0) return;
    laterCounts().ask(LaterCounts::FirstCount, path);
}

bool SharedFileCounts::addFound(const char* path)
{
    settleLaterCounts();
    std::lock_guard<WaitLock> guard(sharedCountsLock);
    const int64_t now = readSharedCount(path);
    if (now >= 0xffffffffLL) return true;
    return writeSharedCount(path, now < 0 ? 2 : now + 1);
}

SharedFileCounts::Release SharedFileCounts::release(const char* path, int64_t* left)
{
    settleLaterCounts();
    int64_t now;
    {
        std::lock_guard<WaitLock> guard(sharedCountsLock);
        now = readSharedCount(path);
        if (left != nullptr) *left = now < 1 ? 0 : now - 1;
        if (now < 0) return Uncounted;
        if (now > 1) return writeSharedCount(path, now - 1) ? StillUsed : Failed;
    }
    // The last user: the file goes even when the value cannot.
    laterCounts().ask(LaterCounts::LastUse, path);
    return LastUser;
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

Installer::UndoResult Installer::undoFileStep(const UndoStep& step, InstallerUI* ui)
{
    bool undone;
    if (isUnfinishedNewFile(step.records, step.index))
        undone = undoUnfinishedNewFile(step.line, ui, step.done);
    else
        undone = holdsRerunRecord(step.line) || undoFileRecord(step.line, step.restored, ui, step.done);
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
