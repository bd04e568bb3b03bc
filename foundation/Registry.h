// Registry: a thin layer over the Windows registry that reports every
// failure as an error chain.
//
// RegistryKey is a key holder: either one of the predefined root keys
// (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, ...) or a sub-key that the holder
// opened itself with an explicit mode. RegistryValue holds one value of any
// type as read by readRegistryValue; a text or a number is taken from it.
//
// The implementation is Windows-only (Registry_win.cpp). The header does not
// pull in <windows.h>: HKEY is declared the way the system headers declare it.
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"

struct HKEY__;
typedef struct HKEY__* HKEY;

namespace Zevrin {

class RegistryKey {
public:
    enum : int32_t {
        ModeRead = 1,      // bit 0: KEY_READ
        ModeWrite = 2,     // bit 1: KEY_WRITE
        Mode32BitView = 4  // bit 2: KEY_WOW64_32KEY
    };
    // The codes of open's and the reads' own failures (system failures keep
    // the system's code).
    enum RegistryCode : int32_t {
        RegistryFailed = -1,   // an empty sub-key path, an unusable key, a failed query
        RegistryBadBase = -2,  // the base key is neither open nor predefined
        RegistryNoAccess = -3  // neither read nor write access asked for
    };

    RegistryKey() noexcept { initEmpty(); }
    ~RegistryKey() { close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Stands for a predefined root key: predefined 1, mode 0, the handle.
    // A key the holder had opened is closed first.
    void initPredefined(HKEY root) noexcept;
    // All fields 0 (an open key is NOT closed: use close for that).
    void initEmpty() noexcept;

    // Opens the sub-key path (UTF-8) of a base key that is predefined or
    // itself open. Codes: -1 empty path, -2 invalid base, -3 a mode with
    // neither the read nor the write bit (refused: such a key could never be
    // used), else the system error of RegOpenKeyExW. Any key this holder
    // held before is closed, also when the open fails. The base may be this
    // holder itself. Operation name "Zevrin::RegistryKey::open".
    ErrorChain* open(ErrorChain* out, const RegistryKey& base, const char* subKey, int32_t mode) noexcept;

    // RegCloseKey when the holder opened its key (mode not 0); mode and
    // handle become 0. A predefined key is never closed.
    void close() noexcept;

    int32_t isPredefined() const noexcept { return predefined; }
    int32_t openMode() const noexcept { return mode; }
    HKEY handle() const noexcept { return key; }
    // Predefined or opened by this holder.
    bool isUsable() const noexcept { return predefined != 0 || mode != 0; }

private:
    int32_t predefined;
    int32_t mode;
    HKEY key;
};

class RegistryValue {
public:
    enum : int32_t { TypeString = 1, TypeExpandString = 2, TypeDword = 4, TypeQword = 11 };

    RegistryValue() noexcept : type(0), size(0), inlineData{}, data(nullptr) {}
    ~RegistryValue() { release(); }
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    // Type 0, size 0, no data (a buffer held is NOT freed: use release).
    void init() noexcept;
    // Frees the data buffer, then init.
    void release() noexcept;

    // The value as UTF-8 text: REG_SZ as stored, REG_EXPAND_SZ with the
    // environment references expanded. 0 success; 1 neither string type;
    // 2 no data; 3 the expansion's size query gives 0 or less; 4 out of
    // memory. The out string changes only on success.
    int getString(RefString* out) const noexcept;
    // 0 with the number when the type is REG_DWORD, else 1 (out unchanged).
    int getDword(uint32_t* out) const noexcept;

    int32_t valueType() const noexcept { return type; }
    // The size in bytes the registry reported for the value.
    uint32_t valueSize() const noexcept { return size; }
    // The heap data (string and other types); null for REG_DWORD / REG_QWORD.
    // A string buffer always ends with a full, aligned UTF-16 terminator.
    const uint8_t* heapData() const noexcept { return data; }
    // The inline bytes of a REG_DWORD or REG_QWORD.
    const uint8_t* inlineBytes() const noexcept { return inlineData; }

private:
    friend ErrorChain* readRegistryValue(ErrorChain* out, const RegistryKey& key, const char* name,
                                         RegistryValue* value) noexcept;

    int32_t type;
    uint32_t size;
    uint8_t inlineData[8];
    uint8_t* data;
};

// Reads the named value (UTF-8; null or empty: the key's default value) of a
// key opened for reading into the value holder. Codes: -1 "Invalid registry
// key" (the key's mode lacks the read bit; a predefined root key included),
// else the system error of the size query or of the read. A failed read
// leaves the holder as it was; a successful one replaces its data.
// Operation name "Zevrin::readRegistryValue".
ErrorChain* readRegistryValue(ErrorChain* out, const RegistryKey& key, const char* name, RegistryValue* value) noexcept;

}  // namespace Zevrin
