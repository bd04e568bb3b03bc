// What an installation wrote into a value that others may change too (a
// registry value, an INI value), kept in its record as a digest rather than
// as the value: the undo puts a value back only while it still holds what
// the installation wrote, and a record never holds a secret (a
// password-field value) in any form.
//
// A digest token is "md5:" with a random salt of 16 hexadecimal digits, ":"
// and the 32 hexadecimal digits of the MD5 digest of the salt's bytes
// followed by the value's bytes: equal values give different tokens, so a
// token does not tell a short secret to a guesser who tries them all on a
// list of digests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/RefString.h"

namespace WrittenValueDigest {

// The token of the bytes (a null RefString when memory runs out).
RefString tokenOf(const void* data, size_t size);
RefString tokenOf(const char* text);

// Whether the text is a token in the form above.
bool isToken(const char* text);

// Whether the bytes are the ones the token was made of (false for a text
// that is no token).
bool matches(const char* token, const void* data, size_t size);
bool matches(const char* token, const char* text);

// Whether the text holds the value of a password-field variable (as
// SecretText registers them).
bool holdsSecret(const char* text);

// The same for data as the registry holds it: its bytes as UTF-16 text
// (the string types) and as bytes.
bool dataHoldsSecret(const uint8_t* data, int32_t size);

}  // namespace WrittenValueDigest
