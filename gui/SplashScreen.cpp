// The splash window.
#include "gui/SplashScreen.h"

#include <wx/dcbuffer.h>

// The size must match the bitmap's, because onPaint draws it unscaled from the top left corner.
SplashScreen::SplashScreen(const wxBitmap& image, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, size, style, "frame"), bitmap(image)
{
    Centre(wxBOTH);
    Bind(wxEVT_PAINT, &SplashScreen::onPaint, this);
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::onPaint(wxPaintEvent&)
{
    // The buffered drawing reaches the window when dc is destroyed on return.
    wxBufferedPaintDC dc(this);
    dc.DrawBitmap(bitmap, 0, 0, false);
}
