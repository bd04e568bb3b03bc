/*
 * Checks that char16_t takes two bytes, using no platform header.
 */
#include <gtest/gtest.h>
#include <cstdint>

TEST(Build, PortableCoreCompiles)
{
    EXPECT_EQ(sizeof(char16_t), 2u);
}
