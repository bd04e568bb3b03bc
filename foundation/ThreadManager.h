// The thread manager: named work on a pool of reusable worker threads.
//
// Zevrin::ThreadManager is the interface, Zevrin::WinThreadManager its
// implementation (over the primitives of ThreadSystem.h). A manager keeps a
// pool of workers, each with its own record (Zevrin::ThreadData), command
// queue and wake event, and reuses an idle worker before it starts a new
// one. runAsync runs a Zevrin::ThreadProcedure on one worker while the caller
// goes on; runThreads runs a Zevrin::ThreadJob on n workers spread over the
// machine's NUMA nodes and processor groups while the caller waits.
//
// Only the thread that owns a manager calls its operations. Shut-down
// (terminateThreads, the destructor) asks each worker to quit and waits up to
// 2000 ms for it; a worker still busy then is named in the debugger output
// and left running, or, when forced, ended with exit code -1. A worker left
// running keeps its own reference to its record and no longer touches the
// manager.
//
// Debugger-output lines ("[WinThreadManager] ...") go through the message
// sink (setThreadMessageSink), by default the system's debugger output.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/BlockSequence.h"
#include "foundation/CriticalSection.h"
#include "foundation/GrowableArray.h"
#include "foundation/ThreadSystem.h"

namespace Zevrin {

class ProgressCallback;

// A unit of work for runAsync.
class ThreadProcedure {
public:
    virtual ~ThreadProcedure();
    virtual void run(void* data) = 0;
    // The thread's name while it runs this procedure; null: none.
    virtual const char* getName();
};

// The work of runThreads. result non-zero stops workers that have not begun.
class ThreadJob {
public:
    virtual ~ThreadJob();
    virtual void run(int32_t* result, int32_t* counter, int32_t threadIndex, int32_t threadCount) = 0;
    virtual const char* getName();

    int32_t amountDone = 0;
    int32_t result = 0;
};

class ThreadManager {
public:
    virtual ~ThreadManager();
    // Returns the number of workers that did not end within the wait
    // (forced: those that were ended by force).
    virtual int32_t terminateThreads(bool force) = 0;
    // n = 0: getNumThreads(). Returns the job's result.
    virtual int32_t runThreads(int32_t n, ThreadJob* job, ProgressCallback* callback, bool counters) = 0;
    virtual void setPriority(int32_t level) = 0;
    // 0 when the procedure was handed to a worker; -1 when no worker could
    // be started or given the work (the procedure then does not run).
    virtual int32_t runAsyncIndexed(ThreadProcedure* procedure, void* data, int32_t index) = 0;
    virtual int32_t runAsync(ThreadProcedure* procedure, void* data) = 0;
    virtual void setStackSize(uint32_t bytes) = 0;
    // The index of the calling worker; -1 on a thread of no worker.
    virtual int32_t getCurrentThreadIndex() = 0;
    virtual MemoryTracker* getMemoryTracker();
};

// A new manager without a parent tracker; null when it cannot be made.
ThreadManager* createThreadManager();
// Destroys the manager (null: nothing).
void destroyThreadManager(ThreadManager* manager);
// The default thread count, computed once per process.
int32_t getNumThreads();

// The debugger-output sink of the thread managers (null: the default);
// returns the previous one. Tests capture the lines through it.
typedef void (*ThreadMessageSink)(const char* text);
ThreadMessageSink setThreadMessageSink(ThreadMessageSink sink);

// ---- settings and processor placement (pure) ----

// "KORVEX_USE_THREAD_AFFINITY": set to a value whose integer (atoi) is 0.
bool affinityDisabledBy(const char* value);
// "KORVEX_USE_CPU_GROUPS": set to a value that reads as the integer 0 ("%i").
bool groupsDisabledBy(const char* value);
// The default thread count: "KORVEX_NUM_THREADS" above 0; else, unless
// affinity is disabled, the NUMA processor total when above 0; else the
// system's processor count.
int32_t threadCountFrom(const char* numThreads, const char* useAffinity, int32_t numaTotal, int32_t systemCount);

struct ProcessorNode {
    uint16_t group;
    uint64_t mask;
    uint32_t cumulative;  // processors up to and including this node
};

struct ProcessorLayout {
    GrowableArray<ProcessorNode> nodes{100};
    int32_t nodesWithProcessors = 0;
    uint32_t total = 0;
    int32_t state = -1;  // -1 not computed, else the number of entries

