// The registry primitives and readers on the Windows registry.
#include "engine/RegistryOperations.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "foundation/PathText.h"
#include "foundation/Registry.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemErrorText.h"
#include "foundation/WideChar_win.h"

namespace {

// Carries out the registry operations on the Windows registry. Public calls turn the place into a
// root key and the key path into a canonical KeyPath, then work through handles that OwnedKey
// closes on the way out. Creation and deletion meet in createLevels and deleteLevels, which share
// one rule: what a call created is the deepest part of the path, so a plain count is enough to
// take it back. Wildcard searches grow and shrink one list of candidate paths until no wildcard is
// left, and only then read values. HeldRegistryKey keeps its handle between calls and opens it
// again once when the system says the key is gone.
const HKEY UnknownRoot = reinterpret_cast<HKEY>(static_cast<intptr_t>(RegistryUnknownPlace));

// The portable root handle and the system's key are the same pointer.
HKEY systemKey(RegistryRoot root)
{
    return reinterpret_cast<HKEY>(root);
}

RegistryRoot portableRoot(HKEY key)
{
    return reinterpret_cast<RegistryRoot>(key);
}

constexpr int32_t KeyPathSize = RegistrySubkeyEntry::PathSize;
// The most components come from one-character names: 256 of them with 255 separators fill the 511
// characters a path may have, so 257 entries hold them all.
constexpr int32_t MaxComponents = KeyPathSize / 2 + 1;

// An open key, closed when the holder goes.
struct OwnedKey {
    HKEY key = nullptr;
    OwnedKey() = default;
    // Copying is ruled out because two holders of one handle would both close it.
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;
    ~OwnedKey() { close(); }
    void close()
    {
        if (key != nullptr) RegCloseKey(key);
        // Set to null so that a second close, such as the one from the destructor, does nothing.
        key = nullptr;
    }
};

// A heap block, freed when the holder goes.
struct HeapBlock {
    void* data = nullptr;
    HeapBlock() = default;
    // The allocation may fail, so whoever uses this constructor has to test data for null before
    // writing into the block.
    explicit HeapBlock(size_t size) : data(memAlloc(size)) {}
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    ~HeapBlock() { memFree(data); }
};

// A key path with "\\" separators, no empty components and no separator at
// either end, and where its components end.
struct KeyPath {
    char text[KeyPathSize];
    // For "Software\Tool" the entries are 8 and 13: component 0 is text[0..7], the separator
    // stands at index 8, and component 1 is text[9..12].
    int32_t ends[MaxComponents];  // index just after each component
    int32_t count = 0;

