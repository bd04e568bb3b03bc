// The variables' system calls of the native build: TMPDIR (else "/tmp") as
// the temporary folder, stat for existence.
#include "engine/VariableSystemCalls.h"

#include <cstring>
#include <sys/stat.h>

#include "foundation/PathText.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/RefString.h"

namespace {

int nativeTempPath(char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return 1;
    buffer[0] = 0;
    int32_t length = getEnv("TMPDIR", buffer, size);
    if (length <= 0) {
        length = static_cast<int32_t>(strlen("/tmp"));
        boundedStrCopy(buffer, "/tmp", size);
    }
    if (length >= size) {
        buffer[0] = 0;
        return 1;
    }
    stripTrailingSeparators(buffer, size);
    return 0;
}

// The engine writes paths with backslashes; the native file system
// separates with "/".
bool nativePathExists(const char* path)
{
    if (path == nullptr || path[0] == 0) return false;
    RefString native(path);
    char* text = native.reserve(strlen(path), true);
    if (text == nullptr) return false;
    for (char* c = text; *c != 0; ++c) {
        if (*c == '\\') *c = '/';
    }
    struct stat status;
    return stat(text, &status) == 0;
}

const VariableSystemCalls nativeCalls = {nativeTempPath, nativePathExists};

}  // namespace

const VariableSystemCalls& systemVariableCalls() noexcept
{
    return nativeCalls;
}
