/*
 * Computes MD5 digests over data that may arrive in pieces of any size. Each full 64-byte block is
 * folded into the four chaining words by md5Transform, while a remainder waits in the state's
 * buffer for the next md5Update. A state must pass through md5Init first; md5Final then feeds
 * padding and the bit count through md5Update like ordinary data and wipes the state, so reuse
 * needs md5Init again. Words are loaded and stored byte by byte in little-endian order, which
 * makes the result independent of host byte order and input alignment.
 */
#include "payload/Md5.h"

#include <cstring>

namespace {

// n must be 1 to 31, since n = 0 would shift a 32-bit value by 32, which is undefined. The steps
// below use 4 to 23.
inline uint32_t rotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The bytes 01 02 03 04 give 0x04030201. Each byte is widened to unsigned before its shift,
// because a promoted int shifted by 24 could reach the sign bit.
inline uint32_t loadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}

inline void storeLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The round functions F, H and I (G is in MD5_STEP_G); F in the form with
// one operation less.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Only the first word argument changes; the other three are read. Callers therefore rotate the
// argument names from step to step instead of moving values between variables. Sums wrap modulo
// 2^32, as MD5 requires.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    do {                                                                                                               \
        (a) += (x) + (t);                                                                                              \
        (a) += f((b), (c), (d));                                                                                       \
        (a) = rotateLeft((a), (s)) + (b);                                                                              \
    } while (0)

// The second round's step with G as two disjoint halves added one by one:
// the half without b is added while b is still being computed.
#define MD5_STEP_G(a, b, c, d, x, t, s)                                                                                \
    do {                                                                                                               \
        (a) += (x) + (t) + ((c) & ~(d));                                                                               \
        (a) += (b) & (d);                                                                                              \
        (a) = rotateLeft((a), (s)) + (b);                                                                              \
    } while (0)

// Wipes memory in a way the optimiser keeps.
void secureZero(void* p, size_t n)
{
    // Volatile writes must be carried out even when the memory is never read again, as with the
    // local state in computeMd5.
    volatile uint8_t* q = static_cast<volatile uint8_t*>(p);
    while (n--) *q++ = 0;
}

}  // namespace

void md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLe32(block + 4 * i);

    // The rounds work on copies because the incoming chaining words are needed again for the final
    // addition.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round one takes the message words in order, 0 to 15.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

    // Round two starts at word 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on.
    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562u, 5);
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8au, 20);

    // Round three starts at word 5 and advances by 3 modulo 16.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

    // Round four starts at word 0 and advances by 7 modulo 16.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

    // After 64 steps the rotated names are back in their starting places, so a belongs to state[0]
    // again. Adding the old words chains this block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5Init(Md5State* context)
{
    context->state[0] = 0x67452301u;
    context->state[1] = 0xefcdab89u;
    context->state[2] = 0x98badcfeu;
    context->state[3] = 0x10325476u;
    // The buffer's fill level is derived from this count, so zero also marks the buffer as empty
    // and its bytes need no clearing.
    context->count[0] = 0;
    context->count[1] = 0;
}

void md5Update(Md5State* context, const void* data, uint32_t length)
{
    if (length == 0) return;
    const uint8_t* input = static_cast<const uint8_t*>(data);

    // Bytes already waiting in the block buffer.
    uint32_t index = (context->count[0] >> 3) & 0x3f;

    // Add the bit count (64-bit, split in two words).
    uint32_t bitsLow = length << 3;
    context->count[0] += bitsLow;
    // A sum smaller than what was added has wrapped: 0xfffffff8 plus 16 bits gives 8, so one is
    // carried.
    if (context->count[0] < bitsLow) ++context->count[1];
    // These are the three bits lost by the shift left: 0x20000000 bytes leave bitsLow at 0 and add
    // 1 here.
    context->count[1] += length >> 29;

    uint32_t room = 64 - index;
    uint32_t i = 0;
    // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64 are hashed
    // straight from the input and 32 are kept.
    if (length >= room) {
        memcpy(context->buffer + index, input, room);
        md5Transform(context->state, context->buffer);
        // length - i, not i + 63: near 4 GiB the sum wraps and a block
        // beyond the data would be hashed.
        for (i = room; length - i >= 64; i += 64) md5Transform(context->state, input + i);
        index = 0;
    }
    // Fewer than 64 - index bytes are left here, so the buffer never stays full between calls.
    memcpy(context->buffer + index, input + i, length - i);
}

void md5Final(uint8_t digest[16], Md5State* context)
{
    uint8_t bits[8];
    // The count is saved before padding, because md5Update would add the padding's bits to it.
    storeLe32(bits, context->count[0]);
    storeLe32(bits + 4, context->count[1]);

    // Pad to 56 bytes mod 64: a 0x80 byte, then zeros.
    static const uint8_t padding[64] = {0x80};
    uint32_t index = (context->count[0] >> 3) & 0x3f;
    // Padding is 1 to 64 bytes, never none: index 55 needs 1, while index 56 has no space left for
    // the count and needs 64, running into another block.
    uint32_t padLength = (index < 56) ? (56 - index) : (120 - index);
    md5Update(context, padding, padLength);
    // These 8 bytes complete the last block, so the chaining words are final afterwards.
    md5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i) storeLe32(digest + 4 * i, context->state[i]);
    secureZero(context, sizeof(*context));
}

// Zero length is valid and gives the digest of the padding alone. Data too long for a 32-bit
// length needs several md5Update calls.
void computeMd5(const void* data, uint32_t length, uint8_t digest[16])
{
    Md5State context;
    md5Init(&context);
    md5Update(&context, data, length);
    md5Final(digest, &context);
}
