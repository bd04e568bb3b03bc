// The UTF-8 / UTF-16 codec behind every system call, integer-to-text
// conversion in radix 2..16 and the loose text-to-integer reader.
// No state; safe from any thread.
//
// Escape design: a byte that is not part of a valid UTF-8 sequence travels
// through UTF-16 as the code point U+100000 + byte (the surrogate pair
// 0xDBC0, 0xDC00 + byte) and is written back to UTF-8 as that single byte,
// so any byte string comes back unchanged from UTF-8 -> UTF-16 -> UTF-8.
// Only bytes 0x80..0xFF can be invalid, so the escapes are U+100080..U+1000FF.
// The price, accepted by design: genuine characters U+100080..U+1000FF
// (private use plane 16) coming from the system also turn into single
// bytes, so two wide names can meet, and a valid UTF-8 encoding of one of
// them is itself escaped. U+100000..U+10007F stay ordinary characters, so
// no system text can ever turn into a NUL, "/" or "\" byte.
#pragma once

#include <cstdint>

#include "foundation/WideChar.h"

// Converts NUL-terminated UTF-8 to UTF-16. With a null output only counts.
// At most capacity units are written: a unit that does not fit ends the
// conversion, a surrogate pair needs room for both halves and one more unit.
// A terminator is written when there is room. Returns the units written (or
// needed), without the terminator. A null text converts as the empty text.
int32_t utf8ToUtf16(const char* text, WChar16* output, int32_t capacity);

// Converts NUL-terminated UTF-16 to UTF-8. A well-formed surrogate pair is one
// code point, any other surrogate unit is encoded by itself (three bytes);
// U+100080..U+1000FF gives the single byte it carries. A sequence is written
// only when it and one more byte fit; otherwise the conversion ends. A
// terminator is written when there is room. Returns the bytes written (or
// needed, with a null output), without the terminator.
int32_t utf16ToUtf8(const WChar16* text, char* output, int32_t capacity);

// Integer to text with the digits "0123456789ABCDEF". A radix outside 2..16
// gives the empty text. At most size - 1 characters: a longer number keeps
// only its lowest digits. Negative values carry a "-" in radix 10 only (when
// it fits); in other radixes the digits of the magnitude are written.
// size <= 0: nothing is written. Returns buffer.
char* int64ToText(int64_t value, char* buffer, int radix, int32_t size);
char* int32ToText(int32_t value, char* buffer, int radix, int32_t size);
char* uint64ToText(uint64_t value, char* buffer, int radix, int32_t size);

// Skips blanks and "\t".."\r", then an optional "-" and an optional "+" (a
// "+" after a "-" cancels the minus); every remaining character must be a
// decimal digit, else 0. The digits accumulate with 32-bit wrap-around.
// Null or empty text: 0.
int32_t parseIntLoose(const char* text);
