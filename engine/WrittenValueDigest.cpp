/*
 * Turns a value into a salted MD5 token against which a later value can be compared, and tells
 * whether a value contains a registered secret text. A token carries its own salt: making one
 * draws a new salt and digests salt and data together, and matching reads that salt back and
 * repeats the digest. The secret checks do not use tokens; they run the registered texts over the
 * value, for raw data in two readings.
 */
#include "engine/WrittenValueDigest.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "foundation/SecretText.h"
#include "foundation/TextCodec.h"
#include "payload/Md5.h"

namespace {

constexpr char Prefix[] = "md5:";
constexpr size_t PrefixLength = sizeof(Prefix) - 1;
constexpr size_t SaltBytes = 8;
// 4 + 16 + 1 + 32 = 53 characters: prefix, salt in hex, a colon, digest in hex. The terminating
// NUL is not counted.
constexpr size_t TokenLength = PrefixLength + 2 * SaltBytes + 1 + 2 * 16;
const char* const HexDigits = "0123456789abcdef";

void toHex(const uint8_t* bytes, size_t count, char* out)
{
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = HexDigits[bytes[i] >> 4];
        out[2 * i + 1] = HexDigits[bytes[i] & 15];
    }
}

bool fromHex(const char* text, size_t count, uint8_t* out)
{
    for (size_t i = 0; i < 2 * count; ++i) {
        // strchr also finds the terminating NUL, which would pass as digit 16, so the end of the
        // text is ruled out first. Upper-case digits are refused.
        const char* digit = text[i] != 0 ? strchr(HexDigits, text[i]) : nullptr;
        if (digit == nullptr) return false;
        const uint8_t value = static_cast<uint8_t>(digit - HexDigits);
        // The even position sets the high half and the odd one adds the low half: "a7" gives 160,
        // then 160 | 7 = 167.
        out[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? value << 4 : (out[i / 2] | value));
    }
    return true;
}

void saltedDigest(const uint8_t* salt, const void* data, size_t size, uint8_t* digest)
{
    Md5State state;
    md5Init(&state);
    md5Update(&state, salt, SaltBytes);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // md5Update is given a 32-bit length, so the data goes in pieces of at most 1 GiB. With size 0
    // the digest covers the salt alone.
    for (size_t at = 0; at < size; at += 1u << 30) {
        const size_t length = size - at < (1u << 30) ? size - at : (1u << 30);
        md5Update(&state, bytes + at, static_cast<uint32_t>(length));
    }
    md5Final(digest, &state);
}

void newSalt(uint8_t* salt)
{
    // Seeded once, on the first call. The time is mixed in because the standard allows
    // random_device to be deterministic.
    static std::mt19937_64 mixer([] {
        std::random_device device;
        const uint64_t time =
            static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        return (static_cast<uint64_t>(device()) << 32 ^ device()) ^ time;
    }());
    const uint64_t value = mixer();
    memcpy(salt, &value, SaltBytes);
}

}  // namespace

// Equal data gives different tokens because the salt changes, so compare through matches, not
// token with token.
RefString WrittenValueDigest::tokenOf(const void* data, size_t size)
{
    uint8_t salt[SaltBytes];
    newSalt(salt);
    uint8_t digest[16];
    saltedDigest(salt, data, size, digest);
    char token[TokenLength + 1];
    memcpy(token, Prefix, PrefixLength);
    toHex(salt, SaltBytes, token + PrefixLength);
    token[PrefixLength + 2 * SaltBytes] = ':';
    toHex(digest, 16, token + PrefixLength + 2 * SaltBytes + 1);
    token[TokenLength] = 0;
    return RefString(token);
}

RefString WrittenValueDigest::tokenOf(const char* text)
{
    return tokenOf(text != nullptr ? text : "", text != nullptr ? strlen(text) : 0);
}

bool WrittenValueDigest::isToken(const char* text)
{
    uint8_t bytes[16];
    // The length is tested first: the fixed offsets used after it then lie inside the text.
    return text != nullptr && strlen(text) == TokenLength && strncmp(text, Prefix, PrefixLength) == 0 &&
        fromHex(text + PrefixLength, SaltBytes, bytes) && text[PrefixLength + 2 * SaltBytes] == ':' &&
        fromHex(text + PrefixLength + 2 * SaltBytes + 1, 16, bytes);
}

bool WrittenValueDigest::matches(const char* token, const void* data, size_t size)
{
    if (!isToken(token)) return false;
    uint8_t salt[SaltBytes];
    uint8_t recorded[16];
    fromHex(token + PrefixLength, SaltBytes, salt);
    fromHex(token + PrefixLength + 2 * SaltBytes + 1, 16, recorded);
    uint8_t digest[16];
    saltedDigest(salt, data, size, digest);
    return memcmp(digest, recorded, 16) == 0;
}

bool WrittenValueDigest::matches(const char* token, const char* text)
{
    return matches(token, text != nullptr ? text : "", text != nullptr ? strlen(text) : 0);
}

bool WrittenValueDigest::holdsSecret(const char* text)
{
    if (text == nullptr || !anySecretText()) return false;
    RefString masked;
    return maskSecretTexts(text, &masked) > 0;
}

bool WrittenValueDigest::dataHoldsSecret(const uint8_t* data, int32_t size)
{
    if (data == nullptr || size <= 0 || !anySecretText()) return false;
    // As bytes: every NUL taken for a blank, so that the texts around it count.
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    for (char& c : bytes) {
        if (c == 0) c = ' ';
    }
    if (holdsSecret(bytes.c_str())) return true;
    // As UTF-16 text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), each NUL a blank.
    std::u16string units(static_cast<size_t>(size) / 2, u' ');
    for (size_t i = 0; i < units.size(); ++i) {
        // The low byte comes first: 0x41, 0x00 gives U+0041. An odd last byte is left out.
        const char16_t unit = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
        units[i] = unit != 0 ? unit : u' ';
    }
    const WChar16* wide = units.c_str();
    const int32_t length = utf16ToUtf8(wide, nullptr, 0);
    if (length <= 0) return false;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    utf16ToUtf8(wide, &text[0], length + 1);
    return holdsSecret(text.c_str());
}
