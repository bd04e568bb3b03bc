// The backup file: writing entries, restoring them, the checksum and the
// type test; the dirs file; and the backup of another product's files
// before its integrated uninstallation.
#include "engine/BackupFile.h"

#include <cstring>

#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

// The method name put into the errors of addFile and of its helpers writeEntry, copyContent and
// failEntry, so a caller sees them all as failures of the add.
const char* const AddMethod = "BackupFile::addFile";

// In the layout of an entry this is a name length of 1 (little-endian) and a lone NUL. restoreAll
// and walkEntries stop as soon as they read the length 1, so the third byte is not looked at.
const uint8_t EndRecord[BackupFile::EndRecordSize] = {1, 0, 0};

// Writes the low count bytes of value, lowest first, so the file layout does not depend on the
// machine's byte order: 0x1234 with count 2 becomes 34 12.
void putLittleEndian(uint8_t* bytes, uint64_t value, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of putLittleEndian for counts up to 8. Each byte is widened to 64 bits before its
// shift, because shifting an int by 32 or more is undefined.
uint64_t getLittleEndian(const uint8_t* bytes, int32_t count)
{
    uint64_t value = 0;
    for (int32_t i = 0; i < count; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// The running checksum: words are taken at content offsets that are
// multiples of 4, whatever the pieces the content arrives in.
class ChecksumAccumulator {
public:
    // The length is the starting value, cut to its low 32 bits, so contents that differ just by
    // trailing zero bytes still get different sums.
    explicit ChecksumAccumulator(uint64_t length) noexcept : value(static_cast<uint32_t>(length)), pending(0) {}

    // XORs the content in as little-endian 32-bit words. Bytes that do not fill a word wait in
    // tail for the next call, so pieces of 3 and 5 bytes give the same sum as one piece of 8.
    void add(const uint8_t* bytes, int64_t n) noexcept
    {
        for (int64_t i = 0; i < n; ++i) {
            tail[pending++] = bytes[i];
            if (pending == 4) {
                value ^= static_cast<uint32_t>(getLittleEndian(tail, 4));
                pending = 0;
            }
        }
    }
    // The one to three bytes left over are XORed into the low byte, unshifted. For "ABCDE": 5 ^
    // 0x44434241 gives 0x44434244, and ^ 0x45 gives 0x44434201. This rule is part of the stored
    // checksum, so changing it would make the entries of existing backups look like changed files.
    uint32_t finish() const noexcept
    {
        uint32_t result = value;
        for (int32_t i = 0; i < pending; ++i) result ^= tail[i];
        return result;
    }
    // The sum without the bytes waiting in tail; computeChecksum returns it when a read fails
    // midway.
    uint32_t sofar() const noexcept { return value; }

private:
    uint32_t value;
    uint8_t tail[4];
    int32_t pending;
};

// Opens for reading while others may read too; addFile needs that, since it holds its source open
// while computeChecksum opens the same file again. The cause of a failure is dropped and a null
// path is a failure.
bool openForReading(PFileStream& file, const char* path)
{
    ErrorChain error;
    return path != nullptr &&
        file.OpenFile(&error, path, PFileStream::AccessRead, PFileStream::ShareRead, 0)->isEmpty();
}

bool canOpenForReading(const char* path)
{
    PFileStream file;
    return openForReading(file, path);
}

}  // namespace

// ---- checksum and type test ---------------------------------------------------

uint32_t BackupFile::computeChecksum(const char* path)
{
    PFileStream file;
    // 0 stands for a file that cannot be opened, but an empty file gives 0 as well (length 0, no
    // words). A caller that must tell the two apart has to try opening the file, as restoreEntry
    // does.
    if (!openForReading(file, path)) return 0;
    int64_t size = file.GetSize();
    ChecksumAccumulator sum(size < 0 ? 0 : static_cast<uint64_t>(size));
    uint8_t block[BlockSize];
    for (;;) {
        ErrorChain error;
        int32_t got = 0;
        // A read error is not reported: the result is the sum of the whole words read up to there.
        if (!file.Read(&error, block, BlockSize, &got)->isEmpty()) return sum.sofar();
        if (got <= 0) break;
        sum.add(block, got);
    }
    return sum.finish();
}

// Gives what computeChecksum gives for a file of the same bytes, including 0 for no bytes, so the
// sum of content in memory can be compared with that of a file.
uint32_t BackupFile::computeBufferChecksum(const void* bytes, int64_t size)
{
    if (bytes == nullptr || size <= 0) return 0;
    ChecksumAccumulator sum(static_cast<uint64_t>(size));
    sum.add(static_cast<const uint8_t*>(bytes), size);
    return sum.finish();
}

// Looks at the first HeaderTextLength bytes and not at the whole header that openForRead and check
// demand. A file that is shorter or cannot be read is not a backup file.
bool BackupFile::isBackupFile(const char* path)
{
    PFileStream file;
    if (!openForReading(file, path)) return false;
    char start[HeaderTextLength];
    int32_t have = 0;
    // A read may deliver fewer bytes than asked for, so the pieces are collected until the text is
    // whole.
    while (have < HeaderTextLength) {
        ErrorChain error;
        int32_t got = 0;
        if (!file.Read(&error, start + have, HeaderTextLength - have, &got)->isEmpty() || got <= 0) return false;
        have += got;
    }
    return memcmp(start, Header, HeaderTextLength) == 0;
}

// ---- opening and closing -------------------------------------------------------

BackupFile::BackupFile() noexcept : mode(ModeClosed), stickyError(0), totalSize(0)
{}

// Closing here also writes the end record of a backup still in write mode. The result is lost, so
// a caller that needs to know of a failure calls close itself.
BackupFile::~BackupFile()
{
    close();
}

int32_t BackupFile::openForWrite(const char* path)
{
    if (mode != ModeClosed) return -1;
    // The mode is set before the open is tried. If that fails, the object stays in write mode with
    // stickyError set, and addFile answers PreviousError until close resets both.
    // backupPreviousInstallationFiles relies on this and does not test the result. Read access is
    // asked for too, because restoreLastEntry reads entries back through the same stream.
    mode = ModeWrite;
    ErrorChain error;
    const int32_t createAlways = 3;
    if (path == nullptr ||
        !stream.OpenFile(&error, path, PFileStream::AccessRead | PFileStream::AccessWrite, 0, createAlways)
             ->isEmpty() ||
        !stream.WriteBuffer(&error, Header, HeaderSize)->isEmpty()) {
        // Every add then fails: nothing is ever overwritten without its copy.
        stickyError = 1;
        return -1;
    }
    return 0;
}

int32_t BackupFile::openForRead(const char* path)
{
    if (mode != ModeClosed) return -1;
    if (!openForReading(stream, path)) return -1;
    char header[HeaderSize];
    ErrorChain error;
    if (!stream.ReadBuffer(&error, header, HeaderSize)->isEmpty() || memcmp(header, Header, HeaderSize) != 0) {
        // The mode is still ModeClosed here, so with the stream closed the object can be opened
        // again.
        stream.Close(&error);
        return -1;
    }
    mode = ModeRead;
    totalSize = stream.GetSize();
    return 0;
}

int32_t BackupFile::close()
{
    int32_t result = 0;
    ErrorChain error;
    // The end record goes to the current position, which is behind the last whole entry: addFile
    // rewinds a failed entry, and restoreLastEntry seeks back to the end. The handle is tested
    // because write mode may have been entered without the file being opened.
    if (mode == ModeWrite && stream.IsHandleOpen() &&
        !stream.WriteBuffer(&error, EndRecord, EndRecordSize)->isEmpty()) {
        result = -1;
    }
    if (stream.IsHandleOpen() && !stream.Close(&error)->isEmpty()) result = -1;
    // The state returns to that of a new object, so it can be opened again for either mode. An
    // entry start from the closed file would mean nothing in the next one.
    mode = ModeClosed;
    stickyError = 0;
    totalSize = 0;
    lastEntryStart = -1;
    return result;
}

// Puts the entry written last back into its file while the backup is still being written. The
// entry is found through lastEntryStart, which addFile sets after a successful flush and clears
// when writing an entry fails. The path is written directly, without a temporary file. Returns 0,
// or -1 when there is no such entry or a step fails.
int32_t BackupFile::restoreLastEntry(PConsole* console, const char* path)
{
    if (mode != ModeWrite || lastEntryStart < 0 || path == nullptr) return -1;
    ErrorChain error;
    // The place where the next entry goes. The reading below moves the one shared stream position,
    // so it has to be set back here before the next add.
    const int64_t end = stream.GetPosition();
    char name[MaxNameSize + 1];
    uint8_t lengthBytes[2];
    // The fixed part behind the name: 8 bytes of content size, then 4 of checksum. The checksum is
    // not used here.
    uint8_t fixed[12];
    const char* failure = nullptr;
    FILE* out = nullptr;
    if (!stream.Seek(&error, lastEntryStart)->isEmpty() || !stream.ReadBuffer(&error, lengthBytes, 2)->isEmpty()) {
        failure = "the backup cannot be read";
    } else {
        const int32_t nameSize = static_cast<int32_t>(getLittleEndian(lengthBytes, 2));
        // The length counts the NUL, so 2 is the shortest name possible. The upper bound keeps the
        // read inside name, which has one more byte for the terminator set below.
        if (nameSize < 2 || nameSize > MaxNameSize || !stream.ReadBuffer(&error, name, nameSize)->isEmpty() ||
            !stream.ReadBuffer(&error, fixed, 12)->isEmpty()) {
            failure = "the backup cannot be read";
        } else {
            name[nameSize] = 0;
            // addFile succeeds without writing an entry when its file is itself a backup file, and
            // lastEntryStart then still points at an earlier one. Without this test that file's
            // content would go into path. The comparison is exact, case included.
            if (strcmp(name, path) != 0) failure = "the last entry of the backup is another file's";
        }
    }
    // Opening with "wb" empties the file, so it waits until the head of the entry has been read
    // and its name matched.
    if (failure == nullptr && (out = fopenUtf8(path, "wb")) == nullptr) failure = "the file cannot be opened";
    const int64_t size = failure == nullptr ? static_cast<int64_t>(getLittleEndian(fixed, 8)) : 0;
    uint8_t block[BlockSize];
    for (int64_t done = 0; failure == nullptr && done < size;) {
        const int32_t want = static_cast<int32_t>(size - done < BlockSize ? size - done : BlockSize);
        if (!stream.ReadBuffer(&error, block, want)->isEmpty())
            failure = "the backup cannot be read";
        else if (fwrite(block, 1, static_cast<size_t>(want), out) != static_cast<size_t>(want))
            failure = "writing the file failed";
        done += want;
    }
    // fclose writes out what is still buffered, so a full disk may show up here first. An earlier
    // failure keeps its message.
    if (out != nullptr && fclose(out) != 0 && failure == nullptr) failure = "writing the file failed";
    if (failure == nullptr && stream.GetFileSizeOf(path) != size) failure = "the file does not read back whole";
    ErrorChain seekError;
    if (!stream.Seek(&seekError, end)->isEmpty()) stickyError = 1;  // never an entry written over another
    if (failure != nullptr) {
        logLine(console, LogNotPutBack, path, failure);
        return -1;
    }
    logLine(console, LogPutBack, path);
    return 0;
}

// ---- adding --------------------------------------------------------------------

ErrorChain* BackupFile::addFile(ErrorChain* error, const char* path, int32_t pathSize, uint32_t checksum,
                                bool checksumGiven)
{
    ErrorChain::reset(error);
    // These checks come before anything is written, so a refused call leaves the backup and
    // lastEntryStart as they were.
    if (mode != ModeWrite) return ErrorChain::make(error, AddMethod, -1, NotInWriteMode);
    if (stickyError != 0) return ErrorChain::make(error, AddMethod, -1, PreviousError);
    if (path == nullptr || pathSize <= 0) return ErrorChain::make(error, AddMethod, -1, OpenFailed);
    // The path may fill pathSize bytes without a NUL. The size counts the terminator that the
    // entry stores: a path of 4 characters has a nameSize of 5.
    int32_t nameSize = static_cast<int32_t>(strnlen(path, static_cast<size_t>(pathSize))) + 1;
    char name[MaxNameSize];
    if (nameSize > MaxNameSize) {
        boundedStrCopy(name, path, 200);  // the start of the name, for the message
        return ErrorChain::make(error, AddMethod, -1, NameTooLong, nameSize, name);
    }
    memcpy(name, path, static_cast<size_t>(nameSize - 1));
    name[nameSize - 1] = 0;
    // Success without an entry: backup files are not nested. A caller that needs such a file kept
    // has to do it itself, as copyAside does below.
    if (isBackupFile(name)) return error;

    // The source is opened first: a file that cannot be read costs no entry.
    PFileStream source;
    int64_t size = stream.GetFileSizeOf(name);
    // An empty file is not opened, since its entry has no content to copy. For others the size is
    // taken again from the opened stream, the one the content will be read from.
    if (size != 0) {
        if (!openForReading(source, name)) return ErrorChain::make(error, AddMethod, -1, OpenFailed);
        size = source.GetSize();
    }
    if (!checksumGiven) checksum = computeChecksum(name);
    // Where the entry begins: failEntry cuts the backup back to this offset, and restoreLastEntry
    // later finds the entry by it.
    int64_t entryStart = stream.GetPosition();
    bool sticky = false;
    ErrorChain ignored;
    if (!writeEntry(error, name, nameSize, &source, size, checksum, &sticky)->isEmpty()) {
        failEntry(error, entryStart, sticky);
        lastEntryStart = -1;
    } else if (!stream.Flush(&ignored)->isEmpty()) {
        // On the disk before the file is overwritten: the saved content is
        // the only copy of it from then on. An entry that does not get
        // there (a full disk) is no copy.
        ErrorChain::make(error, AddMethod, -1, CopyFailed);
        // Sticky, so that no further add is accepted after a flush that failed, even if cutting
        // the entry off works.
        failEntry(error, entryStart, true);
        lastEntryStart = -1;
    } else {
        lastEntryStart = entryStart;
    }
    if (source.IsHandleOpen()) source.Close(&ignored);
    return error;
}

// Writes one entry: name length (2 bytes), name with its NUL, content size (8), checksum (4),
// content. The readers restoreLastEntry, restoreAll and walkEntries take it apart by the same
// widths, so they have to change together. On failure the half-written entry is left for failEntry
// to remove, and *sticky tells whether the backup itself failed.
ErrorChain* BackupFile::writeEntry(ErrorChain* error, const char* name, int32_t nameSize, PFileStream* source,
                                   int64_t size, uint32_t checksum, bool* sticky)
{
    ErrorChain::reset(error);
    *sticky = true;
    int32_t count = 0;
    ErrorChain cause;
    if (!stream.WritePascalStr(&cause, name, static_cast<uint16_t>(nameSize), &count)->isEmpty()) {
        return ErrorChain::wrap(error, &cause, AddMethod, -1, WriteNameFailed);
    }
    uint8_t sizeBytes[8];
    putLittleEndian(sizeBytes, static_cast<uint64_t>(size), 8);
    if (!stream.WriteBuffer(&cause, sizeBytes, 8)->isEmpty()) {
        return ErrorChain::wrap(error, &cause, AddMethod, -1, WriteSizeFailed);
    }
    uint8_t checksumBytes[4];
    putLittleEndian(checksumBytes, checksum, 4);
    if (!stream.WriteBuffer(&cause, checksumBytes, 4)->isEmpty()) {
        return ErrorChain::wrap(error, &cause, AddMethod, -1, WriteChecksumFailed);
    }
    *sticky = false;
    // The head alone is the whole entry of an empty file; source need not be open in that case.
    if (size <= 0) return error;
    return copyContent(error, source, size, sticky);
}

// Copies exactly size bytes, the number already written in the head. A failure to read the source
// leaves *sticky false, since it costs this one entry; a failure to write the backup sets it, and
// later adds are refused.
ErrorChain* BackupFile::copyContent(ErrorChain* error, PFileStream* source, int64_t size, bool* sticky)
{
    ErrorChain::reset(error);
    uint8_t block[BlockSize];
    int64_t read = 0;
    int64_t written = 0;
    ErrorChain cause;
    while (read < size) {
        // Asking for no more than the rest keeps content that was appended to the source meanwhile
        // out of the entry.
        int32_t want = static_cast<int32_t>(size - read < BlockSize ? size - read : BlockSize);
        int32_t got = 0;
        if (!source->Read(&cause, block, want, &got)->isEmpty()) {
            return ErrorChain::wrap(error, &cause, AddMethod, -1, CopyFailed);
        }
        // The source ended early, and the comparison below turns that into an error: with size 10
        // and 7 bytes delivered, read and written are both 7. An entry short of its stated size
        // would make readers take the next entry's head for content.
        if (got <= 0) break;
        read += got;
        if (!stream.WriteBuffer(&cause, block, got)->isEmpty()) {
            *sticky = true;
            return ErrorChain::wrap(error, &cause, AddMethod, -1, CopyFailed);
        }
        written += got;
    }
    if (read != size || written != size) {
        ErrorChain::make(error, AddMethod, -1, CopyMismatch, static_cast<long long>(size), static_cast<long long>(read),
                         static_cast<long long>(written));
    }
    return error;
}

// Removes a failed entry by seeking to its start and truncating, so that the next entry or the end
// record follows the last whole one. If that does not work, a second error is pushed onto the
// first and all further adds are refused, as they would land behind a partial entry.
ErrorChain* BackupFile::failEntry(ErrorChain* error, int64_t entryStart, bool sticky)
{
    ErrorChain cause;
    bool rewound = entryStart >= 0 && stream.Seek(&cause, entryStart)->isEmpty() && stream.Truncate(&cause)->isEmpty();
    if (!rewound) {
        ErrorChain::push(error, AddMethod, -1, RewindFailed);
        sticky = true;
    }
    if (sticky) stickyError = 1;
    return error;
}

// ---- restoring -----------------------------------------------------------------

void BackupFile::setSavedAttributes(const RefStringArray& fileRecords)
{
    // Each call replaces the list of the one before.
    savedAttributes.clear();
    for (int32_t i = 0; i < fileRecords.count; ++i) {
        RefStringArray fields;
        unsigned value = 0;
        char end = 0;
        // The fields are the mode word, the path and the hexadecimal attributes. The count is
        // tested first because the later conditions index the array. The %c catches trailing text:
        // "21" converts one item and is taken, "21z" converts two and is passed over.
        if (ActionLog::recordFields(fileRecords[i].textOrEmpty(), fields) >= 3 &&
            strcmp(fields[0].textOrEmpty(), ActionLog::AttributesWord) == 0 &&
            sscanf(fields[2].textOrEmpty(), "%x%c", &value, &end) == 1)
            savedAttributes.emplace_back(fields[1].textOrEmpty(), value & KeptFileAttributes);
    }
}

void BackupFile::giveSavedAttributes(PConsole* console, const char* name)
{
    // The first record of a path holds what the user's file had.
    for (const auto& saved : savedAttributes) {
        // Paths are compared without regard to case, so a record matches an entry that spells the
        // same path differently.
        if (compareNoCase(saved.first.c_str(), name) != 0) continue;
        // A failure here is logged and no more: the content is already in place and the entry
        // still counts as restored.
        if (!fileActionCalls().setAttributes(name, saved.second))
            logLine(console, LogNoAttributes, name, static_cast<unsigned>(saved.second));
        return;
    }
}

// Counts the line and lets the log window flush at each multiple of FlushEvery. Without a user
// interface nothing is counted. A text too long for the buffer is cut by snprintf.
void BackupFile::showLine(InstallerUI* ui, const char* word, const char* name, int32_t* shown)
{
    if (ui == nullptr) return;
    char line[MaxNameSize + 16];
    snprintf(line, sizeof(line), "%s%s", word, name);
    ++*shown;
    ui->appendLogLine(line, *shown % FlushEvery == 0);
}

// Writes the content to a temporary file that replaces name once it is whole, so a failure on the
// way leaves the old file standing. Returns 0 when restored; 1 when not, with the stream moved to
// the next entry; -1 when the backup cannot be read on and restoreAll has to stop.
int32_t BackupFile::restoreContent(PConsole* console, const char* name, int64_t size)
{
    int64_t contentStart = stream.GetPosition();
    ErrorChain error;
    FileReplacement replacement;
    bool writable = replacement.create(&error, name, "wb")->isEmpty();
    uint8_t block[BlockSize];
    // When the temporary file could not be created this loop does not run; the seek at the end
    // then steps over the unread content.
    for (int64_t done = 0; writable && done < size;) {
        int32_t want = static_cast<int32_t>(size - done < BlockSize ? size - done : BlockSize);
        // A read error concerns the backup and not this file, and the start of the next entry can
        // no longer be relied on, so the whole restore ends.
        if (!stream.ReadBuffer(&error, block, want)->isEmpty()) {
            logLine(console, LogDamaged, static_cast<long long>(contentStart),
                    ErrorChain::toString(&error).textOrEmpty());
            return -1;
        }
        done += want;
        if (fwrite(block, 1, static_cast<size_t>(want), replacement.file()) != static_cast<size_t>(want)) {
            ErrorChain::make(&error, "BackupFile::restoreAll", -1, "Writing the restored content failed");
            writable = false;
        }
    }
    // Read back before it replaces anything: a full disk may lose the last
    // bytes without a failed write.
    if (writable && replacement.closeFile(&error)->isEmpty() && stream.GetFileSizeOf(replacement.tempPath()) != size) {
        ErrorChain::make(&error, "BackupFile::restoreAll", -1, "The restored content does not read back whole");
        writable = false;
    }
    // The file that the installation wrote may be read-only (it kept the
    // attributes of the user's file): that goes first, or nothing replaces
    // it; it comes back when the replacement fails.
    const FileActionCalls& calls = fileActionCalls();
    uint32_t attributes = 0;
    // The attributes are kept in a variable, because the same value is given back if the commit
    // fails.
    const bool readOnly = writable && calls.getAttributes(name, &attributes) && (attributes & FileAttributeReadOnly);
    if (readOnly) calls.setAttributes(name, attributes & ~FileAttributeReadOnly);
    if (writable && replacement.commit(&error)->isEmpty()) {
        giveSavedAttributes(console, name);
        return 0;
    }
    if (readOnly) calls.setAttributes(name, attributes);
    replacement.discard();
    ++unrestored;
    logLine(console, LogNotRestored, name, ErrorChain::toString(&error).textOrEmpty());
    ErrorChain seekError;
    // Part or none of the content may have been read, so the next entry is found from the start:
    // content at 100 with size 50 continues at 150, wherever the writing stopped.
    if (!stream.Seek(&seekError, contentStart + size)->isEmpty()) return -1;
    return 1;
}

// Decides what becomes of one entry, whose head restoreAll has read. Returns 0 to go on, even if
// this file could not be restored (unrestored counts it), and -1 when the stream can no longer be
// used. On 0 the stream stands at the next entry.
int32_t BackupFile::restoreEntry(PConsole* console, InstallerUI* ui, const char* name, int64_t size, uint32_t checksum,
                                 int32_t* shown)
{
    uint32_t current = computeChecksum(name);
    // A checksum of 0 may mean an empty file or none, so opening settles it.
    bool present = current != 0 || canOpenForReading(name);
    if (ui != nullptr) ui->keepResponsive();
    if (size == 0) {
        if (present && restoreAlways) {
            // Replaces the present file by an empty one. With size 0 nothing is read, so the
            // stream already stands at the next entry.
            int32_t result = restoreContent(console, name, 0);
            if (result < 0) return -1;
            if (result == 0) logLine(console, LogRestored, name);
            showLine(ui, result == 0 ? ShownRestore : ShownLeft, name, shown);
            return 0;
        }
        if (present) return 0;
        // Created only when no file is there: an existing file is never cut.
        PFileStream blank;
        ErrorChain error;
        // FlagCreateNew also covers a file that is there but could not be opened above: the
        // creation fails, and the entry counts as not restored.
        if (!blank.OpenFile(&error, name, PFileStream::AccessWrite, 0, PFileStream::FlagCreateNew)->isEmpty() ||
            !blank.Close(&error)->isEmpty()) {
            ++unrestored;
            logLine(console, LogNotRestored, name, "the file cannot be created");
            showLine(ui, ShownLeft, name, shown);
            return 0;
        }
        giveSavedAttributes(console, name);
        showLine(ui, ShownRestore, name, shown);
        logLine(console, LogBlank, name);
        return 0;
    }
    // A present file whose sum differs from the entry's is left alone unless restoreAlways is set.
    // A missing file, or one with the same sum, gets the saved content.
    if (present && current != checksum && !restoreAlways) {
        logLine(console, LogSkipped, name);
        ErrorChain error;
        // The skipped content still has to be passed, or its first bytes would be read as the next
        // name length.
        if (!stream.SeekOff(&error, size)->isEmpty()) return -1;
        showLine(ui, ShownLeft, name, shown);
    } else {
        int32_t result = restoreContent(console, name, size);
        if (result < 0) return -1;
        if (result == 0) logLine(console, LogRestored, name);
        showLine(ui, result == 0 ? ShownRestore : ShownLeft, name, shown);
    }
    if (ui != nullptr && totalSize > 0) {
        int64_t position = stream.GetPosition();
        // Rounded up, so the bar shows movement early and reaches 100 at the end: position 251 of
        // 1000 gives (25100 + 999) / 1000 = 26.
        ui->setProgress(static_cast<int32_t>((position * 100 + totalSize - 1) / totalSize));
    }
    return 0;
}

// Walks the entries from the header on and restores each. The result is 0 when the end record is
// reached, even if single files failed: those are counted in unrestored. Files restored before a
// damaged entry stay restored.
int32_t BackupFile::restoreAll(PConsole* console, InstallerUI* ui)
{
    if (mode != ModeRead) return -1;
    ErrorChain error;
    unrestored = 0;
    // Seeking first makes a second call on the same open backup start over.
    if (!stream.Seek(&error, HeaderSize)->isEmpty()) return -1;
    totalSize = stream.GetSize();
    int32_t shown = 0;
    char name[MaxNameSize + 1];
    for (;;) {
        uint8_t lengthBytes[2];
        // A backup without its end record leaves the loop here and is reported as damaged.
        if (!stream.ReadBuffer(&error, lengthBytes, 2)->isEmpty()) break;
        int32_t nameSize = static_cast<int32_t>(getLittleEndian(lengthBytes, 2));
        if (nameSize == 1) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
            return 0;
        }
        uint8_t fixed[12];
        if (nameSize < 2 || nameSize > MaxNameSize) {
            ErrorChain::make(&error, "BackupFile::restoreAll", -1, "name length %d", nameSize);
            break;
        }
        if (!stream.ReadBuffer(&error, name, nameSize)->isEmpty() || !stream.ReadBuffer(&error, fixed, 12)->isEmpty()) {
            break;
        }
        name[nameSize] = 0;
        uint64_t size = getLittleEndian(fixed, 8);
        uint32_t checksum = static_cast<uint32_t>(getLittleEndian(fixed + 8, 4));
        int64_t left = totalSize - stream.GetPosition();
        // The stored name may hold no NUL before its last byte, and the content must fit into what
        // is left of the file. A negative left is ruled out before the cast, which would turn it
        // into a huge limit.
        if (static_cast<int32_t>(strlen(name)) != nameSize - 1 || left < 0 || size > static_cast<uint64_t>(left)) {
            ErrorChain::make(&error, "BackupFile::restoreAll", -1, "bad name or size of the entry");
            break;
        }
        if (restoreEntry(console, ui, name, static_cast<int64_t>(size), checksum, &shown) != 0) return -1;
    }
    // Reached by the breaks above, which all mean a bad or missing entry head; error holds the
    // cause.
    logLine(console, LogDamaged, static_cast<long long>(stream.GetPosition()),
            ErrorChain::toString(&error).textOrEmpty());
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    return -1;
}

// ---- the check before an uninstallation ---------------------------------------

namespace {

// What a walk over the entries of a backup found.
enum EntryWalk : int32_t { WalkWhole, WalkCut, WalkNoEnd, WalkBadLength, WalkBadName, WalkUnreadable };

// Walks the entries from the header's end; *at: where the entry that
// ended the walk begins.
EntryWalk walkEntries(PFileStream& stream, int64_t size, int64_t* at)
{
    ErrorChain error;
    char name[BackupFile::MaxNameSize + 1];
    // Terminates for any file, as each entry moves position on by at least 16 bytes: 2 for the
    // length, 2 for the shortest name, 12 for the fixed part.
    for (int64_t position = BackupFile::HeaderSize;;) {
        *at = position;
        if (size - position < 2) return WalkNoEnd;
        uint8_t lengthBytes[2];
        // Seeking to each entry passes its content unread, so the walk proves the structure and
        // not the content or its checksum.
        if (!stream.Seek(&error, position)->isEmpty() || !stream.ReadBuffer(&error, lengthBytes, 2)->isEmpty())
            return WalkUnreadable;
        const int64_t nameSize = static_cast<int64_t>(getLittleEndian(lengthBytes, 2));
        if (nameSize == 1) return WalkWhole;
        if (nameSize < 2 || nameSize > BackupFile::MaxNameSize) return WalkBadLength;
        // An entry at 100 with a nameSize of 10 has its content at 100 + 2 + 10 + 12 = 124; with
        // 50 bytes of content the next one starts at 174.
        const int64_t contentStart = position + 2 + nameSize + 12;
        // Tested before the reads, so that a file that simply ends here is reported as cut and not
        // as unreadable.
        if (contentStart > size) return WalkCut;
        uint8_t fixed[12];
        if (!stream.ReadBuffer(&error, name, static_cast<int32_t>(nameSize))->isEmpty() ||
            !stream.ReadBuffer(&error, fixed, 12)->isEmpty())
            return WalkUnreadable;
        name[nameSize] = 0;
        if (static_cast<int64_t>(strlen(name)) != nameSize - 1) return WalkBadName;
        const uint64_t contentSize = getLittleEndian(fixed, 8);
        // The size is compared with the bytes that remain instead of being added to the offset: a
        // damaged 64-bit size could overflow the sum. Passing this test is also what allows the
        // cast below.
        if (contentSize > static_cast<uint64_t>(size - contentStart)) return WalkCut;
        position = contentStart + static_cast<int64_t>(contentSize);
    }
}

}  // namespace

// Reads the backup through a stream of its own and changes nothing. The error stays empty for a
// usable backup. cutAccepted lets through a file that merely ends too early, even inside the
// header; a wrong header, a bad name or a read error is refused either way.
ErrorChain* BackupFile::check(ErrorChain* error, const char* path, bool cutAccepted)
{
    ErrorChain::reset(error);
    const char* shown = path != nullptr ? path : "";
    PFileStream stream;
    if (!openForReading(stream, path)) {
        // An open that fails for a file that exists gets a message of its own, so a locked or
        // protected backup is not called missing.
        if (!fileActionCalls().pathExists(shown)) return ErrorChain::make(error, CheckMethod, -1, CheckMissing, shown);
        return ErrorChain::make(error, CheckMethod, -1, CheckUnreadable, shown);
    }
    const int64_t size = stream.GetSize();
    char header[HeaderSize];
    ErrorChain readError;
    if (size < HeaderSize) {
        if (cutAccepted) return error;
        return ErrorChain::make(error, CheckMethod, -1, CheckNotBackup, shown);
    }
    if (!stream.ReadBuffer(&readError, header, HeaderSize)->isEmpty())
        return ErrorChain::make(error, CheckMethod, -1, CheckUnreadable, shown);
    if (memcmp(header, Header, HeaderSize) != 0) return ErrorChain::make(error, CheckMethod, -1, CheckNotBackup, shown);
    int64_t at = HeaderSize;
    const EntryWalk walk = walkEntries(stream, size, &at);
    // The offset of the entry at which the walk ended, for the messages.
    const long long offset = static_cast<long long>(at);
    switch (walk) {
    case WalkWhole:
        return error;
    case WalkCut:
        if (cutAccepted) return error;
        return ErrorChain::make(error, CheckMethod, -1, CheckCut, shown, offset);
    case WalkNoEnd:
        if (cutAccepted) return error;
        return ErrorChain::make(error, CheckMethod, -1, CheckNoEnd, shown, offset);
    case WalkBadLength:
        return ErrorChain::make(error, CheckMethod, -1, CheckBadEntry, shown, offset, "has a bad name length");
    case WalkBadName:
        return ErrorChain::make(error, CheckMethod, -1, CheckBadEntry, shown, offset, "has a name holding a NUL byte");
    case WalkUnreadable:
        break;
    }
    return ErrorChain::make(error, CheckMethod, -1, CheckUnreadable, shown);
}

// ---- the dirs file ---------------------------------------------------------------

bool BackupDirsFile::create(const char* path)
{
    // An object still open from an earlier create is finished first, so its handle is not lost.
    close();
    failed = false;
    file = fopenUtf8(path, "wb");
    return file != nullptr;
}

bool BackupDirsFile::add(const char* directory)
{
    if (file == nullptr || directory == nullptr) return false;
    char line[ActionLog::LineBufferSize];
    boundedStrCopy(line, directory, sizeof(line));
    for (char* p = line; *p != 0; ++p) {
        // A line break inside a path would make two lines of it, and read would return two
        // directories.
        if (*p == '\r' || *p == '\n') *p = ' ';
    }
    // A failure sticks: this and all later adds return false, and close reports -1.
    if (fputs(line, file) < 0 || fputs("\r\n", file) < 0) failed = true;
    return !failed;
}

// Returns 0 when no file is open, so closing twice does no harm. ferror has to be asked before
// fclose, which ends the stream and may itself fail on the last buffered bytes.
int32_t BackupDirsFile::close()
{
    if (file == nullptr) return 0;
    bool ok = !failed && ferror(file) == 0;
    if (fclose(file) != 0) ok = false;
    file = nullptr;
    return ok ? 0 : -1;
}

// Appends to *out without clearing it. After an error the directories read before it stay in the
// list.
ErrorChain* BackupDirsFile::read(ErrorChain* error, const char* path, RefStringArray* out)
{
    ErrorChain::reset(error);
    FILE* stream = fopenUtf8(path, "rb");
    if (stream == nullptr)
        return ErrorChain::make(error, "BackupDirsFile::read", -1, OpenFailed, path != nullptr ? path : "");
    char line[ActionLog::LineBufferSize];
    ActionLog::LineResult result;
    while ((result = ActionLog::readLine(stream, line, sizeof(line))) != ActionLog::LineEnd) {
        if (result == ActionLog::LineReadError) {
            ErrorChain::make(error, "BackupDirsFile::read", -1, OpenFailed, path);
            break;
        }
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) line[--n] = 0;
        // Lines that readLine did not deliver as LineRead, and blank ones, are skipped without an
        // error.
        if (result != ActionLog::LineRead || n == 0) continue;
        RefString text(line);
        if (text.c_str() == nullptr || !out->append(text)) {
            ErrorChain::make(error, "BackupDirsFile::read", -1, "Out of memory");
            break;
        }
    }
    fclose(stream);
    return error;
}