    // False when the canonical text passes limit characters.
    bool parse(const char* input, int32_t limit)
    {
        // Separators are not copied when they are met; one is written only when a later component
        // starts. That drops leading, trailing and repeated ones in a single pass:
        // "/Software//Tool/" becomes "Software\Tool" with count 2. An input of separators alone
        // gives the empty text with count 0, which callers that need a key must test for
        // themselves.
        int32_t used = 0;
        count = 0;
        text[0] = 0;
        for (const char* p = input; *p != 0; ++p) {
            bool separator = *p == '\\' || *p == '/';
            if (separator) continue;
            // The comparison with input comes first because p[-1] may not be read at the first
            // character.
            bool starts = p == input || p[-1] == '\\' || p[-1] == '/';
            if (starts && used > 0) {
                if (used >= limit) return false;
                text[used++] = '\\';
            }
            // Tested before each character is stored, so used never passes limit. The limit has to
            // stay below KeyPathSize, as the terminator is written at text[used]; with
            // RegistryDeletePathLimit (511) it takes the last element.
            if (used >= limit) return false;
            text[used++] = *p;
            bool endsHere = p[1] == 0 || p[1] == '\\' || p[1] == '/';
            // The end is noted while the last character of the component is stored, so count
            // equals the number of components once the loop is over.
            if (endsHere) ends[count++] = used;
        }
        text[used] = 0;
        return true;
    }
    // The first n components ("" for none).
    void prefix(int32_t n, char* out) const
    {
        // Zero components give the empty path, which openKey turns into the root key itself. That
        // is how deleteLevel reaches the parent of a first component.
        int32_t length = n > 0 ? ends[n - 1] : 0;
        memcpy(out, text, static_cast<size_t>(length));
        out[length] = 0;
    }
    // Component i.
    void component(int32_t i, char* out) const
    {
        // A component after the first begins one past the end of the one before it, which skips
        // the separator: in "Software\Tool" component 1 begins at 8 + 1 = 9 and is 13 - 9 = 4
        // characters long.
        int32_t begin = i > 0 ? ends[i - 1] + 1 : 0;
        int32_t length = ends[i] - begin;
        memcpy(out, text + begin, static_cast<size_t>(length));
        out[length] = 0;
    }
};

// UTF-16 of a UTF-8 text; the empty text for "" and null.
class Wide {
public:
    explicit Wide(const char* text) { utf.initUtf8(text); }
    // Null only when the conversion ran out of memory.
    const wchar_t* get()
    {
        // The empty text is answered by a literal, so that an empty or null value name (the
        // default value of a key) is not mistaken for a failed conversion, which callers recognise
        // by null.
        if (utf.wideLength() == 0) return L"";
        return asWinWide(utf.wide());
    }

private:
    UtfText utf;
};

REGSAM viewFlag(bool view32)
{
    return view32 ? KEY_WOW64_32KEY : 0;
}

LONG openKey(HKEY root, const char* path, REGSAM access, OwnedKey& key)
{
    // Whatever the holder still has is closed first, so one OwnedKey can be used for several opens
    // without losing a handle.
    key.close();
    Wide wide(path);
    if (wide.get() == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    return RegOpenKeyExW(root, wide.get(), 0, access, &key.key);
}

// What a key holds, for the removal of created levels.
enum KeyContent { KeyGone, KeyEmpty, KeyHolds };

// Decides whether a level may be removed, and leans towards keeping it: only a key that was opened
// and counted as having no subkeys and no values is KeyEmpty. A key that cannot be opened or
// queried, for instance for want of rights, counts as KeyHolds. KeyGone is kept apart because
// deleteLevels goes on to the parent in that case.
KeyContent contentOf(HKEY root, const char* path)
{
    OwnedKey key;
    LONG status = openKey(root, path, KEY_READ, key);
    if (status == ERROR_FILE_NOT_FOUND) return KeyGone;
    if (status != ERROR_SUCCESS) return KeyHolds;
    DWORD subkeys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyW(key.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr);
    if (status != ERROR_SUCCESS) return KeyHolds;
    return subkeys == 0 && values == 0 ? KeyEmpty : KeyHolds;
}

// Deletes component n - 1 - k under the first n - 1 - k components.
bool deleteLevel(HKEY root, const KeyPath& path, int32_t child)
{
    // The component is deleted by name through a handle on its parent. With child 0 the parent
    // path is empty and the parent is the root key.
    char parentPath[KeyPathSize];
    char name[KeyPathSize];
    path.prefix(child, parentPath);
    path.component(child, name);
    OwnedKey parent;
    if (openKey(root, parentPath, KEY_WRITE, parent) != ERROR_SUCCESS) return false;
    Wide wide(name);
    // RegDeleteKeyW refuses a key that still has subkeys, so even the walk without onlyEmpty
    // cannot take a whole tree away.
    return wide.get() != nullptr && RegDeleteKeyW(parent.key, wide.get()) == ERROR_SUCCESS;
}

// Walks from the last component upwards: for "a\b\c" with count 2 it takes c, then b, and leaves
// a. With onlyEmpty a level that is already gone is passed over without being counted, while one
// that holds something or cannot be deleted ends the walk. Without onlyEmpty a failure is simply
// not counted and the next level up is tried.
int32_t deleteLevels(HKEY root, const KeyPath& path, int32_t count, bool onlyEmpty)
{
    // A path with fewer components than count is left whole. Deleting just the levels it has would
    // reach keys that the count was not made for.
    if (path.count < 1 || path.count < count) return 0;
    int32_t deleted = 0;
    for (int32_t k = 0; k < count; ++k) {
        int32_t child = path.count - 1 - k;
        if (onlyEmpty) {
            char childPath[KeyPathSize];
            path.prefix(child + 1, childPath);
            KeyContent content = contentOf(root, childPath);
            if (content == KeyGone) continue;
            // The levels above contain this one, so they cannot be empty either and there is no
            // point in going on.
            if (content == KeyHolds) break;
        }
        if (deleteLevel(root, path, child)) {
            ++deleted;
        } else if (onlyEmpty) {
            break;
        }
    }
    return deleted;
}

// Creates every component in turn; on a failure the levels created so far
// are removed again and the answer is 0.
int32_t createLevels(HKEY root, const KeyPath& path)
{
    // Counts only the components that the system reports as new. A key that was just made has
    // nothing below it, so once one component is new the rest are new too, and the created levels
    // are the last ones of the path. The undo depends on this, since it receives only the number.
    int32_t created = 0;
    OwnedKey current;
    for (int32_t i = 0; i < path.count; ++i) {
        char name[KeyPathSize];
        path.component(i, name);
        Wide wide(name);
        HKEY next = nullptr;
        DWORD disposition = 0;
        // Each component is created relative to the handle of the one before it, and the first
        // relative to the root. A component that exists is opened by the same call and its handle
        // serves as the next parent.
        LONG status = wide.get() == nullptr
            ? LONG(ERROR_NOT_ENOUGH_MEMORY)
            : RegCreateKeyExW(current.key != nullptr ? current.key : root, wide.get(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &next, &disposition);
        if (status != ERROR_SUCCESS) {
            // The handle belongs to the deepest key reached. It is closed before the removal
            // because Windows keeps a deleted key until its last handle is closed.
            current.close();
            KeyPath reached;
            char reachedText[KeyPathSize];
            // Component i is the one that failed, so the keys reached are the first i. With i = 3
            // and created = 2, components 2 and 1 are removed and component 0, which was there
            // before, stays.
            path.prefix(i, reachedText);
            if (created > 0 && reached.parse(reachedText, RegistryDeletePathLimit)) {
                deleteLevels(root, reached, created, true);
            }
            return 0;
        }
        if (disposition == REG_CREATED_NEW_KEY) ++created;
        current.close();
        // Ownership of the new handle passes to current, which closes it on the next round or when
        // the function returns.
        current.key = next;
    }
    return created;
}

// The data of a value to write.
struct ValueData {
    // A REG_DWORD lives in dword and needs no block; the other types keep their data in block. The
    // pointer from bytes() leads into this object or its block, so the object has to stay alive
    // until the value is written.
    DWORD type = REG_SZ;
    HeapBlock block;
    DWORD dword = 0;
    DWORD size = 0;
    const BYTE* bytes() const
    {
        return type == REG_DWORD ? reinterpret_cast<const BYTE*>(&dword) : static_cast<const BYTE*>(block.data);
    }
};

int32_t convertString(const char* data, ValueData& value)
{
    UtfText utf;
    utf.initUtf8(data);
    // An empty text still takes one unit, the terminator, so it is stored as 2 bytes of REG_SZ
    // data and not as a value without data.
    int32_t units = utf.wideLength() > 0 ? utf.wideLength() : 1;
    value.block.data = memAlloc(static_cast<size_t>(units) * sizeof(WChar16));
    if (value.block.data == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    WChar16* text = static_cast<WChar16*>(value.block.data);
    text[0] = 0;
    if (utf.wideLength() > 0 && !utf.copyWide(text, units)) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    value.type = REG_SZ;
    value.size = DWORD(units) * DWORD(sizeof(WChar16));
    return RegistryDone;
}

int32_t convertBinary(const char* data, ValueData& value)
{
    size_t digits = strlen(data);
    // An odd number of digits cannot form whole bytes. The upper bound is there because the byte
    // count is passed on as int32_t.
    if (digits % 2 != 0 || digits / 2 > 0x7fffffffu) return RegistryBadData;
    // At least one byte is asked for, so null can only mean that memory ran out. Empty data passes
    // as a REG_BINARY value of size 0, while "0aff" gives size 2.
    value.block.data = memAlloc(digits / 2 > 0 ? digits / 2 : 1);
    if (value.block.data == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    if (digits > 0 &&
        InstallerFileUtils::hexToBytes(static_cast<unsigned char*>(value.block.data), int32_t(digits / 2), data) != 0) {
        return RegistryBadData;
    }
    value.type = REG_BINARY;
    value.size = DWORD(digits / 2);
    return RegistryDone;
}

int32_t convertData(const char* type, const char* data, ValueData& value)
{
    // A missing type means text. The type is settled here, before any key is opened, so an unknown
    // one leaves the registry untouched.
    if (type == nullptr || compareNoCase(type, RegistryValueTypeNames[RegistryTypeNameString]) == 0)
        return convertString(data, value);
    if (compareNoCase(type, RegistryValueTypeNames[RegistryTypeNameDword]) == 0) {
        value.type = REG_DWORD;
        // Base 16 whatever the text looks like: "1F" is stored as 31 and "100" as 256. strtoul
        // stops at the first character that is no hexadecimal digit, so this branch does not
        // answer RegistryBadData.
        value.dword = DWORD(strtoul(data, nullptr, 16));
        value.size = sizeof(DWORD);
        return RegistryDone;
    }
    if (compareNoCase(type, RegistryValueTypeNames[RegistryTypeNameBinary]) == 0) return convertBinary(data, value);
    return RegistryUnknownType;
}

// UTF-16 data of size bytes (terminated or not) as UTF-8, environment
// references expanded when asked.
int32_t wideDataToText(char* out, int32_t capacity, const uint8_t* data, uint32_t size, bool expand)
{
    // Registry text need not end in a terminator, nor have an even size. The whole units are
    // copied into a block with one unit more, which receives the terminator; of 5 bytes the first
    // 4 are used as 2 units.
    size_t units = size / sizeof(WChar16);
    HeapBlock copy((units + 1) * sizeof(WChar16));
    if (copy.data == nullptr) return RegistryFailed;
    WChar16* text = static_cast<WChar16*>(copy.data);
    if (units > 0) memcpy(text, data, units * sizeof(WChar16));
    text[units] = 0;
    UtfText utf;
    HeapBlock expanded;
    if (expand) {
        // The first call only asks for the size in units, terminator included; the second one
        // fills a block of that size.
        DWORD needed = ExpandEnvironmentStringsW(asWinWide(text), nullptr, 0);
        if (needed == 0) return RegistryFailed;
        expanded.data = memAlloc(size_t(needed) * sizeof(WChar16));
        if (expanded.data == nullptr) return RegistryFailed;
        WChar16* target = static_cast<WChar16*>(expanded.data);
        DWORD written = ExpandEnvironmentStringsW(asWinWide(text), asWinWide(target), needed);
        // The environment may change between the two calls. An expansion that has outgrown the
        // block is refused, not used in part.
        if (written == 0 || written > needed) return RegistryFailed;
        target[needed - 1] = 0;
        text = target;
    }
    utf.initWide(text);
    // For an empty text nothing is copied, and out keeps the empty string that registryDataToText
    // put there before the call.
    if (text[0] != 0) utf.copyUtf8(out, capacity);
    return RegistryDone;
}

// Reads the named value of an open key into out.
int32_t queryValueText(HKEY key, const char* valueName, char* out, int32_t capacity)
{
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    // Goes in as the room in the buffer and comes back as the size of the data. A capacity of 256
    // allows 512 bytes; larger data makes the query answer ERROR_MORE_DATA, which has the same
    // number as RegistryMoreData.
    DWORD size = DWORD(capacity) * 2u;
    HeapBlock buffer(size > 0 ? size : 1);
    if (buffer.data == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    DWORD type = 0;
    LONG status = RegQueryValueExW(key, name.get(), nullptr, &type, static_cast<BYTE*>(buffer.data), &size);
    if (status != ERROR_SUCCESS) return int32_t(status);
    return registryDataToText(out, capacity, static_cast<const uint8_t*>(buffer.data), size, type);
}

bool holdsWildcard(const RegistrySubkeyEntry& entry, char wildcard)
{
    size_t length = strnlen(entry.path, sizeof(entry.path));
    // The search starts at searchPosition, so a wildcard character inside a subkey name that was
    // already filled in does not count as a wildcard of the pattern.
    return entry.searchPosition < length && strchr(entry.path + entry.searchPosition, wildcard) != nullptr;
}

// Expands every candidate until none holds a wildcard any more; false when
// none is left.
bool expandCandidates(HKEY root, RegistrySubkeyList& list, char wildcard, bool view32)
{
    // Each pass handles the entries that were there when it began. The results of an entry are
    // appended, then the last element takes its place: from [P] with the subkeys a, b, c comes [P,
    // a, b, c] and then [c, a, b]. The order in which findRegistryMatch reads its candidates
    // follows from this. An entry without a match shrinks the list, and the one moved into its
    // place waits for the next pass.
    for (;;) {
        int32_t start = list.count;
        for (int32_t i = 0; i < start && i < list.count; ++i) {
            // A copy, because the call appends to the same list and growing it may move the
            // elements.
            RegistrySubkeyEntry entry = list[i];
            enumerateRegistrySubkeys(portableRoot(root), entry, list, wildcard, view32);
            list[i] = list[list.count - 1];
            list.count -= 1;
        }
        if (list.count == 0) return false;
        bool more = false;
        for (int32_t i = 0; i < list.count && !more; ++i) more = holdsWildcard(list[i], wildcard);
        // Entries that are complete already survive further passes, since enumerateRegistrySubkeys
        // appends an entry without a wildcard as it is.
        if (!more) return true;
    }
}

// The UTF-8 name of subkey index of an open key; false at the end or for a
// name that does not fit.
LONG subkeyName(HKEY key, DWORD index, char* out, int32_t size)
{
    wchar_t name[RegistrySubkeyNameSize];
    // On input the room in units with the terminator, on return the length of the name without it.
    // A name that does not fit makes the call fail.
    DWORD length = RegistrySubkeyNameSize;
    LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    name[length < RegistrySubkeyNameSize ? length : RegistrySubkeyNameSize - 1] = 0;
    UtfText utf;
    utf.initWide(asWChar16(name));
    out[0] = 0;
    // A name too long for out answers a code other than ERROR_NO_MORE_ITEMS, so the caller skips
    // this one subkey and does not end its enumeration.
    if (name[0] != 0 && !utf.copyUtf8(out, size)) return ERROR_MORE_DATA;
    return ERROR_SUCCESS;
}

DWORD subkeyCount(HKEY key)
{
    DWORD count = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS) {
        // A key that cannot be queried counts as having no subkeys, so the caller's loop does not
        // run.
        return 0;
    }
    return count;
}

bool wideEquals(const WChar16* a, const WChar16* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the end of a; the texts are equal only when
    // both have ended there. Both must be terminated.
    return *a == *b;
}

// The named value of the key is a non-empty REG_SZ equal to wanted.
bool valueEquals(HKEY root, const char* path, const wchar_t* valueName, const WChar16* wanted, bool view32)
{
    OwnedKey key;
    if (openKey(root, path, KEY_READ | viewFlag(view32), key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = 0;
    // This query fetches only the type and the size. Data of less than one unit cannot be a
    // non-empty text.
    if (RegQueryValueExW(key.key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size < sizeof(WChar16)) {
        return false;
    }
    // Two zeroed units stand behind the data, so the text is terminated even when the stored value
    // has no terminator or an odd number of bytes.
    HeapBlock buffer(size + 2 * sizeof(WChar16));
    if (buffer.data == nullptr) return false;
    memset(buffer.data, 0, size + 2 * sizeof(WChar16));
    DWORD readType = 0;
    // The size from the first query is the room given here. A value that has grown since then
    // fails the query and counts as not equal.
    if (RegQueryValueExW(key.key, valueName, nullptr, &readType, static_cast<BYTE*>(buffer.data), &size) !=
            ERROR_SUCCESS ||
        readType != REG_SZ) {
        return false;
    }
    const WChar16* text = static_cast<const WChar16*>(buffer.data);
    return text[0] != 0 && wideEquals(text, wanted);
}

HKEY rootKeyFromName(const char* place)
{
    // A null place is answered like an unknown name, so callers that compare with UnknownRoot need
    // no null test of their own.
    if (place == nullptr) return UnknownRoot;
    // In the order of RegistryPlaceNames.
    const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
    // The two arrays are matched by index. The assertion catches a name added without a root key,
    // but not a different order, which has to be kept by hand.
    static_assert(sizeof(roots) / sizeof(roots[0]) == sizeof(RegistryPlaceNames) / sizeof(RegistryPlaceNames[0]),
                  "a root key for each place name");
    for (size_t i = 0; i < sizeof(roots) / sizeof(roots[0]); ++i)
        if (compareNoCase(place, RegistryPlaceNames[i]) == 0) return roots[i];
    return UnknownRoot;
}

}  // namespace

RegistryRoot registryRootFromName(const char* place)
{
    return portableRoot(rootKeyFromName(place));
}

int32_t createRegistryKey(const char* place, const char* keyPath)
{
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    if (root == UnknownRoot || keyPath == nullptr || !path.parse(keyPath, RegistryKeyPathLimit) || path.count == 0) {
        return 0;
    }
    OwnedKey existing;
    LONG status = openKey(root, path.text, KEY_WRITE, existing);
    // Only a key reported as missing is created. One that opens already exists, and another error,
    // such as denied access, also answers 0 without an attempt to create anything.
    if (status != ERROR_FILE_NOT_FOUND) return 0;
    return createLevels(root, path);
}

RefString registryResultText(int32_t result)
{
    switch (result) {
    case RegistryFailed:
        return RefString("the key path or the value cannot be used (empty, too long or not text)");
    case RegistryUnknownPlace:
        return RefString(
            "the place is not a root-key name (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS)");
    case RegistryUnknownType:
        return RefString("the value type is not REG_SZ, REG_DWORD or REG_BINARY");
    case RegistryBadData:
        return RefString("the binary data is not pairs of hexadecimal digits");
    default:
        // What is left is treated as a system code, RegistryNotFound and RegistryMoreData
        // included, because those two carry the system's own numbers.
        break;
    }
    RefString text = win32ErrorText(static_cast<unsigned long>(result));
    // Without its line end.
    int32_t length = text.length();
    const char* chars = text.textOrEmpty();
    while (length > 0 && (chars[length - 1] == '\r' || chars[length - 1] == '\n' || chars[length - 1] == ' ')) --length;
    RefString trimmed;
    trimmed.assignN(chars, static_cast<size_t>(length));
    return trimmed;
}

int32_t registryKeyStatus(const char* place, const char* keyPath)
{
    if (place == nullptr || keyPath == nullptr) return RegistryFailed;
    HKEY root = rootKeyFromName(place);
    if (root == UnknownRoot) return RegistryUnknownPlace;
    KeyPath path;
    if (!path.parse(keyPath, RegistryKeyPathLimit) || path.count == 0) return RegistryFailed;
    OwnedKey key;
    // The system's answer is returned unchanged; ERROR_SUCCESS is 0 and so equals RegistryDone.
    return int32_t(openKey(root, path.text, KEY_READ, key));
}

int32_t setRegistryValue(const char* place, const char* keyPath, const char* type, const char* valueName,
                         const char* data, int32_t* levelsCreated)
{
    if (levelsCreated != nullptr) *levelsCreated = 0;
    if (place == nullptr || keyPath == nullptr || data == nullptr) return RegistryFailed;
    ValueData value;
    // Data, place, path and value name are all checked before the first key is opened, so a
    // refused call has created no level that would need removing.
    int32_t converted = convertData(type, data, value);
    if (converted != RegistryDone) return converted;
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    if (root == UnknownRoot || !path.parse(keyPath, RegistryKeyPathLimit) || path.count == 0) return RegistryFailed;
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);

    OwnedKey key;
    int32_t created = 0;
    LONG status = openKey(root, path.text, KEY_WRITE, key);
    if (status == ERROR_FILE_NOT_FOUND) {
        created = createLevels(root, path);
        // createLevels closes its handles, so the key is opened anew for the write. If the
        // creation failed, its levels are gone again and this open supplies the error that the
        // caller receives.
        status = openKey(root, path.text, KEY_WRITE, key);
    }
    if (status == ERROR_SUCCESS) status = RegSetValueExW(key.key, name.get(), 0, value.type, value.bytes(), value.size);
    // Closed before the levels are removed, since an open handle would keep the deleted key alive.
    key.close();
    if (status != ERROR_SUCCESS) {
        // Nothing of this call is left behind.
        if (created > 0) deleteLevels(root, path, created, true);
        return int32_t(status);
    }
    // Stored only after the value has been written; on a failure the caller keeps the 0 from the
    // start.
    if (levelsCreated != nullptr) *levelsCreated = created;
    return RegistryDone;
}

int32_t deleteRegistryValue(const char* place, const char* keyPath, const char* valueName)
{
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    if (root == UnknownRoot || keyPath == nullptr || !path.parse(keyPath, RegistryKeyPathLimit) || path.count == 0) {
        return RegistryFailed;
    }
    OwnedKey key;
    LONG status = openKey(root, path.text, KEY_WRITE, key);
    if (status != ERROR_SUCCESS) return int32_t(status);
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    return int32_t(RegDeleteValueW(key.key, name.get()));
}

int32_t readRegistryValueData(const char* place, const char* keyPath, const char* valueName, int32_t limit,
                              uint32_t* type, RegistryBytes* data)
{
    if (type != nullptr) *type = 0;
    if (data != nullptr) data->resize(0);
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    if (type == nullptr || data == nullptr || limit < 0 || root == UnknownRoot || keyPath == nullptr ||
        !path.parse(keyPath, RegistryKeyPathLimit) || path.count == 0) {
        return RegistryFailed;
    }
    OwnedKey key;
    // Asks for no more than the right to query values, so a key that grants only this can still be
    // read.
    LONG status = openKey(root, path.text, KEY_QUERY_VALUE, key);
    if (status != ERROR_SUCCESS) return int32_t(status);
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    // A value that grows between the two queries is asked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD kind = 0;
        DWORD size = 0;
        status = RegQueryValueExW(key.key, name.get(), nullptr, &kind, nullptr, &size);
        if (status != ERROR_SUCCESS) return int32_t(status);
        // Tested before the buffer is made, so an oversized value costs no allocation. The cast is
        // sound because a negative limit was refused above.
        if (size > DWORD(limit)) return RegistryMoreData;
        if (size == 0) {
            *type = kind;
            return RegistryDone;
        }
        if (!data->resize(int32_t(size), true)) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
        DWORD got = size;
        status = RegQueryValueExW(key.key, name.get(), nullptr, &kind, data->elements, &got);
        // The value has grown since its size was asked for, so both queries are made again. If
        // that happens three times running, the answer is RegistryMoreData although the value may
        // be within limit.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) {
            data->resize(0);
            return int32_t(status);
        }
        // The value may also have shrunk between the queries; got is the size that was really
        // read.
        data->resize(int32_t(got));
        *type = kind;
        return RegistryDone;
    }
    data->resize(0);
    return RegistryMoreData;
}

int32_t writeRegistryValueData(const char* place, const char* keyPath, const char* valueName, uint32_t type,
                               const uint8_t* data, int32_t size)
{
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    if (size < 0 || (size > 0 && data == nullptr) || root == UnknownRoot || keyPath == nullptr ||
        !path.parse(keyPath, RegistryKeyPathLimit) || path.count == 0) {
        return RegistryFailed;
    }
    OwnedKey key;
    LONG status = openKey(root, path.text, KEY_SET_VALUE, key);
    if (status != ERROR_SUCCESS) return int32_t(status);
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    // Gives RegSetValueExW a valid address when the size is 0, in which case data may be null.
    static const BYTE nothing = 0;
    return int32_t(RegSetValueExW(key.key, name.get(), 0, type, size > 0 ? data : &nothing, DWORD(size)));
}

namespace {

int32_t deleteKeyLevels(const char* place, const char* keyPath, int32_t count, bool onlyEmpty)
{
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    // A path without components is not refused here; deleteLevels finds no level in it and answers
    // 0. The limit is one character above that for creating, so the path of a created key is
    // accepted.
    if (root == UnknownRoot || keyPath == nullptr || count < 1 || !path.parse(keyPath, RegistryDeletePathLimit)) {
        return RegistryFailed;
    }
    return deleteLevels(root, path, count, onlyEmpty);
}

}  // namespace

int32_t deleteRegistryKeyLevels(const char* place, const char* keyPath, int32_t count)
{
    return deleteKeyLevels(place, keyPath, count, false);
}

int32_t deleteEmptyRegistryKeyLevels(const char* place, const char* keyPath, int32_t count)
{
    return deleteKeyLevels(place, keyPath, count, true);
}

// ---- a key held open -------------------------------------------------------------

namespace {

// Values are read and written, and the key asked whether it is empty,
// through the one handle.
constexpr REGSAM HeldAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;

// Whether a failure through a held handle may come from the key having gone
// since it was opened: then it is opened afresh and the call made again.
bool keyMayHaveGone(LONG status)
{
    // Windows answers ERROR_KEY_DELETED for a handle whose key was deleted after the open, even
    // when a new key now has the same path. Only a fresh open reaches that new key.
    return status == ERROR_KEY_DELETED || status == ERROR_INVALID_HANDLE;
}

// Opens a held key; a process that may not write the key (the counts of a
// user without the rights of an administrator) still reads it, and each
// write answers ERROR_ACCESS_DENIED as it would through a key of its own.
LONG openHeld(HKEY root, const KeyPath& path, OwnedKey& opened)
{
    LONG status = openKey(root, path.text, HeldAccess, opened);
    if (status == ERROR_ACCESS_DENIED) status = openKey(root, path.text, KEY_QUERY_VALUE, opened);
    return status;
}

// The held key opened (openHeld) into key when it is not open already.
LONG openHeldWhenClosed(HKEY root, const KeyPath& path, RegistryRoot& key)
{
    // A handle that is already open is taken as good without a test; the caller finds out from its
    // own operation whether the key has gone. On a failed open key stays null, so the next call
    // tries again.
    if (key != nullptr) return ERROR_SUCCESS;
    OwnedKey opened;
    const LONG status = openHeld(root, path, opened);
    if (status != ERROR_SUCCESS) return status;
    key = portableRoot(opened.key);
    // The handle now belongs to key. Without this line the destructor of opened would close it on
    // return.
    opened.key = nullptr;
    return ERROR_SUCCESS;
}

// The key path and root of a held key, or false when they cannot be used.
bool heldKeyPath(const char* place, const char* keyPath, HKEY& root, KeyPath& path)
{
    // The path is parsed anew on each call, because the holder stores only the two pointers it was
    // given.
    root = rootKeyFromName(place);
    return root != UnknownRoot && keyPath != nullptr && path.parse(keyPath, RegistryKeyPathLimit) && path.count > 0;
}

}  // namespace

void HeldRegistryKey::close() noexcept
{
    if (key != nullptr) RegCloseKey(systemKey(key));
    key = nullptr;
    // The count was taken through the handle that is now closed, so it says nothing about the key
    // opened next.
    entriesLeft = -1;
}

int32_t HeldRegistryKey::readValue(const char* valueName, int32_t limit, uint32_t* type, RegistryBytes* data)
{
    if (type != nullptr) *type = 0;
    if (data != nullptr) data->resize(0);
    HKEY root;
    KeyPath path;
    if (type == nullptr || data == nullptr || limit < 0 || !heldKeyPath(place, keyPath, root, path))
        return RegistryFailed;
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    // Room for the largest accepted value is made beforehand, which saves the separate query for
    // the size. The buffer is cut to the real size after the read.
    if (limit > 0 && !data->resize(limit, true)) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    LONG status = ERROR_SUCCESS;
    // The first round may meet a handle whose key has gone; the second works on one opened just
    // before. A failure of another kind is not tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = openHeldWhenClosed(root, path, key);
        if (status != ERROR_SUCCESS) break;
        // One query with room for limit bytes: a larger value answers
        // ERROR_MORE_DATA.
        DWORD kind = 0;
        DWORD size = DWORD(limit);
        status =
            RegQueryValueExW(systemKey(key), name.get(), nullptr, &kind, limit > 0 ? data->elements : nullptr, &size);
        // With limit 0 no buffer is passed, and Windows then reports success together with the
        // size. A value of 4 bytes would pass as read, so it is turned into ERROR_MORE_DATA here.
        if (status == ERROR_SUCCESS && size > DWORD(limit)) status = ERROR_MORE_DATA;
        if (status == ERROR_SUCCESS) {
            data->resize(int32_t(size));
            *type = kind;
            return RegistryDone;
        }
        if (!keyMayHaveGone(status)) break;
        close();
    }
    data->resize(0);
    return status == ERROR_MORE_DATA ? RegistryMoreData : int32_t(status);
}

int32_t HeldRegistryKey::writeValue(const char* valueName, uint32_t type, const uint8_t* data, int32_t size)
{
    HKEY root;
    KeyPath path;
    if (size < 0 || (size > 0 && data == nullptr) || !heldKeyPath(place, keyPath, root, path)) return RegistryFailed;
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    static const BYTE nothing = 0;
    LONG status = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t created = 0;
        status = openHeldWhenClosed(root, path, key);
        // Met on the first use of a missing key, and also in the second round when the key was
        // deleted while it was held; the levels are then made again.
        if (status == ERROR_FILE_NOT_FOUND) {
            created = createLevels(root, path);
            status = openHeldWhenClosed(root, path, key);
        }
        if (status != ERROR_SUCCESS) {
            if (created > 0) deleteLevels(root, path, created, true);
            break;
        }
        status = RegSetValueExW(systemKey(key), name.get(), 0, type, size > 0 ? data : &nothing, DWORD(size));
        if (status == ERROR_SUCCESS) {
            entriesLeft = -1;  // a new value or an old one: asked again
            return RegistryDone;
        }
        // Nothing of this call is left behind.
        close();
        if (created > 0) deleteLevels(root, path, created, true);
        if (!keyMayHaveGone(status)) break;
    }
    return int32_t(status);
}

int32_t HeldRegistryKey::deleteValue(const char* valueName)
{
    HKEY root;
    KeyPath path;
    if (!heldKeyPath(place, keyPath, root, path)) return RegistryFailed;
    Wide name(valueName);
    if (name.get() == nullptr) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    LONG status = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = openHeldWhenClosed(root, path, key);
        if (status != ERROR_SUCCESS) break;
        status = RegDeleteValueW(systemKey(key), name.get());
        // A count of 0 or -1 is left alone, so an unknown count stays unknown and deleteIfEmpty
        // asks the key.
        if (status == ERROR_SUCCESS && entriesLeft > 0) --entriesLeft;
        // Success leaves the loop here as well, with the handle kept open for the next call.
        if (!keyMayHaveGone(status)) break;
        close();
    }
    return int32_t(status);
}

bool HeldRegistryKey::deleteIfEmpty()
{
    HKEY root;
    KeyPath path;
    if (!heldKeyPath(place, keyPath, root, path)) return false;
    // Skips the query while entries are known to remain. If the first asking found 3 values, the
    // count is 3; after two deletions through this holder it is 1 and the answer is still false,
    // and only the third deletion brings it to 0 and lets the key be asked again.
    if (key != nullptr && entriesLeft > 0) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (key == nullptr) {
            OwnedKey opened;
            if (openHeld(root, path, opened) != ERROR_SUCCESS) return false;
            key = portableRoot(opened.key);
            opened.key = nullptr;
        }
        DWORD subkeys = 0;
        DWORD values = 0;
        LONG status = RegQueryInfoKeyW(systemKey(key), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                       nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS && (subkeys > 0 || values > 0)) {
            // Subkeys count as well as values, since either kind keeps the key from being deleted.
            entriesLeft = int64_t(subkeys) + int64_t(values);
            return false;
        }
        // Done before the deletion, so that the holder's own handle does not keep the deleted key
        // alive, and before a second round, so that it opens the path again.
        close();
        // Empty: it goes through its path, which looks at it once more.
        if (status == ERROR_SUCCESS) return deleteLevels(root, path, 1, true) > 0;
        if (!keyMayHaveGone(status)) return false;
    }
    return false;
}

