// The operating-system primitives under the thread manager (ThreadManager.cpp):
// events, threads, thread-local slots, priorities, processor binding,
// message pumping and the debugger output. ThreadSystem_win.cpp gives the
// Windows forms; ThreadSystem_posix.cpp the native ones, which have no
// message loop, no processor layout and cannot end a thread by force.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"

namespace Zevrin {
namespace threadsys {

typedef void* Handle;
constexpr uint32_t Infinite = 0xFFFFFFFFu;

// An event (auto-reset unless manualReset), not signalled; null on failure.
Handle createEvent(bool manualReset);
void setEvent(Handle event);
void resetEvent(Handle event);
void closeEvent(Handle event);
// True when the event was signalled within the time.
bool waitEvent(Handle event, uint32_t milliseconds);
// The same, also returning early when input arrives for the calling
// thread's message loop.
bool waitEventOrMessage(Handle event, uint32_t milliseconds);

// Starts entry(argument) on a new thread (stack size 0: the default); the
// handle, which the caller owns, or null.
typedef unsigned (*ThreadEntry)(void* argument);
Handle startThread(unsigned stackSize, ThreadEntry entry, void* argument);
void closeThread(Handle thread);
// Ends the thread with exit code -1 and waits until it has ended; false when
// that cannot be done.
bool terminateThread(Handle thread);

uint32_t tickCount();
void sleepMilliseconds(uint32_t milliseconds);
// Removes and dispatches one pending window message of the calling thread.
void pumpOneMessage();

// A thread-local slot; -1 when none can be had.
int32_t allocateSlot();
void freeSlot(int32_t slot);
void setSlot(int32_t slot, void* value);
void* getSlot(int32_t slot);

// Names the calling thread for debuggers and tools.
void nameCurrentThread(const char* name);
// Priority level 0 normal, 1 below normal, 2 idle (priority boost off).
void setPriority(Handle thread, int32_t level);
// Gives the thread the process's affinity mask, when the process has one.
void applyProcessAffinity(Handle thread);

// The processor-layout functions of the system that can be used, as the
// settings allow.
struct ProcessorSupport {
    bool numaMasks = false;  // GetNumaHighestNodeNumber and GetNumaNodeProcessorMask
    bool groups = false;     // GetLogicalProcessorInformationEx and SetThreadGroupAffinity
};
ProcessorSupport lookUpProcessorSupport(bool useAffinity, bool useGroups);

// One NUMA node of the system's processor information: its group and mask.
struct NumaRecord {
    uint16_t group;
    uint64_t mask;
};
// The NUMA-node records of the system; false when unavailable.
bool queryNumaRecords(GrowableArray<NumaRecord>* records);
// The process affinity mask and each node's processor mask (nodes 0 to the
// highest); false when a call fails.
bool queryNodeMasks(uint64_t* processMask, GrowableArray<uint64_t>* nodeMasks);
// Binds the thread to the group and mask (group affinity when support has
// groups, else the plain affinity mask).
void bindThread(Handle thread, uint16_t group, uint64_t mask, const ProcessorSupport& support);
// The processor count of the system information.
int32_t systemProcessorCount();

// The debugger output.
void debugOutput(const char* text);

}  // namespace threadsys
}  // namespace Zevrin
