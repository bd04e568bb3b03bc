// The revert of a failed installation (the uninstall pass over the log that
// this run wrote) and of the uninstallations this run made before it
// installed (their backup and dirs files), and the deletion of the revert
// files at the end of every run.
#include <cstring>

#include "engine/BackupFile.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/Uninstallation.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"

void Installer::setWrittenInstallation(const char* actionLogPath, const char* backupPath)
{
    revertData.writtenActionLog = actionLogPath;
    revertData.writtenBackup = backupPath;
}

int32_t Installer::revertInstallation(InstallerUI* ui)
{
    logLine(log, "Reverting installation!");
    revertData.failedInstallationReverted = true;
    const int32_t embeddedResult = revertFailedEmbeddedInstallations(ui);
    int32_t result = 1;
    // Only the log this run wrote: the file at the script's log path may
    // still be the previous installation's when this run never got as far
    // as moving its own log there.
    const char* path = revertData.writtenActionLog.textOrEmpty();
    if (path[0] != 0 && fileActionCalls().pathExists(path)) {
        ErrorChain error;
        // This run's records: what a write cut short (a full disk) leaves of
        // them is theirs; anything else means they cannot be trusted, and
        // they stay, with the run journal, as they are.
        if (!checkUninstallRecords(&error, path, revertData.writtenBackup.textOrEmpty(), true)->isEmpty()) {
            result = -1;
            logLine(log, "ERROR: Not reverting the installation: %s", error.head()->message);
            if (ui != nullptr) ui->appendLogLine(error.head()->message, true);
            if (errorList != nullptr) errorList->add(error.head()->message);
        } else if (!parseInstallationLog(&error, path)->isEmpty()) {
            result = error.code();
            logLine(log, "%s", ErrorChain::toString(&error).textOrEmpty());
        } else {
            logLine(log, "Uninstalling current installation (Revert)");
            // A revert cut short is finished by the next start.
            beginRevertJournal();
            // This run only: an earlier installation that it kept stays
            // installed, and its files go back in their place.
            int32_t unrestored = 0;
            result = uninstallOwnRun(ui, revertData.writtenActionLog, revertData.writtenBackup, &unrestored);
            char logPath[PathSize];
            char backupPath[PathSize];
            if (getInstallLogFile(logPath, PathSize) != 0) logPath[0] = 0;
            if (getInstallBackupFile(backupPath, PathSize) != 0) backupPath[0] = 0;
            // Files that its backup could not put back keep the records and
            // the journal: the next start tries them again. Otherwise this
            // run's records go, wherever they are, and the earlier
            // installation's come back.
            if (unrestored == 0) {
                deleteRunRecords();
                deleteKeptTemporaryRecords();
                putBackEarlierInstallation(logPath, backupPath);
                endRunJournal();
            }
        }
    }
    return result | embeddedResult | revertUninstallation(ui);
}

void Installer::keepTemporaryRecords(const char* tempLog, const char* tempBackup)
{
    revertData.keptTemporaryLog = tempLog;
    revertData.keptTemporaryBackup = tempBackup;
}

void Installer::recordIntegratedUninstall(const IntegratedUninstallRecord& record, BackedUpFileArray& saved)
{
    revertData.integratedUninstalls.append(record);
    for (int32_t i = 0; i < saved.count; ++i) revertData.backedUpFiles.append(saved[i]);
    saved.resize(0);
}

void Installer::deleteKeptTemporaryRecords()
{
    const FileActionCalls& calls = fileActionCalls();
    for (RefString* path : {&revertData.keptTemporaryLog, &revertData.keptTemporaryBackup}) {
        if (!path->isEmpty() && calls.pathExists(path->c_str())) calls.deleteFile(path->c_str());
        path->release();
    }
}

int32_t Installer::revertUninstallation(InstallerUI* ui)
{
    logLine(log, "Reverting uninstallation");
    if (getPreviousInstallationState() == PreviousNone && getLegacyCount() == 0 && getListedCount() == 0) return 0;
    if (revertData.integratedUninstalls.count == 0) return 0;
    logLine(log, "Unpacking backup of previous installation and legacy applications");
    int32_t result = 0;
    for (int32_t i = 0; i < revertData.integratedUninstalls.count; ++i) {
        if (!unpackApplicationBackup(ui, revertData.integratedUninstalls[i])) result = 1;
    }
    for (int32_t i = 0; i < revertData.backedUpFiles.count; ++i) {
        copyFile(revertData.backedUpFiles[i].second.textOrEmpty(), revertData.backedUpFiles[i].first.textOrEmpty());
    }
    return result;
}

bool Installer::unpackApplicationBackup(InstallerUI* ui, const IntegratedUninstallRecord& record)
{
    if (record.applicationName.isEmpty() || record.backupPath.isEmpty() || record.dirsPath.isEmpty()) return false;
    logLine(log, "Unpacking backup for application: \"%s\"", record.applicationName.c_str());
    RefStringArray folders;
    ErrorChain error;
    if (!BackupDirsFile::read(&error, record.dirsPath.c_str(), &folders)->isEmpty()) {
        logLine(log, "ERROR: Could not open backup dirs file (%s)!", record.dirsPath.c_str());
        return false;
    }
    const FileActionCalls& calls = fileActionCalls();
    for (int32_t i = 0; i < folders.count; ++i) {
        int32_t levels = 0;
        calls.createDirectories(folders[i].textOrEmpty(), &levels);
    }
    BackupFile backup;
    bool restored = backup.openForRead(record.backupPath.c_str()) == 0 && backup.restoreAll(log, ui) == 0;
    if (!restored) logLine(log, "ERROR: Unpacking backup file (%s)!", record.backupPath.c_str());
    backup.close();
    return restored;
}

int32_t Installer::deleteRevertData()
{
    clearPayload();
    releaseFileSets();
    for (int32_t i = 0; i < revertData.integratedUninstalls.count; ++i) {
        deleteTemporaryFile(revertData.integratedUninstalls[i].backupPath.textOrEmpty());
        deleteTemporaryFile(revertData.integratedUninstalls[i].dirsPath.textOrEmpty());
    }
    revertData.integratedUninstalls.resize(0);
    for (int32_t i = 0; i < revertData.backedUpFiles.count; ++i)
        deleteTemporaryFile(revertData.backedUpFiles[i].second.textOrEmpty());
    revertData.backedUpFiles.resize(0);
    // The journal goes once the files it names are gone.
    endCompletedRunJournal();
    return 0;
}
