/*
 * Maps the thread primitives onto Win32 calls, with the system's own handles passed through as
 * Handle. Functions that a Windows system may lack are looked up by name in kernel32 at run time,
 * so their absence becomes a false result or a skipped step instead of a failed load.
 * lookUpProcessorSupport tells which processor functions can be used; the masks then come from
 * queryNumaRecords or queryNodeMasks, and bindThread applies them with that same support value.
 * Apart from looked-up pointers and a priority table in static locals, nothing is kept between
 * calls.
 */
#include "foundation/ThreadSystem_win.h"

#include <cstring>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/Memory.h"

namespace Zevrin {
namespace threadsys {

namespace {

// These types must match the system's signatures, WINAPI included: the looked-up addresses are
// called through them, and the compiler cannot check the match.
typedef BOOL(WINAPI* GetNumaHighestNodeNumberFn)(PULONG);
typedef BOOL(WINAPI* GetNumaNodeProcessorMaskFn)(UCHAR, PULONGLONG);
typedef BOOL(WINAPI* GetLogicalProcessorInformationExFn)(LOGICAL_PROCESSOR_RELATIONSHIP,
                                                         PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);
typedef BOOL(WINAPI* SetThreadGroupAffinityFn)(HANDLE, const GROUP_AFFINITY*, PGROUP_AFFINITY);
typedef HRESULT(WINAPI* SetThreadDescriptionFn)(HANDLE, PCWSTR);

// Null when kernel32 does not export the name, so test the result before calling it. F must be the
// type that belongs to the name. GetModuleHandleW takes no reference, so there is nothing to
// release.
template <class F>
F kernelFunction(const char* name)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

constexpr DWORD ThreadNamingException = 0x406D1388;

// While installed, the handler sees exceptions from every thread of the process. It therefore
// resumes after the naming exception alone and passes all others on to their own handlers.
LONG CALLBACK swallowThreadNaming(EXCEPTION_POINTERS* pointers)
{
    return pointers->ExceptionRecord->ExceptionCode == ThreadNamingException ? EXCEPTION_CONTINUE_EXECUTION
                                                                             : EXCEPTION_CONTINUE_SEARCH;
}

#pragma pack(push, 8)
// Read by the debugger as raw exception arguments, so field order and packing are fixed. In a
// 64-bit build it takes 24 bytes, which nameCurrentThread passes as 3 ULONG_PTR arguments; in a
// 32-bit build 16 bytes, passed as 4.
struct ThreadNameInfo {
    DWORD type;  // 0x1000
    LPCSTR name;
    DWORD threadId;  // -1: the calling thread
    DWORD flags;
};
#pragma pack(pop)

}  // namespace

Handle createEvent(bool manualReset)
{
    return CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
}

void setEvent(Handle event)
{
    SetEvent(event);
}
void resetEvent(Handle event)
{
    ResetEvent(event);
}
void closeEvent(Handle event)
{
    CloseHandle(event);
}

bool waitEvent(Handle event, uint32_t milliseconds)
{
    // A timeout and a failed wait both give false.
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

bool waitEventOrMessage(Handle event, uint32_t milliseconds)
{
    HANDLE handles[1] = {event};
    // MWMO_INPUTAVAILABLE also ends the wait for input that was already in the queue; without it,
    // messages seen earlier but not removed would not wake the thread. Input gives WAIT_OBJECT_0 +
    // 1 and so false, just like a timeout: the caller pumps messages and waits again.
    return MsgWaitForMultipleObjectsEx(1, handles, milliseconds, 0x1DFF, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
}

Handle startThread(unsigned stackSize, ThreadEntry entry, void* argument)
{
    return beginThread(nullptr, stackSize, entry, argument, 0, nullptr);
}

void closeThread(Handle thread)
{
    CloseHandle(thread);
}

// The ended thread runs no destructors and leaves the critical sections it held locked. False can
// also mean that the end was requested but did not complete within 5000 ms.
bool terminateThread(Handle thread)
{
    if (thread == nullptr || !TerminateThread(thread, DWORD(-1))) return false;
    // TerminateThread only starts the end: wait until the thread is gone.
    return WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
}

uint32_t tickCount()
{
    return GetTickCount();
}
void sleepMilliseconds(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

void pumpOneMessage()
{
    MSG message;
    // Returns at once when the queue is empty. TranslateMessage has to come before the dispatch,
    // as it posts the character messages for key presses.
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int32_t allocateSlot()
{
    DWORD slot = TlsAlloc();
    // Index 0 is valid, so the system's failure value is turned into -1.
    return slot == TLS_OUT_OF_INDEXES ? -1 : int32_t(slot);
}

void freeSlot(int32_t slot)
{
    TlsFree(DWORD(slot));
}
void setSlot(int32_t slot, void* value)
{
    TlsSetValue(DWORD(slot), value);
}
void* getSlot(int32_t slot)
{
    return TlsGetValue(DWORD(slot));
}

void nameCurrentThread(const char* name)
{
    // Looked up once, on the first call; null on systems without the function, which leaves the
    // exception below as the only way to name the thread.
    static const SetThreadDescriptionFn describe = kernelFunction<SetThreadDescriptionFn>("SetThreadDescription");
    if (describe != nullptr) {
        WidePath wide(name);
        // Skipped when no wide form of the name could be had.
        if (wide.get() != nullptr) describe(GetCurrentThread(), wide.get());
    }
    // The debuggers' naming exception ends a process that no debugger
    // watches: raise it only under a debugger, with a handler that takes it
    // back should the debugger pass it on.
    if (!IsDebuggerPresent()) return;
    // The first argument, 1, puts the handler ahead of the others already registered, so none of
    // them sees the naming exception first.
    PVOID handler = AddVectoredExceptionHandler(1, swallowThreadNaming);
    if (handler == nullptr) return;
    ThreadNameInfo info = {0x1000, name, DWORD(-1), 0};
    RaiseException(ThreadNamingException, 0, sizeof(info) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
    RemoveVectoredExceptionHandler(handler);
}

void setPriority(Handle thread, int32_t level)
{
    static const int levels[3] = {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_IDLE};
    if (thread == nullptr || level < 0 || level > 2) return;
    SetThreadPriority(thread, levels[level]);
    // The second argument disables the boost: TRUE at level 2 switches it off, and FALSE switches
    // it on again when a thread goes from level 2 back to 0 or 1.
    SetThreadPriorityBoost(thread, level == 2 ? TRUE : FALSE);
}

void applyProcessAffinity(Handle thread)
{
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    // Windows reports masks of 0 for a process with threads in several processor groups; the
    // thread's affinity is then left as it is.
    if (thread != nullptr && GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0)
        SetThreadAffinityMask(thread, processMask);
}

ProcessorSupport lookUpProcessorSupport(bool useAffinity, bool useGroups)
{
    ProcessorSupport support;
    // Without affinity both flags stay false, whatever useGroups says.
    if (!useAffinity) return support;
    support.numaMasks = kernelFunction<GetNumaHighestNodeNumberFn>("GetNumaHighestNodeNumber") != nullptr &&
        kernelFunction<GetNumaNodeProcessorMaskFn>("GetNumaNodeProcessorMask") != nullptr;
    if (useGroups)
        support.groups =
            kernelFunction<GetLogicalProcessorInformationExFn>("GetLogicalProcessorInformationEx") != nullptr &&
            kernelFunction<SetThreadGroupAffinityFn>("SetThreadGroupAffinity") != nullptr;
    return support;
}

bool numaRecordsFromBuffer(const void* buffer, DWORD size, GrowableArray<NumaRecord>* records)
{
    const BYTE* at = static_cast<const BYTE*>(buffer);
    DWORD offset = 0;
    const DWORD header = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, NumaNode);
    // Testing offset < size first keeps the unsigned subtraction from wrapping. On 64-bit the part
    // read is 48 bytes: with two records of 48 in a buffer of 96, the offset goes 0, 48, 96 and
    // the walk ends.
    while (offset < size && size - offset >= header + sizeof(NUMA_NODE_RELATIONSHIP)) {
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX record;
        // Copies just the part that was checked to be there; the rest of the local record stays
        // unset and must not be read.
        std::memcpy(&record, at + offset, header + sizeof(NUMA_NODE_RELATIONSHIP));
        if (record.Size == 0 || record.Size > size - offset) break;
        if (record.Relationship == RelationNumaNode) {
            // Mask bits count from 0 within each group, so nodes of different groups can have
            // equal masks; the group number tells them apart.
            NumaRecord node = {record.NumaNode.GroupMask.Group, uint64_t(record.NumaNode.GroupMask.Mask)};
            if (!records->append(node)) return false;
        }
        offset += record.Size;
    }
    return true;
}

bool queryNumaRecords(GrowableArray<NumaRecord>* records)
{
    static const GetLogicalProcessorInformationExFn query =
        kernelFunction<GetLogicalProcessorInformationExFn>("GetLogicalProcessorInformationEx");
    if (query == nullptr) return false;
    DWORD size = 0;
    // Called without a buffer to learn the size. This call is expected to fail, so its result is
    // ignored and size alone is tested.
    query(RelationNumaNode, nullptr, &size);
    if (size == 0) return false;
    MemBlock<void> buffer(memAlloc(size));
    if (buffer.get() == nullptr) return false;
    if (!query(RelationNumaNode, static_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer.get()), &size))
        return false;
    return numaRecordsFromBuffer(buffer.get(), size, records);
}

bool queryNodeMasks(uint64_t* processMask, GrowableArray<uint64_t>* nodeMasks)
{
    static const GetNumaHighestNodeNumberFn highest =
        kernelFunction<GetNumaHighestNodeNumberFn>("GetNumaHighestNodeNumber");
    static const GetNumaNodeProcessorMaskFn nodeMask =
        kernelFunction<GetNumaNodeProcessorMaskFn>("GetNumaNodeProcessorMask");
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ULONG top = 0;
    if (highest == nullptr || nodeMask == nullptr || !GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ||
        process == 0 || !highest(&top))
        return false;
    *processMask = uint64_t(process);
    // top is the highest node number, not a count: top = 1 gives nodes 0 and 1. The limit of 256
    // keeps the UCHAR argument from wrapping back to node 0.
    for (ULONG node = 0; node <= top && node < 256; ++node) {
        ULONGLONG mask = 0;
        // A mask of 0 is appended too, so that an entry's index stays its node number. On false
        // the array may hold the nodes read so far.
        if (!nodeMask(UCHAR(node), &mask) || !nodeMasks->append(uint64_t(mask))) return false;
    }
    return true;
}

void bindThread(Handle thread, uint16_t group, uint64_t mask, const ProcessorSupport& support)
{
    static const SetThreadGroupAffinityFn setGroup = kernelFunction<SetThreadGroupAffinityFn>("SetThreadGroupAffinity");
    // A node without processors has mask 0, which is no valid affinity; the thread keeps the one
    // it has.
    if (thread == nullptr || mask == 0) return;
    if (support.groups && setGroup != nullptr) {
        // Zeroed first because the system rejects a GROUP_AFFINITY whose reserved fields are not
        // 0.
        GROUP_AFFINITY affinity = {};
        affinity.Mask = KAFFINITY(mask);
        affinity.Group = group;
        setGroup(thread, &affinity, nullptr);
    } else {
        SetThreadAffinityMask(thread, DWORD_PTR(mask));
    }
}

int32_t systemProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Counts the processors of the current group alone, at most 64.
    return int32_t(info.dwNumberOfProcessors);
}

void debugOutput(const char* text)
{
    // Passed as an argument, not as the format, so a percent sign in the text is printed as it
    // stands.
    debugPrint("%s", text);
}

}  // namespace threadsys
}  // namespace Zevrin
