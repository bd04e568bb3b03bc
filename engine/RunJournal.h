// The run journal: a small file that an installation writes before its
// first change and removes once its action log and backup file are in
// place. It names the process that runs the installation and the files that
// hold the record of its changes until then (the temporary action log and
// backup file), the places they are moved to, and where the action log and
// backup file of an earlier installation of the product that lay there are
// kept. A later run of the product's installer or uninstaller that finds a
// journal of a process that no longer runs reverts that installation from
// those files before it does anything else (Installer::recoverInterruptedRun).
//
// Location: one journal per product, "<product name>.journal" (characters a
// file name cannot hold replaced by "_") in the folder of the shared
// installs cleanup log, which every installer of the maker's products finds.
//
// Format: 8-bit text, lines ending with CR LF, fields separated by one TAB:
//   "Querl installer run journal"     the first line
//   "PROCESS" id started              the process (decimal id, creation time)
//   "TEMPLOG" path / "TEMPBACKUP" path
//   "LOG" path / "BACKUP" path        where they go (absent: nowhere)
//   "KEPTLOG" path / "KEPTBACKUP" path  where the earlier installation's
//                                     files are kept (absent: there were none)
//   "REVERT" 1                        the run is reverting itself from
//                                     TEMPLOG and TEMPBACKUP (which may be
//                                     the files at LOG and BACKUP; absent
//                                     LOG and BACKUP: those are)
//   "TEMPFILE" path                   another temporary file of the run
//                                     (any number of them)
//   "TEMPONLY" 1                      the journal names temporary files
//                                     only (the run has made no records
//                                     yet, or they are complete: in place
//                                     and registered); the next start
//                                     deletes them and reverts nothing.
//                                     Its other lines are passed over;
//                                     earlier readers, which need TEMPLOG,
//                                     leave such a journal alone
// Readers pass over lines they do not know; the file is written whole
// through FileReplacement, so that it is never found half written.
//
// The Installer functions of interrupted runs and earlier installations
// (InterruptedRuns.cpp; the file itself in RunJournal.cpp): an installation
// writes this product's run journal before its first change and removes it
// once its action log and backup file are in place. An action log (and
// backup file) of an earlier installation found at the script's paths is
// kept beside them under a free name (the path + ".1", ".2", ...), named by
// an EARLIER record of the new log, so that the uninstallation undoes the
// newest run, then the earlier ones.
//
// Installer::recoverInterruptedRun: the start of a run: when this
// product's journal names a process that no longer runs, that installation
// is reverted before anything else: the files it moved into place go and
// the earlier installation's are put back, the files it overwrote are
// restored from its temporary backup file whatever they hold now, its
// records are undone, and its temporary files and the journal are deleted.
// Says "Reverting an interrupted installation of %s" (the product) in the
// debug log and on the front end; a journal of temporary files only
// (TEMPONLY) has them deleted and says "Deleting the temporary files of an
// interrupted run of %s". 1 when a run was reverted, 0 when there
// was none (or it still runs, or its journal cannot be read: logged).
//
// Installer::endCompletedRunJournal: the run's journal removed once the run
// is complete: its action log and backup file at their places and the
// product registered (or the run over, or it never made its records). A
// run whose records are not in place, or a revert that is not whole,
// keeps it for the next start; temporary files of the run that are still
// there (the saved copies of a removed installation) keep it reduced to
// them (TEMPONLY).
//
// Installer::runJournalPath: this product's journal: empty when there is
// no place for it.
//
// Installer::openRunJournal: the journal of the run's start (TEMPONLY:
// the temporary files made from here on, those of the removal of a
// previous installation too, are named in it before they are made);
// nothing when one is open (a failure is logged; the run goes on without
// one).
//
// Installer::beginRunJournal: decides where the files at the records'
// paths are kept and names the run's records in the journal (opened now
// when it is not yet); a failure is logged, and the run goes on without a
// journal.
//
// Installer::deleteTemporaryFile: deletes a temporary file of the run and,
// once it is gone, no longer names it in the journal.
//
// Installer::endRunJournal: deletes the journal of this run, and the folder
// it made for it when that is empty.
//
// Installer::journalRecordsPlaced: the journal of this run rewritten: the
// action log and backup file are at their places now (log, backup; either
// may be null: none), and the temporary ones it names are only files to
// delete.
//
// Installer::deleteRunRecords: deletes the action log and backup file this
// run wrote (at their places or still temporary) and the temporary files
// its journal names, but for the saved copies of an installation it removed
// (the revert of that removal still needs them; deleteRevertData takes them).
//
// Installer::journalTemporaryFile: names one more temporary file of this
// run in its journal (once).
//
// Installer::journalTemporaryFileGone: the temporary file is gone: no
// longer named (in the journal's next writing; a name left there names
// nothing).
//
// Installer::beginRevertJournal: the journal of this run marked as
// reverting itself from the files setWrittenInstallation named (written
// anew when the run had ended it).
//
// Installer::rewriteRunJournal: the journal rewritten from currentJournal;
// false (logged) on failure.
//
// Installer::keepEarlierInstallation: moves the earlier installation's
// backup file and action log to their kept names; false (logged) when one
// could not be moved.
//
// Installer::putBackEarlierInstallation: the earlier installation's files
// back at the script's paths, in place of this run's: after a revert of
// this run.
//
// Installer::revertInterruptedRun: the undo of an interrupted run from its
// journal: false when files it saved could not be restored, so that its
// records stay for the next start.
//
// Installer::revertInterruptedJournal: revertInterruptedRun with the
// journal at path open as this run's meanwhile, so that the revert's own
// temporary files are named in it.
// The undo of the interrupted run's records is the uninstall pass's
// (Installer::undoInterruptedRecords, Uninstallation.h).
//
// Installer::getKeptEarlierLog, getKeptEarlierBackup: where this run keeps
// the files that lay at its action log's and backup file's paths (empty:
// nowhere): an earlier installation's, or files that are not this
// product's.
//
// Installer::isOwnEarlierLog: whether the file at path is an action log of
// an earlier run of this product: the one its registration names, or one
// that begins as this installation's own does (the script copy, the backup
// file, the variable count). A file there that is not, and a file at the
// backup file's path beside it that is not a backup file (or beside no
// earlier log), is the user's: kept under a name of its own (path.user,
// path.user2, ...), named by a KEPT record of the new log, and put back at
// the uninstallation and the revert; never overwritten.
//
// Installer::earlierRunLog, earlierRunBackup: the kept files that are an
// earlier installation's (the EARLIER record's fields); empty: none.
//
// Installer::writeKeptFileRecords: the KEPT records of the kept files that
// are not this product's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ProcessIdentity.h"
#include "foundation/ErrorChain.h"
#include "foundation/FileReplace.h"
#include "foundation/RefString.h"

