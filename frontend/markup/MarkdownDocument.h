// MarkdownDocument: the parser of the installer's lightweight markup (a small
// Markdown-like language: headings, paragraphs, bullet, numbered and lettered
// lists, quotes, bold and italic emphasis, backslash escapes) into a tree of
// MarkdownNodes, and the depth-first walk of that tree into a BKMTranslator.
//
// Parsing runs in three passes: the text is cut into classified lines, the
// lines are grouped into blocks by a small state machine, and every node
// text is then scanned for emphasis and escapes (finalisation).
//
// Nothing is thrown or logged: every problem is a status bit with a position
// in MarkdownParseResult. Any input, however malformed, parses in time
// linear in its length (times the bounded nesting depth) and with bounded
// recursion: quotes and lists nest at most MaxNestingDepth levels, deeper
// markers are taken as text. A node that cannot be allocated is left out.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"

class BKMTranslator;

// The options of the parser; the translators read the same record with
// meanings of their own (see each translator's header).
struct MarkdownOptions {
    enum : uint8_t {
        ListsKeepParagraph = 0x01,  // list lines do not interrupt a paragraph
        LetteredLists = 0x02,       // "a. item" lines are lettered list items
        KeepGoing = 0x04,           // build, attach and finalise despite errors
        CheckUtf8 = 0x08            // every line must be valid UTF-8
    };
    // The flags both callers pass.
    static constexpr uint8_t CallerFlags = ListsKeepParagraph | LetteredLists;

    uint8_t flags = 0;
    char indentChar = ' ';          // not used by the parser
    char bulletChar = '-';          // not used by the parser
    int32_t indentWidth = 4;        // spaces that make one indentation level
    int32_t separator = ' ';        // low byte: put between joined lines
    StringBuilder* dump = nullptr;  // caller's builder for debug dumps, or null
};

// The kinds of lines and nodes; see nodeTypeName for the dump names.
enum MarkdownNodeType : int32_t {
    MdNone = 0,
    MdBlank = 1,  // blank line (line kind only)
    MdDocument = 2,
    MdPlain = 3,      // text line; text block without a blank line; plain inline part
    MdParagraph = 4,  // text block that ends with or contains a blank line
    MdBold = 5,
    MdItalic = 6,
    MdBulletList = 7,    // line kind: bullet item line
    MdNumberedList = 8,  // line kind: numbered item line
    MdLetteredList = 9,  // line kind: lettered item line
    MdListItem = 10,
    MdHeading1 = 11,  // ... MdHeading1 + 5 = level 6
    MdHeading6 = 16,
    MdQuote = 17,
    MdComposite = 18,  // a text line made of several inline parts
    MdNodeTypeCount = 19
};

// The four-character dump name of a type ("DOC ", " LI ", " H1 ", ...);
// "NONE" for a value outside the table.
const char* nodeTypeName(int32_t type) noexcept;

// One line of the text as cut.
struct MarkdownLine {
    RefString line;     // the whole line (leading blanks included); null when blank
    RefString content;  // the text after the line's marker; null when blank or nothing follows
    int32_t kind = MdBlank;
    int32_t level = 0;  // indentation level
};

class MarkdownLineArray : public GrowableArray<MarkdownLine> {
public:
    MarkdownLineArray() noexcept : GrowableArray<MarkdownLine>(100) {}
};

// A node of the tree; it owns its children.
struct MarkdownNode {
    static constexpr int32_t ChildGrowth = 16;

    int32_t type;
    RefString text;                          // null when the node has none
    GrowableArray<MarkdownNode*>* children;  // made on the first child; null when none
    int32_t line;                            // first line; -1 for the root and item texts

    MarkdownNode(int32_t nodeType, const RefString& nodeText, int32_t nodeLine) noexcept
        : type(nodeType), text(nodeText), children(nullptr), line(nodeLine)
    {}
    ~MarkdownNode();
    MarkdownNode(const MarkdownNode&) = delete;
    MarkdownNode& operator=(const MarkdownNode&) = delete;

