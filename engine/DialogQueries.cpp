// The dialog model as the dialog flow and the front ends see it: records by
// dialog and sub-dialog index (every index checked), and which parts of a
// page depend on a variable.
#include <cstring>

#include "engine/DialogModel.h"
#include "engine/Installer.h"

namespace {

// Turns a negative index, or one at or past count, into null, so callers test one pointer instead
// of repeating the range check. The result points at the element inside the array, not at a copy.
template <class T>
const T* elementAt(const GrowableArray<T>& array, int32_t index) noexcept
{
    return index >= 0 && index < array.count ? &array[index] : nullptr;
}

// Validation variable names collected from a page's fields.
typedef GrowableArray<const char*> NameList;

// One match is enough, and an empty list of names gives false.
bool mentionsAny(const char* text, const NameList& names) noexcept
{
    for (const char* name : names)
        if (textMentions(text, name)) return true;
    return false;
}

}  // namespace

const DialogRecord* Installer::getExitConfirmationDialog()
{
    return dialogModel.hasExitConfirmationDialog ? &dialogModel.exitConfirmationDialog : nullptr;
}

// A negative subDialog selects the dialog itself: (2, -1) is dialog 2, while (2, 0) is its first
// sub-dialog. An index outside the dialogs gives null whatever subDialog says. The control,
// button, field and colour queries find their page through here, so they share this rule.
const DialogRecord* Installer::getDialog(int32_t dialog, int32_t subDialog)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    if (!record || subDialog < 0) return record;
    return record->subDialogs.at(subDialog);
}

// The writable counterpart of getDialog. elementAt hands out const pointers only, so the range
// check is written out again here; a change to the lookup rule has to be made in both methods.
DialogRecord* Installer::getDialogRecord(int32_t dialog, int32_t subDialog)
{
    DialogRecord* record = dialog >= 0 && dialog < dialogModel.dialogs.count ? &dialogModel.dialogs[dialog] : nullptr;
    if (!record || subDialog < 0) return record;
    return record->subDialogs.at(subDialog);
}

int32_t Installer::getDialogCount()
{
    return dialogModel.dialogs.count;
}

// Gives -1 for an index without a dialog. Only the dialog itself is looked at, not its
// sub-dialogs.
int32_t Installer::getDialogWidth(int32_t dialog)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    return record ? record->width : -1;
}

int32_t Installer::getDialogHeight(int32_t dialog)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    return record ? record->height : -1;
}

// An unknown dialog also gives 0, so this result alone does not tell it from a dialog without
// sub-dialogs.
int32_t Installer::getSubDialogCount(int32_t dialog)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    return record ? record->subDialogs.size() : 0;
}

// Null when either step fails: no such page, or no control at that index of the page.
const ControlRecord* Installer::getControl(int32_t dialog, int32_t index, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    return page ? elementAt(page->controls, index) : nullptr;
}

int32_t Installer::getControlCount(int32_t dialog, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    return page ? page->controls.count : 0;
}

const ButtonRecord* Installer::getButton(int32_t dialog, int32_t index, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    return page ? elementAt(page->buttons, index) : nullptr;
}

int32_t Installer::getButtonCount(int32_t dialog, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    return page ? page->buttons.count : 0;
}

const FieldRecord* Installer::getField(int32_t dialog, int32_t index, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    return page ? elementAt(page->fields, index) : nullptr;
}

int32_t Installer::getFieldCount(int32_t dialog, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    return page ? page->fields.count : 0;
}

// Tasks are read from the dialog itself, so there is no sub-dialog index. Here -1 stands for an
// unknown dialog and 0 for a dialog without tasks, unlike the control, button and field counts,
// which give 0 for both.
int32_t Installer::getTaskCount(int32_t dialog)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    return record ? record->tasks.count : -1;
}

const TaskRecord* Installer::getTask(int32_t dialog, int32_t index)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    return record ? elementAt(record->tasks, index) : nullptr;
}

