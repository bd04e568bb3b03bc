// A check box bound to a variable that holds "1" or "0".
#pragma once

#include "gui/fields/DialogField.h"

class wxSettableControl;

class CheckBoxField : public DialogField {
public:
    using DialogField::DialogField;

    void onControlChanged(int32_t id) override;
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void destroyControls() override;
    void loadValue() override;
    void storeValue() override;
    void layout(int32_t& y) override;
    // Ticked and unticked are both acceptable, so there is nothing to check.
    bool validate() override { return true; }
    void show(bool flag) override;

    // Null until createControls has made the control, and again after destroyControls.
    wxSettableControl* getControl() const { return checkBox; }

private:
    // Its window is also held in mainControl, through which the base class retires it.
    wxSettableControl* checkBox = nullptr;
};
