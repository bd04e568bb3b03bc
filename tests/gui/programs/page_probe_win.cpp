// Linked only into installer-probe, the test form of the installer: after
// every page is shown it writes the page's window tree to a file, and it
// presses buttons named in a command file. The folder of both is named by
// INSTALLER_PROBE_DIR; without it the program is the plain installer.
//
//   page-NNN.txt   one per page shown: "page N dialog D sub S client W H
//                  focus ID scale S" (the window with the keyboard focus, 0:
//                  none; the layout scale),
//                  then one line per window of the page panel:
//                  id handle class x y w h shown enabled fg bg "label" (shown: on
//                  the screen, its parents shown too)
//   splash.txt     "splash W H" once the splash window is shown; it then
//                  stays until splash.done appears (30 s at most)
//   command        lines "button ID" (posts the button's command event) and
//                  "dump" (a page file of the page as it is now, marked
//                  "requested"; "dump shot": with page-NNN.bmp, the window's
//                  client area as drawn at that moment) and "text ID"
//                  (text-ID.txt: the whole text of the page's window ID, a
//                  text box's value or a label, as UTF-8) and "boxes"
//                  (boxes.txt: every other shown window of the program, a
//                  message box or a question, as "box X Y W H \"title\""
//                  then one line per child window with text: "  \"text\""),
//                  read every 100 ms, renamed command.done-N
#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/html/htmlwin.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <windows.h>

#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/WxGUI.h"
#include "gui/controls/ProgressBarInterface.h"

namespace {

wxWeakRef<MainFrame> probedFrame;
wxTimer* commandTimer = nullptr;
int pagesShown = 0;
int commandsDone = 0;

std::string probeDir()
{
    const char* dir = std::getenv("INSTALLER_PROBE_DIR");
    return dir != nullptr ? dir : "";
}

std::string colourText(const wxColour& colour)
{
    if (!colour.IsOk()) return "-";
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", colour.Red(), colour.Green(), colour.Blue());
    return text;
}

// A password box shows no value in the dump, whatever it holds; a
// progress bar shows its value, a text box or HTML view its text.
std::string labelOf(wxWindow* window)
{
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(window);
    if (text != nullptr && text->HasFlag(wxTE_PASSWORD)) return "<hidden>";
    ProgressBarInterface* bar = dynamic_cast<ProgressBarInterface*>(window);
    if (bar != nullptr) return "value " + std::to_string(bar->getValue()) + " of " + std::to_string(bar->getRange());
    // Text boxes and HTML views show their text (its beginning).
    wxString shown = window->GetLabel();
    wxHtmlWindow* html = dynamic_cast<wxHtmlWindow*>(window);
    if (html != nullptr) shown = html->ToText();
    if (text != nullptr) shown = text->GetValue();
    wxRichTextCtrl* rich = dynamic_cast<wxRichTextCtrl*>(window);
    if (rich != nullptr) shown = rich->GetValue();
    if (shown.length() > 200) shown = shown.Left(200);
    std::string label = shown.ToStdString(wxConvUTF8);
    // One line: line feeds and quotes become spaces, a carriage return
    // shows as "<CR>" (so that a test can tell one was left).
    std::string line;
    for (char c : label) {
        if (c == '\r')
            line += "<CR>";
        else
            line += (c == '\n' || c == '"') ? ' ' : c;
    }
    return line;
}

// The window's own class (the toolkit's class information names only the
// nearest class that declares it).
std::string classOf(wxWindow* window)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*window).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : typeid(*window).name();
    std::free(name);
    return text;
}

void dumpWindow(std::ostream& out, wxWindow* window, const wxPoint& origin)
{
    const wxRect r = window->GetRect();
    char handle[32];
    std::snprintf(handle, sizeof handle, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window->GetHandle())));
    out << window->GetId() << ' ' << handle << ' ' << classOf(window) << ' ' << origin.x + r.x << ' ' << origin.y + r.y
        << ' ' << r.width << ' ' << r.height << ' ' << (window->IsShownOnScreen() ? 1 : 0) << ' '
        << (window->IsEnabled() ? 1 : 0) << ' ' << colourText(window->GetForegroundColour()) << ' '
        << colourText(window->GetBackgroundColour()) << " \"" << labelOf(window) << "\"\n";
    for (wxWindow* child : window->GetChildren())
        if (!wxTheApp->IsScheduledForDestruction(child)) dumpWindow(out, child, origin + r.GetPosition());
}

void writeDump(MainFrame* frame, int32_t dialog, int32_t subDialog, bool requested, bool picture);

// The whole text of the page's window id (empty when there is none).
void writeText(MainFrame* frame, int id)
{
    wxWindow* window = frame->getPanel()->FindWindow(id);
    wxString shown;
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(window);
    if (text != nullptr && !text->HasFlag(wxTE_PASSWORD))
        shown = text->GetValue();
    else if (window != nullptr && text == nullptr)
        shown = window->GetLabel();
    const std::string path = probeDir() + "\\text-" + std::to_string(id) + ".txt";
    {
        std::ofstream out(path + ".part", std::ios::binary);
        out << shown.ToStdString(wxConvUTF8);
    }
    std::rename((path + ".part").c_str(), path.c_str());
}

// A window's own text, as UTF-8 on one line.
std::string windowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::string();
    std::wstring buffer(size_t(length) + 1, L'\0');
    GetWindowTextW(window, &buffer[0], length + 1);
    buffer.resize(size_t(length));
    std::string line = wxString(buffer.c_str()).ToStdString(wxConvUTF8);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

