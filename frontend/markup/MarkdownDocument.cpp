/*
 * Turns Markdown text into a tree of nodes and walks that tree to drive a BKMTranslator. parse
 * gives each line a kind and an indentation level, then buildBlocks cuts the lines into blocks,
 * with a small state machine behind blockEnd deciding how far each one reaches. List items recurse
 * over their own lines; a quote is parsed by a nested document whose tree is moved into the outer
 * one. A last pass over the tree cuts emphasis and handles escapes. The builders share one text
 * buffer, so its text must be in a node before another builder runs.
 */
#include "frontend/markup/MarkdownDocument.h"

#include <cstring>

#include "foundation/StringUtils.h"
#include "frontend/markup/AppendGrowing.h"
#include "frontend/markup/BKMTranslator.h"

namespace {

// Indexed by node type, so the order must follow that enumeration. The names are padded to four
// characters, which keeps the dump columns aligned.
const char* const TypeNames[MdNodeTypeCount] = {"NONE", "BLNK", "DOC ", "PLN ", "PAR ", "BOLD", "ITAL",
                                                "UNLI", "OLNU", "OLAL", " LI ", " H1 ", " H2 ", " H3 ",
                                                " H4 ", " H5 ", " H6 ", "BLKQ", "CMPS"};

constexpr int32_t MaxHeadingMarks = 6;
constexpr int32_t QuoteHashMarks = 7;
constexpr int32_t LineGrowth = 100;
constexpr int32_t PartGrowth = 100;
constexpr int32_t NestedIndentWidth = 2;
constexpr float TextGrowthFactor = 1.6f;
// The characters a backslash escapes in a node's text.
const char EscapableChars[] = "\\*_#+-.";

bool isBlank(char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool isListKind(int32_t kind) noexcept
{
    return kind == MdBulletList || kind == MdNumberedList || kind == MdLetteredList;
}

bool isHeading(int32_t kind) noexcept
{
    return kind >= MdHeading1 && kind <= MdHeading6;
}

bool isSpaceOrTab(char c) noexcept
{
    return c == ' ' || c == '\t';
}

const char* skipBlanks(const char* p) noexcept
{
    while (*p && isBlank(*p)) ++p;
    return p;
}

RefString builderText(const StringBuilder& builder) noexcept
{
    return builder.length() > 0 ? builder.toRefString() : RefString();
}

// The kind of a non-blank line (from its first non-blank character p) and
// where its content starts.
struct LineClass {
    int32_t kind;
    const char* content;
};

// The first matching test wins. Bullets and numbers need a space or tab behind the marker, so
// "*word*", "-5" and "3.5" stay plain, while a heading needs none: "##x" is a level 2 heading with
// the content "x".
LineClass classify(const char* p, bool lettered) noexcept
{
    if (lettered && p[0] >= 'a' && p[0] <= 'z' && p[1] == '.' && (isSpaceOrTab(p[2]) || !p[2]))
        return {MdLetteredList, skipBlanks(p + 2)};
    int32_t hashes = 0;
    while (p[hashes] == '#' && hashes < QuoteHashMarks) ++hashes;
    // The count stops at seven, so in "########x" the eighth '#' stays in the quote's content,
    // "#x".
    if (hashes >= QuoteHashMarks) return {MdQuote, skipBlanks(p + QuoteHashMarks)};
    if (hashes >= 1 && hashes <= MaxHeadingMarks) return {MdHeading1 + hashes - 1, skipBlanks(p + hashes)};
    if ((p[0] == '*' || p[0] == '+' || p[0] == '-') && isSpaceOrTab(p[1])) return {MdBulletList, skipBlanks(p + 2)};
    const char* d = p;
    while (*d >= '0' && *d <= '9') ++d;
    if (d > p && d[0] == '.' && isSpaceOrTab(d[1])) return {MdNumberedList, skipBlanks(d + 2)};
    // Drops at most one blank, because the nested parse of the quote reads the remaining
    // indentation: ">   - x" leaves "  - x", a level 1 line there.
    if (p[0] == '>') return {MdQuote, p + 1 + (isSpaceOrTab(p[1]) ? 1 : 0)};
    return {MdPlain, p};
}

// Tabs make a level each; `width` spaces make a level; any shorter
// indentation still counts as level 1.
int32_t indentLevel(const char* line, int32_t width) noexcept
{
    int32_t level = 0;
    int32_t spaces = 0;
    for (const char* p = line; *p && isBlank(*p); ++p) {
        if (*p == '\t') {
            ++level;
            // A tab discards the spaces before it: with a width of 4, two spaces and a tab make
            // level 1.
            spaces = 0;
        } else if (*p == ' ' && ++spaces == width) {
            ++level;
            spaces = 0;
        }
    }
    // With a width of 4, two spaces give level 1, six also give 1 (the last two are dropped) and
    // eight give 2.
    return (level == 0 && spaces > 0) ? 1 : level;
}

// ---------------------------------------------------------------------------
// Block extent

enum ExtentState { Content, AfterBlank, Nested, Lazy, Ended };

// Numbered against lettered is not a mix; only a bullet kind against one of these two is.
bool mixedListKinds(int32_t a, int32_t b) noexcept
{
    bool aOrdered = a == MdNumberedList || a == MdLetteredList;
    bool bOrdered = b == MdNumberedList || b == MdLetteredList;
    return (a == MdBulletList && bOrdered) || (b == MdBulletList && aOrdered);
}

// What the transitions know about the block: the kind and level of its first line, and blankSeen,
// which blockEnd sets at the first blank line and never clears. The AfterBlank state, in contrast,
// lasts only until the next non-blank line.
struct ExtentStep {
    int32_t startKind;   // T
    int32_t startLevel;  // L
    bool listsKeepParagraph;
    bool blankSeen;
};

// The order matters: a plain line continues the block whatever its indentation, so it is tested
// before the levels are compared.
ExtentState afterContent(const ExtentStep& s, int32_t t, int32_t l) noexcept
{
    if (t == MdBlank) return AfterBlank;
    if (t == MdPlain) return Lazy;
    if (l < s.startLevel) return Ended;
    if (s.startKind == MdPlain && t == MdQuote) return Ended;
    if (s.startKind == MdPlain && isListKind(t) && !s.listsKeepParagraph) return Ended;
    return l > s.startLevel ? Nested : Content;
}

// Apart from more blanks, only a deeper line or, unless the block is plain text, a line of the
// same kind and level carries on. So "- a", a blank and "- b" form one list, while two texts
// parted by a blank are two blocks.
ExtentState afterBlank(const ExtentStep& s, int32_t t, int32_t l) noexcept
{
    if (t == MdBlank) return AfterBlank;
    if (l < s.startLevel) return Ended;
    if (l > s.startLevel) return Nested;
    return (t == s.startKind && s.startKind != MdPlain) ? Content : Ended;
}

ExtentState afterNested(const ExtentStep& s, int32_t t, int32_t l) noexcept
{
    if (t == MdBlank) return AfterBlank;
    // Equality counts too, so the next item of a list, back at the list's own level after a
    // sublist, still belongs to the block.
    if (l >= s.startLevel) return Nested;
    return t == MdPlain ? Lazy : Ended;
}

ExtentState afterLazy(const ExtentStep& s, int32_t t, int32_t l) noexcept
{
    if (t == MdPlain) return Lazy;
    if (t == MdBlank) return AfterBlank;
    if (s.startKind == MdPlain && t == MdQuote) return Ended;
    if (l < s.startLevel) return Ended;
    if (l > s.startLevel) return Nested;
    if (t == s.startKind) return Content;
    // Until a blank line is seen, a bullet line may follow in an ordered list and the other way
    // round; buildList then makes it an item of the same list.
    if (!s.blankSeen && mixedListKinds(s.startKind, t)) return Content;
    if (s.startKind == MdPlain && s.listsKeepParagraph && !s.blankSeen && isListKind(t)) return Lazy;
    return Ended;
}

ExtentState nextExtentState(ExtentState state, const ExtentStep& s, int32_t t, int32_t l) noexcept
{
    switch (state) {
    case Content:
        return afterContent(s, t, l);
    case AfterBlank:
        return afterBlank(s, t, l);
    case Nested:
        return afterNested(s, t, l);
    case Lazy:
        return afterLazy(s, t, l);
    default:
        return Ended;
    }
}

// ---------------------------------------------------------------------------
// Emphasis

class EmphasisCutter {
public:
    EmphasisCutter(const char* text, GrowableArray<InlinePart>& parts) noexcept
        : source(text), sourceLength(int64_t(std::strlen(text))), parts(parts), ok(true)
    {
        pending.initWithBlock(sourceLength + 1, 0.0f);
    }

    // Collects plain characters in pending until a marker pair is found, which flushes them first:
    // "a *b* c" gives plain "a ", italic "b" and plain " c".
    bool run() noexcept
    {
        int64_t pos = 0;
        while (pos < sourceLength) {
            // The backslash is kept in the part, so a later pass over that part still sees that
            // the character is no marker.
            if (source[pos] == '\\' && pos + 1 < sourceLength) {
                pending.appendN(source + pos, 2);
                pos += 2;
                continue;
            }
            int64_t end = matchRule(pos, 1, MdItalic);
            if (end < 0) end = matchRule(pos, 2, MdBold);
            if (end < 0) {
                pending.appendChar(source[pos++]);
                continue;
            }
            // Reached both when a pair closes at the very end and when matchRule found no closing
            // marker and took the rest of the text.
            if (end >= sourceLength) break;
            pending.appendChar(source[end]);  // never taken as a marker
            pos = end + 1;
        }
        flushPending();
        return ok;
    }

private:
    void addPart(const char* text, int64_t n, int32_t type) noexcept
    {
        InlinePart part;
        part.type = type;
        part.text.assignN(text, size_t(n));
        // A non-empty piece that comes out empty means that storing it failed.
        if (n > 0 && part.text.isEmpty())
            ok = false;
        else if (!appendGrowing(parts, part, PartGrowth))
            ok = false;
    }

    void flushPending() noexcept
    {
        if (pending.length() > 0) addPart(pending.c_str(), pending.length(), MdPlain);
        pending.clear();
    }

    // n characters equal to c at pos, followed by one that is not c (the
    // end of the text counts as not c).
    bool runAt(int64_t pos, char c, int32_t n) const noexcept
    {
        if (pos + n > sourceLength) return false;
        for (int32_t k = 0; k < n; ++k)
            if (source[pos + k] != c) return false;
        return pos + n == sourceLength || source[pos + n] != c;
    }

    // The end of the match of the rule with run length n at pos, or -1.
    int64_t matchRule(int64_t pos, int32_t n, int32_t type) noexcept
    {
        char c = source[pos];
        // A marker needs something after it, so one at the end of the text stays plain.
        if ((c != '*' && c != '_') || pos + n >= sourceLength || !runAt(pos, c, n)) return -1;
        int64_t innerStart = pos + n;
        int64_t q = innerStart;
        while (q < sourceLength) {
            // Steps before testing, so the inner text has at least one character. A backslash pair
            // is passed over as a whole, so an escaped marker closes nothing.
            q += (source[q] == '\\' && q + 1 < sourceLength) ? 2 : 1;
            if (runAt(q, c, n)) {
                flushPending();
                addPart(source + innerStart, q - innerStart, type);
                return q + n;
            }
        }
        // Never closed: the rest of the text is plain, or, at the very start,
        // one part of the rule's type that equals the whole text.
        if (pending.length() > 0) {
            pending.appendN(source + pos, sourceLength - pos);
            flushPending();
        } else {
            addPart(source + pos, sourceLength - pos, type);
        }
        return sourceLength;
    }

    const char* source;
    int64_t sourceLength;
    GrowableArray<InlinePart>& parts;
    StringBuilder pending;
    bool ok;
};

// The '*' and '_' of the text that are not escaped.
void countMarkers(const char* text, int32_t& stars, int32_t& underscores) noexcept
{
    stars = 0;
    underscores = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' && p[1]) {
            ++p;
            continue;
        }
        stars += *p == '*';
        underscores += *p == '_';
    }
}

