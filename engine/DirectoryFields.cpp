// The directory fields' values, brought to the one path form before the
// installation (and each embedded installation) reads them: a value typed
// by the user or set by the script may hold blanks at its ends, forward
// slashes or doubled separators.
#include "engine/Installer.h"

#include "foundation/PathText.h"

namespace {

// The path correction of one field's variable; only a stored variable (of
// this installer or of an embedded one, through its alias) is written, and
// only when the correction changed its value.
void refreshField(VariableManager& variables, const FieldRecord& field)
{
    if (field.type != FieldDirectory || field.variable[0] == 0) return;
    char value[VariableRecord::TextSize];
    value[0] = 0;
    if (!isStoredVariableCode(variables.getValue(field.variable, value, sizeof value))) return;
    if (toBackslashes(value) != 0) variables.setValue(field.variable, value);
}

void refreshDialog(VariableManager& variables, const DialogRecord& dialog)
{
    for (const FieldRecord& field : dialog.fields) refreshField(variables, field);
    for (int32_t i = 0; i < dialog.subDialogs.size(); ++i) refreshDialog(variables, dialog.subDialogs[i]);
}

}  // namespace

void Installer::refreshDirectoryFields()
{
    dialogModel.forEachPage(false, [this](const DialogRecord& dialog) { refreshDialog(variables, dialog); });
}
