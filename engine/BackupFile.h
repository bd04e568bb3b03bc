// BackupFile: copies of files kept before the installer changes them, so
// that they can be put back later; BackupDirsFile: the directories of an
// uninstalled product, the companion of its backup file.
//
// Backup file format (little endian):
//   offset 0   39 bytes  the 38 characters of Header ("...file.\n") and a NUL
//   offset 39            entries, back to back
//   then       3 bytes   the end record: u16 1 and a NUL byte
// Entry:
//   u16        name length n: the name's bytes including its NUL (1 < n <= 1560)
//   n bytes    the file's full path, NUL-terminated (no NUL before the last byte)
//   u64        size of the saved content
//   u32        checksum (computeChecksum) of the content the file is expected
//              to hold when the entry is restored
//   size bytes the saved content
//
// The checksum of an entry saved before the installation overwrites a file
// is that of the content actually installed (computeBufferChecksum over the
// bytes written, after any expansion of variables in them); a restore
// writes an entry back only when the file is absent or still carries it.
//
// Writing: an entry is complete or absent. An add that fails rewinds the
// backup to the entry's start and cuts it there. Only a failure to write
// the backup itself is sticky (every later add fails with "There is a
// previous error" until close); a source file that cannot be opened or read
// fails that one add alone, so that the caller keeps that file unchanged.
// Close always writes the end record.
//
// Restoring: each entry's content goes to a temporary file next to its
// target, which replaces the target only when complete (a read-only target,
// the installation's file with the attributes of the user's, loses its
// read-only attribute first, and gets it back when it stays); a target that
// cannot be written is passed over (the reader continues at the next entry);
// a damaged entry (a bad name length, a name holding a NUL, a size beyond
// the backup's end, a cut content) stops the restore.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/PStream.h"

class InstallerUI;
class PConsole;

class BackupFile {
public:
    // The header text: 38 characters; the header on disk adds one NUL.
    static constexpr char Header[] = "Querl Software installer backup file.\n";
    static constexpr int32_t HeaderTextLength = 38;
    static constexpr int32_t HeaderSize = 39;
    static constexpr int32_t EndRecordSize = 3;
    // The longest name a reader accepts, NUL included.
    static constexpr int32_t MaxNameSize = 1560;
    // Copy and checksum block.
    static constexpr int32_t BlockSize = 32768;
    // A line of restore progress is flushed to the front end every so many.
    static constexpr int32_t FlushEvery = 32;

    enum Mode : int32_t { ModeClosed = 0, ModeRead = 1, ModeWrite = 2 };

    // The messages of addFile (method "BackupFile::addFile", code -1).
    static constexpr char NotInWriteMode[] = "Not in write mode";
    static constexpr char PreviousError[] = "There is a previous error";
    static constexpr char NameTooLong[] = "File name too long for a backup entry (%d bytes): %s";
    static constexpr char WriteNameFailed[] = "Error writing file name";
    static constexpr char WriteSizeFailed[] = "Error writing file size";
    static constexpr char WriteChecksumFailed[] = "Error writing check sum";
    static constexpr char OpenFailed[] = "Error opening file";
    static constexpr char CopyFailed[] = "Error copying stream";
    static constexpr char CopyMismatch[] = "Copy stream mismatch: wanted %lld bytes, read %lld, written %lld";
    static constexpr char RewindFailed[] = "Could not rewind the backup to the entry's start";
    // The lines of restoreAll: to the console (log) and the front end.
    static constexpr char LogSkipped[] = "Saved check sum different than existing one for %s; skipping";
    static constexpr char LogRestored[] = "Restored %s";
    static constexpr char LogNotRestored[] = "Could not restore %s (%s); skipping";
    static constexpr char LogBlank[] = "Zero saved size for %s; creating blank file";
    static constexpr char LogDamaged[] = "The backup file is damaged at offset %lld: %s";
    static constexpr char LogNoAttributes[] = "WARNING: Could not give %s its attributes back (%x)";
    static constexpr char ShownLeft[] = "Left ";
    static constexpr char ShownRestore[] = "Restore ";
    // The lines of restoreLastEntry.
    static constexpr char LogPutBack[] = "Put %s back from its backup";
    static constexpr char LogNotPutBack[] = "ERROR: Could not put %s back from its backup (%s)";