int32_t readRegistryValueText(const char* place, const char* keyPath, const char* valueName, char* out,
                              int32_t capacity, bool view32)
{
    if (out == nullptr || capacity < 1) return RegistryFailed;
    out[0] = 0;
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    // Unlike the writes, an empty key path is accepted: the value is then read from the root key
    // itself.
    if (root == UnknownRoot || keyPath == nullptr || !path.parse(keyPath, RegistryKeyPathLimit)) return RegistryFailed;
    OwnedKey key;
    LONG status = openKey(root, path.text, KEY_READ | viewFlag(view32), key);
    if (status != ERROR_SUCCESS) return int32_t(status);
    int32_t result = queryValueText(key.key, valueName, out, capacity);
    // A conversion that failed may have left part of a text in out.
    if (result != RegistryDone) out[0] = 0;
    return result;
}

int32_t registryDataToText(char* out, int32_t capacity, const uint8_t* data, uint32_t size, uint32_t type)
{
    if (out == nullptr || capacity < 1) return RegistryFailed;
    out[0] = 0;
    if (data == nullptr && size > 0) return RegistryFailed;
    switch (type) {
    case REG_SZ:
        return wideDataToText(out, capacity, data, size, false);
    case REG_EXPAND_SZ:
        return wideDataToText(out, capacity, data, size, true);
    case REG_BINARY: {
        // Two digits for each byte and one place for the terminator: a capacity of 10 holds (10 -
        // 1) / 2 = 4 bytes, so 8 digits. Larger data is cut to its first bytes.
        uint32_t fits = static_cast<uint32_t>((capacity - 1) / 2);
        uint32_t bytes = size < fits ? size : fits;
        return InstallerFileUtils::bytesToHex(
                   out, capacity, data != nullptr ? data : reinterpret_cast<const uint8_t*>(""), int32_t(bytes)) == 0
            ? RegistryDone
            : RegistryFailed;
    }
    case REG_DWORD: {
        if (size < 4) return RegistryFailed;
        // The stored number has its lowest byte first: the bytes 2C 01 00 00 give 0x12C and the
        // text "12C". setRegistryValue reads REG_DWORD text as hexadecimal too, so this text can
        // be written back unchanged.
        uint32_t number =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        snprintf(out, size_t(capacity), "%X", number);
        return RegistryDone;
    }
    default:
        return RegistryFailed;
    }
}

