/*
 * Unpacks file contents ahead of a consuming loop, using a fixed array of slots that go from Free
 * to Working to Ready and back. A worker claims the next index and unpacks it without the lock;
 * take then moves the result to the caller and frees the slot, or produces the content itself when
 * no slot holds the index. One lock guards the slots, the counters and next. Calls run in the
 * order start, take with increasing indices, stop.
 */
#include "engine/ContentPipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Two workers keep ahead of the copy of a product of small files with a few
// large ones; more only compete with the copy and the system's own file
// calls for the cores and the memory (measured: four were slower than two,
// one falls behind on the large files).
constexpr int32_t MaxWorkers = 2;
const char* const PipelineMethod = "ContentPipeline::work";

}  // namespace

ContentPipeline::Limits ContentPipeline::defaultLimits() noexcept
{
    Limits limits;
    const unsigned cores = std::thread::hardware_concurrency();
    // One core gives 0 workers, two give 1, eight give 2. An unknown core count is reported as 0
    // and also gives none.
    limits.workers = cores > 1 ? std::min<int32_t>(MaxWorkers, static_cast<int32_t>(cores) - 1) : 0;
    return limits;
}

ContentPipeline::ContentPipeline(Produce produceFunction) noexcept : produce(std::move(produceFunction))
{}

ContentPipeline::~ContentPipeline()
{
    stop();
}

void ContentPipeline::start(std::vector<int64_t> indexSizes, const Limits& wanted)
{
    std::lock_guard<WaitLock> guard(lock);
    // A second start, or one after stop, changes nothing, so running workers never see sizes or
    // slots replaced.
    if (slotCount != 0 || stopping) return;
    sizes = std::move(indexSizes);
    limits = wanted;
    // With slotCount still 0, take finds no slot and produces every index itself.
    if (limits.workers <= 0 || limits.files <= 0 || limits.bytes <= 0) return;
    slots.reset(new Slot[static_cast<size_t>(limits.files)]);
    if (slots == nullptr) return;
    slotCount = limits.files;
    for (int32_t i = 0; i < limits.workers; ++i) {
        try {
            // The new thread blocks on the lock held here until start returns, so it sees the
            // finished setup.
            workers.emplace_back(&ContentPipeline::work, this);
        } catch (...) {
            // Fewer workers, or none: take produces what they do not.
            break;
        }
    }
}

// Moves next past the unmarked indices before testing the limits: with sizes 10, -1, 20 and index
// 0 claimed, it goes from 1 to 2. With 100 MiB ahead and a limit of 128 MiB, a 40 MiB file has to
// wait, while a 200 MiB file passes once nothing is ahead.
int32_t ContentPipeline::claimable() noexcept
{
    const int32_t count = static_cast<int32_t>(sizes.size());
    while (next < count && sizes[static_cast<size_t>(next)] < 0) ++next;
    if (next >= count) return NoneLeft;
    const int64_t size = sizes[static_cast<size_t>(next)];
    if (filesAhead >= limits.files) return NoneYet;
    if (filesAhead > 0 && bytesAhead + size > limits.bytes) return NoneYet;
    return next;
}

ContentPipeline::Slot* ContentPipeline::slotOf(int32_t index) noexcept
{
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i].state != SlotState::Free && slots[i].index == index) return &slots[i];
    }
    return nullptr;
}

ContentPipeline::Slot* ContentPipeline::freeSlot() noexcept
{
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i].state == SlotState::Free) return &slots[i];
    }
    return nullptr;
}

// Needs a slot that is not Free, because its claim is taken back from both counters. The size is
// cleared only after bytesAhead has been reduced by it.
void ContentPipeline::release(Slot* slot) noexcept
{
    slot->data.release();
    slot->data.size = 0;
    ErrorChain::reset(&slot->error);
    --filesAhead;
    bytesAhead -= slot->size;
    slot->state = SlotState::Free;
    slot->dropped = false;
    slot->index = -1;
    slot->size = 0;
}

