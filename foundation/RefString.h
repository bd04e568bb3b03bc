// RefString: the 8-bit (UTF-8), copy-on-write string of the whole system.
//
// A RefString is one pointer to a shared holder (RefStringData) that owns the
// characters and a reference count; a null handle is the empty string and
// costs no allocation. Copying a handle shares the holder (count + 1); every
// writing operation first makes the handle the sole owner of its holder.
// Buffers are exact (length + 1 bytes, no spare room). Lengths are signed
// 32-bit: a length that does not fit is treated as an allocation failure.
//
// Running out of memory never throws: a buffer that cannot be obtained leaves
// the holder with a null buffer (c_str() gives null, which callers treat as
// the empty text); a holder that cannot be obtained leaves the handle null.
//
// The reference count is not atomic: a holder must not be copied or released
// from two threads at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

// The shared holder. The function pointers are public so that a holder can
// be given other (e.g. counting) reallocate/free functions.
struct RefStringData {
    typedef void* (*ReallocFunction)(void* block, size_t size);  // realloc semantics
    typedef void (*FreeFunction)(void* block);                   // free semantics

    ReallocFunction reallocFn;  // memRealloc when made
    FreeFunction freeFn;        // memFree when made; frees the buffer and the holder itself
    char* buffer;               // NUL-terminated characters, or null
    int32_t refCount;           // handles pointing at the holder; 1 when made

    // Count 1, the two functions set, buffer = reallocate(null, capacity)
    // when capacity > 0; capacity <= 0 or a failed allocation: null buffer.
    explicit RefStringData(int32_t capacity) noexcept;

    // buffer = reallocate(buffer, n). For n <= 0, or when the reallocation
    // fails, the old buffer is freed and the buffer becomes null. Returns
    // the new buffer or null.
    char* resize(int32_t n) noexcept;
};

class RefString {
public:
    RefString() noexcept : data(nullptr) {}
    // Null text: null handle; else a new holder with a copy of the text.
    RefString(const char* text) noexcept;
    RefString(const RefString& other) noexcept;             // shares: count + 1
    RefString(RefString&& other) noexcept;                  // takes over, other becomes null
    RefString& operator=(const RefString& other) noexcept;  // shares (self: nothing)
    RefString& operator=(RefString&& other) noexcept;       // moveAssign
    RefString& operator=(const char* text) noexcept;        // assign
    ~RefString() { release(); }

    // Drops this handle's reference (the last one frees the buffer, then the
    // holder, through the holder's free function) and sets the handle null.
    void release() noexcept;

    // Different holders: releases this handle's reference, takes the
    // source's holder and sets the source null (no change of count).
    // Same holder (or same handle): nothing.
    RefString& moveAssign(RefString& source) noexcept;

    // Copies the text (null: release). The handle's own buffer pointer:
    // nothing. A text anywhere inside the handle's own buffer is supported.
    RefString& assign(const char* text) noexcept;

    // The first n characters of text (fewer when a NUL comes first) in a
    // buffer of exactly n + 1 bytes. Null text or n == 0: release.
    RefString& assignN(const char* text, size_t n) noexcept;

    // Appends the text. Null text: nothing; null handle: assign. A text
    // inside the handle's own buffer (at any position) is supported.
    RefString& append(const char* text) noexcept;

    // A new handle holding a followed by b. When b is null (or has no
    // buffer) the result shares a's holder; otherwise it owns a new one.
    static RefString concat(const RefString& a, const RefString& b) noexcept;

    // Makes the handle the sole owner of a buffer of exactly n + 1 bytes and
    // returns it (null on allocation failure). A sole owner's buffer is
    // reallocated in place (content kept as far as it fits, whatever the
    // flag); a shared text is copied only when keepContent is set (at most n
    // characters); a null handle gets a new, uninitialised buffer. The caller
    // writes the terminator: after a shrinking reserve there may be none.
    char* reserve(size_t n, bool keepContent) noexcept;

    // The buffer pointer; null for a null handle or a failed allocation.
    const char* c_str() const noexcept { return data ? data->buffer : nullptr; }
    // The text, or "" where c_str() gives null.
    const char* textOrEmpty() const noexcept;
    // strlen of the text (0 for no text).
    int32_t length() const noexcept;
    bool isEmpty() const noexcept { return !data || !data->buffer || !data->buffer[0]; }

    // The holder (null for a null handle); for inspection and for giving a
    // holder other allocation functions.
    RefStringData* holder() const noexcept { return data; }

private:
    RefStringData* data;
};

// Copies at most size - 1 characters of source (stopping at its NUL) into
// destination and always terminates. size <= 0: nothing, result 0; else the
// result is the number of characters copied + 1. A null source copies
// nothing (writes the terminator); a null destination gives 0.
int32_t boundedStrCopy(char* destination, const char* source, int32_t size) noexcept;