// ---- backing up an installed product -------------------------------------------------

namespace {

// Owns the handle, so the early returns of backupPreviousInstallationFiles close the log too.
struct LogFile {
    FILE* file;
    ~LogFile()
    {
        if (file != nullptr) fclose(file);
    }
};

bool startsWith(const char* line, const char* prefix)
{
    return strncmp(line, prefix, strlen(prefix)) == 0;
}

// Removes trailing blanks and the characters from TAB to CR, so empty fields at the end of a line
// go as well.
void stripLineEnd(char* line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || (line[n - 1] >= '\t' && line[n - 1] <= '\r'))) line[--n] = 0;
}

// A NEW record names the file of the record after it, an ATTRIBUTES record
// that of the OVER record after it.
bool isNewFileRecord(const char* line)
{
    const ActionLog::RecordField mode = ActionLog::splitFirstField(ActionLog::recordRest(line)).first;
    // Counting or saving these would handle the same path twice, once here and once for the record
    // that follows. Both passes skip them through this test, which keeps their counts equal.
    return startsWith(line, "FILE") && (mode.is(ActionLog::NewWord) || mode.is(ActionLog::AttributesWord));
}

// The third field of a FILE or SHORTCUT line into path; false when it has none.
bool thirdField(const char* line, char* path, int32_t size)
{
    // Each recordRest drops one field: "FILE", TAB, "OVER", TAB, "C:\a.txt" leaves "C:\a.txt". The
    // field is not terminated in the line, hence the copy by length. One with no room for its NUL
    // is refused and not cut, since a cut path names another file.
    const char* third = ActionLog::recordRest(ActionLog::recordRest(line));
    const ActionLog::RecordField field = ActionLog::splitFirstField(third).first;
    const int32_t n = static_cast<int32_t>(field.length);
    if (n == 0 || n >= size) return false;
    memcpy(path, field.text, field.length);
    path[n] = 0;
    return true;
}

