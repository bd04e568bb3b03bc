/*
 * Checks the MD5 code against known digests and against itself. The one-shot function is held to
 * fixed values first, for short texts, for lengths around the padding limit and for a long input;
 * the incremental calls are then compared with the one-shot result for the same data. They run in
 * the order init, any number of updates, final, and the final step also clears the state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "payload/Md5.h"

namespace {

std::string hex(const uint8_t digest[16])
{
    char text[33];
    // Each call writes two digits and a terminator, which the next call overwrites. The last one
    // starts at 30 and ends with the zero at text[32], filling the 33 characters exactly.
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string md5Hex(const std::string& data)
{
    uint8_t digest[16];
    computeMd5(data.data(), static_cast<uint32_t>(data.size()), digest);
    return hex(digest);
}

}  // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Hex(c.input), c.digest) << "input '" << c.input << "'";
}

// Padding adds one byte and an 8-byte length. 55 bytes give 55 + 9 = 64, a single block; 56 give
// 65 and need a second one. At 64 the data fills its block and the padding gets its own.
TEST(Md5, PaddingBoundaries)
{
    // Lengths around the 56-byte padding limit and the block size need one
    // or two final blocks.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"}, {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"}, {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Hex(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Md5, MillionA)
{
    // 1,000,000 is 15,625 blocks of 64 bytes, so nothing is left over and the last block is
    // padding alone.
    EXPECT_EQ(md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, IncrementalEqualsOneShotAcrossPieces)
{
    // 12,411 bytes leave 59 after the last full block, more than the 55 that fit with the padding,
    // so the final step needs two blocks.
    std::string data(3 * 4096 + 123, '\0');
    unsigned seed = 99;
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    uint8_t expected[16];
    computeMd5(data.data(), static_cast<uint32_t>(data.size()), expected);

    // 63 and 65 shift the piece boundary against the block boundary at each call, 64 and 4096 keep
    // them together, and 1 and 7 fill a block over many calls.
    for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64), size_t(65), size_t(4096), size_t(5000)}) {
        Md5State state;
        md5Init(&state);
        for (size_t at = 0; at < data.size(); at += piece) {
            size_t n = std::min(piece, data.size() - at);
            md5Update(&state, data.data() + at, static_cast<uint32_t>(n));
        }
        uint8_t digest[16];
        md5Final(digest, &state);
        EXPECT_EQ(hex(digest), hex(expected)) << "pieces of " << piece;
        // The final step wipes the state.
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&state);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof(state), [](uint8_t b) { return b == 0; }));
    }
}
