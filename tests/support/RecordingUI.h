// Test double: a front end that records every call with its arguments, one
// line per call ("appendLogLine(text, 1)"), and answers questions from a
// script of answers (1 once the script is used up).
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/InstallerUI.h"
#include "engine/SystemRecords.h"

// Stands in for the installer's front end: the calls that show or change something become text
// lines, and nothing is displayed. Each such override formats its arguments with n and t and
// passes the line to record, which appends it to one list in order of arrival. Questions are
// recorded too and then take their result from next, which reads the script filled by answer.
// Plain queries such as isGraphical, getIgnoreErrors and getName leave no line, nor does
// setDialogManager. One mutex guards the recorded lists, so a test can read copies of them while
// another thread is still calling.
class RecordingUI : public InstallerUI {
public:
    // The value is handed back unchanged by isGraphical; without an argument the front end reports
    // 0.
    explicit RecordingUI(int32_t graphical = 0) : graphical(graphical) {}

    // The answers of showQuestion and confirmCancel, in order.
    void answer(int32_t value) { answers.push_back(value); }

    std::vector<std::string> calls() const
    {
        // The copy is made under the lock, so the caller can walk it while further calls are
        // recorded.
        std::lock_guard<std::mutex> guard(lock);
        return recorded;
    }
    // The recorded calls whose line begins with prefix.
    std::vector<std::string> callsOf(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // calls() takes the lock and lets it go again. This method must not hold it as well,
        // because a std::mutex cannot be locked twice by the same thread.
        for (const std::string& line : calls()) {
            // A line shorter than the prefix simply does not match, and an empty prefix matches
            // every line. The prefix "setProgress(5" also finds "setProgress(50)", so include the
            // closing bracket to pin down one value.
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        }
        return out;
    }
    // The texts given to appendLogLine (null texts left out).
    std::vector<std::string> logLines() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    // Forgets the recorded calls and log lines only. Unused answers, the exit code and the splash
    // values stay as they are.
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        recorded.clear();
        lines.clear();
    }

    int32_t exitCode = 0;
    // Tells an exit code of 0 that was really set from the initial 0.
    bool exitCodeSet = false;
    int32_t splashWidth = 0;
    int32_t splashHeight = 0;
    std::string splashBytes;
    bool ignoreErrors = false;

    int32_t startDialogs() override { return record("startDialogs()"), 0; }
    void finish() override { record("finish()"); }
    void showDialog(int32_t d) override { record("showDialog(" + n(d) + ")"); }
    void showSubDialog(int32_t d, int32_t s) override { record("showSubDialog(" + n(d) + ", " + n(s) + ")"); }
    void updateNavigation(int32_t d, int32_t s) override { record("updateNavigation(" + n(d) + ", " + n(s) + ")"); }
    void updatePage(int32_t d, int32_t s, int32_t groups, bool relayout) override
    {
        record("updatePage(" + n(d) + ", " + n(s) + ", " + n(groups) + ", " + n(relayout) + ")");
    }
    void updateFieldStates(int32_t d, int32_t s) override { record("updateFieldStates(" + n(d) + ", " + n(s) + ")"); }
    void updateControlVisibility() override { record("updateControlVisibility()"); }
    void onInitFailed() override { record("onInitFailed()"); }
    void enableControls(int32_t d, int32_t s, bool enable) override
    {
        record("enableControls(" + n(d) + ", " + n(s) + ", " + n(enable) + ")");
    }
    void commitDialogFields(int32_t d) override { record("commitDialogFields(" + n(d) + ")"); }
    void commitSubDialogFields(int32_t d, int32_t s) override
    {
        record("commitSubDialogFields(" + n(d) + ", " + n(s) + ")");
    }
    void saveDialogFields(int32_t d) override { record("saveDialogFields(" + n(d) + ")"); }
    void saveSubDialogFields(int32_t d, int32_t s) override
    {
        record("saveSubDialogFields(" + n(d) + ", " + n(s) + ")");
    }
    void clearTaskList() override { record("clearTaskList()"); }
    void clearSubDialogPage() override { record("clearSubDialogPage()"); }
    void removeControl(const char* name) override { record("removeControl(" + t(name) + ")"); }
    // The comma operator records the question first and then takes one answer: 0 gives false, any
    // other value true. With the script used up, next gives 1 and so true.
    bool confirmCancel() override { return record("confirmCancel()"), next() != 0; }
    void enableNavigation(bool enable) override { record("enableNavigation(" + n(enable) + ")"); }
    bool runsAsynchronously() override { return false; }
    void setDialogManager(DialogManager* manager) override { dialogManager = manager; }
    DialogManager* getDialogManager() override { return dialogManager; }
    void processPendingEvents() override { record("processPendingEvents()"); }
    int32_t setProgress(int32_t percent) override { return record("setProgress(" + n(percent) + ")"), 0; }
    int32_t setStatusText(const char* text) override { return record("setStatusText(" + t(text) + ")"), 0; }
    int32_t keepResponsive() override { return record("keepResponsive()"), 0; }
    int32_t appendLogLine(const char* text, bool flush) override
    {
        record("appendLogLine(" + t(text) + ", " + n(flush) + ")");
        // A null text still shows in the call list as "<null>", but adds nothing to the log lines.
        if (text != nullptr) {
            // record has already released the lock here, so taking it again cannot deadlock.
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(text);
        }
        return 0;
    }
    void clearLog() override { record("clearLog()"); }
    int32_t showQuestion(const char* text, int32_t kind) override
    {
        record("showQuestion(" + t(text) + ", " + n(kind) + ")");
        // Shares one queue with confirmCancel: after answer(0) the first question of either kind
        // gets 0, and the next one gets 1.
        return next();
    }
    int32_t isGraphical() override { return graphical; }
    bool getIgnoreErrors() override { return ignoreErrors; }
    int32_t setTaskState(const char* entry, const char* text, int32_t state) override
    {
        return record("setTaskState(" + t(entry) + ", " + t(text) + ", " + n(state) + ")"), 0;
    }
    void windowAction(int32_t action) override { record("windowAction(" + n(action) + ")"); }
    const char* getName() override { return "RecordingUI"; }
    void setExitCode(int32_t code) override
    {
        record("setExitCode(" + n(code) + ")");
        exitCode = code;
        exitCodeSet = true;
    }
    void showMessage(const char* text, const char* title, int32_t kind, int32_t flags) override
    {
        record("showMessage(" + t(text) + ", " + t(title) + ", " + n(kind) + ", " + n(flags) + ")");
    }
    void showSplashScreen(const AliasData& image, int32_t width, int32_t height) override
    {
        record("showSplashScreen(" + n(width) + ", " + n(height) + ")");
        splashWidth = width;
        splashHeight = height;
        // The bytes are copied, so a test can compare them after the caller's image is gone. They
        // are not part of the recorded line, which gives only width and height.
        splashBytes.assign(image.data != nullptr ? image.data : "", static_cast<size_t>(image.size));
    }

private:
    // Flags pass through here too, so true is written as 1 and false as 0.
    static std::string n(int64_t value) { return std::to_string(value); }
    static std::string t(const char* text) { return text != nullptr ? std::string(text) : std::string("<null>"); }
    void record(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        recorded.push_back(line);
    }
    int32_t next()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (answers.empty()) return 1;
        int32_t value = answers.front();
        answers.pop_front();
        return value;
    }

    int32_t graphical;
    // Only kept and handed back; this class never deletes it.
    DialogManager* dialogManager = nullptr;
    // Mutable because the const readers have to lock it as well.
    mutable std::mutex lock;
    std::vector<std::string> recorded;
    std::vector<std::string> lines;
    std::deque<int32_t> answers;
};
