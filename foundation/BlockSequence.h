// Block sequences and the tag tracker: the containers under the thread
// manager.
//
// Zevrin::SequenceST hands out elements from blocks that never move, so a
// pointer to an element stays valid while the sequence grows. It keeps count
// of the bytes it holds through its allocator and reports exhausted memory
// by throwing Zevrin::ExceptionMsg "[SequenceDetail::Block] Could not
// allocate memory"; a failed allocate leaves the sequence unchanged. Blocks
// are only ever freed all together, so no list of spare blocks is kept. It
// takes no lock: its owner's lock guards it.
//
// Zevrin::TagMap maps addresses to shared texts. Zevrin::MemoryTrackedDefaultImpl
// keeps such tags for a thread manager and its worker records and collects
// them into one map or hands them to a parent tracker. No tag provider of
// this system adds tags, so in practice the maps stay empty.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "foundation/CriticalSection.h"
#include "foundation/Memory.h"
#include "foundation/RefString.h"
#include "foundation/StringHashMap.h"

namespace Zevrin {

// A plain byte counter.
class IntCounter {
public:
    void add(int64_t n) noexcept { total += n; }
    int64_t value() const noexcept { return total; }

private:
    int64_t total = 0;
};

// The heap (memAlloc/memFree), counting the bytes it hands out.
template <class Counter>
class DefaultAllocator {
public:
    void* allocate(size_t bytes) noexcept
    {
        void* block = memAlloc(bytes);
        if (block != nullptr) counter.add(int64_t(bytes));
        return block;
    }
    void release(void* block, size_t bytes) noexcept
    {
        if (block == nullptr) return;
        memFree(block);
        counter.add(-int64_t(bytes));
    }
    int64_t bytesHeld() const noexcept { return counter.value(); }

private:
    Counter counter;
};

constexpr const char* SequenceAllocationFailure = "[SequenceDetail::Block] Could not allocate memory";

// Append-only elements in blocks of at least minBlock. Elements are
// value-initialised when handed out and are never destroyed one by one.
template <class T, class Allocator = DefaultAllocator<IntCounter>>
class SequenceST {
    static_assert(std::is_trivially_destructible<T>::value, "SequenceST elements are not destroyed");

public:
    struct Block {
        Block* previous;
        Block* next;
        int32_t used;
        int32_t capacity;
        T* elements;
    };

    explicit SequenceST(int32_t minBlock = 10) noexcept : minimumBlock(minBlock > 0 ? minBlock : 1) {}
    ~SequenceST() { freeAll(); }
    SequenceST(const SequenceST&) = delete;
    SequenceST& operator=(const SequenceST&) = delete;

    // n (>= 1) consecutive new elements: from the current block when it has
    // room, else from a new block of max(minimum, n) elements. Throws
    // ExceptionMsg when a block cannot be had.
    T* allocate(int32_t n)
    {
        if (n < 1) n = 1;
        if (current == nullptr || current->capacity - current->used < n) appendBlock(n);
        T* out = current->elements + current->used;
        for (int32_t i = 0; i < n; ++i) new (out + i) T();
        current->used += n;
        count += n;
        return out;
    }

    // Frees every block; the bytes go back to the allocator's count.
    void freeAll() noexcept
    {
        Block* block = first;
        while (block != nullptr) {
            Block* next = block->next;
            allocator.release(block->elements, size_t(block->capacity) * sizeof(T));
            allocator.release(block, sizeof(Block));
            block = next;
        }
        first = current = nullptr;
        count = 0;
    }

    // Calls visit(T&) for every element in order; stops when it answers false.
    template <class Visit>
    void forEach(Visit visit)
    {
        for (Block* block = first; block != nullptr; block = block->next)
            for (int32_t i = 0; i < block->used; ++i)
                if (!visit(block->elements[i])) return;
    }

    int32_t size() const noexcept { return count; }
    int64_t bytesHeld() const noexcept { return allocator.bytesHeld(); }
    const Block* firstBlock() const noexcept { return first; }
    Allocator& getAllocator() noexcept { return allocator; }

private:
    void appendBlock(int32_t n)
    {
        int32_t capacity = n > minimumBlock ? n : minimumBlock;
        Block* block = static_cast<Block*>(allocator.allocate(sizeof(Block)));
        if (block == nullptr) throw ExceptionMsg("%s", SequenceAllocationFailure);
        T* elements = nullptr;
        if (uint64_t(capacity) <= uint64_t(PTRDIFF_MAX) / sizeof(T))
            elements = static_cast<T*>(allocator.allocate(size_t(capacity) * sizeof(T)));
        if (elements == nullptr) {
            allocator.release(block, sizeof(Block));
            throw ExceptionMsg("%s", SequenceAllocationFailure);
        }
        *block = Block{current, nullptr, 0, capacity, elements};
        if (current != nullptr)
            current->next = block;
        else
            first = block;
        current = block;
    }

    Block* first = nullptr;
    Block* current = nullptr;
    int32_t count = 0;
    int32_t minimumBlock;
    Allocator allocator;
};

// Addresses to counted texts: the open-addressing map of StringHashMap.h,
// hashed with hashlittle over the 8 bytes of the address (initial value 0).
// Made with expected count 10, maximum load 0.8 and shrink factor 0.25.
class TagMap {
public:
    TagMap() noexcept : table(ExpectedCount, MaxLoad, ShrinkFactor) {}
    TagMap(const TagMap&) = delete;
    TagMap& operator=(const TagMap&) = delete;

