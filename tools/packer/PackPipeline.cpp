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
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(std::min(cores, 256u));
}

// ---------------------------------------------------------------------------
// Sinks

bool Sink::write(const void* data, size_t n, std::string* error)
{
    if (n == 0)
        return true;
    if (size_ + int64_t(n) > limit_) {
        *error = "the installer would reach 2 GiB";
        return false;
    }
    if (!append(data, n, error))
        return false;
    size_ += int64_t(n);
    return true;
}

MemorySink::MemorySink(Bytes* out, int64_t limit) : Sink(limit), out_(out), base_(out->size()) {}

bool MemorySink::append(const void* data, size_t n, std::string*)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out_->insert(out_->end(), p, p + n);
    return true;
}

bool MemorySink::patch(int64_t at, const void* data, size_t n, std::string*)
{
    std::memcpy(out_->data() + base_ + size_t(at), data, n);
    return true;
}

FileSink::FileSink(FILE* file, const std::string& name, int64_t limit) : Sink(limit), file_(file), name_(name) {}

bool FileSink::append(const void* data, size_t n, std::string* error)
{
    if (std::fwrite(data, 1, n, file_) != n) {
        *error = name_ + ": write error (the disk may be full)";
        return false;
    }
    return true;
}

bool FileSink::patch(int64_t at, const void* data, size_t n, std::string* error)
{
    bool ok = PayloadIo::seekTo(file_, at) && std::fwrite(data, 1, n, file_) == n &&
              PayloadIo::seekTo(file_, size());
    if (!ok)
        *error = name_ + ": write error";
    return ok;
}

// ---------------------------------------------------------------------------
// JobOutput

JobOutput::JobOutput(const std::string& folder, const std::string& stem) : folder_(folder), stem_(stem) {}

JobOutput::~JobOutput()
{
    clear();
}

void JobOutput::clear()
{
    memory_.clear();
    if (spill_) {
        std::fclose(spill_);
        spill_ = nullptr;
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(spillPath_), ignored);
    }
    spilled_ = 0;
}

bool JobOutput::append(const void* data, size_t n, std::string* error)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!spill_) {
        // The whole room at once, so that a reused output never holds more.
        if (memory_.capacity() < OutputMemoryCap)
            memory_.reserve(OutputMemoryCap);
        size_t take = std::min(n, OutputMemoryCap - std::min(OutputMemoryCap, memory_.size()));
        memory_.insert(memory_.end(), p, p + take);
        p += take;
        n -= take;
        if (n == 0)
            return true;
        static std::atomic<unsigned> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        spillPath_ = folder_ + stem_ + "." + std::to_string(stamp % 1000000007) + "-" + std::to_string(++counter) +
                     ".tmp";
        spill_ = fopenUtf8(spillPath_.c_str(), "w+b");
        if (!spill_) {
            *error = spillPath_ + ": a temporary file cannot be created";
            return false;
        }
    }
    if (std::fwrite(p, 1, n, spill_) != n) {
        *error = spillPath_ + ": write error (the disk may be full)";
        return false;
    }
    spilled_ += int64_t(n);
    return true;
}

bool JobOutput::drainTo(Sink* sink, std::string* error)
{
    if (!sink->write(memory_.data(), memory_.size(), error))
        return false;
    if (spill_) {
        if (std::fflush(spill_) != 0 || !PayloadIo::seekTo(spill_, 0)) {
            *error = spillPath_ + ": read error";
            return false;
        }
        Bytes piece(ReadPieceSize);
        for (int64_t left = spilled_; left > 0;) {
            size_t n = size_t(std::min<int64_t>(left, int64_t(piece.size())));
            if (std::fread(piece.data(), 1, n, spill_) != n) {
                *error = spillPath_ + ": read error";
                return false;
            }
            if (!sink->write(piece.data(), n, error))
                return false;
            left -= int64_t(n);
        }
    }
    clear();
    return true;
}

// ---------------------------------------------------------------------------
// ZlibStream

ZlibStream::~ZlibStream()
{
    if (open_ && level_ != 0)
        deflateEnd(&zs_);
}

bool ZlibStream::begin(int level, int64_t total, JobOutput* out, std::string* error)
{
    out_ = out;
    level_ = level;
    total_ = total;
    fed_ = 0;
    finished_ = false;
    if (level == 0) {
        adler_ = adler32(0L, Z_NULL, 0);
        block_.clear();
        block_.reserve(StoredBlockSize);
        open_ = true;
        return out->append(StoredStreamHeader, sizeof(StoredStreamHeader), error);
    }
    std::memset(&zs_, 0, sizeof(zs_));
    int result = deflateInit(&zs_, level);
    if (result != Z_OK) {
        *error = zlibFailure(result);
        return false;
    }
    open_ = true;
    return true;
}

