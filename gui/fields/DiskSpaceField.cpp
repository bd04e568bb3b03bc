/*
 * Checks the free space of the drives the installation writes to and shows the result as pairs of
 * labels, path on the left and figures on the right. The evaluator fills a shared results array
 * from the tracked names, and result i always belongs to row i, so loops over both stop at the
 * shorter one. Creation makes the windows, evaluates, then fills and stacks the rows; each layout
 * evaluates again and restacks them. Reloading and validation work from the last evaluation and do
 * not start a new one.
 */
#include "gui/fields/DiskSpaceField.h"

#include <algorithm>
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
// Under the figures of a drive that is too small.
constexpr const char* TooSmallLine = "There is not enough space on this drive.";
// The colour of that line on a page of the system's colours.
const wxColour ProblemColour(0xB0, 0x00, 0x00);

}  // namespace

DiskSpaceField::DiskSpaceField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : DialogField(owner, fieldRecord, position, gap)
{
    // The content is a list of variable names separated by semicolons. Its count fixes how many
    // rows are created later.
    splitByChar(record.content, ';', trackedNames, 0);
}

std::string DiskSpaceField::sizesLine(const DiskSpaceResult& result)
{
    // Both strings are kept in locals because the format call reads their text through plain
    // pointers. The buffer bounds the line: longer text would be cut, still terminated.
    const RefString freeText = InstallerFileUtils::formatSize(result.free);
    const RefString requiredText = InstallerFileUtils::formatSize(result.required);
    char line[256];
    std::snprintf(line, sizeof line, SizesFormat, freeText.textOrEmpty(), requiredText.textOrEmpty());
    return line;
}

int32_t DiskSpaceField::captionWidth() const
{
    // Two fifths of the field less half the gap; the value column takes the rest. With a width of
    // 500 and a spacing of 10 the caption gets 200 - 5 = 195 and the value 500 - 10 - 195 = 295.
    return (2 * record.style.w) / 5 - spacing / 2;
}

void DiskSpaceField::evaluate()
{
    InstallExchangeInfo* owner = installer();
    // Without an installer or evaluator the earlier results stay as they are.
    if (owner == nullptr || owner->getDiskSpaceEvaluator() == nullptr) return;
    ErrorChain error;
    // An evaluation that fails shows what it found before the failure.
    owner->getDiskSpaceEvaluator()->evaluateDiskSpace(&error, results, trackedNames);
}

bool DiskSpaceField::validate()
{
    if (!isVisible()) return true;
    // Equal figures pass: a drive with exactly the required space is valid, and one drive that is
    // short makes the whole field invalid.
    for (int32_t i = 0; i < results.count && size_t(i) < rows.size(); ++i)
        if (results[i].required > results[i].free) return false;
    return true;
}

void DiskSpaceField::fillRow(size_t i)
{
    // Callers make sure that the row's windows exist; only the index and the frame are checked
    // here.
    if (i >= size_t(results.count) || i >= rows.size() || frame == nullptr) return;
    Row& row = rows[i];
    row.fullDirectory = results[int32_t(i)].directory.textOrEmpty();
    row.shownDirectory = row.fullDirectory;
    wxClientDC dc(frame->getPanel());
    // The path is measured in the page's font, since a device context does not necessarily start
    // with it and the widths would then not match the label.
    dc.SetFont(frame->getPanel()->GetFont());
    const TextMeasure measure = [&dc](const std::string& text) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8(text.c_str()), &w, &h);
        return int32_t(w);
    };
    const int32_t limit = captionWidth();
    // A path exactly as wide as the column counts as too long. The full path stays in the row and
    // becomes the tooltip of the shortened caption.
    row.truncated = measure(row.fullDirectory) >= limit;
    if (row.truncated) row.shownDirectory = shortenPath(row.fullDirectory, limit, measure);
    row.caption->SetLabel(wxString::FromUTF8(row.shownDirectory.c_str()));
    if (row.truncated) row.caption->SetToolTip(wxString::FromUTF8(row.fullDirectory.c_str()));
    const DiskSpaceResult& result = results[int32_t(i)];
    const bool tooSmall = result.required > result.free;
    std::string value = sizesLine(result);
    // The second line makes the label taller, so the row's height must be read after this method
    // has run.
    if (tooSmall) value = value + "\n" + TooSmallLine;
    row.valueText->SetLabel(wxString::FromUTF8(value.c_str()));
    // The colour is touched only when the state flips, so repeated updates with the same outcome
    // cause no extra repaint. The row's normal colour must be set before this point, as it is what
    // the text returns to.
    if (tooSmall != row.tooSmall) {
        // On a themed page the label's colour, which reads there; else red.
        wxColour colour = row.normalColour;
        if (tooSmall && !slotColour(ColourLabel, &colour)) colour = ProblemColour;
        row.valueText->SetOwnForegroundColour(colour);
        row.valueText->Refresh();
        row.tooSmall = tooSmall;
    }
}

