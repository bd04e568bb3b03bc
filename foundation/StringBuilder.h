// StringBuilder: a growable text buffer, possibly starting in a caller's
// (stack) buffer, for composing messages, paths and lists; UtfText: a text
// held as UTF-8 or UTF-16 that produces the other form on first request, for
// the wide-character system calls.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/CharSet.h"
#include "foundation/RefString.h"
#include "foundation/WideChar.h"

// printf-style checking for the formatting functions (GNU rules on every
// platform: the formatter follows C99 on Windows too).
#include "foundation/Compiler.h"

// The builder is without buffer, on a caller's buffer or on an owned buffer;
// the first growth beyond a caller's buffer moves it to an owned one for good.
// When a buffer cannot be obtained (or a size would not fit in a signed
// 32-bit length) the builder keeps its current text and the piece being
// appended is dropped. One thread at a time.
class StringBuilder {
public:
    enum : uint32_t {
        CallerBuffer = 1u,  // the buffer is the caller's and never freed here
        KeepText = 2u       // initWithBuffer: the buffer's text is the content
    };

    static constexpr int64_t DefaultBlockSize = 1024;
    static constexpr int64_t MinBlockSize = 16;
    static constexpr int64_t MaxBlockSize = int64_t(1) << 30;
    // The largest capacity; lengths stay within signed 32 bits.
    static constexpr int64_t MaxCapacity = INT32_MAX;
    static constexpr float MaxGrowthFactor = 1024.0f;

    // An empty builder without buffer, block size 1024, no growth factor.
    StringBuilder() noexcept;
    // initCopy.
    StringBuilder(const StringBuilder& other) noexcept;
    // assign.
    StringBuilder& operator=(const StringBuilder& other) noexcept;
    ~StringBuilder() { release(); }

    // Each init releases what the builder held, then:
    // empty, no buffer; block size clamped to 16..2^30, growth factor stored
    // as setGrowthFactor says.
    void initWithBlock(int64_t blockSize, float growthFactor) noexcept;
    // Attaches a caller's buffer of capacity bytes: block size 1024, growth
    // factor 0, flags | CallerBuffer. With KeepText the buffer's text up to
    // its first NUL within capacity is the content (with no NUL within
    // capacity the last byte is made the terminator); otherwise the buffer is
    // emptied. A null buffer or a capacity below 1 attaches nothing.
    void initWithBuffer(char* buffer, int64_t capacity, uint32_t flags) noexcept;
    // A copy of the text with block size = the smallest power of two not
    // below its length (16..2^30); null or empty text: empty builder, 1024.
    void initFromText(const char* text) noexcept;
    // Empty builder, then assign.
    void initCopy(const StringBuilder& other) noexcept;

    // Frees an owned buffer and empties the builder; when the other has a
    // buffer takes over its block size, flags (minus CallerBuffer and
    // KeepText), capacity, growth factor and text. Self: nothing.
    StringBuilder& assign(const StringBuilder& other) noexcept;

    // Frees the buffer unless it is the caller's; buffer, flags, capacity and
    // length become 0 (block size and growth factor stay).
    void release() noexcept;
    // Length 0 and the first byte NUL; the buffer stays.
    void clear() noexcept;

    // Makes room for needed bytes (terminator included): the capacity becomes
    // needed rounded up to the block size, or, with a growth factor, the
    // capacity times the factor rounded up when that is larger. The text is
    // kept; the builder owns its buffer afterwards. A buffer that already
    // holds needed bytes is kept as it is. False when the buffer cannot be
    // obtained (nothing changes then).
    bool reserve(int64_t needed) noexcept;

