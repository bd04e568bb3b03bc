// The page of the main frame: the dialog manager's position becomes the
// page's buttons, elements and fields, kept current as variables change;
// the navigation state, the button presses, Enter, Alt and the mnemonics,
// and the choice of the focused button.
//
// Page windows are rebuilt from inside their own handlers (a button's
// actions can change the page), so old buttons are hidden and destroyed
// later by the toolkit, and a press works on a copy of its entry.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "foundation/PConsole.h"
#include "foundation/StringUtils.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/GuiIds.h"
#include "gui/MainFrame.h"
#include "gui/FrameOwner.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/CheckControls.h"
#include "gui/controls/CustomControl.h"
#include "gui/controls/ProgressBarInterface.h"
#include "gui/controls/ThemeColours.h"
#include "gui/fields/DialogField.h"
#include "gui/layout/PageRules.h"

namespace {

// Every flag group of updatePage.
constexpr int32_t AllGroups = 31;
// The groups of updatePage (ElementGroup bits).
constexpr int32_t GroupVisibility = 0x01;
constexpr int32_t GroupFields = 0x02;
constexpr int32_t GroupTasks = 0x04;
constexpr int32_t GroupButtons = 0x08;
constexpr int32_t RadioButtonsField = 32;
constexpr int32_t FieldXWithoutPosition = 25;

MainFrame::PageShownHook pageShownHook = nullptr;

// The elements that show the progress of the work, by name.
constexpr const char* TaskListName = "TaskList";
constexpr const char* LogViewName = "Destfilelist";
constexpr const char* StatusLineName = "Destination";

// Marks a button press as running for its whole handling.
struct PressGuard {
    explicit PressGuard(bool& flag) : running(flag) { running = true; }
    ~PressGuard() { running = false; }
    bool& running;
};

bool shownAndEnabled(const wxWindow* window)
{
    return window != nullptr && window->IsShown() && window->IsEnabled();
}

}  // namespace

void MainFrame::setPageShownHook(PageShownHook hook)
{
    pageShownHook = hook;
}

bool MainFrame::themed()
{
    return installer != nullptr && installer->hasCustomColours();
}

bool MainFrame::conditionHolds(const char* condition)
{
    if (condition == nullptr || condition[0] == 0) return true;
    VariableManager* variables = installer != nullptr ? installer->getVariableManager() : nullptr;
    return variables == nullptr || variables->evalCondition(condition) != 0;
}

// ---- buttons ----

ButtonEntry MainFrame::buildButton(const ButtonRecord& record, int32_t& nextId)
{
    ButtonEntry entry;
    entry.id = nextId++;
    entry.flags = uint32_t(record.flags);
    copyRecordText(entry.label, record.label);
    copyRecordText(entry.condition, record.condition);
    copyRecordText(entry.enableCondition, record.enableCondition);
    copyRecordText(entry.action, record.action);
    entry.hAlign = record.style.hAlign;
    entry.vAlign = record.style.vAlign;
    entry.dialogShift = record.dialogShift;

    const UiConfigurationRecord* ui = installer->getUiConfiguration();
    const bool specialDialogButtons = ui != nullptr && ui->dialogButtonsVersion == ThemedControlVersion;
    const bool specialLinkButtons = ui != nullptr && ui->linkButtonsVersion == ThemedControlVersion;
    const bool link = (entry.flags & ButtonLinkStyle) != 0;
    int32_t fontSize = record.style.fontSize;
    int32_t fontWeight = record.style.fontWeight;
    if ((!link && specialDialogButtons) || (link && specialLinkButtons)) {
        if (fontSize == -1) fontSize = link ? 15 : 16;
        if (fontWeight == FontWeightDefault) fontWeight = FontWeightBold;
    }
    const wxFont font = makeControlFont(fontSize, fontWeight, panel);

    int32_t pageWidth = 0, pageHeight = 0;
    getPageSize(&pageWidth, &pageHeight);
    wxCoord textWidth = 0, textHeight = 0;
    if (record.style.w == 0 || record.style.h == 0) {
        wxClientDC dc(panel);
        dc.SetFont(font);
        dc.GetTextExtent(wxString::FromUTF8(entry.label), &textWidth, &textHeight);
    }
    const PageBox box =
        placeButtonBox(geometryOf(record.style), pageWidth, pageHeight, layoutScale, link, textWidth, textHeight);
    entry.x = box.x;
    entry.y = box.y;
    entry.width = box.width;
    entry.height = box.height;

    entry.window =
        createScriptButton(panel, entry.id, record, themed(), ui, wxPoint(box.x, box.y), wxSize(box.width, box.height),
                           font, installer->getThemeColour(ThemeInactiveText));
    if (entry.window == nullptr) return entry;
    if (themed()) {
        const uint32_t foreground = record.style.colours[ColourForeground];
        const uint32_t background = record.style.colours[ColourBackground];
        if (foreground != UnsetColour) entry.window->SetOwnForegroundColour(opaqueThemeColour(foreground));
        if (background != UnsetColour) entry.window->SetOwnBackgroundColour(opaqueThemeColour(background));
    }
    if ((entry.flags & ButtonDisableable) != 0) entry.window->Enable(false);
    return entry;
}

void MainFrame::destroyButtons(std::vector<ButtonEntry>& list)
{
    for (ButtonEntry& entry : list) {
        if (entry.window == nullptr) continue;
        if (focusWindow == entry.window) focusWindow = nullptr;
        entry.window->Hide();
        // The exit confirmation's windows stand in the page's lists while
        // it is shown; they are built once and stay.
        if (&list != &exitButtons && isExitWindow(entry.window)) continue;
        wxTheApp->ScheduleForDestruction(entry.window);
    }
    list.clear();
}