void enumerateRegistrySubkeys(RegistryRoot rootHandle, const RegistrySubkeyEntry& entry, RegistrySubkeyList& list,
                              char wildcard, bool view32)
{
    HKEY root = systemKey(rootHandle);
    RegistrySubkeyEntry current = entry;
    current.path[sizeof(current.path) - 1] = 0;
    size_t length = strlen(current.path);
    const char* found =
        current.searchPosition < length ? strchr(current.path + current.searchPosition, wildcard) : nullptr;
    if (found == nullptr) {
        // Nothing is left to expand, so the entry goes on as a finished candidate. The position at
        // the end of the path makes holdsWildcard answer false for it.
        current.searchPosition = uint16_t(length);
        if (list.count < RegistryCandidateLimit) list.append(current);
        return;
    }
    // The parent: up to and including the last "\\" before the wildcard;
    // the prefix: the text between it and the wildcard.
    size_t cut = size_t(found - current.path);
    // For "Software\To*\Bin" the wildcard stands at 11 and the parent is "Software\" (length 9).
    // The prefix is "To" and the rest "\Bin". The subkey Tool gives "Software\Tool\Bin".
    size_t parentLength = cut;
    while (parentLength > 0 && current.path[parentLength - 1] != '\\') --parentLength;
    char parent[KeyPathSize];
    char prefix[KeyPathSize];
    memcpy(parent, current.path, parentLength);
    parent[parentLength] = 0;
    memcpy(prefix, current.path + parentLength, cut - parentLength);
    prefix[cut - parentLength] = 0;
    const char* rest = found + 1;

    KeyPath parentPath;
    OwnedKey key;
    // Parsing removes the separator at the end of the parent text. A parent that cannot be opened
    // adds nothing, so its candidate drops out of the search.
    if (!parentPath.parse(parent, RegistryDeletePathLimit) ||
        openKey(root, parentPath.text, KEY_READ | viewFlag(view32), key) != ERROR_SUCCESS) {
        return;
    }
    size_t prefixLength = strlen(prefix);
    DWORD count = subkeyCount(key.key);
    for (DWORD index = 0; index < count && list.count < RegistryCandidateLimit; ++index) {
        char name[RegistrySubkeyNameSize * 3];
        LONG status = subkeyName(key.key, index, name, sizeof(name));
        // The count was taken before the loop, and subkeys may have been deleted since then.
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || strncmp(name, prefix, prefixLength) != 0) continue;
        RegistrySubkeyEntry expansion;
        memset(&expansion, 0, sizeof(expansion));
        // A path that does not fit is left out, because a cut one would name another key.
        if (formatBounded(expansion.path, sizeof(expansion.path), "%s%s%s", parent, name, rest) < 0) continue;
        // The search goes on just behind the inserted name: for "Software\Tool\Bin" at 9 + 4 = 13.
        // A wildcard character within the name itself is therefore not expanded.
        expansion.searchPosition = uint16_t(parentLength + strlen(name));
        list.append(expansion);
    }
}

