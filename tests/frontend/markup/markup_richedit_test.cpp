/*
 * Checks the rich edit translation of Markdown by comparing the exact sequence of calls made on
 * the control. Each input is parsed into a document, which is then translated onto a recording
 * control that turns every call into a line of one string. The table test compares that whole
 * string, so an extra, missing or reordered call fails it. The colour test only searches the
 * string for colour lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/RichEditTranslator.h"

namespace {

// Records every call as one line.
class RecordingControl : public RichTextTarget {
public:
    std::string calls;

    void Clear() override { calls += "Clear\n"; }
    void BeginTextColour(uint32_t colour) override
    {
        // The text is at most 16 characters and the terminating zero, so the buffer suffices. Zero
        // padding keeps eight digits, which shows the top byte even when it is 0.
        char text[32];
        std::snprintf(text, sizeof text, "Colour %08x\n", unsigned(colour));
        calls += text;
    }
    void BeginAlignment(int alignment) override { calls += "Align " + std::to_string(alignment) + "\n"; }
    void BeginBold() override { calls += "Bold\n"; }
    void BeginItalic() override { calls += "Italic\n"; }
    void BeginLeftIndent(int32_t indent, int32_t subIndent) override
    {
        calls += "Indent " + std::to_string(indent) + " " + std::to_string(subIndent) + "\n";
    }
    // One call ends any kind of style, so the log cannot say which one was closed. That has to be
    // read from the order, as with the two Ends after 'Title' that follow Align 2 and Bold.
    void EndStyle() override { calls += "End\n"; }
    // The quotes make an empty paragraph visible as '' and keep trailing spaces, as in 'Some '.
    // The text must not be null.
    void AddParagraph(const char* text) override { calls += "Para '" + std::string(text) + "'\n"; }
    void AppendText(const char* text) override { calls += "Text '" + std::string(text) + "'\n"; }
};

MarkdownOptions richOptions(uint8_t flags, uint32_t colour = 0)
{
    MarkdownOptions o;
    o.flags = WxRichEditTranslator::ListIndent | flags;
    // The nested list row expects this number as "Indent 120 0", so the two must change together.
    o.indentWidth = 120;
    // The colour travels in the separator field and has an effect only when flags holds
    // TextColour.
    o.separator = int32_t(colour);
    return o;
}

std::string render(const MarkdownOptions& options, const char* text)
{
    MarkdownOptions parser;
    parser.flags = MarkdownOptions::CallerFlags;
    MarkdownDocument doc(parser);
    EXPECT_EQ(doc.parse(text).status, 0) << text;
    // Declared before the translator, which takes it by reference, so it is destroyed after it.
    RecordingControl control;
    WxRichEditTranslator translator(control, options);
    doc.translate(translator);
    return control.calls;
}

struct RichCase {
    const char* input;
    MarkdownOptions options;
    const char* calls;
};

}  // namespace

TEST(RichEditTranslator, MakesTheCallsOfTheGoldenTable)
{
    const uint8_t NoColour = 0;
    const RichCase cases[] = {
        {"# Title\n\nSome *text*.", richOptions(NoColour),
         "Clear\nAlign 1\n"
         "End\nAlign 2\nBold\nPara 'Title'\nEnd\nEnd\nPara ''\nAlign 1\n"
         "Text 'Some '\nItalic\nText 'text'\nEnd\n"
         "Text '.'\nEnd\n"},
        {"A\n\nB", richOptions(NoColour), "Clear\nAlign 1\nPara ''\nText 'A'\nPara ''\nText 'B'\nEnd\n"},
        // depth 2 is indented by one width, depth 1 not; the first list pops the left alignment
        {"- a\n    - b", richOptions(NoColour),
         "Clear\nAlign 1\n"
         "End\nIndent 0 0\nPara ''\n"
         "End\nText '- a'\nIndent 120 0\nPara ''\n"
         "Text '- b'\nEnd\n"
         "End\n"},
        // with the colour bit: at the start and at every item, opaque
        {"1. x\n2. y", richOptions(WxRichEditTranslator::TextColour, 0x00336699),
         "Clear\nColour ff336699\nAlign 1\n"
         "End\nColour ff336699\nIndent 0 0\nPara ''\n"
         "Text '1. x'\nColour ff336699\nIndent 0 0\nPara ''\n"
         "Text '2. y'\nEnd\n"},
        // without list indentation the marker waits in the pending text
        {"- **b** c", MarkdownOptions(),
         "Clear\nAlign 1\n"
         "Text '- '\nBold\nPara ''\nText 'b'\nEnd\nText ' c'\nEnd\n"},
        // quotes are ordinary paragraphs
        {"> q", richOptions(NoColour), "Clear\nAlign 1\nText 'q'\nEnd\n"},
        {"a. one", MarkdownOptions(), "Clear\nAlign 1\nPara ''\nText 'a. one'\nEnd\n"},
    };
    for (const RichCase& c : cases) EXPECT_EQ(render(c.options, c.input), c.calls) << c.input;
}

TEST(RichEditTranslator, PushesNoColourWithoutTheColourBit)
{
    const char* texts[] = {"# H\n\n- a\n- b\n\n1. x", "> q\n\n*i* **b**"};
    for (const char* text : texts) {
        MarkdownOptions options = richOptions(0, 0x00FFFFFF);
        EXPECT_EQ(render(options, text).find("Colour"), std::string::npos) << text;
        // Only this bit differs between the two renderings. The colour is set in both, so the
        // first shows that a colour alone pushes nothing.
        options.flags |= WxRichEditTranslator::TextColour;
        // 0x00FFFFFF comes out as ffffffff because the top byte is made opaque.
        EXPECT_NE(render(options, text).find("Colour ffffffff"), std::string::npos) << text;
    }
}
