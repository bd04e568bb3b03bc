#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/markup/RtfTextConverter.h"
#include "tests/frontend/markup/RtfCases.h"

namespace {

// Records every call; texts as t(...).
class RecordingCallback : public RichTextCallback {
public:
    std::string calls;

    void addText(const char* text) override { calls += "t(" + std::string(text) + ")"; }
    void endParagraph() override { calls += "par "; }
    void setStyle(int32_t kind, bool on) override
    {
        calls += "style(" + std::to_string(kind) + (on ? ",on) " : ",off) ");
    }
    void setFontSize(int32_t points) override { calls += "size(" + std::to_string(points) + ") "; }
    void setAlignment(int32_t code) override { calls += "align(" + std::to_string(code) + ") "; }
    void resetFormatting() override { calls += "reset "; }
    void setLeftIndent(int32_t amount) override { calls += "indent(" + std::to_string(amount) + ") "; }
    void finish() override { calls += "finish"; }
    void setTextColour(int32_t colour) override
    {
        char text[32];
        std::snprintf(text, sizeof text, colour < 0 ? "colour(auto) " : "colour(%06X) ", unsigned(colour));
        calls += text;
    }
    void setFirstLineIndent(int32_t amount) override { calls += "first(" + std::to_string(amount) + ") "; }
};

const char* const Null = nullptr;

struct RtfCase {
    const char* rtf;
    int mode;
    int width;
    const char* text;  // null: the conversion fails
};

std::string shown(const char* text)
{
    return text ? std::string(text) : std::string("<null>");
}

std::string convertText(const char* rtf, int mode, int width)
{
    RtfTextConverter converter;
    return shown(converter.convert(rtf, mode, width));
}

std::string callbackCalls(const char* rtf, int mode)
{
    RecordingCallback callback;
    RtfTextConverter converter;
    converter.setCallback(&callback);
    converter.convert(rtf, mode, 0);
    return callback.calls;
}

const int Ansi = RtfTextConverter::AnsiMode;
const int Plain = RtfTextConverter::PlainMode;

}  // namespace

TEST(RtfTextConverter, ConvertsTheGoldenTable)
{
    const RtfCase cases[] = {
        {"{\\rtf1 Hello\\par World}", Plain, 0, "Hello\nWorld"},
        {"{\\rtf1 {\\b Bold} text}", Plain, 0, "Bold text"},
        {"{\\rtf1 \\b Bold\\b0  text}", Plain, 0, "Bold text"},
        {"{\\rtf1 a}}", Plain, 0, Null},
        {"{\\rtf1 a", Plain, 0, Null},
        {"}", Plain, 0, Null},
        {Null, Plain, 0, Null},
        {"\\'a9 \\'AE \\'e9.", Plain, 0, "\xc2\xa9 \xc2\xae \xc3\xa9."},
        {"\\'81\\'00x", Plain, 0, "?x"},  // a byte the code page leaves undefined; no NUL
        {"\\b x\\b0", Ansi, 0, "\033[1mx\033[0m\033[0m"},
        {"\\i y\\i0 \\ul z\\ulnone", Ansi, 0, "\033[1my\033[0m\033[4mz\033[0m\033[0m"},
        {"\\b x\\b0", Plain, 0, "x"},
        {"a\tb\nc\rd", Plain, 0, "abcd"},
        {"\\{\\}\\\\ \\_\\~\\%", Plain, 0, "{}\\ - "},
        {"a\\tab b\\endash c\\rquote d\\ldblquote e\\rdblquote", Plain, 0, "a\tb-c'd\"e\""},
        {"{\\fonttbl{\\f0 Arial;}}x", Plain, 0, "x"},
        // UTF-8 stays; a byte that is no UTF-8 is read in the code page
        {"\xc3\xa9\xff", Plain, 0, "\xc3\xa9\xc3\xbf"},
        // control words are matched whole: no bold in a colour table entry
        {"\\blue0 \\bin0 \\bullet x", Ansi, 0, "\xe2\x80\xa2x\033[0m"},
        // re-flow at width 10
        {"aaa bb cc dddd", Plain, 10, "aaa bb  cc\ndddd\n"},
        {"aaaa bbbbbbbb", Plain, 10, "aaaa\nbbbbbbbb\n"},
        {"aa abcdefghijkl bb", Plain, 10, "aa\n\nabcdefghijkl\nbb\n"},
        {"a b c d e f g", Plain, 10, "a b c d  e\nf g\n"},
        {"ab\\tab cd ef gh", Plain, 10, "ab\t\ncd ef gh\n"},
        {"Hello\\par World\\par ", Plain, 20, "Hello\nWorld\n\n"},
        {"", Plain, 5, "\n"},
        {"{a}", Plain, 1, "a\n"},
        {"abc", Plain, 1, "abc\n"},
    };
    for (const RtfCase& c : cases)
        EXPECT_EQ(convertText(c.rtf, c.mode, c.width), shown(c.text)) << shown(c.rtf) << " w" << c.width;
}

