// The Registry action of a section of programs to run, and the undo of the
// REGKEY and REGVAL records it leaves in the action log. Do and undo side by
// side; the registry primitives are in RegistryOperations_win.cpp.
//
// Record formats (TAB-separated, one line each):
//   REGKEY  levels created, place as written, key path
//   REGVAL  place as written, key path[, value name]   (no name: the default value)
//   REGVAL  OVER, type, size, place, key path[, value name], after its
//   REGVAL  DATA, hexadecimal digits ... lines: a value that was there
//           before, with its earlier type and data (RegistryOperations.h)
//   REGVAL  WROTE, type, digest token: after either, what the value held
//           once written; its undo changes only a value that still holds it
// A path or value name that a record could not hold faithfully (a TAB, CR
// or LF inside, or white space at its end, which the log reader trims) is
// refused before anything is written: otherwise the undo would reach
// another key or value than the one created.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/ActionLog.h"
#include "engine/DialogModel.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/RegistryOperations.h"
#include "engine/ScriptKeywords.h"
#include "engine/TextFields.h"
#include "engine/WrittenValueDigest.h"
#include "foundation/ConsoleOutput.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t PathSize = Installer::PathSize;
constexpr int32_t ValueNameSize = 1024;
constexpr int32_t MaxUndoLevels = 65535;

enum RegistryActionKind { AddValueAction, AddKeyAction, RemoveValueAction, RemoveKeyAction, UnknownAction };

// In the order of RegistryActionKind.
const char* const RegistryActionTags[] = {"AddValue", "AddKey", "RemoveValue", "RemoveKey"};

RegistryActionKind actionKind(const char* tag)
{
    for (int32_t kind = AddValueAction; kind < UnknownAction; ++kind)
        if (compareNoCase(tag, RegistryActionTags[kind]) == 0) return RegistryActionKind(kind);
    return UnknownAction;
}