int32_t findRegistryMatch(const char* place, const char* keyPath, const char* valueName, char* out, int32_t capacity,
                          const char* preferredKeyPath, char wildcard, bool view32)
{
    if (out == nullptr || capacity < 1) return RegistryFailed;
    out[0] = 0;
    // The answer when no preferred path was given and no subkey matches.
    int32_t preferred = 1;
    if (preferredKeyPath != nullptr && preferredKeyPath[0] != 0) {
        preferred = readRegistryValueText(place, preferredKeyPath, valueName, out, capacity, false);
        if (preferred == RegistryDone) return RegistryDone;
    }
    HKEY root = rootKeyFromName(place);
    KeyPath path;
    if (root == UnknownRoot || keyPath == nullptr || !path.parse(keyPath, RegistryKeyPathLimit)) return RegistryFailed;
    RegistrySubkeyList list(16);
    RegistrySubkeyEntry first;
    memset(&first, 0, sizeof(first));
    boundedStrCopy(first.path, path.text, sizeof(first.path));
    if (!list.append(first)) return int32_t(ERROR_NOT_ENOUGH_MEMORY);
    // Also serves a path without wildcards: it comes back as the only candidate and is read like a
    // plain key.
    if (!expandCandidates(root, list, wildcard, view32)) return preferred;

    // Stays the answer only if no candidate path can be parsed; otherwise each failed read
    // overwrites it, and the code of the last one is returned.
    int32_t result = RegistryNotFound;
    for (int32_t i = 0; i < list.count; ++i) {
        KeyPath candidate;
        OwnedKey key;
        if (!candidate.parse(list[i].path, RegistryDeletePathLimit)) continue;
        LONG status = openKey(root, candidate.text, KEY_READ | viewFlag(view32), key);
        result = status == ERROR_SUCCESS ? queryValueText(key.key, valueName, out, capacity) : int32_t(status);
        if (result == RegistryDone) return RegistryDone;
    }
    out[0] = 0;
    return result;
}