    // The value of the key, or null.
    RefString* find(const void* key) noexcept;
    // The value of the key, inserted with a null value when absent; null
    // when memory runs out.
    RefString* findOrInsert(const void* key) noexcept;
    // The key's bucket takes a counted reference to value and releases its
    // old one; false when memory runs out.
    bool assign(const void* key, const RefString& value) noexcept;
    // Releases every value and makes the table again as it was made.
    void clear() noexcept;
    // Every tag of source assigned into this map (bucket order); source is
    // cleared afterwards.
    void absorb(TagMap* source) noexcept;
    // Every tag assigned into target (bucket order); this map is unchanged.
    void copyInto(TagMap* target) const noexcept;

    uint32_t count() const noexcept { return table.count; }

    static uint32_t hashKey(uint64_t key) noexcept;

private:
    static constexpr uint32_t ExpectedCount = 10;
    static constexpr float MaxLoad = 0.8f;
    static constexpr float ShrinkFactor = 0.25f;

    struct Bucket {
        uint64_t key;
        RefString value;
        uint8_t free;
    };
    struct Policy {
        typedef TagMap::Bucket Bucket;
        static void markFree(Bucket& b) noexcept { new (&b) Bucket{0, RefString(), 1}; }
        static bool isFree(const Bucket& b) noexcept { return b.free != 0; }
        static uint32_t hashOf(const Bucket& b) noexcept { return hashKey(b.key); }
        static void moveInto(Bucket& to, Bucket& from) noexcept
        {
            to.key = from.key;
            to.value = static_cast<RefString&&>(from.value);
            to.free = 0;
            from.free = 1;
        }
        static void destroy(Bucket& b) noexcept
        {
            b.value.release();
            b.free = 1;
        }
    };
    HopscotchTable<Policy> table;
};

class MemoryTracker;

// A parent tracker: trackers made with it attach on construction, detach on
// destruction, and hand it their collected tags.
class TagParent {
public:
    virtual ~TagParent();
    virtual void attach(MemoryTracker* child) = 0;
    virtual void detach(MemoryTracker* child) = 0;
    virtual void absorb(TagMap* tags) = 0;
};

// The providers that feed a tracker; none of this system adds tags, and each
// reports no tracker for the calling thread.
class MainThreadTagDataProvider {
public:
    virtual ~MainThreadTagDataProvider();
    // The tracker the calling thread's tags go to; none here.
    virtual const MemoryTracker* currentTracker() const noexcept { return nullptr; }
};
class ThreadTagDataProvider : public MainThreadTagDataProvider {};
class MemoryTrackerTagDataProvider : public ThreadTagDataProvider {};

// The tracker's operations, in their fixed order.
class MemoryTracker : public MemoryTrackerTagDataProvider {
public:
    // 0 when already active; otherwise hands collected tags to the parent,
    // clears the maps, becomes active and answers 1.
    virtual int32_t start() = 0;
    // 1 (and inactive) when check answers 1; otherwise 0, nothing changed.
    virtual int32_t stop() = 0;
    virtual int32_t isActive() = 0;
    // 1 when active and the calling thread's tracker.
    virtual int32_t check() = 0;
    // Merges the main map and every live worker's tags into the merged map,
    // then assigns every merged tag into target.
    virtual void collect(TagMap* target) = 0;
};

// The tracker facet of a thread manager over a pool of worker records
// (Record* elements of Pool). A record offers tagLock (CriticalSection),
// tags (TagMap), state (atomic int32), retain() and releaseReference();
// records in EndedState are passed over.
// Lock order: owner lock, then a record's tag lock, then the tracker lock.
template <class Record, int32_t EndedState, class Pool>
class MemoryTrackedDefaultImpl : public MemoryTracker {
public:
    MemoryTrackedDefaultImpl(Pool* pool, CriticalSection* ownerLock, TagParent* parent) noexcept
        : pool(pool), ownerLock(ownerLock), parent(parent)
    {
        if (parent != nullptr) parent->attach(this);
    }
    ~MemoryTrackedDefaultImpl() override
    {
        if (parent != nullptr) parent->detach(this);
    }

    int32_t start() override
    {
        if (active.load()) return 0;
        handToParent();
        CriticalSectionGuard guard(&trackerLock);
        mainTags.clear();
        mergedTags.clear();
        active.store(1);
        return 1;
    }
    int32_t stop() override
    {
        if (check() != 1) return 0;
        CriticalSectionGuard guard(&trackerLock);
        active.store(0);
        return 1;
    }
    int32_t isActive() override { return active.load(); }
    int32_t check() override { return active.load() != 0 && currentTracker() == this ? 1 : 0; }

    void collect(TagMap* target) override
    {
        {
            CriticalSectionGuard guard(&trackerLock);
            mergedTags.absorb(&mainTags);
        }
        if (pool != nullptr) {
            CriticalSectionGuard owner(ownerLock);
            pool->forEach([this](Record*& record) {
                if (record != nullptr && record->state.load() != EndedState) {
                    record->retain();
                    absorbWorker(record);
                    record->releaseReference();
                }
                return true;
            });
        }
        CriticalSectionGuard guard(&trackerLock);
        if (target != nullptr) mergedTags.copyInto(target);
    }

    // A worker's tags into the merged map (its tag lock, then the tracker's).
    void absorbWorker(Record* record)
    {
        CriticalSectionGuard tags(&record->tagLock);
        CriticalSectionGuard guard(&trackerLock);
        mergedTags.absorb(&record->tags);
    }

    // Collects and hands the tags to the parent, when there is one.
    void handToParent()
    {
        if (parent == nullptr) return;
        TagMap collected;
        collect(&collected);
        parent->absorb(&collected);
    }

    TagParent* getParent() const noexcept { return parent; }

private:
    CriticalSection trackerLock;
    TagMap mainTags;
    TagMap mergedTags;
    Pool* pool;
    CriticalSection* ownerLock;
    TagParent* parent;
    std::atomic<int32_t> active{0};
};

}  // namespace Zevrin
