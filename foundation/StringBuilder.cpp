/*
 * Implements a growing, NUL-terminated text buffer and a text reference that converts between
 * UTF-8 and UTF-16 on demand. The builder's appends get space through ensureRoom() and reserve(),
 * write behind textLength and put the terminator back; an append that gets no room leaves the text
 * as it was and reports nothing. While a buffer exists, textLength stays below bufferSize. The
 * buffer is either the caller's, marked by CallerBuffer, or owned, and any growth moves the text
 * to an owned one. UtfText borrows the text it is given and owns only the converted copy, which it
 * makes on first request and keeps until release().
 */
#include "foundation/StringBuilder.h"

#include <cstdio>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/TextCodec.h"

namespace {

// roundUpTo() divides by the block size, so a zero or negative request has to be raised before it
// is stored.
int64_t clampBlockSize(int64_t size)
{
    if (size < StringBuilder::MinBlockSize) return StringBuilder::MinBlockSize;
    if (size > StringBuilder::MaxBlockSize) return StringBuilder::MaxBlockSize;
    return size;
}

// A result of 0 switches growth by factor off: reserve() applies the factor only above 1. So 0.5,
// 1.0 and NaN all mean growth by blocks alone.
float cleanGrowthFactor(float factor)
{
    if (!(factor > 1.0f))  // also NaN
        return 0.0f;
    return factor > StringBuilder::MaxGrowthFactor ? StringBuilder::MaxGrowthFactor : factor;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// For positive values: 100 with block 64 gives 163 / 64 = 2 blocks, so 128, and 128 itself stays
// 128.
int64_t roundUpTo(int64_t value, int64_t block)
{
    return (value + block - 1) / block * block;
}

// Ends a conversion into a buffer of size units (size > 0): the terminator
// goes after the written units, in the last place at the latest. True when
// all needed units were kept.
template <class Unit>
bool terminateConverted(Unit* buffer, int32_t written, int32_t size, int32_t needed)
{
    if (written < 0) written = 0;
    // With size 4, written 4 and needed 4 the terminator takes the fourth place, so 3 units remain
    // and the result is false.
    if (written > size - 1) written = size - 1;
    buffer[written] = 0;
    return written == needed;
}

// The offset of text inside a builder's text (terminator included), or -1
// when it lies elsewhere. A text from the builder's own buffer must be found
// again by its offset once a reservation has moved the buffer.
int64_t offsetInside(const char* text, const char* buffer, int64_t length)
{
    if (!text || !buffer) return -1;
    uintptr_t t = reinterpret_cast<uintptr_t>(text);
    uintptr_t b = reinterpret_cast<uintptr_t>(buffer);
    // The addresses are compared as integers because the pointers may belong to unrelated objects.
    // For a buffer at 1000 with length 5, address 1005 (the terminator) gives 5 and 1006 gives -1.
    return t >= b && t - b <= static_cast<uint64_t>(length) ? static_cast<int64_t>(t - b) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// StringBuilder

StringBuilder::StringBuilder() noexcept
    : blockBytes(DefaultBlockSize), growth(0.0f), flagBits(0), bufferSize(0), textLength(0), textBuffer(nullptr)
{}

// Delegates to the default constructor first, because assign() calls release(), which reads the
// buffer pointer and the flags.
StringBuilder::StringBuilder(const StringBuilder& other) noexcept : StringBuilder()
{
    assign(other);
}

StringBuilder& StringBuilder::operator=(const StringBuilder& other) noexcept
{
    return assign(other);
}

void StringBuilder::initWithBlock(int64_t blockSize, float growthFactor) noexcept
{
    release();
    blockBytes = clampBlockSize(blockSize);
    growth = cleanGrowthFactor(growthFactor);
}

void StringBuilder::initWithBuffer(char* buffer, int64_t capacity, uint32_t flags) noexcept
{
    release();
    blockBytes = DefaultBlockSize;
    growth = 0.0f;
    if (!buffer || capacity < 1) return;                 // nothing attached: the first append reserves an owned buffer
    if (capacity > MaxCapacity) capacity = MaxCapacity;  // the rest of the caller's buffer stays unused
    // The CallerBuffer bit is what keeps release() and reserve() from freeing memory the builder
    // does not own.
    flagBits = flags | CallerBuffer;
    textBuffer = buffer;
    bufferSize = capacity;
    if (flags & KeepText) {
        // Never look past the caller's capacity for the terminator.
        const void* end = memchr(buffer, 0, static_cast<size_t>(capacity));
        if (end) {
            textLength = static_cast<const char*>(end) - buffer;
        } else {
            // No terminator within the capacity: the last character is given up for one. A full
            // buffer of 8 keeps 7 characters.
            textLength = capacity - 1;
            buffer[textLength] = '\0';
        }
    } else {
        textLength = 0;
        buffer[0] = '\0';
    }
}

void StringBuilder::initFromText(const char* text) noexcept
{
    release();
    blockBytes = DefaultBlockSize;
    growth = 0.0f;
    if (!text || !*text) return;
    size_t n = strlen(text);
    if (n >= static_cast<size_t>(MaxCapacity)) return;  // too long for a builder: treated as an allocation failure
    // The block doubles until it holds the n characters or reaches the maximum. The terminator is
    // not counted, so a text exactly as long as the block makes reserve() take two blocks.
    int64_t block = MinBlockSize;
    while (block < static_cast<int64_t>(n) && block < MaxBlockSize) block <<= 1;
    blockBytes = block;
    appendRaw(text, static_cast<int64_t>(n));
}

void StringBuilder::initCopy(const StringBuilder& other) noexcept
{
    release();
    blockBytes = DefaultBlockSize;
    growth = 0.0f;
    assign(other);
}

StringBuilder& StringBuilder::assign(const StringBuilder& other) noexcept
{
    // Needed because release() below would throw away the very text that is to be copied.
    if (&other == this) return *this;
    release();
    // A source without a buffer leaves this builder empty but with its own block size and growth
    // factor.
    if (!other.textBuffer) return *this;
    blockBytes = other.blockBytes;
    // The copy gets a buffer of its own, so the flags that describe a caller's buffer must not
    // come along.
    flagBits = other.flagBits & ~(CallerBuffer | KeepText);
    growth = 0.0f;  // the reservation is exactly the other's capacity
    if (!reserve(other.bufferSize)) return *this;
    growth = other.growth;
    memcpy(textBuffer, other.textBuffer, static_cast<size_t>(other.textLength) + 1);
    textLength = other.textLength;
    return *this;
}

void StringBuilder::release() noexcept
{
    // Block size and growth factor are not reset, so a released builder grows by the same settings
    // when it is used again.
    if (textBuffer && !(flagBits & CallerBuffer)) memFree(textBuffer);
    textBuffer = nullptr;
    flagBits = 0;
    bufferSize = 0;
    textLength = 0;
}

// Keeps the buffer and its capacity, so refilling the builder needs no new allocation until the
// old size is exceeded.
void StringBuilder::clear() noexcept
{
    textLength = 0;
    if (textBuffer) textBuffer[0] = '\0';
}

// The argument counts bytes including the terminator. On failure the old buffer and text are
// untouched; on growth the buffer moves, so pointers into it must be turned into offsets
// beforehand.
bool StringBuilder::reserve(int64_t needed) noexcept
{
    if (needed < 1) needed = 1;
    if (textBuffer && needed <= bufferSize) return true;  // never shrink below the text already held
    if (needed > MaxCapacity) return false;
    int64_t newCapacity = roundUpTo(needed, blockBytes);
    // The factor applies to the old capacity and wins only when it gives more than the request.
    // With 4 blocks held, factor 2 and a request for 5 blocks, the new capacity is 8 blocks.
    if (growth > 1.0f) {
        double grown = static_cast<double>(bufferSize) * static_cast<double>(growth);
        // Compared as double before the cast, so a huge product can't overflow. Growth past the
        // limit is not an error: the size rounded from the request is used instead.
        if (grown <= static_cast<double>(MaxCapacity)) {
            int64_t g = static_cast<int64_t>(grown);
            if (newCapacity < g) {
                int64_t rounded = roundUpTo(g, blockBytes);
                if (rounded <= MaxCapacity) newCapacity = rounded;
            }
        }
    }
    // Rounding up to a block can pass the limit even though the request itself did not.
    if (newCapacity > MaxCapacity) return false;
    char* fresh = static_cast<char*>(memAlloc(static_cast<size_t>(newCapacity)));
    if (!fresh) return false;
    if (textBuffer) {
        // The extra byte carries the terminator over. The old buffer is freed only after this
        // copy, and only if it is owned.
        memcpy(fresh, textBuffer, static_cast<size_t>(textLength) + 1);
        if (!(flagBits & CallerBuffer)) memFree(textBuffer);
    } else {
        fresh[0] = '\0';
        textLength = 0;
    }
    // From here on the builder owns its buffer.
    flagBits &= ~(CallerBuffer | KeepText);
    textBuffer = fresh;
    bufferSize = newCapacity;
    return true;
}

bool StringBuilder::ensureRoom(int64_t added) noexcept
{
    // Subtracting from the limit avoids an overflow that textLength + added could produce. The 1
    // stands for the terminator.
    if (added < 0 || added > MaxCapacity - 1 - textLength) return false;
    int64_t needed = textLength + added + 1;
    if (textBuffer && bufferSize >= needed) return true;
    return reserve(needed);
}

void StringBuilder::appendRaw(const char* text, int64_t n) noexcept
{
    if (n <= 0) return;
    // The offset must be taken before ensureRoom(), which may free the buffer text points into.
    // For the text "abc" and a pointer to its "bc" the offset is 1, and the result is "abcbc"
    // wherever the buffer ends up.
    int64_t offset = offsetInside(text, textBuffer, textLength);
    if (!ensureRoom(n)) return;
    if (offset >= 0) text = textBuffer + offset;
    memmove(textBuffer + textLength, text, static_cast<size_t>(n));  // text may lie in the buffer
    textLength += n;
    textBuffer[textLength] = '\0';
}

StringBuilder& StringBuilder::append(const char* text) noexcept
{
    if (text && *text) appendRaw(text, static_cast<int64_t>(strlen(text)));
    return *this;
}

StringBuilder& StringBuilder::appendN(const char* text, int64_t n) noexcept
{
    // strnlen stops at a NUL or after n bytes, so the text needs no terminator if it has at least
    // n bytes.
    if (text && n > 0) appendRaw(text, static_cast<int64_t>(strnlen(text, static_cast<size_t>(n))));
    return *this;
}

StringBuilder& StringBuilder::appendRefString(const RefString& text) noexcept
{
    return append(text.c_str());
}

StringBuilder& StringBuilder::appendBuilder(const StringBuilder& other) noexcept
{
    if (other.textBuffer && other.textLength > 0) {
        if (&other == this) {
            // The source grows with the reservation: keep the length first.
            int64_t n = textLength;
            // The first n bytes are copied directly behind themselves, so the ranges touch but
            // never overlap and memcpy is allowed.
            if (ensureRoom(n)) {
                memcpy(textBuffer + n, textBuffer, static_cast<size_t>(n));
                textLength += n;
                textBuffer[textLength] = '\0';
            }
        } else {
            appendRaw(other.textBuffer, other.textLength);
        }
    }
    return *this;
}

StringBuilder& StringBuilder::appendBuilderText(const StringBuilder& other) noexcept
{
    return appendBuilder(other);
}

StringBuilder& StringBuilder::appendChar(char c) noexcept
{
    // A NUL is skipped because it would end the text for C string readers while textLength went on
    // counting.
    if (c != '\0') appendRaw(&c, 1);
    return *this;
}

StringBuilder& StringBuilder::appendRepeated(char c, int64_t n) noexcept
{
    if (c != '\0' && n > 0 && ensureRoom(n)) {
        memset(textBuffer + textLength, static_cast<unsigned char>(c), static_cast<size_t>(n));
        textLength += n;
        textBuffer[textLength] = '\0';
    }
    return *this;
}

StringBuilder& StringBuilder::appendInt(int32_t value) noexcept
{
    return appendIntRadix(value, 10);
}

StringBuilder& StringBuilder::appendIntRadix(int32_t value, int radix) noexcept
{
    // The longest result in any radix from 2 up is 32 binary digits, a sign and the terminator,
    // which fits easily.
    char digits[72];
    int32ToText(value, digits, radix, static_cast<int32_t>(sizeof digits));
    return append(digits);
}

StringBuilder& StringBuilder::appendUInt64(uint64_t value) noexcept
{
    char digits[72];
    uint64ToText(value, digits, 10, static_cast<int32_t>(sizeof digits));
    return append(digits);
}

StringBuilder& StringBuilder::appendFiltered(const char* text, const CharSet& set, char replacement) noexcept
{
    if (!text || !*text) return *this;
    size_t n = strlen(text);
    int64_t offset = offsetInside(text, textBuffer, textLength);
    // Each source byte yields at most one byte, so n is enough room whatever the set rejects. The
    // size is tested before the cast, and the offset was taken before the buffer could move.
    if (n > static_cast<size_t>(MaxCapacity) || !ensureRoom(static_cast<int64_t>(n))) return *this;
    if (offset >= 0) text = textBuffer + offset;
    // Counted, not up to a NUL: a text from this buffer ends where the
    // appended characters go.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // With a set of digits, "a1b" becomes "_1_" for replacement '_' and "1" for replacement NUL.
    // The test is per byte, so a rejected multi-byte character gives one replacement for each of
    // its bytes.
    for (size_t i = 0; i < n; ++i) {
        if (set.contains(p[i]))
            textBuffer[textLength++] = static_cast<char>(p[i]);
        else if (replacement != '\0')
            textBuffer[textLength++] = replacement;
    }
    textBuffer[textLength] = '\0';
    return *this;
}

namespace {

// Lengths of the items of a join, on the stack for up to 64 items.
class JoinLengths {
public:
    explicit JoinLengths(int32_t count)
        : lengths(count <= 64 ? local : static_cast<int64_t*>(memAlloc(sizeof(int64_t) * static_cast<size_t>(count))))
    {}
    ~JoinLengths()
    {
        if (lengths != local) memFree(lengths);
    }
    // A copy would point at the other object's local array or free the same heap block twice.
    JoinLengths(const JoinLengths&) = delete;
    JoinLengths& operator=(const JoinLengths&) = delete;

    // Null when the heap allocation failed; the caller has to test it before use.
    int64_t* lengths;

private:
    int64_t local[64];
};

}  // namespace

// Measures all items, reserves once, then copies, so the join is added whole or not at all. A null
// item counts as empty but keeps its separators: "a", null, "b" with "," measures 4 and gives
// "a,,b".
StringBuilder& StringBuilder::appendJoined(const char* const* items, int32_t count, const char* separator) noexcept
{
    if (!items || count <= 0) return *this;
    JoinLengths scratch(count);
    int64_t* lengths = scratch.lengths;
    if (!lengths) return *this;
    const int64_t separatorLength = separator ? static_cast<int64_t>(strlen(separator)) : 0;
    const int64_t limit = MaxCapacity;
    int64_t total = 0;
    // Items and separator may point into this buffer. Its old address and length are kept so that
    // their offsets can still be worked out after ensureRoom() has moved the text; the old address
    // is never read through.
    const char* oldBuffer = textBuffer;
    const int64_t oldLength = textLength;
    for (int32_t i = 0; i < count; ++i) {
        lengths[i] = items[i] ? static_cast<int64_t>(strlen(items[i])) : 0;
        total += lengths[i] + (i > 0 ? separatorLength : 0);
        // Testing in every round keeps the sum small enough that it can't overflow, however many
        // items follow.
        if (lengths[i] > limit || separatorLength > limit || total > limit) return *this;
    }
    if (total == 0 || !ensureRoom(total)) return *this;
    const int64_t separatorOffset = offsetInside(separator, oldBuffer, oldLength);
    if (separatorOffset >= 0) separator = textBuffer + separatorOffset;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && separatorLength) {
            memcpy(textBuffer + textLength, separator, static_cast<size_t>(separatorLength));
            textLength += separatorLength;
        }
        if (lengths[i]) {
            int64_t offset = offsetInside(items[i], oldBuffer, oldLength);
            const char* item = offset >= 0 ? textBuffer + offset : items[i];
            // Writes start at the old end of the text, so items taken from the old text are still
            // unchanged when their turn comes.
            memcpy(textBuffer + textLength, item, static_cast<size_t>(lengths[i]));
            textLength += lengths[i];
        }
    }
    textBuffer[textLength] = '\0';
    return *this;
}

StringBuilder& StringBuilder::appendJoinedRefStrings(const RefString* items, int32_t count,
                                                     const char* separator) noexcept
{
    if (!items || count <= 0) return *this;
    const int64_t separatorLength = separator ? static_cast<int64_t>(strlen(separator)) : 0;
    const int64_t limit = MaxCapacity;
    int64_t total = 0;
    // Adds up the whole result before anything is written, so a join that is too long adds
    // nothing. An item without text counts 0 but still gets its separator.
    for (int32_t i = 0; i < count; ++i) {
        total += items[i].length() + (i > 0 ? separatorLength : 0);
        if (separatorLength > limit || total > limit) return *this;
    }
    if (total == 0 || !ensureRoom(total)) return *this;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) appendRaw(separator, separatorLength);
        appendRefString(items[i]);
    }
    return *this;
}

