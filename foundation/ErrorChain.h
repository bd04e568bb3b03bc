// ErrorChain: the error type of the whole system.
//
// A fallible operation takes the address of a holder as an out-parameter,
// fills it on failure and returns it; an empty holder means success.
//
// The holder rule, for every function of the system that takes an
// ErrorChain* out-parameter: it empties the holder on entry, before anything
// else, so that what the holder carried before (a stale error of an earlier
// call) is neither returned as this call's failure nor makes it skip its
// work. A caller that must keep an earlier error passes a holder of its own
// to the next call. The holder must not be null unless the function's
// contract says so. Only the primitives of this class below (make, wrap,
// push, ...) work on the chain already in the holder, as each one states.
//
// Testing the result, everywhere: isEmpty() is success, !isEmpty() is
// failure, e.g. "if (!stream->Flush(&error)->isEmpty()) return ...". An
// error is a chain of reference-counted links, newest first: an operation
// that fails because a call it made failed puts its own link in front of the
// error it received. A negative code is a failure, the code 1 a stop without
// error, other positive codes specific results that callers test.
//
// Holders copy by reference (count + 1) and release in their destructor.
// The counts are plain integers: one thread at a time per chain.
//
// When the memory for a new link cannot be obtained, the operation still
// reports a failure: the holder receives the older chain where there is one,
// otherwise the shared, never-freed link outOfMemoryLink() (code -1,
// "out of memory").
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/RefString.h"

#include "foundation/Compiler.h"

// One link. Immutable once stored in a holder; only its count changes.
struct ErrorChainLink {
    static constexpr int MessageSize = 512;  // the message field
    static constexpr int MaxMessageLength = 510;

    // "Class::method" of the failing operation, or null. Not copied: only
    // texts of static lifetime are passed.
    const char* method;
    char message[MessageSize];  // at most 510 characters; empty: no message
    int32_t code;
    ErrorChainLink* cause;  // the next older link (one reference), or null
    void (*freeFunction)(void*);
    int32_t refCount;
};

class ErrorChain {
public:
    ErrorChain() noexcept : newest(nullptr) {}
    ErrorChain(const ErrorChain& other) noexcept;             // shares: count + 1
    ErrorChain(ErrorChain&& other) noexcept;                  // takes over; other empty
    ErrorChain& operator=(const ErrorChain& other) noexcept;  // assign
    ErrorChain& operator=(ErrorChain&& other) noexcept;
    ~ErrorChain() { reset(this); }

    // The newest link, or null for success.
    const ErrorChainLink* head() const noexcept { return newest; }
    // True for success: the holder carries no error. The one test of a
    // result (!isEmpty() for a failure); there is no conversion to bool.
    bool isEmpty() const noexcept { return newest == nullptr; }
    // The code of the newest link; 0 when empty.
    int32_t code() const noexcept { return codeAt(this, 0); }

    // A new link (method, code, printf-formatted message; a null format gives
    // no message) without cause, stored into out. Whatever out held before is
    // released. Returns out.
    static ErrorChain* make(ErrorChain* out, const char* method, int32_t code, const char* format, ...) noexcept
        PRINTF_LIKE(4, 5);
    static ErrorChain* makeV(ErrorChain* out, const char* method, int32_t code, const char* format,
                             va_list arguments) noexcept PRINTF_LIKE(4, 0);

    // Moves the chain out of causeHolder (which becomes empty) and stores a
    // new link in front of it into out (out's old chain is released). Without
    // memory for the link the cause itself is stored. Returns out.
    static ErrorChain* wrap(ErrorChain* out, ErrorChain* causeHolder, const char* method, int32_t code,
                            const char* format, ...) noexcept PRINTF_LIKE(5, 6);
    static ErrorChain* wrapV(ErrorChain* out, ErrorChain* causeHolder, const char* method, int32_t code,
                             const char* format, va_list arguments) noexcept PRINTF_LIKE(5, 0);

    // Puts a new link in front of the chain in the holder (possibly empty),
    // in place. Without memory for the link the chain stays as it was (or
    // becomes the out-of-memory link when it was empty). Returns holder.
    static ErrorChain* push(ErrorChain* holder, const char* method, int32_t code, const char* format, ...) noexcept
        PRINTF_LIKE(4, 5);
    static ErrorChain* pushV(ErrorChain* holder, const char* method, int32_t code, const char* format,
                             va_list arguments) noexcept PRINTF_LIKE(4, 0);

    // Empties out, formats the message (at most 510 characters), then pushes
    // a link carrying that text unchanged. Returns out.
    static ErrorChain* makePreformatted(ErrorChain* out, const char* method, int32_t code, const char* format,
                                        ...) noexcept PRINTF_LIKE(4, 5);

    // Empties out; for a code other than 0 pushes a link without method name
    // whose message is fileErrorText(code). Returns out.
    static ErrorChain* makeFileError(ErrorChain* out, int32_t code) noexcept;

    // The code of the link at depth n (0 = newest); 0 beyond the chain.
    static int32_t codeAt(const ErrorChain* holder, int n) noexcept;

    // Each link as "[method] " (when the method is not null), the code, and
    // ": message" (when there is one), newest first, joined with " | ";
    // "No error" for an empty (or null) holder.
    static RefString toString(const ErrorChain* holder);

    // The same into a caller's buffer of size bytes, always terminated. A
    // piece (method or code and message) that does not fit whole is left out
    // and rendering stops; the separator is copied as far as it fits.
    // size <= 0 or a null buffer: nothing. Returns buffer.
    static char* toBuffer(const ErrorChain* holder, char* buffer, int size) noexcept;

    // Drops the holder's reference and empties it.
    static void reset(ErrorChain* holder) noexcept;
    // Drops one reference of a link; the last one releases its cause and
    // frees the link. Null and the out-of-memory link: nothing.
    static void release(ErrorChainLink* link) noexcept;
    // The target takes a counted reference to the source's chain and gives
    // up its old one; the same chain: nothing.
    static void assign(ErrorChain* target, const ErrorChain* source) noexcept;

    // The shared link stored when a link cannot be allocated; never freed,
    // its count never changes.
    static const ErrorChainLink* outOfMemoryLink() noexcept;

    // Test seam: the function that obtains the memory of new links (malloc
    // semantics; the memory is given back with free). Null restores malloc.
    // Returns the previous function.
    typedef void* (*LinkAllocator)(size_t size);
    static LinkAllocator setLinkAllocator(LinkAllocator allocator) noexcept;

private:
    ErrorChainLink* newest;
};

// The file and image-decoding error codes that fileErrorText names.
enum FileErrorCode : int32_t {
    FileErrorNone = 0,         // "no error"
    FileErrorOpen = 1,         // "cannot open file"
    FileErrorRead = 2,         // "error reading file"
    FileErrorFormat = 3,       // "error in file format"
    FileErrorNoMemory = 4,     // "cannot allocate memory"
    FileErrorUnsupported = 5,  // "format is not supported"
    FileErrorInternal = 6,     // "internal error"
    FileErrorWrite = 7         // "error writing file"
};

// The text of a FileErrorCode; "unknown error" for any other code.
const char* fileErrorText(int code) noexcept;
