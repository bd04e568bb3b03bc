// The RTF callback's calls on the rich text control, recorded without a
// display; then on a display the real controls: RTF and markup written into
// a rich text control (paragraphs, styles, characters beyond ASCII), the
// HTML view that ignores link clicks, and a screenshot of each kind of long
// text in GUI_TEST_SHOTS.
#include <gtest/gtest.h>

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
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/RichEditTranslator.h"
#include "frontend/markup/RtfTextConverter.h"
#include "gui/controls/LongTexts.h"
#include "tests/frontend/markup/RtfCases.h"
#include "tests/gui/DisplayToolkit_win.h"

namespace {

// Every call of the callback on its control, in order, as one text each.
class RecordingSink : public RichTextSink {
public:
    std::vector<std::string> calls;
    int32_t pointSize = 9;

    void Clear() override { calls.push_back("Clear"); }
    void BeginTextColour(uint32_t colour) override { calls.push_back("Colour " + std::to_string(colour)); }
    void BeginAlignment(int alignment) override { calls.push_back("Align " + std::to_string(alignment)); }
    void BeginBold() override { calls.push_back("Bold"); }
    void BeginItalic() override { calls.push_back("Italic"); }
    void BeginUnderline() override { calls.push_back("Underline"); }
    void BeginLeftIndent(int32_t indent, int32_t subIndent) override
    {
        calls.push_back("Indent " + std::to_string(indent) + "," + std::to_string(subIndent));
    }
    void EndStyle() override { calls.push_back("End"); }
    void AddParagraph(const char* text) override { calls.push_back(std::string("Par '") + text + "'"); }
    void AppendText(const char* text) override { calls.push_back(std::string("Text '") + text + "'"); }
    int32_t GetFontPointSize() override { return pointSize; }
    void SetFontPointSize(int32_t points) override
    {
        pointSize = points;
        calls.push_back("Size " + std::to_string(points));
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(RtfCallback, TextIsWrittenInRunsAndParagraphEndsLazily)
{
    struct Case {
        const char* name;
        void (*run)(wxRTFCallback&);
        Calls expected;
    } cases[] = {
        {"A, par, B",
         [](wxRTFCallback& c) {
             c.addText("A");
             c.endParagraph();
             c.addText("B");
             c.finish();
         },
         {"Text 'A'", "Par ''", "Text 'B'"}},
        {"two pars between give an empty paragraph",
         [](wxRTFCallback& c) {
             c.addText("A");
             c.endParagraph();
             c.endParagraph();
             c.addText("B");
             c.finish();
         },
         {"Text 'A'", "Par ''", "Par ''", "Text 'B'"}},
        {"a par after the last text adds nothing",
         [](wxRTFCallback& c) {
             c.addText("A");
             c.endParagraph();
             c.finish();
         },
         {"Text 'A'"}},
        {"text without finish stays unwritten", [](wxRTFCallback& c) { c.addText("A"); }, {}},
        {"italic only on the first run",
         [](wxRTFCallback& c) {
             c.setStyle(1, true);
             c.addText("a");
             c.setStyle(1, false);
             c.addText("b");
             c.finish();
         },
         {"Italic", "Text 'a'", "End", "Text 'b'"}},
        {"an unknown style kind only flushes",
         [](wxRTFCallback& c) {
             c.addText("a");
             c.setStyle(3, true);
             c.addText("b");
             c.setStyle(-1, false);
         },
         {"Text 'a'", "Text 'b'"}},
        {"three alignments leave one entry open",
         [](wxRTFCallback& c) {
             c.setAlignment(1);
             c.setAlignment(2);
             c.setAlignment(3);
             c.setAlignment(7);
         },
         {"Align 2", "End", "Align 3", "End", "Align 4", "End", "Align 1"}},
        {"a left indent neither flushes nor ends an indent; a reset ends them",
         [](wxRTFCallback& c) {
             c.addText("x");
             c.setLeftIndent(50);
             c.setLeftIndent(100);
             c.resetFormatting();
         },
         {"Indent 50,0", "Indent 100,0", "Text 'x'", "End", "End", "Align 1", "Size 9"}},
        {"bold off ends the bold entry under a later alignment, which stays",
         [](wxRTFCallback& c) {
             c.setStyle(0, true);
             c.setAlignment(1);
             c.addText("a");
             c.setStyle(0, false);
             c.addText("b");
             c.finish();
         },
         {"Bold", "Align 2", "Text 'a'", "End", "End", "Align 2", "Text 'b'"}},
        {"a style already on is not pushed again",
         [](wxRTFCallback& c) {
             c.setStyle(2, true);
             c.setStyle(2, true);
             c.setStyle(2, false);
         },
         {"Underline", "End"}},
        {"font sizes: the whole control, 0 the size at set-up",
         [](wxRTFCallback& c) {
             c.addText("x");
             c.setFontSize(14);
             c.setFontSize(0);
         },
         {"Text 'x'", "Size 14", "Size 9"}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        wxRTFCallback callback(sink, wxColour());
        c.run(callback);
        EXPECT_EQ(sink.calls, c.expected) << c.name;
    }
}

TEST(RtfCallback, ResetEndsTheOpenCharacterStylesAndKeepsTheColour)
{
    RecordingSink sink;
    wxRTFCallback callback(sink, wxColour(0x10, 0x20, 0x30));
    const std::string colour = "Colour " + std::to_string(0xFF302010u);
    EXPECT_EQ(sink.calls, Calls({colour}));
    sink.calls.clear();
    callback.setStyle(0, true);
    callback.setStyle(1, true);
    callback.addText("b");
    callback.resetFormatting();
    // The two character styles end, not the alignment the reset pushes.
    EXPECT_EQ(sink.calls, Calls({"Bold", "Italic", "Text 'b'", "End", "End", "Align 1", "Size 9"}));
    EXPECT_EQ(callback.openStyles(), 0);
    sink.calls.clear();
    callback.resetFormatting();
    EXPECT_EQ(sink.calls, Calls({"End", "Align 1", "Size 9"}));
    // A new colour replaces the one open; the entries above it stay.
    sink.calls.clear();
    callback.setTextColour(wxColour(1, 2, 3));
    EXPECT_EQ(sink.calls, Calls({"End", "End", "Align 1", "Colour " + std::to_string(0xFF030201u)}));
}

TEST(RtfCallback, AStyleThatIsNotOpenIsNotEnded)
{
    // A stray "bold off" must not take away the text colour of a themed page.
    RecordingSink sink;
    wxRTFCallback callback(sink, wxColour(0xFF, 0xFF, 0xFF));
    sink.calls.clear();
    callback.setStyle(0, false);
    callback.setStyle(2, false);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(callback.openStyles(), 0);
    callback.setStyle(2, true);
    callback.setStyle(2, false);
    EXPECT_EQ(sink.calls, Calls({"Underline", "End"}));
}

TEST(RtfCallback, TheConverterCharactersBeyondAsciiArriveWhole)
{
    // The converter hands over a character at a time; the run is written as
    // one UTF-8 text.
    RecordingSink sink;
    wxRTFCallback callback(sink, wxColour());
    RtfTextConverter converter;
    converter.setCallback(&callback);
    ASSERT_NE(converter.convert("{\\rtf1 Caf\xC3\xA9 \\b \xE2\x82\xAC\\b0\\par x}", RtfTextConverter::PlainMode, 0),
              nullptr);
    const Calls& calls = sink.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Text 'Caf\xC3\xA9 '");
    bool euroBold = false;
    for (size_t i = 1; i < calls.size(); ++i) euroBold |= calls[i - 1] == "Bold" && calls[i] == "Text '\xE2\x82\xAC'";
    EXPECT_TRUE(euroBold);
    EXPECT_TRUE(callback.pending().empty());
}

// ---- real controls on a display ----

namespace {

void letTheLoopRun()
{
    for (int i = 0; i < 5; ++i) {
        wxEventLoop* loop = displaytest::toolkit().loop;
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(10);
    }
}

struct TestFrame {
    TestFrame()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "long texts", wxPoint(20, 20), wxSize(660, 520));
        panel = new wxPanel(frame, wxID_ANY);
        frame->Show();
        letTheLoopRun();
    }
    ~TestFrame() { delete frame; }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

constexpr long LongTextStyle = wxTE_MULTILINE | wxTE_READONLY | wxBORDER_STATIC | wxVSCROLL;

wxRichTextCtrl* richText(wxWindow* parent, const wxPoint& at)
{
    return new wxRichTextCtrl(parent, wxID_ANY, wxEmptyString, at, wxSize(300, 220), LongTextStyle);
}

void writeRtf(wxRichTextCtrl* control, const char* rtf, const wxColour& colour)
{
    WxRichTextSink sink(control);
    wxRTFCallback callback(sink, colour);
    RtfTextConverter converter;
    converter.setCallback(&callback);
    converter.convert(rtf, RtfTextConverter::PlainMode, 0);
}

void writeMarkdown(wxRichTextCtrl* control, const char* text)
{
    MarkdownOptions options;
    options.flags = MarkdownOptions::CallerFlags;
    options.indentWidth = 4;
    options.separator = ' ';
    MarkdownDocument document(options);
    ASSERT_EQ(document.parse(text).status, 0);
    options.flags = WxRichEditTranslator::ListIndent;
    options.indentWidth = 120;
    options.separator = 0;
    WxRichTextSink sink(control);
    WxRichEditTranslator translator(sink, options);
    document.translate(translator);
}

bool boldAt(wxRichTextCtrl* control, long position)
{
    wxRichTextAttr style;
    return control->GetStyle(position, style) && style.GetFontWeight() == wxFONTWEIGHT_BOLD;
}

const char* const SampleRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\qc \\b Caf\xC3\xA9 \xE2\x82\xAC\\b0\\par\\pard plain "
    "\\i italic\\i0  \\ul underlined\\ulnone\\par\\par\\li567 indented\\par}";

const char* const SampleMarkdown = "# Licence\n\nSome *terms* and **rules**.\n\n- one\n    - nested\n- two\n";

}  // namespace

TEST(RichTextWindow, RtfBecomesStyledParagraphsWithItsCharactersKept)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    wxRichTextCtrl* control = richText(f.panel, wxPoint(10, 10));
    writeRtf(control, SampleRtf, wxColour());
    const wxString text = control->GetValue();
    EXPECT_EQ(text, wxString::FromUTF8("Caf\xC3\xA9 \xE2\x82\xAC\nplain italic underlined\n\nindented"))
        << text.ToUTF8().data();
    EXPECT_TRUE(boldAt(control, 1));
    EXPECT_FALSE(boldAt(control, text.Find("plain") + 1));
    EXPECT_EQ(control->GetNumberOfLines(), 4);
}

namespace {

// The styles of the character at a position as letters b, i, u.
std::string stylesAt(wxRichTextCtrl* control, long position)
{
    wxRichTextAttr style;
    if (!control->GetStyle(position, style)) return "?";
    std::string letters;
    if (style.HasFontWeight() && style.GetFontWeight() == wxFONTWEIGHT_BOLD) letters += "b";
    if (style.HasFontItalic() && style.GetFontStyle() == wxFONTSTYLE_ITALIC) letters += "i";
    if (style.HasFontUnderlined() && style.GetFontUnderlined()) letters += "u";
    return letters;
}

}  // namespace

TEST(RichTextWindow, RtfCasesKeepEveryWordAccentAndStyle)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    for (const rtfcases::Case& c : rtfcases::cases()) {
        SCOPED_TRACE(c.name);
        wxRichTextCtrl* control = richText(f.panel, wxPoint(10, 10));
        writeRtf(control, c.rtf, wxColour());
        const wxString text = control->GetValue();
        EXPECT_EQ(text, wxString::FromUTF8(rtfcases::expectedText(c))) << text.ToUTF8().data();
        for (const rtfcases::Span& span : c.spans) {
            const wxString piece = wxString::FromUTF8(span.text);
            const int at = text.Find(piece);
            ASSERT_NE(at, wxNOT_FOUND) << span.text;
            for (long i = at; i < long(at + piece.length()); ++i)
                EXPECT_EQ(stylesAt(control, i), span.styles) << span.text << " at " << i;
        }
        control->Destroy();
    }
}

namespace {

// Each paragraph's text, alignment and where its first line is drawn, once
// the control has laid out its text.
struct ParagraphPlace {
    wxString text;
    int alignment;
    int left;   // of the line, from the control's left edge
    int width;  // of the line
};

std::vector<ParagraphPlace> paragraphPlaces(wxRichTextCtrl* control)
{
    control->LayoutContent();
    std::vector<ParagraphPlace> places;
    for (wxRichTextObject* child : control->GetBuffer().GetChildren()) {
        wxRichTextParagraph* paragraph = wxDynamicCast(child, wxRichTextParagraph);
        if (paragraph == nullptr || paragraph->GetLines().empty()) continue;
        const wxRichTextLine* line = paragraph->GetLines().front();
        places.push_back(ParagraphPlace{paragraph->GetTextForRange(paragraph->GetRange()),
                                        int(paragraph->GetAttributes().GetAlignment()), line->GetPosition().x,
                                        line->GetSize().GetWidth()});
    }
    return places;
}

}  // namespace

// Centred and right-aligned paragraphs are shown so in the control: the
// first paragraph of the text, one after a paragraph end, and one whose
// alignment holds on into the next paragraph.
TEST(RichTextWindow, RtfAlignmentsPlaceTheParagraphs)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    struct Case {
        const char* name;
        const char* rtf;
        std::vector<int> alignments;  // of each paragraph: the toolkit's
    };
    const int left = wxTEXT_ALIGNMENT_LEFT, centre = wxTEXT_ALIGNMENT_CENTRE, right = wxTEXT_ALIGNMENT_RIGHT;
    const Case cases[] = {
        {"the first paragraph centred", "{\\rtf1\\pard\\qc Title\\par\\pard Body\\par}", {centre, left}},
        {"centred and right after a paragraph end",
         "{\\rtf1 Body\\par\\pard\\qc {\\b Middle}\\par\\pard\\qr Right\\par\\pard Left}",
         {left, centre, right, left}},
        {"an alignment holds until a paragraph reset",
         "{\\rtf1\\qr One\\par Two\\par\\pard Three}",
         {right, right, left}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxRichTextCtrl* control = richText(f.panel, wxPoint(10, 10));
        writeRtf(control, c.rtf, wxColour());
        letTheLoopRun();
        const int area = control->GetClientSize().GetWidth();
        const std::vector<ParagraphPlace> places = paragraphPlaces(control);
        ASSERT_EQ(places.size(), c.alignments.size());
        for (size_t i = 0; i < places.size(); ++i) {
            const ParagraphPlace& place = places[i];
            SCOPED_TRACE(place.text.ToUTF8().data());
            // A paragraph that nothing aligned has the default alignment.
            EXPECT_EQ(place.alignment == wxTEXT_ALIGNMENT_DEFAULT ? left : place.alignment, c.alignments[i]);
            // Where the line is drawn: at the left margin, in the middle,
            // or against the right margin.
            const int spare = area - place.width;
            if (c.alignments[i] == left) {
                EXPECT_LT(place.left, spare / 4);
            }
            if (c.alignments[i] == centre) {
                EXPECT_GT(place.left, spare / 3);
                EXPECT_LT(place.left, spare * 2 / 3);
            }
            if (c.alignments[i] == right) {
                EXPECT_GT(place.left, spare * 3 / 4);
            }
        }
        control->Destroy();
    }
}

TEST(RichTextWindow, MarkupBecomesAHeadingParagraphsAndListItems)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    wxRichTextCtrl* control = richText(f.panel, wxPoint(10, 10));
    writeMarkdown(control, SampleMarkdown);
    const wxString text = control->GetValue();
    EXPECT_NE(text.Find("Licence"), wxNOT_FOUND) << text.ToUTF8().data();
    EXPECT_NE(text.Find("Some terms and rules."), wxNOT_FOUND) << text.ToUTF8().data();
    EXPECT_NE(text.Find("- nested"), wxNOT_FOUND) << text.ToUTF8().data();
    EXPECT_TRUE(boldAt(control, text.Find("Licence") + 1));
    EXPECT_TRUE(boldAt(control, text.Find("rules") + 1));
    EXPECT_FALSE(boldAt(control, text.Find("Some") + 1));
}

