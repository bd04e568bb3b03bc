// The uninstallation's own file-system calls on Windows: the file
// utilities' masked tree deletion and the common program-files folder.
#include "engine/UninstallCalls.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "engine/FileActionCalls.h"
#include "engine/RegistryOperations.h"
#include "foundation/FileSystem.h"
#include "foundation/FileUtils.h"
#include "foundation/PathText.h"
#include "foundation/SystemDirs.h"

namespace {

// The folder as the system keeps it, the value the shell itself answers
// from (CommonFilesDir of HKEY_LOCAL_MACHINE's
// Software\Microsoft\Windows\CurrentVersion, expanded): empty when the value
// is not there or names no folder that exists. Asking the shell loads its
// library and the window system's with it, a good part of a short run's
// start. A value that fills the buffer may have been cut, and is not used.
RefString registeredCommonFiles()
{
    char value[InstallerFileUtils::PathBufferSize];
    if (readRegistryValueText("HKEY_LOCAL_MACHINE", "Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
                              value, sizeof value, false) != 0 ||
        strlen(value) + 1 >= sizeof value || !systemFileActionCalls().isAbsolutePath(value) || !isDirectory(value))
        return RefString();
    return RefString(value);
}

int32_t windowsCommonProgramFiles(char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return -1;
    buffer[0] = 0;
    // The shell makes the folder when it is missing.
    RefString folder = registeredCommonFiles();
    if (folder.isEmpty() &&
        querySpecialFolder(CSIDL_PROGRAM_FILES_COMMON, SystemDirsCollection::CreateFolder, &folder, nullptr) != 0)
        return -1;
    if (folder.isEmpty() || folder.length() >= size) return -1;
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
