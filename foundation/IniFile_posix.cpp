// The native file-system steps of the INI functions.
#include "foundation/IniFile.h"

#include <cerrno>

#include "foundation/ConsoleOutput.h"

namespace IniFileIo {

FILE* openForReading(const char* path, bool* missing)
{
    FILE* file = fopenUtf8(path, "rb");
    if (missing) *missing = !file && errno == ENOENT;
    return file;
}

const char* defaultLineEnd()
{
    return "\n";
}

}  // namespace IniFileIo