bool ZlibStream::feed(const void* data, size_t n, std::string* error)
{
    if (int64_t(n) > total_ - fed_) {
        *error = "a content is longer than it was when it was measured";
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    fed_ += int64_t(n);
    if (level_ == 0)
        return storedPiece(p, n, error);
    return deflatePiece(p, n, fed_ == total_, error);
}

bool ZlibStream::finish(std::string* error)
{
    if (fed_ != total_) {
        *error = "a content is shorter than it was when it was measured";
        return false;
    }
    if (finished_)
        return true;
    // Only an empty content gets here unfinished.
    if (level_ == 0)
        return storedPiece(nullptr, 0, error);
    return deflatePiece(nullptr, 0, true, error);
}

bool ZlibStream::deflatePiece(const uint8_t* data, size_t n, bool last, std::string* error)
{
    uint8_t piece[DeflatePieceSize];
    // Pieces of at most 1 GiB in: avail_in is 32 bits wide.
    do {
        size_t take = std::min<size_t>(n, 1u << 30);
        zs_.next_in = const_cast<Bytef*>(data);
        zs_.avail_in = uInt(take);
        data += take;
        n -= take;
        const int flush = (last && n == 0) ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            zs_.next_out = piece;
            zs_.avail_out = uInt(sizeof(piece));
            result = deflate(&zs_, flush);
            if (result == Z_STREAM_ERROR || (result == Z_BUF_ERROR && flush == Z_FINISH && zs_.avail_out != 0)) {
                *error = zlibFailure(result);
                return false;
            }
            if (!out_->append(piece, sizeof(piece) - zs_.avail_out, error))
                return false;
        } while (zs_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    } while (n > 0);
    if (last) {
        deflateEnd(&zs_);
        open_ = false;
        finished_ = true;
    }
    return true;
}

bool ZlibStream::emitStoredBlock(bool last, std::string* error)
{
    const size_t k = block_.size();
    const uint8_t frame[5] = {uint8_t(last ? 1 : 0), uint8_t(k & 0xff), uint8_t(k >> 8), uint8_t(~k & 0xff),
                              uint8_t((~k >> 8) & 0xff)};
    if (!out_->append(frame, sizeof(frame), error) || !out_->append(block_.data(), k, error))
        return false;
    block_.clear();
    return true;
}

bool ZlibStream::storedPiece(const uint8_t* data, size_t n, std::string* error)
{
    if (n > 0)
        adler_ = adler32_z(adler_, data, n);
    while (n > 0) {
        size_t take = std::min(n, StoredBlockSize - block_.size());
        block_.insert(block_.end(), data, data + take);
        data += take;
        n -= take;
        // A full block is written when more follows; the last one (full or
        // not, empty for an empty content) carries the final-block bit.
        if (block_.size() == StoredBlockSize && fed_ - int64_t(n) < total_ && !emitStoredBlock(false, error))
            return false;
    }
    if (fed_ < total_)
        return true;
    if (!emitStoredBlock(true, error))
        return false;
    const uint8_t digest[4] = {uint8_t(adler_ >> 24), uint8_t(adler_ >> 16), uint8_t(adler_ >> 8), uint8_t(adler_)};
    open_ = false;
    finished_ = true;
    return out_->append(digest, sizeof(digest), error);
}

// ---------------------------------------------------------------------------
// WorkerPool

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::submit(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

// ---------------------------------------------------------------------------
// runOrdered

namespace {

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
    if (!weights || threads < 2)
        return early;
    int64_t total = 0;
    for (int64_t w : *weights)
        total += w;
    const int64_t threshold = std::max<int64_t>(EarlyJobMinimum, total / int64_t(threads));
    for (size_t i = 0; i < weights->size(); ++i)
        if ((*weights)[i] >= threshold)
            early.push_back(i);
    std::stable_sort(early.begin(), early.end(), [&](size_t a, size_t b) { return (*weights)[a] > (*weights)[b]; });
    if (early.size() > threads)
        early.resize(threads);
    return early;
}

}  // namespace

bool runOrdered(WorkerPool* pool, size_t count, size_t window, const std::function<std::unique_ptr<JobSlot>()>& newSlot,
                const JobStep& work, const JobStep& consume, std::string* error, const std::vector<int64_t>* weights)
{
    if (count == 0)
        return true;
    window = std::max<size_t>(1, std::min(window, count));
    const std::vector<size_t> early = earlyJobs(weights, size_t(pool->threads()));
    const size_t slotCount = std::min(count, window + early.size());
    auto run = std::make_shared<OrderedRun>();
    run->slots.resize(slotCount);
    run->state.assign(slotCount, 0);
    run->ok.assign(slotCount, false);
    run->errors.resize(slotCount);
    for (auto& slot : run->slots)
        slot = newSlot();
    std::vector<size_t> freeSlots;
    for (size_t k = slotCount; k > 0; --k)
        freeSlots.push_back(k - 1);
    std::vector<int> slotOf(count, -1);
    std::vector<bool> isEarly(count, false);
    for (size_t i : early)
        isEarly[i] = true;

    auto start = [&](size_t i) {
        size_t at = freeSlots.back();
        freeSlots.pop_back();
        slotOf[i] = int(at);
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->state[at] = 1;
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
    for (size_t i : early)
        start(i);
    size_t next = 0;
    size_t ahead = 0;
    auto fill = [&] {
        while (next < count && (isEarly[next] || slotOf[next] >= 0))
            ++next;
        while (next < count && ahead < window && !freeSlots.empty()) {
            start(next++);
            ++ahead;
            while (next < count && isEarly[next])
                ++next;
        }
    };
    fill();
    for (size_t i = 0; i < count; ++i) {
        if (slotOf[i] < 0)
            fill();
        const size_t at = size_t(slotOf[i]);
        bool ok;
        std::string message;
        {
            std::unique_lock<std::mutex> lock(run->mutex);
            run->changed.wait(lock, [&] { return run->state[at] == 2; });
            ok = run->ok[at];
            message = run->errors[at];
        }
        if (!ok)
            return stop(message);
        if (!consume(i, run->slots[at].get(), &message))
            return stop(message);
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->state[at] = 0;
        }
        freeSlots.push_back(at);
        if (!isEarly[i])
            --ahead;
        fill();
    }
    return true;
}

}  // namespace PackPipeline
