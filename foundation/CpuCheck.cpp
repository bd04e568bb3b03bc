/*
 * Finds out which instruction sets the processor offers and reports those the program needs but
 * lacks. A table ties each feature to a CPUID leaf, a register and bits; getCpuFeatureMaskWith
 * reads the leaves and turns the matches into a mask, and checkCpuFeatures compares a mask with
 * the required one and writes the message. checkCpuCompatibility joins the two using the real
 * instruction. Since the CPUID function and the mask are parameters, each half can run on given
 * answers.
 */
#include "foundation/CpuCheck.h"

#include <cstring>

#include "foundation/PathText.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

struct CpuFeature {
    const char* name;
    uint32_t leaf;
    // Index into the four registers as executeCpuid stores them, with EAX at 0.
    int reg;  // 1 EBX, 2 ECX, 3 EDX
    uint32_t bits;
};

// A row's position is its bit number in the masks, so reordering rows changes the meaning of
// CpuRequiredMask.
const CpuFeature Features[CpuFeatureCount] = {
    {"SSE", 1, 3, 1u << 25},
    {"SSE2", 1, 3, 1u << 26},
    {"SSE3", 1, 2, 1u << 0},
    {"SSSE3", 1, 2, 1u << 9},
    {"SSE4.1", 1, 2, 1u << 19},
    {"SSE4.2", 1, 2, 1u << 20},
    {"POPCNT", 1, 2, 1u << 23},
    {"SSE4a", 0x80000001u, 2, 1u << 6},
    {"AVX", 1, 2, 1u << 28},
    {"AVX2", 7, 1, 1u << 5},
    {"BMI", 7, 1, (1u << 3) | (1u << 8)},
};

}  // namespace

const char* cpuFeatureName(int32_t index)
{
    return index >= 0 && index < CpuFeatureCount ? Features[index].name : nullptr;
}

void executeCpuid(uint32_t leaf, uint32_t subleaf, uint32_t registers[4])
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The sub-leaf must be set explicitly because leaf 7 selects its answer by it.
    __cpuid_count(leaf, subleaf, a, b, c, d);
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
#else
    (void)leaf;
    (void)subleaf;
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#endif
}

uint32_t getCpuFeatureMaskWith(uint32_t wanted, CpuidFunction cpuid)
{
    if (!cpuid) return 0;
    uint32_t r[4] = {0, 0, 0, 0};
    cpuid(0, 0, r);
    const uint32_t maxBasic = r[0];

    // A leaf that is not asked keeps its zeros, so its features come out as absent.
    uint32_t leaf1[4] = {0, 0, 0, 0};
    uint32_t leaf7[4] = {0, 0, 0, 0};
    uint32_t leafExt[4] = {0, 0, 0, 0};
    if (maxBasic >= 1) cpuid(1, 0, leaf1);
    // A leaf above the maximum answers with the data of another leaf, so
    // each range is asked only as far as it reaches.
    if ((wanted & ((1u << 9) | (1u << 10))) && maxBasic >= 7) cpuid(7, 0, leaf7);
    if (wanted & (1u << 7)) {
        cpuid(0x80000000u, 0, r);
        // An answer of 0x80000000 or less means that the extended range does not reach leaf
        // 0x80000001.
        if (r[0] > 0x80000000u) cpuid(0x80000001u, 0, leafExt);
    }

    uint32_t mask = 0;
    for (int32_t i = 0; i < CpuFeatureCount; ++i) {
        const uint32_t bit = 1u << i;
        if (!(wanted & bit)) continue;
        const CpuFeature& f = Features[i];
        const uint32_t* regs = f.leaf == 1 ? leaf1 : f.leaf == 7 ? leaf7 : leafExt;
        // All the bits of a row must be set: BMI needs 0x108, so a processor showing only 0x008
        // does not get the bit.
        if ((regs[f.reg] & f.bits) == f.bits) mask |= bit;
    }
    return mask;
}

uint32_t getCpuFeatureMask(uint32_t wanted)
{
    return getCpuFeatureMaskWith(wanted, executeCpuid);
}

int checkCpuFeatures(uint32_t present, char* buffer, int32_t size)
{
    if ((present & CpuRequiredMask) == CpuRequiredMask) return 0;
    if (buffer && size > 0) {
        // The short message is 68 characters long, 69 bytes with its terminator; only a larger
        // buffer gets the list of names.
        if (size > 69) {
            // The names of the missing required sets, in table order (at
            // most 255 characters).
            char list[256];
            int32_t length = 0;
            list[0] = '\0';
            for (int32_t i = 0; i < CpuFeatureCount; ++i) {
                const uint32_t bit = 1u << i;
                if (!(CpuRequiredMask & bit) || (present & bit)) continue;
                const int n = formatBounded(list + length, int32_t(sizeof list) - length, "%s%s",
                                            length > 0 ? ", " : "", Features[i].name);
                length = int32_t(strlen(list));
                if (n < 0) break;
            }
            formatBounded(buffer, size, "Incompatible CPU detected! Missing instruction sets: %s", list);
        } else {
            formatBounded(buffer, size, "Incompatible CPU detected! (supported: %08x, required: %08x)", present,
                          CpuRequiredMask);
        }
    }
    return -2;
}

int checkCpuCompatibility(char* buffer, int32_t size)
{
    // Asking only for the required bits keeps the probe to leaves 0 and 1.
    return checkCpuFeatures(getCpuFeatureMask(CpuRequiredMask), buffer, size);
}
