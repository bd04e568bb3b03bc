// The pipeline that unpacks the installation's files ahead of the copy: the
// contents come back in the loop's order and exactly as the produce function
// made them, failures included; skipped and abandoned contents are freed; a
// stop in the middle ends the workers; what is ahead stays within the limits.
#include "engine/ContentPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/Memory.h"

namespace {

constexpr int32_t DamagedIndex = 37;
constexpr int32_t DamagedCode = -3;

// Content of index i: size bytes of (i + k) & 0xff; digest: i in every byte.
// One index fails the way a damaged payload entry does.
struct FakePayload {
    std::vector<int64_t> sizes;
    std::atomic<int32_t> produced{0};
    std::atomic<int32_t> onCaller{0};
    std::thread::id caller = std::this_thread::get_id();
    int32_t delayMicroseconds = 0;
    int32_t damaged = DamagedIndex;

    ErrorChain* produce(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest)
    {
        ErrorChain::reset(error);
        ++produced;
        if (std::this_thread::get_id() == caller) ++onCaller;
        if (delayMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        if (index == damaged) return ErrorChain::make(error, "FakePayload", DamagedCode, "damaged entry %d", index);
        const int64_t size = sizes[static_cast<size_t>(index)] < 0 ? 100 : sizes[static_cast<size_t>(index)];
        data->release();
        data->data = static_cast<char*>(memAlloc(static_cast<size_t>(size) + 1));
        data->size = size;
        for (int64_t k = 0; k < size; ++k) data->data[k] = static_cast<char>((index + k) & 0xff);
        memset(digest, index & 0xff, 16);
        return error;
    }

    ContentPipeline::Produce function()
    {
        return [this](ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest) {
            return produce(error, index, data, digest);
        };
    }
};

bool holdsContentOf(const AliasData& data, int32_t index, int64_t size)
{
    if (data.size != size || data.data == nullptr) return false;
    for (int64_t k = 0; k < size; ++k)
        if (data.data[k] != static_cast<char>((index + k) & 0xff)) return false;
    return true;
}

ContentPipeline::Limits limitsOf(int32_t workers, int32_t files, int64_t bytes)
{
    ContentPipeline::Limits limits;
    limits.workers = workers;
    limits.files = files;
    limits.bytes = bytes;
    return limits;
}

// Takes the indices in order (every step-th one) and checks each result.
void takeAndCheck(ContentPipeline& pipeline, const FakePayload& payload, int32_t step)
{
    const int32_t count = static_cast<int32_t>(payload.sizes.size());
    for (int32_t i = 0; i < count; i += step) {
        AliasData data;
        uint8_t digest[16] = {};
        ErrorChain error;
        pipeline.take(&error, i, &data, digest);
        if (i == DamagedIndex) {
            ASSERT_FALSE(error.isEmpty()) << i;
            EXPECT_EQ(error.code(), DamagedCode);
            continue;
        }
        ASSERT_TRUE(error.isEmpty()) << i << ": " << ErrorChain::toString(&error).textOrEmpty();
        const int64_t size = payload.sizes[static_cast<size_t>(i)] < 0 ? 100 : payload.sizes[static_cast<size_t>(i)];
        EXPECT_TRUE(holdsContentOf(data, i, size)) << i;
        EXPECT_EQ(digest[0], i & 0xff);
        EXPECT_EQ(digest[15], i & 0xff);
    }
}

std::vector<int64_t> mixedSizes(int32_t count)
{
    std::vector<int64_t> sizes;
    for (int32_t i = 0; i < count; ++i) sizes.push_back(i % 7 == 3 ? -1 : 1 + (i * 997) % 20000);
    return sizes;
}

}  // namespace

// Every index comes back in order with its own content and digest, the
// damaged one with its error, with and without workers; the indices that
// are not prepared ahead are produced on the caller's thread.
TEST(ContentPipeline, ContentsInLoopOrderWithFailures)
{
    for (int32_t workers : {0, 1, 3}) {
        FakePayload payload;
        payload.sizes = mixedSizes(300);
        int32_t notAhead = 0;
        for (int64_t size : payload.sizes) notAhead += size < 0 ? 1 : 0;
        ContentPipeline pipeline(payload.function());
        pipeline.start(payload.sizes, limitsOf(workers, 8, 1 << 20));
        EXPECT_EQ(pipeline.workerCount(), workers);
        takeAndCheck(pipeline, payload, 1);
        EXPECT_EQ(payload.produced.load(), 300) << workers;
        if (workers == 0) {
            EXPECT_EQ(payload.onCaller.load(), 300);
        } else {
            EXPECT_GE(payload.onCaller.load(), notAhead);
        }
    }
}

// A loop that passes over indices (a file skipped, or refused before its
// content is asked for) gets the right contents for the others; what was
// prepared for the skipped ones is freed (the sanitizers would report it).
TEST(ContentPipeline, SkippedIndicesAreDropped)
{
    FakePayload payload;
    payload.sizes = mixedSizes(200);
    payload.delayMicroseconds = 50;
    ContentPipeline pipeline(payload.function());
    pipeline.start(payload.sizes, limitsOf(3, 16, 1 << 20));
    takeAndCheck(pipeline, payload, 3);
}

// A copy that ends in the middle (an exception, a failed run): the workers
// stop after the content they are unpacking, no more than the limit is
// produced beyond what was taken, and take still works afterwards.
TEST(ContentPipeline, StopInTheMiddle)
{
    FakePayload payload;
    payload.sizes = std::vector<int64_t>(1000, 4096);
    payload.delayMicroseconds = 200;
    const int32_t files = 6;
    {
        ContentPipeline pipeline(payload.function());
        pipeline.start(payload.sizes, limitsOf(3, files, 1 << 20));
        for (int32_t i = 0; i < 10; ++i) {
            AliasData data;
            uint8_t digest[16];
            ErrorChain error;
            ASSERT_TRUE(pipeline.take(&error, i, &data, digest)->isEmpty());
        }
        pipeline.stop();
        const int32_t producedAtStop = payload.produced.load();
        EXPECT_LE(producedAtStop, 10 + files);
        AliasData data;
        uint8_t digest[16];
        ErrorChain error;
        ASSERT_TRUE(pipeline.take(&error, 500, &data, digest)->isEmpty());
        EXPECT_TRUE(holdsContentOf(data, 500, 4096));
        EXPECT_EQ(payload.produced.load(), producedAtStop + 1);
    }
    // Destroyed without a stop, with contents ahead.
    FakePayload other;
    other.sizes = std::vector<int64_t>(1000, 4096);
    ContentPipeline pipeline(other.function());
    pipeline.start(other.sizes, limitsOf(2, files, 1 << 20));
    AliasData data;
    uint8_t digest[16];
    ErrorChain error;
    pipeline.take(&error, 0, &data, digest);
}

// What is ahead of a slow loop stays within the file and byte limits; a
// file above the byte limit is prepared alone; the workers do run ahead.
TEST(ContentPipeline, AheadWithinTheLimits)
{
    struct Case {
        const char* name;
        std::vector<int64_t> sizes;
        int32_t files;
        int64_t bytes;
        int64_t peakBytesAtMost;
    };
    std::vector<int64_t> withLarge(60, 64 * 1024);
    withLarge[20] = 3 << 20;
    withLarge[40] = 5 << 20;
    const Case cases[] = {
        {"by files", std::vector<int64_t>(80, 1024), 4, 1 << 20, 4 * 1024},
        {"by bytes", std::vector<int64_t>(80, 256 * 1024), 32, 1 << 20, 1 << 20},
        {"a file above the byte limit", withLarge, 32, 1 << 20, 5 << 20},
    };
    for (const Case& c : cases) {
        FakePayload payload;
        payload.sizes = c.sizes;
        payload.damaged = -1;
        ContentPipeline pipeline(payload.function());
        pipeline.start(payload.sizes, limitsOf(3, c.files, c.bytes));
        // The workers have started (a thread may take a while to).
        const auto started = std::chrono::steady_clock::now();
        while (pipeline.peakFilesAhead() == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
            std::this_thread::yield();
        for (int32_t i = 0; i < static_cast<int32_t>(c.sizes.size()); ++i) {
            // A loop slower than the workers: they fill what the limits allow
            // (a busy wait: a short sleep may not sleep at all).
            const auto turn = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - turn < std::chrono::microseconds(300)) std::this_thread::yield();
            AliasData data;
            uint8_t digest[16];
            ErrorChain error;
            ASSERT_TRUE(pipeline.take(&error, i, &data, digest)->isEmpty()) << c.name;
            ASSERT_TRUE(holdsContentOf(data, i, c.sizes[static_cast<size_t>(i)])) << c.name << " " << i;
        }
        EXPECT_LE(pipeline.peakFilesAhead(), c.files) << c.name;
        EXPECT_GT(pipeline.peakFilesAhead(), 1) << c.name;
        EXPECT_LE(pipeline.peakBytesAhead(), c.peakBytesAtMost) << c.name;
    }
}
