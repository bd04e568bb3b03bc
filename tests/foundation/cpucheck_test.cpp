#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CpuCheck.h"

TEST(CpuCheck, MessagesForMissingSets)
{
    struct Case {
        uint32_t present;
        int32_t size;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {0x3F, 256, 0, ""},
        {0x7FF, 256, 0, ""},
        {0x1F, 256, -2, "Incompatible CPU detected! Missing instruction sets: SSE4.2"},
        {0x27, 256, -2, "Incompatible CPU detected! Missing instruction sets: SSSE3, SSE4.1"},
        {0x7C0, 256, -2, "Incompatible CPU detected! Missing instruction sets: SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2"},
        {0x27, 70, -2, "Incompatible CPU detected! Missing instruction sets: SSSE3, SSE4.1"},
        // 69 bytes and fewer: the short form, cut to the buffer.
        {0x27, 69, -2, "Incompatible CPU detected! (supported: 00000027, required: 0000003f)"},
        {0x27, 60, -2, "Incompatible CPU detected! (supported: 00000027, required: "},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(size_t(c.size), '\0');
        EXPECT_EQ(checkCpuFeatures(c.present, buffer.data(), c.size), c.result);
        EXPECT_STREQ(buffer.data(), c.message) << std::hex << c.present << " " << std::dec << c.size;
    }
    EXPECT_EQ(checkCpuFeatures(0, nullptr, 100), -2);
}

namespace {

// A processor described by a table of leaves; leaves beyond the maximum
// answer with the data of the highest basic leaf, as real ones do.
struct FakeCpu {
    uint32_t maxBasic = 1;
    uint32_t maxExtended = 0x80000000u;
    uint32_t leaf1[4] = {0, 0, 0, 0};
    uint32_t leaf7[4] = {0, 0, 0, 0};
    uint32_t leafExt[4] = {0, 0, 0, 0};
    std::vector<uint32_t> asked;
};
FakeCpu* fake = nullptr;

void fakeCpuid(uint32_t leaf, uint32_t, uint32_t r[4])
{
    fake->asked.push_back(leaf);
    const uint32_t* src = fake->leaf1;
    uint32_t zero[4] = {0, 0, 0, 0};
    if (leaf == 0) {
        zero[0] = fake->maxBasic;
        src = zero;
    } else if (leaf == 0x80000000u) {
        zero[0] = fake->maxExtended;
        src = zero;
    } else if (leaf == 7 && fake->maxBasic >= 7) {
        src = fake->leaf7;
    } else if (leaf == 0x80000001u && fake->maxExtended >= leaf) {
        src = fake->leafExt;
    }
    memcpy(r, src, 4 * sizeof(uint32_t));
}

}  // namespace

TEST(CpuCheck, FeatureMaskFromCpuid)
{
    FakeCpu cpu;
    fake = &cpu;
    // SSE, SSE2 (EDX 25, 26); SSE3, SSSE3, SSE4.1, SSE4.2, POPCNT, AVX (ECX).
    cpu.leaf1[3] = (1u << 25) | (1u << 26);
    cpu.leaf1[2] = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 23) | (1u << 28);
    // Leaf 1's EBX has the BMI and AVX2 bits set: with maximum leaf 1 they
    // must not be taken for leaf 7's answer.
    cpu.leaf1[1] = (1u << 3) | (1u << 5) | (1u << 8);
    cpu.leaf1[2] |= 1u << 6;  // and SSE4a's bit, in the wrong leaf
    EXPECT_EQ(getCpuFeatureMaskWith(0x7FF, fakeCpuid), 0x17Fu);

    cpu.maxBasic = 7;
    cpu.leaf7[1] = (1u << 5) | (1u << 3);  // AVX2, half of BMI
    cpu.maxExtended = 0x80000001u;
    cpu.leafExt[2] = 1u << 6;
    EXPECT_EQ(getCpuFeatureMaskWith(0x7FF, fakeCpuid), 0x3FFu);
    cpu.leaf7[1] |= 1u << 8;
    EXPECT_EQ(getCpuFeatureMaskWith(0x7FF, fakeCpuid), 0x7FFu);

    // Only the wanted bits, and only the leaves they need.
    cpu.asked.clear();
    EXPECT_EQ(getCpuFeatureMaskWith(CpuRequiredMask, fakeCpuid), 0x3Fu);
    EXPECT_EQ(cpu.asked, (std::vector<uint32_t>{0, 1}));
    cpu.leaf1[2] &= ~(1u << 20);
    EXPECT_EQ(getCpuFeatureMaskWith(CpuRequiredMask, fakeCpuid), 0x1Fu);
    fake = nullptr;
}

TEST(CpuCheck, ThisMachine)
{
#if defined(__x86_64__)
    // Every x86-64 processor that runs these tests has the required sets.
    EXPECT_EQ(getCpuFeatureMask(CpuRequiredMask), CpuRequiredMask);
    char buffer[256] = "untouched";
    EXPECT_EQ(checkCpuCompatibility(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
#endif
    EXPECT_STREQ(cpuFeatureName(0), "SSE");
    EXPECT_STREQ(cpuFeatureName(10), "BMI");
    EXPECT_EQ(cpuFeatureName(11), nullptr);
}
