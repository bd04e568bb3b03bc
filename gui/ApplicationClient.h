// ApplicationClient: what the application object (InstallerApp) asks of
// the front end that runs it (WxGUI), all on the main thread.
#pragma once

#include <cstdint>

class wxCommandEvent;

class ApplicationClient {
public:
    virtual ~ApplicationClient() = default;

    // Runs the worker handed to the front end; -1 without one. The toolkit
    // has started once it is called.
    virtual int32_t runWorker() = 0;
    // The toolkit started but cannot make windows (no display).
    virtual void toolkitUnusable() = 0;
    // The initialisation failed: the loop must not start (or must end).
    virtual bool hasInitFailed() const = 0;
    // The loop has ended: nothing is queued any more.
    virtual void stopAcceptingEvents() = 0;
    // The running work has ended: what was said about it no longer holds.
    virtual void closeObsoleteMessages() = 0;
    // The handlers of the three worker events.
    virtual void onProgressUpdate(wxCommandEvent& event) = 0;
    virtual void onLogFlush(wxCommandEvent& event) = 0;
    virtual void onStatusText(wxCommandEvent& event) = 0;
};