// Kinds without a call here, such as plain text, reach the translator only through walkNode's
// addText. The heading level is computed from the type, so the heading types must stay
// consecutive.
void beginNode(const MarkdownNode* node, BKMTranslator& t) noexcept
{
    int32_t type = node->type;
    if (isHeading(type)) {
        t.beginHeading(type - MdHeading1 + 1);
        return;
    }
    switch (type) {
    case MdDocument:
        t.beginDocument();
        break;
    case MdParagraph:
        t.beginParagraph();
        break;
    case MdBold:
        t.beginBold();
        break;
    case MdItalic:
        t.beginItalic();
        break;
    case MdBulletList:
        t.beginList(BKMTranslator::Bullets);
        break;
    case MdNumberedList:
        t.beginList(BKMTranslator::Numbers);
        break;
    case MdLetteredList:
        t.beginList(BKMTranslator::Letters);
        break;
    case MdListItem:
        t.beginListItem();
        break;
    case MdQuote:
        t.beginQuote();
        break;
    case MdComposite:
        t.beginComposite();
        break;
    default:
        break;
    }
}

// Must match beginNode kind for kind, or a translator would see an opening without its end.
void endNode(const MarkdownNode* node, BKMTranslator& t) noexcept
{
    int32_t type = node->type;
    if (isHeading(type)) {
        t.endHeading(type - MdHeading1 + 1);
        return;
    }
    switch (type) {
    case MdDocument:
        t.endDocument();
        break;
    case MdParagraph:
        t.endParagraph();
        break;
    case MdBold:
        t.endBold();
        break;
    case MdItalic:
        t.endItalic();
        break;
    case MdBulletList:
        t.endList(BKMTranslator::Bullets);
        break;
    case MdNumberedList:
        t.endList(BKMTranslator::Numbers);
        break;
    case MdLetteredList:
        t.endList(BKMTranslator::Letters);
        break;
    case MdListItem:
        t.endListItem();
        break;
    case MdQuote:
        t.endQuote();
        break;
    case MdComposite:
        t.endComposite();
        break;
    default:
        break;
    }
}

}  // namespace

