// The USB device test: present devices of the "USB" enumerator matched by
// vendor and product identifier through SetupAPI.
#include <windows.h>

#include <setupapi.h>

#include <cstdio>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"
#include "platform/windows/Wini.h"

namespace {

// Owns a device information set.
class DeviceSet {
public:
    explicit DeviceSet(HDEVINFO value) noexcept : set(value) {}
    ~DeviceSet()
    {
        // SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, not null, so that is the
        // value that owns nothing.
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
    HDEVINFO get() const noexcept { return set; }

private:
    HDEVINFO set;
};

// The first identifier of the device's hardware-identifier property, in
// UTF-8; false when it cannot be read (or copied for want of memory).
bool firstHardwareId(HDEVINFO set, SP_DEVINFO_DATA* device, RefString* out)
{
    DWORD size = 0;
    // The call without a buffer only asks for the size, so the expected outcome is a failure with
    // ERROR_INSUFFICIENT_BUFFER; anything else means there is no identifier to read.
    if (SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    // Two more units: the property need not end in its terminators.
    const size_t units = size / sizeof(wchar_t) + 2;
    MemBlock<wchar_t> buffer(static_cast<wchar_t*>(memAlloc(units * sizeof(wchar_t))));
    if (buffer.get() == nullptr) return false;
    memset(buffer.get(), 0, units * sizeof(wchar_t));
    // Passes the property's own size, not the larger buffer's, so the two extra units stay zero.
    // With 50 bytes the buffer has 27 units and at most 25 are filled.
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(buffer.get()), size, nullptr))
        return false;
    UtfText converted;
    // The property is a list of zero-terminated strings, so reading up to the first zero yields
    // the first identifier.
    converted.initWide(asWChar16(buffer.get()));
    *out = converted.toRefString();
    // An empty identifier is a valid result; missing text for a non-empty one means the conversion
    // failed.
    return buffer.get()[0] == L'\0' || out->c_str() != nullptr;
}

bool listThroughSetupApi(UsbDeviceList* devices)
{
    DeviceSet set(SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (set.get() == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device = {};
    // SetupAPI checks this size and refuses the structure when it is not set.
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        UsbDevice entry;
        entry.instance = static_cast<int32_t>(device.DevInst);
        // A device whose identifier cannot be read is skipped, while a failed append gives up the
        // whole list.
        if (firstHardwareId(set.get(), &device, &entry.hardwareId) && !devices->append(entry)) return false;
    }
    return true;
}

}  // namespace

UsbDeviceListFunction listUsbDevices = listThroughSetupApi;

void usbDevicePattern(uint32_t vendorId, uint32_t productId, char* pattern)
{
    // Masking keeps each number to four digits, zero-padded and in upper case, since the search in
    // matchUsbDevices is case-sensitive: 0x12AB and 0x34 give "VID_12AB&PID_0034".
    snprintf(pattern, UsbPatternSize, "VID_%04X&PID_%04X", static_cast<unsigned>(vendorId & 0xFFFF),
             static_cast<unsigned>(productId & 0xFFFF));
}

int32_t matchUsbDevices(const UsbDeviceList& devices, uint32_t vendorId, uint32_t productId, IntArray* list)
{
    char pattern[UsbPatternSize];
    usbDevicePattern(vendorId, productId, pattern);
    int32_t count = 0;
    for (const UsbDevice& device : devices) {
        if (strstr(device.hardwareId.textOrEmpty(), pattern) == nullptr) continue;
        ++count;
        // The list is optional and is added to, not cleared; the count covers this call's matches
        // alone.
        if (list != nullptr) list->append(device.instance);
    }
    return count;
}

int32_t countUsbDevices(uint32_t vendorId, uint32_t productId, IntArray* list)
{
    UsbDeviceList devices(0);
    // A failed listing gives 0, the same as no match, so isUsbDevicePresent then answers false.
    if (!listUsbDevices(&devices)) return 0;
    return matchUsbDevices(devices, vendorId, productId, list);
}

bool Wini::isUsbDevicePresent(uint32_t vendorId, uint32_t productId)
{
    IntArray devices;
    return countUsbDevices(vendorId, productId, &devices) > 0;
}