StringBuilder& StringBuilder::appendFormat(const char* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    appendFormatV(format, arguments);
    va_end(arguments);
    return *this;
}

StringBuilder& StringBuilder::appendFormatV(const char* format, va_list arguments) noexcept
{
    if (!format || !*format) return *this;

    // First pass: straight into the free room, or measure without a buffer.
    // Each pass works on its own copy of the argument list.
    va_list first;
    // vsnprintf uses up the list it is given, so the caller's list is kept unread for the second
    // pass.
    va_copy(first, arguments);
    int count;
    if (textBuffer) {
        count = vsnprintf(textBuffer + textLength, static_cast<size_t>(bufferSize - textLength), format, first);
    } else {
        count = vsnprintf(nullptr, 0, format, first);
    }
    va_end(first);

    if (count < 0) {
        if (textBuffer) textBuffer[textLength] = '\0';
        return *this;
    }
    // The free room includes the terminator's place. With 6 bytes free, 5 characters are complete
    // and kept, while 6 were cut short and need the second pass.
    if (textBuffer && count < bufferSize - textLength) {
        textLength += count;
        return *this;
    }
    if (textBuffer) textBuffer[textLength] = '\0';  // drop the partial output
    if (count == 0 || !ensureRoom(count)) return *this;

    va_list second;
    va_copy(second, arguments);
    int written = vsnprintf(textBuffer + textLength, static_cast<size_t>(count) + 1, format, second);
    va_end(second);
    if (written < 0) {
        textBuffer[textLength] = '\0';
        return *this;
    }
    // The smaller count is taken, so textLength never passes what was reserved, even if the second
    // pass reports more than the first.
    textLength += written < count ? written : count;
    textBuffer[textLength] = '\0';
    return *this;
}