const char* nodeTypeName(int32_t type) noexcept
{
    return (type >= 0 && type < MdNodeTypeCount) ? TypeNames[type] : TypeNames[MdNone];
}

bool cutEmphasis(const char* text, GrowableArray<InlinePart>& parts) noexcept
{
    if (!text) return true;
    EmphasisCutter cutter(text, parts);
    return cutter.run();
}

// ---------------------------------------------------------------------------
// Nodes and results

MarkdownNode::~MarkdownNode()
{
    // A node owns its children, so deleting the root frees the whole tree by recursion.
    if (!children) return;
    for (MarkdownNode* c : *children) delete c;
    delete children;
}

MarkdownNode* MarkdownNode::make(int32_t type, const RefString& text, int32_t line) noexcept
{
    return new MarkdownNode(type, text, line);
}

// Takes over the child even on failure, when it is deleted here. Callers can therefore pass the
// result of make directly and ignore the return value; a null child is refused.
bool MarkdownNode::addChild(MarkdownNode* child) noexcept
{
    if (!child) return false;
    if (!children) children = new GrowableArray<MarkdownNode*>(ChildGrowth);
    if (!children || !appendGrowing(*children, child, ChildGrowth)) {
        delete child;
        return false;
    }
    return true;
}

void MarkdownParseResult::merge(const MarkdownParseResult& other) noexcept
{
    status |= other.status;
    uint32_t ownLine = uint32_t(line);
    uint32_t otherLine = uint32_t(other.line);
    // The earlier position wins. Compared as unsigned, a line of -1 is the largest value, so a
    // result without a position never replaces one that has it.
    if (otherLine < ownLine || (otherLine == ownLine && uint32_t(other.column) < uint32_t(column))) {
        line = other.line;
        column = other.column;
    }
}

