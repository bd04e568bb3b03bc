/*
 * Lets the user type or pick a folder and keeps a variable in step with it. Typed text is
 * normalised, checked against the length limit and written at once; a picked folder takes the same
 * way, through the box's text event. The folder is also judged on this machine, and a problem is
 * told in a line under the box, which makes the field taller and moves later rows down. The
 * members written, overLimit and updating keep a reload from replacing text the user is editing.
 * The special variant has its own creation and layout and turns on highlighting by mouse and
 * focus.
 */
#include "gui/fields/DirectoryField.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/CustomControl.h"
#include "gui/controls/ThemeColours.h"
#include "gui/controls/ThemedText.h"

namespace {

// Every read of the variable takes its whole value.
constexpr size_t VariableReadSize = size_t(VariableRecord::TextSize);
constexpr int32_t ButtonWidth = 30;
constexpr int32_t SpecialButtonWidth = 38;
constexpr int32_t CaptionFontSize = 15;
constexpr int32_t TextFontSize = 13;
const char BrowseLabel[] = "...";
const char PickerMessage[] = "Select a directory";

// What a path is on this machine.
PathKind machinePathKind(const std::string& path, void*)
{
    // The answer reflects the disk at this moment, so the same path can be judged differently on
    // the next call.
    const wxString name = wxString::FromUTF8(path.c_str());
    if (wxDirExists(name)) return PathKind::Folder;
    if (wxFileExists(name)) return PathKind::File;
    return PathKind::Missing;
}

// The colour of the problem line on a page of the system's colours.
const wxColour ProblemColour(0xB0, 0x00, 0x00);
// The room between the box and the problem line.
constexpr int32_t ProblemLineGap = 1;

wxColour themeColour(InstallExchangeInfo* owner, int32_t index)
{
    // An invalid wxColour stands for "not set"; setOwnBackground and setOwnForeground skip such a
    // colour, so callers need no test of their own.
    if (owner == nullptr) return wxColour();
    const uint32_t value = owner->getThemeColour(index);
    return value == UnsetColour ? wxColour() : opaqueThemeColour(value);
}

void setOwnBackground(wxWindow* window, const wxColour& colour)
{
    // The "own" setter keeps child windows from inheriting the colour.
    if (window != nullptr && colour.IsOk()) window->SetOwnBackgroundColour(colour);
}

void setOwnForeground(wxWindow* window, const wxColour& colour)
{
    if (window != nullptr && colour.IsOk()) window->SetOwnForegroundColour(colour);
}

}  // namespace

std::string DirectoryField::boxText() const
{
    // Converted while the toolkit's string still exists: the converted
    // buffer may point into it.
    return textBox != nullptr ? std::string(textBox->GetValue().utf8_str()) : std::string();
}

bool DirectoryField::fieldColour(int32_t slot, wxColour* colour) const
{
    if (slot < 0 || slot >= StyleColourCount) return false;
    // The themed look takes the record's colours even when the installer reports no custom ones;
    // the plain field goes through slotColour, which asks for them.
    if (!themedLook) return slotColour(slot, colour);
    const uint32_t value = slotValue(slot);
    if (value == UnsetColour) return false;
    if (colour != nullptr) *colour = opaqueThemeColour(value);
    return true;
}

bool DirectoryField::coloursApply() const
{
    return themedLook || customColours();
}

wxTextCtrl* DirectoryField::makeTextBox(int32_t id, const std::string& value, const wxPoint& position, int32_t width,
                                        bool visible)
{
    textBox = new wxTextCtrl(frame->getPanel(), id, wxString::FromUTF8(value.c_str()), position, wxSize(width, -1), 0,
                             wxDefaultValidator, "text");
    if (textBox == nullptr) return nullptr;
    // Set together with overLimit before the events are bound, so that the first text event
    // compares with the initial value. Binding after construction also keeps the initial text from
    // being reported as typing.
    written = value;
    overLimit = !directoryFits(value);
    bindTextBox(textBox, themedLook);
    textBox->Show(visible);
    return textBox;
}

