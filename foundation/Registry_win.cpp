/*
 * Opens registry keys and reads single values through the wide-character Win32 calls, converting
 * UTF-8 paths and names to UTF-16 on the way in and texts back on the way out. A key opened with
 * read access is handed to readRegistryValue, which asks for type and size first, then reads the
 * bytes into a RegistryValue. getString and getDword interpret those bytes later and need no key
 * any more. Ownership of a key handle is recorded in the mode field: a nonzero mode is what makes
 * close() hand the handle back to the system.
 */
#include "foundation/Registry.h"

#include <windows.h>

#include <cstring>

#include "foundation/Memory.h"
#include "foundation/StringBuilder.h"
#include "foundation/SystemErrorText.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

namespace Zevrin {

namespace {

const char* const OpenMethod = "Zevrin::RegistryKey::open";
const char* const ReadMethod = "Zevrin::readRegistryValue";

// UTF-16 text (terminated) to a new RefString; false when out of memory.
bool wideToRefString(const WChar16* text, RefString* out)
{
    // The first call only measures. The count leaves out the terminator, which is why the second
    // call is given needed + 1 bytes, the exact size reserve() provides.
    int32_t needed = utf16ToUtf8(text, nullptr, 0);
    RefString result;
    char* buffer = result.reserve(size_t(needed), false);
    if (!buffer) return false;
    utf16ToUtf8(text, buffer, needed + 1);
    buffer[needed] = 0;
    *out = static_cast<RefString&&>(result);
    return true;
}

}  // namespace

void RegistryKey::initPredefined(HKEY root) noexcept
{
    // Must run before predefined is set, because close() returns at once for a predefined holder
    // and an opened handle would leak.
    close();
    predefined = 1;
    mode = 0;
    key = root;
}

// Reads no field before writing it, so the constructor can call it on uninitialised members.
void RegistryKey::initEmpty() noexcept
{
    predefined = 0;
    mode = 0;
    key = nullptr;
}

ErrorChain* RegistryKey::open(ErrorChain* out, const RegistryKey& base, const char* subKey, int32_t openMode) noexcept
{
    ErrorChain::reset(out);
    if (!subKey || !*subKey)
        return ErrorChain::make(out, OpenMethod, RegistryFailed, "Can not key with empty sub key path");
    if (!base.isUsable())
        return ErrorChain::make(out, OpenMethod, RegistryBadBase,
                                "Can not open a key with invalid base key (not opened or is not predefined)");

    // Without read or write access the key could be neither used nor (by the
    // mode rule) closed again, so such a request is refused.
    REGSAM access;
    // Only the two access bits choose the case. Mode 5 (read plus 32-bit view) gives 1 here and
    // becomes KEY_READ, with the view flag added below; mode 4 alone gives 0 and is refused.
    switch (openMode & (ModeRead | ModeWrite)) {
    case ModeRead | ModeWrite:
        access = KEY_READ | KEY_WRITE;
        break;
    case ModeWrite:
        access = KEY_WRITE;
        break;
    case ModeRead:
        access = KEY_READ;
        break;
    default:
        close();
        return ErrorChain::make(out, OpenMethod, RegistryNoAccess,
                                "Can not open registry sub key without read or write access: %s", subKey);
    }
    if (openMode & Mode32BitView) access |= KEY_WOW64_32KEY;

    // Owns the converted path. widePath points into it, so it has to stay alive until
    // RegOpenKeyExW has returned.
    UtfText path;
    path.initUtf8(subKey);
    const WChar16* widePath = path.wide();
    if (!widePath) {
        close();
        return ErrorChain::make(out, OpenMethod, int32_t(ERROR_NOT_ENOUGH_MEMORY),
                                "Failed to open registry sub key: %s", subKey);
    }

    // Opened before the old key is closed, so the base may be this holder.
    HKEY opened = nullptr;
    LONG status = RegOpenKeyExW(base.key, asWinWide(widePath), 0, access, &opened);
    close();
    if (status != ERROR_SUCCESS)
        return ErrorChain::make(out, OpenMethod, int32_t(status), "Failed to open registry sub key: %s", subKey);
    // All three fields are written because close() leaves a predefined holder unchanged. The mode
    // is nonzero here, since the switch refused the rest, so isUsable() holds and a later close()
    // releases the handle.
    predefined = 0;
    mode = openMode & (ModeRead | ModeWrite | Mode32BitView);
    key = opened;
    return out;
}

void RegistryKey::close() noexcept
{
    // Returns before the fields are cleared, so a predefined holder still stands for its root key
    // after close().
    if (predefined) return;
    if (mode != 0 && key) RegCloseKey(key);
    // Clearing mode and handle makes a second close(), such as the one in the destructor, do
    // nothing.
    mode = 0;
    key = nullptr;
}

void RegistryValue::init() noexcept
{
    type = 0;
    size = 0;
    memset(inlineData, 0, sizeof(inlineData));
    data = nullptr;
}

void RegistryValue::release() noexcept
{
    memFree(data);
    // Forgetting the pointer right after the free keeps a second release() from freeing the same
    // buffer again.
    init();
}

int RegistryValue::getString(RefString* out) const noexcept
{
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 1;
    if (!data) return 2;
    // Reading up to a terminator relies on the zero tail that readRegistryValue puts behind the
    // stored bytes.
    const WChar16* text = reinterpret_cast<const WChar16*>(data);
    if (type == REG_SZ) return wideToRefString(text, out) ? 0 : 4;

    DWORD needed = ExpandEnvironmentStringsW(asWinWide(text), nullptr, 0);
    // The environment may change between the two calls: a result larger
    // than the buffer is retried with the new size.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Zero is the system's failure result. The signed comparison also refuses sizes above
        // INT32_MAX.
        if (int32_t(needed) <= 0) return 3;
        WChar16* expanded = static_cast<WChar16*>(memAlloc(size_t(needed) * sizeof(WChar16)));
        if (!expanded) return 4;
        DWORD written = ExpandEnvironmentStringsW(asWinWide(text), asWinWide(expanded), needed);
        if (written == 0) {
            memFree(expanded);
            return 3;
        }
        // Both counts include the terminator. With needed 10 and written 12 the buffer was too
        // small, so it is freed and the next round allocates 12 units.
        if (written <= needed) {
            expanded[needed - 1] = 0;
            bool ok = wideToRefString(expanded, out);
            memFree(expanded);
            return ok ? 0 : 4;
        }
        memFree(expanded);
        needed = written;
    }
    return 3;
}