TEST(RichTextWindow, TheHtmlViewIgnoresLinkClicks)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    LongTextHtmlWindow* view = new LongTextHtmlWindow(f.panel, wxID_ANY, wxPoint(10, 10), wxSize(300, 200),
                                                      wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION, "htmlWindow");
    ASSERT_TRUE(view->SetPage("<html><body><a href=\"C:\\windows\\win.ini\">link</a></body></html>"));
    const wxString before = view->ToText();
    view->OnLinkClicked(wxHtmlLinkInfo("C:\\windows\\win.ini"));
    letTheLoopRun();
    EXPECT_EQ(view->ToText(), before);
    EXPECT_TRUE(view->GetOpenedPage().empty());
}

TEST(RichTextWindow, ScreenshotOfEachKind)
{
    REQUIRE_DISPLAY();
    const char* folder = std::getenv("GUI_TEST_SHOTS");
    if (folder == nullptr) GTEST_SKIP() << "no screenshot folder";
    TestFrame f;
    writeRtf(richText(f.panel, wxPoint(10, 10)), SampleRtf, wxColour(0x20, 0x40, 0xC0));
    writeMarkdown(richText(f.panel, wxPoint(330, 10)), SampleMarkdown);
    LongTextHtmlWindow* view = new LongTextHtmlWindow(f.panel, wxID_ANY, wxPoint(10, 240), wxSize(300, 220),
                                                      wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION, "htmlWindow");
    view->SetPage(wxString::FromUTF8("<html><body><h2>HTML</h2><p>A <b>bold</b> word, \xC3\xA9 and "
                                     "<a href=\"x\">a link</a>.</p><ul><li>item</li></ul></body></html>"));
    wxTextCtrl* plain =
        new wxTextCtrl(f.panel, wxID_ANY, wxEmptyString, wxPoint(330, 240), wxSize(300, 220), LongTextStyle);
    plain->AppendText(wxString::FromUTF8("Plain text\n\n- one line\n- another, \xC3\xA9"));
    f.frame->Refresh();
    f.frame->Update();
    letTheLoopRun();
    const wxSize area = f.panel->GetClientSize();
    wxBitmap shot(area.GetWidth(), area.GetHeight(), 24);
    {
        wxClientDC source(f.panel);
        wxMemoryDC target(shot);
        target.Blit(0, 0, area.GetWidth(), area.GetHeight(), &source, 0, 0);
    }
    wxFileName::Mkdir(wxString::FromUTF8(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(shot.ConvertToImage().SaveFile(wxString::FromUTF8(folder) + "\\long_texts.bmp", wxBITMAP_TYPE_BMP));
}
