// Interrupted runs and earlier installations: the run journal that an
// installation keeps while its record of changes is still in temporary
// files, the revert of a run that ended without removing it, and the action
// log and backup file of an earlier installation kept beside the new ones.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/BackupFile.h"
#include "engine/CleanupLogFile.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/PausePoints.h"
#include "engine/RunJournal.h"
#include "foundation/PConsole.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t PathSize = Installer::PathSize;
constexpr int32_t KeptNameAttempts = 1000;

const char* const RevertingMessage = "Reverting an interrupted installation of %s";
// A journal that names temporary files only: nothing to revert.
const char* const TemporaryFilesMessage = "Deleting the temporary files of an interrupted run of %s";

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

// The first name that names nothing of path.1, path.2, ... (an earlier
// installation's file) or of path.user, path.user2, ... (a file that is not
// this product's); empty when none does.
RefString freeKeptName(const char* path, bool users)
{
    for (int32_t n = 1; n <= KeptNameAttempts; ++n) {
        char name[PathSize];
        const int written = !users ? formatBounded(name, PathSize, "%s.%d", path, n)
            : n == 1               ? formatBounded(name, PathSize, "%s.user", path)
                                   : formatBounded(name, PathSize, "%s.user%d", path, n);
        if (written <= 0 || static_cast<int32_t>(strlen(name)) >= PathSize - 1) return RefString();
        if (!fileActionCalls().pathExists(name)) return RefString(name);
    }
    return RefString();
}

bool samePath(const char* a, const char* b)
{
    const RefString one = normalizedPath(a);
    return !one.isEmpty() && compareNoCase(one.c_str(), normalizedPath(b).textOrEmpty()) == 0;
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

// The folder of a path, with its separator.
RefString folderOf(const char* path)
{
    const char* cut = nullptr;
    for (const char* c = path; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') cut = c;
    }
    RefString folder;
    if (cut != nullptr) folder.assignN(path, static_cast<size_t>(cut - path + 1));
    return folder;
}

}  // namespace

RefString Installer::runJournalPath()
{
    const RefString cleanupLog = CleanupLogFile::getCleanupLogPath();
    char name[PathSize];
    if (cleanupLog.isEmpty() || getFullName(name, PathSize) != 0 || name[0] == 0) return RefString();
    // The cleanup log's folder, with its separator.
    const RefString folder = folderOf(cleanupLog.c_str());
    if (folder.isEmpty()) return RefString();
    return RunJournalFile::pathFor(folder.c_str(), name);
}

void Installer::openRunJournal()
{
    if (runJournal.currentJournal != nullptr) return;
    runJournal.currentRunJournal.release();
    runJournal.journalFolderLevels = 0;
    auto journal = std::make_shared<RunJournal>();
    journal->owner = currentProcessIdentity();
    journal->tempOnly = true;
    const RefString where = runJournalPath();
    ErrorChain error;
    if (where.isEmpty()) {
        logLine(log, "WARNING: No place for the run journal; an interrupted installation cannot be reverted later");
        return;
    }
    if (!RunJournalFile::write(&error, where.c_str(), *journal, &runJournal.journalFolderLevels)->isEmpty()) {
        logLine(log, "WARNING: %s", ErrorChain::toString(&error).textOrEmpty());
        return;
    }
    runJournal.currentRunJournal = where;
    runJournal.currentJournal = journal;
    runJournal.journalWatch.start(this);
}

