/*
 * Runs a captioned group of radio buttons whose selection is kept in a variable as a decimal
 * index. Creation splits the texts, makes a control per option, evaluates the option conditions
 * and only then picks the initial selection, because a disabled option is not usable. Clicks go
 * through the change rule, while storing writes the selected index directly and loading goes the
 * other way. The option array, its enabled flags and the count are shared by these steps, and a
 * null option is skipped throughout.
 */
#include "gui/fields/RadioButtonsField.h"

#include <cstdio>
#include <vector>

#include <wx/log.h>
#include <wx/stattext.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/controls/CheckControls.h"
#include "gui/controls/ThemedText.h"

namespace {

// The reads of the group's variable: an option index.
constexpr size_t IndexReadSize = 16;
constexpr int32_t FieldFontSize = 15;
constexpr int32_t FieldFontWeight = 1;
// In wxWidgets this style starts a new radio group, and the buttons created after it without the
// style join it. Only option 0 gets it, which keeps the options together and apart from another
// group on the page.
constexpr long FirstOptionStyle = wxRB_GROUP;
constexpr int32_t HoverRadius = 17;
constexpr int32_t PadRadius = 11;
constexpr int32_t DotRadius = 6;

}  // namespace

RadioButtonsField::RadioButtonsField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : DialogField(owner, fieldRecord, position, gap)
{
    const RadioStyle style = parseRadioStyle(record.styleText.c_str());
    horizontal = style.horizontal;
    allowEmpty = style.allowEmpty;
}

bool RadioButtonsField::specialOptions() const
{
    InstallExchangeInfo* owner = installer();
    const UiConfigurationRecord* ui = owner != nullptr ? owner->getUiConfiguration() : nullptr;
    return ui != nullptr && ui->radioButtonVersion == 1;
}

void RadioButtonsField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    InstallExchangeInfo* owner = installer();
    setVisibleFlag(visible);
    wxWindow* page = frame->getPanel();
    const int32_t top = y;
    int32_t dropped = 0;
    const std::vector<std::string> texts = splitOptionList(record.content, &dropped);
    if (dropped > 0)
        wxLogDebug("Radio buttons field \"%s\": %d options beyond the first %d are not shown",
                   wxString::FromUTF8(record.variable), dropped, MaxRadioOptions);
    // This count bounds the loops over the fixed-size options array, so it must not exceed
    // MaxRadioOptions.
    count = int32_t(texts.size());
    std::vector<std::string> tips;
    if (record.description[0] != 0) {
        tips = splitOptionList(record.description, nullptr);
        hasOptionTips = true;
    }
    int32_t ry = y + spacing;
    const uint32_t inactive = owner != nullptr ? owner->getThemeColour(ThemeInactiveText) : 0;
    caption = createStaticText(customColours(), page, nextId, wxString::FromUTF8(record.label), wxPoint(x, ry),
                               wxDefaultSize, 0, inactive);
    // The id is used up even if no caption was made, so the options' ids do not depend on it.
    nextId += 1;
    int32_t captionHeight = 0;
    if (caption != nullptr) {
        caption->Show(visible);
        const char* tip = record.tooltip.c_str();
        if (tip != nullptr && tip[0] != 0) caption->SetToolTip(wxString::FromUTF8(tip));
        wxColour colour;
        if (slotColour(ColourLabel, &colour)) caption->SetForegroundColour(colour);
        captionHeight = caption->GetSize().GetHeight();
    }
    const RadioColumns columns = radioColumns(x, record.style.w, count, horizontal);
    // Vertical options start below the caption, while horizontal ones share its row. With y 100,
    // spacing 8 and a caption 20 high, the caption stands at 108 and the first vertical option at
    // 108 + 8 + 20 = 136.
    if (!horizontal) ry += spacing + captionHeight;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t ox = columns.x0 + j * columns.step;
        const wxString text = wxString::FromUTF8(texts[size_t(j)].c_str());
        // There may be fewer tips than options; an option with a missing or empty tip simply gets
        // none.
        const bool hasTip = hasOptionTips && size_t(j) < tips.size() && !tips[size_t(j)].empty();
        const wxString tip = hasTip ? wxString::FromUTF8(tips[size_t(j)].c_str()) : wxString();
        wxSettableControl* option =
            makeOption(nextId, j == 0 ? FirstOptionStyle : 0, text, hasTip ? &tip : nullptr, wxPoint(ox, ry), inactive);
        options[j] = option;
        if (option != nullptr) {
            wxWindow* window = option->getWindow();
            window->Show(visible);
            wxColour colour;
            if (slotColour(ColourLabel, &colour)) window->SetForegroundColour(colour);
            if (slotColour(ColourBackground, &colour)) window->SetBackgroundColour(colour);
            if (!horizontal) ry += spacing + window->GetSize().GetHeight();
            if (hasTip) window->SetToolTip(tip);
        }
        reportEvents(wxEVT_RADIOBUTTON, nextId);
        nextId += 1;
        // An option starts enabled, and stays so if the Enable list has no piece for it.
        optionEnabled[j] = true;
    }
    if (horizontal) ry += captionHeight;
    // This must precede initialSelection, which reads the optionEnabled flags set here.
    applyOptionConditions();
    bool named = false;
    const int32_t chosen = initialSelection(named);
    selectOnly(chosen);
    // With top 100, spacing 8 and a caption and two vertical options each 20 high, ry ends at 192
    // and the height is 192 + 8 - 100 = 100. A horizontal group of the same sizes ends at 128 and
    // is 36 high.
    height = ry + spacing - top;
    if (visible) y += height;
    // The variable is written, as if chosen by the user, only when the text
    // named no usable option.
    if (!named && !allowEmpty) writeSelection(chosen);
}

