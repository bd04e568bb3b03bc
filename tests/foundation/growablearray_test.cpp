/*
 * Checks how a growable array sizes, moves and frees its block, then the string, pair and log
 * containers built on it. Elements come in two forms: plain ones, and objects that are constructed
 * and destroyed for the whole capacity, not just for the count. Counted makes the second form
 * visible through static counters, and refCount shows whether a text is shared or let go. Lowering
 * the count frees nothing: old elements stay in their slots until they are overwritten or the
 * block is released. FakeSink records the calls of a printed list, so that their order can be
 * compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CleanupLog.h"
#include "foundation/GrowableArray.h"

namespace {

// A null text has no holder and counts as 0 references.
int32_t refCount(const RefString& s)
{
    return s.holder() ? s.holder()->refCount : 0;
}

// Counts live objects and records the order of destruction.
struct Counted {
    static int live;
    // Ids keep rising for the whole run, so tests may compare their order but not rely on their
    // values.
    static int nextId;
    // Holds the ids in the order in which the objects were destroyed.
    static std::vector<int> destroyed;
    int id;
    int value = 0;
    Counted() : id(nextId++) { ++live; }
    Counted(const Counted& o) : id(nextId++), value(o.value) { ++live; }
    // Only the value is copied. The id stays with the object in its slot, so destruction order can
    // still be read as slot order after assignments.
    Counted& operator=(const Counted& o)
    {
        value = o.value;
        return *this;
    }
    ~Counted()
    {
        --live;
        destroyed.push_back(id);
    }
};
int Counted::live = 0;
int Counted::nextId = 0;
std::vector<int> Counted::destroyed;

// The element type settles the form at compile time. Types that hold references must not be plain,
// because their constructors and destructors keep the reference counts right.
static_assert(GrowableArray<int32_t>::PlainForm, "ints are plain");
static_assert(GrowableArray<FixedStringSlot>::PlainForm, "text slots are plain");
static_assert(!GrowableArray<RefString>::PlainForm, "strings are objects");
static_assert(!GrowableArray<StringPair>::PlainForm, "pairs are objects");

}  // namespace

TEST(GrowableArray, GrowthTable)
{
    // A positive step rounds up to the next multiple above n: 100 gives 200, and so does 101.
    // Steps -1 and 0 double the present capacity until n fits, as in 3, 6, 12, 24 for 13 elements;
    // starting from nothing they take n itself. With exact set, a growing array gets just n slots.
    struct Case {
        int32_t step;
        std::vector<int32_t> before;  // resizes done first
        int32_t n;
        bool exact;
        int32_t capacity;
    } cases[] = {
        {100, {}, 1, false, 100},    {100, {}, 100, false, 200},   // a multiple gets a full step beyond
        {100, {}, 101, false, 200},  {100, {1}, 100, false, 100},  // enough room: only the count changes
        {100, {1}, 101, false, 200}, {-1, {}, 3, false, 3},        // doubling from nothing: exactly n
        {-1, {3}, 4, false, 6},      {-1, {3, 4}, 13, false, 24}, {0, {5}, 11, false, 20},
        {100, {}, 7, true, 7},       {-1, {}, 7, true, 7},        {100, {1}, 250, true, 250},
    };
    for (const Case& c : cases) {
        IntArray a(c.step);
        for (int32_t n : c.before) ASSERT_TRUE(a.resize(n));
        ASSERT_TRUE(a.resize(c.n, c.exact));
        EXPECT_EQ(a.count, c.n) << "step " << c.step << " n " << c.n;
        EXPECT_EQ(a.capacity, c.capacity) << "step " << c.step << " n " << c.n;
    }
}

TEST(GrowableArray, SizeThatCannotBeHadFailsAndKeepsTheArray)
{
    // The next multiple of 100 above INT32_MAX, and doubling past it.
    EXPECT_GT(growableArrayCapacity(INT32_MAX, 0, 100, false), int64_t(INT32_MAX));
    // Doubling 0x40000001 gives 0x80000002, which no int32_t can hold. The function has to return
    // such sizes unwrapped, so that the caller can see they are too large.
    EXPECT_GT(growableArrayCapacity(INT32_MAX, 0x40000001, -1, false), int64_t(INT32_MAX));

    for (int32_t step : {100, -1}) {
        IntArray a(step);
        for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(a.append(i * 7));
        // Capacity and block address are kept to show that the failed calls neither replaced nor
        // resized anything.
        int32_t capacity = a.capacity;
        int32_t* elements = a.elements;
        EXPECT_FALSE(a.resize(INT32_MAX));
        EXPECT_FALSE(a.resize(-1));
        EXPECT_EQ(a.count, 5);
        EXPECT_EQ(a.capacity, capacity);
        EXPECT_EQ(a.elements, elements);
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(a[i], i * 7);
        // And the array still grows normally afterwards.
        EXPECT_TRUE(a.append(99));
        EXPECT_EQ(a[5], 99);
    }

    // A block larger than any address space: refused before the allocator.
    struct Huge {
        // Serves only for its size of 2^40 bytes; no object of this type is ever made.
        char bytes[size_t(1) << 40];
    };
    GrowableArray<Huge> huge(100);
    // 2^24 elements of 2^40 bytes make 2^64, which wraps to 0 in a 64-bit size_t. An unchecked
    // product would ask for an empty block and appear to succeed.
    EXPECT_FALSE(huge.resize(1 << 24, true));
    EXPECT_EQ(huge.count, 0);
    EXPECT_EQ(huge.capacity, 0);
    EXPECT_EQ(huge.elements, nullptr);
}

TEST(GrowableArray, ReserveMakesTheRoomOnceAndKeepsTheElements)
{
    // Both forms go through the same steps: ints are plain, texts are objects.
    IntArray ints(100);
    RefStringArray texts;
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(ints.append(i));
        ASSERT_TRUE(texts.append(RefString(std::to_string(i).c_str())));
    }
    ASSERT_TRUE(ints.reserve(1000));
    ASSERT_TRUE(texts.reserve(1000));
    EXPECT_EQ(ints.capacity, 1000);  // exactly the room asked for, not a step beyond
    EXPECT_EQ(texts.capacity, 1000);
    EXPECT_EQ(ints.count, 3);
    EXPECT_EQ(texts.count, 3);
    // Taken after reserve, so the comparison below covers just the 997 appends that fill the block
    // to its last slot.
    int32_t* block = ints.elements;
    RefString* textBlock = texts.elements;
    for (int32_t i = 3; i < 1000; ++i) {
        ASSERT_TRUE(ints.append(i));
        ASSERT_TRUE(texts.append(RefString("x")));
    }
    // The appends up to the reserved count neither moved nor grew the block.
    EXPECT_EQ(ints.elements, block);
    EXPECT_EQ(texts.elements, textBlock);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ints[i], i);
        EXPECT_STREQ(texts[i].c_str(), std::to_string(i).c_str());
    }
    // Less room than there is already changes nothing.
    EXPECT_TRUE(ints.reserve(10));
    EXPECT_EQ(ints.capacity, 1000);
    EXPECT_EQ(ints.elements, block);
    // More than can be had fails and leaves the array as it was.
    struct Huge {
        char bytes[size_t(1) << 40];
    };
    GrowableArray<Huge> huge(100);
    // The same 2^64-byte product as in the resize test, reached through reserve.
    EXPECT_FALSE(huge.reserve(1 << 24));
    EXPECT_EQ(huge.capacity, 0);
    EXPECT_EQ(huge.elements, nullptr);
}

TEST(GrowableArray, ObjectFormConstructsEveryCapacitySlotAndDestroysLastFirst)
{
    // The counters are static, so they are set back before anything is measured.
    Counted::live = 0;
    Counted::destroyed.clear();
    {
        GrowableArray<Counted> a(100);
        ASSERT_TRUE(a.resize(5));
        // Five elements with a step of 100 get 100 slots, and each slot holds a constructed
        // object.
        EXPECT_EQ(Counted::live, 100);
        a[4].value = 42;
        // Cleared so that the list holds just the objects destroyed by the growth that follows.
        Counted::destroyed.clear();
        ASSERT_TRUE(a.resize(101));  // new block of 200, old 100 destroyed
        EXPECT_EQ(Counted::live, 200);
        EXPECT_EQ(Counted::destroyed.size(), 100u);
        EXPECT_EQ(a[4].value, 42);
        ASSERT_TRUE(a.resize(0));  // shrinking destroys nothing
        EXPECT_EQ(Counted::live, 200);
        Counted::destroyed.clear();
        // The count is 0 by now, yet release has to destroy all 200 objects, because it goes by
        // capacity.
        a.release();
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(a.capacity, 0);
        EXPECT_EQ(a.elements, nullptr);
        ASSERT_EQ(Counted::destroyed.size(), 200u);
        // Ids were given out from the first slot to the last, so falling ids mean that the last
        // slot was destroyed first.
        for (size_t i = 1; i < Counted::destroyed.size(); ++i)
            ASSERT_GT(Counted::destroyed[i - 1], Counted::destroyed[i]);
    }
    // The array's own destructor has run after release by now; destroying the objects again would
    // push live below 0.
    EXPECT_EQ(Counted::live, 0);
}

TEST(GrowableArray, ShrinkingKeepsReferencesUntilReleased)
{
    RefString a("a"), b("b"), c("c");
    {
        RefStringArray list;
        list.append(a);
        list.append(b);
        list.append(c);
        // One reference is the local variable's, the other is the list's.
        EXPECT_EQ(refCount(a), 2);
        ASSERT_TRUE(list.resize(0));
        EXPECT_EQ(refCount(a), 2);
        EXPECT_EQ(refCount(c), 2);
        // Slot 0 lies past the count of 0 but still holds a live object, so assigning to it is
        // valid and drops its reference.
        list.elements[0] = "x";  // overwriting a slot lets go of its text
        EXPECT_EQ(refCount(a), 1);
        EXPECT_EQ(refCount(b), 2);
    }
    // The destructor of the list has let go of the texts that still sat in its unused slots.
    EXPECT_EQ(refCount(b), 1);
    EXPECT_EQ(refCount(c), 1);
}

TEST(GrowableArray, GrowingMovesTextsWithoutCopies)
{
    RefStringArray list;
    std::vector<RefString> kept;
    for (int i = 0; i < 250; ++i) {
        RefString s(std::to_string(i).c_str());
        kept.push_back(s);
        ASSERT_TRUE(list.append(s));
    }
    // The capacity went 100, 200, 300, so elements were moved to a new block twice.
    EXPECT_EQ(list.capacity, 300);
    for (int i = 0; i < 250; ++i) {
        EXPECT_STREQ(list[i].c_str(), std::to_string(i).c_str());
        EXPECT_EQ(list[i].holder(), kept[i].holder());
        // The loop's s is gone, which leaves kept and the list. A reference lost in a move would
        // give 1, one left behind would give more than 2.
        EXPECT_EQ(refCount(kept[i]), 2);
    }
}

TEST(GrowableArray, AppendOfOwnElementSurvivesReallocation)
{
    // With a step of 1 the capacity runs 2, 4, 6, so every second append replaces the block that
    // holds the element being appended. Its value must be secured before the old block goes.
    IntArray ints(1);
    ints.append(5);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(ints.append(ints[0]));
    EXPECT_EQ(ints.count, 21);
    EXPECT_EQ(ints[20], 5);

    RefStringArray texts(1);
    texts.append(RefString("first"));
    // texts[i] is the last element at this point, so each round appends what the round before
    // stored.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(texts.append(texts[i]));
    EXPECT_STREQ(texts[20].c_str(), "first");
    // The same holder throughout: 20 appends shared one text and made no new ones.
    EXPECT_EQ(texts[20].holder(), texts[0].holder());
}

TEST(GrowableArray, CopyFrom)
{
    RefStringArray a, b;
    a.append(RefString("x"));
    a.append(RefString());
    a.append(RefString("z"));
    // The old element must be replaced by the copy, not kept in front of it.
    b.append(RefString("old"));
    ASSERT_TRUE(b.copyFrom(a));
    ASSERT_EQ(b.count, 3);
    EXPECT_EQ(b[0].holder(), a[0].holder());
    // A null text stays null in the copy and does not become an empty one.
    EXPECT_EQ(b[1].c_str(), nullptr);
    EXPECT_STREQ(b[2].c_str(), "z");

    IntArray i1, i2;
    // 150 elements take the plain form past its first 100 slots.
    for (int i = 0; i < 150; ++i) i1.append(i);
    ASSERT_TRUE(i2.copyFrom(i1));
    ASSERT_EQ(i2.count, 150);
    EXPECT_EQ(i2[149], 149);
}

TEST(RefStringArray, RemoveAt)
{
    RefStringArray list;
    for (const char* t : {"a", "b", "c", "d"}) list.append(RefString(t));
    list.removeAt(1);
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list[0].c_str(), "a");
    EXPECT_STREQ(list[1].c_str(), "c");
    EXPECT_STREQ(list[2].c_str(), "d");
    // The slot past the new count still shares the last text.
    EXPECT_EQ(list.elements[3].holder(), list[2].holder());

    list.removeAt(2);  // the last index only lowers the count
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list[1].c_str(), "c");
    EXPECT_STREQ(list.elements[2].c_str(), "d");

    // The count is 2, so index 2 is out of range although its slot still holds "d". Such indexes
    // are ignored, as are -1 and 100.
    list.removeAt(2);
    list.removeAt(-1);
    list.removeAt(100);
    EXPECT_EQ(list.count, 2);
}

TEST(RefStringArray, IndexOf)
{
    RefStringArray list;
    EXPECT_EQ(list.indexOf(RefString("a")), -1);
    EXPECT_EQ(list.indexOf(RefString()), -1);
    list.append(RefString("a"));
    list.append(RefString());
    list.append(RefString("b"));
    list.append(RefString("a"));
    // "a" stands at 0 and 3, and the first one is found. The argument is a new RefString, so texts
    // are compared and not holders.
    EXPECT_EQ(list.indexOf(RefString("a")), 0);
    EXPECT_EQ(list.indexOf(RefString("b")), 2);
    EXPECT_EQ(list.indexOf(RefString()), 1);  // null finds the null element
    EXPECT_EQ(list.indexOf(RefString("A")), -1);
    // An empty text is not the null element at index 1.
    EXPECT_EQ(list.indexOf(RefString("")), -1);
}

TEST(StringPair, AssignmentSharesAndSelfAssignmentKeeps)
{
    StringPair p("name", "value");
    StringPair q;
    q = p;
    EXPECT_EQ(q.first.holder(), p.first.holder());
    EXPECT_EQ(q.second.holder(), p.second.holder());
    EXPECT_EQ(refCount(p.first), 2);
    // With source and target the same, the count must neither rise nor fall, and the texts must
    // survive.
    q = q;
    EXPECT_EQ(refCount(p.first), 2);
    EXPECT_STREQ(q.second.c_str(), "value");

    StringPairArray pairs;
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(pairs.append(p));
    // p and q hold 2 references and the 150 pairs one each. The 50 spare slots hold empty pairs
    // and add none.
    EXPECT_EQ(refCount(p.first), 152);
    pairs.release();
    EXPECT_EQ(refCount(p.first), 2);
}

TEST(TextPiece, AssignmentSharesTheText)
{
    TextPiece a;
    a.text = "token";
    a.length = 5;
    TextPieceArray pieces;
    ASSERT_TRUE(pieces.append(a));
    EXPECT_EQ(pieces[0].text.holder(), a.text.holder());
    EXPECT_EQ(pieces[0].length, 5);
}

namespace {

// Writes "K" for keepResponsive and the text for a line, with " F" added when a flush is asked
// for. One shared list keeps the order between the two kinds of call.
struct FakeSink : LogLineSink {
    std::vector<std::string> calls;
    void keepResponsive() override { calls.push_back("K"); }
    void appendLogLine(const char* text, bool flush) override
    {
        calls.push_back(std::string(text ? text : "<null>") + (flush ? " F" : ""));
    }
};

}  // namespace

TEST(FixedStringList, AddCutsAt1559)
{
    FixedStringList list;
    EXPECT_EQ(list.lines.growthStep, -1);
    // Null is refused and adds no line, not even an empty one.
    EXPECT_FALSE(list.add(nullptr));
    EXPECT_EQ(list.count(), 0);
    std::string longText(2000, 'x');
    // Index 1558 is the last character kept and 1559 the first one cut, so 'y' must survive and
    // 'z' must not.
    longText[1558] = 'y';
    longText[1559] = 'z';
    ASSERT_TRUE(list.add(longText.c_str()));
    ASSERT_TRUE(list.add("short"));
    ASSERT_TRUE(list.add("third"));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(std::strlen(list.text(0)), 1559u);
    EXPECT_EQ(list.text(0)[1558], 'y');
    EXPECT_STREQ(list.text(1), "short");
    EXPECT_STREQ(list.text(2), "third");
    EXPECT_EQ(list.lines.capacity, 4);  // 1, 2, 4
}

TEST(FixedStringList, PrintFlushesEvery32ndLineAndAtTheEnd)
{
    FixedStringList list;
    for (int i = 0; i < 70; ++i) list.add(std::to_string(i).c_str());
    FakeSink sink;
    list.print(&sink, "Errors:");
    std::vector<std::string> expected = {"K", "Errors:"};
    for (int i = 0; i < 70; ++i) {
        expected.push_back("K");
        expected.push_back(std::to_string(i) + (i % 32 == 0 ? " F" : ""));
    }
    // A null line with a flush ends the output.
    expected.push_back("<null> F");
    EXPECT_EQ(sink.calls, expected);

    FakeSink noHeading;
    FixedStringList empty;
    empty.print(&noHeading, nullptr);
    // Without heading or lines the closing call is still made, but keepResponsive is not.
    EXPECT_EQ(noHeading.calls, std::vector<std::string>{"<null> F"});
    list.print(nullptr, "ignored");  // no sink: nothing
}

TEST(CleanupLog, AddClearAndSortedFlag)
{
    CleanupLog log;
    // A new log does not count as sorted. clear() sets the flag, and adding an entry takes it
    // back.
    EXPECT_FALSE(log.isSorted());
    log.clear();
    EXPECT_TRUE(log.isSorted());
    EXPECT_TRUE(log.addFile("C:\\a.txt"));
    EXPECT_FALSE(log.isSorted());
    log.addDirectory("C:\\dir");
    log.addEnvironmentVariable("PATH");
    log.addLine("free text");
    EXPECT_FALSE(log.addLine(nullptr));
    // The kinds run from 0 to 3, each with a list of its own; a number outside that range gives
    // null below.
    for (int kind = 0; kind < 4; ++kind) {
        ASSERT_NE(log.list(kind), nullptr);
        EXPECT_EQ(log.list(kind)->count, 1);
        EXPECT_EQ(log.list(kind)->growthStep, 100);
    }
    EXPECT_STREQ(log.list(CleanupLog::KindFile)->elements[0].c_str(), "C:\\a.txt");
    EXPECT_STREQ(log.list(CleanupLog::KindDirectory)->elements[0].c_str(), "C:\\dir");
    EXPECT_STREQ(log.list(CleanupLog::KindEnvironment)->elements[0].c_str(), "PATH");
    EXPECT_STREQ(log.list(CleanupLog::KindLine)->elements[0].c_str(), "free text");
    EXPECT_EQ(log.list(4), nullptr);
    EXPECT_EQ(log.list(-1), nullptr);

    log.clear();
    EXPECT_TRUE(log.isSorted());
    // Kind 1 is the file list. Clearing resets its count but leaves the slots alone.
    EXPECT_EQ(log.list(1)->count, 0);
    EXPECT_STREQ(log.list(1)->elements[0].c_str(), "C:\\a.txt");  // slot kept until reused
}
