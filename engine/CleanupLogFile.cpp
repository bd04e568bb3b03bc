// Reading, writing, sorting and merging the installs cleanup log.
#include "engine/CleanupLogFile.h"

#include <cstdio>
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/UninstallCalls.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace CleanupLogFile {

namespace {

constexpr int32_t PathSize = 1560;
const char* const ReadMethod = "CleanupLogFile::read";
const char* const WriteMethod = "CleanupLogFile::write";
// Indexed by kind, so the order must match CleanupLog::Kind. The empty word at index 0 belongs to
// KindLine; takeLine starts its search after it, because an empty prefix would match every line.
const char* const Keywords[CleanupLog::KindCount] = {"", "FILE", "DIR", "ENV"};

// Owns a C stream.
class Stream {
public:
    explicit Stream(FILE* file) noexcept : file(file) {}
    ~Stream()
    {
        // Opening can fail and leave a null pointer here, which fclose must not be given.
        if (file != nullptr) fclose(file);
    }
    // Copying is ruled out because two owners would close the same stream twice.
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    FILE* get() const noexcept { return file; }

private:
    FILE* file;
};

void sortList(RefStringArray& list) noexcept
{
    // Equal entries must be neighbours before the pass below, which compares each entry only with
    // the last one kept. The count test also keeps list[0] from being taken on an empty list.
    if (list.count > 1) sortRefStrings(&list[0], 0, list.count - 1);
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        // Compacts in place: kept is both the number of entries retained and the next free slot.
        // For a, a, b the second a is skipped, b moves from index 2 to index 1, and the list is
        // cut to 2 entries.
        if (kept > 0 && compareRefStrings(list[kept - 1], list[i]) == 0) continue;
        if (kept != i) list[kept] = list[i];
        ++kept;
    }
    list.resize(kept);
}

// Puts one trimmed line into its list: false when memory ran out.
bool takeLine(RefStringArray* lists, char* line)
{
    trimWhitespace(line);
    if (line[0] == 0) return true;
    for (int32_t kind = CleanupLog::KindFile; kind < CleanupLog::KindCount; ++kind) {
        size_t length = strlen(Keywords[kind]);
        if (strncmp(line, Keywords[kind], length) != 0) continue;
        const char* value = strchr(line, '\t');
        // A run of TABs counts as one separator, so FILE, TAB, TAB, x gives x.
        if (value == nullptr) return true;  // a keyword without a TAB: dropped
        while (*value == '\t') ++value;
        if (*value == 0) return true;
        RefString text(value);
        // The text is known to be non-empty here, so a null c_str is treated as a failed
        // allocation and reported like a failed append.
        return text.c_str() != nullptr && lists[kind].append(text);
    }
    RefString text(line);
    return text.c_str() != nullptr && lists[CleanupLog::KindLine].append(text);
}

bool writeList(FILE* file, const RefStringArray& list, const char* word)
{
    for (int32_t i = 0; i < list.count; ++i) {
        // An empty word means the line is written as it stands, with no TAB in front, so that read
        // finds the same unrecognised line again.
        int written = word[0] != 0 ? fprintf(file, "%s%c%s\n", word, '\t', list[i].textOrEmpty())
                                   : fprintf(file, "%s\n", list[i].textOrEmpty());
        if (written < 0) return false;
    }
    return true;
}

}  // namespace

const char* keyword(int32_t kind) noexcept
{
    return kind >= 0 && kind < CleanupLog::KindCount ? Keywords[kind] : "";
}

RefString getCleanupLogPath()
{
    char folder[PathSize];
    if (uninstallCalls().commonProgramFiles(folder, sizeof(folder)) != 0 || folder[0] == 0) return RefString();
    char path[PathSize];
    // Joined with the folder's own separator, so that the path names the
    // same file wherever it is opened.
    const char separator = strchr(folder, '\\') == nullptr && strchr(folder, '/') != nullptr ? '/' : '\\';
    int length = formatBounded(path, sizeof(path), "%s%c%s%c%s", folder, separator, FolderName, separator, FileName);
    if (length <= 0) return RefString();
    return RefString(path);
}

void sortUnique(CleanupLog& log) noexcept
{
    // The flag is trusted without looking at the lists, so code that appends entries out of order
    // must clear it first, as read does.
    if (log.isSorted()) return;
    for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind) sortList(*log.list(kind));
    log.setSorted(true);
}

bool merge(CleanupLog& log, CleanupLog& other) noexcept
{
    sortUnique(log);
    sortUnique(other);
    // The unions are built aside, so an append that fails returns before any list of log has been
    // replaced.
    RefStringArray merged[CleanupLog::KindCount];
    for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind) {
        const RefStringArray& a = *log.list(kind);
        const RefStringArray& b = *other.list(kind);
        RefStringArray& out = merged[kind];
        int32_t i = 0;
        int32_t j = 0;
        while (i < a.count || j < b.count) {
            // An exhausted list forces the choice of the other one. Otherwise order 0 takes the
            // entry once and advances both sides: a, c with a, b gives a, b, c. This relies on
            // both lists being sorted by this same comparison and free of duplicates.
            int order = i >= a.count ? 1 : j >= b.count ? -1 : compareRefStrings(a[i], b[j]);
            const RefString& next = order <= 0 ? a[i] : b[j];
            if (!out.append(next)) return false;
            if (order <= 0) ++i;
            if (order >= 0) ++j;
        }
    }
    for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind) {
        RefStringArray& target = *log.list(kind);
        if (!target.copyFrom(merged[kind])) return false;
    }
    log.setSorted(true);
    return true;
}