wxWindow* DirectoryField::makeCaption(int32_t id, const wxPoint& position, const wxSize& size, bool visible)
{
    InstallExchangeInfo* owner = installer();
    // A missing installer is passed on as UnsetColour, the same as a theme without this colour.
    const uint32_t inactive = owner != nullptr ? owner->getThemeColour(ThemeInactiveText) : UnsetColour;
    caption = createStaticText(customColours(), frame->getPanel(), id, wxString::FromUTF8(record.label), position, size,
                               0, inactive);
    if (caption == nullptr) return nullptr;
    const char* tip = record.tooltip.c_str();
    // The record's description stands in for an empty tooltip; with both empty there is none.
    if (tip != nullptr && tip[0] != 0)
        caption->SetToolTip(wxString::FromUTF8(tip));
    else if (record.description[0] != 0)
        caption->SetToolTip(wxString::FromUTF8(record.description));
    caption->Show(visible);
    return caption;
}

void DirectoryField::applyFieldColours()
{
    wxColour colour;
    if (fieldColour(ColourButtonForeground, &colour)) setOwnForeground(browseButton, colour);
    if (fieldColour(ColourButtonBackground, &colour)) setOwnBackground(browseButton, colour);
    if (fieldColour(ColourInputForeground, &colour)) setOwnForeground(textBox, colour);
    if (fieldColour(ColourInputBackground, &colour)) setOwnBackground(textBox, colour);
    if (fieldColour(ColourLabel, &colour)) setOwnForeground(caption, colour);
    // The normal colours are set above and the invalid ones laid over them below. The caption must
    // have its colour by now: validate may create the problem line, which copies the caption's
    // foreground.
    if (validate()) return;
    if (fieldColour(ColourInvalidBackground, &colour)) setOwnBackground(textBox, colour);
    if (fieldColour(ColourInvalidForeground, &colour)) setOwnForeground(textBox, colour);
}

void DirectoryField::applyValidityColours(bool valid)
{
    if (textBox == nullptr) return;
    wxColour colour;
    // A slot that is not set leaves the box's present colour alone. The same holds for the text
    // colour below.
    if (fieldColour(valid ? ColourInputBackground : ColourInvalidBackground, &colour))
        setOwnBackground(textBox, colour);
    if (fieldColour(valid ? ColourInputForeground : ColourInvalidForeground, &colour))
        setOwnForeground(textBox, colour);
    textBox->Refresh();
}

void DirectoryField::finishCreation(int32_t& y, bool visible)
{
    const int32_t boxHeight = textBox != nullptr ? textBox->GetSize().GetHeight() : 0;
    const int32_t captionHeight = caption != nullptr ? caption->GetSize().GetHeight() : 0;
    // The height without a problem line: a box of 24, a caption of 18 and a spacing of 5 give 24 +
    // 15 / 2 = 31.
    baseHeight = std::max(boxHeight, captionHeight) + (3 * spacing) / 2;
    // Must run before placeProblemLine, which reads the problem found here and sets height; y can
    // advance only after both.
    refreshProblem();
    // The box's real position is passed because the special variant may have moved the box below
    // y.
    placeProblemLine(textBox != nullptr ? textBox->GetPosition().y : y);
    if (visible) y += height;
    if (browseButton != nullptr) reportEvents(wxEVT_BUTTON, browseButton->GetId());
}