RefString StringBuilder::toRefString() const
{
    // Without a buffer the result is a null handle; a cleared builder that still has its buffer
    // gives a holder with an empty text.
    if (!textBuffer) return RefString();
    return RefString(textBuffer);
}

void StringBuilder::setGrowthFactor(float factor) noexcept
{
    // Takes effect at the next reservation; the present buffer is not resized.
    growth = cleanGrowthFactor(factor);
}

void StringBuilder::setBlockSize(int64_t size) noexcept
{
    blockBytes = clampBlockSize(size);
}

void releaseStringBuilder(StringBuilder* builder) noexcept
{
    if (builder) builder->release();
}

// ---------------------------------------------------------------------------
// UtfText

UtfText::UtfText() noexcept
    : narrowText(nullptr), ownedNarrow(nullptr), wideText(nullptr), ownedWide(nullptr), wideUnits(0)
{}

void UtfText::release() noexcept
{
    // Only converted copies are freed. narrowText and wideText may point at the caller's text,
    // which is merely forgotten.
    memFree(ownedNarrow);
    memFree(ownedWide);
    narrowText = nullptr;
    ownedNarrow = nullptr;
    wideText = nullptr;
    ownedWide = nullptr;
    wideUnits = 0;
}

void UtfText::initUtf8(const char* text) noexcept
{
    release();
    // Only the pointer is kept, so the text must outlive this object or its next init. Nothing is
    // converted until wide() is called.
    narrowText = text;
}

