// SplashScreen: the frameless window that shows the script's splash image
// while the installer initialises. It shows one bitmap, centred on the
// screen, and lives until the front end destroys it.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>

class SplashScreen : public wxFrame {
public:
    SplashScreen(const wxBitmap& bitmap, const wxSize& size, long style);
    ~SplashScreen() override;

private:
    void onPaint(wxPaintEvent& event);

    wxBitmap bitmap;
};
