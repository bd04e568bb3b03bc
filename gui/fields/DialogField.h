// DialogField: one input field of a page. It owns the toolkit controls of
// the field, binds its value to one installation variable and answers the
// page's passes: create, destroy, enable, raise, load, store, lay out,
// validate and show. The concrete kinds derive from it; the factory turns
// a field record of the script into one.
//
// Values move between controls and variables by two rules:
// - the change rule (a user's change of a check box or radio group): the
//   new text is written only to a stored variable whose value differs from
//   it without regard to case; then the page updates exactly the element
//   groups that depend on the variable, and the changed control gets the
//   focus back after the update;
// - the store rule (the page saves its fields): a shown field writes its
//   text whatever the variable's kind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <wx/colour.h>
#include <wx/event.h>

#include "engine/DialogModel.h"

class InstallExchangeInfo;
class MainFrame;
class VariableManager;
class wxTextCtrl;
class wxWindow;

class DialogField : public wxEvtHandler {
public:
    DialogField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing);
    ~DialogField() override;

    virtual void onControlChanged(int32_t id) = 0;
    virtual void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) = 0;
    // Destroys the main control (when there is one).
    virtual void destroyControls();
    virtual void enable(bool flag);
    virtual void raise();
    virtual void loadValue() = 0;
    virtual void storeValue() = 0;
    virtual void layout(int32_t& y) = 0;
    virtual bool validate() = 0;
    virtual void show(bool flag) = 0;

    // The field's own position: a positive record x or y scaled, from the
    // right or bottom edge when so aligned; others left as they are.
    void fixedPosition(int32_t& x, int32_t& y);

    const FieldRecord& getRecord() const { return record; }
    bool isVisible() const { return (flags & FieldVisible) != 0; }
    bool isEnabled() const { return (flags & FieldEnabled) != 0; }
    int32_t getHeight() const { return height; }
    void setFrame(MainFrame* owner) { frame = owner; }

protected:
    enum Flag : uint8_t { FieldVisible = 0x01, FieldEnabled = 0x02 };

    void setVisibleFlag(bool flag);
    // Hides the window and hands it to the toolkit's deferred deletion:
    // the call may come from inside that window's own event.
    static void retireWindow(wxWindow* window);
    // Destroys the caption at once and forgets it.
    static void destroyCaption(wxWindow*& caption);
    // The field's one-line text box: its text and focus events reach
    // onBoxText and onBoxFocus (and, with hover, the mouse's entering and
    // leaving onBoxHover); while it has the focus, Enter moves the focus
    // to the next control instead of pressing the default button.
    void bindTextBox(wxTextCtrl* box, bool hover);
    // Unbinds the box and retires it. The box may outlive the field until
    // its deferred deletion (a trigger of its own text event can rebuild
    // the page): nothing of it reaches the field any more.
    void retireTextBox(wxTextCtrl*& box);
    virtual void onBoxText() {}
    virtual void onBoxFocus(bool) {}
    virtual void onBoxHover(bool) {}
    // The opening of a layout pass: false, the field hidden, when its
    // condition does not hold; else the field is shown and top is the
    // row's top (y, or the field's own position).
    bool placeRow(int32_t y, int32_t& top);
    InstallExchangeInfo* installer() const;
    VariableManager* variables() const;
    // The variable's text read through a zeroed buffer of bufferSize bytes
    // (cut there at a whole character); returns the lookup code.
    int32_t readVariable(std::string& text, size_t bufferSize) const;
    // An empty condition holds; one with a syntax error too.
    bool conditionHolds(const char* condition) const;
    // The change rule; changed is the control that gets the focus back.
    // Nothing of the field may be used after it returns true: the update
    // may have rebuilt the page.
    bool applyChangeRule(const char* text, size_t bufferSize, wxWindow* changed);
    // After a typed text was written: updates the page's element groups
    // that depend on the variable, and the fields group too when toggled
    // (the text's emptiness or validity changed). False when the update
    // went to another page and deleted the field.
    bool updateTypedDependents(bool toggled);
    // The size of a text in a font, measured on a window.
    static wxSize textExtent(wxWindow* window, const wxFont& font, const wxString& text);
    // Whether the installer reports custom colours and the slot is set;
    // then *colour (may be null) is the slot's colour for a plain window.
    bool slotColour(int32_t slot, wxColour* colour) const;
    uint32_t slotValue(int32_t slot) const { return record.style.colours[slot]; }
    bool customColours() const;
    // Binds the frame's field handler for the control id and records it.
    void reportEvents(const wxEventTypeTag<wxCommandEvent>& type, int32_t id);

    int32_t spacing;
    int32_t index;
    // The (event type, id) pairs bound on the frame, unbound with the field.
    std::vector<std::pair<wxEventType, int32_t>> boundEvents;
    uint8_t flags = FieldEnabled;
    wxWindow* mainControl = nullptr;
    int32_t height = 0;
    MainFrame* frame;
    FieldRecord record;

private:
    void onBoxTextEvent(wxCommandEvent& event);
    void onBoxFocusEvent(wxFocusEvent& event);
    void onBoxMouseEvent(wxMouseEvent& event);
};

// The field for a record of the page (x already placed, y the running y,
// advanced by the field; nextId the window-id counter), or null for a
// record of a kind that has no field.
DialogField* createDialogField(MainFrame* frame, const FieldRecord& record, int32_t x, int32_t& y, int32_t& nextId,
                               int32_t index, bool visible);
