#include "gui/fields/DiskSpaceField.h"

#include <cstdio>

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "engine/InstallExchangeInfo.h"
#include "foundation/FileUtils.h"
#include "foundation/StringUtils.h"
#include "gui/MainFrame.h"
#include "gui/layout/TextFitting.h"

namespace {

constexpr const char* SizesFormat = "Free space: %s, Required space: %s";

}  // namespace

DiskSpaceField::DiskSpaceField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : DialogField(owner, fieldRecord, position, gap)
{
    splitByChar(record.content, ';', trackedNames, 0);
}

std::string DiskSpaceField::sizesLine(const DiskSpaceResult& result)
{
    const RefString freeText = InstallerFileUtils::formatSize(result.free);
    const RefString requiredText = InstallerFileUtils::formatSize(result.required);
    char line[256];
    std::snprintf(line, sizeof line, SizesFormat, freeText.textOrEmpty(), requiredText.textOrEmpty());
    return line;
}

int32_t DiskSpaceField::captionWidth() const
{
    return (2 * record.style.w) / 5 - spacing / 2;
}

void DiskSpaceField::evaluate()
{
    InstallExchangeInfo* owner = installer();
    if (owner == nullptr || owner->getDiskSpaceEvaluator() == nullptr) return;
    ErrorChain error;
    // An evaluation that fails shows what it found before the failure.
    owner->getDiskSpaceEvaluator()->evaluateDiskSpace(&error, results, trackedNames);
}

void DiskSpaceField::fillRow(size_t i)
{
    if (i >= size_t(results.count) || i >= rows.size() || frame == nullptr) return;
    Row& row = rows[i];
    row.fullDirectory = results[int32_t(i)].directory.textOrEmpty();
    row.shownDirectory = row.fullDirectory;
    wxClientDC dc(frame->getPanel());
    dc.SetFont(frame->getPanel()->GetFont());
    const TextMeasure measure = [&dc](const std::string& text) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8(text.c_str()), &w, &h);
        return int32_t(w);
    };
    const int32_t limit = captionWidth();
    row.truncated = measure(row.fullDirectory) >= limit;
    if (row.truncated) row.shownDirectory = shortenPath(row.fullDirectory, limit, measure);
    row.caption->SetLabel(wxString::FromUTF8(row.shownDirectory.c_str()));
    if (row.truncated) row.caption->SetToolTip(wxString::FromUTF8(row.fullDirectory.c_str()));
    row.valueText->SetLabel(wxString::FromUTF8(sizesLine(results[int32_t(i)]).c_str()));
}

void DiskSpaceField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    const int32_t caption = captionWidth();
    const int32_t value = record.style.w - spacing - caption;
    for (int32_t i = 0; i < trackedNames.count; ++i) {
        Row row;
        row.caption = new wxStaticText(frame->getPanel(), nextId++, wxEmptyString, wxPoint(x, y), wxSize(caption, -1),
                                       0, "staticText");
        row.caption->Hide();
        row.valueText = new wxStaticText(frame->getPanel(), nextId++, wxEmptyString, wxPoint(x + caption + spacing, y),
                                         wxSize(value, -1), 0, "staticText");
        row.valueText->Hide();
        rows.push_back(row);
    }
    evaluate();
    setVisibleFlag(visible);
    wxColour label;
    const bool coloured = slotColour(ColourLabel, &label);
    for (size_t i = 0; i < size_t(results.count) && i < rows.size(); ++i) {
        Row& row = rows[i];
        row.visible = visible;
        fillRow(i);
        for (wxStaticText* window : {row.caption, row.valueText}) {
            window->Move(window->GetPosition().x, y);
            if (coloured) window->SetOwnForegroundColour(label);
            window->Show(row.visible);
        }
        height = spacing + row.caption->GetSize().GetHeight();
        if (visible) y += height;
    }
}

void DiskSpaceField::destroyControls()
{
    for (Row& row : rows) {
        retireWindow(row.caption);
        retireWindow(row.valueText);
        row.caption = row.valueText = nullptr;
    }
}

void DiskSpaceField::enable(bool flag)
{
    for (size_t i = 0; i < size_t(results.count) && i < rows.size(); ++i) {
        if (rows[i].caption != nullptr) rows[i].caption->Enable(flag);
        if (rows[i].valueText != nullptr) rows[i].valueText->Enable(flag);
    }
}

void DiskSpaceField::raise()
{
    if (!isVisible()) return;
    for (size_t i = 0; i < size_t(results.count) && i < rows.size(); ++i) {
        if (rows[i].caption != nullptr) rows[i].caption->Raise();
        if (rows[i].valueText != nullptr) rows[i].valueText->Raise();
    }
}

void DiskSpaceField::loadValue()
{
    if (installer() == nullptr) return;
    for (size_t i = 0; i < size_t(results.count) && i < rows.size(); ++i)
        if (rows[i].visible && rows[i].caption != nullptr) fillRow(i);
}

void DiskSpaceField::layout(int32_t& y)
{
    const bool shown = conditionHolds(record.condition);
    evaluate();
    wxColour label, invalid;
    const bool coloured = slotColour(ColourInvalidForeground, &invalid) && slotColour(ColourLabel, &label);
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        if (row.caption == nullptr || row.valueText == nullptr) continue;
        row.visible = i < size_t(results.count) && shown;
        for (wxStaticText* window : {row.caption, row.valueText}) {
            if (row.visible) {
                window->Move(window->GetPosition().x, y);
                if (coloured) window->SetOwnForegroundColour(label);  // always valid
            }
            window->Show(row.visible);
        }
        if (row.visible) y += height;
    }
}

void DiskSpaceField::show(bool flag)
{
    for (Row& row : rows) {
        row.visible = flag;
        if (row.caption != nullptr) row.caption->Show(flag);
        if (row.valueText != nullptr) row.valueText->Show(flag);
    }
}
