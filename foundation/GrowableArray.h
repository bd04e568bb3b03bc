// GrowableArray: the one sequence container of the system, and the common
// lists built on it (string lists, pairs, integer lists, the list of
// collected error lines, the pieces of the text splitter).
//
// An array is held by value inside its owner: count, growth step, capacity
// and the element block. Two storage forms, chosen by the element type:
// - plain form (trivially copyable and destructible elements): a raw block,
//   elements copied byte for byte; new slots are default-initialised (so an
//   int slot is left uninitialised, a record with member initialisers gets
//   its defaults);
// - object form (everything else, e.g. RefString): every slot of the
//   capacity is constructed when the block is made and destroyed (last slot
//   first) when it goes; the slot count is kept in front of the slots.
// Slots between the count and the capacity stay constructed: shrinking the
// count destroys nothing, so such a slot may still hold a value (and its
// references) until it is overwritten or the array is released.
//
// Running out of memory: resize answers false and leaves the array exactly
// as it was (count, capacity, elements), so that an append can stop.
//
// Elements are reached by index; debug builds assert the index against the
// count, nothing checks it otherwise.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/Memory.h"
#include "foundation/RefString.h"

// The storage form of an element type: plain unless the type needs its
// constructor, copy or destructor run. A type may specialise this.
template <class T>
struct GrowableArrayPlainForm
    : std::integral_constant<bool, std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value> {};

// The capacity resize(n, exact) asks for when the current capacity is below
// n (see GrowableArray::resize), computed in 64 bits. A result above
// INT32_MAX cannot be had; resize then fails as on an allocation failure.
int64_t growableArrayCapacity(int32_t n, int32_t capacity, int32_t growthStep, bool exact) noexcept;

template <class T>
class GrowableArray {
public:
    typedef T ValueType;
    static constexpr bool PlainForm = GrowableArrayPlainForm<T>::value;

    // An empty array (no block) with the given growth step: a positive step
    // makes every new capacity a multiple of it, 0 or a negative step means
    // doubling.
    explicit GrowableArray(int32_t step = 100) noexcept : count(0), growthStep(step), capacity(0), elements(nullptr) {}
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;
    // Takes over the other's block; the other is left empty (same step).
    GrowableArray(GrowableArray&& other) noexcept
        : count(other.count), growthStep(other.growthStep), capacity(other.capacity), elements(other.elements)
    {
        other.count = 0;
        other.capacity = 0;
        other.elements = nullptr;
    }
    GrowableArray& operator=(GrowableArray&& other) noexcept
    {
        if (this != &other) {
            release();
            count = other.count;
            growthStep = other.growthStep;
            capacity = other.capacity;
            elements = other.elements;
            other.count = 0;
            other.capacity = 0;
            other.elements = nullptr;
        }
        return *this;
    }
    ~GrowableArray() { release(); }

    // Makes room for n elements and sets the count to n:
    // 1. capacity >= n: only the count changes;
    // 2. otherwise the new capacity is n when exact is set, the next multiple
    //    of a positive growth step above n (a full step beyond n when n is a
    //    multiple), n when the capacity is 0, or else the capacity doubled
    //    until it is at least n;
    // 3. a new block is made, the first count elements move into it, the old
    //    block is destroyed.
    // False (and nothing changed) for a negative n, a capacity beyond
    // INT32_MAX or a failed allocation.
    bool resize(int32_t n, bool exact = false) noexcept;

    // Count and capacity 0, every slot destroyed (object form), the block
    // freed, no elements.
    void release() noexcept;

    // Room for at least n elements made at once (exactly n when it grows),
    // the count unchanged: appends up to n then neither copy nor allocate.
    // False (and nothing changed) when the room cannot be had.
    bool reserve(int32_t n) noexcept;

    // resize(count + 1) and an assignment into the new last slot. The value
    // may be an element of this array. False when the room cannot be had.
    bool append(const T& value) noexcept;

    // Makes this array a copy of the other (count elements, by assignment
    // or byte for byte); false when the room cannot be had (then unchanged).
    bool copyFrom(const GrowableArray& other) noexcept;

    T& operator[](int32_t index) noexcept
    {
        assert(index >= 0 && index < count);
        return elements[index];
    }
    const T& operator[](int32_t index) const noexcept
    {
        assert(index >= 0 && index < count);
        return elements[index];
    }
    int32_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    T* begin() noexcept { return elements; }
    T* end() noexcept { return elements + count; }
    const T* begin() const noexcept { return elements; }
    const T* end() const noexcept { return elements + count; }

