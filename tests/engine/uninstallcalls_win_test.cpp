// The common program-files folder of the uninstallation's calls on Windows
// (the installs' cleanup log and the run journals lie below it): the one
// the shell names, read from where the system keeps it.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "engine/UninstallCalls.h"

namespace {

std::string utf8(const wchar_t* text)
{
    char buffer[3 * MAX_PATH + 1];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return length > 0 ? std::string(buffer) : std::string();
}

}  // namespace

TEST(UninstallCallsWin, TheCommonProgramFilesFolderIsTheOneTheShellNamesReadWithoutTheShell)
{
    // The shell's library loads on its first call: asking for the folder
    // does not load it (the system's own value answers).
    ASSERT_EQ(nullptr, GetModuleHandleW(L"shell32.dll"));
    char folder[3 * MAX_PATH + 1];
    ASSERT_EQ(0, systemUninstallCalls().commonProgramFiles(folder, sizeof folder));
    EXPECT_EQ(nullptr, GetModuleHandleW(L"shell32.dll"));

    wchar_t shell[MAX_PATH + 1];
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, shell));
    EXPECT_EQ(utf8(shell), folder);

    // A buffer too small for it gets nothing.
    char small[8] = "x";
    EXPECT_EQ(-1, systemUninstallCalls().commonProgramFiles(small, sizeof small));
    EXPECT_EQ(0, small[0]);
}
