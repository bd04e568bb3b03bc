// The start-up test of the processor's instruction sets.
//
// Feature bits (bit = 1 << index), with the CPUID answer that proves each:
//    0 SSE     leaf 1 EDX 25        6 POPCNT  leaf 1 ECX 23
//    1 SSE2    leaf 1 EDX 26        7 SSE4a   leaf 0x80000001 ECX 6
//    2 SSE3    leaf 1 ECX 0         8 AVX     leaf 1 ECX 28
//    3 SSSE3   leaf 1 ECX 9         9 AVX2    leaf 7/0 EBX 5
//    4 SSE4.1  leaf 1 ECX 19       10 BMI     leaf 7/0 EBX 3 and 8
//    5 SSE4.2  leaf 1 ECX 20
// The program needs SSE up to SSE4.2 (CpuRequiredMask).
#pragma once

#include <cstdint>

constexpr int32_t CpuFeatureCount = 11;
constexpr uint32_t CpuRequiredMask = 0x3F;

// "SSE", "SSE2", ... in the order of the table; null outside 0..10.
const char* cpuFeatureName(int32_t index);

// Executes CPUID for a leaf and sub-leaf: registers receive EAX, EBX, ECX,
// EDX. The real one answers zeros on processors without the instruction.
typedef void (*CpuidFunction)(uint32_t leaf, uint32_t subleaf, uint32_t registers[4]);
void executeCpuid(uint32_t leaf, uint32_t subleaf, uint32_t registers[4]);

// The bits of the table present on this processor, tested only for the
// wanted bits. A leaf is asked only when its range reports it (leaf 0 for
// leaves 1 and 7, leaf 0x80000000 for 0x80000001); leaf 0x80000001 only for
// bit 7 and leaf 7 only for bits 9 and 10.
uint32_t getCpuFeatureMask(uint32_t wanted);
// The same over another CPUID (for tests).
uint32_t getCpuFeatureMaskWith(uint32_t wanted, CpuidFunction cpuid);

// 0 when the required sets are all present; otherwise -2, and a buffer
// receives the message: with size above 69, "Incompatible CPU detected!
// Missing instruction sets: %s" with the missing required sets in table
// order joined by ", "; with size 69 or less, "Incompatible CPU detected!
// (supported: %08x, required: %08x)". A null buffer: the result only.
int checkCpuCompatibility(char* buffer, int32_t size);
// The same for a given mask of present sets.
int checkCpuFeatures(uint32_t present, char* buffer, int32_t size);
