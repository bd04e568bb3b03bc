#include "foundation/RefString.h"

#include <cstring>

#include "foundation/Memory.h"

namespace {

// Largest length a buffer may hold: length + 1 must fit in signed 32 bits.
const size_t maxLength = static_cast<size_t>(INT32_MAX) - 1;

// The buffer size for a text of n characters; a length that does not fit
// gives -1, which makes the allocation fail (null buffer).
int32_t capacityFor(size_t n)
{
    return n > maxLength ? -1 : static_cast<int32_t>(n + 1);
}

// A new holder, or null when its own memory cannot be obtained (our operator
// new returns null; compiled with -fcheck-new the constructor is then not
// run).
RefStringData* newHolder(int32_t capacity)
{
    return new RefStringData(capacity);
}

// The length of a holder's text (0 without a buffer).
size_t textLengthOf(const RefStringData* d)
{
    return d && d->buffer ? strlen(d->buffer) : 0;
}

void destroyHolder(RefStringData* d)
{
    RefStringData::FreeFunction freeFn = d->freeFn;
    freeFn(d->buffer);
    d->buffer = nullptr;
    d->refCount = 0;
    freeFn(d);
}

// Whether text points into the characters of buffer (terminator included),
// the buffer holding a text of the given length.
bool pointsInto(const char* text, const char* buffer, size_t length, size_t* offset)
{
    if (!buffer) {
        return false;
    }
    uintptr_t t = reinterpret_cast<uintptr_t>(text);
    uintptr_t b = reinterpret_cast<uintptr_t>(buffer);
    if (t < b || t > b + length) {
        return false;
    }
    *offset = t - b;
    return true;
}

}  // namespace

RefStringData::RefStringData(int32_t capacity) noexcept
    : reallocFn(memRealloc), freeFn(memFree), buffer(nullptr), refCount(1)
{
    if (capacity > 0) {
        buffer = static_cast<char*>(reallocFn(nullptr, static_cast<size_t>(capacity)));
    }
}

char* RefStringData::resize(int32_t n) noexcept
{
    if (n > 0) {
        char* grown = static_cast<char*>(reallocFn(buffer, static_cast<size_t>(n)));
        if (grown) {
            buffer = grown;
            return grown;
        }
    }
    freeFn(buffer);
    buffer = nullptr;
    return nullptr;
}

RefString::RefString(const char* text) noexcept : data(nullptr)
{
    if (text) {
        assign(text);
    }
}

RefString::RefString(const RefString& other) noexcept : data(other.data)
{
    if (data) {
        ++data->refCount;
    }
}

RefString::RefString(RefString&& other) noexcept : data(other.data)
{
    other.data = nullptr;
}

RefString& RefString::operator=(const RefString& other) noexcept
{
    if (data != other.data) {
        RefStringData* d = other.data;
        if (d) {
            ++d->refCount;
        }
        release();
        data = d;
    }
    return *this;
}

RefString& RefString::operator=(RefString&& other) noexcept
{
    return moveAssign(other);
}

RefString& RefString::operator=(const char* text) noexcept
{
    return assign(text);
}

void RefString::release() noexcept
{
    if (!data) {
        return;
    }
    RefStringData* d = data;
    data = nullptr;
    if (--d->refCount <= 0) {
        destroyHolder(d);
    }
}

RefString& RefString::moveAssign(RefString& source) noexcept
{
    if (&source != this && source.data != data) {
        release();
        data = source.data;
        source.data = nullptr;
    }
    return *this;
}

