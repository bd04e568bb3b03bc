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
// Readers pass over lines they do not know; the file is written whole
// through FileReplacement, so that it is never found half written.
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
    JournalDamaged = -3,      // not a journal: no header, no process, no temporary log, or too large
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
    RefString keptEarlierLog;                    // where this run keeps the earlier action log
    RefString keptEarlierBackup;                 // ... and the earlier backup file
};
