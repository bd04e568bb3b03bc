// The two-state controls of check-box and radio-button fields. A field
// sets and reads the checked state through wxSettableControl, whichever of
// the five it holds:
//   wxSpecialCheckBox     drawn from the theme colours (CheckBoxVersion 1)
//   wxSpecialRadioButton  drawn from the theme colours (RadioButtonVersion 1)
//   wxCustomRadioButton   the toolkit's radio button with a coloured label
//                         of its own (custom colours)
//   wxNativeCheckBox, wxNativeRadioButton  the toolkit's own controls
// The custom-drawn ones show a focus mark around their label while they have
// the keyboard focus and take Space (the check box toggles, an option is
// selected); the arrow keys move the selection among the options of a
// group. They do not exclude each other: a radio group of them is kept
// exclusive by its field.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include "gui/controls/CustomControl.h"

class wxCustomStaticText;
class wxStaticText;

class wxSettableControl {
public:
    virtual ~wxSettableControl() = default;
    virtual void setValue(bool flag) = 0;
    virtual bool getValue() = 0;
    virtual wxWindow* getWindow() = 0;
};

// Indexes of the six state pictures of the custom-drawn controls.
enum CheckStatePicture : int32_t {
    CheckPictureOff = 0,
    CheckPictureOffHovered = 1,
    CheckPictureOffDisabled = 2,
    CheckPictureOn = 3,
    CheckPictureOnHovered = 4,
    CheckPictureOnDisabled = 5,
    CheckPictureCount = 6
};
// The picture for a state: checked 4 hovered, 3, 5 disabled; unchecked 1, 0, 2.
int32_t checkStatePicture(bool checked, bool hovered, bool enabled);

class wxSpecialCheckBox : public wxCustomControl, public wxSettableControl {
public:
    wxSpecialCheckBox(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                      const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags,
                      const wxFont* font, uint32_t hoverValue, uint32_t tickValue);

    // Toggles and queues one wxEVT_CHECKBOX with the id on the parent.
    void activate(int id) override;
    // Space toggles; other keys go on to the parents.
    void onKey(wxKeyEvent& event) override;
    void paint(wxDC& dc) override;

    void setValue(bool flag) override;
    bool getValue() override { return value; }
    wxWindow* getWindow() override { return this; }
    const wxBitmap* statePicture(int32_t index) const;

private:
    void drawState(bool checked, bool hovered, bool isEnabled, std::unique_ptr<wxBitmap>& slot);

    bool value = false;
    wxColour hoverColour;
    wxColour tickColour;
    std::unique_ptr<wxBitmap> stateBitmaps[CheckPictureCount];
};

class wxSpecialRadioButton : public wxCustomControl, public wxSettableControl {
public:
    wxSpecialRadioButton(wxWindow* parent, int id, const wxString& label, const wxPoint& position, const wxSize& size,
                         const uint32_t* coloursA, const uint32_t* coloursB, long style, int styleFlags,
                         const wxFont* font, uint32_t hoverValue, uint32_t dotValue, int32_t hoverRadius,
                         int32_t padRadius, int32_t dotRadius);

    // Queues one wxEVT_RADIOBUTTON with the id on the parent unless already
    // selected; the field selects the button.
    void activate(int id) override;
    // Space selects; the arrow keys move the selection (moveSelection);
    // other keys go on to the parents.
    void onKey(wxKeyEvent& event) override;
    void paint(wxDC& dc) override;
    // The focus and the selection to the next (or the previous) shown,
    // enabled option of the group, round from the last to the first; the
    // group is the run of drawn options among the parent's children that
    // begins with one made with wxRB_GROUP.
    void moveSelection(bool forward);

    void setValue(bool flag) override;
    bool getValue() override { return value; }
    wxWindow* getWindow() override { return this; }

private:
    void drawState(bool selected, bool hovered, bool isEnabled, std::unique_ptr<wxBitmap>& slot);

    int32_t hoverRadius;
    int32_t padRadius;
    int32_t dotRadius;
    bool value = false;
    wxColour hoverColour;
    wxColour dotColour;
    std::unique_ptr<wxBitmap> stateBitmaps[CheckPictureCount];
};

class wxCustomRadioButton : public wxRadioButton, public wxSettableControl {
public:
    // A negative width is the circle, two gaps and the text; a negative
    // height the button's own. textColour wxNullColour keeps the label's.
    // A click on the label selects the button and queues its radio-button
    // event on notified (when not null): the window that handles the
    // page's field events.
    wxCustomRadioButton(wxWindow* notified, wxWindow* parent, wxWindowID id, const wxString& text,
                        const wxPoint& position, const wxSize& size, long style, const wxColour& textColour,
                        uint32_t disabledColour);

    void setValue(bool flag) override { wxRadioButton::SetValue(flag); }
    bool getValue() override { return wxRadioButton::GetValue(); }
    wxWindow* getWindow() override { return this; }
    bool Enable(bool flag = true) override;
    virtual void setToolTip(const wxString& text);
    wxStaticText* getLabel() const { return label; }
    // For tests: whether the focus mark is shown, and its colour (the
    // label's text colour where that contrasts 3:1 with the page, else black
    // or white; invalid while not shown).
    bool focusMarkShown() const { return markShown; }
    wxColour focusMarkColour() const;

protected:
    void DoSetSize(int x, int y, int width, int height, int sizeFlags) override;

private:
    void onLabelClick(wxMouseEvent& event);
    // The native button's own focus mark surrounds its empty text, and its
    // label fills its height: while it has the focus, the label is shown in
    // reverse, on the mark's colour.
    void onFocus(wxFocusEvent& event);
    void showFocusMark(bool flag);

    wxStaticText* label = nullptr;
    wxPoint textOffset;
    wxWindow* notified;
    bool markShown = false;
    wxColour unmarkedText;  // the label's own colours without the mark (null: inherited)
    wxColour unmarkedBackground;
};

class wxNativeCheckBox : public wxCheckBox, public wxSettableControl {
public:
    using wxCheckBox::wxCheckBox;
    void setValue(bool flag) override { wxCheckBox::SetValue(flag); }
    bool getValue() override { return wxCheckBox::GetValue(); }
    wxWindow* getWindow() override { return this; }
};

class wxNativeRadioButton : public wxRadioButton, public wxSettableControl {
public:
    using wxRadioButton::wxRadioButton;
    void setValue(bool flag) override { wxRadioButton::SetValue(flag); }
    bool getValue() override { return wxRadioButton::GetValue(); }
    wxWindow* getWindow() override { return this; }
};