RefString& RefString::assign(const char* text) noexcept
{
    if (!text) {
        release();
        return *this;
    }
    if (data && text == data->buffer) {
        return *this;
    }
    size_t len = strlen(text);
    int32_t capacity = capacityFor(len);

    if (!data) {
        data = newHolder(capacity);
        if (data && data->buffer) {
            memcpy(data->buffer, text, len + 1);
        }
        return *this;
    }

    if (data->refCount < 2) {
        // Sole owner: the buffer is reallocated in place. A text taken from
        // inside this buffer is moved to its start first, since the
        // reallocation may move or shrink the block it lies in.
        size_t offset;
        if (capacity > 0 && pointsInto(text, data->buffer, textLengthOf(data), &offset)) {
            memmove(data->buffer, text, len + 1);
            data->resize(capacity);
            return *this;
        }
        char* buffer = data->resize(capacity);
        if (buffer) {
            memcpy(buffer, text, len + 1);
        }
        return *this;
    }

    // Shared: a new holder; the text is copied while the old holder (which
    // may hold it) is still referenced by this handle.
    RefStringData* fresh = newHolder(capacity);
    if (fresh && fresh->buffer) {
        memcpy(fresh->buffer, text, len + 1);
    }
    release();
    data = fresh;
    return *this;
}

RefString& RefString::assignN(const char* text, size_t n) noexcept
{
    if (!text || n == 0) {
        release();
        return *this;
    }
    // A sole owner's buffer moves on reserve: a text from inside it is first
    // brought to the buffer's start (a shared holder stays alive through its
    // other handles, so its text can be read after the reserve).
    size_t offset;
    if (data && data->refCount < 2 && n <= maxLength && pointsInto(text, data->buffer, textLengthOf(data), &offset)) {
        size_t m = strnlen(text, n);
        memmove(data->buffer, text, m);
        data->buffer[m] = '\0';
        reserve(n, true);
        return *this;
    }
    char* buffer = reserve(n, false);
    if (buffer) {
        boundedStrCopy(buffer, text, static_cast<int32_t>(n + 1));
    }
    return *this;
}

RefString& RefString::append(const char* text) noexcept
{
    if (!text) {
        return *this;
    }
    if (!data) {
        return assign(text);
    }
    size_t oldLength = textLengthOf(data);
    size_t textLength = strlen(text);
    // A text from inside this handle's buffer is found again by its offset
    // once the buffer has been reallocated or copied.
    size_t offset = 0;
    bool inside = pointsInto(text, data->buffer, oldLength, &offset);
    size_t total = oldLength + textLength;

    char* buffer = reserve(total, true);
    if (!buffer) {
        return *this;
    }
    const char* source = inside ? buffer + offset : text;
    memcpy(buffer + oldLength, source, textLength);
    buffer[total] = '\0';
    return *this;
}

RefString RefString::concat(const RefString& a, const RefString& b) noexcept
{
    RefString result(a);
    if (b.data && b.data->buffer) {
        if (result.data) {
            result.append(b.data->buffer);
        } else {
            result.assign(b.data->buffer);
        }
        if (!result.c_str()) {
            result.release();
        }
    }
    return result;
}

char* RefString::reserve(size_t n, bool keepContent) noexcept
{
    int32_t capacity = capacityFor(n);
    if (!data) {
        data = newHolder(capacity);
        return data ? data->buffer : nullptr;
    }
    if (data->refCount < 2) {
        return data->resize(capacity);
    }
    RefStringData* fresh = newHolder(capacity);
    if (fresh && fresh->buffer && keepContent && data->buffer) {
        boundedStrCopy(fresh->buffer, data->buffer, capacity);
    }
    release();
    data = fresh;
    return data ? data->buffer : nullptr;
}

const char* RefString::textOrEmpty() const noexcept
{
    const char* text = c_str();
    return text ? text : "";
}

int32_t RefString::length() const noexcept
{
    const char* text = c_str();
    return text ? static_cast<int32_t>(strlen(text)) : 0;
}

int32_t boundedStrCopy(char* destination, const char* source, int32_t size) noexcept
{
    if (size <= 0 || !destination) {
        return 0;
    }
    int32_t copied = 0;
    if (source) {
        while (copied < size - 1 && source[copied]) {
            destination[copied] = source[copied];
            ++copied;
        }
    }
    destination[copied] = '\0';
    return copied + 1;
}