    // A new node, or null when it cannot be allocated.
    static MarkdownNode* make(int32_t type, const RefString& text, int32_t line) noexcept;
    // Appends the child (taking it over). False, with the child freed, when
    // the room cannot be had; a null child gives false.
    bool addChild(MarkdownNode* child) noexcept;
    int32_t childCount() const noexcept { return children ? children->count : 0; }
    MarkdownNode* child(int32_t index) const noexcept { return (*children)[index]; }
};

// The result of a parse: status 0 = parsed, else the OR of the bits.
struct MarkdownParseResult {
    enum : uint8_t {
        NullText = 0x01,
        EmptyText = 0x02,
        EmphasisError = 0x10,  // line = node line + 1, column 0
        InvalidUtf8 = 0x20     // line index, character index within the line
    };
    uint8_t status = 0;
    int32_t line = -1;    // first error's line; -1 when none
    int32_t column = -1;  // first error's column; -1 when none

    // ORs the other's status in and keeps the smaller position (lines, then
    // columns, compared as unsigned numbers, so -1 loses to every line).
    void merge(const MarkdownParseResult& other) noexcept;
};

// One piece of an emphasis cut: plain, bold or italic text.
struct InlinePart {
    RefString text;
    int32_t type = MdPlain;
};

class MarkdownDocument {
public:
    // Quotes and lists nest at most this deep; deeper markers are text.
    static constexpr int32_t MaxNestingDepth = 32;
    static constexpr int64_t TextBlockSize = 8192;

    // Copies the options; no tree yet.
    explicit MarkdownDocument(const MarkdownOptions& options) noexcept;
    ~MarkdownDocument();
    MarkdownDocument(const MarkdownDocument&) = delete;
    MarkdownDocument& operator=(const MarkdownDocument&) = delete;

    // Parses the UTF-8 text into a new tree. A null text gives status
    // NullText and an empty one EmptyText; both leave the previous tree.
    // Otherwise the previous tree is replaced; without KeepGoing a non-zero
    // status stops building and the finalisation does not run (the tree
    // built so far stays).
    MarkdownParseResult parse(const char* text) noexcept;

    // Nothing without a tree; else translator.reserve(max(8192, length of
    // the last parsed text + 1)) and the walk of the root.
    void translate(BKMTranslator& translator) const noexcept;

    // The depth-first walk of one node: its begin operation, addText with
    // its text when not empty, its children, its end operation.
    static void walkNode(const MarkdownNode* node, BKMTranslator& translator) noexcept;

    // The root (type MdDocument), or null before the first parse.
    const MarkdownNode* root() const noexcept { return tree; }

private:
    MarkdownDocument(const MarkdownOptions& options, int32_t nestingDepth, bool finalise) noexcept;

    void classifyLines(const char* text) noexcept;
    void checkUtf8() noexcept;
    int32_t blockEnd(int32_t first, int32_t last) const noexcept;
    void buildBlocks(int32_t first, int32_t last, MarkdownNode* parent, int32_t depth) noexcept;
    int32_t buildTextBlock(int32_t first, int32_t last, MarkdownNode* parent) noexcept;
    int32_t buildList(int32_t first, int32_t last, MarkdownNode* parent, int32_t depth) noexcept;
    void buildListItem(int32_t start, int32_t end, int32_t textType, MarkdownNode* list, int32_t depth) noexcept;
    int32_t buildQuote(int32_t first, int32_t last, MarkdownNode* parent, int32_t depth) noexcept;
    void demoteToText(MarkdownLine& line) noexcept;
    void finaliseNode(MarkdownNode* node) noexcept;
    void applyEmphasis(MarkdownNode* node) noexcept;
    void dumpLines() const noexcept;
    void dumpTree(const MarkdownNode* node, int32_t depth) const noexcept;
    bool stopped() const noexcept;
    char separatorChar() const noexcept { return char(options.separator & 0xFF); }

    MarkdownOptions options;
    bool finalise;
    int32_t nestingDepth;  // quote and list levels above this document
    StringBuilder buffer;
    MarkdownLineArray lines;
    MarkdownNode* tree;
    MarkdownParseResult result;
    int64_t lastLength;
};

// Cuts a text into inline parts by the emphasis rules (italic before bold,
// '*' and '_' markers, backslash escapes kept). Appends to parts; false when
// memory ran out.
bool cutEmphasis(const char* text, GrowableArray<InlinePart>& parts) noexcept;
