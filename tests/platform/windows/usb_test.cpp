// The USB device test: the identifier pattern and the matcher on made-up
// device lists, and the system's device list read through SetupAPI.
#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>

#include "foundation/GrowableArray.h"
#include "platform/windows/Wini.h"

namespace {

// A device list of the given devices.
void fill(UsbDeviceList* list, std::initializer_list<UsbDevice> devices)
{
    list->release();
    for (const UsbDevice& device : devices) ASSERT_TRUE(list->append(device));
}

UsbDeviceList fakeDevices;
bool fakeListAvailable = true;

bool listFake(UsbDeviceList* devices)
{
    if (!fakeListAvailable) return false;
    return devices->copyFrom(fakeDevices);
}

// Puts the fake list in place of the system's for the scope.
struct FakeUsbList {
    UsbDeviceListFunction original = listUsbDevices;
    FakeUsbList(std::initializer_list<UsbDevice> devices, bool available = true)
    {
        fill(&fakeDevices, devices);
        fakeListAvailable = available;
        listUsbDevices = listFake;
    }
    ~FakeUsbList() { listUsbDevices = original; }
};

TEST(UsbTest, PatternTakesTheLowSixteenBitsInUpperCaseHex)
{
    const struct {
        uint32_t vendor, product;
        const char* pattern;
    } cases[] = {
        {0x46D, 0xC52B, "VID_046D&PID_C52B"},
        {0x1046D, 0xFFFFC52B, "VID_046D&PID_C52B"},
        {0, 0, "VID_0000&PID_0000"},
        {0xabcd, 0x12, "VID_ABCD&PID_0012"},
    };
    for (const auto& c : cases) {
        char pattern[UsbPatternSize];
        usbDevicePattern(c.vendor, c.product, pattern);
        EXPECT_STREQ(pattern, c.pattern);
    }
}

TEST(UsbTest, MatchesTheFirstHardwareIdCaseSensitively)
{
    UsbDeviceList devices;
    fill(&devices,
         {
             {11, "USB\\VID_046D&PID_C52B&REV_1201"},
             {12, "USB\\VID_046D&PID_C52C&REV_1201"},
             {13, "USB\\VID_046D&PID_C52B&MI_01"},
             {14, "usb\\vid_046d&pid_c52b&rev_1201"},
             {15, ""},
             {16, nullptr},
         });
    IntArray list;
    EXPECT_EQ(matchUsbDevices(devices, 0x46D, 0xC52B, &list), 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list[0], 11);
    EXPECT_EQ(list[1], 13);
    EXPECT_EQ(matchUsbDevices(devices, 0x1046D, 0xC52C, nullptr), 1);
    EXPECT_EQ(matchUsbDevices(devices, 0x46D, 0xC52D, nullptr), 0);
    const UsbDeviceList none;
    EXPECT_EQ(matchUsbDevices(none, 0x46D, 0xC52B, nullptr), 0);
}

TEST(UsbTest, PresenceFollowsTheDeviceList)
{
    Wini wini(0, 1, 0, false);
    {
        FakeUsbList fake({{1, "USB\\VID_046D&PID_C52B&REV_1201"}, {2, "USB\\VID_046D&PID_C52B&REV_1201"}});
        IntArray list;
        EXPECT_EQ(countUsbDevices(0x46D, 0xC52B, &list), 2);
        EXPECT_TRUE(wini.isUsbDevicePresent(0x46D, 0xC52B));
        EXPECT_FALSE(wini.isUsbDevicePresent(0x46D, 0x0001));
    }
    {
        FakeUsbList unavailable({{1, "USB\\VID_046D&PID_C52B"}}, false);
        EXPECT_EQ(countUsbDevices(0x46D, 0xC52B, nullptr), 0);
        EXPECT_FALSE(wini.isUsbDevicePresent(0x46D, 0xC52B));
    }
}

TEST(UsbTest, TheSystemAcceptsTheDeviceListQuery)
{
    // The system refuses a query with a wrong enumerator or flags, and every
    // device would then read as absent. (Wine lists no USB devices, so what
    // the list holds cannot be checked here; the matcher's cases are above.)
    UsbDeviceList devices;
    EXPECT_TRUE(listUsbDevices(&devices));
}

}  // namespace
