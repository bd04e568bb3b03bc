// INI files: write a value with its INI record, and undo the record. The
// present value is read with the installer's own INI reader, so the record
// holds exactly what the file held. The record keeps what the value held
// once written (an OVERWRITE as a digest token, a CREATE as a token when it
// holds a secret), and the undo changes only a value that still holds that.
// A section, key or value holding a line break is refused: its line would
// be more than one line of the file (a value could add keys and sections);
// so is a file, section or key holding a tab, which its record cannot hold.
#include <cstring>

#include "engine/FileActionCalls.h"
#include "engine/InstallerUI.h"
#include "engine/WrittenValueDigest.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/IniFile.h"
#include "foundation/Memory.h"
#include "foundation/RefString.h"
#include "platform/windows/Wini.h"

namespace {

constexpr int InitialIniBuffer = 512;
constexpr int MaxIniBuffer = 1 << 24;
// "[section]/key in file" (the progress lines' place).
constexpr const char* PlaceFormat = "%s[%.*s]/%.*s in %.*s";

// The file, section and key fields of an INI record, and their copies for
// the INI calls.
struct IniRecordPlace {
    ActionLog::RecordField file;
    ActionLog::RecordField section;
    ActionLog::RecordField key;
    RefString fileText;
    RefString sectionText;
    RefString keyText;

