// The uninstallation's own file-system calls on Windows: the file
// utilities' masked tree deletion and the common program-files folder.
#include "engine/UninstallCalls.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/FileUtils.h"
#include "foundation/PathText.h"
#include "foundation/StringBuilder.h"
#include "foundation/SystemDirs.h"
#include "foundation/WideChar_win.h"

namespace {

// The folder as the system keeps it, the value the shell itself answers
// from (CommonFilesDir of HKEY_LOCAL_MACHINE's
// Software\Microsoft\Windows\CurrentVersion, expanded): empty when the value
// is not there or names no folder that exists. Asking the shell loads its
// library and the window system's with it, a good part of a short run's
// start.
RefString registeredCommonFiles()
{
    wchar_t value[MAX_PATH + 1];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"CommonFilesDir",
                     RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return RefString();
    value[MAX_PATH] = 0;
    const bool absolute = ((value[0] >= L'A' && value[0] <= L'Z') || (value[0] >= L'a' && value[0] <= L'z')) &&
        value[1] == L':' && value[2] == L'\\';
    const DWORD attributes = absolute ? GetFileAttributesW(value) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return RefString();
    UtfText text;
    text.initWide(asWChar16(value));
    return text.toRefString();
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
