// The XML document: editing, the writer and the document cache.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "foundation/PXML.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char* const NewLine = "\r\n";  // the file is written in text mode
#else
const char* const NewLine = "\n";
#endif

// The line end follows the last part as well, as the writer ends its last line too.
std::string lines(std::initializer_list<const char*> parts)
{
    std::string out;
    for (const char* p : parts) out += std::string(p) + NewLine;
    return out;
}

// Gives each test an empty folder of its own under the system's temporary directory and removes it
// afterwards. The folder carries the test's name, so two tests of this fixture do not touch each
// other's files.
class PXMLFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("pxmlwriter_test_") + info->name());
        // A run that was broken off may have left files here, and the folder listing in
        // FailedSaveKeepsTheTarget relies on an empty start.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // With an error code the call reports failure without throwing, so a file that cannot be
        // removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const char* name) const { return (dir / name).u8string(); }
    void write(const char* name, const std::string& content) const
    {
        std::ofstream out(dir / name, std::ios::binary);
        out << content;
    }
    std::string read(const char* name) const
    {
        // Binary mode keeps the line ends as they are on disk, so the comparisons see the exact
        // bytes.
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

}  // namespace

// ---------------------------------------------------------------------------
// Editing.

TEST(PXMLEdit, CreatePath)
{
    PXML doc;
    // The flag forces a new node for the last component only. DefValues is made once as node 0 and
    // shared, and the two Value nodes become 1 and 2.
    int32_t v1 = doc.CreatePath(-1, "DefValues/Value", "one", true);
    int32_t v2 = doc.CreatePath(-1, "DefValues/Value", "three", true);
    EXPECT_EQ(v1, 1);
    EXPECT_EQ(v2, 2);
    ASSERT_EQ(doc.GetCount(), 3);
    // A new inner node has the empty text; a new last node the given text.
    EXPECT_STREQ(doc.GetNode(0)->tag, "DefValues");
    EXPECT_STREQ(doc.GetNode(0)->text, "");
    EXPECT_EQ(doc.GetNode(0)->textLength, 0);
    EXPECT_EQ(doc.GetNode(0)->parentIndex, -1);
    EXPECT_STREQ(doc.GetNode(2)->text, "three");
    EXPECT_EQ(doc.GetNode(2)->textLength, 5);
    EXPECT_EQ(doc.GetNode(2)->parentIndex, 0);
    EXPECT_NE(doc.GetNode(2)->attributes, nullptr);

    // Not always new: the existing node's text is replaced, its length kept.
    EXPECT_EQ(doc.CreatePath(-1, "/DefValues/Value/", "replaced", false), 1);
    EXPECT_STREQ(doc.GetNode(1)->text, "replaced");
    EXPECT_EQ(doc.GetNode(1)->textLength, 3);
    EXPECT_EQ(doc.CreatePath(-1, "DefValues/Value", nullptr, false), 1);
    EXPECT_EQ(doc.GetNode(1)->text, nullptr);

    // Relative to a parent; null text for a new node.
    int32_t leaf = doc.CreatePath(0, "Group/Leaf", nullptr, false);
    // Nodes are appended in path order: Group becomes 3 and Leaf 4. The result is the index of the
    // last component.
    EXPECT_EQ(leaf, 4);
    EXPECT_EQ(doc.GetNode(4)->text, nullptr);
    EXPECT_EQ(doc.GetNode(4)->textLength, 0);
    EXPECT_EQ(doc.GetNode(3)->parentIndex, 0);
    EXPECT_EQ(doc.FindPath(-1, "DefValues/Group/Leaf"), 4);

    // A path without a component, or a parent that does not exist, gives -1 and makes no node, so
    // the count stays at five.
    EXPECT_EQ(doc.CreatePath(-1, "", "x", false), -1);
    EXPECT_EQ(doc.CreatePath(-1, "/", "x", false), -1);
    EXPECT_EQ(doc.CreatePath(doc.GetCount(), "A", "x", false), -1);
    EXPECT_EQ(doc.CreatePath(-2, "A", "x", false), -1);
    EXPECT_EQ(doc.GetCount(), 5);
}

