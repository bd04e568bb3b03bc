// A short, bounded fuzz pass over the markup parser with each translator and
// over the RTF converter: mutated golden inputs must never crash, hang, leak
// or read past their end (the host build runs this under the sanitizers).
// Deterministic (fixed seed), a few seconds at most.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frontend/markup/HtmlTranslator.h"
#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/PlainTextTranslator.h"
#include "frontend/markup/RichEditTranslator.h"
#include "frontend/markup/RtfTextConverter.h"

namespace {

// The seeds mix well-formed markup with near misses, so that a few edits reach the edges of the
// rules: "1.5 litres" and "-5 degrees" look like list items but are text, and "**Note" has no
// closing marker.
const char* const MarkupSeeds[] = {
    "# Title\nIntro text.\n\n- one\n- two",
    "Say **bold *and italic* text**",
    "- a\n\n- b\n\n- c\n    1. x\n    2. y\n\ta. z",
    "> > quoted\n> more\nlazy\n\n####### deep",
    "\\*not\\* emphasis a_b_c **Note",
    "Intro:\n- a\n- b\n\n2020. was\n1.5 litres\r\n-5 degrees",
    "aaaa bbbb cccc dddddddd aaa bbb ccc dddd ee f xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
};

// The last seed has no "{\rtf1" at its start, so the converter is also given text without the RTF
// signature.
const char* const RtfSeeds[] = {
    "{\\rtf1 Hello\\par World}",
    "{\\rtf1 {\\fonttbl{\\f0 Arial;}}\\b Bold\\b0  text\\'a9\\'e9}",
    "{\\rtf1\\qc\\li720 \\i it\\i0\\ul u\\ulnone\\tab\\ldblquote q\\rdblquote\\pard}",
    "aaa bb cc dddd aa abcdefghijkl bb \\{ \\} \\\\ \\_ \\~",
};

// An array and not a pointer, so that sizeof counts the characters. mutate() takes one off for the
// terminator, and so puts no zero byte into a text that is later read as a C string.
const char Alphabet[] = "*_#>-+.0123456789 \n\r\t\\{}'abcXYZ:;";

// Inserts, deletes, replaces and duplicates pieces, with bytes from the
// markup's own characters and a few high and control bytes.
std::string mutate(const std::string& seed, std::mt19937& rng)
{
    std::string s = seed;
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // The position may be the end itself, where an insertion appends. The cases that erase,
        // overwrite or copy test for it first, since no character stands there.
        size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        // One time in eight this is a byte from 0x80 to 0xFE (0x80 plus 0 to 0x7E), otherwise a
        // character of the alphabet.
        char c = (rng() % 8 == 0) ? char(0x80 + rng() % 0x7F) : Alphabet[rng() % (sizeof Alphabet - 1)];
        switch (rng() % 5) {
        case 0:
            s.insert(at, 1, c);
            break;
        case 1:
            if (at < s.size()) s.erase(at, 1 + rng() % 4);
            break;
        case 2:
            if (at < s.size()) s[at] = c;
            break;
        case 3:
            // substr() copies the piece before the insertion and stops at the end of the text; a
            // length of 0 leaves the text as it was.
            if (at < s.size()) s.insert(at, s.substr(at, rng() % 16));
            break;
        default:
            s.insert(at, std::string(1 + rng() % 40, c));
            break;
        }
    }
    return s;
}

class NullControl : public RichTextTarget {
public:
    void Clear() override {}
    void BeginTextColour(uint32_t) override {}
    void BeginAlignment(int) override {}
    void BeginBold() override {}
    void BeginItalic() override {}
    void BeginLeftIndent(int32_t, int32_t) override {}
    void EndStyle() override {}
    // A fatal assertion leaves only this call, and the walk goes on; the test's loop learns of it
    // through HasFatalFailure().
    void AddParagraph(const char* text) override { ASSERT_NE(text, nullptr); }
    void AppendText(const char* text) override { ASSERT_NE(text, nullptr); }
};

