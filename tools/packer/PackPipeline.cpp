/*
 * Compresses contents on several threads while one calling thread writes the results in a fixed
 * order. ZlibStream turns a content into bytes appended to a JobOutput, and JobOutput::drainTo
 * moves those into a Sink, which counts them and refuses to pass its limit. A ZlibStream needs
 * begin, then feeds that add up to the announced total, then finish. runOrdered hands jobs to the
 * WorkerPool and shares their states with the workers under one mutex, while slot choice and
 * consume stay on the calling thread.
 */
#include "tools/packer/PackPipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/ConsoleOutput.h"
#include "payload/PlatformIo.h"

namespace PackPipeline {

namespace {

// zlib's largest stored block, and the framing compress2 puts around
// stored blocks at level 0: the stream header 78 01, then per block a
// final-block byte, LEN and its complement, then the Adler-32 digest.
constexpr size_t StoredBlockSize = 65535;
const uint8_t StoredStreamHeader[2] = {0x78, 0x01};
constexpr size_t DeflatePieceSize = 64 * 1024;

std::string zlibFailure(int code)
{
    return "zlib compression failed (code " + std::to_string(code) + ")";
}

}  // namespace

int defaultJobs()
{
    // The standard library returns 0 when it cannot tell the number of cores; one job is used
    // then.
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(std::min(cores, 256u));
}

// ---------------------------------------------------------------------------
// Sinks

bool Sink::write(const void* data, size_t n, std::string* error)
{
    if (n == 0) return true;
    // Checked before anything is appended, so a refused write leaves the sink as it was. Reaching
    // the limit exactly is accepted: with 90 of 100 written, 10 more bytes pass and 11 do not.
    if (written + int64_t(n) > limit) {
        *error = "the installer would reach 2 GiB";
        return false;
    }
    if (!append(data, n, error)) return false;
    // Counted only after a successful append, because FileSink::patch uses size() as the position
    // where the next append must go.
    written += int64_t(n);
    return true;
}

// base is the length the buffer already had, so patch offsets count from this sink's first byte
// and not from the buffer's.
MemorySink::MemorySink(Bytes* out, int64_t limit) : Sink(limit), out(out), base(out->size())
{}

bool MemorySink::append(const void* data, size_t n, std::string*)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
    return true;
}

bool MemorySink::patch(int64_t at, const void* data, size_t n, std::string*)
{
    // There is no range check: the patched bytes must already have been written, since memcpy does
    // not grow the buffer. The address is computed anew each time because an append may move the
    // vector's storage.
    std::memcpy(out->data() + base + size_t(at), data, n);
    return true;
}

FileSink::FileSink(FILE* file, const std::string& name, int64_t limit) : Sink(limit), file(file), name(name)
{}

bool FileSink::append(const void* data, size_t n, std::string* error)
{
    if (std::fwrite(data, 1, n, file) != n) {
        *error = name + ": write error (the disk may be full)";
        return false;
    }
    return true;
}

bool FileSink::patch(int64_t at, const void* data, size_t n, std::string* error)
{
    // The second seek returns to the end; without it the next append would overwrite what follows
    // the patched bytes.
    bool ok = PayloadIo::seekTo(file, at) && std::fwrite(data, 1, n, file) == n && PayloadIo::seekTo(file, size());
    if (!ok) *error = name + ": write error";
    return ok;
}

// ---------------------------------------------------------------------------
// JobOutput

JobOutput::JobOutput(const std::string& folder, const std::string& stem) : folder(folder), stem(stem)
{}

JobOutput::~JobOutput()
{
    clear();
}

void JobOutput::clear()
{
    // clear() on a vector keeps its room, so the next job using this output does not allocate it
    // again.
    memory.clear();
    if (spill) {
        // Closed before it is removed, because Windows does not normally delete a file that is
        // still open.
        std::fclose(spill);
        spill = nullptr;
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(spillPath), ignored);
    }
    spilled = 0;
}

