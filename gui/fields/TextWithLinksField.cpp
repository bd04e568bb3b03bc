#include "gui/fields/TextWithLinksField.h"

#include <wx/stattext.h>

#include "engine/InstallExchangeInfo.h"
#include "frontend/DialogManager.h"
#include "gui/MainFrame.h"
#include "gui/FrameOwner.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/ThemedText.h"
#include "gui/layout/FieldRules.h"

namespace {

constexpr int32_t LineFontSize = 15;
constexpr int32_t PlainFontWeight = 2;  // light
constexpr int32_t LinkFontWeight = 3;   // bold

// The colour of a link on a page without a text colour for links: the blue
// of links on the system's own pages, opaque (red 0, green 102, blue 204).
// The system's hot-tracking setting is not used: some systems leave it a
// light grey that does not stand out from the page.
constexpr uint32_t PlainLinkColour = 0xFFCC6600u;

}  // namespace

void TextWithLinksField::onControlChanged(int32_t id)
{
    FrameOwner* gui = frame != nullptr ? frame->getGui() : nullptr;
    DialogManager* dialogs = gui != nullptr ? gui->getDialogManager() : nullptr;
    if (dialogs == nullptr) return;
    for (const LinkEntry& link : links) {
        if (link.id != id) continue;
        // The list may rebuild the page, which deletes this field: it runs
        // from a copy, and nothing of the field is used afterwards.
        const std::string action = link.action;
        if (!action.empty()) dialogs->executeButtonActions(action.c_str());
        return;
    }
}

void TextWithLinksField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    setVisibleFlag(visible);
    InstallExchangeInfo* owner = installer();
    wxWindow* page = frame->getPanel();
    const wxFont plainFont = makeControlFont(LineFontSize, PlainFontWeight, page);
    const wxFont linkFont = makeControlFont(LineFontSize, LinkFontWeight, page);
    const auto theme = [owner](int32_t slot) { return owner != nullptr ? owner->getThemeColour(slot) : UnsetColour; };
    uint32_t pairA[2] = {theme(ThemeButtonsBackground), theme(ThemeButtonsText)};
    uint32_t pairB[2] = {theme(ThemeActiveButtonsBackground), theme(ThemeActiveButtonsText)};
    // An unset text colour would be the page's background: such a link
    // is drawn in the usual link blue instead.
    if (pairA[1] == UnsetColour) pairA[1] = PlainLinkColour;
    if (pairB[1] == UnsetColour) pairB[1] = PlainLinkColour;
    const bool themed = customColours();
    height = 0;
    int32_t runningX = x;
    for (const LinkTextPiece& piece : splitLinkText(record.content, record.description)) {
        const wxString text = wxString::FromUTF8(piece.text.c_str());
        const wxSize size = textExtent(page, piece.link ? linkFont : plainFont, text);
        if (piece.link) {
            wxSpecialLinkButton* button = new wxSpecialLinkButton(page, nextId, text, wxPoint(runningX, y), size, pairA,
                                                                  pairB, wxTAB_TRAVERSAL, 0, &linkFont);
            if (button == nullptr) continue;
            if (!piece.action.empty()) {
                button->SetCursor(wxCursor(wxCURSOR_HAND));
                reportEvents(wxEVT_BUTTON, nextId);
            }
            links.push_back(LinkEntry{nextId, button, piece.action});
        } else {
            wxStaticText* plain =
                createStaticText(themed, page, nextId, text, wxPoint(runningX, y), size, 0, theme(ThemeInactiveText));
            if (plain == nullptr) continue;
            plain->SetFont(plainFont);
            texts.push_back(plain);
        }
        nextId += 1;
        runningX += size.GetWidth();
        if (size.GetHeight() > height) height = size.GetHeight();
    }
    // The line takes its height whether or not it is shown; the next layout
    // pass shows or hides it.
    y += height;
}

std::vector<wxWindow*> TextWithLinksField::windows() const
{
    std::vector<wxWindow*> all(texts.begin(), texts.end());
    for (const LinkEntry& link : links)
        if (link.button != nullptr) all.push_back(link.button);
    return all;
}

void TextWithLinksField::destroyControls()
{
    for (wxStaticText*& text : texts) {
        retireWindow(text);
        text = nullptr;
    }
    texts.clear();
    // A link may be the window whose click is being handled.
    for (LinkEntry& link : links) {
        retireWindow(link.button);
        link.button = nullptr;
    }
}

void TextWithLinksField::enable(bool flag)
{
    DialogField::enable(flag);
    for (wxWindow* window : windows()) window->Enable(flag);
}

void TextWithLinksField::raise()
{
    if (!isVisible()) return;
    for (wxWindow* window : windows()) window->Raise();
}

void TextWithLinksField::layout(int32_t& y)
{
    if (!conditionHolds(record.condition)) {
        show(false);
        return;
    }
    setVisibleFlag(true);
    int32_t x = 0, top = y;
    if (record.style.y > 0) fixedPosition(x, top);
    for (wxWindow* window : windows()) {
        window->Move(window->GetPosition().x, top);
        window->Show();
    }
    y += height;
}

void TextWithLinksField::show(bool flag)
{
    setVisibleFlag(flag);
    for (wxWindow* window : windows()) window->Show(flag);
}
