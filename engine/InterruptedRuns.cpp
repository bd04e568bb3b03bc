// Interrupted runs and earlier installations: the run journal that an
// installation keeps while its record of changes is still in temporary
// files, the revert of a run that ended without removing it, and the action
// log and backup file of an earlier installation kept beside the new ones.
#include <cstdio>
#include <cstring>

#include "engine/BackupFile.h"
#include "engine/CleanupLogFile.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/RunJournal.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"

namespace {

constexpr int32_t PathSize = Installer::PathSize;
constexpr int32_t KeptNameAttempts = 1000;

const char* const RevertingMessage = "Reverting an interrupted installation of %s";

// A rename through the file-action table; a table without one (a test's
// own) cannot move.
int moveFile(const char* from, const char* to)
{
    const FileActionCalls& calls = fileActionCalls();
    return calls.moveFile != nullptr ? calls.moveFile(from, to) : -1;
}

bool exists(const RefString& path)
{
    return !path.isEmpty() && fileActionCalls().pathExists(path.c_str());
}

// The first of path.1, path.2, ... that names nothing; empty when none does.
RefString freeKeptName(const char* path)
{
    for (int32_t n = 1; n <= KeptNameAttempts; ++n) {
        char name[PathSize];
        if (formatBounded(name, PathSize, "%s.%d", path, n) <= 0 || static_cast<int32_t>(strlen(name)) >= PathSize - 1)
            return RefString();
        if (!fileActionCalls().pathExists(name)) return RefString(name);
    }
    return RefString();
}

// The kept file back at its own path, in place of what lies there.
// keptGiven false: the path held nothing when the run began, so whatever
// lies there now is that run's and goes.
void putBack(const RefString& path, const RefString& kept, PConsole* log)
{
    if (path.isEmpty()) return;
    const FileActionCalls& calls = fileActionCalls();
    if (kept.isEmpty()) {
        if (calls.pathExists(path.c_str())) calls.deleteFile(path.c_str());
        return;
    }
    if (!calls.pathExists(kept.c_str())) return;  // never moved: the path still holds the earlier file
    if (calls.pathExists(path.c_str())) calls.deleteFile(path.c_str());
    if (moveFile(kept.c_str(), path.c_str()) != 0)
        logLine(log, "ERROR: Could not put %s back at %s", kept.c_str(), path.c_str());
}

}  // namespace

RefString Installer::runJournalPath()
{
    const RefString cleanupLog = CleanupLogFile::getCleanupLogPath();
    char name[PathSize];
    if (cleanupLog.isEmpty() || getFullName(name, PathSize) != 0 || name[0] == 0) return RefString();
    // The cleanup log's folder, with its separator.
    const char* text = cleanupLog.c_str();
    const char* cut = nullptr;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') cut = c;
    }
    if (cut == nullptr) return RefString();
    RefString folder;
    folder.assignN(text, static_cast<size_t>(cut - text + 1));
    return RunJournalFile::pathFor(folder.c_str(), name);
}

void Installer::beginRunJournal(const char* tempLog, const char* tempBackup)
{
    currentRunJournal.release();
    keptEarlierLog.release();
    keptEarlierBackup.release();
    RunJournal journal;
    journal.owner = currentProcessIdentity();
    journal.tempLog = tempLog;
    journal.tempBackup = tempBackup;
    char path[PathSize];
    if (getInstallLogFile(path, PathSize) == 0 && path[0] != 0) journal.finalLog = path;
    if (getInstallBackupFile(path, PathSize) == 0 && path[0] != 0) journal.finalBackup = path;
    // An earlier installation's files stay: under a free name beside them.
    if (exists(journal.finalLog)) journal.keptLog = keptEarlierLog = freeKeptName(journal.finalLog.c_str());
    if (exists(journal.finalBackup)) journal.keptBackup = keptEarlierBackup = freeKeptName(journal.finalBackup.c_str());

    const RefString where = runJournalPath();
    ErrorChain error;
    if (where.isEmpty()) {
        logLine(log, "WARNING: No place for the run journal; an interrupted installation cannot be reverted later");
        return;
    }
    if (!RunJournalFile::write(&error, where.c_str(), journal)->isEmpty()) {
        logLine(log, "WARNING: %s", ErrorChain::toString(&error).textOrEmpty());
        return;
    }
    currentRunJournal = where;
}

void Installer::endRunJournal()
{
    if (currentRunJournal.isEmpty()) return;
    fileActionCalls().deleteFile(currentRunJournal.c_str());
    currentRunJournal.release();
}

