// The RTF callback's calls on the rich text control, recorded without a
// display; then on a display the real controls: RTF and markup written into
// a rich text control (paragraphs, styles, characters beyond ASCII), the
// HTML view that ignores link clicks, and a screenshot of each kind of long
// text in GUI_TEST_SHOTS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    // Tests compare this list as a whole, so a missing, extra or reordered call fails them. Some
    // clear it after the callback is constructed, to leave out the colour call made there.
    std::vector<std::string> calls;

    void Clear() override { calls.push_back("Clear"); }
    void BeginTextColour(uint32_t colour) override { calls.push_back("Colour " + std::to_string(colour)); }
    void BeginAlignment(int alignment) override { calls.push_back("Align " + std::to_string(alignment)); }
    void BeginBold() override { calls.push_back("Bold"); }
    void BeginItalic() override { calls.push_back("Italic"); }
    void BeginUnderline() override { calls.push_back("Underline"); }
    void BeginLeftIndent(int32_t indent, int32_t subIndent) override
    {
        // Both numbers are kept because the second is relative to the first: "Indent 64,63" starts
        // the first line at 64 and the following lines at 64 + 63 = 127.
        calls.push_back("Indent " + std::to_string(indent) + "," + std::to_string(subIndent));
    }
    // The text does not say which style ends. A reader has to match each "End" with the last entry
    // still open, as on a stack.
    void EndStyle() override { calls.push_back("End"); }
    // The quotes keep an empty paragraph visible as "Par ''" and show leading or trailing spaces
    // in a run.
    void AddParagraph(const char* text) override { calls.push_back(std::string("Par '") + text + "'"); }
    void AppendText(const char* text) override { calls.push_back(std::string("Text '") + text + "'"); }
    void BeginFontSize(int32_t points) override { calls.push_back("Size " + std::to_string(points)); }
};

using Calls = std::vector<std::string>;

}  // namespace

