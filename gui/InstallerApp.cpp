// The application object and its start-up hook.
#include "gui/InstallerApp.h"

#include <wx/frame.h>

#include "frontend/DialogManager.h"
#include "gui/ApplicationClient.h"
#include "gui/GuiIds.h"

wxIMPLEMENT_APP_NO_MAIN(InstallerApp);

namespace {
ApplicationClient* runningClient = nullptr;
DialogManager* runningDialogManager = nullptr;
}  // namespace

void InstallerApp::setRunning(ApplicationClient* client, DialogManager* manager)
{
    runningClient = client;
    runningDialogManager = manager;
}

bool InstallerApp::OnInit()
{
    Bind(wxEVT_TEXT, &InstallerApp::onInitDone, this, ID_INSTALLER_INIT_DONE);
    Bind(wxEVT_TEXT, &InstallerApp::onOperationDone, this, ID_OPERATION_DONE);
    Bind(wxEVT_TEXT, &InstallerApp::onWorkerEvent, this, ID_PROGRESS_UPDATE, ID_STATUS_TEXT);
    ApplicationClient* client = runningClient;
    if (client == nullptr) return false;
    // Without a display no window can be made, not even a message box that
    // would say so.
    wxFrame probe;
    if (!probe.Create(nullptr, wxID_ANY, wxEmptyString)) {
        client->toolkitUnusable();
        return false;
    }
    probe.Destroy();
    // An uninstallation initialises inside the worker; when that failed
    // there is no window to wait for.
    return client->runWorker() == 0 && !client->hasInitFailed();
}

int InstallerApp::OnExit()
{
    ApplicationClient* client = runningClient;
    if (client != nullptr) client->stopAcceptingEvents();
    return wxApp::OnExit();
}

void InstallerApp::onInitDone(wxCommandEvent&)
{
    if (runningDialogManager == nullptr) return;
    ErrorChain error;
    // The command line's warnings on the first page, once the window's own
    // show event (queued before) has put it up.
    if (runningDialogManager->runUI(&error)->isEmpty())
        CallAfter([]() {
            if (runningDialogManager != nullptr) runningDialogManager->showCommandLineWarnings();
        });
}

void InstallerApp::onOperationDone(wxCommandEvent&)
{
    // What was said about the running work ("can not be aborted") no
    // longer holds.
    ApplicationClient* client = runningClient;
    if (client != nullptr) client->closeObsoleteMessages();
    if (runningDialogManager != nullptr) runningDialogManager->finishSpecialStep();
}

void InstallerApp::onWorkerEvent(wxCommandEvent& event)
{
    ApplicationClient* client = runningClient;
    // The windows the events feed are looked up by the front end, which
    // forgets them when the frame goes.
    if (client == nullptr) return;
    switch (event.GetId()) {
    case ID_PROGRESS_UPDATE:
        client->onProgressUpdate(event);
        break;
    case ID_LOG_FLUSH:
        client->onLogFlush(event);
        break;
    case ID_STATUS_TEXT:
        client->onStatusText(event);
        break;
    default:
        break;
    }
}
