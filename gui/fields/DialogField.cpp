#include "gui/fields/DialogField.h"

#include <wx/window.h>

DialogField::DialogField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : spacing(gap), index(position), frame(owner), record(fieldRecord)
{
}

DialogField::~DialogField() = default;

void DialogField::destroyControls()
{
    if (mainControl == nullptr) return;
    mainControl->Destroy();
    mainControl = nullptr;
}

void DialogField::enable(bool flag)
{
    flags = flag ? uint8_t(flags | FieldEnabled) : uint8_t(flags & ~FieldEnabled);
    if (mainControl != nullptr) mainControl->Enable(flag);
}

void DialogField::raise()
{
    if (isVisible() && mainControl != nullptr) mainControl->Raise();
}

// No field kind is built yet: every record is one without a field.
DialogField* createDialogField(MainFrame*, const FieldRecord&, int32_t, int32_t&, int32_t&, int32_t, bool)
{
    return nullptr;
}
