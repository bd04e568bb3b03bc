// Without a Windows registry: every key reads as missing, nothing is
// created, written or deleted, and nothing matches.
#include "engine/RegistryOperations.h"

// Answers the registry operations where there is no registry: the arguments are tested, the
// outputs are brought to their empty state, and a fixed result comes back. A reader or writer
// whose arguments pass answers RegistryNotFound, so callers take the same path as for a key that
// does not exist, while the functions that count levels or matches answer 0. The HeldRegistryKey
// methods pass their stored place and key path to the free functions, so no handle is opened and
// calls may come in whatever order.
int32_t createRegistryKey(const char*, const char*)
{
    return 0;
}

RefString registryResultText(int32_t result)
{
    switch (result) {
    case RegistryUnknownPlace:
        return RefString("the place is not a root-key name");
    case RegistryUnknownType:
        return RefString("the value type is not REG_SZ, REG_DWORD or REG_BINARY");
    case RegistryBadData:
        return RefString("the binary data is not pairs of hexadecimal digits");
    case RegistryNotFound:
        return RefString("there is no registry on this system");
    // RegistryFailed ends here, and so does a code without a case of its own, since there is no
    // system text to look up.
    default:
        return RefString("the key path or the value cannot be used");
    }
}

int32_t registryKeyStatus(const char* place, const char* keyPath)
{
    // Only null is refused: the place name is not compared with RegistryPlaceNames, so an unknown
    // place reads as RegistryNotFound here.
    return place == nullptr || keyPath == nullptr ? RegistryFailed : RegistryNotFound;
}

int32_t setRegistryValue(const char* place, const char* keyPath, const char*, const char*, const char* data,
                         int32_t* levelsCreated)
{
    // Cleared before the arguments are tested, so that the caller reads 0 levels on both returns.
    if (levelsCreated != nullptr) *levelsCreated = 0;
    if (place == nullptr || keyPath == nullptr || data == nullptr) return RegistryFailed;
    return RegistryNotFound;
}

int32_t deleteRegistryValue(const char* place, const char* keyPath, const char*)
{
    return place == nullptr || keyPath == nullptr ? RegistryFailed : RegistryNotFound;
}

int32_t readRegistryValueData(const char* place, const char* keyPath, const char*, int32_t limit, uint32_t* type,
                              RegistryBytes* data)
{
    if (type != nullptr) *type = 0;
    if (data != nullptr) data->resize(0);
    if (place == nullptr || keyPath == nullptr || type == nullptr || data == nullptr || limit < 0)
        return RegistryFailed;
    return RegistryNotFound;
}

int32_t writeRegistryValueData(const char* place, const char* keyPath, const char*, uint32_t, const uint8_t* data,
                               int32_t size)
{
    // Null data is accepted with size 0, which stands for an empty value.
    if (place == nullptr || keyPath == nullptr || size < 0 || (size > 0 && data == nullptr)) return RegistryFailed;
    return RegistryNotFound;
}

int32_t deleteRegistryKeyLevels(const char* place, const char* keyPath, int32_t count)
{
    // The 0 is a number of deleted levels, not a success code; RegistryFailed is -1.
    return place == nullptr || keyPath == nullptr || count < 1 ? RegistryFailed : 0;
}

int32_t deleteEmptyRegistryKeyLevels(const char* place, const char* keyPath, int32_t count)
{
    return deleteRegistryKeyLevels(place, keyPath, count);
}

int32_t readRegistryValueText(const char* place, const char* keyPath, const char*, char* out, int32_t capacity, bool)
{
    // Tested on its own first, because the next line writes the terminator into out.
    if (out == nullptr || capacity < 1) return RegistryFailed;
    out[0] = 0;
    return place == nullptr || keyPath == nullptr ? RegistryFailed : RegistryNotFound;
}

int32_t findRegistryMatch(const char* place, const char* keyPath, const char* valueName, char* out, int32_t capacity,
                          const char*, char, bool view32)
{
    return readRegistryValueText(place, keyPath, valueName, out, capacity, view32);
}

int32_t readRegistrySubkeyValues(RefStringArray&, const char*, const char*, const char*, const char*, bool)
{
    return 0;
}

ErrorChain* WinRegistryOperations::getWinRegStrMatch(ErrorChain* error, RefString*, const char*, const char*,
                                                     const char*, const char*, const char*, const char*)
{
    return ErrorChain::make(error, MatchMethod, MatchNotFound, "Matching key does not exist");
}

int32_t HeldRegistryKey::readValue(const char* valueName, int32_t limit, uint32_t* type, RegistryBytes* data)
{
    return readRegistryValueData(place, keyPath, valueName, limit, type, data);
}

int32_t HeldRegistryKey::writeValue(const char* valueName, uint32_t type, const uint8_t* data, int32_t size)
{
    return writeRegistryValueData(place, keyPath, valueName, type, data, size);
}

int32_t HeldRegistryKey::deleteValue(const char* valueName)
{
    return deleteRegistryValue(place, keyPath, valueName);
}

bool HeldRegistryKey::deleteIfEmpty()
{
    // Compared with 0 because RegistryFailed is negative and would count as true by itself.
    return deleteEmptyRegistryKeyLevels(place, keyPath, 1) > 0;
}

void HeldRegistryKey::close() noexcept
{
    key = nullptr;
}
