#include "frontend/markup/RtfCodePages.h"

namespace rtfcodepages {

// No conversion tables of the multi-byte code pages here.
uint32_t systemCharacter(int32_t, const unsigned char* bytes, int32_t count) noexcept
{
    return bytes != nullptr && count == 1 && bytes[0] < 0x80 ? bytes[0] : 0;
}

}  // namespace rtfcodepages
