// ConsoleUI: the text front end. It runs the whole dialog flow on the main
// thread: prints each page's texts (marked-up texts through the plain-text
// translator, RTF through the RTF-to-text converter), pages long texts,
// asks the page's fields through the console fields and the input provider,
// prints status lines, messages and questions, and answers the console
// control handler's cancel request. Window actions, layout, the task list
// and the splash screen are no-ops.
//
// No text of the script or of a variable is ever a format string, and
// control bytes in such texts (ESC among them) are dropped before they
// reach the console.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/StringBuilder.h"
#include "frontend/GenericUI.h"

class ConsoleUI : public GenericUI {
public:
    ConsoleUI(int32_t uninstallMode, int32_t ignoreErrors, int32_t quiet) noexcept;
    ~ConsoleUI() override;

    int32_t startDialogs() override;
    void finish() override;
    void showDialog(int32_t dialog) override;
    void showSubDialog(int32_t dialog, int32_t subDialog) override;
    void updateNavigation(int32_t, int32_t) override {}
    void updatePage(int32_t, int32_t, int32_t, bool) override {}
    void updateFieldStates(int32_t, int32_t) override {}
    void updateControlVisibility() override {}
    void enableControls(int32_t, int32_t, bool) override {}
    void commitDialogFields(int32_t) override {}
    void commitSubDialogFields(int32_t, int32_t) override {}
    void saveDialogFields(int32_t) override {}
    void saveSubDialogFields(int32_t, int32_t) override {}
    void clearTaskList() override {}
    void clearSubDialogPage() override {}
    void removeControl(const char*) override {}
    bool confirmCancel() override;
    void enableNavigation(bool) override {}
    bool runsAsynchronously() override { return false; }
    void processPendingEvents() override {}
    int32_t setProgress(int32_t percent) override;
    int32_t setStatusText(const char* text) override;
    int32_t keepResponsive() override { return 0; }
    int32_t appendLogLine(const char* text, bool flush) override;
    void clearLog() override {}
    int32_t showQuestion(const char* text, int32_t kind) override;
    int32_t beginProgress() override;
    int32_t endProgress() override;
    int32_t isGraphical() override { return 0; }
    int32_t setTaskState(const char*, const char*, int32_t) override { return 0; }
    void windowAction(int32_t) override {}
    const char* getName() override { return "ConsoleUI"; }
    void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) override;

    // Calls the worker on this thread.
    int32_t run(Worker worker, void* context, DialogManager* manager) override;
    // The page's fields; -1 without an input provider or an installer.
    virtual int32_t runFields(int32_t dialog, int32_t subDialog);
    virtual int32_t runDialogFields(int32_t dialog) { return runFields(dialog, -1); }

    // Marked-up text (QuerlMarkdown) and paged printing.
    void printMarkdown(const char* text, bool ignoreQuiet);
    void printPaged(const char* text, bool ignoreQuiet);
    const char* getStatusText() const noexcept { return statusText; }
    int32_t getQuiet() const noexcept { return quiet; }

private:
    // Ends an active progress line (nothing when quiet).
    void endProgressLine();

    std::atomic<bool> progressLineActive{false};
    int32_t quiet;
    int32_t progress = 0;
    char statusText[304];
    StringBuilder lineBuilder;
    // The page printed last and where its printing resumes.
    int32_t lastDialog = -2;
    int32_t lastSubDialog = -2;
    int32_t resumeIndex = 0;
    bool pageHasCondition = false;
};
