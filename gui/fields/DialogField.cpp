/*
 * Holds the behaviour the kinds of field share. Variables are reached through the frame, its
 * installer and the installer's variable manager, and a missing link makes a read or write do
 * nothing instead of failing. reportEvents ties a control id to the frame's handler, and the
 * destructor undoes it from the recorded pairs. After a changed value is written, the field asks
 * the page to update the element groups that depend on the variable; that update can delete the
 * field, so callers must heed the returned bool.
 */
#include "gui/fields/DialogField.h"

#include <cstring>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/FrameOwner.h"
#include "gui/layout/FieldRules.h"

// The record is copied, so the field does not depend on the caller's one staying alive.
DialogField::DialogField(MainFrame* owner, const FieldRecord& fieldRecord, int32_t position, int32_t gap)
    : spacing(gap), index(position), frame(owner), record(fieldRecord)
{}

DialogField::~DialogField()
{
    // The frame must still exist here if the pointer is set. After setFrame(nullptr) there is
    // nothing left to unbind from.
    if (frame == nullptr) return;
    for (const auto& bound : boundEvents)
        frame->Unbind(wxEventTypeTag<wxCommandEvent>(bound.first), &MainFrame::onFieldEvent, frame, bound.second);
}

void DialogField::destroyControls()
{
    if (mainControl == nullptr) return;
    retireWindow(mainControl);
    mainControl = nullptr;
}

void DialogField::retireWindow(wxWindow* window)
{
    if (window == nullptr) return;
    // Deletion may come later, so the window is hidden now to leave the screen at once.
    window->Hide();
    // Without an application object there is no deferred deletion to hand the window to.
    if (wxTheApp != nullptr)
        wxTheApp->ScheduleForDestruction(window);
    else
        window->Destroy();
}

void DialogField::destroyCaption(wxWindow*& caption)
{
    if (caption != nullptr) caption->Destroy();
    caption = nullptr;
}

void DialogField::bindTextBox(wxTextCtrl* box, bool hover)
{
    if (box == nullptr) return;
    const int id = box->GetId();
    box->Bind(wxEVT_TEXT, &DialogField::onBoxTextEvent, this, id);
    box->Bind(wxEVT_SET_FOCUS, &DialogField::onBoxFocusEvent, this, id);
    box->Bind(wxEVT_KILL_FOCUS, &DialogField::onBoxFocusEvent, this, id);
    if (!hover) return;
    box->Bind(wxEVT_ENTER_WINDOW, &DialogField::onBoxMouseEvent, this);
    box->Bind(wxEVT_LEAVE_WINDOW, &DialogField::onBoxMouseEvent, this);
}

void DialogField::retireTextBox(wxTextCtrl*& box)
{
    if (box == nullptr) return;
    const int id = box->GetId();
    box->Unbind(wxEVT_TEXT, &DialogField::onBoxTextEvent, this, id);
    box->Unbind(wxEVT_SET_FOCUS, &DialogField::onBoxFocusEvent, this, id);
    box->Unbind(wxEVT_KILL_FOCUS, &DialogField::onBoxFocusEvent, this, id);
    // The two mouse handlers are bound only for a box with hover; unbinding a handler that was not
    // bound just returns false.
    box->Unbind(wxEVT_ENTER_WINDOW, &DialogField::onBoxMouseEvent, this);
    box->Unbind(wxEVT_LEAVE_WINDOW, &DialogField::onBoxMouseEvent, this);
    // The focus handler is already unbound, so the loss of focus will not reach onBoxFocusEvent.
    // Without this line Enter would go on moving the focus after the box is gone.
    if (frame != nullptr && box->HasFocus()) frame->enterNavigates = false;
    retireWindow(box);
    box = nullptr;
}

void DialogField::onBoxTextEvent(wxCommandEvent&)
{
    onBoxText();
}

void DialogField::onBoxFocusEvent(wxFocusEvent& event)
{
    const bool gained = event.GetEventType() == wxEVT_SET_FOCUS;
    onBoxFocus(gained);
    if (frame != nullptr) frame->enterNavigates = gained;
    // Skipping lets the native control handle the focus change too, which it needs for its caret.
    event.Skip();
}

void DialogField::onBoxMouseEvent(wxMouseEvent& event)
{
    onBoxHover(event.GetEventType() == wxEVT_ENTER_WINDOW);
    event.Skip();
}

bool DialogField::placeRow(int32_t y, int32_t& top)
{
    if (!conditionHolds(record.condition)) {
        // show is virtual, so a field of several controls hides them together. The caller should
        // leave its y alone on false, which closes the gap.
        show(false);
        return false;
    }
    setVisibleFlag(true);
    int32_t x = 0;
    top = y;
    if (record.style.y > 0) fixedPosition(x, top);
    return true;
}

void DialogField::enable(bool flag)
{
    // The two flags share one byte: with both set it is 0x03, and disabling leaves 0x01, still
    // visible.
    flags = flag ? uint8_t(flags | FieldEnabled) : uint8_t(flags & ~FieldEnabled);
    if (mainControl != nullptr) mainControl->Enable(flag);
}

void DialogField::raise()
{
    if (isVisible() && mainControl != nullptr) mainControl->Raise();
}

