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

#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "frontend/GenericUI.h"

struct ControlRecord;

class ConsoleUI : public GenericUI {
public:
    // Where the front end's output goes: standard output and its console
    // window by default. Every text arrives whole and is written as it
    // stands (never used as a format).
    class Output {
    public:
        virtual ~Output();
        virtual void write(const char* text) = 0;
        // A text with colour escape sequences of the front end's own:
        // zevrin_cprint, colours on or off.
        virtual void writeColoured(const char* text, bool colours) = 0;
        virtual void flush() = 0;
        // getConsoleWindowSize.
        virtual bool windowSize(int32_t* columns, int32_t* rows) = 0;
    };

    // Status texts are kept cut to this many characters.
    static constexpr int32_t StatusTextSize = 304;
    // The width of the blank run that clears a progress line.
    static constexpr int32_t ProgressLineWidth = 78;
    // An Automated page's blocking condition is tested again at this pace.
    static constexpr uint32_t AutomatedPollMilliseconds = 100;

    ConsoleUI(int32_t uninstallMode, int32_t ignoreErrors, int32_t quiet) noexcept;
    ~ConsoleUI() override;

    int32_t startDialogs() override;
    void finish() override;
    // A failed run's error list before its last line, whatever -quiet says
    // (once: not again after a final page showed it).
    void printErrorSummaryAtEnd();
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
    // Runs on the console control handler's thread while the main thread
    // prints or waits in a prompt. An agreed cancel sets the dialog
    // manager's exit request before the provider's interrupt wakes the
    // prompt.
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

    // Marked-up text (QuerlMarkdown) and paged printing: pages of console
    // rows - 2 lines, each followed by a pause (unless quiet without
    // ignoreQuiet); the last page of a paged text pauses too when it holds
    // more than white space. Without a console of more than 2 rows the text
    // is printed whole. Nothing once the exit is requested.
    void printMarkdown(const char* text, bool ignoreQuiet);
    void printPaged(const char* text, bool ignoreQuiet);
    const char* getStatusText() const noexcept { return statusText; }
    int32_t getProgress() const noexcept { return progress; }
    bool isProgressLineActive() const noexcept { return progressLineActive.load(); }

    // Replaces the output (not owned; null: standard output again). Set it
    // before the dialogue starts: the cancel answer writes from the console
    // control handler's thread.
    void setOutput(Output* value) noexcept;

    // The colour switch of a QUERL_INSTALLER_COLOR_OUTPUT value: on unless
    // the text reads as an integer ("%i": decimal, 0x hexadecimal, 0 octal)
    // that is 0. Null: on.
    static bool coloursFromSetting(const char* value) noexcept;
    // The switch of this process, read from its environment once.
    static bool coloursEnabled() noexcept;
    // The text with every byte dropped that is neither printable (32-126,
    // 128-255) nor white space (tab, line feed, vertical tab, form feed,
    // carriage return): escape sequences of a script or a variable never
    // reach the console; and with "***" in place of each registered secret
    // (SecretText.h), so that no password shows. Null: the empty text.
    static RefString printableText(const char* text);

private:
    // Ends the progress line: nothing when quiet, otherwise the flag is
    // cleared and the line blanked.
    void endProgressLine();
    // The page's elements from the resume index on.
    void printPage(int32_t dialog, int32_t subDialog);
    void printTextElement(const ControlRecord& control);
    // A payload text file (RTF, or marked up with QuerlMarkdown).
    void printPayloadText(const ControlRecord& control, bool markdown, bool ignoreQuiet);
    bool exitRequested() const noexcept;
    // The condition's value; 1 without a variable manager.
    int32_t evaluate(const char* condition);
    // Whether the page's way forward waits, as the window's would: the page
    // shows a button that moves forward, and the EnableCondition of every
    // such button evaluates to 0 (an empty or malformed one does not hold
    // it back).
    bool forwardHeld(int32_t dialog, int32_t subDialog);
    // A page whose way forward waits asks its questions again until it may
    // go on; false (the run is then cancelled) when input ended or the page
    // has no questions. An unattended run never waits (true).
    bool waitForForward(int32_t dialog, int32_t subDialog);
    // Whether the page has a field that the console asks.
    bool asksQuestions(int32_t dialog, int32_t subDialog);
    Output& out() const noexcept;

    Output* output = nullptr;

    std::atomic<bool> progressLineActive{false};
    int32_t quiet;
    int32_t progress = 0;
    char statusText[StatusTextSize];
    StringBuilder lineBuilder;
    // The page printed last and where its printing resumes.
    int32_t lastDialog = -2;
    int32_t lastSubDialog = -2;
    int32_t resumeIndex = 0;
    bool pageHasCondition = false;
};
