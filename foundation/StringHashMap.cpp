#include "foundation/StringHashMap.h"

// lookup3.c, by Bob Jenkins, May 2006, public domain: hashlittle. The
// published function reads aligned keys by whole words (which may touch
// bytes past the end of the key); this one reads the bytes one by one and
// assembles the same little-endian words, so the results are identical on
// every platform.

namespace {

inline uint32_t rot(uint32_t x, int k)
{
    return (x << k) | (x >> (32 - k));
}

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c;
    a ^= rot(c, 4);
    c += b;
    b -= a;
    b ^= rot(a, 6);
    a += c;
    c -= b;
    c ^= rot(b, 8);
    b += a;
    a -= c;
    a ^= rot(c, 16);
    c += b;
    b -= a;
    b ^= rot(a, 19);
    a += c;
    c -= b;
    c ^= rot(b, 4);
    b += a;
}

inline void finalMix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b;
    c -= rot(b, 14);
    a ^= c;
    a -= rot(c, 11);
    b ^= a;
    b -= rot(a, 25);
    c ^= b;
    c -= rot(b, 16);
    a ^= c;
    a -= rot(c, 4);
    b ^= a;
    b -= rot(a, 14);
    c ^= b;
    c -= rot(b, 24);
}

inline uint32_t word(const unsigned char* k)
{
    return uint32_t(k[0]) | (uint32_t(k[1]) << 8) | (uint32_t(k[2]) << 16) | (uint32_t(k[3]) << 24);
}

}  // namespace

uint32_t hashLittle(const void* key, size_t length, uint32_t initialValue) noexcept
{
    uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + uint32_t(length) + initialValue;
    const unsigned char* k = static_cast<const unsigned char*>(key);

    while (length > 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
        length -= 12;
        k += 12;
    }

    // The last block: 0..12 bytes; the bytes past the end count as zero.
    switch (length) {
    case 12:
        c += uint32_t(k[11]) << 24; /* fall through */
    case 11:
        c += uint32_t(k[10]) << 16; /* fall through */
    case 10:
        c += uint32_t(k[9]) << 8; /* fall through */
    case 9:
        c += k[8]; /* fall through */
    case 8:
        b += uint32_t(k[7]) << 24; /* fall through */
    case 7:
        b += uint32_t(k[6]) << 16; /* fall through */
    case 6:
        b += uint32_t(k[5]) << 8; /* fall through */
    case 5:
        b += k[4]; /* fall through */
    case 4:
        a += uint32_t(k[3]) << 24; /* fall through */
    case 3:
        a += uint32_t(k[2]) << 16; /* fall through */
    case 2:
        a += uint32_t(k[1]) << 8; /* fall through */
    case 1:
        a += k[0];
        break;
    case 0:
        return c;  // nothing left: no final mix
    }
    finalMix(a, b, c);
    return c;
}

uint32_t lookup3Hash(const char* text, size_t length) noexcept
{
    return hashLittle(text, text ? length : 0, 0);
}

HashMapShape hashMapShape(uint32_t expectedCount, float maxLoad, float shrinkFactor) noexcept
{
    // A load of 0 or less would never reach the expected count.
    float load = (maxLoad > 0.0f) ? maxLoad : 0.85f;
    uint64_t capacity = 8;
    while (double(capacity) * double(load) < double(expectedCount) && capacity < (uint64_t(1) << 31)) capacity <<= 1;
    HashMapShape shape;
    shape.capacity = uint32_t(capacity);
    shape.maxLoad = load < 0.85f ? load : 0.85f;
    float shrinkCap = 0.4f * load;
    shape.shrinkFactor = shrinkCap < shrinkFactor ? shrinkCap : shrinkFactor;
    return shape;
}

namespace {

struct SetInsertOp {
    const char* key;
    bool match(const StringHashSet::Bucket& b) const noexcept { return std::strcmp(b.key, key) == 0; }
    bool prepare() noexcept { return true; }
    void abandon() noexcept {}
    void fill(StringHashSet::Bucket& b, uint32_t) noexcept
    {
        b.key = key;
        b.free = 0;
    }
};

}  // namespace

uint32_t StringHashSet::insert(const char* key, bool check) noexcept
{
    if (!key) return table.capacity;
    SetInsertOp op{key};
    return table.insert(lookup3Hash(key, std::strlen(key)), check, op);
}

uint32_t StringHashSet::find(const char* key) const noexcept
{
    if (!key) return table.capacity;
    return table.find(lookup3Hash(key, std::strlen(key)),
                      [key](const Bucket& b) { return std::strcmp(b.key, key) == 0; });
}

bool StringHashSet::clear() noexcept
{
    uint32_t expected = table.expectedCount;
    float load = table.maxLoad;
    float shrink = table.shrinkFactor;
    table.release();
    return table.construct(expected, load, shrink);
}
