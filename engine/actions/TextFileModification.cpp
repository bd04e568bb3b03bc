// Text-file modification: lines added after anchor blocks of an existing
// text file (ModifyFiles/File with Command AddAfter), and their removal on
// uninstallation. Do and undo side by side; the record is
//   MODIFYFILE  ADDAFTER, target path, modification-file path
//
// The modification file is a sequence of blocks: a line that begins with a
// count N (leading blanks allowed, the rest of the line ignored), N anchor
// lines, a count M, M added lines. Blank lines where a count is expected
// are passed over; anything else there, a negative count, a block cut
// short, a line longer than 1023 characters or a file without any block
// makes it malformed, and nothing is changed.
//
// The target is read in binary and streamed through a window of lines:
// every line reaches the new text exactly once and in order, blank lines
// included, whatever its length; each line is written with CR LF. The new
// text goes to a temporary file next to the target, which replaces the
// target only when complete (FileReplacement), so a failure never changes
// the target. A target holding a NUL byte is not rewritten.
#include <cstdio>
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptReading.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

// The results of one modification or undo.
enum ModifyResult : int32_t { ModifyDone = 0, ModifyFailed = 1, ModifyAnchorMissing = 2 };

constexpr int32_t ModificationLineLimit = 1023;
constexpr int32_t RecordSize = 4096;
constexpr char LineEnd[] = "\r\n";

struct FileHandle {
    FILE* file = nullptr;
    ~FileHandle()
    {
        if (file != nullptr) fclose(file);
    }
};

// Reads lines of any length in binary; LF ends a line, a CR before it is
// dropped, a last line without LF counts.
class LineReader {
public:
    explicit LineReader(FILE* stream) noexcept : stream(stream) {}

    // False at the end of the stream or on an error (see failed).
    bool next(RefString* line)
    {
        buffer.count = 0;
        int c = 0;
        bool any = false;
        while ((c = fgetc(stream)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (c == 0) nulFound = true;
            if (!buffer.append(static_cast<char>(c))) {
                outOfMemory = true;
                return false;
            }
        }
        if (ferror(stream)) readError = true;
        if (!any) return false;
        if (buffer.count > 0 && buffer[buffer.count - 1] == '\r') --buffer.count;
        if (buffer.count == 0) {
            *line = RefString();
            return true;
        }
        line->assignN(buffer.elements, static_cast<size_t>(buffer.count));
        if (line->c_str() == nullptr) outOfMemory = true;
        return !outOfMemory;
    }
    int32_t lastLength() const noexcept { return buffer.count; }
    bool failed() const noexcept { return readError || outOfMemory || nulFound; }

private:
    FILE* stream;
    GrowableArray<char> buffer{256};
    bool readError = false;
    bool outOfMemory = false;
    bool nulFound = false;
};

// A block of lines.
class LineList {
public:
    RefStringArray lines;

    void clear() noexcept { lines.count = 0; }
    int32_t count() const noexcept { return lines.count; }
    bool append(const RefString& line) { return lines.append(line); }
    // Reads up to n more lines; false when the input ended first.
    bool read(LineReader& reader, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            RefString line;
            if (!reader.next(&line) || !append(line)) return false;
        }
        return true;
    }
    void dropFirst() noexcept { lines.removeAt(0); }
    // The same count and every line equal, letter case counting.
    bool equals(const RefStringArray& block, int32_t first, int32_t n) const noexcept
    {
        if (count() != n) return false;
        for (int32_t i = 0; i < n; ++i) {
            if (strcmp(lines[i].textOrEmpty(), block[first + i].textOrEmpty()) != 0) return false;
        }
        return true;
    }
};

// A block of the modification file: lines first .. first + count - 1.
struct Block {
    int32_t first;
    int32_t count;
};

// The modification file in memory: pair k is anchors[k], additions[k].
class ModificationSet {
public:
    RefStringArray lines;
    GrowableArray<Block> anchors{16};
    GrowableArray<Block> additions{16};
    RefString problem;  // why the file is unreadable

    bool read(const char* path)
    {
        FileHandle source;
        source.file = fopenUtf8(path, "rb");
        if (source.file == nullptr) return fail("it cannot be opened");
        LineReader reader(source.file);
        for (;;) {
            int32_t anchorCount = 0;
            int32_t state = readCount(reader, &anchorCount, true);
            if (state == CountEnd) break;
            if (state != CountRead) return false;
            Block anchor{lines.count, anchorCount};
            if (!readBlock(reader, anchorCount)) return false;
            int32_t additionCount = 0;
            if (readCount(reader, &additionCount, false) != CountRead) return false;
            Block addition{lines.count, additionCount};
            if (!readBlock(reader, additionCount)) return false;
            if (!anchors.append(anchor) || !additions.append(addition)) return fail("out of memory");
        }
        if (reader.failed()) return fail("it cannot be read as text");
        if (anchors.count == 0) return fail("it holds no block");
        return true;
    }

private:
    enum CountState { CountRead, CountEnd, CountBad };

    bool fail(const char* why)
    {
        if (problem.isEmpty()) problem = why;
        return false;
    }

