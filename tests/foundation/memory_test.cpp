/*
 * Tests the allocation functions and the helpers that release what they are given. A request that
 * cannot be met has to come back as null instead of an exception, which is why the tests check the
 * result of new. Ownership is followed with Probe, whose destructor raises a counter held by the
 * test, so a missing or repeated delete shows up in the number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
// A request the heap cannot satisfy must come back as null here, not as a
// sanitizer report.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

TEST(Memory, OperatorNewOfImpossibleSizeReturnsNull)
{
    // Reading the sizes through volatile keeps the compiler from seeing constants, which it could
    // reject or use to drop the allocation.
    volatile size_t sizes[] = {SIZE_MAX, SIZE_MAX / 2, static_cast<size_t>(PTRDIFF_MAX) + 1, size_t(1) << 50};
    for (size_t size : sizes) {
        void* p = nullptr;
        // The standard operator new would throw std::bad_alloc here; the one in this program
        // returns null.
        EXPECT_NO_THROW(p = operator new(size)) << size;
        EXPECT_EQ(p, nullptr) << size;
        char* a = nullptr;
        EXPECT_NO_THROW(a = new char[size]) << size;
        EXPECT_EQ(a, nullptr) << size;
    }
    EXPECT_EQ(memAlloc(SIZE_MAX), nullptr);
    void* block = memAlloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memRealloc(block, SIZE_MAX), nullptr);  // block stays valid
    memFree(block);
    memFree(nullptr);
}

TEST(Memory, AlignedAllocIsAlignedAndRecordsTheRawBlock)
{
    void* blocks[400];
    // Size 0 must give a real block too. The blocks stay allocated until the loop ends, so they
    // all have different addresses.
    for (size_t n = 0; n < 400; ++n) {
        char* p = static_cast<char*>(alignedAlloc(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u) << n;
        char* raw;
        // The 8 bytes before the aligned address hold the address of the underlying block. The
        // distance must therefore be at least 8, or that record would lie outside the block.
        memcpy(&raw, p - 8, sizeof raw);
        EXPECT_GE(p - raw, 8) << n;
        EXPECT_LE(p - raw, 256) << n;
        memset(p, 0xAB, n);  // the whole block is usable (checked under ASan)
        blocks[n] = p;
    }
    for (void* p : blocks) {
        alignedFree(p);
    }
    alignedFree(nullptr);
}

TEST(Memory, AlignedAllocRejectsSizesThatOverflow)
{
    // With 256 bytes added, the largest distance allowed above, SIZE_MAX - 255 wraps around to 0,
    // while SIZE_MAX - 256 becomes SIZE_MAX, which no heap can supply. Both have to end in null.
    for (size_t n : {SIZE_MAX, SIZE_MAX - 255, SIZE_MAX - 256}) {
        EXPECT_EQ(alignedAlloc(n), nullptr) << n;
    }
}

// The counter must outlive the object, because the destructor writes to it.
struct Probe : CountedObject {
    explicit Probe(int* deaths) : deaths(deaths) {}
    ~Probe() override { ++*deaths; }
    int* deaths;
};

TEST(Memory, ReleaseAndClearHelpers)
{
    char* array = new char[10];
    ASSERT_NE(array, nullptr);
    freeAndNull(&array);
    EXPECT_EQ(array, nullptr);
    freeAndNull(&array);  // already null: nothing
    EXPECT_EQ(array, nullptr);

    int* ints = new int[3];
    ASSERT_NE(ints, nullptr);
    deleteArrayAndNull(&ints);
    EXPECT_EQ(ints, nullptr);

    int deaths = 0;
    CountedObject* object = new Probe(&deaths);
    ASSERT_NE(object, nullptr);
    deleteAndNull(&object);  // through the virtual destructor
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(deaths, 1);
    deleteAndNull(&object);
    EXPECT_EQ(deaths, 1);

    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    closeFileAndNull(&file);
    EXPECT_EQ(file, nullptr);
    closeFileAndNull(&file);
    EXPECT_EQ(file, nullptr);
}

TEST(Memory, DlgConditionPtrSharesAndDeletesWithTheLastUse)
{
    int deaths = 0;
    Probe* probe = new Probe(&deaths);
    ASSERT_NE(probe, nullptr);
    DlgConditionPtr a;
    EXPECT_EQ(a.useCount(), 0);
    ASSERT_TRUE(a.reset(probe));
    EXPECT_EQ(a.useCount(), 1);

    DlgConditionPtr b(a);
    EXPECT_EQ(a.useCount(), 2);
    // The typed access returns the same object, not a copy.
    EXPECT_EQ(b.getAs<Probe>(), probe);

    a.release();  // count 2: only this pointer is emptied
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(a.useCount(), 0);
    EXPECT_EQ(b.useCount(), 1);
    EXPECT_EQ(deaths, 0);

    a = b;
    a = a;  // self-assignment keeps the count
    EXPECT_EQ(b.useCount(), 2);
    b = b;
    a.release();
    b.release();  // the last use deletes the object
    EXPECT_EQ(deaths, 1);
    b.release();  // empty: nothing
    EXPECT_EQ(deaths, 1);
}

TEST(Memory, DlgConditionPtrReset)
{
    int deaths = 0;
    Probe* first = new Probe(&deaths);
    Probe* second = new Probe(&deaths);
    ASSERT_TRUE(first && second);
    {
        DlgConditionPtr p;
        ASSERT_TRUE(p.reset(first));
        // This second use keeps first alive when p moves on to another object.
        DlgConditionPtr other(p);
        // The pointer it already holds: nothing (no release, no new count).
        EXPECT_TRUE(p.reset(first));
        EXPECT_EQ(p.useCount(), 2);
        EXPECT_EQ(deaths, 0);

        ASSERT_TRUE(p.reset(second));  // first stays alive through other
        EXPECT_EQ(p.useCount(), 1);
        EXPECT_EQ(other.useCount(), 1);
        EXPECT_EQ(deaths, 0);
        other.release();
        EXPECT_EQ(deaths, 1);

        // Only p held second, so emptying it deletes that object and the count goes from 1 to 2.
        EXPECT_TRUE(p.reset(nullptr));  // the same as release
        EXPECT_EQ(deaths, 2);
        EXPECT_FALSE(p);

        Probe* third = new Probe(&deaths);
        ASSERT_NE(third, nullptr);
        ASSERT_TRUE(p.reset(third));
    }  // the destructor releases the last use
    EXPECT_EQ(deaths, 3);
}

TEST(Memory, ExceptionMsgFormatsAndCutsAt1023)
{
    std::string longText(2000, 'x');
    // The running alphabet gives neighbouring positions different letters, so lost or shifted text
    // is noticed. The last character kept has index 1022, which is 'i' because 1022 % 26 is 8.
    for (size_t i = 0; i < longText.size(); ++i) {
        longText[i] = static_cast<char>('a' + i % 26);
    }
    try {
        throw Zevrin::ExceptionMsg("%s", longText.c_str());
    } catch (const Zevrin::ExceptionMsg& e) {
        EXPECT_EQ(std::string(e.what()), longText.substr(0, 1023));
    }
    Zevrin::ExceptionMsg formatted("[%s] %d", "SequenceDetail::Block", -5);
    EXPECT_STREQ(formatted.what(), "[SequenceDetail::Block] -5");
}

}  // namespace