void DirectoryField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    wxWindow* page = frame->getPanel();
    std::string value;
    readVariable(value, VariableReadSize);
    value = normalisedDirectory(value.c_str());
    setVisibleFlag(visible);
    const int32_t w = record.style.w;
    const int32_t bw = scaled(ButtonWidth);
    const int32_t align = record.style.alignPositionX;
    // With x 10, w 300, spacing 5 and a button 30 wide, the box starts at 10 + 100 + 5 = 115 and
    // is 200 - 10 - 30 = 160 wide. It ends at 275, one spacing before the button at 280. With a
    // fixed start of 120 the width is 155, which ends at 275 too.
    const int32_t xt = align != 0 ? align : x + w / 3 + spacing;
    const int32_t width = align != 0 ? x + w - spacing - align - bw : (2 * w) / 3 - 2 * spacing - bw;
    // On failure nextId is not advanced, so the id stays free for the next control.
    if (makeTextBox(nextId, value, wxPoint(xt, y), width, visible) == nullptr) return;
    nextId += 1;
    makeCaption(nextId, wxPoint(x, y), wxSize(w / 3, -1), visible);
    nextId += 1;
    // The button takes the height the toolkit gave the box, so the box has to be made first.
    const wxSize buttonSize(bw, textBox->GetSize().GetHeight());
    const wxPoint buttonAt(x + w - bw, y);
    InstallExchangeInfo* owner = installer();
    // customColours is true only with an installer, so owner can be used here without a null test.
    if (customColours()) {
        const uint32_t pairA[2] = {owner->getThemeColour(ThemeButtonsBackground),
                                   owner->getThemeColour(ThemeInactiveText)};
        const uint32_t pairB[2] = {owner->getThemeColour(ThemeActiveButtonsBackground),
                                   owner->getThemeColour(ThemeActiveButtonsText)};
        browseButton = new wxDialogButton(page, nextId, BrowseLabel, buttonAt, buttonSize, pairA, pairB,
                                          wxTAB_TRAVERSAL, 0, nullptr);
    } else {
        browseButton = new wxButton(page, nextId, BrowseLabel, buttonAt, buttonSize, 0, wxDefaultValidator, "button");
    }
    if (browseButton != nullptr) browseButton->Show(visible);
    nextId += 1;
    if (customColours()) applyFieldColours();
    finishCreation(y, visible);
}

void SpecialDirectoryField::createControls(int32_t x, int32_t& y, int32_t& nextId, bool visible)
{
    if (frame == nullptr) return;
    // Set before the box is made: makeTextBox passes it on to bind the mouse events, and
    // fieldColour depends on it.
    themedLook = true;
    wxWindow* page = frame->getPanel();
    InstallExchangeInfo* owner = installer();
    std::string value;
    readVariable(value, VariableReadSize);
    value = normalisedDirectory(value.c_str());
    setVisibleFlag(visible);
    const int32_t w = record.style.w;
    const int32_t bw = scaled(SpecialButtonWidth);
    const wxFont captionFont = makeControlFont(CaptionFontSize, FontWeightLight, page);
    const wxFont textFont = makeControlFont(TextFontSize, FontWeightNormal, page);
    const wxString label = wxString::FromUTF8(record.label);
    // Measured in the caption's own font, since the box starts right after the text instead of at
    // a third of the width.
    const int32_t cw = textExtent(frame, captionFont, label).GetWidth();
    const int32_t align = record.style.alignPositionX;
    const int32_t xt = align != 0 ? align : x + spacing + cw;
    // With x 10, w 300, spacing 5, a caption of 80 and a button of 38, the box starts at 95 and is
    // 300 - 10 - 38 - 80 = 172 wide. It ends at 267, one spacing before the button at 272.
    const int32_t width = align != 0 ? x + w - bw - spacing - align : w - 2 * spacing - bw - cw;
    // The box takes the page's font as it is made: the text font for it.
    const wxFont pageFont = page->GetFont();
    page->SetFont(textFont);
    makeTextBox(nextId, value, wxPoint(xt, y), width, visible);
    // Restored before the test for a failed box, so the page gets its font back in either case and
    // later controls are not made with the text font.
    page->SetFont(pageFont);
    if (textBox == nullptr) return;
    nextId += 1;
    if (makeCaption(nextId, wxPoint(x, y), wxDefaultSize, visible) != nullptr) {
        caption->SetFont(captionFont);
        // The caption was sized for the font it was made with, so it is fitted again to the new
        // one.
        caption->SetSize(caption->GetBestSize());
    }
    nextId += 1;
    // These colours are kept in members because applyHighlight needs them long after creation.
    hoverBackground = themeColour(owner, ThemeDefaultActiveButtonBackground);
    focusBackground = themeColour(owner, ThemeActiveButtonsText);
    normalBackground = themeColour(owner, ThemeActiveText);
    focusCaptionColour = themeColour(owner, ThemeActiveButtonsText);
    normalCaptionColour = themeColour(owner, ThemeActiveText);
    const int32_t boxHeight = textBox->GetSize().GetHeight();
    const uint32_t pairA[2] = {owner != nullptr ? owner->getThemeColour(ThemeDefaultButtonBackground) : UnsetColour,
                               owner != nullptr ? owner->getThemeColour(ThemeDefaultButtonText) : UnsetColour};
    const uint32_t pairB[2] = {owner != nullptr ? owner->getThemeColour(ThemeDefaultActiveButtonBackground)
                                                : UnsetColour,
                               owner != nullptr ? owner->getThemeColour(ThemeDefaultActiveButtonText) : UnsetColour};
    browseButton = new wxBrowseButton(page, nextId, BrowseLabel, wxPoint(x + w - bw, y), wxSize(bw, boxHeight), pairA,
                                      pairB, 0, 0);
    if (browseButton != nullptr) browseButton->Show(visible);
    nextId += 1;
    // The shorter of caption and box moves down to the other's bottom.
    const int32_t captionHeight = caption != nullptr ? caption->GetSize().GetHeight() : 0;
    // With a box of 20 and a caption of 26, box and button move down by 6. With the sizes swapped
    // the caption moves instead.
    if (boxHeight < captionHeight) {
        const int32_t down = captionHeight - boxHeight;
        textBox->Move(textBox->GetPosition().x, y + down);
        if (browseButton != nullptr) browseButton->Move(browseButton->GetPosition().x, y + down);
    } else if (caption != nullptr) {
        caption->Move(caption->GetPosition().x, y + boxHeight - captionHeight);
    }
    applyFieldColours();
    // These two come after applyFieldColours because they replace the input background and label
    // colours it set, so the box starts in its normal tone. A theme colour that is not set leaves
    // the record's colour standing.
    setOwnBackground(textBox, normalBackground);
    setOwnForeground(caption, normalCaptionColour);
    repaintBoxAndCaption();
    finishCreation(y, visible);
}

