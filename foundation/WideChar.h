// The 16-bit unit of UTF-16 text, the same in every configuration (wchar_t is
// 16 bits on Windows but 32 bits on Linux). Windows code casts between
// wchar_t* and WChar16* at its system calls with the helpers below.
#pragma once

typedef char16_t WChar16;

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(WChar16), "wchar_t must be 16 bits on Windows");

inline wchar_t* asWinWide(WChar16* p) { return reinterpret_cast<wchar_t*>(p); }
inline const wchar_t* asWinWide(const WChar16* p) { return reinterpret_cast<const wchar_t*>(p); }
inline WChar16* asWChar16(wchar_t* p) { return reinterpret_cast<WChar16*>(p); }
inline const WChar16* asWChar16(const wchar_t* p) { return reinterpret_cast<const WChar16*>(p); }
#endif
