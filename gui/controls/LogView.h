// The file log of the copy page: a read-only multi-line text box whose
// lines come in blocks while the work runs. It paints itself through a
// picture off the screen (LogView_win.cpp): the screen gets each repaint's
// background and lines in one copy, so that the view is never seen cleared
// between the two, whenever the screen is read.
#pragma once

#include <wx/textctrl.h>

class LogView : public wxTextCtrl {
public:
    LogView(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size);

protected:
    WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
};
