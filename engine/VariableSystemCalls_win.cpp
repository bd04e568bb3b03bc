// The variables' system calls on Windows: the foundation's temporary-path
// and file-existence calls.
#include "engine/VariableSystemCalls.h"

#include "foundation/FileSystem.h"
#include "foundation/FileUtils.h"

namespace {

int windowsTempPath(char* buffer, int32_t size)
{
    return InstallerFileUtils::getTempPath(buffer, size);
}

bool windowsPathExists(const char* path)
{
    return path != nullptr && path[0] != 0 && fileExists(path);
}

const VariableSystemCalls windowsCalls = {windowsTempPath, windowsPathExists};

}  // namespace

const VariableSystemCalls& systemVariableCalls() noexcept
{
    return windowsCalls;
}
