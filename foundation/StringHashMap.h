// StringHashMap: the associative container of the system, keyed by text;
// StringHashSet (borrowed text keys) and IntHashMap (32-bit integer keys)
// share its algorithm.
//
// Open addressing over a power-of-two bucket array (at least 8 buckets).
// Every entry lies within `neighbourhood` buckets of its home bucket (hash
// AND (capacity - 1)); an insertion whose first free bucket is farther away
// moves entries towards their homes (hopscotch-style displacement), widens
// the neighbourhood in steps of 4, or doubles the table. The table doubles
// before it becomes fuller than the maximum load (at most 0.85).
//
// Keys are hashed with lookup3's hashlittle (initial value 0). Iteration
// visits the buckets in index order, so its order follows the hash values
// and the capacity, not the order of insertion.
//
// A bucket index is valid only until the next insertion: an insertion may
// move entries or rebuild the table. Do not keep indices.
//
// Running out of memory: an insertion whose key copy or bucket array cannot
// be allocated answers the capacity ("no bucket") and leaves the map's
// content unchanged. No operation removes a single entry.
//
// Not locked: one owner, one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/Memory.h"
#include "foundation/RefString.h"

// lookup3's hashlittle (Bob Jenkins, public domain) over length bytes with
// the given initial value. Reads byte by byte, never past the end; the
// results equal the published function's on every input.
uint32_t hashLittle(const void* key, size_t length, uint32_t initialValue) noexcept;

// hashlittle of the bytes with initial value 0; for a text, its length
// without the terminator. The hash of every map key.
uint32_t lookup3Hash(const char* text, size_t length) noexcept;

// The construction values of a map.
struct HashMapShape {
    uint32_t capacity;   // the first table's capacity
    float maxLoad;       // as stored: at most 0.85
    float shrinkFactor;  // as stored
};

// Capacity: the smallest power of two, starting at 8, whose product with the
// given (uncapped) maximum load is at least the expected count. A maximum
// load of 0 or less (or not a number) is taken as 0.85. The capacity stops at
// 2^31. Stored maximum load min(load, 0.85); stored shrink factor
// min(0.4 x load, shrink factor).
HashMapShape hashMapShape(uint32_t expectedCount, float maxLoad, float shrinkFactor) noexcept;

// The table and the algorithm shared by the three map kinds. Policy gives
// the bucket type and:
//   static void markFree(Bucket&);        raw bucket memory -> free bucket
//   static bool isFree(const Bucket&);
//   static uint32_t hashOf(const Bucket&); the full hash of a used bucket
//   static void moveInto(Bucket& to, Bucket& from);  to is free; from becomes free
//   static void destroy(Bucket&);          releases a used bucket, leaves it free
template <class Policy>
class HopscotchTable {
public:
    typedef typename Policy::Bucket Bucket;

    HopscotchTable(uint32_t expected, float load, float shrink) noexcept
        : buckets(nullptr),
          capacity(8),
          count(0),
          neighbourhood(4),
          shrinkFactor(0.0f),
          maxLoad(0.85f),
          expectedCount(0)
    {
        construct(expected, load, shrink);
    }
    HopscotchTable(const HopscotchTable&) = delete;
    HopscotchTable& operator=(const HopscotchTable&) = delete;
    ~HopscotchTable() { release(); }

    // Sets the construction values and makes the first table (all free).
    // Any earlier content must have been released. False when the bucket
    // array cannot be allocated (the map is then empty; the next insertion
    // tries again).
    bool construct(uint32_t expected, float load, float shrink) noexcept
    {
        HashMapShape shape = hashMapShape(expected, load, shrink);
        capacity = shape.capacity;
        count = 0;
        neighbourhood = 4;
        shrinkFactor = shape.shrinkFactor;
        maxLoad = shape.maxLoad;
        expectedCount = expected;
        buckets = allocate(capacity);
        return buckets != nullptr;
    }