bool Installer::keepEarlierInstallation(const char* logPath, const char* backupPath)
{
    // The backup first: a log moved without its backup would be undone
    // without the files it overwrote.
    const struct {
        const char* path;
        const RefString& kept;
    } moves[] = {{backupPath, keptEarlierBackup}, {logPath, keptEarlierLog}};
    for (const auto& move : moves) {
        if (move.path == nullptr || move.path[0] == 0 || move.kept.isEmpty()) continue;
        if (!fileActionCalls().pathExists(move.path)) continue;
        logLine(log, "Keeping the earlier installation's %s as %s", move.path, move.kept.c_str());
        if (moveFile(move.path, move.kept.c_str()) != 0) {
            logLine(log, "ERROR: Could not keep %s as %s", move.path, move.kept.c_str());
            return false;
        }
    }
    return true;
}

void Installer::putBackEarlierInstallation(const char* logPath, const char* backupPath)
{
    if (!keptEarlierBackup.isEmpty()) putBack(RefString(backupPath), keptEarlierBackup, log);
    if (!keptEarlierLog.isEmpty()) putBack(RefString(logPath), keptEarlierLog, log);
}

int32_t Installer::recoverInterruptedRun(InstallerUI* ui)
{
    const RefString path = runJournalPath();
    if (!exists(path)) return 0;
    RunJournal journal;
    ErrorChain error;
    if (!RunJournalFile::read(&error, path.c_str(), &journal)->isEmpty()) {
        logLine(log, "WARNING: %s; the run journal is left as it is", ErrorChain::toString(&error).textOrEmpty());
        return 0;
    }
    const ProcessIdentity self = currentProcessIdentity();
    if (journal.owner.id == self.id && journal.owner.started == self.started) return 0;
    if (isProcessAlive(journal.owner)) {
        logLine(log,
                "WARNING: Another installation of this product is running (process %u); its journal %s is left alone",
                journal.owner.id, path.c_str());
        return 0;
    }
    char name[PathSize];
    if (getFullName(name, PathSize) != 0) name[0] = 0;
    char line[PathSize + 64];
    formatBounded(line, sizeof line, RevertingMessage, name);
    logLine(log, "%s", line);
    if (ui != nullptr) ui->appendLogLine(line, true);
    revertInterruptedRun(ui, journal);
    const FileActionCalls& calls = fileActionCalls();
    if (!journal.tempLog.isEmpty()) calls.deleteFile(journal.tempLog.c_str());
    if (!journal.tempBackup.isEmpty()) calls.deleteFile(journal.tempBackup.c_str());
    calls.deleteFile(path.c_str());
    logLine(log, "The interrupted installation was reverted");
    return 1;
}

void Installer::revertInterruptedRun(InstallerUI*, const RunJournal& journal)
{
    // What it moved into place goes first, so that the folders it created
    // can go with its DIR records.
    putBack(journal.finalBackup, journal.keptBackup, log);
    putBack(journal.finalLog, journal.keptLog, log);

    ParsedActionLog interrupted;
    ErrorChain error;
    if (!readActionLogFile(&error, journal.tempLog.c_str(), &interrupted)->isEmpty()) {
        logLine(log, "ERROR: %s", ErrorChain::toString(&error).textOrEmpty());
        return;
    }
    // The front end shows the one line of recoverInterruptedRun; the
    // details go to the debug log.
    // Its files as it found them: a file it had begun to overwrite holds
    // neither content, so the saved one is written back whatever is there.
    BackupFile backup;
    if (!journal.tempBackup.isEmpty() && backup.openForRead(journal.tempBackup.c_str()) == 0) {
        backup.setRestoreAlways(true);
        backup.restoreAll(log, nullptr);
    }
    backup.close();

    ParsedActionLog own;
    own.takeFrom(parsedActionLog);
    parsedActionLog.takeFrom(interrupted);
    const RefString ownLog = uninstallOwnLog;
    const RefString ownBackup = restoredBackup;
    uninstallOwnLog = journal.tempLog;
    restoredBackup = journal.tempBackup;
    // Its failures are this revert's, not the new run's.
    FixedStringList* errors = errorList;
    errorList = nullptr;
    const int32_t total = parsedActionLog.sortedLineCount - parsedActionLog.list(RecordVar).count -
        parsedActionLog.list(RecordEarlier).count;
    int32_t done = 0;
    bool errorSeen = false;
    // Every file it overwrote was saved before (or left alone when it could
    // not be): an OVER file is never deleted here.
    undoActionRecords(nullptr, false, true, &done, total, &errorSeen);
    if (parsedActionLog.list(RecordEnv).count > 0) broadcastEnvironmentChange();
    if (errorSeen) logLine(log, "WARNING: Parts of the interrupted installation could not be reverted");
    errorList = errors;
    uninstallOwnLog = ownLog;
    restoredBackup = ownBackup;
    parsedActionLog.takeFrom(own);
}
