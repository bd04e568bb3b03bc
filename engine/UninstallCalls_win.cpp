// The uninstallation's own file-system calls on Windows: the file
// utilities' masked tree deletion and the common program-files folder.
#include "engine/UninstallCalls.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/FileUtils.h"
#include "foundation/PathText.h"
#include "foundation/SystemDirs.h"

namespace {

int32_t windowsCommonProgramFiles(char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return -1;
    buffer[0] = 0;
    RefString folder;
    if (querySpecialFolder(CSIDL_PROGRAM_FILES_COMMON, SystemDirsCollection::CreateFolder, &folder, nullptr) != 0 ||
        folder.isEmpty() || folder.length() >= size)
        return -1;
    boundedStrCopy(buffer, folder.c_str(), size);
    stripTrailingSeparators(buffer, size);
    return 0;
}

int windowsRemoveDirectory(const char* path)
{
    return InstallerFileUtils::removeDirectory(path) == 0 ? 0 : -1;
}

const UninstallCalls windowsCalls = {InstallerFileUtils::deleteFilesRecursive, windowsRemoveDirectory,
                                     windowsCommonProgramFiles};

}  // namespace

const UninstallCalls& systemUninstallCalls() noexcept
{
    return windowsCalls;
}
