// A caption and a group of options; the variable holds the index of the
// selected option as a decimal number ("0" for the first). At most
// MaxRadioOptions options (the rest of the Content is left out).
#pragma once

#include <wx/gdicmn.h>

#include "gui/fields/DialogField.h"
#include "gui/layout/FieldRules.h"

class wxSettableControl;

class RadioButtonsField : public DialogField {
public:
    RadioButtonsField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing);

    void onControlChanged(int32_t id) override;
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void destroyControls() override;
    void enable(bool flag) override;
    void raise() override;
    void loadValue() override;
    void storeValue() override;
    void layout(int32_t& y) override;
    bool validate() override { return true; }
    void show(bool flag) override;

    int32_t getCount() const { return count; }
    wxSettableControl* getOption(int32_t i) const { return i >= 0 && i < count ? options[i] : nullptr; }

private:
    // Re-evaluates the per-option Enable conditions and enables the options
    // and the caption from them.
    void applyOptionConditions();
    // Selects option i as the only selected one of the group.
    void selectOnly(int32_t i);
    // One option's control at the option's place in the look of the
    // script (themed, custom colours or the system's); tip null for none.
    wxSettableControl* makeOption(int32_t id, long style, const wxString& text, const wxString* tip, const wxPoint& at,
                                  uint32_t inactive);
    // The option selected as the page is built (-1 for none); named: the
    // variable's text named that option itself.
    int32_t initialSelection(bool& named);
    // Writes the selection made at creation by the change rule, the page
    // left as it is.
    void writeSelection(int32_t chosen);
    bool specialOptions() const;

    wxWindow* caption = nullptr;
    wxSettableControl* options[MaxRadioOptions] = {};
    bool hasOptionTips = false;
    bool optionEnabled[MaxRadioOptions] = {};
    int32_t count = 0;
    bool horizontal = false;
    bool allowEmpty = false;
};
