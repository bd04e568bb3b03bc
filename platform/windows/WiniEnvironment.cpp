// Environment variables: set, extend, remove and undo persistent variables in
// the registry, the ENV records, the broadcast and the same-folder test.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "engine/InstallerUI.h"
#include "engine/WrittenValueDigest.h"
#include "foundation/FileSystem_win.h"
#include "foundation/Memory.h"
#include "foundation/PConsole.h"
#include "foundation/StringBuilder.h"
#include "platform/windows/Wini.h"

namespace {

const wchar_t* const MachineEnvironmentKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t* const UserEnvironmentKey = L"Environment";
constexpr UINT BroadcastTimeoutMs = 1000;

// Owns an open registry key.
class OpenKey {
public:
    OpenKey(HKEY root, const wchar_t* path, REGSAM access) noexcept
    {
        if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) key = nullptr;
    }
    ~OpenKey()
    {
        if (key != nullptr) RegCloseKey(key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const noexcept { return key; }

private:
    HKEY key = nullptr;
};

uint32_t typeForNewText(const char* text)
{
    if (*text == '\0') return REG_NONE;
    return strchr(text, '%') != nullptr ? REG_EXPAND_SZ : REG_SZ;
}

// first, ";" and second in a block of its own (null when out of memory);
// with squeeze, runs of ";" collapse into one and ";" at both ends go.
char* joinedList(const char* first, const char* second, bool squeeze)
{
    size_t firstLength = strlen(first);
    size_t secondLength = strlen(second);
    char* out = static_cast<char*>(memAlloc(firstLength + secondLength + 2));
    if (out == nullptr) return nullptr;
    memcpy(out, first, firstLength);
    out[firstLength] = ';';
    memcpy(out + firstLength + 1, second, secondLength + 1);
    if (!squeeze) return out;
    size_t n = 0;
    for (const char* p = out; *p != '\0'; ++p) {
        if (*p == ';' && (n == 0 || out[n - 1] == ';')) continue;
        out[n++] = *p;
    }
    while (n > 0 && out[n - 1] == ';') --n;
    out[n] = '\0';
    return out;
}

// The folder text in UTF-16 without its double quotes, in a block of its
// own; comparable, also in the form in which folder texts are compared: "\"
// separators, lower case, no trailing separators. Null for a null or empty
// text and when out of memory.
wchar_t* folderText(const char* text, bool comparable)
{
    WidePath wide(text);
    if (wide.get() == nullptr) return nullptr;
    wchar_t* out = static_cast<wchar_t*>(memAlloc((wcslen(wide.get()) + 1) * sizeof(wchar_t)));
    if (out == nullptr) return nullptr;
    size_t n = 0;
    for (const wchar_t* p = wide.get(); *p != 0; ++p) {
        if (*p == L'"') continue;
        out[n++] = !comparable ? *p : *p == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(*p));
    }
    while (comparable && n > 0 && out[n - 1] == L'\\') --n;
    out[n] = 0;
    return out;
}

// Volume serial and file index of an existing folder.
bool folderIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    MemBlock<wchar_t> wide(folderText(path, false));
    if (wide.get() == nullptr) return false;
    HANDLE handle = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(handle, info) != 0 && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    return ok;
}

constexpr const char* ChangedSinceWritten =
    "WARNING: The environment variable %s was changed since this installation wrote it; it is left as it is";
constexpr const char* EarlierSecretNotKept =
    "WARNING: The environment variable %s holds a secret, which is not kept: the uninstallation removes the "
    "variable";
constexpr const char* OverwrittenBySecret =
    "WARNING: The environment variable %s is overwritten with a secret, so its earlier value is not kept: the "
    "uninstallation removes the variable";

// How an ADD record keeps the added text: as it is, or as a digest token
// when it holds a secret (the null string when memory runs out).
RefString addedField(const char* text)
{
    return WrittenValueDigest::holdsSecret(text) ? WrittenValueDigest::tokenOf(text) : RefString(text);
}

// The element of the ";" list that the token was made of, with the ";"
// after it when withSeparator (an Insert's record); empty when no element
// is (or for want of memory).
RefString elementOfToken(const char* list, const char* token, bool withSeparator)
{
    for (const char* at = list;;) {
        const char* end = strchr(at, ';');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : strlen(at);
        if (length > 0 && WrittenValueDigest::matches(token, at, length)) {
            RefString element;
            element.assignN(at, length);
            if (withSeparator) element.append(";");
            return element;
        }
        if (end == nullptr) return RefString();
        at = end + 1;
    }
}

