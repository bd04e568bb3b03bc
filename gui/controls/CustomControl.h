// The owner-drawn control base of the themed pages. A wxCustomControl
// keeps its own state flags (focused, hovered, pressed, enabled), four
// colours from the script's colour values, a font and a label with an
// optional mnemonic, and turns mouse and keyboard input into one outcome:
// a wxEVT_BUTTON command event with the control's id, queued on the parent
// (so the click is handled on a later turn of the event loop, and its
// handler may destroy the control). Derived classes only paint.
//
// SpecialButtonBase is a second base for the controls that draw one
// picture per visual state (gui/layout/ButtonRules.h: 0 disabled, 1 normal,
// 2 hovered, 3 pressed) once, right after construction.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/string.h>

// Whether mnemonic underlines are drawn; shared by every custom control,
// cleared by each construction and set from the Alt state of key presses.
extern bool mnemonicsShown;

// floor(n x fontScale + 0.5): a script font size in pixels.
int32_t scaleFont(int32_t n);

// A control font from a script font size (-1: keep the size; a size that
// scales below one pixel is one pixel high) and a FontWeightCode (0 keeps
// the weight, 2 light, 3 bold, any other normal), starting from window's
// font, or the default GUI font without a window.
wxFont makeControlFont(int32_t pixelSize, int32_t weightCode, const wxWindow* window);

class wxCustomControl : public wxPanel {
public:
    // coloursA and coloursB are null or two script colour values each:
    // A gives background and foreground, B the active pair, each blended
    // over the parent's background; a null pair leaves its colours
    // invalid. font null: the parent's font. style is the panel's window
    // style, styleFlags the creator's bits (see Buttons.h).
    wxCustomControl(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                    const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags, const wxFont* font);
    ~wxCustomControl() override;
    wxCustomControl(const wxCustomControl&) = delete;
    wxCustomControl& operator=(const wxCustomControl&) = delete;

    // Queues a wxEVT_BUTTON event with the id on the parent's handler.
    virtual void activate(int id);
    // Space activates, the arrow keys move the focus among the parent's
    // children, every other key goes on to the parents up to the frame.
    virtual void onKey(wxKeyEvent& event);
    // Draws the whole control.
    virtual void paint(wxDC& dc) = 0;

    // A new label, analysed for its mnemonic as at construction; repaints.
    void SetLabel(const wxString& text) override;
    // Stores the state, enables the window, repaints; returns flag.
    bool Enable(bool flag = true) override;

    bool isFocused() const { return focused; }
    bool isHovered() const { return hovered; }
    bool isPressed() const { return pressed; }
    bool isEnabledState() const { return enabled; }
    bool hasMnemonicChar() const { return hasMnemonic; }
    const wxString& shownLabel() const { return label; }
    const wxString& textBeforeMnemonic() const { return labelBefore; }
    const wxString& mnemonicCharacter() const { return mnemonicChar; }
    const wxString& textAfterMnemonic() const { return labelAfter; }
    const wxSize& createdSize() const { return size; }
    int styleBits() const { return styleFlags; }
    const wxFont& controlFont() const { return font; }
    const wxColour& backgroundColour() const { return background; }
    const wxColour& foregroundColour() const { return foreground; }
    const wxColour& activeBackgroundColour() const { return activeBackground; }
    const wxColour& activeForegroundColour() const { return activeForeground; }

protected:
    // The parent's current background colour (the button face colour
    // without a parent).
    wxColour parentBackground() const;
    // 20 % of c over the parent's background.
    wxColour dim(const wxColour& c) const;
    // Refresh with erase and an immediate update.
    void repaint();
    // The label drawn centred in the control's creation size.
    void drawCentredLabel(wxDC& dc, const wxString& text);

    bool focused = false;
    bool hovered = false;
    bool pressed = false;
    wxPoint position;
    wxSize size;
    bool hasMnemonic = false;
    wxString label;
    wxString labelBefore;
    wxString mnemonicChar;
    wxString labelAfter;
    wxFont font;
    int styleFlags = 0;
    bool enabled = true;
    wxColour background;
    wxColour foreground;
    wxColour activeBackground;
    wxColour activeForeground;
    wxWindow* parentWindow = nullptr;
    int id = 0;

private:
    void analyseLabel(const wxString& text);
    void onPaint(wxPaintEvent& event);
    void onSetFocus(wxFocusEvent& event);
    void onKillFocus(wxFocusEvent& event);
    void onEnter(wxMouseEvent& event);
    void onLeave(wxMouseEvent& event);
    void onKeyDown(wxKeyEvent& event);
    void onKeyUp(wxKeyEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
};

class SpecialButtonBase {
public:
    SpecialButtonBase() = default;
    virtual ~SpecialButtonBase();
    SpecialButtonBase(const SpecialButtonBase&) = delete;
    SpecialButtonBase& operator=(const SpecialButtonBase&) = delete;

    // Draws the pictures of states 0 to 3 in turn, each replacing the one
    // in its slot. Called once by the creator, right after construction.
    void createStateBitmaps();
    // The picture of a state; null before createStateBitmaps, outside 0..3
    // or when the control has no area.
    const wxBitmap* stateBitmap(int32_t state) const;

protected:
    // Renders one state into a new bitmap of the control's size and stores
    // it in slot (left empty when the control has no area).
    virtual void drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot) = 0;

private:
    std::unique_ptr<wxBitmap> bitmaps[4];
};
