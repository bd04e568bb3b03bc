// The disk-space evaluation: the product files tracked by their destination
// variables and conditions, summed per destination volume and set against
// the free space there.
#include "engine/DiskSpaceEvaluator.h"

#include <cstring>

#include "engine/TextFields.h"
#include "engine/VariableManager.h"
#include "foundation/FileUtils.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

const char* const ConditionMethod = "DiskSpaceEvaluator::addFileSetCondition";

// One less than the size of the name field, which leaves room for the closing zero.
constexpr int32_t MaxReferenceLength = TrackedFileEntry::VariableSize - 1;

// Only a to z change; every other character passes through, so a text keeps its length.
char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A null text is treated as empty, while a null result means that no buffer could be had. Letters
// are replaced in place, so the copy is as long as the text, which commonRootIgnoringCase relies
// on.
RefString upperCopy(const char* text)
{
    RefString copy(text != nullptr ? text : "");
    char* buffer = copy.reserve(static_cast<size_t>(copy.length()), true);
    if (buffer == nullptr) return RefString();
    for (char* p = buffer; *p != 0; ++p) *p = upperAscii(*p);
    return copy;
}

// The name of the first [NAME] reference of a destination: true when there
// is one of at most MaxReferenceLength characters.
bool firstReference(const char* text, char* name, int32_t size)
{
    const char* open = strchr(text, '[');
    if (open == nullptr) return false;
    const char* close = strchr(open + 1, ']');
    if (close == nullptr || close - open - 1 > MaxReferenceLength) return false;
    // For "[DIR]\sub" the brackets are at 0 and 4, so the length is 3 and the name is "DIR".
    size_t length = static_cast<size_t>(close - open - 1);
    if (length + 1 > static_cast<size_t>(size)) return false;
    memcpy(name, open + 1, length);
    name[length] = 0;
    return true;
}

// The volume a normalised path lies on: "X:" (upper case) for a drive,
// "\\\\server\\share" (upper case) for a network path, else the empty text.
RefString volumeOf(const char* path)
{
    if (path[0] != 0 && path[1] == ':') {
        char drive[3] = {upperAscii(path[0]), ':', 0};
        return RefString(drive);
    }
    if (path[0] == '\\' && path[1] == '\\') {
        const char* end = path + 2;
        // Counts the separators after the two leading ones and stops at the second:
        // "\\srv\share\dir" ends before "\dir" and gives "\\SRV\SHARE". With fewer separators the
        // whole text is taken.
        int separators = 0;
        while (*end != 0 && !(*end == '\\' && ++separators == 2)) ++end;
        RefString volume;
        volume.assignN(path, static_cast<size_t>(end - path));
        return upperCopy(volume.c_str());
    }
    return RefString("");
}

// The common root of two normalised paths, letter case ignored, spelt as in
// the first; null when they share none.
RefString commonRootIgnoringCase(const char* first, const char* second)
{
    RefString a = upperCopy(first);
    RefString b = upperCopy(second);
    RefString root;
    InstallerFileUtils::getCommonRoot(root, a.c_str(), b.c_str());
    if (root.c_str() == nullptr) return RefString();
    RefString spelt;
    // The root was found in the upper-case copies, but its length applies to the first path as
    // well, since upperCopy keeps lengths. Cutting from the first path keeps its own letter case.
    spelt.assignN(first, static_cast<size_t>(root.length()));
    return spelt;
}

// Two paths without a recognised volume both give the empty text and so compare as equal;
// appendGroups still asks for a common root before it joins them.
bool sameVolume(const char* a, const char* b)
{
    return strcmp(volumeOf(a).textOrEmpty(), volumeOf(b).textOrEmpty()) == 0;
}

// Null equals only null, so a change between no value and an empty value counts as a change.
bool sameValue(const RefString& last, const char* value)
{
    if (last.c_str() == nullptr || value == nullptr) return last.c_str() == nullptr && value == nullptr;
    return strcmp(last.c_str(), value) == 0;
}

}  // namespace

// Nothing is evaluated yet: the first query or the first change of a condition variable starts the
// full pass. While variables is null, every condition counts as true.
DiskSpaceEvaluator::DiskSpaceEvaluator() noexcept
    : variables(nullptr),
      queries(&systemDiskSpaceQueries()),
      files(0),
      setConditions(0),
      dependencies(0),
      evaluated(false)
{}