void ContentPipeline::dropBefore(int32_t index) noexcept
{
    for (int32_t i = 0; i < slotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.state == SlotState::Free || slot.index >= index) continue;
        if (slot.state == SlotState::Ready) {
            release(&slot);
        } else {
            // A worker is still writing to this slot without the lock, so it is only marked. It
            // counts against the limits until that worker releases it.
            slot.dropped = true;
        }
    }
}

void ContentPipeline::wakeWorker() noexcept
{
    if (workersWaiting > 0) room.notify_one();
}

void ContentPipeline::work() noexcept
{
    std::unique_lock<WaitLock> guard(lock);
    for (;;) {
        if (stopping) return;
        const int32_t index = claimable();
        if (index == NoneLeft) return;
        // A claimable index implies a free slot, since filesAhead counts each occupied one and is
        // below the slot count.
        Slot* slot = index >= 0 ? freeSlot() : nullptr;
        if (slot == nullptr) {
            ++workersWaiting;
            room.wait(guard);
            --workersWaiting;
            continue;
        }
        slot->state = SlotState::Working;
        slot->index = index;
        slot->size = sizes[static_cast<size_t>(index)];
        slot->dropped = false;
        ++next;
        ++filesAhead;
        bytesAhead += slot->size;
        peakFiles = std::max(peakFiles, filesAhead);
        peakBytes = std::max(peakBytes, bytesAhead);
        // Room for more than this one (a large file taken frees room for
        // many small ones): another waiting worker claims the next.
        if (claimable() >= 0) wakeWorker();

        // The slot is this worker's until it is marked ready.
        guard.unlock();
        // An exception leaving this noexcept function would end the process, so it becomes an
        // error in the slot, which take hands on.
        try {
            produce(&slot->error, index, &slot->data, slot->digest);
        } catch (...) {
            slot->data.release();
            ErrorChain::make(&slot->error, PipelineMethod, -1, "Unpacking the file of entry %d failed", index);
        }
        guard.lock();
        if (slot->dropped) {
            release(slot);
            wakeWorker();
        } else {
            slot->state = SlotState::Ready;
            if (loopWaiting) ready.notify_one();
        }
    }
}

ErrorChain* ContentPipeline::take(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest)
{
    ErrorChain::reset(error);
    std::unique_lock<WaitLock> guard(lock);
    const int32_t aheadBefore = filesAhead;
    dropBefore(index);
    if (filesAhead != aheadBefore) wakeWorker();
    Slot* slot = slotOf(index);
    if (slot == nullptr) {
        // Not reached by a worker: no worker takes it now.
        if (next <= index) next = index + 1;
        wakeWorker();
        guard.unlock();
        return produce(error, index, data, digest);
    }
    loopWaiting = true;
    // The slot cannot be dropped during the wait, because dropBefore marks only lower indices and
    // the loop is the one caller.
    ready.wait(guard, [slot] { return slot->state == SlotState::Ready; });
    loopWaiting = false;
    data->release();
    data->data = slot->data.data;
    data->size = slot->data.size;
    // The buffer now belongs to the caller; clearing the pointer keeps release from freeing it.
    slot->data.data = nullptr;
    if (digest != nullptr) memcpy(digest, slot->digest, sizeof slot->digest);
    ErrorChain::assign(error, &slot->error);
    release(slot);
    wakeWorker();
    return error;
}

void ContentPipeline::stop() noexcept
{
    {
        std::lock_guard<WaitLock> guard(lock);
        stopping = true;
        room.notify_all();
    }
    // Joined without the lock, which a worker needs to finish its slot and see stopping.
    // Afterwards no slot is Working, so all occupied ones can be released.
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    std::lock_guard<WaitLock> guard(lock);
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i].state != SlotState::Free) release(&slots[i]);
    }
}

int32_t ContentPipeline::peakFilesAhead() const noexcept
{
    std::lock_guard<WaitLock> guard(lock);
    return peakFiles;
}

int64_t ContentPipeline::peakBytesAhead() const noexcept
{
    std::lock_guard<WaitLock> guard(lock);
    return peakBytes;
}
