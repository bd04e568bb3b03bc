// ContentPipeline: the contents of an installation's files, unpacked from
// the payload ahead of the loop that writes them, on worker threads.
//
// The loop (one thread) takes the files in increasing index order. The
// workers prepare the following indices that the loop marked as prepared
// ahead, in the same order, and never hold more than Limits::files contents
// nor more than Limits::bytes bytes (by the catalogue's sizes) ahead of the
// loop: a file larger than the byte limit is prepared only when nothing else
// is ahead. What the loop has taken is its own. So the memory in flight is
// bounded by the limits and the largest file, whatever the product's size.
//
// The workers run nothing but the produce function, which must not touch the
// machine or any state of the loop's thread (unpacking from the loaded
// payload does neither). Every decision, record, message and change stays on
// the loop's thread, in its order. An index that was not marked, that the
// workers have not reached, or that no worker could be started for, is
// produced by take on the loop's thread, with the same result.
//
// take of a later index drops the contents prepared for the indices before
// it (the loop skipped them); stop, or the destructor, ends the workers and
// frees whatever is still ahead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/SystemRecords.h"
#include "foundation/ErrorChain.h"
#include "foundation/WaitLock.h"

class ContentPipeline {
public:
    // The unpacking of one index: its content into *data (allocated by the
    // function, released by its owner) and its 16-byte catalogue digest;
    // failure in the chain, as Installer::decompressAlias gives it.
    using Produce = std::function<ErrorChain*(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest)>;

    // The bytes are what bound the memory; the count is high enough that a
    // large file is unpacked while the small files before it are written
    // (a large file takes far longer to inflate than hundreds of small ones
    // take to write), and two such files of a product can be ahead at once.
    struct Limits {
        int32_t workers = 0;          // 0: everything is produced by take
        int32_t files = 1024;         // contents ahead of the loop
        int64_t bytes = 128ll << 20;  // bytes ahead of the loop
    };

    // The workers for an installation on this machine: one core is the
    // loop's; at most two.
    static Limits defaultLimits() noexcept;

    explicit ContentPipeline(Produce produce) noexcept;
    ~ContentPipeline();
    ContentPipeline(const ContentPipeline&) = delete;
    ContentPipeline& operator=(const ContentPipeline&) = delete;

    // Starts the workers over indices 0..count-1; sizes[i] is index i's
    // catalogue size, or negative for an index that is not prepared ahead
    // (take produces it). Without a worker (none asked for, or none could be
    // started) every index is produced by take. Once per pipeline.
    void start(std::vector<int64_t> sizes, const Limits& limits);

    // The content of index (indices in increasing order): moved into *data
    // with its digest, and the produce function's result in error.
    ErrorChain* take(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest);

    // Ends the workers (a content being unpacked is finished first) and
    // frees every content ahead. take still works afterwards, on the
    // calling thread.
    void stop() noexcept;

    // For tests: the most contents and bytes that were ahead at once, and
    // the number of workers running.
    int32_t peakFilesAhead() const noexcept;
    int64_t peakBytesAhead() const noexcept;
    int32_t workerCount() const noexcept { return static_cast<int32_t>(workers.size()); }

private:
    enum class SlotState { Free, Working, Ready };
    struct Slot {
        SlotState state = SlotState::Free;
        bool dropped = false;  // the loop has passed it: freed once ready
        int32_t index = -1;
        int64_t size = 0;
        AliasData data;
        uint8_t digest[16] = {};
        ErrorChain error;
    };

    void work() noexcept;
    // Under the lock: the next index a worker may claim now, NoneYet when
    // the limits hold it back, NoneLeft when every index is claimed.
    enum : int32_t { NoneYet = -1, NoneLeft = -2 };
    int32_t claimable() noexcept;
    Slot* slotOf(int32_t index) noexcept;
    Slot* freeSlot() noexcept;
    void release(Slot* slot) noexcept;        // under the lock
    void dropBefore(int32_t index) noexcept;  // under the lock
    void wakeWorker() noexcept;               // under the lock: room or an index may be claimable

    Produce produce;
    Limits limits;
    std::vector<int64_t> sizes;
    std::unique_ptr<Slot[]> slots;
    int32_t slotCount = 0;
    std::vector<std::thread> workers;
    // The loop waits on ready for its index, the workers on room for an
    // index to claim; each is woken only when someone waits on it, so that a
    // file handed over costs no wake-up while both sides keep busy.
    mutable WaitLock lock;
    WaitCondition ready;
    WaitCondition room;
    bool loopWaiting = false;
    int32_t workersWaiting = 0;
    int32_t next = 0;  // the first index no worker has claimed
    int32_t filesAhead = 0;
    int64_t bytesAhead = 0;
    int32_t peakFiles = 0;
    int64_t peakBytes = 0;
    bool stopping = false;
};
