// The process identity on the native build: the id and the start time that
// /proc gives (field 22 of /proc/<id>/stat), where there is one.
#include "engine/ProcessIdentity.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

uint64_t startTime(uint32_t id)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/stat", id);
    FILE* file = fopen(path, "r");
    if (file == nullptr) return 0;
    char text[1024];
    size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[got] = 0;
    // The command name may hold blanks and parentheses: count from the last ')'.
    const char* at = strrchr(text, ')');
    if (at == nullptr) return 0;
    unsigned long long value = 0;
    int field = 2;
    for (const char* c = at + 1; *c != 0; ++c) {
        if (*c != ' ') continue;
        if (++field == 22) {
            if (sscanf(c + 1, "%llu", &value) != 1) value = 0;
            break;
        }
    }
    return value;
}

}  // namespace

ProcessIdentity currentProcessIdentity() noexcept
{
    ProcessIdentity identity;
    identity.id = static_cast<uint32_t>(getpid());
    identity.started = startTime(identity.id);
    return identity;
}

bool isProcessAlive(const ProcessIdentity& identity) noexcept
{
    if (identity.id == 0) return false;
    if (kill(static_cast<pid_t>(identity.id), 0) != 0 && errno != EPERM) return false;
    if (identity.started == 0) return true;
    const uint64_t started = startTime(identity.id);
    return started == 0 || started == identity.started;
}
