// The installer's process entry: the library search restricted to the
// system folder, the processor test, the console control handler, the
// program's own path and the command line, then commonMain.
#include <windows.h>

#include <cstdio>

#include "foundation/CommandLineParamList.h"
#include "foundation/CpuCheck.h"
#include "foundation/FileUtils.h"
#include "foundation/GrowableArray.h"
#include "foundation/StringBuilder.h"
#include "foundation/SystemLibrary_win.h"
#include "foundation/WideChar_win.h"
#include "frontend/ProgramEntry.h"

namespace {

BOOL WINAPI consoleCtrlHandler(DWORD controlType)
{
    return handleConsoleControl(controlType) != 0 ? TRUE : FALSE;
}

RefString toUtf8(const wchar_t* text)
{
    UtfText utf;
    utf.initWide(asWChar16(text));
    return utf.toRefString();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Before anything loads a library: none is taken from the program's
    // own folder, the current folder or PATH, where a planted copy of a
    // system library would run inside the installer.
    restrictLibrarySearch();
    char cpuMessage[1024] = {0};
    const int cpu = checkCpuCompatibility(cpuMessage, int32_t(sizeof(cpuMessage)));
    if (cpu != 0) {
        showStartupError(cpuMessage, argc > 1 ? 0 : StartupErrorBox);
        return cpu;
    }
    SetConsoleCtrlHandler(consoleCtrlHandler, TRUE);
    if (argc > 0) InstallerFileUtils::setExecutablePath(toUtf8(argv[0]).textOrEmpty());

    RefStringArray arguments;
    for (int i = 1; i < argc; ++i) {
        if (!arguments.append(toUtf8(argv[i]))) {
            std::fprintf(stderr, "%s\n", CommandLineParseError);
            return -1;
        }
    }
    CommandLineParamList parameters;
    if (parameters.parse(arguments) != 0) {
        std::fprintf(stderr, "%s\n", CommandLineParseError);
        return -1;
    }
    return commonMain(parameters);
}
