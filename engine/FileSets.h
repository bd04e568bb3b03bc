// File sets: the product files that the installation script lists in its
// FileSet elements, as the installer keeps them for the whole run. Each
// FileSet becomes a FileSetRecord; each FN child of it a FileRecord naming
// one payload file (by alias), where it goes and how it is logged.
//
// Installer::parseFileSets (FileSetParser.cpp) fills the installer's two
// arrays; the installation procedure copies what they name and the
// disk-space evaluator adds up their sizes per destination. Conditions and
// destinations are kept unexpanded: they are evaluated when used.
//
// Installer::parseDiskSpaceInfo: registers the text of every Track child
// of the first DiskSpaceInfo element as a watched variable of the
// disk-space evaluator. 0, or -1 when memory runs out.
//
// Installer::parseFileSets: appends a FileSetRecord for every FileSet
// element with a Name (in document order) and a FileRecord for every FN
// child with text (exact tag, last child first), and hands each to the
// disk-space evaluator. Nothing is cleared first. Outside uninstall mode
// each file's size comes from the payload catalogue: an alias it does not
// hold is logged ("ERROR: Could not find info for file: %s" with the
// error) and kept with size 0; a size of 2^31 - 1 or more is logged
// ("WARNING: Unsupported file size encountered with alias %s") and kept as
// 2^31 - 1. 0; -1 (logged) when memory runs out: the records read so far
// stay.
//
// Installer::releaseFileSets: releases the file-set and file records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// Bits of a Log attribute (shared by file records and several actions).
enum LogFlags : uint8_t {
    LogNone = 0,       // nothing is recorded
    LogUninstall = 1,  // the item writes its action-log record, so that uninstallation undoes it
    LogCleanup = 2     // the item is added to the cleanup log
};

// The Log attribute's text: null or empty -> LogUninstall. Otherwise the
// ";"-separated pieces (empty ones dropped, none trimmed), compared without
// regard to case: "Uninstall" sets LogUninstall, "Cleanup" sets LogCleanup,
// "None" gives LogNone and ends the scan; any other piece is ignored, so a
// text of unknown words only gives LogNone.
LogFlags parseLogFlags(const char* text) noexcept;

// One FileSet element. The texts are cut to the limits without a message.
struct FileSetRecord {
    static constexpr int32_t NameSize = 200;          // at most 198 characters
    static constexpr int32_t DescriptionSize = 1024;  // at most 1022 characters
    static constexpr int32_t ConditionSize = 512;     // at most 510 characters

    char name[NameSize];                // the Name attribute
    char description[DescriptionSize];  // the Desc attribute
    char condition[ConditionSize];      // the Condition attribute; empty: always selected
};

// One FN element of a file set.
struct FileRecord {
    static constexpr int32_t DestinationSize = 1560;  // at most 1558 characters
    static constexpr int32_t AliasSize = 260;         // at most 258 characters
    static constexpr int32_t FileNameSize = 260;      // at most 258 characters
    static constexpr int32_t ConditionSize = 512;     // at most 510 characters
    // Sizes at or above this are recorded as this value.
    static constexpr int32_t MaxSize = 2147483647;

    int32_t fileSet;                    // index of its FileSetRecord
    char destination[DestinationSize];  // Dest, unexpanded; empty: the file is never installed
    char alias[AliasSize];              // Alias, else the FN text without "/", ":" and "\\"
    char fileName[FileNameSize];        // the FN text after its last "/" or "\\"
    int32_t size;                       // the payload entry's size; 0 in uninstall mode or when not found
    bool expandContent;                 // ExpandVarsInFile present (whatever its value)
    bool okIfMissing;                   // OkIfMissing present (whatever its value)
    bool backupExisting;                // BackupExisting present (whatever its value)
    uint8_t logFlags;                   // LogFlags of the Log attribute
    char condition[ConditionSize];      // the FN element's Condition; empty: always
};

// Copies text into a record field, cut to the field's limit: size - 2
// characters (the limits the record tables give). Null: the empty text.
void copyToRecordField(char* field, int32_t size, const char* text) noexcept;

// The file name of an FN text: the part after its last "/" or "\\", looked
// for from the second-to-last character backwards (a separator in the last
// position does not count), else the whole text; cut to the field.
void fileNameOfEntry(char* field, int32_t size, const char* text) noexcept;

// The default alias of an FN text: the text without its "/", ":" and "\\"
// characters, cut to the field.
void aliasOfEntry(char* field, int32_t size, const char* text) noexcept;

// The alias by which the installer asks the payload for an FN entry's
// file: its Alias attribute (aliasAttribute, when not null), else
// aliasOfEntry of its text; cut to the field. The packer checks a script
// against its payload with the same rule.
void aliasOfFileEntry(char* field, int32_t size, const char* aliasAttribute, const char* text) noexcept;

// An empty array with room for capacity elements already made (none when
// the memory cannot be had: the array then grows on demand). A growth step
// of 0 doubles the capacity whenever more room is needed.
template <class T>
GrowableArray<T> reservedArray(int32_t capacity, int32_t step = 0) noexcept
{
    GrowableArray<T> array(step);
    if (array.resize(capacity, true)) array.count = 0;
    return array;
}

class ContentPipeline;
class PreparedContent;
struct CopyWrites;

// The file copy's state in an installer: the file-set and file records read
// from the script (parseFileSets) and what the copy of them keeps while it
// runs (InstallationProcedure.cpp).
struct FileCopyState {
    GrowableArray<FileSetRecord> fileSets = reservedArray<FileSetRecord>(64);
    GrowableArray<FileRecord> files = reservedArray<FileRecord>(256);
    // The folder that the last file of this run was put in, made or found
    // there: the next file of the same folder does not check it again.
    RefString lastFileFolder;
    // The files this run has written or found in place, each as Windows
    // compares paths (without regard to case, "." and ".." resolved,
    // separators collapsed): a second entry for one of them fails, so that
    // no file, and no backup of one, is written twice.
    std::unordered_set<std::string> writtenTargets;
    // The pipeline of the running copy (null when none runs).
    ContentPipeline* pipeline = nullptr;
    // The large files' writes beside the running copy (null when none runs).
    CopyWrites* writes = nullptr;
    // The copy's pipeline, with the aliases and sizes of the records it was
    // started for (prepareContent starts it ahead of the copy).
    std::shared_ptr<PreparedContent> prepared;
    // The contents are unpacked ahead as soon as the file records are read.
    bool readAhead = false;
};
