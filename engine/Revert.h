// The revert of a failed installation and of the uninstallations it made
// (Revert.cpp): what an installer keeps of this run's own records and of
// the products it uninstalled with a backup, and the contract of the
// Installer functions that undo them.
//
// Installer::setWrittenInstallation, getWrittenActionLog: the action log
// and the backup file that this run's installation wrote (the temporary
// files while it runs, the final ones once they are in place). The
// installation procedure sets them; the revert undoes only that log,
// restoring from that backup, never a log of another run that lies at the
// script's log path.
//
// Installer::revertInstallation: the special dialog RevertInstallation:
// "Reverting installation!", the revert of each failed embedded
// installation of this run, the uninstall pass over the log this run
// wrote, then revertUninstallation; the results ORed. Non-zero (1) when
// this run wrote no log.
//
// Installer::installationFailed: whether this run's installation failed
// (and -ignoreErrors did not count it as done): the product is then never
// registered in this run.
//
// Installer::failedInstallationUnreverted: whether that failed installation
// has not been reverted yet (no revertInstallation since): the flow reverts
// it before its final page, or before the program ends.
//
// Installer::revertUninstallation: the special dialog RevertUninstallation:
// unpacks the backup of every product this run uninstalled and copies the
// saved copies back. 0, or 1 when an unpack failed.
//
// Installer::unpackApplicationBackup: creates the folders of the record's
// dirs file and restores its backup file. True when the restore reached the
// end.
//
// Installer::deleteRevertData: releases the payload and the file sets,
// deletes the revert files (the backup and dirs files of every record, the
// saved copies) and forgets them. 0.
//
// Installer::keepTemporaryRecords, deleteKeptTemporaryRecords: the
// temporary action log and backup file of an installation whose records
// could not be put in place are kept for the revert, which deletes them
// once it has undone them.
//
// Installer::recordInstallationOutcome: whether this run's installation
// failed (not reverted yet). Installer::countEmbeddedFailure: a failed
// embedded installation fails this one.
// Installer::getWrittenBackup: the backup file setWrittenInstallation
// named.
//
// Installer::recordIntegratedUninstall: the revert data of a product that
// this run uninstalled with a backup, with the saved copies of its backup
// files (saved is emptied: the copies are this installer's now).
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
