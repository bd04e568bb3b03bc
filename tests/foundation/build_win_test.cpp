#include <gtest/gtest.h>
#include <windows.h>

// The test programs really run as Windows programs.
TEST(Build, RunsUnderWindows)
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_NE(GetVersionExW(&info), 0);
    EXPECT_EQ(sizeof(wchar_t), 2u);
}
