// Fixed text fields of the engine's records: every copy into one is bounded
// by the field and always terminated.
#pragma once

#include <cstdint>
#include <cstring>

// Copies at most size - 1 bytes of text (null: the empty text) into field
// and terminates it. Returns true when the whole text fitted. size <= 0:
// nothing is written, false.
inline bool copyToField(char* field, int32_t size, const char* text) noexcept
{
    if (field == nullptr || size <= 0) return false;
    if (text == nullptr) {
        field[0] = 0;
        return true;
    }
    size_t limit = static_cast<size_t>(size) - 1;
    size_t length = strnlen(text, limit + 1);
    bool fits = length <= limit;
    if (!fits) length = limit;
    memcpy(field, text, length);
    field[length] = 0;
    return fits;
}

template <size_t N>
inline bool copyToField(char (&field)[N], const char* text) noexcept
{
    return copyToField(field, static_cast<int32_t>(N), text);
}

// Appends text to the terminated contents of field, bounded as above.
inline bool appendToField(char* field, int32_t size, const char* text) noexcept
{
    if (field == nullptr || size <= 0) return false;
    size_t used = strnlen(field, static_cast<size_t>(size) - 1);
    return copyToField(field + used, size - static_cast<int32_t>(used), text);
}
