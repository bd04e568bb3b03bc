// Two thin specialisations of toolkit windows that keep a themed page's
// colours where the native windows would paint system colours: a static
// text that shows a theme colour, not the system's grey, while disabled,
// and an HTML view that paints its page over its own background colour
// through a back buffer of its own.
#pragma once

#include <cstdint>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/html/htmlwin.h>
#include <wx/stattext.h>

// A static text whose native window is never disabled: disabling it only
// swaps its foreground colour for the disabled colour (keeping the page's
// font and background), enabling it puts back the colour it had before.
// The toolkit's Enable still records the state and calls DoEnable.
class wxCustomStaticText : public wxStaticText {
public:
    wxCustomStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
                       const wxSize& size, long style, const wxColour& disabledColour);
    ~wxCustomStaticText() override;

protected:
    void DoEnable(bool enable) override;

private:
    bool shownEnabled = true;
    wxColour disabledColour;
    wxColour savedColour;  // invalid until the first disabling
};

// A plain wxStaticText (themed false; colourValue ignored) or a
// wxCustomStaticText whose disabled colour is colourValue taken as red in
// bits 0-7, green 8-15, blue 16-23 (opacity ignored, no blending). Both are
// named "staticText". Null when the window cannot be had.
wxStaticText* createStaticText(bool themed, wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& position, const wxSize& size, long style, uint32_t colourValue);

// An HTML view that never erases its background separately and paints the
// update strip of its page over its background colour in a back buffer of
// the client size, which a resize drops. Without a page, or with an empty
// client area, a paint draws nothing at all.
class wxCustomHtmlWindow : public wxHtmlWindow {
public:
    wxCustomHtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                       const wxString& name);
    ~wxCustomHtmlWindow() override;

    // For tests: whether the back buffer exists, and its size.
    bool hasBackBuffer() const { return backBuffer != nullptr; }
    wxSize backBufferSize() const;

private:
    void onPaint(wxPaintEvent& event);
    void onSize(wxSizeEvent& event);
    void deleteBackBuffer();

    wxBitmap* backBuffer = nullptr;
};