void MainFrame::rebuildButtons(int32_t dialog, int32_t subDialog, std::vector<ButtonEntry>& list)
{
    destroyButtons(list);
    // Disableable buttons are made disabled: the navigation state is
    // applied to them once the page is validated.
    navigationEnabled = false;
    int32_t nextId = subDialog < 0 ? DialogButtonIds : SubDialogButtonIds;
    const int32_t count = installer->getButtonCount(dialog, subDialog);
    for (int32_t i = 0; i < count; ++i) {
        const ButtonRecord* record = installer->getButton(dialog, i, subDialog);
        if (record == nullptr) continue;
        ButtonEntry entry = buildButton(*record, nextId);
        if (entry.window != nullptr && entry.condition[0] != 0) entry.window->Show(conditionHolds(entry.condition));
        list.push_back(entry);
    }
    buildMnemonicAccelerators();
}

void MainFrame::buildMnemonicAccelerators()
{
    // Built anew with every page: ids restart on each page, so an entry of
    // an earlier page would press whatever button has its id now.
    std::vector<wxAcceleratorEntry> entries;
    entries.emplace_back(wxACCEL_NORMAL, WXK_ESCAPE, ID_ESCAPE_KEY);
    if (themed()) {
        for (const std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
            for (const ButtonEntry& entry : *list) {
                const uint32_t key = mnemonicKey(entry.label);
                if (key == 0) continue;
                entries.emplace_back(wxACCEL_ALT, int(key), entry.id);
            }
        }
        const size_t mnemonics = entries.size() - 1;
        entries.emplace_back(wxACCEL_NORMAL, WXK_RETURN, ID_ENTER_KEY);
        if (mnemonics > 0) entries.emplace_back(wxACCEL_ALT, WXK_ALT, ID_ALT_KEY);
    }
    wxAcceleratorTable table(int(entries.size()), entries.data());
    if (table.IsOk()) SetAcceleratorTable(table);
    // The system's own default button keeps its look while another window
    // has the focus (and Enter in a text box presses it).
    for (const std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
        for (const ButtonEntry& entry : *list) {
            wxButton* button = dynamic_cast<wxButton*>(entry.window);
            if (button != nullptr && (entry.flags & ButtonDefault) != 0 && button->IsShown()) {
                button->SetDefault();
                return;
            }
        }
    }
}

ButtonFacts MainFrame::factsOf(const ButtonEntry& entry)
{
    DialogManager* manager = gui != nullptr ? gui->getDialogManager() : nullptr;
    const int32_t state = installer != nullptr ? installer->getInstallerState() : StateIdle;
    ButtonFacts facts;
    facts.disableable = (entry.flags & ButtonDisableable) != 0;
    facts.navigationEnabled = navigationEnabled;
    facts.hasEnableCondition = entry.enableCondition[0] != 0;
    facts.enableConditionHolds = !facts.hasEnableCondition || conditionHolds(entry.enableCondition);
    facts.shift = (entry.flags & ButtonNavigates) != 0 ? entry.dialogShift : 0;
    facts.leaves = (entry.flags & ButtonHasAction) != 0 && actionLeaves(entry.action);
    facts.pageInvalid = pageInvalid;
    if (facts.shift < 0 && manager != nullptr)
        facts.pageBefore = manager->hasPageBefore(facts.shift == INT32_MIN ? INT32_MAX : -facts.shift);
    facts.workRunning = state == StateSpecialOperation || state == StateBusy;
    return facts;
}

void MainFrame::applyButtonStates()
{
    bool changed = false;
    for (std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
        for (ButtonEntry& entry : *list) {
            if (entry.window == nullptr) continue;
            const bool enable = buttonEnabled(factsOf(entry));
            if (entry.window->IsEnabled() == enable) continue;
            entry.window->Enable(enable);
            changed = true;
        }
    }
    if (!changed) return;
    // A disabled button keeps no focus: the default one (or the next that
    // can be pressed) takes it, and the page itself while none can; a
    // button that can act again takes it back from the page.
    // (The system takes the focus from a window as it is disabled: then no
    // window has it, and the window stays the active one.)
    const wxWindow* focused = wxWindow::FindFocus();
    if (focused != nullptr && focused != panel && focused->IsEnabled()) return;
    focusDefaultButton(false);
    focused = wxWindow::FindFocus();
    if ((focused == nullptr && isActiveWindow()) || (focused != nullptr && !focused->IsEnabled()))
        panel->SetFocusIgnoringChildren();
}

bool MainFrame::isActiveWindow()
{
    // IsActive asks where the focus is, and a focus lost to a disabled
    // button is nowhere.
    return IsActive() || wxGetActiveWindow() == this;
}

int32_t MainFrame::escapeButtonId()
{
    for (const std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
        for (const ButtonEntry& entry : *list) {
            if ((entry.flags & ButtonHasAction) == 0 || !shownAndEnabled(entry.window)) continue;
            if (actionEscapes(entry.action)) return entry.id;
        }
    }
    return -1;
}

