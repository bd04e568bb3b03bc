// The graphical front end's core: the toolkit's entry, the hand-off from
// worker threads, the yield rule, the splash screen and the questions.
#include "gui/WxGUI.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

// After the toolkit's own box, whose declarations it needs.
#include <wx/generic/msgdlgg.h>

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "engine/DialogModel.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/SystemRecords.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "frontend/DialogManager.h"
#include "frontend/ProgramEntry.h"
#include "gui/DisplayScales.h"
#include "gui/GuiIds.h"
#include "gui/InstallerApp.h"
#include "gui/MainFrame.h"
#include "gui/SplashScreen.h"
#include "gui/controls/ImageScaling.h"
#include "gui/controls/ProgressBarInterface.h"

namespace {

WxGUI* runningFrontEnd = nullptr;

// How long the console control handler's thread waits for the main thread
// to answer the cancel question before it takes the answer "no".
constexpr auto CancelQuestionLimit = std::chrono::seconds(120);

const char* const CancelTitle = "Cancel information";
// The shortest time between two writes of the log view (lines that come
// sooner wait that long at most).
constexpr int64_t LogFlushIntervalMs = 200;
WxGUI::SplashShownHook splashShownHook = nullptr;
const char* const CancelConfirmationTitle = "Cancel confirmation";
const char* const CannotAbortText = "The installation is running and can not be aborted!";
const char* const BusyText = "The installer is busy and cannot be interrupted";
const char* const DefaultTitles[] = {"Querl Group Installer Information", "Querl Group Installer Warning",
                                     "Querl Group Installer Error"};
const long MessageIcons[] = {wxICON_INFORMATION, wxICON_WARNING, wxICON_ERROR};

wxString fromUtf8(const char* text)
{
    return text != nullptr ? wxString::FromUTF8(text) : wxString();
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// A cancel question asked from another thread and answered on the main one.
struct WxGUI::CancelQuestion {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;  // the asking thread stopped waiting
    bool answer = false;
};

WxGUI::WxGUI(int32_t uninstallMode) : FrameOwner(uninstallMode, 0)
{
    logBuffer.initWithBlock(1024, 0.0f);
}

WxGUI::~WxGUI()
{
    stopAcceptingEvents();
    deleteSplash();
    if (runningFrontEnd == this) runningFrontEnd = nullptr;
}

WxGUI* WxGUI::running()
{
    return runningFrontEnd;
}

int32_t WxGUI::run(Worker workerFunction, void* context, DialogManager* manager)
{
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    if (workerFunction != nullptr) {
        worker = workerFunction;
        workerContext = context;
    }
    wchar_t path[520];
    path[0] = 0;
    UtfText executable;
    executable.initUtf8(InstallerFileUtils::getExecutablePath());
    executable.copyWide(reinterpret_cast<WChar16*>(path), 520);
    wchar_t* argv[2] = {path, nullptr};
    int argc = 1;
    runningFrontEnd = this;
    setDialogManager(manager);
    InstallerApp::setRunning(this, manager);
    {
        std::lock_guard<std::mutex> guard(postLock);
        accepting = true;
    }
    int result = wxEntry(argc, argv);
    stopAcceptingEvents();
    // Without a display (or any other reason the toolkit gives) nothing
    // would tell the user why nothing happened.
    if (!toolkitStarted) toolkitUnusable();
    InstallerApp::setRunning(nullptr, nullptr);
    // A dialogue that ran ends with the one outcome rule of both front
    // ends: cancelled or failed is never an exit code 0.
    if (dialoguesStarted) settleOutcome();
    if (isExitCodeSet()) return getExitCode();
    return result;
}

void WxGUI::toolkitUnusable()
{
    if (toolkitFailureShown) return;
    toolkitFailureShown = true;
    std::fputs(GraphicalFrontEndFailedText, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    setExitCode(-1);
}

int32_t WxGUI::runWorker()
{
    toolkitStarted = true;
    if (worker == nullptr) return -1;
    return worker(workerContext);
}

void WxGUI::stopAcceptingEvents()
{
    if (logTimer != nullptr && wxIsMainThread()) {
        logTimer->Stop();
        delete logTimer;
        logTimer = nullptr;
    }
    std::shared_ptr<CancelQuestion> question;
    {
        std::lock_guard<std::mutex> guard(postLock);
        accepting = false;
        question.swap(pendingQuestion);
    }
    if (question) {
        std::lock_guard<std::mutex> guard(question->lock);
        question->done = true;
        question->answer = false;
        question->answered.notify_all();
    }
}

bool WxGUI::post(wxCommandEvent& event)
{
    std::lock_guard<std::mutex> guard(postLock);
    if (!accepting || wxTheApp == nullptr) return false;
    wxTheApp->AddPendingEvent(event);
    return true;
}

void WxGUI::postCompletion(int32_t completion)
{
    wxCommandEvent event(wxEVT_TEXT, completion == InitializationFinished ? ID_INSTALLER_INIT_DONE : ID_OPERATION_DONE);
    post(event);
}

int32_t WxGUI::startDialogs()
{
    measureDisplayScales();
    frame = MainFrame::create(this);
    if (frame == nullptr) return -1;
    // The first page goes through this front end, which knows its frame now.
    if (getDialogManager() != nullptr) getDialogManager()->setFirstDialog();
    dialoguesStarted = true;
    wxTheApp->SetTopWindow(frame);
    deleteSplash();
    frame->Show(true);
    frame->SetFocus();
    wxCommandEvent show(wxEVT_MENU, ID_SHOW_MAIN_FRAME);
    frame->GetEventHandler()->AddPendingEvent(show);
    return 0;
}

void WxGUI::frameDestroyed(MainFrame* gone)
{
    if (frame != gone) return;
    frame = nullptr;
    CriticalSectionGuard guard(&logLock);
    logView = nullptr;
    destinationLabel = nullptr;
    progressBar = nullptr;
}

void WxGUI::onInitFailed()
{
    deleteSplash();
    initFailed = true;
    // Before the loop runs (an uninstallation initialises inside the
    // start-up hook) the hook's result ends the run; with a loop, the loop
    // ends. Either way run returns to its caller, which closes the log and
    // signals a waiting parent.
    if (!isExitCodeSet()) setExitCode(ExitDialogueFailed);
    if (wxTheApp != nullptr && wxTheApp->IsMainLoopRunning()) wxTheApp->ExitMainLoop();
}

void WxGUI::deleteSplash()
{
    if (splashScreen != nullptr) {
        splashScreen->Destroy();
        splashScreen = nullptr;
    }
}

void WxGUI::showSplashScreen(const AliasData& image, int32_t width, int32_t height)
{
    measureDisplayScales();
    if (image.data == nullptr || image.size <= 0 || width <= 0 || height <= 0) return;
    wxImage decoded =
        decodeImageFromMemory(reinterpret_cast<const uint8_t*>(image.data), static_cast<size_t>(image.size));
    if (!decoded.IsOk() || decoded.GetWidth() <= 0 || decoded.GetHeight() <= 0) return;
    wxImage fitted = scaleImageToFit(decoded, scaled(width), scaled(height));
    if (!fitted.IsOk()) return;
    deleteSplash();
    wxBitmap bitmap(fitted);
    splashScreen = new SplashScreen(bitmap, wxSize(fitted.GetWidth(), fitted.GetHeight()), 0);
    if (splashScreen == nullptr) return;
    splashScreen->Show(true);
    splashScreen->SetFocus();
    splashScreen->Refresh(true);
    splashScreen->Update();
    if (splashShownHook != nullptr) splashShownHook(splashScreen);
}

void WxGUI::setSplashShownHook(SplashShownHook hook)
{
    splashShownHook = hook;
}

void WxGUI::processPendingEvents()
{
    bool workerRunning = installer != nullptr && installer->getInstallerState() == StateSpecialOperation;
    if (!yieldGate.enter(nowMs(), wxIsMainThread(), workerRunning)) return;
    if (wxTheApp != nullptr) wxTheApp->Yield(false);
    yieldGate.leave();
}

int32_t WxGUI::keepResponsive()
{
    processPendingEvents();
    return 0;
}

// ---- pages: the main frame's ----

void WxGUI::showDialog(int32_t dialog)
{
    if (frame != nullptr) frame->showDialog(dialog);
}

void WxGUI::showSubDialog(int32_t dialog, int32_t subDialog)
{
    if (frame != nullptr) frame->showSubDialog(dialog, subDialog);
}

void WxGUI::updateNavigation(int32_t dialog, int32_t subDialog)
{
    if (frame != nullptr) frame->updateNavigation(dialog, subDialog);
}

void WxGUI::updatePage(int32_t dialog, int32_t subDialog, int32_t groups, bool relayout)
{
    if (frame != nullptr) frame->updatePage(dialog, subDialog, groups, relayout);
}

void WxGUI::updateFieldStates(int32_t dialog, int32_t subDialog)
{
    if (frame != nullptr) frame->updateFieldStates(dialog, subDialog);
}

void WxGUI::updateControlVisibility()
{
    if (frame != nullptr) frame->updateControlVisibility();
}

void WxGUI::enableControls(int32_t dialog, int32_t subDialog, bool enable)
{
    if (frame != nullptr) frame->enableControls(dialog, subDialog, enable);
}

void WxGUI::commitDialogFields(int32_t dialog)
{
    if (frame != nullptr) frame->commitDialogFields(dialog);
}

void WxGUI::commitSubDialogFields(int32_t dialog, int32_t subDialog)
{
    if (frame != nullptr) frame->commitSubDialogFields(dialog, subDialog);
}

void WxGUI::saveDialogFields(int32_t dialog)
{
    if (frame != nullptr) frame->saveDialogFields(dialog);
}

void WxGUI::saveSubDialogFields(int32_t dialog, int32_t subDialog)
{
    if (frame != nullptr) frame->saveSubDialogFields(dialog, subDialog);
}

void WxGUI::clearTaskList()
{
    if (frame != nullptr) frame->clearTaskList();
}

void WxGUI::clearSubDialogPage()
{
    if (frame != nullptr) frame->clearSubDialogPage();
}

void WxGUI::removeControl(const char* name)
{
    if (frame != nullptr) frame->removeControl(name);
}

void WxGUI::enableNavigation(bool enable)
{
    if (frame != nullptr) frame->enableNavigation(enable);
}

ErrorChain* WxGUI::setExitConfirmationDialog(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (frame == nullptr) return error;
    return frame->setExitConfirmationDialog(error);
}

ErrorChain* WxGUI::returnFromExitConfirmation(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (frame == nullptr) return error;
    return frame->returnFromExitConfirmation(error);
}

int32_t WxGUI::setTaskState(const char* entryName, const char* text, int32_t state)
{
    if (frame != nullptr) frame->setTaskState(entryName, text, state);
    return 0;
}

void WxGUI::windowAction(int32_t action)
{
    if (frame != nullptr) frame->windowAction(action);
}

// ---- progress, status and log ----

void WxGUI::setProgressWindows(wxTextCtrl* log, wxStaticText* status, ProgressBarInterface* bar)
{
    CriticalSectionGuard guard(&logLock);
    logView = log;
    destinationLabel = status;
    progressBar = bar;
}

void WxGUI::forgetWindow(wxWindow* window)
{
    if (window == nullptr) return;
    CriticalSectionGuard guard(&logLock);
    if (logView == window) logView = nullptr;
    if (destinationLabel == window) destinationLabel = nullptr;
    if (progressBar != nullptr && dynamic_cast<ProgressBarInterface*>(window) == progressBar) progressBar = nullptr;
}

int32_t WxGUI::overallProgress(int32_t percent, int32_t done, int32_t count, bool running)
{
    // A step count that was never set leaves the value as it is.
    if (!running || count <= 0) return percent;
    return static_cast<int32_t>((int64_t(done) * 100 + percent) / count);
}

void WxGUI::setStepCount(int32_t total)
{
    stepCount = total;
    stepsDone = 0;
}

void WxGUI::beginStep()
{
    stepRunning = true;
}

void WxGUI::endStep()
{
    ++stepsDone;
    stepRunning = false;
}

int32_t WxGUI::setProgress(int32_t percent)
{
    if (percent != 0 && percent == progressValue.load()) return 0;
    progressValue.exchange(overallProgress(percent, stepsDone, stepCount, stepRunning));
    wxCommandEvent event(wxEVT_TEXT, ID_PROGRESS_UPDATE);
    post(event);
    return 0;
}

int32_t WxGUI::setStatusText(const char* text)
{
    wxCommandEvent event(wxEVT_TEXT, ID_STATUS_TEXT);
    event.SetString(fromUtf8(text));
    post(event);
    return 0;
}

int32_t WxGUI::appendLogLine(const char* text, bool flush)
{
    bool pending;
    {
        CriticalSectionGuard guard(&logLock);
        if (logView == nullptr) return 0;
        if (text != nullptr) {
            logBuffer.append(text);
            logBuffer.append("\n");
        }
        pending = logBuffer.length() > 0;
    }
    // One flush waits in the queue at any time, whether or not the caller
    // asked for one, so that the view keeps up with the status line; the
    // main thread writes the view at most every LogFlushIntervalMs.
    (void)flush;
    if (pending && !logFlushQueued.exchange(true)) {
        wxCommandEvent event(wxEVT_TEXT, ID_LOG_FLUSH);
        if (!post(event)) logFlushQueued.store(false);
    }
    return 0;
}

void WxGUI::clearLog()
{
    if (logView != nullptr) logView->Clear();
}

void WxGUI::onProgressUpdate(wxCommandEvent&)
{
    if (progressBar != nullptr) progressBar->setValue(progressValue.load());
}

void WxGUI::onLogFlush(wxCommandEvent&)
{
    logFlushQueued.store(false);
    // A view written for every line would be repainted all the time (and
    // show blank while it repaints): lines that come sooner wait for the
    // timer.
    const int64_t waited = nowMs() - lastLogWrite;
    if (waited < LogFlushIntervalMs && wxTheApp != nullptr) {
        if (logTimer == nullptr) {
            logTimer = new wxTimer();
            logTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { writeLog(); });
        }
        if (!logTimer->IsRunning()) logTimer->StartOnce(int(LogFlushIntervalMs - waited));
        return;
    }
    writeLog();
}

void WxGUI::writeLog()
{
    // The lines are taken under the lock and written after it, so that the
    // work never waits while the view repaints.
    wxString text;
    wxTextCtrl* view = nullptr;
    {
        CriticalSectionGuard guard(&logLock);
        if (logBuffer.length() == 0) return;
        text = wxString::FromUTF8(logBuffer.c_str());
        logBuffer.clear();
        view = logView;
    }
    lastLogWrite = nowMs();
    // Only this thread forgets the view, and not before this returns.
    if (view != nullptr) view->AppendText(text);
}

void WxGUI::onStatusText(wxCommandEvent& event)
{
    if (destinationLabel != nullptr) destinationLabel->SetLabel(event.GetString());
}

// ---- questions and messages ----

bool WxGUI::confirmCancelHere()
{
    if (installer == nullptr) return true;
    int32_t state = installer->getInstallerState();
    bool refused = state == StateSpecialOperation || state == StateBusy;
    int32_t skip = 0;
    RefString text = installer->getAbortMessage(state, &skip);
    if (skip != 0) return !refused;
    if (!text.isEmpty()) {
        if (refused) {
            showRefusal(fromUtf8(text.c_str()));
            return false;
        }
        return messageBox(fromUtf8(text.c_str()), CancelTitle, wxYES_NO | wxICON_INFORMATION) == wxYES;
    }
    if (state == StateSpecialOperation) {
        showRefusal(CannotAbortText);
        return false;
    }
    if (state == StateBusy) {
        showRefusal(BusyText);
        return false;
    }
    char name[200];
    name[0] = 0;
    installer->getFullName(name, sizeof(name));
    wxString question = wxString::FromUTF8("This will cancel the installation of\n") + fromUtf8(name) +
        wxString::FromUTF8("\nAre you sure?");
    return messageBox(question, CancelConfirmationTitle, wxYES_NO | wxICON_INFORMATION) == wxYES;
}

namespace {

// Room around the text of the system's box: its icon, margins, buttons and
// caption (at 96 DPI, scaled with the display).
constexpr int BoxSideRoom = 110;
constexpr int BoxTopRoom = 120;
// The scrolling box's margin inside the window.
constexpr int FittingBoxInset = 20;
constexpr int BoxMargin = 10;

// A box's button id as wxMessageBox answers it.
int boxAnswer(int buttonId)
{
    switch (buttonId) {
    case wxID_YES:
        return wxYES;
    case wxID_NO:
        return wxNO;
    case wxID_CANCEL:
        return wxCANCEL;
    default:
        return wxOK;
    }
}

// Whether the system's box for text would be wider or taller than the
// window.
bool outgrowsWindow(wxWindow* window, const wxString& text)
{
    wxClientDC dc(window);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    wxCoord width = 0, height = 0;
    dc.GetMultiLineTextExtent(text, &width, &height);
    const wxSize room = window->GetSize();
    return width + window->FromDIP(BoxSideRoom) > room.GetWidth() ||
        height + window->FromDIP(BoxTopRoom) > room.GetHeight();
}

// A box of the window's size less a margin, centred on it, whose text
// scrolls: for a text the system's box would show taller or wider than the
// window (a long error list). Its buttons and answers are those of the
// system's box.
int fittingBox(wxWindow* window, const wxString& text, const wxString& title, long style)
{
    wxDialog box(window, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    wxBoxSizer* rows = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* body = new wxBoxSizer(wxHORIZONTAL);
    const wxArtID art = (style & wxICON_ERROR) != 0 ? wxART_ERROR
        : (style & wxICON_WARNING) != 0             ? wxART_WARNING
        : (style & wxYES_NO) != 0                   ? wxART_QUESTION
                                                    : wxART_INFORMATION;
    body->Add(new wxStaticBitmap(&box, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0, wxALL,
              box.FromDIP(BoxMargin));
    wxTextCtrl* view = new wxTextCtrl(&box, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE | wxTE_READONLY | wxTE_NOHIDESEL | wxBORDER_NONE);
    view->SetBackgroundColour(box.GetBackgroundColour());
    body->Add(view, 1, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, box.FromDIP(BoxMargin));
    rows->Add(body, 1, wxEXPAND);
    wxSizer* buttons = box.CreateSeparatedButtonSizer(style & (wxOK | wxCANCEL | wxYES_NO | wxNO_DEFAULT));
    if (buttons != nullptr) rows->Add(buttons, 0, wxEXPAND | wxALL, box.FromDIP(BoxMargin));
    box.SetSizer(rows);
    const int inset = window->FromDIP(FittingBoxInset);
    const wxSize room = window->GetSize();
    box.SetSize(std::max(room.GetWidth() - 2 * inset, 200), std::max(room.GetHeight() - 2 * inset, 150));
    box.CentreOnParent();
    if ((style & wxYES_NO) != 0) box.SetEscapeId(wxID_NO);
    // The answer has the focus, as in the system's box; the text scrolls
    // with the mouse, or with the keys once Tab has moved into it.
    const int answer = (style & wxYES_NO) != 0 ? ((style & wxNO_DEFAULT) != 0 ? wxID_NO : wxID_YES) : wxID_OK;
    box.Bind(wxEVT_INIT_DIALOG, [&box, answer](wxInitDialogEvent& event) {
        event.Skip();
        wxWindow* button = box.FindWindow(answer);
        if (button != nullptr) box.CallAfter([button]() { button->SetFocus(); });
    });
    return boxAnswer(box.ShowModal());
}

}  // namespace

int WxGUI::messageBox(const wxString& text, const wxString& title, long style)
{
    if (frame == nullptr || !frame->IsShown()) return wxMessageBox(text, title, style | wxCENTRE, frame);
    if (outgrowsWindow(frame, text)) return fittingBox(frame, text, title, style);
    // The toolkit's own box: the system's question box of this platform is
    // not always placed on its window (a second one came at the window's
    // corner); this one is centred on it every time.
    wxGenericMessageDialog box(frame, text, title, style | wxCENTRE);
    box.CentreOnParent();
    return boxAnswer(box.ShowModal());
}

void WxGUI::showRefusal(const wxString& text)
{
    // The toolkit's own box (the system's cannot be closed from here),
    // centred on the window.
    wxGenericMessageDialog box(frame, text, CancelTitle, wxOK | wxCENTRE);
    wxDialog* outer = obsoleteBox;
    obsoleteBox = &box;
    box.ShowModal();
    obsoleteBox = outer;
}

void WxGUI::closeObsoleteMessages()
{
    if (obsoleteBox != nullptr && obsoleteBox->IsModal()) obsoleteBox->EndModal(wxID_OK);
}

bool WxGUI::confirmCancel()
{
    if (wxIsMainThread()) return confirmCancelHere();
    // Another thread (the console control handler's) never shows a window
    // itself: the question goes to the main thread, and the answer is
    // awaited for a limited time. An answer that comes after the wait gave
    // up still cancels through the dialog manager.
    std::shared_ptr<CancelQuestion> question = std::make_shared<CancelQuestion>();
    {
        std::lock_guard<std::mutex> guard(postLock);
        if (!accepting || wxTheApp == nullptr || pendingQuestion) return false;
        pendingQuestion = question;
        wxTheApp->CallAfter([this, question]() {
            bool answer = confirmCancelHere();
            {
                std::lock_guard<std::mutex> guard(postLock);
                if (pendingQuestion == question) pendingQuestion.reset();
            }
            std::lock_guard<std::mutex> guard(question->lock);
            if (question->done) return;
            question->done = true;
            question->answer = answer;
            if (question->abandoned && answer && dialogManager != nullptr) dialogManager->requestExit();
            question->answered.notify_all();
        });
    }
    std::unique_lock<std::mutex> wait(question->lock);
    if (!question->answered.wait_for(wait, CancelQuestionLimit, [&question]() { return question->done; })) {
        question->abandoned = true;
        return false;
    }
    return question->answer;
}

void WxGUI::showMessage(const char* text, const char* title, int32_t kind, int32_t flags)
{
    if (text == nullptr || text[0] == 0) return;
    int32_t k = kind >= 0 && kind <= 2 ? kind : 0;
    const char* shownTitle = title;
    if ((title == nullptr || title[0] == 0) && (flags & MessageNoCaption) == 0) shownTitle = DefaultTitles[k];
    messageBox(fromUtf8(text), fromUtf8(shownTitle), MessageIcons[k] | wxOK);
}

int32_t WxGUI::showQuestion(const char* text, int32_t kind)
{
    wxString message = fromUtf8(text);
    switch (kind) {
    case QuestionOkCancel:
        return messageBox(message, "Installation", wxOK | wxCANCEL) == wxOK ? 1 : 0;
    case QuestionOk:
        messageBox(message, "Installation", wxOK);
        return 1;
    case QuestionYesNo:
        return messageBox(message, "Installation", wxYES_NO) == wxYES ? 1 : 0;
    default:
        messageBox(message, "Installation", wxOK);
        return 0;
    }
}

void WxGUI::openHelp()
{
    if (installer == nullptr) return;
    char* address = static_cast<char*>(memAlloc(4096));
    if (address == nullptr) return;
    address[0] = 0;
    int32_t found = installer->getInstallHelpUrl(address, 4096);
    if (found != 0 || address[0] == 0) {
        messageBox("Sorry, no help is available for this product", "Error", wxICON_INFORMATION | wxOK);
    } else if (!isWebAddress(address) || !wxLaunchDefaultBrowser(wxString::FromUTF8(address))) {
        // Only a web or mail address is opened: the browser launch would run
        // any other path.
        messageBox("The help WebPage could not be opened.", "Error", wxICON_ERROR | wxOK);
    }
    memFree(address);
}
