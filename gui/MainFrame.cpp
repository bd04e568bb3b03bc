// The main frame: creation, icon, task-state pictures, the timer and idle
// step, closing, and dragging the window by the page.
#include "gui/MainFrame.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/stopwatch.h>

#include "engine/DialogModel.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/SystemRecords.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/FrameOwner.h"
#include "gui/GuiIds.h"
#include "gui/controls/CheckControls.h"
#include "gui/controls/ImageScaling.h"
#include "gui/controls/ThemeColours.h"

namespace {

constexpr int32_t TaskStateCount = 5;
// The position of a name here becomes the index of its picture in taskStateIcons, so reordering
// the list changes which picture a state shows.
const char* const TaskStateAliases[TaskStateCount] = {"icon_not_started", "icon_current", "icon_good_finish",
                                                      "icon_bad_finish", "icon_inactive"};
constexpr int32_t PathBufferSize = 1560;
constexpr int32_t TitleBufferSize = 401;
constexpr long ConditionRefreshMs = 1000;

// The page size remembered from the last time the frame had one.
int32_t rememberedWidth = 0;
// Kept outside the frame so that getPageSize still has an answer when the client area is reported
// as 0 by 0.
int32_t rememberedHeight = 0;

// The watch is built, and starts counting, at the first call, so the first condition refresh comes
// more than a second after the first idle step and not at once.
wxStopWatch& conditionWatch()
{
    static wxStopWatch watch;
    return watch;
}

}  // namespace

// Only the page is scaled; the borders and the caption are already in pixels. At a layout scale of
// 1.25 a page of 500 x 400 with borders of 4 and a caption of 23 gives 629 x 527.
wxSize MainFrame::frameSizeFor(int32_t width, int32_t height, int32_t borderX, int32_t borderY, int32_t caption)
{
    return wxSize(scaled(width) + borderX, caption + borderY + scaled(height));
}

// Neither style has a resize border, so the user cannot drag the frame to a size that the page was
// not laid out for.
long MainFrame::frameStyle(bool frameless)
{
    if (frameless) return 0;
    return wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;
}

// Returns null when the front end has no installer. The first size is that of dialog 0, and the
// exit confirmation controls are made only after the constructor has finished, when the panel and
// the icons exist.
MainFrame* MainFrame::create(FrameOwner* gui)
{
    InstallExchangeInfo* installer = gui->getInstaller();
    if (installer == nullptr) return nullptr;
    char title[TitleBufferSize];
    title[0] = 0;
    installer->getTitle(title, TitleBufferSize);
    wxSize size = frameSizeFor(
        installer->getDialogWidth(0), installer->getDialogHeight(0), wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X),
        wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_Y), wxSystemSettings::GetMetric(wxSYS_CAPTION_Y));
    const UiConfigurationRecord* ui = installer->getUiConfiguration();
    long style = frameStyle(ui != nullptr && ui->frameless == 1);
    MainFrame* frame = new MainFrame(gui, wxString::FromUTF8(title), size, style);
    if (frame == nullptr) return nullptr;
    ErrorChain error;
    frame->createExitConfirmationControls(&error);
    return frame;
}