    int32_t count;       // elements in use
    int32_t growthStep;  // > 0: capacities are multiples of it; else doubling
    int32_t capacity;    // slots allocated
    T* elements;         // the slots, null when the capacity is 0

private:
    // Object form: the slot count in front of the slots, padded so that the
    // slots are aligned like any heap block.
    struct alignas(std::max_align_t) BlockHeader {
        int64_t slots;
    };
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");

    static T* makeObjectBlock(int32_t slots) noexcept;
    static void destroyObjectBlock(T* block) noexcept;
};

template <class T>
T* GrowableArray<T>::makeObjectBlock(int32_t slots) noexcept
{
    if (uint64_t(slots) > (uint64_t(PTRDIFF_MAX) - sizeof(BlockHeader)) / sizeof(T)) return nullptr;
    void* raw = memAlloc(sizeof(BlockHeader) + size_t(slots) * sizeof(T));
    if (!raw) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(raw);
    header->slots = slots;
    T* block = reinterpret_cast<T*>(header + 1);
    for (int32_t i = 0; i < slots; ++i) new (block + i) T();
    return block;
}

template <class T>
void GrowableArray<T>::destroyObjectBlock(T* block) noexcept
{
    if (!block) return;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(block) - 1;
    for (int64_t i = header->slots; i-- > 0;) block[i].~T();
    memFree(header);
}

template <class T>
bool GrowableArray<T>::resize(int32_t n, bool exact) noexcept
{
    if (n < 0) return false;
    if (capacity >= n) {
        count = n;
        return true;
    }
    int64_t wanted = growableArrayCapacity(n, capacity, growthStep, exact);
    if (wanted > INT32_MAX || wanted < n) return false;
    int32_t newCapacity = int32_t(wanted);
    if constexpr (PlainForm) {
        if (uint64_t(newCapacity) > uint64_t(PTRDIFF_MAX) / sizeof(T)) return false;
        T* block = static_cast<T*>(memRealloc(elements, size_t(newCapacity) * sizeof(T)));
        if (!block) return false;  // the old block is still valid and unchanged
        // Slots past the count are fresh slots of the new block.
        for (int32_t i = count; i < newCapacity; ++i) new (block + i) T;
        elements = block;
    } else {
        T* block = makeObjectBlock(newCapacity);
        if (!block) return false;
        for (int32_t i = 0; i < count; ++i) block[i] = std::move(elements[i]);
        destroyObjectBlock(elements);
        elements = block;
    }
    capacity = newCapacity;
    count = n;
    return true;
}

template <class T>
void GrowableArray<T>::release() noexcept
{
    T* block = elements;
    count = 0;
    capacity = 0;
    elements = nullptr;
    if constexpr (PlainForm)
        memFree(block);
    else
        destroyObjectBlock(block);
}

template <class T>
bool GrowableArray<T>::reserve(int32_t n) noexcept
{
    if (n <= capacity) return true;
    const int32_t kept = count;
    if (!resize(n, true)) return false;
    count = kept;
    return true;
}

template <class T>
bool GrowableArray<T>::append(const T& value) noexcept
{
    const T* p = &value;
    if (elements && p >= elements && p < elements + capacity) {
        int32_t index = int32_t(p - elements);
        if (!resize(count + 1)) return false;
        if (index != count - 1) elements[count - 1] = elements[index];
        return true;
    }
    if (!resize(count + 1)) return false;
    elements[count - 1] = value;
    return true;
}

template <class T>
bool GrowableArray<T>::copyFrom(const GrowableArray& other) noexcept
{
    if (this == &other) return true;
    if (capacity < other.count) {
        // Grow first with the count at 0, so that nothing needs moving.
        int32_t oldCount = count;
        count = 0;
        if (!resize(other.count, true)) {
            count = oldCount;
            return false;
        }
    }
    count = other.count;
    if constexpr (PlainForm) {
        if (count > 0) std::memcpy(static_cast<void*>(elements), other.elements, size_t(count) * sizeof(T));
    } else {
        for (int32_t i = 0; i < count; ++i) elements[i] = other.elements[i];
    }
    return true;
}

// A list of texts (growth step 100 unless given).
class RefStringArray : public GrowableArray<RefString> {
public:
    explicit RefStringArray(int32_t step = 100) noexcept : GrowableArray<RefString>(step) {}

