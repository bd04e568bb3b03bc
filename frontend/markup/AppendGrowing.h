// The markup code's append to a growing array: the word and run lists of
// the translators, the lines, parts and child lists of a markdown document.
// The capacity doubles (its first block holding firstBlock slots), whatever
// growth step the array was made with, so that a long text never makes an
// array grow in small steps.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"

// Appends a copy of value (which may be an element of the array); false,
// with the array as it was, when the room cannot be had or the capacity
// would pass INT32_MAX.
template <class T>
bool appendGrowing(GrowableArray<T>& array, const T& value, int32_t firstBlock) noexcept
{
    if (array.count < array.capacity) return array.append(value);
    const int64_t wanted = array.capacity < firstBlock ? int64_t(firstBlock) : int64_t(array.capacity) * 2;
    if (wanted > INT32_MAX) return false;
    const T held = value;  // the growth moves the elements
    const int32_t keep = array.count;
    if (!array.resize(int32_t(wanted), true)) return false;
    array.count = keep;
    return array.append(held);
}
