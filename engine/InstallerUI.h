// InstallerUI: the only way in which the engine, the dialog flow and the
// program's start-up reach the user (pages, progress, status and log lines,
// questions and messages, the task list, the splash screen and the exit
// code). Both front ends implement it through their common base.
//
// Texts are UTF-8 and only borrowed for the call. Dialogs and pages are
// addressed by (dialog index, sub-dialog index); -1 as sub-dialog index is
// the dialog itself.
//
// Threads: setProgress, setStatusText, appendLogLine, keepResponsive and
// processPendingEvents may be called from the installation worker thread;
// every page operation comes from the main thread.
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "payload/CommandLineArguments.h"

class DialogManager;
struct AliasData;

class InstallerUI {
public:
    // Kinds of showQuestion.
    enum QuestionKind : int32_t { QuestionOkCancel = 0, QuestionOk = 1, QuestionYesNo = 2 };
    // Kinds of showMessage.
    enum MessageKind : int32_t { MessageInformation = 0, MessageWarning = 1, MessageError = 2 };
    // Flag bit of showMessage: no caption at all.
    enum MessageFlags : int32_t { MessageNoCaption = 1 };
    // Actions of windowAction.
    enum WindowAction : int32_t { WindowShow = 1, WindowHide = 2, WindowIconize = 3, WindowMaximize = 4 };

    virtual ~InstallerUI();

    // Runs the dialogue from the first dialog; non-zero: it could not run.
    virtual int32_t startDialogs() = 0;
    // After startDialogs: reports the final result of the dialog flow.
    virtual void finish() = 0;
    virtual void showDialog(int32_t dialog) = 0;
    virtual void showSubDialog(int32_t dialog, int32_t subDialog) = 0;
    // Re-applies the navigation state; (-1, -1) is the current page.
    virtual void updateNavigation(int32_t dialog, int32_t subDialog) = 0;
    // Refreshes the page parts named by the ElementGroup bits.
    virtual void updatePage(int32_t dialog, int32_t subDialog, int32_t groups, bool relayout) = 0;
    virtual void updateFieldStates(int32_t dialog, int32_t subDialog) = 0;
    virtual void updateControlVisibility() = 0;
    // The engine's initialisation failed. Default: nothing.
    virtual void onInitFailed();
    // Switches to the exit-confirmation dialog and back. Default: success.
    virtual ErrorChain* setExitConfirmationDialog(ErrorChain* error);
    virtual ErrorChain* returnFromExitConfirmation(ErrorChain* error);
    virtual void enableControls(int32_t dialog, int32_t subDialog, bool enable) = 0;
    virtual void commitDialogFields(int32_t dialog) = 0;
    virtual void commitSubDialogFields(int32_t dialog, int32_t subDialog) = 0;
    virtual void saveDialogFields(int32_t dialog) = 0;
    virtual void saveSubDialogFields(int32_t dialog, int32_t subDialog) = 0;
    virtual void clearTaskList() = 0;
    virtual void clearSubDialogPage() = 0;
    // Keeps the page element of that name (compared without case) alive
    // across the next page change.
    virtual void removeControl(const char* name) = 0;
    // True: the user agrees to cancel.
    virtual bool confirmCancel() = 0;
    virtual void enableNavigation(bool enable) = 0;
    // True when long work runs on worker threads (graphical front end).
    virtual bool runsAsynchronously() = 0;
    virtual void setDialogManager(DialogManager* manager) = 0;
    virtual DialogManager* getDialogManager() = 0;
    virtual void processPendingEvents() = 0;
    virtual int32_t setProgress(int32_t percent) = 0;
    virtual int32_t setStatusText(const char* text) = 0;
    virtual int32_t keepResponsive() = 0;
    // One line of the detail log; a null text with flush set only flushes.
    virtual int32_t appendLogLine(const char* text, bool flush) = 0;
    virtual void clearLog() = 0;
    // Non-zero for OK or Yes; unattended front ends answer 1.
    virtual int32_t showQuestion(const char* text, int32_t kind) = 0;
    // Default: -1 (no progress display); the engine ignores the result.
    virtual int32_t beginProgress();
    virtual int32_t endProgress();
    // The main-progress step counter. Default: nothing.
    virtual void setStepCount(int32_t total);
    virtual void beginStep();
    virtual void endStep();
    // 1 graphical, 0 console.
    virtual int32_t isGraphical() = 0;
    virtual bool getIgnoreErrors() = 0;
    // Shows a task-list entry's state (TaskState) and label.
    virtual int32_t setTaskState(const char* entryName, const char* text, int32_t state) = 0;
    virtual void windowAction(int32_t action) = 0;
    // Default: nothing.
    virtual void openHelp();
    // Default: "Unknown".
    virtual const char* getName();
    // From now on the program's exit code.
    virtual void setExitCode(int32_t code) = 0;
    // kind MessageKind, flags MessageFlags.
    virtual void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) = 0;
    // Default: nothing. The data is the caller's; it is freed after the call.
    virtual void showSplashScreen(const AliasData& image, int32_t width, int32_t height);

    // What a worker procedure of the dialog flow tells when it has ended.
    enum CompletionEvent : int32_t { InitializationFinished = 4312, ProcedureFinished = 4316 };
    // Called on the worker thread as the procedure's last touch of anything;
    // the front end hands the event to its main thread, which then calls
    // DialogManager::runUI (InitializationFinished) or
    // DialogManager::finishSpecialStep (ProcedureFinished). Only front ends
    // that run work asynchronously receive it. Default: nothing.
    virtual void postCompletion(int32_t event);
};

// The foundation's line lists and the usage text reach a front end through
// these two adapters; neither owns the front end, and a null front end
// swallows everything.
class FrontEndLogSink : public LogLineSink {
public:
    explicit FrontEndLogSink(InstallerUI* ui) noexcept : ui(ui) {}
    void keepResponsive() override;
    void appendLogLine(const char* text, bool flush) override;

private:
    InstallerUI* ui;
};

class FrontEndMessageSink : public UsageMessageSink {
public:
    explicit FrontEndMessageSink(InstallerUI* ui) noexcept : ui(ui) {}
    void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) override;

private:
    InstallerUI* ui;
};
