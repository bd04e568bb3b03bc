/*
 * Shows a variable as a check box, built from one of two control classes according to the
 * installer's UI configuration. Creation makes the control, ticks it from the variable and
 * registers its event with the frame. From then on a click goes straight through the base class's
 * change rule, while the page's load and store passes copy the state for a visible field. The
 * pointers checkBox and mainControl stand for the same control, so both have to be dropped
 * together.
 */
#include "gui/fields/CheckBoxField.h"

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/controls/CheckControls.h"
#include "gui/layout/FieldRules.h"

namespace {

// The reads of the check box's variable: a few characters suffice.
constexpr size_t CreationReadSize = 5;
// readVariable keeps one byte less than the size it is given: at most 4 bytes of text at creation
// and on a change, and at most 15 here.
constexpr size_t ReloadReadSize = 16;
constexpr int32_t FieldFontSize = 15;
constexpr int32_t FieldFontWeight = 1;

}  // namespace

void CheckBoxField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    InstallExchangeInfo* owner = installer();
    setVisibleFlag(visible);
    wxWindow* page = frame->getPanel();
    const wxString label = wxString::FromUTF8(record.label);
    // A width or height of 0 or less becomes -1, which leaves that dimension to the toolkit.
    wxSize size(record.style.w >= 1 ? record.style.w : -1, record.style.h >= 1 ? record.style.h : -1);
    const UiConfigurationRecord* ui = owner != nullptr ? owner->getUiConfiguration() : nullptr;
    if (ui != nullptr && ui->checkBoxVersion == 1) {
        const wxFont font = makeControlFont(FieldFontSize, FieldFontWeight, page);
        const wxSize text = textExtent(page, font, label);
        const FieldSize special = specialCheckBoxSize(text.GetWidth(), text.GetHeight(), layoutScale);
        size = wxSize(special.width, special.height);
        // These are the raw record values, not filtered by slotColour: a slot that is not set
        // reaches the control as UnsetColour.
        const uint32_t pairA[2] = {slotValue(ColourBackground), slotValue(ColourForeground)};
        const uint32_t pairB[2] = {slotValue(ColourActiveBackground), slotValue(ColourActiveForeground)};
        checkBox = new wxSpecialCheckBox(page, nextId, label, wxPoint(x, y), size, pairA, pairB, wxTAB_TRAVERSAL, 0,
                                         &font, slotValue(ColourButtonForeground), slotValue(ColourButtonBackground));
    } else {
        checkBox = new wxNativeCheckBox(page, nextId, label, wxPoint(x, y), size, 0, wxDefaultValidator, "check");
    }
    if (checkBox == nullptr) return;
    wxWindow* window = checkBox->getWindow();
    const char* tip = record.tooltip.c_str();
    if (tip != nullptr && tip[0] != 0)
        window->SetToolTip(wxString::FromUTF8(tip));
    else if (record.description[0] != 0)
        window->SetToolTip(wxString::FromUTF8(record.description));
    window->Show(visible);
    wxColour colour;
    if (slotColour(ColourLabel, &colour)) window->SetForegroundColour(colour);
    if (slotColour(ColourBackground, &colour)) window->SetBackgroundColour(colour);
    mainControl = window;
    std::string value;
    readVariable(value, CreationReadSize);
    checkBox->setValue(checkBoxCheckedAtCreation(value.c_str()));
    // With a spacing of 5 and a window 20 high this gives 15 / 2 = 7, plus 20, so 27. A hidden
    // field records its height too but does not advance y, and layout uses the height once the
    // field appears.
    height = spacing * 3 / 2 + window->GetSize().GetHeight();
    if (visible) y += height;
    reportEvents(wxEVT_CHECKBOX, nextId);
    nextId += 1;
}

void CheckBoxField::destroyControls()
{
    DialogField::destroyControls();
    // The base call has just retired the window, so this pointer must go as well: the other
    // methods take a null checkBox as the sign that there is no control.
    checkBox = nullptr;
}

void CheckBoxField::onControlChanged(int32_t)
{
    if (frame == nullptr || checkBox == nullptr) return;
    // Keep this the last statement: the update it starts may have rebuilt the page and deleted
    // this field.
    applyChangeRule(checkBox->getValue() ? "1" : "0", CreationReadSize, checkBox->getWindow());
}

void CheckBoxField::loadValue()
{
    if (installer() == nullptr || !isVisible() || checkBox == nullptr) return;
    std::string value;
    readVariable(value, ReloadReadSize);
    checkBox->setValue(checkBoxCheckedOnReload(value.c_str()));
}

void CheckBoxField::storeValue()
{
    VariableManager* manager = variables();
    if (manager == nullptr || !isVisible() || checkBox == nullptr) return;
    manager->setValue(record.variable, checkBox->getValue() ? "1" : "0");
}

void CheckBoxField::layout(int32_t& y)
{
    if (checkBox == nullptr) return;
    wxWindow* window = checkBox->getWindow();
    if (!conditionHolds(record.condition)) {
        setVisibleFlag(false);
        window->Hide();
        // y stays as it was, so the next field takes the place of the hidden one.
        return;
    }
    setVisibleFlag(true);
    int32_t x = 0, top = y;
    // Only the top is used; the computed x is dropped and the window keeps its column. The running
    // y below still grows from its old value: with y 100, height 27 and an own top of 300, the
    // next field starts at 127.
    if (record.style.y > 0) fixedPosition(x, top);
    window->Move(window->GetPosition().x, top);
    window->Show();
    y += height;
}

void CheckBoxField::show(bool flag)
{
    setVisibleFlag(flag);
    if (checkBox != nullptr) checkBox->getWindow()->Show(flag);
}
