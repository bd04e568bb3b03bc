/*
 * Ties a captioned one-line text box to a script variable in both directions. Typing writes the
 * raw text to the variable at once and updates the dependent fields; storing later writes the
 * final form, trimmed when the field trims. Loading copies the variable back into the box, except
 * while a keystroke is being handled, which the inChange flag marks. Validity is worked out from
 * the box's current text rather than from the variable, and chooses between the normal and the
 * invalid colours.
 */
#include "gui/fields/EditBoxField.h"

#include <algorithm>

#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "frontend/DialogManager.h"
#include "gui/MainFrame.h"
#include "gui/controls/ThemedText.h"
#include "gui/layout/FieldRules.h"

namespace {

// The initial read, and the reads while typing and on reload.
constexpr size_t CreationReadSize = 512;
constexpr size_t ReloadReadSize = 1560;

}  // namespace

// The plain field uses no extra text style and trims; the protected constructor lets a derived
// class choose both.
EditBoxField::EditBoxField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : EditBoxField(owner, fieldRecord, position, gap, 0, true)
{}

EditBoxField::EditBoxField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap,
                           long textStyle, bool trimmed)
    : DialogField(owner, fieldRecord, position, gap), style(textStyle), trim(trimmed)
{}

std::string EditBoxField::boxText() const
{
    // Converted while the toolkit's string still exists: the converted
    // buffer may point into it.
    return textBox != nullptr ? std::string(textBox->GetValue().utf8_str()) : std::string();
}

void EditBoxField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    InstallExchangeInfo* owner = installer();
    if (frame == nullptr || owner == nullptr) return;
    wxWindow* page = frame->getPanel();
    std::string initial;
    readVariable(initial, CreationReadSize);
    // The flag is set before the validity check further down, which depends on it.
    setVisibleFlag(visible);
    const int32_t w = record.style.w;
    // The caption gets a fifth of the width, the box three fifths less two gaps. With a width of
    // 500 and a spacing of 10 the caption is 100 wide, and the box starts at x + 110 and is 280
    // wide.
    const int32_t cw = (2 * w) / 10;
    textBox = new wxTextCtrl(page, nextId, wxString::FromUTF8(initial.c_str()), wxPoint(x + cw + spacing, y),
                             wxSize(w * 3 / 5 - 2 * spacing, -1), style, wxDefaultValidator, "text");
    if (textBox == nullptr) return;
    bindTextBox(textBox, false);
    textBox->Show(visible);
    nextId += 1;
    const int32_t boxHeight = textBox->GetSize().GetHeight();
    // Centres one line of caption text on the box: a box of 24 and a line of 16 put it 4 lower.
    // The maximum keeps the caption from rising above the row when the line is taller than the
    // box.
    const int32_t captionY = y + std::max(0, boxHeight - frame->getLineHeight()) / 2;
    caption = createStaticText(customColours(), page, nextId, wxString::FromUTF8(record.label), wxPoint(x, captionY),
                               wxSize(cw, -1), 0, owner->getThemeColour(ThemeInactiveText));
    if (caption != nullptr) {
        const char* tip = record.tooltip.c_str();
        if (tip != nullptr && tip[0] != 0)
            caption->SetToolTip(wxString::FromUTF8(tip));
        else if (record.description[0] != 0)
            caption->SetToolTip(wxString::FromUTF8(record.description));
        caption->Show(visible);
    }
    nextId += 1;
    wxColour colour;
    if (slotColour(ColourInputForeground, &colour)) textBox->SetForegroundColour(colour);
    if (slotColour(ColourInputBackground, &colour)) textBox->SetBackgroundColour(colour);
    if (caption != nullptr && slotColour(ColourLabel, &colour)) caption->SetForegroundColour(colour);
    // Comes after the normal colours so that the invalid pair replaces them where its slots are
    // set.
    if (!validate()) applyValidityColours(false);
    const int32_t captionHeight = caption != nullptr ? caption->GetSize().GetHeight() : 0;
    // The taller control plus one and a half gaps: 24 with a spacing of 10 gives 39. The height is
    // kept for a hidden field too, but y then stays put.
    height = std::max(boxHeight, captionHeight) + spacing * 3 / 2;
    if (visible) y += height;
}

