#include <gtest/gtest.h>

#include <string>

#include "frontend/markup/ListLevelStack.h"
#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/PlainTextTranslator.h"

namespace {

typedef InstallerPlainTextTranslator Plain;

// The console's options: list indentation, wrapping, collected runs.
MarkdownOptions console(int32_t width, uint8_t extra = 0)
{
    MarkdownOptions o;
    o.flags = Plain::ListIndent | Plain::WordWrap | Plain::CollectRuns | extra;
    o.indentChar = ' ';
    o.bulletChar = '-';
    o.indentWidth = 2;
    o.separator = width;
    return o;
}

// The graphical front end's options: list indentation only.
MarkdownOptions gui()
{
    MarkdownOptions o;
    o.flags = Plain::ListIndent;
    o.indentChar = '\t';
    o.bulletChar = '-';
    o.indentWidth = 1;
    o.separator = 0;
    return o;
}

std::string render(const MarkdownOptions& options, const std::string& text)
{
    MarkdownOptions parser;
    parser.flags = MarkdownOptions::CallerFlags;
    MarkdownDocument doc(parser);
    EXPECT_EQ(doc.parse(text.c_str()).status, 0) << text;
    Plain translator(options);
    doc.translate(translator);
    EXPECT_STREQ(translator.getResult().textOrEmpty(), translator.getResultCStr());
    return translator.getResultCStr();
}

std::string numberedItems(int count, const char* last)
{
    std::string text;
    for (int i = 1; i < count; ++i) text += std::to_string(i) + ". a\n";
    return text + std::to_string(count) + ". " + last;
}

struct PlainCase {
    std::string input;
    MarkdownOptions options;
    std::string expected;
};

}  // namespace

TEST(PlainTextTranslator, WritesTheGoldenTable)
{
    const std::string x20(20, 'x');
    const std::string p15(15, 'p');
    std::string lettered;
    std::string letteredOut;
    for (int i = 0; i < 27; ++i) {
        lettered += "a. x\n";
        letteredOut += std::string(1, char('a' + i)) + ". x\n";
    }
    const PlainCase cases[] = {
        // the console example
        {"# Title\nIntro text.\n\n- one\n- two", console(80), "Title\n\n\nIntro text.\n\n- one\n\n- two\n\n"},
        // long words are cut at the line width
        {std::string(45, 'x'), console(20), x20 + "\n" + x20 + "\nxxxxx\n"},
        {"ab " + std::string(25, 'y') + " c", console(20), "ab\n" + std::string(20, 'y') + "\nyyyyy c\n"},
        // justification spreads the slack over the words, not the gaps
        {"aaaa bbbb cccc dddddddd", console(20), "aaaa   bbbb   cccc\ndddddddd\n"},
        {"aaa bbb ccc dddd ee f", console(20), "aaa bbb ccc dddd ee\nf\n"},
        {"a  b   c", console(80), "a  b   c\n"},
        {"aa  bb   cc dd", console(6), "aa bb\ncc dd\n"},
        // a word longer than the room beside the marker stays whole when none reaches the width
        {"- a\n    - bb " + p15 + " cc", console(16), "- a\n  - bb\n    " + p15 + "\n    cc\n\n\n"},
        // the ninth item's wrapped lines are indented by its marker
        {numberedItems(9, "wwww wwww wwww wwww wwww"), console(20),
         [] {
             std::string s;
             for (int i = 1; i < 9; ++i) s += std::to_string(i) + ". a\n\n";
             return s + "9. wwww  wwww  wwww\n   wwww wwww\n\n";
         }()},
        {numberedItems(10, "wwww wwww wwww wwww"), console(20),
         [] {
             std::string s;
             for (int i = 1; i < 10; ++i) s += std::to_string(i) + ". a\n\n";
             return s + "10. wwww  wwww wwww\n    wwww\n\n";
         }()},
        // letters do not wrap after 'z'
        {lettered, gui(), letteredOut},
        // graphical use: no wrapping
        {"A\n\nB", gui(), "A\nB"},
        {"- a\n\n", gui(), "- a\n\n"},
        // a heading after a paragraph or a list stands after a blank line
        {"Intro.\n\n## Terms\n\n- a\n\n## End", gui(), "Intro.\n\nTerms\n\n- a\n\nEnd\n\n"},
        {"# T\n\n## U\n\nx", gui(), "T\n\nU\n\nx"},
        {"- a\n    - b\n- c", gui(), "- a\t- b\n\n- c\n"},
        {"- a\n\n", console(80), "- a\n\n\n"},
        // a further paragraph of an item starts on its own indented line
        {"- a\n\n  second\n\n- b", console(80), "- a\n\n  second\n\n\n- b\n\n\n"},
        // ANSI codes inside a collected run count toward the width
        {"xx **bold** yy zz", console(20, Plain::AnsiStyles), "xx  \033[1mbold\033[0m yy\nzz\n"},
        {"# T", console(80, Plain::AnsiStyles), "\033[1mT\n\033[0m\n\n"},
        {"*i* and **b**", gui(), "i and b"},
        {"> quoted\n\nafter", console(80), "quoted\nafter\n"},
    };
    for (const PlainCase& c : cases) EXPECT_EQ(render(c.options, c.input), c.expected) << c.input;
}

// A prefix as wide as the line leaves one column: words go one to a line
// instead of looping or failing.
TEST(PlainTextTranslator, ALineWidthBelowOneColumnIsOneColumn)
{
    EXPECT_EQ(render(console(3), "- a\n    - b\n        - ab c"), "- a\n  - b\n    - ab\n      c\n\n\n\n");
    EXPECT_EQ(render(console(0), "abc"), "a\nb\nc\n");
    EXPECT_EQ(render(console(-5), "ab c"), "a\nb\nc\n");
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += std::string(size_t(i), '\t') + "- word word\n";
    std::string out = render(console(10), deep);
    EXPECT_NE(out.find("word\n"), std::string::npos);
}

TEST(ListLevelStack, NumbersEachLevelOnItsOwn)
{
    ListLevelStack levels('*');
    StringBuilder b;
    levels.appendMarker(b);  // no list: nothing
    levels.push(BKMTranslator::Numbers);
    levels.appendMarker(b);
    levels.appendMarker(b);
    levels.push(BKMTranslator::Letters);
    levels.appendMarker(b);
    levels.push(BKMTranslator::Bullets);
    levels.appendMarker(b);
    levels.pop();
    levels.appendMarker(b);
    levels.pop();
    levels.appendMarker(b);
    levels.pop();
    levels.pop();  // below depth 0: nothing
    EXPECT_EQ(levels.depth(), 0);
    levels.push(BKMTranslator::Letters);  // a reused level starts again
    levels.appendMarker(b);
    EXPECT_STREQ(b.c_str(), "1. 2. a. * b. 3. a. ");
}
