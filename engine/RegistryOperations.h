// Registry operations of the engine: the key and value primitives behind
// the script's Registry actions (Installer::runRegistryActions) and behind
// the undo of their REGKEY and REGVAL records, and the readers used by
// variable definitions, triggers and the search for registered products.
//
// Places are the root-key names HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE and HKEY_USERS (compared without regard to case); any
// other name makes every operation fail. Key paths are UTF-8 with "\\" (a
// "/" is taken as "\\"; runs of separators and separators at either end are
// dropped). Every key is opened and closed within the call (but the one a
// HeldRegistryKey keeps open). Reads open keys
// with KEY_READ (and KEY_WOW64_32KEY when the 32-bit view is asked for);
// writes open them with KEY_WRITE in the process's own view.
//
// A key path longer than its limit is refused (RegistryFailed), never cut:
// a cut path names another key, and the undo of a record must reach the key
// that was created. Writes also refuse an empty key path.
//
// Results: 0 on success, the system's error code (positive, e.g. 2 for a
// key or value that does not exist), or one of the negative RegistryResult
// codes.
//
// The Windows implementation is RegistryOperations_win.cpp. Elsewhere there
// is no registry (RegistryOperations_posix.cpp): every key reads as missing
// (RegistryNotFound), nothing is created or deleted, nothing matches. The
// undo of records (actions/RegistryActions.cpp) is portable.
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

class PConsole;

// The place names and the value types a script may write, as the Windows
// implementation reads them (without regard to case).
constexpr const char* RegistryPlaceNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                              "HKEY_USERS"};
enum RegistryValueTypeName : int32_t { RegistryTypeNameString, RegistryTypeNameDword, RegistryTypeNameBinary };
constexpr const char* RegistryValueTypeNames[] = {"REG_SZ", "REG_DWORD", "REG_BINARY"};

// A root key of the registry as the system layer hands it out (on Windows
// an HKEY, converted there); portable code only passes it on.
struct RegistryRootKey;
typedef RegistryRootKey* RegistryRoot;

enum RegistryResult : int32_t {
    RegistryDone = 0,
    // A missing argument, an unrecognised place, an empty (writes) or
    // over-long key path, or a value that cannot be turned into text.
    RegistryFailed = -1,
    // registryRootFromName: the place is not a root-key name.
    RegistryUnknownPlace = -2,
    // setRegistryValue: a Type other than REG_SZ, REG_DWORD and REG_BINARY;
    // nothing is written.
    RegistryUnknownType = -3,
    // setRegistryValue: REG_BINARY data that is not whole pairs of
    // hexadecimal digits; nothing is written.
    RegistryBadData = -4,
    // The system's codes the engine tests.
    RegistryNotFound = 2,   // ERROR_FILE_NOT_FOUND
    RegistryMoreData = 234  // ERROR_MORE_DATA: the value does not fit the capacity
};

// The value types, with the system's numbers.
enum RegistryValueType : uint32_t {
    RegistryTypeString = 1,        // REG_SZ
    RegistryTypeExpandString = 2,  // REG_EXPAND_SZ
    RegistryTypeBinary = 3,        // REG_BINARY
    RegistryTypeDword = 4          // REG_DWORD
};

// Key paths longer than these are refused.
constexpr int32_t RegistryKeyPathLimit = 510;     // creating, writing, reading
constexpr int32_t RegistryDeletePathLimit = 511;  // deleting key levels
// Subkey names are enumerated into buffers of this many UTF-16 units
// (511 and the terminator); longer names are passed over.
constexpr int32_t RegistrySubkeyNameSize = 512;
// A wildcard search stops expanding once it holds this many candidate keys.
constexpr int32_t RegistryCandidateLimit = 4096;

// (Windows) The root key of a place; RegistryUnknownPlace (-2) as a key
// value for any other name.
RegistryRoot registryRootFromName(const char* place);

// Creates the missing levels of the key, one component at a time; when a
// level cannot be created the levels created so far are removed again.
// The number of levels created: 0 when the key existed, for bad arguments,
// and on any failure.
int32_t createRegistryKey(const char* place, const char* keyPath);

// The text of a result of these operations for a message: the
// RegistryResult codes in words, a system code as the system's text
// ("(5) Access denied." on Windows).
RefString registryResultText(int32_t result);

// Whether the key exists: 0 when it can be opened for reading;
// RegistryNotFound when it does not exist; RegistryUnknownPlace for a place
// that is not a root-key name; RegistryFailed for a missing argument or an
// empty or over-long key path; else the system's code.
int32_t registryKeyStatus(const char* place, const char* keyPath);

