// The uninstall pass over a parsed action log (and the earlier
// installations it names), the PreUninstall step, the uninstall wildcards
// and overrides, and the preparation of an integrated uninstallation. The
// undo of each record kind sits beside its do in its family's file in
// engine/actions/; this pass hands each record to it, newest record first.
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/ActionLog.h"
#include "engine/BackupFile.h"
#include "engine/DialogModel.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "engine/PausePoints.h"
#include "engine/RegistryOperations.h"
#include "engine/ScriptReading.h"
#include "engine/SharedFileCounts.h"
#include "engine/UninstallCalls.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t FlushEvery = 32;
constexpr int64_t LargestScript = 2147483647;
// The product's full name, as the registration is named.
constexpr int32_t FullNameSize = 1024;

}  // namespace

// ---- PreUninstall --------------------------------------------------------------

void Installer::runPreUninstallSection(InstallerUI* ui)
{
    runFiles(ui, "PreUninstall");
}

int32_t Installer::preUninstall(InstallerUI* ui)
{
    if (uninstallPass.uninstallStarted) return 0;
    uninstallPass.uninstallStarted = true;
    if (!uninstallPass.preUninstallDone) {
        uninstallPass.preUninstallDone = true;
        runPreUninstallSection(ui);
    }
    return 0;
}

// ---- the pass --------------------------------------------------------------------

namespace {

// The records of a log that the pass undoes one by one: all but its
// variables and the records that name other files of its run.
int32_t actionRecordCount(const ParsedActionLog& log)
{
    return log.sortedLineCount - log.list(RecordVar).count - log.list(RecordEarlier).count - log.list(RecordKept).count;
}

// The topmost folder a DIR record created: its path with the levels below
// the first one cut off; empty for a record that cannot be read.
RefString topCreatedFolder(const char* line)
{
    RefStringArray fields;
    int32_t levels = 0;
    if (ActionLog::recordFields(line, fields) < 2 || sscanf(fields[0].textOrEmpty(), "%d", &levels) != 1 || levels < 1)
        return RefString();
    RefString folder = normalizedPath(fields[1].textOrEmpty());
    for (int32_t i = 1; i < levels && !folder.isEmpty(); ++i) folder = getDirPart(folder.c_str());
    return folder;
}

// The backup at path restored (the console may be null), each file with the
// attributes that its run's records keep: false when it cannot be opened or
// is damaged (the entries before the damage stay restored); *unrestored:
// its entries whose file could not be written.
bool restoreBackupFile(const char* path, const ParsedActionLog& records, InstallerUI* ui, PConsole* console,
                       bool always, int32_t* unrestored)
{
    *unrestored = 0;
    BackupFile backup;
    if (path == nullptr || path[0] == 0 || backup.openForRead(path) != 0) return false;
    backup.setRestoreAlways(always);
    backup.setSavedAttributes(records.list(RecordFile));
    const bool restored = backup.restoreAll(console, ui) == 0;
    *unrestored = backup.unrestoredCount();
    backup.close();
    return restored;
}

// A backup whose only fault is that its writing was cut short (a full
// disk): its last entry cut, or no end record. In this run's own backup the
// cut entry's file was never overwritten (nothing is without its copy), so
// the restore up to the cut puts back all that the run changed.
bool onlyCutShort(const char* path)
{
    ErrorChain error;
    return path != nullptr && path[0] != 0 && BackupFile::check(&error, path, true)->isEmpty() &&
        !BackupFile::check(&error, path, false)->isEmpty();
}

bool holdsOverRecords(const ParsedActionLog& log)
{
    const RefStringArray& records = log.list(RecordFile);
    for (int32_t i = 0; i < records.count; ++i) {
        RefStringArray fields;
        if (ActionLog::recordFields(records[i].textOrEmpty(), fields) >= 2 &&
            strcmp(fields[0].textOrEmpty(), ActionLog::OverWord) == 0)
            return true;
    }
    return false;
}

// The folders that a DIR record created: its folder and the levels above
// it that it counts.
void appendCreatedFolders(const char* line, RefStringArray& folders)
{
    RefStringArray fields;
    int32_t levels = 0;
    if (ActionLog::recordFields(line, fields) < 2 || sscanf(fields[0].textOrEmpty(), "%d", &levels) != 1) return;
    RefString folder = normalizedPath(fields[1].textOrEmpty());
    for (int32_t i = 0; i < levels && !folder.isEmpty(); ++i) {
        folders.append(folder);
        folder = getDirPart(folder.c_str());
    }
}

// The path lies inside the folder (not the folder itself).
bool liesInside(const char* path, const RefString& folder)
{
    size_t length = static_cast<size_t>(folder.length());
    if (length == 0 || strlen(path) <= length + 1 || path[length] != '\\') return false;
    RefString head;
    head.assignN(path, length);
    return compareNoCase(head.textOrEmpty(), folder.c_str()) == 0;
}

}  // namespace

