/*
 * Sends the program's heap requests through thin malloc, realloc and free wrappers and builds the
 * global new and delete, 128-aligned blocks and counted object pointers on them. Exhaustion comes
 * back as null or false, so callers test results instead of catching. A block from alignedAlloc
 * goes back through alignedFree only, since its address is not the one malloc gave. For the
 * counted pointers, assignment, reset and destruction all end a share through release(), which
 * deletes the object at count 0.
 */
#include "foundation/Memory.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

void* memAlloc(size_t size)
{
    if (size > static_cast<size_t>(PTRDIFF_MAX)) {
        return nullptr;
    }
    return malloc(size);
}

// A refused size leaves the old block allocated, so keep the old pointer until the result has been
// tested.
void* memRealloc(void* block, size_t size)
{
    if (size > static_cast<size_t>(PTRDIFF_MAX)) {
        return nullptr;
    }
    return realloc(block, size);
}

void memFree(void* block)
{
    free(block);
}

// Global allocation: null on exhaustion, never an exception. A request of 0
// bytes still yields a unique block, as the language requires.
void* operator new(size_t size)
{
    // malloc(0) may return null, which callers would take for exhaustion.
    return memAlloc(size ? size : 1);
}

void* operator new[](size_t size)
{
    return memAlloc(size ? size : 1);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return memAlloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return memAlloc(size ? size : 1);
}

void operator delete(void* block) noexcept
{
    memFree(block);
}

void operator delete[](void* block) noexcept
{
    memFree(block);
}

void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, size_t) noexcept
{
    operator delete[](block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    memFree(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    memFree(block);
}

void* alignedAlloc(size_t n)
{
    if (n > SIZE_MAX - 256) {
        return nullptr;
    }
    char* raw = static_cast<char*>(memAlloc(n + 256));
    if (!raw) {
        return nullptr;
    }
    // The 256 extra bytes cover the largest shift. With r = 16 the result is raw + 112; with r =
    // 124 a shift of 4 would leave no room for the address, so it is 132.
    uintptr_t r = reinterpret_cast<uintptr_t>(raw) % 128;
    // At least 8 bytes must lie between the raw block and the result to hold
    // the raw address.
    char* result = raw + (r <= 120 ? 128 - r : 256 - r);
    memcpy(result - 8, &raw, sizeof raw);
    return result;
}

void alignedFree(void* block)
{
    if (!block) {
        return;
    }
    void* raw;
    memcpy(&raw, static_cast<char*>(block) - 8, sizeof raw);
    memFree(raw);
}

void closeFileAndNull(FILE** file)
{
    if (!file) {
        return;
    }
    if (*file) {
        fclose(*file);
    }
    *file = nullptr;
}

CountedObject::~CountedObject() = default;

DlgConditionPtr::DlgConditionPtr(const DlgConditionPtr& other) noexcept : object(other.object), count(other.count)
{
    if (count) {
        ++*count;
    }
}

DlgConditionPtr& DlgConditionPtr::operator=(const DlgConditionPtr& other) noexcept
{
    if (this != &other) {
        // Both fields are copied before release(), because other may live inside the object that
        // release() deletes.
        CountedObject* o = other.object;
        int32_t* c = other.count;
        if (c) {
            ++*c;  // first, so that sharing the same count stays correct
        }
        release();
        object = o;
        count = c;
    }
    return *this;
}

DlgConditionPtr::~DlgConditionPtr()
{
    release();
}

void DlgConditionPtr::release() noexcept
{
    if (!count) {
        object = nullptr;
        return;
    }
    CountedObject* o = object;
    int32_t* c = count;
    object = nullptr;
    count = nullptr;
    if (--*c == 0) {
        // Cleared first: the object's destructor may reach this pointer.
        delete o;
        memFree(c);
    }
}

// The new object must not be held by another DlgConditionPtr: it would get a second, independent
// count and be deleted twice.
bool DlgConditionPtr::reset(CountedObject* newObject) noexcept
{
    if (newObject == object) {
        return true;
    }
    if (!newObject) {
        release();
        return true;
    }
    // Allocated before the old object is released, so a failure here changes nothing.
    int32_t* c = static_cast<int32_t*>(memAlloc(sizeof(int32_t)));
    if (!c) {
        return false;
    }
    *c = 1;
    release();
    object = newObject;
    count = c;
    return true;
}

namespace Zevrin {

ExceptionMsg::ExceptionMsg(const char* format, ...)
{
    // Leaves an empty text when the format is null.
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    message[sizeof message - 1] = '\0';
}

ExceptionMsg::~ExceptionMsg() = default;

const char* ExceptionMsg::what() const
{
    return message;
}

}  // namespace Zevrin