bool JobOutput::append(const void* data, size_t n, std::string* error)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!spill) {
        // The whole room at once, so that a reused output never holds more.
        if (memory.capacity() < OutputMemoryCap) memory.reserve(OutputMemoryCap);
        // Fills memory up to the cap and leaves the rest for the file: with 100 bytes of room and
        // n = 300, 100 stay in memory and 200 are spilled. Once the file exists all later bytes go
        // there, which keeps memory followed by file in content order.
        size_t take = std::min(n, OutputMemoryCap - std::min(OutputMemoryCap, memory.size()));
        memory.insert(memory.end(), p, p + take);
        p += take;
        n -= take;
        if (n == 0) return true;
        // Shared by all outputs of the process and atomic, because jobs on different threads may
        // spill at the same moment under the same stem.
        static std::atomic<unsigned> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        spillPath = folder + stem + "." + std::to_string(stamp % 1000000007) + "-" + std::to_string(++counter) + ".tmp";
        spill = fopenUtf8(spillPath.c_str(), "w+b");
        if (!spill) {
            *error = spillPath + ": a temporary file cannot be created";
            return false;
        }
    }
    if (std::fwrite(p, 1, n, spill) != n) {
        *error = spillPath + ": write error (the disk may be full)";
        return false;
    }
    spilled += int64_t(n);
    return true;
}

bool JobOutput::drainTo(Sink* sink, std::string* error)
{
    if (!sink->write(memory.data(), memory.size(), error)) return false;
    if (spill) {
        // C requires a flush or a seek between writing and reading the same stream; the flush also
        // brings out write errors that were still buffered.
        if (std::fflush(spill) != 0 || !PayloadIo::seekTo(spill, 0)) {
            *error = spillPath + ": read error";
            return false;
        }
        Bytes piece(ReadPieceSize);
        for (int64_t left = spilled; left > 0;) {
            size_t n = size_t(std::min<int64_t>(left, int64_t(piece.size())));
            if (std::fread(piece.data(), 1, n, spill) != n) {
                *error = spillPath + ": read error";
                return false;
            }
            if (!sink->write(piece.data(), n, error)) return false;
            left -= int64_t(n);
        }
    }
    // Reached only after a complete drain; after a failure the content and its file stay until
    // clear or the destructor.
    clear();
    return true;
}

// ---------------------------------------------------------------------------
// ZlibStream

ZlibStream::~ZlibStream()
{
    // Level 0 never calls deflateInit, and deflatePiece resets opened when it ends the stream
    // itself, so the zlib state is released once.
    if (opened && compression != 0) deflateEnd(&stream);
}

// out is not owned and must outlive the stream. total must be the exact length, because feed
// recognises the last byte by it.
bool ZlibStream::begin(int level, int64_t total, JobOutput* out, std::string* error)
{
    output = out;
    compression = level;
    expected = total;
    fed = 0;
    finished = false;
    if (level == 0) {
        adler = adler32(0L, Z_NULL, 0);
        stored.clear();
        stored.reserve(StoredBlockSize);
        opened = true;
        return out->append(StoredStreamHeader, sizeof(StoredStreamHeader), error);
    }
    std::memset(&stream, 0, sizeof(stream));
    int result = deflateInit(&stream, level);
    if (result != Z_OK) {
        *error = zlibFailure(result);
        return false;
    }
    opened = true;
    return true;
}

