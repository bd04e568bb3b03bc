// WxGUI: the graphical front end. It enters the toolkit's event loop
// through InstallerApp, creates the main frame when the dialogue starts,
// and is the only way by which worker threads reach the window: progress,
// status and log lines go to the main thread as queued command events, the
// progress value through an atomic exchange and the log text under a lock.
//
// Threads: every operation runs on the main thread except setProgress,
// setStatusText, appendLogLine, keepResponsive, processPendingEvents and
// postCompletion (the worker procedures), and confirmCancel (also the
// console control handler's thread, whose question is handed to the main
// thread). Events are queued on the application object, which outlives
// every window; once the loop has ended nothing more is queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/CriticalSection.h"
#include "foundation/StringBuilder.h"
#include "frontend/GenericUI.h"
#include "gui/ApplicationClient.h"
#include "gui/FrameOwner.h"
#include "gui/YieldGate.h"

class MainFrame;
class SplashScreen;
class ProgressBarInterface;
class wxCommandEvent;
class wxDialog;
class wxString;
class wxTimer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

class WxGUI : public FrameOwner, public ApplicationClient {
public:
    explicit WxGUI(int32_t uninstallMode);
    ~WxGUI() override;

    // The front end of the running program (set by run), or null.
    static WxGUI* running();

    // Called once a splash window is shown and painted. Only test programs
    // set one.
    using SplashShownHook = void (*)(wxWindow* splash);
    static void setSplashShownHook(SplashShownHook hook);

    int32_t run(Worker worker, void* context, DialogManager* manager) override;
    int32_t startDialogs() override;
    void finish() override {}
    void onInitFailed() override;
    void showSplashScreen(const AliasData& image, int32_t width, int32_t height) override;
    void processPendingEvents() override;
    int32_t keepResponsive() override;
    bool runsAsynchronously() override { return true; }
    int32_t isGraphical() override { return 1; }
    bool getIgnoreErrors() override { return false; }
    int32_t beginProgress() override { return 0; }
    int32_t endProgress() override { return 0; }
    const char* getName() override { return "WxGUI"; }
    void postCompletion(int32_t event) override;

    // Pages, buttons and navigation: the main frame's.
    void showDialog(int32_t dialog) override;
    void showSubDialog(int32_t dialog, int32_t subDialog) override;
    void updateNavigation(int32_t dialog, int32_t subDialog) override;
    void updatePage(int32_t dialog, int32_t subDialog, int32_t groups, bool relayout) override;
    void updateFieldStates(int32_t dialog, int32_t subDialog) override;
    void updateControlVisibility() override;
    void enableControls(int32_t dialog, int32_t subDialog, bool enable) override;
    void commitDialogFields(int32_t dialog) override;
    void commitSubDialogFields(int32_t dialog, int32_t subDialog) override;
    void saveDialogFields(int32_t dialog) override;
    void saveSubDialogFields(int32_t dialog, int32_t subDialog) override;
    void clearTaskList() override;
    void clearSubDialogPage() override;
    void removeControl(const char* name) override;
    void enableNavigation(bool enable) override;
    ErrorChain* setExitConfirmationDialog(ErrorChain* error) override;
    ErrorChain* returnFromExitConfirmation(ErrorChain* error) override;
    int32_t setTaskState(const char* entryName, const char* text, int32_t state) override;
    void windowAction(int32_t action) override;

    // Progress, status and log (any thread).
    int32_t setProgress(int32_t percent) override;
    int32_t setStatusText(const char* text) override;
    int32_t appendLogLine(const char* text, bool flush) override;
    void clearLog() override;
    void setStepCount(int32_t total) override;
    void beginStep() override;
    void endStep() override;

    // Questions and messages.
    bool confirmCancel() override;
    void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) override;
    int32_t showQuestion(const char* text, int32_t kind) override;
    void openHelp() override;

    // ---- for the application object (main thread) ----
    // Runs the worker handed to run; -1 without one.
    int32_t runWorker() override;
    // The run ends with -1 and GraphicalFrontEndFailedText on standard
    // error.
    void toolkitUnusable() override;
    // A cancel question still waiting for the main thread is answered "no".
    void stopAcceptingEvents() override;
    // onInitFailed was called.
    bool hasInitFailed() const override { return initFailed; }
    // Closes the message that said the running work cannot be stopped.
    void closeObsoleteMessages() override;
    void onProgressUpdate(wxCommandEvent& event) override;
    void onLogFlush(wxCommandEvent& event) override;
    void onStatusText(wxCommandEvent& event) override;

    // ---- for the frame (main thread) ----
    MainFrame* getFrame() const { return frame; }
    void frameDestroyed(MainFrame* gone) override;
    void setProgressWindows(wxTextCtrl* log, wxStaticText* status, ProgressBarInterface* bar) override;
    void forgetWindow(wxWindow* window) override;

    // The progress value of the main bar after the step counter's rescale
    // (pure, for tests): percent of the running step spread over the
    // steps' share.
    static int32_t overallProgress(int32_t percent, int32_t stepsDone, int32_t stepCount, bool stepRunning);

private:
    struct CancelQuestion;

    // Queues the event on the application object while the loop accepts
    // events; false when it was dropped.
    bool post(wxCommandEvent& event);
    bool confirmCancelHere();
    // Moves the log buffer into the view (main thread).
    void writeLog();
    // A message box centred on the window (on the screen before there is
    // one); returns the toolkit's answer.
    int messageBox(const wxString& text, const wxString& title, long style);
    // The refusal of a stop while the work runs, in a box that the work's
    // end closes.
    void showRefusal(const wxString& text);
    void deleteSplash();

    YieldGate yieldGate;
    MainFrame* frame = nullptr;
    StringBuilder logBuffer;
    wxTextCtrl* logView = nullptr;
    wxStaticText* destinationLabel = nullptr;
    ProgressBarInterface* progressBar = nullptr;
    Worker worker = nullptr;
    void* workerContext = nullptr;
    SplashScreen* splashScreen = nullptr;
    CriticalSection logLock;
    std::atomic<int32_t> progressValue{0};
    // A log flush event waits in the queue.
    std::atomic<bool> logFlushQueued{false};
    // When the view was last written (milliseconds of the steady clock),
    // and the timer that writes lines that came sooner (main thread).
    int64_t lastLogWrite = 0;
    wxTimer* logTimer = nullptr;
    // The open refusal box, closed when the work ends.
    wxDialog* obsoleteBox = nullptr;
    bool stepRunning = false;
    bool dialoguesStarted = false;
    bool initFailed = false;
    bool toolkitStarted = false;
    bool toolkitFailureShown = false;
    int32_t stepsDone = 0;
    int32_t stepCount = 0;

    // Guards accepting and the questions waiting for the main thread.
    std::mutex postLock;
    bool accepting = false;
    std::shared_ptr<CancelQuestion> pendingQuestion;
};
