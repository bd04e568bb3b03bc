// The themed static text, the HTML view and the progress bars in real
// windows on a display: colours swapped by enabling, the HTML view's back
// buffer, the bars' pixels read back from the screen, and one screenshot of
// the three kinds of bar.
#include <gtest/gtest.h>

#include "tests/gui/DisplayToolkit_win.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include "engine/DialogModel.h"
#include "gui/controls/ProgressBars.h"
#include "gui/controls/ThemedText.h"
#include "gui/layout/ProgressRules.h"

namespace {

// The toolkit's own loop, for the cases that paint and read back.
wxEventLoop* loop()
{
    return displaytest::toolkit().loop;
}

void letTheLoopRun()
{
    for (int i = 0; i < 5; ++i) {
        while (loop()->Pending()) loop()->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(10);
    }
}

void paintNow(wxWindow* window)
{
    window->Refresh();
    window->Update();
    letTheLoopRun();
}

// A shown frame with a panel of the given background; deleted with the
// case.
struct TestFrame {
    explicit TestFrame(const wxColour& background)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "themed controls", wxPoint(20, 20), wxSize(480, 320));
        panel = new wxPanel(frame, wxID_ANY);
        panel->SetBackgroundColour(background);
        frame->Show();
        letTheLoopRun();
    }
    ~TestFrame() { delete frame; }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

// What the window shows on the screen now.
wxImage grabWindow(wxWindow* window)
{
    wxClientDC screen(window);
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

Rgb pixelOf(const wxImage& image, int x, int y)
{
    Rgb c;
    c.red = image.GetRed(x, y);
    c.green = image.GetGreen(x, y);
    c.blue = image.GetBlue(x, y);
    return c;
}

Rgb rgbOf(const wxColour& colour)
{
    Rgb c;
    c.red = colour.Red();
    c.green = colour.Green();
    c.blue = colour.Blue();
    return c;
}

std::string describe(const Rgb& c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The rounded bar as the portable rules compose it: the cache rendered for
// the colours, then the pieces for the value copied in order.
std::vector<Rgb> expectedBar(int32_t w, int32_t h, int32_t r, int32_t value, const BarColours& colours)
{
    std::vector<uint8_t> bytes(size_t(w) * size_t(2 * h) * 3, 0);
    BarPixels pixels;
    pixels.rgb = bytes.data();
    pixels.width = w;
    pixels.height = h;
    std::vector<Rgb> out(size_t(w) * size_t(h));
    if (!renderBarCache(pixels, r, colours)) return out;
    PixelRect sources[BarPieceCount];
    barSourceRects(w, h, r, sources);
    BarPiece pieces[BarPieceCount];
    const int count = barPieces(fillLength(value, w, r, DefaultProgressRange), w, h, r, sources, pieces);
    for (int i = 0; i < count; ++i) {
        const BarPiece& p = pieces[i];
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t dx = 0; dx < p.width; ++dx) {
                const uint8_t* s = &bytes[(size_t(p.sourceY + y) * size_t(w) + size_t(p.sourceX + dx)) * 3];
                Rgb& d = out[size_t(y) * size_t(w) + size_t(p.destX + dx)];
                d.red = s[0];
                d.green = s[1];
                d.blue = s[2];
            }
        }
    }
    return out;
}

// The number of the bar's pixels on the screen that differ from the
// composition of the rules (the first one reported).
int differingPixels(const wxImage& shot, wxWindow* bar, const std::vector<Rgb>& expected)
{
    const wxPoint at = bar->GetPosition();
    const wxSize size = bar->GetSize();
    int differing = 0;
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const Rgb shown = pixelOf(shot, at.x + x, at.y + y);
            const Rgb& want = expected[size_t(y) * size_t(size.x) + size_t(x)];
            if (shown != want && differing++ == 0)
                ADD_FAILURE() << "pixel " << x << "," << y << " shows " << describe(shown) << ", expected "
                              << describe(want);
        }
    }
    return differing;
}