    BackupFile() noexcept;
    // Closes (writing the end record in write mode).
    ~BackupFile();
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;

    // Creates (or truncates) the file, not shared, and writes the header.
    // -1 when already open; -1 when the file cannot be created or the
    // header cannot be written: the mode is then write with the sticky
    // error set, so that every add fails. 0 otherwise.
    int32_t openForWrite(const char* path);
    // Opens an existing backup file (shared for reading) and checks its 39
    // header bytes; -1 (and closed) when already open, when it cannot be
    // opened, or for a different header. 0 otherwise.
    int32_t openForRead(const char* path);

    // Adds the file at path (its name taken up to the first NUL within
    // pathSize bytes). checksum: the expected content's checksum when
    // checksumGiven, else computed over the file. A file that is itself a
    // backup file is not added (success, nothing written). Failures (method
    // "BackupFile::addFile", -1): NotInWriteMode, PreviousError, NameTooLong
    // and OpenFailed (nothing written, not sticky), WriteNameFailed,
    // WriteSizeFailed, WriteChecksumFailed (sticky), CopyFailed with the
    // cause (sticky when writing the backup failed, not when reading the
    // source did), CopyMismatch (the source changed size; not sticky),
    // RewindFailed (sticky).
    ErrorChain* addFile(ErrorChain* error, const char* path, int32_t pathSize, uint32_t checksum, bool checksumGiven);

    // Restores every entry (see above), logging to the console and showing
    // each file on the front end (either may be null). 0 when the end
    // record was reached; -1 when not in read mode or at a damaged entry
    // (the entries before it stay restored).
    int32_t restoreAll(PConsole* console, InstallerUI* ui);
    // With always set, restoreAll writes every entry back whatever the file
    // holds now (the revert of an interrupted run, which may have stopped
    // halfway through writing a file): an empty saved file empties it too.
    void setRestoreAlways(bool always) noexcept { restoreAlways = always; }
    // The attributes that the FILE ATTRIBUTES records among fileRecords (the
    // FILE records of the action log) keep: restoreAll gives a file it
    // restores those of its path (its first record), so that a
    // read-only file of the user's comes back read-only.
    void setSavedAttributes(const RefStringArray& fileRecords);
    // The entries of the last restoreAll whose content could not be written
    // to their file (which kept what it held): a restore that is not whole.
    int32_t unrestoredCount() const noexcept { return unrestored; }

    // Write mode: writes the content of the entry that the last successful
    // addFile saved for path back to that file, in place (a file whose new
    // content could not be written whole holds neither; writing in place
    // needs no room beyond the one the file had). The backup stays as it
    // was, open for more entries. 0, or -1 (logged to the console, which
    // may be null) when the last entry is not path's or cannot be written
    // back.
    int32_t restoreLastEntry(PConsole* console, const char* path);

    // Write mode: writes the end record; then closes. Mode and sticky error
    // become 0. 0, or -1 when the end record or the close failed.
    int32_t close();

    int32_t getMode() const noexcept { return mode; }
    bool hasStickyError() const noexcept { return stickyError != 0; }

    // The checksum: the low 32 bits of the content's length, XOR every
    // complete 32-bit little-endian word of the content in order, XOR each
    // of the last one to three bytes as a byte value. A file that cannot be
    // opened gives 0; a read error ends with the value reached so far.
    static uint32_t computeChecksum(const char* path);
    static uint32_t computeBufferChecksum(const void* bytes, int64_t size);
    // Whether the file's first bytes are the 38 characters of the header
    // text (the NUL not compared). False for null or a file that cannot be
    // opened.
    static bool isBackupFile(const char* path);

