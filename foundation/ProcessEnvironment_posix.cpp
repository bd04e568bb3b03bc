// Reading the process environment on the native host.
#include "foundation/ProcessEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "foundation/RefString.h"
#include "foundation/StringUtils.h"

namespace {

// The largest prefix of text within limit bytes that does not end inside a
// UTF-8 sequence.
int32_t wholeSequencesWithin(const char* text, int32_t limit)
{
    int32_t n = 0;
    while (n < limit && text[n]) {
        int32_t step = utf8SequenceLength(text + n);
        if (step <= 0) step = 1;  // a stray byte travels alone
        if (n + step > limit) break;
        n += step;
    }
    return n;
}

}  // namespace

int32_t getEnv(const char* name, char* buffer, int32_t size)
{
    bool hasRoom = buffer && size > 0;
    if (hasRoom) buffer[0] = '\0';
    if (!name || !name[0]) return -1;
    const char* value = std::getenv(name);
    if (!value) return -1;
    size_t length = std::strlen(value);
    if (length > size_t(INT32_MAX)) return -1;
    if (hasRoom) {
        int32_t n = wholeSequencesWithin(value, size - 1);
        std::memcpy(buffer, value, size_t(n));
        buffer[n] = '\0';
    }
    return int32_t(length);
}

uint32_t currentProcessId()
{
    return static_cast<uint32_t>(getpid());
}