// Each case drives the callback directly and compares the calls that reach the sink. Added text is
// held back until a style change, a reset or finish writes it, so the position of a "Text" entry
// shows when the run was flushed.
TEST(RtfCallback, TextIsWrittenInRunsAndParagraphEndsLazily)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Whatever a case
        // needs must come through the callback argument.
        void (*run)(wxRTFCallback&);
        Calls expected;
    } cases[] = {
        {"A, par, B",
         [](wxRTFCallback& c) {
             c.addText("A");
             // A paragraph end is owed rather than written at once. Here the text that follows
             // brings it out as "Par ''", while in the case that ends with endParagraph and finish
             // it never reaches the sink.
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
             // Switching italic off has to write the waiting "a" before the "End"; otherwise "a"
             // would come out in the upright style meant for "b".
             c.setStyle(1, false);
             c.addText("b");
             c.finish();
         },
         {"Italic", "Text 'a'", "End", "Text 'b'"}},
        {"an unknown style kind only flushes",
         [](wxRTFCallback& c) {
             c.addText("a");
             // Kinds 0, 1 and 2 are bold, italic and underline. Kind 3 opens nothing but still
             // splits the run, and the later call with -1 writes "b" although finish is never
             // called.
             c.setStyle(3, true);
             c.addText("b");
             c.setStyle(-1, false);
         },
         {"Text 'a'", "Text 'b'"}},
        {"three alignments leave one entry open",
         [](wxRTFCallback& c) {
             // The argument is mapped to the toolkit's numbering: 1 gives 2 (centre), 2 gives 3
             // (right), 3 gives 4 (justified), and 7 falls back to 1 (left). Each call first ends
             // the alignment before it, hence four "Align" entries and three "End" entries.
             c.setAlignment(1);
             c.setAlignment(2);
             c.setAlignment(3);
             c.setAlignment(7);
         },
         {"Align 2", "End", "Align 3", "End", "Align 4", "End", "Align 1"}},
        {"a left indent does not flush and replaces the one open; a reset ends it",
         [](wxRTFCallback& c) {
             c.addText("x");
             // Unlike a character style, the indent leaves the waiting "x" alone, so "x" is
             // written after both indent changes and stands under the indent of 100. The reset
             // then writes it before ending that indent.
             c.setLeftIndent(50);
             c.setLeftIndent(100);
             c.resetFormatting();
         },
         {"Indent 50,0", "End", "Indent 100,0", "Text 'x'", "End", "Align 1"}},
        {"a negative first-line indent hangs: the first line at the left, the others indented",
         [](wxRTFCallback& c) {
             // The sink gets the first line's position, left + first-line indent but not below 0,
             // and the distance from there to the other lines. With left 0 that is 0,0; with left
             // 127 it is 127 - 63 = 64 and 63.
             c.setFirstLineIndent(-63);
             c.setLeftIndent(127);
             c.addText("item");
             c.resetFormatting();
             c.setLeftIndent(20);
             c.setFirstLineIndent(-63);
             c.setFirstLineIndent(30);
         },
         {"Indent 0,0", "End", "Indent 64,63", "Text 'item'", "End", "Align 1", "Indent 20,0", "End", "Indent 0,20",
          "End", "Indent 50,-30"}},
        {"bold off ends the bold entry under a later alignment, which stays",
         [](wxRTFCallback& c) {
             c.setStyle(0, true);
             c.setAlignment(1);
             c.addText("a");
             // Styles can only be ended from the top of the stack. Bold lies under the alignment,
             // so both are ended and the alignment is pushed again, which gives "End", "End",
             // "Align 2".
             c.setStyle(0, false);
             c.addText("b");
             c.finish();
         },
         {"Bold", "Align 2", "Text 'a'", "End", "End", "Align 2", "Text 'b'"}},
        {"a style already on is not pushed again",
         [](wxRTFCallback& c) {
             c.setStyle(2, true);
             // The repeated call must not open a second entry: the single "off" below ends one
             // entry, and a second would stay open for the rest of the text.
             c.setStyle(2, true);
             c.setStyle(2, false);
         },
         {"Underline", "End"}},
        {"a font size holds for the text after it; 0 gives back the control's",
         [](wxRTFCallback& c) {
             c.addText("x");
             c.setFontSize(14);
             c.addText("y");
             c.setFontSize(10);
             c.addText("z");
             // Each size replaces the one before, so 14 is ended before 10 begins. Size 0 ends the
             // open entry without pushing another, and "w" falls back to the control's own size.
             c.setFontSize(0);
             c.addText("w");
             c.finish();
         },
         {"Text 'x'", "Size 14", "Text 'y'", "End", "Size 10", "Text 'z'", "End", "Text 'w'"}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        // An invalid wxColour makes the constructor open no colour entry, so the expected lists
        // begin with the case's own calls.
        wxRTFCallback callback(sink, wxColour());
        c.run(callback);
        EXPECT_EQ(sink.calls, c.expected) << c.name;
    }
}

// The text colour is the bottom entry of the stack and has to outlive a reset, or the rest of a
// document would lose the colour chosen for the page.
TEST(RtfCallback, ResetEndsTheOpenCharacterStylesAndKeepsTheColour)
{
    RecordingSink sink;
    wxRTFCallback callback(sink, wxColour(0x10, 0x20, 0x30));
    // The sink receives alpha, blue, green and red from the high byte down: red 0x10, green 0x20
    // and blue 0x30 with full alpha become 0xFF302010.
    const std::string colour = "Colour " + std::to_string(0xFF302010u);
    EXPECT_EQ(sink.calls, Calls({colour}));
    sink.calls.clear();
    callback.setStyle(0, true);
    callback.setStyle(1, true);
    callback.addText("b");
    callback.resetFormatting();
    // The two character styles end, not the alignment the reset pushes.
    EXPECT_EQ(sink.calls, Calls({"Bold", "Italic", "Text 'b'", "End", "End", "Align 1"}));
    // The count covers character styles. The colour and the alignment are still open at this point
    // and do not add to it.
    EXPECT_EQ(callback.openStyles(), 0);
    sink.calls.clear();
    callback.resetFormatting();
    // The "End" closes the alignment pushed by the first reset. Without it, every reset would
    // leave one more entry on the stack.
    EXPECT_EQ(sink.calls, Calls({"End", "Align 1"}));
    // A new colour replaces the one open; the entries above it stay.
    sink.calls.clear();
    // The colour lies under the alignment, so both are ended, the alignment is pushed again and
    // the new colour goes on top.
    callback.setTextColour(wxColour(1, 2, 3));
    EXPECT_EQ(sink.calls, Calls({"End", "End", "Align 1", "Colour " + std::to_string(0xFF030201u)}));
}