    // Releases every entry and frees the bucket array; count 0.
    void release() noexcept
    {
        if (buckets) {
            for (uint32_t i = 0; i < capacity; ++i)
                if (!Policy::isFree(buckets[i])) Policy::destroy(buckets[i]);
            memFree(buckets);
            buckets = nullptr;
        }
        count = 0;
    }

    // The index of the first bucket from the home bucket of hash, within the
    // neighbourhood and before the first free bucket, for which match holds;
    // the capacity when there is none.
    template <class Match>
    uint32_t find(uint32_t hash, Match match) const noexcept
    {
        if (!buckets) return capacity;
        uint32_t mask = capacity - 1;
        uint32_t home = hash & mask;
        uint32_t limit = uint32_t(neighbourhood) < capacity ? uint32_t(neighbourhood) : capacity;
        for (uint32_t k = 0; k < limit; ++k) {
            const Bucket& b = buckets[(home + k) & mask];
            if (Policy::isFree(b)) break;
            if (match(b)) return (home + k) & mask;
        }
        return capacity;
    }

    // Inserts an entry. Op provides:
    //   bool match(const Bucket&)   an equal key (used when search is set)
    //   bool prepare()              obtains what the new entry needs (key copy)
    //   void abandon()              gives it back when the insertion fails
    //   void fill(Bucket&, hash)    stores the new entry into a free bucket
    // Returns the bucket of the existing or new entry, or the capacity when
    // memory ran out (content unchanged).
    template <class Op>
    uint32_t insert(uint32_t hash, bool search, Op& op) noexcept
    {
        bool prepared = false;
        for (;;) {
            if (!buckets) {
                buckets = allocate(capacity);
                neighbourhood = 4;
                if (!buckets) return fail(op, prepared);
            }
            if (float(count) / float(capacity) > maxLoad && !grow()) return fail(op, prepared);
            if (search) {
                uint32_t found = find(hash, [&op](const Bucket& b) { return op.match(b); });
                if (found != capacity) {
                    if (prepared) op.abandon();
                    return found;
                }
            }
            if (!prepared) {
                if (!op.prepare()) return capacity;
                prepared = true;
            }
            uint32_t mask = capacity - 1;
            uint32_t home = hash & mask;
            uint32_t d = distanceToFree(home);
            uint32_t f = (home + d) & mask;
            bool rebuilt = false;
            while (d >= uint32_t(neighbourhood)) {
                if (displace(f, d)) continue;
                if (neighbourhood > 31 && float(count) / float(capacity) >= 0.5f) {
                    if (!grow()) return fail(op, prepared);
                    rebuilt = true;
                    break;
                }
                neighbourhood += 4;
            }
            if (rebuilt) continue;
            op.fill(buckets[f], hash);
            ++count;
            return f;
        }
    }

    // Rebuilds the table with the new capacity (rounded up to a power of two,
    // at least 8 and above the count): every entry, in old bucket order, goes
    // to the first free bucket from its new home and is moved closer by
    // displacement, widening the neighbourhood when that fails. False when
    // the new array cannot be allocated (nothing changes).
    bool rehash(uint32_t newCapacity) noexcept
    {
        uint64_t wanted = 8;
        while (wanted < newCapacity || wanted <= count) wanted <<= 1;
        if (wanted > (uint64_t(1) << 31)) return false;
        Bucket* fresh = allocate(uint32_t(wanted));
        if (!fresh) return false;
        Bucket* old = buckets;
        uint32_t oldCapacity = capacity;
        buckets = fresh;
        capacity = uint32_t(wanted);
        neighbourhood = 4;
        if (old) {
            uint32_t mask = capacity - 1;
            for (uint32_t i = 0; i < oldCapacity; ++i) {
                if (Policy::isFree(old[i])) continue;
                uint32_t home = Policy::hashOf(old[i]) & mask;
                uint32_t d = distanceToFree(home);
                uint32_t f = (home + d) & mask;
                while (d >= uint32_t(neighbourhood))
                    if (!displace(f, d)) neighbourhood += 4;
                Policy::moveInto(buckets[f], old[i]);
            }
            memFree(old);
        }
        return true;
    }

