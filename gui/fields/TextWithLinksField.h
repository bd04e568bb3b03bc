// TextWithLinksField: one line of plain text and links, written in Content
// with every link between "{" and "}"; Description gives the links' action
// lists, one per link, separated by ";". A click on a link runs its list
// as a button's Action is run. The field edits no variable and is always
// valid. The line is laid out once, left to right, and is not wrapped;
// later passes only move it vertically and show or hide it.
#pragma once

#include <string>
#include <vector>

#include "gui/fields/DialogField.h"

class wxSpecialLinkButton;
class wxStaticText;

class TextWithLinksField : public DialogField {
public:
    using DialogField::DialogField;

    // Runs the action list of the link with the id, once; the list may
    // rebuild the page and delete this field.
    void onControlChanged(int32_t id) override;
    void createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible) override;
    void destroyControls() override;
    void enable(bool flag) override;
    void raise() override;
    void loadValue() override {}
    void storeValue() override {}
    void layout(int32_t& y) override;
    bool validate() override { return true; }
    void show(bool flag) override;

    struct LinkEntry {
        int32_t id;
        wxSpecialLinkButton* button;
        std::string action;  // empty: the link does nothing
    };
    const std::vector<wxStaticText*>& getTexts() const { return texts; }
    const std::vector<LinkEntry>& getLinks() const { return links; }

private:
    // Every window of the line, plain texts first.
    std::vector<wxWindow*> windows() const;

    std::vector<wxStaticText*> texts;
    std::vector<LinkEntry> links;
};
