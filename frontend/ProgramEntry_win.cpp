// The program entry's system calls on Windows: the administrator test, the
// start-up error box, and the installer object.
#include "frontend/ProgramEntry.h"

#include <windows.h>

#include "foundation/FileSystem_win.h"
#include "platform/windows/Wini.h"

namespace {

// Membership of the built-in Administrators alias in the calling thread's
// token (its impersonation token, else the process token). The program
// never elevates itself.
bool tokenIsAdministrator()
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    BOOL member = FALSE;
    const bool asked = CheckTokenMembership(nullptr, administrators, &member) != FALSE;
    FreeSid(administrators);
    return asked && member != FALSE;
}

void showErrorMessageBox(const char* text, bool wide)
{
    if (wide) {
        WidePath message(text);
        WidePath title(StartupErrorTitle);
        MessageBoxW(nullptr, message.get() ? message.get() : L"", title.get() ? title.get() : L"",
                    MB_OK | MB_ICONERROR);
        return;
    }
    MessageBoxA(nullptr, text, StartupErrorTitle, MB_OK | MB_ICONERROR);
}

}  // namespace

StartupCalls& startupCalls()
{
    static StartupCalls calls = {tokenIsAdministrator, showErrorMessageBox};
    return calls;
}

Installer* makeInstaller(const CommandLineArguments& arguments)
{
    return new Wini(arguments.debugLevel, arguments.gui, arguments.ignoreErrors, true);
}