// The order matters: the panel comes first because the font measurement and the theme colours use
// it, and the installer is set in the initialiser list because the picture loading reads from it.
MainFrame::MainFrame(FrameOwner* owner, const wxString& title, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, size, style, "frame"),
      gui(owner),
      installer(owner->getInstaller()),
      timer(this, ID_FRAME_TIMER)
{
    Centre(wxBOTH);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    panel->SetFont(GetFont());
    // Mouse events do not travel from a child window to its parent, so the drag handlers are bound
    // to the panel here and to the frame below. The frame needs them too because it holds the
    // mouse capture during a drag.
    panel->Bind(wxEVT_LEFT_DOWN, &MainFrame::onLeftDown, this);
    panel->Bind(wxEVT_LEFT_UP, &MainFrame::onLeftUp, this);
    panel->Bind(wxEVT_MOTION, &MainFrame::onMotion, this);
    panel->Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
    {
        // The height of a line in the panel's font is taken once here; the inner block ends the
        // device context as soon as it is known.
        wxClientDC dc(panel);
        dc.SetFont(panel->GetFont());
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(wxString::FromUTF8("The quick brown fox jumps over the lazy dog"), &w, &h);
        lineHeight = h;
    }
    loadIcon();
    loadTaskStateIcons();
    bool themed = installer != nullptr && installer->hasCustomColours();
    if (themed) {
        uint32_t background = installer->getThemeColour(ThemeDialogBackground);
        uint32_t foreground = installer->getThemeColour(ThemeActiveText);
        // A colour that the theme leaves unset keeps the toolkit's own.
        if (background != UnsetColour) panel->SetBackgroundColour(opaqueThemeColour(background));
        if (foreground != UnsetColour) panel->SetForegroundColour(opaqueThemeColour(foreground));
    }
    Bind(wxEVT_MENU, &MainFrame::onShow, this, ID_SHOW_MAIN_FRAME);
    Bind(wxEVT_TIMER, &MainFrame::onTimer, this, ID_FRAME_TIMER);
    Bind(wxEVT_ACTIVATE, &MainFrame::onActivate, this);
    Bind(wxEVT_IDLE, &MainFrame::onIdle, this);
    // Page buttons and their mnemonics, bound once for the ranges of ids
    // that every page gives its buttons afresh (and the exit
    // confirmation's).
    Bind(wxEVT_BUTTON, &MainFrame::onButtonCommand, this, DialogButtonIds, FieldControlIds - 1);
    // Accelerators arrive as menu events, so the same handler is bound for both kinds. The range
    // 100 to 199 covers the buttons of dialogs and subdialogs.
    Bind(wxEVT_MENU, &MainFrame::onButtonCommand, this, DialogButtonIds, FieldControlIds - 1);
    Bind(wxEVT_BUTTON, &MainFrame::onButtonCommand, this, ExitButtonIds, ExitElementIds - 1);
    Bind(wxEVT_MENU, &MainFrame::onButtonCommand, this, ExitButtonIds, ExitElementIds - 1);
    Bind(wxEVT_BUTTON, &MainFrame::onButtonCommand, this, ID_ENTER_KEY);
    Bind(wxEVT_MENU, &MainFrame::onButtonCommand, this, ID_ENTER_KEY);
    Bind(wxEVT_MENU, &MainFrame::onButtonCommand, this, ID_ESCAPE_KEY);
    Bind(wxEVT_MENU, &MainFrame::onAltToggle, this, ID_ALT_KEY);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onClose, this);
    Bind(wxEVT_NAVIGATION_KEY, &MainFrame::onNavigationKey, this);
    Bind(wxEVT_LEFT_DOWN, &MainFrame::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MainFrame::onLeftUp, this);
    Bind(wxEVT_MOTION, &MainFrame::onMotion, this);
    timer.Start(ConditionRefreshMs, wxTIMER_CONTINUOUS);
    // Only a themed frame takes Enter through an accelerator; otherwise the key goes to the
    // focused native button, which is why onActivate puts the focus on the default button.
    if (themed) {
        wxAcceleratorEntry enter(wxACCEL_NORMAL, WXK_RETURN, ID_ENTER_KEY);
        SetAcceleratorTable(wxAcceleratorTable(1, &enter));
    }
    SetDoubleBuffered(true);
}

// The timer stops first so that no tick reaches a half-destroyed frame, and the front end drops
// the frame before the fields are freed. The fields of the saved page belong to the frame as well
// as those of the current one.
MainFrame::~MainFrame()
{
    timer.Stop();
    if (gui != nullptr) gui->frameDestroyed(this);
    overallProgressBar = nullptr;
    destroyFields(dialogFields);
    destroyFields(subDialogFields);
    destroyFields(savedPage.dialogFields);
    destroyFields(savedPage.subDialogFields);
    delete[] taskStateIcons;
    delete icon;
}

// Fetches the bytes of a picture by its alias. On true the caller owns the buffer and must release
// it with memFree; an empty picture counts as a failure.
bool MainFrame::readPicture(const char* alias, char** data, int64_t* size)
{
    *data = nullptr;
    *size = 0;
    if (installer == nullptr) return false;
    ErrorChain error;
    // When uninstalling, the picture is read from the file at the alias's destination path;
    // otherwise the installer supplies its data directly.
    if (installer->isUninstallMode()) {
        char path[PathBufferSize];
        if (installer->getFileSetDest(alias, path, PathBufferSize) != 0) return false;
        if (!InstallerFileUtils::readFileBuf(&error, path, size, data)->isEmpty()) return false;
        return *data != nullptr && *size > 0;
    }
    AliasData picture;
    if (!installer->GetAliasData(&error, alias, &picture)->isEmpty() || picture.data == nullptr || picture.size <= 0) {
        return false;
    }
    *data = picture.data;
    *size = picture.size;
    picture.data = nullptr;  // handed to the caller
    return true;
}