TEST(PXMLEdit, SetAttribute)
{
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, "<a name='a' NAME='b'/>", -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    EXPECT_EQ(doc.SetAttribute(doc.GetCount(), "x", "1"), -1);
    EXPECT_EQ(doc.SetAttribute(-1, "x", "1"), -1);

    // The last case variant receives the value.
    EXPECT_EQ(doc.SetAttribute(0, "Name", "c"), 0);
    // The list is fetched once and read again after attributes have been added, so adding must not
    // replace the node's list object.
    const PXMLAttributes* list = doc.GetNode(0)->attributes;
    ASSERT_EQ(list->Count(), 2);
    EXPECT_STREQ(list->At(0).value, "a");
    EXPECT_STREQ(list->At(1).value, "c");

    // A new name is appended; a null value leaves it without value.
    EXPECT_EQ(doc.SetAttribute(0, "Other", "1"), 0);
    EXPECT_EQ(doc.SetAttribute(0, "Flag", nullptr), 0);
    ASSERT_EQ(list->Count(), 4);
    EXPECT_STREQ(list->At(2).name, "Other");
    EXPECT_STREQ(doc.GetAttribute(0, "other"), "1");
    EXPECT_EQ(list->At(3).value, nullptr);
    // Clearing a value leaves the entry without one, and the lookup then returns null, just as for
    // a name that is not there.
    EXPECT_EQ(doc.SetAttribute(0, "other", nullptr), 0);
    EXPECT_EQ(doc.GetAttribute(0, "Other"), nullptr);

    // Many long values: the pool grows block by block.
    for (int i = 0; i < 100; ++i) {
        std::string name = "n" + std::to_string(i);
        std::string value(size_t(i * 7), char('a' + i % 26));
        ASSERT_EQ(doc.SetAttribute(0, name.c_str(), value.c_str()), 0);
    }
    for (int i = 0; i < 100; ++i) {
        std::string name = "N" + std::to_string(i);
        EXPECT_EQ(doc.GetAttribute(0, name.c_str()), std::string(size_t(i * 7), char('a' + i % 26)));
    }

    // A node without attribute list is left alone.
    PXML bare;
    ASSERT_EQ(bare.CreatePath(-1, "X", "t", false), 0);
    bare.nodes[0].SetAttributes(nullptr);
    // The call returns 0 although nothing is stored; -1 is kept for a node index that does not
    // exist.
    EXPECT_EQ(bare.SetAttribute(0, "x", "1"), 0);
    EXPECT_EQ(bare.GetAttribute(0, "x"), nullptr);
}

TEST(PXMLEdit, NodeCopiesAreDeep)
{
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, "<a k='v'>t</a>", -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    PXMLNode copy;
    ASSERT_TRUE(copy.CopyFrom(doc.nodes[0]));
    // Clearing the source before reading the copy shows that tag, text and attributes do not point
    // into the document's memory.
    doc.Clear();
    EXPECT_STREQ(copy.tag, "a");
    EXPECT_STREQ(copy.text, "t");
    EXPECT_EQ(copy.textLength, 1);
    ASSERT_NE(copy.attributes, nullptr);
    EXPECT_STREQ(copy.attributes->Get("K"), "v");
    // Each attribute points to the pool that holds its strings. In a copy this must be the copy's
    // own list, or the strings would belong to the source.
    EXPECT_EQ(copy.attributes->At(0).pool, copy.attributes);
}

// ---------------------------------------------------------------------------
// The writer.

TEST_F(PXMLFiles, SaveFileExactBytes)
{
    PXML doc;
    int32_t root = doc.CreatePath(-1, "Root", nullptr, false);
    int32_t v = doc.CreatePath(root, "Values/Value", "x<y", true);
    ASSERT_EQ(doc.SetAttribute(v, "Name", "a&b"), 0);
    int32_t w = doc.CreatePath(root, "Values/Value", "", true);
    ASSERT_EQ(doc.SetAttribute(w, "Name", "q\"'>"), 0);
    ASSERT_EQ(doc.SetAttribute(w, "Flag", nullptr), 0);
    doc.CreatePath(root, "Empty", nullptr, false);
    // The text of an element with children is not written.
    doc.CreatePath(-1, "Root", "ignored", false);
    doc.CreatePath(-1, "Second", "2", false);

    ASSERT_EQ(doc.SaveFile(path("out.xml").c_str()), 0);
    EXPECT_EQ(read("out.xml"),
              lines({
                  "<Root>",
                  " <Values>",
                  "  <Value Name=\"a&amp;b\">x&lt;y</Value>",
                  "  <Value Name=\"q&quot;&apos;&gt;\" Flag=\"\"></Value>",
                  " </Values>",
                  " <Empty></Empty>",
                  "</Root>",
                  "<Second>2</Second>",
              }));

    // What is written parses back to the same values.
    PXML back;
    ErrorChain e;
    // 0x77 leaves out the 0x08 check, because the file has the two roots Root and Second.
    back.ParseFileStrict(&e, path("out.xml").c_str(), 0x77);
    ASSERT_TRUE(e.isEmpty()) << ErrorChain::toString(&e).textOrEmpty();
    EXPECT_STREQ(back.GetAttribute(back.FindPath(-1, "Root/Values/Value"), "Name"), "a&b");
    EXPECT_STREQ(back.GetNode(back.FindPath(-1, "Root/Values/Value"))->text, "x<y");
    // The first Value's index serves as the starting point, so the search returns the second one.
    int32_t second = back.FindNextPath("Root/Values/Value", back.FindPath(-1, "Root/Values/Value"));
    EXPECT_STREQ(back.GetAttribute(second, "name"), "q\"'>");
}