    StringBuilder& append(const char* text) noexcept;
    StringBuilder& appendN(const char* text, int64_t n) noexcept;  // at most n chars, stops at NUL
    StringBuilder& appendRefString(const RefString& text) noexcept;
    // The other's length-counted text (it may contain NULs).
    StringBuilder& appendBuilder(const StringBuilder& other) noexcept;
    StringBuilder& appendBuilderText(const StringBuilder& other) noexcept;
    StringBuilder& appendChar(char c) noexcept;                 // NUL: nothing
    StringBuilder& appendRepeated(char c, int64_t n) noexcept;  // NUL or n <= 0: nothing
    StringBuilder& appendInt(int32_t value) noexcept;
    StringBuilder& appendIntRadix(int32_t value, int radix) noexcept;
    StringBuilder& appendUInt64(uint64_t value) noexcept;
    // Each character of text in the set is appended; any other is replaced by
    // replacement, or dropped when replacement is NUL.
    StringBuilder& appendFiltered(const char* text, const CharSet& set, char replacement) noexcept;
    // The items with the separator between them; a null item is empty, a null
    // separator is empty; a null array or count <= 0: nothing.
    StringBuilder& appendJoined(const char* const* items, int32_t count, const char* separator) noexcept;
    StringBuilder& appendJoinedRefStrings(const RefString* items, int32_t count, const char* separator) noexcept;
    // printf-formatted text; null or empty format or a formatting error: nothing.
    // No argument may point into this builder's own text (the text is
    // formatted straight into the free room, which may also move): copy it
    // first.
    StringBuilder& appendFormat(const char* format, ...) noexcept PRINTF_LIKE(2, 3);
    StringBuilder& appendFormatV(const char* format, va_list arguments) noexcept PRINTF_LIKE(2, 0);

    // The buffer itself (null before the first reservation), owned by the builder.
    const char* c_str() const noexcept { return textBuffer; }
    int64_t length() const noexcept { return textLength; }
    int64_t capacity() const noexcept { return bufferSize; }
    uint32_t flags() const noexcept { return flagBits; }
    float growthFactor() const noexcept { return growth; }

    // A new RefString with a copy of the text; a null string when the builder
    // has no buffer (a buffer with no text gives the empty text).
    RefString toRefString() const;

    // Only a factor above 1 is stored, capped at 1024; anything else stores 0.
    void setGrowthFactor(float factor) noexcept;
    // Clamped to 16..2^30; applies to the next reservation.
    void setBlockSize(int64_t size) noexcept;
    int64_t blockSize() const noexcept { return blockBytes; }

private:
    bool ensureRoom(int64_t added) noexcept;
    void appendRaw(const char* text, int64_t n) noexcept;

    int64_t blockBytes;
    float growth;
    uint32_t flagBits;
    int64_t bufferSize;
    int64_t textLength;
    char* textBuffer;
};

// The builder's release, for clean-up paths; null: nothing.
void releaseStringBuilder(StringBuilder* builder) noexcept;

// Holds a text in the form it receives (UTF-8 or UTF-16, borrowed: it must
// outlive the holder) and converts it at most once per direction into an
// owned copy. Not copyable.
class UtfText {
public:
    UtfText() noexcept;
    ~UtfText() { release(); }
    UtfText(const UtfText&) = delete;
    UtfText& operator=(const UtfText&) = delete;

    // Each init releases what the holder held, then attaches the caller's
    // text; null: an empty holder.
    void initUtf8(const char* text) noexcept;
    void initRefString(const RefString& text) noexcept;
    void initWide(const WChar16* text) noexcept;

    // The UTF-8 text, converting the wide form once; null when empty or when
    // the copy cannot be allocated.
    const char* utf8() noexcept;
    // The UTF-16 text, converting the narrow form once; null likewise.
    const WChar16* wide() noexcept;
    // The UTF-16 length in units including the terminator, without
    // converting; 0 for an empty holder.
    int32_t wideLength() const noexcept;

    // Copies the text into a buffer of size bytes (the rest of the buffer
    // filled with NULs when copying a narrow form). The result is always
    // terminated: a text that does not fit is cut, never inside a UTF-8
    // sequence. True when the whole text fitted; false when it was cut, for
    // an empty holder (buffer untouched) or without room.
    bool copyUtf8(char* buffer, int32_t size) const noexcept;
    // The same in UTF-16 units (size in units); a cut never splits a
    // surrogate pair.
    bool copyWide(WChar16* buffer, int32_t size) const noexcept;

    // A new RefString with the UTF-8 text; null for an empty holder.
    RefString toRefString() noexcept;

    // Frees the owned copies and empties the holder.
    void release() noexcept;

private:
    const char* narrowText;
    char* ownedNarrow;
    const WChar16* wideText;
    WChar16* ownedWide;
    int32_t wideUnits;
};