    // Whether the object lies inside the bucket array.
    bool holds(const void* object) const noexcept
    {
        uintptr_t o = reinterpret_cast<uintptr_t>(object);
        uintptr_t b = reinterpret_cast<uintptr_t>(buckets);
        return buckets && o >= b && o - b < uintptr_t(capacity) * sizeof(Bucket);
    }
    // In the order of the data model.
    Bucket* buckets;         // the bucket array (null only after a failed allocation or release)
    uint32_t capacity;       // a power of two, at least 8
    uint32_t count;          // entries
    int32_t neighbourhood;   // the longest probe distance: 4, raised in steps of 4
    float shrinkFactor;      // kept to rebuild with the construction values
    float maxLoad;           // at most 0.85
    uint32_t expectedCount;  // as given at construction

private:
    static Bucket* allocate(uint32_t n) noexcept
    {
        if (uint64_t(n) > uint64_t(PTRDIFF_MAX) / sizeof(Bucket)) return nullptr;
        Bucket* b = static_cast<Bucket*>(memAlloc(size_t(n) * sizeof(Bucket)));
        if (b)
            for (uint32_t i = 0; i < n; ++i) Policy::markFree(b[i]);
        return b;
    }

    template <class Op>
    uint32_t fail(Op& op, bool prepared) noexcept
    {
        if (prepared) op.abandon();
        return capacity;
    }

    bool grow() noexcept
    {
        if (capacity >= (uint32_t(1) << 31)) return false;
        return rehash(capacity * 2);
    }

    // The distance from home to the first free bucket (there is one: the
    // count stays below the capacity).
    uint32_t distanceToFree(uint32_t home) const noexcept
    {
        uint32_t mask = capacity - 1;
        uint32_t d = 0;
        while (d < capacity && !Policy::isFree(buckets[(home + d) & mask])) ++d;
        return d;
    }

    // One displacement step for the free bucket f at distance d from the
    // home of the entry being placed: of the buckets f - n + 1 .. f - 1
    // (farthest first) the first whose own home lies less than n buckets
    // before f moves into f; its old bucket becomes f. False when none can.
    bool displace(uint32_t& f, uint32_t& d) noexcept
    {
        uint32_t mask = capacity - 1;
        uint32_t n = uint32_t(neighbourhood);
        for (uint32_t k = n - 1; k >= 1; --k) {
            uint32_t j = (f - k) & mask;
            uint32_t homeJ = Policy::hashOf(buckets[j]) & mask;
            if (((f - homeJ) & mask) < n) {
                Policy::moveInto(buckets[f], buckets[j]);
                f = j;
                d -= k;
                return true;
            }
        }
        return false;
    }
};

// A map from texts to values of type V. The map keeps its own copy of every
// key (exactly length + 1 bytes) and the key's hash.
template <class V>
class StringHashMap {
public:
    struct Bucket {
        char* key;      // the map's copy of the key; null = free bucket
        uint32_t hash;  // lookup3Hash of the key
        alignas(V) unsigned char storage[sizeof(V)];

        V& value() noexcept { return *reinterpret_cast<V*>(storage); }
        const V& value() const noexcept { return *reinterpret_cast<const V*>(storage); }
    };

    // Neighbourhood 4, no entries; capacity, maximum load and shrink factor
    // as hashMapShape says. Every map of the system uses (10, 0.8, 0.25),
    // which gives 16 buckets.
    explicit StringHashMap(uint32_t expectedCount = 10, float maxLoad = 0.8f, float shrinkFactor = 0.25f) noexcept
        : table(expectedCount, maxLoad, shrinkFactor)
    {}
    StringHashMap(const StringHashMap&) = delete;
    StringHashMap& operator=(const StringHashMap&) = delete;
    ~StringHashMap() = default;