// The first pass: the DIR paths into the dirs file; the number of FILE lines.
bool writeDirsAndCount(FILE* log, BackupDirsFile& dirs, int32_t* fileLines)
{
    char line[ActionLog::LineBufferSize];
    ActionLog::LineResult result;
    *fileLines = 0;
    while ((result = ActionLog::readLine(log, line, sizeof(line))) != ActionLog::LineEnd) {
        if (result == ActionLog::LineReadError) return false;
        if (result != ActionLog::LineRead) continue;
        // The condition has to match the one by which PreviousInstallationBackup counts filesDone,
        // or the progress would not end at its half.
        if (startsWith(line, "FILE") && !isNewFileRecord(line)) ++*fileLines;
        // The directory is taken as the rest of the line, TABs included.
        if (startsWith(line, "DIR") && !dirs.add(ActionLog::recordRest(ActionLog::recordRest(line)))) return false;
    }
    // Closing belongs to the result, because a failed write may first show when the buffer is
    // flushed.
    return dirs.close() == 0;
}

// The second pass of backupPreviousInstallationFiles: one FILE or SHORTCUT
// line at a time.
class PreviousInstallationBackup {
public:
    PreviousInstallationBackup(Installer& installer, InstallerUI* ui, BackupFile& backup, int32_t fileLines) noexcept
        : installer(installer), ui(ui), backup(backup), fileLines(fileLines)
    {}