// A themed label with its disabling operation reachable.
class ExposedText : public wxCustomStaticText {
public:
    using wxCustomStaticText::DoEnable;
    using wxCustomStaticText::wxCustomStaticText;
};

}  // namespace

TEST(ThemedStaticText, DisablingSwapsTheColourAndEnablingRestoresIt)
{
    REQUIRE_DISPLAY();
    TestFrame f(wxColour(30, 30, 60));
    const wxColour own(10, 20, 30);
    const wxColour disabled(0x56, 0x34, 0x12);

    // The colour value's opacity is ignored: 0x80 still gives the colour.
    wxStaticText* label = createStaticText(true, f.panel, 300, "Label", wxPoint(10, 10), wxDefaultSize, 0, 0x80123456u);
    ASSERT_NE(dynamic_cast<wxCustomStaticText*>(label), nullptr);
    EXPECT_EQ(label->GetName(), "staticText");
    label->SetForegroundColour(own);

    label->Enable(false);
    EXPECT_EQ(label->GetForegroundColour(), disabled);
    EXPECT_FALSE(label->IsThisEnabled());  // the toolkit still records the state
    label->Enable(false);
    label->Enable(true);
    EXPECT_EQ(label->GetForegroundColour(), own);

    // A colour given while disabled is undone by enabling.
    label->Enable(false);
    label->SetForegroundColour(wxColour(0, 255, 0));
    label->Enable(true);
    EXPECT_EQ(label->GetForegroundColour(), own);

    // Disabled twice (the operation itself, past the toolkit's own check):
    // the first saved colour is kept.
    ExposedText* text = new ExposedText(f.panel, 301, "Text", wxPoint(10, 40), wxDefaultSize, 0, disabled);
    text->SetForegroundColour(own);
    text->DoEnable(false);
    text->DoEnable(false);
    EXPECT_EQ(text->GetForegroundColour(), disabled);
    text->DoEnable(true);
    EXPECT_EQ(text->GetForegroundColour(), own);
    text->DoEnable(true);
    EXPECT_EQ(text->GetForegroundColour(), own);

    // Unthemed: the toolkit's own static text.
    wxStaticText* plain =
        createStaticText(false, f.panel, 302, "Plain", wxPoint(10, 70), wxDefaultSize, 0, 0xFF0000FFu);
    EXPECT_EQ(dynamic_cast<wxCustomStaticText*>(plain), nullptr);
    EXPECT_EQ(plain->GetName(), "staticText");
}

namespace {

// A view whose page the test can take away, as before any was set.
class PagelessHtmlWindow : public wxCustomHtmlWindow {
public:
    using wxCustomHtmlWindow::wxCustomHtmlWindow;
    void dropPage()
    {
        delete m_Cell;
        m_Cell = nullptr;
    }
};

}  // namespace

TEST(ThemedHtmlView, AnEmptyViewPaintsNothing)
{
    REQUIRE_DISPLAY();
    TestFrame f(wxColour(30, 30, 60));
    PagelessHtmlWindow* view =
        new PagelessHtmlWindow(f.panel, 310, wxPoint(20, 20), wxSize(200, 100), wxHW_SCROLLBAR_AUTO, "htmlWindow");
    view->SetBackgroundColour(wxColour(250, 240, 10));
    view->dropPage();
    ASSERT_EQ(view->GetInternalRepresentation(), nullptr);

    // Whatever the window shows stays: no paint, no erased background.
    {
        wxClientDC dc(view);
        dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
        dc.Clear();
    }
    paintNow(view);
    const wxImage shot = grabWindow(view);
    EXPECT_EQ(describe(pixelOf(shot, 50, 50)), "1,2,3");
    EXPECT_FALSE(view->hasBackBuffer());
}

