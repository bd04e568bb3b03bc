// Environment variables: set, extend, remove and undo persistent variables in
// the registry, the ENV records, the broadcast and the same-folder test.
#include <windows.h>

#include <cwctype>
#include <vector>

#include "engine/InstallerUI.h"
#include "foundation/FileSystem_win.h"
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

std::string toUtf8(const wchar_t* text)
{
    UtfText holder;
    holder.initWide(asWChar16(text));
    const char* utf8 = holder.utf8();
    return utf8 != nullptr ? std::string(utf8) : std::string();
}

uint32_t typeForNewText(const std::string& text)
{
    if (text.empty()) return REG_NONE;
    return text.find('%') != std::string::npos ? REG_EXPAND_SZ : REG_SZ;
}

// Collapses runs of ";" into one and removes ";" at both ends.
std::string squeezeSeparators(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == ';' && (out.empty() || out.back() == ';')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ';') out.pop_back();
    return out;
}

// The folder text in a comparable form: no quotes, "\" separators, lower
// case, no trailing separators.
std::wstring normalisedFolder(const char* text)
{
    WidePath wide(text);
    std::wstring out;
    if (wide.get() == nullptr) return out;
    for (const wchar_t* p = wide.get(); *p != 0; ++p) {
        if (*p == L'"') continue;
        out.push_back(*p == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(*p)));
    }
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

// Volume serial and file index of an existing folder.
bool folderIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    std::wstring wide;
    {
        WidePath converted(path);
        if (converted.get() == nullptr) return false;
        for (const wchar_t* p = converted.get(); *p != 0; ++p) {
            if (*p != L'"') wide.push_back(*p);
        }
    }
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(handle, info) != 0 && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    return ok;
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
    std::wstring textA = normalisedFolder(a);
    return !textA.empty() && textA == normalisedFolder(b);
}

bool Wini::listContainsDirectory(const char* folder, const char* list)
{
    if (folder == nullptr || list == nullptr) return false;
    std::string wanted(folder);
    if (!wanted.empty() && wanted[0] == '"') {
        wanted.erase(0, 1);
        if (!wanted.empty()) wanted.pop_back();
    }
    std::string piece;
    for (const char* p = list;; ++p) {
        if (*p != ';' && *p != '\0') {
            if (*p != '"') piece.push_back(*p);
            continue;
        }
        if (!piece.empty() && SameDirectoryProbe(wanted.c_str(), piece.c_str())) return true;
        piece.clear();
        if (*p == '\0') return false;
    }
}

bool Wini::eraseListElement(std::string* list, const std::string& text)
{
    if (text.empty()) return false;
    bool withSeparator = text.back() == ';';
    for (size_t at = list->find(text); at != std::string::npos; at = list->find(text, at + 1)) {
        size_t end = at + text.size();
        bool startsElement = at == 0 || (*list)[at - 1] == ';';
        bool endsElement = withSeparator || end == list->size() || (*list)[end] == ';';
        if (startsElement && endsElement) {
            list->erase(at, text.size());
            return true;
        }
    }
    return false;
}

HKEY Wini::environmentRoot() const noexcept
{
    return isMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

Wini::EnvironmentPresence Wini::readRegistryEnvironmentValue(const char* name, std::string* text,
                                                             uint32_t* type) const
{
    OpenKey key(environmentRoot(), isMachineWide() ? MachineEnvironmentKey : UserEnvironmentKey, KEY_READ);
    WidePath wideName(name);
    if (key.get() == nullptr || wideName.get() == nullptr) return EnvironmentAbsent;
    DWORD valueType = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), wideName.get(), nullptr, &valueType, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return EnvironmentAbsent;
    if (valueType != REG_SZ && valueType != REG_EXPAND_SZ) return EnvironmentForeign;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
    DWORD room = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), wideName.get(), nullptr, &valueType, reinterpret_cast<BYTE*>(buffer.data()),
                         &room) != ERROR_SUCCESS)
        return EnvironmentAbsent;
    buffer[room / sizeof(wchar_t)] = 0;
    *text = toUtf8(buffer.data());
    *type = valueType;
    return EnvironmentPresent;
}

bool Wini::writeRegistryEnvironmentValue(const char* name, const std::string& text, uint32_t type) const
{
    OpenKey key(environmentRoot(), isMachineWide() ? MachineEnvironmentKey : UserEnvironmentKey,
                KEY_READ | KEY_SET_VALUE);
    WidePath wideName(name);
    if (key.get() == nullptr || wideName.get() == nullptr) return false;
    UtfText value;
    value.initUtf8(text.c_str());
    const WChar16* wide = text.empty() ? nullptr : value.wide();
    if (!text.empty() && wide == nullptr) return false;
    DWORD bytes = text.empty() ? 0 : static_cast<DWORD>(value.wideLength() * sizeof(WChar16));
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

bool Wini::setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action,
                                  StringBuilder* undo, InstallerUI* ui, int32_t flags)
{
    if (name == nullptr) return false;
    switch (action) {
    case EnvironmentReplace: return setEnvironmentValue(name, value, undo, ui, flags);
    case EnvironmentAppend: return addEnvironmentValue(name, value, undo, ui, flags, false);
    case EnvironmentInsert: return addEnvironmentValue(name, value, undo, ui, flags, true);
    case EnvironmentRemove: {
        bool ok = removeEnvironmentVariable(name);
        if (ui != nullptr) ui->appendLogLine((std::string(ok ? "Removed " : "FAILED to remove ") + name).c_str(), false);
        return ok;
    }
    }
    if (undo != nullptr) undo->append("NONE");
    return true;
}

