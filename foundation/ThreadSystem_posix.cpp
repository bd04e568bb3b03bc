// The native primitives of the thread manager: threads and thread-local
// slots of POSIX, events from a mutex and a condition variable. There is no
// message loop, no processor layout, and a thread cannot be ended by force.
#include "foundation/ThreadSystem.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace Zevrin {
namespace threadsys {

namespace {

// A latched flag with a lock around it. The flag decides and the condition variable merely wakes,
// so a setEvent that comes before the wait is not lost, and two sets before one wait count as a
// single signal.
struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool manualReset = false;
};

// Kept on the heap so that a handle is a plain pointer, with null left free to mean that no thread
// was started.
struct Thread {
    pthread_t id;
};

// What the new thread runs: its own, since the handle may be closed before
// the thread begins.
struct Start {
    ThreadEntry entry;
    void* argument;
};

// Owns the Start block from here on: copies it to the stack and frees it before entry runs, so
// nothing stays allocated for as long as the thread lives.
void* threadStart(void* raw)
{
    const Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

Handle createEvent(bool manualReset)
{
    Event* event = new (std::nothrow) Event();
    if (event != nullptr) event->manualReset = manualReset;
    return event;
}

void setEvent(Handle handle)
{
    Event* event = static_cast<Event*>(handle);
    std::lock_guard<std::mutex> guard(event->mutex);
    event->signalled = true;
    // Wakes every waiter in both modes. For an auto-reset event the first one to get the mutex
    // clears the flag; the others find it false and go on waiting.
    event->changed.notify_all();
}

void resetEvent(Handle handle)
{
    Event* event = static_cast<Event*>(handle);
    std::lock_guard<std::mutex> guard(event->mutex);
    event->signalled = false;
}

void closeEvent(Handle handle)
{
    delete static_cast<Event*>(handle);
}

bool waitEvent(Handle handle, uint32_t milliseconds)
{
    Event* event = static_cast<Event*>(handle);
    std::unique_lock<std::mutex> guard(event->mutex);
    auto ready = [event] { return event->signalled; };
    if (milliseconds == Infinite)
        event->changed.wait(guard, ready);
    else if (!event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ready))
        return false;
    // Taken under the same lock as the test, so one signal of an auto-reset event releases exactly
    // one waiter.
    if (!event->manualReset) event->signalled = false;
    return true;
}

bool waitEventOrMessage(Handle event, uint32_t milliseconds)
{
    return waitEvent(event, milliseconds);
}

Handle startThread(unsigned stackSize, ThreadEntry entry, void* argument)
{
    Thread* thread = new (std::nothrow) Thread{pthread_t()};
    Start* start = new (std::nothrow) Start{entry, argument};
    if (thread == nullptr || start == nullptr) {
        // Either allocation may have failed alone; deleting the null one does nothing.
        delete thread;
        delete start;
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
    int failed = pthread_create(&thread->id, &attributes, threadStart, start);
    pthread_attr_destroy(&attributes);
    // No thread began, so the Start block is still owned here. After a success it belongs to
    // threadStart and must not be touched.
    if (failed != 0) {
        delete thread;
        delete start;
        return nullptr;
    }
    return thread;
}

// A thread's handle is closed by the last holder of its record, which may be
// the thread itself: detach it rather than join.
void closeThread(Handle handle)
{
    Thread* thread = static_cast<Thread*>(handle);
    pthread_detach(thread->id);
    delete thread;
}

bool terminateThread(Handle)
{
    return false;
}

uint32_t tickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Wraps to 0 after 2^32 ms, about 49.7 days. Compare times by unsigned subtraction, which
    // stays right across one wrap.
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void sleepMilliseconds(uint32_t milliseconds)
{
    usleep(useconds_t(milliseconds) * 1000u);
}
void pumpOneMessage()
{}

// Key 0 is a valid key, hence -1 for failure. A new key reads as null on each thread until setSlot
// is called there.
int32_t allocateSlot()
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return -1;
    return int32_t(key);
}

void freeSlot(int32_t slot)
{
    pthread_key_delete(pthread_key_t(slot));
}
void setSlot(int32_t slot, void* value)
{
    pthread_setspecific(pthread_key_t(slot), value);
}
void* getSlot(int32_t slot)
{
    return pthread_getspecific(pthread_key_t(slot));
}

void nameCurrentThread(const char* name)
{
    char shortName[16] = {};
    // Linux refuses names longer than 15 characters plus the terminator, so a longer one is cut:
    // "BackgroundWorker1" becomes "BackgroundWorke". The zeroed array supplies the terminator.
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) shortName[i] = name[i];
    pthread_setname_np(pthread_self(), shortName);
}

void setPriority(Handle, int32_t)
{}
void applyProcessAffinity(Handle)
{}
ProcessorSupport lookUpProcessorSupport(bool, bool)
{
    return ProcessorSupport();
}
bool queryNumaRecords(GrowableArray<NumaRecord>*)
{
    return false;
}
bool queryNodeMasks(uint64_t*, GrowableArray<uint64_t>*)
{
    return false;
}
void bindThread(Handle, uint16_t, uint64_t, const ProcessorSupport&)
{}

int32_t systemProcessorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers still get a count of at least 1.
    return n > 0 ? int32_t(n) : 1;
}

void debugOutput(const char*)
{}

}  // namespace threadsys
}  // namespace Zevrin
