/*
 * Keeps texts by address in a hash table whose lookups and inserts answer the table's capacity
 * when there is no bucket to give. Merging goes through assign, so on a shared key the incoming
 * text replaces the one already held. No lock is taken here.
 */
#include "foundation/BlockSequence.h"

namespace Zevrin {

uint32_t TagMap::hashKey(uint64_t key) noexcept
{
    // Shifting takes the lowest byte first whatever the machine's byte order: key 0x1234 gives
    // 0x34, 0x12, then six zeros.
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(key >> (8 * i));
    return hashLittle(bytes, sizeof bytes, 0);
}

RefString* TagMap::find(const void* key) noexcept
{
    uint64_t k = uint64_t(reinterpret_cast<uintptr_t>(key));
    uint32_t at = table.find(hashKey(k), [k](const Bucket& b) { return b.key == k; });
    return at == table.capacity ? nullptr : &table.buckets[at].value;
}

RefString* TagMap::findOrInsert(const void* key) noexcept
{
    struct InsertOp {
        uint64_t key;
        bool match(const Bucket& b) const noexcept { return b.key == key; }
        bool prepare() noexcept { return true; }
        void abandon() noexcept {}
        void fill(Bucket& b, uint32_t) noexcept
        {
            b.key = key;
            b.value.release();
            b.free = 0;
        }
    } op{uint64_t(reinterpret_cast<uintptr_t>(key))};
    uint32_t at = table.insert(hashKey(op.key), true, op);
    return at == table.capacity ? nullptr : &table.buckets[at].value;
}

bool TagMap::assign(const void* key, const RefString& value) noexcept
{
    RefString keep(value);  // the value may live in this map's buckets
    RefString* slot = findOrInsert(key);
    if (slot == nullptr) return false;
    *slot = keep;
    return true;
}

void TagMap::clear() noexcept
{
    table.release();
    table.construct(ExpectedCount, MaxLoad, ShrinkFactor);
}

void TagMap::copyInto(TagMap* target) const noexcept
{
    // Copying onto itself would insert into the table while it is being walked.
    if (target == this || table.buckets == nullptr) return;
    for (uint32_t i = 0; i < table.capacity; ++i) {
        const Bucket& b = table.buckets[i];
        if (!b.free) target->assign(reinterpret_cast<const void*>(uintptr_t(b.key)), b.value);
    }
}

void TagMap::absorb(TagMap* source) noexcept
{
    // Without the self check, copyInto would return at once and clear would then drop this map's
    // own tags.
    if (source == nullptr || source == this) return;
    source->copyInto(this);
    source->clear();
}

// Derived destructors call this one, so even the abstract class needs a body.
TagParent::~TagParent() = default;
MainThreadTagDataProvider::~MainThreadTagDataProvider() = default;

}  // namespace Zevrin