bool remove(CleanupLog& log, int32_t kind, const char* text) noexcept
{
    // Unrecognised lines cannot be removed through this function: KindLine gives a null list and
    // so false.
    RefStringArray* list = kind > CleanupLog::KindLine ? log.list(kind) : nullptr;
    if (list == nullptr || text == nullptr) return false;
    for (int32_t i = 0; i < list->count; ++i) {
        if (strcmp((*list)[i].textOrEmpty(), text) == 0) {
            list->removeAt(i);
            return true;
        }
    }
    return false;
}

ErrorChain* read(ErrorChain* error, CleanupLog& log, const char* path)
{
    ErrorChain::reset(error);
    if (path == nullptr || path[0] == 0)
        return ErrorChain::make(error, ReadMethod, CleanupNoPath, "No cleanup log path");
    // Binary mode keeps the C library from translating line ends or, on Windows, taking a Ctrl-Z
    // byte for the end of the file.
    Stream file(fopenUtf8(path, "rb"));
    if (file.get() == nullptr) {
        return ErrorChain::make(error, ReadMethod, CleanupOpenFailed, "Could not open the cleanup log %s", path);
    }
    // Read aside first: a file that cannot be read whole adds nothing.
    RefStringArray lists[CleanupLog::KindCount];
    char line[MaxLineLength + 3];
    for (;;) {
        ActionLog::LineResult result = ActionLog::readLine(file.get(), line, sizeof(line));
        if (result == ActionLog::LineEnd) break;
        if (result != ActionLog::LineRead) {
            return ErrorChain::make(error, ReadMethod, CleanupReadFailed,
                                    result == ActionLog::LineReadError
                                        ? "Reading the cleanup log %s failed"
                                        : "The cleanup log %s holds a damaged line (too long or holding a NUL byte)",
                                    path);
        }
        // Only exhausted memory gives false; empty lines and keyword lines without a value are
        // dropped and count as success.
        if (!takeLine(lists, line))
            return ErrorChain::make(error, ReadMethod, CleanupNoMemory, "Out of memory reading the cleanup log %s",
                                    path);
    }
    for (int32_t kind = 0; kind < CleanupLog::KindCount; ++kind) {
        RefStringArray& target = *log.list(kind);
        for (int32_t i = 0; i < lists[kind].count; ++i) {
            if (!target.append(lists[kind][i]))
                return ErrorChain::make(error, ReadMethod, CleanupNoMemory, "Out of memory reading the cleanup log %s",
                                        path);
        }
    }
    // The flag may still be set from before the appends, and sortUnique would then return at once,
    // leaving the new entries unsorted and duplicates in place.
    log.setSorted(false);
    sortUnique(log);
    return error;
}

ErrorChain* write(ErrorChain* error, CleanupLog& log, const char* path)
{
    ErrorChain::reset(error);
    if (path == nullptr || path[0] == 0)
        return ErrorChain::make(error, WriteMethod, CleanupNoPath, "No cleanup log path");
    // A path without a folder part gives an empty folder, and the creation step is then passed
    // over.
    RefString folder = getDirPart(path);
    const FileActionCalls& calls = fileActionCalls();
    int32_t levels = 0;
    if (!folder.isEmpty() && !calls.isDirectory(folder.c_str()) &&
        calls.createDirectories(folder.c_str(), &levels) != 0) {
        return ErrorChain::make(error, WriteMethod, CleanupFolderFailed, "Could not create the folder %s",
                                folder.c_str());
    }
    // This reorders the caller's log too and drops its duplicates, even when the write fails
    // later.
    sortUnique(log);
    FileReplacement replacement;
    ErrorChain cause;
    if (!replacement.create(&cause, path, "wb")->isEmpty()) {
        return ErrorChain::wrap(error, &cause, WriteMethod, CleanupWriteFailed, "Could not write the cleanup log %s",
                                path);
    }
    FILE* file = replacement.file();
    bool written = true;
    // The kinds are listed by hand because KindLine has the lowest index but its lines go last in
    // the file.
    for (int32_t kind :
         {CleanupLog::KindFile, CleanupLog::KindDirectory, CleanupLog::KindEnvironment, CleanupLog::KindLine}) {
        // After the first failure the remaining lists are not attempted, and the failure is kept
        // for the test below.
        written = written && writeList(file, *log.list(kind), Keywords[kind]);
    }
    // fprintf may only have filled the buffer, so a full disk can first show at the flush. It has
    // to be checked before commit, while the old file is still in place.
    if (!written || fflush(file) != 0 || ferror(file) != 0) {
        replacement.discard();
        return ErrorChain::make(error, WriteMethod, CleanupWriteFailed, "Could not write the cleanup log %s", path);
    }
    if (!replacement.commit(&cause)->isEmpty()) {
        return ErrorChain::wrap(error, &cause, WriteMethod, CleanupWriteFailed, "Could not replace the cleanup log %s",
                                path);
    }
    return error;
}

}  // namespace CleanupLogFile