// ---------------------------------------------------------------------------
// The document

MarkdownDocument::MarkdownDocument(const MarkdownOptions& options) noexcept : MarkdownDocument(options, 0, true)
{}

MarkdownDocument::MarkdownDocument(const MarkdownOptions& options, int32_t nestingDepth, bool finalise) noexcept
    : options(options), finalise(finalise), nestingDepth(nestingDepth), tree(nullptr), lastLength(0)
{
    buffer.initWithBlock(TextBlockSize, TextGrowthFactor);
}

MarkdownDocument::~MarkdownDocument()
{
    delete tree;
}

bool MarkdownDocument::stopped() const noexcept
{
    return result.status != 0 && !(options.flags & MarkdownOptions::KeepGoing);
}

MarkdownParseResult MarkdownDocument::parse(const char* text) noexcept
{
    MarkdownParseResult early;
    // Returns before any member changes, so the tree of an earlier parse stays in place.
    if (!text || !*text) {
        early.status = text ? MarkdownParseResult::EmptyText : MarkdownParseResult::NullText;
        return early;
    }
    result = MarkdownParseResult();
    lastLength = int64_t(std::strlen(text));
    classifyLines(text);
    if (options.dump) dumpLines();
    if (options.flags & MarkdownOptions::CheckUtf8) checkUtf8();
    buffer.clear();
    if (buffer.blockSize() < lastLength + 1) buffer.setBlockSize(lastLength + 1);
    delete tree;
    tree = MarkdownNode::make(MdDocument, RefString(), -1);
    // After an error without KeepGoing the tree is just an empty document node, for which
    // translate still calls beginDocument and endDocument.
    bool build = result.status == 0 || (options.flags & MarkdownOptions::KeepGoing);
    if (tree && build) buildBlocks(0, lines.count - 1, tree, nestingDepth);
    if (options.dump) {
        options.dump->append("\n\n============ Topology Tree: ============\n\n");
        dumpTree(tree, 0);
        options.dump->append("\n\n");
    }
    // A nested document skips this, because its tree joins the outer one and is covered by that
    // pass. A second pass could take characters that are already unescaped for markers.
    if (tree && build && finalise) finaliseNode(tree);
    if (options.dump) {
        options.dump->append("\n\n============ Finalized Tree: ============\n\n");
        dumpTree(tree, 0);
        options.dump->append("\n\n");
    }
    lines.release();
    return result;
}

