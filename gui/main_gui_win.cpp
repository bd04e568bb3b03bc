// Linked into the installer programs that carry the graphical front end
// (beside the program entry): registers WxGUI as the front end of every
// run that asks for windows.
#include "frontend/ProgramEntry.h"
#include "gui/WxGUI.h"

namespace {

GenericUI* makeWxGUI(int32_t uninstallMode)
{
    return new WxGUI(uninstallMode);
}

const bool registered = (setGraphicalFrontEndFactory(&makeWxGUI), true);

}  // namespace