    // Releases the content and makes the map anew with these values. False
    // when the bucket array cannot be allocated.
    bool init(uint32_t expectedCount, float maxLoad, float shrinkFactor) noexcept
    {
        table.release();
        return table.construct(expectedCount, maxLoad, shrinkFactor);
    }
    // Releases the content and makes the map anew with its stored
    // construction values (expected count, stored maximum load and shrink
    // factor).
    bool clear() noexcept { return init(table.expectedCount, table.maxLoad, table.shrinkFactor); }
    // Destroys every value, frees every key copy, then the bucket array.
    void release() noexcept { table.release(); }

    // The bucket of the key, or the capacity when it is absent. Keys are
    // compared byte for byte (case matters). A null key is absent.
    uint32_t find(const char* key) const noexcept
    {
        if (!key) return table.capacity;
        uint32_t h = lookup3Hash(key, std::strlen(key));
        return table.find(h, [key, h](const Bucket& b) { return b.hash == h && std::strcmp(b.key, key) == 0; });
    }
    bool contains(const char* key) const noexcept { return find(key) != table.capacity; }

    // The bucket of the key, inserting it with a copy of value when absent;
    // an existing key keeps its value. The capacity ("no bucket") for a null
    // key or when memory runs out; the map is then unchanged.
    uint32_t insert(const char* key, const V& value) noexcept
    {
        if (!key) return table.capacity;
        if (table.holds(&value)) {
            // A value of this map: the insertion may move or free its bucket.
            V copy(value);
            return insert(key, copy);
        }
        size_t length = std::strlen(key);
        InsertOp op(key, length, &value);
        op.hash = lookup3Hash(key, length);
        return table.insert(op.hash, true, op);
    }

    // The value of the key, inserting a default value when absent; null when
    // memory runs out.
    V* findOrInsert(const char* key) noexcept
    {
        if (!key) return nullptr;
        size_t length = std::strlen(key);
        InsertOp op(key, length, nullptr);
        op.hash = lookup3Hash(key, length);
        uint32_t i = table.insert(op.hash, true, op);
        return i < table.capacity ? &table.buckets[i].value() : nullptr;
    }
    // The same as a reference. When memory runs out the answer is a spare
    // value of the map, reset to the default, that belongs to no key.
    V& operator[](const char* key) noexcept
    {
        V* v = findOrInsert(key);
        if (v) return *v;
        spare = V();
        return spare;
    }

    bool rehash(uint32_t newCapacity) noexcept { return table.rehash(newCapacity); }

    uint32_t capacity() const noexcept { return table.capacity; }
    uint32_t count() const noexcept { return table.count; }
    int32_t neighbourhood() const noexcept { return table.neighbourhood; }
    float maxLoad() const noexcept { return table.maxLoad; }
    float shrinkFactor() const noexcept { return table.shrinkFactor; }
    uint32_t expectedCount() const noexcept { return table.expectedCount; }

    // Bucket access by index (index < capacity).
    bool isUsed(uint32_t i) const noexcept { return table.buckets && table.buckets[i].key; }
    const char* keyAt(uint32_t i) const noexcept { return table.buckets[i].key; }
    uint32_t hashAt(uint32_t i) const noexcept { return table.buckets[i].hash; }
    V& valueAt(uint32_t i) noexcept { return table.buckets[i].value(); }
    const V& valueAt(uint32_t i) const noexcept { return table.buckets[i].value(); }
    // The first used bucket at or after i, or the capacity.
    uint32_t nextUsed(uint32_t i) const noexcept
    {
        while (i < table.capacity && !isUsed(i)) ++i;
        return i;
    }

    // Iteration over the used buckets in index order.
    template <class M, class B>
    class BasicIterator {
    public:
        BasicIterator(M* map, uint32_t index) noexcept : owner(map), bucket(index) {}
        B& operator*() const noexcept { return owner->table.buckets[bucket]; }
        B* operator->() const noexcept { return &owner->table.buckets[bucket]; }
        BasicIterator& operator++() noexcept
        {
            bucket = owner->nextUsed(bucket + 1);
            return *this;
        }
        bool operator!=(const BasicIterator& other) const noexcept { return bucket != other.bucket; }
        bool operator==(const BasicIterator& other) const noexcept { return bucket == other.bucket; }
        uint32_t index() const noexcept { return bucket; }