bool DirectoryField::refreshProblem()
{
    if (textBox == nullptr || frame == nullptr) return false;
    const std::string text = normalisedDirectory(boxText().c_str());
    std::string culprit;
    // A hidden, disabled, empty or overlong field is not looked up on disk and counts as having no
    // problem here. validate asks directoryValid before it relies on this result.
    const bool judged = isVisible() && isEnabled() && !text.empty() && directoryFits(text);
    // Asked once in the field's life. Without an installer the question stays open and is put
    // again on the next call.
    if (!longestKnown && frame->getInstaller() != nullptr) {
        // One byte more than the text limit leaves room for the terminating zero.
        char below[DirectoryTextLimit + 1];
        frame->getInstaller()->getLongestPathUnder(record.variable, below, int32_t(sizeof(below)));
        longestBelow = below;
        longestKnown = true;
    }
    const FolderProblem found =
        judged ? folderProblem(text, machinePathKind, nullptr, &culprit, longestBelow) : FolderProblem::None;
    const std::string said = folderProblemText(found, culprit);
    // The wording counts too: the same kind of problem with another culprit has to change the line
    // on screen.
    const bool changed = found != problem || said != problemText;
    problem = found;
    problemText = said;
    // The line is made only when a first problem turns up; after that it is hidden and shown again
    // rather than made anew.
    if (problem != FolderProblem::None && problemLine == nullptr) {
        wxStaticText* line = new wxStaticText(frame->getPanel(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                              wxDefaultSize, 0, "staticText");
        wxColour colour = ProblemColour;
        // On a coloured page the line follows the caption, so that it stays in keeping with the
        // page's own colours.
        if (coloursApply() && caption != nullptr) colour = caption->GetForegroundColour();
        line->SetForegroundColour(colour);
        problemLine = line;
    }
    if (problemLine != nullptr && changed) {
        // The page is repainted where the line was and where it is now.
        const wxRect was = problemLine->GetRect();
        problemLine->SetLabel(wxString::FromUTF8(problemText.c_str()));
        problemLine->Show(problem != FolderProblem::None && isVisible());
        frame->getPanel()->RefreshRect(was);
        frame->getPanel()->RefreshRect(problemLine->GetRect());
    }
    // onBoxText uses this result to have the page's fields group updated.
    return changed;
}

void DirectoryField::placeProblemLine(int32_t top)
{
    // Starting from the base height gives the line's room back as soon as the problem is gone.
    height = baseHeight;
    if (problemLine == nullptr || textBox == nullptr || problem == FolderProblem::None) return;
    const int32_t x = textBox->GetPosition().x;
    // The line wraps at words within the field (the box and its button),
    // so that it never runs past the window's edge.
    const wxWindow* last = browseButton != nullptr ? browseButton : static_cast<wxWindow*>(textBox);
    // With the box at 115 and a button 30 wide at 280, the line has 280 + 30 - 115 = 195 to use.
    // The lower bound of 1 keeps the width given to Wrap positive.
    const int32_t available = std::max(1, last->GetPosition().x + last->GetSize().GetWidth() - x);
    wxStaticText* text = static_cast<wxStaticText*>(problemLine);
    // Wrap puts line breaks into the label itself, so each pass starts again from the unbroken
    // text.
    text->SetLabel(wxString::FromUTF8(problemText.c_str()));
    if (text->GetBestSize().GetWidth() > available) text->Wrap(available);
    // Drops the cached size, so that the measurement below sees the wrapped label.
    text->InvalidateBestSize();
    const wxSize best = problemLine->GetBestSize();
    // With a box of 24, a line of 16 and a spacing of 5, the height set at the end is 24 + 1 + 16
    // + 5 = 46, against a base height of 31.
    const int32_t lineHeight = best.GetHeight();
    const int32_t boxBottom = top + textBox->GetSize().GetHeight();
    const wxRect was = problemLine->GetRect();
    problemLine->SetSize(x, boxBottom + ProblemLineGap, best.GetWidth(), lineHeight);
    // Repainting only after a real move spares needless redraws on a layout that changes nothing.
    if (was != problemLine->GetRect()) {
        frame->getPanel()->RefreshRect(was);
        frame->getPanel()->RefreshRect(problemLine->GetRect());
    }
    // The field takes the line's room: the fields after it move down.
    height = std::max(baseHeight, boxBottom + ProblemLineGap + lineHeight - top + spacing);
}

void DirectoryField::repaintBoxAndCaption()
{
    for (wxWindow* window : {static_cast<wxWindow*>(textBox), caption}) {
        if (window == nullptr) continue;
        window->Refresh();
        // Update paints now instead of waiting for the next paint event, so the highlight follows
        // the mouse and focus without delay.
        window->Update();
    }
}

void DirectoryField::onBoxText()
{
    InstallExchangeInfo* owner = installer();
    VariableManager* manager = variables();
    if (frame == nullptr || owner == nullptr || manager == nullptr || !isVisible() || textBox == nullptr) return;
    // While this is set loadValue returns at once, so a reload during the page update below cannot
    // replace the text being typed.
    updating = true;
    const std::string text = normalisedDirectory(boxText().c_str());
    const bool fits = directoryFits(text);
    std::string current;
    // Read before the new text is written, because the emptiness test below needs the old value.
    const int32_t code = readVariable(current, VariableReadSize);
    // Crossing the length limit changes the field's validity as emptiness
    // does: the page's fields are validated again.
    bool toggled = fits != !overLimit;
    // Stored only after the comparison above. If the last text fitted and this one is too long,
    // that comparison is false != true, so toggled is set; two fitting texts in a row leave it
    // clear.
    overLimit = !fits;
    // A text the variable cannot hold whole is not written at all.
    if (fits) {
        toggled = toggled || emptinessChanged(isStoredVariableCode(code), current.c_str(), text.c_str());
        manager->setValue(record.variable, text.c_str());
        written = text;
    }
    // A folder that becomes usable or stops being so changes the field's
    // validity too (and its line the page's layout).
    toggled = refreshProblem() || toggled;
    // False means the field has been deleted, so not even updating may be touched then. In the
    // line above, refreshProblem stands first so that it runs even when toggled is already true.
    if (updateTypedDependents(toggled)) updating = false;
}

void DirectoryField::onControlChanged(int32_t)
{
    if (frame == nullptr || textBox == nullptr) return;
    // Names the button as the control to get the focus back after a page update.
    frame->focusWindow = browseButton;
    // The picker opens at the box's folder, or the nearest parent of it
    // that exists (the system's picker shows the desktop for a folder that
    // does not).
    const std::string start = nearestExistingFolder(normalisedDirectory(boxText().c_str()), machinePathKind, nullptr);
    wxDirDialog picker(frame->getPanel(), PickerMessage, wxString::FromUTF8(start.c_str()), wxDD_DEFAULT_STYLE);
    // The page goes on being served while the picker is open.
    wxWeakRef<DirectoryField> self(this);
    // self has to be tested before textBox, because the member cannot be read once the field is
    // gone. A null textBox means that the controls were destroyed while the picker was open.
    if (picker.ShowModal() != wxID_OK || !self || textBox == nullptr) return;
    const std::string chosen(picker.GetPath().utf8_str());
    VariableManager* manager = variables();
    // A path over the limit is not written here, but it still goes into the box, where onBoxText
    // judges it.
    if (manager != nullptr && chosen.size() <= DirectoryTextLimit) manager->setValue(record.variable, chosen.c_str());
    // Raises the text event: the path is normalised, written and the page
    // updated at once. The update may delete the field.
    textBox->SetValue(wxString::FromUTF8(chosen.c_str()));
}

void DirectoryField::applyHighlight(DirectoryBoxEvent boxEvent)
{
    // The step function works from the remembered focus and hover state and tells whether this
    // event changes the look; if it does not, nothing is repainted.
    const DirectoryRepaint change = directoryHighlightStep(highlight, boxEvent);
    if (!change.repaint) return;
    const wxColour& background = change.background == DirectoryBoxTone::Focused ? focusBackground
        : change.background == DirectoryBoxTone::Hovered                        ? hoverBackground
                                                                                : normalBackground;
    setOwnBackground(textBox, background);
    setOwnForeground(caption, change.focusCaption ? focusCaptionColour : normalCaptionColour);
    repaintBoxAndCaption();
}

void DirectoryField::onBoxFocus(bool gained)
{
    if (themedLook)
        applyHighlight(gained ? DirectoryBoxEvent::FocusGained : DirectoryBoxEvent::FocusLost);
    else
        highlight.focused = gained;
}

void DirectoryField::onBoxHover(bool entered)
{
    // No test of themedLook is needed, since bindTextBox binds the mouse events only when it was
    // set.
    applyHighlight(entered ? DirectoryBoxEvent::MouseEntered : DirectoryBoxEvent::MouseLeft);
}

void DirectoryField::destroyControls()
{
    // The base version is not called, as it deals with mainControl and this field keeps its
    // windows in members of its own. The caption is destroyed at once, while the windows that may
    // be in the middle of an event are retired.
    destroyCaption(caption);
    retireWindow(browseButton);
    browseButton = nullptr;
    retireWindow(problemLine);
    problemLine = nullptr;
    // Unbinds the events as well, and leaves textBox null, which makes the other methods return
    // early.
    retireTextBox(textBox);
}

void DirectoryField::enable(bool flag)
{
    // refreshProblem reads this flag, so a disabled field loses its problem at the next refresh,
    // not at this call.
    flags = flag ? uint8_t(flags | FieldEnabled) : uint8_t(flags & ~FieldEnabled);
    for (wxWindow* window : {caption, static_cast<wxWindow*>(textBox), browseButton})
        if (window != nullptr) window->Enable(flag);
}

void DirectoryField::raise()
{
    if (!isVisible()) return;
    for (wxWindow* window : {caption, static_cast<wxWindow*>(textBox), browseButton})
        if (window != nullptr) window->Raise();
}

void DirectoryField::show(bool flag)
{
    setVisibleFlag(flag);
    for (wxWindow* window : {caption, browseButton, static_cast<wxWindow*>(textBox)})
        if (window != nullptr) window->Show(flag);
    // The line needs both conditions: showing the field must not bring up an old line whose
    // problem is gone.
    if (problemLine != nullptr) problemLine->Show(flag && problem != FolderProblem::None);
}

void DirectoryField::loadValue()
{
    if (installer() == nullptr || !isVisible() || updating || textBox == nullptr) return;
    std::string value;
    const int32_t code = readVariable(value, VariableReadSize);
    // For a variable that is not a stored one the box keeps its text.
    if (!isStoredVariableCode(code)) return;
    const std::string normalised = normalisedDirectory(value.c_str());
    // A text too long for the variable stays in the box (invalid) until
    // the variable changes otherwise.
    if (overLimit && normalised == written) return;
    // From here the box follows the variable, so the memory of an overlong text is dropped
    // together with the old value.
    written = normalised;
    overLimit = false;
    const wxString text = wxString::FromUTF8(normalised.c_str());
    // Without a text event, which clears the modified state; the same text
    // stays as it is (the caret too).
    if (text != textBox->GetValue()) textBox->ChangeValue(text);
}

void DirectoryField::storeValue()
{
    VariableManager* manager = variables();
    // Only text the user has edited is saved, so an untouched box does not overwrite a value the
    // variable got elsewhere.
    if (manager == nullptr || !isVisible() || textBox == nullptr || !textBox->IsModified()) return;
    const std::string text = normalisedDirectory(boxText().c_str());
    // Cleared before the length test, so an overlong text is not tried again until the next edit.
    textBox->DiscardEdits();
    if (!directoryFits(text)) return;
    manager->setValue(record.variable, text.c_str());
    written = text;
}

bool DirectoryField::validate()
{
    if (textBox == nullptr) return true;
    // When this fails the problem line is not refreshed here, which is why both layouts call
    // refreshProblem themselves.
    if (!directoryValid(boxText().c_str(), isVisible(), isEnabled())) return false;
    // Asking for validity therefore has an effect: it looks at the disk and may create, relabel or
    // hide the problem line.
    refreshProblem();
    return problem == FolderProblem::None;
}

void DirectoryField::layout(int32_t& y)
{
    if (textBox == nullptr) return;
    int32_t top = y;
    // When the condition fails the field is already hidden and y is unchanged, so no gap is left.
    if (!placeRow(y, top)) return;
    const int32_t boxHeight = textBox->GetSize().GetHeight();
    // Centres one text line on the box: a box of 24 and a line of 16 move the caption down by 4. A
    // line taller than the box gives 0, not an upward shift.
    if (caption != nullptr)
        caption->Move(caption->GetPosition().x, top + std::max(0, boxHeight - frame->getLineHeight()) / 2);
    if (browseButton != nullptr) browseButton->Move(browseButton->GetPosition().x, top);
    textBox->Move(textBox->GetPosition().x, top);
    show(true);
    if (coloursApply()) applyValidityColours(validate());
    refreshProblem();
    // Has to come before y advances, since it sets height to include the problem line.
    placeProblemLine(top);
    y += height;
}

void SpecialDirectoryField::layout(int32_t& y)
{
    if (textBox == nullptr) return;
    int32_t top = y;
    if (!placeRow(y, top)) return;
    const int32_t boxHeight = textBox->GetSize().GetHeight();
    const int32_t captionHeight = caption != nullptr ? caption->GetSize().GetHeight() : 0;
    // Caption and box share a bottom edge. With top 100, a box of 20 and a caption of 26, the box
    // goes to 106 and the caption stays at 100; with the sizes swapped the caption goes to 106.
    const int32_t boxTop = boxHeight < captionHeight ? top + captionHeight - boxHeight : top;
    if (caption != nullptr)
        caption->Move(caption->GetPosition().x, captionHeight < boxHeight ? top + boxHeight - captionHeight : top);
    if (browseButton != nullptr) browseButton->Move(browseButton->GetPosition().x, boxTop);
    textBox->Move(textBox->GetPosition().x, boxTop);
    show(true);
    // No test of coloursApply is needed, because createControls turned themedLook on before it
    // made the box.
    applyValidityColours(validate());
    refreshProblem();
    // The line hangs under the box, so the box's top is passed and not the row's.
    placeProblemLine(boxTop);
    y += height;
}
