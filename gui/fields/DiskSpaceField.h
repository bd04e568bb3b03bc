// DiskSpaceField: for the directories of the variables its Content names,
// one row per volume that the installation needs space on: the directory
// (shortened in the middle when it does not fit), and "Free space: %s,
// Required space: %s", with the line "There is not enough space on this
// drive." under the figures of a volume with less free space than needed
// (in red, or on a themed page in the label's colour). Read-only; the
// figures follow the tracked variables at every page update.
#pragma once

#include <string>
#include <vector>

#include <wx/colour.h>

#include "engine/DiskSpaceEvaluator.h"
#include "gui/fields/DialogField.h"

class wxStaticText;

class DiskSpaceField : public DialogField {
public:
    DiskSpaceField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing);

    void onControlChanged(int32_t) override {}
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void destroyControls() override;
    void enable(bool flag) override;
    void raise() override;
    void loadValue() override;
    void storeValue() override {}
    void layout(int32_t& y) override;
    // Invalid while shown and a drive has less free space than the
    // installation needs there: the copy would fail half way.
    bool validate() override;
    void show(bool flag) override;

    // The right column's text of a result.
    static std::string sizesLine(const DiskSpaceResult& result);

private:
    struct Row {
        wxStaticText* caption = nullptr;
        wxStaticText* valueText = nullptr;
        std::string fullDirectory;
        std::string shownDirectory;
        bool truncated = false;
        bool visible = false;
        bool tooSmall = false;  // the value text says so
        wxColour normalColour;  // of the value text otherwise
    };

    void evaluate();
    // The row's caption and value texts from result i.
    void fillRow(size_t i);
    int32_t captionWidth() const;
    // The row's height with the gap after it.
    int32_t rowHeight(const Row& row) const;

    DiskSpaceResultArray results;
    RefStringArray trackedNames;
    std::vector<Row> rows;
};
