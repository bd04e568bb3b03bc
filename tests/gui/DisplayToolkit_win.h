// The toolkit for the window cases of a front-end test program. Those cases
// need a display: the program runs a second time on a virtual one with
// GUI_TEST_DISPLAY set (tests/gui/CMakeLists.txt), and they skip
// themselves in the plain run. The toolkit starts once, at the first case
// that asks for it, with an event loop of its own (so that windows can be
// shown, painted and read back), and ends with the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>

namespace displaytest {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

struct Toolkit {
    bool started = false;
    wxEventLoop* loop = nullptr;
    wxEventLoopActivator* activator = nullptr;
    wxFrame* frame = nullptr;
};

inline Toolkit& toolkit()
{
    static Toolkit state;
    return state;
}

inline bool hasDisplay()
{
    return std::getenv("GUI_TEST_DISPLAY") != nullptr;
}

inline bool start()
{
    Toolkit& t = toolkit();
    if (t.started) return true;
    static int argc = 1;
    static wxChar name[] = L"gui_test";
    static wxChar* argv[] = {name, nullptr};
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) return false;
    wxInitAllImageHandlers();
    if (!wxTheApp->CallOnInit()) return false;
    t.loop = new wxEventLoop;
    t.activator = new wxEventLoopActivator(t.loop);
    t.started = true;
    return true;
}

// One shown frame of 640 x 400 for every case of the program (showing and
// destroying a frame each time costs a second under Wine); each case builds
// a page of its own in it. Made at the first call, after start().
inline wxFrame* sharedFrame()
{
    Toolkit& t = toolkit();
    if (t.frame != nullptr) return t.frame;
    t.frame = new wxFrame(nullptr, wxID_ANY, "gui_test");
    t.frame->SetClientSize(640, 400);
    t.frame->Show();
    return t.frame;
}

// Ends the toolkit after every case (and after the environments that a
// test program adds itself, which end first).
class Environment : public ::testing::Environment {
public:
    void TearDown() override
    {
        Toolkit& t = toolkit();
        if (!t.started) return;
        if (t.frame != nullptr) t.frame->Destroy();
        delete t.activator;
        delete t.loop;
        wxEntryCleanup();
        t = Toolkit();
    }
};

inline ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace displaytest

// A case that runs the toolkit itself: skipped without a display.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    do {                                                                                                               \
        if (!displaytest::hasDisplay()) GTEST_SKIP() << "no display";                                                  \
    } while (0)

// A case that needs windows: skipped without a display, the toolkit
// started otherwise.
#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        SKIP_WITHOUT_DISPLAY();                                                                                        \
        ASSERT_TRUE(displaytest::start());                                                                             \
    } while (0)