// Writes a value (null or empty name: the key's default value), creating
// the key's missing levels (*levelsCreated, may be null, receives their
// number; they are removed again when the value cannot be written). Type
// (null: REG_SZ) without regard to case: REG_SZ stores the text, REG_DWORD
// the text read as a hexadecimal unsigned number ("10" is 16), REG_BINARY
// pairs of hexadecimal digits. The data is converted before anything is
// touched: RegistryUnknownType, RegistryBadData, RegistryFailed (missing
// argument, place or path), else the system's result.
int32_t setRegistryValue(const char* place, const char* keyPath, const char* type, const char* valueName,
                         const char* data, int32_t* levelsCreated);

// Deletes one value (null or empty name: the default value): 0, the
// system's code, or RegistryFailed.
int32_t deleteRegistryValue(const char* place, const char* keyPath, const char* valueName);

// The data of a value, byte for byte as the registry holds it.
typedef GrowableArray<uint8_t> RegistryBytes;

// The most data kept of a value that an installation overwrites (so that
// the uninstallation can put it back); a larger value is not overwritten.
constexpr int32_t RegistryKeptDataLimit = 1 << 20;

// Reads a value of any type (null or empty name: the default value) as its
// type number and its data, at most limit bytes. 0; RegistryNotFound when
// the key or the value does not exist; RegistryMoreData when the data is
// larger than limit; RegistryFailed for a missing argument, an unknown
// place, an empty or over-long key path; else the system's code. On failure
// *type is 0 and data is empty.
int32_t readRegistryValueData(const char* place, const char* keyPath, const char* valueName, int32_t limit,
                              uint32_t* type, RegistryBytes* data);

// Writes a value of any type with exactly the given data into a key that
// exists (no level is created). 0; RegistryNotFound when the key does not
// exist; RegistryFailed as above (or for a negative size, or data missing
// for a size above 0); else the system's code.
int32_t writeRegistryValueData(const char* place, const char* keyPath, const char* valueName, uint32_t type,
                               const uint8_t* data, int32_t size);

// One key kept open for a series of value operations (the shared-file counts
// of a run's files): the key is opened on the first call and stays open, so
// that each value costs one round trip to the registry, not three. A key
// that went away meanwhile (deleted, or deleted and made again) is opened
// afresh and the operation made once more, so every call acts on the key
// the path names at that moment. Results as those of the functions above.
// Not for several threads at once.
class HeldRegistryKey {
public:
    // Place and key path as above; both must outlive the holder.
    HeldRegistryKey(const char* place, const char* keyPath) noexcept : place(place), keyPath(keyPath) {}
    HeldRegistryKey(const HeldRegistryKey&) = delete;
    HeldRegistryKey& operator=(const HeldRegistryKey&) = delete;
    ~HeldRegistryKey() { close(); }

    // As readRegistryValueData; a missing key is RegistryNotFound and is
    // not made.
    int32_t readValue(const char* valueName, int32_t limit, uint32_t* type, RegistryBytes* data);
    // Writes a value, making the key's missing levels (removed again when
    // the value cannot be written), as setRegistryValue does.
    int32_t writeValue(const char* valueName, uint32_t type, const uint8_t* data, int32_t size);
    // As deleteRegistryValue.
    int32_t deleteValue(const char* valueName);
    // Deletes the key when it holds neither values nor subkeys (as
    // deleteEmptyRegistryKeyLevels with one level); true when it went. The
    // key is asked only when the values it held at its last asking, less
    // those this holder deleted since (with no write between), are gone: a
    // key that held a hundred values is not asked after each of the first
    // 99 deletions.
    bool deleteIfEmpty();
    // Lets the key go (the next call opens it again).
    void close() noexcept;

private:
    const char* place;
    const char* keyPath;
    RegistryRoot key = nullptr;  // (Windows) the open key, else null
    int64_t entriesLeft = -1;    // what deleteIfEmpty knows the key holds; -1 unknown
};

// Deletes the count deepest levels of the key path, deepest first, when the
// path has at least count components; a key that still has subkeys is not
// deleted (its values go with it). Failures do not stop the loop. The
// number of levels deleted; 0 when the path is too short; RegistryFailed
// for a missing argument, a count below 1, an unknown place or a path
// longer than RegistryDeletePathLimit.
int32_t deleteRegistryKeyLevels(const char* place, const char* keyPath, int32_t count);

// The same for keys that the installation created: a level is deleted only
// when it holds neither subkeys nor values, and the walk stops at the first
// level that stays. The undo of a REGKEY record goes through here, so that
// what others put into those keys since is kept.
int32_t deleteEmptyRegistryKeyLevels(const char* place, const char* keyPath, int32_t count);