void Installer::beginRunJournal(const char* tempLog, const char* tempBackup)
{
    runJournal.recordsPlaced = false;
    runJournal.keptEarlierLog.release();
    runJournal.keptEarlierBackup.release();
    runJournal.keptLogIsUsers = false;
    runJournal.keptBackupIsUsers = false;
    RunJournal journal;
    journal.owner = currentProcessIdentity();
    journal.tempLog = tempLog;
    journal.tempBackup = tempBackup;
    char path[PathSize];
    if (getInstallLogFile(path, PathSize) == 0 && path[0] != 0) journal.finalLog = path;
    if (getInstallBackupFile(path, PathSize) == 0 && path[0] != 0) journal.finalBackup = path;
    // What lies where the records go stays, under a free name beside them:
    // an earlier installation's files, undone with this run's, or files
    // that are not this product's (the user's), put back at the
    // uninstallation.
    const bool earlierLog = exists(journal.finalLog) && isOwnEarlierLog(journal.finalLog.c_str());
    if (exists(journal.finalLog)) {
        runJournal.keptLogIsUsers = !earlierLog;
        journal.keptLog = runJournal.keptEarlierLog = freeKeptName(journal.finalLog.c_str(), runJournal.keptLogIsUsers);
    }
    if (exists(journal.finalBackup)) {
        runJournal.keptBackupIsUsers = !earlierLog || !BackupFile::isBackupFile(journal.finalBackup.c_str());
        journal.keptBackup = runJournal.keptEarlierBackup =
            freeKeptName(journal.finalBackup.c_str(), runJournal.keptBackupIsUsers);
    }

    // The journal of the run's start (naming the temporary files made so
    // far, these two among them) names the records from here on.
    openRunJournal();
    if (runJournal.currentJournal == nullptr) return;
    for (const RefString& made : runJournal.currentJournal->tempFiles) {
        if (strcmp(made.textOrEmpty(), tempLog) != 0 && strcmp(made.textOrEmpty(), tempBackup) != 0)
            journal.tempFiles.push_back(made);
    }
    *runJournal.currentJournal = journal;
    if (!rewriteRunJournal()) {
        // A journal that still named these as mere temporary files would
        // have them deleted, unreverted, by the next start.
        logLine(log,
                "WARNING: The run goes on without a run journal; an interrupted installation cannot be "
                "reverted later");
        endRunJournal();
    }
}

bool Installer::rewriteRunJournal()
{
    if (runJournal.currentRunJournal.isEmpty() || runJournal.currentJournal == nullptr) return false;
    ErrorChain error;
    if (RunJournalFile::write(&error, runJournal.currentRunJournal.c_str(), *runJournal.currentJournal)->isEmpty())
        return true;
    logLine(log, "WARNING: %s", ErrorChain::toString(&error).textOrEmpty());
    return false;
}

void Installer::journalRecordsPlaced(const char* logPath, const char* backupPath)
{
    runJournal.recordsPlaced = true;
    if (runJournal.currentJournal == nullptr) return;
    RunJournal& journal = *runJournal.currentJournal;
    // Until the run is registered, a run cut short is still reverted, from
    // the records at their places (named as the temporary ones, with no
    // final places: the kept files go back once they are undone).
    for (const RefString& temporary : {journal.tempLog, journal.tempBackup})
        if (!temporary.isEmpty()) journal.tempFiles.push_back(temporary);
    journal.tempLog = logPath;
    journal.tempBackup = backupPath;
    journal.finalLog.release();
    journal.finalBackup.release();
    if (journal.tempLog.isEmpty()) journal.tempLog = journal.tempFiles.front();
    rewriteRunJournal();
}

void Installer::journalTemporaryFile(const char* path)
{
    if (runJournal.currentJournal == nullptr || path == nullptr || path[0] == 0) return;
    for (const RefString& named : runJournal.currentJournal->tempFiles)
        if (strcmp(named.textOrEmpty(), path) == 0) return;
    runJournal.currentJournal->tempFiles.emplace_back(path);
    rewriteRunJournal();
}

void Installer::journalTemporaryFileGone(const char* path)
{
    if (runJournal.currentJournal == nullptr || path == nullptr) return;
    std::vector<RefString>& named = runJournal.currentJournal->tempFiles;
    for (auto at = named.begin(); at != named.end(); ++at) {
        if (strcmp(at->textOrEmpty(), path) == 0) {
            named.erase(at);
            return;
        }
    }
}

void JournalWatch::start(Installer* installer)
{
    if (owner != nullptr) return;
    owner = installer;
    replaced = FileReplacement::setWatch(this);
}

void JournalWatch::stop()
{
    if (owner == nullptr) return;
    TemporaryFileWatch* current = FileReplacement::setWatch(replaced);
    if (current != this) {
        // Another run's watch set since stays, and the one that took this
        // one's place now takes the place of what this one replaced: a
        // stopped watch is never put back.
        FileReplacement::setWatch(current);
        for (TemporaryFileWatch* at = current; at != nullptr;) {
            auto* watch = dynamic_cast<JournalWatch*>(at);
            if (watch == nullptr) break;
            if (watch->replaced == this) {
                watch->replaced = replaced;
                break;
            }
            at = watch->replaced;
        }
    }
    owner = nullptr;
    replaced = nullptr;
}