void UtfText::initRefString(const RefString& text) noexcept
{
    // Takes no reference on the holder, so the RefString must keep its buffer for as long as this
    // object uses it.
    initUtf8(text.c_str());
}

void UtfText::initWide(const WChar16* text) noexcept
{
    release();
    if (!text) return;
    int64_t n = 0;
    while (text[n]) {
        if (++n >= INT32_MAX) return;  // a length that does not fit: treated as no text
    }
    wideText = text;
    // The terminator is counted: "ab" gives 3 units. The loop stops early enough for n + 1 to fit
    // in 32 bits.
    wideUnits = static_cast<int32_t>(n + 1);
}

const char* UtfText::utf8() noexcept
{
    // Returns the given text or an earlier conversion. A failed conversion is not remembered, so
    // the next call tries again.
    if (narrowText || !wideText) return narrowText;
    int32_t n = utf16ToUtf8(wideText, nullptr, 0);
    // INT32_MAX is refused because n + 1 is passed as a 32-bit size below.
    if (n < 0 || n == INT32_MAX) return nullptr;
    char* copy = static_cast<char*>(memAlloc(static_cast<size_t>(n) + 1));
    if (!copy) return nullptr;
    int32_t written = utf16ToUtf8(wideText, copy, n + 1);
    copy[written >= 0 && written <= n ? written : n] = '\0';
    ownedNarrow = copy;
    narrowText = copy;
    return narrowText;
}

