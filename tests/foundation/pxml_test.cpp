// The XML document: parser, entities, stream and file entry points, lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/PStream.h"
#include "foundation/PXML.h"

namespace fs = std::filesystem;

namespace {

// Only the head is read, and only after isEmpty has ruled out an empty chain, so causes further
// down the chain do not show here. Success compares equal to "".
std::string message(const ErrorChain& e)
{
    return e.isEmpty() ? "" : e.head()->message;
}

// One line per node: "tag parent textLength text" (text "-" when null).
std::string dump(const PXML& doc)
{
    // The stored length is printed beside the text, not worked out from it, so a difference
    // between the two shows up. "a -1 1 '';" is a root with textLength 1 but an empty text, which
    // is what "<a/>" gives.
    std::string out;
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        const PXMLNode* n = doc.GetNode(i);
        out += std::string(n->tag ? n->tag : "<null>") + " " + std::to_string(n->parentIndex) + " " +
            std::to_string(n->textLength) + " " + (n->text ? "'" + std::string(n->text) + "'" : "-") + ";";
    }
    return out;
}

// Every node has a tag, its own index, and a parent that comes before it.
void expectConsistent(const PXML& doc)
{
    // A root at index 0 passes with parent -1, as -1 is below 0. ASSERT_NE leaves this helper, not
    // the calling test, so the caller carries on after a null tag.
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        const PXMLNode* n = doc.GetNode(i);
        ASSERT_NE(n->tag, nullptr) << i;
        EXPECT_EQ(n->ownIndex, i);
        EXPECT_GE(n->parentIndex, -1);
        EXPECT_LT(n->parentIndex, i);
        EXPECT_NE(n->attributes, nullptr);
    }
}

