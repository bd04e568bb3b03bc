// Test helper: where the packer put the payload of a packed program image.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "payload/PayloadFormat.h"
#include "payload/PayloadLocation.h"

namespace testpack {

// The payload offset that the packer wrote over the first four bytes of the
// program image's offset marker: of the places where the marker's
// unpatched tail occurs (its pieces are also kept as text constants), the
// one whose offset leads to a payload header; -1 when none does.
inline int64_t payloadOffset(const std::string& packed)
{
    char marker[PayloadOffsetMarkerSize];
    composePayloadOffsetMarker(marker);
    const std::string tail(marker + 4, PayloadOffsetMarkerSize - 4);
    for (size_t at = packed.find(tail); at != std::string::npos; at = packed.find(tail, at + 1)) {
        uint32_t offset = 0;
        uint32_t word = 0;
        if (at < 4) continue;
        std::memcpy(&offset, packed.data() + at - 4, 4);
        if (size_t(offset) + sizeof word > packed.size()) continue;
        std::memcpy(&word, packed.data() + offset, sizeof word);
        if (word == PayloadControlWord1) return offset;
    }
    return -1;
}

}  // namespace testpack