    // Reads the backup at path whole, restoring nothing, before anything is
    // undone from it: the file exists, begins with the header, each entry's
    // header lies whole within the file (a name length of 2 to 1560, a name
    // without a NUL before its last byte, the size and the checksum), so does
    // each entry's content, and the end record follows the last entry. The
    // format records no digest of an entry's content (its checksum is that
    // of the file it is restored over). cutAccepted: a backup whose writing
    // was cut short (shorter than its header, its last entry cut, no end
    // record) counts as whole up to the cut: the revert of the records that
    // this run wrote. Failures (method CheckMethod, code -1): CheckMissing,
    // CheckUnreadable, CheckNotBackup, CheckCut, CheckBadEntry.
    static ErrorChain* check(ErrorChain* error, const char* path, bool cutAccepted);
    static constexpr char CheckMethod[] = "BackupFile::check";
    static constexpr char CheckMissing[] = "The backup file %s is missing";
    static constexpr char CheckUnreadable[] = "The backup file %s cannot be read";
    static constexpr char CheckNotBackup[] = "The file %s is not a backup file";
    static constexpr char CheckCut[] = "The backup file %s is cut short: the entry at offset %lld ends beyond its end";
    static constexpr char CheckNoEnd[] = "The backup file %s is cut short: no end record after offset %lld";
    static constexpr char CheckBadEntry[] = "The backup file %s is damaged: the entry at offset %lld %s";

private:
    ErrorChain* failEntry(ErrorChain* error, int64_t entryStart, bool sticky);
    ErrorChain* writeEntry(ErrorChain* error, const char* name, int32_t nameSize, PFileStream* source, int64_t size,
                           uint32_t checksum, bool* sticky);
    ErrorChain* copyContent(ErrorChain* error, PFileStream* source, int64_t size, bool* sticky);
    int32_t restoreEntry(PConsole* console, InstallerUI* ui, const char* name, int64_t size, uint32_t checksum,
                         int32_t* shown);
    int32_t restoreContent(PConsole* console, const char* name, int64_t size);
    void showLine(InstallerUI* ui, const char* word, const char* name, int32_t* shown);
    void giveSavedAttributes(PConsole* console, const char* name);

    PFileStream stream;
    int32_t mode;
    int32_t stickyError;
    int64_t totalSize;  // read mode: the backup's size, for progress
    bool restoreAlways = false;
    int32_t unrestored = 0;
    int64_t lastEntryStart = -1;                                    // write mode: where the last added entry begins
    std::vector<std::pair<std::string, uint32_t>> savedAttributes;  // path, FileAttribute bits
};

// The dirs file: one directory path per line (CR LF), each as the third
// field of a DIR record (ending with a backslash), in the order of the log.
class BackupDirsFile {
public:
    static constexpr char CreateFailed[] = "Could not create the dirs file %s";
    static constexpr char WriteFailed[] = "Could not write the dirs file %s";
    static constexpr char OpenFailed[] = "Could not open the dirs file %s";

    BackupDirsFile() noexcept : file(nullptr) {}
    ~BackupDirsFile() { close(); }
    BackupDirsFile(const BackupDirsFile&) = delete;
    BackupDirsFile& operator=(const BackupDirsFile&) = delete;

    // Creates (or truncates) the file; false when it cannot.
    bool create(const char* path);
    // One line: the directory with its CR and LF blanked. False on a write
    // error or when not created.
    bool add(const char* directory);
    // 0, or -1 when a write or the close failed.
    int32_t close();

    // Appends the lines of a dirs file (line ends and trailing blanks
    // removed, empty lines left out) to out. Failures (method
    // "BackupDirsFile::read", -1): OpenFailed; out of memory.
    static ErrorChain* read(ErrorChain* error, const char* path, RefStringArray* out);

private:
    FILE* file;
    bool failed = false;
};

// Installer::backupPreviousInstallationFiles (BackupFile.cpp): saves the
// files and shortcuts listed in another product's action log into a new
// backup file and its DIR paths into a dirs file, before that product is
// uninstalled, so that a revert can restore them. Backup files among them
// are copied aside (the saved copies). False when the log or the dirs file
// cannot be opened, or when an add failed (the pass stops there).
// Messages: BackupMessage below.
//
// Installer::getBackedUpFiles: the saved copies: (path of a backup file,
// path of its temporary copy).

// The lines of Installer::backupPreviousInstallationFiles.
namespace BackupMessage {
inline constexpr char Status[] = "Creating backup of old files, in case the installation fails";
inline constexpr char Missing[] = "FAILED to back up %s: File does not exist";
inline constexpr char Failed[] = "FAILED to back up %s: %s";
inline constexpr char Done[] = "Back up %s";
inline constexpr char NoTempName[] = "ERROR: Obtaining temp filename for copying a backup file! (%s)";
inline constexpr char CopyAsideFailed[] = "ERROR: Copying the backup file %s aside failed";
inline constexpr char Stopped[] = "Error in backup: stopping proccess";
}  // namespace BackupMessage