// A document's colour is kept where it reads on the control's background;
// elsewhere, as for the automatic colour, the set-up colour holds.
TEST(RtfCallback, DocumentColoursAreKeptWhereTheyRead)
{
    const wxColour page(0x20, 0x30, 0x4A);
    RecordingSink sink;
    // The third argument is the background that document colours are measured against. The colour
    // entry made by the constructor is cleared below but stays open under everything that follows.
    wxRTFCallback callback(sink, wxColour(0xF0, 0xE0, 0xA0), page);
    sink.calls.clear();
    callback.addText("a");
    // This overload takes red, green and blue from the high byte down, the reverse of what the
    // sink gets: 0xFFA040 is recorded as 0xFF40A0FF.
    callback.setTextColour(0xFFA040);  // orange: 6.9 on the dark page
    callback.addText("b");
    // A refused colour still ends the orange one. "c" therefore falls back to the set-up colour
    // instead of keeping the colour of "b".
    callback.setTextColour(0x0000C0);  // dark blue: 1.3
    callback.addText("c");
    callback.setTextColour(0xFFA040);
    callback.setStyle(0, true);
    callback.addText("d");
    // The orange lies under bold, so both are ended and bold alone is pushed again. "e" stays bold
    // and returns to the set-up colour.
    callback.setTextColour(RichTextCallback::DefaultColour);
    callback.addText("e");
    callback.resetFormatting();
    EXPECT_EQ(sink.calls,
              Calls({"Text 'a'", "Colour " + std::to_string(0xFF40A0FFu), "Text 'b'", "End", "Text 'c'",
                     "Colour " + std::to_string(0xFF40A0FFu), "Bold", "Text 'd'", "End", "End", "Bold", "Text 'e'",
                     "End", "Align 1"}));
    // On white, the dark blue is kept and the orange (2.1) is not.
    RecordingSink white;
    wxRTFCallback plain(white, wxColour(), *wxWHITE);
    plain.setTextColour(0x0000C0);
    // No set-up colour exists here, so refusing the orange only ends the dark blue and the text
    // returns to the control's own colour.
    plain.setTextColour(0xFFA040);
    EXPECT_EQ(white.calls, Calls({"Colour " + std::to_string(0xFFC00000u), "End"}));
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
    // The space after \b only ends the control word, while the one before it is text. That is why
    // the first run is expected as "Café " with its trailing space.
    ASSERT_NE(converter.convert("{\\rtf1 Caf\xC3\xA9 \\b \xE2\x82\xAC\\b0\\par x}", RtfTextConverter::PlainMode, 0),
              nullptr);
    const Calls& calls = sink.calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Text 'Caf\xC3\xA9 '");
    bool euroBold = false;
    // The two calls must be neighbours: the euro sign has to be the first run written after bold
    // begins, and has to arrive as one three-byte text.
    for (size_t i = 1; i < calls.size(); ++i) euroBold |= calls[i - 1] == "Bold" && calls[i] == "Text '\xE2\x82\xAC'";
    EXPECT_TRUE(euroBold);
    // The test never calls finish itself, so an empty pending text shows that the conversion
    // leaves no last run unwritten. writeRtf below relies on this.
    EXPECT_TRUE(callback.pending().empty());
}

// ---- real controls on a display ----

namespace {

// Handles waiting window messages and queued toolkit events without entering a blocking loop. Five
// rounds with a 10 ms pause, at least 50 ms together, give events posted by earlier handlers a
// chance to be handled too.
void letTheLoopRun()
{
    for (int i = 0; i < 5; ++i) {
        wxEventLoop* loop = displaytest::toolkit().loop;
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(10);
    }
}

// Owns the window for one test. Create it after REQUIRE_DISPLAY, since the constructor shows a
// real frame; the panel is the frame's only child and is therefore stretched over its client area.
struct TestFrame {
    TestFrame()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "long texts", wxPoint(20, 20), wxSize(660, 520));
        panel = new wxPanel(frame, wxID_ANY);
        frame->Show();
        letTheLoopRun();
    }
    // Deleting the frame deletes the panel and the controls made on it, so tests do not free their
    // controls, even when an ASSERT leaves the test early.
    ~TestFrame() { delete frame; }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

// The rich text controls and the plain text control of the screenshot share these flags. Read-only
// stops typing by a user but not the writes made by the program.
constexpr long LongTextStyle = wxTE_MULTILINE | wxTE_READONLY | wxBORDER_STATIC | wxVSCROLL;