void EditBoxField::onBoxText()
{
    InstallExchangeInfo* owner = installer();
    VariableManager* manager = variables();
    if (frame == nullptr || owner == nullptr || manager == nullptr || !isVisible() || textBox == nullptr) return;
    // Updating the dependents can lead back to loadValue, which does nothing while this is set, so
    // the text and caret are not disturbed in the middle of typing.
    inChange = true;
    const std::string typed = boxText();
    const char* text = typed.c_str();
    std::string current;
    // The old value must be read before the new one is written, as the comparison tells whether
    // the variable went from empty to filled or back.
    const int32_t code = readVariable(current, ReloadReadSize);
    const bool toggled = emptinessChanged(isStoredVariableCode(code), current.c_str(), text);
    manager->setValue(record.variable, text);
    // The flag is cleared only when the update returns true; otherwise no member is touched after
    // the call.
    if (updateTypedDependents(toggled)) inChange = false;
}

void EditBoxField::destroyControls()
{
    destroyCaption(caption);
    retireTextBox(textBox);
}

void EditBoxField::enable(bool flag)
{
    // The state is kept in the flags as well as in the windows, because validation asks for it.
    // The casts are needed since the bit operations yield int.
    flags = flag ? uint8_t(flags | FieldEnabled) : uint8_t(flags & ~FieldEnabled);
    if (caption != nullptr) caption->Enable(flag);
    if (textBox != nullptr) textBox->Enable(flag);
}

void EditBoxField::raise()
{
    if (!isVisible()) return;
    if (caption != nullptr) caption->Raise();
    if (textBox != nullptr) textBox->Raise();
}

void EditBoxField::loadValue()
{
    if (installer() == nullptr || !isVisible() || inChange || textBox == nullptr) return;
    std::string value;
    const int32_t code = readVariable(value, ReloadReadSize);
    // A variable that is not stored leaves the box's text alone instead of emptying it.
    if (!isStoredVariableCode(code)) return;
    const wxString text = wxString::FromUTF8(value.c_str());
    // The same text stays as it is (the caret and the modified flag too).
    if (text != textBox->GetValue()) textBox->ChangeValue(text);
}

void EditBoxField::storeValue()
{
    VariableManager* manager = variables();
    if (manager == nullptr || !isVisible() || textBox == nullptr) return;
    // Only text the user has edited is written, so a value just loaded is not stored back.
    // Discarding the edits below resets this mark, and a second store without typing does nothing.
    if (!textBox->IsModified()) return;
    const std::string typed = boxText();
    textBox->DiscardEdits();
    manager->setValue(record.variable, editBoxStoredText(typed.c_str(), trim).c_str());
}

void EditBoxField::applyValidityColours(bool valid)
{
    if (textBox == nullptr) return;
    wxColour colour;
    // A slot that is not set leaves that colour of the box as it is; background and foreground are
    // decided separately.
    if (slotColour(valid ? ColourInputBackground : ColourInvalidBackground, &colour))
        textBox->SetBackgroundColour(colour);
    if (slotColour(valid ? ColourInputForeground : ColourInvalidForeground, &colour))
        textBox->SetForegroundColour(colour);
    textBox->Refresh();
}

void EditBoxField::layout(int32_t& y)
{
    int32_t ry = y;
    // When the row is not placed, y is not advanced here and the controls are left untouched.
    if (textBox == nullptr || !placeRow(y, ry)) return;
    const int32_t boxHeight = textBox->GetSize().GetHeight();
    if (caption != nullptr) {
        caption->Move(caption->GetPosition().x, ry + std::max(0, boxHeight - frame->getLineHeight()) / 2);
        caption->Show();
    }
    textBox->Move(textBox->GetPosition().x, ry);
    textBox->Show();
    // Validity is worked out again at each layout, since the text or the enabled state may have
    // changed since the last one.
    if (customColours()) applyValidityColours(validate());
    y += height;
}

bool EditBoxField::validate()
{
    // A field without its box counts as valid, so it cannot hold up the page before creation.
    if (textBox == nullptr) return true;
    return editBoxValid(boxText().c_str(), trim, isVisible(), isEnabled());
}

void EditBoxField::show(bool flag)
{
    setVisibleFlag(flag);
    if (caption != nullptr) caption->Show(flag);
    if (textBox != nullptr) textBox->Show(flag);
}