bool ZlibStream::feed(const void* data, size_t n, std::string* error)
{
    // Compared with what is left, so the sum of fed and n is not formed before it is known to fit.
    if (int64_t(n) > expected - fed) {
        *error = "a content is longer than it was when it was measured";
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    fed += int64_t(n);
    if (compression == 0) return storedPiece(p, n, error);
    return deflatePiece(p, n, fed == expected, error);
}

bool ZlibStream::finish(std::string* error)
{
    if (fed != expected) {
        *error = "a content is shorter than it was when it was measured";
        return false;
    }
    if (finished) return true;
    // Only an empty content gets here unfinished.
    if (compression == 0) return storedPiece(nullptr, 0, error);
    return deflatePiece(nullptr, 0, true, error);
}

bool ZlibStream::deflatePiece(const uint8_t* data, size_t n, bool last, std::string* error)
{
    uint8_t piece[DeflatePieceSize];
    // Pieces of at most 1 GiB in: avail_in is 32 bits wide.
    do {
        size_t take = std::min<size_t>(n, 1u << 30);
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = uInt(take);
        data += take;
        n -= take;
        // Z_FINISH goes only with the last slice of the last piece; finishing earlier would end
        // the stream before its content.
        const int flush = (last && n == 0) ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        // Goes on while the output piece was filled completely, as zlib may hold more, and when
        // finishing until zlib reports the stream's end.
        do {
            stream.next_out = piece;
            stream.avail_out = uInt(sizeof(piece));
            result = deflate(&stream, flush);
            // Z_BUF_ERROR only means that no progress was possible. It happens harmlessly when the
            // previous call filled the piece exactly and nothing was left, so it counts as a
            // failure only when finishing with output room to spare.
            if (result == Z_STREAM_ERROR || (result == Z_BUF_ERROR && flush == Z_FINISH && stream.avail_out != 0)) {
                *error = zlibFailure(result);
                return false;
            }
            if (!output->append(piece, sizeof(piece) - stream.avail_out, error)) return false;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    } while (n > 0);
    if (last) {
        deflateEnd(&stream);
        opened = false;
        finished = true;
    }
    return true;
}

bool ZlibStream::emitStoredBlock(bool last, std::string* error)
{
    const size_t k = stored.size();
    // The length and its complement are stored low byte first: k = 4465 (0x1171) gives 71 11 8e
    // ee.
    const uint8_t frame[5] = {uint8_t(last ? 1 : 0), uint8_t(k & 0xff), uint8_t(k >> 8), uint8_t(~k & 0xff),
                              uint8_t((~k >> 8) & 0xff)};
    if (!output->append(frame, sizeof(frame), error) || !output->append(stored.data(), k, error)) return false;
    stored.clear();
    return true;
}

bool ZlibStream::storedPiece(const uint8_t* data, size_t n, std::string* error)
{
    // Skipped for an empty piece, since zlib answers a null buffer with the start value. The _z
    // variant takes a size_t length.
    if (n > 0) adler = adler32_z(adler, data, n);
    // fed already includes this piece, so fed - n is what has reached the blocks. For 70000 bytes
    // the first 65535 leave as an ordinary block and 4465 remain for the final one; a content of
    // exactly 65535 bytes becomes a single final block.
    while (n > 0) {
        size_t take = std::min(n, StoredBlockSize - stored.size());
        stored.insert(stored.end(), data, data + take);
        data += take;
        n -= take;
        // A full block is written when more follows; the last one (full or
        // not, empty for an empty content) carries the final-block bit.
        if (stored.size() == StoredBlockSize && fed - int64_t(n) < expected && !emitStoredBlock(false, error))
            return false;
    }
    if (fed < expected) return true;
    if (!emitStoredBlock(true, error)) return false;
    // The zlib format stores the Adler-32 high byte first, unlike the block lengths.
    const uint8_t digest[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    opened = false;
    finished = true;
    return output->append(digest, sizeof(digest), error);
}

// ---------------------------------------------------------------------------
// WorkerPool

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i) workers.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // Workers leave only when the queue is empty, so tasks submitted earlier still run before the
    // destructor returns.
    for (std::thread& t : workers) t.join();
}

void WorkerPool::submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(std::move(task));
    }
    wake.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        // Runs without the lock, so other workers can take tasks meanwhile. An exception leaving
        // the task would end the program.
        task();
    }
}

// ---------------------------------------------------------------------------
// runOrdered

namespace {

// Shared by runOrdered and its tasks through a shared_ptr, because the last worker may still be
// notifying or unlocking when runOrdered returns. The mutex guards state, ok, errors, cancelled
// and running; a slot's content belongs to its job until state is 2, then to the consumer.
struct OrderedRun {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<JobSlot>> slots;
    std::vector<int> state;  // per slot: 0 free, 1 running, 2 done
    std::vector<bool> ok;
    std::vector<std::string> errors;
    bool cancelled = false;
    int running = 0;
};

// The jobs worth starting before their turn: the largest ones, when one
// of them alone would take longer than the pool's share of the whole; at
// most one per thread.
std::vector<size_t> earlyJobs(const std::vector<int64_t>* weights, size_t threads)
{
    std::vector<size_t> early;
    if (!weights || threads < 2) return early;
    int64_t total = 0;
    for (int64_t w : *weights) total += w;
    // With 4 threads and jobs of 100, 10 and 10 MiB the share is 30 MiB, so only the first starts
    // early. The minimum keeps small runs in plain order.
    const int64_t threshold = std::max<int64_t>(EarlyJobMinimum, total / int64_t(threads));
    for (size_t i = 0; i < weights->size(); ++i)
        if ((*weights)[i] >= threshold) early.push_back(i);
    std::stable_sort(early.begin(), early.end(), [&](size_t a, size_t b) { return (*weights)[a] > (*weights)[b]; });
    if (early.size() > threads) early.resize(threads);
    return early;
}

}  // namespace