struct BoxWalk {
    HWND frame;
    std::ostringstream out;
};

BOOL CALLBACK writeBoxChild(HWND child, LPARAM context)
{
    const std::string line = windowText(child);
    if (!line.empty() && IsWindowVisible(child))
        *reinterpret_cast<std::ostringstream*>(context) << "  \"" << line << "\"\n";
    return TRUE;
}

BOOL CALLBACK writeBox(HWND window, LPARAM context)
{
    BoxWalk* walk = reinterpret_cast<BoxWalk*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || window == walk->frame || !IsWindowVisible(window)) return TRUE;
    RECT r;
    GetWindowRect(window, &r);
    walk->out << "box " << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top) << " \""
              << windowText(window) << "\"\n";
    EnumChildWindows(window, writeBoxChild, reinterpret_cast<LPARAM>(&walk->out));
    return TRUE;
}

// The program's other windows (the boxes it shows over the frame), with
// the texts of their children.
void writeBoxes(MainFrame* frame, const std::string& dir)
{
    BoxWalk walk;
    walk.frame = static_cast<HWND>(frame->GetHandle());
    EnumWindows(writeBox, reinterpret_cast<LPARAM>(&walk));
    const std::string path = dir + "\\boxes.txt";
    {
        std::ofstream out(path + ".part", std::ios::binary);
        out << walk.out.str();
    }
    std::rename((path + ".part").c_str(), path.c_str());
}

void runCommands()
{
    MainFrame* frame = probedFrame.get();
    const std::string dir = probeDir();
    if (frame == nullptr || dir.empty()) return;
    const std::string path = dir + "\\command";
    std::ifstream in(path);
    if (!in) return;
    std::string line;
    std::stringstream lines;
    lines << in.rdbuf();
    in.close();
    const std::string done = dir + "\\command.done-" + std::to_string(++commandsDone);
    std::rename(path.c_str(), done.c_str());
    while (std::getline(lines, line)) {
        int id = 0;
        if (std::sscanf(line.c_str(), "button %d", &id) == 1) {
            wxCommandEvent press(wxEVT_BUTTON, id);
            frame->GetEventHandler()->AddPendingEvent(press);
        } else if (std::sscanf(line.c_str(), "text %d", &id) == 1) {
            writeText(frame, id);
        } else if (line == "boxes") {
            writeBoxes(frame, dir);
        } else if (line == "dump" || line == "dump shot") {
            DialogManager* manager = frame->getGui() != nullptr ? frame->getGui()->getDialogManager() : nullptr;
            const DialogManager::Position at =
                manager != nullptr ? *manager->getPosition() : DialogManager::Position{-1, -1};
            writeDump(frame, at.dialog, at.subDialog, true, line == "dump shot");
        }
    }
}

// The frame's client area as it is drawn now, as a BMP file.
void savePicture(MainFrame* frame, const std::string& path)
{
    const wxSize size = frame->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    wxClientDC screen(frame);
    wxBitmap bitmap(size.x, size.y);
    {
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_BMP);
}

void writeDump(MainFrame* frame, int32_t dialog, int32_t subDialog, bool requested, bool picture)
{
    const std::string dir = probeDir();
    char name[32];
    std::snprintf(name, sizeof name, "\\page-%03d", ++pagesShown);
    const std::string path = dir + name + ".txt";
    if (picture) savePicture(frame, dir + name + ".bmp");
    std::ofstream out(path + ".part");
    const wxSize client = frame->GetClientSize();
    out << "page " << pagesShown << " dialog " << dialog << " sub " << subDialog << " client " << client.x << ' '
        << client.y << " focus " << (wxWindow::FindFocus() != nullptr ? wxWindow::FindFocus()->GetId() : 0) << " scale "
        << layoutScale << (requested ? " requested" : "") << '\n';
    // Windows of the page before (buttons wait for their destruction)
    // are not part of this one.
    for (wxWindow* child : frame->getPanel()->GetChildren())
        if (!wxTheApp->IsScheduledForDestruction(child)) dumpWindow(out, child, wxPoint(0, 0));
    out.close();
    std::rename((path + ".part").c_str(), path.c_str());
}

void pageShown(MainFrame* frame, int32_t dialog, int32_t subDialog)
{
    if (probeDir().empty()) return;
    probedFrame = frame;
    if (commandTimer == nullptr) {
        commandTimer = new wxTimer();
        commandTimer->Bind(wxEVT_TIMER, [](wxTimerEvent&) { runCommands(); });
        commandTimer->Start(100);
    }
    writeDump(frame, dialog, subDialog, false, false);
}

// The splash window waits, painted, until the walker has its picture
// (splash.done in the folder) or 30 s have passed.
void splashShown(wxWindow* splash)
{
    const std::string dir = probeDir();
    if (dir.empty()) return;
    const wxSize size = splash->GetSize();
    {
        std::ofstream out(dir + "\\splash.txt.part");
        out << "splash " << size.x << ' ' << size.y << '\n';
    }
    std::rename((dir + "\\splash.txt.part").c_str(), (dir + "\\splash.txt").c_str());
    const wxLongLong until = wxGetLocalTimeMillis() + 30000;
    while (wxGetLocalTimeMillis() < until) {
        if (std::ifstream(dir + "\\splash.done")) break;
        wxTheApp->Yield(true);
        wxMilliSleep(50);
    }
}

const bool registered = (MainFrame::setPageShownHook(&pageShown), WxGUI::setSplashShownHook(&splashShown), true);

}  // namespace