TEST(ThemedHtmlView, PaintsOverItsBackgroundAndAResizeRebuildsTheBuffer)
{
    REQUIRE_DISPLAY();
    TestFrame f(wxColour(30, 30, 60));
    wxCustomHtmlWindow* view =
        new wxCustomHtmlWindow(f.panel, 311, wxPoint(20, 20), wxSize(200, 100), wxHW_SCROLLBAR_AUTO, "htmlWindow");
    view->SetPage("<html><body><p>One line</p></body></html>");
    view->SetBackgroundColour(wxColour(250, 240, 10));  // a new page makes it white
    paintNow(view);
    ASSERT_TRUE(view->hasBackBuffer());
    EXPECT_EQ(view->backBufferSize(), view->GetClientSize());
    // Below the text: the view's own background, not the system's.
    EXPECT_EQ(describe(pixelOf(grabWindow(view), 100, 90)), "250,240,10");

    view->SetSize(300, 150);
    EXPECT_FALSE(view->hasBackBuffer());  // the old buffer is gone at once
    paintNow(view);
    ASSERT_TRUE(view->hasBackBuffer());
    EXPECT_EQ(view->backBufferSize(), view->GetClientSize());
    EXPECT_EQ(describe(pixelOf(grabWindow(view), 280, 130)), "250,240,10");

    // No client area: no buffer, nothing drawn.
    view->SetSize(0, 0);
    paintNow(view);
    EXPECT_FALSE(view->hasBackBuffer());
}

TEST(CustomProgressBar, ShowsTheComposedCacheAndPicksUpNewColours)
{
    REQUIRE_DISPLAY();
    const wxColour parent(240, 240, 240);
    TestFrame f(parent);
    const int32_t w = 200, h = 20, r = 4;
    wxCustomProgressBar* bar = new wxCustomProgressBar(f.panel, 320, 100, wxPoint(10, 10), wxSize(w, h), 0, r);
    bar->SetBackgroundColour(wxColour(200, 200, 200));
    bar->SetForegroundColour(wxColour(0, 0, 255));
    bar->setValue(50);
    paintNow(bar);
    ASSERT_TRUE(bar->hasCache());

    BarColours colours;
    colours.parentBackground = rgbOf(parent);
    colours.track = rgbOf(wxColour(200, 200, 200));
    colours.fill = rgbOf(wxColour(0, 0, 255));
    EXPECT_EQ(differingPixels(grabWindow(f.panel), bar, expectedBar(w, h, r, 50, colours)), 0);

    // New colours are picked up at the next paint.
    bar->SetForegroundColour(wxColour(200, 30, 0));
    paintNow(bar);
    colours.fill = rgbOf(wxColour(200, 30, 0));
    EXPECT_EQ(differingPixels(grabWindow(f.panel), bar, expectedBar(w, h, r, 50, colours)), 0);

    // setValue shows at once, without the event loop.
    bar->setValue(100);
    EXPECT_EQ(differingPixels(grabWindow(f.panel), bar, expectedBar(w, h, r, 100, colours)), 0);

    bar->setValue(250);
    EXPECT_EQ(bar->getValue(), 100);
    bar->setRange(0);
    EXPECT_EQ(bar->getRange(), 100);
}

TEST(CustomProgressBar, TooSmallForItsCornersDrawsFlat)
{
    REQUIRE_DISPLAY();
    TestFrame f(wxColour(240, 240, 240));
    struct Case {
        wxSize size;
    } cases[] = {{wxSize(200, 3)}, {wxSize(10, 20)}};
    for (const Case& c : cases) {
        wxCustomProgressBar* bar = new wxCustomProgressBar(f.panel, 321, 100, wxPoint(10, 10), c.size, 0, 4);
        bar->SetBackgroundColour(wxColour(200, 200, 200));
        bar->SetForegroundColour(wxColour(0, 0, 255));
        bar->setValue(50);
        paintNow(bar);
        EXPECT_FALSE(bar->hasCache()) << c.size.x << "x" << c.size.y;
        const wxImage shot = grabWindow(f.panel);
        EXPECT_EQ(describe(pixelOf(shot, 10, 10)), "0,0,255");
        EXPECT_EQ(describe(pixelOf(shot, 10 + c.size.x - 1, 10 + c.size.y - 1)), "200,200,200");
        bar->Destroy();
        letTheLoopRun();
    }
}

