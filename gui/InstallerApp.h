// InstallerApp: the toolkit's application object. Its start-up hook binds
// the two completion events of the worker procedures and runs the worker
// that the front end was given; the loop runs only when the worker returned
// 0. The worker threads' progress, status and log events are queued on it
// too (it outlives every window) and passed on to the front end.
#pragma once

#include <wx/app.h>

class ApplicationClient;
class DialogManager;

class InstallerApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

    // The front end that the start-up hook and the events call, and the
    // dialog manager whose runUI and finishSpecialStep the completion
    // events call (set by the front end's run; null when it has ended).
    static void setRunning(ApplicationClient* client, DialogManager* manager);

private:
    void onInitDone(wxCommandEvent& event);
    void onOperationDone(wxCommandEvent& event);
    void onWorkerEvent(wxCommandEvent& event);
};

wxDECLARE_APP(InstallerApp);
