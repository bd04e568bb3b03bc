// The host build has no conversion of the multi-byte Asian code pages: their
// characters are not decoded there (the RTF converter shows each as "?"),
// while their lead bytes are still known, so that a lead byte and its trail
// byte stay one character.
#include <gtest/gtest.h>

#include "frontend/markup/RtfCodePages.h"

TEST(RtfCodePages, TheHostBuildLeavesTheMultiByteCodePagesUndecoded)
{
    const unsigned char day[2] = {0x93, 0xFA};
    const unsigned char kana = 0xB1;
    EXPECT_EQ(rtfcodepages::systemCharacter(932, day, 2), 0u);
    EXPECT_EQ(rtfcodepages::systemCharacter(932, &kana, 1), 0u);
    EXPECT_EQ(rtfcodepages::character(932, kana), 0u);
    EXPECT_EQ(rtfcodepages::character(932, 'A'), uint32_t('A'));
    EXPECT_TRUE(rtfcodepages::isLeadByte(932, 0x93));
    EXPECT_TRUE(rtfcodepages::isLeadByte(936, 0xD6));
    EXPECT_FALSE(rtfcodepages::isLeadByte(932, kana));
}