    // Cuts the three fields off the record text; false when a copy cannot
    // be had for want of memory.
    bool take(const char** text)
    {
        file = ActionLog::takeField(text);
        section = ActionLog::takeField(text);
        key = ActionLog::takeField(text);
        return copyField(file, &fileText) && copyField(section, &sectionText) && copyField(key, &keyText);
    }
    // Writes the value at the place (null: the key's line goes); true when
    // the file was written.
    bool write(const char* value) const
    {
        return writeIniString(fileText.textOrEmpty(), sectionText.textOrEmpty(), keyText.textOrEmpty(), value,
                              nullptr) == 1;
    }
};

constexpr const char* ChangedSinceWritten =
    "WARNING: The INI value [%s]/%s in %s was changed since this installation wrote it; it is left as it is";
constexpr const char* EarlierSecretNotKept =
    "WARNING: The INI value [%s]/%s in %s holds a secret, which is not kept: the uninstallation removes the value";
constexpr const char* OverwrittenBySecret =
    "WARNING: The INI value [%s]/%s in %s is overwritten with a secret, so its earlier value is not kept: the "
    "uninstallation removes the value";
// A value, section or key that holds a line break, and a file, section or
// key that holds a tab, which the record's fields cannot hold (its undo
// would reach another key); the place on one line, its tabs as blanks.
constexpr const char* LineBreakFormat =
    "FAILED to write the INI value [%s]/%s in %s: the section, the key or the value holds a line break";
constexpr const char* TabFormat =
    "FAILED to write the INI value [%s]/%s in %s: the file, the section or the key holds a tab";

// A value as a record field holds it: each TAB, CR and LF a blank.
RefString asRecorded(const RefString& value)
{
    RefString copy(value.textOrEmpty());
    char* text = copy.reserve(static_cast<size_t>(copy.length()), true);
    if (text != nullptr) ActionLog::blankRecordSeparators(text);
    return copy;
}

// How a CREATE record keeps what a value held once written: as it is, or
// as a digest token when it holds a secret.
RefString writtenField(const RefString& value)
{
    if (WrittenValueDigest::holdsSecret(value.textOrEmpty())) return WrittenValueDigest::tokenOf(value.textOrEmpty());
    return value;
}

// Whether a text holds a CR or LF, which would make the INI line more than
// one line.
bool holdsLineBreak(const char* text)
{
    return text != nullptr && strpbrk(text, "\r\n") != nullptr;
}

bool holdsTab(const char* text)
{
    return text != nullptr && strchr(text, '\t') != nullptr;
}

// The text with each CR, LF and TAB a blank, for a progress line.
RefString onOneLine(const char* text)
{
    RefString copy(text != nullptr ? text : "");
    char* chars = copy.reserve(static_cast<size_t>(copy.length()), true);
    if (chars != nullptr) ActionLog::blankRecordSeparators(chars);
    return copy;
}

// Whether the present value is the one the field keeps (a missing value is
// none).
bool holdsWritten(const char* field, IniValueRead read, const RefString& present)
{
    if (read != IniValueFound) return false;
    if (WrittenValueDigest::isToken(field)) return WrittenValueDigest::matches(field, present.textOrEmpty());
    return strcmp(field, asRecorded(present).textOrEmpty()) == 0;
}

int fieldLength(const ActionLog::RecordField& field)
{
    return static_cast<int>(field.length);
}

// The section's key names (a NUL-separated list read whole); false when a
// buffer or a name cannot be had for want of memory.
bool iniKeyNames(const char* file, const char* section, RefStringArray* names)
{
    for (int size = InitialIniBuffer; size <= MaxIniBuffer; size *= 2) {
        MemBlock<char> buffer(static_cast<char*>(memAlloc(static_cast<size_t>(size))));
        if (buffer.get() == nullptr) return false;
        memset(buffer.get(), 0, static_cast<size_t>(size));
        int used = readIniString(file, section, nullptr, nullptr, buffer.get(), size);
        if (used >= size - 2) continue;
        const char* list = buffer.get();
        for (int at = 0; at < used && list[at] != '\0'; at += static_cast<int>(strlen(list + at)) + 1) {
            RefString name(list + at);
            if (name.c_str() == nullptr || !names->append(name)) return false;
        }
        return true;
    }
    return true;
}

// Nothing but blank lines and section headers: what the removal of the
// values created in a new file leaves of it.
bool onlyEmptySections(const char* text, int64_t size)
{
    int64_t at = 0;
    // A UTF-8 byte order mark.
    if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        at = 3;
    while (at < size) {
        int64_t end = at;
        while (end < size && text[end] != '\n') ++end;
        int64_t first = at;
        int64_t last = end;
        while (first < last && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r')) ++first;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) --last;
        if (first < last && !(text[first] == '[' && text[last - 1] == ']')) return false;
        at = end + 1;
    }
    return true;
}

// Whether the value of the place holds another value than the written
// field of its record keeps; a value that is gone counts only when gone
// counts (a value to put back: nothing is put in its place).
bool changedSinceWritten(const IniRecordPlace& place, const char* written, bool goneCounts)
{
    RefString present;
    const IniValueRead read = readIniValueWhole(place.fileText.textOrEmpty(), place.sectionText.textOrEmpty(),
                                                place.keyText.textOrEmpty(), &present);
    if (read == IniValueMissing) return goneCounts;
    return !holdsWritten(written, read, present);
}

}  // namespace

bool Wini::keepsChangedIniValue(const void* recordPlace, const char* written, bool goneCounts, InstallerUI* ui) const
{
    const IniRecordPlace& place = *static_cast<const IniRecordPlace*>(recordPlace);
    if (!changedSinceWritten(place, written, goneCounts)) return false;
    if (getLog() != nullptr)
        logLine(getLog(), ChangedSinceWritten, place.sectionText.textOrEmpty(), place.keyText.textOrEmpty(),
                place.fileText.textOrEmpty());
    reportProgress(ui, false, PlaceFormat, "Keep ", fieldLength(place.section), place.section.text,
                   fieldLength(place.key), place.key.text, fieldLength(place.file), place.file.text);
    return true;
}

IniValueRead readIniValueWhole(const char* file, const char* section, const char* key, RefString* value)
{
    for (int size = InitialIniBuffer; size <= MaxIniBuffer; size *= 2) {
        MemBlock<char> buffer(static_cast<char*>(memAlloc(static_cast<size_t>(size))));
        if (buffer.get() == nullptr) return IniValueNoMemory;
        memset(buffer.get(), 0, static_cast<size_t>(size));
        int result = readIniString(file, section, key, nullptr, buffer.get(), size);
        if (result <= 0) return IniValueMissing;
        if (result - 1 < size - 2) {
            value->assignN(buffer.get(), static_cast<size_t>(result - 1));
            return result - 1 == 0 || value->c_str() != nullptr ? IniValueFound : IniValueNoMemory;
        }
    }
    return IniValueMissing;
}

int32_t Wini::iniFileOperation(const char* file, const char* section, const char* key, const char* value,
                               int32_t operation, const char* beforeKey)
{
    switch (operation) {
    case 1:
        return writeIniString(file, section, key, value, nullptr);
    case 2:
        return writeIniString(file, section, key, value, beforeKey);
    case 3:
        return writeIniString(file, section, key, nullptr, nullptr);
    default:
        return 0;
    }
}

bool Wini::iniValueNamesDirectory(const char* file, const char* section, const char* folder) const
{
    RefStringArray names;
    if (!iniKeyNames(file, section, &names)) return false;
    for (const RefString& name : names) {
        RefString value;
        if (readIniValueWhole(file, section, name.c_str(), &value) == IniValueFound &&
            SameDirectoryProbe(value.textOrEmpty(), folder))
            return true;
    }
    return false;
}

bool Wini::writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                         char* undo, int32_t capacity, InstallerUI* ui, bool isPath, const char* beforeKey)
{
    if (mode != 1) return true;
    if (file == nullptr || section == nullptr || key == nullptr || value == nullptr) return false;
    const bool lineBreak = holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value);
    if (lineBreak || holdsTab(file) || holdsTab(section) || holdsTab(key)) {
        const char* format = lineBreak ? LineBreakFormat : TabFormat;
        const RefString shownSection = onOneLine(section);
        const RefString shownKey = onOneLine(key);
        const RefString shownFile = onOneLine(file);
        if (getLog() != nullptr)
            logLine(getLog(), format, shownSection.textOrEmpty(), shownKey.textOrEmpty(), shownFile.textOrEmpty());
        reportProgress(ui, true, format, shownSection.textOrEmpty(), shownKey.textOrEmpty(), shownFile.textOrEmpty());
        return false;
    }
    if (isPath && iniValueNamesDirectory(file, section, value)) {
        if (undo != nullptr && capacity > 0) boundedStrCopy(undo, "NONE", capacity);
        return true;
    }
    keepResponsive(ui);
    RefString present;
    const IniValueRead read = readIniValueWhole(file, section, key, &present);
    bool replacing = read == IniValueFound && !present.isEmpty();
    // An earlier value that holds a secret, or that a secret overwrites
    // (most likely a secret of an earlier run), is not kept: the undo then
    // removes the value instead of putting it back.
    const bool secretEarlier = replacing && WrittenValueDigest::holdsSecret(present.c_str());
    const bool secretWritten = replacing && WrittenValueDigest::holdsSecret(value);
    const bool keepEarlier = replacing && !secretEarlier && !secretWritten;
    if (replacing && !keepEarlier && getLog() != nullptr)
        logLine(getLog(), secretEarlier ? EarlierSecretNotKept : OverwrittenBySecret, section, key, file);
    // The record as it will be once the value is written (the undo knows
    // the value by what it holds then, an OVERWRITE always by its digest
    // token); without the value it replaces, or without the whole record,
    // the undo would restore another value: refuse the change instead.
    auto compose = [&](const RefString& newValue) {
        if (read == IniValueNoMemory) return RefString();
        if (!keepEarlier) return composeUndoText({"CREATE", file, section, key, writtenField(newValue).textOrEmpty()});
        const RefString token = WrittenValueDigest::tokenOf(newValue.textOrEmpty());
        if (token.c_str() == nullptr) return RefString();
        return composeUndoText({"OVERWRITE", file, section, key, token.c_str(), present.c_str()});
    };
    const RefString planned = compose(RefString(value));
    if (undo == nullptr || planned.c_str() == nullptr || capacity <= planned.length()) {
        reportProgress(ui, true, "%s[%s]/%s in %s", replacing ? "FAILED to replace " : "FAILED to create ", section,
                       key, file);
        return false;
    }
    boundedStrCopy(undo, planned.c_str(), capacity);
    bool ok = writeIniString(file, section, key, value, beforeKey != nullptr && *beforeKey ? beforeKey : nullptr) == 1;
    // What the file holds now, read back the way the undo reads it.
    RefString now;
    if (ok && readIniValueWhole(file, section, key, &now) == IniValueFound) {
        const RefString record = compose(now);
        if (record.c_str() != nullptr && capacity > record.length()) boundedStrCopy(undo, record.c_str(), capacity);
    }
    const char* prefix = replacing ? (ok ? "Replace " : "FAILED to replace ") : (ok ? "Create " : "FAILED to create ");
    reportProgress(ui, !ok, "%s[%s]/%s in %s", prefix, section, key, file);
    return ok;
}

