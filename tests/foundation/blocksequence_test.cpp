// Block sequences, the tag map and the tag tracker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/BlockSequence.h"

namespace {

using Zevrin::SequenceST;
using Zevrin::TagMap;

// An allocator that fails its n-th request from now on (0: never).
struct FailingAllocator {
    // Static because the sequence owns its allocator and the test has no instance to set it on.
    // The value is therefore shared by every FailingAllocator and must be back at 0 before the
    // next user.
    static int failAt;
    Zevrin::DefaultAllocator<Zevrin::IntCounter> heap;
    void* allocate(size_t bytes)
    {
        // The first condition keeps 0 as "never". With failAt = 2 the first request lowers it to 1
        // and goes through, the second reaches 0 and gets null, and later requests succeed again.
        if (failAt > 0 && --failAt == 0) return nullptr;
        return heap.allocate(bytes);
    }
    void release(void* block, size_t bytes) { heap.release(block, bytes); }
    int64_t bytesHeld() const { return heap.bytesHeld(); }
};
int FailingAllocator::failAt = 0;

typedef SequenceST<int64_t>::Block Block;

TEST(SequenceST, BlocksAreMaxOfMinimumAndRequestAndNeverMove)
{
    SequenceST<int64_t> sequence(10);
    int64_t* first = sequence.allocate(25);
    first[24] = 7;
    ASSERT_NE(sequence.firstBlock(), nullptr);
    EXPECT_EQ(sequence.firstBlock()->capacity, 25);
    EXPECT_EQ(sequence.firstBlock()->next, nullptr);
    // The first block has no room left (25 of 25), so this request opens a second block of max(10,
    // 1) = 10 elements.
    int64_t* next = sequence.allocate(1);
    const Block* second = sequence.firstBlock()->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->capacity, 10);
    EXPECT_EQ(*next, 0);  // handed out value-initialised
    for (int i = 0; i < 9; ++i) sequence.allocate(1);
    EXPECT_EQ(second->next, nullptr);  // the second block took all ten
    EXPECT_EQ(first[24], 7);
    EXPECT_EQ(sequence.size(), 35);
    // Counts the capacity of both blocks (25 + 10 elements) and one header for each block.
    EXPECT_EQ(sequence.bytesHeld(), int64_t(35 * sizeof(int64_t) + 2 * sizeof(Block)));
    int visited = 0;
    // The comma expression counts the element and then returns true, which lets the traversal go
    // on to the next one.
    sequence.forEach([&visited](int64_t&) { return ++visited, true; });
    EXPECT_EQ(visited, 35);
    sequence.freeAll();
    EXPECT_EQ(sequence.size(), 0);
    EXPECT_EQ(sequence.bytesHeld(), 0);
}

TEST(SequenceST, AllocationFailureThrowsAndLeavesTheSequenceUnchanged)
{
    for (int failing : {1, 2}) {  // the block header, then the element array
        SCOPED_TRACE(failing);
        SequenceST<int64_t, FailingAllocator> sequence(10);
        // Fills the only block exactly, so the next allocate(1) has to ask the allocator for a new
        // one. failAt is set only afterwards, so these requests don't use up the countdown.
        sequence.allocate(10);
        int64_t bytes = sequence.bytesHeld();
        FailingAllocator::failAt = failing;
        try {
            sequence.allocate(1);
            ADD_FAILURE() << "no exception";
        } catch (const Zevrin::ExceptionMsg& e) {
            EXPECT_STREQ(e.what(), "[SequenceDetail::Block] Could not allocate memory");
        }
        // If fewer requests were made than expected, the countdown would still be running and
        // would hit the allocate(1) below or the next round.
        FailingAllocator::failAt = 0;
        EXPECT_EQ(sequence.size(), 10);
        // With failing = 2 the header had already been obtained, so an unchanged byte count shows
        // that it was given back.
        EXPECT_EQ(sequence.bytesHeld(), bytes);
        EXPECT_EQ(sequence.firstBlock()->next, nullptr);
        sequence.allocate(1);
        EXPECT_EQ(sequence.size(), 11);
    }
}

// Only the addresses serve as keys; the test never looks at the contents.
int keyBytes[200];

TEST(TagMap, AssignFindAndClearCountReferences)
{
    TagMap map;
    RefString text("tag");
    // A plain pointer that adds no reference; it stays valid because text lives to the end of the
    // test.
    RefStringData* holder = text.holder();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(map.assign(&keyBytes[i], text));
    EXPECT_EQ(map.count(), 200u);
    // One reference for each of the 200 entries and one for text itself.
    EXPECT_EQ(holder->refCount, 201);
    ASSERT_NE(map.find(&keyBytes[57]), nullptr);
    EXPECT_STREQ(map.find(&keyBytes[57])->c_str(), "tag");
    // The address of a local that was never assigned as a key, so the lookup gives null.
    EXPECT_EQ(map.find(&text), nullptr);

    RefString other("other");
    ASSERT_TRUE(map.assign(&keyBytes[3], other));  // replaces: the old value is released
    EXPECT_EQ(holder->refCount, 200);
    EXPECT_EQ(other.holder()->refCount, 2);
    // The key is new, so an entry is added whose RefString has no holder yet.
    RefString* inserted = map.findOrInsert(&other);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->holder(), nullptr);

    map.clear();
    EXPECT_EQ(map.count(), 0u);
    // Clearing drops the 199 references still in the map, which leaves only the local.
    EXPECT_EQ(holder->refCount, 1);
    EXPECT_EQ(other.holder()->refCount, 1);
    ASSERT_TRUE(map.assign(&keyBytes[0], text));  // usable again after clear
    EXPECT_EQ(map.count(), 1u);
}

