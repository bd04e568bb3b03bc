/*
 * Swaps a label's text colour as it is disabled and enabled, and paints an HTML page into a bitmap
 * that is then copied to the window. The HTML view binds its own paint and size handlers on
 * construction. A resize deletes the bitmap, and the next paint with a page and an area to draw
 * makes one of the new client size.
 */
#include "gui/controls/ThemedText.h"

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/html/htmlcell.h>

#include "gui/controls/ThemeColours.h"

namespace {

const char* const StaticTextName = "staticText";

// Pixels per scroll unit of the HTML view (the toolkit's own step).
constexpr int HtmlScrollStep = 16;

}  // namespace

// ---- the themed static text

wxCustomStaticText::wxCustomStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
                                       const wxSize& size, long style, const wxColour& disabledColour)
    : wxStaticText(parent, id, label, position, size, style, StaticTextName), disabledColour(disabledColour)
{}

wxCustomStaticText::~wxCustomStaticText() = default;

void wxCustomStaticText::DoEnable(bool enable)
{
    // A second disabling in a row must stop here: it would save the disabled colour as
    // savedColour, and the label's own colour would be lost.
    if (enable == shownEnabled) return;
    shownEnabled = enable;
    if (!enable) {
        savedColour = GetForegroundColour();
        SetForegroundColour(disabledColour);
    } else {
        SetForegroundColour(savedColour);
    }
    Refresh();
}

wxStaticText* createStaticText(bool themed, wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& position, const wxSize& size, long style, uint32_t colourValue)
{
    if (!themed) return new wxStaticText(parent, id, label, position, size, style, StaticTextName);
    return new wxCustomStaticText(parent, id, label, position, size, style, opaqueThemeColour(colourValue));
}

// ---- the HTML view

wxCustomHtmlWindow::wxCustomHtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                                       long style, const wxString& name)
    : wxHtmlWindow(parent, id, position, size, style, name)
{
    Bind(
        wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {}, GetId());
    // Handlers bound at run time are tried before the class's event table, and onPaint() does not
    // skip the event, so it replaces the toolkit's painting.
    Bind(wxEVT_PAINT, &wxCustomHtmlWindow::onPaint, this, GetId());
    Bind(wxEVT_SIZE, &wxCustomHtmlWindow::onSize, this, GetId());
}

wxCustomHtmlWindow::~wxCustomHtmlWindow()
{
    deleteBackBuffer();
}

wxSize wxCustomHtmlWindow::backBufferSize() const
{
    return backBuffer != nullptr ? backBuffer->GetSize() : wxSize(0, 0);
}

void wxCustomHtmlWindow::deleteBackBuffer()
{
    delete backBuffer;
    backBuffer = nullptr;
}

void wxCustomHtmlWindow::onSize(wxSizeEvent& event)
{
    deleteBackBuffer();
    // The view's own size handling follows: it drops the toolkit's buffer,
    // lays the page out again and refreshes.
    event.Skip();
}

void wxCustomHtmlWindow::onPaint(wxPaintEvent&)
{
    // Created before any early return: a paint handler must make a paint DC, or on Windows the
    // area stays invalid and paint events keep coming.
    wxPaintDC paintDc(this);
    wxHtmlContainerCell* root = GetInternalRepresentation();
    if (root == nullptr) return;

    int viewX = 0;
    int viewY = 0;
    GetViewStart(&viewX, &viewY);
    const wxRect rect = GetUpdateRegion().GetBox();
    const wxSize client = GetClientSize();
    // A window with no client area (a page element of width or height 0)
    // or nothing to update gets no buffer and no drawing.
    if (client.x <= 0 || client.y <= 0 || rect.IsEmpty()) return;

    if (backBuffer == nullptr) {
        wxBitmap* bitmap = new wxBitmap(client.x, client.y);
        if (bitmap == nullptr) return;
        if (!bitmap->IsOk()) {
            delete bitmap;
            return;
        }
        backBuffer = bitmap;
    }

    wxMemoryDC dc;
    dc.SelectObject(*backBuffer);
    dc.SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.Clear();
    // Shifts the origin by the scroll position, so that the page can be drawn in its own
    // coordinates.
    PrepareDC(dc);
    dc.SetMapMode(wxMM_TEXT);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    wxDefaultHtmlRenderingStyle style(this);
    wxHtmlRenderingInfo info;
    info.SetSelection(m_selection);
    info.SetStyle(&style);
    // The strip in page coordinates: scrolled by 3 units, with an update box at 10 of height 50,
    // top is 3 * 16 + 10 = 58 and the last row 107.
    const int top = viewY * HtmlScrollStep + rect.GetTop();
    root->Draw(dc, 0, 0, top, top + rect.GetHeight() - 1, info);

    // The copy below takes its source in client coordinates; with the scroll offset still set it
    // would read from the wrong rows.
    dc.SetDeviceOrigin(0, 0);
    paintDc.Blit(0, rect.GetTop(), client.x, rect.GetHeight(), &dc, 0, rect.GetTop(), wxCOPY);
    // A bitmap must not stay selected in a DC when onSize() or the destructor deletes it.
    dc.SelectObject(wxNullBitmap);
}