void DialogField::fixedPosition(int32_t& x, int32_t& y)
{
    if (frame == nullptr) return;
    int32_t pageWidth = 0, pageHeight = 0;
    frame->getPageSize(&pageWidth, &pageHeight);
    x = fixedFieldPosition(record.style.x, record.style.hAlign == AlignRight, pageWidth, x, layoutScale);
    y = fixedFieldPosition(record.style.y, record.style.vAlign == AlignBottom, pageHeight, y, layoutScale);
}

void DialogField::setVisibleFlag(bool flag)
{
    flags = flag ? uint8_t(flags | FieldVisible) : uint8_t(flags & ~FieldVisible);
}

InstallExchangeInfo* DialogField::installer() const
{
    return frame != nullptr ? frame->getInstaller() : nullptr;
}

VariableManager* DialogField::variables() const
{
    InstallExchangeInfo* owner = installer();
    return owner != nullptr ? owner->getVariableManager() : nullptr;
}

int32_t DialogField::readVariable(std::string& text, size_t bufferSize) const
{
    text.clear();
    VariableManager* manager = variables();
    if (manager == nullptr || bufferSize == 0) return LookupNotFound;
    // With a bufferSize of 5 there are 6 zeroed bytes, the manager is told 5, and byte 5 is set to
    // zero again. The text is then cut to at most 4 bytes, fewer if a UTF-8 character would be
    // split.
    std::vector<char> buffer(bufferSize + 1, 0);
    const int32_t code = manager->getValue(record.variable, buffer.data(), int32_t(bufferSize));
    buffer[bufferSize] = 0;
    text.assign(buffer.data(), utf8CutLength(buffer.data(), bufferSize - 1));
    return code;
}

bool DialogField::conditionHolds(const char* condition) const
{
    if (condition == nullptr || condition[0] == 0) return true;
    VariableManager* manager = variables();
    // Without a manager the condition counts as true, so the field is shown rather than lost.
    return manager == nullptr || manager->evalCondition(condition) != 0;
}

bool DialogField::applyChangeRule(const char* text, size_t bufferSize, wxWindow* changed)
{
    InstallExchangeInfo* owner = installer();
    VariableManager* manager = variables();
    if (owner == nullptr || manager == nullptr) return false;
    std::string current;
    const int32_t code = readVariable(current, bufferSize);
    // Writing an equal value would start a page update for nothing: when the variable already
    // holds "1", a change to "1" ends here.
    if (!changeRuleWrites(isStoredVariableCode(code), current.c_str(), text)) return false;
    manager->setValue(record.variable, text);
    FrameOwner* gui = frame->getGui();
    DialogManager* dialogs = gui != nullptr ? gui->getDialogManager() : nullptr;
    if (dialogs == nullptr) return false;
    // A copy, because the update may move the dialog manager to another page while these numbers
    // are in use.
    const DialogManager::Position at = *dialogs->getPosition();
    const int32_t groups = owner->getDependentElements(record.variable, at.dialog, at.subDialog);
    // The value is written by now. False only says that no page update ran, so the field is still
    // usable.
    if (groups == 0) return false;
    // Set before the update, since afterwards the field may no longer exist to do it.
    frame->focusWindow = changed;
    gui->updatePage(at.dialog, at.subDialog, groups, true);
    return true;
}

bool DialogField::updateTypedDependents(bool toggled)
{
    InstallExchangeInfo* owner = installer();
    FrameOwner* gui = frame != nullptr ? frame->getGui() : nullptr;
    DialogManager* dialogs = gui != nullptr ? gui->getDialogManager() : nullptr;
    // True here means that the field is still alive, not that something was updated.
    if (owner == nullptr || dialogs == nullptr) return true;
    const DialogManager::Position at = *dialogs->getPosition();
    int32_t groups = owner->getDependentElements(record.variable, at.dialog, at.subDialog);
    if (toggled) groups |= FieldUpdateGroup;
    // A trigger of the update may go to another page, deleting the field.
    wxWeakRef<DialogField> self(this);
    if (groups != 0) gui->updatePage(at.dialog, at.subDialog, groups, false);
    // The weak reference turns null when the field is destroyed. It is a local, so it can be
    // tested even then.
    return self.get() != nullptr;
}

wxSize DialogField::textExtent(wxWindow* window, const wxFont& font, const wxString& text)
{
    wxClientDC dc(window);
    dc.SetFont(font);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(text, &w, &h);
    return wxSize(w, h);
}

bool DialogField::customColours() const
{
    InstallExchangeInfo* owner = installer();
    return owner != nullptr && owner->hasCustomColours();
}

bool DialogField::slotColour(int32_t slot, wxColour* colour) const
{
    // The range test comes first because slot indexes the record's colour array below.
    if (slot < 0 || slot >= StyleColourCount || !customColours()) return false;
    const uint32_t value = record.style.colours[slot];
    if (value == UnsetColour) return false;
    // Red sits in the lowest byte: 0x00332211 gives red 0x11, green 0x22 and blue 0x33, fully
    // opaque.
    if (colour != nullptr) *colour = wxColour(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, 255);
    return true;
}

void DialogField::reportEvents(const wxEventTypeTag<wxCommandEvent>& type, int32_t id)
{
    if (frame == nullptr) return;
    frame->Bind(type, &MainFrame::onFieldEvent, frame, id);
    // Recorded with the same type and id as the Bind above, because the destructor's Unbind has to
    // match them.
    boundEvents.emplace_back(wxEventType(type), id);
    frame->fieldControls.push_back(MainFrame::FieldControlEntry{id, this});
}