int32_t readRegistrySubkeyValues(RefStringArray& out, const char* place, const char* keyPath, const char* valueName,
                                 const char* wanted, bool view32)
{
    if (place == nullptr || keyPath == nullptr || valueName == nullptr || wanted == nullptr) return 0;
    HKEY root = rootKeyFromName(place);
    if (root == UnknownRoot) return 0;
    char corrected[InstallerFileUtils::PathBufferSize];
    boundedStrCopy(corrected, keyPath, sizeof(corrected));
    toBackslashes(corrected);
    if (!appendPath(corrected, "*", sizeof(corrected))) return 0;
    convertSeparators(corrected, '\\');
    RegistrySubkeyEntry first;
    memset(&first, 0, sizeof(first));
    // Refused before the copy, since a path cut to fit would list the subkeys of another key.
    if (strlen(corrected) >= sizeof(first.path)) return 0;
    boundedStrCopy(first.path, corrected, sizeof(first.path));
    RegistrySubkeyList subkeys(16);
    // A wildcard with no text before it matches each direct subkey, and as it is the last
    // component a single expansion gives finished paths.
    enumerateRegistrySubkeys(portableRoot(root), first, subkeys, '*', view32);

    Wide name(valueName);
    UtfText wantedText;
    wantedText.initUtf8(wanted);
    if (name.get() == nullptr || wantedText.wide() == nullptr) return 0;
    int32_t appended = 0;
    for (int32_t i = 0; i < subkeys.count; ++i) {
        KeyPath candidate;
        if (!candidate.parse(subkeys[i].path, RegistryDeletePathLimit)) continue;
        if (!valueEquals(root, candidate.text, name.get(), wantedText.wide(), view32)) continue;
        // The path is stored in canonical form and without the name of the root key, and it is
        // counted only when the array took it.
        if (out.append(RefString(candidate.text))) ++appended;
    }
    return appended;
}