// Null brings back the system queries, so the pointer is never null and is used without a test.
// Only the pointer is kept, so the replacement must outlive its use here.
void DiskSpaceEvaluator::setQueries(const DiskSpaceQueries* replacement) noexcept
{
    queries = replacement != nullptr ? replacement : &systemDiskSpaceQueries();
}

// Has to come before addTrackedFile for the files that go there, because a file whose destination
// variable is not watched is refused.
bool DiskSpaceEvaluator::trackVariable(const char* name) noexcept
{
    if (name == nullptr || name[0] == 0) return false;
    return watched.findOrInsert(name) != nullptr;
}

// Sets are known by position: the first call makes index 0, the next index 1, and addTrackedFile's
// fileSetIndex refers to these. A set without a condition needs its call too, or later indices
// shift. Add the sets before their files, whose dependencies are read from the set's text when the
// file is added.
ErrorChain* DiskSpaceEvaluator::addFileSetCondition(ErrorChain* error, const FileSetRecord& set)
{
    ErrorChain::reset(error);
    FileSetCondition condition;
    copyToField(condition.text, set.condition);
    if (!setConditions.append(condition)) return ErrorChain::make(error, ConditionMethod, -1, "Out of memory");
    return error;
}

// Returns 0 when the file is tracked and -1 when it is not: no destination, no usable reference in
// it, an unwatched variable or no memory. Only the first reference of the destination decides
// which variable the size is charged to.
int32_t DiskSpaceEvaluator::addTrackedFile(const FileRecord& file, int32_t fileSetIndex)
{
    char name[TrackedFileEntry::VariableSize];
    if (file.destination[0] == 0 || !firstReference(file.destination, name, sizeof(name))) return -1;
    uint32_t bucket = watched.find(name);
    if (bucket == watched.capacity()) return -1;
    TrackedFileEntry entry;
    // Starts as inactive because its size is not yet in any sum; evaluateEntry adds it when the
    // conditions turn out to hold.
    entry.active = 0;
    entry.fileSet = fileSetIndex;
    entry.size = file.size;
    copyToField(entry.condition, file.condition);
    copyToField(entry.variable, name);
    copyToField(entry.destination, file.destination);
    if (!files.append(entry)) return -1;
    // The entry must already be in files, since registration reads it by index. On failure the
    // count is lowered again, which takes the entry off the end.
    if (!registerDependencies(files.count - 1)) {
        files.count -= 1;
        return -1;
    }
    // A file added after the first evaluation counts from now on.
    if (evaluated) evaluateEntry(files.count - 1);
    return 0;
}

// The file's own condition and its set's condition go under the same file index, so a change of a
// variable in either one re-evaluates the file. A set index out of range stands for no condition.
bool DiskSpaceEvaluator::registerDependencies(int32_t index)
{
    const TrackedFileEntry& entry = files[index];
    const char* setCondition = "";
    if (entry.fileSet >= 0 && entry.fileSet < setConditions.count) setCondition = setConditions[entry.fileSet].text;
    return registerReferences(entry.condition, index) && registerReferences(setCondition, index);
}

// Each [NAME] of the condition, left to right, names up to the next "]".
// A definedness test "[?NAME]" and a piece "[NAME:START:LEN]" depend on NAME.
bool DiskSpaceEvaluator::registerReferences(const char* condition, int32_t index)
{
    // For "[?A] and [B:0:2]" the names registered are A and B. An opening bracket without a
    // closing one ends the search without an error.
    for (const char* open = strchr(condition, '['); open != nullptr; open = strchr(open + 1, '[')) {
        const char* close = strchr(open + 1, ']');
        if (close == nullptr) break;
        const char* begin = open + 1;
        if (*begin == '?') ++begin;
        const char* colon = static_cast<const char*>(memchr(begin, ':', static_cast<size_t>(close - begin)));
        const char* end = colon != nullptr ? colon : close;
        if (end > begin) {
            RefString name;
            name.assignN(begin, static_cast<size_t>(end - begin));
            VariableEntries* entries = dependencyEntry(name.c_str());
            if (entries == nullptr) return false;
            GrowableArray<int32_t>& indices = entries->indices;
            // A file's references are registered together, so a repeated index can only be the
            // last in the list. "[A] = 1 or [A] = 2" therefore lists the file once under A.
            if ((indices.count == 0 || indices[indices.count - 1] != index) && !indices.append(index)) return false;
        }
        // The search goes on behind the closing bracket, so an opening bracket inside a reference
        // does not start another one.
        open = close;
    }
    return true;
}

