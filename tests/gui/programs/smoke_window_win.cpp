// A window made of the toolkit's pieces that the graphical front end uses:
// an HTML view, a rich-text control, a gauge and a bitmap built from pixels
// handed to wxImage, with libpng and libjpeg-turbo linked beside the
// toolkit (the front end decodes images itself).
//
//   smoke-window.exe READY-FILE
//
// Once the window has been painted it prints "smoke window shown" and
// writes READY-FILE; it closes when READY-FILE.done appears (exit code 0),
// or after two minutes without it (exit code 3).
#include <wx/wx.h>
#include <wx/html/htmlwin.h>
#include <wx/richtext/richtextctrl.h>

#include <png.h>
#include <stdio.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

enum ExitCode { ExitOk = 0, ExitUsage = 2, ExitTimedOut = 3, ExitImageLibrary = 4 };
constexpr int PollMs = 100;
constexpr int GiveUpMs = 120000;
constexpr int ImageSide = 48;

int exitCode = ExitOk;

// A small gradient with an alpha ramp, given to wxImage as malloc'd blocks
// that the image takes over.
wxBitmap gradientBitmap()
{
    unsigned char* rgb = static_cast<unsigned char*>(malloc(ImageSide * ImageSide * 3));
    unsigned char* alpha = static_cast<unsigned char*>(malloc(ImageSide * ImageSide));
    if (!rgb || !alpha) {
        free(rgb);
        free(alpha);
        return wxBitmap();
    }
    for (int y = 0; y < ImageSide; ++y) {
        for (int x = 0; x < ImageSide; ++x) {
            unsigned char* pixel = rgb + (y * ImageSide + x) * 3;
            pixel[0] = static_cast<unsigned char>(x * 255 / (ImageSide - 1));
            pixel[1] = static_cast<unsigned char>(y * 255 / (ImageSide - 1));
            pixel[2] = 160;
            alpha[y * ImageSide + x] = static_cast<unsigned char>(128 + x * 127 / (ImageSide - 1));
        }
    }
    wxImage image(ImageSide, ImageSide, rgb, alpha, false);
    return wxBitmap(image);
}

// The versions of the image libraries, from the libraries themselves; a
// decompressor is made and destroyed so that libjpeg's objects are linked.
std::string imageLibraryVersions()
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_destroy_decompress(&info);
    char text[96];
    snprintf(text, sizeof text, "libpng %s, libjpeg %d", png_get_libpng_ver(nullptr), JPEG_LIB_VERSION);
    return text;
}

class SmokeFrame : public wxFrame {
public:
    SmokeFrame(const wxString& readyFile, const std::string& versions)
        : wxFrame(nullptr, wxID_ANY, "Smoke window", wxDefaultPosition, wxSize(640, 480)),
          readyFile(readyFile),
          timer(this)
    {
        wxPanel* panel = new wxPanel(this);
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);

        wxHtmlWindow* html = new wxHtmlWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, 120));
        html->SetPage("<html><body><h3>HTML view</h3><p>A paragraph with <b>bold</b>, <i>italic</i> "
                      "and <font color=\"#c00000\">coloured</font> text.</p><ul><li>first item</li>"
                      "<li>second item</li></ul></body></html>");
        sizer->Add(html, 0, wxEXPAND | wxALL, 8);

        wxRichTextCtrl* rich = new wxRichTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 120),
                                                  wxRE_MULTILINE | wxRE_READONLY);
        rich->WriteText("Rich text: ");
        rich->BeginBold();
        rich->WriteText("bold");
        rich->EndBold();
        rich->WriteText(" and ");
        rich->BeginTextColour(wxColour(0, 0, 192));
        rich->WriteText("blue");
        rich->EndTextColour();
        rich->Newline();
        rich->WriteText(wxString::FromUTF8(versions.c_str()));
        sizer->Add(rich, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        wxGauge* gauge = new wxGauge(panel, wxID_ANY, 100);
        gauge->SetValue(60);
        row->Add(gauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        wxBitmap bitmap = gradientBitmap();
        if (bitmap.IsOk()) row->Add(new wxStaticBitmap(panel, wxID_ANY, bitmap), 0);
        sizer->Add(row, 0, wxEXPAND | wxALL, 8);

        panel->SetSizer(sizer);
        Bind(wxEVT_TIMER, &SmokeFrame::onTimer, this);
        timer.Start(PollMs);
    }

private:
    void onTimer(wxTimerEvent&)
    {
        elapsedMs += PollMs;
        if (!announced) {
            announce();
            return;
        }
        if (wxFileExists(readyFile + ".done")) {
            timer.Stop();
            Close(true);
        } else if (elapsedMs > GiveUpMs) {
            exitCode = ExitTimedOut;
            timer.Stop();
            Close(true);
        }
    }

    // Called from the first timer tick: the window has been shown and its
    // first paint has been handled by then.
    void announce()
    {
        Update();
        FILE* file = _wfopen(readyFile.wc_str(), L"w");
        if (file) {
            fprintf(file, "%p\n", static_cast<void*>(GetHWND()));
            fclose(file);
        }
        printf("smoke window shown\n");
        fflush(stdout);
        announced = true;
    }

    wxString readyFile;
    wxTimer timer;
    int elapsedMs = 0;
    bool announced = false;
};

}  // namespace

class SmokeApp : public wxApp {
public:
    bool OnInit() override
    {
        if (argc != 2) {
            fprintf(stderr, "usage: smoke-window READY-FILE\n");
            exitCode = ExitUsage;
            return false;
        }
        std::string versions = imageLibraryVersions();
        if (versions.empty()) {
            exitCode = ExitImageLibrary;
            return false;
        }
        SmokeFrame* frame = new SmokeFrame(argv[1], versions);
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(SmokeApp);

int wmain(int argc, wchar_t** argv)
{
    wxSetAssertHandler(nullptr);
    int result = wxEntry(argc, argv);
    return exitCode != ExitOk ? exitCode : result;
}
