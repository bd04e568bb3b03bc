// The USB device test: present devices of the "USB" enumerator matched by
// vendor and product identifier through SetupAPI.
#include <windows.h>

#include <setupapi.h>

#include <cstdio>

#include "platform/windows/Wini.h"

namespace {

// Owns a device information set.
class DeviceSet {
public:
    explicit DeviceSet(HDEVINFO value) noexcept : set(value) {}
    ~DeviceSet()
    {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;
    HDEVINFO get() const noexcept { return set; }

private:
    HDEVINFO set;
};

// The first identifier of the device's hardware-identifier property; false
// when it cannot be read.
bool firstHardwareId(HDEVINFO set, SP_DEVINFO_DATA* device, std::wstring* out)
{
    DWORD size = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    // Two more units: the property need not end in its terminators.
    std::wstring buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(&buffer[0]), size, nullptr))
        return false;
    out->assign(buffer.c_str());
    return true;
}

bool listThroughSetupApi(std::vector<UsbDevice>* devices)
{
    DeviceSet set(SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (set.get() == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        UsbDevice entry;
        entry.instance = static_cast<int32_t>(device.DevInst);
        if (firstHardwareId(set.get(), &device, &entry.hardwareId)) devices->push_back(entry);
    }
    return true;
}

}  // namespace

UsbDeviceListFunction listUsbDevices = listThroughSetupApi;

std::wstring usbDevicePattern(uint32_t vendorId, uint32_t productId)
{
    wchar_t pattern[32];
    swprintf(pattern, 32, L"VID_%04X&PID_%04X", static_cast<unsigned>(vendorId & 0xFFFF),
             static_cast<unsigned>(productId & 0xFFFF));
    return pattern;
}

int32_t matchUsbDevices(const std::vector<UsbDevice>& devices, uint32_t vendorId, uint32_t productId,
                        IntArray* list)
{
    std::wstring pattern = usbDevicePattern(vendorId, productId);
    int32_t count = 0;
    for (const UsbDevice& device : devices) {
        if (device.hardwareId.find(pattern) == std::wstring::npos) continue;
        ++count;
        if (list != nullptr) list->append(device.instance);
    }
    return count;
}

int32_t countUsbDevices(uint32_t vendorId, uint32_t productId, IntArray* list)
{
    std::vector<UsbDevice> devices;
    if (!listUsbDevices(&devices)) return 0;
    return matchUsbDevices(devices, vendorId, productId, list);
}

bool Wini::isUsbDevicePresent(uint32_t vendorId, uint32_t productId)
{
    IntArray devices;
    return countUsbDevices(vendorId, productId, &devices) > 0;
}
