// PackPipeline: the machinery under PayloadWriter that compresses on several
// threads and writes the installer as a stream.
//
//  - Sink: where a payload goes, in writing order (an installer file or a
//    buffer); bytes already written can be patched in place, which is how
//    the headers that describe what follows them get their sizes.
//  - JobOutput: what one job produced, in memory up to a cap and in a
//    temporary file in the output's folder beyond it, so that a job that
//    waits for its turn holds a bounded amount of memory.
//  - ZlibStream: one zlib stream written piece by piece, byte for byte what
//    zlib's compress2 gives for the same content at the same level.
//  - WorkerPool and runOrdered: jobs run on the pool's threads, at most a
//    window of them ahead of the writer, and are consumed strictly in their
//    order, so the output never depends on the number of threads.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PackPipeline {

typedef std::vector<uint8_t> Bytes;

// Bytes a file is read in, per read.
constexpr size_t ReadPieceSize = 1 << 20;
// What a job's output keeps in memory before the rest goes to its
// temporary file.
constexpr size_t OutputMemoryCap = 4 << 20;
// The smallest job worth starting before its turn.
constexpr int64_t EarlyJobMinimum = 4 << 20;

// The number of jobs when none is asked for: one per core.
int defaultJobs();

class Sink {
public:
    explicit Sink(int64_t limit) : limit(limit) {}
    virtual ~Sink() = default;
    // Appends; refused (nothing written) when the sink would pass its limit.
    bool write(const void* data, size_t n, std::string* error);
    // Overwrites bytes already written.
    virtual bool patch(int64_t at, const void* data, size_t n, std::string* error) = 0;
    int64_t size() const { return written; }

protected:
    virtual bool append(const void* data, size_t n, std::string* error) = 0;

private:
    int64_t limit;
    int64_t written = 0;
};

class MemorySink : public Sink {
public:
    MemorySink(Bytes* out, int64_t limit);
    bool patch(int64_t at, const void* data, size_t n, std::string* error) override;

protected:
    bool append(const void* data, size_t n, std::string* error) override;

private:
    Bytes* out;
    size_t base;
};

// An open file, written from its start; name is used in messages.
class FileSink : public Sink {
public:
    FileSink(FILE* file, const std::string& name, int64_t limit);
    bool patch(int64_t at, const void* data, size_t n, std::string* error) override;

protected:
    bool append(const void* data, size_t n, std::string* error) override;

private:
    FILE* file;
    std::string name;
};

class JobOutput {
public:
    // folder: where the temporary file goes (with a trailing separator, or
    // empty for the current folder); stem: the start of its name.
    JobOutput(const std::string& folder, const std::string& stem);
    ~JobOutput();
    JobOutput(const JobOutput&) = delete;
    JobOutput& operator=(const JobOutput&) = delete;

    bool append(const void* data, size_t n, std::string* error);
    int64_t size() const { return int64_t(memory.size()) + spilled; }
    // Everything, in order, into the sink; the temporary file is removed.
    bool drainTo(Sink* sink, std::string* error);
    // Forgets everything (the temporary file is removed).
    void clear();

private:
    std::string folder;
    std::string stem;
    Bytes memory;
    FILE* spill = nullptr;
    std::string spillPath;
    int64_t spilled = 0;
};

// One zlib stream of a content whose length is known before it starts.
class ZlibStream {
public:
    ZlibStream() = default;
    ~ZlibStream();
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;

    bool begin(int level, int64_t total, JobOutput* out, std::string* error);
    // More content; the stream ends by itself with the total's last byte.
    bool feed(const void* data, size_t n, std::string* error);
    // Ends the stream; false when less than the total was fed.
    bool finish(std::string* error);

private:
    bool deflatePiece(const uint8_t* data, size_t n, bool last, std::string* error);
    bool storedPiece(const uint8_t* data, size_t n, std::string* error);
    bool emitStoredBlock(bool last, std::string* error);

    JobOutput* output = nullptr;
    int compression = 6;
    int64_t expected = 0;
    int64_t fed = 0;
    bool opened = false;
    bool finished = false;
    z_stream stream{};
    // Level 0: zlib's stored blocks, written here as compress2 writes them.
    Bytes stored;
    uLong adler = 0;
};

class WorkerPool {
public:
    // threads: at least 1.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return int(workers.size()); }
    void submit(std::function<void()> task);

private:
    void work();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::vector<std::thread> workers;
    bool stopping = false;
};

// The state of one job, made by the caller (a subclass).
struct JobSlot {
    virtual ~JobSlot() = default;
};

// Runs work(i, slot) for i in [0, count) on the pool, at most window jobs
// ahead of consume, and consume(i, slot) on the calling thread in the order
// of i. The first failure (of either) stops the run: no later job starts,
// the running ones are waited for, and its message is returned in error.
// newSlot makes the state of each position of the window, which the jobs at
// that position reuse one after the other.
typedef std::function<bool(size_t, JobSlot*, std::string*)> JobStep;
// weights (when given): the size of each job. The largest ones, each alone
// more than the pool's share of the whole, start first (at most one per
// thread), so that a long job does not begin last and hold up the end;
// their outputs wait in their temporary files for their turn.
bool runOrdered(WorkerPool* pool, size_t count, size_t window, const std::function<std::unique_ptr<JobSlot>()>& newSlot,
                const JobStep& work, const JobStep& consume, std::string* error,
                const std::vector<int64_t>* weights = nullptr);

}  // namespace PackPipeline
