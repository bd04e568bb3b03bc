/*
 * Presents a variable's value as a caption and a text side by side, without ever writing the
 * variable. Creation and reloading both read the variable and pass it to present, which formats it
 * by sub-kind, masks secrets, fits it to its column and chooses the tooltip. The masked full text
 * is kept as shared state: fitting shortens a copy of it, and validation judges it, so present
 * must run before validate. Layout later places the two windows and recolours them by validity.
 */
#include "gui/fields/InstallParameterField.h"

#include <cstring>

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "foundation/PathText.h"
#include "foundation/SecretText.h"
#include "gui/MainFrame.h"
#include "gui/layout/FieldRules.h"
#include "gui/layout/TextFitting.h"

namespace {

// What the page shows of a text: every password-field value in it as
// "***" (nothing when memory runs out).
std::string withoutSecrets(const std::string& text)
{
    RefString masked;
    if (maskSecretTexts(text.c_str(), &masked) == 0) return text;
    return masked.textOrEmpty();
}

}  // namespace

InstallParameterField::InstallParameterField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position,
                                             int32_t gap)
    : DialogField(owner, fieldRecord, position, gap), subKind(installParameterSubKind(record.content))
{}

// The caption takes two fifths of the width less half the gap. With a width of 500 and a spacing
// of 8 that is 200 - 4 = 196, which leaves 500 - 8 - 196 = 296 for the value.
int32_t InstallParameterField::captionWidth() const
{
    return (2 * record.style.w) / 5 - spacing / 2;
}

std::string InstallParameterField::readValue() const
{
    // The whole value: a variable holds at most TextSize - 1 characters.
    std::string value;
    readVariable(value, VariableRecord::TextSize);
    return value;
}

void InstallParameterField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    setVisibleFlag(visible);
    wxWindow* page = frame->getPanel();
    const int32_t captionColumn = captionWidth();
    const int32_t valueColumn = record.style.w - spacing - captionColumn;
    caption = new wxStaticText(page, nextId++, wxString::FromUTF8(record.label), wxPoint(x, y),
                               wxSize(captionColumn, -1), 0, "staticText");
    valueText = new wxStaticText(page, nextId++, wxEmptyString, wxPoint(x + captionColumn + spacing, y),
                                 wxSize(valueColumn, -1), 0, "staticText");
    if (caption == nullptr || valueText == nullptr) return;
    // The text is filled in before the colour is chosen, because validate below looks at
    // fullValue, which present sets.
    present(readValue());
    caption->Show(visible);
    valueText->Show(visible);
    wxColour label, invalid;
    if (slotColour(ColourLabel, &label)) {
        if (!validate() && slotColour(ColourInvalidForeground, &invalid)) label = invalid;
        setTextColour(label);
    }
    // The row's height comes from the caption alone. It is kept even for a hidden field, since
    // layout adds it once the field is shown.
    height = spacing + caption->GetSize().GetHeight();
    if (visible) y += height;
}

// Both windows must exist: the callers test them first, and nothing is tested here.
void InstallParameterField::setTextColour(const wxColour& colour)
{
    for (wxStaticText* window : {caption, valueText}) {
        window->SetOwnForegroundColour(colour);
        window->Refresh();
    }
}

void InstallParameterField::present(const std::string& value)
{
    const ParameterText shown =
        formatParameter(subKind, value.c_str(), record.description, record.tooltip.textOrEmpty());
    // Masking comes before fitting, so the shortened text and the tooltip made from fullValue are
    // cut from the masked text too.
    fullValue = withoutSecrets(shown.value);
    toolTipExpression = shown.valueExpression;
    if (caption != nullptr && shown.captionTip) setExpandedToolTip(shown.captionExpression, caption);
    truncated = fitValueText();
    if (valueText == nullptr) return;
    // A value is data: an "&" in it is shown, never taken for a mnemonic.
    valueText->SetLabelText(wxString::FromUTF8(displayValue.c_str()));
    // The sub-kind's own tooltip wins over the full value. Without either, an earlier tooltip is
    // removed, so that a reloaded value does not keep the old one.
    if (!toolTipExpression.empty())
        setExpandedToolTip(toolTipExpression, valueText);
    else if (truncated)
        valueText->SetToolTip(wxString::FromUTF8(fullValue.c_str()));
    else
        valueText->UnsetToolTip();
}

