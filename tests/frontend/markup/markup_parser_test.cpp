/*
 * Checks the markup parser through the trees it builds, the status it reports, the calls a walk
 * makes and the time it takes. The tests parse a text into a MarkdownDocument and turn the outcome
 * into a string: shape() writes a tree on one line, and CallLog writes down the calls of
 * translate(). A document keeps its tree between parses, so the order of parse() calls on one
 * document matters, while the tests share nothing with each other. The last tests feed very deep
 * and very long texts, to hold the parser to its nesting limit and to linear time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "frontend/markup/BKMTranslator.h"
#include "frontend/markup/MarkdownDocument.h"

namespace {

MarkdownOptions callerOptions(uint8_t flags = MarkdownOptions::CallerFlags)
{
    MarkdownOptions options;
    options.flags = flags;
    options.indentWidth = 4;
    options.separator = ' ';
    return options;
}

// The type names are padded to four columns for the dumps (" LI ", "DOC "), so the blanks on both
// sides go before a name is used in a picture.
std::string trimmedName(int32_t type)
{
    std::string name = nodeTypeName(type);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// A compact picture of a tree: TYPE, 'text' when it has one, [children].
std::string shape(const MarkdownNode* node)
{
    // The root is null until a document has parsed a text.
    if (!node) return "<null>";
    std::string s = trimmedName(node->type);
    // The text is written as it is, without escaping, so a quote mark in an input would make the
    // picture ambiguous.
    if (!node->text.isEmpty()) s += "'" + std::string(node->text.c_str()) + "'";
    if (node->childCount() > 0) {
        s += "[";
        for (int32_t i = 0; i < node->childCount(); ++i) s += (i ? " " : "") + shape(node->child(i));
        s += "]";
    }
    return s;
}

// Counts nodes, not edges: a lone node has depth 1, and DOC[PLN] has 2. The node must not be null.
int32_t treeDepth(const MarkdownNode* node)
{
    int32_t deepest = 0;
    for (int32_t i = 0; i < node->childCount(); ++i) {
        int32_t d = treeDepth(node->child(i));
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

// Follows the last child at each level, which is the deepest path only in trees that grow at their
// end, as those of the nesting test do.
const MarkdownNode* deepestNode(const MarkdownNode* node)
{
    while (node->childCount() > 0) node = node->child(node->childCount() - 1);
    return node;
}

// The flags belong to the row because the same text can give different trees: "Intro:\n- a\n- b"
// is one paragraph with the callers' flags and a paragraph with a list under LetteredLists alone.
struct TreeCase {
    const char* input;
    uint8_t flags;
    const char* tree;
};

// A compile-time constant, since "Callers | CheckUtf8" is an int, and in a braced row it may
// become a uint8_t only as a constant that fits.
constexpr uint8_t Callers = MarkdownOptions::CallerFlags;

// Records the walk's calls, one word each.
class CallLog : public BKMTranslator {
public:
    std::string log;
    // Stays -1 when a walk never calls reserve(). The value is kept out of the log, so the order
    // of the other calls can be compared by itself.
    int64_t reserved = -1;

    void beginDocument() override { log += "doc("; }
    void endDocument() override { log += ")doc"; }
    void beginHeading(int level) override { log += "h" + std::to_string(level) + "("; }
    void endHeading(int level) override { log += ")h" + std::to_string(level); }
    void beginList(int kind) override { log += "list" + std::to_string(kind) + "("; }
    void endList(int kind) override { log += ")list" + std::to_string(kind); }
    void beginListItem() override { log += "li("; }
    void endListItem() override { log += ")li"; }
    void beginBold() override { log += "b("; }
    void endBold() override { log += ")b"; }
    void beginItalic() override { log += "i("; }
    void endItalic() override { log += ")i"; }
    void beginQuote() override { log += "q("; }
    void endQuote() override { log += ")q"; }
    void beginParagraph() override { log += "p("; }
    void endParagraph() override { log += ")p"; }
    void beginComposite() override { log += "c("; }
    void endComposite() override { log += ")c"; }
    void addText(const char* text) override { log += "'" + std::string(text) + "'"; }
    void reserve(int64_t n) override { reserved = n; }
};

}  // namespace

TEST(MarkdownParser, BuildsTheTreesOfTheGoldenTable)
{
    // Some rows are best read in pairs. "- a\n1. b" stays one list, while a blank line between the
    // two starts a list of the new kind. A blank line inside a list makes its items' texts PAR,
    // even that of the last item, as in "- a\n\n  more\n- b". Seven '#' make a quote and what
    // follows is read again inside it, so eight give a quote with a level 1 heading.
    const TreeCase cases[] = {
        // paragraphs: the last block of a text is PLN unless blank lines follow
        {"A\nB", Callers, "DOC[PLN'A B']"},
        {"A\n\nB", Callers, "DOC[PAR'A' PLN'B']"},
        {"A\n\nB\n\n\n", Callers, "DOC[PAR'A' PAR'B']"},
        {"text\r\nmore", Callers, "DOC[PLN'text more']"},
        {"  indented\n\tline", Callers, "DOC[PLN'indented line']"},
        // lists do not interrupt a paragraph with bit 0, they do without it
        {"Intro:\n- a\n- b", Callers, "DOC[PLN'Intro: - a - b']"},
        {"Intro:\n- a\n- b", MarkdownOptions::LetteredLists, "DOC[PLN'Intro:' UNLI[LI[PLN'a'] LI[PLN'b']]]"},
        {"Intro:\n\n- a\n- b", Callers, "DOC[PAR'Intro:' UNLI[LI[PLN'a'] LI[PLN'b']]]"},
        {"- a\n\n- b\n\n- c", Callers, "DOC[UNLI[LI[PAR'a'] LI[PAR'b'] LI[PAR'c']]]"},
        {"- a\n1. b", Callers, "DOC[UNLI[LI[PLN'a'] LI[PLN'b']]]"},
        {"- a\n\n1. b", Callers, "DOC[UNLI[LI[PAR'a']] OLNU[LI[PLN'b']]]"},
        {"* x\n+ y", Callers, "DOC[UNLI[LI[PLN'x'] LI[PLN'y']]]"},
        {"- item\n    - nested", Callers, "DOC[UNLI[LI[PLN'item' UNLI[LI[PLN'nested']]]]]"},
        {"- item\n  continued", Callers, "DOC[UNLI[LI[PLN'item continued']]]"},
        {"- a\n\n  more\n- b", Callers, "DOC[UNLI[LI[PAR'a' PLN'more'] LI[PAR'b']]]"},
        {"- ", Callers, "DOC[UNLI[LI[PLN]]]"},
        // a block inside an item ends with the item: 'b' is not repeated
        {"- a\n# H\nfoo\n- b", Callers, "DOC[UNLI[LI[PLN'a' H1'H' PLN'foo'] LI[PLN'b']]]"},
        // headings
        {"#Title", Callers, "DOC[H1'Title']"},
        {"###### T", Callers, "DOC[H6'T']"},
        {"####### T", Callers, "DOC[BLKQ[PLN'T']]"},
        {"######## T", Callers, "DOC[BLKQ[H1'T']]"},
        {"## ", Callers, "DOC[H2]"},
        {"# A\ntext", Callers, "DOC[H1'A' PLN'text']"},
        // numbers and letters
        {"1.5 litres", Callers, "DOC[PLN'1.5 litres']"},
        {"-5 degrees", Callers, "DOC[PLN'-5 degrees']"},
        {"2020. was", Callers, "DOC[OLNU[LI[PLN'was']]]"},
        {"a. item", Callers, "DOC[OLAL[LI[PLN'item']]]"},
        {"a. item", MarkdownOptions::ListsKeepParagraph, "DOC[PLN'a. item']"},
        {"a.", Callers, "DOC[OLAL[LI[PLN]]]"},
        // quotes
        {"intro\n\n> quoted", Callers, "DOC[PAR'intro' BLKQ[PLN'quoted']]"},
        {"> quoted", Callers, "DOC[BLKQ[PLN'quoted']]"},
        {"> > text", Callers, "DOC[BLKQ[BLKQ[PLN'text']]]"},
        {"> a\n>\n> b", Callers, "DOC[BLKQ[PAR'a' PLN'b']]"},
        {"> a\nlazy", Callers, "DOC[BLKQ[PLN'a lazy']]"},
        {"text\n> q", Callers, "DOC[PLN'text' BLKQ[PLN'q']]"},
        // emphasis and escapes
        {"Some **bold** and *italic* text.", Callers,
         "DOC[CMPS[PLN'Some ' BOLD'bold' PLN' and ' ITAL'italic' PLN' text.']]"},
        {"Say **bold *and italic* text**", Callers,
         "DOC[CMPS[PLN'Say ' BOLD[PLN'bold ' ITAL'and italic' PLN' text']]]"},
        {"**Note**", Callers, "DOC[BOLD'Note']"},
        {"a_b_c", Callers, "DOC[CMPS[PLN'a' ITAL'b' PLN'c']]"},
        {"__x__ y", Callers, "DOC[CMPS[BOLD'x' PLN' y']]"},
        {"\\*not\\* emphasis", Callers, "DOC[PLN'*not* emphasis']"},
        {"a\\\\b \\q \\#1", Callers, "DOC[PLN'a\\b \\q #1']"},
        {"# **Title**", Callers, "DOC[H1[BOLD'Title']]"},
        {"# *a \\* b*", Callers, "DOC[H1[ITAL'a * b']]"},
        // a line that is one emphasis takes it over as cut, escapes included
        {"*a \\* b*", Callers, "DOC[ITAL'a \\* b']"},
        {"- *one* two", Callers, "DOC[UNLI[LI[CMPS[ITAL'one' PLN' two']]]]"},
        {"2 * 3 * 4", Callers, "DOC[CMPS[PLN'2 ' ITAL' 3 ' PLN' 4']]"},
    };
    // Each row gets a document of its own, so no tree or status carries over from the row before.
    for (const TreeCase& c : cases) {
        MarkdownDocument doc(callerOptions(c.flags));
        MarkdownParseResult r = doc.parse(c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(shape(doc.root()), c.tree) << c.input;
    }
}

TEST(MarkdownParser, ReportsStatusAndPosition)
{
    // What parse() must report for the input; a line and column of -1 go with status 0, where
    // there is no place to name.
    struct StatusCase {
        const char* input;
        uint8_t flags;
        uint8_t status;
        int32_t line;
        int32_t column;
    };
    const StatusCase cases[] = {
        {"Use ** with care", Callers, MarkdownParseResult::EmphasisError, 1, 0},
        {"**Note", Callers, MarkdownParseResult::EmphasisError, 1, 0},
        {"ok\n\n**a\n\n**b", Callers, MarkdownParseResult::EmphasisError, 3, 0},
        {"- **a", Callers, MarkdownParseResult::EmphasisError, 0, 0},  // an item text has line -1
        // invalid UTF-8 only with bit 3; the column counts characters
        {"ok\nab\xff"
         "c",
         Callers, 0, -1, -1},
        {"ok\nab\xff"
         "c",
         Callers | MarkdownOptions::CheckUtf8, MarkdownParseResult::InvalidUtf8, 1, 2},
        {"\xc3\xa9\xff", Callers | MarkdownOptions::CheckUtf8, MarkdownParseResult::InvalidUtf8, 0, 1},
        {"cut \xe2\x82", Callers | MarkdownOptions::CheckUtf8, MarkdownParseResult::InvalidUtf8, 0, 4},
        {"\xe2\x82\xac ok", Callers | MarkdownOptions::CheckUtf8, 0, -1, -1},
        {"\xff\n\xfe", Callers | MarkdownOptions::CheckUtf8, MarkdownParseResult::InvalidUtf8, 0, 0},
    };
    for (const StatusCase& c : cases) {
        MarkdownDocument doc(callerOptions(c.flags));
        MarkdownParseResult r = doc.parse(c.input);
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_EQ(r.line, c.line) << c.input;
        EXPECT_EQ(r.column, c.column) << c.input;
    }
}

TEST(MarkdownParser, NullAndEmptyTextKeepThePreviousTree)
{
    MarkdownDocument doc(callerOptions());
    EXPECT_EQ(doc.root(), nullptr);
    ASSERT_EQ(doc.parse("first").status, 0);
    MarkdownParseResult r = doc.parse(nullptr);
    // Null and empty text have a status each, and neither names a place.
    EXPECT_EQ(r.status, MarkdownParseResult::NullText);
    EXPECT_EQ(r.line, -1);
    EXPECT_EQ(r.column, -1);
    r = doc.parse("");
    EXPECT_EQ(r.status, MarkdownParseResult::EmptyText);
    EXPECT_EQ(r.line, -1);
    // Both refused calls left the tree of "first" standing; a caller that ignores the status would
    // go on showing the old text.
    EXPECT_EQ(shape(doc.root()), "DOC[PLN'first']");
    ASSERT_EQ(doc.parse("second").status, 0);
    // A successful parse replaces the tree and does not add to it.
    EXPECT_EQ(shape(doc.root()), "DOC[PLN'second']");
}

TEST(MarkdownParser, AnErrorStopsBuildingUnlessKeepGoing)
{
    const char* text = "bad \xff\n\n*a*";
    MarkdownDocument strict(callerOptions(Callers | MarkdownOptions::CheckUtf8));
    EXPECT_EQ(strict.parse(text).status, MarkdownParseResult::InvalidUtf8);
    // The bad byte is in the first block, so nothing but the root has been built when the parser
    // stops.
    EXPECT_EQ(shape(strict.root()), "DOC");

    MarkdownDocument lenient(callerOptions(Callers | MarkdownOptions::CheckUtf8 | MarkdownOptions::KeepGoing));
    EXPECT_EQ(lenient.parse(text).status, MarkdownParseResult::InvalidUtf8);
    // With KeepGoing the error is still reported, but the later block is built and the bad byte
    // stays in the text unchanged.
    EXPECT_EQ(shape(lenient.root()), "DOC[PAR'bad \xff' ITAL'a']");

    // An emphasis error is found while finalising: the node keeps its text.
    MarkdownDocument doc(callerOptions());
    // KeepGoing is not set here, yet "*a*" becomes ITAL: by the time the emphasis is looked at,
    // the blocks are already there.
    EXPECT_EQ(doc.parse("**Note\n\n*a*").status, MarkdownParseResult::EmphasisError);
    EXPECT_EQ(shape(doc.root()), "DOC[PAR'**Note' ITAL'a']");
}

TEST(MarkdownParser, WalksTheTreeInDocumentOrder)
{
    MarkdownDocument doc(callerOptions());
    // One text with three kinds of list, which the log numbers 0 for bullets, 1 for numbers and 2
    // for letters. The blank lines make the item texts paragraphs, so p( appears inside li(, while
    // the quote's text comes without one.
    ASSERT_EQ(doc.parse("# T\n\n- a\n- **b**\n\n1. x\n\na. y\n\n> q\n\np\n\n").status, 0);
    CallLog log;
    doc.translate(log);
    EXPECT_EQ(log.log,
              "doc(h1('T')h1list0(li(p('a')p)lili(p(b('b')b)p)li)list0list1(li(p('x')p)li)list1"
              "list2(li(p('y')p)li)list2q('q')qp('p')p)doc");
    // A short text still asks for a whole block; the long one below asks for its 20000 bytes and
    // one for the terminator, 20001.
    EXPECT_EQ(log.reserved, MarkdownDocument::TextBlockSize);

    std::string large(20000, 'x');
    ASSERT_EQ(doc.parse(large.c_str()).status, 0);
    CallLog second;
    doc.translate(second);
    EXPECT_EQ(second.reserved, int64_t(large.size()) + 1);

    MarkdownDocument empty(callerOptions());
    CallLog none;
    empty.translate(none);
    // Without a tree the walk makes no call at all, not even beginDocument().
    EXPECT_EQ(none.log, "");
    EXPECT_EQ(none.reserved, -1);
}

TEST(MarkdownParser, WritesTheDebugDumps)
{
    StringBuilder dump;
    MarkdownOptions options = callerOptions();
    // The document writes through this pointer while it parses, so the builder is declared first
    // and outlives it.
    options.dump = &dump;
    MarkdownDocument doc(options);
    ASSERT_EQ(doc.parse("A\n\n- *b*").status, 0);
    // The tree before the emphasis is resolved: the item still holds "*b*" as PLN, which the final
    // tree below shows as ITAL with the markers gone.
    const char* tree = "+[DOC ]\n"
                       "|     +[PAR ] : A\n"
                       "|     +[UNLI]\n"
                       "|     |     +[ LI ]\n"
                       "|     |     |     +[PLN ] : *b*\n";
    const char* finalTree = "+[DOC ]\n"
                            "|     +[PAR ] : A\n"
                            "|     +[UNLI]\n"
                            "|     |     +[ LI ]\n"
                            "|     |     |     +[ITAL] : b\n";
    // The list of lines has four entries for a text of three lines, as a BLNK entry closes it.
    // That entry does not count as a blank line after the item, whose text stays PLN and does not
    // become PAR.
    std::string expected = std::string("   0 : [PLN ] (   1) A\n"
                                       "   1 : [BLNK] (   1)\n"
                                       "   2 : [UNLI] (   2) *b*\n"
                                       "   3 : [BLNK] (   3)\n") +
        "\n\n============ Topology Tree: ============\n\n" + tree + "\n\n" +
        "\n\n============ Finalized Tree: ============\n\n" + finalTree + "\n\n";
    EXPECT_EQ(std::string(dump.c_str()), expected);
}

// Quotes and lists nest by recursion: beyond the depth limit their markers
// are text, so no text can exhaust the stack.
TEST(MarkdownParser, NestingIsBoundedAndDeeperMarkersAreText)
{
    const int32_t limit = MarkdownDocument::MaxNestingDepth;
    struct DeepCase {
        std::string text;
        char marker;
    };
    std::string listText;
    // Line i has i tabs before its marker, so each of the 200 lines asks for one level more than
    // the line above it.
    for (int i = 0; i < 200; ++i) listText += std::string(size_t(i), '\t') + "- x\n";
    const DeepCase cases[] = {
        {std::string(100000, '>') + " deep", '>'},
        {std::string(50000, '#') + " deep", '#'},
        {listText, '-'},
    };
    for (const DeepCase& c : cases) {
        MarkdownDocument doc(callerOptions());
        ASSERT_EQ(doc.parse(c.text.c_str()).status, 0);
        // A list level costs two nodes (UNLI and LI) and a quote level one, so twice the limit
        // covers both; the 4 leaves room for the root and the leaf.
        EXPECT_LE(treeDepth(doc.root()), 2 * limit + 4);
        const MarkdownNode* leaf = deepestNode(doc.root());
        ASSERT_FALSE(leaf->text.isEmpty());
        // The markers beyond the limit have to survive as text, so the leaf begins with one. The
        // check above makes sure that there is a first character to read.
        EXPECT_EQ(leaf->text.c_str()[0], c.marker);
    }
    // Just below the limit quotes still nest.
    std::string quotes = std::string(size_t(limit - 1), '>') + " q";
    MarkdownDocument doc(callerOptions());
    ASSERT_EQ(doc.parse(quotes.c_str()).status, 0);
    // The limit - 1 quotes, the root and the text node make limit + 1 levels.
    EXPECT_EQ(treeDepth(doc.root()), limit + 1);
    EXPECT_EQ(shape(deepestNode(doc.root())), "PLN'q'");
}

// The status is ignored, because unmatched markers are reported as errors and only the time
// counts. The clock is read before the document is destroyed, so freeing the tree is not measured.
double parseSeconds(const std::string& text)
{
    auto start = std::chrono::steady_clock::now();
    MarkdownDocument doc(callerOptions());
    doc.parse(text.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Appends whole units, so the result can be longer than the size by less than one unit. The unit
// must not be empty, or the loop would never end.
std::string repeated(const char* unit, size_t size)
{
    std::string s;
    while (s.size() < size) s += unit;
    return s;
}

// Unmatched emphasis markers never make the scan quadratic. A text of 1 MB
// parses in a small fraction of a second on its own; the bounds leave room
// for a loaded machine under the sanitizers, where quadratic work on these
// texts would take minutes.
TEST(MarkdownParser, LongTextsOfMarkersParseQuickly)
{
    const size_t megabyte = size_t(1) << 20;
    // Each text is a single line and so a single block, the worst case for a scan that looks for a
    // closing marker from every opening one.
    const std::string lines[] = {
        std::string(megabyte, '*'),
        std::string(megabyte, '_'),
        "x" + std::string(megabyte, '*') + "x",
        "*" + std::string(megabyte, 'x') + "__",
    };
    // The message shows the first 12 characters only, to keep a megabyte of markers out of a
    // failure report.
    for (const std::string& text : lines) EXPECT_LT(parseSeconds(text), 10.0) << text.substr(0, 12);
    // Many short blocks and parts: linear too.
    const std::string blocks[] = {repeated("a\n\n", megabyte / 4), repeated("- *a*\n", megabyte / 4),
                                  repeated("> x\n", megabyte / 4), repeated("*a _b **c ", megabyte / 4),
                                  repeated("**a*", megabyte / 4),  repeated("\\*x\\", megabyte / 4)};
    // A quarter of a megabyte of "a\n\n" is already 87382 blocks, enough for work that grows with
    // the square of their number to break the bound.
    for (const std::string& text : blocks) EXPECT_LT(parseSeconds(text), 20.0) << text.substr(0, 12);
}
