// The USB device test: the identifier pattern and the matcher on made-up
// device lists, and the system's device list read through SetupAPI.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "foundation/GrowableArray.h"
#include "platform/windows/Wini.h"

namespace {

std::vector<UsbDevice> fakeDevices;
bool fakeListAvailable = true;

bool listFake(std::vector<UsbDevice>* devices)
{
    if (!fakeListAvailable) return false;
    *devices = fakeDevices;
    return true;
}

// Puts the fake list in place of the system's for the scope.
struct FakeUsbList {
    UsbDeviceListFunction original = listUsbDevices;
    FakeUsbList(std::vector<UsbDevice> devices, bool available = true)
    {
        fakeDevices = std::move(devices);
        fakeListAvailable = available;
        listUsbDevices = listFake;
    }
    ~FakeUsbList() { listUsbDevices = original; }
};

TEST(UsbTest, PatternTakesTheLowSixteenBitsInUpperCaseHex)
{
    const struct {
        uint32_t vendor, product;
        const wchar_t* pattern;
    } cases[] = {
        {0x46D, 0xC52B, L"VID_046D&PID_C52B"},
        {0x1046D, 0xFFFFC52B, L"VID_046D&PID_C52B"},
        {0, 0, L"VID_0000&PID_0000"},
        {0xabcd, 0x12, L"VID_ABCD&PID_0012"},
    };
    for (const auto& c : cases) EXPECT_EQ(usbDevicePattern(c.vendor, c.product), c.pattern);
}

TEST(UsbTest, MatchesTheFirstHardwareIdCaseSensitively)
{
    const std::vector<UsbDevice> devices = {
        {11, L"USB\\VID_046D&PID_C52B&REV_1201"},
        {12, L"USB\\VID_046D&PID_C52C&REV_1201"},
        {13, L"USB\\VID_046D&PID_C52B&MI_01"},
        {14, L"usb\\vid_046d&pid_c52b&rev_1201"},
        {15, L""},
    };
    IntArray list;
    EXPECT_EQ(matchUsbDevices(devices, 0x46D, 0xC52B, &list), 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list[0], 11);
    EXPECT_EQ(list[1], 13);
    EXPECT_EQ(matchUsbDevices(devices, 0x1046D, 0xC52C, nullptr), 1);
    EXPECT_EQ(matchUsbDevices(devices, 0x46D, 0xC52D, nullptr), 0);
    EXPECT_EQ(matchUsbDevices({}, 0x46D, 0xC52B, nullptr), 0);
}

TEST(UsbTest, PresenceFollowsTheDeviceList)
{
    Wini wini(0, 1, 0, false);
    {
        FakeUsbList fake({{1, L"USB\\VID_046D&PID_C52B&REV_1201"}, {2, L"USB\\VID_046D&PID_C52B&REV_1201"}});
        IntArray list;
        EXPECT_EQ(countUsbDevices(0x46D, 0xC52B, &list), 2);
        EXPECT_TRUE(wini.isUsbDevicePresent(0x46D, 0xC52B));
        EXPECT_FALSE(wini.isUsbDevicePresent(0x46D, 0x0001));
    }
    {
        FakeUsbList unavailable({{1, L"USB\\VID_046D&PID_C52B"}}, false);
        EXPECT_EQ(countUsbDevices(0x46D, 0xC52B, nullptr), 0);
        EXPECT_FALSE(wini.isUsbDevicePresent(0x46D, 0xC52B));
    }
}

TEST(UsbTest, TheSystemAcceptsTheDeviceListQuery)
{
    // The system refuses a query with a wrong enumerator or flags, and every
    // device would then read as absent. (Wine lists no USB devices, so what
    // the list holds cannot be checked here; the matcher's cases are above.)
    std::vector<UsbDevice> devices;
    EXPECT_TRUE(listUsbDevices(&devices));
}

}  // namespace