std::string fixturePath(const char* name)
{
    // TEST_SOURCE_DIR has to come from the build as a string literal, as no header defines it
    // here.
    std::string path = std::string(TEST_SOURCE_DIR) + "/foundation/data/xml/" + name;
#ifdef _WIN32
    // The Windows build reaches the source tree through drive Z:, so TEST_SOURCE_DIR is expected
    // without a drive letter of its own.
    path = "Z:" + path;
#endif
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Successful parses: nodes, parents, texts and text lengths.

TEST(PXMLParse, NodesParentsAndTexts)
{
    struct Case {
        const char* xml;
        // A bit mask of checks. The failures table further down pairs the bits with their errors:
        // 0x01 opening tag inside an unfinished tag, 0x02 closing name, 0x04 end of text inside a
        // tag, 0x08 second root, 0x10 element left open, 0x20 tag name, 0x40 attribute name. 0x7f
        // sets all seven; 0x77 leaves out 0x08, so a second root passes.
        int32_t flags;
        // The expected dump() string. Texts come out decoded and trimmed: "  x &amp; y  " becomes
        // "x & y" with length 5. Text before a comment is dropped in favour of the text after it,
        // so "x<!-- c -->y" leaves "y".
        const char* nodes;
    } cases[] = {
        {"<a><b>x</b></a>", 0x7f, "a -1 0 -;b 0 1 'x';"},
        {"<a/>", 0x7f, "a -1 1 '';"},
        {"<a></a>", 0x7f, "a -1 0 '';"},
        {"<a >  x &amp; y  </a >", 0x7f, "a -1 5 'x & y';"},
        {"<a>\r\n\t x \n</a>", 0x7f, "a -1 1 'x';"},
        {"<a>x<!-- c -->y</a>", 0x7f, "a -1 1 'y';"},
        {"<a>x<?p?>y</a>", 0x7f, "a -1 3 '?>y';"},
        // A third "-" resets the comment's end counter.
        {"<a><!-- x --->y-->z</a>", 0x7f, "a -1 1 'z';"},
        {"<?xml version=\"1.0\"?>\n<!-- head -->\n<a>t</a>\n", 0x7f, "a -1 1 't';"},
        // Only leaves keep a text; the closing tag of an element with
        // children is not compared.
        {"<a>x<b/>y</a>", 0x7f, "a -1 0 -;b 0 1 '';"},
        {"<a><b></b></c>", 0x7f, "a -1 0 -;b 0 0 '';"},
        // The closing name is compared over its own length.
        {"<abc></ab>", 0x7f, "abc -1 0 '';"},
        {"<a></a><b></b>", 0, "a -1 0 '';b -1 0 '';"},
        {"<a><b></b>", 0, "a -1 0 -;b 0 0 '';"},
        {"<a>x</a", 0, "a -1 1 'x';"},
        {"<1a/><a$b/>", 0, "1a -1 1 '';a$b -1 1 '';"},
        {"<a><b></c></a>", 0, "a -1 0 -;b 0 0 '';"},
        // Entities: exactly five, compared whole; anything else is text.
        {"<a>&amp;amp; &lt;&gt;&apos;&quot; &foo; &#65; &amp</a>", 0x7f, "a -1 27 '&amp; <>'\" &foo; &#65; &amp';"},
        // A closing tag with nothing open changes nothing.
        {"</x><a/></a></b><c></c>", 0x77, "a -1 1 '';c -1 0 '';"},
        {"", 0x7f, ""},
        {"just text", 0x7f, ""},
    };
    for (const Case& c : cases) {
        PXML doc;
        ErrorChain e;
        // Parent -1 inserts at the top level. A fresh document and chain for each row keep node
        // indexes starting at 0 and stop one row's error from reaching the next.
        doc.ParseText(&e, c.xml, -1, c.flags);
        EXPECT_TRUE(e.isEmpty()) << c.xml << ": " << ErrorChain::toString(&e).textOrEmpty();
        EXPECT_EQ(dump(doc), c.nodes) << c.xml;
        expectConsistent(doc);
    }
}

// Each element knows where its "<" stands in the parsed text (relative to
// the text when inserted under a parent); a copy keeps it, a node made
// otherwise has none.
TEST(PXMLParse, SourceOffsetsOfElements)
{
    // The declaration fills bytes 0 to 20 and a newline byte 21, so "<a>" stands at 22, "<b " at
    // 42 and "<c>" at 53. The "<x/>" sits in a comment and makes no node, hence a count of three.
    const char* xml = "<?xml version=\"1.0\"?>\n<a>\n <!-- <x/> -->\n <b k=\"v\"/>\n<c>t</c></a>";
    PXML doc;
    ErrorChain e;
    ASSERT_TRUE(doc.ParseText(&e, xml, -1, 0x7f)->isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    ASSERT_EQ(doc.GetCount(), 3);
    const std::string text = xml;
    EXPECT_EQ(doc.GetNode(0)->sourceOffset, int32_t(text.find("<a>")));
    EXPECT_EQ(doc.GetNode(1)->sourceOffset, int32_t(text.find("<b ")));
    EXPECT_EQ(doc.GetNode(2)->sourceOffset, int32_t(text.find("<c>")));
    // Offsets count from the start of the inserted text, not from that of the first parse: the
    // newline is byte 0, so "<d/>" is at 1. The new node is appended as index 3.
    ASSERT_TRUE(doc.ParseText(&e, "\n<d/>", 0, 0x7f)->isEmpty());
    EXPECT_EQ(doc.GetNode(3)->sourceOffset, 1);
    PXMLNode copy;
    ASSERT_TRUE(copy.CopyFrom(*doc.GetNode(2)));
    EXPECT_EQ(copy.sourceOffset, doc.GetNode(2)->sourceOffset);
    // "a" exists already, so the one node made is "made" at index 4. It has no place in a text,
    // which the offset -1 marks.
    EXPECT_EQ(doc.CreatePath(-1, "a/made", "x", true), 4);
    EXPECT_EQ(doc.GetNode(4)->sourceOffset, -1);
}

TEST(PXMLParse, AttributesInOrderLastWins)
{
    PXML doc;
    ErrorChain e;
    // One tag mixes both quote styles, spaces around "=", a missing "=" before a quoted value, a
    // repeated name and entities inside a value.
    doc.ParseText(&e, "<a x='1' y = \"2\" z \"3\" x='4' e='&lt;&amp;'/>", -1, 0x7f);
    ASSERT_TRUE(e.isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    const PXMLAttributes* list = doc.GetNode(0)->attributes;
    // Both "x" entries stay in the list in source order. That the last one wins is decided in the
    // lookup, not while parsing.
    ASSERT_EQ(list->Count(), 5);
    const char* names[] = {"x", "y", "z", "x", "e"};
    const char* values[] = {"1", "2", "3", "4", "<&"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(list->At(i).name, names[i]);
        EXPECT_STREQ(list->At(i).value, values[i]);
    }
    EXPECT_STREQ(doc.GetAttribute(0, "x"), "4");
    // Attribute names are looked up without regard to case, unlike tag names in FindNext and
    // FindPath.
    EXPECT_STREQ(doc.GetAttribute(0, "X"), "4");
    EXPECT_EQ(doc.GetAttribute(0, "w"), nullptr);
    // The document has one node, so 1 and -1 lie just outside the valid range and give null, the
    // same answer as a missing attribute.
    EXPECT_EQ(doc.GetAttribute(1, "x"), nullptr);
    EXPECT_EQ(doc.GetAttribute(-1, "x"), nullptr);

    // A value without quotes takes the next quoted text.
    PXML other;
    other.ParseText(&e, "<a x=1 y='2'/>", -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    // Looking for the opening quote passes over "1 y=", so y never becomes an attribute of its own
    // and one entry is left.
    ASSERT_EQ(other.GetNode(0)->attributes->Count(), 1);
    EXPECT_STREQ(other.GetAttribute(0, "x"), "2");

    // Case variants of one name: the last counts.
    PXML variants;
    variants.ParseText(&e, "<a name='a' NAME='b'/>", -1, 0x7f);
    EXPECT_STREQ(variants.GetAttribute(0, "Name"), "b");
}

TEST(PXMLParse, LongAttributeValuesUseOwnPoolBlocks)
{
    std::string big(300, 'v');
    // Short and long values alternate, so a long value that disturbed the storage of its
    // neighbours would show up in s1 or s2.
    std::string xml = "<a s1='x' big='" + big + "' s2='y' mid='" + std::string(200, 'm') + "'/>";
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, xml.c_str(), -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    EXPECT_STREQ(doc.GetAttribute(0, "s1"), "x");
    // With a std::string on one side the characters are compared, not the pointers.
    EXPECT_EQ(doc.GetAttribute(0, "big"), big);
    EXPECT_STREQ(doc.GetAttribute(0, "s2"), "y");
    EXPECT_EQ(doc.GetAttribute(0, "mid"), std::string(200, 'm'));
}

// ---------------------------------------------------------------------------
// Failures: each check, its code and its message.

TEST(PXMLParse, FailuresCodesAndMessages)
{
    struct Case {
        const char* xml;
        // Holds at most one bit, so the error can come from no other optional check. Rows with 0
        // show the errors that are raised even with all the optional checks off.
        int32_t flags;
        int32_t code;
        // Byte numbers count from 0 but point at different characters. For an opening tag it is
        // the "<" (2 in "<a<b>"), for a closing tag its ">" (9 in "<a><b></c></a>"), and for a
        // second root the first letter of its name (8 in "<a></a><b></b>").
        const char* message;
        int32_t nodesLeft;
    } cases[] = {
        {"<a<b>", 0x01, PXML::ParseUnclosed, "Opening tag at byte 2 before root tag is closed", 0},
        {"<a><b</b></a>", 0x01, PXML::ParseUnclosed, "Opening tag at byte 5 before previous tag (<a>) is closed", 1},
        {"<a><b></c></a>", 0x02, PXML::ParseUnclosed,
         "Closing tag (</c>) at byte 9 doesn't match last opening tag (<b>)", 2},
        {"<abc></abd>", 0x02, PXML::ParseUnclosed,
         "Closing tag (</abd>) at byte 10 doesn't match last opening tag (<abc>)", 1},
        {"<a></>", 0x02, PXML::ParseUnclosed, "Closing tag (</>) at byte 5 doesn't match last opening tag (<a>)", 1},
        {"<a", 0x04, PXML::ParseUnclosed, "Reached EOF before closing root tag", 0},
        {"<a>x</a", 0x04, PXML::ParseUnclosed, "Reached EOF before closing tag <a>", 1},
        {"<a></a><b></b>", 0x08, PXML::ParseInvalid, "Multiple root tags: <a> and then <b> at byte 8", 1},
        {"<a/>\n<b x='1'/>", 0x08, PXML::ParseInvalid, "Multiple root tags: <a> and then <b> at byte 6", 1},
        {"<a><b></b>", 0x10, PXML::ParseUnclosed, "Root tag (<a>) never closed", 2},
        {"<1a/>", 0x20, PXML::ParseInvalid, "Invalid characters in tagname: 1a", 0},
        {"<a$b/>", 0x20, PXML::ParseInvalid, "Invalid characters in tagname: a$b", 0},
        {"<-a/>", 0x20, PXML::ParseInvalid, "Invalid characters in tagname: -a", 0},
        {"<a 1x='1'/>", 0x40, PXML::ParseInvalid, "Invalid attrib name - invalid characters: 1x", 0},
        {"<a b;c='1'/>", 0x40, PXML::ParseInvalid, "Invalid attrib name - invalid characters: b;c", 0},
        {"<>", 0, PXML::ParseInvalid, "Invalid tag name - no name or leading whitespace", 0},
        {"<a/><>", 0, PXML::ParseInvalid, "Invalid tag name - no name or leading whitespace", 1},
        {"<a x>", 0, PXML::ParseInvalid, "Invalid attrib name - length overrun (not possible?)", 0},
        {"<a x=1>", 0, PXML::ParseNoOpeningQuote, "Missing opening quotation for attribute: x", 0},
        {"<a x='1>", 0, PXML::ParseNoClosingQuote, "Missing closing quotation for attribute: x", 0},
        {"<a x=\"1'>", 0, PXML::ParseNoClosingQuote, "Missing closing quotation for attribute: x", 0},
    };
    for (const Case& c : cases) {
        PXML doc;
        ErrorChain e;
        doc.ParseText(&e, c.xml, -1, c.flags);
        EXPECT_EQ(e.code(), c.code) << c.xml;
        EXPECT_EQ(message(e), c.message) << c.xml;
        // message() copes with an empty chain, but the next check reads through head() directly,
        // so the test has to stop here when no error was reported.
        ASSERT_NE(e.head(), nullptr);
        // ParseText leaves the method name out of its own errors. ParseFileStrict puts a link with
        // its name on top.
        EXPECT_EQ(e.head()->method, nullptr) << c.xml;
        // The nodes made before the failure stay; a failed tag leaves none.
        EXPECT_EQ(doc.GetCount(), c.nodesLeft) << c.xml;
        expectConsistent(doc);
    }
    // The same texts pass when the check is off.
    PXML doc;
    // 0x3f is 0x7f without 0x40, so just the attribute name check is off; "1x" and "b;c" are then
    // accepted as names.
    ErrorChain e;
    doc.ParseText(&e, "<a 1x='1' b;c='2'/>", -1, 0x3f);
    EXPECT_TRUE(e.isEmpty());
}

TEST(PXMLParse, TagErrorUnderParentNamesTheParent)
{
    PXML doc;
    ErrorChain e;
    // An error inside a tag that has a parent gets an outer link naming that parent and its index.
    // The outer link repeats the cause's code, -2 here, so code() still tells the kind of failure
    // without walking the chain.
    doc.ParseText(&e, "<r><s/><a x=1></a></r>", -1, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseNoOpeningQuote);
    EXPECT_STREQ(ErrorChain::toString(&e).textOrEmpty(),
                 "-2: Tag parent: r (0) | -2: Missing opening quotation for attribute: x");
    // The finished sibling s stays, while the tag that failed left no node behind.
    EXPECT_EQ(dump(doc), "r -1 0 -;s 0 1 '';");
}

TEST(PXMLParse, InsertUnderParentStaysInsideSubtree)
{
    PXML doc;
    ErrorChain e;
    // Flags 0 allow the two roots this test needs: r is node 0, s is 1 and t is 2.
    doc.ParseText(&e, "<r><s/></r><t/>", -1, 0);
    ASSERT_TRUE(e.isEmpty());

    // Extra closing tags never climb above the node inserted under.
    doc.ParseText(&e, "<x>1</x></y></r><z/>", 0, 0x7f);
    // Even with all checks on, "</y>" and "</r>" are no mismatch: x is closed already, so nothing
    // opened by this parse is left to compare them with. Both x and z therefore hang under node 0.
    EXPECT_TRUE(e.isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    EXPECT_EQ(dump(doc), "r -1 0 -;s 0 1 '';t -1 1 '';x 0 1 '1';z 0 1 '';");

    // 0x10 names the insertion parent.
    doc.ParseText(&e, "<u>", 2, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseUnclosed);
    EXPECT_EQ(message(e), "Root tag (<t>) never closed");
    // The element that was never closed stays in the document: u follows nodes 0 to 4 as index 5,
    // under t.
    EXPECT_EQ(doc.GetNode(5)->parentIndex, 2);

    // One root per parse only at the top level.
    doc.ParseText(&e, "<v/><w/>", 1, 0x7f);
    EXPECT_TRUE(e.isEmpty());

    // The three bad parents are the first index past the end, the value just below the -1 that
    // stands for the top level, and one far out of range. The rejected parses add no node.
    for (int32_t parent : {doc.GetCount(), -2, 1000}) {
        doc.ParseText(&e, "<q/>", parent, 0);
        EXPECT_EQ(e.code(), PXML::ParseNoParent);
        EXPECT_EQ(message(e), "Trying to insert XML with non-existent parent tag");
    }
    expectConsistent(doc);
}

// ---------------------------------------------------------------------------
// Entities and trimming, with their bounds.

TEST(PXMLEntities, DecodeNeverWritesPastItsBuffer)
{
    struct Case {
        const char* src;
        // The size counts the terminating zero, so size 4 holds three characters ("abc" of
        // "abcdef") and size 1 holds just the terminator.
        int32_t size;
        const char* out;
    } cases[] = {
        {"abcdef", 4, "abc"},        {"abc", 4, "abc"},  {"abc", 1, ""},       {"&amp;&lt;&gt;", 3, "&<"},
        {"&apos;&quot;", 10, "'\""}, {"&am", 10, "&am"}, {"&&amp;", 10, "&&"}, {"a&ltb", 10, "a&ltb"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The filler makes stray writes visible: bytes from c.size onwards must still be "#" after
        // the call.
        std::memset(buffer, '#', sizeof buffer);
        int32_t n = PXML::DecodeEntities(buffer, c.size, c.src, int32_t(std::strlen(c.src)));
        EXPECT_STREQ(buffer, c.out) << c.src << " " << c.size;
        // The return value is the decoded length without the terminator.
        EXPECT_EQ(n, int32_t(std::strlen(c.out)));
        for (size_t i = size_t(c.size); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << c.src << " " << c.size;
    }
    // An entity cut by the source length is not an entity.
    char buffer[8];
    EXPECT_EQ(PXML::DecodeEntities(buffer, 8, "&amp;", 4), 4);
    EXPECT_STREQ(buffer, "&amp");
    buffer[0] = '#';
    // With size 0 there is no room even for the terminator, so the buffer has to stay untouched.
    EXPECT_EQ(PXML::DecodeEntities(buffer, 0, "abc", 3), 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST(PXMLEntities, EncodeWritesOnlyWholeEntities)
{
    struct Case {
        const char* src;
        // The size includes the terminator here too. "&amp;" needs 5 + 1 bytes, so size 6 takes it
        // and size 5 gives "". For "ab<", 2 + 4 + 1 = 7 fits; with 6 the output ends at "ab"
        // rather than with part of an entity.
        int32_t size;
        const char* out;
    } cases[] = {
        {"a&b", 16, "a&amp;b"}, {"<'\">", 32, "&lt;&apos;&quot;&gt;"},
        {"&", 6, "&amp;"},      {"&", 5, ""},
        {"a&", 6, "a"},         {"ab<", 7, "ab&lt;"},
        {"ab<", 6, "ab"},       {"abc", 2, "a"},
    };
    for (const Case& c : cases) {
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        int32_t n = PXML::EncodeEntities(buffer, c.size, c.src, int32_t(std::strlen(c.src)));
        EXPECT_STREQ(buffer, c.out) << c.src << " " << c.size;
        EXPECT_EQ(n, int32_t(std::strlen(c.out)));
        for (size_t i = size_t(c.size); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << c.src << " " << c.size;
    }
    std::string quotes(2000, '"');
    // One quote grows to the six characters of "&quot;", so 2000 quotes need 12000 bytes plus the
    // terminator. The return value again leaves the terminator out.
    std::vector<char> out(6 * quotes.size() + 1);
    EXPECT_EQ(PXML::EncodeEntities(out.data(), int32_t(out.size()), quotes.c_str(), 2000), 12000);
}

TEST(PXMLEntities, TrimBounds)
{
    struct Case {
        const char* text;
        // Both bounds are inclusive, so the trimmed length is end - start + 1: "  ab \n" gives 2
        // and 3, two characters. Empty or blank text gives 0 and -1, length 0. Vertical tab and
        // form feed are not trimmed, so "a\vb\f" keeps its last index 3.
        int32_t start, end;
    } cases[] = {
        {"  ab \n", 2, 3}, {"x", 0, 0}, {"", 0, -1}, {"\t\r\n ", 0, -1}, {"a\vb\f", 0, 3},
    };
    for (const Case& c : cases) {
        // Start values that no row expects, so an output the function forgot to set fails the
        // comparison.
        int32_t s = 99, e = 99;
        PXML::TrimBounds(c.text, int32_t(std::strlen(c.text)), &s, &e);
        EXPECT_EQ(s, c.start) << c.text;
        EXPECT_EQ(e, c.end) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Streams and files.

namespace {

// A memory stream that claims another size than it holds, or fails reads.
class OddStream : public PBufStream {
public:
    OddStream(const char* text, int64_t claimedSize, bool failRead = false) : claimed(claimedSize), failRead(failRead)
    {
        // Attach takes a non-const pointer, hence the cast. The text is a literal and must only be
        // read through this stream.
        Attach(const_cast<char*>(text), int64_t(std::strlen(text)));
    }
    // Overriding the size alone leaves the attached data as it is, so the parser can be told one
    // size and handed another amount of data.
    int64_t GetSize() override { return claimed; }
    ErrorChain* Read(ErrorChain* error, void* buffer, int32_t n, int32_t* read) override
    {
        if (failRead) {
            *read = 0;
            // The count is set before failing, so the caller does not find an undefined value. The
            // code -5 is looked for again further down as the cause in the parser's chain.
            return ErrorChain::make(error, "OddStream::Read", -5, "device gone");
        }
        return PBufStream::Read(error, buffer, n, read);
    }
    int64_t claimed;
    bool failRead;
};

}  // namespace

TEST(PXMLStream, ParsesAndClosesTheStream)
{
    static const char text[] = "<a><b>x</b></a>";
    PBufStream stream;
    // The terminating zero is part of the array but not of the document, so it is left out of the
    // stream.
    stream.Attach(const_cast<char*>(text), int64_t(sizeof text - 1));
    PXML doc;
    ErrorChain e;
    doc.ParseStreamStrict(&e, &stream, 0x7f);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(dump(doc), "a -1 0 -;b 0 1 'x';");
    // The parser leaves no open behind on the stream, and the caller has nothing to close.
    EXPECT_EQ(stream.GetOpenCount(), 0);

    // Inserted under a node of the document.
    stream.Attach(const_cast<char*>(text), int64_t(sizeof text - 1));
    doc.ParseAndInsertStreamStrict(&e, &stream, 1, 0x7f);
    EXPECT_TRUE(e.isEmpty());
    // The inserted nodes get indexes 2 and 3. Node b keeps its text "x" although it now has a
    // child, while the inserted a, parsed with a child, has none.
    EXPECT_EQ(dump(doc), "a -1 0 -;b 0 1 'x';a 1 0 -;b 2 1 'x';");

    // Nodes 0 to 3 exist, so 4 is the first index that is not a valid parent.
    doc.ParseAndInsertStreamStrict(&e, &stream, 4, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseNoParent);
    EXPECT_EQ(message(e), "Trying to insert XML with non-existent parent tag");
}

TEST(PXMLStream, SizeAndReadFailures)
{
    PXML doc;
    ErrorChain e;

    OddStream shortStream("<a>12</a>x", 10);
    // Attaching again replaces the data: eight bytes are now readable while the stream still
    // claims ten. That difference has to be reported, not parsed as a shorter document.
    shortStream.Attach(const_cast<char*>("<a>12</a>"), 8);
    doc.ParseStreamStrict(&e, &shortStream, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseShortRead);
    EXPECT_EQ(message(e), "Read data does not match file size (read: 8, file size: 10)");
    EXPECT_EQ(e.head()->method, nullptr);
    EXPECT_EQ(shortStream.GetOpenCount(), 0);

    // Sizes that cannot be used as a 32-bit buffer size: a negative one, one right at the upper
    // limit, and 2^32, which would become 0 if cut to 32 bits. The stream must be closed on this
    // path too.
    for (int64_t size : {int64_t(-1), int64_t(INT32_MAX) - 1, int64_t(1) << 32}) {
        OddStream bad("<a/>", size);
        doc.ParseStreamStrict(&e, &bad, 0x7f);
        EXPECT_EQ(e.code(), PXML::ParseInvalid) << size;
        EXPECT_STREQ(e.head()->method, "PXML::ParseAndInsertStreamStrict");
        EXPECT_EQ(bad.GetOpenCount(), 0);
    }

    // The claimed size matches the four bytes of text, so the failing read is the one thing wrong.
    OddStream failing("<a/>", 4, true);
    doc.ParseStreamStrict(&e, &failing, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseInvalid);
    EXPECT_STREQ(e.head()->method, "PXML::ParseAndInsertStreamStrict");
    EXPECT_EQ(message(e), "Error occurred while reading the input stream: [OddStream::Read] -5: device gone");
    // The cause is kept as the second link besides being quoted in the outer message, so its code
    // can still be read.
    EXPECT_EQ(ErrorChain::codeAt(&e, 1), -5);

    PFileStream missing;
    missing.SetFile((fs::temp_directory_path() / "pxml_test_no_such_file.xml").u8string().c_str(),
                    PFileStream::AccessRead, PFileStream::ShareRead, 0);
    doc.ParseStreamStrict(&e, &missing, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseInvalid);
    EXPECT_EQ(message(e), "The provided stream could not be opened");
    // The code of a failed open depends on the system, so the test asks just for a nonzero one.
    EXPECT_NE(ErrorChain::codeAt(&e, 1), 0);
    // The same document went through all the failures above, and none of them left a node in it.
    EXPECT_EQ(doc.GetCount(), 0);
}

TEST(PXMLFile, ParseFileStrict)
{
    PXML doc;
    ErrorChain e;
    // Null and "" are handled alike, before an attempt to open a file.
    doc.ParseFileStrict(&e, nullptr, 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseInvalid);
    EXPECT_STREQ(e.head()->method, "PXML::ParseFileStrict");
    EXPECT_EQ(message(e), "Empty file name");
    doc.ParseFileStrict(&e, "", 0x7f);
    EXPECT_EQ(message(e), "Empty file name");

    std::string missing = fixturePath("missing.xml");
    doc.ParseFileStrict(&e, missing.c_str(), 0x7f);
    EXPECT_EQ(e.code(), PXML::ParseInvalid);
    EXPECT_EQ(message(e), "Could not open file " + missing + " for parsing.");
    EXPECT_NE(e.head()->cause, nullptr);

    std::string broken = fixturePath("broken.xml");
    doc.ParseFileStrict(&e, broken.c_str(), 0x7f);
    // The outer link adds the file name but carries the code of the parse error, so callers can
    // tell the kind of failure from code() and find the place in the cause.
    EXPECT_EQ(e.code(), PXML::ParseUnclosed);
    EXPECT_STREQ(e.head()->method, "PXML::ParseFileStrict");
    EXPECT_EQ(message(e), "Failed parsing XML file: " + broken);
    ASSERT_NE(e.head()->cause, nullptr);
    EXPECT_STREQ(e.head()->cause->message,
                 "Closing tag (</Option>) at byte 71 doesn't match last opening tag (<Value>)");

    PXML config;
    std::string good = fixturePath("config.xml");
    config.ParseFileStrict(&e, good.c_str(), 0x7f);
    ASSERT_TRUE(e.isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    int32_t mode = config.FindPath(-1, "Config/Variables/Variable");
    ASSERT_GE(mode, 0);
    EXPECT_STREQ(config.GetAttribute(mode, "Value"), "C:\\Program Files\\App");
    // Nodes are stored in document order, so the node right after the first Variable has to be the
    // one holding the second value. Changing the order in the fixture breaks this line.
    EXPECT_STREQ(config.GetAttribute(mode + 1, "Value"), "full & quiet");
    expectConsistent(config);
}

// ---------------------------------------------------------------------------
// Lookups.

TEST(PXMLLookup, FindChildFindNextAndPaths)
{
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, "<R><A><B/></A><B/></R>", -1, 0x7f);  // R0 A1 B2 B3
    ASSERT_TRUE(e.isEmpty());

    // The second argument is the index to search after, and -1 starts at the first node. FindNext
    // looks at the tags in index order whatever their depth, so B is found at 2 and then at 3.
    EXPECT_EQ(doc.FindNext("B", -1), 2);
    EXPECT_EQ(doc.FindNext("B", 2), 3);
    EXPECT_EQ(doc.FindNext("B", 3), -1);
    EXPECT_EQ(doc.FindNext("b", -1), -1);

    // Only direct children count: node 2 is a B too, but stands under A, so the first B under R is
    // 3.
    EXPECT_EQ(doc.FindChild(0, "B", -1), 3);
    EXPECT_EQ(doc.FindChild(1, "B", -1), 2);
    EXPECT_EQ(doc.FindChild(-1, "R", -1), 0);
    EXPECT_EQ(doc.FindChild(0, "B", 3), -1);
    EXPECT_EQ(doc.FindChild(0, "B", 100), -1);
    // An "after" index at the very top of the range finds nothing.
    EXPECT_EQ(doc.FindChild(0, "B", INT32_MAX), -1);
    EXPECT_EQ(doc.FindNext("B", INT32_MAX), -1);

    // The two lookups treat a path differently. FindPath starts at a given parent and needs each
    // component to match. FindNextPath starts at the top level and passes over a middle component
    // it cannot find: "R/X/B" drops X and finds the B directly under R, node 3. "A/B" is thus
    // found from parent 0 but not from the top.
    struct PathCase {
        const char* path;
        int32_t parent;
        int32_t findPath;
        int32_t findNextPath;  // started at -1
    } cases[] = {
        {"R/A/B", -1, 2, 2},     {"R/B", -1, 3, 3},
        {"/R/A", -1, 1, 1},      {"R/X/B", -1, -1, 3},  // a missing middle component is skipped
        {"R/A/", -1, 1, -1},                            // a trailing "/": ignored, or an empty last component
        {"R//A", -1, -1, 1},     {"R/a", -1, -1, -1},   // names are case-sensitive
        {"R/A/B/C", -1, -1, -1}, {"A/B", 0, 2, -1},     // FindPath is relative to its parent
        {"", -1, -1, -1},        {"/", -1, -1, -1},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(doc.FindPath(c.parent, c.path), c.findPath) << c.path;
        EXPECT_EQ(doc.FindNextPath(c.path, -1), c.findNextPath) << c.path;
    }

    IntArray found;
    // The array gets the index of each component that matched. X matches nothing and adds no
    // entry, so four components give three indexes: R 0, A 1 and B 2.
    EXPECT_EQ(doc.FindNextPath("R/X/A/B", -1, &found), 2);
    EXPECT_EQ(found.growthStep, -1);
    ASSERT_EQ(found.count, 3);
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[1], 1);
    EXPECT_EQ(found[2], 2);
    EXPECT_EQ(doc.FindNextPath("R/A", 100), -1);

    IntArray children;
    // The return value 0 is a status, not a count; the result is in the array. Node 2 is missing
    // from it because it is a grandchild.
    EXPECT_EQ(doc.GetChildren(0, &children), 0);
    ASSERT_EQ(children.count, 2);
    EXPECT_EQ(children[0], 1);
    EXPECT_EQ(children[1], 3);
    EXPECT_EQ(doc.GetChildren(-1, &children), 0);  // appends
    ASSERT_EQ(children.count, 3);
    EXPECT_EQ(children[2], 0);
    // An index no node has as its parent is not an error: nothing is added and the status stays 0.
    EXPECT_EQ(doc.GetChildren(INT32_MAX, &children), 0);
    EXPECT_EQ(children.count, 3);
}

TEST(PXMLLookup, WalkingRepeatedSections)
{
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, "<R><V>1</V><V>2</V></R>", -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    int32_t first = doc.FindNextPath("R/V", -1);
    EXPECT_EQ(first, 1);
    // Passing the last result back in continues the walk behind it; -1 then ends it. FindPath has
    // no such start index and keeps returning the first match.
    int32_t second = doc.FindNextPath("R/V", first);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(doc.FindNextPath("R/V", second), -1);
    EXPECT_EQ(doc.FindPath(-1, "R/V"), 1);

    // The fixture: two Variables sections, walked one after the other; the
    // strict lookup only ever sees the first.
    PXML config;
    std::string path = fixturePath("config.xml");
    config.ParseFileStrict(&e, path.c_str(), 0x7f);
    ASSERT_TRUE(e.isEmpty());
    std::vector<std::string> names;
    int sections = 0;
    for (int32_t s = config.FindNextPath("Config/Variables", -1); s >= 0;
         s = config.FindNextPath("Config/Variables", s)) {
        ++sections;
        // A child has a higher index than its parent, so searching after s itself starts at the
        // section's first child. The name goes straight into a std::string, so each Variable in
        // the fixture needs a Name.
        for (int32_t v = config.FindChild(s, "Variable", s); v >= 0; v = config.FindChild(s, "Variable", v))
            names.push_back(config.GetAttribute(v, "Name"));
    }
    EXPECT_EQ(sections, 2);
    EXPECT_EQ(names, (std::vector<std::string>{"InstallDir", "Mode", "Extra"}));

    std::vector<std::string> firstSection;
    // Just the last component moves on from one call to the next. The walk stays in the first
    // Variables section and ends before "Extra", which is why the loop above walks the sections
    // themselves.
    for (int32_t v = config.FindNextPath("Config/Variables/Variable", -1); v >= 0;
         v = config.FindNextPath("Config/Variables/Variable", v))
        firstSection.push_back(config.GetAttribute(v, "Name"));
    EXPECT_EQ(firstSection, (std::vector<std::string>{"InstallDir", "Mode"}));

    // Forgiven middle component: Options stands directly under Config.
    int32_t option = config.FindNextPath("Config/Settings/Options/Option", -1);
    ASSERT_GE(option, 0);
    EXPECT_STREQ(config.GetNode(option)->text, "a");
    // The strict lookup does not forgive the Settings component, so the same path finds nothing.
    EXPECT_EQ(config.FindPath(-1, "Config/Settings/Options/Option"), -1);
}