// An unknown page answers with both colours unset, so the caller needs no separate check for a
// missing page.
DialogColours Installer::getDialogColours(int32_t dialog, int32_t subDialog)
{
    const DialogRecord* page = getDialog(dialog, subDialog);
    if (!page) return DialogColours{UnsetColour, UnsetColour};
    return DialogColours{page->backgroundColour, page->foregroundColour};
}

// ---------------------------------------------------------------------------
// Dependent elements

int32_t Installer::getDependentElements(const char* name, int32_t dialog, int32_t subDialog)
{
    const DialogRecord* record = elementAt(dialogModel.dialogs, dialog);
    if (!name || !record) return 0;
    const DialogRecord* page = record;
    // Unlike getDialog, a sub-dialog index that does not fit falls back to the dialog itself:
    // index 3 in a dialog with two sub-dialogs is answered for the dialog, as is any index when
    // the flag is not set.
    if (subDialog >= 0 && record->hasFlag(DialogHasSubDialogs) && subDialog < record->subDialogs.size())
        page = &record->subDialogs[subDialog];
    NameList validationNames(RecordGrowthStep);
    // Has to run before the loop over the controls, because it also fills validationNames, which
    // that loop reads.
    int32_t groups = dependentFields(*page, name, validationNames);
    for (const ControlRecord& control : page->controls) {
        // A control depends on the variable directly, or indirectly by mentioning a validation
        // variable collected from the fields. One dependent control sets the whole group's bit, so
        // the search ends there.
        if (control.condition[0] &&
            (textMentions(control.condition, name) || mentionsAny(control.condition, validationNames))) {
            groups |= ElementControls;
            break;
        }
    }
    for (const ButtonRecord& button : page->buttons)
        if (textMentions(button.enableCondition, name)) groups |= ElementButtons;
    // Taken from record rather than page: a query for a sub-dialog still reports the tasks of the
    // dialog that holds it.
    for (const TaskRecord& task : record->tasks) {
        if (textMentions(task.enableCondition, name)) {
            groups |= ElementTasks;
            break;
        }
    }
    for (const TriggerRecord& trigger : page->triggers) {
        // Each matching trigger contributes its own set of groups, so this loop cannot stop at the
        // first match as the ones for controls and tasks do.
        if (textMentions(trigger.condition, name)) groups |= trigger.updateList;
        if (trigger.type == TriggerDiskSpaceUpdate && strcmp(trigger.variable, name) == 0) groups |= ElementFields;
    }
    return groups;
}

// Returns ElementFields at the first field that depends on the name, else 0. The list then holds
// the validation variables of the fields visited, up to and including that one.
int32_t Installer::dependentFields(const DialogRecord& page, const char* name,
                                   GrowableArray<const char*>& validationNames)
{
    for (const FieldRecord& field : page.fields) {
        bool depends = textMentions(field.condition, name) || textMentions(field.enable, name);
        // Appended before the return below, so that the dependent field's own validation variable
        // reaches the list too. The list keeps pointers into the field records, not copies of the
        // text.
        if (field.validationVariable[0]) validationNames.append(field.validationVariable);
        if (depends || composedFrom(field.variable, name)) return ElementFields;
    }
    return 0;
}

// True when the variable's value is built from a template that refers to name, so that a change of
// name changes what the field shows.
bool Installer::composedFrom(const char* variable, const char* name)
{
    VariableRecord* record = new VariableRecord;
    if (!record) return false;
    // The flags are read only once the lookup has reported a stored variable. Without
    // VariableRecalculate the template is not considered, and the answer is false.
    bool composed = isStoredVariableCode(variables.getVariable(variable, nullptr, 0, record)) &&
        (record->flags & VariableRecalculate) != 0;
    bool uses = false;
    if (composed) {
        // The template is searched for the name with a dollar sign in front: for the name DIR the
        // text looked for is "$DIR".
        RefString reference("$");
        reference.append(name);
        uses = textMentions(record->templateText, reference.c_str());
    }
    // The record belongs to this call; it is released only after the template search, which reads
    // its text.
    delete record;
    return uses;
}