// Named before the file is made, so that a run cut short from here on
// leaves nothing that the next start does not delete.
void JournalWatch::naming(const char* tempPath)
{
    if (owner != nullptr) owner->journalTemporaryFile(tempPath);
}

void JournalWatch::made(const char*)
{
    pausePoint(PausePoint::TemporaryFileMade);
}

// Only in memory: the next writing of the journal leaves it out, and until
// then it names a file that is no longer there.
void JournalWatch::gone(const char* tempPath)
{
    if (owner != nullptr) owner->journalTemporaryFileGone(tempPath);
}

void Installer::beginRevertJournal()
{
    if (getWrittenActionLog().isEmpty()) return;
    if (runJournal.currentJournal != nullptr && runJournal.currentJournal->tempOnly) {
        // Reduced to the temporary files that are left: the records again.
        RunJournal& journal = *runJournal.currentJournal;
        journal.tempOnly = false;
        journal.tempLog = getWrittenActionLog();
        journal.tempBackup = getWrittenBackup();
        journal.keptLog = runJournal.keptEarlierLog;
        journal.keptBackup = runJournal.keptEarlierBackup;
    }
    if (runJournal.currentJournal == nullptr) {
        // Ended (the run was registered): written anew for the revert.
        auto journal = std::make_shared<RunJournal>();
        journal->owner = currentProcessIdentity();
        journal->tempLog = getWrittenActionLog();
        journal->tempBackup = getWrittenBackup();
        journal->keptLog = runJournal.keptEarlierLog;
        journal->keptBackup = runJournal.keptEarlierBackup;
        const RefString where = runJournalPath();
        runJournal.journalFolderLevels = 0;
        ErrorChain error;
        if (where.isEmpty() ||
            !RunJournalFile::write(&error, where.c_str(), *journal, &runJournal.journalFolderLevels)->isEmpty()) {
            logLine(log, "WARNING: The revert has no run journal; when it is cut short, it is not finished later");
            return;
        }
        runJournal.currentRunJournal = where;
        runJournal.currentJournal = journal;
        runJournal.journalWatch.start(this);
    }
    runJournal.currentJournal->revert = true;
    rewriteRunJournal();
}

void Installer::deleteRunRecords()
{
    const FileActionCalls& calls = fileActionCalls();
    std::vector<RefString> files = {getWrittenActionLog(), getWrittenBackup()};
    if (runJournal.currentJournal != nullptr) {
        files.push_back(runJournal.currentJournal->tempLog);
        files.push_back(runJournal.currentJournal->tempBackup);
        files.insert(files.end(), runJournal.currentJournal->tempFiles.begin(),
                     runJournal.currentJournal->tempFiles.end());
    }
    // The saved copies of an installation this run removed stay until the
    // revert has put that installation back (deleteRevertData takes them).
    auto savedForTheRevert = [this](const RefString& file) {
        const auto same = [&file](const RefString& other) {
            return strcmp(file.textOrEmpty(), other.textOrEmpty()) == 0;
        };
        for (int32_t i = 0; i < revertData.integratedUninstalls.count; ++i) {
            const IntegratedUninstallRecord& saved = revertData.integratedUninstalls[i];
            if (same(saved.backupPath) || same(saved.dirsPath)) return true;
        }
        for (int32_t i = 0; i < revertData.backedUpFiles.count; ++i)
            if (same(revertData.backedUpFiles[i].second)) return true;
        return false;
    };
    for (const RefString& file : files)
        if (exists(file) && !savedForTheRevert(file)) calls.deleteFile(file.c_str());
}

void Installer::endCompletedRunJournal()
{
    RunJournal* journal = runJournal.currentJournal.get();
    if (journal != nullptr && (journal->revert || (!journal->tempOnly && !runJournal.recordsPlaced))) return;
    if (journal == nullptr && !runJournal.recordsPlaced) return;
    if (journal != nullptr) {
        // Temporary files that are still there (the saved copies of a
        // removed installation) keep a journal that names them alone.
        std::vector<RefString> left;
        for (const RefString& file : journal->tempFiles)
            if (exists(file)) left.push_back(file);
        if (!left.empty()) {
            RunJournal reduced;
            reduced.owner = journal->owner;
            reduced.tempOnly = true;
            reduced.tempFiles = left;
            *journal = reduced;
            if (rewriteRunJournal()) return;
        }
    }
    endRunJournal();
}

