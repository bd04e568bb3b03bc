/*
 * Builds, shares, prints and frees chains of reference-counted error links. The printf-style
 * creators format their link first and change the holder afterwards, and pushLink puts the link in
 * front with the old head as its cause. Each link owns one reference to its cause, so sharing a
 * chain costs one increment on its newest link, and release walks down until it meets a link that
 * is still held. When memory runs out, an otherwise empty result becomes one static link that
 * counting and freeing leave alone.
 */
#include "foundation/ErrorChain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/StringBuilder.h"

namespace {

// Stored when no memory for a new link can be obtained, so that a failure is
// never reported as success. Never freed; its count is never changed.
ErrorChainLink outOfMemory = {nullptr, "out of memory", -1, nullptr, nullptr, 1};

// Null means malloc. Whatever is set here must return memory that free accepts, because newLink
// stores free as the link's release function.
ErrorChain::LinkAllocator linkAllocator = nullptr;

// The static link has no freeFunction and was not allocated, so both counting and release must
// stop at it.
bool isPinned(const ErrorChainLink* link)
{
    return link == &outOfMemory;
}

void addReference(ErrorChainLink* link)
{
    if (link && !isPinned(link)) ++link->refCount;
}

// A new link with the count 1, no cause and the given method and code; the
// message is left empty. Null when no memory can be obtained.
ErrorChainLink* newLink(const char* method, int32_t code)
{
    void* memory = linkAllocator ? linkAllocator(sizeof(ErrorChainLink)) : malloc(sizeof(ErrorChainLink));
    if (!memory) return nullptr;
    ErrorChainLink* link = static_cast<ErrorChainLink*>(memory);
    link->freeFunction = free;
    link->refCount = 1;
    link->method = method;
    // The memory comes uninitialised, so every field is set here; for the message its first byte
    // is enough.
    link->cause = nullptr;
    link->code = code;
    link->message[0] = '\0';
    return link;
}

void formatMessage(ErrorChainLink* link, const char* format, va_list arguments)
{
    link->message[0] = '\0';
    if (!format) return;
    // At most 510 characters: a longer text is cut after its 510th.
    int n = vsnprintf(link->message, ErrorChainLink::MaxMessageLength + 1, format, arguments);
    // A failed conversion may leave part of the text behind, so the message is emptied. Otherwise
    // a text of 600 characters keeps its first 510, with the terminator at index 510.
    if (n < 0) link->message[0] = '\0';
    link->message[ErrorChainLink::MaxMessageLength] = '\0';
    link->message[ErrorChainLink::MessageSize - 1] = '\0';
}

ErrorChainLink* newFormattedLink(const char* method, int32_t code, const char* format, va_list arguments)
{
    ErrorChainLink* link = newLink(method, code);
    if (link) {
        va_list copy;
        // vsnprintf uses up the list it is given; working on a copy leaves the caller's own list
        // usable.
        va_copy(copy, arguments);
        formatMessage(link, format, copy);
        va_end(copy);
    }
    return link;
}

// Stores a link in front of the holder's chain (which becomes its cause);
// with no link, an empty holder receives the out-of-memory link.
void pushLink(ErrorChainLink** head, ErrorChainLink* link)
{
    if (link) {
        // The reference that the holder had on its old head passes to the new link, so no count
        // changes.
        link->cause = *head;
        *head = link;
    } else if (!*head) {
        *head = &outOfMemory;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Holder copies

ErrorChain::ErrorChain(const ErrorChain& other) noexcept : newest(other.newest)
{
    // One increment covers the whole chain, since the older links are held by the links in front
    // of them.
    addReference(newest);
}

ErrorChain::ErrorChain(ErrorChain&& other) noexcept : newest(other.newest)
{
    // The reference moves from one holder to the other, so the count stays as it is.
    other.newest = nullptr;
}

ErrorChain& ErrorChain::operator=(const ErrorChain& other) noexcept
{
    assign(this, &other);
    return *this;
}

ErrorChain& ErrorChain::operator=(ErrorChain&& other) noexcept
{
    // Moving a holder onto itself must keep its chain; without this test the chain would be
    // detached and then released.
    if (&other != this) {
        ErrorChainLink* old = newest;
        newest = other.newest;
        other.newest = nullptr;
        release(old);
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Creating

ErrorChain* ErrorChain::make(ErrorChain* out, const char* method, int32_t code, const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    makeV(out, method, code, format, arguments);
    va_end(arguments);
    return out;
}

ErrorChain* ErrorChain::makeV(ErrorChain* out, const char* method, int32_t code, const char* format,
                              va_list arguments) noexcept
{
    if (!out) return out;
    // Formatted before the old chain goes: the arguments may point into it.
    ErrorChainLink* link = newFormattedLink(method, code, format, arguments);
    reset(out);
    // Here the old chain is gone already, so without a link the static one must stand in, or the
    // holder would read as success.
    out->newest = link ? link : &outOfMemory;
    return out;
}

ErrorChain* ErrorChain::wrap(ErrorChain* out, ErrorChain* causeHolder, const char* method, int32_t code,
                             const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    wrapV(out, causeHolder, method, code, format, arguments);
    va_end(arguments);
    return out;
}

ErrorChain* ErrorChain::wrapV(ErrorChain* out, ErrorChain* causeHolder, const char* method, int32_t code,
                              const char* format, va_list arguments) noexcept
{
    if (!out) return out;  // nowhere to move the cause to: it stays where it is
    // Formatted while both chains are still whole, because the arguments may point into the
    // message of the cause or of out's old error.
    ErrorChainLink* link = newFormattedLink(method, code, format, arguments);
    ErrorChainLink* cause = nullptr;
    if (causeHolder) {
        cause = causeHolder->newest;
        // Detached before the reset below: when out and causeHolder are the same holder, the reset
        // would otherwise release the cause.
        causeHolder->newest = nullptr;
    }
    reset(out);  // empty already when out is the cause holder
    out->newest = cause;
    // An empty or null cause holder gives a chain of this link alone, or the out-of-memory link if
    // the link could not be made.
    pushLink(&out->newest, link);
    return out;
}

ErrorChain* ErrorChain::push(ErrorChain* holder, const char* method, int32_t code, const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    pushV(holder, method, code, format, arguments);
    va_end(arguments);
    return holder;
}

ErrorChain* ErrorChain::pushV(ErrorChain* holder, const char* method, int32_t code, const char* format,
                              va_list arguments) noexcept
{
    if (!holder) return holder;
    // The old chain is kept as the cause, so arguments that point into its messages stay valid
    // throughout.
    pushLink(&holder->newest, newFormattedLink(method, code, format, arguments));
    return holder;
}

ErrorChain* ErrorChain::makePreformatted(ErrorChain* out, const char* method, int32_t code, const char* format,
                                         ...) noexcept
{
    // The text is formatted once and stored as it is: it is not a format any
    // more, which is what make already does.
    va_list arguments;
    va_start(arguments, format);
    makeV(out, method, code, format, arguments);
    va_end(arguments);
    return out;
}

ErrorChain* ErrorChain::makeFileError(ErrorChain* out, int32_t code) noexcept
{
    if (!out) return out;
    reset(out);
    // Code 0 leaves the holder empty, which callers read as success.
    if (code != 0) {
        ErrorChainLink* link = newLink(nullptr, code);
        if (link) {
            // strncpy writes no terminator when the text fills the limit, so the next line sets
            // one.
            strncpy(link->message, fileErrorText(code), ErrorChainLink::MaxMessageLength);
            link->message[ErrorChainLink::MaxMessageLength] = '\0';
        }
        pushLink(&out->newest, link);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reading

int32_t ErrorChain::codeAt(const ErrorChain* holder, int n) noexcept
{
    if (!holder || n < 0) return 0;
    const ErrorChainLink* link = holder->newest;
    // Each step goes one cause deeper, so n = 1 reads the first cause. A 0 can mean the end of the
    // chain or a link whose own code is 0.
    for (; link && n > 0; --n) link = link->cause;
    return link ? link->code : 0;
}

RefString ErrorChain::toString(const ErrorChain* holder)
{
    if (!holder || !holder->newest) return RefString("No error");
    StringBuilder text;
    text.initWithBlock(128, 1.7f);
    // A link from "Pack::open" with code -2 and "bad header", caused by file error 1, gives
    // "[Pack::open] -2: bad header | 1: cannot open file".
    for (const ErrorChainLink* link = holder->newest; link; link = link->cause) {
        if (link != holder->newest) text.append(" | ");
        if (link->method) text.appendChar('[').append(link->method).append("] ");
        text.appendInt(link->code);
        if (link->message[0]) text.append(": ").append(link->message);
    }
    return text.toRefString();
}

char* ErrorChain::toBuffer(const ErrorChain* holder, char* buffer, int size) noexcept
{
    if (!buffer || size <= 0) return buffer;
    buffer[0] = '\0';
    if (!holder || !holder->newest) {
        boundedStrCopy(buffer, "No error", size);
        return buffer;
    }
    int used = 0;
    for (const ErrorChainLink* link = holder->newest; link; link = link->cause) {
        if (link != holder->newest) {
            // Less than 2 bytes left means room for the terminator only.
            if (size - used < 2) break;
            // The copy's result counts the terminator; the - 1 sets used back onto it, so that the
            // next piece overwrites it.
            used += boundedStrCopy(buffer + used, " | ", size - used) - 1;
        }
        if (link->method) {
            if (size - used < 2) break;
            int n = snprintf(buffer + used, static_cast<size_t>(size - used), "[%s] ", link->method);
            // snprintf returns the length the whole piece needs, so a result that reaches the
            // remaining room means it was cut; the terminator at used removes the partial text.
            if (n < 0 || n >= size - used) {
                buffer[used] = '\0';
                break;
            }
            used += n;
        }
        if (size - used < 2) break;
        int n = link->message[0]
            ? snprintf(buffer + used, static_cast<size_t>(size - used), "%d: %s", link->code, link->message)
            : snprintf(buffer + used, static_cast<size_t>(size - used), "%d", link->code);
        // A method already written stays even if its code does not fit. With size 12, "[A::b] "
        // uses 7 bytes and "5: failed" needs 9 characters where 5 bytes remain, so the result ends
        // after "[A::b] ".
        if (n < 0 || n >= size - used) {
            buffer[used] = '\0';
            break;
        }
        used += n;
    }
    buffer[used < size ? used : size - 1] = '\0';
    return buffer;
}

// ---------------------------------------------------------------------------
// Releasing and copying

void ErrorChain::release(ErrorChainLink* link) noexcept
{
    // Iterative down the chain: a long chain cannot exhaust the stack.
    while (link && !isPinned(link)) {
        // Another owner still holds this link and, through it, all the older ones, so the walk
        // ends here.
        if (--link->refCount > 0) return;
        // Read before the link is freed; the reference that the link had on its cause is dropped
        // in the next round.
        ErrorChainLink* cause = link->cause;
        link->cause = nullptr;
        link->freeFunction(link);
        link = cause;
    }
}

void ErrorChain::reset(ErrorChain* holder) noexcept
{
    if (!holder) return;
    ErrorChainLink* link = holder->newest;
    // Emptied before the release, so the holder does not point at freed links.
    holder->newest = nullptr;
    release(link);
}

void ErrorChain::assign(ErrorChain* target, const ErrorChain* source) noexcept
{
    if (!target) return;
    ErrorChainLink* chain = source ? source->newest : nullptr;
    // Covers self-assignment too: both holders already have their reference, so the counts must
    // not change.
    if (target->newest == chain) return;
    // Chains may overlap. If the target holds A with cause B and the source holds B, B's count
    // goes from 2 to 3 here; the release below then frees A and brings B back to 2, one each for
    // source and target.
    addReference(chain);
    ErrorChainLink* old = target->newest;
    target->newest = chain;
    release(old);
}

const ErrorChainLink* ErrorChain::outOfMemoryLink() noexcept
{
    return &outOfMemory;
}

ErrorChain::LinkAllocator ErrorChain::setLinkAllocator(LinkAllocator allocator) noexcept
{
    // Returned so that the caller can put the earlier allocator back when it is done.
    LinkAllocator previous = linkAllocator;
    linkAllocator = allocator;
    return previous;
}

// ---------------------------------------------------------------------------

const char* fileErrorText(int code) noexcept
{
    // The results are string literals: callers may keep them and must not free them.
    switch (code) {
    case FileErrorNone:
        return "no error";
    case FileErrorOpen:
        return "cannot open file";
    case FileErrorRead:
        return "error reading file";
    case FileErrorFormat:
        return "error in file format";
    case FileErrorNoMemory:
        return "cannot allocate memory";
    case FileErrorUnsupported:
        return "format is not supported";
    case FileErrorInternal:
        return "internal error";
    case FileErrorWrite:
        return "error writing file";
    default:
        return "unknown error";
    }
}
