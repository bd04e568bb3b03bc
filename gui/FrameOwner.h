// FrameOwner: the front end as the main frame and its fields see it. The
// common front end (the dialog manager, the installer, the page updates,
// the cancel question) and the three things that only the graphical front
// end does for its window: it feeds the page's progress, status and log
// windows, forgets a window that goes, and hears that the frame goes.
// WxGUI is the one; the frame and the fields know nothing more of it.
#pragma once

#include "frontend/GenericUI.h"

class MainFrame;
class ProgressBarInterface;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

class FrameOwner : public GenericUI {
public:
    using GenericUI::GenericUI;

    // The frame is going: no event reaches it from now on.
    virtual void frameDestroyed(MainFrame* gone) = 0;
    // The page's progress, status and log windows (of the page builder);
    // null when the page has none.
    virtual void setProgressWindows(wxTextCtrl* log, wxStaticText* status, ProgressBarInterface* bar) = 0;
    // A page window is going: the progress windows that are it are forgotten.
    virtual void forgetWindow(wxWindow* window) = 0;
};
