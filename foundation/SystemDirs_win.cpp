// The special folders of Windows, through SHGetFolderPathW.
#include "foundation/SystemDirs.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/StringBuilder.h"
#include "foundation/SystemErrorText.h"
#include "foundation/WideChar_win.h"

int32_t querySpecialFolder(int32_t folderCode, uint32_t flags, RefString* path, RefString* errorText) noexcept
{
    // SHGetFolderPathW takes no buffer size and requires room for MAX_PATH (260) characters, so
    // this array must never be smaller.
    wchar_t buffer[520];
    buffer[0] = 0;
    // The create flag lies above the folder codes' bits, so both fit in one argument: 26 with the
    // flag is 0x801A.
    int csidl = folderCode | ((flags & SystemDirsCollection::CreateFolder) ? CSIDL_FLAG_CREATE : 0);
    HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    buffer[519] = 0;
    if (result != S_OK) {
        // S_FALSE (the folder does not exist) gives no path either.
        int32_t code = result == S_FALSE ? int32_t(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) : int32_t(result);
        if (errorText) *errorText = win32ErrorText(static_cast<unsigned long>(code));
        return code;
    }
    UtfText text;
    text.initWide(asWChar16(buffer));
    RefString folder = text.toRefString();
    // An empty conversion of a non-empty path is reported as lack of memory; if the system's path
    // is itself empty, the call succeeds with an empty string.
    if (folder.isEmpty() && buffer[0] != 0) {
        int32_t code = int32_t(E_OUTOFMEMORY);
        if (errorText) *errorText = win32ErrorText(static_cast<unsigned long>(code));
        return code;
    }
    if (path) *path = static_cast<RefString&&>(folder);
    return 0;
}