// Appends the undo text of the fields and the tail to undo (null: nothing
// to record, true); false, with undo as it was, when it cannot be composed
// whole for want of memory.
bool appendUndoText(StringBuilder* undo, std::initializer_list<const char*> fields, const char* tail = nullptr)
{
    if (undo == nullptr) return true;
    const RefString text = composeUndoText(fields);
    return text.c_str() != nullptr && appendPieces(undo, {text.c_str(), tail});
}

}  // namespace

bool Wini::SameDirectoryProbe(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION infoA{};
    BY_HANDLE_FILE_INFORMATION infoB{};
    if (folderIdentity(a, &infoA) && folderIdentity(b, &infoB)) {
        return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
            infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    }
    MemBlock<wchar_t> textA(folderText(a, true));
    MemBlock<wchar_t> textB(folderText(b, true));
    return textA.get() != nullptr && textA.get()[0] != 0 && textB.get() != nullptr &&
        wcscmp(textA.get(), textB.get()) == 0;
}

bool Wini::listContainsDirectory(const char* folder, const char* list)
{
    if (folder == nullptr || list == nullptr) return false;
    // The folder without the quotes around it, and room for the longest
    // element without its quotes.
    size_t folderLength = strlen(folder);
    MemBlock<char> folderCopy(static_cast<char*>(memAlloc(folderLength + 1)));
    MemBlock<char> piece(static_cast<char*>(memAlloc(strlen(list) + 1)));
    if (folderCopy.get() == nullptr || piece.get() == nullptr) return false;
    memcpy(folderCopy.get(), folder, folderLength + 1);
    const char* wanted = folderCopy.get();
    if (folderLength > 0 && folder[0] == '"') {
        ++wanted;
        if (folderLength > 1) folderCopy.get()[folderLength - 1] = '\0';
    }
    size_t n = 0;
    for (const char* p = list;; ++p) {
        if (*p != ';' && *p != '\0') {
            if (*p != '"') piece.get()[n++] = *p;
            continue;
        }
        piece.get()[n] = '\0';
        if (n > 0 && SameDirectoryProbe(wanted, piece.get())) return true;
        n = 0;
        if (*p == '\0') return false;
    }
}

bool Wini::eraseListElement(char* list, const char* text)
{
    if (list == nullptr || text == nullptr || *text == '\0') return false;
    size_t textLength = strlen(text);
    size_t listLength = strlen(list);
    bool withSeparator = text[textLength - 1] == ';';
    for (char* at = strstr(list, text); at != nullptr; at = strstr(at + 1, text)) {
        size_t end = static_cast<size_t>(at - list) + textLength;
        bool startsElement = at == list || at[-1] == ';';
        bool endsElement = withSeparator || end == listLength || list[end] == ';';
        if (startsElement && endsElement) {
            // An element without its separator takes one beside it (the one
            // before it, else the one after it), so that the list is as it
            // was before the element was added to it.
            size_t from = static_cast<size_t>(at - list);
            if (!withSeparator) {
                if (from > 0) {
                    --from;
                } else if (end < listLength) {
                    ++end;
                }
            }
            memmove(list + from, list + end, listLength - end + 1);
            return true;
        }
    }
    return false;
}

HKEY Wini::environmentRoot() const noexcept
{
    return isMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

Wini::EnvironmentPresence Wini::readRegistryEnvironmentValue(const char* name, RefString* text, uint32_t* type) const
{
    OpenKey key(environmentRoot(), isMachineWide() ? MachineEnvironmentKey : UserEnvironmentKey, KEY_READ);
    WidePath wideName(name);
    if (key.get() == nullptr || wideName.get() == nullptr) return EnvironmentAbsent;
    DWORD valueType = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), wideName.get(), nullptr, &valueType, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return EnvironmentAbsent;
    if (valueType != REG_SZ && valueType != REG_EXPAND_SZ) return EnvironmentForeign;
    // Two more units: the stored value need not end in a terminator.
    const size_t units = size / sizeof(wchar_t) + 2;
    MemBlock<wchar_t> buffer(static_cast<wchar_t*>(memAlloc(units * sizeof(wchar_t))));
    if (buffer.get() == nullptr) return EnvironmentUnreadable;
    memset(buffer.get(), 0, units * sizeof(wchar_t));
    DWORD room = static_cast<DWORD>((units - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), wideName.get(), nullptr, &valueType, reinterpret_cast<BYTE*>(buffer.get()),
                         &room) != ERROR_SUCCESS)
        return EnvironmentAbsent;
    buffer.get()[room / sizeof(wchar_t)] = 0;
    UtfText converted;
    converted.initWide(asWChar16(buffer.get()));
    *text = converted.toRefString();
    if (buffer.get()[0] != 0 && text->c_str() == nullptr) return EnvironmentUnreadable;
    *type = valueType;
    return EnvironmentPresent;
}