// Each failure returns before the old icon is touched, so the frame keeps the icon it had, if it
// had one.
void MainFrame::loadIcon()
{
    char* data = nullptr;
    int64_t size = 0;
    if (!readPicture("AppIcon", &data, &size)) return;
    wxImage image = decodeImageFromMemory(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
    // The decoded image has its own pixels, so the buffer can go before the check and is freed
    // whether or not decoding worked.
    memFree(data);
    if (!image.IsOk()) return;
    wxIcon* made = new wxIcon();
    if (made == nullptr) return;
    made->CopyFromBitmap(wxBitmap(image));
    if (!made->IsOk()) {
        delete made;
        return;
    }
    delete icon;
    icon = made;
    SetIcon(*icon);
}

void MainFrame::loadTaskStateIcons()
{
    delete[] taskStateIcons;
    // Cleared before loading, so that an early return leaves null and not a pointer to the freed
    // array.
    taskStateIcons = nullptr;
    wxImage* images = new wxImage[TaskStateCount];
    if (images == nullptr) return;
    // Either all five pictures exist or none.
    for (int32_t state = 0; state < TaskStateCount; ++state) {
        char* data = nullptr;
        int64_t size = 0;
        if (!readPicture(TaskStateAliases[state], &data, &size)) {
            delete[] images;
            return;
        }
        images[state] = decodeImageFromMemory(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
        memFree(data);
        if (!images[state].IsOk()) {
            delete[] images;
            return;
        }
    }
    // The array is published only when complete, so a non-null pointer means that indexes 0 to 4
    // all hold a valid image.
    taskStateIcons = images;
}

// Uses the live client area if either dimension is positive and remembers it. Otherwise it returns
// the last remembered size, or that of the current dialog when there is none yet.
void MainFrame::getPageSize(int32_t* width, int32_t* height)
{
    wxSize client = GetClientSize();
    if (client.GetWidth() > 0 || client.GetHeight() > 0) {
        rememberedWidth = client.GetWidth();
        rememberedHeight = client.GetHeight();
        *width = client.GetWidth();
        *height = client.GetHeight();
        return;
    }
    if (rememberedWidth <= 0 || rememberedHeight <= 0) {
        DialogManager* manager = gui != nullptr ? gui->getDialogManager() : nullptr;
        // Without a dialog manager dialog 0 stands in. Without an installer the remembered values
        // stay as they are, which is 0 by 0 at the start.
        int32_t dialog = manager != nullptr ? manager->getPosition()->dialog : 0;
        if (installer != nullptr) {
            rememberedWidth = installer->getDialogWidth(dialog);
            rememberedHeight = installer->getDialogHeight(dialog);
        }
    }
    *width = rememberedWidth;
    *height = rememberedHeight;
}

// Action 1 shows the window and repaints it whole, 2 hides it, 3 minimises it and 4 takes it out
// of the maximised state; other codes do nothing.
void MainFrame::windowAction(int32_t action)
{
    switch (action) {
    case 1:
        Show(true);
        Update();
        Refresh(true);
        break;
    case 2:
        Hide();
        break;
    case 3:
        Iconize(true);
        break;
    case 4:
        Maximize(false);
        break;
    default:
        break;
    }
}

// Runs from both the timer and the idle event, so it must be cheap to call often. While the run
// goes on it refreshes the page's conditions at most about once a second; once an exit is
// requested or the run is finished it closes the frame.
void MainFrame::idleStep()
{
    if (installer == nullptr || gui == nullptr) return;
    DialogManager* manager = gui->getDialogManager();
    if (manager == nullptr) return;
    if (manager->isExitRequested() == 0 && manager->isFinished() == 0) {
        if (conditionWatch().Time() > ConditionRefreshMs) {
            // Restarted before the update, so that an idle step entered while the page is updating
            // finds the interval fresh and does not start a second refresh.
            conditionWatch().Start();
            DialogManager::Position* at = manager->getPosition();
            gui->updatePage(at->dialog, at->subDialog, 1, false);
        }
        return;
    }
    // The toolkit deletes a top-level window later, not inside this call, so onTimer and onIdle
    // can still use the frame's members after this step returns.
    Destroy();
}

// The frame must be visible before it can take the focus, and the default button comes last so
// that it ends up with it.
void MainFrame::onShow(wxCommandEvent&)
{
    Show(true);
    SetFocus();
    focusDefaultButton(true);
}

void MainFrame::onTimer(wxTimerEvent&)
{
    idleStep();
    // Pending events are held back while a special operation is running, although the idle step
    // above still takes place.
    if (installer != nullptr && installer->getInstallerState() != StateSpecialOperation && gui != nullptr) {
        gui->processPendingEvents();
    }
}

void MainFrame::onActivate(wxActivateEvent& event)
{
    if (event.GetActive()) {
        panel->SetFocus();
        // The panel hands the focus to its first window, which need not be
        // a button: the default button takes it, so that Enter presses it
        // on a page of native buttons too.
        focusDefaultButton(true);
        Refresh(true);
        Update();
    }
    event.Skip();
}

// Skipping the event lets the toolkit do its own idle work as well.
void MainFrame::onIdle(wxIdleEvent& event)
{
    idleStep();
    event.Skip();
}

void MainFrame::onClose(wxCloseEvent& event)
{
    // A close that cannot be refused, such as a forced one, destroys the frame without asking.
    if (!event.CanVeto()) {
        Destroy();
        return;
    }
    // The agreed close is a cancelled run, never a success: the exit
    // request makes the outcome say so. After the work succeeded the
    // manager lets the window go without a question, as a finished run.
    DialogManager* manager = gui != nullptr ? gui->getDialogManager() : nullptr;
    // The dialog manager decides when there is one; without it the front end asks the question
    // itself. With neither, the answer is no and the close is vetoed.
    const bool agreed = manager != nullptr ? manager->requestCancel() != 0 : gui != nullptr && gui->confirmCancel();
    if (agreed) {
        Destroy();
        return;
    }
    event.Veto();
}

void MainFrame::onNavigationKey(wxNavigationKeyEvent& event)
{
    // Stored before the early returns, so the last direction is known even when the event is
    // passed on.
    navigateForward = event.GetDirection();
    if (event.IsWindowChange()) {
        event.Skip();
        return;
    }
    // The arrow keys move the selection within a group of drawn options,
    // as they do in a group of the system's own.
    if (!event.IsFromTab()) {
        // The cast gives null both for another kind of control and when nothing has the focus, and
        // the arrow key then gets the toolkit's usual handling.
        wxSpecialRadioButton* option = dynamic_cast<wxSpecialRadioButton*>(wxWindow::FindFocus());
        if (option != nullptr) {
            option->moveSelection(event.GetDirection());
            return;
        }
        event.Skip();
        return;
    }
    // Tab follows the page's order.
    if (!moveFocus(event.GetDirection())) event.Skip();
}

// Starts a drag by noting how far the pointer is from the frame's top left corner, in screen
// coordinates because the event's position is relative to the window that sent it. A frame at
// (100, 100) pressed at (130, 150) gives an offset of (30, 50).
void MainFrame::onLeftDown(wxMouseEvent& event)
{
    wxWindow* source = static_cast<wxWindow*>(event.GetEventObject());
    // The capture keeps motion events coming when the pointer leaves the window; the test avoids
    // capturing twice.
    if (source != nullptr && !HasCapture()) CaptureMouse();
    wxPoint mouse = source != nullptr ? source->ClientToScreen(event.GetPosition()) : wxGetMousePosition();
    dragOffset = mouse - GetPosition();
    dragging = true;
}

void MainFrame::onLeftUp(wxMouseEvent&)
{
    // Only a capture held for a drag is released; releasing one that the frame does not hold is an
    // error in the toolkit.
    if (HasCapture() && dragging) {
        ReleaseMouse();
        dragging = false;
    }
}

void MainFrame::onMotion(wxMouseEvent& event)
{
    // The button state is tested besides the flag, so that a motion with the button already up
    // moves nothing.
    if (!dragging || !event.Dragging() || !event.LeftIsDown()) return;
    wxWindow* source = static_cast<wxWindow*>(event.GetEventObject());
    wxPoint mouse = source != nullptr ? source->ClientToScreen(event.GetPosition()) : wxGetMousePosition();
    // With the offset (30, 50) a pointer at (230, 250) puts the frame at (200, 200), so the
    // grabbed point stays under the pointer.
    Move(mouse - dragOffset);
}
