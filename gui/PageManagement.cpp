// The page of the main frame: what the dialog flow asks of it. Pages are
// built by the page element builder and the field factory; until a page
// has been built these operations find nothing to act on.
#include "gui/MainFrame.h"

void MainFrame::showDialog(int32_t) {}
void MainFrame::showSubDialog(int32_t, int32_t) {}
void MainFrame::updateNavigation(int32_t, int32_t) {}
void MainFrame::updatePage(int32_t, int32_t, int32_t, bool) {}
void MainFrame::updateFieldStates(int32_t, int32_t) {}
void MainFrame::updateControlVisibility() {}
void MainFrame::enableControls(int32_t, int32_t, bool) {}
void MainFrame::commitDialogFields(int32_t) {}
void MainFrame::commitSubDialogFields(int32_t, int32_t) {}
void MainFrame::saveDialogFields(int32_t) {}
void MainFrame::saveSubDialogFields(int32_t, int32_t) {}
void MainFrame::clearTaskList() {}
void MainFrame::clearSubDialogPage() {}
void MainFrame::removeControl(const char*) {}
void MainFrame::enableNavigation(bool) {}
void MainFrame::setTaskState(const char*, const char*, int32_t) {}
void MainFrame::focusDefaultButton(bool) {}
void MainFrame::onButtonCommand(wxCommandEvent&) {}
void MainFrame::onAltToggle(wxCommandEvent&) {}

ErrorChain* MainFrame::createExitConfirmationControls(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

ErrorChain* MainFrame::setExitConfirmationDialog(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

ErrorChain* MainFrame::returnFromExitConfirmation(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}