// The parent owns the returned control. The width of 300 pixels matters: the licence test needs
// its list items to wrap onto a second line.
wxRichTextCtrl* richText(wxWindow* parent, const wxPoint& at)
{
    return new wxRichTextCtrl(parent, wxID_ANY, wxEmptyString, at, wxSize(300, 220), LongTextStyle);
}

// The converter calls the callback, which calls the sink, which writes into the control; all three
// live until convert returns. Its result is not checked here, so a failed conversion shows up as
// wrong text in the caller.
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
    // Parsing is finished before the options are changed below, so it runs with the first set of
    // values. A failed ASSERT leaves only this helper: the calling test goes on with an empty
    // control.
    ASSERT_EQ(document.parse(text).status, 0);
    // The same object now serves the translator, where the fields have other values: list
    // indenting instead of the caller's flags, an indent of 120 instead of 4, and no separator.
    options.flags = WxRichEditTranslator::ListIndent;
    options.indentWidth = 120;
    options.separator = 0;
    WxRichTextSink sink(control);
    WxRichEditTranslator translator(sink, options);
    document.translate(translator);
}

// A position whose style cannot be read counts as not bold, so an EXPECT_FALSE on this result
// alone does not prove that the position exists.
bool boldAt(wxRichTextCtrl* control, long position)
{
    wxRichTextAttr style;
    return control->GetStyle(position, style) && style.GetFontWeight() == wxFONTWEIGHT_BOLD;
}

// Holds raw UTF-8 bytes beside RTF control words. The doubled \par makes an empty paragraph, and
// \li567 is 567 / 1440 inch, which is 1 cm.
const char* const SampleRtf =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\qc \\b Caf\xC3\xA9 \xE2\x82\xAC\\b0\\par\\pard plain "
    "\\i italic\\i0  \\ul underlined\\ulnone\\par\\par\\li567 indented\\par}";

// The nested item is indented by four spaces, the indent width writeMarkdown gives the parser.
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
    // Were "plain" missing, Find would give -1 and the position would be 0, the bold "C", so the
    // check would fail rather than pass by accident.
    EXPECT_FALSE(boldAt(control, text.Find("plain") + 1));
    // The empty paragraph between the two \par words counts as a line; the \par that ends the text
    // adds none.
    EXPECT_EQ(control->GetNumberOfLines(), 4);
}