namespace {

// An option of a radio group: a new group starts at an option made with
// wxRB_GROUP.
bool isRadioOption(const wxWindow* window)
{
    return dynamic_cast<const wxRadioButton*>(window) != nullptr ||
        dynamic_cast<const wxSpecialRadioButton*>(window) != nullptr;
}

bool isSelectedOption(wxWindow* window)
{
    wxSettableControl* option = dynamic_cast<wxSettableControl*>(window);
    return option != nullptr && option->getValue();
}

// The option of the group that option belongs to which is its tab stop:
// the selected one, else the first.
wxWindow* groupStop(wxWindow* panel, wxWindow* option)
{
    std::vector<wxWindow*> group;
    bool found = false;
    for (wxWindow* child : panel->GetChildren()) {
        if (!isRadioOption(child) || child->HasFlag(wxRB_GROUP)) {
            if (found) break;
            group.clear();
            if (!isRadioOption(child)) continue;
        }
        group.push_back(child);
        found = found || child == option;
    }
    if (!found) return nullptr;
    wxWindow* stop = nullptr;
    for (wxWindow* member : group) {
        if (!member->IsShown() || !member->IsEnabled()) continue;
        if (stop == nullptr || isSelectedOption(member)) stop = member;
        if (isSelectedOption(member)) break;
    }
    return stop;
}

}  // namespace

std::vector<wxWindow*> MainFrame::tabStops()
{
    std::vector<wxWindow*> buttons;
    for (const std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons})
        for (const ButtonEntry& entry : *list)
            if (entry.window != nullptr && (entry.flags & ButtonLinkStyle) == 0) buttons.push_back(entry.window);
    const auto isPageButton = [&buttons](const wxWindow* window) {
        return std::find(buttons.begin(), buttons.end(), window) != buttons.end();
    };
    // Options in the order they were made: a group's options follow each
    // other among the panel's children.
    std::vector<wxWindow*> body, pageButtons;
    std::vector<wxWindow*> group;
    const auto closeGroup = [&]() {
        if (group.empty()) return;
        wxWindow* stop = group.front();
        for (wxWindow* option : group)
            if (isSelectedOption(option)) stop = option;
        body.push_back(stop);
        group.clear();
    };
    for (wxWindow* child : panel->GetChildren()) {
        if (!child->IsShown() || !child->IsEnabled() || !child->AcceptsFocusFromKeyboard()) continue;
        // The task list only shows states.
        if (dynamic_cast<wxListCtrl*>(child) != nullptr) continue;
        if (isRadioOption(child)) {
            if (child->HasFlag(wxRB_GROUP)) closeGroup();
            group.push_back(child);
            continue;
        }
        closeGroup();
        (isPageButton(child) ? pageButtons : body).push_back(child);
    }
    closeGroup();
    const auto readingOrder = [](const wxWindow* a, const wxWindow* b) {
        const wxPoint pa = a->GetPosition(), pb = b->GetPosition();
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    };
    std::stable_sort(body.begin(), body.end(), readingOrder);
    std::stable_sort(pageButtons.begin(), pageButtons.end(), readingOrder);
    body.insert(body.end(), pageButtons.begin(), pageButtons.end());
    return body;
}

bool MainFrame::moveFocus(bool forward)
{
    const std::vector<wxWindow*> stops = tabStops();
    if (stops.empty()) return false;
    // The stop that holds the focus: the focused window or a parent of it;
    // an option of a group counts as the group's stop.
    wxWindow* focused = wxWindow::FindFocus();
    while (focused != nullptr && focused->GetParent() != panel && focused != panel) focused = focused->GetParent();
    int32_t at = -1;
    for (size_t i = 0; i < stops.size() && at < 0; ++i)
        if (stops[i] == focused) at = int32_t(i);
    if (at < 0 && focused != nullptr && isRadioOption(focused)) {
        wxWindow* stop = groupStop(panel, focused);
        for (size_t i = 0; i < stops.size() && at < 0; ++i)
            if (stops[i] == stop) at = int32_t(i);
    }
    const int32_t count = int32_t(stops.size());
    const int32_t next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    // As from the keyboard: a text box entered so selects its text.
    stops[size_t(next)]->SetFocusFromKbd();
    return true;
}

ButtonEntry* MainFrame::findButton(int32_t id)
{
    for (std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
        for (ButtonEntry& entry : *list)
            if (entry.id == id) return &entry;
    }
    return nullptr;
}

void MainFrame::focusDefaultButton(bool forced)
{
    if (!isActiveWindow() && !forced) return;
    if (shownAndEnabled(focusWindow)) {
        focusWindow->SetFocus();
        return;
    }
    for (int pass = 0; pass < 4; ++pass) {
        // A default button that cannot be pressed now (Next waiting for an
        // answer) leaves the focus to the page's first field before any
        // other button: a focused native button takes the default look,
        // and Enter would press Back.
        if (pass == 2 && focusFirstField()) return;
        const std::vector<ButtonEntry>& list = (pass % 2 == 0) ? dialogButtons : subDialogButtons;
        const bool defaultsOnly = pass < 2;
        for (const ButtonEntry& entry : list) {
            const bool isDefault = (entry.flags & ButtonDefault) != 0;
            if (defaultsOnly && !isDefault) continue;
            if (isDefault) defaultButtonId = entry.id;
            if (!shownAndEnabled(entry.window)) continue;
            entry.window->SetFocus();
            return;
        }
    }
}

bool MainFrame::focusFirstField()
{
    const auto isPageWindow = [this](const wxWindow* window) {
        for (const std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons})
            for (const ButtonEntry& entry : *list)
                if (entry.window == window) return true;
        for (const std::vector<PageElement>* list : {&dialogElements, &subDialogElements})
            for (const PageElement& element : *list)
                if (element.window == window) return true;
        return false;
    };
    for (wxWindow* stop : tabStops()) {
        // The page's buttons and texts, and a field's own push button (a
        // folder's Browse), which would take the default look.
        if (isPageWindow(stop) || dynamic_cast<wxButton*>(stop) != nullptr) continue;
        if (dynamic_cast<wxCustomControl*>(stop) != nullptr && dynamic_cast<wxSettableControl*>(stop) == nullptr)
            continue;
        stop->SetFocus();
        return true;
    }
    return false;
}

