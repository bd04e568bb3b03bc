#include <windows.h>

#include "foundation/PConsole.h"

uint32_t logThreadId()
{
    return static_cast<uint32_t>(GetCurrentThreadId());
}
