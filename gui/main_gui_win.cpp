// Linked into the installer programs that carry the graphical front end
// (beside the program entry): registers WxGUI as the front end of every
// run that asks for windows.
#include <windows.h>
#include <commctrl.h>

#include "foundation/SystemLibrary_win.h"
#include "frontend/ProgramEntry.h"
#include "gui/WxGUI.h"

namespace {

GenericUI* makeWxGUI(int32_t uninstallMode)
{
    // The window libraries load on their first call (cmake/DelayImports.cmake)
    // so that a console run never loads them; the toolkit tells the common
    // controls' version from the library already loaded, so it is loaded
    // before the toolkit starts. So is the shell's: loaded for the first
    // time while the toolkit runs, it leaves the question boxes' windows
    // made but never shown under Wine.
    InitCommonControls();
    loadSystemLibrary(L"shell32.dll");
    return new WxGUI(uninstallMode);
}

const bool registered = (setGraphicalFrontEndFactory(&makeWxGUI), true);

}  // namespace
