// Memory: the system's allocator, aligned blocks, release-and-clear helpers,
// the counted pointer of dialog conditions and the in-house exception class.
//
// Running out of memory is reported by a null pointer, never by an exception:
// the global operator new of this program returns null when the heap is
// exhausted (all code is compiled with -fcheck-new, and every new is checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/Compiler.h"

// The three forwarders to the C run-time heap. Sizes above PTRDIFF_MAX can
// never be satisfied and give null without asking the heap.
void* memAlloc(size_t size);                 // malloc; null on failure
void* memRealloc(void* block, size_t size);  // realloc; null on failure (block stays valid)
void memFree(void* block);                   // free; null allowed

// Global operator new / new[] forward to memAlloc and return null on
// exhaustion (no new-handler loop, no exception); every form of operator
// delete / delete[] (plain and sized) forwards to memFree. They are defined
// in Memory.cpp and replace the C++ run-time's versions.

// A block whose address is a multiple of 128, of at least n bytes, or null.
// The address of the underlying heap block is stored in the 8 bytes just
// before the result. A size for which n + 256 overflows gives null.
void* alignedAlloc(size_t n);
// Frees a block of alignedAlloc through the stored address; null: nothing.
void alignedFree(void* block);

// The owner of one memAlloc block: frees it when the scope ends, unless
// release() has handed it on.
template <class T>
class MemBlock {
public:
    explicit MemBlock(T* block = nullptr) noexcept : owned(block) {}
    ~MemBlock() { memFree(owned); }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    T* get() const noexcept { return owned; }
    // The block, which the caller owns from now on; the owner is empty.
    T* release() noexcept
    {
        T* block = owned;
        owned = nullptr;
        return block;
    }
    // Frees the block held and takes the new one.
    void reset(T* block = nullptr) noexcept
    {
        if (block != owned) memFree(owned);
        owned = block;
    }

private:
    T* owned;
};

// Frees the array the pointer holds (delete[]) and sets the pointer to null;
// a null pointer (or a null address): nothing.
template <class T>
inline void freeAndNull(T** pointer)
{
    if (pointer && *pointer) {
        T* p = *pointer;
        *pointer = nullptr;
        delete[] p;
    }
}

// The same; the name used for the members of other classes.
template <class T>
inline void deleteArrayAndNull(T** pointer)
{
    freeAndNull(pointer);
}

// Sets the pointer to null, then deletes the object (through its virtual
// destructor when it has one); null: nothing.
template <class T>
inline void deleteAndNull(T** pointer)
{
    if (pointer && *pointer) {
        T* p = *pointer;
        *pointer = nullptr;
        delete p;
    }
}

// fclose when not null, then sets the file pointer to null.
void closeFileAndNull(FILE** file);

// The polymorphic base of every object held by a DlgConditionPtr (the
// dialog conditions of the engine derive from it); the counted pointer
// deletes its object through this virtual destructor.
class CountedObject {
public:
    virtual ~CountedObject();
};

// A counted pointer: the object and a separately allocated signed 32-bit use
// count; both null for an empty pointer. The count is a plain integer: a
// pointer and the object it shares are used by one thread at a time.
class DlgConditionPtr {
public:
    DlgConditionPtr() noexcept : object(nullptr), count(nullptr) {}
    DlgConditionPtr(const DlgConditionPtr& other) noexcept;  // shares: count + 1
    DlgConditionPtr& operator=(const DlgConditionPtr& other) noexcept;
    ~DlgConditionPtr();  // release

    // Count - 1; the last pointer deletes the object and frees the count.
    // Either way this pointer becomes empty. A pointer without a count only
    // drops its object pointer.
    void release() noexcept;

    // Releases the object held so far and takes newObject with a freshly
    // allocated count of 1. The pointer it already holds: nothing. Null: the
    // same as release. When the count cannot be allocated nothing changes
    // (the old object stays held, newObject is NOT taken and still belongs
    // to the caller) and the result is false; otherwise true.
    bool reset(CountedObject* newObject) noexcept;

    CountedObject* get() const noexcept { return object; }
    template <class T>
    T* getAs() const noexcept
    {
        return static_cast<T*>(object);
    }
    // The current use count; 0 for an empty pointer.
    int32_t useCount() const noexcept { return count ? *count : 0; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    CountedObject* object;
    int32_t* count;
};

namespace Zevrin {

// The exception class of the in-house library; caught by reference.
class ExceptionMsg {
public:
    // printf-style, cut to 1023 characters, always terminated.
    explicit ExceptionMsg(const char* format, ...) PRINTF_LIKE(2, 3);
    virtual ~ExceptionMsg();
    // The message text.
    virtual const char* what() const;

private:
    char message[1024];
};

}  // namespace Zevrin
