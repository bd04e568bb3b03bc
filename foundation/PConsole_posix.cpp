// The native forms of the log's system queries.
#include "foundation/PConsole.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

uint32_t logThreadId()
{
#if defined(__linux__)
    // The kernel's own thread id, the one that tools such as ps and top show.
    return static_cast<uint32_t>(syscall(SYS_gettid));
#else
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_self()));
#endif
}

bool localTimeNow(struct tm* out)
{
    const time_t now = time(nullptr);
    if (now == time_t(-1)) return false;
    // localtime_r fills the caller's struct, so threads that log at once share no result buffer.
    return localtime_r(&now, out) != nullptr;
}
