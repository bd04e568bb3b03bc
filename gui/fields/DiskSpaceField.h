// DiskSpaceField: for the directories of the variables its Content names,
// one row per volume that the installation needs space on: the directory
// (shortened in the middle when it does not fit), and "Free space: %s,
// Required space: %s". Read-only and always valid; the figures follow the
// tracked variables at every page update.
#pragma once

#include <string>
#include <vector>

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
    bool validate() override { return true; }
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
    };

    void evaluate();
    // The row's caption and value texts from result i.
    void fillRow(size_t i);
    int32_t captionWidth() const;

    DiskSpaceResultArray results;
    RefStringArray trackedNames;
    std::vector<Row> rows;
};
