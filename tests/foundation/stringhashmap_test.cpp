/*
 * Checks the lookup3 hash and the open-addressed tables built on it: StringHashMap, which copies
 * its keys, StringHashSet, which borrows them, and IntHashMap. An entry must lie within a limited
 * distance of its home bucket, the hash masked by the capacity; insertions may move entries, widen
 * that distance or rebuild the table. Long runs are compared with a std::map, and expectReachable
 * walks the buckets to check the layout itself. Bucket indexes are the common currency of the
 * calls, with capacity() as the answer for "no bucket".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/StringHashMap.h"

namespace {

// Every used bucket lies within the neighbourhood of its home, with no free
// bucket between the home and the entry (so that find reaches it).
template <class Map>
void expectReachable(const Map& map)
{
    // The capacity is a power of two, so masking replaces the modulo and also handles entries that
    // wrap past the end: in 16 buckets, home 14 and index 1 give (1 - 14) & 15 = 3.
    uint32_t mask = map.capacity() - 1;
    for (uint32_t i = 0; i < map.capacity(); ++i) {
        if (!map.isUsed(i)) continue;
        uint32_t home = map.hashAt(i) & mask;
        uint32_t distance = (i - home) & mask;
        // A failed ASSERT leaves just this helper, not the test that called it, and needs a
        // function returning void.
        ASSERT_LT(distance, uint32_t(map.neighbourhood())) << map.keyAt(i);
        for (uint32_t k = 0; k < distance; ++k) ASSERT_TRUE(map.isUsed((home + k) & mask)) << map.keyAt(i);
        // Finding the key must lead back to this very bucket, so a second entry with the same key
        // would fail here too.
        ASSERT_EQ(map.find(map.keyAt(i)), i);
    }
}

}  // namespace

TEST(Lookup3, PublishedVectors)
{
    const char* text = "Four score and seven years ago";
    EXPECT_EQ(hashLittle("", 0, 0), 0xdeadbeefu);
    EXPECT_EQ(hashLittle("", 0, 0xdeadbeefu), 0xbd5b7ddeu);
    EXPECT_EQ(hashLittle(text, 30, 0), 0x17770551u);
    EXPECT_EQ(hashLittle(text, 30, 1), 0xcd628161u);
    // lookup3Hash gives the seed 0 results of hashLittle, and a null key hashes like an empty one,
    // whatever length is passed.
    EXPECT_EQ(lookup3Hash("", 0), 0xdeadbeefu);
    EXPECT_EQ(lookup3Hash(text, 30), 0x17770551u);
    EXPECT_EQ(lookup3Hash(nullptr, 5), 0xdeadbeefu);
}

TEST(Lookup3, SameResultAtEveryAlignmentAndIgnoresBytesPastTheEnd)
{
    // Lengths around the 12-byte blocks, at four alignments, with different
    // bytes after the end of the key.
    const char* source = "The quick brown fox jumps over the lazy dog, twice over.";
    for (size_t length = 0; length <= 40; ++length) {
        uint32_t expected = lookup3Hash(source, length);
        for (size_t offset = 0; offset < 4; ++offset) {
            // The filler differs per offset, so a hash that lets bytes before or after the key
            // leak in gives differing results. The 8 spare bytes keep whole-word reads near the
            // end of the key inside the vector.
            std::vector<char> buffer(offset + length + 8, char(0x5a + offset));
            std::memcpy(buffer.data() + offset, source, length);
            EXPECT_EQ(lookup3Hash(buffer.data() + offset, length), expected)
                << "length " << length << " offset " << offset;
        }
    }
}

TEST(StringHashMap, SizingFromTheConstructionValues)
{
    // The capacity is the smallest power of two, 8 at least, whose product with the load holds the
    // expected count. For 14 entries, 16 x 0.95 = 15.2 is enough, but 16 x 0.85 = 13.6 is not,
    // hence 32. NaN needs its own case because each ordered comparison with it is false.
    struct Case {
        uint32_t expected;
        float load;
        float shrink;
        uint32_t capacity;
        float storedLoad;
        float storedShrink;
    } cases[] = {
        {10, 0.8f, 0.25f, 16, 0.8f, 0.25f},   {0, 0.8f, 0.25f, 8, 0.8f, 0.25f},
        {6, 0.8f, 0.25f, 8, 0.8f, 0.25f},                                            // 8 x 0.8 = 6.4
        {7, 0.8f, 0.25f, 16, 0.8f, 0.25f},    {14, 0.95f, 0.25f, 16, 0.85f, 0.25f},  // sized with 0.95, stored as 0.85
        {14, 0.85f, 0.25f, 32, 0.85f, 0.25f}, {100, 0.5f, 0.25f, 256, 0.5f, 0.2f},   // shrink factor at most 0.4 x load
        {10, 0.0f, 0.25f, 16, 0.85f, 0.25f},                                         // no load: 0.85
        {10, -1.0f, 0.25f, 16, 0.85f, 0.25f}, {10, std::nanf(""), 0.25f, 16, 0.85f, 0.25f},
    };
    for (const Case& c : cases) {
        StringHashMap<int> map(c.expected, c.load, c.shrink);
        EXPECT_EQ(map.capacity(), c.capacity) << c.expected << " " << c.load;
        EXPECT_FLOAT_EQ(map.maxLoad(), c.storedLoad) << c.expected << " " << c.load;
        EXPECT_FLOAT_EQ(map.shrinkFactor(), c.storedShrink) << c.expected << " " << c.load;
        EXPECT_EQ(map.neighbourhood(), 4);
        EXPECT_EQ(map.count(), 0u);
        // The expected count is kept as passed in, not rounded up to what the table can hold.
        EXPECT_EQ(map.expectedCount(), c.expected);
    }
    // A tiny load asks for a large table; the capacity stops at 2^31.
    EXPECT_EQ(hashMapShape(1000, 1e-6f, 0.25f).capacity, uint32_t(1) << 30);
    // UINT32_MAX entries at this load would need about 4.3e18 buckets, more than 32 bits can
    // count, while 1000 at 1e-6 need 1e9, rounded up to 2^30. Asking hashMapShape for the numbers
    // avoids constructing maps of that size.
    EXPECT_EQ(hashMapShape(UINT32_MAX, 1e-9f, 0.25f).capacity, uint32_t(1) << 31);
}

// The load is judged by the entries already present: the 13th key finds 12 / 16 = 0.75 and goes
// in, and the 14th finds 13 / 16 = 0.8125, which doubles the table.
TEST(StringHashMap, GrowsOnTheFourteenthKey)
{
    StringHashMap<int> map;
    ASSERT_EQ(map.capacity(), 16u);
    for (int i = 0; i < 13; ++i) {
        uint32_t b = map.insert(("key" + std::to_string(i)).c_str(), i);
        ASSERT_LT(b, map.capacity());
        EXPECT_EQ(map.capacity(), 16u) << i;
    }
    uint32_t b13 = map.insert("key13", 13);  // 13 / 16 > 0.8
    ASSERT_LT(b13, map.capacity());
    // The returned index must belong to the doubled table, not to the one the insertion started
    // with.
    EXPECT_STREQ(map.keyAt(b13), "key13");
    EXPECT_EQ(map.capacity(), 32u);
    EXPECT_EQ(map.count(), 14u);
    for (int i = 0; i < 14; ++i) {
        // Each key is looked up again because indexes returned before a rebuild no longer say
        // where an entry lies.
        uint32_t b = map.find(("key" + std::to_string(i)).c_str());
        ASSERT_LT(b, map.capacity());
        EXPECT_EQ(map.valueAt(b), i);
    }
    expectReachable(map);
}

TEST(StringHashMap, InsertFindAndValues)
{
    StringHashMap<int> map;
    // A missing key, a null key and a refused insertion share one answer, capacity(), which is one
    // past the last bucket and so must not be used as an index.
    EXPECT_EQ(map.find("absent"), map.capacity());
    EXPECT_EQ(map.find(nullptr), map.capacity());
    EXPECT_EQ(map.insert(nullptr, 1), map.capacity());

    uint32_t b = map.insert("Name", 1);
    ASSERT_LT(b, map.capacity());
    EXPECT_EQ(map.insert("Name", 2), b);  // an existing key keeps its value
    EXPECT_EQ(map.valueAt(b), 1);
    EXPECT_EQ(map.count(), 1u);

    uint32_t lower = map.insert("name", 3);  // case matters
    EXPECT_NE(lower, b);
    EXPECT_EQ(map.count(), 2u);
    EXPECT_EQ(map.valueAt(map.find("name")), 3);
    EXPECT_EQ(map.valueAt(map.find("Name")), 1);

    // The key is the map's own copy of exactly the text.
    char key[] = "temporary";
    map.insert(key, 4);
    key[0] = 'X';
    EXPECT_NE(map.find("temporary"), map.capacity());
    EXPECT_NE(map.keyAt(map.find("temporary")), key);
    // The changed buffer now reads "Xemporary", a key that was never inserted.
    EXPECT_EQ(map.find(key), map.capacity());

    // operator[] inserts a missing key with a zero value, so the two additions give 10, and merely
    // reading "fresh" creates an entry.
    map["counter"] += 5;
    map["counter"] += 5;
    EXPECT_EQ(map.valueAt(map.find("counter")), 10);
    EXPECT_EQ(map["fresh"], 0);

    map.insert("", 7);  // the empty text is a key like any other
    EXPECT_EQ(map.valueAt(map.find("")), 7);
    EXPECT_EQ(map.hashAt(map.find("")), 0xdeadbeefu);
}

TEST(StringHashMap, DistinctHomesGiveTheHomeBucketAndIterationFollowsIndex)
{
    // Keys whose home buckets in a 16-bucket table all differ go straight to
    // their homes, and iteration visits them in bucket order.
    StringHashMap<int> map;
    std::set<uint32_t> homes;
    std::vector<std::string> keys;
    // Masking with 15 matches the map only while it has 16 buckets; 8 keys are half of that, well
    // below the growth limit.
    for (int i = 0; keys.size() < 8; ++i) {
        std::string k = "k" + std::to_string(i);
        uint32_t home = lookup3Hash(k.c_str(), k.size()) & 15;
        if (homes.insert(home).second) keys.push_back(k);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t b = map.insert(keys[i].c_str(), int(i));
        EXPECT_EQ(b, lookup3Hash(keys[i].c_str(), keys[i].size()) & 15) << keys[i];
    }
    uint32_t last = 0;
    size_t visited = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        EXPECT_GE(it.index(), last);
        last = it.index();
        // With no entry displaced, the low four bits of each stored hash are the bucket index
        // itself.
        EXPECT_EQ(it->hash & 15, it.index());
        ++visited;
    }
    EXPECT_EQ(visited, keys.size());
}

TEST(StringHashMap, RandomisedAgainstStdMap)
{
    // A fixed seed repeats the same keys in every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3; ++round) {
        StringHashMap<int> map;
        std::map<std::string, int> oracle;
        for (int i = 0; i < 3000; ++i) {
            std::string key;
            int length = int(rng() % 12);
            // Lengths run from 0 to 11, so the empty key occurs as well. Three letters in the
            // first round make repeated keys frequent; 26 in the later rounds make most keys new
            // and drive growth.
            for (int k = 0; k < length; ++k) key += char('a' + rng() % (round == 0 ? 3 : 26));
            int value = int(rng());
            uint32_t b = map.insert(key.c_str(), value);
            ASSERT_LT(b, map.capacity());
            oracle.insert({key, value});  // std::map keeps the first value too
            ASSERT_STREQ(map.keyAt(b), key.c_str());
            ASSERT_EQ(map.valueAt(b), oracle[key]);
            ASSERT_EQ(map.count(), oracle.size());
        }
        for (const auto& kv : oracle) {
            uint32_t b = map.find(kv.first.c_str());
            ASSERT_LT(b, map.capacity()) << kv.first;
            EXPECT_EQ(map.valueAt(b), kv.second);
        }
        size_t iterated = 0;
        for (const auto& bucket : map) {
            // Each key visited must be known to the oracle; together with the equal totals and the
            // lookups above, this shows that iteration neither skips nor repeats an entry.
            ASSERT_EQ(oracle.count(bucket.key), 1u);
            ++iterated;
        }
        EXPECT_EQ(iterated, oracle.size());
        // This holds for the counts reached here, not after every insertion: a table of 16 may
        // hold 13 entries, a load of 0.8125, until the next key arrives.
        EXPECT_LE(float(map.count()) / float(map.capacity()), 0.8f);
        expectReachable(map);
    }
}

TEST(StringHashMap, CrowdedHomesWidenTheNeighbourhoodAndRebuild)
{
    // Keys whose hashes share their low 10 bits all have one home bucket in
    // every table up to 1024 buckets: displacement alone cannot help, so the
    // neighbourhood widens and, once above 31, the table doubles.
    std::vector<std::string> keys;
    for (uint32_t i = 0; keys.size() < 60; ++i) {
        std::string k = "crowd" + std::to_string(i);
        // About one candidate in 1024 passes, so some 60,000 are hashed to collect the 60 keys.
        if ((lookup3Hash(k.c_str(), k.size()) & 1023) == 0) keys.push_back(k);
    }
    StringHashMap<std::string> map;
    std::map<std::string, std::string> oracle;
    int widened = 0;
    for (const std::string& k : keys) {
        int before = map.neighbourhood();
        uint32_t b = map.insert(k.c_str(), "v" + k);
        ASSERT_LT(b, map.capacity());
        oracle[k] = "v" + k;
        // The neighbourhood is compared around each insertion, so the test can tell that widening
        // really took place and was not bypassed.
        if (map.neighbourhood() > before) ++widened;
        ASSERT_EQ(map.count(), oracle.size());
        expectReachable(map);
    }
    EXPECT_GT(widened, 0);
    // Entries with one home need distinct distances from it, so 60 of them in a table of up to
    // 1024 buckets need a neighbourhood of at least 60. The check asks for slightly less, 57.
    EXPECT_GE(map.neighbourhood(), int(keys.size()) - 3);
    for (const auto& kv : oracle) EXPECT_EQ(map.valueAt(map.find(kv.first.c_str())), kv.second);

    // A rebuild keeps every entry reachable.
    ASSERT_TRUE(map.rehash(4096));
    // At 4096 buckets two more hash bits count, so the keys can spread over four homes, 0, 1024,
    // 2048 and 3072. Entries therefore have to be placed anew from their hashes, not copied bucket
    // by bucket.
    EXPECT_EQ(map.capacity(), 4096u);
    EXPECT_EQ(map.count(), oracle.size());
    expectReachable(map);
    for (const auto& kv : oracle) EXPECT_EQ(map.valueAt(map.find(kv.first.c_str())), kv.second);
}

TEST(StringHashMap, ValuesWithReferencesAreSharedAndReleased)
{
    RefString shared("shared");
    {
        StringMap map;
        for (int i = 0; i < 100; ++i) map.insert(("k" + std::to_string(i)).c_str(), shared);
        // One reference is the local's own and 100 belong to the map. The table has been rebuilt
        // several times by now, so a rebuild that leaked or dropped references would change the
        // number.
        EXPECT_EQ(shared.holder()->refCount, 101);
        ASSERT_TRUE(map.clear());
        EXPECT_EQ(shared.holder()->refCount, 1);
        EXPECT_EQ(map.count(), 0u);
        // clear returns the table to its starting size and leaves it usable, as the next insertion
        // shows.
        EXPECT_EQ(map.capacity(), 16u);
        map.insert("again", shared);
        EXPECT_EQ(shared.holder()->refCount, 2);
    }
    // The map's destructor has given back the last reference it held.
    EXPECT_EQ(shared.holder()->refCount, 1);
}

TEST(StringHashMap, RehashRoundsUpAndNeverLosesEntries)
{
    StringHashMap<int> map;
    for (int i = 0; i < 12; ++i) map.insert(std::to_string(i).c_str(), i);
    // 3 would round up to 8 buckets, too few for 12 entries, so the result is 16: a request that
    // is too small is raised, not refused.
    ASSERT_TRUE(map.rehash(3));  // at least 8 and above the count
    EXPECT_EQ(map.capacity(), 16u);
    ASSERT_TRUE(map.rehash(100));
    EXPECT_EQ(map.capacity(), 128u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(map.valueAt(map.find(std::to_string(i).c_str())), i);
    expectReachable(map);
}

TEST(StringHashSet, CheckFlagAndBorrowedKeys)
{
    StringHashSet set;
    const char* a1 = "alpha";
    // A separate string with the same characters has another address, so the checks below can tell
    // comparison by text from comparison by pointer.
    std::string a2 = "alpha";
    uint32_t b = set.insert(a1, true);
    ASSERT_LT(b, set.capacity());
    EXPECT_EQ(set.keyAt(b), a1);  // the pointer itself, not a copy
    EXPECT_EQ(set.insert(a2.c_str(), true), b);
    EXPECT_EQ(set.count(), 1u);
    // Passing false skips the search for an equal key, so the caller must know that the key is new
    // or accept a duplicate.
    EXPECT_NE(set.insert(a2.c_str(), false), b);  // without check: added again
    EXPECT_EQ(set.count(), 2u);
    EXPECT_TRUE(set.contains("alpha"));
    EXPECT_FALSE(set.contains("Alpha"));
    EXPECT_EQ(set.insert(nullptr, true), set.capacity());

    // Enough keys to displace and rebuild: every one stays findable.
    std::vector<std::string> keys;
    // The set keeps these pointers, so the vector is filled before the first insertion and must
    // outlive the set's use: a later push_back could move the strings.
    for (int i = 0; i < 500; ++i) keys.push_back("s" + std::to_string(i * 7919));
    for (const std::string& k : keys) {
        uint32_t bucket = set.insert(k.c_str(), true);
        ASSERT_LT(bucket, set.capacity());
        ASSERT_EQ(set.keyAt(bucket), k.c_str());
    }
    // The two "alpha" entries and 500 new keys.
    EXPECT_EQ(set.count(), 502u);
    for (const std::string& k : keys) EXPECT_TRUE(set.contains(k.c_str())) << k;
    uint32_t mask = set.capacity() - 1;
    for (uint32_t i = 0; i < set.capacity(); ++i) {
        if (!set.isUsed(i)) continue;
        const char* k = set.keyAt(i);
        // expectReachable would not do here: find can answer just one of the two "alpha" buckets,
        // so its check that a key leads back to its own bucket would fail for the other.
        uint32_t home = lookup3Hash(k, std::strlen(k)) & mask;
        EXPECT_LT((i - home) & mask, uint32_t(set.neighbourhood()));
    }
}

TEST(IntHashMap, KeysHashedAsTheirLittleEndianBytes)
{
    for (int32_t key : {0, 1, -1, 0x12345678, INT32_MIN}) {
        uint32_t u = uint32_t(key);
        // Shifting the bytes out fixes their order whatever the machine's own is, so -1 gives four
        // 0xFF bytes and 0x12345678 starts with 0x78.
        unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                  static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        EXPECT_EQ(IntHashMap<int>::hashKey(key), hashLittle(bytes, 4, 0));
    }
    IntHashMap<int> map;
    std::map<int32_t, int> oracle;
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // 2000 draws from the 1500 keys -750 to 749 must repeat at least 500 times, which
        // exercises negative keys as well as insertions that find their key present.
        int32_t key = int32_t(rng() % 1500) - 750;
        uint32_t b = map.insert(key, i);
        ASSERT_LT(b, map.capacity());
        oracle.insert({key, i});
        ASSERT_EQ(map.valueAt(b), oracle[key]);
    }
    EXPECT_EQ(map.count(), oracle.size());
    for (const auto& kv : oracle) EXPECT_EQ(map.valueAt(map.find(kv.first)), kv.second);
    EXPECT_EQ(map.find(100000), map.capacity());
}

TEST(HashMaps, BucketsThatCannotBeHadFailVisibly)
{
    // A value so large that no bucket array can be had: the map stays empty
    // and every insertion answers "no bucket".
    struct Vast {
        // With 2^61 bytes per value, 8 buckets already come to 2^64 bytes, past a 64-bit size. An
        // unchecked product would wrap round to a small size that could be allocated.
        char bytes[size_t(1) << 61];
    };
    IntHashMap<Vast>* map = new IntHashMap<Vast>();
    ASSERT_NE(map, nullptr);
    // The calls must stay usable without a bucket array: find answers "no bucket", and rehash
    // reports its failure by returning false.
    EXPECT_EQ(map->find(1), map->capacity());
    EXPECT_EQ(map->count(), 0u);
    EXPECT_FALSE(map->rehash(64));
    delete map;
}

TEST(HashMaps, InsertingAValueOfTheMapItselfSurvivesTheRebuild)
{
    // The 14th key doubles the table: the value passed by reference lies in
    // the bucket array that the rebuild frees.
    StringHashMap<RefString> texts;
    IntHashMap<int> numbers;
    for (int i = 0; i < 13; ++i) {
        texts.insert(std::to_string(i).c_str(), RefString(("v" + std::to_string(i)).c_str()));
        numbers.insert(i, 100 + i);
    }
    ASSERT_EQ(texts.capacity(), 16u);
    ASSERT_EQ(numbers.capacity(), 16u);

    // The inner find and valueAt run before insert begins, so the reference points into the
    // 16-bucket array. The value has to be secured before that array goes, for a counted text as
    // well as for a plain int.
    uint32_t t = texts.insert("copy", texts.valueAt(texts.find("3")));
    ASSERT_LT(t, texts.capacity());
    EXPECT_EQ(texts.capacity(), 32u);
    EXPECT_STREQ(texts.valueAt(t).c_str(), "v3");
    EXPECT_STREQ(texts.valueAt(texts.find("3")).c_str(), "v3");

    uint32_t n = numbers.insert(99, numbers.valueAt(numbers.find(3)));
    ASSERT_LT(n, numbers.capacity());
    EXPECT_EQ(numbers.capacity(), 32u);
    // Key 3 was stored with 100 + 3, so a value read after the old array was freed would most
    // likely differ from 103.
    EXPECT_EQ(numbers.valueAt(n), 103);
}
