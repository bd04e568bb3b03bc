// The installation itself: the files out of the payload, the action steps,
// the cleanup log, and the action log and backup file put where the script
// keeps them.
#include "engine/Installer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/BackupFile.h"
#include "engine/ContentPipeline.h"
#include "engine/FileActionCalls.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "engine/LargeFileWrites.h"
#include "engine/PausePoints.h"
#include "engine/ProgramActions.h"
#include "engine/SharedFileCounts.h"
#include "foundation/FileReplace.h"
#include "foundation/FileSystem.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"
#include "payload/Md5.h"

namespace {

const char* const StepStatus[Installer::InstallStepCount] = {"Updating environment variables",
                                                             "Updating .ini files",
                                                             "Modifying files",
                                                             "Creating shortcuts",
                                                             "Updating Firewall",
                                                             "Running additional installations"};
const char* const StepDebug[Installer::InstallStepCount] = {"Updating environment variables",
                                                            "Updating INI files",
                                                            "Modifying files",
                                                            "Creating shortcuts",
                                                            "Updating firewall rules",
                                                            "Performing additional installations"};

constexpr char UncountedWarning[] = "WARNING: Could not count %s in the shared-file counts";
constexpr int64_t CompareLimit = 1073741824;  // existing targets from 1 GiB on count as different
constexpr int32_t RunningExecutableWait = 2000;
constexpr int64_t ExpandInFileLimit = 8192;  // ExpandVarsInFile expands contents below 8 KiB

// The whole file at path when it is below the compare limit; false when it
// cannot be opened or read whole (*cause: why it cannot be opened).
bool readExisting(const char* path, bool* exists, AliasData* content, RefString* cause)
{
    // A file that is there but cannot be read (locked, no access) exists.
    // One open attempt answers for the usual case of a new file ("not
    // found"): every lookup of a missing name may cost a scan of the whole
    // folder (case-insensitive file systems emulated on case-sensitive ones).
    errno = 0;
    FILE* file = fileActionCalls().openFile(path, "rb");
    if (file == nullptr) {
        const bool missing = errno == ENOENT;
        RefString why = fileActionCalls().lastFailure(path);
        *exists = !missing && fileActionCalls().pathExists(path);
        if (*exists) *cause = why;
        return false;
    }
    *exists = true;
    bool whole = false;
    if (fseek(file, 0, SEEK_END) == 0) {
        long long size = ftell(file);
        if (size >= 0 && size < CompareLimit && fseek(file, 0, SEEK_SET) == 0) {
            content->release();
            content->data = static_cast<char*>(memAlloc(static_cast<size_t>(size) + 1));
            if (content->data != nullptr) {
                content->size = size;
                whole = size == 0 || fread(content->data, 1, static_cast<size_t>(size), file) == size_t(size);
            }
        }
    }
    fclose(file);
    return whole;
}

bool isValidUtf8(const char* text)
{
    return isWellFormedUtf8(text);
}

// A ":" after the drive's own: a component that names a stream.
bool holdsStream(const char* folder)
{
    const char* rest = folder;
    // "\\\\?\\" and "\\\\.\\" before a drive.
    if ((rest[0] == '\\' || rest[0] == '/') && (rest[1] == '\\' || rest[1] == '/') &&
        (rest[2] == '?' || rest[2] == '.') && (rest[3] == '\\' || rest[3] == '/'))
        rest += 4;
    if (((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')) && rest[1] == ':') rest += 2;
    return strchr(rest, ':') != nullptr;
}

// Whether the two files hold the same bytes.
bool sameContent(const char* one, const char* other)
{
    FILE* a = fileActionCalls().openFile(one, "rb");
    FILE* b = a != nullptr ? fileActionCalls().openFile(other, "rb") : nullptr;
    bool same = a != nullptr && b != nullptr;
    std::vector<char> left(65536);
    std::vector<char> right(65536);
    while (same) {
        const size_t got = fread(left.data(), 1, left.size(), a);
        same = fread(right.data(), 1, right.size(), b) == got && memcmp(left.data(), right.data(), got) == 0;
        if (got < left.size()) break;
    }
    if (same) same = ferror(a) == 0 && ferror(b) == 0 && getc(b) == EOF;
    if (a != nullptr) fclose(a);
    if (b != nullptr) fclose(b);
    return same;
}

// Copies a finished temporary file to its place: the copy is written next to
// the target, read back, and replaces it in one rename, so the target holds
// either its old content or the whole new one. The copy's temporary name is
// in the run journal before the copy is made (the journal's watch).
ErrorChain* placeFile(ErrorChain* error, const char* temporary, const char* target)
{
    ErrorChain::reset(error);
    FILE* in = fileActionCalls().openFile(temporary, "rb");
    if (in == nullptr) return ErrorChain::make(error, "Installer::install", -1, "Could not read %s", temporary);
    FileReplacement replacement;
    if (!replacement.create(error, target, "wb")->isEmpty()) {
        fclose(in);
        return error;
    }
    char buffer[65536];
    bool ok = true;
    for (bool first = true;; first = false) {
        size_t got = fread(buffer, 1, sizeof buffer, in);
        if (got > 0 && fwrite(buffer, 1, got, replacement.file()) != got) ok = false;
        if (first && fflush(replacement.file()) == 0) pausePoint(PausePoint::LogCopying);
        if (got < sizeof buffer || !ok) break;
    }
    if (ferror(in)) ok = false;
    fclose(in);
    if (!ok) {
        replacement.discard();
        return ErrorChain::make(error, "Installer::install", -1, "Could not copy %s to %s", temporary, target);
    }
    // A full disk may keep the last bytes out without a failed write.
    if (!replacement.closeFile(error)->isEmpty()) return error;
    if (!sameContent(temporary, replacement.tempPath())) {
        replacement.discard();
        return ErrorChain::make(error, "Installer::install", -1, "The copy of %s at %s does not read back whole",
                                temporary, target);
    }
    return replacement.commit(error);
}

// A target path as Windows compares it: without regard to case, "." and
// ".." resolved, separators collapsed.
std::string comparableTarget(const char* target)
{
    std::string text = normalizedPath(target).textOrEmpty();
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Skipped quietly: no destination, a false condition of its own or of its
// file set (a condition with a syntax error counts as true).
bool isSkipped(VariableManager& variables, const GrowableArray<FileSetRecord>& sets, const FileRecord& record)
{
    if (record.destination[0] == 0) return true;
    if (record.condition[0] != 0 && variables.evalCondition(record.condition) == 0) return true;
    return record.fileSet >= 0 && record.fileSet < sets.count && sets[record.fileSet].condition[0] != 0 &&
        variables.evalCondition(sets[record.fileSet].condition) == 0;
}

// The folder that a creation of the folder's missing levels made: all of
// it, or, when the creation failed partway, its deepest existing level (the
// levels are made from the top down, so those made end there), with the
// separator a DIR record holds.
RefString madeFolder(const char* folder, bool failed)
{
    if (!failed) return RefString(folder);
    RefString at = normalizedPath(folder);
    while (!at.isEmpty() && !fileActionCalls().isDirectory(at.c_str())) {
        RefString parent = getDirPart(at.c_str());
        if (parent.isEmpty() || strcmp(parent.textOrEmpty(), at.c_str()) == 0) return RefString();
        at = parent;
    }
    at.append("\\");
    return at;
}

// Reports a file that is not installed, and why (a line cut to its buffer).
bool refuseFile(PConsole* log, InstallerUI* ui, FixedStringList* errorList, const FileRecord& record,
                const char* reason)
{
    char line[2 * Installer::PathSize + 256];
    snprintf(line, sizeof line, "FAILED to install %s (Dest \"%s\"): %s", record.fileName, record.destination, reason);
    logLine(log, "ERROR: %s", line);
    if (ui != nullptr) ui->appendLogLine(line, true);
    if (errorList != nullptr) errorList->add(line);
    return false;
}

// One file of the copy, in the steps it goes through: its folder and target
// path, its content, what is at the target already, the backup of that, the
// write with its records, and the line that reports the outcome.
class FileInstallation {
public:
    FileInstallation(Installer& installer, InstallerUI* ui, const FileRecord& record, int32_t index, int32_t verbosity)
        : installer(installer),
          ui(ui),
          record(record),
          index(index),
          verbosity(verbosity),
          log(installer.getLog()),
          errorList(installer.getErrorList()),
          flush(index % 32 == 31)
    {
        reason[0] = 0;
        folder[0] = 0;
        target[0] = 0;
    }

    // A file that cannot go where its entry says goes nowhere: it is failed,
    // named with its Dest in the log, on the front end and in the error list.
    bool refuse() { return refuseFile(log, ui, errorList, record, reason); }

    // The destination folder, expanded and checked, with its separator;
    // false with the reason when the file cannot go there.
    bool resolveFolder(VariableManager& variables)
    {
        // Strictly: a reference left as it stands names no folder of the machine.
        if (variables.expand(record.destination, folder, Installer::PathSize, true) == 0) {
            logLine(log, "ERROR: Expanding full destination of a file: %s (alias: %s)", record.destination,
                    record.alias);
            snprintf(reason, sizeof reason, "the destination holds a reference that cannot be expanded");
            return false;
        }
        const size_t folderLength = strlen(folder);
        if (folderLength + 1 >= size_t(Installer::PathSize)) {
            logLine(log, "ERROR: Destination too long: %s", folder);
            snprintf(reason, sizeof reason, "the destination is too long");
            return false;
        }
        // A relative path, a drive without its root ("C:x") or the root of the
        // current drive ("\\x") would put the file under whatever folder the
        // installer was started from; a device path or a component that
        // Windows reads otherwise could not be uninstalled.
        if (const char* breach = pathRuleBreach(folder)) {
            snprintf(reason, sizeof reason, "the destination folder \"%s\" %s", folder, breach);
            return false;
        }
        if (!isValidUtf8(folder) || !isValidUtf8(record.fileName)) {
            snprintf(reason, sizeof reason, "the destination is not valid UTF-8");
            return false;
        }
        // A reference that the expansion left (a variable whose value names
        // itself) or a stream would make a folder or file of that name.
        if (VariableManager::holdsReference(folder) || VariableManager::holdsReference(record.fileName)) {
            snprintf(reason, sizeof reason, "the destination \"%s\" still holds a variable reference", folder);
            return false;
        }
        if (holdsStream(folder)) {
            snprintf(reason, sizeof reason, "the destination \"%s\" names a stream (a \":\" in a folder name)", folder);
            return false;
        }
        if (DecompressHelpers::isRefusedFileName(record.fileName)) {
            snprintf(reason, sizeof reason, "\"%s\" is not a name a file can have", record.fileName);
            return false;
        }
        folder[folderLength] = '\\';
        folder[folderLength + 1] = 0;
        collapsePathSeparators(folder);
        return true;
    }

    // The folder resolveFolder found, with its separator.
    const char* resolvedFolder() const { return folder; }
    // The target resolveTarget made.
    const char* resolvedTarget() const { return target; }

    // Creates the folder unless the previous file went there too, and
    // records the levels it created. A folder that cannot be made fails the
    // file, which is still tried.
    void createFolder(RefString& lastFolder)
    {
        if (!lastFolder.isEmpty() && strcmp(lastFolder.c_str(), folder) == 0) return;
        int32_t levels = 0;
        const bool failed = fileActionCalls().createDirectories(folder, &levels) != 0;
        if (failed) {
            ok = false;
            lastFolder = RefString();
        } else {
            lastFolder = RefString(folder);
        }
        const RefString made = madeFolder(folder, failed);
        if (levels > 0 && !made.isEmpty()) {
            char count[16];
            snprintf(count, sizeof count, "%d", levels);
            if (!installer.writeActionRecord(RecordDir, {count, made.c_str()})) {
                // Folders that no record names go again at once.
                installer.removeCreatedDirectory({made, levels}, nullptr, nullptr, nullptr);
                ok = false;
                lastFolder = RefString();
            }
        }
    }

    // The target path in the folder; false with the reason when too long.
    bool resolveTarget()
    {
        if (snprintf(target, Installer::PathSize, "%s\\%s", folder, record.fileName) >= Installer::PathSize) {
            logLine(log, "ERROR: Target path too long: %s\\%s", folder, record.fileName);
            snprintf(reason, sizeof reason, "the target path is too long");
            return false;
        }
        collapsePathSeparators(target);
        // The same rule as for the folder: a file name ending in a dot or a
        // blank is another file's to Windows.
        if (const char* breach = pathRuleBreach(target)) {
            snprintf(reason, sizeof reason, "the path \"%s\" %s", target, breach);
            return false;
        }
        if (strlen(target) >= MadePathLimit) {
            logLine(log, "ERROR: Target path too long: %s", target);
            snprintf(reason, sizeof reason, "%s (%d bytes; a path of %d or more cannot be made)",
                     FileFailure::PathTooLong, static_cast<int>(strlen(target)), static_cast<int>(MadePathLimit));
            return false;
        }
        if (ui != nullptr) ui->setStatusText(target);
        return true;
    }

    // False with the reason when an earlier entry of this run wrote the
    // target (or found it in place) already, however its path was spelt.
    bool firstForTarget(const std::unordered_set<std::string>& written)
    {
        if (written.count(comparableTarget(target)) == 0) return true;
        snprintf(reason, sizeof reason, "another entry of this installation has written \"%s\" already", target);
        return false;
    }

    // The payload gave no content: an empty entry or one that may be missing
    // is passed over, anything else refuses the file.
    bool contentMissing(ErrorChain& error)
    {
        // Only an entry that the catalogue lists as empty has nothing to
        // write; one that claims content but gives none is damaged.
        if (error.code() > 0 && record.size == 0) {
            logLine(log, "WARNING: Skipping 0-size file (alias: %s, full-error: %s)", record.alias,
                    ErrorChain::toString(&error).textOrEmpty());
            return ok;
        }
        if (error.code() > 0) {
            snprintf(reason, sizeof reason, "the payload entry %s is damaged (%d bytes listed, none stored)",
                     record.alias, record.size);
            return refuse();
        }
        if (error.code() == DecompressDigestMismatch) {
            // Damaged or replaced: never written, whatever the entry allows.
            logLine(log, "ERROR: %s", ErrorChain::toString(&error).textOrEmpty());
            snprintf(reason, sizeof reason, "the content of the payload entry %s differs from its catalogue digest",
                     record.alias);
            return refuse();
        }
        if (record.okIfMissing) return ok;
        logLine(log, "ERROR: File missing from the compressed cabinet! (alias: %s, error: %s)", record.alias,
                ErrorChain::toString(&error).textOrEmpty());
        snprintf(reason, sizeof reason, "the payload cannot give the file %s (%s)", record.alias,
                 ErrorChain::toString(&error).textOrEmpty());
        return refuse();
    }

    // What is written: the payload's content, or its expansion. The backup's
    // checksum is taken over exactly this, so that the restore knows the file
    // as this installation left it. The content must outlive the write (a
    // write handed over takes it).
    void takeContent(VariableManager& variables, AliasData& content)
    {
        owned = &content;
        bytes = content.data;
        length = content.size;
        if (!record.expandContent || record.size >= ExpandInFileLimit || content.size >= ExpandInFileLimit) return;
        if (!expandFileContent(variables, content.data, content.size, &expanded, &length)) {
            logLine(log, "ERROR: Could not expand the variables of %s", target);
            ok = false;
        } else {
            bytes = expanded.textOrEmpty();
        }
    }

    // A new file is created in one step (the usual case, and every lookup of
    // a missing name may cost a scan of the whole folder on case-insensitive
    // file systems emulated on case-sensitive ones). Only when that fails is
    // the name looked at: an existing file to compare and back up, or one
    // that cannot be created.
    // True when the new file is created (the usual case).
    bool createNew()
    {
        // The record comes before the file: a run cut short between the two
        // leaves no file that its records do not name.
        const bool logged = (record.logFlags & LogUninstall) != 0;
        if (length <= FileRecord::MaxSize && fileActionCalls().createNewFile != nullptr &&
            (!logged || installer.writeActionRecord(RecordFile, {ActionLog::NewWord, target}))) {
            if (ui != nullptr) ui->keepResponsive();
            created = fileActionCalls().createNewFile(target);
        }
        return created != nullptr;
    }

    // What is at the target when the file could not be created new.
    void compareExisting(const uint8_t* digest)
    {
        AliasData existing;
        const bool read = readExisting(target, &exists, &existing, &cause);
        if (exists) haveAttributes = fileActionCalls().getAttributes(target, &attributes);
        if (read) {
            uint8_t existingDigest[16];
            computeMd5(existing.data, static_cast<uint32_t>(existing.size), existingDigest);
            differs = memcmp(existingDigest, digest, 16) != 0;
        }
    }

    // Backs up an existing file that is about to change, when the entry asks
    // for it; a file whose old content is not safe is not overwritten.
    void backUpExisting(BackupFile& backup)
    {
        if (!exists || !differs || !record.backupExisting) return;
        const uint32_t checksum = BackupFile::computeBufferChecksum(bytes, length);
        if (ui != nullptr) ui->keepResponsive();
        ErrorChain backupError;
        char line[2 * Installer::PathSize + 32];
        if (!backup.addFile(&backupError, target, Installer::PathSize, checksum, true)->isEmpty()) {
            // A backup that failed before (sticky) says nothing of this file.
            const bool earlierFailure =
                backupError.head() != nullptr && strcmp(backupError.head()->message, BackupFile::PreviousError) == 0;
            if (cause.isEmpty() && !earlierFailure) cause = fileActionCalls().lastFailure(target);
            char chain[Installer::PathSize];
            ErrorChain::toBuffer(&backupError, chain, Installer::PathSize);
            if (cause.isEmpty())
                snprintf(line, sizeof line, "FAILED to back up %s: %s", target, chain);
            else
                snprintf(line, sizeof line, "FAILED to back up %s: %s (%s)", target, cause.c_str(), chain);
            if (errorList != nullptr) errorList->add(line);
            failed = true;
        } else {
            snprintf(line, sizeof line, "Back up %s", target);
            backedUp = true;
        }
        if (ui != nullptr) ui->appendLogLine(line, flush);
    }

    // Puts the content in place with its records: an identical existing
    // file is only recorded, anything else written.
    void write(BackupFile& backup)
    {
        if (failed) return;
        if (exists && !differs) {
            inPlace = writeRecords();
            failed = !inPlace;
        } else if (length > FileRecord::MaxSize) {
            failed = true;
            logLine(log, "ERROR: File too big to be installed (size %lld).", static_cast<long long>(length));
        } else {
            writeContent(backup);
        }
        if (inPlace) installer.onFileInstalled(target, &record);
    }

    // The progress, and the line that says what became of the file.
    void report(int32_t fileCount)
    {
        showProgress(fileCount);
        reportOutcome();
    }

    void showProgress(int32_t fileCount)
    {
        if (ui != nullptr && fileCount > 0) {
            float percent = static_cast<float>(index) / static_cast<float>(fileCount) * 100.0f;
            ui->setProgress(static_cast<int32_t>(std::ceil(percent)));
        }
    }

    // The line that says what became of the file.
    void reportOutcome()
    {
        char line[2 * Installer::PathSize + 32];
        snprintf(line, sizeof line, "%s%s%s%s%s", failed ? "FAILED to " : "",
                 exists && differs ? "Overwrite " : "Create ", target, failed && !cause.isEmpty() ? ": " : "",
                 failed ? cause.textOrEmpty() : "");
        if (failed && errorList != nullptr) errorList->add(line);
        if (ui != nullptr) ui->appendLogLine(line, flush);
    }

    bool succeeded() const { return ok && !failed; }

    // A large new file may be written beside the copy's next files.
    void writeBeside(LargeFileWrites* writes) { besideWrites = writes; }
    // The write went to writeBeside's writes: writeEnded says how it ended.
    bool handedOver() const { return handed; }
    int32_t recordIndex() const { return index; }

    // The end of a write handed over: the file's outcome as if it had been
    // written here, and its line.
    void writeEnded(const LargeFileWrites::Outcome& outcome, BackupFile& backup)
    {
        cause = outcome.cause;
        afterWrite(outcome.written, outcome.closed, true, backup);
        if (inPlace) installer.onFileInstalled(target, &record);
        reportOutcome();
    }

private:
    // The records go first, so that an interrupted copy is still undone;
    // but only once the target is open: a file that cannot be written is
    // left as it was, and no record claims it.
    // OVER only for a file that was there: the uninstallation leaves an OVER
    // file to the backup's restore, so a new file recorded so would stay.
    // A file found in place as the product has it was there before the
    // installation: one that another installation counts is shared with
    // it (the last of them deletes it); one that nothing counts is the
    // user's or another product's, counted once for that earlier use and
    // recorded OVER, so that no uninstallation deletes it.
    bool writeRecords()
    {
        const bool logged = (record.logFlags & LogUninstall) != 0;
        const bool foundUncounted = logged && exists && !differs && SharedFileCounts::count(target) < 0;
        const bool over = exists && (record.backupExisting || foundUncounted);
        if (logged && !installer.writeActionRecord(RecordFile, {over ? "OVER" : "CREATE", target})) {
            logLine(log, "ERROR: Could not record %s in the action log", target);
            return false;
        }
        // Counted with the other installations that use it, so that the
        // first uninstallation of several leaves it to the others.
        const bool counted =
            !logged || (foundUncounted ? SharedFileCounts::addFound(target) : SharedFileCounts::add(target, exists));
        if (!counted && verbosity >= 2) logLine(log, UncountedWarning, target);
        if ((record.logFlags & LogCleanup) != 0) installer.getCleanupLog().addFile(target);
        return true;
    }

    // The target opened for writing: the new file created already, or the
    // existing one (after waiting for a program that runs from it).
    FILE* openTarget()
    {
        if (created != nullptr) return created;
        if (ui != nullptr) ui->keepResponsive();
        const FileActionCalls& calls = fileActionCalls();
        FILE* out = calls.openFile(target, "wb");
        if (out == nullptr) cause = calls.lastFailure(target);
        if (out == nullptr && exists && installer.waitForRunningExecutable(ui, target, RunningExecutableWait)) {
            out = calls.openFile(target, "wb");
            if (out == nullptr) cause = calls.lastFailure(target);
        }
        return out;
    }

    // The attributes the restore gives back, recorded before the file
    // changes; false when the record cannot be written.
    bool recordAttributes()
    {
        if ((record.logFlags & LogUninstall) == 0) return true;
        char hex[16];
        snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(attributes));
        if (installer.writeActionRecord(RecordFile, {ActionLog::AttributesWord, target, hex})) return true;
        logLine(log, "ERROR: Could not record the attributes of %s in the action log", target);
        return false;
    }

    // The file keeps the attributes it was found with.
    void giveAttributesBack()
    {
        if (!fileActionCalls().setAttributes(target, attributes))
            logLine(log, "WARNING: Could not give %s its attributes back (%x)", target,
                    static_cast<unsigned>(attributes));
    }

    void writeContent(BackupFile& backup)
    {
        // A read-only file is written only when its content is saved: it is
        // the user's, kept from change. It is then written as it was found:
        // read-only, hidden or system, which its records keep for its
        // restore.
        const uint32_t guarded = FileAttributeReadOnly | FileAttributeHidden | FileAttributeSystem;
        if (exists && haveAttributes && (attributes & FileAttributeReadOnly) != 0 && !backedUp) {
            cause = RefString(FileFailure::ReadOnly);
            failed = true;
            return;
        }
        const bool keepAttributes = exists && backedUp && haveAttributes && (attributes & guarded) != 0;
        if (keepAttributes && !recordAttributes()) {
            failed = true;
            return;
        }
        // A file whose old content is saved is recorded before it is cut
        // (an OVER file is never deleted); a record that cannot be written
        // leaves it as it was.
        const bool recordedFirst = exists && record.backupExisting;
        if (recordedFirst && !writeRecords()) {
            failed = true;
            return;
        }
        if (keepAttributes) fileActionCalls().setAttributes(target, attributes & ~guarded);
        writeOpened(backup);
        if (keepAttributes) giveAttributesBack();
    }

    void writeOpened(BackupFile& backup)
    {
        const bool recordedFirst = exists && record.backupExisting;
        FILE* out = openTarget();
        if (verbosity >= 3)
            logLine(log, "+ Creating file \"%s\" (size = %lld, iores = %s)", target, static_cast<long long>(length),
                    out != nullptr ? "No error" : "Could not create the file");
        if (out == nullptr) {
            failed = true;
            return;
        }
        const bool recorded = recordedFirst || writeRecords();
        // A large new file, created and recorded, is written on a thread of
        // its own while the copy goes on; the content goes with it.
        if (recorded && created != nullptr && besideWrites != nullptr && owned != nullptr && bytes == owned->data &&
            besideWrites->hand(index, out, *owned, length, target)) {
            handed = true;
            owned = nullptr;
            bytes = nullptr;
            return;
        }
        const LargeFileWrites::Outcome wrote = LargeFileWrites::writeWhole(out, bytes, length, target);
        // A close that fails keeps a cause known before it.
        if (wrote.written != length || (!wrote.closed && cause.isEmpty())) cause = wrote.cause;
        afterWrite(wrote.written, wrote.closed, recorded, backup);
    }

    // What a write that ended means for the file: written is the bytes of
    // the content written, closed whether the close wrote the last ones.
    void afterWrite(int64_t written, bool closed, bool recorded, BackupFile& backup)
    {
        // A write that stops short, or a close that cannot write the last
        // bytes, without a cause of its own: the disk had no room.
        if ((written != length || !closed) && cause.isEmpty()) cause = RefString(FileFailure::DiskFull);
        if (written != length || !closed) {
            failed = true;
            if (verbosity >= 3)
                logLine(log, "- ERROR: Writing file failed (iores = [PStream::WriteBuffer] -1: %i of %i bytes written)",
                        static_cast<int>(written), static_cast<int>(length));
            // A file cut short holds neither content: the saved one goes
            // back at once (a full disk has the room the file had).
            if (backedUp) backup.restoreLastEntry(log, target);
        } else if (!recorded) {
            // A new file that the uninstallation would not know of goes
            // again; an existing one keeps its new content (it was
            // truncated already), and both count as failed.
            if (!exists) fileActionCalls().deleteFile(target);
            failed = true;
        } else {
            inPlace = true;
        }
    }

    Installer& installer;
    InstallerUI* ui;
    const FileRecord& record;
    const int32_t index;
    const int32_t verbosity;
    PConsole* log;
    FixedStringList* errorList;
    const bool flush;
    char reason[Installer::PathSize + 96];
    char folder[Installer::PathSize];
    char target[Installer::PathSize];
    bool ok = true;  // false: a step that does not stop the file failed
    RefString expanded;
    RefString cause;          // why the file failed, when the system said
    uint32_t attributes = 0;  // those of the file found there
    bool haveAttributes = false;
    const char* bytes = nullptr;
    int64_t length = 0;
    AliasData* owned = nullptr;  // the payload's content, while bytes are its
    LargeFileWrites* besideWrites = nullptr;
    bool handed = false;
    FILE* created = nullptr;
    bool exists = false;
    bool differs = true;
    bool backedUp = false;
    bool failed = false;
    bool inPlace = false;
};

}  // namespace

// The copy's large new files on their way (LargeFileWrites), each with its
// file's steps, which its outcome ends.
struct CopyWrites {
    LargeFileWrites writes;
    std::unique_ptr<FileInstallation> files[LargeFileWrites::MostFiles];
    bool failed = false;  // a file whose write ended has failed

    // Keeps a file whose write was handed over until the write ends. Without
    // the memory to keep it, every write on its way is waited for here.
    void keep(FileInstallation& file, BackupFile& backup)
    {
        for (std::unique_ptr<FileInstallation>& slot : files) {
            if (slot != nullptr) continue;
            slot.reset(new (std::nothrow) FileInstallation(std::move(file)));
            if (slot != nullptr) return;
            break;
        }
        settle(backup, true, &file);
    }

    // Ends the files whose writes have ended (with wait: every one), the
    // one waiting (when not null) among them.
    void settle(BackupFile& backup, bool wait, FileInstallation* waiting = nullptr)
    {
        if (writes.pending() == 0) return;
        LargeFileWrites::Outcome ended[LargeFileWrites::MostFiles];
        const int32_t count = writes.take(ended, wait);
        for (int32_t e = 0; e < count; ++e) {
            std::unique_ptr<FileInstallation>* slot = nullptr;
            FileInstallation* file = waiting != nullptr && waiting->recordIndex() == ended[e].id ? waiting : nullptr;
            for (size_t k = 0; file == nullptr && k < LargeFileWrites::MostFiles; ++k) {
                if (files[k] == nullptr || files[k]->recordIndex() != ended[e].id) continue;
                slot = &files[k];
                file = slot->get();
            }
            // A write without its file (never so) cannot be said to have
            // succeeded.
            if (file == nullptr) {
                failed = true;
                continue;
            }
            file->writeEnded(ended[e], backup);
            if (!file->succeeded()) failed = true;
            if (slot != nullptr) slot->reset();
        }
    }
};

namespace {

constexpr int32_t MaxComponentLength = 255;  // characters of one folder or file name

// The characters (not bytes) of the longest component of a path.
int32_t longestComponent(const char* path)
{
    int32_t longest = 0;
    int32_t length = 0;
    for (const char* c = path;; ++c) {
        if (*c == 0 || *c == '\\' || *c == '/') {
            if (length > longest) longest = length;
            length = 0;
            if (*c == 0) break;
        } else if ((static_cast<unsigned char>(*c) & 0xc0) != 0x80) {
            ++length;
        }
    }
    return longest;
}

// Why a folder could not be made: a path too long to be made, or, from the
// nearest of its ancestors that exists: none (a drive or share that is not
// there), a file, or a folder in which nothing can be made.
RefString unmadeFolderReason(const char* folder)
{
    const FileActionCalls& calls = fileActionCalls();
    RefString path = normalizedPath(folder);
    RefString existing;
    for (RefString at = path; !at.isEmpty();) {
        if (calls.pathExists(at.c_str())) {
            existing = at;
            break;
        }
        RefString parent = getDirPart(at.c_str());
        if (parent.isEmpty() || strcmp(parent.textOrEmpty(), at.c_str()) == 0) break;
        at = parent;
    }
    char reason[2 * Installer::PathSize];
    if (strlen(path.textOrEmpty()) >= MadePathLimit) {
        formatBounded(reason, sizeof reason, "%s (%d bytes; a path of %d or more cannot be made)",
                      FileFailure::PathTooLong, static_cast<int>(strlen(path.textOrEmpty())),
                      static_cast<int>(MadePathLimit));
    } else if (longestComponent(path.textOrEmpty()) > MaxComponentLength) {
        formatBounded(reason, sizeof reason, "a folder name in it is longer than %d characters", MaxComponentLength);
    } else if (existing.isEmpty()) {
        RefString root = path;
        for (RefString parent = getDirPart(root.c_str()); !parent.isEmpty(); parent = getDirPart(root.c_str()))
            root = parent;
        formatBounded(reason, sizeof reason, "the drive or share \"%s\" does not exist", root.textOrEmpty());
    } else if (!calls.isDirectory(existing.c_str())) {
        formatBounded(reason, sizeof reason, "\"%s\" is a file, not a folder", existing.c_str());
    } else {
        formatBounded(reason, sizeof reason, "nothing can be made in \"%s\" (no access, or a read-only place)",
                      existing.c_str());
    }
    return RefString(reason);
}

}  // namespace

bool Installer::createDestinationFolders(InstallerUI* ui)
{
    bool made = true;
    std::unordered_set<std::string> seen;
    // The destination of the last entry whose folder was resolved: the
    // entries of a folder come one after another, and an entry with the same
    // destination names the same folder, seen already (thousands of files,
    // a few dozen folders).
    const char* lastResolved = nullptr;
    for (int32_t i = 0; i < fileCopy.files.count; ++i) {
        const FileRecord& record = fileCopy.files[i];
        if (isSkipped(variables, fileCopy.fileSets, record)) continue;
        if (lastResolved != nullptr && strcmp(record.destination, lastResolved) == 0) continue;
        // A destination that names no folder fails its file in the copy.
        FileInstallation file(*this, nullptr, record, i, 0);
        if (!file.resolveFolder(variables)) continue;
        lastResolved = record.destination;
        const char* folder = file.resolvedFolder();
        if (!seen.insert(folder).second) continue;
        int32_t levels = 0;
        bool failed = fileActionCalls().createDirectories(folder, &levels) != 0;
        const RefString created = madeFolder(folder, failed);
        RefString reason;
        if (levels > 0 && !created.isEmpty()) {
            char count[16];
            snprintf(count, sizeof count, "%d", levels);
            if (!writeActionRecord(RecordDir, {count, created.c_str()})) {
                // Folders that no record names go again at once, as for a
                // file whose record cannot be written.
                removeCreatedDirectory({created, levels}, nullptr, nullptr, nullptr);
                failed = true;
                reason = RefString("the action log cannot record it");
            }
        }
        if (!failed) continue;
        made = false;
        if (reason.isEmpty()) reason = unmadeFolderReason(folder);
        char line[3 * PathSize];
        formatBounded(line, sizeof line, "FAILED to create the folder \"%s\" (for %s): %s", folder, record.fileName,
                      reason.textOrEmpty());
        logLine(log, "ERROR: %s", line);
        if (ui != nullptr) ui->appendLogLine(line, true);
        if (errorList != nullptr) errorList->add(line);
    }
    return made;
}

int32_t Installer::runInstallStep(int32_t step, InstallerUI* ui)
{
    switch (step) {
    case InstallStepEnvironment:
        return runEnvironmentActions(&actionLog, ui);
    case InstallStepIniFiles:
        return runIniFileActions(&actionLog, ui);
    case InstallStepModifyFiles:
        return runModifyFiles(&actionLog, ui);
    case InstallStepShortcuts:
        return runShortcutActions(&actionLog, ui);
    case InstallStepFirewall:
        return runFirewallActions(&actionLog, ui);
    case InstallStepAdditional: {
        // Every action of the section that fails with an error fails the
        // step; each is named in the error list.
        int32_t failedActions = 0;
        const int32_t result = runFiles(ui, "AdditionalInstall", &failedActions);
        return result != 0 || failedActions > 0 ? 1 : 0;
    }
    }
    return 0;
}

bool Installer::installOneFile(InstallerUI* ui, int32_t index, BackupFile& backup)
{
    const FileRecord& record = fileCopy.files[index];
    if (isSkipped(variables, fileCopy.fileSets, record)) return true;
    FileInstallation file(*this, ui, record, index, logVerbosity);
    if (!file.resolveFolder(variables)) return file.refuse();
    file.createFolder(fileCopy.lastFileFolder);
    if (!file.resolveTarget()) return file.refuse();
    if (!file.firstForTarget(fileCopy.writtenTargets)) return file.refuse();

    AliasData content;
    uint8_t digest[16];
    ErrorChain error;
    if (!fileContent(&error, index, &content, digest)->isEmpty()) return file.contentMissing(error);
    // From here on the entry has the file: a later one for it fails.
    fileCopy.writtenTargets.insert(comparableTarget(file.resolvedTarget()));
    file.takeContent(variables, content);
    if (!file.createNew()) {
        // What is there may be a file of this copy still being written,
        // named another way by an earlier entry: its write ends first.
        if (fileCopy.writes != nullptr) fileCopy.writes->settle(backup, true);
        file.compareExisting(digest);
    }
    file.backUpExisting(backup);
    if (fileCopy.writes != nullptr) file.writeBeside(&fileCopy.writes->writes);
    file.write(backup);
    if (file.handedOver()) {
        // Its line comes when its write has ended.
        file.showProgress(fileCopy.files.count);
        fileCopy.writes->keep(file, backup);
        return true;
    }
    file.report(fileCopy.files.count);
    return file.succeeded();
}

ErrorChain* Installer::fileContent(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest)
{
    if (fileCopy.pipeline != nullptr) return fileCopy.pipeline->take(error, index, data, digest);
    return decompressAlias(error, fileCopy.files[index].alias, data, digest);
}

std::vector<int64_t> Installer::contentPipelineSizes() const
{
    std::vector<int64_t> sizes(static_cast<size_t>(fileCopy.files.count), -1);
    for (int32_t i = 0; i < fileCopy.files.count; ++i) {
        const FileRecord& record = fileCopy.files[i];
        const bool setCondition = record.fileSet >= 0 && record.fileSet < fileCopy.fileSets.count &&
            fileCopy.fileSets[record.fileSet].condition[0] != 0;
        if (record.destination[0] == 0 || record.alias[0] == 0 || record.condition[0] != 0 || setCondition ||
            record.size <= 0)
            continue;
        sizes[static_cast<size_t>(i)] = record.size;
    }
    return sizes;
}

namespace {

// What the running copy uses (its pipeline, its writes beside it), known to
// installOneFile while the copy runs.
template <typename T>
struct InUse {
    T*& slot;
    InUse(T*& inUse, T* used) : slot(inUse) { slot = used; }
    ~InUse() { slot = nullptr; }
};

void logFrontEnd(PConsole* log, InstallerUI* ui)
{
    if (ui == nullptr) {
        logLine(log, "No installer UI specified");
    } else {
        const char* name = ui->getName();
        logLine(log, "Installer UI implementation is %s", name != nullptr ? name : "<unspecified>");
    }
}

// The temporary action log, opened, and the temporary backup file's name;
// false, with nothing left behind, when either cannot be had.
bool openTemporaryRecords(Installer& installer, PFileConsole& actionLog, char* tempLog, char* tempBackup)
{
    PConsole* log = installer.getLog();
    if (installer.createTempFile(tempLog, Installer::PathSize) != 0) {
        logLine(log, "ERROR: Obtaining temp filename for install temp log!");
        return false;
    }
    ErrorChain error;
    if (!actionLog.Open(&error, tempLog, 0)->isEmpty() || !actionLog.IsOpen()) {
        // Nothing is installed that the uninstallation could not find again.
        logLine(log, "ERROR: Could not open the install temp log %s: %s", tempLog,
                ErrorChain::toString(&error).textOrEmpty());
        actionLog.Close(&error);
        fileActionCalls().deleteFile(tempLog);
        return false;
    }
    actionLog.prefixFlags = 0;
    if (installer.createTempFile(tempBackup, Installer::PathSize) != 0) {
        logLine(log, "ERROR: Obtaining temp filename for install temp backup!");
        actionLog.Close(&error);
        fileActionCalls().deleteFile(tempLog);
        return false;
    }
    return true;
}

// What the action log begins with: where the script copy and the backup
// file go, the variables, and the earlier run's records this one keeps.
void writeActionLogHead(Installer& installer, PFileConsole& actionLog, const RefString& earlierLog,
                        const RefString& earlierBackup)
{
    char path[Installer::PathSize];
    installer.getUninstallXmlFile(path, Installer::PathSize);
    actionLog.WriteLine(path);
    installer.getInstallBackupFile(path, Installer::PathSize);
    actionLog.WriteLine(path);
    installer.writeLogVariables(&actionLog);
    if (!earlierLog.isEmpty())
        installer.writeActionRecord(RecordEarlier, {earlierLog.c_str(), earlierBackup.textOrEmpty()});
}

void showOutcome(InstallerUI* ui, bool failed)
{
    if (ui == nullptr) return;
    ui->setProgress(100);
    ui->endProgress();
    ui->appendLogLine("", true);
    ui->setStatusText(failed ? "There were errors during the installation." : "The installation was successful.");
}

void logFailedSteps(PConsole* log, int32_t failedSteps)
{
    logLine(log, "WARNING: An error ocurred during installation");
    for (int32_t step = 0; step < Installer::InstallStepCount; ++step) {
        if (failedSteps & (1 << step)) logLine(log, "ERROR: Encountered an error during %s", StepStatus[step]);
    }
}

// The failed action steps in the error list, which the front end is then
// shown.
void listFailedSteps(FixedStringList* errorList, InstallerUI* ui, int32_t failedSteps)
{
    if (errorList == nullptr) return;
    for (int32_t step = 0; step < Installer::InstallStepCount; ++step) {
        if (!(failedSteps & (1 << step))) continue;
        char line[128];
        snprintf(line, sizeof line, "Error during: %s", StepStatus[step]);
        errorList->add(line);
    }
    FrontEndLogSink sink(ui);
    if (ui != nullptr) errorList->print(&sink, "Encountered errors during installation:");
}

}  // namespace

namespace {

const char* const PreviousStaysText = "The earlier installation could not be removed; nothing is installed";

}  // namespace

int32_t Installer::install(InstallerUI* ui)
{
    logFrontEnd(log, ui);
    // From here every temporary file of the run, those of the removal of
    // a previous installation too, is named in the run journal before it
    // is made.
    openRunJournal();
    uninstallPreviousOnce(ui);

    char tempLog[PathSize];
    char tempBackup[PathSize];
    if (!openTemporaryRecords(*this, actionLog, tempLog, tempBackup)) return -1;
    setWrittenInstallation(tempLog, tempBackup);
    // Before the first change: where the record of this run is until it is
    // in place, for a later run when this one never gets there.
    beginRunJournal(tempLog, tempBackup);
    BackupFile backup;
    backup.openForWrite(tempBackup);
    writeActionLogHead(*this, actionLog, earlierRunLog(), earlierRunBackup());
    writeKeptFileRecords();

    // A destination folder that cannot be made fails the run before the
    // first file is written (unless errors are ignored).
    const bool ignoreErrors = ui != nullptr && ui->getIgnoreErrors();
    // An earlier installation whose removal failed stays what is installed
    // (and registered): this one does not go over what is left of it.
    const bool previousStays = previousRemovalFailed() && !ignoreErrors;
    const bool destinationsMade = !previousStays && createDestinationFolders(ui);
    int32_t resultFlag = 1;
    int32_t failedSteps = 0;
    if (previousStays) {
        logLine(log, "ERROR: %s", PreviousStaysText);
        if (errorList != nullptr) errorList->add(PreviousStaysText);
    } else if (destinationsMade || ignoreErrors) {
        resultFlag = copyFiles(ui, backup);
        if (!destinationsMade) resultFlag = 1;
        failedSteps = runInstallSteps(ui);
    } else {
        logLine(log, "ERROR: A destination folder cannot be made; nothing is installed");
    }
    logLine(log, "error=%i, additionalErrors=%i", resultFlag, failedSteps);
    const bool failed = resultFlag != 0 || failedSteps != 0;

    if (updateCleanupLog() != 0) logLine(log, "ERROR: Could not update the installation cleanup log.");
    showOutcome(ui, failed);
    ErrorChain error;
    actionLog.Close(&error);
    backup.close();
    reportInstallOutcome(ui, failed, failedSteps);

    int32_t result = failed ? -1 : 0;
    if (placeInstallationFiles(tempLog, tempBackup) != 0) result = -1;
    // A failed installation is never registered, and it is reverted before
    // the run ends; -ignoreErrors counts failed work as done. An embedded
    // installation that failed before this copy keeps it failed.
    recordInstallationOutcome((result != 0 && !ignoreErrors) || embeddedInstallationFailed());
    return result;
}

void Installer::uninstallPreviousOnce(InstallerUI* ui)
{
    if (previousRemovalAttempted()) return;
    try {
        uninstallPreviousInstallations(ui);
    } catch (const GenericError& e) {
        logLine(log, "%s", e.what());
    }
}

// The copy's pipeline over the records' aliases as they were when it was
// started: the workers never read the records, which may change (another
// script read) before the copy.
class PreparedContent {
public:
    PreparedContent(Installer& installer, std::vector<std::string> names, std::vector<int64_t> catalogueSizes)
        : aliases(std::move(names)),
          sizes(std::move(catalogueSizes)),
          pipeline([this, &installer](ErrorChain* failure, int32_t index, AliasData* data, uint8_t* digest) {
              return installer.decompressAlias(failure, aliases[static_cast<size_t>(index)].c_str(), data, digest);
          })
    {
        pipeline.start(sizes, ContentPipeline::defaultLimits());
    }

    const std::vector<std::string> aliases;
    const std::vector<int64_t> sizes;
    ContentPipeline pipeline;
};

namespace {

std::vector<std::string> aliasesOf(const GrowableArray<FileRecord>& records)
{
    std::vector<std::string> aliases;
    aliases.reserve(static_cast<size_t>(records.count));
    for (int32_t i = 0; i < records.count; ++i) aliases.emplace_back(records[i].alias);
    return aliases;
}

}  // namespace

void Installer::prepareContent()
{
    if (fileCopy.prepared == nullptr)
        fileCopy.prepared = std::make_shared<PreparedContent>(*this, aliasesOf(fileCopy.files), contentPipelineSizes());
}

void Installer::discardPreparedContent() noexcept
{
    fileCopy.prepared.reset();
}

int32_t Installer::copyFiles(InstallerUI* ui, BackupFile& backup)
{
    if (ui != nullptr) ui->beginProgress();
    fileCopy.lastFileFolder = RefString();
    fileCopy.writtenTargets.clear();
    int32_t resultFlag = 0;
    {
        // The contents are unpacked ahead on other threads; everything that
        // touches the machine, the records and the messages stays here.
        // Contents prepared for records that are no longer these are not
        // used.
        std::vector<std::string> aliases = aliasesOf(fileCopy.files);
        std::vector<int64_t> sizes = contentPipelineSizes();
        if (fileCopy.prepared != nullptr &&
            (fileCopy.prepared->sizes != sizes || fileCopy.prepared->aliases != aliases))
            fileCopy.prepared.reset();
        if (fileCopy.prepared == nullptr)
            fileCopy.prepared = std::make_shared<PreparedContent>(*this, std::move(aliases), std::move(sizes));
        const std::shared_ptr<PreparedContent> prepared = std::move(fileCopy.prepared);
        InUse<ContentPipeline> inUse(fileCopy.pipeline, &prepared->pipeline);
        // The counts of the files are written beside the copy's own calls,
        // and so are the large files' bytes.
        SharedFileCounts::AddRun counts;
        CopyWrites writes;
        InUse<CopyWrites> writing(fileCopy.writes, &writes);
        for (int32_t i = 0; i < fileCopy.files.count; ++i) {
            if (!installOneFile(ui, i, backup)) resultFlag = 1;
            writes.settle(backup, false);
            pausePoint(PausePoint::FileInstalled);
        }
        writes.settle(backup, true);
        if (writes.failed) resultFlag = 1;
        RefStringArray uncounted;
        counts.finish(&uncounted);
        for (int32_t i = 0; i < uncounted.count && logVerbosity >= 2; ++i)
            logLine(log, UncountedWarning, uncounted[i].c_str());
    }
    if (ui != nullptr) ui->appendLogLine("", true);
    logLine(log, "Main installation complete, error=%i", resultFlag);
    return resultFlag;
}

int32_t Installer::runInstallSteps(InstallerUI* ui)
{
    int32_t failedSteps = 0;
    for (int32_t step = 0; step < InstallStepCount; ++step) {
        logLine(log, "%s", StepDebug[step]);
        if (ui != nullptr) ui->setStatusText(StepStatus[step]);
        if (runInstallStep(step, ui) != 0) failedSteps |= 1 << step;
        pausePoint(PausePoint::StepDone);
    }
    return failedSteps;
}

void Installer::reportInstallOutcome(InstallerUI* ui, bool failed, int32_t failedSteps)
{
    if (!failed) {
        logLine(log, "No errors occurred.");
    } else if (ui != nullptr && ui->getIgnoreErrors()) {
        logLine(log, "There were errors but UI was set to ignore errors");
    } else {
        logFailedSteps(log, failedSteps);
        setControlVariable(SlotInstallError, "1");
        listFailedSteps(errorList, ui, failedSteps);
    }
}

int32_t Installer::placeInstallationFiles(const char* tempLog, const char* tempBackup)
{
    char logPath[PathSize];
    char backupPath[PathSize];
    const bool hasLog = getInstallLogFile(logPath, PathSize) == 0 && logPath[0] != 0;
    const bool hasBackup = getInstallBackupFile(backupPath, PathSize) == 0 && backupPath[0] != 0;
    ErrorChain error;
    // The earlier installation's files move aside first; when they cannot,
    // nothing is put in place over them.
    bool kept = keepEarlierInstallation(hasLog ? logPath : nullptr, hasBackup ? backupPath : nullptr);
    if (kept && hasLog && !placeFile(&error, tempLog, logPath)->isEmpty()) {
        logLine(log, "ERROR: Could not put the action log in place (%s): %s; it is kept at %s", logPath,
                ErrorChain::toString(&error).textOrEmpty(), tempLog);
        kept = false;
    }
    if (kept) pausePoint(PausePoint::LogPlaced);
    if (kept && hasBackup && !placeFile(&error, tempBackup, backupPath)->isEmpty()) {
        logLine(log, "ERROR: Could not put the backup file in place (%s): %s; it is kept at %s", backupPath,
                ErrorChain::toString(&error).textOrEmpty(), tempBackup);
        kept = false;
    }
    if (!kept) {
        // The temporary files stay: they are this run's only record of what
        // it changed, and the revert reads them.
        if (errorList != nullptr) errorList->add("FAILED to keep the installation's action log");
        keepTemporaryRecords(tempLog, tempBackup);
        return -1;
    }
    if (!hasLog) logLine(log, "WARNING: The installation names no action log file; its log is not kept");
    setWrittenInstallation(hasLog ? logPath : nullptr, hasBackup ? backupPath : nullptr);
    // The journal stays until the run is registered (or ends): a run cut
    // short before that is reverted by the next start, from these records.
    journalRecordsPlaced(hasLog ? logPath : nullptr, hasBackup ? backupPath : nullptr);
    fileActionCalls().deleteFile(tempLog);
    fileActionCalls().deleteFile(tempBackup);
    pausePoint(PausePoint::RecordsPlaced);
    return 0;
}