    private:
        M* owner;
        uint32_t bucket;
    };
    typedef BasicIterator<StringHashMap, Bucket> iterator;
    typedef BasicIterator<const StringHashMap, const Bucket> const_iterator;
    iterator begin() noexcept { return iterator(this, nextUsed(0)); }
    iterator end() noexcept { return iterator(this, table.capacity); }
    const_iterator begin() const noexcept { return const_iterator(this, nextUsed(0)); }
    const_iterator end() const noexcept { return const_iterator(this, table.capacity); }

private:
    struct Policy {
        typedef StringHashMap::Bucket Bucket;
        static void markFree(Bucket& b) noexcept { b.key = nullptr; }
        static bool isFree(const Bucket& b) noexcept { return b.key == nullptr; }
        static uint32_t hashOf(const Bucket& b) noexcept { return b.hash; }
        static void moveInto(Bucket& to, Bucket& from) noexcept
        {
            to.key = from.key;
            to.hash = from.hash;
            new (to.storage) V(std::move(from.value()));
            from.value().~V();
            from.key = nullptr;
        }
        static void destroy(Bucket& b) noexcept
        {
            b.value().~V();
            memFree(b.key);
            b.key = nullptr;
        }
    };

    struct InsertOp {
        InsertOp(const char* k, size_t n, const V* v) noexcept : key(k), length(n), value(v), copy(nullptr) {}
        bool match(const Bucket& b) const noexcept { return b.hash == hash && std::strcmp(b.key, key) == 0; }
        bool prepare() noexcept
        {
            copy = static_cast<char*>(memAlloc(length + 1));
            if (!copy) return false;
            std::memcpy(copy, key, length + 1);
            return true;
        }
        void abandon() noexcept
        {
            memFree(copy);
            copy = nullptr;
        }
        void fill(Bucket& b, uint32_t h) noexcept
        {
            b.key = copy;
            b.hash = h;
            if (value)
                new (b.storage) V(*value);
            else
                new (b.storage) V();
            copy = nullptr;
        }
        const char* key;
        size_t length;
        const V* value;
        char* copy;
        uint32_t hash = 0;
    };

    HopscotchTable<Policy> table;
    V spare = V();
};

// A set of borrowed texts: the set keeps the pointers (the texts must
// outlive it), no copies and no hashes; every displacement hashes the
// candidate's key again.
class StringHashSet {
public:
    struct Bucket {
        const char* key;
        uint8_t free;  // 1 = free, 0 = in use
    };

    explicit StringHashSet(uint32_t expectedCount = 10, float maxLoad = 0.8f, float shrinkFactor = 0.25f) noexcept
        : table(expectedCount, maxLoad, shrinkFactor)
    {}
    StringHashSet(const StringHashSet&) = delete;
    StringHashSet& operator=(const StringHashSet&) = delete;

    // Adds the pointer. With check set, a key whose text is already present
    // is not added again (the answer is its bucket); without it the pointer
    // is added even when an equal text is present. The capacity for a null
    // key or when memory runs out.
    uint32_t insert(const char* key, bool check) noexcept;
    // The bucket of the first entry with the text, or the capacity.
    uint32_t find(const char* key) const noexcept;
    bool contains(const char* key) const noexcept { return find(key) != table.capacity; }

    void release() noexcept { table.release(); }
    bool clear() noexcept;
    bool rehash(uint32_t newCapacity) noexcept { return table.rehash(newCapacity); }

    uint32_t capacity() const noexcept { return table.capacity; }
    uint32_t count() const noexcept { return table.count; }
    int32_t neighbourhood() const noexcept { return table.neighbourhood; }
    bool isUsed(uint32_t i) const noexcept { return table.buckets && !table.buckets[i].free; }
    const char* keyAt(uint32_t i) const noexcept { return table.buckets[i].key; }