bool runOrdered(WorkerPool* pool, size_t count, size_t window, const std::function<std::unique_ptr<JobSlot>()>& newSlot,
                const JobStep& work, const JobStep& consume, std::string* error, const std::vector<int64_t>* weights)
{
    if (count == 0) return true;
    window = std::max<size_t>(1, std::min(window, count));
    const std::vector<size_t> early = earlyJobs(weights, size_t(pool->threads()));
    // Early jobs get positions beyond the window, so that they cannot take the one the next job in
    // order needs.
    const size_t slotCount = std::min(count, window + early.size());
    auto run = std::make_shared<OrderedRun>();
    run->slots.resize(slotCount);
    run->state.assign(slotCount, 0);
    run->ok.assign(slotCount, false);
    run->errors.resize(slotCount);
    for (auto& slot : run->slots) slot = newSlot();
    std::vector<size_t> freeSlots;
    for (size_t k = slotCount; k > 0; --k) freeSlots.push_back(k - 1);
    std::vector<int> slotOf(count, -1);
    std::vector<bool> isEarly(count, false);
    for (size_t i : early) isEarly[i] = true;

    auto start = [&](size_t i) {
        size_t at = freeSlots.back();
        freeSlots.pop_back();
        slotOf[i] = int(at);
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->state[at] = 1;
            // Counted at submission, so stop also waits for queued jobs; their tasks refer to the
            // caller's work function and must not outlive this call.
            ++run->running;
        }
        pool->submit([run, i, at, &work] {
            bool cancelled;
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                cancelled = run->cancelled;
            }
            std::string message;
            bool ok = !cancelled && work(i, run->slots[at].get(), &message);
            std::lock_guard<std::mutex> lock(run->mutex);
            run->ok[at] = ok;
            run->errors[at] = cancelled ? std::string("cancelled") : message;
            run->state[at] = 2;
            --run->running;
            run->changed.notify_all();
        });
    };
    auto stop = [&](const std::string& message) {
        std::unique_lock<std::mutex> lock(run->mutex);
        run->cancelled = true;
        run->changed.wait(lock, [&] { return run->running == 0; });
        *error = message;
        return false;
    };

    // The early jobs first, then the others in order, at most window of
    // them ahead of the writer.
    for (size_t i : early) start(i);
    size_t next = 0;
    size_t ahead = 0;
    auto fill = [&] {
        while (next < count && (isEarly[next] || slotOf[next] >= 0)) ++next;
        while (next < count && ahead < window && !freeSlots.empty()) {
            start(next++);
            ++ahead;
            while (next < count && isEarly[next]) ++next;
        }
    };
    fill();
    for (size_t i = 0; i < count; ++i) {
        if (slotOf[i] < 0) fill();
        const size_t at = size_t(slotOf[i]);
        bool ok;
        std::string message;
        {
            std::unique_lock<std::mutex> lock(run->mutex);
            run->changed.wait(lock, [&] { return run->state[at] == 2; });
            ok = run->ok[at];
            message = run->errors[at];
        }
        if (!ok) return stop(message);
        // Called without the lock: the slot cannot be given to another job before it returns to
        // freeSlots below.
        if (!consume(i, run->slots[at].get(), &message)) return stop(message);
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->state[at] = 0;
        }
        freeSlots.push_back(at);
        // Early jobs were never counted in ahead, so consuming one must not widen the window.
        if (!isEarly[i]) --ahead;
        fill();
    }
    return true;
}

}  // namespace PackPipeline