void Installer::reportUndoFailure(InstallerUI* ui, const char* what, const char* record)
{
    char line[2 * PathSize];
    formatBounded(line, sizeof line, "%s %s", what, record);
    // The record's fields as the log holds them, TABs shown as blanks.
    for (char* c = line; *c != 0; ++c) {
        if (*c == '\t') *c = ' ';
    }
    logLine(log, "ERROR: Uninstall: %s", line);
    if (ui != nullptr) ui->appendLogLine(line, false);
    if (errorList != nullptr) errorList->add(line);
}

bool Installer::holdsRerunRecord(const char* line, const RefString (*rerun)[RerunFileCount])
{
    if (rerun == nullptr || !isRerunRecordOf(line, *rerun)) return false;
    uninstallPass.heldFileRecords.append(RefString(line));
    return true;
}

bool Installer::rerunFiles(RefString (&needed)[RerunFileCount])
{
    if (!uninstallPass.unregisterBeforeOwnFiles || uninstallPass.passUnregistration != RegistrationNotRemoved)
        return false;
    // The uninstaller program and the installed script that it reads.
    char command[PathSize];
    if (getUninstallCmd(command, PathSize) != 0) command[0] = 0;
    needed[0] = normalizedPath(command);
    needed[1] = normalizedPath(uninstallPass.parsedActionLog.line1.textOrEmpty());
    return true;
}

bool Installer::isRerunRecordOf(const char* line, const RefString (&needed)[RerunFileCount])
{
    RefStringArray fields;
    if (ActionLog::recordFields(line, fields) < 2 || strcmp(fields[0].textOrEmpty(), ActionLog::CreateWord) != 0)
        return false;
    const RefString recorded = normalizedPath(fields[1].textOrEmpty());
    for (const RefString& path : needed) {
        if (!path.isEmpty() && compareNoCase(path.c_str(), recorded.textOrEmpty()) == 0) return true;
    }
    return false;
}

void Installer::unregisterBeforeOwnFileRemoval(InstallerUI* ui)
{
    if (!uninstallPass.unregisterBeforeOwnFiles || uninstallPass.passUnregistration != RegistrationNotRemoved) return;
    pausePoint(PausePoint::Unregistering);
    char name[FullNameSize];
    name[0] = 0;
    const bool removed = getFullName(name, FullNameSize) == 0 && unregisterApplication(name);
    uninstallPass.passUnregistration = removed ? RegistrationRemoved : RegistrationRemovalFailed;
    if (removed)
        logLine(log, "Uninstall: The registration of %s is removed", name);
    else
        logLine(log, "ERROR: Uninstall: Failed to remove the registration of %s", name);
    // The uninstaller and its script, held back until now.
    for (int32_t i = 0; i < uninstallPass.heldFileRecords.count; ++i) {
        if (!undoFileRecord(uninstallPass.heldFileRecords[i].textOrEmpty(), false, ui, i))
            uninstallPass.heldFileFailed = true;
    }
    uninstallPass.heldFileRecords.resize(0);
}

void Installer::keepRecordsForRerun(InstallerUI* ui)
{
    uninstallPass.passKeepsRecords = true;
    uninstallPass.heldFileRecords.resize(0);
    if (uninstallPass.unregisterBeforeOwnFiles && uninstallPass.passUnregistration == RegistrationNotRemoved)
        uninstallPass.passUnregistration = RegistrationKept;
    logLine(log, "ERROR: Uninstall: %s", KeptForRerunText);
    if (ui != nullptr) ui->appendLogLine(KeptForRerunText, true);
}

