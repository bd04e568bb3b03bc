// MainFrame: the installer's only top-level window while dialogs are shown.
// One borderless panel carries every page; a 1000 ms timer closes the
// window once the dialog flow is over and keeps the page's conditions
// current; any free area of the page drags the window.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "foundation/ErrorChain.h"
#include "gui/PageModel.h"
#include "gui/controls/ThemeColours.h"

class DialogField;
class InstallExchangeInfo;
class FrameOwner;
class ProgressBarInterface;
class wxImageList;
struct ControlRecord;
struct FieldRecord;

class MainFrame : public wxFrame {
public:
    // The frame for the script's first dialog: size and style from the
    // script and the layout scale; then the exit-confirmation page is
    // built (the front end shows the first dialog on it). Null when it
    // cannot be made.
    static MainFrame* create(FrameOwner* gui);

    MainFrame(FrameOwner* gui, const wxString& title, const wxSize& size, long style);
    ~MainFrame() override;

    // The frame size for a dialog of w x h script units: the scaled page
    // plus one border width, and one border height plus the caption.
    static wxSize frameSizeFor(int32_t width, int32_t height, int32_t borderX, int32_t borderY, int32_t caption);
    // The window style: none at all for a frameless script, else a caption
    // with system menu, minimise and close boxes (never resizable).
    static long frameStyle(bool frameless);

    // The page size in pixels, for every placement rule.
    void getPageSize(int32_t* width, int32_t* height);
    void windowAction(int32_t action);
    wxPanel* getPanel() const { return panel; }
    int32_t getLineHeight() const { return lineHeight; }
    InstallExchangeInfo* getInstaller() const { return installer; }
    FrameOwner* getGui() const { return gui; }
    // The five task-state pictures, or null when any of them is missing.
    const wxImage* getTaskStateIcons() const { return taskStateIcons; }

    // ---- the page (page management) ----
    void showDialog(int32_t dialog);
    void showSubDialog(int32_t dialog, int32_t subDialog);
    void updateNavigation(int32_t dialog, int32_t subDialog);
    void updatePage(int32_t dialog, int32_t subDialog, int32_t groups, bool relayout);
    void updateFieldStates(int32_t dialog, int32_t subDialog);
    void updateControlVisibility();
    void enableControls(int32_t dialog, int32_t subDialog, bool enable);
    void commitDialogFields(int32_t dialog);
    void commitSubDialogFields(int32_t dialog, int32_t subDialog);
    void saveDialogFields(int32_t dialog);
    void saveSubDialogFields(int32_t dialog, int32_t subDialog);
    void clearTaskList();
    void clearSubDialogPage();
    void removeControl(const char* name);
    void enableNavigation(bool enable);
    ErrorChain* createExitConfirmationControls(ErrorChain* error);
    ErrorChain* setExitConfirmationDialog(ErrorChain* error);
    ErrorChain* returnFromExitConfirmation(ErrorChain* error);
    void setTaskState(const char* entryName, const char* text, int32_t state);
    // Focuses the button that Enter presses (forced: even when another
    // window has the focus).
    void focusDefaultButton(bool forced);

    // ---- the page element builder ----
    PageElement& createPageElement(const ControlRecord& record, PageElement& element, int32_t& nextId);
    void placePageElement(const ControlRecord& record, PageElement& element);
    int32_t buildTaskRows();
    wxImageList* createTaskStateImageList(const wxColour& colour, int32_t width, int32_t height);
    wxWindow* createLabelPanel(const ControlRecord& record, int32_t id, const wxPoint& position, const wxSize& size);
    // The long texts (HtmlEditText, PlainEditText, RichEditText); null when
    // the element's condition is false or its file cannot be read.
    wxWindow* createHtmlText(const ControlRecord& record, int32_t id, const wxPoint& position, const wxSize& size);
    wxWindow* createPlainText(const ControlRecord& record, int32_t id, const wxPoint& position, const wxSize& size);
    wxWindow* createRichText(const ControlRecord& record, int32_t id, const wxPoint& position, const wxSize& size);
    // The colours of a long text or the file log on a themed page: the
    // background it is drawn on (its BkgColour, else unsetBackground) and
    // its text colour (its FgColour, else a theme text colour readable on
    // that background).
    LongTextColours longTextColours(const ControlRecord& record, const wxColour& unsetBackground);

    // A field's control reports a change: the field that owns the id hears it.
    void onFieldEvent(wxCommandEvent& event);
    struct FieldControlEntry {
        int32_t id;
        DialogField* field;
    };
    std::vector<FieldControlEntry> fieldControls;

    // The windows of the page, for tests and the page's own passes.
    const std::vector<ButtonEntry>& getDialogButtons() const { return dialogButtons; }
    const std::vector<ButtonEntry>& getSubDialogButtons() const { return subDialogButtons; }
    const std::vector<PageElement>& getDialogElements() const { return dialogElements; }
    const std::vector<PageElement>& getSubDialogElements() const { return subDialogElements; }
    ProgressBarInterface* getOverallProgressBar() const { return overallProgressBar; }

    // Called after every page is shown, with the frame (null: none). Only
    // test programs set one.
    using PageShownHook = void (*)(MainFrame* frame, int32_t dialog, int32_t subDialog);
    static void setPageShownHook(PageShownHook hook);