void MarkdownDocument::classifyLines(const char* text) noexcept
{
    lines.release();
    int64_t lineFeeds = 0;
    for (const char* q = text; *q; ++q) lineFeeds += *q == '\n';
    // n line feeds make n + 1 lines, and one more place is for the closing blank line.
    if (lineFeeds + 2 <= INT32_MAX && lines.resize(int32_t(lineFeeds + 2), true))
        lines.count = 0;  // one block for every line
    bool lettered = options.flags & MarkdownOptions::LetteredLists;
    const char* p = text;
    for (;;) {
        const char* end = std::strchr(p, '\n');
        const char* stop = end ? end : p + std::strlen(p);
        buffer.clear();
        // Carriage returns are dropped wherever they stand, so "\r\n" and "\n" endings give the
        // same lines.
        for (const char* q = p; q < stop; ++q)
            if (*q != '\r') buffer.appendChar(*q);
        MarkdownLine line;
        const char* whole = buffer.c_str() ? buffer.c_str() : "";
        const char* first = skipBlanks(whole);
        // A line of nothing but blanks keeps the default values, and its whitespace is not stored.
        if (*first) {
            LineClass c = classify(first, lettered);
            line.line = whole;
            line.kind = c.kind;
            if (c.content == whole)
                line.content = line.line;  // the same text: shared, not copied
            else if (*c.content)
                line.content = c.content;
            line.level = indentLevel(whole, options.indentWidth);
        }
        appendGrowing(lines, line, LineGrowth);
        if (!end) break;
        p = end + 1;
    }
    // The list always ends with a blank line.
    if (lines.count == 0 || lines[lines.count - 1].kind != MdBlank) appendGrowing(lines, MarkdownLine(), LineGrowth);
}