    struct Policy {
        typedef StringHashSet::Bucket Bucket;
        static void markFree(Bucket& b) noexcept
        {
            b.key = nullptr;
            b.free = 1;
        }
        static bool isFree(const Bucket& b) noexcept { return b.free != 0; }
        static uint32_t hashOf(const Bucket& b) noexcept { return lookup3Hash(b.key, std::strlen(b.key)); }
        static void moveInto(Bucket& to, Bucket& from) noexcept
        {
            to = from;
            markFree(from);
        }
        static void destroy(Bucket& b) noexcept { markFree(b); }
    };

private:
    HopscotchTable<Policy> table;
};

// A map from signed 32-bit keys to values of type V (32-bit values in the
// system). The hash is hashlittle over the key's 4 bytes in little-endian
// order, initial value 0.
template <class V>
class IntHashMap {
    static_assert(std::is_trivially_copyable<V>::value, "IntHashMap holds plain values");

public:
    struct Bucket {
        int32_t key;
        V value;
        uint8_t free;  // 1 = free, 0 = in use
    };

    static uint32_t hashKey(int32_t key) noexcept
    {
        uint32_t u = uint32_t(key);
        unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                  static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        return hashLittle(bytes, 4, 0);
    }

    explicit IntHashMap(uint32_t expectedCount = 10, float maxLoad = 0.8f, float shrinkFactor = 0.25f) noexcept
        : table(expectedCount, maxLoad, shrinkFactor)
    {}
    IntHashMap(const IntHashMap&) = delete;
    IntHashMap& operator=(const IntHashMap&) = delete;

    uint32_t find(int32_t key) const noexcept
    {
        return table.find(hashKey(key), [key](const Bucket& b) { return b.key == key; });
    }
    bool contains(int32_t key) const noexcept { return find(key) != table.capacity; }

    // The bucket of the key, inserting it with the value when absent (an
    // existing key keeps its value); the capacity when memory runs out.
    uint32_t insert(int32_t key, const V& value) noexcept
    {
        if (table.holds(&value)) {
            // A value of this map: the insertion may move or free its bucket.
            V copy(value);
            return insert(key, copy);
        }
        InsertOp op{key, &value};
        return table.insert(hashKey(key), true, op);
    }

    void release() noexcept { table.release(); }
    bool rehash(uint32_t newCapacity) noexcept { return table.rehash(newCapacity); }

    uint32_t capacity() const noexcept { return table.capacity; }
    uint32_t count() const noexcept { return table.count; }
    bool isUsed(uint32_t i) const noexcept { return table.buckets && !table.buckets[i].free; }
    int32_t keyAt(uint32_t i) const noexcept { return table.buckets[i].key; }
    V& valueAt(uint32_t i) noexcept { return table.buckets[i].value; }
    const V& valueAt(uint32_t i) const noexcept { return table.buckets[i].value; }

private:
    struct Policy {
        typedef IntHashMap::Bucket Bucket;
        static void markFree(Bucket& b) noexcept
        {
            new (&b) Bucket();
            b.free = 1;
        }
        static bool isFree(const Bucket& b) noexcept { return b.free != 0; }
        static uint32_t hashOf(const Bucket& b) noexcept { return hashKey(b.key); }
        static void moveInto(Bucket& to, Bucket& from) noexcept
        {
            to.key = from.key;
            to.value = std::move(from.value);
            to.free = 0;
            from.free = 1;
        }
        static void destroy(Bucket& b) noexcept { b.free = 1; }
    };
    struct InsertOp {
        int32_t key;
        const V* value;
        bool match(const Bucket& b) const noexcept { return b.key == key; }
        bool prepare() noexcept { return true; }
        void abandon() noexcept {}
        void fill(Bucket& b, uint32_t) noexcept
        {
            b.key = key;
            b.value = *value;
            b.free = 0;
        }
    };

    HopscotchTable<Policy> table;
};

// Texts to texts: the key/value maps of the string utilities.
typedef StringHashMap<RefString> StringMap;
