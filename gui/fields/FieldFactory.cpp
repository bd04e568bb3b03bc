// The factory of the page's fields: the record's geometry scaled to the
// page, the class its type selects, the controls made and raised, and the
// field enabled from its Enable condition.
#include <wx/window.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/fields/CheckBoxField.h"
#include "gui/fields/DialogField.h"
#include "gui/fields/DirectoryField.h"
#include "gui/fields/DiskSpaceField.h"
#include "gui/fields/EditBoxField.h"
#include "gui/fields/InstallParameterField.h"
#include "gui/fields/PasswordField.h"
#include "gui/fields/RadioButtonsField.h"
#include "gui/fields/TextWithLinksField.h"
#include "gui/layout/FieldRules.h"

namespace {

// The fields' vertical gap unit in script units.
constexpr int32_t FieldSpacing = 8;

// The returned field has no controls yet, since its constructor only stores what it is given. A
// type that the switch does not list gives null, so the caller must test the result before using
// it.
DialogField* makeField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing)
{
    switch (record.type) {
    case FieldCheckBox:
        return new CheckBoxField(frame, record, index, spacing);
    case FieldRadioButtons:
        return new RadioButtonsField(frame, record, index, spacing);
    case FieldEditBox:
        return new EditBoxField(frame, record, index, spacing);
    case FieldPassword:
        return new PasswordField(frame, record, index, spacing);
    case FieldDiskSpace:
        return new DiskSpaceField(frame, record, index, spacing);
    case FieldDirectory: {
        InstallExchangeInfo* installer = frame->getInstaller();
        // An absent installer or configuration is no error here: either one leads to the plain
        // DirectoryField below.
        const UiConfigurationRecord* ui = installer != nullptr ? installer->getUiConfiguration() : nullptr;
        if (ui != nullptr && ui->directoryFieldVersion == 1)
            return new SpecialDirectoryField(frame, record, index, spacing);
        return new DirectoryField(frame, record, index, spacing);
    }
    case FieldInstallParameter:
        return new InstallParameterField(frame, record, index, spacing);
    case FieldTextWithLinks:
        return new TextWithLinksField(frame, record, index, spacing);
    default:
        return nullptr;
    }
}

}  // namespace

// Returns null for a null frame or an unlisted type, with y and nextId untouched. Otherwise
// createControls advances both, so the order in which fields are created decides their ids and
// their places on the page.
DialogField* createDialogField(MainFrame* frame, const FieldRecord& given, int32_t x, int32_t& y, int32_t& nextId,
                               int32_t index, bool visible)
{
    if (frame == nullptr) return nullptr;
    int32_t pageWidth = 0, pageHeight = 0;
    frame->getPageSize(&pageWidth, &pageHeight);
    // The scaling works on a copy, so the caller's record keeps its script units and can be used
    // again without being scaled twice.
    FieldRecord record = given;
    record.style.w = fieldWidth(pageWidth, x, record.style.w, layoutScale);
    record.style.h = fieldHeight(record.style.h, layoutScale);
    if (record.style.alignPositionX != 0) record.style.alignPositionX = scaled(record.style.alignPositionX);
    DialogField* field = makeField(frame, record, index, scaled(FieldSpacing));
    if (field == nullptr) return nullptr;
    field->setFrame(frame);
    field->createControls(x, y, nextId, visible);
    field->raise();
    InstallExchangeInfo* installer = frame->getInstaller();
    VariableManager* variables = installer != nullptr ? installer->getVariableManager() : nullptr;
    // A radio group's Enable text is a list with one piece per option, which the group evaluates
    // itself; here the list would be taken for one condition. For the other types this step
    // follows createControls, so that the windows exist when they are enabled or disabled.
    if (record.enable[0] != 0 && record.type != FieldRadioButtons && variables != nullptr)
        field->enable(variables->evalCondition(record.enable) != 0);
    return field;
}
