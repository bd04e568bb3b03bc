// INI files: write a value with its INI record, and undo the record. The
// present value is read with the installer's own INI reader, so the record
// holds exactly what the file held.
#include <vector>

#include "engine/InstallerUI.h"
#include "foundation/IniFile.h"
#include "foundation/RefString.h"
#include "platform/windows/Wini.h"

namespace {

constexpr int InitialIniBuffer = 512;
constexpr int MaxIniBuffer = 1 << 24;

// "[section]/key in file".
std::string iniPlace(const std::string& file, const std::string& section, const std::string& key)
{
    return "[" + section + "]/" + key + " in " + file;
}

// Cuts the next field off the record text.
std::string nextField(const char** text)
{
    return fieldText(ActionLog::takeField(text));
}

// The section's key names (a NUL-separated list read whole).
std::vector<std::string> iniKeyNames(const char* file, const char* section)
{
    std::vector<std::string> names;
    for (int size = InitialIniBuffer; size <= MaxIniBuffer; size *= 2) {
        std::vector<char> buffer(size, 0);
        int used = readIniString(file, section, nullptr, nullptr, buffer.data(), size);
        if (used >= size - 2) continue;
        for (int at = 0; at < used && buffer[at] != '\0'; at += static_cast<int>(names.back().size()) + 1)
            names.emplace_back(&buffer[at]);
        break;
    }
    return names;
}

}  // namespace

bool readIniValueWhole(const char* file, const char* section, const char* key, std::string* value)
{
    for (int size = InitialIniBuffer; size <= MaxIniBuffer; size *= 2) {
        std::vector<char> buffer(size, 0);
        int result = readIniString(file, section, key, nullptr, buffer.data(), size);
        if (result <= 0) return false;
        if (result - 1 < size - 2) {
            value->assign(buffer.data(), result - 1);
            return true;
        }
    }
    return false;
}

int32_t Wini::iniFileOperation(const char* file, const char* section, const char* key, const char* value,
                               int32_t operation, const char* beforeKey)
{
    switch (operation) {
    case 1: return writeIniString(file, section, key, value, nullptr);
    case 2: return writeIniString(file, section, key, value, beforeKey);
    case 3: return writeIniString(file, section, key, nullptr, nullptr);
    default: return 0;
    }
}

bool Wini::iniValueNamesDirectory(const char* file, const char* section, const char* folder) const
{
    for (const std::string& name : iniKeyNames(file, section)) {
        std::string value;
        if (readIniValueWhole(file, section, name.c_str(), &value) && SameDirectoryProbe(value.c_str(), folder))
            return true;
    }
    return false;
}

bool Wini::writeIniValue(const char* file, const char* section, const char* key, const char* value,
                         int32_t mode, char* undo, int32_t capacity, InstallerUI* ui, bool isPath,
                         const char* beforeKey)
{
    if (mode != 1) return true;
    if (file == nullptr || section == nullptr || key == nullptr || value == nullptr) return false;
    if (isPath && iniValueNamesDirectory(file, section, value)) {
        if (undo != nullptr && capacity > 0) boundedStrCopy(undo, "NONE", capacity);
        return true;
    }
    keepResponsive(ui);
    std::string present;
    bool replacing = readIniValueWhole(file, section, key, &present) && !present.empty();
    const RefString joined =
        ActionLog::joinFields({replacing ? "REPLACE" : "CREATE", file, section, key, replacing ? present.c_str() : value});
    std::string record = joined.textOrEmpty();
    std::string place = iniPlace(file, section, key);
    // A cut record would restore another value: refuse the change instead.
    if (undo == nullptr || capacity <= static_cast<int32_t>(record.size())) {
        reportProgress(ui, (replacing ? "FAILED to replace " : "FAILED to create ") + place, true);
        return false;
    }
    boundedStrCopy(undo, record.c_str(), capacity);
    bool ok = writeIniString(file, section, key, value, beforeKey != nullptr && *beforeKey ? beforeKey : nullptr) == 1;
    const char* prefix = replacing ? (ok ? "Replace " : "FAILED to replace ") : (ok ? "Create " : "FAILED to create ");
    reportProgress(ui, prefix + place, !ok);
    return ok;
}

bool Wini::undoIniAction(const char* record, InstallerUI* ui)
{
    const ActionLog::RecordSplit split = ActionLog::splitFirstField(record);
    if (split.first.startsWith("REPLACE")) return restoreIniValue(split.rest, ui);
    if (split.first.startsWith("CREATE")) return removeIniValue(split.rest, ui);
    return false;
}

bool Wini::removeIniValue(const std::string& rest, InstallerUI* ui)
{
    const char* fields = rest.c_str();
    std::string file = nextField(&fields);
    std::string section = nextField(&fields);
    std::string key = nextField(&fields);
    keepResponsive(ui);
    bool ok = writeIniString(file.c_str(), section.c_str(), key.c_str(), nullptr, nullptr) == 1;
    reportProgress(ui, (ok ? "Remove " : "FAILED to remove ") + iniPlace(file, section, key), !ok);
    return ok;
}

bool Wini::restoreIniValue(const std::string& rest, InstallerUI* ui)
{
    const char* previous = rest.c_str();
    std::string file = nextField(&previous);
    std::string section = nextField(&previous);
    std::string key = nextField(&previous);
    keepResponsive(ui);
    bool ok = writeIniString(file.c_str(), section.c_str(), key.c_str(), previous, nullptr) == 1;
    reportProgress(ui, (ok ? "Restore " : "FAILED to restore ") + iniPlace(file, section, key), !ok);
    return ok;
}
