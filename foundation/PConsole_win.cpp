/*
 * Answers the log's two system queries, thread id and local time, through Windows calls.
 */
#include <windows.h>

#include <ctime>

#include "foundation/PConsole.h"

uint32_t logThreadId()
{
    return static_cast<uint32_t>(GetCurrentThreadId());
}

bool localTimeNow(struct tm* out)
{
    const time_t now = time(nullptr);
    if (now == time_t(-1)) return false;
    return localtime_s(out, &now) == 0;
}
