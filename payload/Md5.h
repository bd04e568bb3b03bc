// MD5 (RFC 1321): the digest of the installer's integrity trailer and of
// every payload entry's content.
//
// One-call form: computeMd5. Incremental form: md5Init, any number of
// md5Update calls, md5Final. No state outside the caller's Md5State; safe
// from any thread.
#pragma once

#include <cstdint>

struct Md5State {
    uint32_t state[4];   // chaining words A, B, C, D
    uint32_t count[2];   // bits hashed so far, low word first
    uint8_t buffer[64];  // the block being filled
};

// Sets the standard initial chaining words and a zero bit count.
void md5Init(Md5State* context);

// Hashes length bytes of data (null data only with length 0).
void md5Update(Md5State* context, const void* data, uint32_t length);

// Pads, appends the bit count, writes the 16-byte digest and wipes the state.
void md5Final(uint8_t digest[16], Md5State* context);

// One 64-byte block through the compression function.
void md5Transform(uint32_t state[4], const uint8_t block[64]);

// The digest of a buffer in one call.
void computeMd5(const void* data, uint32_t length, uint8_t digest[16]);