// ---- the registry_match source ---------------------------------------------

namespace {

const char* const Method = WinRegistryOperations::MatchMethod;

ErrorChain* badPattern(ErrorChain* error, const char* pattern, const std::exception& problem)
{
    return ErrorChain::make(error, Method, WinRegistryOperations::MatchBadPattern,
                            "Invalid regular expression \"%s\": %s", pattern, problem.what());
}

// The names of the subkeys that the pattern matches as a whole, in
// enumeration order (only the first with firstOnly).
ErrorChain* matchingSubkeys(ErrorChain* error, HKEY key, DWORD count, const char* pattern, bool firstOnly,
                            RefStringArray& names)
{
    ErrorChain::reset(error);
    UtfText widePattern;
    widePattern.initUtf8(pattern);
    if (widePattern.wide() == nullptr) return ErrorChain::make(error, Method, -1, "Out of memory");
    // std::wregex throws for a malformed pattern and the matching itself may throw too; both
    // become the MatchBadPattern error, so no exception leaves this function.
    try {
        std::wregex expression(asWinWide(widePattern.wide()), std::regex_constants::ECMAScript);
        for (DWORD index = 0; index < count; ++index) {
            wchar_t name[RegistrySubkeyNameSize];
            DWORD length = RegistrySubkeyNameSize;
            LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            // regex_match has to cover the whole name: the pattern "Tool" takes Tool but not
            // Toolbox, which needs "Tool.*". A name that cannot be read, for example because it is
            // too long for the buffer, is passed over.
            if (status != ERROR_SUCCESS || !std::regex_match(name, name + length, expression)) continue;
            UtfText utf;
            utf.initWide(asWChar16(name));
            names.append(utf.toRefString());
            if (firstOnly) break;
        }
    } catch (const std::exception& problem) {
        return badPattern(error, pattern, problem);
    }
    return error;
}

// The first of the subkeys whose test value is a non-empty string that the
// pattern matches as a whole; -1 when none is.
ErrorChain* firstWithValue(ErrorChain* error, const Zevrin::RegistryKey& parent, const RefStringArray& names,
                           const char* testValueName, const char* valuePattern, int32_t* chosen)
{
    ErrorChain::reset(error);
    *chosen = -1;
    try {
        std::regex expression(valuePattern, std::regex_constants::ECMAScript);
        for (int32_t i = 0; i < names.count && *chosen < 0; ++i) {
            Zevrin::RegistryKey subkey;
            Zevrin::RegistryValue value;
            RefString text;
            // Errors of a single subkey are collected here and dropped. One that cannot be opened,
            // or lacks the test value, is not a match but does not end the search.
            ErrorChain ignored;
            if (!subkey.open(&ignored, parent, names[i].c_str(), Zevrin::RegistryKey::ModeRead)->isEmpty() ||
                !Zevrin::readRegistryValue(&ignored, subkey, testValueName, &value)->isEmpty() ||
                value.getString(&text) != 0 || text.isEmpty()) {
                continue;
            }
            if (std::regex_match(text.c_str(), expression)) *chosen = i;
        }
    } catch (const std::exception& problem) {
        return badPattern(error, valuePattern, problem);
    }
    return error;
}

}  // namespace