void MainFrame::onButtonCommand(wxCommandEvent& event)
{
    if (installer == nullptr || gui == nullptr) return;
    DialogManager* manager = gui->getDialogManager();
    if (manager == nullptr) return;
    int32_t id = event.GetId();
    if (id == ID_ENTER_KEY) {
        if (enterNavigates) {
            moveFocus(true);
            return;
        }
        // Enter presses the button that has the focus, as on a page of the
        // system's own buttons; only where none has it, the default one.
        id = defaultButtonId;
        if (pressFocusedButton(&id)) return;
    }
    // Where the focus was when the press came: a question the actions ask
    // (the cancel confirmation) answered "stay" gives it back there.
    wxWindow* focusBefore = wxWindow::FindFocus();
    // Escape is the page's Cancel button; a page without one ignores it.
    if (id == ID_ESCAPE_KEY) id = escapeButtonId();
    const ButtonEntry* found = findButton(id);
    if (found == nullptr || found->window == nullptr || !found->window->IsShown() || !found->window->IsEnabled())
        return;
    // A press that the page's state refuses (an invalid field, no page
    // before, the work running) does nothing, whatever the window shows.
    if (!buttonEnabled(factsOf(*found))) return;
    // A click queued by a button of the page before (ids start again on
    // every page) is not a press of the button that has its id now; nor is
    // a press that arrives while another one is still being handled.
    // (Accelerators come as menu commands from the frame itself.)
    wxObject* source = event.GetEventObject();
    const bool otherButton = event.GetEventType() == wxEVT_BUTTON && source != nullptr && source != found->window;
    if (otherButton || pressRunning) return;
    PressGuard guard(pressRunning);
    // The actions may rebuild the page (and with it the entry): what the
    // press needs afterwards is copied first.
    const uint32_t flags = found->flags;
    const int32_t shift = found->dialogShift;
    wxWindow* window = found->window;
    std::string actions = found->action;
    if ((flags & ButtonHasAction) != 0) {
        manager->executeButtonActions(actions.c_str());
        if ((flags & ButtonNavigates) == 0) {
            // The button still stands when the page was not rebuilt.
            ButtonEntry* still = findButton(id);
            focusWindow = (still != nullptr && still->window == window) ? window : nullptr;
            if (focusWindow != nullptr && actionLeaves(actions.c_str()) && focusBefore != window) {
                const std::vector<wxWindow*> stops = tabStops();
                if (std::find(stops.begin(), stops.end(), focusBefore) != stops.end()) focusWindow = focusBefore;
            }
            DialogManager::Position* at = manager->getPosition();
            updatePage(at->dialog, at->subDialog, AllGroups, true);
            focusDefaultButton(false);
        }
    }
    if ((flags & ButtonNavigates) != 0) manager->shift(shift);
}

bool MainFrame::pressFocusedButton(int32_t* id)
{
    wxWindow* focused = wxWindow::FindFocus();
    if (!shownAndEnabled(focused)) return false;
    for (const std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
        for (const ButtonEntry& entry : *list) {
            if (entry.window != focused) continue;
            // A page's link keeps the focus it was pressed with, but is no
            // stop of Tab: Enter still means the default button there.
            if ((entry.flags & ButtonLinkStyle) == 0) *id = entry.id;
            return false;
        }
    }
    // A field's own button (a folder's Browse): pressed as a click would.
    if (focused->GetParent() != panel) return false;
    if (wxCustomControl* drawn = dynamic_cast<wxCustomControl*>(focused)) {
        if (dynamic_cast<wxSettableControl*>(focused) != nullptr) return false;
        drawn->activate(focused->GetId());
        return true;
    }
    if (wxButton* button = dynamic_cast<wxButton*>(focused)) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->AddPendingEvent(click);
        return true;
    }
    return false;
}

void MainFrame::onAltToggle(wxCommandEvent&)
{
    mnemonicsToggle = !mnemonicsToggle;
    ButtonEntry* entry = findButton(defaultButtonId);
    if (entry == nullptr || entry->window == nullptr) return;
    wxKeyEvent* key = new wxKeyEvent(wxEVT_KEY_DOWN);
    key->SetEventObject(entry->window);
    key->SetId(entry->id);
    key->m_altDown = mnemonicsToggle;
    entry->window->GetEventHandler()->QueueEvent(key);
}

// ---- elements ----

void MainFrame::destroyElements(std::vector<PageElement>& list)
{
    for (PageElement& element : list) {
        if (element.window == nullptr) continue;
        if (overallProgressBar != nullptr && dynamic_cast<ProgressBarInterface*>(element.window) == overallProgressBar)
            overallProgressBar = nullptr;
        if (gui != nullptr) gui->forgetWindow(element.window);
        if (focusWindow == element.window) focusWindow = nullptr;
        if (&list != &exitElements && isExitWindow(element.window)) {
            element.window->Hide();
            element.window = nullptr;
            continue;
        }
        element.window->Destroy();
        element.window = nullptr;
    }
    list.clear();
}

