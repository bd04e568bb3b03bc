// The large files' writes beside the copy: what is handed over is written
// whole and closed, its content freed; a write that fails says so with the
// system's cause; what is too small, or would go beyond the files and bytes
// on their way at once, is left to the caller untouched.
#include "engine/LargeFileWrites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/SystemRecords.h"
#include "foundation/Memory.h"
#include "tests/support/ScratchFolder.h"

namespace {

// length bytes of content, each the low byte of its offset plus seed.
std::string pattern(int64_t length, int seed)
{
    std::string bytes(static_cast<size_t>(length), 0);
    for (size_t i = 0; i < 256 && i < bytes.size(); ++i) bytes[i] = static_cast<char>((i + seed) & 0xff);
    for (size_t done = 256; done < bytes.size(); done *= 2)
        memcpy(&bytes[done], bytes.data(), std::min(done, bytes.size() - done));
    return bytes;
}

void fill(AliasData* content, int64_t length, int seed)
{
    content->data = static_cast<char*>(memAlloc(static_cast<size_t>(length)));
    ASSERT_NE(content->data, nullptr);
    content->size = length;
    const std::string bytes = pattern(length, seed);
    memcpy(content->data, bytes.data(), bytes.size());
}

bool holds(const std::string& path, int64_t length, int seed)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::string bytes(static_cast<size_t>(length) + 1, 0);
    const size_t read = fread(&bytes[0], 1, bytes.size(), file);
    fclose(file);
    bytes.resize(read);
    return bytes == pattern(length, seed);
}

}  // namespace

// Hands a new file of length bytes over; false when it stays the caller's
// (then the content is still its own, and the file is closed here).
bool handNew(LargeFileWrites& writes, int32_t id, const std::string& path, int64_t length, int seed)
{
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return false;
    AliasData content;
    fill(&content, length, seed);
    char* data = content.data;
    if (writes.hand(id, file, content, length, path.c_str())) {
        EXPECT_EQ(content.data, nullptr);  // the write's now
        return true;
    }
    EXPECT_EQ(content.data, data);
    fclose(file);
    return false;
}

TEST(LargeFileWrites, HandedFilesAreWrittenWholeAndWhatDoesNotFitStaysTheCallers)
{
    ScratchFolder folder("large-writes");
    LargeFileWrites writes(1);
    EXPECT_FALSE(handNew(writes, 9, folder.path("small.bin"), LargeFileWrites::SmallestFile - 1, 9));

    const int64_t large = LargeFileWrites::SmallestFile + 123;
    for (int32_t id = 0; id < LargeFileWrites::MostFiles; ++id)
        ASSERT_TRUE(handNew(writes, id, folder.path("file" + std::to_string(id) + ".bin"), large, id));
    EXPECT_EQ(writes.pending(), LargeFileWrites::MostFiles);
    EXPECT_FALSE(handNew(writes, 9, folder.path("more.bin"), large, 9));

    // Each outcome comes once, as its write ends.
    std::vector<int32_t> seen(static_cast<size_t>(LargeFileWrites::MostFiles), 0);
    while (writes.pending() > 0) {
        LargeFileWrites::Outcome ended[LargeFileWrites::MostFiles];
        const int32_t count = writes.take(ended, false);
        for (int32_t e = 0; e < count; ++e) {
            SCOPED_TRACE(ended[e].id);
            ASSERT_GE(ended[e].id, 0);
            ASSERT_LT(ended[e].id, LargeFileWrites::MostFiles);
            ++seen[static_cast<size_t>(ended[e].id)];
            EXPECT_EQ(ended[e].written, large);
            EXPECT_TRUE(ended[e].closed);
            EXPECT_TRUE(ended[e].cause.isEmpty());
            EXPECT_TRUE(holds(folder.path("file" + std::to_string(ended[e].id) + ".bin"), large, ended[e].id));
        }
    }
    EXPECT_EQ(seen, std::vector<int32_t>(static_cast<size_t>(LargeFileWrites::MostFiles), 1));

    // No more bytes than MostBytes are on their way at once; room again once
    // the first is taken.
    const int64_t half = LargeFileWrites::MostBytes / 2;
    ASSERT_TRUE(handNew(writes, 10, folder.path("half.bin"), half + 1, 3));
    EXPECT_FALSE(handNew(writes, 11, folder.path("other.bin"), half, 4));
    LargeFileWrites::Outcome ended[LargeFileWrites::MostFiles];
    ASSERT_EQ(writes.take(ended, true), 1);
    EXPECT_EQ(ended[0].id, 10);
    EXPECT_TRUE(holds(folder.path("half.bin"), half + 1, 3));
    EXPECT_TRUE(handNew(writes, 11, folder.path("other.bin"), half, 4));
    ASSERT_EQ(writes.take(ended, true), 1);
    EXPECT_TRUE(holds(folder.path("other.bin"), half, 4));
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
    EXPECT_FALSE(ended[0].cause.isEmpty());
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