namespace {

// The styles of the character at a position as letters b, i, u.
std::string stylesAt(wxRichTextCtrl* control, long position)
{
    wxRichTextAttr style;
    // "?" matches no combination of the letters, so an unreadable position fails the comparison
    // instead of passing for unstyled text. Expected strings must list their letters in the order
    // b, i, u.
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
            // Find returns the first occurrence, so a span's text must not appear earlier in the
            // case with other styles. A paragraph end is one character in the value and one
            // position in the control, so the index serves for both.
            const int at = text.Find(piece);
            ASSERT_NE(at, wxNOT_FOUND) << span.text;
            // The length is taken from the wxString, in characters. The UTF-8 byte count would run
            // past the end of a piece with accents.
            for (long i = at; i < long(at + piece.length()); ++i)
                EXPECT_EQ(stylesAt(control, i), span.styles) << span.text << " at " << i;
        }
        // The next case puts its control in the same place, so this one is removed first rather
        // than left to pile up until the frame goes.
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
    // Lines exist only after layout; without this call a paragraph could have none and would be
    // skipped below, or have places from an earlier width.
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
        // Must be an ASSERT: the loop below uses one index for both lists.
        ASSERT_EQ(places.size(), c.alignments.size());
        for (size_t i = 0; i < places.size(); ++i) {
            const ParagraphPlace& place = places[i];
            SCOPED_TRACE(place.text.ToUTF8().data());
            // A paragraph that nothing aligned has the default alignment.
            EXPECT_EQ(place.alignment == wxTEXT_ALIGNMENT_DEFAULT ? left : place.alignment, c.alignments[i]);
            // Where the line is drawn: at the left margin, in the middle,
            // or against the right margin.
            const int spare = area - place.width;
            // "spare" is the free room on both sides together. For an area of 280 and a line of 40
            // it is 240: left must start below 60, centred between 80 and 160, right beyond 180.
            // The bands do not touch, yet leave room for margins.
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

namespace {

// A licence as a word processor writes it (tests/gui/walks/texts/licence.rtf
// shows it in the window).
const char* const LicenceRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Tahoma;}"
    "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fnil\\fcharset2 Wingdings;}}\r\n"
    "{\\colortbl ;\\red192\\green0\\blue0;\\red0\\green0\\blue192;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa120\\qc\\b\\fs28 Licence Agreement\\b0\\fs18\\par\r\n"
    "\\pard\\sa120 Please read. {\\b Bold terms}, {\\i italic notes}, {\\ul underlined words}, "
    "\\cf1 red warnings\\cf0  and \\cf2 blue names\\cf0 .\\par\r\n"
    "{\\fs24 A line at 12 points}\\par\r\n"
    "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li360 The first "
    "item of a list, long enough to wrap onto a second line under its own text.\\par\r\n"
    "\\pard{\\listtext\\pard\\plain\\f2 \\'a7\\tab}\\fi-360\\li720\\fs18 A second-level item that wraps "
    "as well, onto a line of its own.\\par\r\n"
    "\\pard\\sa120\\fs18 The end.\\par\r\n}";

// Returns the first paragraph containing the text, or null. The buffer keeps ownership, so the
// pointer must not be used after the control's content is replaced.
wxRichTextParagraph* paragraphWith(wxRichTextCtrl* control, const wxString& text)
{
    for (wxRichTextObject* child : control->GetBuffer().GetChildren()) {
        wxRichTextParagraph* paragraph = wxDynamicCast(child, wxRichTextParagraph);
        if (paragraph != nullptr && paragraph->GetTextForRange(paragraph->GetRange()).Contains(text)) return paragraph;
    }
    return nullptr;
}

}  // namespace

// Bold, italic and underline, sizes, colours and bullets, and list items
// whose wrapped lines hang under their text, in the control as in a word
// processor.
TEST(RichTextWindow, AnRtfLicenceShowsItsFormatting)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    wxRichTextCtrl* control = richText(f.panel, wxPoint(10, 10));
    writeRtf(control, LicenceRtf, wxColour());
    letTheLoopRun();
    control->LayoutContent();
    const wxString text = control->GetValue();
    // The source marks its items with \'B7 in Symbol and \'a7 in Wingdings. Both must arrive as
    // the same bullet character, U+2022, followed by a tab.
    const wxString bullet = wxString::FromUTF8("\xe2\x80\xa2\t");
    ASSERT_NE(text.Find(bullet + "The first item"), wxNOT_FOUND) << text.ToUTF8().data();
    ASSERT_NE(text.Find(bullet + "A second-level item"), wxNOT_FOUND) << text.ToUTF8().data();
    struct Expected {
        const char* piece;
        const char* styles;
        // RTF counts font sizes in half points: \fs28 is 14, \fs24 is 12 and \fs18 is 9.
        int points;
        wxColour colour;  // invalid: the control's own
    };
    const Expected expected[] = {
        {"Licence Agreement", "b", 14, wxColour()},  {"Please read.", "", 9, wxColour()},
        {"Bold terms", "b", 9, wxColour()},          {"italic notes", "i", 9, wxColour()},
        {"underlined words", "u", 9, wxColour()},    {"red warnings", "", 9, wxColour(0xC0, 0, 0)},
        {"blue names", "", 9, wxColour(0, 0, 0xC0)}, {" and ", "", 9, wxColour()},
        {"A line at 12 points", "", 12, wxColour()}, {"The end.", "", 9, wxColour()},
    };
    const wxColour own = control->GetForegroundColour();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.piece);
        const int at = text.Find(e.piece);
        ASSERT_NE(at, wxNOT_FOUND);
        // Counting bytes with strlen is right only while the pieces are plain ASCII; an accented
        // piece would need the length of a wxString.
        for (long i = at; i < long(at + std::strlen(e.piece)); ++i) {
            EXPECT_EQ(stylesAt(control, i), e.styles) << i;
            wxRichTextAttr style;
            ASSERT_TRUE(control->GetStyle(i, style));
            EXPECT_EQ(style.GetFontSize(), e.points) << i;
            // Text without a colour of its own is drawn in the control's foreground, which is also
            // what text after \cf0 must return to.
            const wxColour drawn = style.HasTextColour() ? style.GetTextColour() : own;
            EXPECT_EQ(drawn, e.colour.IsOk() ? e.colour : own) << i;
        }
    }
    // The items hang: the first line at the item's indent, the others
    // where the text after the bullet's tab begins.
    struct Item {
        const char* piece;
        // In tenths of a millimetre: 360 twips are a quarter inch, 6.35 mm, cut to 63. The first
        // item has \li360 and \fi-360, so it starts at 0; the second has \li720 and \fi-360, so it
        // starts 360 twips in. Both hang by 63.
        int indent, subIndent;
    } items[] = {{"The first item", 0, 63}, {"A second-level item", 63, 63}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.piece);
        wxRichTextParagraph* paragraph = paragraphWith(control, item.piece);
        ASSERT_NE(paragraph, nullptr);
        const wxRichTextAttr& attributes = paragraph->GetAttributes();
        EXPECT_EQ(attributes.GetLeftIndent(), item.indent);
        EXPECT_EQ(attributes.GetLeftSubIndent(), item.subIndent);
        // The second line is read by index below, so an item that did not wrap has to stop the
        // test here.
        ASSERT_GE(paragraph->GetLines().size(), 2u);
        const int first = paragraph->GetLines().front()->GetPosition().x;
        const int second = paragraph->GetLines()[1]->GetPosition().x;
        // A hang of 6.3 mm is about 24 pixels at 96 dpi; the limit of 15 catches a lost indent
        // without depending on the exact resolution.
        EXPECT_GT(second - first, 15);
        // The text after the tab starts where the wrapped lines do: the
        // caret after the tab stands as far from the caret before the mark
        // as the second line from the first.
        wxRect beforeMark, afterTab;
        // A caret index names the character before the caret. Start - 1 is thus the caret before
        // the bullet, and Start + 1, the tab's own index, is the caret after the tab.
        ASSERT_TRUE(control->GetCaretPositionForIndex(paragraph->GetRange().GetStart() - 1, beforeMark));
        ASSERT_TRUE(control->GetCaretPositionForIndex(paragraph->GetRange().GetStart() + 1, afterTab));
        EXPECT_NEAR(afterTab.x - beforeMark.x, second - first, 2) << beforeMark.x << " " << first;
    }
    // The headline is centred.
    wxRichTextParagraph* heading = paragraphWith(control, "Licence Agreement");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->GetAttributes().GetAlignment(), wxTEXT_ALIGNMENT_CENTRE);
}