// Finds the entry for a condition variable or makes a new one; null means no memory. The pointer
// leads into dependencies, which a later call may grow, so use it before calling again.
VariableEntries* DiskSpaceEvaluator::dependencyEntry(const char* name)
{
    if (name == nullptr) return nullptr;
    uint32_t bucket = dependencyIndex.find(name);
    if (bucket != dependencyIndex.capacity()) return &dependencies[dependencyIndex.valueAt(bucket)];
    int32_t slot = dependencies.count;
    if (!dependencies.resize(slot + 1)) return nullptr;
    // The slot exists before its number goes into the index, so the index never leads past the
    // array. If the insertion fails, the count goes back to what it was.
    int32_t* index = dependencyIndex.findOrInsert(name);
    if (index == nullptr) {
        dependencies.count = slot;
        return nullptr;
    }
    *index = slot;
    // A slot past the count may still hold an earlier value.
    VariableEntries& entries = dependencies[slot];
    entries.lastValue = RefString();
    entries.indices.count = 0;
    return &entries;
}

// A watched destination only takes a new directory: bytes are summed per variable, not per path,
// so the sum stays. For a condition variable the listed files are evaluated again. Conditions are
// evaluated through variables and not from the value passed here, so the manager must already hold
// the new value.
ErrorChain* DiskSpaceEvaluator::updateVariable(ErrorChain* error, const char* name, const char* value)
{
    ErrorChain::reset(error);
    if (name == nullptr) return error;
    uint32_t bucket = watched.find(name);
    if (bucket != watched.capacity()) {
        watched.valueAt(bucket).directory = normalizedPath(value);
        return error;
    }
    uint32_t slot = dependencyIndex.find(name);
    if (slot == dependencyIndex.capacity()) return error;
    if (!evaluated) evaluateAll();
    VariableEntries& entries = dependencies[dependencyIndex.valueAt(slot)];
    // An unchanged value saves evaluating every file listed under the variable.
    if (sameValue(entries.lastValue, value)) return error;
    entries.lastValue = RefString(value);
    for (int32_t i = 0; i < entries.indices.count; ++i) evaluateEntry(entries.indices[i]);
    return error;
}

// Covers both roles, destination variables and variables used in conditions, which are the names
// updateVariable acts on.
bool DiskSpaceEvaluator::isTracked(const char* name) const noexcept
{
    return watched.contains(name) || dependencyIndex.contains(name);
}

void DiskSpaceEvaluator::evaluateAll()
{
    // From here on addTrackedFile evaluates each new file itself, as this full pass is not started
    // again by the queries.
    evaluated = true;
    for (int32_t i = 0; i < files.count; ++i) evaluateEntry(i);
}

void DiskSpaceEvaluator::evaluateEntry(int32_t index)
{
    TrackedFileEntry& entry = files[index];
    const char* setCondition = "";
    if (entry.fileSet >= 0 && entry.fileSet < setConditions.count) setCondition = setConditions[entry.fileSet].text;
    int32_t active = conditionHolds(entry.condition) && conditionHolds(setCondition) ? 1 : 0;
    // Only a change of state touches the sum, so repeated evaluation is harmless. A file of 500
    // bytes that becomes active adds 500, a second evaluation adds nothing, and becoming inactive
    // takes the 500 away.
    if (active == entry.active) return;
    entry.active = active;
    uint32_t bucket = watched.find(entry.variable);
    if (bucket == watched.capacity()) return;
    watched.valueAt(bucket).required += active != 0 ? entry.size : -entry.size;
}

bool DiskSpaceEvaluator::conditionHolds(const char* condition)
{
    if (condition[0] == 0 || variables == nullptr) return true;
    // A faulty condition (-1) holds, as everywhere.
    return variables->evalCondition(condition) != 0;
}

// Gives -1 for a name that is not watched, and 0 for a watched one without active files.
int64_t DiskSpaceEvaluator::requiredBytes(const char* name)
{
    if (!evaluated) evaluateAll();
    uint32_t bucket = watched.find(name);
    return bucket == watched.capacity() ? -1 : watched.valueAt(bucket).required;
}

// Splits a list such as "A;B" at the semicolons and hands the names on. A null or empty list
// leaves no names, which gives an empty result and no error.
ErrorChain* DiskSpaceEvaluator::evaluateDiskSpace(ErrorChain* error, DiskSpaceResultArray& result, const char* nameList)
{
    ErrorChain::reset(error);
    RefStringArray names;
    if (nameList != nullptr && nameList[0] != 0 && splitByChar(nameList, ';', names, 0) == 0) {
        result.resize(0);
        return ErrorChain::make(error, EvaluateMethod, EvaluateError, "Out of memory");
    }
    return evaluateDiskSpace(error, result, names);
}

