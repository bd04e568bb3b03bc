/*
 * Converts the bytes to UTF-16 with MultiByteToWideChar and folds the result into one code point.
 */
#include "frontend/markup/RtfCodePages.h"

#include <windows.h>

namespace rtfcodepages {

uint32_t systemCharacter(int32_t codePage, const unsigned char* bytes, int32_t count) noexcept
{
    if (codePage <= 0 || bytes == nullptr || count < 1 || count > 2) return 0;
    wchar_t wide[2] = {0, 0};
    // Without MB_ERR_INVALID_CHARS, invalid bytes could yield a substitute character instead of n
    // == 0.
    const int n =
        MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), count, wide, 2);
    if (n == 1) return wide[0];
    // Two units count only as a surrogate pair: D840 DC0B gives 0x2000B.
    if (n == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF)
        return 0x10000 + ((uint32_t(wide[0]) - 0xD800) << 10) + (uint32_t(wide[1]) - 0xDC00);
    return 0;
}

}  // namespace rtfcodepages
