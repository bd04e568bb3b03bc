/*
 * Supplies the non-template part of the arrays: the capacity rule that resize consults, and the
 * operations of the concrete lists. The fixed-slot list grows through that rule and later replays
 * its lines into a sink. Text lists and pairs work on string handles.
 */
#include "foundation/GrowableArray.h"

int64_t growableArrayCapacity(int32_t n, int32_t capacity, int32_t growthStep, bool exact) noexcept
{
    int64_t wanted = n;
    if (exact) return wanted;
    // With step 100, n = 101 gives 200, and n = 100 also gives 200, a full spare step.
    if (growthStep > 0) return wanted + growthStep - wanted % growthStep;
    if (capacity <= 0) return wanted;
    // Capacity 100 and n = 350 give 200, then 400; 64 bits keep the doubling from overflowing.
    int64_t c = capacity;
    while (c < wanted) c *= 2;  // at most 32 doublings: both start below 2^31
    return c;
}

void RefStringArray::removeAt(int32_t index) noexcept
{
    if (index < 0 || index >= count) return;
    for (int32_t i = index; i + 1 < count; ++i) elements[i] = elements[i + 1];
    --count;
}

int32_t RefStringArray::indexOf(const RefString& text) const noexcept
{
    const char* wanted = text.c_str();
    for (int32_t i = 0; i < count; ++i) {
        const char* have = elements[i].c_str();
        if (!wanted || !have) {
            if (!wanted && !have) return i;
        } else if (std::strcmp(have, wanted) == 0) {
            return i;
        }
    }
    return -1;
}

StringPair& StringPair::operator=(const StringPair& other) noexcept
{
    // Equal holders mean the text is already shared, which also makes self-assignment a no-op.
    if (first.holder() != other.first.holder()) first = other.first;
    if (second.holder() != other.second.holder()) second = other.second;
    return *this;
}

StringPair& StringPair::operator=(StringPair&& other) noexcept
{
    if (this != &other) {
        first.moveAssign(other.first);
        second.moveAssign(other.second);
    }
    return *this;
}

StringPair::~StringPair()
{
    second.release();
    first.release();
}

LogLineSink::~LogLineSink()
{}

bool FixedStringList::add(const char* text) noexcept
{
    if (!text) return false;
    if (!lines.resize(lines.count + 1)) return false;
    // resize has already raised the count, so the new slot is the last one.
    boundedStrCopy(lines.elements[lines.count - 1].text, text, FixedStringSlot::Size);
    return true;
}

void FixedStringList::print(LogLineSink* sink, const char* heading) const
{
    if (!sink) return;
    if (heading) {
        sink->keepResponsive();
        sink->appendLogLine(heading, false);
    }
    for (int32_t i = 0; i < lines.count; ++i) {
        sink->keepResponsive();
        sink->appendLogLine(lines.elements[i].text, i % 32 == 0);
    }
    sink->appendLogLine(nullptr, true);
}
