// Casts between the system's wchar_t text and WChar16 at Windows calls.
#pragma once

#include "foundation/WideChar.h"

static_assert(sizeof(wchar_t) == sizeof(WChar16), "wchar_t must be 16 bits on Windows");

inline wchar_t* asWinWide(WChar16* p)
{
    return reinterpret_cast<wchar_t*>(p);
}
inline const wchar_t* asWinWide(const WChar16* p)
{
    return reinterpret_cast<const wchar_t*>(p);
}
inline WChar16* asWChar16(wchar_t* p)
{
    return reinterpret_cast<WChar16*>(p);
}
inline const WChar16* asWChar16(const wchar_t* p)
{
    return reinterpret_cast<const WChar16*>(p);
}
