#include "gui/controls/LogView.h"

#include <windows.h>

namespace {

// The GDI objects of one repaint off the screen, released in the reverse
// order of their making.
class OffScreenPicture {
public:
    OffScreenPicture(HDC screen, int width, int height)
        : memory(CreateCompatibleDC(screen)), picture(CreateCompatibleBitmap(screen, width, height))
    {
        if (memory != nullptr && picture != nullptr) previous = SelectObject(memory, picture);
    }
    ~OffScreenPicture()
    {
        if (previous != nullptr) SelectObject(memory, previous);
        if (picture != nullptr) DeleteObject(picture);
        if (memory != nullptr) DeleteDC(memory);
    }
    OffScreenPicture(const OffScreenPicture&) = delete;
    OffScreenPicture& operator=(const OffScreenPicture&) = delete;

    bool ready() const { return previous != nullptr; }
    HDC dc() const { return memory; }

private:
    HDC memory;
    HBITMAP picture;
    HGDIOBJ previous = nullptr;
};

}  // namespace

LogView::LogView(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, position, size,
                 wxTE_MULTILINE | wxTE_READONLY | wxBORDER_STATIC | wxVSCROLL, wxDefaultValidator, "text")
{}

WXLRESULT LogView::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam)
{
    // The background is painted with the lines.
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT || wParam != 0) return wxTextCtrl::MSWWindowProc(message, wParam, lParam);
    HWND window = HWND(GetHWND());
    PAINTSTRUCT paint;
    HDC screen = ::BeginPaint(window, &paint);
    if (screen == nullptr) return 0;
    RECT client;
    ::GetClientRect(window, &client);
    {
        OffScreenPicture off(screen, client.right, client.bottom);
        if (off.ready()) {
            const wxColour colour = GetBackgroundColour();
            HBRUSH background = ::CreateSolidBrush(RGB(colour.Red(), colour.Green(), colour.Blue()));
            ::FillRect(off.dc(), &client, background);
            ::DeleteObject(background);
            // The control's own painting (its colours, font and lines), into
            // the picture.
            MSWDefWindowProc(WM_PRINTCLIENT, WXWPARAM(off.dc()), PRF_CLIENT);
            ::BitBlt(screen, 0, 0, client.right, client.bottom, off.dc(), 0, 0, SRCCOPY);
        } else {
            // No memory for the picture: painted on the screen directly.
            MSWDefWindowProc(WM_PRINTCLIENT, WXWPARAM(screen), PRF_CLIENT | PRF_ERASEBKGND);
        }
    }
    ::EndPaint(window, &paint);
    return 0;
}