// Chooses between three looks: the themed button if the configuration asks for it, else the custom
// one if the page has its own colours, else the native one. The themed look is tested first and so
// wins over custom colours.
wxSettableControl* RadioButtonsField::makeOption(int32_t id, long style, const wxString& text, const wxString* tip,
                                                 const wxPoint& at, uint32_t inactive)
{
    wxWindow* page = frame->getPanel();
    if (specialOptions()) {
        const wxFont font = makeControlFont(FieldFontSize, FieldFontWeight, page);
        wxSize size(record.style.w, record.style.h);
        // One missing dimension is enough for both to be computed from the text, so a width given
        // alone is not kept.
        if (size.GetWidth() == -1 || size.GetHeight() == -1) {
            const wxSize extent = textExtent(page, font, text);
            const FieldSize fitted = specialRadioSize(extent.GetWidth(), extent.GetHeight(), layoutScale);
            size = wxSize(fitted.width, fitted.height);
        }
        const uint32_t pairA[2] = {slotValue(ColourBackground), slotValue(ColourForeground)};
        const uint32_t pairB[2] = {slotValue(ColourActiveBackground), slotValue(ColourActiveForeground)};
        return new wxSpecialRadioButton(page, id, text, at, size, pairA, pairB, style, 0, &font,
                                        slotValue(ColourButtonForeground), slotValue(ColourButtonBackground),
                                        HoverRadius, PadRadius, DotRadius);
    }
    // The custom and native buttons are indented by one spacing from the column; the themed button
    // above stands exactly at the column.
    const wxPoint shifted(at.x + spacing, at.y);
    if (customColours()) {
        wxColour label;
        if (!slotColour(ColourLabel, &label)) label = wxNullColour;
        wxCustomRadioButton* button =
            new wxCustomRadioButton(frame, page, id, text, shifted, wxDefaultSize, style, label, inactive);
        if (button != nullptr && tip != nullptr) button->setToolTip(*tip);
        return button;
    }
    return new wxNativeRadioButton(page, id, text, shifted, wxDefaultSize, style, wxDefaultValidator, "radioButton");
}

int32_t RadioButtonsField::initialSelection(bool& named)
{
    std::string value;
    const int32_t code = readVariable(value, IndexReadSize);
    std::vector<bool> usable(size_t(count), false);
    for (int32_t j = 0; j < count; ++j) usable[size_t(j)] = optionEnabled[j] && options[j] != nullptr;
    // An option counts as usable only if its control exists and its own condition holds.
    const int32_t chosen = initialRadioSelection(code != LookupNotFound, value.c_str(), usable, allowEmpty);
    // The choice is made again with an empty selection allowed. If the answer is the same, the
    // text itself named the option; if the first call gave 0 and this one -1, option 0 was only a
    // fallback, named is false and createControls may write it.
    named = chosen >= 0 && initialRadioSelection(code != LookupNotFound, value.c_str(), usable, true) == chosen;
    return chosen;
}

void RadioButtonsField::writeSelection(int32_t chosen)
{
    // No selection, -1, is written as empty text. The buffer holds any 32-bit number, which needs
    // at most 11 characters and the terminating zero.
    char text[16] = "";
    if (chosen >= 0) std::snprintf(text, sizeof text, "%d", chosen);
    // Nothing of the page is updated yet while it is being built: the
    // value alone is written.
    VariableManager* manager = variables();
    std::string current;
    const int32_t now = readVariable(current, IndexReadSize);
    // The rule compares the stored text with the new one and decides whether a write is due, so
    // setValue is not called unconditionally.
    if (manager != nullptr && changeRuleWrites(isStoredVariableCode(now), current.c_str(), text))
        manager->setValue(record.variable, text);
}

// Each piece of the Enable text belongs to the option at the same index. The result is kept in
// optionEnabled, apart from the field's own enabled flag, and a window is enabled only when both
// hold.
void RadioButtonsField::applyOptionConditions()
{
    VariableManager* manager = variables();
    if (manager != nullptr && record.enable[0] != 0) {
        const std::vector<std::string> pieces = splitEnablePieces(record.enable);
        // The limit is the array's size, not count: pieces beyond the last option set flags that
        // the loops up to count do not read.
        for (size_t i = 0; i < pieces.size() && i < size_t(MaxRadioOptions); ++i)
            optionEnabled[i] = manager->evalCondition(pieces[i].c_str()) != 0;
    }
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        if (options[i] == nullptr) continue;
        options[i]->getWindow()->Enable(optionEnabled[i] && isEnabled());
        any = any || optionEnabled[i];
    }
    // The caption goes grey when no existing option is enabled, even if the field itself is.
    if (caption != nullptr) caption->Enable(any && isEnabled());
}