int RegistryValue::getDword(uint32_t* out) const noexcept
{
    if (type != REG_DWORD) return 1;
    uint32_t number;
    // Copies the first four inline bytes in the machine's own byte order, without treating the
    // byte array as a uint32_t object.
    memcpy(&number, inlineData, sizeof(number));
    if (out) *out = number;
    return 0;
}

ErrorChain* readRegistryValue(ErrorChain* out, const RegistryKey& key, const char* name, RegistryValue* value) noexcept
{
    ErrorChain::reset(out);
    if (!(key.openMode() & RegistryKey::ModeRead) || !value)
        return ErrorChain::make(out, ReadMethod, RegistryKey::RegistryFailed, "Invalid registry key");

    UtfText wideName;
    wideName.initUtf8(name);
    // Stays null for a null or empty name, which makes the system read the key's default value.
    // Otherwise it points into wideName, which must outlive both queries.
    const wchar_t* valueName = nullptr;
    if (name && *name) {
        valueName = asWinWide(wideName.wide());
        if (!valueName)
            return ErrorChain::make(out, ReadMethod, RegistryKey::RegistryFailed,
                                    "Error in registry value query of %s (%s)", name, "out of memory");
    }
    const char* shownName = name ? name : "";

    DWORD type = 0;
    DWORD size = 0;
    // Without a data pointer this call reports only the type and the size in bytes.
    LONG status = RegQueryValueExW(key.handle(), valueName, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        RefString text = win32ErrorText(DWORD(status));
        return ErrorChain::make(out, ReadMethod, int32_t(status), "Error in registry value query of %s (%s)", shownName,
                                text.textOrEmpty());
    }

    bool inlineType = type == REG_DWORD || type == REG_QWORD;
    uint8_t inlineBytes[8] = {};
    uint8_t* buffer = nullptr;
    size_t allocated = 0;
    if (!inlineType) {
        // Room for the data rounded up to whole UTF-16 units plus a full
        // UTF-16 terminator, so that text of odd length is still ended
        // properly (other types get the same tail; it does no harm).
        allocated = ((size_t(size) + 1) & ~size_t(1)) + 2;
        // For example, 5 bytes of data are rounded to 6 and get 2 more, 8 in all; 6 bytes also
        // give 8. Empty data still gets 2 bytes, so the request is never for zero.
        buffer = static_cast<uint8_t*>(memAlloc(allocated));
        if (!buffer)
            return ErrorChain::make(out, ReadMethod, int32_t(ERROR_OUTOFMEMORY),
                                    "Error in registry value read of %s (%s)", shownName, "out of memory");
    }

    DWORD readType = 0;
    // Passes the data size, not the allocated size, so the system can't write into the tail kept
    // for the terminator. A value that has grown since the first query makes the read fail
    // instead.
    DWORD readSize = inlineType ? DWORD(sizeof(inlineBytes)) : size;
    status =
        RegQueryValueExW(key.handle(), valueName, nullptr, &readType, inlineType ? inlineBytes : buffer, &readSize);
    // The value may have been replaced between the two queries by one of
    // another kind; that read is not usable.
    bool readInline = readType == REG_DWORD || readType == REG_QWORD;
    // A short text could fit into the 8 inline bytes and read successfully although the first
    // query saw a number. Comparing the two kinds catches that, while a change from REG_DWORD to
    // REG_QWORD is accepted.
    if (status == ERROR_SUCCESS && readInline != inlineType) status = ERROR_MORE_DATA;
    if (status != ERROR_SUCCESS) {
        memFree(buffer);
        RefString text = win32ErrorText(DWORD(status));
        return ErrorChain::make(out, ReadMethod, int32_t(status), "Error in registry value read of %s (%s)", shownName,
                                text.textOrEmpty());
    }

    // With 5 bytes read into 8, bytes 5 to 7 become zero: one completes the odd unit and two form
    // the terminator. A value that has shrunk gets a longer zero tail.
    if (buffer) memset(buffer + readSize, 0, allocated - readSize);
    // Nothing below can fail, so the old data is given up only once the new value is complete. The
    // holder now owns the buffer, or holds null for an inline type.
    memFree(value->data);
    value->data = buffer;
    memcpy(value->inlineData, inlineBytes, sizeof(inlineBytes));
    value->type = int32_t(readType);
    value->size = readSize;
    return out;
}

}  // namespace Zevrin
