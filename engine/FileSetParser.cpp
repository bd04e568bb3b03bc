// The script readers of the product's files: the file sets and their FN
// entries, and the destination variables that the disk-space evaluation
// watches (the contract in FileSets.h).
#include <cstring>

#include "engine/FileSets.h"
#include "engine/Installer.h"
#include "engine/ScriptReading.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"

int32_t Installer::parseDiskSpaceInfo()
{
    int32_t info = script.FindNext("DiskSpaceInfo", -1);
    if (info < 0) return 0;
    for (int32_t track = script.FindChild(info, "Track", -1); track >= 0;
         track = script.FindChild(info, "Track", track)) {
        const PXMLNode* node = script.GetNode(track);
        if (!hasText(node)) continue;
        if (!diskSpace.trackVariable(node->text)) {
            logLine(log, "ERROR: Out of memory while registering the disk-space variable %s", node->text);
            return -1;
        }
    }
    return 0;
}

void Installer::releaseFileSets() noexcept
{
    fileCopy.fileSets.release();
    fileCopy.files.release();
}

namespace {

// The FN entries of the script's named file sets, those that parseFileSets
// keeps.
int32_t fileEntryCount(const PXML& script)
{
    int32_t entries = 0;
    for (int32_t set = script.FindNext("FileSet", -1); set >= 0; set = script.FindNext("FileSet", set)) {
        // GetChildren appends: a list of each set's own.
        IntArray children;
        if (script.GetAttribute(set, "Name") == nullptr || script.GetChildren(set, &children) != 0) continue;
        for (int32_t i = 0; i < children.count; ++i) {
            const PXMLNode* node = script.GetNode(children[i]);
            if (strcmp(node->tag, "FN") == 0 && hasText(node)) ++entries;
        }
    }
    return entries;
}

}  // namespace

int32_t Installer::parseFileSets()
{
    bool uninstalling = isUninstallMode();
    // A product of thousands of files: the records are made in one block
    // (grown a step at a time, each step copied the block and touched new
    // memory, which cost more than reading the entries).
    const int32_t entries = fileEntryCount(script);
    fileCopy.files.reserve(fileCopy.files.count + entries);
    diskSpace.reserveTrackedFiles(entries);
    for (int32_t set = script.FindNext("FileSet", -1); set >= 0; set = script.FindNext("FileSet", set)) {
        const char* name = script.GetAttribute(set, "Name");
        if (name == nullptr) continue;
        FileSetRecord record;
        copyToRecordField(record.name, FileSetRecord::NameSize, name);
        copyToRecordField(record.description, FileSetRecord::DescriptionSize, script.GetAttribute(set, "Desc"));
        copyToRecordField(record.condition, FileSetRecord::ConditionSize, script.GetAttribute(set, "Condition"));
        ErrorChain error;
        if (!fileCopy.fileSets.append(record) || !diskSpace.addFileSetCondition(&error, record)->isEmpty()) {
            logLine(log, "ERROR: Out of memory while reading the file set %s", record.name);
            return -1;
        }
        if (parseFileSetEntries(set, fileCopy.fileSets.count - 1, uninstalling) != 0) return -1;
    }
    return 0;
}

int32_t Installer::parseFileSetEntries(int32_t set, int32_t setIndex, bool uninstalling)
{
    IntArray children;
    if (script.GetChildren(set, &children) != 0) {
        logLine(log, "ERROR: Out of memory while reading the files of the file set %s",
                fileCopy.fileSets[setIndex].name);
        return -1;
    }
    // The entries of a set are kept (and installed) from the last to the first.
    for (int32_t i = children.count; i-- > 0;) {
        const PXMLNode* node = script.GetNode(children[i]);
        if (strcmp(node->tag, "FN") != 0 || !hasText(node)) continue;
        FileRecord record;
        readFileEntry(children[i], setIndex, uninstalling, record);
        if (!fileCopy.files.append(record)) {
            logLine(log, "ERROR: Out of memory while reading the file %s", record.alias);
            return -1;
        }
        diskSpace.addTrackedFile(record, setIndex);
    }
    return 0;
}

void Installer::readFileEntry(int32_t entry, int32_t setIndex, bool uninstalling, FileRecord& record)
{
    const char* text = script.GetNode(entry)->text;
    record.fileSet = setIndex;
    fileNameOfEntry(record.fileName, FileRecord::FileNameSize, text);
    copyToRecordField(record.destination, FileRecord::DestinationSize, script.GetAttribute(entry, "Dest"));
    aliasOfFileEntry(record.alias, FileRecord::AliasSize, script.GetAttribute(entry, "Alias"), text);
    copyToRecordField(record.condition, FileRecord::ConditionSize, script.GetAttribute(entry, "Condition"));
    record.size = uninstalling ? 0 : payloadFileSize(record.alias);
    record.expandContent = script.GetAttribute(entry, "ExpandVarsInFile") != nullptr;
    record.okIfMissing = script.GetAttribute(entry, "OkIfMissing") != nullptr;
    record.backupExisting = script.GetAttribute(entry, "BackupExisting") != nullptr;
    record.logFlags = parseLogFlags(script.GetAttribute(entry, "Log"));
}

int32_t Installer::payloadFileSize(const char* alias)
{
    PayloadEntry entry;
    ErrorChain error;
    if (!payload.getFileInfo(&error, &entry, alias)->isEmpty()) {
        logLine(log, "ERROR: Could not find info for file: %s", ErrorChain::toString(&error).textOrEmpty());
        return 0;
    }
    int64_t size = entry.header.contentSize;
    if (size >= FileRecord::MaxSize) {
        logLine(log, "WARNING: Unsupported file size encountered with alias %s", alias);
        return FileRecord::MaxSize;
    }
    return size > 0 ? static_cast<int32_t>(size) : 0;
}