bool Wini::writeRegistryEnvironmentValue(const char* name, const char* text, uint32_t type) const
{
    OpenKey key(environmentRoot(), isMachineWide() ? MachineEnvironmentKey : UserEnvironmentKey,
                KEY_READ | KEY_SET_VALUE);
    WidePath wideName(name);
    if (key.get() == nullptr || wideName.get() == nullptr) return false;
    const bool empty = text == nullptr || *text == '\0';
    UtfText value;
    value.initUtf8(text);
    const WChar16* wide = empty ? nullptr : value.wide();
    if (!empty && wide == nullptr) return false;
    DWORD bytes = empty ? 0 : static_cast<DWORD>(value.wideLength() * sizeof(WChar16));
    return RegSetValueExW(key.get(), wideName.get(), 0, type, reinterpret_cast<const BYTE*>(wide), bytes) ==
        ERROR_SUCCESS;
}

bool Wini::removeEnvironmentVariable(const char* name) const
{
    OpenKey key(environmentRoot(), isMachineWide() ? MachineEnvironmentKey : UserEnvironmentKey,
                KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE);
    WidePath wideName(name);
    if (key.get() == nullptr || wideName.get() == nullptr) return false;
    LSTATUS status = RegDeleteValueW(key.get(), wideName.get());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool Wini::setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action, StringBuilder* undo,
                                  InstallerUI* ui, int32_t flags)
{
    if (name == nullptr) return false;
    switch (action) {
    case EnvironmentReplace:
        return setEnvironmentValue(name, value, undo, ui, flags);
    case EnvironmentAppend:
        return addEnvironmentValue(name, value, undo, ui, flags, false);
    case EnvironmentInsert:
        return addEnvironmentValue(name, value, undo, ui, flags, true);
    case EnvironmentRemove: {
        bool ok = removeEnvironmentVariable(name);
        // The front end's line only: a removal is not put in the error list.
        reportProgress(ui, false, "%s%s", ok ? "Removed " : "FAILED to remove ", name);
        return ok;
    }
    }
    if (undo != nullptr) undo->append("NONE");
    return true;
}

bool Wini::setEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui, int32_t flags)
{
    keepResponsive(ui);
    const char* text = value != nullptr ? value : "";
    RefString present;
    uint32_t type = 0;
    EnvironmentPresence presence = readRegistryEnvironmentValue(name, &present, &type);
    // The undo knows the variable by what it holds once written; without
    // that, or without the whole record, it would remove or put back a
    // value that another product wrote since: the change is refused.
    const RefString written = WrittenValueDigest::tokenOf(text);
    bool ok = false;
    if (presence == EnvironmentPresent) {
        // An earlier value that holds a secret, or that a secret overwrites
        // (most likely a secret of an earlier run), is not kept: the undo
        // then removes the variable instead of putting it back.
        const bool secretEarlier = WrittenValueDigest::holdsSecret(present.c_str());
        const bool keepEarlier = !secretEarlier && !WrittenValueDigest::holdsSecret(text);
        if (!keepEarlier && getLog() != nullptr)
            logLine(getLog(), secretEarlier ? EarlierSecretNotKept : OverwrittenBySecret, name);
        if (keepEarlier && strpbrk(present.textOrEmpty(), "\t\r\n") != nullptr && getLog() != nullptr)
            logLine(getLog(), "%s%s", PreviousTextWarning, name);
        if (flags & EnvironmentExpandable) type = REG_EXPAND_SZ;
        ok = !written.isEmpty() &&
            (keepEarlier ? appendUndoText(undo, {"OVERWRITE", name, written.c_str(), present.textOrEmpty()})
                         : appendUndoText(undo, {"CREATE", name, written.c_str()})) &&
            writeRegistryEnvironmentValue(name, text, type);
    } else if (presence == EnvironmentAbsent) {
        type = (flags & EnvironmentExpandable) ? REG_EXPAND_SZ : typeForNewText(text);
        ok = !written.isEmpty() && appendUndoText(undo, {"CREATE", name, written.c_str()}) &&
            writeRegistryEnvironmentValue(name, text, type);
    }
    bool existed = presence != EnvironmentAbsent;
    const char* prefix = existed ? (ok ? "Replace " : "FAILED to replace") : (ok ? "Create " : "FAILED to create ");
    reportProgress(ui, !ok, "%s%s", prefix, name);
    return ok;
}