bool Wini::setEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui,
                               int32_t flags)
{
    keepResponsive(ui);
    std::string text(value != nullptr ? value : "");
    std::string present;
    uint32_t type = 0;
    EnvironmentPresence presence = readRegistryEnvironmentValue(name, &present, &type);
    bool ok = false;
    if (presence == EnvironmentPresent) {
        if (present.find_first_of("\t\r\n") != std::string::npos && getLog() != nullptr)
            logLine(getLog(), "%s%s", PreviousTextWarning, name);
        if (undo != nullptr) undo->append(ActionLog::joinFields({"REPLACE", name, present.c_str()}).textOrEmpty());
        if (flags & EnvironmentExpandable) type = REG_EXPAND_SZ;
        ok = writeRegistryEnvironmentValue(name, text, type);
    } else if (presence == EnvironmentAbsent) {
        if (undo != nullptr) undo->append(ActionLog::joinFields({"CREATE", name}).textOrEmpty());
        type = (flags & EnvironmentExpandable) ? REG_EXPAND_SZ : typeForNewText(text);
        ok = writeRegistryEnvironmentValue(name, text, type);
    }
    bool existed = presence != EnvironmentAbsent;
    const char* prefix = existed ? (ok ? "Replace " : "FAILED to replace") : (ok ? "Create " : "FAILED to create ");
    reportProgress(ui, prefix + std::string(name), !ok);
    return ok;
}

bool Wini::addEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui,
                               int32_t flags, bool prepend)
{
    keepResponsive(ui);
    std::string text(value != nullptr ? value : "");
    std::string present;
    uint32_t type = 0;
    EnvironmentPresence presence = readRegistryEnvironmentValue(name, &present, &type);
    bool ok = false;
    if (presence == EnvironmentAbsent) {
        if (undo != nullptr) undo->append(ActionLog::joinFields({"ADD", name, text.c_str()}).textOrEmpty());
        type = (flags & EnvironmentExpandable) ? REG_EXPAND_SZ : typeForNewText(text);
        ok = writeRegistryEnvironmentValue(name, text, type);
    } else if (presence == EnvironmentPresent) {
        if ((flags & EnvironmentIsPath) && listContainsDirectory(text.c_str(), present.c_str())) {
            if (!(flags & EnvironmentExpandable) || type == REG_EXPAND_SZ) {
                if (undo != nullptr) undo->append("NONE");
                return true;
            }
            return writeRegistryEnvironmentValue(name, present, REG_EXPAND_SZ);
        }
        std::string combined = prepend ? text + ";" + present : squeezeSeparators(present + ";" + text);
        if (flags & EnvironmentExpandable) type = REG_EXPAND_SZ;
        if (undo != nullptr) {
            undo->append(ActionLog::joinFields({"ADD", name, text.c_str()}).textOrEmpty());
            if (prepend) undo->append(";");
        }
        ok = writeRegistryEnvironmentValue(name, combined, type);
    }
    reportProgress(ui, (ok ? "Add to " : "FAILED to add to") + std::string(name), !ok);
    return ok;
}

bool Wini::undoEnvironmentAction(const char* record, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(record);
    const std::string rest = split.rest;
    if (split.first.startsWith("REPLACE")) return restoreEnvironmentValue(rest, ui);
    if (split.first.startsWith("ADD")) return eraseEnvironmentPart(rest, ui);
    if (!split.first.startsWith("CREATE")) return false;
    keepResponsive(ui);
    bool ok = removeEnvironmentVariable(rest.c_str());
    reportProgress(ui, (ok ? "Remove " : "FAILED to remove ") + rest, !ok);
    return ok;
}

bool Wini::restoreEnvironmentValue(const std::string& rest, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(rest.c_str());
    const std::string name = fieldText(split.first);
    const std::string previous = split.rest;
    if (name.empty()) return true;
    keepResponsive(ui);
    std::string present;
    uint32_t type = 0;
    EnvironmentPresence presence = readRegistryEnvironmentValue(name.c_str(), &present, &type);
    if (presence == EnvironmentAbsent) type = typeForNewText(previous);
    bool ok = presence != EnvironmentForeign && writeRegistryEnvironmentValue(name.c_str(), previous, type);
    reportProgress(ui, (ok ? "Restore " : "FAILED to restore ") + name, !ok);
    return ok;
}

bool Wini::eraseEnvironmentPart(const std::string& rest, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(rest.c_str());
    const std::string name = fieldText(split.first);
    const std::string added = split.rest;
    if (name.empty()) return true;
    keepResponsive(ui);
    std::string present;
    uint32_t type = 0;
    bool ok = readRegistryEnvironmentValue(name.c_str(), &present, &type) == EnvironmentPresent;
    if (ok) {
        eraseListElement(&present, added);
        // A variable that held nothing but the added text was made by the
        // addition: it goes, rather than staying behind empty.
        if (present.find_first_not_of(';') == std::string::npos) {
            ok = removeEnvironmentVariable(name.c_str());
        } else {
            ok = writeRegistryEnvironmentValue(name.c_str(), present, type);
        }
    }
    reportProgress(ui, (ok ? "Erase from " : "FAILED to erase from ") + name, !ok);
    return ok;
}

bool Wini::broadcastEnvironmentChange()
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"),
                        SMTO_ABORTIFHUNG, BroadcastTimeoutMs, &result);
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, BroadcastTimeoutMs, &result);
    return true;
}