    void clear() noexcept;
};

int32_t bitCount(uint64_t mask) noexcept;
// One entry per NUMA-node record. False when out of memory (layout empty).
bool layoutFromNumaRecords(ProcessorLayout* layout, const threadsys::NumaRecord* records, int32_t n);
// The fallback: nodes 0..n-1 with their masks ANDed with the process mask.
bool layoutFromNodeMasks(ProcessorLayout* layout, uint64_t processMask, const uint64_t* nodeMasks, int32_t n);

// The walk that spreads workers over the nodes: start with {0, 0} for each
// runThreads call.
struct NodeCursor {
    uint32_t ordinal = 0;
    int32_t node = 0;
};
// The node for the next worker, or -1 when fewer than two nodes have
// processors (no binding).
int32_t nextNode(const ProcessorLayout& layout, NodeCursor* cursor) noexcept;

// ---- the implementation ----

class WinThreadManager;

enum ThreadState : int32_t { ThreadIdle = 0, ThreadRunning = 1, ThreadEnded = 2, ThreadTaken = 3, ThreadStarting = 4 };

enum ThreadCommand : int32_t { CommandJob = 4096, CommandQuit = 4097, CommandProcedure = 4098 };

struct CommandNode {
    int32_t code;
    CommandNode* next;
};

struct WaitRecord {
    std::atomic<int32_t> remaining;
    threadsys::Handle event;
    std::atomic<int32_t> inUse;
};

// One worker's record, 128-aligned, owned jointly by the manager and its
// thread through the reference count.
struct alignas(128) ThreadData {
    static constexpr int32_t NameSize = 64;

    CriticalSection tagLock;
    TagMap tags;
    ThreadJob* job = nullptr;
    int32_t* result = nullptr;
    int32_t* counter = nullptr;
    int32_t index = 0;
    int32_t count = 0;
    std::atomic<int32_t> state{ThreadStarting};
    threadsys::Handle thread = nullptr;
    WaitRecord* wait = nullptr;
    WinThreadManager* owner = nullptr;  // cleared under commandLock when the manager lets go
    ThreadProcedure* procedure = nullptr;
    void* data = nullptr;
    SequenceST<CommandNode> nodes{10};
    CommandNode* firstCommand = nullptr;
    CommandNode* lastCommand = nullptr;
    CommandNode* freeNodes = nullptr;
    int32_t pending = 0;
    threadsys::Handle wake = nullptr;
    CriticalSection commandLock;
    std::atomic<int32_t> references{1};
    int32_t slot = -1;  // the manager's thread-local slot
    bool ranJob = false;
    char name[NameSize] = {};  // the name of the command being run, copied ("" when none)

    // A new record (references 1, owner set) or null.
    static ThreadData* create(WinThreadManager* owner);
    void retain() noexcept { references.fetch_add(1); }
    // The last reference frees the record, its event, nodes and thread handle.
    void releaseReference() noexcept;
    // Queues the command and wakes the worker; false when out of memory.
    static bool postCommand(ThreadData* record, int32_t code);
    // The next command, waiting for one.
    int32_t takeCommand();
};

class WinThreadManager : public ThreadManager,
                         public MemoryTrackedDefaultImpl<ThreadData, ThreadEnded, SequenceST<ThreadData*>> {
public:
    WinThreadManager() noexcept;
    ~WinThreadManager() override;

    int32_t terminateThreads(bool force) override;
    int32_t runThreads(int32_t n, ThreadJob* job, ProgressCallback* callback, bool counters) override;
    void setPriority(int32_t level) override;
    int32_t runAsyncIndexed(ThreadProcedure* procedure, void* data, int32_t index) override;
    int32_t runAsync(ThreadProcedure* procedure, void* data) override;
    void setStackSize(uint32_t bytes) override;
    int32_t getCurrentThreadIndex() override;
    MemoryTracker* getMemoryTracker() override;

    // A worker in state 3 (taken) or 4 (starting), or null when none can be
    // had. With a callback whose message loop must be served, waits until a
    // new worker has started, serving it.
    ThreadData* acquireThread(ProgressCallback* callback);

    bool isUsable() const noexcept { return slot >= 0; }
    // The number of records in the pool; the number in state idle.
    int32_t poolSize();
    int32_t idleCount();
    const ProcessorLayout& getLayout() const noexcept { return layout; }

    // The time a worker is given to end after its quit command.
    static constexpr uint32_t QuitTimeoutMilliseconds = 2000;

private:
    void buildLayout();
    WaitRecord* takeWaitRecord();
    void prepareWorker(ThreadData* record);

    threadsys::ProcessorSupport support;
    ProcessorLayout layout;
    SequenceST<ThreadData*> pool{10};
    SequenceST<WaitRecord> waits{10};
    CriticalSection lock;
    int32_t priority = 0;
    uint32_t stackSize = 0;
    int32_t slot = -1;
};

// The worker thread's body (argument: its record).
unsigned workerThreadMain(void* argument);

}  // namespace Zevrin
