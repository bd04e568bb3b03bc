#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "foundation/SystemErrorText.h"

namespace {

std::string str(const RefString& s)
{
    return s.c_str() ? s.c_str() : "(null)";
}

}  // namespace

TEST(SystemErrorText, ErrnoText)
{
    EXPECT_EQ(str(errnoText(0)), "(0) ");
    std::string noEntry = str(errnoText(ENOENT));
    EXPECT_EQ(noEntry.rfind("(2) ", 0), 0u) << noEntry;
    EXPECT_GT(noEntry.size(), 4u) << noEntry;
}

TEST(SystemErrorText, Win32ErrorText)
{
    EXPECT_EQ(win32ErrorText(0).c_str(), nullptr);

    std::string notFound = str(win32ErrorText(2));
    EXPECT_EQ(notFound.rfind("(2) ", 0), 0u) << notFound;
    EXPECT_GT(notFound.size(), 4u) << notFound;
    // The system's text keeps its line end.
    EXPECT_EQ(notFound.back(), '\n') << notFound;

    // A code the system has no text for leaves only the number.
    EXPECT_EQ(str(win32ErrorText(0x2FFFFFFFul)), "(805306367) ");
}
