// An edit box whose input is masked and stored exactly as typed. Its
// variable is a secret: no log line shows its value.
#pragma once

#include "gui/fields/EditBoxField.h"

class PasswordField : public EditBoxField {
public:
    PasswordField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing);
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
};
