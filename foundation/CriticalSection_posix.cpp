/*
 * Implements the lock natively as a std::recursive_mutex built inside the object's raw storage,
 * which keeps platform types out of the header; the destructor must destroy it by hand, as
 * placement new requires.
 */
#include "foundation/CriticalSection.h"

#include <mutex>
#include <new>

static_assert(sizeof(std::recursive_mutex) <= 64, "the storage of CriticalSection holds a recursive mutex");

namespace {
std::recursive_mutex* mutexIn(unsigned char* storage)
{
    return std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}
}  // namespace

CriticalSection::CriticalSection() noexcept : storage{}
{
    new (storage) std::recursive_mutex();
}

CriticalSection::~CriticalSection()
{
    mutexIn(storage)->~recursive_mutex();
}

void CriticalSection::enter() noexcept
{
    mutexIn(storage)->lock();
}

void CriticalSection::leave() noexcept
{
    mutexIn(storage)->unlock();
}