bool Installer::removeOwnLogFiles(InstallerUI* ui, const char* backupPath, bool failedSoFar)
{
    // A pass that failed keeps the registration, the action log, the backup
    // file, the uninstaller and its script, so that it can run again; a
    // revert's own pass goes on.
    if (failedSoFar && !uninstallPass.passKeepsRecords && uninstallPass.uninstallOwnLog.isEmpty())
        keepRecordsForRerun(ui);
    if (uninstallPass.passKeepsRecords) return true;
    // The registration goes first: a run cut short from here on must not
    // leave a registered product without its action log.
    unregisterBeforeOwnFileRemoval(ui);
    char installedLog[PathSize];
    if (!uninstallPass.uninstallOwnLog.isEmpty()) {
        boundedStrCopy(installedLog, uninstallPass.uninstallOwnLog.c_str(), PathSize);
    } else if (getInstallLogFile(installedLog, PathSize) != 0) {
        installedLog[0] = 0;
    }
    const RefStringArray& folders = uninstallPass.parsedActionLog.list(RecordDir);
    const FileActionCalls& calls = fileActionCalls();
    // An uninstallation (not a revert's pass, whose caller puts them back)
    // gives the files that lay where the records are back to their owner.
    const bool givesKeptBack = uninstallPass.uninstallOwnLog.isEmpty();
    RefStringArray owned;
    owned.append(RefString(installedLog));
    // A backup that still holds files it could not put back stays.
    if (uninstallPass.unrestoredEntries == 0) owned.append(RefString(backupPath));
    // The earlier runs' files are the kept copies that a later installation
    // named, not the script's: they go wherever they lie, their records
    // undone.
    const int32_t scriptNamed = owned.count;
    for (int32_t i = 0; i < uninstallPass.earlierRunFiles.count; ++i) owned.append(uninstallPass.earlierRunFiles[i]);
    // Where a file of the user's lay, the records that took its place (as
    // the KEPT record names the place, whatever the variables say now).
    const RefStringArray& kept = uninstallPass.parsedActionLog.list(RecordKept);
    for (int32_t i = 0; givesKeptBack && i < kept.count; ++i) {
        RefStringArray fields;
        if (ActionLog::recordFields(kept[i].textOrEmpty(), fields) >= 2 &&
            !keptFileOf(fields[0].textOrEmpty()).isEmpty())
            owned.append(fields[0]);
    }
    for (int32_t k = 0; k < owned.count; ++k) {
        const char* own = owned[k].textOrEmpty();
        if (own[0] == 0) continue;
        RefString path = normalizedPath(own);
        // The script's records go with the product: from a folder that it
        // created, and from the folder of a file that it installed (a
        // folder that was there before, a drive's root); or from where a
        // file of the user's lay, which comes back there.
        bool inside = k >= scriptNamed || installedBeside(path.textOrEmpty());
        for (int32_t i = 0; i < folders.count && !inside; ++i)
            inside = liesInside(path.textOrEmpty(), topCreatedFolder(folders[i].textOrEmpty()));
        if (!inside || !calls.pathExists(path.c_str())) continue;
        bool deleted = calls.deleteFile(path.c_str()) == 0;
        if (ui != nullptr)
            ui->appendLogLine(concatToRefString(deleted ? "Delete " : "FAILED to delete ", path.c_str()).textOrEmpty(),
                              false);
    }
    return !givesKeptBack || putBackKeptFiles(ui);
}

bool Installer::installedBeside(const char* path)
{
    const RefString folder = getDirPart(path);
    if (folder.isEmpty()) return false;
    const RefStringArray& files = uninstallPass.parsedActionLog.list(RecordFile);
    for (int32_t i = 0; i < files.count; ++i) {
        RefStringArray fields;
        if (ActionLog::recordFields(files[i].textOrEmpty(), fields) < 2) continue;
        const RefString installed = getDirPart(fields[1].textOrEmpty());
        if (!installed.isEmpty() && compareNoCase(installed.c_str(), folder.c_str()) == 0) return true;
    }
    return false;
}

RefString Installer::keptFileOf(const char* path)
{
    const RefStringArray& records = uninstallPass.parsedActionLog.list(RecordKept);
    for (int32_t i = records.count - 1; i >= 0; --i) {
        RefStringArray fields;
        if (ActionLog::recordFields(records[i].textOrEmpty(), fields) < 2) continue;
        const RefString at = normalizedPath(fields[0].textOrEmpty());
        if (compareNoCase(at.textOrEmpty(), normalizedPath(path).textOrEmpty()) != 0) continue;
        if (fileActionCalls().pathExists(fields[1].textOrEmpty())) return fields[1];
    }
    return RefString();
}

bool Installer::putBackKeptFiles(InstallerUI* ui)
{
    bool whole = true;
    const FileActionCalls& calls = fileActionCalls();
    const RefStringArray& records = uninstallPass.parsedActionLog.list(RecordKept);
    for (int32_t i = records.count - 1; i >= 0; --i) {
        RefStringArray fields;
        if (ActionLog::recordFields(records[i].textOrEmpty(), fields) < 2) continue;
        const char* path = fields[0].textOrEmpty();
        const char* kept = fields[1].textOrEmpty();
        // Never moved, or back already.
        if (kept[0] == 0 || !calls.pathExists(kept)) continue;
        const bool back = !calls.pathExists(path) && calls.moveFile != nullptr && calls.moveFile(kept, path) == 0;
        char line[2 * PathSize + 32];
        formatBounded(line, sizeof line, back ? "Put back %s" : "FAILED to put back %s (it is kept as %s)", path, kept);
        logLine(log, "Uninstall: %s", line);
        if (ui != nullptr) ui->appendLogLine(line, false);
        if (!back && errorList != nullptr) errorList->add(line);
        whole = whole && back;
    }
    return whole;
}