const WChar16* UtfText::wide() noexcept
{
    if (wideText || !narrowText) return wideText;
    int32_t n = utf8ToUtf16(narrowText, nullptr, 0);
    if (n < 0 || n == INT32_MAX) return nullptr;
    WChar16* copy = static_cast<WChar16*>(memAlloc((static_cast<size_t>(n) + 1) * sizeof(WChar16)));
    if (!copy) return nullptr;
    int32_t written = utf8ToUtf16(narrowText, copy, n + 1);
    copy[written >= 0 && written <= n ? written : n] = 0;
    ownedWide = copy;
    wideText = copy;
    // Set together with wideText, since wideLength() and copyWide() rely on this count instead of
    // scanning for the end.
    wideUnits = n + 1;
    return wideText;
}

// Includes the terminator, so "hi" gives 3 and 0 means that there is no text or its length does
// not fit. A UTF-8 text is measured on each call without keeping a conversion.
int32_t UtfText::wideLength() const noexcept
{
    if (wideText) return wideUnits;
    if (narrowText) {
        int32_t n = utf8ToUtf16(narrowText, nullptr, 0);
        return n >= 0 && n < INT32_MAX ? n + 1 : 0;
    }
    return 0;
}

bool UtfText::copyUtf8(char* buffer, int32_t size) const noexcept
{
    if (!buffer || size <= 0 || (!narrowText && !wideText)) return false;
    if (narrowText) {
        // Looks at no more than size bytes. Finding the terminator among them means that text and
        // terminator both fit.
        size_t n = strnlen(narrowText, static_cast<size_t>(size));
        bool whole = n < static_cast<size_t>(size);
        if (!whole) {
            // Cut before a UTF-8 sequence that would not fit whole: find the
            // lead byte of the sequence the cut falls into (at most three
            // continuation bytes back) and cut before it when the sequence
            // reaches past the cut.
            n = static_cast<size_t>(size) - 1;
            size_t lead = n;
            // Example: "a" followed by the bytes C3 A9, with size 3. The cut at 2 falls on A9, the
            // step back finds C3 at 1, and its 2 bytes reach 3, past the cut, so only "a" is kept.
            for (int steps = 0; steps < 3 && lead > 0 && isContinuation(narrowText[lead]); ++steps) --lead;
            if (lead < n && !isContinuation(narrowText[lead])) {
                unsigned char b = static_cast<unsigned char>(narrowText[lead]);
                size_t sequence = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                if (lead + sequence > n) n = lead;
            }
        }
        memcpy(buffer, narrowText, n);
        // n is below size here, so at least one zero is written and the copy is terminated; the
        // unused rest is cleared too.
        memset(buffer + n, 0, static_cast<size_t>(size) - n);
        return whole;
    }
    // The codec writes only whole sequences and leaves room for the terminator.
    int32_t written = utf16ToUtf8(wideText, buffer, size);
    return terminateConverted(buffer, written, size, utf16ToUtf8(wideText, nullptr, 0));
}