TEST(RtfTextConverter, ReportsToTheCallback)
{
    struct CallCase {
        const char* rtf;
        int mode;
        const char* calls;
    };
    const CallCase cases[] = {
        {"{\\rtf1 Hello\\par World}", Plain, "t(H)t(e)t(l)t(l)t(o)par t(W)t(o)t(r)t(l)t(d)reset finish"},
        {"{\\rtf1 {\\b Bold} x}", Plain, "style(0,on) t(B)t(o)t(l)t(d)style(0,off) t( )t(x)reset finish"},
        {"\\blue0 x", Plain, "t(x)reset finish"},
        {"\\b\\b1 x\\b0\\b0", Plain, "style(0,on) t(x)style(0,off) reset finish"},
        {"\\b x\\pard y", Plain, "style(0,on) t(x)reset style(0,on) t(y)reset finish"},
        {"{\\*\\x \\par\\b\\qc z}", Plain, "reset finish"},
        {"\\li720\\li-720\\li", Plain, "indent(126) indent(-126) indent(0) reset finish"},
        {"\\qc\\ql\\qr\\qj\\pard", Plain, "align(1) align(0) align(2) align(3) reset reset finish"},
        {"\\i\\i0\\ul\\ulnone", Plain, "style(1,on) style(1,off) style(2,on) style(2,off) reset finish"},
        {"\\'a9", Plain, "t(\xc2\xa9)reset finish"},
        {"\\b x", Ansi, "t(\033[1m)t(x)t(\033[0m)finish"},
        {"{{\\par}}", Plain, "par reset finish"},
        // a whole UTF-8 sequence reaches the callback in one piece, a stray byte alone
        {"\xc3\xa9\xe2\x82\xac\xff", Plain, "t(\xc3\xa9)t(\xe2\x82\xac)t(\xc3\xbf)reset finish"},
        // a failed conversion keeps what was reported, and does not finish
        {"a}", Plain, "t(a)"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(callbackCalls(c.rtf, c.mode), c.calls) << c.rtf;
}

// Font sizes and colours reach the callback as they change, scoped by groups
// like the character styles; a paragraph reset gives them again, \plain
// ends them. The console's text is the same without them.
TEST(RtfTextConverter, ReportsSizesColoursAndIndents)
{
    const char* const table = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue160;;}";
    struct CallCase {
        std::string rtf;
        const char* calls;
    };
    const CallCase cases[] = {
        {"{\\rtf1 a{\\fs32 B}c\\fs21 d}", "t(a)size(16) t(B)size(0) t(c)size(11) t(d)size(0) reset finish"},
        {std::string("{\\rtf1") + table + "\\cf1 r{\\cf2 b}\\cf3 n\\cf9 x\\cf0 y}",
         "colour(FF0000) t(r)colour(0000A0) t(b)colour(FF0000) colour(auto) t(n)t(x)t(y)reset finish"},
        // the table's text is no text of the document
        {std::string("{\\rtf1") + table + "x}", "t(x)reset finish"},
        {std::string("{\\rtf1") + table + "\\cf1\\fs28\\b a\\pard b\\plain c}",
         "colour(FF0000) size(14) style(0,on) t(a)reset size(14) colour(FF0000) style(0,on) t(b)size(0) colour(auto) "
         "style(0,off) t(c)reset finish"},
        // a hanging indent: the first line 360 twips left of the others
        {"{\\rtf1\\fi-360\\li720 item}", "first(-63) indent(126) t(i)t(t)t(e)t(m)reset finish"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(callbackCalls(c.rtf.c_str(), Plain), c.calls) << c.rtf;
    EXPECT_EQ(convertText((std::string("{\\rtf1") + table + "\\cf1\\fs40 Big {\\cf2 blue}}").c_str(), 2, 0),
              "Big blue");
    EXPECT_EQ(callbackCalls("{\\rtf1\\fs40\\cf1 x}", Ansi), "t(x)t(\033[0m)finish");
}

// The bullets of list marks as word processors write them: the Symbol
// font's, any glyph of a dingbat font, \bullet and \uN in the symbol
// fonts' private range. The Symbol font's other characters and the text
// fonts' are left as they are.
TEST(RtfTextConverter, ListMarksBecomeBullets)
{
    const char* const fonts = "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}"
                              "{\\f2\\fnil\\fcharset2 Wingdings;}{\\f3\\fmodern\\fcharset0 Courier New;}"
                              "{\\f4\\fcharset2{\\*\\panose 05000000000000000000}Marlett;}}";
    const RtfCase cases[] = {
        {"{\\pntext\\f1\\'B7\\tab}one", Plain, 0, "\xe2\x80\xa2\tone"},
        {"{\\listtext\\pard\\plain\\f2 \\'a7\\tab}two", Plain, 0, "\xe2\x80\xa2\ttwo"},
        {"{\\listtext\\f2 l\\tab}three", Plain, 0, "\xe2\x80\xa2\tthree"},
        {"{\\listtext\\f3 o\\tab}four", Plain, 0, "o\tfour"},
        {"{\\listtext\\f4 a\\tab}five", Plain, 0, "\xe2\x80\xa2\tfive"},
        {"\\u-3913 ?six \\bullet  seven", Plain, 0, "\xe2\x80\xa2six \xe2\x80\xa2 seven"},
        {"\\f1 a\\'b7\\f0 b\\'b7", Plain, 0,
         "a\xe2\x80\xa2"
         "b\xc2\xb7"},
    };
    for (const RtfCase& c : cases) {
        const std::string rtf = std::string("{\\rtf1\\ansi") + fonts + c.rtf + "}";
        EXPECT_EQ(convertText(rtf.c_str(), c.mode, c.width), shown(c.text)) << c.rtf;
    }
}

// Input that ends inside an escape or a control word never makes the reader
// step past the end; an overlong control word is consumed whole.
TEST(RtfTextConverter, StopsAtTheEndOfCutEscapes)
{
    const RtfCase cases[] = {
        {"ab\\", Plain, 0, "ab"},      {"ab\\'", Plain, 0, "ab"}, {"ab\\'a", Plain, 0, "ab"},
        {"ab\\'zz!", Plain, 0, "ab!"}, {"{\\b", Ansi, 0, Null},   {"\\par", Plain, 0, "\n"},
    };
    for (const RtfCase& c : cases) EXPECT_EQ(convertText(c.rtf, c.mode, c.width), shown(c.text)) << c.rtf;

    std::string word = "\\b" + std::string(500, '7') + " y";
    EXPECT_EQ(convertText(word.c_str(), Ansi, 0), "\033[1my\033[0m");
    std::string tail = "\\" + std::string(300, 'q') + "1 z";
    EXPECT_EQ(convertText(tail.c_str(), Plain, 0), "z");

    std::string huge = "\\li" + std::string(100, '9');
    std::string expected =
        "indent(" + std::to_string(int32_t(double(INT32_MAX) * RtfTextConverter::TwipsToTenthMm)) + ") reset finish";
    EXPECT_EQ(callbackCalls(huge.c_str(), Plain), expected);
}

TEST(RtfTextConverter, ASecondConvertReplacesTheFirstResult)
{
    RtfTextConverter converter;
    std::string big(5000, 'x');
    ASSERT_NE(converter.convert(big.c_str(), Plain, 0), nullptr);
    const char* second = converter.convert("{\\rtf1 y}", Plain, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "y");
    EXPECT_EQ(converter.outputLength(), 1);
    EXPECT_EQ(converter.convert("}", Plain, 0), nullptr);
    EXPECT_EQ(converter.outputLength(), 0);
    converter.release();
    converter.release();
    // Output longer than its source grows the buffer past its first size.
    std::string styles;
    for (int i = 0; i < 5000; ++i) styles += "\\b\\b0";
    const char* out = converter.convert(styles.c_str(), Ansi, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out).size(), 10001u * 4);
}

namespace {

// The text the callback is given, each byte with the styles on while it
// came (letters b, i, u); a paragraph end as a line feed.
class StyleRecorder : public RichTextCallback {
public:
    std::string text;
    std::vector<std::string> styles;  // one for each byte of text

    void addText(const char* t) override
    {
        for (; *t != 0; ++t) add(*t);
    }
    void endParagraph() override { add('\n'); }
    void setStyle(int32_t kind, bool on) override { open[kind] = on; }
    void setFontSize(int32_t) override {}
    void setAlignment(int32_t) override {}
    void resetFormatting() override { open[0] = open[1] = open[2] = false; }
    void setLeftIndent(int32_t) override {}
    void finish() override {}

private:
    bool open[3] = {false, false, false};
    void add(char c)
    {
        text += c;
        styles.push_back(std::string(open[0] ? "b" : "") + (open[1] ? "i" : "") + (open[2] ? "u" : ""));
    }
};

}  // namespace

TEST(RtfTextConverter, KeepsEveryWordAccentAndStyleOfTheCases)
{
    for (const rtfcases::Case& c : rtfcases::cases()) {
        SCOPED_TRACE(c.name);
        // The console's conversion: no callback, re-flowed to its width.
        const std::string text = rtfcases::expectedText(c);
        EXPECT_EQ(convertText(c.rtf, 2, 0), text);
        EXPECT_EQ(convertText(c.rtf, 2, 78), text + "\n");
        StyleRecorder recorder;
        RtfTextConverter converter;
        converter.setCallback(&recorder);
        ASSERT_NE(converter.convert(c.rtf, Plain, 0), nullptr);
        ASSERT_EQ(recorder.text, text);
        for (const rtfcases::Span& span : c.spans) {
            const size_t at = recorder.text.find(span.text);
            ASSERT_NE(at, std::string::npos) << span.text;
            for (size_t i = at; i < at + std::strlen(span.text); ++i) {
                if (recorder.text[i] != '\n') {
                    EXPECT_EQ(recorder.styles[i], span.styles) << span.text << " at " << i;
                }
            }
        }
    }
}

// A text wider than the console in a language of accents is cut by its
// characters, not by its bytes.
TEST(RtfTextConverter, ReflowCountsCharactersNotBytes)
{
    EXPECT_EQ(convertText("\\'e9\\'e9\\'e9 \\'fc\\'fc", 2, 6), "\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xbc\xc3\xbc\n");
    EXPECT_EQ(convertText("\\'e9\\'e9\\'e9 \\'fc\\'fc", 2, 5), "\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xbc\xc3\xbc\n");
}
