/*
 * Checks that the payload offset is read from the marker built into the running program. The tests
 * share that live global marker: one compares it with a freshly composed copy, one overwrites its
 * first four bytes through a scoped patch, and one searches the executable's own file. A patch
 * left in place would make the unpatched checks fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "payload/PayloadLocation.h"
#include "tests/payload/ArchiveBuilder.h"

namespace {

std::string ownExecutable()
{
#ifdef __linux__
    return "/proc/self/exe";
#else
    return testing::internal::GetArgvs()[0];
#endif
}

size_t countOccurrences(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    // The search resumes one byte after a hit, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

// Restores the marker's first four bytes when a test has patched them.
struct MarkerPatch {
    explicit MarkerPatch(uint32_t offset)
    {
        memcpy(saved, PayloadOffsetMarker, 4);
        memcpy(PayloadOffsetMarker, &offset, 4);
    }
    ~MarkerPatch() { memcpy(PayloadOffsetMarker, saved, 4); }
    char saved[4];
};

}  // namespace

TEST(PayloadLocation, UnpatchedMarkerMeansNoPayload)
{
    char expected[PayloadOffsetMarkerSize];
    composePayloadOffsetMarker(expected);
    EXPECT_EQ(strlen(expected), size_t(PayloadOffsetMarkerSize - 1));
    EXPECT_EQ(memcmp(PayloadOffsetMarker, expected, PayloadOffsetMarkerSize), 0);
    EXPECT_FALSE(hasAttachedPayload());
    EXPECT_EQ(payloadOffsetFromMarker(), -1);
}

TEST(PayloadLocation, PatchedMarkerGivesTheOffset)
{
    // Zero is a real offset and must stay distinct from -1, which means no payload.
    for (uint32_t offset : {0u, 1u, 0x12345u, 0x7fffffffu}) {
        MarkerPatch patch(offset);
        EXPECT_TRUE(hasAttachedPayload()) << offset;
        EXPECT_EQ(payloadOffsetFromMarker(), int64_t(offset));
    }
    EXPECT_FALSE(hasAttachedPayload());
}

TEST(PayloadLocation, MarkerTextOccursOnceInTheImage)
{
    // The packer patches the only occurrence of the 20 bytes; any literal
    // holding the same text would make it refuse the image.
    std::string image = ArchiveBuilder::readFile(ownExecutable());
    ASSERT_GT(image.size(), 1000u);
    char marker[PayloadOffsetMarkerSize];
    composePayloadOffsetMarker(marker);
    // The explicit length keeps the marker's closing zero byte in the search text.
    EXPECT_EQ(countOccurrences(image, std::string(marker, PayloadOffsetMarkerSize)), 1u);
}
