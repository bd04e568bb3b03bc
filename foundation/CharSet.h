// CharSet: a set of byte values as 256 bits, and the two sets the text
// functions share (printable characters and white space).
#pragma once

#include <cstdint>

// Bit c (word c / 32, bit c % 32) is set when the byte value c belongs to the
// set. Texts end at the byte 0, so its bit is never tested against a text.
struct CharSet {
    uint32_t words[8];

    // The empty set.
    constexpr CharSet() noexcept : words{0, 0, 0, 0, 0, 0, 0, 0} {}

    // The byte values from the smaller to the larger of a and b, both taken
    // as signed 8-bit values: fromRange(0x80, 0xFF) is 128..255, and
    // fromRange(-128, 127) is the full set.
    static CharSet fromRange(int a, int b) noexcept;

    // The set of the characters of a text (its terminator excluded); null or
    // empty text: the empty set.
    static CharSet fromChars(const char* characters) noexcept;

    bool contains(unsigned char c) const noexcept { return (words[c >> 5] >> (c & 31)) & 1u; }
    void add(unsigned char c) noexcept { words[c >> 5] |= 1u << (c & 31); }
    void remove(unsigned char c) noexcept { words[c >> 5] &= ~(1u << (c & 31)); }

    bool isEmpty() const noexcept;

    CharSet& operator|=(const CharSet& other) noexcept;
    friend CharSet operator|(CharSet a, const CharSet& b) noexcept { return a |= b; }
    friend bool operator==(const CharSet& a, const CharSet& b) noexcept;
    friend bool operator!=(const CharSet& a, const CharSet& b) noexcept { return !(a == b); }
};

// Tests the characters of a text, taken as a set, against the set:
//   0  the text contains at least one character of the set
//   1  every character of the set occurs in the text
//   2  the text contains no character of the set
//   3  the text contains only characters of the set
// Any other mode gives false. A null text is the empty text.
bool testCharSet(const char* text, const CharSet& set, int mode) noexcept;

// The bytes 32..126 and 128..255. Built once on first use (thread-safe).
CharSet printableChars() noexcept;
// Space, TAB, LF, CR, VT and FF. Built once on first use (thread-safe).
CharSet whitespaceChars() noexcept;