    int32_t readCount(LineReader& reader, int32_t* count, bool endAllowed)
    {
        RefString line;
        for (;;) {
            if (!reader.next(&line)) {
                if (reader.failed()) return fail("it cannot be read as text"), CountBad;
                return endAllowed ? CountEnd : (fail("a block is cut short"), CountBad);
            }
            const char* text = line.textOrEmpty();
            while (*text == ' ' || *text == '\t' || *text == '\v' || *text == '\f' || *text == '\r') ++text;
            if (*text != 0) break;
        }
        const char* text = line.textOrEmpty();
        char* end = nullptr;
        long value = strtol(text, &end, 10);
        if (end == text) return fail("a line count is expected"), CountBad;
        if (value < 0 || value > 0x7fffffffL) return fail("a line count is negative or too large"), CountBad;
        *count = static_cast<int32_t>(value);
        return CountRead;
    }

    bool readBlock(LineReader& reader, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            RefString line;
            if (!reader.next(&line))
                return fail(reader.failed() ? "it cannot be read as text" : "a block is cut short");
            if (reader.lastLength() > ModificationLineLimit) return fail("a line is longer than 1023 characters");
            if (!lines.append(line)) return fail("out of memory");
        }
        return true;
    }
};

// Writes one line with CR LF.
bool writeLine(FILE* out, const RefString& line)
{
    const char* text = line.textOrEmpty();
    size_t length = strlen(text);
    return (length == 0 || fwrite(text, 1, length, out) == length) && fputs(LineEnd, out) != EOF;
}

// Writes lines first .. first + n - 1 with CR LF.
bool writeLines(FILE* out, const RefStringArray& lines, int32_t first, int32_t n)
{
    for (int32_t i = first; i < first + n; ++i) {
        if (!writeLine(out, lines[i])) return false;
    }
    return true;
}

bool writeLines(FILE* out, const LineList& list)
{
    return writeLines(out, list.lines, 0, list.count());
}

// The target through the window: additions inserted after each anchor
// block found (undo: dropped again where they follow it). Every line read
// is written exactly once.
int32_t rewrite(LineReader& reader, FILE* out, const ModificationSet& set, bool undo, bool* writeFailed)
{
    int32_t found = 0;
    LineList window;
    bool ok = true;
    for (int32_t k = 0; k < set.anchors.count && ok; ++k) {
        const Block& anchor = set.anchors[k];
        const Block& addition = set.additions[k];
        if (!window.read(reader, anchor.count)) break;
        bool matched = false;
        for (;;) {
            if (window.equals(set.lines, anchor.first, anchor.count)) {
                matched = true;
                break;
            }
            ok = writeLine(out, window.lines[0]);
            window.dropFirst();
            if (!ok || !window.read(reader, 1)) break;
        }
        if (!matched) break;
        ok = writeLines(out, window);
        window.clear();
        ++found;
        if (!undo) {
            ok = ok && writeLines(out, set.lines, addition.first, addition.count);
            continue;
        }
        LineList added;
        bool complete = added.read(reader, addition.count);
        if (!complete || !added.equals(set.lines, addition.first, addition.count)) ok = ok && writeLines(out, added);
        if (!complete) break;
    }
    ok = ok && writeLines(out, window);
    RefString line;
    while (ok && reader.next(&line)) ok = writeLine(out, line);
    *writeFailed = !ok;
    return found == set.anchors.count ? ModifyDone : ModifyAnchorMissing;
}

// Rewrites the target by the set; ModifyFailed leaves it unchanged.
int32_t rewriteTarget(const char* target, const ModificationSet& set, bool undo, RefString* problem)
{
    FileHandle input;
    input.file = fopenUtf8(target, "rb");
    if (input.file == nullptr) {
        *problem = "the target cannot be opened";
        return ModifyFailed;
    }
    FileReplacement replacement;
    ErrorChain error;
    if (!replacement.create(&error, target, "wb")->isEmpty()) {
        *problem = ErrorChain::toString(&error);
        return ModifyFailed;
    }
    LineReader reader(input.file);
    bool writeFailed = false;
    int32_t result = rewrite(reader, replacement.file(), set, undo, &writeFailed);
    if (reader.failed() || writeFailed) {
        *problem = reader.failed() ? "the target cannot be read as text (a NUL byte or a read error)"
                                   : "the new text cannot be written";
        replacement.discard();
        return ModifyFailed;
    }
    fclose(input.file);
    input.file = nullptr;
    if (!replacement.commit(&error)->isEmpty()) {
        *problem = ErrorChain::toString(&error);
        return ModifyFailed;
    }
    return result;
}

bool recordable(const char* text)
{
    return text != nullptr && text[0] != 0 && strpbrk(text, "\t\r\n") == nullptr;
}

void report(Installer& installer, InstallerUI* ui, const char* prefix, const char* target, bool error)
{
    if (ui == nullptr) return;
    ui->keepResponsive();
    RefString line = RefString(prefix).append(target);
    ui->appendLogLine(line.textOrEmpty(), false);
    if (error && installer.getErrorList() != nullptr) installer.getErrorList()->add(line.textOrEmpty());
}

}  // namespace