TEST(RichTextWindow, MarkupBecomesAHeadingParagraphsAndListItems)
{
    REQUIRE_DISPLAY();
    TestFrame f;
    wxRichTextCtrl* control = richText(f.panel, wxPoint(10, 10));
    writeMarkdown(control, SampleMarkdown);
    const wxString text = control->GetValue();
    EXPECT_NE(text.Find("Licence"), wxNOT_FOUND) << text.ToUTF8().data();
    // Finding the sentence without asterisks shows that the emphasis marks became styles instead
    // of staying in the text.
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
    // Calls the handler directly, without a simulated mouse click. In a plain wxHtmlWindow this
    // would load the link's target into the view.
    view->OnLinkClicked(wxHtmlLinkInfo("C:\\windows\\win.ini"));
    letTheLoopRun();
    EXPECT_EQ(view->ToText(), before);
    // A page set from a string has no address, so the opened page stays empty unless the link was
    // followed.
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
    // Refresh only marks the window for repainting and Update paints it at once. The picture is
    // copied from the window, so the controls must have been drawn before the copy.
    f.frame->Refresh();
    f.frame->Update();
    letTheLoopRun();
    const wxSize area = f.panel->GetClientSize();
    wxBitmap shot(area.GetWidth(), area.GetHeight(), 24);
    {
        // The block ends both device contexts before the bitmap is used again: a bitmap still
        // selected into a wxMemoryDC must not be converted or saved.
        wxClientDC source(f.panel);
        wxMemoryDC target(shot);
        target.Blit(0, 0, area.GetWidth(), area.GetHeight(), &source, 0, 0);
    }
    // Creates missing parent folders as well and accepts a folder that exists already. The result
    // is not checked, since a folder that could not be made lets SaveFile fail below.
    wxFileName::Mkdir(wxString::FromUTF8(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_TRUE(shot.ConvertToImage().SaveFile(wxString::FromUTF8(folder) + "\\long_texts.bmp", wxBITMAP_TYPE_BMP));
}
