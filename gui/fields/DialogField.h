// DialogField: one input field of a page. It owns the toolkit controls of
// the field, binds its value to one installation variable and answers the
// page's passes: create, destroy, enable, raise, load, store, lay out,
// validate and show. The concrete kinds derive from it; the factory turns
// a field record of the script into one.
#pragma once

#include <cstdint>

#include <wx/event.h>

#include "engine/DialogModel.h"

class MainFrame;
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

    const FieldRecord& getRecord() const { return record; }
    bool isVisible() const { return (flags & FieldVisible) != 0; }
    bool isEnabled() const { return (flags & FieldEnabled) != 0; }

protected:
    enum Flag : uint8_t { FieldVisible = 0x01, FieldEnabled = 0x02 };

    int32_t spacing;
    int32_t index;
    uint8_t flags = FieldEnabled;
    wxWindow* mainControl = nullptr;
    int32_t height = 0;
    MainFrame* frame;
    FieldRecord record;
};

// The field for a record of the page (x already placed, y the running y,
// advanced by the field; nextId the window-id counter), or null for a
// record of a kind that has no field.
DialogField* createDialogField(MainFrame* frame, const FieldRecord& record, int32_t x, int32_t& y,
                               int32_t& nextId, int32_t index, bool visible);