TEST_F(PXMLFiles, ParsedDocumentWritesAsLeavesAndBlocks)
{
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, "<?xml version='1.0'?>\n<a x='1'>\n  <b/>\n  <c>t &amp; u</c>\n  <d><e></e></d>\n</a>", -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    ASSERT_EQ(doc.SaveFile(path("doc.xml").c_str()), 0);
    // The declaration and the blank text between the tags are gone, nesting is one space per
    // level, and "<b/>" comes back as an opening and a closing tag.
    EXPECT_EQ(read("doc.xml"),
              lines({
                  "<a x=\"1\">",
                  " <b></b>",
                  " <c>t &amp; u</c>",
                  " <d>",
                  "  <e></e>",
                  " </d>",
                  "</a>",
              }));

    // WriteNode of a subtree at a given depth.
    FILE* file = std::fopen(path("sub.xml").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The depth is the indent of the first line: d gets two spaces and its child e three, wherever
    // the node stands in the document.
    EXPECT_EQ(doc.WriteNode(doc.FindPath(-1, "a/d"), file, 2), 0);
    // One past the last node is refused with 1, and the file content below shows that nothing was
    // written for it.
    EXPECT_EQ(doc.WriteNode(doc.GetCount(), file, 0), 1);
    std::fclose(file);
    EXPECT_EQ(read("sub.xml"), "  <d>\n   <e></e>\n  </d>\n");
}

TEST_F(PXMLFiles, LongValuesAndWriteFailures)
{
    PXML doc;
    // Encoding makes the values much longer: 1500 "&" become 7500 characters and 2000 quotes
    // 12000. The exact comparison shows that nothing is cut off.
    int32_t n = doc.CreatePath(-1, "Q", std::string(1500, '&').c_str(), false);
    ASSERT_EQ(doc.SetAttribute(n, "v", std::string(2000, '"').c_str()), 0);
    ASSERT_EQ(doc.SaveFile(path("long.xml").c_str()), 0);
    std::string expected = "<Q v=\"";
    for (int i = 0; i < 2000; ++i) expected += "&quot;";
    expected += "\">";
    for (int i = 0; i < 1500; ++i) expected += "&amp;";
    expected += std::string("</Q>") + NewLine;
    EXPECT_EQ(read("long.xml"), expected);

    // No such folder: -1. A file that refuses writes: 1.
    EXPECT_EQ(doc.SaveFile(path("missing/out.xml").c_str()), -1);
    write("ro.xml", "");
    // A stream opened for reading refuses writes, which gives a write error without filling a
    // disk. The empty file is written first because "rb" needs an existing one.
    FILE* file = std::fopen(path("ro.xml").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(doc.WriteNode(0, file, 0), 1);
    EXPECT_EQ(PXML::WriteIndent(file, 40), 1);
    std::fclose(file);
}

TEST_F(PXMLFiles, FailedSaveKeepsTheTarget)
{
    write("keep.xml", "<Old/>");
    PXML doc;
    // The text has to be far larger than the 4096 byte limit set below, so that the save runs into
    // it.
    doc.CreatePath(-1, "Big", std::string(100000, 'x').c_str(), false);
#ifdef _WIN32
    // A read-only target is not replaced.
    std::wstring wide = (dir / "keep.xml").wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(doc.SaveFile(path("keep.xml").c_str()), -1);
    // Made writable again so that the successful save at the end can replace the file and TearDown
    // can delete it.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    // Writes beyond a file size limit fail (EFBIG once SIGXFSZ is ignored).
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again.
    small.rlim_cur = 4096;
    // The default action of SIGXFSZ ends the process, so it must be ignored before the limit comes
    // into force.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int32_t result = doc.SaveFile(path("keep.xml").c_str());
    // The limit applies to the whole process, so it is lifted before the result is checked; output
    // of the test run itself could hit it otherwise.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 1);
#endif
    EXPECT_EQ(read("keep.xml"), "<Old/>");
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"keep.xml"});

    // A successful save replaces the target.
    ASSERT_EQ(doc.SaveFile(path("keep.xml").c_str()), 0);
    // "<Big>" and "</Big>" take 5 + 6 = 11 characters around the text, and one line end follows.
    EXPECT_EQ(read("keep.xml").size(), 100000u + 11u + std::strlen(NewLine));
}