bool UtfText::copyWide(WChar16* buffer, int32_t size) const noexcept
{
    if (!buffer || size <= 0 || (!narrowText && !wideText)) return false;
    if (wideText) {
        int32_t n = wideUnits - 1;
        bool whole = n < size;
        if (!whole) {
            // With the pair D83D DE00 and size 2, the cut at 1 would keep D83D alone, so n drops
            // to 0 and the copy is empty.
            n = size - 1;
            // Never keep the first half of a surrogate pair alone.
            if (n > 0 && wideText[n - 1] >= 0xD800 && wideText[n - 1] <= 0xDBFF && wideText[n] >= 0xDC00 &&
                wideText[n] <= 0xDFFF)
                --n;
        }
        memcpy(buffer, wideText, static_cast<size_t>(n) * sizeof(WChar16));
        for (int32_t i = n; i < size; ++i) buffer[i] = 0;
        return whole;
    }
    // A surrogate pair is written only with room for the terminator behind
    // it; a single unit in the last place is replaced by the terminator.
    int32_t written = utf8ToUtf16(narrowText, buffer, size);
    return terminateConverted(buffer, written, size, utf8ToUtf16(narrowText, nullptr, 0));
}

RefString UtfText::toRefString() noexcept
{
    // May convert and keep the UTF-8 form, which is why the method is not const. The result holds
    // its own copy and does not depend on this object afterwards.
    const char* text = utf8();
    return text ? RefString(text) : RefString();
}
