// DiskSpaceEvaluator: how many bytes the selected product files need on
// each destination volume, and how many are free there, for the disk-space
// fields of the dialogs.
//
// The script names the destination variables to watch (DiskSpaceInfo /
// Track, registered with trackVariable before the file sets are read).
// While the file sets are read, every file whose destination's first [NAME]
// reference is a watched variable is tracked with its size and conditions
// (its own and its file set's). For each watched variable the evaluator
// keeps the sum of the sizes of the files destined to it whose conditions
// held when they were last evaluated:
//  - once, before the first notification or evaluation, every tracked file
//    is evaluated, so that files without a condition (or with conditions
//    that no dialog field changes) count from the start;
//  - afterwards each change notification (updateVariable, from the
//    DiskSpaceUpdate triggers) re-evaluates only the files whose conditions
//    use that variable, adding or subtracting their sizes once per change.
// On request the watched directories are grouped per volume and the free
// space of each group is asked for.
//
// Free space and existing parents come from the file system through a
// table of two functions (DiskSpaceQueries): the system's by default
// (DiskSpaceEvaluator_win.cpp, DiskSpaceEvaluator_posix.cpp), a test's own
// through setQueries.
//
// Used on the dialog flow's thread; the evaluator has no lock of its own
// (variable values are read through the variable manager's lock).
#pragma once

#include <cstdint>

#include "engine/FileSets.h"
#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"
#include "foundation/StringHashMap.h"

class VariableManager;

// One row of an evaluation: a group of watched directories on one volume.
struct DiskSpaceResult {
    RefString directory;   // the common root of the group's directories
    int64_t required = 0;  // bytes the group's active files need
    int64_t free = 0;      // free bytes of the volume
};
typedef GrowableArray<DiskSpaceResult> DiskSpaceResultArray;

// The file-system queries of the evaluation.
struct DiskSpaceQueries {
    // The path itself when it exists, else its longest existing prefix cut
    // at a "\\"; the empty text when no prefix exists.
    RefString (*existingParent)(const char* path);
    // The free bytes of the volume that holds the nearest existing parent of
    // the path; a failure as an error chain (reset on entry).
    ErrorChain* (*freeSpace)(ErrorChain* error, const char* path, uint64_t* bytes);
};

// The system's queries (Windows: InstallerFileUtils::getExistingParent and
// getDiskFreeSpace; elsewhere stat and statvfs, with "\\" read as "/").
const DiskSpaceQueries& systemDiskSpaceQueries() noexcept;

// One tracked file.
struct TrackedFileEntry {
    static constexpr int32_t ConditionSize = 512;  // at most 511 characters
    static constexpr int32_t VariableSize = 200;   // at most 199 characters
    static constexpr int32_t DestinationSize = 1560;

    int32_t active;   // 1 while both conditions of the file hold
    int32_t fileSet;  // index into the file-set conditions
    int64_t size;
    char condition[ConditionSize];  // the file's Condition
    char variable[VariableSize];    // the watched variable of the destination's first reference
    char destination[DestinationSize];
};

// A file set's condition, selected by the set's index.
struct FileSetCondition {
    char text[TrackedFileEntry::ConditionSize];
};

// A watched variable.
struct DirectorySpace {
    RefString directory;   // the normalised destination; empty until first reported
    int64_t required = 0;  // bytes of its active files
};

// The tracked files whose conditions use a variable.
struct VariableEntries {
    RefString lastValue;                // null until a value is reported
    GrowableArray<int32_t> indices{8};  // into the tracked files
};

class DiskSpaceEvaluator {
public:
    static constexpr const char* EvaluateMethod = "DiskSpaceEvaluator::evaluateDiskSpace";
    // The code of every evaluation failure. The messages:
    //   "The destination variable \"%s\" is not from the tracked variables"
    //   "Could not get free disk space from an empty directory with variable name \"%s\""
    //   "Could not get free disk space from invalid directory name \"%s\""
    //   "Could not get the free disk space of \"%s\" directory" (in front of the query's error)
    //   "Out of memory"
    static constexpr int32_t EvaluateError = -1;