class CountingCallback : public RichTextCallback {
public:
    int64_t calls = 0;
    void addText(const char* text) override
    {
        ASSERT_NE(text, nullptr);
        ++calls;
    }
    void endParagraph() override { ++calls; }
    void setStyle(int32_t, bool) override { ++calls; }
    void setFontSize(int32_t) override { ++calls; }
    void setAlignment(int32_t) override { ++calls; }
    void resetFormatting() override { ++calls; }
    void setLeftIndent(int32_t) override { ++calls; }
    void finish() override { ++calls; }
};

// Parses the text once and walks the same tree with three translators in turn, so each walk must
// leave the tree fit for the next.
void translateEverywhere(const std::string& text, uint8_t parserFlags, int32_t width)
{
    MarkdownOptions parser;
    parser.flags = parserFlags;
    MarkdownDocument doc(parser);
    std::vector<char> exact(text.begin(), text.end());  // a read past the end is caught
    exact.push_back('\0');
    doc.parse(exact.data());

    HtmlTranslatorOptions html;
    html.writeHeader = true;
    html.writeFooter = true;
    html.indent = true;
    html.newlines = true;
    BasicHTMLTranslator htmlTranslator(html);
    doc.translate(htmlTranslator);
    ASSERT_NE(htmlTranslator.getResultCStr(), nullptr);

    MarkdownOptions console;
    console.flags = 0x0F;
    console.indentWidth = 2;
    // The width travels in the separator field; the test passes -2 to 27, so zero and negative
    // values are tried too.
    console.separator = width;
    InstallerPlainTextTranslator plain(console);
    doc.translate(plain);
    ASSERT_NE(plain.getResultCStr(), nullptr);

    MarkdownOptions rich;
    rich.flags = 0x03;
    rich.indentWidth = 120;
    NullControl control;
    WxRichEditTranslator richTranslator(control, rich);
    doc.translate(richTranslator);
}

}  // namespace

TEST(MarkupFuzz, ParserAndTranslatorsSurviveMutatedText)
{
    std::mt19937 rng(20240517u);
    // The round number picks the flags, so each of the four sets gets 375 of the 1500 rounds.
    const uint8_t flagSets[] = {MarkdownOptions::CallerFlags, 0x0F, 0x00, 0x04};
    for (int round = 0; round < 1500; ++round) {
        std::string text = mutate(MarkupSeeds[rng() % (sizeof MarkupSeeds / sizeof MarkupSeeds[0])], rng);
        translateEverywhere(text, flagSets[round % 4], int32_t(rng() % 30) - 2);
        if (HasFatalFailure()) FAIL() << "input: " << text;
    }
}

TEST(MarkupFuzz, RtfConverterSurvivesMutatedText)
{
    // The draws are cut down with % and not with the standard distributions, whose results differ
    // between libraries, so a failing round comes back the same everywhere.
    std::mt19937 rng(77u);
    for (int round = 0; round < 3000; ++round) {
        std::string text = mutate(RtfSeeds[rng() % (sizeof RtfSeeds / sizeof RtfSeeds[0])], rng);
        // The input is copied into a block of its exact size, so that a read
        // past the terminator is caught by the sanitizer.
        std::vector<char> exact(text.begin(), text.end());
        exact.push_back('\0');
        CountingCallback callback;
        RtfTextConverter converter;
        // Odd rounds run with a callback and even ones without; with the three values of round % 3
        // the combinations repeat every six rounds.
        if (round % 2) converter.setCallback(&callback);
        const char* out = converter.convert(exact.data(), int(round % 3), int(rng() % 14) - 1);
        if (out) {
            // The size counts up to the first zero byte, so a zero byte inside the output would
            // also make the two lengths differ.
            ASSERT_EQ(int32_t(std::string(out).size()), converter.outputLength()) << text;
        }
    }
}