    // Handles one line (already stripped); false when an add failed.
    bool line(const char* line)
    {
        if (isNewFileRecord(line)) return true;
        bool isFile = startsWith(line, "FILE");
        // Counted before the path is examined, as in the first pass, so a FILE line without a
        // usable path still moves the bar.
        if (isFile) ++filesDone;
        char path[Installer::PathSize];
        if ((!isFile && !startsWith(line, "SHORTCUT")) || !thirdField(line, path, Installer::PathSize)) return true;
        // save composes the text that show displays, so the order matters.
        bool saved = save(path);
        show();
        return saved;
    }
    void stop()
    {
        addError(BackupMessage::Stopped);
        if (ui != nullptr) ui->appendLogLine(BackupMessage::Stopped, true);
    }

private:
    bool save(const char* path)
    {
        // A recorded file that is gone is no failure: it is noted in the error list and the pass
        // goes on.
        if (!canOpenForReading(path)) {
            snprintf(text, sizeof(text), BackupMessage::Missing, path);
            addError(text);
            return true;
        }
        // The success line is composed first; a failed add overwrites it below.
        snprintf(text, sizeof(text), BackupMessage::Done, path);
        if (BackupFile::isBackupFile(path)) {
            copyAside(path);
            return true;
        }
        ErrorChain error;
        // The sum is computed here and given with true, so addFile does not compute it again. A
        // failed add ends the whole pass, since the files saved here are meant to be complete
        // before the uninstallation.
        if (backup.addFile(&error, path, Installer::PathSize, BackupFile::computeChecksum(path), true)->isEmpty()) {
            return true;
        }
        snprintf(text, sizeof(text), BackupMessage::Failed, path, ErrorChain::toString(&error).textOrEmpty());
        addError(text);
        return false;
    }
    // A backup file cannot go into a backup file: it is copied aside.
    void copyAside(const char* path)
    {
        char copy[Installer::TempNameSize];
        // Trouble with the copy is logged and does not stop the pass. On success the pair of
        // original and copy is kept by the installer.
        if (installer.createTempFile(copy, Installer::TempNameSize) != 0) {
            logLine(installer.getLog(), BackupMessage::NoTempName, path);
        } else if (!installer.copyFile(path, copy)) {
            logLine(installer.getLog(), BackupMessage::CopyAsideFailed, path);
        } else {
            installer.getBackedUpFiles().append(StringPair(path, copy));
        }
    }
    void addError(const char* line)
    {
        if (installer.getErrorList() != nullptr) installer.getErrorList()->add(line);
    }
    // The line, and the lower half of the progress bar by the FILE lines done.
    void show()
    {
        if (ui == nullptr) return;
        ++shown;
        ui->appendLogLine(text, shown % BackupFile::FlushEvery == 0);
        // Rounded up, then halved: 1 of 3 FILE lines gives (100 + 2) / 3 = 34 and a bar at 17. A
        // log without FILE lines stays at 0. SHORTCUT lines are shown but do not move the bar.
        int64_t percent = fileLines > 0 ? (int64_t(filesDone) * 100 + fileLines - 1) / fileLines : 0;
        ui->setProgress(static_cast<int32_t>(percent / 2));
        ui->processPendingEvents();
    }