class Installer;

struct RunJournal {
    ProcessIdentity owner;
    RefString tempLog;
    RefString tempBackup;
    RefString finalLog;
    RefString finalBackup;
    RefString keptLog;
    RefString keptBackup;
    bool revert = false;
    std::vector<RefString> tempFiles;
    bool tempOnly = false;
};

namespace RunJournalFile {

inline constexpr char Header[] = "Querl installer run journal";
inline constexpr char Suffix[] = ".journal";
// The longest journal a reader takes.
constexpr int32_t MaxSize = 65536;

// The codes of the journal's failures (method "RunJournal").
enum RunJournalCode : int32_t {
    JournalNoPath = -1,       // no journal folder, or no product name
    JournalWriteFailed = -2,  // the journal could not be written
    JournalDamaged = -3,      // not a journal: no header, no process, no temporary log (nor TEMPONLY), or too large
    JournalReadFailed = -4    // the file could not be read
};

// The messages of the failures.
inline constexpr char NoPathMessage[] = "No place for the run journal of %s";
inline constexpr char WriteFailedMessage[] = "Could not write the run journal %s: %s";
inline constexpr char DamagedMessage[] = "The run journal %s is damaged";
inline constexpr char ReadFailedMessage[] = "Could not read the run journal %s";

// The journal's path for the product: folder (ending without a separator
// or with one) + the product's name made safe for a file name + Suffix.
// Empty when either is empty.
RefString pathFor(const char* folder, const char* productName);

// The journal's text.
RefString compose(const RunJournal& journal);
// Reads a journal's text (size bytes). A line holding a NUL byte or a CR
// before its end, or longer than 4096 characters, is damaged and passed
// over whole (a damaged first line: no journal). Failure:
// JournalDamaged; out then holds what was read.
ErrorChain* parse(ErrorChain* error, const char* text, size_t size, RunJournal* out);

// Writes the journal at path, replacing one that is there; the folder is
// created when it is missing (*createdLevels, when given: the number of
// folders made, the deepest being the journal's own). Failure:
// JournalWriteFailed.
ErrorChain* write(ErrorChain* error, const char* path, const RunJournal& journal, int32_t* createdLevels = nullptr);
// Reads the journal at path. Failures: JournalReadFailed, JournalDamaged.
ErrorChain* read(ErrorChain* error, const char* path, RunJournal* out);

}  // namespace RunJournalFile

// While the journal is open, the temporary files of every file replacement
// (an INI or text-file rewrite, a restore from the backup, the records'
// copies) are named in it before they are made.
struct JournalWatch final : TemporaryFileWatch {
    Installer* owner = nullptr;              // set: the process's watch
    TemporaryFileWatch* replaced = nullptr;  // the one it took the place of
    ~JournalWatch() override { stop(); }
    void start(Installer* installer);
    void stop();
    void naming(const char* tempPath) override;
    void made(const char* tempPath) override;
    void gone(const char* tempPath) override;
};

// The journal of an installer's run.
struct RunJournalState {
    RefString currentRunJournal;                 // the journal this run wrote; empty: none
    std::shared_ptr<RunJournal> currentJournal;  // what it holds
    JournalWatch journalWatch;                   // set while currentJournal is
    int32_t journalFolderLevels = 0;             // the folders written for it
    bool recordsPlaced = false;                  // the action log and backup file of this run are at their places
    RefString keptEarlierLog;                    // where this run keeps the file at its action log's path
    RefString keptEarlierBackup;                 // ... and the file at its backup file's path
    bool keptLogIsUsers = false;                 // the kept log is not this product's (the user's file)
    bool keptBackupIsUsers = false;              // ... the kept backup likewise
};