void MainFrame::rebuildElements(int32_t dialog, int32_t subDialog, std::vector<PageElement>& list)
{
    destroyElements(list);
    if (subDialog < 0) {
        int32_t nextId = DialogElementIds;
        const int32_t count = installer->getControlCount(dialog, -1);
        for (int32_t i = 0; i < count; ++i) {
            const ControlRecord* record = installer->getControl(dialog, i, -1);
            if (record == nullptr) continue;
            PageElement element;
            list.push_back(createPageElement(*record, element, nextId));
        }
        return;
    }
    int32_t nextId = SubDialogElementIds;
    const size_t moved = retainedElements.size();
    for (PageElement& element : retainedElements) {
        if (element.window != nullptr && element.window->GetId() + 1 > nextId) nextId = element.window->GetId() + 1;
        list.push_back(element);
    }
    retainedElements.clear();
    std::vector<bool> claimed(moved, false);
    const int32_t count = installer->getControlCount(dialog, subDialog);
    for (int32_t i = 0; i < count; ++i) {
        const ControlRecord* record = installer->getControl(dialog, i, subDialog);
        if (record == nullptr) continue;
        bool kept = false;
        for (size_t k = 0; k < moved; ++k) {
            if (compareNoCase(list[k].name, record->name) != 0) continue;
            copyRecordText(list[k].condition, record->condition);
            placePageElement(*record, list[k]);
            kept = true;
            claimed[k] = true;
        }
        if (kept) continue;
        PageElement element;
        list.push_back(createPageElement(*record, element, nextId));
    }
    // A kept element that this page does not name goes now.
    std::vector<PageElement> unclaimed;
    for (size_t k = moved; k-- > 0;) {
        if (claimed[k]) continue;
        unclaimed.push_back(list[k]);
        list.erase(list.begin() + long(k));
    }
    destroyElements(unclaimed);
}

void MainFrame::removeControl(const char* name)
{
    if (name == nullptr) return;
    for (size_t i = 0; i < subDialogElements.size();) {
        if (compareNoCase(subDialogElements[i].name, name) != 0) {
            ++i;
            continue;
        }
        retainedElements.push_back(subDialogElements[i]);
        subDialogElements[i] = subDialogElements.back();
        subDialogElements.pop_back();
    }
}

void MainFrame::createElementBitmapWindow(PageElement& element)
{
    if (element.type != ControlImage && element.type != ControlSlideShow) return;
    if (!element.bitmap.IsOk() || element.window != nullptr) return;
    int32_t x = element.x, y = element.y;
    const int32_t bw = element.bitmap.GetWidth(), bh = element.bitmap.GetHeight();
    if (x >= 0 && y >= 0 && bw < element.width && bh < element.height) {
        if (element.vAlign == AlignCenter) y += (element.height - bh) / 2;
        if (element.vAlign == AlignBottom) y += element.height - bh - 1;
        if (element.hAlign == AlignCenter) x += (element.width - bw) / 2;
        if (element.hAlign == AlignRight) x += element.width - bw - 1;
    }
    wxStaticBitmap* picture =
        new wxStaticBitmap(panel, element.id, element.bitmap, wxPoint(x, y), wxSize(bw, bh), 0, "staticBitmap");
    picture->Bind(wxEVT_LEFT_DOWN, &MainFrame::onLeftDown, this);
    picture->Bind(wxEVT_LEFT_UP, &MainFrame::onLeftUp, this);
    picture->Bind(wxEVT_MOTION, &MainFrame::onMotion, this);
    element.window = picture;
}

void MainFrame::showElement(PageElement& element, bool shown)
{
    if (shown && element.window == nullptr) createElementBitmapWindow(element);
    if (element.window != nullptr) element.window->Show(shown);
}

void MainFrame::updateControlVisibility()
{
    for (std::vector<PageElement>* list : {&dialogElements, &subDialogElements}) {
        for (PageElement& element : *list) {
            if (element.condition[0] == 0) continue;
            if (conditionHolds(element.condition))
                showElement(element, true);
            else if (element.window != nullptr)
                element.window->Hide();
        }
    }
}

void MainFrame::enableControls(int32_t, int32_t subDialog, bool enable)
{
    for (PageElement& element : subDialog < 0 ? dialogElements : subDialogElements)
        showElement(element, enable && conditionHolds(element.condition));
    focusDefaultButton(false);
    Refresh(true);
    Update();
}

// ---- fields ----

void MainFrame::destroyFields(std::vector<DialogField*>& list)
{
    // The window to focus again may be one of the fields' controls.
    if (!list.empty()) focusWindow = nullptr;
    for (DialogField* field : list) {
        if (field == nullptr) continue;
        for (size_t i = 0; i < fieldControls.size();) {
            if (fieldControls[i].field == field)
                fieldControls.erase(fieldControls.begin() + long(i));
            else
                ++i;
        }
        field->destroyControls();
        delete field;
    }
    list.clear();
}

int32_t MainFrame::rebuildFields(int32_t dialog, int32_t subDialog, std::vector<DialogField*>& list)
{
    if (installer == nullptr) return -1;
    // The entries of the fields that go go with them; those of the other
    // level's fields stay.
    destroyFields(list);
    int32_t pageWidth = 0, pageHeight = 0;
    getPageSize(&pageWidth, &pageHeight);
    int32_t y = scaled(FieldStartOnBuild);
    int32_t nextId = FieldControlIds;
    const int32_t count = installer->getFieldCount(dialog, subDialog);
    for (int32_t i = 0; i < count; ++i) {
        const FieldRecord* record = installer->getField(dialog, i, subDialog);
        if (record == nullptr) continue;
        if (record->style.y != -1)
            y = record->style.vAlign == AlignBottom ? pageHeight - scaled(record->style.y) : scaled(record->style.y);
        int32_t x = scaled(FieldXWithoutPosition);
        if (record->style.x != -1)
            x = record->style.hAlign == AlignRight ? pageWidth - scaled(record->style.x) : scaled(record->style.x);
        DialogField* field = createDialogField(this, *record, x, y, nextId, i, conditionHolds(record->condition));
        if (field != nullptr) list.push_back(field);
    }
    return 0;
}

