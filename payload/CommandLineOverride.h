// CommandLineOverride: conditional argument overrides that the build step
// stores in the program image.
//
// The image holds CommandLineOverrideBlock, a 4096-byte writable data block
// that starts, as linked, with its start text followed by zeros; its end
// text stands right behind the 4096 bytes, so that the packer can find the
// block and check its extent. The packer may fill the block with one
// override record, from its first byte (little-endian, no padding):
//
//   "ICO1"                      4 bytes
//   u32 override count          1..32
//   override count times:
//     u32 condition count       0..32
//     u32 implication count     1..32
//     condition count entries   } entry: a non-empty text and a NUL,
//     implication count entries }  "name" or "name=value"
//   (the rest of the 4096 bytes: zero)
//
// An entry is split at its first "=" (the value may be empty or hold
// further "="); an entry without "=" has no value at all. Names are option
// names without the leading "-". The record must end within the block.
//
// An override applies when it has no conditions or when one of its
// conditions holds on the real command line: the condition's name occurs
// there (without regard to case; the last occurrence counts) and, when the
// condition has a non-empty value, that occurrence has the same value
// (without regard to case). The implications of every override that applies
// are applied after the real arguments (CommandLineArguments), so an implied
// option wins over the same option given on the command line.
//
// An implied "debug" has no effect: the debug level is settled from the real
// command line before the overrides are read.
//
// The two texts of the block must exist in the program image exactly once,
// in the block itself. Nothing else may hold them as one literal: tools and
// tests compose them at run time from the pieces below.
#pragma once

#include <cstdint>

#include "foundation/CommandLineParamList.h"
#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "payload/PayloadFormat.h"

constexpr int32_t CommandLineOverrideBlockSize = 4096;
constexpr int32_t CommandLineOverrideMagicSize = 4;
constexpr char CommandLineOverrideMagic[CommandLineOverrideMagicSize + 1] = "ICO1";
constexpr uint32_t CommandLineOverrideMaxCount = 32;         // overrides per block
constexpr uint32_t CommandLineOverrideMaxConditions = 32;    // per override
constexpr uint32_t CommandLineOverrideMaxImplications = 32;  // per override

// The start text (at byte 0 of the unfilled block) and the end text (right
// behind the block), each as two pieces.
constexpr char CommandLineOverrideStartHead[] = "_INSTALL_STATIC";
constexpr char CommandLineOverrideStartTail[] = "_CMD_OVERRIDE_";
constexpr char CommandLineOverrideEndHead[] = "_INSTALL_CMD";
constexpr char CommandLineOverrideEndTail[] = "_OVERRIDE_BUFFER_END_";
constexpr int32_t CommandLineOverrideStartLength =
    int32_t(sizeof(CommandLineOverrideStartHead) + sizeof(CommandLineOverrideStartTail) - 2);
constexpr int32_t CommandLineOverrideEndLength =
    int32_t(sizeof(CommandLineOverrideEndHead) + sizeof(CommandLineOverrideEndTail) - 2);
static_assert(CommandLineOverrideStartLength == 29, "start text");
static_assert(CommandLineOverrideEndLength == 33, "end text");

// The block and the end text behind it, in one object so that nothing can
// come between them.
struct CommandLineOverrideBlockImage {
    char data[CommandLineOverrideBlockSize];
    char endText[CommandLineOverrideEndLength + 1];
};
static_assert(sizeof(CommandLineOverrideBlockImage) == CommandLineOverrideBlockSize + CommandLineOverrideEndLength + 1,
              "the end text follows the block directly");

// The one block of the image (writable data, external linkage, kept by the
// linker). Read it only through CommandLineOverride, which reads it
// volatile so that the compiler never folds its initial contents.
extern "C" CommandLineOverrideBlockImage CommandLineOverrideBlock;

// Writes the start text and a NUL (CommandLineOverrideStartLength + 1
// bytes) into out, composed from its pieces (composeSplitText), so that the
// whole text never becomes a constant of the calling program.
inline void composeCommandLineOverrideStartText(char* out) noexcept
{
    composeSplitText(CommandLineOverrideStartHead, CommandLineOverrideStartTail, out);
}

// The same for the end text (CommandLineOverrideEndLength + 1 bytes).
inline void composeCommandLineOverrideEndText(char* out) noexcept
{
    composeSplitText(CommandLineOverrideEndHead, CommandLineOverrideEndTail, out);
}

// One override: its conditions and the arguments it implies.
struct CommandLineOverrideRule {
    CommandLineOverrideRule() noexcept : conditions(100), implications(100) {}

    CommandLineParamArray conditions;
    CommandLineParamArray implications;
};

typedef GrowableArray<CommandLineOverrideRule> CommandLineOverrideRuleArray;

// The codes of readOverrides and readParamList.
enum CommandLineOverrideCode : int32_t {
    OverrideInvalid = -1,      // no block, no memory, or an entry that is empty or runs past the block
    OverrideBadMagic = -2,     // the record does not start with "ICO1"
    OverrideBadCount = -3,     // an override count outside 1..32
    OverrideBadListCount = -4  // a condition or implication count out of range
};

class CommandLineOverride {
public:
    CommandLineOverride() noexcept : overrides(100) {}

    // True when the image's block starts with "ICO1", i.e. the build step
    // has filled it.
    static bool hasOverrides() noexcept;

    // Reads an override record from a copy of the length bytes at block
    // into the override list (which is emptied first). The program passes
    // CommandLineOverrideBlock.data and CommandLineOverrideBlockSize.
    // Errors (method "CommandLineOverride::readOverrides" unless passed on):
    //   -1 "Empty override buffer!" (null block, length <= 0)
    //   the stream's error for a record that ends before its header does
    //   -2 "Binary header mismatch (expected: %s, read: %s)"
    //   -3 "Invalid number of overrides read: %d" (outside 1..32)
    //   -4 "Invalid number of conditions or implications read: conds: %d,
    //      imp: %d" (conditions above 32, implications outside 1..32)
    //   readParamList's errors, unchanged.
    // A failure leaves the list partly filled; the caller discards it.
    ErrorChain* readOverrides(ErrorChain* error, const void* block, int64_t length);

    // Reads count entries that follow each other in text (available bytes)
    // and appends them to list; *consumed receives the bytes they took
    // (each entry's length + 1). Errors (method "readParamList"):
    //   -1 "Empty param info read" (an entry of zero length)
    //   -1 "Param info is not terminated within the buffer" (an entry
    //      whose NUL, or which itself, lies beyond the available bytes)
    //   -1 "Out of memory reading param info"
    static ErrorChain* readParamList(ErrorChain* error, CommandLineParamArray* list, const char* text,
                                     int64_t available, uint32_t count, int64_t* consumed);

    // Appends copies of the implications of every override that applies to
    // the command line (see above) to implied, in block order. False when
    // memory runs out (the list then holds what was appended so far).
    bool applyOverrides(CommandLineParamArray* implied, const CommandLineParamList& commandLine) const;

    // True when the condition holds on the command line.
    static bool conditionHolds(const CommandLineParam& condition, const CommandLineParamList& commandLine);

    CommandLineOverrideRuleArray overrides;
};
