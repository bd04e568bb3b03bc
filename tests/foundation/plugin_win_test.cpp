/*
 * Checks loading a library, finding an export and freeing it against the real Windows loader. The
 * system directory supplies an absolute path to a library that is sure to exist, and also one to a
 * name that should not. Failures must return null and leave method, code and message in the error
 * chain, if the caller passed one.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "foundation/Plugin_win.h"

namespace {

std::string systemDirectory()
{
    wchar_t wide[MAX_PATH];
    // The returned length leaves out the terminator, so the converted text has none either and the
    // string is built from the count. A UTF-16 unit needs at most three bytes in UTF-8, hence the
    // buffer size.
    UINT n = GetSystemDirectoryW(wide, MAX_PATH);
    char utf8[MAX_PATH * 3];
    int m = WideCharToMultiByte(CP_UTF8, 0, wide, int(n), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, size_t(m));
}

}  // namespace

TEST(LoadLib, AbsolutePathLoadsAndExportsAreFound)
{
    ErrorChain error;
    std::string path = systemDirectory() + "\\kernel32.dll";
    LibraryHandle module = loadLib(path.c_str(), &error);
    ASSERT_NE(module, nullptr) << ErrorChain::toString(&error).textOrEmpty();
    EXPECT_TRUE(error.isEmpty());
    void* proc = getLibProc(module, "GetTickCount");
    EXPECT_NE(proc, nullptr);
    // The process already has kernel32 loaded, so both ways must lead to the same module and
    // address.
    EXPECT_EQ(proc, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
    EXPECT_EQ(getLibProc(module, "NoSuchExportAnywhere"), nullptr);
    EXPECT_EQ(getLibProc(nullptr, "GetTickCount"), nullptr);
    EXPECT_TRUE(freeLib(module));

    // Forward slashes are accepted.
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    module = loadLib(slashed.c_str(), &error);
    ASSERT_NE(module, nullptr) << ErrorChain::toString(&error).textOrEmpty();
    EXPECT_TRUE(freeLib(module));
    EXPECT_FALSE(freeLib(nullptr));
}

TEST(LoadLib, MissingLibraryReportsTheSystemCode)
{
    ErrorChain error;
    std::string path = systemDirectory() + "\\no_such_library_here.dll";
    EXPECT_EQ(loadLib(path.c_str(), &error), nullptr);
    ASSERT_FALSE(error.isEmpty());
    EXPECT_STREQ(error.head()->method, "loadLib");
    EXPECT_EQ(error.code(), 126);
    // Finding the prefix at position 0 means the message starts with it. The system's own text
    // after it depends on the language, so the next check just asks that there is some.
    EXPECT_EQ(std::string(error.head()->message).rfind("LoadLibrary failed (126): ", 0), 0u) << error.head()->message;
    EXPECT_GT(std::strlen(error.head()->message), std::strlen("LoadLibrary failed (126): "));
}

TEST(LoadLib, RelativeNamesAreRefused)
{
    // Besides bare names, the list has a path relative to a drive's current folder,
    // "C:kernel32.dll", and one relative to the current drive. Neither names a fixed file, so both
    // are refused with code 161 like the others.
    for (const char* name : {"kernel32.dll", "kernel32", ".\\kernel32.dll", "sub\\x.dll", "C:kernel32.dll",
                             "\\Windows\\System32\\kernel32.dll", ""}) {
        ErrorChain error;
        EXPECT_EQ(loadLib(name, &error), nullptr) << name;
        ASSERT_FALSE(error.isEmpty()) << name;
        EXPECT_STREQ(error.head()->method, "loadLib");
        EXPECT_EQ(error.code(), ERROR_BAD_PATHNAME) << name;
        EXPECT_EQ(std::string(error.head()->message).rfind("LoadLibrary failed (161): ", 0), 0u)
            << error.head()->message;
    }
    ErrorChain error;
    EXPECT_EQ(loadLib(nullptr, &error), nullptr);
    EXPECT_EQ(error.code(), ERROR_BAD_PATHNAME);
    // A refusal must also work when there is nowhere to store the error.
    EXPECT_EQ(loadLib("kernel32.dll", nullptr), nullptr);  // no error holder
}
