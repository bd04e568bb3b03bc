// The uninstallation: the uninstall pass over a parsed action log
// (Uninstallation.cpp; each family's undo beside its do in actions/), the
// state an installer keeps for it, and the contract of the Installer
// functions that run it.
#pragma once

#include <cstdint>

#include "engine/ActionLog.h"
#include "engine/InstallExchangeInfo.h"  // PassUnregistration
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// A folder that a DIR record created: the path and the levels to remove.
struct CreatedDirectory {
    RefString path;
    int32_t levels = 0;
};

// The action log an uninstallation reads and what its pass has done so far.
struct UninstallPassState {
    // The action log read by parseInstallationLog, and its lines 1 and 2.
    ParsedActionLog parsedActionLog;
    RefString installedScriptPath;  // the action log's first line
    RefString backupFilePath;       // the action log's second line
    bool actionLogParsed = false;

    bool uninstallStarted = false;
    bool unregisterBeforeOwnFiles = false;
    InstallExchangeInfo::PassUnregistration passUnregistration = InstallExchangeInfo::RegistrationNotRemoved;
    RefStringArray heldFileRecords;
    bool heldFileFailed = false;
    bool passKeepsRecords = false;  // keepRecordsForRerun ran in this pass
    bool wildcardsPending = false;  // the pass has not run UninstallWildcards yet
    RefString waitingParentImage;
    RefStringArray deferredFiles;
    RefStringArray deferredFolders;
    bool preUninstallDone = false;
    // The backup file the pass restores from instead of the log's line 2
    // (the revert's own backup); empty: line 2.
    RefString uninstallBackup;
    // The installed action log the pass may delete instead of the script's
    // log path (the revert's: the log this run wrote); empty: that path.
    RefString uninstallOwnLog;
    RefString restoredBackup;  // the backup file of the running pass
    // The entries of restoredBackup whose file could not be written (a full
    // disk): restored again once the pass has undone its FILE records,
    // before its folders; the pass fails while any is left.
    int32_t unrestoredEntries = 0;
    bool restoreEveryEntry = false;  // the restores of the pass write every entry back
    // The action logs and backup files of the earlier runs that an
    // uninstall pass undoes with the newest one; removeOwnLogFiles deletes
    // them as it deletes the newest run's own.
    RefStringArray earlierRunFiles;
    // Set while the revert undoes this run's own log: its EARLIER records
    // are not followed.
    bool revertingOwnRun = false;
};
