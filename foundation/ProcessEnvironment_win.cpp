// Reading the process environment on Windows: the C runtime's wide
// environment, which setEnv (_wputenv_s) keeps.
#include "foundation/ProcessEnvironment.h"

#include <cstdlib>
#include <cwchar>

#include <windows.h>

#include "foundation/StringBuilder.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

int32_t getEnv(const char* name, char* buffer, int32_t size)
{
    bool hasRoom = buffer && size > 0;
    // Done before any check, so each return of -1 below leaves an empty text in a usable buffer.
    if (hasRoom) buffer[0] = '\0';
    if (!name || !name[0]) return -1;
    UtfText wideName;
    wideName.initUtf8(name);
    const WChar16* n = wideName.wide();
    if (!n) return -1;
    const wchar_t* value = _wgetenv(asWinWide(n));
    if (!value) return -1;
    // Measured apart from the copy, so the answer does not depend on size: a 10-byte value read
    // with size 4 still returns 10, which tells the caller that the copy was cut.
    int32_t length = utf16ToUtf8(asWChar16(value), nullptr, 0);
    if (hasRoom) utf16ToUtf8(asWChar16(value), buffer, size);
    return length;
}

uint32_t currentProcessId()
{
    return static_cast<uint32_t>(GetCurrentProcessId());
}