bool Wini::addEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui, int32_t flags,
                               bool prepend)
{
    keepResponsive(ui);
    const char* text = value != nullptr ? value : "";
    RefString present;
    uint32_t type = 0;
    EnvironmentPresence presence = readRegistryEnvironmentValue(name, &present, &type);
    const RefString added = addedField(text);
    const bool recordable = added.c_str() != nullptr || *text == '\0';
    bool ok = false;
    if (presence == EnvironmentAbsent) {
        type = (flags & EnvironmentExpandable) ? REG_EXPAND_SZ : typeForNewText(text);
        ok = recordable && appendUndoText(undo, {"ADD", name, added.textOrEmpty()}) &&
            writeRegistryEnvironmentValue(name, text, type);
    } else if (presence == EnvironmentPresent) {
        if ((flags & EnvironmentIsPath) && listContainsDirectory(text, present.textOrEmpty())) {
            if (!(flags & EnvironmentExpandable) || type == REG_EXPAND_SZ) {
                if (undo != nullptr) undo->append("NONE");
                return true;
            }
            return writeRegistryEnvironmentValue(name, present.textOrEmpty(), REG_EXPAND_SZ);
        }
        MemBlock<char> combined(prepend ? joinedList(text, present.textOrEmpty(), false)
                                        : joinedList(present.textOrEmpty(), text, true));
        if (flags & EnvironmentExpandable) type = REG_EXPAND_SZ;
        ok = combined.get() != nullptr && recordable &&
            appendUndoText(undo, {"ADD", name, added.textOrEmpty()}, prepend ? ";" : nullptr) &&
            writeRegistryEnvironmentValue(name, combined.get(), type);
    }
    reportProgress(ui, !ok, "%s%s", ok ? "Add to " : "FAILED to add to", name);
    return ok;
}

bool Wini::undoEnvironmentAction(const char* record, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(record);
    const char* rest = split.rest;
    if (split.first.startsWith("OVERWRITE")) return restoreEnvironmentValue(rest, ui, true);
    if (split.first.startsWith("REPLACE")) return restoreEnvironmentValue(rest, ui, false);
    if (split.first.startsWith("ADD")) return eraseEnvironmentPart(rest, ui);
    if (!split.first.startsWith("CREATE")) return false;
    return removeCreatedEnvironmentVariable(rest, ui);
}

Wini::WrittenCheck Wini::checkEnvironmentWritten(const char* name, const char* token, bool goneCounts,
                                                 InstallerUI* ui) const
{
    RefString present;
    uint32_t type = 0;
    const EnvironmentPresence presence = readRegistryEnvironmentValue(name, &present, &type);
    if (presence == EnvironmentUnreadable) return WrittenUnknown;
    // A value written empty reads as absent: it is still as written.
    const bool changed = presence == EnvironmentAbsent ? goneCounts && !WrittenValueDigest::matches(token, "")
        : presence == EnvironmentPresent               ? !WrittenValueDigest::matches(token, present.textOrEmpty())
                                                       : true;
    if (!changed) return StillWritten;
    if (getLog() != nullptr) logLine(getLog(), ChangedSinceWritten, name);
    reportProgress(ui, false, "Keep %s", name);
    return ChangedSinceWrite;
}

