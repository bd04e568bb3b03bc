// The custom-drawn buttons. All derive from wxCustomControl and differ only
// in how they paint (drawing rules in gui/layout/ButtonRules.h):
//   wxDialogButton         page button: rectangle, outline while focused
//                          or pressed, label with its mnemonic underlined
//                          while Alt is held
//   wxSpecialDialogButton  page button of the second generation: a
//                          picture per state (plate, hover border, outline
//                          when styleFlags bit 0 is set) and a centred label
//   wxLinkStyledButton     a link: underlined label, coloured by focus
//   wxSpecialLinkButton    a link of the second generation, underlined
//                          while hovered
//   wxBrowseButton         the browse button of a directory field: a plate
//                          with three dots
//   wxBackButton, wxExitButton, wxIconizeButton
//                          the caption-bar buttons of a frameless dialog:
//                          a picture per state with an arrow, a cross, a bar
// The classes with pictures per state need createStateBitmaps() once,
// right after construction and before they are first painted.
#pragma once

#include <cstdint>

#include <wx/button.h>

#include "gui/controls/CustomControl.h"
#include "gui/layout/ButtonRules.h"

struct ButtonRecord;
struct UiConfigurationRecord;

// The bit of styleFlags that gives a special dialog button its outline.
enum ButtonStyleFlag : int { ButtonOutlined = 0x01 };

class TitleBarButtonBase : public wxCustomControl, public SpecialButtonBase {
public:
    TitleBarButtonBase(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                       const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags,
                       const wxFont* font);
    // The picture of the current state at (0, 0).
    void paint(wxDC& dc) override;

protected:
    // A picture of the control's size: the state's plate (the parent's
    // background when disabled or normal, background when hovered,
    // activeBackground when pressed) and the glyph in foreground, dimmed
    // when disabled.
    void drawGlyphBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot, GlyphKind glyph);
};

class wxBackButton : public TitleBarButtonBase {
public:
    using TitleBarButtonBase::TitleBarButtonBase;

protected:
    void drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot) override;
};

class wxExitButton : public TitleBarButtonBase {
public:
    using TitleBarButtonBase::TitleBarButtonBase;

protected:
    void drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot) override;
};

class wxIconizeButton : public TitleBarButtonBase {
public:
    using TitleBarButtonBase::TitleBarButtonBase;

protected:
    void drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot) override;
};

class wxSpecialDialogButton : public wxCustomControl, public SpecialButtonBase {
public:
    wxSpecialDialogButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                          const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags,
                          const wxFont* font);
    void paint(wxDC& dc) override;

protected:
    void drawStateBitmap(int32_t state, std::unique_ptr<wxBitmap>& slot) override;
};

class wxDialogButton : public wxCustomControl {
public:
    wxDialogButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                   const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags, const wxFont* font);
    void paint(wxDC& dc) override;

private:
    void drawMnemonicLabel(wxDC& dc);
};

class wxLinkStyledButton : public wxCustomControl {
public:
    wxLinkStyledButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                       const uint32_t* coloursA, const uint32_t* coloursB, long style, const wxFont* font);
    void paint(wxDC& dc) override;
};

class wxSpecialLinkButton : public wxCustomControl {
public:
    wxSpecialLinkButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                        const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags,
                        const wxFont* font);
    void paint(wxDC& dc) override;
};

class wxBrowseButton : public wxCustomControl {
public:
    wxBrowseButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                   const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags);
    void paint(wxDC& dc) override;
};

// The window of a script button, of the class its settings choose:
//   LinkStyle set: wxSpecialLinkButton when ui's LinkButtonsVersion is 1,
//     else wxLinkStyledButton (themed or not);
//   Style Exit / Iconize / Back: wxExitButton / wxIconizeButton /
//     wxBackButton, window style 0, styleFlags 0, the parent's font;
//   not themed: a native wxButton named "button" with font;
//   DialogButtonsVersion 1: wxSpecialDialogButton, outlined unless the
//     button is the default one;
//   otherwise wxDialogButton, colour pair A (BkgColour, inactiveTextColour).
// Colour pair A is otherwise (BkgColour, FgColour), pair B (ActiveBkgColour,
// ActiveFgColour) of the record; the window style is wxTAB_TRAVERSAL except
// for the caption-bar buttons. The classes with state pictures have them
// made. The label is the record's UTF-8 label. font is the button's font
// (its size and weight defaults applied by the caller); ui may be null
// (every version 0). Null when the window cannot be had.
wxWindow* createScriptButton(wxWindow* parent, int id, const ButtonRecord& record, bool themed,
                             const UiConfigurationRecord* ui, const wxPoint& position, const wxSize& size,
                             const wxFont& font, uint32_t inactiveTextColour);
