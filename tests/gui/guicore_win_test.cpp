// The graphical front end's core rules that need no window: the display
// scales, the yield gate, the progress of counted steps, the frame's size
// and style; and, in the toolkit's event loop, the exit code of a run and
// the hand-off of progress and log lines from a worker thread.
#include <gtest/gtest.h>

#include "tests/gui/DisplayToolkit_win.h"

#include <cstdlib>
#include <thread>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/WxGUI.h"
#include "gui/YieldGate.h"
#include "gui/controls/ProgressBarInterface.h"

TEST(DisplayScales, FollowTheSentenceWidths)
{
    struct Case {
        int32_t w1, w2;
        double layout, font;
    } cases[] = {
        {290, 237, 1.0, 1.0}, {290, 474, 2.0, 2.0},
        {145, 237, 1.0, 2.0}, {0, 0, 1.0, 1.0},  // no fonts at all: nothing is scaled
        {290, 0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        double layout = 0, font = 0;
        scalesFromWidths(c.w1, c.w2, &layout, &font);
        EXPECT_NEAR(layout, c.layout, 1e-9) << c.w1 << "/" << c.w2;
        EXPECT_NEAR(font, c.font, 1e-9) << c.w1 << "/" << c.w2;
    }
    layoutScale = 1.25;
    EXPECT_EQ(scaled(760), 950);
    EXPECT_EQ(scaled(520), 650);
    EXPECT_EQ(scaled(3), 4);  // 3.75 rounds up
    resetDisplayScales();
    EXPECT_EQ(scaled(760), 760);
}

TEST(YieldGate, YieldsOnTheMainThreadAtMostEvery65Ms)
{
    YieldGate gate;
    EXPECT_TRUE(gate.enter(1000, true, false));
    EXPECT_TRUE(gate.isInside());
    gate.leave();
    EXPECT_FALSE(gate.enter(1064, true, false));  // 64 ms later
    EXPECT_TRUE(gate.enter(1065, true, false));
    // Re-entered from inside a yield: no second yield.
    EXPECT_FALSE(gate.enter(2000, true, false));
    gate.leave();
    // A worker thread, or the main thread while a special operation runs
    // on a worker, never yields.
    EXPECT_FALSE(gate.enter(3000, false, false));
    EXPECT_FALSE(gate.enter(3000, true, true));
    EXPECT_TRUE(gate.enter(3000, true, false));
}

TEST(StepProgress, SpreadsTheStepOverTheCountedSteps)
{
    EXPECT_EQ(WxGUI::overallProgress(50, 2, 4, true), 62);  // (2 x 100 + 50) / 4
    EXPECT_EQ(WxGUI::overallProgress(50, 2, 4, false), 50);
    EXPECT_EQ(WxGUI::overallProgress(100, 3, 4, true), 100);
    EXPECT_EQ(WxGUI::overallProgress(40, 0, 0, true), 40);  // no count set: no division by 0
}

TEST(MainFrameGeometry, AddsOneBorderAndTheCaption)
{
    layoutScale = 1.25;
    wxSize size = MainFrame::frameSizeFor(760, 520, 8, 8, 23);
    EXPECT_EQ(size.GetWidth(), 950 + 8);
    EXPECT_EQ(size.GetHeight(), 650 + 8 + 23);
    resetDisplayScales();
    EXPECT_EQ(MainFrame::frameStyle(true), 0);
    long framed = MainFrame::frameStyle(false);
    EXPECT_NE(framed & wxCAPTION, 0);
    EXPECT_NE(framed & wxCLOSE_BOX, 0);
    EXPECT_EQ(framed & (wxRESIZE_BORDER | wxMAXIMIZE_BOX), 0);
}

namespace {

struct WorkerScript {
    int32_t result = 0;
    int32_t exitCode = 0;  // 0: none set
    WxGUI* gui = nullptr;
};

int32_t scriptedWorker(void* context)
{
    WorkerScript* script = static_cast<WorkerScript*>(context);
    if (script->exitCode != 0) script->gui->setExitCode(script->exitCode);
    return script->result;
}

}  // namespace

TEST(WxGUIRun, AWorkerThatFailsEndsTheRunWithoutALoop)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case {
        int32_t result, exitCode, expected;
    } cases[] = {
        {2, 0, -1},  // the loop never starts: the toolkit's -1
        {2, 5, 5},   // an exit code set by the worker wins
    };
    for (const Case& c : cases) {
        WxGUI gui(0);
        WorkerScript script;
        script.result = c.result;
        script.exitCode = c.exitCode;
        script.gui = &gui;
        EXPECT_EQ(gui.run(scriptedWorker, &script, nullptr), c.expected) << c.result << "/" << c.exitCode;
    }
}

namespace {

class RecordingBar : public ProgressBarInterface {
public:
    int32_t getRange() override { return 100; }
    void setRange(int32_t) override {}
    int32_t getValue() override { return value; }
    void setValue(int32_t v) override
    {
        value = v;
        ++updates;
    }
    int32_t value = -1;
    int32_t updates = 0;
};

struct HandOffScript {
    WxGUI* gui = nullptr;
    RecordingBar bar;
    wxTextCtrl* log = nullptr;
    wxFrame* frame = nullptr;
    wxString logText;
    int32_t shownValue = -1;
};

// Reads what the windows show once the queued events have been handled; a
// few more turns of the loop are allowed for events still queued.
void readWhenShown(HandOffScript* script, int turn)
{
    wxTheApp->CallAfter([script, turn]() {
        script->logText = script->log->GetValue();
        script->shownValue = script->bar.value;
        if ((script->logText.empty() || script->shownValue != 20) && turn < 50) {
            wxMilliSleep(10);
            readWhenShown(script, turn + 1);
            return;
        }
        script->gui->setProgressWindows(nullptr, nullptr, nullptr);
        script->frame->Destroy();
    });
}

// Gives the front end a frame of its own with a log view and a bar, lets
// a worker thread send two progress values and two log lines (the first
// without flush), and reads what reached the windows once the loop has
// handled the events.
int32_t handOffWorker(void* context)
{
    HandOffScript* script = static_cast<HandOffScript*>(context);
    script->frame = new wxFrame(nullptr, wxID_ANY, "hand-off");
    script->log = new wxTextCtrl(script->frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    script->gui->setProgressWindows(script->log, nullptr, &script->bar);
    std::thread worker([script]() {
        script->gui->setProgress(10);
        script->gui->setProgress(20);
        script->gui->appendLogLine("first line", false);
        script->gui->appendLogLine("second line", true);
    });
    worker.join();
    readWhenShown(script, 0);
    return 0;
}

}  // namespace

TEST(WxGUIRun, WorkerProgressAndLogReachTheWindowAsQueuedEvents)
{
    SKIP_WITHOUT_DISPLAY();
    WxGUI gui(0);
    HandOffScript script;
    script.gui = &gui;
    EXPECT_EQ(gui.run(handOffWorker, &script, nullptr), 0);
    EXPECT_EQ(script.shownValue, 20);  // both events show the later value
    EXPECT_EQ(script.bar.updates, 2);
    EXPECT_EQ(script.logText, "first line\nsecond line\n");
}