void Installer::deleteTemporaryFile(const char* path)
{
    if (path == nullptr || path[0] == 0) return;
    fileActionCalls().deleteFile(path);
    if (fileActionCalls().pathExists(path)) return;
    TemporaryFileWatch* watch = FileReplacement::currentWatch();
    if (watch != nullptr) watch->gone(path);
}

void Installer::endRunJournal()
{
    if (runJournal.currentRunJournal.isEmpty()) return;
    const FileActionCalls& calls = fileActionCalls();
    calls.deleteFile(runJournal.currentRunJournal.c_str());
    // Its folder, when the journal made it and nothing else is in it (the
    // shared cleanup log keeps it).
    if (runJournal.journalFolderLevels > 0) {
        CreatedDirectory folder;
        folder.levels = runJournal.journalFolderLevels;
        folder.path = folderOf(runJournal.currentRunJournal.c_str());
        if (!folder.path.isEmpty() && calls.isDirectory(folder.path.c_str()))
            removeCreatedDirectory(folder, nullptr, nullptr, nullptr);
    }
    runJournal.journalWatch.stop();
    runJournal.currentRunJournal.release();
    runJournal.currentJournal.reset();
    runJournal.journalFolderLevels = 0;
}

bool Installer::isOwnEarlierLog(const char* path)
{
    char name[PathSize];
    char registered[PathSize];
    if (getFullName(name, PathSize) == 0 && name[0] != 0 && getAppInstallLog(name, registered, PathSize) &&
        samePath(registered, path))
        return true;
    // Its head as this installation writes its own: the script copy, the
    // backup file, the variables.
    char script[PathSize];
    char backup[PathSize];
    if (getUninstallXmlFile(script, PathSize) != 0 || getInstallBackupFile(backup, PathSize) != 0) return false;
    struct Closer {
        FILE* file;
        ~Closer()
        {
            if (file != nullptr) fclose(file);
        }
    } stream{fopenUtf8(path, "rb")};
    if (stream.file == nullptr) return false;
    char line[ActionLog::LineBufferSize];
    for (const char* expected : {static_cast<const char*>(script), static_cast<const char*>(backup)}) {
        if (ActionLog::readLine(stream.file, line, sizeof line) != ActionLog::LineRead) return false;
        trimWhitespace(line);
        if (!samePath(line, expected)) return false;
    }
    return ActionLog::readLine(stream.file, line, sizeof line) == ActionLog::LineRead &&
        ActionLog::numVarsCount(line) >= 0;
}

RefString Installer::earlierRunLog() const
{
    return runJournal.keptLogIsUsers ? RefString() : runJournal.keptEarlierLog;
}

RefString Installer::earlierRunBackup() const
{
    return runJournal.keptLogIsUsers || runJournal.keptBackupIsUsers ? RefString() : runJournal.keptEarlierBackup;
}

void Installer::writeKeptFileRecords()
{
    char path[PathSize];
    if (runJournal.keptLogIsUsers && !runJournal.keptEarlierLog.isEmpty() && getInstallLogFile(path, PathSize) == 0)
        writeActionRecord(RecordKept, {path, runJournal.keptEarlierLog.c_str()});
    if (runJournal.keptBackupIsUsers && !runJournal.keptEarlierBackup.isEmpty() &&
        getInstallBackupFile(path, PathSize) == 0)
        writeActionRecord(RecordKept, {path, runJournal.keptEarlierBackup.c_str()});
}

