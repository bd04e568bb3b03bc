// The revert of a failed installation and of the uninstallations it made
// (Revert.cpp): what an installer keeps of this run's own records and of
// the products it uninstalled with a backup, and the contract of the
// Installer functions that undo them.
#pragma once

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// The revert data of one product uninstalled with a backup in this run.
struct IntegratedUninstallRecord {
    RefString applicationName;
    RefString backupPath;
    RefString dirsPath;
};

struct RevertState {
    // The action log and the backup file that this run's installation
    // wrote (setWrittenInstallation).
    RefString writtenActionLog;
    RefString writtenBackup;
    bool failedInstallation = false;
    bool failedInstallationReverted = false;
    // The temporary action log and backup file of an installation whose
    // records could not be put in place (empty otherwise): the revert
    // deletes them once it has undone them.
    RefString keptTemporaryLog;
    RefString keptTemporaryBackup;
    GrowableArray<IntegratedUninstallRecord> integratedUninstalls{16};
    // The saved copies of backup files: (path of a backup file, path of its
    // temporary copy).
    BackedUpFileArray backedUpFiles;
};