    int32_t defaultButtonId = 100;
    bool navigateForward = true;
    bool mnemonicsToggle = false;
    bool enterNavigates = false;
    wxWindow* focusWindow = nullptr;

private:
    // ---- page management ----
    void rebuildButtons(int32_t dialog, int32_t subDialog, std::vector<ButtonEntry>& list);
    ButtonEntry buildButton(const ButtonRecord& record, int32_t& nextId);
    // The page's keys: Escape always; on a themed page also the mnemonics,
    // Enter and Alt.
    void buildMnemonicAccelerators();
    // Every button of the page enabled or disabled as buttonEnabled says.
    void applyButtonStates();
    // Whether this window is the active one, its focus lost or not.
    bool isActiveWindow();
    ButtonFacts factsOf(const ButtonEntry& entry);
    // The id of the shown, enabled button that Escape presses; -1: none.
    int32_t escapeButtonId();
    // The page's windows that Tab visits, in the page's order: the fields'
    // and the body's from top to bottom and left to right, then the
    // page's buttons; of a radio group only its selected option.
    std::vector<wxWindow*> tabStops();
    // The focus to the page's first field in the tab order; false when the
    // page has none that takes it.
    bool focusFirstField();
    void rebuildElements(int32_t dialog, int32_t subDialog, std::vector<PageElement>& list);
    int32_t rebuildFields(int32_t dialog, int32_t subDialog, std::vector<DialogField*>& list);
    void relayoutFields(std::vector<DialogField*>& list);
    void destroyFields(std::vector<DialogField*>& list);
    // Stores the fields' values and ends the page's keyboard state.
    void commitFields(std::vector<DialogField*>& list);
    void destroyElements(std::vector<PageElement>& list);
    void destroyButtons(std::vector<ButtonEntry>& list);
    int32_t validatePage();
    void createElementBitmapWindow(PageElement& element);
    // The element's window shown or hidden (a picture's window made when
    // it is first shown).
    void showElement(PageElement& element, bool shown);
    bool conditionHolds(const char* condition);
    ButtonEntry* findButton(int32_t id);
    // Enter on a themed page: a focused page button becomes the one to
    // press (its id into id); a focused field button is pressed here
    // (true: nothing more to do).
    bool pressFocusedButton(int32_t* id);
    void pageShown(int32_t dialog, int32_t subDialog, const char* name);
    bool themed();
    // One of the exit confirmation's windows.
    bool isExitWindow(const wxWindow* window) const;
    // The element of the page named so (without regard to case): the
    // dialog's, the sub-dialog's, then the kept ones; null when none is.
    PageElement* findElement(const char* name);
    // The log view, the status line and the overall bar of the page for
    // the front end's progress display.
    void findProgressViews();
    // The text colour of a task row in a state.
    wxColour taskTextColour(int32_t state);

    // ---- the page element builder ----
    void createTaskList(const ControlRecord& record, PageElement& element);
    void createProgressBar(const ControlRecord& record, PageElement& element);
    void loadElementPicture(const char* alias, const ControlRecord& record, PageElement& element);
    void pickSlideShowPicture(const ControlRecord& record, PageElement& element);
    void onTaskListFocus(wxFocusEvent& event);

    void loadIcon();
    void loadTaskStateIcons();
    // The bytes of a payload picture: in uninstall mode the installed file
    // of the alias, otherwise the payload entry. False when there are none.
    bool readPicture(const char* alias, char** data, int64_t* size);
    void idleStep();

    void onShow(wxCommandEvent& event);
    void onTimer(wxTimerEvent& event);
    void onActivate(wxActivateEvent& event);
    void onIdle(wxIdleEvent& event);
    void onButtonCommand(wxCommandEvent& event);
    void onAltToggle(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onNavigationKey(wxNavigationKeyEvent& event);
    // Tab and Shift+Tab: the focus to the next or the previous tab stop.
    bool moveFocus(bool forward);
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);

    int32_t lineHeight = 0;
    FrameOwner* gui;
    InstallExchangeInfo* installer;
    wxIcon* icon = nullptr;
    wxPanel* panel = nullptr;
    wxImage* taskStateIcons = nullptr;
    wxTimer timer;
    std::vector<TaskRow> taskRows;
    std::vector<DialogField*> dialogFields;
    std::vector<DialogField*> subDialogFields;
    std::vector<PageElement> dialogElements;
    std::vector<PageElement> subDialogElements;
    std::vector<PageElement> retainedElements;
    std::vector<ButtonEntry> dialogButtons;
    std::vector<ButtonEntry> subDialogButtons;
    ProgressBarInterface* overallProgressBar = nullptr;
    std::vector<PageElement> exitElements;
    std::vector<ButtonEntry> exitButtons;
    // The page that the exit confirmation hides.
    struct SavedPage {
        std::vector<DialogField*> dialogFields;
        std::vector<DialogField*> subDialogFields;
        std::vector<FieldControlEntry> fieldControls;
        std::vector<PageElement> dialogElements;
        std::vector<PageElement> subDialogElements;
        std::vector<ButtonEntry> dialogButtons;
        std::vector<ButtonEntry> subDialogButtons;
    } savedPage;
    bool dragging = false;
    wxPoint dragOffset;
    bool pressRunning = false;
    // The navigation state last applied, and whether a field is invalid.
    bool navigationEnabled = false;
    bool pageInvalid = false;
    bool updateRunning = false;
};