void RadioButtonsField::selectOnly(int32_t chosen)
{
    // The others are cleared before the chosen one is set. An index of -1 matches no option, so it
    // clears the whole group.
    for (int32_t i = 0; i < count; ++i)
        if (options[i] != nullptr && i != chosen) options[i]->setValue(false);
    if (chosen >= 0 && chosen < count && options[chosen] != nullptr) options[chosen]->setValue(true);
}

void RadioButtonsField::onControlChanged(int32_t id)
{
    if (frame == nullptr) return;
    int32_t matched = -1;
    for (int32_t i = count - 1; i >= 0 && matched < 0; --i)
        if (options[i] != nullptr && options[i]->getWindow()->GetId() == id) matched = i;
    // For the themed look the other options are cleared here; for the custom and native looks this
    // method leaves the group's selection alone.
    if (matched >= 0 && specialOptions()) selectOnly(matched);
    if (matched < 0 && allowEmpty) return;
    char text[16] = "";
    if (matched >= 0) std::snprintf(text, sizeof text, "%d", matched);
    // The text is the matched index, so a click on the third option passes "2", along with that
    // option's window.
    applyChangeRule(text, IndexReadSize, matched >= 0 ? options[matched]->getWindow() : nullptr);
}

void RadioButtonsField::loadValue()
{
    if (installer() == nullptr || !isVisible()) return;
    // The conditions are evaluated again first, because variables may have changed since the page
    // was built and the choice below must skip disabled options.
    applyOptionConditions();
    std::string value;
    readVariable(value, IndexReadSize);
    std::vector<bool> usable(size_t(count), false);
    for (int32_t j = 0; j < count; ++j) usable[size_t(j)] = optionEnabled[j] && options[j] != nullptr;
    const int32_t chosen = reloadedRadioSelection(value.c_str(), usable);
    // When the variable gives no usable option, the selection on the page stays as it is.
    if (chosen >= 0) selectOnly(chosen);
}

void RadioButtonsField::storeValue()
{
    VariableManager* manager = variables();
    if (manager == nullptr || !isVisible()) return;
    // The search runs from the last option down and stops at the first selected one. If none is
    // selected, the variable keeps its value.
    for (int32_t i = count - 1; i >= 0; --i) {
        if (options[i] == nullptr || !options[i]->getValue()) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        manager->setValue(record.variable, text);
        return;
    }
}

void RadioButtonsField::destroyControls()
{
    destroyCaption(caption);
    for (int32_t i = 0; i < count; ++i) {
        if (options[i] != nullptr) retireWindow(options[i]->getWindow());
        // The count is not reset, so the entries must become null for later loops to skip them.
        options[i] = nullptr;
    }
}

void RadioButtonsField::enable(bool flag)
{
    // The flag is stored so that a later applyOptionConditions respects it. The conditions are not
    // evaluated again here; the last results in optionEnabled are used.
    flags = flag ? uint8_t(flags | FieldEnabled) : uint8_t(flags & ~FieldEnabled);
    if (caption != nullptr) caption->Enable(flag);
    for (int32_t i = 0; i < count; ++i)
        if (options[i] != nullptr) options[i]->getWindow()->Enable(flag && optionEnabled[i]);
}

void RadioButtonsField::raise()
{
    if (!isVisible()) return;
    if (caption != nullptr) caption->Raise();
    for (int32_t i = 0; i < count; ++i)
        if (options[i] != nullptr) options[i]->getWindow()->Raise();
}

void RadioButtonsField::layout(int32_t& y)
{
    int32_t ry = y;
    // If the row is not to be placed, y stays unchanged and no room is taken.
    if (!placeRow(y, ry)) return;
    ry += spacing;
    if (caption != nullptr) {
        caption->Move(caption->GetPosition().x, ry);
        caption->Show();
        // The steps mirror those of createControls, so the options land at the same distances and
        // the height stored there still fits. In a horizontal group ry does not move, which keeps
        // the caption and options on one row.
        if (!horizontal) ry += spacing + caption->GetSize().GetHeight();
    }
    for (int32_t i = 0; i < count; ++i) {
        if (options[i] == nullptr) continue;
        wxWindow* window = options[i]->getWindow();
        window->Move(window->GetPosition().x, ry);
        window->Show();
        if (!horizontal) ry += spacing + window->GetSize().GetHeight();
    }
    y += height;
}

void RadioButtonsField::show(bool flag)
{
    setVisibleFlag(flag);
    if (caption != nullptr) caption->Show(flag);
    for (int32_t i = 0; i < count; ++i)
        if (options[i] != nullptr) options[i]->getWindow()->Show(flag);
}
