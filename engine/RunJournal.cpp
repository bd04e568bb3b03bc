// The run journal's file (the format is in RunJournal.h).
#include "engine/RunJournal.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/FileActionCalls.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/Memory.h"
#include "foundation/PStream.h"

namespace RunJournalFile {

namespace {

const char* const Method = "RunJournal";
// Sizes the line buffer in parse, which adds one byte for the terminating NUL; a longer line is
// skipped there before it is copied.
constexpr size_t MaxLine = 4096;

const char* const ProcessWord = "PROCESS";
const char* const TempLogWord = "TEMPLOG";
const char* const TempBackupWord = "TEMPBACKUP";
const char* const LogWord = "LOG";
const char* const BackupWord = "BACKUP";
const char* const KeptLogWord = "KEPTLOG";
const char* const KeptBackupWord = "KEPTBACKUP";
const char* const RevertWord = "REVERT";
const char* const TempFileWord = "TEMPFILE";
const char* const TempOnlyWord = "TEMPONLY";

// Takes an unsigned char so that bytes from 0x80 up pass as they are instead of turning negative
// and failing the 0x20 test. That test also keeps NUL away from strchr, which would find it as the
// end of the list.
bool safeNameCharacter(unsigned char c)
{
    return c >= 0x20 && c != 0x7f && strchr("\\/:*?\"<>|", c) == nullptr;
}

void appendField(RefString& text, const char* keyword, const RefString& value)
{
    // An empty value leaves no line at all, and parse then leaves that field empty, so absent and
    // empty are the same thing in the file.
    if (value.isEmpty()) return;
    text.append(keyword);
    text.append("\t");
    text.append(value.c_str());
    text.append("\r\n");
}

// The value of a line "keyword TAB value", or null for another keyword.
const char* valueOf(const char* line, const char* keyword)
{
    // The TAB must follow the keyword directly, so a longer word that merely begins with it does
    // not match. An equal prefix proves that the line has at least length characters, so reading
    // line[length] stays inside it.
    size_t length = strlen(keyword);
    if (strncmp(line, keyword, length) != 0 || line[length] != '\t') return nullptr;
    return line + length + 1;
}

}  // namespace

// Unsafe characters are replaced one for one: folder "C:\Logs" and product "A/B: C" give
// "C:\Logs\A_B_ C.journal".
RefString pathFor(const char* folder, const char* productName)
{
    if (folder == nullptr || folder[0] == 0 || productName == nullptr || productName[0] == 0) return RefString();
    RefString name(productName);
    char* text = name.reserve(strlen(productName), true);
    if (text == nullptr) return RefString();
    for (char* c = text; *c != 0; ++c) {
        if (!safeNameCharacter(static_cast<unsigned char>(*c))) *c = '_';
    }
    // A name of dots alone would name the folder or its parent.
    if (strspn(text, ". ") == strlen(text)) text[0] = '_';
    // The folder was checked to be non-empty above, so folderLength - 1 cannot wrap around.
    const size_t folderLength = strlen(folder);
    const char last = folder[folderLength - 1];
    RefString path(folder);
    // Adds a separator only where none ends the folder, in the folder's own style: "/" when it
    // holds slashes and no backslash, otherwise "\".
    if (last != '\\' && last != '/') path.append(strchr(folder, '\\') == nullptr && strchr(folder, '/') ? "/" : "\\");
    path.append(text);
    path.append(Suffix);
    return path;
}

RefString compose(const RunJournal& journal)
{
    // The header has to come first, since parse accepts it on the first line only.
    RefString text(Header);
    text.append("\r\n");
    char process[64];
    snprintf(process, sizeof process, "%s\t%" PRIu32 "\t%" PRIu64 "\r\n", ProcessWord, journal.owner.id,
             journal.owner.started);
    text.append(process);
    appendField(text, TempLogWord, journal.tempLog);
    appendField(text, TempBackupWord, journal.tempBackup);
    appendField(text, LogWord, journal.finalLog);
    appendField(text, BackupWord, journal.finalBackup);
    appendField(text, KeptLogWord, journal.keptLog);
    appendField(text, KeptBackupWord, journal.keptBackup);
    // A flag is written only when set; a missing line reads back as false because parse starts
    // from a fresh RunJournal.
    if (journal.revert) appendField(text, RevertWord, RefString("1"));
    if (journal.tempOnly) appendField(text, TempOnlyWord, RefString("1"));
    for (const RefString& file : journal.tempFiles) appendField(text, TempFileWord, file);
    return text;
}

// Cuts the text into lines, copies each usable one into a NUL-terminated buffer and matches its
// keyword. For a repeated keyword the last line wins, except TEMPFILE, whose values add up.
// Whether the whole is a journal is decided only after the loop.
ErrorChain* parse(ErrorChain* error, const char* text, size_t size, RunJournal* out)
{
    ErrorChain::reset(error);
    *out = RunJournal();
    bool header = false;
    bool process = false;
    size_t at = 0;
    char line[MaxLine + 1];
    for (int32_t index = 0; at < size; ++index) {
        const size_t begin = at;
        size_t end = begin;
        while (end < size && text[end] != '\n') ++end;
        size_t length = end - begin;
        if (length > 0 && text[begin + length - 1] == '\r') --length;
        // Moves on before the line is judged, so that every continue below still advances. With
        // "AB\r\nC" the first line has end 3, length 2 and at 4; the second ends at the text's
        // size, 5, which stops the loop.
        at = end < size ? end + 1 : end;
        // The length test also guards the copy into line. A NUL inside would make the string
        // functions see a shortened path, which could name another file.
        if (length > MaxLine || memchr(text + begin, 0, length) != nullptr ||
            memchr(text + begin, '\r', length) != nullptr) {
            // Without a sound first line header stays false, and the check at the end reports the
            // damage.
            if (index == 0) break;
            continue;  // a damaged line is passed over whole, never split
        }
        memcpy(line, text + begin, length);
        line[length] = 0;
        if (index == 0) {
            header = strcmp(line, Header) == 0;
            if (!header) break;
            continue;
        }
        const char* value = nullptr;
        if ((value = valueOf(line, ProcessWord)) != nullptr) {
            unsigned long long id = 0, started = 0;
            // Read in 64 bits and range-checked before the cast: an id of 4294967296 would
            // otherwise become 0. A malformed PROCESS line also undoes an earlier good one, so no
            // half-read owner remains.
            process = sscanf(value, "%llu\t%llu", &id, &started) == 2 && id > 0 && id <= UINT32_MAX;
            out->owner.id = process ? static_cast<uint32_t>(id) : 0;
            out->owner.started = process ? started : 0;
        } else if ((value = valueOf(line, TempLogWord)) != nullptr) {
            out->tempLog = value;
        } else if ((value = valueOf(line, TempBackupWord)) != nullptr) {
            out->tempBackup = value;
        } else if ((value = valueOf(line, LogWord)) != nullptr) {
            out->finalLog = value;
        } else if ((value = valueOf(line, BackupWord)) != nullptr) {
            out->finalBackup = value;
        } else if ((value = valueOf(line, KeptLogWord)) != nullptr) {
            out->keptLog = value;
        } else if ((value = valueOf(line, KeptBackupWord)) != nullptr) {
            out->keptBackup = value;
        } else if ((value = valueOf(line, RevertWord)) != nullptr) {
            out->revert = strcmp(value, "1") == 0;
        } else if ((value = valueOf(line, TempFileWord)) != nullptr) {
            if (value[0] != 0) out->tempFiles.emplace_back(value);
        } else if ((value = valueOf(line, TempOnlyWord)) != nullptr) {
            out->tempOnly = strcmp(value, "1") == 0;
        }
    }
    // Records to revert, or only temporary files to delete: never neither.
    if (out->tempOnly) {
        // Done after the loop so that the place of the TEMPONLY line among the others does not
        // matter. The owner and tempFiles stay, being what such a journal is for.
        out->tempLog.release();
        out->tempBackup.release();
        out->finalLog.release();
        out->finalBackup.release();
        out->keptLog.release();
        out->keptBackup.release();
        out->revert = false;
    }
    // A temporary log is demanded only without tempOnly, which has just emptied it. Empty text
    // fails here too, as the loop never ran.
    if (!header || !process || (out->tempLog.isEmpty() && !out->tempOnly))
        return ErrorChain::make(error, Method, JournalDamaged, DamagedMessage, "");
    return error;
}

// Builds the text in memory, writes it to a replacement file, commits that to path and then
// flushes the result to disk. A failure before the commit returns early with its cause in the
// message.
ErrorChain* write(ErrorChain* error, const char* path, const RunJournal& journal, int32_t* createdLevels)
{
    ErrorChain::reset(error);
    if (createdLevels != nullptr) *createdLevels = 0;
    if (path == nullptr || path[0] == 0) return ErrorChain::make(error, Method, JournalNoPath, NoPathMessage, "");
    // The folder: the path up to its last separator.
    const char* cut = nullptr;
    for (const char* c = path; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') cut = c;
    }
    if (cut != nullptr) {
        RefString folder;
        // The last separator is kept, so a root stays a root: "C:\a.journal" gives "C:\", not
        // "C:".
        folder.assignN(path, static_cast<size_t>(cut - path + 1));
        int32_t levels = 0;
        if (!fileActionCalls().isDirectory(folder.c_str()))
            fileActionCalls().createDirectories(folder.c_str(), &levels);
        // Reported before the file is written, so the caller learns of new folders even when the
        // writing fails.
        if (createdLevels != nullptr) *createdLevels = levels;
    }
    const RefString text = compose(journal);
    // The journal names no temporary file of its own.
    FileReplacement replacement(FileReplacement::Unwatched);
    ErrorChain cause;
    if (!replacement.create(&cause, path, "wb")->isEmpty())
        return ErrorChain::make(error, Method, JournalWriteFailed, WriteFailedMessage, path,
                                ErrorChain::toString(&cause).textOrEmpty());
    const size_t length = static_cast<size_t>(text.length());
    // Flushing here brings out a full disk while the replacement can still be discarded, before
    // anything takes the place of the file at path.
    if (fwrite(text.textOrEmpty(), 1, length, replacement.file()) != length || fflush(replacement.file()) != 0) {
        replacement.discard();
        return ErrorChain::make(error, Method, JournalWriteFailed, WriteFailedMessage, path, "short write");
    }
    if (!replacement.commit(&cause)->isEmpty())
        return ErrorChain::make(error, Method, JournalWriteFailed, WriteFailedMessage, path,
                                ErrorChain::toString(&cause).textOrEmpty());
    // On the disk before the run's first change, not only in the system's
    // cache: a power cut must find it too.
    PFileStream written;
    const int32_t openExisting = 1;
    // Failures from here on go to cause alone: the journal is already in place, so write still
    // reports success.
    if (written.OpenFile(&cause, path, PFileStream::AccessWrite, PFileStream::ShareRead, openExisting)->isEmpty()) {
        written.Flush(&cause);
        written.Close(&cause);
    }
    return error;
}

ErrorChain* read(ErrorChain* error, const char* path, RunJournal* out)
{
    ErrorChain::reset(error);
    FILE* file = path != nullptr ? fileActionCalls().openFile(path, "rb") : nullptr;
    if (file == nullptr) return ErrorChain::make(error, Method, JournalReadFailed, ReadFailedMessage, path ? path : "");
    char* text = static_cast<char*>(memAlloc(MaxSize + 1));
    if (text == nullptr) {
        fclose(file);
        return ErrorChain::make(error, Method, JournalReadFailed, ReadFailedMessage, path);
    }
    // Asks for one byte more than allowed to tell a full-sized file from an oversized one: 65536
    // bytes read are accepted, 65537 are refused.
    const size_t got = fread(text, 1, MaxSize + 1, file);
    // Taken before fclose, after which the stream can no longer be asked.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        memFree(text);
        return ErrorChain::make(error, Method, JournalReadFailed, ReadFailedMessage, path);
    }
    if (got > size_t(MaxSize)) {
        memFree(text);
        return ErrorChain::make(error, Method, JournalDamaged, DamagedMessage, path);
    }
    // parse knows no path and reports the damage with an empty one, so the error is made again
    // here with the file's path.
    if (!parse(error, text, got, out)->isEmpty()) ErrorChain::make(error, Method, JournalDamaged, DamagedMessage, path);
    memFree(text);
    return error;
}

}  // namespace RunJournalFile