bool Installer::modifyFile(const char* target, const char* source, int32_t mode, char* record, int32_t capacity,
                           InstallerUI* ui)
{
    if (record != nullptr && capacity > 0) record[0] = 0;
    int32_t result = ModifyAnchorMissing;
    RefString problem;
    if (mode == 1) {
        RefString composed = ActionLog::joinFields({ActionLog::AddAfterWord, target, source});
        ModificationSet set;
        if (!recordable(target) || !recordable(source)) {
            problem = "a path is empty or holds a TAB or a line break";
            result = ModifyFailed;
        } else if (record == nullptr || composed.length() >= capacity) {
            problem = "the paths do not fit the record";
            result = ModifyFailed;
        } else if (!set.read(source)) {
            problem = RefString("the modification file ")
                          .append(source)
                          .append(" is malformed: ")
                          .append(set.problem.textOrEmpty());
            result = ModifyFailed;
        } else {
            result = rewriteTarget(target, set, false, &problem);
        }
        if (result != ModifyFailed) boundedStrCopy(record, composed.c_str(), capacity);
    }
    if (result == ModifyFailed) {
        logLine(log, "ERROR: Modifying \"%s\": %s", target != nullptr ? target : "", problem.textOrEmpty());
    }
    const char* prefix = result == ModifyFailed ? "ERROR modifying "
        : result == ModifyAnchorMissing         ? "Missing modification source "
                                                : "Modifying ";
    report(*this, ui, prefix, target != nullptr ? target : "", result == ModifyFailed);
    return result != ModifyFailed;
}

bool Installer::undoModifyFile(char* record, InstallerUI* ui)
{
    RefStringArray fields;
    int32_t count = ActionLog::splitFields(record, fields);
    int32_t result = ModifyAnchorMissing;
    RefString problem;
    const char* target = count >= 2 ? fields[1].textOrEmpty() : "";
    if (count == 3 && compareNoCase(fields[0].textOrEmpty(), ActionLog::AddAfterWord) == 0) {
        ModificationSet set;
        if (!set.read(fields[2].textOrEmpty())) {
            problem = RefString("the modification file ")
                          .append(fields[2].textOrEmpty())
                          .append(" is malformed: ")
                          .append(set.problem.textOrEmpty());
            result = ModifyFailed;
        } else {
            result = rewriteTarget(target, set, true, &problem);
        }
    }
    if (result == ModifyFailed)
        logLine(log, "ERROR: Undoing modifications to \"%s\": %s", target, problem.textOrEmpty());
    const char* prefix = result == ModifyFailed ? "ERROR undoing modifications to "
        : result == ModifyAnchorMissing         ? "Missing modification source in "
                                                : "Undoing modifications to ";
    report(*this, ui, prefix, target, result == ModifyFailed);
    return result != ModifyFailed;
}

Installer::UndoResult Installer::undoModifyFileStep(const UndoStep& step, InstallerUI* ui)
{
    RefString copy(step.rest);
    char* record = copy.reserve(strlen(step.rest), true);
    return record != nullptr && undoModifyFile(record, ui) ? Undone : UndoFailed;
}

int32_t Installer::runModifyFiles(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    forEachActionChild(
        script, variables, -1, "ModifyFiles",
        [&](int32_t child) {
            const PXMLNode* node = script.GetNode(child);
            const char* pathText = script.GetAttribute(child, "Path");
            const char* command = script.GetAttribute(child, "Command");
            if (compareNoCase(node->tag, "File") != 0 || pathText == nullptr || command == nullptr || !hasText(node))
                return ActionChildStep::Next;
            if (compareNoCase(command, "AddAfter") != 0) return ActionChildStep::Next;
            // Strict: a path with an unknown variable would name another file.
            RefString target;
            RefString source;
            char record[RecordSize];
            record[0] = 0;
            bool expanded = variables.expandToString(pathText, target, true) != 0 &&
                variables.expandToString(node->text, source, true) != 0;
            bool ok = false;
            if (!expanded) {
                logLine(log, "ERROR: Modifying files: the variables of \"%s\" or \"%s\" cannot be expanded", pathText,
                        node->text);
                report(*this, ui, "ERROR modifying ", pathText, true);
            } else {
                char* text = target.reserve(static_cast<size_t>(target.length()), true);
                if (text != nullptr) collapseSeparators(text);
                text = source.reserve(static_cast<size_t>(source.length()), true);
                if (text != nullptr) collapseSeparators(text);
                ok = modifyFile(target.textOrEmpty(), source.textOrEmpty(), 1, record, RecordSize, ui);
            }
            if (!ok) {
                logLine(log, "ERROR: Modifying files: \"%s\"", target.isEmpty() ? pathText : target.c_str());
                failed = true;
            }
            ActionLog::writeComposedRecord(records, RecordModifyFile, record);
            return ActionChildStep::Next;
        },
        [&](int32_t) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
        });
    return failed ? 1 : 0;
}