void MarkdownDocument::checkUtf8() noexcept
{
    for (int32_t i = 0; i < lines.count && result.status == 0; ++i) {
        const char* p = lines[i].line.c_str();
        if (!p) continue;
        // The column counts characters, not bytes: a bad byte right after one two-byte character
        // is at column 1.
        for (int32_t column = 0; *p; ++column) {
            int32_t n = utf8SequenceLength(p);
            if (n == 0) {
                result.status |= MarkdownParseResult::InvalidUtf8;
                result.line = i;
                result.column = column;
                break;
            }
            p += n;
        }
    }
}

// The last line of the block that starts at `first`, never beyond `last`.
int32_t MarkdownDocument::blockEnd(int32_t first, int32_t last) const noexcept
{
    const MarkdownLine& start = lines[first];
    if (start.kind == MdBlank || isHeading(start.kind)) return first;
    ExtentStep step = {start.kind, start.level, bool(options.flags & MarkdownOptions::ListsKeepParagraph), false};
    ExtentState state = Content;
    int32_t finalLine = lines.count - 1;
    int32_t scanEnd = last < finalLine ? last : finalLine;
    for (int32_t i = first + 1; i <= scanEnd; ++i) {
        state = nextExtentState(state, step, lines[i].kind, lines[i].level);
        // The last line may be a blank one: for "a", a blank and "b", the block of "a" ends at the
        // blank, which buildTextBlock takes as the sign of a paragraph.
        if (state == Ended) return i - 1;
        if (state == AfterBlank) step.blankSeen = true;
    }
    if (last < finalLine) return last;
    // The closing blank line of the list is left out. A final "b" with one line feed therefore
    // stays plain, and becomes a paragraph when a second line feed follows.
    return state == AfterBlank ? finalLine - 1 : finalLine;
}

void MarkdownDocument::demoteToText(MarkdownLine& line) noexcept
{
    line.kind = MdPlain;
    // The content becomes the line from its first non-blank character, so the marker now shows as
    // text.
    line.content = skipBlanks(line.line.textOrEmpty());
}

void MarkdownDocument::buildBlocks(int32_t first, int32_t last, MarkdownNode* parent, int32_t depth) noexcept
{
    for (int32_t b = first; b <= last && b < lines.count;) {
        MarkdownLine& line = lines[b];
        // Lists and quotes recurse, so at the limit they become text, which bounds the recursion.
        // This must happen before the kind is tested below and before blockEnd reads it.
        if (depth >= MaxNestingDepth && (isListKind(line.kind) || line.kind == MdQuote)) demoteToText(line);
        int32_t end = b;
        if (line.kind == MdPlain) {
            end = buildTextBlock(b, last, parent);
        } else if (isListKind(line.kind)) {
            end = buildList(b, last, parent, depth);
        } else if (isHeading(line.kind)) {
            parent->addChild(MarkdownNode::make(line.kind, line.content, b));
        } else if (line.kind == MdQuote) {
            end = buildQuote(b, last, parent, depth);
        }
        // blockEnd never returns a line before its start, so the loop always advances. Blank lines
        // match no branch and are passed over one at a time.
        b = end + 1;
        if (stopped()) break;
    }
}

int32_t MarkdownDocument::buildTextBlock(int32_t first, int32_t last, MarkdownNode* parent) noexcept
{
    int32_t end = blockEnd(first, last);
    buffer.clear();
    buffer.appendRefString(lines[first].content);
    bool blank = false;
    for (int32_t i = first + 1; i <= end; ++i) {
        const MarkdownLine& line = lines[i];
        blank = blank || line.kind == MdBlank;
        if (line.content.isEmpty()) continue;
        buffer.appendChar(separatorChar());
        // A line that is not plain, such as a list line under ListsKeepParagraph, is joined whole,
        // so its marker is not lost.
        buffer.appendRefString(line.kind == MdPlain ? line.content : line.line);
    }
    parent->addChild(MarkdownNode::make(blank ? MdParagraph : MdPlain, builderText(buffer), first));
    return end;
}

