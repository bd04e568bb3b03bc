// The three progress bars of a dialog page, all reached through
// ProgressBarInterface: the native gauge, a custom-drawn rounded bar with a
// shaded track and a gradient fill, and a flat two-colour bar. Main thread
// only. The rules they share without the toolkit are in
// gui/layout/ProgressRules.h.
#pragma once

#include <cstdint>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gauge.h>
#include <wx/panel.h>

#include "gui/controls/ProgressBarInterface.h"
#include "gui/layout/ProgressRules.h"

class wxDC;

// The toolkit's gauge: style wxGA_HORIZONTAL | wxGA_SMOOTH, name "gauge".
// A range of 0 is taken as 100; the native control keeps the value within
// its range.
class NativeWxProgressBar : public wxGauge, public ProgressBarInterface {
public:
    NativeWxProgressBar(wxWindow* parent, wxWindowID id, int32_t range, const wxPoint& pos, const wxSize& size);
    ~NativeWxProgressBar() override;

    int32_t getRange() override;
    void setRange(int32_t range) override;
    int32_t getValue() override;
    void setValue(int32_t value) override;
};

// The rounded bar. Its shading is rendered once per size and colours into
// a cache of two rows (the empty track, the track with a full fill) and
// every frame is composed from six copies out of it. The track takes the
// window's background colour, the fill its foreground colour; a change of
// either, or of the size, is picked up at the next draw. A bar too small
// for its corner radius (barTooSmallForRounding) is drawn by the flat
// bar's plain rule and builds no cache.
class wxCustomProgressBar : public wxPanel, public ProgressBarInterface {
public:
    // A range of 0 is taken as 100; the value starts at 0.
    wxCustomProgressBar(wxWindow* parent, wxWindowID id, int32_t range, const wxPoint& position, const wxSize& size,
                        long style, int32_t cornerRadius);
    ~wxCustomProgressBar() override;

    int32_t getRange() override;
    // range = r, or 100 when r is 0; then repaints at once.
    void setRange(int32_t range) override;
    int32_t getValue() override;
    // Nothing when value is the current one; else min(value, range) and an
    // immediate repaint (through a client DC, so that progress shows
    // without waiting for the event loop).
    void setValue(int32_t value) override;

    virtual void draw(wxDC& dc);
    // A bar takes no input: it is no tab stop.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // For tests: whether the cache exists, and the size it was made for.
    bool hasCache() const { return cache != nullptr; }
    wxSize getCachedSize() const { return cachedSize; }

protected:
    void onPaint(wxPaintEvent& event);
    void repaintNow();
    void rebuildCache();
    void deleteCache();
    // The plain rule over the whole W x H: fill from the left, track after.
    void drawPlain(wxDC& dc, const wxSize& size);

    PixelRect sources[BarPieceCount];
    wxBitmap* cache = nullptr;
    wxSize cachedSize;
    wxColour parentBackground;
    wxColour trackColour;
    wxColour fillColour;
    int32_t cornerRadius = 0;
    int32_t range = DefaultProgressRange;
    int32_t value = 0;

private:
    bool cacheIsStale() const;
};

// The flat bar: a fill and a track of fixed colours, the script's values
// blended over the parent's background (the unset value gives the parent's
// background), drawn over the construction size; no cache, no rounding.
class wxSpecialProgressBar : public wxCustomProgressBar {
public:
    wxSpecialProgressBar(wxWindow* parent, wxWindowID id, int32_t range, const wxPoint& position, const wxSize& size,
                         long style, int32_t cornerRadius, uint32_t backgroundValue, uint32_t foregroundValue);
    ~wxSpecialProgressBar() override;

    void draw(wxDC& dc) override;
};
