// The uninstallation: the uninstall pass over a parsed action log
// (Uninstallation.cpp; each family's undo beside its do in actions/), the
// state an installer keeps for it, and the contract of the Installer
// functions that run it.
//
// Every path that the uninstall pass and the cleanup run delete (FILE and
// DIR records and entries, wildcard folders) goes through
// isSafeRemovalTarget first: a path that is empty, a root, a protected
// system folder (or above one), one that breaks the path rule that the
// installation keeps too (pathRuleBreach: relative, a device path, a
// component ending in a dot or a blank) or one that still holds a "[NAME]"
// reference is refused with the warning "WARNING: Refusing to remove %s
// \"%s\": %s" and left alone. Well-known system environment variables
// (isSystemEnvironmentVariable) are never removed by a cleanup ENV entry,
// and an ENV undo record empties one only when it is the CREATE record of a
// variable that the installation made.
//
// Installer::uninstall: the uninstall pass over the parsed action log:
// PreUninstall once, the backup restored, the records undone newest first
// (REGVAL, REGKEY, FIREWALL, SHORTCUT, MODIFYFILE, INI, ENV, FILE, DIR), the
// script's UninstallWildcards, the environment broadcast when ENV records
// were undone; the product's own action log and backup file are deleted
// when they lie in a folder that it created (removeOwnLogFiles).
// When the log names an earlier installation (EARLIER), that one's
// records are undone after these, from its own backup file, and so on
// down the chain; the folders of every run go last, the newest run's
// first (undoEarlierRuns).
// upperHalf: the progress runs from 50 to 100. 0, or -1 when the undo
// of a record failed or was refused (UndoFailed), or the backup file
// could not be restored (then the UninstallError variable is set to
// "1").
//
// Installer::preUninstall: the dialog step PreUninstall: runs the
// "PreUninstall" section once per installer (here or at the start of the
// pass). 0.
//
// Installer::removeCreatedDirectory (actions/FileRecords.cpp): removes the
// levels of a created folder, deepest first ("Dir: %s (%s)" to the
// console; "Remove " or "FAILED to remove " to the front end and the error
// list). 0, or 1 when a level is still there (or refused).
//
// Installer::waitForRunningExecutable (actions/FileRecords.cpp): stops the
// program that holds an executable at path (only a path holding ".exe",
// without regard to case; only the program in that file's own folder, so
// that a same-named program elsewhere is never touched), waits up to limit
// milliseconds in steps of 50 ms (a limit below 1000: a twentieth of it),
// and deletes the file: true when it was deleted.
//
// Installer::initUninstallation: prepares this installer (in uninstall
// mode, its action log parsed) for an integrated uninstallation: reads and
// parses the script named on line 1 of the log (parse flags 0), checks the
// product description, reads the file sets and sets the variables from the
// log, else from the script's definitions. Throws InstallerError; log lines
// go to sink.
//
// Installer::applyUninstallOverrides: copies variables of this installer
// into the installer of a product being uninstalled, as this script's
// Installation/UninstallOverrides say: each Variable child (whose Condition
// holds and whose AppList, when given, names the application without
// regard to case) sets the variable named by its text to the value of this
// installer's variable named by From (the same name when absent). A source
// that does not exist, or that is predefined, an environment variable or a
// test, is passed over with a warning.
//
// Installer::uninstallPrevious: the special dialog Uninstall:
// uninstallPreviousInstallations. A non-zero result, or a thrown
// GenericError (logged, shown and added to the error list; result 1), sets
// the UninstallError variable to "1".
//
// Installer::setUnregisterBeforeOwnFiles: the uninstallation of a flow that
// goes on to UnregisterApplication: the pass removes the product's
// registration itself once every record but the folders is undone, before
// anything deletes the action log or the backup file (removeOwnLogFiles,
// UninstallWildcards), the registered uninstaller and its installed script,
// so that a run cut short before then leaves the registration with all
// that it needs, and the uninstaller can run again. The step then only
// reports the outcome (unregisteredByPass).
//
// Installer::unregisteredByPass: the pass's removal of the registration:
// not made, made, or failed. Kept: the pass failed before the folders and
// left the registration with everything a new run needs
// (keepRecordsForRerun). (PassUnregistration: InstallExchangeInfo.h.)
//
// Installer::KeptForRerunText: the line an uninstallation that failed
// before its folders shows.
//
// Installer::setWaitingParentImage: the child uninstaller whose parent
// waits for its outcome: the parent's program image (the registered
// uninstaller, as a rule) cannot be deleted while the parent runs. The pass
// leaves that file, and the folders that hold it, to removeDeferred, which
// the child calls once the parent has ended.
//
// Installer::removeDeferred: deletes the files left for later and then the
// folders left for later that are empty; each failure is logged and named
// on the front end. True when everything went.
//
// The pass's own steps (protected):
//
// Installer::runPreUninstallSection, undoFirewallRecord: the pass's calls
// of the script actions, overridable by tests: the "PreUninstall" section
// (runFiles) and one FIREWALL record's undo (undoFirewallActions).
//
// Installer::UndoPhase: which records undoActionRecords undoes: all, all
// but the DIR records (an earlier run's folders go after every later run's
// records), or the DIR records alone.
//
// Installer::undoEarlierRuns: the earlier runs that the log's EARLIER
// records name, newest first, undone after the records of the parsed log,
// their folders last.
//
// Installer::UndoStep: one record as the pass hands it to its family's
// undo: the family's records in file order and the record's place among
// them, the line and its text after the keyword, whether the backup file
// was restored, and how many records the pass has undone so far (the front
// end's flushes).
//
// Installer::UndoResult: what the undo of one record came to. Undone also
// stands for a record that names nothing to undo, a change that is gone
// already, a value that was changed since this installation wrote it, and
// an undo refused by design (each of them logged); UndoFailed fails the
// pass.
//
// Installer::undoRegistryValueStep, undoRegistryKeyStep, undoFirewallStep,
// undoShortcutStep, undoModifyFileStep, undoIniStep, undoEnvironmentStep,
// undoFileStep, undoDirectoryStep: the undo of one record of each family,
// beside its do in the family's file. The pass records each failure
// (undoActionRecords), and names those that the family's undo does not
// name itself.
//
// Installer::undoEnvironmentRecord: the undo of an ENV record (the text
// after its keyword), also of one that no record names; an undo that would
// empty a system variable is refused with a warning.
//
// Installer::reportUndoFailure: names a record that the pass could not undo
// (log, front end, error list): what, then the record's fields.
//
// Installer::undoUnfinishedNewFile: the undo of a NEW record that no CREATE
// or OVER record followed.
//
// Installer::removeOwnLogFiles: before the DIR records: deletes the
// product's own action log and the backup file just restored when they lie
// inside a folder that a DIR record created, so that the folder can go, or
// in the folder of a file that a FILE record names (the product's folder,
// also when it was there before or is a drive's root), or where a KEPT
// record's file of the user's lay; elsewhere they stay. Then, in an
// uninstallation (not the pass of a revert, whose caller puts them back),
// the files of the KEPT records go back to their paths
// (putBackKeptFiles): false when one could not be. After a failure (failedSoFar, and not a revert's own
// pass) they stay, with everything else a new run needs:
// keepRecordsForRerun.
//
// Installer::installedBeside: a FILE record of the parsed log names a file
// in the path's folder.
//
// Installer::keptFileOf: the kept file that a KEPT record names for the
// path, when it is there (the user's file that lay at the path); empty
// otherwise.
//
// Installer::putBackKeptFiles: each KEPT record's kept file moved back to
// its path, once nothing lies there ("Put back <path>"; "FAILED to put back
// <path> (it is kept as <kept>)", in the error list too, when something
// still lies there or the move fails); false after such a failure.
//
// Installer::keepRecordsForRerun: the pass failed before its folders: the
// registration, the action log, the backup file, the uninstaller and its
// script stay, and the folders, the wildcards and the unregistration are
// left out; says so (KeptForRerunText).
//
// Installer::removeEmptyCreatedFolders: DeleteParentDirs: from the folder
// upwards, each folder that a DIR record of the pass created, while it is
// empty.
//
// Installer::deferredImage, holdsDeferredImage: a path that the pass leaves
// to removeDeferred: the waiting parent's image, or a folder that holds it.
//
// Installer::unregisterBeforeOwnFileRemoval: once per pass when
// setUnregisterBeforeOwnFiles asked for it: the pause point Unregistering,
// the product's registration removed, then the files held back by
// holdsRerunRecord deleted.
//
// Installer::holdsRerunRecord: while the registration stays, a CREATE
// record of a file that a new run of the uninstaller needs (the program of
// the script's UninstallCmd, the installed script named on line 1 of the
// log) is kept for then: true when the record was taken.
//
// Installer::restoreUnrestoredEntries: the pass's restoredBackup restored
// again when entries of it were left.
//
// Installer::uninstallOwnRun: the pass over this run's own records (the
// revert's): restores from backup instead of the log's line 2, may delete
// ownLog instead of the script's log path, and follows no EARLIER record.
// The pass's result; *unrestored receives the entries of the backup that
// could not be written back.
//
// Installer::undoInterruptedRecords: the records of an interrupted run
// (the pass of revertInterruptedRun, RunJournal.h), undone from its
// journal's temporary log and backup with unrestored entries of that
// backup left: those still left after. Its failures go to the debug log,
// not to this run's error list; the parsed action log of this installer is
// as it was afterwards.
//
// Installer::getInstalledScriptPath: the parsed action log's line 1.
//
// checkUninstallRecords (InstallationLog.cpp): the check of the records an
// uninstallation, a revert or the removal of a previous installation
// undoes, made before it changes anything: the action log at logPath
// (checkActionLog) and the backup file at backupPath, or, when null, the
// one that the log's line 2 names (none when that line is empty):
// BackupFile::check. cutAccepted as for both. Without cutAccepted (an
// uninstallation, which undoes the earlier installations too) also the
// chain of earlier installations that it follows, as it follows it (each
// log's last EARLIER record, up to MaxEarlierRuns, a name seen already
// ending it): each earlier action log and each earlier backup file that is
// there (one that is gone is passed over, as the uninstallation passes it
// over). Failures: those of the two checks; the action log's CheckMissing
// and CheckUnreadable when it cannot be opened.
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
    RefString actionLogFile;        // the action log that init read (uninstall mode)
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

// The longest chain of earlier installations an uninstallation follows.
inline constexpr int32_t MaxEarlierRuns = 64;

ErrorChain* checkUninstallRecords(ErrorChain* error, const char* logPath, const char* backupPath, bool cutAccepted);