bool Wini::undoIniAction(const char* record, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(record);
    if (split.first.startsWith("OVERWRITE")) return restoreIniValue(split.rest, ui, true);
    if (split.first.startsWith("REPLACE")) return restoreIniValue(split.rest, ui, false);
    if (split.first.startsWith("CREATE")) return removeIniValue(split.rest, ui);
    if (split.first.startsWith(ActionLog::IniNewFileWord)) return removeEmptiedIniFile(split.rest, ui);
    return false;
}

bool Wini::removeEmptiedIniFile(const char* rest, InstallerUI* ui)
{
    const char* fields = rest;
    RefString file;
    if (!copyField(ActionLog::takeField(&fields), &file) || file.isEmpty()) return false;
    const FileActionCalls& calls = fileActionCalls();
    if (!calls.pathExists(file.c_str())) return true;
    int64_t size = 0;
    char* text = nullptr;
    ErrorChain error;
    if (!InstallerFileUtils::readFileBuf(&error, file.c_str(), &size, &text)->isEmpty()) return true;
    MemBlock<char> owned(text);
    if (!onlyEmptySections(text, size)) return true;
    keepResponsive(ui);
    const bool removed = calls.deleteFile(file.c_str()) == 0;
    reportProgress(ui, !removed, "%s%s", removed ? "Delete " : "FAILED to delete ", file.c_str());
    return removed;
}