    DiskSpaceEvaluator() noexcept;
    DiskSpaceEvaluator(const DiskSpaceEvaluator&) = delete;
    DiskSpaceEvaluator& operator=(const DiskSpaceEvaluator&) = delete;

    // The variables that conditions and destinations are evaluated with
    // (the installer's, set once by its constructor).
    void setVariables(VariableManager* owner) noexcept { variables = owner; }
    // The file-system queries; null restores the system's.
    void setQueries(const DiskSpaceQueries* replacement) noexcept;

    // Adds a watched variable (empty directory, 0 bytes); a name already
    // watched stays as it is. False for a null or empty name or when memory
    // runs out.
    bool trackVariable(const char* name) noexcept;
    // Appends the set's Condition, so that the set's index (its position in
    // reading order) selects it. -1 "Out of memory" (method
    // "DiskSpaceEvaluator::addFileSetCondition").
    ErrorChain* addFileSetCondition(ErrorChain* error, const FileSetRecord& set);
    // Tracks a file when its destination is not empty and holds "[" followed,
    // after at most 199 characters, by "]", and the name between them is a
    // watched variable; then registers the file with every variable named
    // in its condition and in its file set's condition. 0 when tracked, -1
    // otherwise (also when memory runs out).
    int32_t addTrackedFile(const FileRecord& file, int32_t fileSetIndex);
    // Room for n more tracked files made at once (a script's whole list of
    // files), so that adding them copies none again; false when it cannot
    // be had (they are then added as they come).
    bool reserveTrackedFiles(int32_t n) noexcept { return files.reserve(files.count + n); }

    // The change notification; never fails. A watched variable takes the
    // normalised value as its directory. A variable used by tracked files'
    // conditions re-evaluates them when the value differs from the one
    // reported last (both null, or the same text: nothing happens); a file
    // that becomes active adds its size to its destination variable, one
    // that stops being active subtracts it. Other names are ignored.
    ErrorChain* updateVariable(ErrorChain* error, const char* name, const char* value);

    // True when the name is a watched variable or a variable that some
    // tracked file's conditions use.
    bool isTracked(const char* name) const noexcept;

    // Fills result (emptied first) with one row per volume for the watched
    // variables named, in their order: each variable's directory (the
    // reported one, else the strict expansion of [NAME], normalised) must
    // exist in part (a nearest existing parent); directories on one volume
    // (same drive letter in either case, or same server and share) form one
    // group whose directory is their common root (letter case ignored) and
    // whose bytes are their sum; a group needing 0 bytes gives no row. The
    // first failure ends the evaluation (the messages above): a name's
    // failure leaves the result empty, a free-space failure keeps the rows
    // made before it.
    ErrorChain* evaluateDiskSpace(ErrorChain* error, DiskSpaceResultArray& result, const RefStringArray& names);
    // The same with the names in one ";"-separated text.
    ErrorChain* evaluateDiskSpace(ErrorChain* error, DiskSpaceResultArray& result, const char* nameList);

    // The bytes the watched variable's active files need, after the first
    // evaluation of every file; -1 when the name is not watched.
    int64_t requiredBytes(const char* name);
    int32_t trackedFileCount() const noexcept { return files.count; }

private:
    struct Pending {
        RefString directory;
        int64_t required;
        bool grouped;
    };

    bool registerDependencies(int32_t index);
    VariableEntries* dependencyEntry(const char* name);
    bool registerReferences(const char* condition, int32_t index);
    void evaluateAll();
    void evaluateEntry(int32_t index);
    bool conditionHolds(const char* condition);
    ErrorChain* collectDirectory(ErrorChain* error, const char* name, GrowableArray<Pending>& pending);
    ErrorChain* appendGroups(ErrorChain* error, GrowableArray<Pending>& pending, DiskSpaceResultArray& result);

    VariableManager* variables;
    const DiskSpaceQueries* queries;
    GrowableArray<TrackedFileEntry> files;
    GrowableArray<FileSetCondition> setConditions;
    StringHashMap<DirectorySpace> watched;
    StringHashMap<int32_t> dependencyIndex;  // variable name -> index into dependencies
    GrowableArray<VariableEntries> dependencies;
    bool evaluated;  // every tracked file has been evaluated once
};