    // An index outside the count does nothing; otherwise the later elements
    // move down one place by assignment (sharing their holders) and the count
    // drops by one. The slot just past the new count keeps its handle.
    void removeAt(int32_t index) noexcept;

    // The index of the first element whose text equals the given one byte
    // for byte; a null handle (or one without a buffer) matches only such an
    // element. -1 when there is none.
    int32_t indexOf(const RefString& text) const noexcept;
};

// Two texts: a name and a value, a search text and its replacement, a file
// and its backup.
struct StringPair {
    RefString first;
    RefString second;

    StringPair() noexcept {}
    StringPair(const char* a, const char* b) noexcept : first(a), second(b) {}
    StringPair(const StringPair& other) noexcept : first(other.first), second(other.second) {}
    StringPair(StringPair&& other) noexcept : first(std::move(other.first)), second(std::move(other.second)) {}
    // Shares each holder of the source that differs from the target's.
    StringPair& operator=(const StringPair& other) noexcept;
    StringPair& operator=(StringPair&& other) noexcept;
    // Releases the second string, then the first.
    ~StringPair();

    // Splits the text at its first separator character: first = the text
    // before it (null when empty), second = the text after it (the empty
    // text when the separator is last); without a separator first = the
    // whole text and second = null. A null or empty text, or a NUL
    // separator, gives two null strings. (String utilities.)
    void splitAt(const char* text, char separator) noexcept;
    // The same at the first character of the separator set (a string of its
    // characters); a null or empty set gives two null strings.
    void splitAtAny(const char* text, const char* separators) noexcept;
};

class StringPairArray : public GrowableArray<StringPair> {
public:
    explicit StringPairArray(int32_t step = 100) noexcept : GrowableArray<StringPair>(step) {}
};

// Files and their backups.
typedef StringPairArray BackedUpFileArray;

// Signed 32-bit integers; new slots are not initialised.
class IntArray : public GrowableArray<int32_t> {
public:
    explicit IntArray(int32_t step = 100) noexcept : GrowableArray<int32_t>(step) {}
};

// One token of the text splitter: the text and its length in characters.
struct TextPiece {
    RefString text;
    int32_t length;

    TextPiece() noexcept : length(0) {}
    TextPiece(const TextPiece& other) noexcept : text(other.text), length(other.length) {}
    TextPiece& operator=(const TextPiece& other) noexcept
    {
        text = other.text;
        length = other.length;
        return *this;
    }
};

class TextPieceArray : public GrowableArray<TextPiece> {
public:
    explicit TextPieceArray(int32_t step = 100) noexcept : GrowableArray<TextPiece>(step) {}
};

// Where a list of log lines goes: the front end's detail log. The engine's
// front-end interface provides one; the foundation only knows this much.
class LogLineSink {
public:
    virtual ~LogLineSink();
    // Lets the front end stay responsive between lines.
    virtual void keepResponsive() = 0;
    // One line of the detail log; a null text with flush set only flushes.
    virtual void appendLogLine(const char* text, bool flush) = 0;
};

// One 1560-byte text slot of a FixedStringList (1559 characters and the
// terminator); a new slot holds the empty text.
struct FixedStringSlot {
    static constexpr int32_t Size = 1560;
    char text[Size];
    FixedStringSlot() noexcept { text[0] = 0; }
};

// The collected error and warning lines of an operation, each cut to 1559
// characters. Doubling growth.
class FixedStringList {
public:
    static constexpr int32_t MaxLength = FixedStringSlot::Size - 1;

    FixedStringList() noexcept : lines(-1) {}

    // Copies the text, cut to 1559 characters, into a new last slot. A null
    // text does nothing (false); false also when the slot cannot be had.
    bool add(const char* text) noexcept;
    // The number of texts.
    int32_t count() const noexcept { return lines.count; }
    // Text i (0 <= i < count).
    const char* text(int32_t index) const noexcept { return lines[index].text; }

    // Prints the list into the sink: when a heading is given, keepResponsive
    // and the heading (no flush); then for each text i keepResponsive and the
    // text, flushed when i is a multiple of 32; at the end a flush without
    // text. A null sink does nothing.
    void print(LogLineSink* sink, const char* heading) const;

    void release() noexcept { lines.release(); }

    GrowableArray<FixedStringSlot> lines;
};