    Installer& installer;
    InstallerUI* ui;
    BackupFile& backup;
    int32_t fileLines;
    int32_t filesDone = 0;
    int32_t shown = 0;
    // Room for the longest path, an error message and the fixed words around them.
    char text[Installer::PathSize + ErrorChainLink::MessageSize + 64];
};

}  // namespace

// Reads the other product's log twice: first for its directories and the number of FILE lines,
// then to save the files one by one. False when the log cannot be opened or read, the dirs file
// cannot be written, or an add fails.
bool Installer::backupPreviousInstallationFiles(InstallerUI* ui, const char* backupPath, const char* dirsPath,
                                                const char* logPath)
{
    LogFile actionLogFile{fopenUtf8(logPath, "rb")};
    if (actionLogFile.file == nullptr) return false;
    BackupFile backup;
    // The result is not needed: after a failed open the first add fails and ends the pass.
    backup.openForWrite(backupPath);
    if (ui != nullptr) ui->setStatusText(BackupMessage::Status);
    BackupDirsFile dirs;
    int32_t fileLines = 0;
    if (!dirs.create(dirsPath) || !writeDirsAndCount(actionLogFile.file, dirs, &fileLines)) return false;
    // The first pass left the log at its end; rewind also clears the end-of-file state.
    rewind(actionLogFile.file);
    if (ui != nullptr) ui->beginProgress();

    PreviousInstallationBackup pass(*this, ui, backup, fileLines);
    bool failed = false;
    char line[ActionLog::LineBufferSize];
    ActionLog::LineResult result;
    // failed is tested first, so no further line is read after a failure. A read error sets it and
    // reaches this test through the continue below.
    while (!failed && (result = ActionLog::readLine(actionLogFile.file, line, sizeof(line))) != ActionLog::LineEnd) {
        if (result == ActionLog::LineReadError) failed = true;
        if (result != ActionLog::LineRead) continue;
        stripLineEnd(line);
        failed = !pass.line(line);
    }
    if (failed) pass.stop();
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    backup.close();
    return !failed;
}
