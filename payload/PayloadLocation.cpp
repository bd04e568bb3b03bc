#include "payload/PayloadLocation.h"

#include <cstring>

// The one occurrence of the marker text in the program image. Writable data
// (not const), so that it lands in the image's data section and the packer
// can patch it; "used" keeps it even though nothing refers to it by value.
extern "C" {
__attribute__((used)) char PayloadOffsetMarker[PayloadOffsetMarkerSize] = "_BINARYIMAGEOFFSET_";
}

namespace {

uint32_t readMarkerWord()
{
    const volatile unsigned char* p = reinterpret_cast<const volatile unsigned char*>(PayloadOffsetMarker);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool hasAttachedPayload()
{
    return readMarkerWord() != PayloadOffsetUnpatchedValue;
}

int64_t payloadOffsetFromMarker()
{
    uint32_t word = readMarkerWord();
    if (word == PayloadOffsetUnpatchedValue) return -1;
    return static_cast<int64_t>(word);
}

void composePayloadOffsetMarker(char out[PayloadOffsetMarkerSize])
{
    // The two pieces fill the field exactly (see PayloadFormat.h).
    composeSplitText(PayloadOffsetMarkerHead, PayloadOffsetMarkerTail, out);
}