bool InstallParameterField::fitValueText()
{
    displayValue = fullValue;
    if (frame == nullptr) return false;
    wxWindow* page = frame->getPanel();
    wxClientDC dc(page);
    dc.SetFont(page->GetFont());
    const TextMeasure measure = [&dc](const std::string& text) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8(text.c_str()), &w, &h);
        return int32_t(w);
    };
    // This is the value column's share, three fifths less half the gap: for a width of 500 and a
    // spacing of 8, 300 - 4 = 296.
    const int32_t available = (3 * record.style.w) / 5 - spacing / 2;
    if (measure(fullValue) <= available) return false;
    switch (parameterShortening(subKind)) {
    case ParameterShortening::Path:
        displayValue = shortenPath(fullValue, available, measure);
        return true;
    case ParameterShortening::Words:
        displayValue = cutAtWord(fullValue, available, measure);
        return true;
    // Such a text stays whole even when it is too wide, and the false result means that it gets no
    // full-value tooltip.
    case ParameterShortening::None:
        break;
    }
    return false;
}

void InstallParameterField::setExpandedToolTip(const std::string& expression, wxWindow* window)
{
    if (expression.empty() || window == nullptr) return;
    VariableManager* manager = variables();
    RefString expanded;
    // When there is no manager or the expansion fails, the unexpanded expression itself becomes
    // the tooltip.
    if (manager == nullptr || manager->expandToString(expression.c_str(), expanded, false) == 0)
        expanded = expression.c_str();
    // Secrets are masked before the separators change; afterwards a secret containing "/" would no
    // longer match its stored text.
    std::string tip = withoutSecrets(expanded.textOrEmpty());
    if (!tip.empty()) {
        // "/" and "\\" both become "\\" (in prose as well: "and/or" too).
        convertSeparators(&tip[0], 0);
        // The conversion edits the buffer in place, so the length is taken again from the
        // terminating zero.
        tip.resize(std::strlen(tip.c_str()));
    }
    window->SetToolTip(wxString::FromUTF8(tip.c_str()));
}

void InstallParameterField::destroyControls()
{
    retireWindow(caption);
    retireWindow(valueText);
    // The other methods test these pointers, so calls after the destruction find nothing to touch.
    caption = valueText = nullptr;
}

void InstallParameterField::enable(bool flag)
{
    DialogField::enable(flag);
    if (caption != nullptr) caption->Enable(flag);
    if (valueText != nullptr) valueText->Enable(flag);
}

void InstallParameterField::raise()
{
    if (!isVisible()) return;
    if (caption != nullptr) caption->Raise();
    if (valueText != nullptr) valueText->Raise();
}

void InstallParameterField::loadValue()
{
    if (installer() == nullptr || !isVisible()) return;
    // Only texts and tooltips are renewed here; the colour follows at the next layout.
    present(readValue());
}

bool InstallParameterField::validate()
{
    return parameterValid(subKind, fullValue, isVisible(), isEnabled());
}

void InstallParameterField::layout(int32_t& y)
{
    if (caption == nullptr || valueText == nullptr) return;
    // A hidden field returns without adding to y, so the next field moves up into its place.
    if (!conditionHolds(record.condition)) {
        setVisibleFlag(false);
        caption->Hide();
        valueText->Hide();
        return;
    }
    // The flag is set before validate runs below, which takes visibility into account.
    setVisibleFlag(true);
    int32_t x = 0, top = y;
    // Only the vertical part of a fixed position is used: the windows keep their own x, and y
    // still grows by the field's height.
    if (record.style.y > 0) fixedPosition(x, top);
    for (wxStaticText* window : {caption, valueText}) {
        window->Move(window->GetPosition().x, top);
        window->Show();
    }
    wxColour label, invalid;
    // The label colour is put back once the value is valid again, or the windows would keep the
    // invalid colour from an earlier pass.
    if (slotColour(ColourInvalidForeground, &invalid)) {
        if (!validate())
            setTextColour(invalid);
        else if (slotColour(ColourLabel, &label))
            setTextColour(label);
    }
    y += height;
}

void InstallParameterField::show(bool flag)
{
    setVisibleFlag(flag);
    if (caption != nullptr) caption->Show(flag);
    if (valueText != nullptr) valueText->Show(flag);
}
