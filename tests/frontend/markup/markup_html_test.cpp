/*
 * Checks the HTML written for small markup texts, mostly by comparing the whole output. A test
 * fills in the options, builds a translator from them and hands it to render(), which parses the
 * text, walks the tree into the translator and returns a copy of the result. The tests share no
 * state, but a translator can be walked more than once, and its result then has to be that of the
 * last walk alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/markup/HtmlTranslator.h"
#include "frontend/markup/MarkdownDocument.h"

namespace {

MarkdownOptions parserOptions()
{
    MarkdownOptions options;
    options.flags = MarkdownOptions::CallerFlags;
    return options;
}

// The checks here are EXPECT and not ASSERT because a fatal assertion cannot be used in a function
// that returns a value. The returned string is a copy, so a later walk of the translator does not
// change it.
std::string render(BasicHTMLTranslator& translator, const char* text)
{
    MarkdownDocument doc(parserOptions());
    EXPECT_EQ(doc.parse(text).status, 0) << text;
    doc.translate(translator);
    EXPECT_STREQ(translator.getResult().textOrEmpty(), translator.getResultCStr());
    return translator.getResultCStr();
}

// The graphical front end's options: compact, header and footer.
HtmlTranslatorOptions guiOptions()
{
    HtmlTranslatorOptions o;
    o.writeHeader = true;
    o.writeFooter = true;
    o.indentWidth = 1;
    // The depth at which the body's blocks start once indenting is on: in the "titled" case below
    // <h1> follows two tabs, one for <html> and one for <body>. With indenting off it has no
    // effect on the compact output.
    o.baseIndent = 2;
    o.indentChar = '\t';
    o.newlineChar = '\n';
    return o;
}

HtmlTranslatorOptions bodyOnly(bool indented)
{
    HtmlTranslatorOptions o;
    o.indent = indented;
    o.newlines = indented;
    o.indentWidth = 1;
    o.indentChar = '\t';
    return o;
}

// The title is the placeholder that appears when the options name none, as guiOptions() does.
const char CompactHeader[] = "<!DOCTYPE html><html><head><title>[Untitled]</title>"
                             "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"></head><body>";
const char CompactFooter[] = "</body></html>";

struct HtmlCase {
    const char* input;
    HtmlTranslatorOptions options;
    std::string expected;
};

}  // namespace

TEST(HtmlTranslator, WritesTheGoldenTable)
{
    // The input for these options ends in a blank line on purpose: a last block without one is
    // written bare, with no <p> that could carry the alignment.
    HtmlTranslatorOptions aligned = bodyOnly(false);
    aligned.headingAlignment = HtmlTranslatorOptions::AlignLeft;
    aligned.paragraphAlignment = HtmlTranslatorOptions::AlignJustify;
    HtmlTranslatorOptions titled = guiOptions();
    titled.indent = true;
    titled.newlines = true;
    titled.title = "A & B";
    titled.headingAlignment = HtmlTranslatorOptions::AlignCenter;
    // With a header and footer of its own the output holds just these strings around the body, and
    // nothing of the built-in head.
    HtmlTranslatorOptions custom = bodyOnly(false);
    custom.writeHeader = true;
    custom.writeFooter = true;
    custom.header = "<html><body>";
    custom.footer = "</body></html>";

    const HtmlCase cases[] = {
        {"Title line\n\n* one\n* two", guiOptions(),
         std::string(CompactHeader) + "<p>Title line</p><ul><li>one</li><li>two</li></ul>" + CompactFooter},
        {"a < b & \"c\"", bodyOnly(false), "a &lt; b &amp; &quot;c&quot;"},
        {"it's > 'x'", bodyOnly(false), "it's &gt; 'x'"},
        {"### X", bodyOnly(false), "<h3>X</h3>"},
        {"### X\n\nP\n\n", aligned, "<h3 align=\"left\">X</h3><p align=\"justify\">P</p>"},
        {"\n", bodyOnly(false), ""},
        {"- x\n\n", bodyOnly(true), "<ul>\n\t<li>\n\t\t<p>x</p>\n\t</li>\n</ul>\n"},
        {"- x\n- y", bodyOnly(true), "<ul>\n\t<li>x</li>\n\t<li>y</li>\n</ul>\n"},
        {"1. a\n2. b", bodyOnly(false), "<ol><li>a</li><li>b</li></ol>"},
        {"a. x", bodyOnly(false), "<ol type=\"a\"><li>x</li></ol>"},
        {"- a\n    1. b", bodyOnly(true), "<ul>\n\t<li>a\n\t\t<ol>\n\t\t\t<li>b</li>\n\t\t</ol>\n\t</li>\n</ul>\n"},
        {"> q", bodyOnly(false), "<blockquote>q</blockquote>"},
        {"> q\n>", bodyOnly(true), "<blockquote>\n\t<p>q</p>\n</blockquote>\n"},
        {"**b** and *i* <x>", bodyOnly(false), "<strong>b</strong> and <em>i</em> &lt;x&gt;"},
        {"x", custom, "<html><body>x</body></html>"},
        {"# Head\n\nPara *it*\n\n", titled,
         "<!DOCTYPE html>\n<html>\n\t<head>\n\t\t<title>A & B</title>\n"
         "\t\t<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">\n"
         "\t</head>\n\t<body>\n"
         "\t\t<h1 align=\"center\">Head</h1>\n"
         "\t\t<p>Para <em>it</em></p>\n"
         "\t</body>\n</html>\n"},
    };
    for (const HtmlCase& c : cases) {
        BasicHTMLTranslator translator(c.options);
        EXPECT_EQ(render(translator, c.input), c.expected) << c.input;
    }
}

TEST(HtmlTranslator, InstallerTranslatorWrapsTheBodyInTheTextColour)
{
    InstallerHtmlTranslatorOptions options;
    // Assigns the base part only, so the colour fields of the derived options stay apart and are
    // set below.
    static_cast<HtmlTranslatorOptions&>(options) = guiOptions();
    options.useColour = true;
    // The lowest byte is red and the highest one is not written: 0xFF0000FF gives "#ff0000".
    options.colour = 0xFF0000FFu;  // red, opaque
    InstallerHTMLTranslator coloured(options);
    EXPECT_EQ(render(coloured, "x"), std::string(CompactHeader) + "<font color=\"#ff0000\">x</font>" + CompactFooter);

    options.newlines = true;
    InstallerHTMLTranslator withNewlines(options);
    std::string out = render(withNewlines, "x");
    // Newlines are on but indenting is off, so the lines break without tabs. The font element must
    // lie inside the body, hence the search for the tags around it too.
    EXPECT_NE(out.find("<body>\n<font color=\"#ff0000\">\nx\n</font></body>\n"), std::string::npos) << out;

    options.useColour = false;
    options.newlines = false;
    InstallerHTMLTranslator plain(options);
    EXPECT_EQ(render(plain, "x"), std::string(CompactHeader) + "x" + CompactFooter);
}

TEST(HtmlTranslator, FormatsColoursAsRedGreenBlue)
{
    // Read from the low end: 0xAB is red, 0x12 green and the missing third byte 0 blue, which
    // gives "#ab1200".
    EXPECT_STREQ(formatHtmlColour(0x12AB).c_str(), "#ab1200");
    EXPECT_STREQ(formatHtmlColour(0xFF0000FFu).c_str(), "#ff0000");
    EXPECT_STREQ(formatHtmlColour(0x00FEDCBAu).c_str(), "#badcfe");
    EXPECT_STREQ(formatHtmlColour(0).c_str(), "#000000");
}

TEST(HtmlTranslator, ASecondWalkStartsAgain)
{
    BasicHTMLTranslator translator(bodyOnly(false));
    // The result is dropped; text left over from this walk would appear in front of the list
    // below.
    render(translator, "first");
    EXPECT_EQ(render(translator, "- second"), "<ul><li>second</li></ul>");
    BasicHTMLTranslator unused(bodyOnly(false));
    // Before its first walk a translator gives an empty string and not null.
    EXPECT_STREQ(unused.getResultCStr(), "");
}
