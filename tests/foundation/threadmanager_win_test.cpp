// The thread manager's Windows parts: the forced end of a worker that does
// not quit, and the reading of the system's NUMA-node records.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ThreadManager.h"
#include "foundation/ThreadSystem_win.h"

namespace {

using namespace Zevrin;

std::mutex sinkLock;
std::vector<std::string> sinkLines;
void captureLine(const char* text)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    sinkLines.push_back(text);
}
// Counts matching lines rather than giving yes or no, so the test can demand that a message
// appears exactly once.
int sinkCount(const std::string& text)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    int n = 0;
    for (const std::string& line : sinkLines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Sleeps far longer than the eight seconds the test allows for the shut-down, so the worker cannot
// finish by itself in that time. survived turns true only if run gets past the sleep.
struct Forever : ThreadProcedure {
    std::atomic<bool> started{false};
    std::atomic<bool> survived{false};
    void run(void*) override
    {
        started = true;
        Sleep(60000);
        survived = true;
    }
    const char* getName() override { return "ForeverProcedure"; }
};

TEST(ThreadManagerWin, AForcedShutDownEndsABusyWorkerAndSaysWhich)
{
    ThreadMessageSink previous = setThreadMessageSink(captureLine);
    ThreadManager* manager = createThreadManager();
    ASSERT_NE(manager, nullptr);
    Forever forever;
    ASSERT_EQ(manager->runAsync(&forever, nullptr), 0);
    while (!forever.started) Sleep(1);
    DWORD start = GetTickCount();
    // The worker still counts as one that did not quit, although it is then ended by force. Both
    // facts are reported, each in one line.
    EXPECT_EQ(manager->terminateThreads(true), 1);
    // The unsigned difference stays right even if the tick counter wraps to zero in between.
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 1900u);
    EXPECT_LT(waited, 8000u);
    EXPECT_EQ(sinkCount("Thread with name \"ForeverProcedure\" did not terminate for the timeout interval."), 1);
    EXPECT_EQ(sinkCount("[WinThreadManager] Thread with name \"ForeverProcedure\" was ended by force."), 1);
    destroyThreadManager(manager);
    EXPECT_FALSE(forever.survived);
    EXPECT_EQ(sinkCount("Thread is terminating"), 0);  // it never reached its end
    setThreadMessageSink(previous);
}

// Appends one processor-information record of the given relation.
void appendRecord(std::vector<BYTE>* buffer, LOGICAL_PROCESSOR_RELATIONSHIP relation, WORD group, KAFFINITY mask,
                  DWORD extra)
{
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX record = {};
    record.Relationship = relation;
    // Every record has node number 0, so the test tells them apart by group and mask.
    record.NumaNode.NodeNumber = 0;
    record.NumaNode.GroupMask.Group = group;
    record.NumaNode.GroupMask.Mask = mask;
    // The size ends right after the NUMA part, plus extra. Records therefore differ in length, and
    // a reader must step by Size and not by the size of the structure.
    DWORD size =
        DWORD(offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode) + sizeof(NUMA_NODE_RELATIONSHIP)) + extra;
    record.Size = size;
    size_t at = buffer->size();
    buffer->resize(at + size);
    // Copies no more than the local record holds; when extra makes the entry longer, the rest
    // stays zero from the resize.
    std::memcpy(buffer->data() + at, &record, size < sizeof(record) ? size : sizeof(record));
}

TEST(ThreadManagerWin, NumaRecordsAreReadRecordByRecordBySize)
{
    std::vector<BYTE> buffer;
    appendRecord(&buffer, RelationNumaNode, 0, 0x0F, 0);
    appendRecord(&buffer, RelationCache, 0, 0xFF, 16);  // another relation, larger record
    appendRecord(&buffer, RelationNumaNode, 1, 0x30, 8);
    GrowableArray<threadsys::NumaRecord> records(100);
    ASSERT_TRUE(threadsys::numaRecordsFromBuffer(buffer.data(), DWORD(buffer.size()), &records));
    ASSERT_EQ(records.count, 2);
    EXPECT_EQ(records[0].mask, 0x0Fu);
    EXPECT_EQ(records[1].group, 1);
    EXPECT_EQ(records[1].mask, 0x30u);

    // A record that claims more than the buffer holds ends the walk.
    std::vector<BYTE> cut(buffer.begin(), buffer.end() - 4);
    GrowableArray<threadsys::NumaRecord> partial(100);
    // The last record now claims four bytes more than are left. The first is kept, the cache
    // record is skipped and the walk stops there, which still counts as success with one record.
    ASSERT_TRUE(threadsys::numaRecordsFromBuffer(cut.data(), DWORD(cut.size()), &partial));
    EXPECT_EQ(partial.count, 1);

    // The system's own records give at least one node with processors.
    GrowableArray<threadsys::NumaRecord> system(100);
    // Where the system query fails there is nothing to check, and the test passes without this
    // part.
    if (threadsys::queryNumaRecords(&system)) {
        ASSERT_GE(system.count, 1);
        EXPECT_NE(system[0].mask, 0u);
    }
}

}  // namespace
