#include "gui/fields/PasswordField.h"

#include <wx/textctrl.h>

#include "engine/VariableManager.h"

PasswordField::PasswordField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : EditBoxField(owner, fieldRecord, position, gap, wxTE_PASSWORD, false)
{}

void PasswordField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    // The engine marks every password field's variable so; a variable the
    // window shows in such a box is a secret whatever the script said.
    VariableManager* manager = variables();
    if (manager != nullptr) manager->addSecretVariable(record.variable);
    EditBoxField::createControls(x, y, nextId, visible);
}