bool Wini::removeIniValue(const char* rest, InstallerUI* ui)
{
    const char* fields = rest;
    IniRecordPlace place;
    bool copied = place.take(&fields);
    keepResponsive(ui);
    if (copied && keepsChangedIniValue(&place, fields, false, ui)) return true;
    // A file that is gone holds the value no more (and is not made again).
    bool ok = copied && (!fileActionCalls().pathExists(place.fileText.textOrEmpty()) || place.write(nullptr));
    reportProgress(ui, !ok, PlaceFormat, ok ? "Remove " : "FAILED to remove ", fieldLength(place.section),
                   place.section.text, fieldLength(place.key), place.key.text, fieldLength(place.file),
                   place.file.text);
    return ok;
}

bool Wini::restoreIniValue(const char* rest, InstallerUI* ui, bool withWritten)
{
    const char* previous = rest;
    IniRecordPlace place;
    bool copied = place.take(&previous);
    keepResponsive(ui);
    if (copied && withWritten) {
        const ActionLog::RecordField written = ActionLog::takeField(&previous);
        RefString writtenText;
        copied = copyField(written, &writtenText);
        if (copied && keepsChangedIniValue(&place, writtenText.textOrEmpty(), true, ui)) return true;
    }
    bool ok = copied && place.write(previous);
    reportProgress(ui, !ok, PlaceFormat, ok ? "Restore " : "FAILED to restore ", fieldLength(place.section),
                   place.section.text, fieldLength(place.key), place.key.text, fieldLength(place.file),
                   place.file.text);
    return ok;
}
