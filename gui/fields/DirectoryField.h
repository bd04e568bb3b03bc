// A directory field: a caption, a one-line text box holding a folder and a
// "..." button that opens the toolkit's folder picker. Every keystroke
// writes the box's text, normalised as a path, to the field's variable;
// a shown, enabled field is valid while that text is neither empty nor
// longer than an installation variable holds (such a text is never cut
// and never written) and names a folder that can be used (not on a drive
// that does not exist, not under a file, no name a folder cannot have:
// a line under the box says why), and the page keeps Next disabled while
// it is not. The picker opens at the box's folder or the nearest parent of
// it that exists.
//
// DirectoryField is the plain look; SpecialDirectoryField (the script's
// DirectoryFieldVersion 1) the themed look: other proportions and fonts,
// the theme's colours and a text box that changes colour while the mouse
// is over it or it has the keyboard focus (focus wins over hover).
#pragma once

#include <string>

#include <wx/colour.h>
#include <wx/gdicmn.h>

#include "gui/fields/DialogField.h"
#include "gui/layout/FieldRules.h"

class wxTextCtrl;

class DirectoryField : public DialogField {
public:
    using DialogField::DialogField;

    // The "..." button: the folder picker, its choice into the box.
    void onControlChanged(int32_t id) override;
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void destroyControls() override;
    void enable(bool flag) override;
    void raise() override;
    void loadValue() override;
    void storeValue() override;
    void layout(int32_t& y) override;
    bool validate() override;
    void show(bool flag) override;

    wxTextCtrl* getTextBox() const { return textBox; }
    wxWindow* getBrowseButton() const { return browseButton; }

protected:
    // The box's text in UTF-8, whole.
    std::string boxText() const;
    // A colour slot of the record that is set (the themed look uses them
    // whether or not the script has custom colours).
    bool fieldColour(int32_t slot, wxColour* colour) const;
    bool coloursApply() const;
    // The text box with the look's handlers bound, shown when visible.
    wxTextCtrl* makeTextBox(int32_t id, const std::string& value, const wxPoint& position, int32_t width, bool visible);
    // The field colours set in the record (button, text box, caption),
    // then the invalid pair when the field is not valid.
    void applyFieldColours();
    // The box's normal or invalid colours, each where its slot is set.
    void applyValidityColours(bool valid);
    // The caption with its tooltip, shown when visible.
    wxWindow* makeCaption(int32_t id, const wxPoint& position, const wxSize& size, bool visible);
    // The field's height, the running y and the button's registration.
    void finishCreation(int32_t& y, bool visible);
    void repaintBoxAndCaption();
    // The folder's problem found again for the box's text (none while the
    // field is hidden, disabled or its text invalid anyway), the line that
    // tells it made, filled and shown or hidden; true when it changed.
    bool refreshProblem();
    // The problem line under the box at top (the box's top), and the
    // field's height with its room.
    void placeProblemLine(int32_t top);

    void onBoxText() override;
    // The themed look gives colour feedback of hover and focus.
    void onBoxFocus(bool gained) override;
    void onBoxHover(bool entered) override;
    void applyHighlight(DirectoryBoxEvent event);

    // Set by the themed look before its controls are made.
    bool themedLook = false;
    bool updating = false;
    // The box holds a text too long to be written (the variable keeps
    // written, the last value the field wrote or loaded).
    bool overLimit = false;
    std::string written;
    FolderProblem problem = FolderProblem::None;
    std::string problemText;
    // The longest path of the files the product puts under the folder,
    // relative to it; asked for once.
    std::string longestBelow;
    bool longestKnown = false;
    wxWindow* problemLine = nullptr;
    // The field's height without the problem line.
    int32_t baseHeight = 0;
    wxWindow* caption = nullptr;
    wxTextCtrl* textBox = nullptr;
    wxWindow* browseButton = nullptr;
    DirectoryHighlight highlight;
    // The themed look's colours (invalid in the plain look).
    wxColour hoverBackground;
    wxColour focusBackground;
    wxColour normalBackground;
    wxColour focusCaptionColour;
    wxColour normalCaptionColour;
};

class SpecialDirectoryField : public DirectoryField {
public:
    using DirectoryField::DirectoryField;

    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void layout(int32_t& y) override;

    const wxColour& getNormalBackground() const { return normalBackground; }
    const wxColour& getHoverBackground() const { return hoverBackground; }
    const wxColour& getFocusBackground() const { return focusBackground; }
};
