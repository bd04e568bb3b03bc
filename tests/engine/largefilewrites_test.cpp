// The large files' writes beside the copy: what is handed over is written
// whole and closed, its content freed; a write that fails says so with the
// system's cause; what is too small, or would go beyond the files and bytes
// on their way at once, is left to the caller untouched.
#include "engine/LargeFileWrites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/SystemRecords.h"
#include "foundation/Memory.h"
#include "tests/support/ScratchFolder.h"

namespace {

// length bytes of content, each the low byte of its offset plus seed.
void fill(AliasData* content, int64_t length, int seed)
{
    content->data = static_cast<char*>(memAlloc(static_cast<size_t>(length)));
    ASSERT_NE(content->data, nullptr);
    content->size = length;
    for (int64_t i = 0; i < length; ++i) content->data[i] = static_cast<char>((i + seed) & 0xff);
}

bool holds(const std::string& path, int64_t length, int seed)
{
    const std::string text = ScratchFolder::read(path);
    if (static_cast<int64_t>(text.size()) != length) return false;
    for (int64_t i = 0; i < length; ++i)
        if (text[static_cast<size_t>(i)] != static_cast<char>((i + seed) & 0xff)) return false;
    return true;
}

}  // namespace

TEST(LargeFileWrites, HandedFilesAreWrittenWholeAndWhatDoesNotFitStaysTheCallers)
{
    ScratchFolder folder("large-writes");
    LargeFileWrites writes(1);
    const int64_t large = LargeFileWrites::SmallestFile + 123;
    std::vector<std::string> paths;
    int32_t handed = 0;
    for (int32_t id = 0; id < LargeFileWrites::MostFiles; ++id) {
        paths.push_back(folder.path("file" + std::to_string(id) + ".bin"));
        FILE* file = fopen(paths.back().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        AliasData content;
        fill(&content, large, id);
        ASSERT_TRUE(writes.hand(id, file, content, large, paths.back().c_str()));
        EXPECT_EQ(content.data, nullptr);  // the write's now
        ++handed;
    }
    EXPECT_EQ(writes.pending(), handed);

    // A file too small, and one more than may be on its way, are not taken.
    struct Refused {
        const char* what;
        int64_t length;
    } refused[] = {{"smaller than the smallest", LargeFileWrites::SmallestFile - 1}, {"one file too many", large}};
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.what);
        FILE* file = fopen(folder.path("refused.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        AliasData content;
        fill(&content, c.length, 9);
        char* data = content.data;
        EXPECT_FALSE(writes.hand(99, file, content, c.length, "refused.bin"));
        EXPECT_EQ(content.data, data);
        fclose(file);
    }

    LargeFileWrites::Outcome ended[LargeFileWrites::MostFiles];
    ASSERT_EQ(writes.take(ended, true), handed);
    EXPECT_EQ(writes.pending(), 0);
    for (const LargeFileWrites::Outcome& outcome : ended) {
        SCOPED_TRACE(outcome.id);
        EXPECT_EQ(outcome.written, large);
        EXPECT_TRUE(outcome.closed);
        EXPECT_TRUE(outcome.cause.isEmpty());
        EXPECT_TRUE(holds(paths[static_cast<size_t>(outcome.id)], large, outcome.id));
    }

    // Room again once they are taken; more bytes than may be on their way
    // at once never are.
    FILE* file = fopen(folder.path("again.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    AliasData content;
    fill(&content, LargeFileWrites::MostBytes + 1, 3);
    EXPECT_FALSE(writes.hand(7, file, content, content.size, "again.bin"));
    EXPECT_TRUE(writes.hand(7, file, content, LargeFileWrites::SmallestFile, "again.bin"));
    ASSERT_EQ(writes.take(ended, true), 1);
    EXPECT_EQ(ended[0].id, 7);
    EXPECT_TRUE(holds(folder.path("again.bin"), LargeFileWrites::SmallestFile, 3));
}

TEST(LargeFileWrites, AWriteThatFailsSaysHowFarItGot)
{
    ScratchFolder folder("large-writes");
    const std::string path = folder.write("readonly.bin", "x");
    LargeFileWrites writes(1);
    // A stream that no write gets into, as a full disk gives.
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    AliasData content;
    fill(&content, LargeFileWrites::SmallestFile, 1);
    ASSERT_TRUE(writes.hand(4, file, content, LargeFileWrites::SmallestFile, path.c_str()));
    LargeFileWrites::Outcome ended[LargeFileWrites::MostFiles];
    ASSERT_EQ(writes.take(ended, true), 1);
    EXPECT_EQ(ended[0].id, 4);
    EXPECT_LT(ended[0].written, LargeFileWrites::SmallestFile);
    EXPECT_EQ(ScratchFolder::read(path), "x");
}

TEST(LargeFileWrites, AMachineOfTooFewProcessorsWritesEverythingInTurn)
{
    ScratchFolder folder("large-writes");
    LargeFileWrites writes(1 << 20);
    FILE* file = fopen(folder.path("turn.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    AliasData content;
    fill(&content, LargeFileWrites::SmallestFile, 2);
    EXPECT_FALSE(writes.hand(1, file, content, content.size, "turn.bin"));
    EXPECT_NE(content.data, nullptr);
    fclose(file);
}