void MainFrame::relayoutFields(std::vector<DialogField*>& list)
{
    int32_t pageWidth = 0, pageHeight = 0;
    getPageSize(&pageWidth, &pageHeight);
    int32_t y = scaled(FieldStartOnRelayout);
    for (DialogField* field : list) {
        const FieldRecord& record = field->getRecord();
        if (record.style.y > 0)
            y = record.style.vAlign == AlignBottom ? pageHeight - scaled(record.style.y) : scaled(record.style.y);
        field->layout(y);
    }
}

int32_t MainFrame::validatePage()
{
    bool anyInvalid = false;
    VariableManager* variables = installer->getVariableManager();
    for (std::vector<DialogField*>* list : {&dialogFields, &subDialogFields}) {
        for (DialogField* field : *list) {
            const bool valid = field->validate();
            anyInvalid = anyInvalid || !valid;
            const char* flagVariable = field->getRecord().validationVariable;
            if (flagVariable[0] != 0 && variables != nullptr) variables->setValue(flagVariable, valid ? "1" : "0");
        }
    }
    pageInvalid = anyInvalid;
    return stateAfterValidation(installer->getInstallerState(), anyInvalid);
}

void MainFrame::onFieldEvent(wxCommandEvent& event)
{
    for (const FieldControlEntry& entry : fieldControls) {
        if (entry.id != event.GetId()) continue;
        entry.field->onControlChanged(entry.id);
        return;
    }
}

void MainFrame::updateFieldStates(int32_t, int32_t subDialog)
{
    for (DialogField* field : dialogFields) {
        field->loadValue();
        const FieldRecord& record = field->getRecord();
        if (record.enable[0] != 0 && record.type != RadioButtonsField) field->enable(conditionHolds(record.enable));
    }
    if (subDialog < 0) return;
    for (DialogField* field : subDialogFields) {
        field->loadValue();
        const FieldRecord& record = field->getRecord();
        if (record.enable[0] != 0 && record.type != RadioButtonsField) field->enable(conditionHolds(record.enable));
    }
}

void MainFrame::commitFields(std::vector<DialogField*>& list)
{
    for (DialogField* field : list)
        if (field != nullptr) field->storeValue();
    fieldControls.clear();
    focusWindow = nullptr;
    wxTheApp->ProcessPendingEvents();
    mnemonicsToggle = false;
    enterNavigates = false;
    defaultButtonId = DialogButtonIds;
}

void MainFrame::commitDialogFields(int32_t)
{
    commitFields(dialogFields);
}

void MainFrame::commitSubDialogFields(int32_t, int32_t)
{
    commitFields(subDialogFields);
}

void MainFrame::saveDialogFields(int32_t)
{
    for (DialogField* field : dialogFields) field->storeValue();
}

void MainFrame::saveSubDialogFields(int32_t dialog, int32_t subDialog)
{
    if (subDialog < 0) {
        saveDialogFields(dialog);
        return;
    }
    for (DialogField* field : subDialogFields) field->storeValue();
}

// ---- pages ----

void MainFrame::pageShown(int32_t dialog, int32_t subDialog, const char* name)
{
    // Said once the dialogue has shown the page's elements too (the rest of
    // this turn of the loop), so that whoever waits for the line sees the
    // whole page.
    std::string shownName = name != nullptr ? name : "";
    CallAfter([this, dialog, subDialog, shownName]() {
        DialogManager* manager = gui != nullptr ? gui->getDialogManager() : nullptr;
        if (manager != nullptr)
            logLine(manager->getLog(), "page shown: dialog %d, sub-dialog %d, %s", dialog, subDialog,
                    shownName.c_str());
        if (pageShownHook != nullptr) pageShownHook(this, dialog, subDialog);
    });
}

void MainFrame::showDialog(int32_t dialog)
{
    if (installer == nullptr) return;
    const DialogRecord* record = installer->getDialog(dialog, -1);
    const bool noCaption = record != nullptr && (record->specialFlags & DialogNoCaption) != 0;
    const long style = noCaption ? (wxCLIP_CHILDREN | wxSYSTEM_MENU) : frameStyle(false);
    if (GetWindowStyleFlag() != style) SetWindowStyleFlag(style);
    const int32_t width = scaled(installer->getDialogWidth(dialog));
    const int32_t height = scaled(installer->getDialogHeight(dialog));
    const UiConfigurationRecord* ui = installer->getUiConfiguration();
    if (ui != nullptr && ui->frameless == 1) {
        SetClientSize(width, height);
    } else {
        const int32_t caption = noCaption ? 0 : wxSystemSettings::GetMetric(wxSYS_CAPTION_Y, this);
        SetSize(width + wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X, this),
                height + wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y, this) + caption);
    }
    focusWindow = nullptr;
    // Elements kept for a sub-dialog have no place on a new dialog's page.
    destroyElements(retainedElements);
    rebuildButtons(dialog, -1, dialogButtons);
    rebuildElements(dialog, -1, dialogElements);
    rebuildFields(dialog, -1, dialogFields);
    installer->setInstallerState(validatePage());
    updateNavigation(dialog, -1);
    // Every element whose condition holds is shown with the page, also on
    // a page whose dialogue step never enables its controls.
    for (PageElement& element : dialogElements) showElement(element, conditionHolds(element.condition));
    // The keyboard focus goes to the page's default button (the old page's
    // button that had it is gone), so that Enter presses it on a page of
    // native buttons too.
    focusDefaultButton(false);
    findProgressViews();
    pageShown(dialog, -1, record != nullptr ? record->name : "");
}