bool Installer::keepEarlierInstallation(const char* logPath, const char* backupPath)
{
    // The backup first: a log moved without its backup would be undone
    // without the files it overwrote.
    const struct {
        const char* path;
        const RefString& kept;
        bool users;
    } moves[] = {{backupPath, runJournal.keptEarlierBackup, runJournal.keptBackupIsUsers},
                 {logPath, runJournal.keptEarlierLog, runJournal.keptLogIsUsers}};
    for (const auto& move : moves) {
        if (move.path == nullptr || move.path[0] == 0 || move.kept.isEmpty()) continue;
        if (!fileActionCalls().pathExists(move.path)) continue;
        if (move.users)
            logLine(log, "Keeping %s, which is not this product's, as %s until the uninstallation", move.path,
                    move.kept.c_str());
        else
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
    if (!runJournal.keptEarlierBackup.isEmpty()) putBack(RefString(backupPath), runJournal.keptEarlierBackup, log);
    if (!runJournal.keptEarlierLog.isEmpty()) putBack(RefString(logPath), runJournal.keptEarlierLog, log);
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
    formatBounded(line, sizeof line, journal.tempOnly ? TemporaryFilesMessage : RevertingMessage, name);
    logLine(log, "%s", line);
    if (ui != nullptr) ui->appendLogLine(line, true);
    if (!revertInterruptedJournal(ui, path, journal)) {
        // The saved files are the only copy of what it overwrote.
        logLine(log, "ERROR: The interrupted installation could not be reverted whole; its records and journal %s stay",
                path.c_str());
        return 1;
    }
    fileActionCalls().deleteFile(path.c_str());
    // Its folder too, when nothing else is in it.
    CreatedDirectory folder;
    folder.levels = 1;
    folder.path = folderOf(path.c_str());
    if (!folder.path.isEmpty() && fileActionCalls().isDirectory(folder.path.c_str()))
        removeCreatedDirectory(folder, nullptr, nullptr, nullptr);
    logLine(log, "The interrupted installation was reverted");
    return 1;
}

bool Installer::revertInterruptedJournal(InstallerUI* ui, const RefString& path, const RunJournal& journal)
{
    // The temporary files of the revert itself are named in that journal:
    // a revert cut short leaves none that the next start does not delete.
    const RefString ownPath = runJournal.currentRunJournal;
    const std::shared_ptr<RunJournal> ownJournal = runJournal.currentJournal;
    const bool watched = runJournal.journalWatch.owner != nullptr;
    runJournal.currentRunJournal = path;
    runJournal.currentJournal = std::make_shared<RunJournal>(journal);
    runJournal.journalWatch.start(this);
    const bool reverted = revertInterruptedRun(ui, journal);
    if (!watched) runJournal.journalWatch.stop();
    runJournal.currentRunJournal = ownPath;
    runJournal.currentJournal = ownJournal;
    return reverted;
}

bool Installer::revertInterruptedRun(InstallerUI*, const RunJournal& journal)
{
    // Records still in temporary files: what it moved into place goes
    // first, so that the folders it created can go with its DIR records.
    // Records at their places (no final places named): the earlier
    // installation's files go back once these are undone and deleted.
    const bool inPlace = journal.finalLog.isEmpty() && journal.finalBackup.isEmpty();
    // Its other temporary files first: one beside its log keeps a folder
    // it created from going with its DIR record.
    const FileActionCalls& calls = fileActionCalls();
    for (const RefString& file : journal.tempFiles)
        if (exists(file) && strcmp(file.c_str(), journal.tempLog.textOrEmpty()) != 0 &&
            strcmp(file.c_str(), journal.tempBackup.textOrEmpty()) != 0)
            calls.deleteFile(file.c_str());
    // No records: nothing else to undo.
    if (journal.tempOnly) return true;
    if (!inPlace) {
        putBack(journal.finalBackup, journal.keptBackup, log);
        putBack(journal.finalLog, journal.keptLog, log);
    }
    // Its files as it found them: a file it had begun to overwrite holds
    // neither content, so the saved one is written back whatever is there.
    // Each with the attributes its record keeps, when the records can be read.
    ParsedActionLog interrupted;
    ErrorChain error;
    const bool readable =
        exists(journal.tempLog) && readActionLogFile(&error, journal.tempLog.c_str(), &interrupted)->isEmpty();
    BackupFile backup;
    int32_t unrestored = 0;
    if (!journal.tempBackup.isEmpty() && backup.openForRead(journal.tempBackup.c_str()) == 0) {
        backup.setRestoreAlways(true);
        if (readable) backup.setSavedAttributes(interrupted.list(RecordFile));
        backup.restoreAll(log, nullptr);
        unrestored = backup.unrestoredCount();
    }
    backup.close();

    if (!readable) {
        logLine(log, "ERROR: %s",
                error.isEmpty() ? "The action log of the interrupted run is gone"
                                : ErrorChain::toString(&error).textOrEmpty());
    } else {
        unrestored = undoInterruptedRecords(interrupted, journal, unrestored);
    }
    if (unrestored > 0) {
        logLine(log, "ERROR: %d files could not be restored from %s", unrestored, journal.tempBackup.c_str());
        return false;
    }
    for (const RefString* file : {&journal.tempLog, &journal.tempBackup})
        if (exists(*file)) calls.deleteFile(file->c_str());
    if (inPlace) {
        putBack(journal.tempBackup, journal.keptBackup, log);
        putBack(journal.tempLog, journal.keptLog, log);
    }
    return true;
}