ErrorChain* DiskSpaceEvaluator::evaluateDiskSpace(ErrorChain* error, DiskSpaceResultArray& result,
                                                  const RefStringArray& names)
{
    ErrorChain::reset(error);
    result.resize(0);
    if (!evaluated) evaluateAll();
    GrowableArray<Pending> pending(8);
    // All names are checked before any group is formed, so a bad name ends the call with an empty
    // result.
    for (int32_t i = 0; i < names.count; ++i) {
        if (!collectDirectory(error, names[i].textOrEmpty(), pending)->isEmpty()) return error;
    }
    return appendGroups(error, pending, result);
}

ErrorChain* DiskSpaceEvaluator::collectDirectory(ErrorChain* error, const char* name, GrowableArray<Pending>& pending)
{
    ErrorChain::reset(error);
    uint32_t bucket = watched.find(name);
    if (bucket == watched.capacity()) {
        return ErrorChain::make(error, EvaluateMethod, EvaluateError,
                                "The destination variable \"%s\" is not from the tracked variables", name);
    }
    const DirectorySpace& space = watched.valueAt(bucket);
    // Works on a copy: a directory found by expansion below serves this evaluation only, and the
    // next one expands the variable again until updateVariable supplies a value.
    RefString directory = space.directory;
    if (directory.isEmpty() && variables != nullptr) {
        RefString reference = concat3ToRefString("[", name, "]");
        char expanded[TrackedFileEntry::DestinationSize];
        if (variables->expand(reference.c_str(), expanded, sizeof(expanded), true) > 0) {
            directory = normalizedPath(expanded);
        }
    }
    if (directory.isEmpty()) {
        return ErrorChain::make(error, EvaluateMethod, EvaluateError,
                                "Could not get free disk space from an empty directory with variable name \"%s\"",
                                name);
    }
    if (queries->existingParent(directory.c_str()).isEmpty()) {
        return ErrorChain::make(error, EvaluateMethod, EvaluateError,
                                "Could not get free disk space from invalid directory name \"%s\"", directory.c_str());
    }
    Pending entry{directory, space.required, false};
    if (!pending.append(entry)) return ErrorChain::make(error, EvaluateMethod, EvaluateError, "Out of memory");
    return error;
}

// Joins entries on one volume that share a root. With 300 bytes for "C:\A", 200 for "C:\B" and 100
// for "D:\C", the two on C: become one result of 500 if a common root is found, and D: stays
// separate with 100.
ErrorChain* DiskSpaceEvaluator::appendGroups(ErrorChain* error, GrowableArray<Pending>& pending,
                                             DiskSpaceResultArray& result)
{
    ErrorChain::reset(error);
    for (int32_t i = 0; i < pending.count; ++i) {
        if (pending[i].grouped) continue;
        DiskSpaceResult group;
        group.directory = pending[i].directory;
        group.required = pending[i].required;
        for (int32_t j = i + 1; j < pending.count; ++j) {
            if (pending[j].grouped || !sameVolume(group.directory.c_str(), pending[j].directory.c_str())) continue;
            RefString root = commonRootIgnoringCase(group.directory.c_str(), pending[j].directory.c_str());
            // Without a common root the entry stays ungrouped, and the outer loop later starts a
            // group with it.
            if (root.c_str() == nullptr) continue;
            pending[j].grouped = true;
            // The group's directory shrinks to the shared root, and further entries are compared
            // with that root, no longer with the first path.
            group.directory = root;
            group.required += pending[j].required;
        }
        // A group that needs nothing is left out, and its free space is not asked for, so there
        // can be fewer results than names.
        if (group.required <= 0) continue;
        uint64_t free = 0;
        ErrorChain cause;
        if (!queries->freeSpace(&cause, group.directory.c_str(), &free)->isEmpty()) {
            return ErrorChain::wrap(error, &cause, EvaluateMethod, EvaluateError,
                                    "Could not get the free disk space of \"%s\" directory", group.directory.c_str());
        }
        // The free space arrives unsigned; without the limit, a value above INT64_MAX would not
        // fit the signed field and could appear negative.
        group.free = free > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(free);
        if (!result.append(group)) return ErrorChain::make(error, EvaluateMethod, EvaluateError, "Out of memory");
    }
    return error;
}