void MainFrame::showSubDialog(int32_t dialog, int32_t subDialog)
{
    if (installer == nullptr) return;
    focusWindow = nullptr;
    rebuildButtons(dialog, subDialog, subDialogButtons);
    rebuildElements(dialog, subDialog, subDialogElements);
    rebuildFields(dialog, subDialog, subDialogFields);
    installer->setInstallerState(validatePage());
    updateNavigation(dialog, subDialog);
    for (PageElement& element : subDialogElements) showElement(element, conditionHolds(element.condition));
    focusDefaultButton(false);
    findProgressViews();
    const DialogRecord* record = installer->getDialog(dialog, subDialog);
    pageShown(dialog, subDialog, record != nullptr ? record->name : "");
}

void MainFrame::clearSubDialogPage()
{
    destroyElements(subDialogElements);
    destroyButtons(subDialogButtons);
    destroyFields(subDialogFields);
}

void MainFrame::clearTaskList()
{
    taskRows.clear();
}

void MainFrame::updatePage(int32_t dialog, int32_t subDialog, int32_t groups, bool refocus)
{
    if (installer == nullptr || gui == nullptr) return;
    DialogManager* manager = gui->getDialogManager();
    const int32_t state = installer->getInstallerState();
    if (state != StateSpecialOperation && state != StateBusy) installer->setInstallerState(StateIdle);
    // A trigger can ask for a page update itself: the nested update leaves
    // the triggers out, so that a script cannot make it recurse for ever.
    if (manager != nullptr && !updateRunning) {
        PressGuard guard(updateRunning);
        manager->executeDialogTriggers(2, DialogManager::Position{dialog, subDialog});
    }
    if ((groups & GroupFields) != 0) {
        if (subDialog < 0) {
            saveDialogFields(dialog);
            relayoutFields(dialogFields);
        } else {
            saveSubDialogFields(dialog, subDialog);
            relayoutFields(subDialogFields);
        }
        updateFieldStates(dialog, subDialog);
    }
    const int32_t validated = validatePage();
    if (validated != 0) installer->setInstallerState(validated);
    if ((groups & GroupTasks) != 0 && manager != nullptr) manager->refreshTaskStates();
    if ((groups & GroupVisibility) != 0) updateControlVisibility();
    if ((groups & GroupButtons) != 0) {
        for (std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
            for (ButtonEntry& entry : *list) {
                if (entry.window == nullptr) continue;
                if (entry.condition[0] != 0) entry.window->Show(conditionHolds(entry.condition));
            }
        }
    }
    // The buttons' enabled states follow with the navigation.
    updateNavigation(dialog, subDialog);
    if (refocus) focusDefaultButton(false);
    if (groups != 0) Refresh(true);
}

void MainFrame::updateNavigation(int32_t, int32_t)
{
    if (installer == nullptr || gui == nullptr) return;
    DialogManager* manager = gui->getDialogManager();
    int32_t state = installer->getInstallerState();
    if (manager != nullptr && manager->evaluateDialogCondition() == 0) {
        state = StateBlocked;
        installer->setInstallerState(state);
    }
    switch (navigationForState(state)) {
    case NavigationChange::Enable:
        enableNavigation(true);
        break;
    case NavigationChange::Disable:
        enableNavigation(false);
        break;
    case NavigationChange::Keep:
        applyButtonStates();
        break;
    }
}

void MainFrame::enableNavigation(bool enable)
{
    navigationEnabled = enable;
    applyButtonStates();
}

// ---- the progress views ----

PageElement* MainFrame::findElement(const char* name)
{
    for (std::vector<PageElement>* list : {&dialogElements, &subDialogElements, &retainedElements}) {
        for (PageElement& element : *list)
            if (compareNoCase(element.name, name) == 0) return &element;
    }
    return nullptr;
}

void MainFrame::findProgressViews()
{
    if (installer == nullptr || gui == nullptr) return;
    PageElement* log = findElement(LogViewName);
    PageElement* status = findElement(StatusLineName);
    wxStaticText* statusLine = status != nullptr ? dynamic_cast<wxStaticText*>(status->window) : nullptr;
    // A Text element is a panel that holds its static text.
    if (statusLine == nullptr && status != nullptr && status->window != nullptr &&
        !status->window->GetChildren().empty())
        statusLine = dynamic_cast<wxStaticText*>(status->window->GetChildren().GetFirst()->GetData());
    gui->setProgressWindows(log != nullptr ? dynamic_cast<wxTextCtrl*>(log->window) : nullptr, statusLine,
                            overallProgressBar);
}

void MainFrame::setTaskState(const char* entryName, const char* text, int32_t state)
{
    PageElement* element = findElement(TaskListName);
    wxListCtrl* list = element != nullptr ? dynamic_cast<wxListCtrl*>(element->window) : nullptr;
    if (list == nullptr || entryName == nullptr) return;
    const wxColour colour = taskTextColour(state);
    for (size_t j = 0; j < taskRows.size(); ++j) {
        TaskRow& row = taskRows[j];
        if (compareNoCase(row.name, entryName) != 0) continue;
        row.state = state;
        if (long(j) >= list->GetItemCount()) continue;
        list->SetItemImage(long(j), state);
        list->SetItemText(long(j), wxString::FromUTF8(text != nullptr ? text : ""));
        list->SetItemTextColour(long(j), colour);
    }
}