int32_t DiskSpaceField::rowHeight(const Row& row) const
{
    const int32_t caption = row.caption != nullptr ? row.caption->GetSize().GetHeight() : 0;
    const int32_t value = row.valueText != nullptr ? row.valueText->GetSize().GetHeight() : 0;
    // The taller label decides. With a spacing of 10, a caption of 15 and a two-line value of 30
    // the row takes 40.
    return spacing + std::max(caption, value);
}

void DiskSpaceField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    const int32_t caption = captionWidth();
    const int32_t value = record.style.w - spacing - caption;
    // One hidden row is made per tracked name, whatever the evaluation finds, so later layouts can
    // show more rows without creating windows. Each row uses up two ids, the caption's first.
    for (int32_t i = 0; i < trackedNames.count; ++i) {
        Row row;
        row.caption = new wxStaticText(frame->getPanel(), nextId++, wxEmptyString, wxPoint(x, y), wxSize(caption, -1),
                                       0, "staticText");
        row.caption->Hide();
        row.valueText = new wxStaticText(frame->getPanel(), nextId++, wxEmptyString, wxPoint(x + caption + spacing, y),
                                         wxSize(value, -1), 0, "staticText");
        row.valueText->Hide();
        row.normalColour = row.valueText->GetForegroundColour();
        rows.push_back(row);
    }
    evaluate();
    setVisibleFlag(visible);
    wxColour label;
    const bool coloured = slotColour(ColourLabel, &label);
    // Rows beyond the results stay hidden. All windows were created at the same y, so each row is
    // moved to the running y here, and that advances only when the field is visible.
    for (size_t i = 0; i < size_t(results.count) && i < rows.size(); ++i) {
        Row& row = rows[i];
        row.visible = visible;
        if (coloured) row.normalColour = label;
        for (wxStaticText* window : {row.caption, row.valueText}) {
            window->Move(window->GetPosition().x, y);
            if (coloured) window->SetOwnForegroundColour(label);
            window->Show(row.visible);
        }
        fillRow(i);
        height = spacing + row.caption->GetSize().GetHeight();
        if (visible) y += rowHeight(row);
    }
}

void DiskSpaceField::destroyControls()
{
    for (Row& row : rows) {
        retireWindow(row.caption);
        retireWindow(row.valueText);
        // The rows themselves stay in the vector with null windows, which is why the other methods
        // test the pointers before using them.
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
    // Rewrites the texts from the results already held; rows are neither moved nor shown here.
    for (size_t i = 0; i < size_t(results.count) && i < rows.size(); ++i)
        if (rows[i].visible && rows[i].caption != nullptr) fillRow(i);
}

void DiskSpaceField::layout(int32_t& y)
{
    const bool shown = conditionHolds(record.condition);
    evaluate();
    wxColour label, invalid;
    const bool coloured = slotColour(ColourInvalidForeground, &invalid) && slotColour(ColourLabel, &label);
    // Goes over all rows, not just those with a result, so that a row whose result has gone is
    // hidden. If two folders move onto one volume and the results drop from two to one, the second
    // row disappears and takes no height.
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        if (row.caption == nullptr || row.valueText == nullptr) continue;
        row.visible = i < size_t(results.count) && shown;
        for (wxStaticText* window : {row.caption, row.valueText}) {
            if (row.visible) {
                window->Move(window->GetPosition().x, y);
                if (coloured) window->SetOwnForegroundColour(label);
            }
            window->Show(row.visible);
        }
        if (!row.visible) continue;
        // The figures now, with the line of a drive too small under them:
        // the fields after the row move down by its height.
        if (coloured) row.normalColour = label;
        // Filling comes before the height is added, because the warning line may have just
        // appeared or gone.
        fillRow(i);
        y += rowHeight(row);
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
