// The 16-bit unit of UTF-16 text, the same in every configuration (wchar_t is
// 16 bits on Windows but 32 bits on Linux). Windows code casts between
// wchar_t* and WChar16* at its system calls with the helpers of
// WideChar_win.h.
#pragma once

typedef char16_t WChar16;