// Reads a value as text into out (capacity bytes, cut to capacity - 1, never
// inside a UTF-8 sequence), querying at most capacity x 2 bytes of data
// (RegistryMoreData beyond). 0, the system's code, RegistryFailed for
// missing arguments, an unknown place or a type registryDataToText refuses.
// out holds the empty text on failure.
int32_t readRegistryValueText(const char* place, const char* keyPath, const char* valueName, char* out,
                              int32_t capacity, bool view32);

// A registry read whose key path holds wildcards. A non-empty preferred key
// path is read first (default view); its success answers 0. Otherwise the
// wildcards are expanded to every matching subkey (a wildcard standing for
// the rest of its component; prefix before it compared exactly) and the
// candidates are read in the order of the expansion (for the subkeys a, b, c
// of one wildcard: c, a, b); the first success answers 0, else the last
// failure's code, or the preferred key's code (1 without one) when nothing
// matched.
int32_t findRegistryMatch(const char* place, const char* keyPath, const char* valueName, char* out, int32_t capacity,
                          const char* preferredKeyPath, char wildcard, bool view32);

// A candidate key of a wildcard search.
struct RegistrySubkeyEntry {
    static constexpr int32_t PathSize = 512;  // at most 511 characters
    char name[64];                            // kept empty
    char path[PathSize];
    uint16_t searchPosition;  // where the next wildcard is looked for
};
typedef GrowableArray<RegistrySubkeyEntry> RegistrySubkeyList;

// (Windows) Expands the entry's first wildcard at or after its search
// position: appends one entry per subkey of the parent whose name begins
// with the text before the wildcard (the rest of the path kept behind it),
// or the entry itself when it holds no further wildcard. Candidates whose
// path would pass 511 characters are left out; nothing is appended once the
// list holds RegistryCandidateLimit entries.
void enumerateRegistrySubkeys(RegistryRoot root, const RegistrySubkeyEntry& entry, RegistrySubkeyList& list,
                              char wildcard, bool view32);

// Appends to out the path of every direct subkey of the key whose named
// REG_SZ value is non-empty and equal (exactly, case-sensitive) to wanted.
// The number of paths appended; 0 for missing arguments or an unknown place.
int32_t readRegistrySubkeyValues(RefStringArray& out, const char* place, const char* keyPath, const char* valueName,
                                 const char* wanted, bool view32);

// (Windows) Registry data as text: REG_SZ as UTF-8, REG_EXPAND_SZ with the
// environment references expanded, REG_BINARY as lowercase hexadecimal (cut
// at a whole byte), REG_DWORD as unsigned uppercase hexadecimal without
// prefix. Cut to capacity - 1. 0, or RegistryFailed for any other type, a
// DWORD of fewer than 4 bytes, a null buffer or a capacity below 1.
int32_t registryDataToText(char* out, int32_t capacity, const uint8_t* data, uint32_t size, uint32_t type);

class WinRegistryOperations {
public:
    static constexpr const char* MatchMethod = "WinRegistryOperations::getWinRegStrMatch";
    enum : int32_t {
        MatchBadArguments = -1,  // "Registry place and key name are requried"
        MatchUnknownPlace = -2,  // "Invalid registry place specified (%s)"
        MatchBadPattern = -3,    // "Invalid regular expression \"%s\": %s"
        MatchNotFound = 2        // "Matching key does not exist"
    };

    // The registry_match source: among the direct subkeys of the key, those
    // whose whole name matches subkeyPattern (ECMAScript, case-sensitive),
    // in enumeration order; without a value to test (testValueName or
    // valuePattern null or empty) the first of them, else the first whose
    // testValueName reads as a non-empty string that valuePattern matches
    // as a whole. Its valueName is read as a string into out. Other
    // failures: the key's open error unchanged; "Could not query number of
    // subkeys: %s" (the system's code); "Could not read string from value:
    // %s" (the read's code). Elsewhere than on Windows: MatchNotFound.
    static ErrorChain* getWinRegStrMatch(ErrorChain* error, RefString* out, const char* place, const char* keyPath,
                                         const char* subkeyPattern, const char* valueName, const char* testValueName,
                                         const char* valuePattern);
};

