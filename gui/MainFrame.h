// MainFrame: the installer's only top-level window while dialogs are shown.
// One borderless panel carries every page; a 1000 ms timer closes the
// window once the dialog flow is over and keeps the page's conditions
// current; any free area of the page drags the window.
#pragma once

#include <cstdint>

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "foundation/ErrorChain.h"

class Installer;
class WxGUI;

class MainFrame : public wxFrame {
public:
    // The frame for the script's first dialog: size and style from the
    // script and the layout scale; then the exit-confirmation page is
    // built and the first dialog shown. Null when it cannot be made.
    static MainFrame* create(WxGUI* gui);

    MainFrame(WxGUI* gui, const wxString& title, const wxSize& size, long style);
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
    Installer* getInstaller() const { return installer; }
    WxGUI* getGui() const { return gui; }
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

    int32_t defaultButtonId = 100;
    bool navigateForward = true;
    bool mnemonicsToggle = false;
    bool enterNavigates = false;
    wxWindow* focusWindow = nullptr;

private:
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
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);

    int32_t lineHeight = 0;
    WxGUI* gui;
    Installer* installer;
    wxIcon* icon = nullptr;
    wxPanel* panel = nullptr;
    wxImage* taskStateIcons = nullptr;
    wxTimer timer;
    bool dragging = false;
    wxPoint dragOffset;
};