TEST_F(PXMLFiles, WriteIndentInRuns)
{
    FILE* file = std::fopen(path("indent.txt").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PXML::WriteIndent(file, 70), 0);
    // An indent of 0 succeeds and writes nothing, so "<x>" follows directly after the 70 spaces.
    EXPECT_EQ(PXML::WriteIndent(file, 0), 0);
    EXPECT_EQ(PXML::WriteFormat(file, "<%s>", "x"), 0);
    std::fclose(file);
    EXPECT_EQ(read("indent.txt"), std::string(70, ' ') + "<x>");
}

TEST_F(PXMLFiles, DeeplyNestedDocumentWrites)
{
    std::string xml;
    const int depth = 1000;
    for (int i = 0; i < depth; ++i) xml += "<n>";
    for (int i = 0; i < depth; ++i) xml += "</n>";
    PXML doc;
    ErrorChain e;
    doc.ParseText(&e, xml.c_str(), -1, 0x7f);
    ASSERT_TRUE(e.isEmpty());
    ASSERT_EQ(doc.GetCount(), depth);
    FILE* file = std::fopen(path("deep.xml").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(doc.WriteNode(0, file, 0), 0);
    std::fclose(file);
    // The 999 outer elements take two lines each, i + 4 and i + 5 bytes at depth i, together 999 *
    // 998 + 9 * 999. The innermost one is a single line of 999 + 7 + 1 bytes. The sum is 999 * 998
    // + 9998 = 1007000, which is what the formula gives for depth 1000.
    EXPECT_EQ(fs::file_size(dir / "deep.xml"), uint64_t(depth - 1) * (depth - 2) + 10 * depth - 2);
}

// ---------------------------------------------------------------------------
// The document cache.

TEST_F(PXMLFiles, DocumentCache)
{
    write("one.xml", "<Doc n='1'/>");
    write("two.xml", "<Doc n='2'/>");
    // Open is still open when "</Doc>" comes, so the load fails with ParseUnclosed.
    write("bad.xml", "<Doc n='3'><Open></Doc>");

    PXMLCache cache;
    EXPECT_EQ(cache.documents.capacity(), 16u);
    EXPECT_EQ(cache.get("script"), nullptr);

    ErrorChain e;
    cache.loadDocument(&e, "script", path("one.xml").c_str());
    ASSERT_TRUE(e.isEmpty());
    PXML* first = cache.get("script");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetAttribute(0, "n"), "1");
    // Cache keys are compared with regard to case, unlike attribute names.
    EXPECT_EQ(cache.get("Script"), nullptr);

    // A failed load leaves the cached document in place, and adds nothing.
    cache.loadDocument(&e, "script", path("bad.xml").c_str());
    EXPECT_EQ(e.code(), PXML::ParseUnclosed);
    EXPECT_STREQ(e.head()->method, "PXML::ParseFileStrict");
    // The same pointer is still cached, so a pointer fetched earlier outlives a failed load.
    EXPECT_EQ(cache.get("script"), first);
    cache.loadDocument(&e, "other", path("nothing.xml").c_str());
    EXPECT_EQ(e.code(), PXML::ParseInvalid);
    EXPECT_EQ(cache.get("other"), nullptr);
    EXPECT_EQ(cache.count(), 1u);

    // A successful load replaces (and deletes) the cached document.
    cache.loadDocument(&e, "script", path("two.xml").c_str());
    ASSERT_TRUE(e.isEmpty());
    // The pointer in first is no longer valid after the replacement, so the document is fetched
    // from the cache again.
    ASSERT_NE(cache.get("script"), nullptr);
    EXPECT_STREQ(cache.get("script")->GetAttribute(0, "n"), "2");
    EXPECT_EQ(cache.count(), 1u);

    cache.loadDocument(&e, "config", path("one.xml").c_str());
    ASSERT_TRUE(e.isEmpty());
    EXPECT_EQ(cache.count(), 2u);

    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.get("script"), nullptr);
    // Clearing leaves the cache usable: new documents can be loaded into it.
    cache.loadDocument(&e, "again", path("one.xml").c_str());
    EXPECT_TRUE(e.isEmpty());
    EXPECT_NE(cache.get("again"), nullptr);
}
