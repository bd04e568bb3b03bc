// InstallParameterField: shows, read-only, the value of one variable the
// way another kind of field would present it (a directory, a check box's
// "Yes" or "No", the chosen option of a radio group, an edit box's text, or
// a fixed information text), typically on a summary page: the caption on
// the left, the value on the right, shortened when it does not fit, the
// full value then its tooltip. The sub-kind comes from Content. It never
// writes a variable; only an empty Directory is invalid. A password-field
// value shows as "***" in the value and in the tooltips.
#pragma once

#include <string>

#include "gui/fields/DialogField.h"

class wxStaticText;

class InstallParameterField : public DialogField {
public:
    InstallParameterField(MainFrame* frame, const FieldRecord& record, int32_t index, int32_t spacing);

    void onControlChanged(int32_t) override {}
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void destroyControls() override;
    void enable(bool flag) override;
    void raise() override;
    void loadValue() override;
    void storeValue() override {}
    void layout(int32_t& y) override;
    bool validate() override;
    void show(bool flag) override;

    int32_t getSubKind() const { return subKind; }
    const std::string& getFullValue() const { return fullValue; }
    const std::string& getDisplayValue() const { return displayValue; }
    bool isTruncated() const { return truncated; }
    wxStaticText* getCaption() const { return caption; }
    wxStaticText* getValueText() const { return valueText; }

private:
    // The value presented: the texts, the shortening and the tooltips of
    // the windows that exist.
    void present(const std::string& value);
    // displayValue from fullValue for the value column; whether it was
    // shortened.
    bool fitValueText();
    // The expression's [NAME] references expanded, its separators made
    // "\\", as the window's tooltip.
    void setExpandedToolTip(const std::string& expression, wxWindow* window);
    // Both windows' text colour.
    void setTextColour(const wxColour& colour);
    // The value's full text (empty when the variable does not exist).
    std::string readValue() const;
    int32_t captionWidth() const;

    wxStaticText* caption = nullptr;
    wxStaticText* valueText = nullptr;
    std::string fullValue;
    std::string displayValue;
    std::string toolTipExpression;
    bool truncated = false;
    int32_t subKind = 0;
};