TEST(SpecialProgressBar, TheUnsetFillShowsTheParentsBackground)
{
    REQUIRE_DISPLAY();
    TestFrame f(wxColour(50, 100, 150));
    // Track opaque red; fill unset.
    wxSpecialProgressBar* bar =
        new wxSpecialProgressBar(f.panel, 330, 100, wxPoint(10, 10), wxSize(200, 20), 0, 4, 0xFF0000FFu, UnsetColour);
    bar->setValue(50);
    paintNow(bar);
    const wxImage shot = grabWindow(f.panel);
    EXPECT_EQ(describe(pixelOf(shot, 10, 10)), "50,100,150");
    EXPECT_EQ(describe(pixelOf(shot, 10 + 99, 29)), "50,100,150");
    EXPECT_EQ(describe(pixelOf(shot, 10 + 100, 10)), "255,0,0");
    EXPECT_EQ(describe(pixelOf(shot, 10 + 199, 29)), "255,0,0");
    EXPECT_FALSE(bar->hasCache());
}

TEST(NativeProgressBar, KeepsItsValueWithinTheRange)
{
    REQUIRE_DISPLAY();
    TestFrame f(wxColour(240, 240, 240));
    NativeWxProgressBar* gauge = new NativeWxProgressBar(f.panel, 340, 0, wxPoint(10, 10), wxSize(200, 20));
    EXPECT_EQ(gauge->getRange(), 100);
    EXPECT_EQ(gauge->GetName(), "gauge");
    gauge->setValue(250);
    EXPECT_EQ(gauge->getValue(), 100);
    gauge->setRange(0);
    EXPECT_EQ(gauge->getRange(), 100);
    gauge->setValue(40);
    EXPECT_EQ(gauge->getValue(), 40);
}

// One picture of the three kinds at a few values, themed, kept with the
// test's output.
TEST(ProgressBars, Screenshot)
{
    REQUIRE_DISPLAY();
    const char* folder = std::getenv("GUI_TEST_SHOTS");
    if (folder == nullptr) GTEST_SKIP() << "no screenshot folder";
    TestFrame f(wxColour(34, 40, 49));
    const int32_t values[] = {0, 1, 50, 100};
    int y = 10;
    for (int32_t value : values) {
        NativeWxProgressBar* native = new NativeWxProgressBar(f.panel, wxID_ANY, 100, wxPoint(10, y), wxSize(140, 20));
        native->setValue(value);
        wxCustomProgressBar* custom =
            new wxCustomProgressBar(f.panel, wxID_ANY, 100, wxPoint(160, y), wxSize(140, 20), 0, 4);
        custom->SetBackgroundColour(wxColour(57, 62, 70));
        custom->SetForegroundColour(wxColour(0, 173, 181));
        custom->setValue(value);
        wxSpecialProgressBar* special = new wxSpecialProgressBar(f.panel, wxID_ANY, 100, wxPoint(310, y),
                                                                 wxSize(140, 20), 0, 4, 0xFF463E39u, 0xC0B5AD00u);
        special->setValue(value);
        y += 30;
    }
    paintNow(f.frame);
    const wxImage shot = grabWindow(f.panel);
    ASSERT_TRUE(shot.IsOk());
    // The folder is a path of the machine running Wine: its root is Z:.
    wxString folderPath(folder);
    if (folderPath.StartsWith("/")) folderPath = "Z:" + folderPath;
    wxFileName::Mkdir(folderPath, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString path = folderPath + "/progress_bars.bmp";
    EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_BMP)) << path;
}
