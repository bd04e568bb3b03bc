// A short, bounded fuzz pass over the XML parser: random and truncated
// inputs must never crash, leak or leave an inconsistent document behind.
// Deterministic (fixed seed), a few seconds at most.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "foundation/PStream.h"
#include "foundation/PXML.h"

namespace fs = std::filesystem;

namespace {

// Mixes valid markup with deliberate damage: double hyphens inside a comment, an attribute without
// '=', entities, text between elements and the closing tag </Opt> for <Options>. Cutting or
// mutating it therefore reaches many parser states.
const char Seed[] = "<?xml version=\"1.0\"?>\n"
                    "<!-- settings -- of -- a run --->\n"
                    "<Config a='1' b = \"x &amp; y\" c\"3\">\n"
                    "  <Variables>\n"
                    "    <Variable Name=\"Dir\" Value=\"C:\\&lt;x&gt;\"/>\n"
                    "    <Variable Name='Mode'>full &apos;quiet&apos;</Variable>\n"
                    "  </Variables>\n"
                    "  <?pi data?>text<Options><Option>a</Option><Option/></Opt>\n"
                    "</Config>\n";

// Every node has a tag and attribute list, its own index, and a parent that
// exists, comes before it and, for a parse under a parent, lies in the
// inserted subtree.
void checkDocument(const PXML& doc, int32_t before, int32_t parent)
{
    // before is the node count ahead of the parse and parent the index it was given. A failed
    // ASSERT only leaves this helper, so callers ask HasFatalFailure before using the document
    // further.
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        const PXMLNode* n = doc.GetNode(i);
        ASSERT_NE(n->tag, nullptr);
        ASSERT_NE(n->tag[0], 0);
        ASSERT_NE(n->attributes, nullptr);
        ASSERT_EQ(n->ownIndex, i);
        // A parent always has a smaller index, so walking upwards must end at -1 and cannot loop.
        ASSERT_LT(n->parentIndex, i);
        ASSERT_GE(n->parentIndex, -1);
        // With 4 nodes present and parent 2, a new node may hang under 2 or under another new
        // node, but not under 0, 1 or 3.
        if (i >= before && n->parentIndex < before) {
            ASSERT_EQ(n->parentIndex, parent);
        }
        if (n->text) {
            ASSERT_GE(n->textLength, 0);
        }
        for (int32_t a = 0; a < n->attributes->Count(); ++a) ASSERT_NE(n->attributes->At(a).name, nullptr);
    }
}

// Lookups, editing and the writer over whatever the parse left.
void exercise(PXML& doc, FILE* sink)
{
    // Includes a doubled and a trailing slash and a bare "/"; the results are ignored, only
    // surviving the lookup counts.
    const char* paths[] = {"Config/Variables/Variable", "a/b", "Config//Option/", "/", "Option"};
    for (const char* p : paths) {
        doc.FindPath(-1, p);
        // The guard stops after 64 matches, so a search that failed to advance could not hang the
        // test.
        for (int32_t i = doc.FindNextPath(p, -1), guard = 0; i >= 0 && guard < 64; i = doc.FindNextPath(p, i), ++guard)
            ;
    }
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        doc.GetAttribute(i, "Name");
        doc.FindChild(i, "Variable", i);
    }
    IntArray children;
    doc.GetChildren(-1, &children);
    // Edits come before writing, so the writer also meets a value made of characters that need
    // escaping.
    if (doc.GetCount() > 0) doc.SetAttribute(doc.GetCount() - 1, "fuzz", "<&>");
    doc.CreatePath(-1, "Config/Extra/Value", "v", true);
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        if (doc.GetNode(i)->parentIndex == -1) {
            ASSERT_EQ(doc.WriteNode(i, sink, 0), 0);
        }
    }
}

class PXMLFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (fs::temp_directory_path() / "pxml_fuzz_test_sink.xml").u8string();
        sink = std::fopen(path.c_str(), "wb");
        ASSERT_NE(sink, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when the sink is still null.
        if (sink) std::fclose(sink);
        std::error_code ignored;
        fs::remove(fs::u8path(path), ignored);
    }
    // Keeps the sink file small.
    void rewindSink() { std::rewind(sink); }

    void parseOne(const std::string& input, int32_t flags)
    {
        PXML doc;
        ErrorChain e;
        // Once at the top level, then again under an existing node.
        doc.ParseText(&e, input.c_str(), -1, flags);
        checkDocument(doc, 0, -1);
        if (HasFatalFailure()) return;
        // The second parse needs an existing parent, so a document left empty gets one node.
        if (doc.GetCount() == 0) {
            ASSERT_EQ(doc.CreatePath(-1, "Host", nullptr, false), 0);
        }
        int32_t before = doc.GetCount();
        // Picks a node from the middle; with at least one node, before / 2 is always a valid
        // index, and 0 for a single node.
        int32_t parent = before / 2;
        doc.ParseText(&e, input.c_str(), parent, flags);
        checkDocument(doc, before, parent);
        if (HasFatalFailure()) return;
        exercise(doc, sink);
    }

    std::string path;
    FILE* sink = nullptr;
};

}  // namespace

TEST_F(PXMLFuzz, TruncatedSeedEveryLengthAndFlagSet)
{
    const std::string seed = Seed;
    // No flags, all seven bits, five bits on their own, and the last two together.
    const int32_t flagSets[] = {0, 0x7f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x60};
    // Runs from the empty text up to and including the complete seed.
    for (size_t n = 0; n <= seed.size(); ++n) {
        for (int32_t flags : flagSets) {
            parseOne(seed.substr(0, n), flags);
            if (HasFatalFailure()) FAIL() << "length " << n << " flags " << flags;
        }
        rewindSink();
    }
}

TEST_F(PXMLFuzz, RandomAndMutatedInputs)
{
    // The standard fixes this generator's sequence for a given seed, so a failing round can be
    // repeated.
    std::mt19937 random(20240611u);
    // Markup characters appear several times to be drawn more often. The last two are bytes above
    // 0x7F, which are negative where char is signed.
    const char alphabet[] = "<<<>>>//==''\"\"!!--??&&;;  \n\tabxyzAMPLTGQUOS#1$.:_\x80\xff";
    const std::string seed = Seed;
    for (int round = 0; round < 15000; ++round) {
        std::string input;
        if (round % 2 == 0) {
            size_t length = random() % 160;
            for (size_t i = 0; i < length; ++i) input += alphabet[random() % (sizeof alphabet - 1)];
        } else {
            // The seed with a few bytes replaced, removed or inserted.
            input = seed;
            int edits = 1 + int(random() % 8);
            // Erasing can use up the text, and the modulo below would then divide by zero.
            for (int k = 0; k < edits && !input.empty(); ++k) {
                size_t at = random() % input.size();
                char c = alphabet[random() % (sizeof alphabet - 1)];
                switch (random() % 3) {
                case 0:
                    input[at] = c;
                    break;
                case 1:
                    input.erase(at, 1 + random() % 6);
                    break;
                default:
                    input.insert(at, 1, c);
                    break;
                }
            }
        }
        // 0 to 127 covers all combinations of the seven flag bits.
        int32_t flags = int32_t(random() % 128);
        parseOne(input, flags);
        if (HasFatalFailure()) FAIL() << "round " << round << " flags " << flags << " input: " << input;
        if (round % 64 == 0) rewindSink();
    }
}

TEST_F(PXMLFuzz, StreamsOfRandomBytes)
{
    std::mt19937 random(7u);
    for (int round = 0; round < 500; ++round) {
        std::string bytes(random() % 300, '\0');
        for (char& c : bytes) c = char(random() % 256);
        // Embedded NULs end the text; the buffer is still terminated.
        PBufStream stream;
        // An empty string is passed as a null buffer of size 0, which tests that case as well.
        stream.Attach(bytes.empty() ? nullptr : &bytes[0], int64_t(bytes.size()));
        PXML doc;
        ErrorChain e;
        doc.ParseStreamStrict(&e, &stream, int32_t(random() % 128));
        checkDocument(doc, 0, -1);
        ASSERT_FALSE(HasFatalFailure()) << round;
        // Whatever the parser made of the bytes, it must have balanced its opening of the stream
        // with a close.
        EXPECT_EQ(stream.GetOpenCount(), 0);
    }
}
