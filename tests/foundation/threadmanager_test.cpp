// The thread manager: settings, processor placement on made-up topologies,
// worker reuse, thread indices, jobs on several workers, and shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Plugin.h"
#include "foundation/ThreadManager.h"
#include "foundation/ThreadSystem.h"

namespace {

using namespace Zevrin;

// ---- settings ----

TEST(ThreadSettings, EnvironmentValuesAsTheManagerReadsThem)
{
    // Null, an unset variable, leaves both features on. They part ways on unreadable text: "x"
    // turns affinity off because it converts to 0, while groups go off only for text that really
    // reads as an integer zero, so "0x0" counts and "x" does not.
    EXPECT_FALSE(affinityDisabledBy(nullptr));
    EXPECT_TRUE(affinityDisabledBy("0"));
    EXPECT_TRUE(affinityDisabledBy("x"));  // atoi gives 0
    EXPECT_FALSE(affinityDisabledBy("1"));
    EXPECT_FALSE(groupsDisabledBy(nullptr));
    EXPECT_TRUE(groupsDisabledBy("0"));
    EXPECT_TRUE(groupsDisabledBy("0x0"));
    EXPECT_FALSE(groupsDisabledBy("x"));  // does not read as an integer
    EXPECT_FALSE(groupsDisabledBy("2"));

    // The rows fix the order of the sources. A positive numThreads wins, so "3" gives 3 despite 16
    // and 8; zero, unreadable or negative text is passed over. Next comes numa, unless it is 0 or
    // affinity is "0", which is why 16 and 8 give 8 there. Then comes system, and when that is 0
    // too the result is still 1.
    struct Case {
        const char* numThreads;
        const char* affinity;
        int32_t numa;
        int32_t system;
        int32_t expected;
    } cases[] = {
        {"3", nullptr, 16, 8, 3}, {"0", nullptr, 16, 8, 16},   {"x", nullptr, 16, 8, 16},   {"-2", nullptr, 0, 8, 8},
        {nullptr, "0", 16, 8, 8}, {nullptr, nullptr, 0, 4, 4}, {nullptr, nullptr, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(threadCountFrom(c.numThreads, c.affinity, c.numa, c.system), c.expected)
            << (c.numThreads ? c.numThreads : "-") << " " << (c.affinity ? c.affinity : "-");
    EXPECT_GE(getNumThreads(), 1);
}

// ---- placement ----

std::vector<int32_t> placements(const ProcessorLayout& layout, int n)
{
    // One cursor serves the whole run, because the position within the layout is carried in it
    // from call to call. Each call of this helper starts again at the first node.
    NodeCursor cursor;
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(nextNode(layout, &cursor));
    return out;
}

TEST(ProcessorPlacement, OneNodeBindsNothing)
{
    ProcessorLayout layout;
    // The eight set bits of 0xFF are the eight processors expected in total. With a single node
    // there is nothing to choose between, so each worker gets -1 instead of a node index.
    threadsys::NumaRecord one[] = {{0, 0xFF}};
    ASSERT_TRUE(layoutFromNumaRecords(&layout, one, 1));
    EXPECT_EQ(layout.total, 8u);
    EXPECT_EQ(layout.state, 1);
    EXPECT_EQ(placements(layout, 3), (std::vector<int32_t>{-1, -1, -1}));
}

TEST(ProcessorPlacement, WorkersFillEachNodeInTurnAndWrap)
{
    ProcessorLayout layout;
    // Two groups; the middle node has no processors.
    threadsys::NumaRecord nodes[] = {{0, 0x3}, {0, 0x0}, {1, 0x7}};
    // Bits are counted per node: 2, 0 and 3, so the running total reaches 5 at node 2. Workers 0
    // and 1 go to node 0, workers 2 to 4 to node 2, and worker 5 starts over at node 0. The empty
    // node keeps its index but receives no worker.
    ASSERT_TRUE(layoutFromNumaRecords(&layout, nodes, 3));
    EXPECT_EQ(layout.nodesWithProcessors, 2);
    EXPECT_EQ(layout.total, 5u);
    EXPECT_EQ(layout.nodes[2].cumulative, 5u);
    EXPECT_EQ(layout.nodes[2].group, 1);
    EXPECT_EQ(placements(layout, 7), (std::vector<int32_t>{0, 0, 2, 2, 2, 0, 0}));
}

TEST(ProcessorPlacement, NodeMasksAreLimitedToTheProcessMask)
{
    ProcessorLayout layout;
    uint64_t masks[] = {0x0F, 0xF0};
    // 0x3C and 0x0F share 0x0C, and 0x3C and 0xF0 share 0x30, which leaves two processors on each
    // node.
    ASSERT_TRUE(layoutFromNodeMasks(&layout, 0x3C, masks, 2));  // two processors of each node
    EXPECT_EQ(layout.total, 4u);
    EXPECT_EQ(layout.nodes[0].mask, 0x0Cu);
    EXPECT_EQ(layout.nodes[1].mask, 0x30u);
    EXPECT_EQ(placements(layout, 5), (std::vector<int32_t>{0, 0, 1, 1, 0}));

    // The same layout object is filled a second time, so the call must replace the earlier result.
    // 0x0F and 0xF0 share no bit, the second node becomes empty, and placement falls back to -1 as
    // with one node.
    ASSERT_TRUE(layoutFromNodeMasks(&layout, 0x0F, masks, 2));  // the process runs on one node only
    EXPECT_EQ(layout.nodesWithProcessors, 1);
    EXPECT_EQ(placements(layout, 2), (std::vector<int32_t>{-1, -1}));
}

// ---- the manager ----

// A message sink for the debugger-output lines.
std::mutex sinkLock;
// Kept at file level because captureLine is given only the text and has no way to reach a fixture.
// Access goes through sinkLock, since workers report their end from their own threads.
std::vector<std::string> sinkLines;
void captureLine(const char* text)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    sinkLines.push_back(text);
}
// Matches a part of a line, so callers may leave out the prefix.
bool sinkHas(const std::string& text)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    for (const std::string& line : sinkLines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Gives each test a new manager and an empty sink. The sink is installed before the manager is
// created and put back after it is destroyed, so messages from both ends of its life are captured.
struct ManagerTest : ::testing::Test {
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(sinkLock);
            sinkLines.clear();
        }
        previousSink = setThreadMessageSink(captureLine);
        // The cast is unchecked and holds only while createThreadManager builds a
        // WinThreadManager; the tests need that type for idleCount and poolSize.
        manager = static_cast<WinThreadManager*>(createThreadManager());
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        destroyThreadManager(manager);
        setThreadMessageSink(previousSink);
    }
    // Polls for about five seconds at least, then reads the count once more for the answer. n is a
    // minimum, so more idle workers also satisfy it.
    bool waitIdle(int32_t n)
    {
        for (int i = 0; i < 5000 && manager->idleCount() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return manager->idleCount() >= n;
    }
    WinThreadManager* manager = nullptr;
    ThreadMessageSink previousSink = nullptr;
};

// Records the worker's index and waits until released.
struct GateProcedure : ThreadProcedure {
    // Set this before the start to make run return at once; left false, it keeps the worker busy.
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    // Starts at a value that differs from -1, so a run that never happened cannot be mistaken for
    // a thread without an index.
    std::atomic<int32_t> index{-100};
    WinThreadManager* manager = nullptr;
    const char* name = "GateProcedure";
    void run(void*) override
    {
        index = manager->getCurrentThreadIndex();
        // Raised after index is stored, so whoever sees the new count can also read the index of
        // that run.
        ++runs;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* getName() override { return name; }
};

TEST_F(ManagerTest, AnIdleWorkerIsReusedAndABusyOneIsNot)
{
    GateProcedure first;
    first.manager = manager;
    first.release = true;
    ASSERT_EQ(manager->runAsync(&first, nullptr), 0);
    ASSERT_TRUE(waitIdle(1));
    ASSERT_EQ(manager->runAsync(&first, nullptr), 0);
    ASSERT_TRUE(waitIdle(1));
    EXPECT_EQ(first.runs, 2);
    EXPECT_EQ(manager->poolSize(), 1);

    // This procedure holds the only worker inside run. The wait on runs makes sure it has got
    // there, so the next start must add a second worker.
    GateProcedure busy;
    busy.manager = manager;
    ASSERT_EQ(manager->runAsync(&busy, nullptr), 0);
    while (busy.runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(manager->runAsync(&first, nullptr), 0);
    EXPECT_EQ(manager->poolSize(), 2);
    busy.release = true;
    // Both procedures live on this stack, so the workers have to be done with them before the test
    // returns.
    EXPECT_TRUE(waitIdle(2));
}

TEST_F(ManagerTest, CurrentThreadIndexIsMinusOneOutsideWorkers)
{
    EXPECT_EQ(manager->getCurrentThreadIndex(), -1);
    GateProcedure procedure;
    procedure.manager = manager;
    procedure.release = true;
    ASSERT_EQ(manager->runAsyncIndexed(&procedure, nullptr, 5), 0);
    ASSERT_TRUE(waitIdle(1));
    EXPECT_EQ(procedure.index, 5);
    // A start without an index reports 0, so the 5 of the previous run must not stick to the
    // worker.
    ASSERT_EQ(manager->runAsync(&procedure, nullptr), 0);
    ASSERT_TRUE(waitIdle(1));
    EXPECT_EQ(procedure.index, 0);
}

// Each worker adds its index once.
struct CountingJob : ThreadJob {
    std::mutex lock;
    // A multiset keeps duplicates, so an index handed out twice makes the comparison fail; a plain
    // set would hide it.
    std::multiset<int32_t> indices;
    std::atomic<int> runs{0};
    int32_t seenCount = 0;
    std::atomic<bool> hold{false};
    // Every share waits until all have started (5 s at most), so that no
    // worker is free for another share while the job is handed out.
    std::atomic<bool> gather{false};
    void run(int32_t* result, int32_t* counter, int32_t index, int32_t count) override
    {
        ++runs;
        *counter += 1;
        {
            std::lock_guard<std::mutex> guard(lock);
            indices.insert(index);
            seenCount = count;
        }
        // With a count of 3, the first two shares sleep here until the third raises runs to 3.
        for (int i = 0; gather && runs.load() < count && i < 5000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The result is written by another thread while this loop reads it, hence the atomic load.
        // There is no time limit: hold needs someone to store a nonzero result.
        while (hold && __atomic_load_n(result, __ATOMIC_ACQUIRE) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* getName() override { return "CountingJob"; }
};

TEST_F(ManagerTest, AJobRunsOnceOnEachOfTheWorkers)
{
    CountingJob job;
    job.gather = true;
    EXPECT_EQ(manager->runThreads(3, &job, nullptr, false), 0);
    // Read without the job's lock, which relies on runThreads returning only after the shares have
    // ended.
    EXPECT_EQ(job.indices, (std::multiset<int32_t>{0, 1, 2}));
    EXPECT_EQ(job.seenCount, 3);
    EXPECT_EQ(manager->poolSize(), 3);
    job.indices.clear();
    // Without this reset the old count of 3 would already satisfy the gather wait for 2 shares.
    job.runs = 0;
    EXPECT_EQ(manager->runThreads(2, &job, nullptr, false), 0);  // the same workers again
    EXPECT_EQ(job.indices, (std::multiset<int32_t>{0, 1}));
    EXPECT_EQ(manager->poolSize(), 3);
}

// A callback whose cancel query answers 7 after the first wait.
struct CancellingCallback : ProgressCallback {
    std::atomic<int> cancelAsked{0};
    std::atomic<int32_t> done{-1};
    int begins = 0;
    int ends = 0;
    std::vector<std::string> printed;
    void derivedOperation1() override {}
    void setDone(int32_t n) override { done = n; }
    int32_t getDone() override { return done; }
    void derivedOperation2() override {}
    void derivedOperation3() override {}
    // The count is raised before the comparison, so the first query already answers 7.
    int32_t isCancelled() override { return ++cancelAsked >= 1 ? 7 : 0; }
    void derivedOperation4() override {}
    int32_t hasMessageLoop() override { return 0; }
    void processMessages() override {}
    void derivedOperation5() override {}
    void derivedOperation6() override {}
    void derivedOperation7() override {}
    void derivedOperation8() override {}
    void beginThreads() override { ++begins; }
    void endThreads() override { ++ends; }
    void derivedOperation9() override {}
    void derivedOperation10() override {}
    // Keeps the raw format without filling in the arguments, so the expected text still contains
    // %i.
    void vprint(int32_t, const char* format, va_list) override { printed.push_back(format); }
};

TEST_F(ManagerTest, ACancelledJobStoresTheCancelValueAndReportsProgress)
{
    CountingJob job;
    job.hold = true;  // the workers wait until the result is set
    CancellingCallback callback;
    // Each worker adds 1 to its counter and then spins on the result. The cancel query yields 7,
    // which is stored in the job, releases both workers and becomes the return value; the counters
    // add up to 2.
    EXPECT_EQ(manager->runThreads(2, &job, &callback, true), 7);
    EXPECT_EQ(job.result, 7);
    EXPECT_GE(callback.cancelAsked, 1);
    EXPECT_EQ(callback.done, 2);  // the two workers' counters
    EXPECT_EQ(callback.begins, 1);
    EXPECT_EQ(callback.ends, 1);
    EXPECT_EQ(callback.printed, (std::vector<std::string>{"Setting up %i thread(s)\n", "Threads completed\n"}));
}

TEST_F(ManagerTest, ShutDownLeavesABusyWorkerRunningAndNamesIt)
{
    // On the heap because the worker goes on using it after the manager is gone; it is deleted
    // only after the worker has announced its end.
    GateProcedure* stuck = new GateProcedure();
    stuck->manager = manager;
    ASSERT_EQ(manager->runAsync(stuck, nullptr), 0);
    while (stuck->runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    // Returns the number of workers that did not end in time. The bounds below show that the call
    // really waited for the worker before giving up.
    EXPECT_EQ(manager->terminateThreads(false), 1);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_TRUE(sinkHas("[WinThreadManager] Terminating 1 threads"));
    EXPECT_TRUE(
        sinkHas("[WinThreadManager] Thread with name \"GateProcedure\" did not terminate for the timeout interval."));
    EXPECT_EQ(manager->poolSize(), 0);
    destroyThreadManager(manager);
    // Keeps TearDown from destroying the same manager twice.
    manager = nullptr;
    // The worker outlives its manager and ends on its own once released,
    // without touching the manager.
    stuck->release = true;
    for (int i = 0; i < 5000 && !sinkHas("Thread is terminating"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(sinkHas("[WinThreadManager] Thread is terminating"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete stuck;
}

// A thread whose handle is closed as soon as it is started still runs its
// entry with its argument.
TEST(ThreadSystem, AThreadWhoseHandleIsClosedAtOnceRunsItsEntry)
{
    std::atomic<int> ran{0};
    threadsys::ThreadEntry entry = [](void* argument) -> unsigned {
        static_cast<std::atomic<int>*>(argument)->fetch_add(1);
        return 0;
    };
    for (int i = 0; i < 50; ++i) {
        threadsys::Handle thread = threadsys::startThread(0, entry, &ran);
        ASSERT_NE(thread, nullptr);
        // No handle is left to wait on, so the counter is the only sign that the threads ran. It
        // lives on this stack, hence the wait below.
        threadsys::closeThread(thread);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.load() < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ran.load(), 50);
}

TEST_F(ManagerTest, AnIdleManagerShutsDownAtOnce)
{
    GateProcedure procedure;
    procedure.manager = manager;
    procedure.release = true;
    ASSERT_EQ(manager->runAsync(&procedure, nullptr), 0);
    ASSERT_TRUE(waitIdle(1));
    auto start = std::chrono::steady_clock::now();
    // With its only worker idle, the call must return well before the wait of almost two seconds
    // that a busy worker causes. The pointer stays set, so TearDown destroys a manager that is
    // already shut down.
    EXPECT_EQ(manager->terminateThreads(false), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(sinkHas("did not terminate"));
    EXPECT_TRUE(sinkHas("[WinThreadManager] All threads terminated"));
}

}  // namespace
