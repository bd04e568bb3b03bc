// A caption and a one-line text box bound to a variable, written as the
// user types. An enabled, shown box is valid only when not empty (after
// trimming, when it trims); the page keeps Next disabled while it is not.
#pragma once

#include <string>

#include "gui/fields/DialogField.h"

class wxTextCtrl;

class EditBoxField : public DialogField {
public:
    EditBoxField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing);

    void onControlChanged(int32_t) override {}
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

protected:
    // The text control's style and whether the stored text is trimmed.
    EditBoxField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing, long textStyle,
                 bool trimmed);

private:
    void onBoxText() override;
    // The normal or the invalid colour pair, each where its slot is set.
    void applyValidityColours(bool valid);
    // The box's text in UTF-8.
    std::string boxText() const;

    bool inChange = false;
    wxWindow* caption = nullptr;
    wxTextCtrl* textBox = nullptr;
    long style;
    bool trim;
};