ErrorChain* WinRegistryOperations::getWinRegStrMatch(ErrorChain* error, RefString* out, const char* place,
                                                     const char* keyPath, const char* subkeyPattern,
                                                     const char* valueName, const char* testValueName,
                                                     const char* valuePattern)
{
    ErrorChain::reset(error);
    if (place == nullptr || place[0] == 0 || keyPath == nullptr || keyPath[0] == 0 || subkeyPattern == nullptr ||
        subkeyPattern[0] == 0 || out == nullptr) {
        return ErrorChain::make(error, Method, MatchBadArguments, "Registry place and key name are requried");
    }
    HKEY root = rootKeyFromName(place);
    if (root == UnknownRoot) {
        return ErrorChain::make(error, Method, MatchUnknownPlace, "Invalid registry place specified (%s)", place);
    }
    KeyPath path;
    if (!path.parse(keyPath, RegistryKeyPathLimit)) {
        return ErrorChain::make(error, Method, MatchBadArguments, "Registry key path too long: %s", keyPath);
    }
    Zevrin::RegistryKey base;
    base.initPredefined(root);
    Zevrin::RegistryKey key;
    // The open error is handed back as it is, so the caller can tell a missing base key from the
    // MatchNotFound of a search without a result.
    if (!key.open(error, base, path.text, Zevrin::RegistryKey::ModeRead)->isEmpty()) return error;
    DWORD count = 0;
    LONG status = RegQueryInfoKeyW(key.handle(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return ErrorChain::make(error, Method, int32_t(status), "Could not query number of subkeys: %s",
                                win32ErrorText(DWORD(status)).textOrEmpty());
    }
    // Both the name and the pattern of the test value are needed for a test; with one of them
    // missing the first subkey that matches by name wins, and matchingSubkeys may stop there.
    bool nameOnly =
        testValueName == nullptr || testValueName[0] == 0 || valuePattern == nullptr || valuePattern[0] == 0;
    RefStringArray names;
    if (!matchingSubkeys(error, key.handle(), count, subkeyPattern, nameOnly, names)->isEmpty()) return error;
    // Index 0 is the choice when only names count. With a value test firstWithValue sets it back
    // to -1 and then to the first subkey that passes.
    int32_t chosen = names.count > 0 ? 0 : -1;
    if (!nameOnly && names.count > 0 &&
        !firstWithValue(error, key, names, testValueName, valuePattern, &chosen)->isEmpty()) {
        return error;
    }
    if (chosen < 0) return ErrorChain::make(error, Method, MatchNotFound, "Matching key does not exist");

    Zevrin::RegistryKey subkey;
    Zevrin::RegistryValue value;
    // Kept apart from error, because only its code is passed on; the message is replaced by one
    // that names the value.
    ErrorChain cause;
    int32_t code = 0;
    if (!subkey.open(&cause, key, names[chosen].c_str(), Zevrin::RegistryKey::ModeRead)->isEmpty() ||
        !Zevrin::readRegistryValue(&cause, subkey, valueName, &value)->isEmpty()) {
        code = cause.code();
    } else {
        code = value.getString(out);
    }
    if (code != 0) {
        return ErrorChain::make(error, Method, code, "Could not read string from value: %s",
                                valueName != nullptr ? valueName : "");
    }
    return error;
}
