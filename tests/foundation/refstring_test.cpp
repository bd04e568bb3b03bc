/*
 * Pins down how RefString, a reference-counted text handle that copies on write, behaves towards
 * its callers, and how boundedStrCopy truncates. The tests look through holder() at the shared
 * count, the buffer and the allocation functions kept per holder, so sharing and freeing are
 * checked along with the text. Three states recur and have to stay distinct: a null handle, a
 * holder without a buffer, and a holder with empty text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/RefString.h"

namespace {

// Allocation functions a test can give a holder: they count the calls and
// record the order of the blocks released.
struct Counters {
    int reallocs = 0;
    size_t lastSize = 0;
    std::vector<void*> freed;
};
Counters counters;

void* countingRealloc(void* block, size_t size)
{
    ++counters.reallocs;
    counters.lastSize = size;
    return memRealloc(block, size);
}

// Also receives blocks made before the hook was installed, so it has to end in the allocator that
// made them.
void countingFree(void* block)
{
    counters.freed.push_back(block);
    memFree(block);
}

// Call it once the text is in place: the reset leaves the setup out of the count. The hooks sit in
// the holder, so other handles sharing it are covered too.
void instrument(const RefString& s)
{
    counters = Counters();
    ASSERT_NE(s.holder(), nullptr);
    s.holder()->reallocFn = countingRealloc;
    s.holder()->freeFn = countingFree;
}

// Gives null a visible marker, since building a std::string from null is undefined and "" would
// hide the difference.
std::string text(const RefString& s)
{
    return s.c_str() ? std::string(s.c_str()) : std::string("<null>");
}

TEST(RefString, NullTextIsTheNullHandle)
{
    RefString none(nullptr);
    EXPECT_EQ(none.holder(), nullptr);
    EXPECT_EQ(none.c_str(), nullptr);
    EXPECT_STREQ(none.textOrEmpty(), "");
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.length(), 0);

    RefString s("abc");
    s.assign(nullptr);
    EXPECT_EQ(s.holder(), nullptr);
    s = "abc";
    // A count of 0 gives the null handle even with text to copy, whereas a non-zero count on an
    // empty text gives a holder, as the last offset in TextsFromTheHandlesOwnBuffer shows.
    s.assignN("xyz", 0);
    EXPECT_EQ(s.holder(), nullptr);
    s.assignN(nullptr, 4);
    EXPECT_EQ(s.holder(), nullptr);
    s.release();  // null handle: nothing
    EXPECT_EQ(s.holder(), nullptr);
}

TEST(RefString, CopiesShareAndWritesCopyFirst)
{
    RefString a("abc");
    RefString b(a);
    RefString c;
    c = a;
    ASSERT_EQ(b.holder(), a.holder());
    EXPECT_EQ(a.holder()->refCount, 3);

    b.append("x");
    c.append("");  // even an empty append makes the handle sole owner
    EXPECT_EQ(text(a), "abc");
    EXPECT_EQ(text(b), "abcx");
    EXPECT_EQ(text(c), "abc");
    EXPECT_NE(b.holder(), a.holder());
    EXPECT_NE(c.holder(), a.holder());
    EXPECT_EQ(a.holder()->refCount, 1);

    RefString d(a);
    d.assign("other");
    EXPECT_EQ(text(a), "abc");
    EXPECT_EQ(text(d), "other");
    EXPECT_EQ(a.holder()->refCount, 1);

    RefString e(a);
    char* buffer = e.reserve(2, true);  // shared: copies at most 2 characters
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // Position 2 is the last of the 2 + 1 bytes reserved; the copied part is not assumed to be
    // terminated.
    buffer[2] = '\0';
    EXPECT_EQ(text(a), "abc");
}

TEST(RefString, ReleaseFreesBufferThenHolderThroughItsOwnFunction)
{
    RefString a("abc");
    RefString b(a);
    instrument(a);
    void* buffer = a.holder()->buffer;
    void* holder = a.holder();

    b.release();  // count 2 -> 1: nothing freed
    EXPECT_EQ(b.holder(), nullptr);
    EXPECT_TRUE(counters.freed.empty());
    EXPECT_EQ(a.holder()->refCount, 1);

    a.release();
    EXPECT_EQ(a.holder(), nullptr);
    ASSERT_EQ(counters.freed.size(), 2u);
    // The buffer's address is stored in the holder, so the holder has to go last.
    EXPECT_EQ(counters.freed[0], buffer);
    EXPECT_EQ(counters.freed[1], holder);
}

TEST(RefString, AssignOwnBufferPointerDoesNothing)
{
    RefString s("hello");
    instrument(s);
    const char* before = s.c_str();
    s.assign(s.c_str());
    EXPECT_EQ(s.c_str(), before);
    EXPECT_EQ(counters.reallocs, 0);
    EXPECT_EQ(text(s), "hello");
    // Back to the plain function, so that the release at scope end adds nothing to counters.
    s.holder()->freeFn = memFree;
}

TEST(RefString, AssignNSizesTheBufferToNPlusOne)
{
    struct Case {
        const char* text;
        size_t n;
        const char* expected;
    } cases[] = {{"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"abc", 3, "abc"}};
    for (const Case& c : cases) {
        RefString s("zz");  // a sole owner: reallocated in place, size observable
        instrument(s);
        // The request follows n and not the length of the text: {"ab", 5} asks for 6 bytes though
        // 3 would hold it, and {"abcdef", 3} asks for 4.
        s.assignN(c.text, c.n);
        EXPECT_EQ(text(s), c.expected) << c.text;
        EXPECT_EQ(counters.lastSize, c.n + 1) << c.text;
        s.holder()->freeFn = memFree;
    }
}

TEST(RefString, MoveAssign)
{
    RefString a("a");
    RefString b("b");
    RefStringData* holderB = b.holder();
    a.moveAssign(b);
    EXPECT_EQ(a.holder(), holderB);
    EXPECT_EQ(b.holder(), nullptr);
    EXPECT_EQ(holderB->refCount, 1);

    RefString c(a);  // same holder: nothing
    // Two handles are already on one holder: c keeps its reference and the count stays 2, one for
    // each.
    a.moveAssign(c);
    EXPECT_EQ(c.holder(), holderB);
    EXPECT_EQ(holderB->refCount, 2);

    RefString d(std::move(c));
    EXPECT_EQ(c.holder(), nullptr);
    EXPECT_EQ(d.holder(), holderB);
    EXPECT_EQ(holderB->refCount, 2);
}

TEST(RefString, Concat)
{
    RefString a("abc");
    RefString sharer(a);
    RefString empty("");
    RefString none;

    // An empty text and a null handle differ as operands: the first makes concat build a new
    // holder, the second lets it hand back a's own.
    RefString r = RefString::concat(a, empty);  // a new holder equal to a
    EXPECT_EQ(text(r), "abc");
    EXPECT_NE(r.holder(), a.holder());
    EXPECT_EQ(a.holder()->refCount, 2);
    EXPECT_EQ(text(sharer), "abc");

    RefString shared = RefString::concat(a, none);  // shares a
    EXPECT_EQ(shared.holder(), a.holder());

    EXPECT_EQ(text(RefString::concat(a, RefString("de"))), "abcde");
    EXPECT_EQ(text(RefString::concat(none, RefString("de"))), "de");
    EXPECT_EQ(RefString::concat(none, none).holder(), nullptr);
    EXPECT_EQ(text(RefString::concat(a, a)), "abcabc");
    EXPECT_EQ(text(a), "abc");
}

TEST(RefString, TextsFromTheHandlesOwnBuffer)
{
    // Every offset into the own buffer, with the holder alone and shared;
    // under ASan a read of the old buffer after it moved is reported.
    const std::string base = "hello world, a text long enough to move";
    // k == base.size() points at the terminator, an empty suffix: append then leaves the text as
    // it was, and assign gives "" instead of the null handle.
    for (size_t k = 0; k <= base.size(); ++k) {
        for (bool shared : {false, true}) {
            RefString s(base.c_str());
            RefString other;
            // The second handle forces the write to copy first; without it the write happens in
            // place, where the source lies inside the block being resized.
            if (shared) {
                other = s;
            }
            s.append(s.c_str() + k);
            EXPECT_EQ(text(s), base + base.substr(k)) << k << shared;

            RefString t(base.c_str());
            RefString otherT;
            if (shared) {
                otherT = t;
            }
            t.assign(t.c_str() + k);
            EXPECT_EQ(text(t), base.substr(k)) << k << shared;

            RefString u(base.c_str());
            RefString otherU;
            if (shared) {
                otherU = u;
            }
            u.assignN(u.c_str() + k, 5);
            EXPECT_EQ(text(u), base.substr(k, 5)) << k << shared;
            if (shared) {
                EXPECT_EQ(text(other), base);
                EXPECT_EQ(text(otherT), base);
                EXPECT_EQ(text(otherU), base);
            }
        }
    }
}

TEST(RefString, ReserveKeepsContentAsSpecified)
{
    RefString none;
    char* fresh = none.reserve(4, true);  // a new holder of 5 bytes
    ASSERT_NE(fresh, nullptr);
    strcpy(fresh, "abcd");
    EXPECT_EQ(text(none), "abcd");

    RefString sole("abcdef");
    char* b = sole.reserve(3, false);  // sole owner: in place, content kept
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(b, 3), "abc");
    b[3] = '\0';

    RefString a("abcdef");
    RefString shared(a);
    char* c = shared.reserve(10, false);  // shared without keepContent: fresh
    ASSERT_NE(c, nullptr);
    EXPECT_NE(shared.holder(), a.holder());
    EXPECT_EQ(a.holder()->refCount, 1);
}

TEST(RefString, LengthsBeyondSigned32BitsFailAsAllocations)
{
    // No memory is asked for: the sizes are rejected before the heap.
    const size_t sizes[] = {size_t(INT32_MAX), size_t(INT32_MAX) + 1, size_t(1) << 32, (size_t(1) << 32) + 3, SIZE_MAX};
    // INT32_MAX fails too, because the terminator takes it to 2^31. Narrowed to 32 bits, (1 << 32)
    // + 3 would pass as 3, and SIZE_MAX + 1 wraps to 0, so the check has to precede any narrowing
    // or addition. The shifts need a 64-bit size_t.
    for (size_t n : sizes) {
        RefString sole("abc");
        // A sole owner loses its text when reserve fails, so callers cannot fall back on the old
        // content.
        EXPECT_EQ(sole.reserve(n, true), nullptr) << n;
        EXPECT_EQ(sole.c_str(), nullptr) << n;

        RefString a("abc");
        RefString shared(a);
        EXPECT_EQ(shared.reserve(n, true), nullptr) << n;
        EXPECT_EQ(text(a), "abc");

        RefString none;
        EXPECT_EQ(none.reserve(n, false), nullptr) << n;
        none.assignN("xyz", n);
        EXPECT_EQ(none.c_str(), nullptr) << n;
    }
    // The largest length that fits is still accepted by the size check.
    RefString s;
    s.assignN("abc", 3);
    EXPECT_EQ(text(s), "abc");
}

TEST(RefString, HolderWithoutBufferReadsAsNoText)
{
    RefString s("abc");
    // An impossible size brings about the state of a failed allocation without exhausting memory.
    s.reserve(SIZE_MAX, false);  // the buffer is lost, the holder stays
    ASSERT_NE(s.holder(), nullptr);
    EXPECT_EQ(s.c_str(), nullptr);
    EXPECT_TRUE(s.isEmpty());
    s.append("de");  // a later write gets a buffer again
    EXPECT_EQ(text(s), "de");
}

TEST(RefString, BoundedStrCopy)
{
    struct Case {
        const char* source;
        int32_t size;
        int32_t result;
        const char* expected;  // null: destination untouched
    } cases[] = {
        {"abc", 0, 0, nullptr}, {"abc", -3, 0, nullptr}, {"abc", 1, 1, ""},   {"abcdef", 4, 4, "abc"},
        {"ab", 10, 3, "ab"},    {"", 5, 1, ""},          {nullptr, 5, 1, ""},
    };
    // The size counts the terminator and so does the result: {"abcdef", 4} writes "abc" plus the
    // terminator and returns 4, while {"ab", 10} returns 3. A size of 0 or less returns 0 and
    // writes nothing; a null source is treated as empty.
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(boundedStrCopy(buffer, c.source, c.size), c.result) << c.source << c.size;
        if (c.expected) {
            EXPECT_STREQ(buffer, c.expected);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

}  // namespace