// ---- the exit confirmation ----

bool MainFrame::isExitWindow(const wxWindow* window) const
{
    for (const ButtonEntry& entry : exitButtons)
        if (entry.window == window) return true;
    for (const PageElement& element : exitElements)
        if (element.window == window) return true;
    return false;
}

ErrorChain* MainFrame::createExitConfirmationControls(ErrorChain* error)
{
    ErrorChain::reset(error);
    const DialogRecord* exitPage = installer != nullptr ? installer->getExitConfirmationDialog() : nullptr;
    if (exitPage == nullptr)
        return ErrorChain::make(error, "WxGUI::createExitConfirmationControls", -1,
                                "Exit confirmation dialog does not exist");
    destroyButtons(exitButtons);
    int32_t nextId = ExitButtonIds;
    for (int32_t i = 0; i < exitPage->buttons.count; ++i) {
        ButtonEntry entry = buildButton(exitPage->buttons[i], nextId);
        if (entry.window != nullptr) entry.window->Hide();
        exitButtons.push_back(entry);
    }
    nextId = ExitElementIds;
    for (int32_t i = 0; i < exitPage->controls.count; ++i) {
        PageElement element;
        createPageElement(exitPage->controls[i], element, nextId);
        createElementBitmapWindow(element);
        if (element.window != nullptr) element.window->Hide();
        exitElements.push_back(element);
    }
    return error;
}

ErrorChain* MainFrame::setExitConfirmationDialog(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (installer == nullptr || installer->getExitConfirmationDialog() == nullptr)
        return ErrorChain::make(error, "WxGUI::setExitConfirmationDialog", -1,
                                "Exit confirmation dialog does not exist");
    savedPage.dialogFields.swap(dialogFields);
    savedPage.subDialogFields.swap(subDialogFields);
    savedPage.fieldControls.swap(fieldControls);
    savedPage.dialogElements.swap(dialogElements);
    savedPage.subDialogElements.swap(subDialogElements);
    savedPage.dialogButtons.swap(dialogButtons);
    savedPage.subDialogButtons.swap(subDialogButtons);
    for (std::vector<DialogField*>* fields : {&savedPage.dialogFields, &savedPage.subDialogFields})
        for (DialogField* field : *fields) field->show(false);
    for (std::vector<PageElement>* list : {&savedPage.dialogElements, &savedPage.subDialogElements})
        for (PageElement& element : *list)
            if (element.window != nullptr) element.window->Hide();
    for (std::vector<ButtonEntry>* list : {&savedPage.dialogButtons, &savedPage.subDialogButtons})
        for (ButtonEntry& entry : *list)
            if (entry.window != nullptr) entry.window->Hide();
    dialogButtons = exitButtons;
    for (ButtonEntry& entry : dialogButtons)
        if (entry.window != nullptr) entry.window->Show(conditionHolds(entry.condition));
    applyButtonStates();
    dialogElements = exitElements;
    for (PageElement& element : dialogElements) showElement(element, conditionHolds(element.condition));
    // The exit page's elements may have got their windows just now.
    exitElements = dialogElements;
    // The mnemonics are the shown page's.
    buildMnemonicAccelerators();
    focusWindow = nullptr;
    focusDefaultButton(false);
    Refresh(true);
    Update();
    return error;
}

ErrorChain* MainFrame::returnFromExitConfirmation(ErrorChain* error)
{
    ErrorChain::reset(error);
    for (ButtonEntry& entry : dialogButtons)
        if (entry.window != nullptr) entry.window->Hide();
    for (PageElement& element : dialogElements)
        if (element.window != nullptr) element.window->Hide();
    dialogButtons.clear();
    dialogElements.clear();
    focusWindow = nullptr;
    dialogFields.swap(savedPage.dialogFields);
    subDialogFields.swap(savedPage.subDialogFields);
    fieldControls.swap(savedPage.fieldControls);
    dialogElements.swap(savedPage.dialogElements);
    subDialogElements.swap(savedPage.subDialogElements);
    dialogButtons.swap(savedPage.dialogButtons);
    subDialogButtons.swap(savedPage.subDialogButtons);
    relayoutFields(dialogFields);
    relayoutFields(subDialogFields);
    for (std::vector<PageElement>* list : {&dialogElements, &subDialogElements})
        for (PageElement& element : *list) showElement(element, conditionHolds(element.condition));
    // A button comes back only where its condition holds (one its condition
    // hid stays hidden), with its enable condition and the navigation state
    // applied again.
    for (std::vector<ButtonEntry>* list : {&dialogButtons, &subDialogButtons}) {
        for (ButtonEntry& entry : *list) {
            if (entry.window == nullptr) continue;
            entry.window->Show(conditionHolds(entry.condition));
        }
    }
    // The page's fields are judged again (what was judged while the exit
    // page stood had no fields), then the buttons follow.
    const int32_t state = installer != nullptr ? installer->getInstallerState() : StateIdle;
    if (installer != nullptr && state != StateSpecialOperation && state != StateBusy)
        installer->setInstallerState(validatePage());
    DialogManager* manager = gui != nullptr ? gui->getDialogManager() : nullptr;
    if (manager != nullptr) updateNavigation(manager->getPosition()->dialog, manager->getPosition()->subDialog);
    applyButtonStates();
    buildMnemonicAccelerators();
    focusDefaultButton(false);
    Refresh(true);
    Update();
    return error;
}