bool Wini::removeCreatedEnvironmentVariable(const char* rest, InstallerUI* ui)
{
    keepResponsive(ui);
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(rest);
    // An older record holds the name alone: the variable goes, whatever it
    // holds.
    if (!WrittenValueDigest::isToken(split.rest)) {
        const bool ok = removeEnvironmentVariable(rest);
        reportProgress(ui, !ok, "%s%s", ok ? "Remove " : "FAILED to remove ", rest);
        return ok;
    }
    RefString name;
    bool ok = copyField(split.first, &name) && !name.isEmpty();
    const WrittenCheck check = ok ? checkEnvironmentWritten(name.c_str(), split.rest, false, ui) : WrittenUnknown;
    if (check == ChangedSinceWrite) return true;
    ok = check == StillWritten && removeEnvironmentVariable(name.c_str());
    reportProgress(ui, !ok, "%s%.*s", ok ? "Remove " : "FAILED to remove ", static_cast<int>(split.first.length),
                   split.first.text);
    return ok;
}

bool Wini::restoreEnvironmentValue(const char* rest, InstallerUI* ui, bool withWritten)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(rest);
    const char* previous = split.rest;
    if (split.first.isEmpty()) return true;
    keepResponsive(ui);
    RefString name;
    bool ok = copyField(split.first, &name);
    if (ok && withWritten) {
        // The value as written, then the earlier value (read as a rest);
        // a variable that is gone is left gone.
        RefString token;
        ok = copyField(ActionLog::takeField(&previous), &token);
        const WrittenCheck check =
            ok ? checkEnvironmentWritten(name.c_str(), token.textOrEmpty(), true, ui) : WrittenUnknown;
        if (check == ChangedSinceWrite) return true;
        ok = check == StillWritten;
    }
    if (ok) {
        RefString present;
        uint32_t type = 0;
        EnvironmentPresence presence = readRegistryEnvironmentValue(name.c_str(), &present, &type);
        if (presence == EnvironmentAbsent) type = typeForNewText(previous);
        ok = (presence == EnvironmentAbsent || presence == EnvironmentPresent) &&
            writeRegistryEnvironmentValue(name.c_str(), previous, type);
    }
    reportProgress(ui, !ok, "%s%.*s", ok ? "Restore " : "FAILED to restore ", static_cast<int>(split.first.length),
                   split.first.text);
    return ok;
}

bool Wini::eraseEnvironmentPart(const char* rest, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(rest);
    const char* added = split.rest;
    if (split.first.isEmpty()) return true;
    keepResponsive(ui);
    RefString name;
    RefString present;
    uint32_t type = 0;
    bool ok = copyField(split.first, &name);
    const EnvironmentPresence presence =
        ok ? readRegistryEnvironmentValue(name.c_str(), &present, &type) : EnvironmentUnreadable;
    // A variable that is gone holds the added text no more.
    if (presence == EnvironmentAbsent) {
        reportProgress(ui, false, "Erase from %.*s", static_cast<int>(split.first.length), split.first.text);
        return true;
    }
    ok = ok && presence == EnvironmentPresent;
    // A secret's record holds its digest token: the element it was made of
    // goes (a separator after the token: an Insert's record).
    const size_t addedLength = strlen(added);
    const bool insert = addedLength > 0 && added[addedLength - 1] == ';';
    RefString token;
    token.assignN(added, insert ? addedLength - 1 : addedLength);
    RefString element;
    if (WrittenValueDigest::isToken(token.c_str())) {
        element = elementOfToken(present.textOrEmpty(), token.c_str(), insert);
        added = element.textOrEmpty();
    }
    if (ok && !present.isEmpty()) {
        // Edited in its own buffer (the text was just read: no other handle shares it).
        const int32_t length = present.length();
        char* list = present.reserve(static_cast<size_t>(length), true);
        if (list == nullptr) {
            ok = false;
        } else {
            list[length] = '\0';
            eraseListElement(list, added);
        }
    }
    if (ok) {
        // A variable that held nothing but the added text was made by the
        // addition: it goes, rather than staying behind empty.
        const char* left = present.textOrEmpty();
        if (left[strspn(left, ";")] == '\0') {
            ok = removeEnvironmentVariable(name.c_str());
        } else {
            ok = writeRegistryEnvironmentValue(name.c_str(), left, type);
        }
    }
    reportProgress(ui, !ok, "%s%.*s", ok ? "Erase from " : "FAILED to erase from ",
                   static_cast<int>(split.first.length), split.first.text);
    return ok;
}

bool Wini::broadcastEnvironmentChange()
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG,
                        BroadcastTimeoutMs, &result);
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        BroadcastTimeoutMs, &result);
    return true;
}
