// The program entry's system calls in the native build, which runs the
// portable start-up in tests only: every caller counts as an administrator,
// the error box is a line on standard error, and there is no installer
// object.
#include "frontend/ProgramEntry.h"

#include <cstdio>

namespace {

bool everyoneIsAdministrator()
{
    return true;
}

void showErrorOnStandardError(const char* text, bool)
{
    std::fprintf(stderr, "%s: %s\n", StartupErrorTitle, text);
}

}  // namespace

StartupCalls& startupCalls()
{
    static StartupCalls calls = {everyoneIsAdministrator, showErrorOnStandardError};
    return calls;
}

Installer* makeInstaller(const CommandLineArguments&)
{
    return nullptr;
}
