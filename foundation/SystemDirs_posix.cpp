// The native build has no special folders: every query fails.
#include "foundation/SystemDirs.h"

int32_t querySpecialFolder(int32_t, uint32_t, RefString*, RefString* errorText) noexcept
{
    if (errorText) errorText->release();
    return -1;
}
