/*
 * Checks the callback and interface base classes that plugins share with their host. The tests
 * drive a capturing callback, which keeps messages as pairs of level and text, and small helpers
 * that add their calls to one common event list, so that order can be compared. They cover the
 * progress counter, child callbacks, error chain printing and interface ownership. The last test
 * reads slot numbers out of member pointers and pins the order of the virtual functions, since
 * binary callers reach them by position.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capturing_callback.h"
#include "foundation/Plugin.h"

namespace {

using Zevrin::LevelChain;
using Zevrin::LevelDebug;
using Zevrin::LevelError;
using Zevrin::LevelInfo;
using Zevrin::LevelWarning;

// Shared by the tests that compare call order, so each of them clears it before it starts.
std::vector<std::string> events;

struct TestInterface : PluginInterface {
    uint64_t id;
    std::string name;
    TestInterface(uint64_t i, const char* n) : id(i), name(n) {}
    uint64_t interfaceId() const override { return id; }
    // Only records the call and deletes nothing, so the objects can live on the stack.
    void release() override { events.push_back("release " + name); }
};

struct RecordingCallback : CapturingCallback {
    std::string name;
    explicit RecordingCallback(const char* n) : name(n) {}
    // Logs first, then lets the base do the real reset so that the counter still behaves.
    int32_t reset(int32_t n) override
    {
        events.push_back("reset " + name + " " + std::to_string(n));
        return CapturingCallback::reset(n);
    }
};

}  // namespace

TEST(ProgressCallback, CounterOperations)
{
    CapturingCallback cb;
    EXPECT_EQ(cb.getTotal(), 0);
    cb.addProgress(5);
    // Total and progress are one counter. It holds 5, setTotal returns that, and a value below 1
    // is stored as 1. Later 40 + 2 - 1 gives 41, and reset brings it to 0.
    EXPECT_EQ(cb.setTotal(0), 5);  // answers the previous value, stores 1
    EXPECT_EQ(cb.getTotal(), 1);
    EXPECT_EQ(cb.setTotal(-5), 1);
    EXPECT_EQ(cb.getTotal(), 1);
    EXPECT_EQ(cb.setTotal(40), 1);
    cb.addProgress(2);
    cb.addProgress(-1);
    EXPECT_EQ(cb.getTotal(), 41);
    EXPECT_EQ(cb.reset(9), 1);
    EXPECT_EQ(cb.getTotal(), 0);
}

TEST(ProgressCallback, Children)
{
    events.clear();
    CapturingCallback parent;
    RecordingCallback first("first"), second("second"), third("third");
    // 1 means the child was added; a child that is already there and a null pointer both give 0
    // and leave the list as it is.
    EXPECT_EQ(parent.addChild(&first), 1);
    EXPECT_EQ(parent.addChild(&first), 0);
    EXPECT_EQ(parent.addChild(nullptr), 0);
    EXPECT_EQ(parent.addChild(&second), 1);
    EXPECT_EQ(parent.addChild(&third), 1);
    EXPECT_EQ(parent.childCount(), 3);
    EXPECT_EQ(parent.hasChild(&second), 1);

    // Forwarding calls reset with the given number on the children, in the order they were added.
    parent.forwardToChildren(7);
    EXPECT_EQ(events, (std::vector<std::string>{"reset first 7", "reset second 7", "reset third 7"}));

    // The last child takes the place of the removed one.
    EXPECT_EQ(parent.removeChild(&first), 1);
    // A wrong count ends the test here, before the children are fetched by index. The list went
    // from first, second, third to third, second.
    ASSERT_EQ(parent.childCount(), 2);
    EXPECT_EQ(parent.child(0), &third);
    EXPECT_EQ(parent.child(1), &second);
    EXPECT_EQ(parent.removeChild(&first), 0);
    EXPECT_EQ(parent.hasChild(&first), 0);
    EXPECT_EQ(parent.removeChild(&second), 1);
    EXPECT_EQ(parent.removeChild(&third), 1);
    EXPECT_EQ(parent.childCount(), 0);
}

TEST(ProgressCallback, MessageLevels)
{
    CapturingCallback cb;
    // A level without a name of its own is passed on as it stands.
    cb.print(7, "%s-%d", "a", 1);
    cb.printDebug("d%d", 1);
    cb.printWarning("w");
    cb.printError("e%s", "!");
    cb.printInfo("i");
    std::vector<std::pair<int, std::string>> expected = {
        {7, "a-1"}, {LevelDebug, "d1"}, {LevelWarning, "w"}, {LevelError, "e!"}, {LevelInfo, "i"}};
    EXPECT_EQ(cb.messages, expected);

    // The base's task announcements are left to a derived callback: they
    // print nothing, at any level.
    cb.printTaskStart();
    cb.printTaskDone();
    EXPECT_EQ(cb.messages, expected);
}

TEST(ProgressCallback, PrintErrorChain)
{
    CapturingCallback cb;
    ErrorChain empty;
    cb.printErrorChain(empty);
    EXPECT_EQ(cb.messages, (std::vector<std::pair<int, std::string>>{{LevelChain, "No error"}}));

    cb.messages.clear();
    ErrorChain chain;
    // make starts the chain and each push puts a newer entry in front, so printing begins with the
    // outermost error and indents each older one by two more spaces. A null method leaves out the
    // brackets, while an empty one prints "[]".
    ErrorChain::make(&chain, nullptr, -2, nullptr);  // no method, no message: the code alone
    ErrorChain::push(&chain, "", 5, "%s", "empty method");
    ErrorChain::push(&chain, "Outer::run", -1, "failed %d", 3);
    cb.printErrorChain(chain);
    std::vector<std::pair<int, std::string>> expected = {
        {LevelChain, "[Outer::run] -1: failed 3"}, {LevelChain, "  [] 5: empty method"}, {LevelChain, "  -2"}};
    EXPECT_EQ(cb.messages, expected);

    // A line longer than the builder's first buffer is printed whole.
    cb.messages.clear();
    ErrorChain longChain;
    // The temporary string lives until the end of this statement, so its pointer is valid during
    // the call. The printed line comes to 522 characters: 17 in front of the 505.
    ErrorChain::make(&longChain, "Long::line", -7, "%s", std::string(505, 'x').c_str());
    cb.printErrorChain(longChain);
    ASSERT_EQ(cb.messages.size(), 1u);
    EXPECT_EQ(cb.messages[0].second, "[Long::line] -7: " + std::string(505, 'x'));
}

TEST(PluginBase, InterfacesNewestFirstAndReleasedFromTheTail)
{
    events.clear();
    // a and c share identifier 1 to show which one a lookup finds. The objects are declared
    // outside the inner scope because the carrier releases them in its destructor and they must
    // still exist then.
    TestInterface a(1, "a"), b(2, "b"), c(1, "c"), d(3, "d");
    {
        CapturingCallback carrier;
        EXPECT_EQ(carrier.getInterface(1), nullptr);
        EXPECT_TRUE(carrier.addInterface(&a, 1));
        // The second argument says whether the carrier owns the object: 0 means it must not
        // release it.
        EXPECT_TRUE(carrier.addInterface(&b, 0));
        EXPECT_TRUE(carrier.addInterface(&c, 1));
        EXPECT_TRUE(carrier.addInterface(&d, 1));
        EXPECT_FALSE(carrier.addInterface(nullptr, 1));
        EXPECT_EQ(carrier.getInterface(1), &c);  // the newest with that identifier
        EXPECT_EQ(carrier.getInterface(2), &b);
        EXPECT_EQ(carrier.getInterface(9), nullptr);
        // Removing hands the object back to the caller, so d is not released now or at the end,
        // although it was added as owned.
        EXPECT_TRUE(carrier.removeInterface(&d));  // not released
        EXPECT_FALSE(carrier.removeInterface(&d));
        EXPECT_TRUE(events.empty());
    }
    // Oldest first; the object registered without ownership is left alone.
    EXPECT_EQ(events, (std::vector<std::string>{"release a", "release c"}));
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// The vtable slot of a virtual member function under the Itanium C++ ABI
// (GCC and Clang on every x86 platform, mingw-w64 included): the pointer to
// member holds 1 + the slot's byte offset.
template <class F>
long slotOf(F f)
{
    // The copy below reads two pointer-sized fields; a member pointer of another size would make
    // it read the wrong bytes.
    static_assert(sizeof(F) == 2 * sizeof(void*), "Itanium member pointer");
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    // A member pointer cannot be cast to an integer, so its bytes are copied.
    std::memcpy(&rep, &f, sizeof rep);
    // An odd value marks a virtual function. With 8-byte pointers 17 means byte offset 16, which
    // is slot 2. An even value is the address of a plain function and gives -1.
    return (rep.ptr & 1) ? long((rep.ptr - 1) / sizeof(void*)) : -1;
}

}  // namespace

TEST(ProgressCallback, VirtualOperationsInTableOrder)
{
    using P = Zevrin::ProgressCallback;
    // PluginBase: the destructor (two slots here), then the four operations.
    long base = slotOf(&PluginBase::getInterface);
    EXPECT_EQ(base, 2);
    EXPECT_EQ(slotOf(&PluginBase::reserved), base + 1);
    EXPECT_EQ(slotOf(&PluginBase::addInterface), base + 2);
    EXPECT_EQ(slotOf(&PluginBase::removeInterface), base + 3);

    // The order of this list is the contract: a function that is inserted, removed or moved in the
    // class shifts the slots after it, and callers built against the old table would reach the
    // wrong one.
    std::vector<long> slots = {
        slotOf(&P::reset),
        slotOf(&P::derivedOperation1),
        slotOf(&P::setTotal),
        slotOf(&P::getTotal),
        slotOf(&P::addProgress),
        slotOf(&P::setDone),
        slotOf(&P::getDone),
        slotOf(&P::derivedOperation2),
        slotOf(&P::derivedOperation3),
        slotOf(&P::isCancelled),
        slotOf(&P::derivedOperation4),
        slotOf(&P::forwardToChildren),
        slotOf(&P::addChild),
        slotOf(&P::removeChild),
        slotOf(&P::hasChild),
        slotOf(&P::hasMessageLoop),
        slotOf(&P::processMessages),
        slotOf(&P::derivedOperation5),
        slotOf(&P::derivedOperation6),
        slotOf(&P::print),
        slotOf(&P::derivedOperation7),
        slotOf(&P::derivedOperation8),
        slotOf(&P::beginThreads),
        slotOf(&P::endThreads),
        slotOf(&P::derivedOperation9),
        slotOf(&P::derivedOperation10),
        slotOf(&P::printTaskStart),
        slotOf(&P::printTaskDone),
        slotOf(&P::hook1),
        slotOf(&P::hook2),
        slotOf(&P::printDebug),
        slotOf(&P::printWarning),
        slotOf(&P::printErrorChain),
        slotOf(&P::printError),
        slotOf(&P::printInfo),
        slotOf(&P::hook3),
        slotOf(&P::vprint),
    };
    ASSERT_EQ(slots.size(), 37u);
    // Slots run without a gap from base + 4, that is from 6 to 42 for the 37 operations.
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], base + 4 + long(i)) << "operation " << i + 1;

    // An interface object: operation 1 its identifier, operation 4 release.
    long id = slotOf(&PluginInterface::interfaceId);
    EXPECT_EQ(slotOf(&PluginInterface::release), id + 3);
}
#endif
