/*
 * Builds and compares 256-bit sets of byte values, held as eight 32-bit words. The builders fill a
 * set one byte at a time, while union, comparison and the text test work on whole words.
 * testCharSet first turns the text into a set, so the order and repetition of its characters have
 * no effect on the answer.
 */
#include "foundation/CharSet.h"

CharSet CharSet::fromRange(int a, int b) noexcept
{
    int low = static_cast<int8_t>(static_cast<uint8_t>(a));
    int high = static_cast<int8_t>(static_cast<uint8_t>(b));
    if (low > high) {
        int t = low;
        low = high;
        high = t;
    }
    CharSet set;
    // Stepping through signed values lets a range run on from 255 to 0: fromRange(100, 200) reads
    // 200 as -56, swaps the ends and adds the bytes 200..255 and 0..100.
    for (int v = low; v <= high; ++v) set.add(static_cast<unsigned char>(v));
    return set;
}

CharSet CharSet::fromChars(const char* characters) noexcept
{
    CharSet set;
    if (characters)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(characters); *p; ++p) set.add(*p);
    return set;
}

bool CharSet::isEmpty() const noexcept
{
    for (uint32_t w : words)
        if (w) return false;
    return true;
}

CharSet& CharSet::operator|=(const CharSet& other) noexcept
{
    for (int i = 0; i < 8; ++i) words[i] |= other.words[i];
    return *this;
}

bool operator==(const CharSet& a, const CharSet& b) noexcept
{
    for (int i = 0; i < 8; ++i)
        if (a.words[i] != b.words[i]) return false;
    return true;
}

bool testCharSet(const char* text, const CharSet& set, int mode) noexcept
{
    if (mode < 0 || mode > 3) return false;
    CharSet present = CharSet::fromChars(text);
    // A text never holds the byte 0, so it never takes part in the test.
    CharSet wanted = set;
    wanted.remove(0);
    for (int i = 0; i < 8; ++i) {
        uint32_t p = present.words[i];
        uint32_t w = wanted.words[i];
        switch (mode) {
        case 0:
            if (p & w) return true;
            break;
        case 1:
            if (w & ~p) return false;
            break;
        case 2:
            if (p & w) return false;
            break;
        case 3:
            if (p & ~w) return false;
            break;
        }
    }
    // No word settled it: mode 0 found no common character, while modes 1 to 3 met no
    // counterexample, so an empty set passes mode 1.
    return mode != 0;
}

CharSet printableChars() noexcept
{
    static const CharSet set = CharSet::fromRange(32, 126) | CharSet::fromRange(128, 255);
    return set;
}

CharSet whitespaceChars() noexcept
{
    static const CharSet set = CharSet::fromChars(" \t\n\r\v\f");
    return set;
}
