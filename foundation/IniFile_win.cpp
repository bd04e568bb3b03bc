// The Windows file-system steps of the INI functions: UTF-8 paths are
// converted to UTF-16 at the system calls.
#include "foundation/IniFile.h"

#include <windows.h>

#include <cstdio>

#include "foundation/ConsoleOutput.h"
#include "foundation/StringBuilder.h"
#include "foundation/WideChar_win.h"

namespace IniFileIo {

FILE* openForReading(const char* path, bool* missing)
{
    if (missing) *missing = false;
    FILE* file = fopenUtf8(path, "rb");
    if (!file && missing) {
        // Only a file that is really absent counts as missing; one that is
        // locked or denied must not be taken for empty.
        UtfText widePath;
        widePath.initUtf8(path);
        const WChar16* name = widePath.wide();
        if (name) {
            DWORD attributes = GetFileAttributesW(asWinWide(name));
            DWORD error = GetLastError();
            *missing = attributes == INVALID_FILE_ATTRIBUTES &&
                (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
        }
    }
    return file;
}

const char* defaultLineEnd()
{
    return "\r\n";
}

}  // namespace IniFileIo
