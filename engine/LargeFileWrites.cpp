/*
 * Runs the writes of large files on up to three threads, each with its own heap record of file,
 * bytes and outcome. hand fills a record and starts its thread, which stores the outcome and then
 * raises ended; take joins the thread and moves the outcome out. The array, count and bytes have
 * no lock, so hand, take and pending belong to one thread.
 */
#include "engine/LargeFileWrites.h"

#include <atomic>
#include <new>
#include <thread>
#include <utility>

#include "engine/FileActionCalls.h"
#include "engine/RunSettings.h"
#include "engine/SystemRecords.h"

struct LargeFileWrites::Write {
    FILE* file = nullptr;
    AliasData content;  // freed when the write is collected
    int64_t length = 0;
    char path[RunSettings::PathSize] = {};
    Outcome outcome;
    std::atomic<bool> ended{false};
    std::thread thread;

    void run() noexcept
    {
        const int32_t id = outcome.id;
        outcome = writeWhole(file, content.data, length, path);
        outcome.id = id;
        // Raised last: take's acquire load pairs with this release, so whoever sees ended also
        // sees the whole outcome.
        ended.store(true, std::memory_order_release);
    }
};

namespace {

std::atomic<int64_t> handedSoFar{0};

}  // namespace

// hardware_concurrency may answer 0 when the number is unknown; the floor of 1 then leaves the
// object disabled.
LargeFileWrites::LargeFileWrites(int32_t minimumProcessors) noexcept
    : enabled(std::thread::hardware_concurrency() >=
              static_cast<unsigned>(minimumProcessors > 1 ? minimumProcessors : 1))
{}

LargeFileWrites::~LargeFileWrites()
{
    for (int32_t i = 0; i < count; ++i) writes[i]->thread.join();
}

bool LargeFileWrites::hand(int32_t id, FILE* file, AliasData& content, int64_t length, const char* path) noexcept
{
    if (!enabled || file == nullptr || content.data == nullptr || length < SmallestFile || length > content.size)
        return false;
    // With 40 MB on their way, a 30 MB file is refused, since 70 exceeds 64.
    if (count >= MostFiles || bytes + length > MostBytes) return false;
    std::unique_ptr<Write> write(new (std::nothrow) Write);
    if (write == nullptr) return false;
    write->file = file;
    write->length = length;
    write->outcome.id = id;
    boundedStrCopy(write->path, path != nullptr ? path : "", static_cast<int32_t>(sizeof write->path));
    // The content is the write's from here; it goes back if no thread starts.
    std::swap(write->content.data, content.data);
    write->content.size = content.size;
    try {
        // The record's heap address stays the same when its unique_ptr moves into writes or is
        // swapped by take.
        Write* running = write.get();
        write->thread = std::thread([running] { running->run(); });
    } catch (...) {
        std::swap(write->content.data, content.data);
        return false;
    }
    writes[count++] = std::move(write);
    bytes += length;
    handedSoFar.fetch_add(1, std::memory_order_relaxed);
    return true;
}

LargeFileWrites::Outcome LargeFileWrites::writeWhole(FILE* file, const char* bytes, int64_t length,
                                                     const char* path) noexcept
{
    Outcome outcome;
    const FileActionCalls& calls = fileActionCalls();
    calls.clearFailure();
    const size_t written = length > 0 ? fwrite(bytes, 1, static_cast<size_t>(length), file) : 0;
    outcome.written = static_cast<int64_t>(written);
    if (written != static_cast<size_t>(length)) outcome.cause = calls.lastFailure(path);
    // Cleared so that a failing close does not report a stale cause.
    if (outcome.cause.isEmpty()) calls.clearFailure();
    outcome.closed = fclose(file) == 0;
    if (!outcome.closed && outcome.cause.isEmpty()) outcome.cause = calls.lastFailure(path);
    return outcome;
}

int64_t LargeFileWrites::filesHanded() noexcept
{
    return handedSoFar.load(std::memory_order_relaxed);
}

int32_t LargeFileWrites::take(Outcome (&ended)[MostFiles], bool wait) noexcept
{
    int32_t taken = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!wait && !writes[i]->ended.load(std::memory_order_acquire)) {
            // Closes the gaps: if only the middle of three has ended, the third moves to slot 1
            // and count becomes 2.
            std::swap(writes[kept++], writes[i]);
            continue;
        }
        Write& write = *writes[i];
        // Needed even after ended: destroying a joinable std::thread terminates the program.
        write.thread.join();
        bytes -= write.length;
        ended[taken++] = std::move(write.outcome);
        writes[i].reset();
    }
    count = kept;
    return taken;
}
