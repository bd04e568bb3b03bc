// The installs cleanup log as a file: reading it into a CleanupLog,
// writing it back, sorting, merging and removing entries. The file is
// shared by every installation of the maker's products, so it is never
// truncated in place: a write goes to a temporary file in the same folder
// that replaces the old one only when complete.
//
// Format: 8-bit text, one entry a line, each line ended by LF: "FILE", TAB,
// a file path; "DIR", TAB, a folder path; "ENV", TAB, a variable name; any
// other non-empty line is kept word for word. Written in that order (FILE,
// DIR, ENV, then the other lines), each group sorted.
//
// The contract of the Installer functions that update the file and act on
// it (actions/CleanupActions.cpp) is here too; what a cleanup run may
// delete follows the removal rule in Uninstallation.h (isSafeRemovalTarget,
// isSystemEnvironmentVariable).
//
// Installer::updateCleanupLog: the cleanup-log update at the end of an
// installation: the setting UpdateCleanupLog (a false condition: nothing),
// the log's own folder as a DIR entry, the script's Installation/Cleanup
// Add children, the existing file merged in, the Remove children taken
// out, and the file written back atomically. When the file exists but
// cannot be read it is left as it is ("ERROR: Could not read existing
// installation cleanup log (%s)"), so that no other product's entries are
// lost. 0 (failures are only logged), or -1 when the log was not written.
//
// Installer::runCleanupActions: the special dialog InstallationCleanup:
// removes what the cleanup log lists ("Delete ", "FAILED to delete ",
// "Missing ", "Removed directory ", "FAILED to remove ", "Missing
// directory ", "Unknown action ") and rewrites it with what is left, or
// deletes it when nothing is ("FAILED to remove cleanup log "). Refused
// entries are kept in the file. 0.
//
// Installer::listCleanupDetails: the dialog step CleanupDetails: the groups
// "Files:", "Directories:", "Environment variables:", "Unknown items
// (manual cleanup required):"; "ERROR: Could not read cleanup log" when it
// cannot be read.
//
// Installer::removalAllowed: isSafeRemovalTarget with a refusal reported to
// the log, the front end and the error list; normalised receives the path
// to act on.
#pragma once

#include <cstdint>

#include "foundation/CleanupLog.h"
#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"

namespace CleanupLogFile {

// The file's folder below the common program-files folder, and its name.
inline constexpr char FolderName[] = "QuerlGroup";
inline constexpr char FileName[] = "querl_installs_cleanup.log";
// The longest line a reader takes (its LF not counted).
constexpr int32_t MaxLineLength = 2603;

// The kind keywords, by CleanupLog::Kind (KindLine has none).
const char* keyword(int32_t kind) noexcept;

// The common program-files folder + "\\QuerlGroup\\querl_installs_cleanup.log";
// empty when the folder cannot be had (uninstallCalls().commonProgramFiles).
RefString getCleanupLogPath();

// Sorts every list in the signed byte order (sortRefStrings) and drops
// equal neighbours; nothing when the log is sorted already.
void sortUnique(CleanupLog& log) noexcept;
// Makes every list of log the sorted union of itself and the other's list
// (both are sorted first). False when memory ran out (log unchanged).
bool merge(CleanupLog& log, CleanupLog& other) noexcept;
// Removes the first entry of that kind (1-3) whose text is exactly the
// given one; false when there is none.
bool remove(CleanupLog& log, int32_t kind, const char* text) noexcept;

// The codes of read and write (method "CleanupLogFile::read" or
// "CleanupLogFile::write").
enum CleanupLogCode : int32_t {
    CleanupNoPath = -1,        // no path
    CleanupOpenFailed = -2,    // the file cannot be opened
    CleanupReadFailed = -3,    // a read error, a line too long or one holding a NUL byte
    CleanupNoMemory = -4,      // the lists cannot grow
    CleanupFolderFailed = -5,  // the folder cannot be created
    CleanupWriteFailed = -6    // the new file cannot be written or put in place
};

// Adds the file's entries to the lists already present, then sortUnique.
// Lines are trimmed; empty lines are passed over; a line beginning with
// FILE, DIR or ENV (tested in that order, as prefixes) gives the text after
// its first run of TABs to that list, and is dropped without a TAB or with
// nothing after it; any other line goes whole to the unrecognised lines.
// A file that cannot be read to its end adds nothing: the caller must then
// not write the file back, or it would lose what it could not read.
ErrorChain* read(ErrorChain* error, CleanupLog& log, const char* path);
// Sorts and writes the log to path through a FileReplacement, creating the
// folder (with its parents) when missing. On every failure the old file
// stays as it was.
ErrorChain* write(ErrorChain* error, CleanupLog& log, const char* path);

}  // namespace CleanupLogFile