int32_t Installer::undoActionRecords(InstallerUI* ui, bool upperHalf, bool restored, int32_t* done, int32_t total,
                                     bool* errorSeen, UndoPhase phase)
{
    // The families in the order of their undo, each with the words that
    // name a failure its undo does not name itself (null: it does).
    struct UndoFamily {
        ActionLogRecord kind;
        UndoResult (Installer::*undo)(const UndoStep& step, InstallerUI* ui);
        const char* failure;
    };
    static const UndoFamily families[] = {
        {RecordRegVal, &Installer::undoRegistryValueStep, "FAILED to undo the registry value record"},
        {RecordRegKey, &Installer::undoRegistryKeyStep, "FAILED to undo the registry key record"},
        {RecordFirewall, &Installer::undoFirewallStep, nullptr},
        {RecordShortcut, &Installer::undoShortcutStep, nullptr},
        {RecordModifyFile, &Installer::undoModifyFileStep, nullptr},
        {RecordIni, &Installer::undoIniStep, nullptr},
        {RecordEnv, &Installer::undoEnvironmentStep, nullptr},
        {RecordFile, &Installer::undoFileStep, nullptr},
        {RecordDir, &Installer::undoDirectoryStep, nullptr},
    };
    for (const UndoFamily& family : families) {
        const ActionLogRecord kind = family.kind;
        if ((kind == RecordDir) != (phase == UndoDirectoriesOnly) && phase != UndoEverything) continue;
        if (kind == RecordDir) {
            restoreUnrestoredEntries(ui);
            // Files that the backup still owes keep the records too: a rerun
            // can put them back once what held them is gone.
            if (!removeOwnLogFiles(ui, uninstallPass.restoredBackup.textOrEmpty(),
                                   *errorSeen || uninstallPass.unrestoredEntries > 0))
                *errorSeen = true;
            // The folders hold what a new run needs.
            if (uninstallPass.passKeepsRecords) continue;
            // The wildcards' files go before the folders that hold them.
            if (uninstallPass.wildcardsPending) runUninstallWildcards(ui, done);
        }
        const RefStringArray& records = uninstallPass.parsedActionLog.list(kind);
        // Which FILE records wait for the registration's removal, known once
        // for the family: nothing of its undo removes the registration.
        RefString rerun[RerunFileCount];
        const bool rerunHeld = kind == RecordFile && rerunFiles(rerun);
        // The shared-file counts of the files are read ahead of their undo
        // (a run without paths does nothing).
        const SharedFileCounts::ReleaseRun counts(
            kind == RecordFile ? fileReleaseOrder(records, rerunHeld ? &rerun : nullptr) : RefStringArray());
        for (int32_t i = records.count - 1; i >= 0; --i) {
            const char* line = records[i].textOrEmpty();
            const UndoStep step{
                records, i, line, ActionLog::recordRest(line), restored, *done, rerunHeld ? &rerun : nullptr};
            // Every failure of the pass is recorded here.
            if ((this->*family.undo)(step, ui) == UndoFailed) {
                if (family.failure != nullptr) reportUndoFailure(ui, family.failure, step.rest);
                *errorSeen = true;
            }
            ++*done;
            if (ui != nullptr && total > 0) {
                int32_t percent = static_cast<int32_t>((static_cast<int64_t>(*done) * 100 + total - 1) / total);
                if (percent > 100) percent = 100;
                ui->setProgress(upperHalf ? 50 + (percent + 1) / 2 : percent);
            }
        }
    }
    return 0;
}

