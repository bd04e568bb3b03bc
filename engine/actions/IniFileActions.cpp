// INI files: the IniFiles section's Add, and the INI records it leaves.
// The platform layer writes the value, composes the undo text and undoes it
// (Installer::writeIniValue and undoIniAction, WiniIni.cpp); the uninstall
// pass hands each INI record to undoIniAction.
//
// Record format (one line, TAB-separated):
//   INI  CREATE, file, section, key, value       a value that was not there
//                                                (the value as written, a
//                                                digest token when it holds
//                                                a secret)
//   INI  WROTE, file, section, key, written      before the REPLACE below:
//                                                the digest token of what
//                                                the value held once written
//   INI  REPLACE, file, section, key, earlier value (read as a rest)
//                                                a value that was there
//   INI  NONE                                    nothing to undo (IsPath,
//                                                the folder named already)
//   INI  NEWFILE, file                           the file did not exist before
//                                                the value was created; it
//                                                goes when nothing but empty
//                                                sections is left in it
// The undo puts the earlier value back only while the value holds what was
// written. That stands in a record of its own so that an installer that
// knows only the CREATE and REPLACE forms (a downgrade that removes this
// installation) reads them as it always did and passes WROTE over; it
// comes first, so that a REPLACE record that could not be written after it
// leaves only a WROTE record, which undoes nothing. The platform composes
// the pair as one undo text ("OVERWRITE file section key written earlier"),
// which logs of the version before also hold as single records (with the
// value as written in place of its token); both are read, and so is a
// REPLACE without its WROTE record, which puts the earlier value back
// whatever the value holds.
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptReading.h"
#include "engine/WrittenValueDigest.h"
#include "engine/actions/ActionValues.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int32_t UndoSize = 4096;
constexpr char ReplaceWord[] = "REPLACE";
constexpr char OverwriteWord[] = "OVERWRITE";

// An INI record that names a change (matched by the beginning of its kind,
// as the platform matches it); NONE and the like name nothing to undo.
bool namesChange(const char* rest)
{
    const ActionLog::RecordField kind = ActionLog::splitFirstField(rest).first;
    return kind.startsWith(ActionLog::CreateWord) || kind.startsWith(ReplaceWord) || kind.startsWith(OverwriteWord) ||
        kind.startsWith(ActionLog::IniNewFileWord);
}

// The place of an INI record or undo text: the file, section and key fields
// after its kind, and what follows them.
struct IniPlace {
    ActionLog::RecordField kind;
    ActionLog::RecordField file;
    ActionLog::RecordField section;
    ActionLog::RecordField key;
    const char* rest;
};

IniPlace iniPlace(const char* text)
{
    IniPlace place{};
    const char* rest = text;
    place.kind = ActionLog::takeField(&rest);
    place.file = ActionLog::takeField(&rest);
    place.section = ActionLog::takeField(&rest);
    place.key = ActionLog::takeField(&rest);
    place.rest = rest;
    return place;
}

bool samePlace(const IniPlace& a, const IniPlace& b)
{
    auto same = [](const ActionLog::RecordField& x, const ActionLog::RecordField& y) {
        return x.length == y.length && (x.length == 0 || memcmp(x.text, y.text, x.length) == 0);
    };
    return same(a.file, b.file) && same(a.section, b.section) && same(a.key, b.key);
}

// The place's three fields as texts of their own; false for want of memory.
struct IniPlaceText {
    RefString file;
    RefString section;
    RefString key;

    bool take(const IniPlace& place)
    {
        auto copied = [](const ActionLog::RecordField& field, RefString* out) {
            *out = field.copy();
            return field.isEmpty() || out->c_str() != nullptr;
        };
        return copied(place.file, &file) && copied(place.section, &section) && copied(place.key, &key);
    }
};

// Whether a record of the text fits a line of the log.
bool fitsLine(const RefString& text)
{
    return text.c_str() != nullptr &&
        static_cast<int64_t>(strlen(ActionLog::keyword(RecordIni))) + 1 + text.length() <= ActionLog::MaxTextLength;
}

// Writes the platform's undo text as the records of the file (the format
// above): an OVERWRITE with its written token goes as a WROTE record and
// the REPLACE record after it, both composed and measured before either is
// written; any other text as it stands. False when a record could not be
// composed or written.
bool writeIniRecords(PConsole* records, const char* undo)
{
    const IniPlace place = iniPlace(undo);
    if (!place.kind.is(OverwriteWord)) return ActionLog::writeComposedRecord(records, RecordIni, undo);
    const char* earlier = place.rest;
    const RefString written = ActionLog::takeField(&earlier).copy();
    if (!WrittenValueDigest::isToken(written.textOrEmpty()))
        return ActionLog::writeComposedRecord(records, RecordIni, undo);
    IniPlaceText text;
    if (!text.take(place)) return false;
    const RefString wrote =
        ActionLog::joinFields({ActionLog::WroteWord, text.file.textOrEmpty(), text.section.textOrEmpty(),
                               text.key.textOrEmpty(), written.c_str()});
    const RefString change = ActionLog::joinFields(
        {ReplaceWord, text.file.textOrEmpty(), text.section.textOrEmpty(), text.key.textOrEmpty(), earlier});
    return fitsLine(wrote) && fitsLine(change) && ActionLog::writeComposedRecord(records, RecordIni, wrote.c_str()) &&
        ActionLog::writeComposedRecord(records, RecordIni, change.c_str());
}