int32_t MarkdownDocument::buildList(int32_t first, int32_t last, MarkdownNode* parent, int32_t depth) noexcept
{
    int32_t end = blockEnd(first, last);
    int32_t kind = lines[first].kind;
    int32_t level = lines[first].level;
    IntArray starts(LineGrowth);
    int32_t blanks = 0;
    for (int32_t j = first; j <= end; ++j) {
        const MarkdownLine& line = lines[j];
        if (line.kind == MdBlank) {
            ++blanks;
            continue;
        }
        // Until the first blank line any list kind starts an item, afterwards only the list's own
        // kind. Deeper lines start none and fall to the item before them.
        if (line.level == level && (line.kind == kind || (isListKind(line.kind) && blanks == 0)))
            appendGrowing<int32_t>(starts, j, LineGrowth);
    }
    // Three items with two blank lines become paragraphs (2 >= 2); with one blank line they stay
    // plain (1 < 2). Blank lines anywhere in the block count, also those inside a sublist or after
    // the last item.
    int32_t textType = (blanks >= 1 && blanks >= starts.count - 1) ? MdParagraph : MdPlain;
    MarkdownNode* list = MarkdownNode::make(kind, RefString(), first);
    if (!list) return end;
    for (int32_t i = 0; i < starts.count && !stopped(); ++i) {
        int32_t itemEnd = i + 1 < starts.count ? starts[i + 1] - 1 : end;
        buildListItem(starts[i], itemEnd, textType, list, depth);
    }
    parent->addChild(list);
    return end;
}

void MarkdownDocument::buildListItem(int32_t start, int32_t end, int32_t textType, MarkdownNode* list,
                                     int32_t depth) noexcept
{
    buffer.clear();
    buffer.appendRefString(lines[start].content);
    int32_t j = start + 1;
    for (; j <= end && lines[j].kind == MdPlain; ++j) {
        buffer.appendChar(separatorChar());
        buffer.appendRefString(lines[j].content);
    }
    MarkdownNode* item = MarkdownNode::make(MdListItem, RefString(), start);
    if (!item) return;
    item->addChild(MarkdownNode::make(textType, builderText(buffer), -1));
    buildBlocks(j, end, item, depth + 1);
    // An item cut short by an error is dropped, while the items before it stay in the list.
    if (stopped())
        delete item;
    else
        list->addChild(item);
}

int32_t MarkdownDocument::buildQuote(int32_t first, int32_t last, MarkdownNode* parent, int32_t depth) noexcept
{
    int32_t end = blockEnd(first, last);
    buffer.clear();
    // The first line is the quote itself, so at least one line feed is written and the nested
    // parse does not get an empty text.
    for (int32_t i = first; i <= end; ++i) {
        if (i == end && lines[i].kind == MdBlank) break;
        buffer.appendRefString(lines[i].content);
        buffer.appendChar('\n');
    }
    MarkdownOptions nestedOptions = options;
    nestedOptions.flags &= uint8_t(~MarkdownOptions::ListsKeepParagraph);
    nestedOptions.indentWidth = NestedIndentWidth;
    // Starting at depth + 1 makes the nesting limit hold across nested documents. Finalising is
    // left to the outermost document.
    MarkdownDocument nested(nestedOptions, depth + 1, false);
    MarkdownParseResult nestedResult = nested.parse(buffer.c_str());
    MarkdownNode* quote = nullptr;
    if (nestedResult.status == 0 || (options.flags & MarkdownOptions::KeepGoing)) {
        quote = nested.tree;
        // Ownership moves to the quote; without this the nested document's destructor would delete
        // the nodes just taken over.
        nested.tree = nullptr;
        if (quote) quote->type = MdQuote;
    } else {
        quote = MarkdownNode::make(MdQuote, RefString(), first);
    }
    if (nestedResult.line >= 0) nestedResult.line += first;
    result.merge(nestedResult);
    parent->addChild(quote);
    return end;
}

// ---------------------------------------------------------------------------
// Finalisation

