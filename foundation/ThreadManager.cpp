/*
 * Runs work on a pool of reusable worker threads, each with a ThreadData record that holds its
 * command queue, state and current task. acquireThread claims an idle record or starts a thread;
 * the caller fills in the record and then posts a command, which the worker's loop takes and runs
 * before turning idle again. runThreads splits one job over n workers and blocks on a WaitRecord,
 * while runAsync returns once its procedure is queued. A record lives until both the pool and its
 * thread have dropped their references.
 */
#include "foundation/ThreadManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/Plugin.h"

namespace Zevrin {

namespace {

std::atomic<ThreadMessageSink> messageSink{nullptr};

void message(const char* format, ...) PRINTF_LIKE(1, 2);
void message(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Read once, so a sink swapped between the test and the call cannot leave a null pointer to
    // call.
    ThreadMessageSink sink = messageSink.load();
    if (sink != nullptr)
        sink(text);
    else
        threadsys::debugOutput(text);
}

// The target must hold NameSize characters. A longer name is cut, and the last byte is set because
// strncpy does not terminate a full copy.
void copyName(char* to, const char* name)
{
    to[0] = '\0';
    if (name != nullptr) {
        std::strncpy(to, name, ThreadData::NameSize - 1);
        to[ThreadData::NameSize - 1] = '\0';
    }
}

// Job results and progress counters are plain int32_t fields shared between threads, hence the
// atomic builtins: an acquire load, paired with the release store below.
int32_t atomicLoad(const int32_t* value)
{
    return __atomic_load_n(value, __ATOMIC_ACQUIRE);
}
void atomicStore(int32_t* value, int32_t v)
{
    __atomic_store_n(value, v, __ATOMIC_RELEASE);
}

}  // namespace

ThreadMessageSink setThreadMessageSink(ThreadMessageSink sink)
{
    return messageSink.exchange(sink);
}

ThreadProcedure::~ThreadProcedure() = default;
const char* ThreadProcedure::getName()
{
    return nullptr;
}
ThreadJob::~ThreadJob() = default;
const char* ThreadJob::getName()
{
    return nullptr;
}
ThreadManager::~ThreadManager() = default;
MemoryTracker* ThreadManager::getMemoryTracker()
{
    return nullptr;
}

// ---- settings and placement ----

bool affinityDisabledBy(const char* value)
{
    // An unset variable keeps affinity on. atoi gives 0 for text without a number, so "off"
    // disables it just as "0" does.
    return value != nullptr && std::atoi(value) == 0;
}

// Stricter than affinityDisabledBy: the text must parse as a number equal to 0, so "off" leaves
// groups enabled while "0" and "0x0" turn them off.
bool groupsDisabledBy(const char* value)
{
    int number = 1;
    return value != nullptr && std::sscanf(value, "%i", &number) == 1 && number == 0;
}

// The first source with a positive count wins, and the result is at least 1. With numThreads "0",
// numaTotal 16 and systemCount 8 the answer is 16, or 8 if useAffinity is "0".
int32_t threadCountFrom(const char* numThreads, const char* useAffinity, int32_t numaTotal, int32_t systemCount)
{
    if (numThreads != nullptr && std::atoi(numThreads) > 0) return std::atoi(numThreads);
    if (!affinityDisabledBy(useAffinity) && numaTotal > 0) return numaTotal;
    return systemCount > 0 ? systemCount : 1;
}

int32_t bitCount(uint64_t mask) noexcept
{
    int32_t n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

void ProcessorLayout::clear() noexcept
{
    nodes.release();
    nodesWithProcessors = 0;
    total = 0;
    // 0 marks a layout that was tried and is empty. runThreads builds one only while state is -1,
    // so a failed query is not repeated.
    state = 0;
}

// Stores with each node the processor count up to and including it: masks 0xF, 0 and 0x3 give 4, 4
// and 6. An empty node keeps its place but is not counted in nodesWithProcessors. If the list
// cannot grow, the layout is emptied rather than left partial.
static bool appendNode(ProcessorLayout* layout, uint16_t group, uint64_t mask)
{
    layout->total += uint32_t(bitCount(mask));
    if (mask != 0) ++layout->nodesWithProcessors;
    if (!layout->nodes.append(ProcessorNode{group, mask, layout->total})) {
        layout->clear();
        return false;
    }
    layout->state = layout->nodes.count;
    return true;
}

bool layoutFromNumaRecords(ProcessorLayout* layout, const threadsys::NumaRecord* records, int32_t n)
{
    layout->clear();
    for (int32_t i = 0; i < n; ++i)
        if (!appendNode(layout, records[i].group, records[i].mask)) return false;
    return true;
}

bool layoutFromNodeMasks(ProcessorLayout* layout, uint64_t processMask, const uint64_t* nodeMasks, int32_t n)
{
    layout->clear();
    for (int32_t i = 0; i < n; ++i)
        if (!appendNode(layout, 0, nodeMasks[i] & processMask)) return false;
    // The total covers the whole process mask, which can exceed the sum of the nodes; nextNode
    // starts over when it runs past the last one.
    layout->total = uint32_t(bitCount(processMask));
    return true;
}

// Picks the node for the next thread, giving each node as many threads as it has processors. With
// cumulative values 4, 4 and 6, ordinals 0 to 3 give node 0, ordinals 4 and 5 pass over the empty
// node to node 2, and the next call is back at node 0. -1 means no binding, as when fewer than two
// nodes have processors.
int32_t nextNode(const ProcessorLayout& layout, NodeCursor* cursor) noexcept
{
    if (layout.nodesWithProcessors < 2 || layout.total == 0) return -1;
    int32_t count = layout.nodes.count;
    while (cursor->node < count && cursor->ordinal >= layout.nodes[cursor->node].cumulative) ++cursor->node;
    if (cursor->node >= count) {
        // The node masks hold fewer processors than the total: start over.
        cursor->ordinal = 0;
        cursor->node = 0;
        while (cursor->node < count && layout.nodes[cursor->node].cumulative == 0) ++cursor->node;
        if (cursor->node >= count) return -1;
    }
    int32_t chosen = cursor->node;
    if (++cursor->ordinal >= layout.total) {
        cursor->ordinal = 0;
        cursor->node = 0;
    }
    return chosen;
}

int32_t getNumThreads()
{
    // Worked out on the first call and then kept, so later changes to the environment variables
    // have no effect.
    static const int32_t count = [] {
        int32_t numaTotal = 0;
        const char* affinity = std::getenv("KORVEX_USE_THREAD_AFFINITY");
        if (!affinityDisabledBy(affinity)) {
            GrowableArray<threadsys::NumaRecord> records(100);
            if (threadsys::queryNumaRecords(&records))
                for (int32_t i = 0; i < records.count; ++i) numaTotal += bitCount(records[i].mask);
        }
        return threadCountFrom(std::getenv("KORVEX_NUM_THREADS"), affinity, numaTotal,
                               threadsys::systemProcessorCount());
    }();
    return count;
}

// ---- worker records ----

ThreadData* ThreadData::create(WinThreadManager* owner)
{
    void* block = alignedAlloc(sizeof(ThreadData));
    if (block == nullptr) return nullptr;
    ThreadData* record = new (block) ThreadData();
    record->owner = owner;
    record->wake = threadsys::createEvent(false);
    if (record->wake == nullptr) {
        record->releaseReference();
        return nullptr;
    }
    return record;
}

// The last holder, pool or thread, closes the handles and frees the record. Placement new into an
// alignedAlloc block requires the explicit destructor call.
void ThreadData::releaseReference() noexcept
{
    if (references.fetch_sub(1) != 1) return;
    if (wake != nullptr) threadsys::closeEvent(wake);
    if (thread != nullptr) threadsys::closeThread(thread);
    this->~ThreadData();
    alignedFree(this);
}

// Queues a command and wakes the worker. Nodes are reused from freeNodes; false means a new one
// could not be allocated and nothing was queued.
bool ThreadData::postCommand(ThreadData* record, int32_t code)
{
    {
        CriticalSectionGuard guard(&record->commandLock);
        CommandNode* node = record->freeNodes;
        if (node != nullptr) {
            record->freeNodes = node->next;
        } else {
            try {
                node = record->nodes.allocate(1);
            } catch (const ExceptionMsg&) {
                return false;
            }
        }
        node->code = code;
        node->next = nullptr;
        if (record->lastCommand != nullptr)
            record->lastCommand->next = node;
        else
            record->firstCommand = node;
        record->lastCommand = node;
        ++record->pending;
    }
    threadsys::setEvent(record->wake);
    return true;
}

int32_t ThreadData::takeCommand()
{
    for (;;) {
        {
            CriticalSectionGuard guard(&commandLock);
            CommandNode* node = firstCommand;
            if (node != nullptr) {
                firstCommand = node->next;
                // An empty queue needs a null lastCommand too, or the next postCommand would link
                // its node behind one already on the free list.
                if (firstCommand == nullptr) lastCommand = nullptr;
                --pending;
                node->next = freeNodes;
                freeNodes = node;
                // The node is on the free list already, but the lock is held until code has been
                // read, so no postCommand can overwrite it first.
                return node->code;
            }
            // Reset under the lock that postCommand queues under: a command added after the empty
            // check sets the event after this reset, so its wake-up is not lost.
            threadsys::resetEvent(wake);
        }
        threadsys::waitEvent(wake, threadsys::Infinite);
    }
}

static void runProcedure(ThreadData* record)
{
    record->state.store(ThreadRunning);
    ThreadProcedure* procedure = record->procedure;
    const char* name = procedure != nullptr ? procedure->getName() : nullptr;
    if (name != nullptr) threadsys::nameCurrentThread(name);
    {
        CriticalSectionGuard guard(&record->commandLock);
        copyName(record->name, name);
    }
    if (procedure != nullptr) procedure->run(record->data);
    {
        // The procedure may be gone once it has reported its end: forget it.
        CriticalSectionGuard guard(&record->commandLock);
        record->procedure = nullptr;
        record->data = nullptr;
        record->name[0] = '\0';
    }
    // Idle comes last: from here acquireThread may hand out the record, and the clearing above
    // would wipe the new caller's procedure.
    record->state.store(ThreadIdle);
}

static void runJob(ThreadData* record)
{
    record->state.store(ThreadRunning);
    record->ranJob = true;
    int32_t privateCounter = 0;
    // A share that starts after the job has failed or been cancelled is skipped, but still counted
    // down below so that runThreads can return.
    if (atomicLoad(record->result) == 0) {
        const char* name = record->job->getName();
        if (name != nullptr) threadsys::nameCurrentThread(name);
        {
            CriticalSectionGuard guard(&record->commandLock);
            copyName(record->name, name);
        }
        record->job->run(record->result, record->counter != nullptr ? record->counter : &privateCounter, record->index,
                         record->count);
        CriticalSectionGuard guard(&record->commandLock);
        record->name[0] = '\0';
    }
    record->counter = nullptr;
    // Read before the state turns idle, since a new caller may then overwrite record->wait. The
    // countdown follows the idle state, so once runThreads sees zero, these workers can be claimed
    // again and no longer use the job or its counters.
    WaitRecord* wait = record->wait;
    record->state.store(ThreadIdle);
    if (wait->remaining.fetch_sub(1) == 1) threadsys::setEvent(wait->event);
}

unsigned workerThreadMain(void* argument)
{
    ThreadData* record = static_cast<ThreadData*>(argument);
    // The thread's reference was counted when the record was made.
    threadsys::setSlot(record->slot, record);
    record->state.store(ThreadTaken);
    for (;;) {
        int32_t code = record->takeCommand();
        if (code == CommandQuit) break;
        if (code == CommandProcedure)
            runProcedure(record);
        else if (code == CommandJob)
            runJob(record);
    }
    message("[WinThreadManager] Terminating thread %i\n", record->index);
    record->state.store(ThreadEnded);
    {
        // terminateThreads clears owner under the same lock, so a worker that ends after the
        // manager gave up on it finds null and leaves the manager alone.
        CriticalSectionGuard guard(&record->commandLock);
        if (record->owner != nullptr && record->ranJob) record->owner->absorbWorker(record);
    }
    threadsys::setSlot(record->slot, nullptr);
    record->releaseReference();
    message("[WinThreadManager] Thread is terminating\n");
    return 0;
}

// ---- the manager ----

WinThreadManager::WinThreadManager() noexcept : MemoryTrackedDefaultImpl(&pool, &lock, nullptr)
{
    slot = threadsys::allocateSlot();
    message("[WinThreadManager] Constructor.\n");
    const char* affinity = std::getenv("KORVEX_USE_THREAD_AFFINITY");
    const char* groups = std::getenv("KORVEX_USE_CPU_GROUPS");
    support = threadsys::lookUpProcessorSupport(!affinityDisabledBy(affinity), !groupsDisabledBy(groups));
}

WinThreadManager::~WinThreadManager()
{
    message("[WinThreadManager] Destructor.\n");
    stop();
    // Without force, a worker that misses the time limit is left running and drops its own
    // reference when it ends.
    terminateThreads(false);
    if (slot >= 0) threadsys::freeSlot(slot);
    layout.nodes.release();
}

ThreadManager* createThreadManager()
{
    WinThreadManager* manager = new WinThreadManager();
    if (manager == nullptr) return nullptr;
    if (!manager->isUsable()) {
        delete manager;
        return nullptr;
    }
    return manager;
}

void destroyThreadManager(ThreadManager* manager)
{
    delete manager;
}

int32_t WinThreadManager::poolSize()
{
    CriticalSectionGuard guard(&lock);
    int32_t n = 0;
    pool.forEach([&n](ThreadData*& r) { return n += r != nullptr ? 1 : 0, true; });
    return n;
}

int32_t WinThreadManager::idleCount()
{
    CriticalSectionGuard guard(&lock);
    int32_t n = 0;
    pool.forEach([&n](ThreadData*& r) { return n += r != nullptr && r->state.load() == ThreadIdle ? 1 : 0, true; });
    return n;
}

// Returns a record reserved for the caller, or null. An idle one is claimed by an atomic exchange
// to ThreadTaken, so two callers cannot get the same worker; otherwise a new record joins the
// pool.
ThreadData* WinThreadManager::acquireThread(ProgressCallback* callback)
{
    ThreadData* record = nullptr;
    {
        CriticalSectionGuard guard(&lock);
        pool.forEach([&record](ThreadData*& r) {
            int32_t idle = ThreadIdle;
            if (r != nullptr && r->state.compare_exchange_strong(idle, ThreadTaken)) record = r;
            return record == nullptr;
        });
        if (record != nullptr) return record;
        record = ThreadData::create(this);
        if (record == nullptr) return nullptr;
        record->slot = slot;
        try {
            *pool.allocate(1) = record;
        } catch (const ExceptionMsg&) {
            record->releaseReference();
            return nullptr;
        }
    }
    record->retain();  // the thread's own reference, counted before it can run
    record->thread = threadsys::startThread(stackSize, workerThreadMain, record);
    if (record->thread == nullptr) {
        // The record stays in the pool as ended, so it is not handed out again. The thread's
        // reference is dropped here, the pool's in terminateThreads.
        record->state.store(ThreadEnded);
        record->releaseReference();
        return nullptr;
    }
    if (callback != nullptr && callback->hasMessageLoop()) {
        while (record->state.load() == ThreadStarting) {
            callback->processMessages();
            threadsys::sleepMilliseconds(1);
        }
    }
    return record;
}

void WinThreadManager::prepareWorker(ThreadData* record)
{
    threadsys::setPriority(record->thread, priority);
}

int32_t WinThreadManager::runAsync(ThreadProcedure* procedure, void* data)
{
    return runAsyncIndexed(procedure, data, 0);
}

// Returns 0 once the procedure is queued, not when it has run, so procedure and data must stay
// valid until the worker is done with them.
int32_t WinThreadManager::runAsyncIndexed(ThreadProcedure* procedure, void* data, int32_t index)
{
    ThreadData* record = acquireThread(nullptr);
    if (record == nullptr) return -1;
    {
        CriticalSectionGuard guard(&record->commandLock);
        record->procedure = procedure;
        record->data = data;
    }
    record->index = index;
    record->job = nullptr;
    record->result = nullptr;
    record->counter = nullptr;
    record->wait = nullptr;
    record->count = 1;
    prepareWorker(record);
    // A reused worker may still carry the node binding that runThreads gave it, so affinity is
    // applied anew for each procedure.
    threadsys::applyProcessAffinity(record->thread);
    if (!ThreadData::postCommand(record, CommandProcedure)) {
        CriticalSectionGuard guard(&record->commandLock);
        record->procedure = nullptr;
        record->state.store(ThreadIdle);
        return -1;
    }
    return 0;
}

void WinThreadManager::setPriority(int32_t level)
{
    if (level >= 0 && level <= 2) priority = level;
}

void WinThreadManager::setStackSize(uint32_t bytes)
{
    stackSize = bytes;
}

int32_t WinThreadManager::getCurrentThreadIndex()
{
    ThreadData* record = slot >= 0 ? static_cast<ThreadData*>(threadsys::getSlot(slot)) : nullptr;
    // A thread without a record in the slot gets -1. A runAsync worker has index 0, the same as a
    // job's first share.
    return record != nullptr ? record->index : -1;
}

MemoryTracker* WinThreadManager::getMemoryTracker()
{
    return this;
}

// Tries the NUMA records first and falls back to node masks, cut to the process mask, when those
// yield no nodes. If both fail the layout is empty and runThreads binds no thread.
void WinThreadManager::buildLayout()
{
    layout.clear();
    if (support.groups) {
        GrowableArray<threadsys::NumaRecord> records(100);
        if (threadsys::queryNumaRecords(&records)) layoutFromNumaRecords(&layout, &records[0], records.count);
        if (records.count == 0) layout.clear();
    }
    if (layout.nodes.count == 0 && support.numaMasks) {
        uint64_t processMask = 0;
        GrowableArray<uint64_t> masks(100);
        if (threadsys::queryNodeMasks(&processMask, &masks) && masks.count > 0)
            layoutFromNodeMasks(&layout, processMask, &masks[0], masks.count);
        else
            layout.clear();
    }
}

WaitRecord* WinThreadManager::takeWaitRecord()
{
    CriticalSectionGuard guard(&lock);
    WaitRecord* found = nullptr;
    waits.forEach([&found](WaitRecord& w) {
        int32_t free = 0;
        // An atomic exchange despite the lock, because runThreads gives a record back without
        // taking the lock.
        if (w.inUse.compare_exchange_strong(free, 1)) found = &w;
        return found == nullptr;
    });
    if (found == nullptr) {
        try {
            found = waits.allocate(1);
        } catch (const ExceptionMsg&) {
            return nullptr;
        }
        found->inUse.store(1);
    }
    if (found->event == nullptr) found->event = threadsys::createEvent(true);
    if (found->event == nullptr) {
        found->inUse.store(0);
        return nullptr;
    }
    // Clears the signal that an earlier run left behind.
    threadsys::resetEvent(found->event);
    return found;
}

// Calls job->run for n shares and blocks until they have ended. The result stays 0 unless a share
// changes it, a worker cannot be had (-1) or the callback cancels (its code); shares not yet begun
// are skipped once it is nonzero.
int32_t WinThreadManager::runThreads(int32_t n, ThreadJob* job, ProgressCallback* callback, bool counters)
{
    if (n <= 0) n = getNumThreads();
    job->amountDone = 0;
    atomicStore(&job->result, 0);
    if (callback != nullptr) {
        callback->print(30000, "Setting up %i thread(s)\n", n);
        callback->beginThreads();
    }
    if (layout.state == -1) buildLayout();
    MemBlock<int32_t> counterBlock;
    if (counters && callback != nullptr) {
        counterBlock.reset(static_cast<int32_t*>(memAlloc(size_t(n) * sizeof(int32_t))));
        if (counterBlock.get() != nullptr) std::memset(counterBlock.get(), 0, size_t(n) * sizeof(int32_t));
    }
    WaitRecord* wait = takeWaitRecord();
    if (wait == nullptr) {
        atomicStore(&job->result, -1);
        if (callback != nullptr) callback->endThreads();
        return -1;
    }
    // The full count is set before the first command goes out; counted up worker by worker, it
    // could reach zero with shares still to post.
    wait->remaining.store(n);
    NodeCursor cursor;
    for (int32_t b = 0; b < n; ++b) {
        ThreadData* record = acquireThread(callback);
        if (record != nullptr) {
            record->job = job;
            record->result = &job->result;
            record->counter = counterBlock.get() != nullptr ? counterBlock.get() + b : nullptr;
            record->wait = wait;
            record->count = n;
            record->index = b;
            prepareWorker(record);
            int32_t node = nextNode(layout, &cursor);
            if (node >= 0)
                threadsys::bindThread(record->thread, layout.nodes[node].group, layout.nodes[node].mask, support);
            if (ThreadData::postCommand(record, CommandJob)) continue;
            record->state.store(ThreadIdle);
        }
        // This share of the work cannot run: the job fails, and the wait
        // does not count it.
        atomicStore(&job->result, -1);
        if (wait->remaining.fetch_sub(1) == 1) threadsys::setEvent(wait->event);
    }
    bool loop = callback != nullptr && callback->hasMessageLoop();
    // The counter, not the event, decides the end. The event shortens the wait, and a 200 ms
    // timeout gives the callback a round of progress and cancel checks.
    while (wait->remaining.load() > 0) {
        bool signalled =
            loop ? threadsys::waitEventOrMessage(wait->event, 200) : threadsys::waitEvent(wait->event, 200);
        if (signalled || callback == nullptr) continue;
        if (loop) callback->processMessages();
        if (counterBlock.get() != nullptr) {
            // With amountDone 10 and counters 3 and 4, setDone gets 17.
            int32_t sum = job->amountDone;
            for (int32_t i = 0; i < n; ++i) sum += atomicLoad(counterBlock.get() + i);
            callback->setDone(sum);
        }
        int32_t cancel = callback->isCancelled();
        // Workers see this through record->result: a share not yet begun is skipped, while a
        // running one ends early only if its job checks the result.
        if (cancel != 0) atomicStore(&job->result, cancel);
    }
    wait->inUse.store(0);
    if (callback != nullptr) {
        callback->endThreads();
        callback->print(30000, "Threads completed\n");
        if (callback->hasMessageLoop()) callback->processMessages();
    }
    return atomicLoad(&job->result);
}

// Ends the workers one by one and returns how many had not quit in time, those ended by force
// included. Quit is queued behind commands already posted, so a worker runs those first.
int32_t WinThreadManager::terminateThreads(bool force)
{
    message("[WinThreadManager] Terminating %i threads\n", poolSize());
    handToParent();
    int32_t late = 0;
    CriticalSectionGuard guard(&lock);
    pool.forEach([&](ThreadData*& record) {
        if (record == nullptr) return true;
        bool posted = ThreadData::postCommand(record, CommandQuit);
        message("[WinThreadManager] Waiting for ZKL thread to finish...\n");
        uint32_t start = threadsys::tickCount();
        while (posted && record->state.load() != ThreadEnded &&
               threadsys::tickCount() - start < QuitTimeoutMilliseconds) {
            // Handling messages here lets a worker finish that is itself waiting for this thread
            // to answer one.
            if (!force) threadsys::pumpOneMessage();
            threadsys::sleepMilliseconds(1);
        }
        bool threadGone = false;
        {
            CriticalSectionGuard commands(&record->commandLock);
            if (record->state.load() != ThreadEnded) {
                ++late;
                if (record->name[0] != '\0')
                    message("[WinThreadManager] Thread with name \"%s\" did not terminate for the timeout interval.\n",
                            record->name);
                else
                    message("[WinThreadManager] Thread did not terminate for the timeout interval.\n");
                // commandLock is held here, so the worker cannot be stopped while it owns that
                // lock.
                if (force && threadsys::terminateThread(record->thread)) {
                    if (record->name[0] != '\0')
                        message("[WinThreadManager] Thread with name \"%s\" was ended by force.\n", record->name);
                    else
                        message("[WinThreadManager] Thread was ended by force.\n");
                    record->state.store(ThreadEnded);
                    threadGone = true;
                }
            }
            // A worker still running must not reach the manager any more, which may be destroyed
            // before it ends.
            record->owner = nullptr;
        }
        if (threadGone) record->releaseReference();  // the reference the ended thread held
        record->releaseReference();
        record = nullptr;
        return true;
    });
    pool.freeAll();
    waits.forEach([](WaitRecord& w) {
        if (w.event != nullptr) threadsys::closeEvent(w.event);
        return true;
    });
    waits.freeAll();
    message("[WinThreadManager] All threads terminated\n");
    return late;
}

}  // namespace Zevrin