// The undo text of the INI record at index (the records in file order), as
// the platform reads it: a REPLACE with the WROTE record of the same place
// right before it is read as one OVERWRITE text with its token; any other
// record as it stands. The null string when memory ran out.
RefString iniUndoText(const RefStringArray& records, int32_t index)
{
    const char* rest = ActionLog::recordRest(records[index].textOrEmpty());
    const IniPlace change = iniPlace(rest);
    if (!change.kind.is(ReplaceWord) || index == 0) return RefString(rest);
    const IniPlace wrote = iniPlace(ActionLog::recordRest(records[index - 1].textOrEmpty()));
    if (!wrote.kind.is(ActionLog::WroteWord) || !samePlace(change, wrote) || !WrittenValueDigest::isToken(wrote.rest))
        return RefString(rest);
    IniPlaceText text;
    if (!text.take(change)) return RefString();
    return ActionLog::joinFields({OverwriteWord, text.file.textOrEmpty(), text.section.textOrEmpty(),
                                  text.key.textOrEmpty(), wrote.rest, change.rest});
}

}  // namespace

int32_t Installer::runIniFileActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    forEachActionChild(
        script, variables, -1, "IniFiles",
        [&](int32_t child) {
            const PXMLNode* node = script.GetNode(child);
            const char* fileText = script.GetAttribute(child, "FileName");
            const char* sectionText = script.GetAttribute(child, "Section");
            const char* keyText = script.GetAttribute(child, "Key");
            if (fileText == nullptr || sectionText == nullptr || keyText == nullptr || !hasText(node))
                return ActionChildStep::Next;
            if (compareNoCase(node->tag, "Add") != 0) return ActionChildStep::Next;
            bool isPath = script.GetAttribute(child, "IsPath") != nullptr;
            bool ignoreErrors = script.GetAttribute(child, "IgnoreErrors") != nullptr;
            RefString value = expanded(variables, node->text);
            if (isPath) collapsePath(value);
            RefString file = expanded(variables, fileText);
            collapsePath(file);
            RefString section = expanded(variables, sectionText);
            RefString key = expanded(variables, keyText);
            RefString beforeKey = expanded(variables, script.GetAttribute(child, "BeforeKey"));
            char undo[UndoSize];
            undo[0] = 0;
            const bool newFile = !fileActionCalls().pathExists(file.textOrEmpty());
            if (!writeIniValue(file.textOrEmpty(), section.textOrEmpty(), key.textOrEmpty(), value.textOrEmpty(), 1,
                               undo, UndoSize, ui, isPath, beforeKey.textOrEmpty())) {
                logLine(log, "ERROR: Updating INI: \"%s\"", file.textOrEmpty());
                // A failed item changed nothing that an undo could name.
                if (ignoreErrors) return ActionChildStep::Next;
                failed = true;
                return ActionChildStep::EndSection;
            }
            // Undone after the values that it holds (records go newest first).
            if (newFile && ActionLog::splitFirstField(undo).first.startsWith(ActionLog::CreateWord))
                ActionLog::writeComposedRecord(
                    records, RecordIni,
                    ActionLog::joinFields({ActionLog::IniNewFileWord, file.textOrEmpty()}).textOrEmpty());
            if (!writeIniRecords(records, undo)) {
                // A change that no record names is undone at once.
                logLine(log, "ERROR: Could not record INI: \"%s\"; the change is undone", file.textOrEmpty());
                undoIniAction(undo, ui);
                failed = true;
                return ActionChildStep::EndSection;
            }
            return ActionChildStep::Next;
        },
        [&](int32_t) {
            if (ui != nullptr) ui->appendLogLine(nullptr, true);
        });
    return failed ? 1 : 0;
}

// ---- undo ----------------------------------------------------------------

Installer::UndoResult Installer::undoIniStep(const UndoStep& step, InstallerUI* ui)
{
    // A WROTE record is read with the record after it.
    if (ActionLog::splitFirstField(step.rest).first.is(ActionLog::WroteWord)) return Undone;
    const RefString text = iniUndoText(step.records, step.index);
    if (text.c_str() == nullptr) {
        reportUndoFailure(ui, "Could not read the record of the INI value", step.rest);
        return UndoFailed;
    }
    // The platform names a value or a file that it could not undo.
    return undoIniAction(text.c_str(), ui) || !namesChange(text.c_str()) ? Undone : UndoFailed;
}