TEST(TagMap, AbsorbMovesEveryTagAndEmptiesTheSource)
{
    TagMap source;
    TagMap target;
    RefString a("a");
    RefString b("b");
    source.assign(&keyBytes[0], a);
    source.assign(&keyBytes[1], b);
    // Key 1 exists on both sides, so absorb has to decide between two values: the source's "b"
    // wins over the target's "a".
    target.assign(&keyBytes[1], a);
    target.absorb(&source);
    EXPECT_EQ(source.count(), 0u);
    EXPECT_EQ(target.count(), 2u);
    EXPECT_STREQ(target.find(&keyBytes[1])->c_str(), "b");
    // a had three references: the local, source key 0 and target key 1. Key 1 now holds b, and key
    // 0 moved over without gaining a reference, which makes two.
    EXPECT_EQ(a.holder()->refCount, 2);
}

// A worker record for the tracker.
struct FakeRecord {
    CriticalSection tagLock;
    TagMap tags;
    // The collect test uses 0 for a live worker and 2 for an ended one.
    std::atomic<int32_t> state{0};
    // Starts at one, so a test can see whether retain and releaseReference were called in equal
    // number.
    int32_t references = 1;
    void retain() { ++references; }
    void releaseReference() { --references; }
};
typedef SequenceST<FakeRecord*> FakePool;
// The 2 is the state that the collect test gives its ended record.
typedef Zevrin::MemoryTrackedDefaultImpl<FakeRecord, 2, FakePool> Tracker;

struct RecordingParent : Zevrin::TagParent {
    int attached = 0;
    int detached = 0;
    int absorbed = 0;
    // Read during the call, because the map belongs to the caller and may change afterwards.
    uint32_t lastCount = 0;
    void attach(Zevrin::MemoryTracker*) override { ++attached; }
    void detach(Zevrin::MemoryTracker*) override { ++detached; }
    void absorb(TagMap* tags) override
    {
        ++absorbed;
        lastCount = tags->count();
    }
};

// A tracker that is the calling thread's tracker.
struct OwnTracker : Tracker {
    using Tracker::Tracker;
    // stop() and check() depend on which tracker is current for the thread. Naming itself here
    // lets them succeed without a provider.
    const Zevrin::MemoryTracker* currentTracker() const noexcept override { return this; }
};

TEST(MemoryTracker, StartStopAndCheckFollowTheActiveFlag)
{
    CriticalSection lock;
    FakePool pool;
    Tracker tracker(&pool, &lock, nullptr);
    EXPECT_EQ(tracker.stop(), 0);  // not active, and no provider names it
    EXPECT_EQ(tracker.start(), 1);
    EXPECT_EQ(tracker.start(), 0);
    EXPECT_EQ(tracker.isActive(), 1);
    EXPECT_EQ(tracker.check(), 0);
    // The tracker is active, but it isn't the thread's current one, so stop refuses and the flag
    // stays set.
    EXPECT_EQ(tracker.stop(), 0);
    EXPECT_EQ(tracker.isActive(), 1);

    OwnTracker own(&pool, &lock, nullptr);
    own.start();
    EXPECT_EQ(own.check(), 1);
    EXPECT_EQ(own.stop(), 1);
    EXPECT_EQ(own.isActive(), 0);
}

TEST(MemoryTracker, CollectTakesLiveWorkersTagsAndPassesEndedOnes)
{
    CriticalSection lock;
    FakePool pool;
    FakeRecord live;
    FakeRecord ended;
    ended.state = 2;
    *pool.allocate(1) = &live;
    *pool.allocate(1) = &ended;
    *pool.allocate(1) = nullptr;
    // The pool now holds a live, an ended and a null entry; collect must step over the null
    // without using it.
    Tracker tracker(&pool, &lock, nullptr);

    TagMap target;
    RefString kept("kept");
    target.assign(&keyBytes[9], kept);
    tracker.collect(&target);  // nothing anywhere: target unchanged
    EXPECT_EQ(target.count(), 1u);

    RefString tag("t");
    live.tags.assign(&keyBytes[0], tag);
    ended.tags.assign(&keyBytes[1], tag);
    tracker.collect(&target);
    // "kept" and the live worker's tag; the ended worker keeps its own.
    EXPECT_EQ(target.count(), 2u);
    EXPECT_NE(target.find(&keyBytes[0]), nullptr);
    EXPECT_EQ(target.find(&keyBytes[1]), nullptr);
    EXPECT_EQ(live.tags.count(), 0u);
    EXPECT_EQ(ended.tags.count(), 1u);
    // A reference taken on the record while collecting must be returned before collect ends.
    EXPECT_EQ(live.references, 1);
}

TEST(MemoryTracker, AParentIsAttachedAndReceivesTheCollectedTags)
{
    CriticalSection lock;
    FakePool pool;
    FakeRecord worker;
    *pool.allocate(1) = &worker;
    RecordingParent parent;
    {
        // The inner scope ends the tracker's life before the parent's, so the detach can be
        // checked below.
        Tracker tracker(&pool, &lock, &parent);
        EXPECT_EQ(parent.attached, 1);
        RefString tag("t");
        worker.tags.assign(&keyBytes[0], tag);
        EXPECT_EQ(tracker.start(), 1);
        // start itself collects the workers' tags and hands them to the parent before it returns.
        EXPECT_EQ(parent.absorbed, 1);
        EXPECT_EQ(parent.lastCount, 1u);
    }
    EXPECT_EQ(parent.detached, 1);
}

}  // namespace