// The root-key names a Place may hold (compared without regard to case).
bool registryRootKnown(const char* place)
{
    if (place == nullptr) return false;
    for (const char* name : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"}) {
        if (compareNoCase(place, name) == 0) return true;
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A text that a record field holds as it is: no TAB, CR or LF inside (the
// writer would blank them) and no white space at its end (the reader trims
// the line).
bool recordable(const char* text)
{
    size_t length = strlen(text);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\t' || text[i] == '\r' || text[i] == '\n') return false;
    }
    return length == 0 || !isBlank(text[length - 1]);
}

bool writeKeyRecord(PConsole* records, int32_t levels, const char* place, const char* path)
{
    char count[16];
    snprintf(count, sizeof(count), "%d", levels);
    return ActionLog::writeRecord(records, RecordRegKey, {count, place, path});
}

bool writeValueRecord(PConsole* records, const char* place, const char* path, const char* name)
{
    if (name[0] == 0) return ActionLog::writeRecord(records, RecordRegVal, {place, path});
    return ActionLog::writeRecord(records, RecordRegVal, {place, path, name});
}

// The digest token of a value's type and data.
RefString writtenToken(uint32_t type, const RegistryBytes& data)
{
    RegistryBytes bytes;
    if (!bytes.resize(4 + data.count, true)) return RefString();
    for (int32_t i = 0; i < 4; ++i) bytes.elements[i] = static_cast<uint8_t>(type >> (8 * i));
    if (data.count > 0) memcpy(bytes.elements + 4, data.elements, static_cast<size_t>(data.count));
    return WrittenValueDigest::tokenOf(bytes.elements, static_cast<size_t>(bytes.count));
}

// Keeps a value that is about to be overwritten with the text: its data as
// DATA lines, then the OVER record, before anything is changed.
// RegistryNotFound when there is no value to keep (or the place or path is
// refused, which the write then reports), and when the value or the text
// holds a secret (an earlier value that a secret overwrites most likely is
// a secret too), so that the undo removes the value; RegistryDone when it
// is recorded; any other answer (logged) means that the value must be left
// as it is.
int32_t recordEarlierValue(PConsole* log, PConsole* records, const char* place, const char* path, const char* name,
                           const char* text)
{
    uint32_t type = 0;
    RegistryBytes data;
    int32_t result = readRegistryValueData(place, path, name, RegistryKeptDataLimit, &type, &data);
    if (result == RegistryNotFound || result == RegistryFailed) return RegistryNotFound;
    if (result == RegistryMoreData) {
        logLine(log,
                "ERROR: The registry value \"%s\" of %s\\%s holds more than %d bytes, too many to keep: it is "
                "not overwritten",
                name, place, path, RegistryKeptDataLimit);
        return result;
    }
    if (result != RegistryDone) {
        logLine(log,
                "ERROR: The registry value \"%s\" of %s\\%s cannot be read to keep it (%d): it is not "
                "overwritten",
                name, place, path, result);
        return result;
    }
    if (WrittenValueDigest::dataHoldsSecret(data.elements, data.count)) {
        logLine(log,
                "WARNING: The registry value \"%s\" of %s\\%s holds a secret, which is not kept: the "
                "uninstallation removes the value",
                name, place, path);
        return RegistryNotFound;
    }
    if (WrittenValueDigest::holdsSecret(text)) {
        logLine(log,
                "WARNING: The registry value \"%s\" of %s\\%s is overwritten with a secret, so its earlier data is "
                "not kept: the uninstallation removes the value",
                name, place, path);
        return RegistryNotFound;
    }
    bool written = true;
    char hex[2 * RegistryDataLineBytes + 1];
    for (int32_t at = 0; at < data.count && written; at += RegistryDataLineBytes) {
        int32_t length = data.count - at < RegistryDataLineBytes ? data.count - at : RegistryDataLineBytes;
        written = InstallerFileUtils::bytesToHex(hex, sizeof(hex), data.elements + at, length) == 0 &&
            ActionLog::writeRecord(records, RecordRegVal, {RegistryDataWord, hex});
    }
    char typeText[16];
    char sizeText[16];
    snprintf(typeText, sizeof(typeText), "%u", static_cast<unsigned>(type));
    snprintf(sizeText, sizeof(sizeText), "%d", data.count);
    if (written) {
        written = name[0] == 0
            ? ActionLog::writeRecord(records, RecordRegVal, {ActionLog::OverWord, typeText, sizeText, place, path})
            : ActionLog::writeRecord(records, RecordRegVal,
                                     {ActionLog::OverWord, typeText, sizeText, place, path, name});
    }
    if (!written) {
        logLine(log,
                "ERROR: The earlier data of the registry value \"%s\" of %s\\%s cannot be recorded: it is not "
                "overwritten",
                name, place, path);
        return RegistryFailed;
    }
    return RegistryDone;
}

// What the value holds now, as a WROTE record after the value's record;
// nothing when it cannot be read (the undo then goes by the record alone).
void writeWrittenRecord(PConsole* records, const char* place, const char* path, const char* name)
{
    uint32_t type = 0;
    RegistryBytes data;
    if (readRegistryValueData(place, path, name, RegistryKeptDataLimit, &type, &data) != RegistryDone) return;
    char typeText[16];
    snprintf(typeText, sizeof(typeText), "%u", static_cast<unsigned>(type));
    const RefString token = writtenToken(type, data);
    if (!token.isEmpty()) ActionLog::writeRecord(records, RecordRegVal, {RegistryWroteWord, typeText, token.c_str()});
}

bool fileExists(const char* path)
{
    FILE* file = fopenUtf8(path, "rb");
    if (file == nullptr) return false;
    fclose(file);
    return true;
}

}  // namespace

// ---- do ------------------------------------------------------------------

PConsole* Installer::sectionRecords(bool* opened, int32_t* prefixFlags)
{
    *opened = false;
    *prefixFlags = actionLog.prefixFlags;
    if (!actionLog.IsOpen()) {
        char path[PathSize];
        ErrorChain error;
        // Records are appended to the installed log only: a log file made
        // here would hold no script path, backup path or variable block.
        if (getInstallLogFile(path, PathSize) == 0 && fileExists(path)) {
            *opened = actionLog.Open(&error, path, 1)->isEmpty();
            if (!*opened) actionLog.Close(&error);
            actionLog.prefixFlags = 0;
        }
    }
    return actionLog.IsOpen() ? &actionLog : nullptr;
}

void Installer::releaseSectionRecords(bool opened, int32_t prefixFlags)
{
    if (opened) {
        ErrorChain error;
        actionLog.Close(&error);
    }
    actionLog.prefixFlags = prefixFlags;
}

int32_t Installer::runRegistryActions(InstallerUI* ui, int32_t element)
{
    const PXMLNode* node = script.GetNode(element);
    if (node == nullptr || compareNoCase(node->tag, "Registry") != 0) return 0;
    bool opened = false;
    int32_t prefixFlags = 0;
    PConsole* records = sectionRecords(&opened, &prefixFlags);
    const int32_t failed = runRegistryActions(ui, element, records);
    releaseSectionRecords(opened, prefixFlags);
    return failed;
}

int32_t Installer::runRegistryActions(InstallerUI* ui, int32_t element, PConsole* records)
{
    const PXMLNode* node = script.GetNode(element);
    if (node == nullptr || compareNoCase(node->tag, "Registry") != 0) return 0;
    IntArray children;
    script.GetChildren(element, &children);
    int32_t failed = 0;
    for (int32_t i = 0; i < children.count; ++i) {
        const PXMLNode* child = script.GetNode(children[i]);
        if (child->attributes == nullptr || child->attributes->Count() == 0) continue;
        if (runRegistryAction(ui, children[i], records)) ++failed;
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    return failed;
}

namespace {

// The texts of one action, expanded when its Expand condition holds.
struct RegistryAction {
    const char* tag;
    const char* place;
    char path[PathSize];
    char valueName[ValueNameSize];
    RefString data;
    bool expand;
};

// The reason for a failed action: the result's text, or the place that is
// no root-key name.
RefString failureReason(const char* place, int32_t result)
{
    if (registryRootKnown(place)) return registryResultText(result);
    char text[PathSize];
    formatBounded(text, PathSize,
                  "\"%s\" is not a root-key name (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "
                  "HKEY_USERS)",
                  place != nullptr ? place : "");
    return RefString(text);
}

}  // namespace

bool Installer::runRegistryAction(InstallerUI* ui, int32_t child, PConsole* records)
{
    RegistryAction action;
    action.tag = script.GetNode(child)->tag;
    action.place = script.GetAttribute(child, "Place");
    const char* path = script.GetAttribute(child, "Path");
    if (action.place == nullptr || path == nullptr) return false;
    if (variables.evalCondition(script.GetAttribute(child, "Condition")) == 0) return false;
    const char* expand = script.GetAttribute(child, "Expand");
    action.expand = expand != nullptr && variables.evalCondition(expand) != 0;
    const char* valueName = script.GetAttribute(child, "Value");
    if (!action.expand || variables.expand(path, action.path, PathSize, false) <= 0) copyToField(action.path, path);
    if (!action.expand || variables.expand(valueName, action.valueName, ValueNameSize, false) <= 0) {
        copyToField(action.valueName, valueName);
    }
    bool record = records != nullptr && variables.evalCondition(script.GetAttribute(child, "ActionLog")) != 0;

    bool failed = false;
    bool alreadyDone = false;
    RefString reason;
    const char* text = script.GetNode(child)->text;
    switch (actionKind(action.tag)) {
    case AddValueAction:
        if (text == nullptr || text[0] == 0) {
            logLine(log, "ERROR: No registry value supplied!");
            failed = true;
            reason = "no value data is given";
            break;
        }
        action.data = text;
        if (action.expand) variables.expandToString(text, action.data, false);
        failed = addRegistryValue(action.place, action.path, script.GetAttribute(child, "Type"), action.valueName,
                                  action.data.textOrEmpty(), record ? records : nullptr, &reason);
        break;
    case AddKeyAction:
        failed = addRegistryKey(action.place, action.path, record ? records : nullptr, &reason);
        // A key that was there already is logged as the action's error but
        // is what the action asks for: not a failure of the run.
        alreadyDone = failed && reason.isEmpty();
        break;
    case RemoveValueAction: {
        // A value that is not there is logged as the action's error but is
        // removed already: no failure of the run.
        const int32_t result = deleteRegistryValue(action.place, action.path, action.valueName);
        failed = result != RegistryDone;
        alreadyDone = result == RegistryNotFound && registryRootKnown(action.place);
        if (failed) reason = failureReason(action.place, result);
        break;
    }
    case RemoveKeyAction: {
        const int32_t result = deleteRegistryKeyLevels(action.place, action.path,
                                                       scriptLeadingInt(script.GetAttribute(child, "KeyCount"), 1));
        // The same for a key that is gone already.
        failed = result <= 0;
        alreadyDone = result == 0 && registryKeyStatus(action.place, action.path) == RegistryNotFound;
        if (failed)
            reason = result < 0 ? failureReason(action.place, result)
                                : RefString("the key still holds subkeys or cannot be deleted");
        break;
    }
    case UnknownAction:
        logLine(log, "ERROR: Usupported registry action \"%s\"", action.tag);
        failed = true;
        reason = "the action is not AddValue, AddKey, RemoveValue or RemoveKey";
        break;
    }

    const char* logText = script.GetAttribute(child, "Log");
    if (ui != nullptr && logText != nullptr) {
        char line[PathSize];
        if (!action.expand || variables.expand(logText, line, PathSize, false) <= 0) copyToField(line, logText);
        ui->appendLogLine(line, false);
    }
    if (failed && logVerbosity >= 2) {
        logLine(log, "ERROR: Registry action returned error result: %s (Place: %s|Path: %s|Value: %s)", action.tag,
                action.place, action.path, valueName != nullptr ? action.valueName : "(null)");
    }
    if (failed && !alreadyDone)
        reportFailedRegistryAction(ui, action.tag, action.place, action.path,
                                   valueName != nullptr ? action.valueName : nullptr, reason);
    return failed && !alreadyDone;
}

void Installer::reportFailedRegistryAction(InstallerUI* ui, const char* tag, const char* place, const char* path,
                                           const char* valueName, const RefString& reason)
{
    char line[2 * PathSize];
    if (valueName != nullptr && valueName[0] != 0) {
        formatBounded(line, sizeof line, "FAILED registry action %s %s\\%s (value \"%s\"): %s", tag, place, path,
                      valueName, reason.textOrEmpty());
    } else {
        formatBounded(line, sizeof line, "FAILED registry action %s %s\\%s: %s", tag, place, path,
                      reason.textOrEmpty());
    }
    logLine(log, "ERROR: %s", line);
    if (ui != nullptr) ui->appendLogLine(line, true);
    if (errorList != nullptr) errorList->add(line);
}

bool Installer::addRegistryValue(const char* place, const char* path, const char* type, const char* valueName,
                                 const char* data, PConsole* records, RefString* reason)
{
    RefString ignored;
    RefString& why = reason != nullptr ? *reason : ignored;
    if (!recordable(path) || !recordable(valueName)) {
        logLine(log, "ERROR: The registry path or value name cannot be recorded: \"%s\" \"%s\"", path, valueName);
        why = "the key path or value name holds a tab, a line break or trailing white space";
        return true;
    }
    if (!registryRootKnown(place)) {
        why = failureReason(place, RegistryUnknownPlace);
        return true;
    }
    // A value that is there already is recorded with its earlier data
    // before it is overwritten, so that its undo puts that data back (and
    // a write that fails leaves a record whose undo changes nothing).
    bool overwritten = false;
    if (records != nullptr) {
        int32_t kept = recordEarlierValue(log, records, place, path, valueName, data);
        if (kept != RegistryDone && kept != RegistryNotFound) {
            why = concatToRefString("its earlier data cannot be kept: ", registryResultText(kept).textOrEmpty());
            return true;
        }
        overwritten = kept == RegistryDone;
    }
    int32_t levels = 0;
    int32_t result = setRegistryValue(place, path, type, valueName, data, &levels);
    if (result != RegistryDone) {
        if (result == RegistryUnknownType) logLine(log, "ERROR: Unsupported registry value type \"%s\"", type);
        if (result == RegistryBadData) logLine(log, "ERROR: Registry binary data is not pairs of hexadecimal digits");
        why = failureReason(place, result);
        return true;
    }
    if (records != nullptr) {
        const bool keyRecorded = levels <= 0 || writeKeyRecord(records, levels, place, path);
        if (!overwritten && (!keyRecorded || !writeValueRecord(records, place, path, valueName))) {
            // A change that no record names is undone at once.
            logLine(log, "ERROR: Could not record the registry value \"%s\" of %s\\%s; it is removed again", valueName,
                    place, path);
            deleteRegistryValue(place, path, valueName);
            if (levels > 0) deleteEmptyRegistryKeyLevels(place, path, levels);
            why = "its record could not be written to the action log";
            return true;
        }
        writeWrittenRecord(records, place, path, valueName);
    }
    return false;
}

bool Installer::addRegistryKey(const char* place, const char* path, PConsole* records, RefString* reason)
{
    RefString ignored;
    RefString& why = reason != nullptr ? *reason : ignored;
    if (!recordable(path)) {
        logLine(log, "ERROR: The registry path cannot be recorded: \"%s\"", path);
        why = "the key path holds a tab, a line break or trailing white space";
        return true;
    }
    int32_t levels = createRegistryKey(place, path);
    if (levels <= 0) {
        // A key that is there already: no level created, and no reason.
        const int32_t status = registryKeyStatus(place, path);
        if (status != RegistryDone) why = failureReason(place, status);
        return true;
    }
    if (records != nullptr && !writeKeyRecord(records, levels, place, path)) {
        logLine(log, "ERROR: Could not record the registry key %s\\%s; it is removed again", place, path);
        deleteEmptyRegistryKeyLevels(place, path, levels);
        why = "its record could not be written to the action log";
        return true;
    }
    return false;
}

// ---- undo ----------------------------------------------------------------

namespace {

constexpr char ChangedSinceWritten[] =
    "WARNING: The registry value \"%s\" of %s\\%s was changed since this installation wrote it; it is left as "
    "it is";

constexpr char DamagedOverRecord[] =
    "WARNING: Damaged record of an overwritten registry value in the installation log (the value is left as it is): "
    "%s";

// The earlier data of the OVER record at index, from the DATA lines just
// before it: size bytes in pieces of RegistryDataLineBytes. False when the
// lines are missing or do not agree with the size.
bool collectEarlierData(const RefStringArray& records, int32_t index, int32_t size, RegistryBytes* data)
{
    const int32_t lines = (size + RegistryDataLineBytes - 1) / RegistryDataLineBytes;
    if (lines > index || !data->resize(size, true)) return false;
    for (int32_t k = 0; k < lines; ++k) {
        RefStringArray fields;
        const char* line = records[index - lines + k].textOrEmpty();
        if (ActionLog::recordFields(line, fields) != 2 || strcmp(fields[0].textOrEmpty(), RegistryDataWord) != 0)
            return false;
        const int32_t at = k * RegistryDataLineBytes;
        const int32_t length = size - at < RegistryDataLineBytes ? size - at : RegistryDataLineBytes;
        const char* hex = fields[1].textOrEmpty();
        if (strlen(hex) != static_cast<size_t>(length) * 2 ||
            InstallerFileUtils::hexToBytes(data->elements + at, length, hex) != 0) {
            return false;
        }
    }
    return true;
}

// Whether the value of the record at index still holds what the WROTE
// record just after it says this installation wrote; true when there is no
// such record (an older log, or a value that could not be read back). A
// value that is gone is still as written unless gone counts (a value to put
// back: nothing is put in its place). A value that holds something else is
// logged.
bool stillAsWritten(const RefStringArray& records, int32_t index, const char* place, const char* path, const char* name,
                    bool goneCounts, PConsole* log)
{
    RefStringArray wrote;
    if (index + 1 >= records.count || ActionLog::recordFields(records[index + 1].textOrEmpty(), wrote) != 3 ||
        strcmp(wrote[0].textOrEmpty(), RegistryWroteWord) != 0)
        return true;
    uint32_t type = 0;
    RegistryBytes data;
    const int32_t read = readRegistryValueData(place, path, name, RegistryKeptDataLimit, &type, &data);
    if (read == RegistryNotFound && !goneCounts) return true;
    bool same = false;
    if (read == RegistryDone) {
        RegistryBytes bytes;
        if (bytes.resize(4 + data.count, true)) {
            for (int32_t i = 0; i < 4; ++i) bytes.elements[i] = static_cast<uint8_t>(type >> (8 * i));
            if (data.count > 0) memcpy(bytes.elements + 4, data.elements, static_cast<size_t>(data.count));
            same =
                WrittenValueDigest::matches(wrote[2].textOrEmpty(), bytes.elements, static_cast<size_t>(bytes.count));
        }
    }
    if (!same) logLine(log, ChangedSinceWritten, name, place, path);
    return same;
}

// An OVER record (fields after the keyword: OVER, type, size, place, path[,
// name]): its earlier value written back.
int32_t restoreEarlierValue(const RefStringArray& records, int32_t index, const RefStringArray& fields, PConsole* log)
{
    const char* line = records[index].textOrEmpty();
    uint32_t type = 0;
    int32_t size = -1;
    RegistryBytes data;
    if ((fields.count != 5 && fields.count != 6) || !parseUIntStrict(fields[1].textOrEmpty(), 10, &type) ||
        !parseIntStrict(fields[2].textOrEmpty(), &size) || size < 0 || size > RegistryKeptDataLimit ||
        !collectEarlierData(records, index, size, &data)) {
        logLine(log, DamagedOverRecord, ActionLog::recordRest(line));
        return RegistryUndoMalformed;
    }
    const char* place = fields[3].textOrEmpty();
    const char* path = fields[4].textOrEmpty();
    const char* name = fields.count == 6 ? fields[5].textOrEmpty() : "";
    if (!stillAsWritten(records, index, place, path, name, true, log)) return RegistryUndone;
    int32_t result = writeRegistryValueData(place, path, name, type, data.elements, size);
    if (result == RegistryDone) return RegistryUndone;
    if (result == RegistryNotFound) {
        logLine(log, "WARNING: The key %s\\%s is gone; the earlier data of its value \"%s\" is not put back", place,
                path, name);
        return RegistryUndone;
    }
    logLine(log, "WARNING: Could not put back the registry value \"%s\" of %s\\%s (%d)", name, place, path, result);
    return RegistryUndoFailed;
}

}  // namespace

int32_t undoRegistryValueRecord(const char* line, PConsole* log)
{
    RefStringArray records;
    if (line != nullptr && !records.append(RefString(line))) return RegistryUndoFailed;
    return undoRegistryValueRecord(records, 0, log);
}

int32_t undoRegistryValueRecord(const RefStringArray& records, int32_t index, PConsole* log)
{
    const char* line = index >= 0 && index < records.count ? records[index].c_str() : nullptr;
    RefStringArray fields;
    int32_t count = line != nullptr ? ActionLog::recordFields(line, fields) : 0;
    if (count > 0 &&
        (strcmp(fields[0].textOrEmpty(), RegistryDataWord) == 0 ||
         strcmp(fields[0].textOrEmpty(), RegistryWroteWord) == 0))
        return RegistryUndone;
    if (count > 0 && strcmp(fields[0].textOrEmpty(), ActionLog::OverWord) == 0)
        return restoreEarlierValue(records, index, fields, log);
    if (count != 2 && count != 3) {
        logLine(log, "WARNING: Wrong number of tokens in the installation log for removing registry value: %s",
                line != nullptr ? ActionLog::recordRest(line) : "");
        return RegistryUndoMalformed;
    }
    const char* name = count == 3 ? fields[2].textOrEmpty() : "";
    if (!stillAsWritten(records, index, fields[0].textOrEmpty(), fields[1].textOrEmpty(), name, false, log))
        return RegistryUndone;
    int32_t result = deleteRegistryValue(fields[0].c_str(), fields[1].c_str(), name);
    if (result == RegistryDone || result == RegistryNotFound) return RegistryUndone;
    logLine(log, "WARNING: Could not remove the registry value \"%s\" of %s\\%s (%d)", name, fields[0].c_str(),
            fields[1].c_str(), result);
    return RegistryUndoFailed;
}

int32_t undoRegistryKeyRecord(const char* line, PConsole* log)
{
    RefStringArray fields;
    int32_t count = line != nullptr ? ActionLog::recordFields(line, fields) : 0;
    if (count != 3) {
        logLine(log, "WARNING: Wrong number of tokens in the installation log for removing registry key: %s",
                line != nullptr ? ActionLog::recordRest(line) : "");
        return RegistryUndoMalformed;
    }
    int32_t levels = 0;
    if (!parseIntStrict(fields[0].c_str(), &levels) || levels < 1 || levels > MaxUndoLevels) {
        logLine(log, "WARNING: Invalid number of levels in the installation log for removing registry key: %s",
                ActionLog::recordRest(line));
        return RegistryUndoMalformed;
    }
    int32_t deleted = deleteEmptyRegistryKeyLevels(fields[1].c_str(), fields[2].c_str(), levels);
    if (deleted >= 0) return RegistryUndone;
    logLine(log, "WARNING: Could not remove the registry key %s\\%s (%d)", fields[1].c_str(), fields[2].c_str(),
            deleted);
    return RegistryUndoFailed;
}

Installer::UndoResult Installer::undoRegistryValueStep(const UndoStep& step, InstallerUI*)
{
    return undoRegistryValueRecord(step.records, step.index, log) == RegistryUndoFailed ? UndoFailed : Undone;
}

Installer::UndoResult Installer::undoRegistryKeyStep(const UndoStep& step, InstallerUI*)
{
    return undoRegistryKeyRecord(step.line, log) == RegistryUndoFailed ? UndoFailed : Undone;
}

ScriptKeywords::List ScriptKeywords::registryCommands()
{
    return List(std::begin(RegistryActionTags), std::end(RegistryActionTags));
}

ScriptKeywords::List ScriptKeywords::registryPlaces()
{
    return List(std::begin(RegistryPlaceNames), std::end(RegistryPlaceNames));
}

ScriptKeywords::List ScriptKeywords::registryValueTypes()
{
    return List(std::begin(RegistryValueTypeNames), std::end(RegistryValueTypeNames));
}