void Installer::runUninstallWildcards(InstallerUI* ui, int32_t* shown)
{
    uninstallPass.wildcardsPending = false;
    int32_t element = script.FindNext("UninstallWildcards", -1);
    if (element < 0) return;
    // A mask may name the action log or the backup file.
    unregisterBeforeOwnFileRemoval(ui);
    IntArray children;
    script.GetChildren(element, &children);
    const FileActionCalls& calls = fileActionCalls();
    for (int32_t i = 0; i < children.count; ++i) {
        int32_t child = children[i];
        const char* mask = script.GetNode(child)->text;
        if (mask == nullptr || mask[0] == 0) continue;
        if (!conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
        const char* dest = script.GetAttribute(child, "Dest");
        char folder[PathSize];
        // Strictly: an unknown variable must not leave a relative text that
        // the deletion would take from the current folder.
        if (dest == nullptr || variables.expand(dest, folder, PathSize, true) <= 0) {
            char line[PathSize];
            formatBounded(line, PathSize, "WARNING: Refusing to delete \"%s\": the folder \"%s\" cannot be expanded",
                          mask, dest != nullptr ? dest : "");
            logLine(log, "%s", line);
            if (ui != nullptr) ui->appendLogLine(line, false);
            continue;
        }
        RefString target;
        if (!removalAllowed("the files in", folder, ui, &target)) continue;
        bool deleteDirs = switchIsOn(variables, script.GetAttribute(child, "DeleteDirs"));
        uninstallCalls().deleteMatching(target.c_str(), mask, deleteDirs);
        if (switchIsOn(variables, script.GetAttribute(child, "DeleteParentDirs"))) {
            RefString existing = target;
            while (!existing.isEmpty() && !calls.isDirectory(existing.c_str())) existing = getDirPart(existing.c_str());
            RefString checked;
            if (!existing.isEmpty() && isSafeRemovalTarget(existing.c_str(), false, &checked, nullptr))
                removeEmptyCreatedFolders(checked);
        }
        if (ui != nullptr) {
            char line[PathSize * 2];
            formatBounded(line, sizeof(line), "Delete: %s/%s", folder, mask);
            ui->appendLogLine(line, *shown % FlushEvery == FlushEvery - 1);
        }
        ++*shown;
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
}

void Installer::restoreUnrestoredEntries(InstallerUI* ui)
{
    if (uninstallPass.unrestoredEntries <= 0 || uninstallPass.restoredBackup.isEmpty()) return;
    logLine(log, "Uninstall: Restoring the %d files that %s could not put back before", uninstallPass.unrestoredEntries,
            uninstallPass.restoredBackup.c_str());
    restoreBackupFile(uninstallPass.restoredBackup.c_str(), uninstallPass.parsedActionLog, ui, log,
                      uninstallPass.restoreEveryEntry, &uninstallPass.unrestoredEntries);
}

void Installer::setWaitingParentImage(const char* path)
{
    uninstallPass.waitingParentImage = normalizedPath(path);
    if (!uninstallPass.waitingParentImage.isEmpty())
        logLine(log, "Uninstall: %s waits for this run; it is deleted once it has ended",
                uninstallPass.waitingParentImage.c_str());
}

bool Installer::deferredImage(const char* path) const
{
    return !uninstallPass.waitingParentImage.isEmpty() &&
        compareNoCase(normalizedPath(path).textOrEmpty(), uninstallPass.waitingParentImage.c_str()) == 0;
}

bool Installer::holdsDeferredImage(const char* folder) const
{
    return !uninstallPass.waitingParentImage.isEmpty() &&
        liesInside(uninstallPass.waitingParentImage.c_str(), normalizedPath(folder)) &&
        uninstallPass.deferredFiles.count > 0;
}

bool Installer::removeDeferred(InstallerUI* ui)
{
    const FileActionCalls& calls = fileActionCalls();
    bool complete = true;
    auto report = [&](const char* prefix, const char* path, bool failed) {
        const RefString line = concatToRefString(prefix, path);
        logLine(log, "Uninstall: %s", line.textOrEmpty());
        if (ui != nullptr) ui->appendLogLine(line.textOrEmpty(), true);
        if (failed && errorList != nullptr) errorList->add(line.textOrEmpty());
        complete = complete && !failed;
    };
    for (int32_t i = 0; i < uninstallPass.deferredFiles.count; ++i) {
        const char* path = uninstallPass.deferredFiles[i].textOrEmpty();
        const bool deleted = calls.deleteFile(path) == 0 || !calls.pathExists(path);
        report(deleted ? "Delete " : "FAILED to delete ", path, !deleted);
    }
    // Deepest first, as the pass met them.
    for (int32_t i = 0; i < uninstallPass.deferredFolders.count; ++i) {
        const char* path = uninstallPass.deferredFolders[i].textOrEmpty();
        if (calls.isDirectory(path)) calls.removeEmptyDirectories(path);
        const bool removed = !calls.pathExists(path);
        report(removed ? "Remove " : "FAILED to remove ", path, !removed);
    }
    uninstallPass.deferredFiles.resize(0);
    uninstallPass.deferredFolders.resize(0);
    return complete;
}

void Installer::removeEmptyCreatedFolders(const RefString& deepest)
{
    RefStringArray created;
    const RefStringArray& records = uninstallPass.parsedActionLog.list(RecordDir);
    for (int32_t i = 0; i < records.count; ++i) appendCreatedFolders(records[i].textOrEmpty(), created);
    // Upwards while the folder is one the installation created and empty.
    for (RefString folder = normalizedPath(deepest.textOrEmpty()); !folder.isEmpty();
         folder = getDirPart(folder.c_str())) {
        bool ours = false;
        for (int32_t i = 0; i < created.count && !ours; ++i)
            ours = compareNoCase(created[i].textOrEmpty(), folder.c_str()) == 0;
        if (!ours || uninstallCalls().removeDirectory(folder.c_str()) != 0) return;
        logLine(log, "Uninstall: Removed the empty folder %s", folder.c_str());
    }
}

int32_t Installer::uninstall(InstallerUI* ui, bool upperHalf)
{
    preUninstall(ui);
    const char* backupPath = !uninstallPass.uninstallBackup.isEmpty()
        ? uninstallPass.uninstallBackup.c_str()
        : uninstallPass.parsedActionLog.line2.textOrEmpty();
    // A revert of this run's own changes writes every saved file back
    // whatever it holds: one whose write failed and whose putting back at
    // once failed too (a full disk) holds neither content.
    bool restored = restoreBackupFile(backupPath, uninstallPass.parsedActionLog, ui, log, uninstallPass.revertingOwnRun,
                                      &uninstallPass.unrestoredEntries);
    if (!restored && uninstallPass.revertingOwnRun && onlyCutShort(backupPath)) {
        logLine(log, "Uninstall: The backup file %s was cut short; every file it holds is restored", backupPath);
        restored = true;
    }
    uninstallPass.restoredBackup = backupPath;
    uninstallPass.restoreEveryEntry = uninstallPass.revertingOwnRun;
    // A backup that was made but cannot be read leaves files of the user's
    // with the product's content: the pass is not whole.
    const bool backupLost = !restored && backupPath[0] != 0 &&
        (fileActionCalls().pathExists(backupPath) || holdsOverRecords(uninstallPass.parsedActionLog));
    if (backupLost) logLine(log, "ERROR: Uninstall: The backup file %s cannot be restored", backupPath);
    uninstallPass.passKeepsRecords = false;
    uninstallPass.wildcardsPending = true;

    int32_t total = actionRecordCount(uninstallPass.parsedActionLog);
    int32_t done = 0;
    // A backup lost fails the pass from the start: the registration, the
    // action log and the backup file stay for a new run.
    bool errorSeen = backupLost;
    if (uninstallPass.revertingOwnRun || uninstallPass.parsedActionLog.list(RecordEarlier).count == 0) {
        undoActionRecords(ui, upperHalf, restored, &done, total, &errorSeen);
    } else {
        undoActionRecords(ui, upperHalf, restored, &done, total, &errorSeen, UndoAllButDirectories);
        undoEarlierRuns(ui, upperHalf, &done, &total, &errorSeen);
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    // Run before the folders; here only when the pass had none to undo.
    if (uninstallPass.wildcardsPending && !uninstallPass.passKeepsRecords) runUninstallWildcards(ui, &done);
    uninstallPass.wildcardsPending = false;
    if (backupLost || uninstallPass.unrestoredEntries > 0) {
        char line[PathSize + 96];
        if (backupLost)
            formatBounded(line, sizeof(line), "FAILED to restore the backup file %s", backupPath);
        else
            formatBounded(line, sizeof(line), "FAILED to restore %d files from the backup file %s",
                          uninstallPass.unrestoredEntries, backupPath);
        logLine(log, "ERROR: Uninstall: %s", line);
        if (ui != nullptr) ui->appendLogLine(line, true);
        if (errorList != nullptr) errorList->add(line);
        errorSeen = true;
    }
    // The deletion of the uninstaller and its script, when held back.
    if (uninstallPass.heldFileFailed) errorSeen = true;
    uninstallPass.heldFileFailed = false;
    if (ui != nullptr) {
        ui->setProgress(100);
        ui->endProgress();
    }
    if (uninstallPass.parsedActionLog.list(RecordEnv).count > 0) {
        if (ui != nullptr) ui->setStatusText("Updating environment");
        broadcastEnvironmentChange();
    }
    if (ui != nullptr)
        ui->setStatusText(errorSeen ? "There were errors during the uninstall." : "The uninstall was successful.");
    if (errorSeen) setControlVariable(SlotUninstallError, "1");
    return errorSeen ? -1 : 0;
}

// ---- earlier installations ---------------------------------------------------------

namespace {

struct EarlierRun {
    ParsedActionLog log;
    RefString backup;
};

}  // namespace

void Installer::undoEarlierRuns(InstallerUI* ui, bool upperHalf, int32_t* done, int32_t* total, bool* errorSeen)
{
    std::unique_ptr<EarlierRun[]> runs(new EarlierRun[MaxEarlierRuns]);
    if (runs == nullptr) {
        logLine(log, "ERROR: Out of memory for the earlier installations of this product");
        *errorSeen = true;
        undoActionRecords(ui, upperHalf, false, done, *total, errorSeen, UndoDirectoriesOnly);
        return;
    }
    // Each log names the one before it; a name seen already ends the chain.
    int32_t count = 0;
    const ParsedActionLog* newer = &uninstallPass.parsedActionLog;
    uninstallPass.earlierRunFiles.resize(0);
    while (count < MaxEarlierRuns) {
        const RefStringArray& records = newer->list(RecordEarlier);
        if (records.count == 0) break;
        RefStringArray fields;
        if (ActionLog::recordFields(records[records.count - 1].textOrEmpty(), fields) < 1) break;
        const char* path = fields[0].textOrEmpty();
        bool seen = false;
        for (int32_t i = 0; i < uninstallPass.earlierRunFiles.count && !seen; ++i)
            seen = compareNoCase(uninstallPass.earlierRunFiles[i].textOrEmpty(), path) == 0;
        if (seen) break;
        ErrorChain error;
        if (!readActionLogFile(&error, path, &runs[count].log)->isEmpty()) {
            logLine(log, "WARNING: The action log of an earlier installation cannot be read: %s",
                    ErrorChain::toString(&error).textOrEmpty());
            break;
        }
        logLine(log, "Uninstalling the earlier installation of %s", path);
        runs[count].backup = fields.count > 1 ? fields[1] : RefString();
        uninstallPass.earlierRunFiles.append(fields[0]);
        if (!runs[count].backup.isEmpty()) uninstallPass.earlierRunFiles.append(runs[count].backup);
        *total += actionRecordCount(runs[count].log);
        newer = &runs[count].log;
        ++count;
    }
    // Newest first: each run's files come back from its own backup, then
    // its records are undone.
    ParsedActionLog newest;
    newest.takeFrom(uninstallPass.parsedActionLog);
    bool environment = newest.list(RecordEnv).count > 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t unrestored = 0;
        const char* backup = runs[i].backup.textOrEmpty();
        const bool restored = restoreBackupFile(backup, runs[i].log, ui, log, false, &unrestored);
        uninstallPass.parsedActionLog.takeFrom(runs[i].log);
        undoActionRecords(ui, upperHalf, restored, done, *total, errorSeen, UndoAllButDirectories);
        if (unrestored > 0) restoreBackupFile(backup, uninstallPass.parsedActionLog, ui, log, false, &unrestored);
        if (unrestored > 0 || (!restored && backup[0] != 0 && fileActionCalls().pathExists(backup))) {
            logLine(log, "ERROR: Uninstall: The backup file %s of an earlier installation cannot be restored", backup);
            *errorSeen = true;
        }
        environment = environment || uninstallPass.parsedActionLog.list(RecordEnv).count > 0;
        runs[i].log.takeFrom(uninstallPass.parsedActionLog);
    }
    // Then the folders of every run, the newest run's first: its DIR
    // records stand last in the one list the pass walks from its end.
    for (int32_t i = count - 1; i >= 0; --i) {
        const RefStringArray& folders = runs[i].log.list(RecordDir);
        for (int32_t k = 0; k < folders.count; ++k) uninstallPass.parsedActionLog.list(RecordDir).append(folders[k]);
    }
    const RefStringArray& own = newest.list(RecordDir);
    for (int32_t k = 0; k < own.count; ++k) uninstallPass.parsedActionLog.list(RecordDir).append(own[k]);
    // The records that tell where each run's action log and backup file
    // go, for the deletion of those before the folders.
    for (int32_t i = -1; i < count; ++i) {
        const ParsedActionLog& run = i < 0 ? newest : runs[i].log;
        for (ActionLogRecord kind : {RecordFile, RecordKept}) {
            const RefStringArray& records = run.list(kind);
            for (int32_t k = 0; k < records.count; ++k) uninstallPass.parsedActionLog.list(kind).append(records[k]);
        }
    }
    undoActionRecords(ui, upperHalf, false, done, *total, errorSeen, UndoDirectoriesOnly);
    uninstallPass.parsedActionLog.takeFrom(newest);
    uninstallPass.earlierRunFiles.resize(0);
    // The broadcast of the pass looks at the newest log only.
    if (environment && newest.list(RecordEnv).count == 0) broadcastEnvironmentChange();
}

// ---- an integrated uninstallation -------------------------------------------------

void Installer::initUninstallation(InstallerUI*, PConsole* sink)
{
    if (!uninstallPass.actionLogParsed && !uninstallPass.parsedActionLog.parsed)
        throw InstallerError("ERROR: Uninstallation action file is NOT opened!");
    logLine(sink, "Uninstall: Reading installation file");
    const char* path = uninstallPass.parsedActionLog.line1.textOrEmpty();
    int64_t size = 0;
    char* text = nullptr;
    ErrorChain error;
    if (!InstallerFileUtils::readFileBuf(&error, path, &size, &text)->isEmpty()) {
        throw InstallerError("ERROR: Unable to read installation file %s (error: %s)!", path,
                             ErrorChain::toString(&error).textOrEmpty());
    }
    struct Owned {
        char* text;
        ~Owned() { memFree(text); }
    } owned{text};
    if (size > LargestScript)
        throw InstallerError("ERROR: Installation file too big to be processed (size: %lld)!",
                             static_cast<long long>(size));
    logLine(sink, "Uninstall: Parsing installation file");
    script.Clear();
    if (!script.ParseText(&error, text, -1, 0)->isEmpty()) {
        throw InstallerError("ERROR: Error parsing installation file: %s", ErrorChain::toString(&error).textOrEmpty());
    }
    logLine(sink, "Uninstall: Getting product description");
    if (script.FindNext("ProductDesc", -1) < 0) throw InstallerError("ERROR: Unable to get product description");
    logLine(sink, "Uninstall: Getting file sets");
    if (parseFileSets() != 0) throw InstallerError("ERROR: Unable to get file sets");
    logLine(sink, "Uninstall: Initializing values from previous log");
    if (!initValuesFromLogFile(&error)->isEmpty()) {
        logLine(sink, "%s", ErrorChain::toString(&error).textOrEmpty());
        logLine(sink, "Uninstall: Initializing default values");
        if (initVariables() != 0) throw InstallerError("ERROR: Unable to initialize default values");
    }
}

// ---- uninstall overrides ------------------------------------------------------------

namespace {

// Whether the ";"-separated list names the application (without regard to case).
bool listNames(const char* list, const char* applicationName)
{
    RefStringArray names;
    splitByChar(list, ';', names, 0);
    for (int32_t i = 0; i < names.count; ++i) {
        if (compareNoCase(names[i].textOrEmpty(), applicationName) == 0) return true;
    }
    return false;
}

}  // namespace

void Installer::applyUninstallOverrides(Installer* uninstalled, const char* applicationName)
{
    if (uninstalled == nullptr) return;
    int32_t root = script.FindChild(-1, "QuerlGroupInstallation", -1);
    int32_t installation = root < 0 ? -1 : script.FindChild(root, "Installation", -1);
    if (installation < 0) return;
    forEachActionChild(
        script, variables, installation, "UninstallOverrides",
        [&](int32_t child) {
            const char* list = script.GetAttribute(child, "AppList");
            if (list != nullptr && applicationName != nullptr && !listNames(list, applicationName))
                return ActionChildStep::Next;
            const PXMLNode* node = script.GetNode(child);
            if (compareNoCase(node->tag, "Variable") != 0 || !hasText(node)) return ActionChildStep::Next;
            const char* from = script.GetAttribute(child, "From");
            if (from == nullptr) from = node->text;
            char value[PathSize];
            int32_t found = variables.getValue(from, value, PathSize);
            if (found == LookupNotFound) {
                logLine(log, "WARNING: Trying to override uninstall variable with nonexisting variable name %s", from);
            } else if (found == LookupAnswered) {
                logLine(log, "WARNING: Trying to override uninstall variable with a predefined one %s", from);
            } else {
                uninstalled->getVariableManager()->setValue(node->text, value);
            }
            return ActionChildStep::Next;
        },
        [](int32_t) {});
}

// ---- the special dialog Uninstall -----------------------------------------------------

int32_t Installer::uninstallPrevious(InstallerUI* ui)
{
    int32_t result;
    try {
        result = uninstallPreviousInstallations(ui);
    } catch (const GenericError& e) {
        logLine(log, "%s", e.what());
        if (ui != nullptr) ui->appendLogLine(e.what(), true);
        if (errorList != nullptr) errorList->add(e.what());
        result = 1;
    }
    if (result != 0) setControlVariable(SlotUninstallError, "1");
    return result;
}

int32_t Installer::uninstallOwnRun(InstallerUI* ui, const RefString& ownLog, const RefString& backup,
                                   int32_t* unrestored)
{
    uninstallPass.uninstallBackup = backup;
    uninstallPass.uninstallOwnLog = ownLog;
    uninstallPass.revertingOwnRun = true;
    const int32_t result = uninstall(ui, false);
    uninstallPass.revertingOwnRun = false;
    uninstallPass.uninstallBackup.release();
    uninstallPass.uninstallOwnLog.release();
    *unrestored = uninstallPass.unrestoredEntries;
    return result;
}

int32_t Installer::undoInterruptedRecords(ParsedActionLog& interrupted, const RunJournal& journal, int32_t unrestored)
{
    // The front end shows the one line of recoverInterruptedRun; the
    // details go to the debug log.
    ParsedActionLog own;
    own.takeFrom(uninstallPass.parsedActionLog);
    uninstallPass.parsedActionLog.takeFrom(interrupted);
    const RefString ownLog = uninstallPass.uninstallOwnLog;
    const RefString ownBackup = uninstallPass.restoredBackup;
    uninstallPass.uninstallOwnLog = journal.tempLog;
    uninstallPass.restoredBackup = journal.tempBackup;
    // What a full disk kept out is written again once the files are undone.
    uninstallPass.unrestoredEntries = unrestored;
    uninstallPass.restoreEveryEntry = true;
    // Its failures are this revert's, not the new run's.
    FixedStringList* errors = errorList;
    errorList = nullptr;
    const int32_t total = actionRecordCount(uninstallPass.parsedActionLog);
    int32_t done = 0;
    bool errorSeen = false;
    // Every file it overwrote was saved before (or left alone when it could
    // not be): an OVER file is never deleted here.
    undoActionRecords(nullptr, false, true, &done, total, &errorSeen);
    if (uninstallPass.parsedActionLog.list(RecordEnv).count > 0) broadcastEnvironmentChange();
    if (errorSeen) logLine(log, "WARNING: Parts of the interrupted installation could not be reverted");
    const int32_t left = uninstallPass.unrestoredEntries;
    uninstallPass.unrestoredEntries = 0;
    uninstallPass.restoreEveryEntry = false;
    errorList = errors;
    uninstallPass.uninstallOwnLog = ownLog;
    uninstallPass.restoredBackup = ownBackup;
    uninstallPass.parsedActionLog.takeFrom(own);
    return left;
}
