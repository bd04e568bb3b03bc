#include "foundation/SecretText.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/GrowableArray.h"
#include "foundation/StringBuilder.h"

namespace {

std::mutex& secretsLock()
{
    static std::mutex lock;
    return lock;
}

// Held under secretsLock; never shrinks during a run.
RefStringArray& secrets()
{
    static RefStringArray list;
    return list;
}

std::atomic<int32_t> secretCount{0};

// A byte that belongs to a word: a letter, a digit or part of a multi-byte
// character.
bool isWordByte(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the longest registered secret that may be masked at
// text[at] (0: none). Under secretsLock.
size_t secretAt(const char* text, size_t at, size_t length)
{
    size_t best = 0;
    const RefStringArray& list = secrets();
    for (int32_t i = 0; i < list.count; ++i) {
        const char* secret = list[i].c_str();
        const size_t n = std::strlen(secret);
        if (n <= best || n > length - at || std::memcmp(text + at, secret, n) != 0) continue;
        if (n < size_t(MaskAnywhereLength)) {
            const bool joinedBefore = at > 0 && isWordByte(static_cast<unsigned char>(text[at - 1]));
            const bool joinedAfter = isWordByte(static_cast<unsigned char>(text[at + n]));
            if (joinedBefore || joinedAfter) continue;
        }
        best = n;
    }
    return best;
}

}  // namespace

bool registerSecretText(const char* text)
{
    if (!text || !text[0]) return true;
    std::lock_guard<std::mutex> guard(secretsLock());
    RefStringArray& list = secrets();
    for (int32_t i = 0; i < list.count; ++i)
        if (std::strcmp(list[i].c_str(), text) == 0) return true;
    RefString copy(text);
    if (!copy.c_str() || !list.append(copy)) return false;
    secretCount.store(list.count);
    return true;
}

bool anySecretText()
{
    return secretCount.load() > 0;
}

int32_t maskSecretTexts(const char* text, RefString* masked)
{
    if (!text || !text[0] || !anySecretText()) return 0;
    std::lock_guard<std::mutex> guard(secretsLock());
    const size_t length = std::strlen(text);
    StringBuilder out;
    int32_t places = 0;
    size_t maskedBytes = 0;
    size_t kept = 0;  // the start of the text not yet copied
    for (size_t at = 0; at < length;) {
        const size_t n = secretAt(text, at, length);
        if (n == 0) {
            ++at;
            continue;
        }
        out.appendN(text + kept, int64_t(at - kept));
        out.append(SecretMask);
        ++places;
        maskedBytes += n;
        at += n;
        kept = at;
    }
    if (places == 0) return 0;
    out.append(text + kept);
    // The builder drops a piece it has no room for, and that piece may have
    // been a mask: a text that came out short is not shown at all.
    const size_t expected = length - maskedBytes + size_t(places) * std::strlen(SecretMask);
    *masked = size_t(out.length()) == expected ? out.toRefString() : RefString();
    return places;
}

void forgetSecretTexts()
{
    std::lock_guard<std::mutex> guard(secretsLock());
    secrets().release();
    secretCount.store(0);
}