// ---- the Registry actions of a script (actions/RegistryActions.cpp) -----
//
// Installer::runRegistryActions (ui, element): the Registry element at that
// index (tag compared without regard to case; any other index is ignored):
// each child with attributes whose Condition holds adds or removes a key or
// value (the operations above, actions/RegistryActions.cpp). The REGKEY and
// REGVAL records go to the installed action log: the installer's
// action-log console when it is open, else the existing file named by
// getInstallLogFile, opened for appending and closed at the end (no records
// when there is none).
// Errors never stop the section: at debug level 2 and above they are
// logged ("ERROR: Registry action returned error result: %s (Place:
// %s|Path: %s|Value: %s)") and the next child runs.
// A child that fails is named in the log, on the front end and in the
// error list ("FAILED registry action %s %s\\%s: %s": the action, its
// place and key, the reason). Returns the number of children that
// failed.
//
// Installer::runRegistryActions (ui, element, records): the same with the
// records going to the console (none when it is null), through
// ActionLog::writeRecord.
//
// Installer::runRegistryAction: one child of a Registry element: true when
// it failed (an AddKey of a key that exists is logged as its error but
// does not fail).
//
// Installer::addRegistryValue, addRegistryKey: AddValue and AddKey with
// their records (records null: none); true on an error, also for a path or
// name that a record cannot hold as it is. *reason (may be null) receives
// why; it stays empty for an AddKey of a key that existed (no level
// created: an error of the action that is no failure of the run).
//
// Installer::reportFailedRegistryAction: names a failed child of a
// Registry element (runRegistryActions).

// ---- undo of action-log records (portable) -----------------------------

enum RegistryUndoResult : int32_t {
    RegistryUndone = 0,         // the deletion was made (or the key was kept: it held something)
    RegistryUndoMalformed = 1,  // the record is logged as a warning and counts as done
    RegistryUndoFailed = 2      // the deletion failed; the system's answer is logged
};

// The REGVAL records (TAB-separated, runs of TABs taken as one):
//   REGVAL  place, key path[, value name]
//           a value that did not exist: its undo deletes it (the key's
//           default value when the name is left out);
//   REGVAL  OVER, type, size, place, key path[, value name]
//           a value that existed and was overwritten: its undo writes the
//           earlier type (the system's number, decimal) and data (size
//           bytes, decimal) back, into the key only while it still exists;
//   REGVAL  DATA, hexadecimal digits
//           the earlier data of the OVER record that follows, in pieces of
//           RegistryDataLineBytes bytes (the last one shorter; none for empty
//           data), written before it: nothing by itself.
//   REGVAL  WROTE, type, digest token (WrittenValueDigest.h)
//           what the value held once written (its type and data), just
//           after the value's own record: the undo of that record deletes
//           or puts back the value only while it still holds that, and
//           otherwise leaves it as it is (another product or the user
//           changed it since), logging "WARNING: The registry value \"%s\"
//           of %s\\%s was changed since this installation wrote it; it is
//           left as it is". Nothing by itself.
// Every one of them but WROTE is written before the change it describes. A
// reader that knows only the first form passes the others over as
// malformed, so that it never deletes a value that was there before.
// Earlier data that holds a secret (a password-field value) is not kept:
// the value is then recorded as one that did not exist.
inline constexpr char RegistryDataWord[] = "DATA";
inline constexpr char RegistryWroteWord[] = "WROTE";
constexpr int32_t RegistryDataLineBytes = 1024;

// Undoes the REGVAL record at index of the REGVAL list (the records in file
// order, as ParsedActionLog holds them); an OVER record takes its data from
// the DATA lines just before it. A first-form record with another number of
// fields logs "WARNING: Wrong number of tokens in the installation log for
// removing registry value: %s" (the text after the keyword); an OVER record
// whose fields or data lines do not agree logs "WARNING: Damaged record of
// an overwritten registry value in the installation log (the value is left
// as it is): %s"; both are RegistryUndoMalformed and change nothing. An
// OVER record whose key is gone logs "WARNING: The key %s\\%s is gone; the
// earlier data of its value \"%s\" is not put back" and counts as undone.
int32_t undoRegistryValueRecord(const RefStringArray& records, int32_t index, PConsole* log);
// The same for a record that stands alone (an OVER record with data then
// has no DATA lines to take it from: malformed).
int32_t undoRegistryValueRecord(const char* line, PConsole* log);
// A whole REGKEY line ("REGKEY", levels, place, key path): removes that
// many levels of the key path, deepest first, each only while it holds
// nothing (deleteEmptyRegistryKeyLevels). Another number of fields logs
// "WARNING: Wrong number of tokens in the installation log for removing
// registry key: %s"; levels that are not a decimal number from 1 to 65535
// log "WARNING: Invalid number of levels in the installation log for
// removing registry key: %s". A key level that is already gone is passed
// over; RegistryUndoFailed only for a record whose place or path the
// primitives refuse.
int32_t undoRegistryKeyRecord(const char* line, PConsole* log);
