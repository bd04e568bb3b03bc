// The multi-byte Asian code pages by the system's conversion: a lead byte
// and its trail byte are one character; a single byte that is no lead byte
// is one; a pair the code page does not define is none.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/markup/RtfCodePages.h"

TEST(RtfCodePages, TheSystemDecodesTheMultiByteCodePages)
{
    struct Case {
        int32_t codePage;
        std::vector<unsigned char> bytes;
        uint32_t character;  // 0: none
    };
    const Case cases[] = {
        {932, {0x93, 0xFA}, 0x65E5},  // Shift-JIS
        {932, {0x83, 'A'}, 0x30A2},   // a trail byte in the ASCII range
        {932, {0xB1}, 0xFF71},        // a half-width katakana, one byte
        {936, {0xD6, 0xD0}, 0x4E2D},  // GBK
        {949, {0xC7, 0xD1}, 0xD55C},  // Unified Hangul
        {950, {0xA4, 0xA4}, 0x4E2D},  // Big5
        {932, {0x93, 0x20}, 0},       // no trail byte
        {932, {0x93}, 0},             // a lead byte alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << int(c.bytes[0]));
        EXPECT_EQ(rtfcodepages::systemCharacter(c.codePage, c.bytes.data(), int32_t(c.bytes.size())), c.character);
    }
    EXPECT_TRUE(rtfcodepages::isLeadByte(932, 0x93));
    EXPECT_FALSE(rtfcodepages::isLeadByte(932, 0xB1));
    EXPECT_FALSE(rtfcodepages::isLeadByte(1252, 0x93));
    EXPECT_EQ(rtfcodepages::character(932, 0xB1), 0xFF71u);
    EXPECT_EQ(rtfcodepages::character(932, 0x93), 0u);
}
