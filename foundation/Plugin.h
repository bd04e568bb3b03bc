// Working with separately loaded code: loading dynamic libraries, objects
// that carry further interface objects (PluginBase), and the progress and
// message callback handed to long-running code and to external libraries
// (Zevrin::ProgressCallback).
//
// The virtual operations of PluginBase and Zevrin::ProgressCallback are
// declared in a fixed order, placeholders included: an external library
// receives these objects and calls them by their place in the table. Do not
// add, remove or reorder virtual functions.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"

#include "foundation/Compiler.h"

// An object that a PluginBase can carry. Operation 1 answers its 64-bit
// identifier; operation 4 releases it (called for objects registered as
// owned when the carrier is destroyed).
class PluginInterface {
public:
    virtual ~PluginInterface();
    virtual uint64_t interfaceId() const = 0;  // operation 1
    virtual void reserved2();                  // operation 2: does nothing
    virtual void reserved3();                  // operation 3: does nothing
    virtual void release() = 0;                // operation 4
};

// Carries interface objects that others can ask for by identifier. The list
// takes no lock.
class PluginBase {
public:
    PluginBase() noexcept : interfaces(nullptr) {}
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    // Releases the list from its tail (the oldest node first): the owned
    // objects' release, then the node.
    virtual ~PluginBase();
    // The newest registered object whose identifier is id; null when none.
    virtual PluginInterface* getInterface(uint64_t id);
    // Reserved; does nothing.
    virtual void reserved();
    // Puts the object at the head of the list (owned: released with the
    // list). False, with the list unchanged, for a null object or when no
    // memory is left for the node.
    virtual bool addInterface(PluginInterface* object, int32_t owned);
    // Removes the first node (from the head) that holds the object; the
    // object itself is not released. True when one was found.
    virtual bool removeInterface(PluginInterface* object);

private:
    struct Node {
        PluginInterface* object;
        int32_t owned;  // 1 = released with the list
        Node* next;
    };
    Node* interfaces;  // newest first
};

namespace Zevrin {

// Message levels: a lower level is more important.
enum MessageLevel : int32_t {
    LevelChain = 0,  // the lines of printErrorChain
    LevelError = 9998,
    LevelWarning = 19998,
    LevelInfo = 20000,
    LevelDebug = 39998
};

// The progress and message interface of long-running code. The base keeps
// an atomic progress counter and a list of child callbacks (not owned: a
// child must be removed before it is destroyed); a derived callback gives
// the abstract operations, vprint above all, the sink of every message.
// The counter may be changed on one thread and read on another; the child
// list takes no lock.
class ProgressCallback : public PluginBase {
public:
    ProgressCallback() noexcept;
    ~ProgressCallback() override;

    // Sets the counter to 0 and answers 1 (n is for derived callbacks).
    virtual int32_t reset(int32_t n);
    virtual void derivedOperation1() = 0;
    // Exchanges the counter with n, or with 1 when n is below 1; answers the
    // previous value.
    virtual int32_t setTotal(int32_t n);
    virtual int32_t getTotal();
    // Adds n to the counter.
    virtual void addProgress(int32_t n);
    virtual void setDone(int32_t n) = 0;
    virtual int32_t getDone() = 0;
    virtual void derivedOperation2() = 0;
    virtual void derivedOperation3() = 0;
    // Non-zero when the work is to stop (the thread manager stores a non-zero
    // answer as the result of the running job).
    virtual int32_t isCancelled() = 0;
    virtual void derivedOperation4() = 0;
    // reset(n) on every child, in list order.
    virtual void forwardToChildren(int32_t n);
    // Appends the child unless it is in the list already: 1 when added, else
    // 0 (also for a null child or when the list cannot grow).
    virtual int32_t addChild(ProgressCallback* child);
    // Removes the child, the last child taking its place: 1 when found.
    virtual int32_t removeChild(ProgressCallback* child);
    // 1 when the child is in the list.
    virtual int32_t hasChild(ProgressCallback* child);
    // Whether the calling thread keeps a message loop that must be served
    // while it waits.
    virtual int32_t hasMessageLoop() = 0;
    // Serves that message loop once.
    virtual void processMessages() = 0;
    virtual void derivedOperation5() = 0;
    virtual void derivedOperation6() = 0;
    // vprint(level, format, arguments).
    virtual void print(int32_t level, const char* format, ...) PRINTF_LIKE(3, 4);
    virtual void derivedOperation7() = 0;
    virtual void derivedOperation8() = 0;
    // Called before worker threads are set up / when they have finished.
    virtual void beginThreads() = 0;
    virtual void endThreads() = 0;
    virtual void derivedOperation9() = 0;
    virtual void derivedOperation10() = 0;
    // Do nothing here: a derived callback announces the current task and its end.
    virtual void printTaskStart();
    virtual void printTaskDone();
    virtual void hook1();
    virtual void hook2();
    // vprint at 39998, 19998.
    virtual void printDebug(const char* format, ...) PRINTF_LIKE(2, 3);
    virtual void printWarning(const char* format, ...) PRINTF_LIKE(2, 3);
    // Every link of the chain, newest first, as one line at level 0:
    // "[method] " when the link has a method name, the code, ": message" when
    // there is one; every line after the first starts with two blanks. An
    // empty chain prints "No error".
    virtual void printErrorChain(const ErrorChain& chain);
    // vprint at 9998, 20000.
    virtual void printError(const char* format, ...) PRINTF_LIKE(2, 3);
    virtual void printInfo(const char* format, ...) PRINTF_LIKE(2, 3);
    virtual void hook3();
    // The sink of every message.
    virtual void vprint(int32_t level, const char* format, va_list arguments) PRINTF_LIKE(3, 0) = 0;

    // The children, in list order.
    int32_t childCount() const noexcept { return children.count; }
    ProgressCallback* child(int32_t index) const noexcept { return children[index]; }

private:
    std::atomic<int32_t> counter;
    GrowableArray<ProgressCallback*> children;
};

}  // namespace Zevrin