void MarkdownDocument::finaliseNode(MarkdownNode* node) noexcept
{
    const char* text = node->text.c_str();
    if (text && *text) {
        int32_t stars, underscores;
        countMarkers(text, stars, underscores);
        // A pair needs two of the same marker, so "2 * 3" is left alone. Unescaping comes only in
        // the other branch, because cutting relies on the backslashes.
        if (stars >= 2 || underscores >= 2) {
            applyEmphasis(node);
        } else if (std::strchr(text, '\\')) {
            char* own = node->text.reserve(size_t(node->text.length()), true);
            if (own) unescapeChar(own, '\\', EscapableChars);
        }
    }
    // Parts added by applyEmphasis are children by now and get their own pass: in a paragraph,
    // "**a *b* c**" first gives one bold child, whose text is then cut into three parts.
    for (int32_t i = 0; i < node->childCount(); ++i) finaliseNode(node->child(i));
}

void MarkdownDocument::applyEmphasis(MarkdownNode* node) noexcept
{
    GrowableArray<InlinePart> parts(PartGrowth);
    if (!cutEmphasis(node->text.c_str(), parts) || parts.count == 0) return;
    // One part equal to the whole text means that markers were there but no pair was cut, as in
    // "**a". The node keeps its text and the error is recorded.
    if (parts.count == 1 && std::strcmp(parts[0].text.textOrEmpty(), node->text.textOrEmpty()) == 0) {
        MarkdownParseResult error;
        error.status = MarkdownParseResult::EmphasisError;
        error.line = node->line < 0 ? 0 : node->line + 1;
        error.column = 0;
        result.merge(error);
        return;
    }
    // A plain node that is one emphasised piece just changes its type: "*b*" becomes an italic
    // node "b" without children.
    if (parts.count == 1 && node->type == MdPlain) {
        node->type = parts[0].type;
        node->text = parts[0].text;
        return;
    }
    // The text now lives in the children; left here as well, walkNode would write it twice.
    node->text.release();
    if (parts.count > 1 && node->type == MdPlain) node->type = MdComposite;
    for (const InlinePart& part : parts) node->addChild(MarkdownNode::make(part.type, part.text, node->line));
}

// ---------------------------------------------------------------------------
// Walk and dumps

void MarkdownDocument::translate(BKMTranslator& translator) const noexcept
{
    if (!tree) return;
    translator.reserve(lastLength + 1 > TextBlockSize ? lastLength + 1 : TextBlockSize);
    walkNode(tree, translator);
}

// A node's own text goes out before its children, all between its begin and end calls, so a list
// item's text precedes its sublist.
void MarkdownDocument::walkNode(const MarkdownNode* node, BKMTranslator& translator) noexcept
{
    if (!node) return;
    beginNode(node, translator);
    if (!node->text.isEmpty()) translator.addText(node->text.c_str());
    for (int32_t i = 0; i < node->childCount(); ++i) walkNode(node->child(i), translator);
    endNode(node, translator);
}

void MarkdownDocument::dumpLines() const noexcept
{
    StringBuilder& dump = *options.dump;
    for (int32_t i = 0; i < lines.count; ++i) {
        const MarkdownLine& line = lines[i];
        // The number in parentheses is where a block would end if it started at this line, even
        // for lines inside another block. "# Title" as the first line prints "   0 : [ H1 ] (   0)
        // Title".
        dump.appendFormat("%4d : [%s] (%4d)", int(i), nodeTypeName(line.kind), int(blockEnd(i, lines.count - 1)));
        if (!line.content.isEmpty()) {
            dump.appendChar(' ');
            dump.appendRefString(line.content);
        }
        dump.appendChar('\n');
    }
}

void MarkdownDocument::dumpTree(const MarkdownNode* node, int32_t depth) const noexcept
{
    if (!node) return;
    StringBuilder& dump = *options.dump;
    for (int32_t i = 0; i < depth; ++i) dump.append("|     ");
    dump.append("+[");
    dump.append(nodeTypeName(node->type));
    dump.append("]");
    if (!node->text.isEmpty()) {
        dump.append(" : ");
        dump.appendRefString(node->text);
    }
    dump.appendChar('\n');
    for (int32_t i = 0; i < node->childCount(); ++i) dumpTree(node->child(i), depth + 1);
}
