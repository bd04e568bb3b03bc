/*
 * Fixes the observable contract of the stream classes: byte layouts, exact error texts with the
 * method they name, transferred counts, and where the position stands after success or failure.
 * Most operations are handed an ErrorChain holder and return it, so an empty holder means success,
 * and the helpers below read the head entry of a failed one. Memory streams come first, then a
 * hand-written source and sink that count what is asked of them, and last real files in a
 * temporary directory. A stream has one position for reading and writing, which is why tests seek
 * back before reading what they wrote.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/PStream.h"

namespace fs = std::filesystem;

namespace {

// Gives "" for an empty holder, so comparing with an expected text also fails when the operation
// unexpectedly succeeded.
std::string message(const ErrorChain& e)
{
    return e.isEmpty() ? "" : e.head()->message;
}

// An entry may carry a null method, and building a std::string from a null pointer is undefined,
// hence the second test.
std::string method(const ErrorChain& e)
{
    return !e.isEmpty() && e.head()->method ? e.head()->method : "";
}

// Copies from the start of the buffer whatever the stream's position is; n must not exceed the
// buffer size.
std::vector<unsigned char> bytesOf(const PBufStream& s, int64_t n)
{
    return std::vector<unsigned char>(s.GetBuffer(), s.GetBuffer() + n);
}

// A memory stream over a vector of bytes.
struct BytesStream {
    // Declared before the stream so it is built first and destroyed last. The stream points into
    // this storage, so the vector must not grow after construction: a reallocation would leave the
    // stream with a dangling pointer.
    std::vector<unsigned char> data;
    PBufStream stream;
    explicit BytesStream(std::vector<unsigned char> bytes) : data(std::move(bytes))
    {
        // Attaches the member, not the parameter, whose contents have already been moved away.
        stream.Attach(data.data(), int64_t(data.size()));
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Wire formats over a memory stream

TEST(PStreamWire, IntegersAreLittleEndian)
{
    // Six bytes hold exactly the 4-byte and the 2-byte integer written below.
    PBufStream s(6);
    ErrorChain e;
    int32_t count = 0;
    EXPECT_TRUE(s.WriteInt32(&e, 0x12345678)->isEmpty());
    EXPECT_TRUE(s.WriteInt16(&e, int16_t(-2), &count)->isEmpty());
    EXPECT_EQ(count, 2);
    // The low byte comes first: 0x12345678 gives 78 56 34 12, and -2, which is 0xFFFE in 16 bits,
    // gives FE FF.
    EXPECT_EQ(bytesOf(s, 6), (std::vector<unsigned char>{0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF}));

    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    int32_t v32 = 0;
    int16_t v16 = 0;
    EXPECT_TRUE(s.ReadInt32(&e, &v32)->isEmpty());
    EXPECT_EQ(v32, 0x12345678);
    EXPECT_TRUE(s.ReadInt16(&e, &v16, &count)->isEmpty());
    EXPECT_EQ(v16, -2);
    EXPECT_EQ(count, 2);

    // A short 32-bit read is an error; a short 16-bit read only a count.
    BytesStream three({1, 2, 3});
    EXPECT_FALSE(three.stream.ReadInt32(&e, &v32)->isEmpty());
    EXPECT_EQ(message(e), "Expected 4 bytes, got 3");
    // The error names ReadBuffer, not ReadInt32: the exact-length check belongs to the shared
    // helper, and callers see its name.
    EXPECT_EQ(method(e), "PStream::ReadBuffer");
    BytesStream one({9});
    ErrorChain e2;
    // A marker value: with one byte of two available the output has to stay 77 instead of becoming
    // half a number.
    v16 = 77;
    EXPECT_TRUE(one.stream.ReadInt16(&e2, &v16, &count)->isEmpty());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(v16, 77);
}

// Every operation empties the holder on entry: an error left in it by an
// earlier call is neither returned as the operation's own failure nor makes
// it skip its work.
TEST(PStreamHolder, StaleErrorIsNeitherReturnedNorStopsTheWork)
{
    // Plants an entry with code -9. It must be called again before each operation under test,
    // because a successful call leaves the holder empty.
    auto stale = [](ErrorChain* e) { ErrorChain::make(e, "earlier", -9, "stale"); };

    {  // WriteBuffer writes its bytes and succeeds.
        PBufStream s(4);
        ErrorChain e;
        stale(&e);
        EXPECT_TRUE(s.WriteBuffer(&e, "abcd", 4)->isEmpty()) << message(e);
        EXPECT_EQ(bytesOf(s, 4), (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
    }
    {  // ReadInt32 consumes 4 bytes and sets the value.
        BytesStream four({0x78, 0x56, 0x34, 0x12});
        ErrorChain e;
        stale(&e);
        int32_t value = 0;
        EXPECT_TRUE(four.stream.ReadInt32(&e, &value)->isEmpty()) << message(e);
        EXPECT_EQ(value, 0x12345678);
        EXPECT_EQ(four.stream.GetPosition(), 4);
    }
    {  // ReadInt16 sets the value, and the string reads fill their outputs.
        // Three items in a row: FE FF is -2, then a 16-bit length 2 with "hi", then a 32-bit
        // length 2 with "ok". Each read has to consume exactly its own bytes or the next one
        // starts at the wrong place.
        BytesStream data({0xFE, 0xFF, 2, 0, 'h', 'i', 2, 0, 0, 0, 'o', 'k'});
        ErrorChain e;
        stale(&e);
        int16_t v16 = 0;
        int32_t count = 0;
        EXPECT_TRUE(data.stream.ReadInt16(&e, &v16, &count)->isEmpty());
        EXPECT_EQ(v16, -2);
        stale(&e);
        char buffer[8] = {0};
        // For ReadPascalStr1 the length goes in as the buffer's capacity and comes out as the
        // number of bytes stored.
        uint16_t length = sizeof(buffer);
        EXPECT_TRUE(data.stream.ReadPascalStr1(&e, buffer, &length, &count)->isEmpty());
        EXPECT_STREQ(buffer, "hi");
        stale(&e);
        RefString text;
        EXPECT_TRUE(data.stream.ReadCharString(&e, &text)->isEmpty());
        EXPECT_STREQ(text.textOrEmpty(), "ok");
    }
    {  // The primitives and the copy.
        BytesStream source({1, 2, 3});
        PBufStream target(3);
        ErrorChain e;
        // The order matters. WriteInt16 leaves the position at 2 in a 3-byte buffer, so without
        // the second Seek only 1 of the 3 copied bytes would fit and copyStream would fail. Close
        // comes last.
        const std::vector<std::pair<const char*, std::function<ErrorChain*(ErrorChain*)>>> operations = {
            {"Open", [&](ErrorChain* h) { return target.Open(h); }},
            {"Seek", [&](ErrorChain* h) { return target.Seek(h, 0); }},
            {"Flush", [&](ErrorChain* h) { return target.Flush(h); }},
            {"WriteInt16", [&](ErrorChain* h) { return target.WriteInt16(h, 7, nullptr); }},
            {"Seek again", [&](ErrorChain* h) { return target.Seek(h, 0); }},
            {"copyStream",
             [&](ErrorChain* h) { return copyStream(h, &target, &source.stream, 3, nullptr, nullptr, 0); }},
            {"Close", [&](ErrorChain* h) { return target.Close(h); }},
        };
        for (const auto& operation : operations) {
            stale(&e);
            EXPECT_TRUE(operation.second(&e)->isEmpty()) << operation.first;
        }
        // The copied bytes have replaced the 7 that WriteInt16 put at the start, which proves the
        // copy did its work and did not merely return an empty holder.
        EXPECT_EQ(bytesOf(target, 3), (std::vector<unsigned char>{1, 2, 3}));
    }
}

TEST(PStreamWire, PascalStringBytesAndRoundTrip)
{
    PBufStream s(16);
    ErrorChain e;
    int32_t count = -1;
    // The backup file stores its texts with the NUL counted in the length.
    ASSERT_TRUE(s.WritePascalStr(&e, "abc", 4, &count)->isEmpty());
    // The count covers the length word too: 2 + 4 = 6. An empty string still costs the 2 bytes of
    // its length.
    EXPECT_EQ(count, 6);
    ASSERT_TRUE(s.WritePascalStr(&e, "", 0, &count)->isEmpty());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytesOf(s, 8), (std::vector<unsigned char>{4, 0, 'a', 'b', 'c', 0, 0, 0}));

    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    char buffer[16];
    // Filled with 'x' so that a NUL found later must have been written by the read.
    memset(buffer, 'x', sizeof buffer);
    uint16_t length = sizeof buffer;
    ASSERT_TRUE(s.ReadPascalStr1(&e, buffer, &length, &count)->isEmpty());
    EXPECT_EQ(length, 4);
    EXPECT_EQ(count, 6);
    // Indexes 0 to 3 are the stored bytes including their own NUL; index 4 is the terminator
    // ReadPascalStr1 adds, which is why it needs one byte more than the stored length.
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0\0", 5));  // one more NUL behind

    // The empty string: length 0, count 2, and the unbounded form too.
    char big[65535];
    // ReadPascalStr is given no capacity, so the buffer has to take the largest length a 16-bit
    // word can express, 65535.
    big[0] = 'x';
    length = 99;
    ASSERT_TRUE(s.ReadPascalStr(&e, big, &length, &count)->isEmpty());
    EXPECT_EQ(length, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(big[0], 'x');  // no terminator written

    // length is still 0 from the empty string, yet the next read delivers 4 bytes: ReadPascalStr
    // uses it as output only, unlike ReadPascalStr1.
    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    ASSERT_TRUE(s.ReadPascalStr(&e, big, &length, &count)->isEmpty());
    EXPECT_EQ(length, 4);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::string(big, 4), std::string("abc\0", 4));
}

TEST(PStreamWire, PascalStringBoundedBuffer)
{
    struct Case {
        uint16_t stored;
        bool ok;
    };
    // The capacity is 1560 including the added terminator, so 1559 is the longest text that fits
    // and 1560 is one too many. 60000 checks that the length is treated as unsigned: read as a
    // signed 16-bit number it would be -5536 and slip under the limit.
    const Case cases[] = {{1559, true}, {1560, false}, {60000, false}};
    for (const Case& c : cases) {
        // Builds the length word low byte first; 1559 is 0x0617, stored as 17 06.
        std::vector<unsigned char> data = {uint8_t(c.stored & 0xFF), uint8_t(c.stored >> 8)};
        data.resize(2 + c.stored, 'q');
        BytesStream src(data);
        std::vector<char> buffer(1560, 'x');
        uint16_t length = 1560;
        int32_t count = 0;
        ErrorChain e;
        // The returned pointer is ignored here; the checks look at the holder itself.
        src.stream.ReadPascalStr1(&e, buffer.data(), &length, &count);
        SCOPED_TRACE(c.stored);
        if (c.ok) {
            EXPECT_TRUE(e.isEmpty());
            EXPECT_EQ(length, c.stored);
            EXPECT_EQ(count, 2 + c.stored);
            EXPECT_EQ(buffer[c.stored], '\0');
        } else {
            EXPECT_EQ(message(e), "Buffer length = 1560 too short for " + std::to_string(c.stored) + " characters");
            EXPECT_EQ(method(e), "PStream::ReadPascalStr1");
            // Only the length word has been consumed. The refusal comes before the text is read,
            // so the buffer keeps its 'x' as well.
            EXPECT_EQ(src.stream.GetPosition(), 2);  // nothing more read
            EXPECT_EQ(buffer[0], 'x');
        }
    }
}

TEST(PStreamWire, PascalStringShortData)
{
    char buffer[64];
    uint16_t length = 0;
    int32_t count = 0;
    {
        BytesStream one({5});
        ErrorChain e;
        one.stream.ReadPascalStr(&e, buffer, &length, &count);
        // Texts are compared to the letter, including case: a cut length word reports "expected",
        // a cut text further down "Expected".
        EXPECT_EQ(message(e), "expected 2 bytes, got 1");
        EXPECT_EQ(method(e), "PStream::ReadPascalStr");
        // A failed read still reports how many bytes it took.
        EXPECT_EQ(count, 1);
    }
    {
        BytesStream one({5});
        ErrorChain e;
        // Has to be set again before each ReadPascalStr1 call, since the variable doubles as
        // capacity and result; left at 0 it would announce a buffer without room.
        length = sizeof buffer;
        one.stream.ReadPascalStr1(&e, buffer, &length, &count);
        EXPECT_EQ(message(e), "expected 2 bytes, got 1");
        EXPECT_EQ(method(e), "PStream::ReadPascalStr1");
    }
    {
        // The length says 5, only 3 bytes follow.
        BytesStream cut({5, 0, 'a', 'b', 'c'});
        ErrorChain e;
        length = sizeof buffer;
        memset(buffer, 'x', sizeof buffer);
        cut.stream.ReadPascalStr1(&e, buffer, &length, &count);
        EXPECT_EQ(message(e), "Expected 5 bytes, got 3");
        // The first byte is no longer 'x': after a failed read the caller finds an empty string,
        // even though 3 bytes had arrived.
        EXPECT_EQ(buffer[0], '\0');  // no partial, unterminated text
    }
}

TEST(PStreamWire, PascalStringShortWriteFails)
{
    // Room for the length word and 3 of the 4 bytes.
    PBufStream s(5);
    ErrorChain e;
    int32_t count = 0;
    s.WritePascalStr(&e, "abcd", 4, &count);
    EXPECT_EQ(message(e), "3 of 4 bytes written");
    EXPECT_EQ(method(e), "PStream::WritePascalStr");
    // 2 bytes of length plus the 3 text bytes that fitted. The text in the error counts only the
    // text bytes, this count everything written.
    EXPECT_EQ(count, 5);

    // With room for a single byte the length word itself is cut, so the error speaks of 2 bytes
    // and the text is not attempted.
    PBufStream tiny(1);
    ErrorChain e2;
    tiny.WritePascalStr(&e2, "abcd", 4, &count);
    EXPECT_EQ(message(e2), "1 of 2 bytes written");
    EXPECT_EQ(count, 1);
}

TEST(PStreamWire, CharStringBytesAndRoundTrip)
{
    PBufStream s(32);
    ErrorChain e;
    ASSERT_TRUE(s.WriteCharString(&e, RefString("hello"))->isEmpty());
    ASSERT_TRUE(s.WriteCharString(&e, RefString())->isEmpty());
    // The length is 32 bits wide and no NUL is stored: 4 + 5 bytes for "hello", then four zero
    // bytes for the empty string, 13 in all.
    EXPECT_EQ(bytesOf(s, 13), (std::vector<unsigned char>{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0}));

    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    // Longer than what is read, so a read that only overwrote the front would leave a visible
    // tail.
    RefString text("previous content that is longer");
    ASSERT_TRUE(s.ReadCharString(&e, &text)->isEmpty());
    EXPECT_STREQ(text.c_str(), "hello");
    ASSERT_TRUE(s.ReadCharString(&e, &text)->isEmpty());
    EXPECT_TRUE(text.isEmpty());

    // Four bytes go to the length, leaving room for 2 of the 3 characters. The failure surfaces
    // from WriteBuffer, through which the characters are written.
    PBufStream small(6);
    ErrorChain e2;
    small.WriteCharString(&e2, RefString("abc"));
    EXPECT_EQ(message(e2), "2 of 3 bytes written");
    EXPECT_EQ(method(e2), "PStream::WriteBuffer");
}

TEST(PStreamWire, CharStringLengthCheckedBeforeAllocating)
{
    struct Case {
        std::vector<unsigned char> data;
        const char* expected;
    };
    // The length is signed: four FF bytes are -1, which is refused with 0 bytes got although one
    // byte follows. FF FF FF 7F is 2147483647, compared with the 3 bytes left before anything is
    // allocated.
    const Case cases[] = {
        {{3, 0, 0, 0, 'a', 'b'}, "expected 3 bytes, got 2"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "expected -1 bytes, got 0"},
        // A damaged file asking for 2 GB gets nothing allocated.
        {{0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}, "expected 2147483647 bytes, got 3"},
    };
    // Records what is asked of it: only the length word may be read.
    class RecordingStream : public PBufStream {
    public:
        std::vector<int32_t> asked;
        // Catches the reads made by the higher-level methods, which call the virtual Read, and
        // passes them on unchanged so the stream still behaves like a PBufStream.
        ErrorChain* Read(ErrorChain* e, void* buffer, int32_t n, int32_t* r) override
        {
            asked.push_back(n);
            return PBufStream::Read(e, buffer, n, r);
        }
    };
    for (const Case& c : cases) {
        // A writable copy, because the table is const while Attach takes a buffer the stream may
        // also write to.
        std::vector<unsigned char> data = c.data;
        RecordingStream src;
        src.Attach(data.data(), int64_t(data.size()));
        ErrorChain e;
        RefString text("old");
        src.ReadCharString(&e, &text);
        EXPECT_EQ(message(e), c.expected);
        EXPECT_EQ(method(e), "PStream::ReadCharString");
        EXPECT_TRUE(text.isEmpty()) << c.expected;
        // Exactly one request, for the 4 length bytes: the decision is made from the stream's size
        // and position, not by trying to read the text.
        EXPECT_EQ(src.asked, std::vector<int32_t>{4}) << c.expected;
    }
}

namespace {

// A source that does not know its size and delivers at most `left` bytes.
class UnsizedSource : public PStream {
public:
    // The size of each Read request in order, from which the tests derive chunk sizes and whether
    // the source was touched at all.
    std::vector<int32_t> asked;
    int64_t left;
    // Borrowed, not copied; it must outlive the source. Read advances it as bytes are handed out.
    const unsigned char* prefix;
    int32_t prefixLength;
    explicit UnsizedSource(int64_t bytes, const unsigned char* head = nullptr, int32_t headLength = 0)
        : left(bytes), prefix(head), prefixLength(headLength)
    {}
    // The overrides below hand the holder back untouched, so they report success only if the
    // caller passed it in empty.
    ErrorChain* Open(ErrorChain* e) override { return e; }
    ErrorChain* Close(ErrorChain* e) override { return e; }
    ErrorChain* Flush(ErrorChain* e) override { return e; }
    ErrorChain* Write(ErrorChain* e, const void*, int32_t, int32_t* w) override
    {
        *w = 0;
        return e;
    }
    ErrorChain* Read(ErrorChain* e, void* buffer, int32_t n, int32_t* r) override
    {
        asked.push_back(n);
        // The smaller of the request and what is left; once left reaches 0 further reads succeed
        // with 0 bytes, which is how the end shows.
        int32_t k = int32_t(n < left ? n : left);
        unsigned char* out = static_cast<unsigned char*>(buffer);
        // Delivers the prefix first and then 'z'. The prefix continues across calls: with a 4-byte
        // prefix and 10 bytes in total, a read of 4 returns the prefix and a following read of 10
        // returns six 'z'.
        for (int32_t i = 0; i < k; ++i) out[i] = prefixLength > 0 ? (--prefixLength, *prefix++) : 'z';
        left -= k;
        *r = k;
        return e;
    }
    ErrorChain* Seek(ErrorChain* e, int64_t) override { return e; }
    ErrorChain* SeekOff(ErrorChain* e, int64_t) override { return e; }
    ErrorChain* SeekEnd(ErrorChain* e, int64_t) override { return e; }
    // -1 means unknown, which takes away the chance to check a declared length against the
    // remaining bytes in advance.
    int64_t GetSize() override { return -1; }
    int64_t GetPosition() override { return -1; }
};

// A destination that takes everything and keeps nothing.
class NullSink : public UnsizedSource {
public:
    // Reading from it yields nothing; only Write differs from the base, which accepts no bytes.
    NullSink() : UnsizedSource(0) {}
    int64_t taken = 0;
    ErrorChain* Write(ErrorChain* e, const void*, int32_t n, int32_t* w) override
    {
        taken += n;
        *w = n;
        return e;
    }
};

}  // namespace

TEST(PStreamWire, CharStringShortReadOfUnsizedStreamLeavesTextEmpty)
{
    const unsigned char head[] = {10, 0, 0, 0};
    // The prefix declares 10 characters and only 6 follow. With no size to compare, the shortage
    // shows only after the text has been read, and the 6 characters received must not stay in the
    // output.
    UnsizedSource src(4 + 6, head, 4);
    ErrorChain e;
    RefString text("old text");
    src.ReadCharString(&e, &text);
    EXPECT_EQ(message(e), "expected 10 bytes, got 6");
    EXPECT_TRUE(text.isEmpty());
}

// ---------------------------------------------------------------------------
// PBufStream

TEST(PBufStream, SeekTable)
{
    PBufStream s(10);
    struct Case {
        bool fromEnd;
        // An offset from the start, or, with fromEnd, a distance back from the end: 3 in a 10-byte
        // buffer leads to position 7.
        int64_t value;
        int64_t position;  // -1: fails
        const char* message;
    };
    // Position 10, just behind the last byte, is valid; 11 and -1 are not. The error quotes the
    // value passed in, not the position computed from it, so SeekEnd by 11 says 11 and not -1.
    const Case cases[] = {
        {false, 10, 10, nullptr},
        {false, 0, 0, nullptr},
        {false, 11, -1, "Seek position=11, buffer size=10"},
        {false, -1, -1, "Seek position=-1, buffer size=10"},
        {true, 0, 10, nullptr},
        {true, 10, 0, nullptr},
        {true, 3, 7, nullptr},
        {true, 11, -1, "Seek position=11, buffer size=10"},
        {true, -1, -1, "Seek position=-1, buffer size=10"},
    };
    for (const Case& c : cases) {
        ErrorChain e;
        // 5 is the result of none of the valid rows, so a seek that did nothing is noticed, and a
        // failed seek must leave the position there.
        ASSERT_TRUE(s.Seek(&e, 5)->isEmpty());
        if (c.fromEnd)
            s.SeekEnd(&e, c.value);
        else
            s.Seek(&e, c.value);
        SCOPED_TRACE(std::to_string(c.fromEnd) + " " + std::to_string(c.value));
        if (c.position >= 0) {
            EXPECT_TRUE(e.isEmpty());
            EXPECT_EQ(s.GetPosition(), c.position);
        } else {
            EXPECT_EQ(message(e), c.message);
            EXPECT_EQ(method(e), c.fromEnd ? "PBufStream::SeekEnd" : "PBufStream::Seek");
            EXPECT_EQ(s.GetPosition(), 5);
        }
    }
    ErrorChain e;
    ASSERT_TRUE(s.Seek(&e, 4)->isEmpty());
    // 4 + 6 = 10 is the end of the buffer, where IsEOF is true without a read having failed first.
    EXPECT_TRUE(s.SeekOff(&e, 6)->isEmpty());
    EXPECT_TRUE(s.IsEOF());
    // From position 10 the sum with INT64_MAX does not fit into int64_t, so the range check cannot
    // depend on adding first.
    EXPECT_FALSE(s.SeekOff(&e, INT64_MAX)->isEmpty());  // no overflow
}

TEST(PBufStream, ShortTransfersAndFixedSize)
{
    PBufStream s(10);
    ErrorChain e;
    ASSERT_TRUE(s.Seek(&e, 6)->isEmpty());
    int32_t written = -1;
    EXPECT_TRUE(s.Write(&e, "12345678", 8, &written)->isEmpty());
    // From position 6 only 4 bytes fit. Plain Write calls that a success with a smaller count and
    // the buffer does not grow; WriteBuffer below turns the same shortage into an error.
    EXPECT_EQ(written, 4);
    EXPECT_EQ(s.GetSize(), 10);

    ASSERT_TRUE(s.Seek(&e, 6)->isEmpty());
    s.WriteBuffer(&e, "12345678", 8);
    EXPECT_EQ(message(e), "4 of 8 bytes written");
    EXPECT_EQ(method(e), "PStream::WriteBuffer");

    ErrorChain e2;
    ASSERT_TRUE(s.Seek(&e2, 8)->isEmpty());
    char out[8];
    int32_t got = -1;
    EXPECT_TRUE(s.Read(&e2, out, 8, &got)->isEmpty());
    EXPECT_EQ(got, 2);
    // At the end a read succeeds with 0 bytes, and a negative request is treated the same way.
    EXPECT_TRUE(s.Read(&e2, out, 8, &got)->isEmpty());
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(s.Read(&e2, out, -3, &got)->isEmpty());
    EXPECT_EQ(got, 0);
    ASSERT_TRUE(s.Seek(&e2, 8)->isEmpty());
    s.ReadBuffer(&e2, out, 3);
    EXPECT_EQ(message(e2), "Expected 3 bytes, got 2");

    ErrorChain e3;
    // Names PStream, not PBufStream: a memory stream has a fixed size and gets the base class's
    // refusal.
    s.Truncate(&e3);
    EXPECT_EQ(message(e3), "Not implemented");
    EXPECT_EQ(method(e3), "PStream::Truncate");
}

TEST(PBufStream, AttachUsesCallerBufferAndOpenRewinds)
{
    unsigned char mine[4] = {1, 2, 3, 4};
    PBufStream s(100);
    EXPECT_TRUE(s.OwnsBuffer());
    ErrorChain e;
    ASSERT_TRUE(s.Seek(&e, 3)->isEmpty());
    // The stream now works on the caller's array without owning it, so the array has to live as
    // long as the stream uses it. The old position 3 lies inside the new 4 bytes.
    s.Attach(mine, 4);
    EXPECT_FALSE(s.OwnsBuffer());
    EXPECT_EQ(s.GetBuffer(), mine);
    EXPECT_EQ(s.GetPosition(), 3);  // Attach keeps the position
    EXPECT_EQ(s.GetOpenCount(), 0);
    ASSERT_TRUE(s.Open(&e)->isEmpty());
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.GetOpenCount(), 1);
    // Lands at index 0 only because Open rewound the stream. The null count pointer is allowed
    // when the caller does not need the number.
    ASSERT_TRUE(s.Write(&e, "\x09", 1, nullptr)->isEmpty());
    EXPECT_EQ(mine[0], 9);  // written in place, not into a copy
    ASSERT_TRUE(s.Close(&e)->isEmpty());
    EXPECT_EQ(s.GetOpenCount(), 0);
}

// ---------------------------------------------------------------------------
// copyStream

TEST(CopyStream, ChunkSizes)
{
    struct Case {
        int32_t chunk;
        int64_t count;
        int32_t first;
    };
    // Zero or negative chunks mean 32768, anything above 33554432 is cut to that, and values
    // between are used as given.
    const Case cases[] = {{0, 100000, 32768}, {-5, 40000, 32768}, {100000000, 40000000, 33554432}, {10, 25, 10}};
    for (const Case& c : cases) {
        // Holds exactly as many bytes as are copied, so the last request shows the copy's own
        // arithmetic and not a source running dry.
        UnsizedSource src(c.count);
        NullSink dst;
        ErrorChain e;
        int64_t read = -1, written = -1;
        ASSERT_TRUE(copyStream(&e, &dst, &src, c.count, &read, &written, c.chunk)->isEmpty());
        EXPECT_EQ(read, c.count);
        EXPECT_EQ(written, c.count);
        ASSERT_FALSE(src.asked.empty());
        EXPECT_EQ(src.asked[0], c.first) << c.chunk;
        // The last request is only the remainder: 100000 bytes take three chunks of 32768 and a
        // fourth of 1696. It also proves that no read follows once the count is reached.
        EXPECT_EQ(src.asked.back(), int32_t(c.count - int64_t(c.first) * (int64_t(src.asked.size()) - 1)));
    }
}

TEST(CopyStream, EndsAtSourceEndAndFailsOnShortWrite)
{
    {
        std::vector<unsigned char> data(40, 7);
        BytesStream src(data);
        PBufStream dst(200);
        ErrorChain e;
        int64_t read = -1, written = -1;
        // Asking for 100 of 40 bytes is no error: the requested count is an upper limit, and the
        // two results tell how much moved.
        EXPECT_TRUE(copyStream(&e, &dst, &src.stream, 100, &read, &written, 0)->isEmpty());
        EXPECT_EQ(read, 40);
        EXPECT_EQ(written, 40);
    }
    {
        // The destination takes 30 of 100 bytes: the copy fails rather than
        // read on past the bytes it dropped.
        std::vector<unsigned char> data(100, 7);
        BytesStream src(data);
        PBufStream dst(30);
        ErrorChain e;
        int64_t read = -1, written = -1;
        copyStream(&e, &dst, &src.stream, 100, &read, &written, 0);
        EXPECT_EQ(message(e), "30 of 100 bytes written");
        EXPECT_EQ(method(e), "copyStream");
        // Both counts are filled in on failure too. All 100 bytes were read as one chunk, so the
        // source stands 70 bytes ahead of what the destination took.
        EXPECT_EQ(read, 100);
        EXPECT_EQ(written, 30);
    }
    {
        UnsizedSource src(10);
        NullSink dst;
        ErrorChain e;
        int64_t read = -1, written = -1;
        EXPECT_TRUE(copyStream(&e, &dst, &src, 0, &read, &written, 0)->isEmpty());
        EXPECT_EQ(read, 0);
        EXPECT_EQ(written, 0);
        // A count of 0 succeeds without a single read, so it does not disturb the source.
        EXPECT_TRUE(src.asked.empty());
    }
}

// ---------------------------------------------------------------------------
// PFileStream on real files

namespace {

class PFileStreamTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the path, so tests of this fixture do not share a directory.
        // Anything an interrupted run left there is removed first, since several tests depend on a
        // file being absent.
        dir = fs::temp_directory_path() / (std::string("pstream_test_") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code form does not throw, so a file that cannot be deleted does not break the
        // teardown.
        fs::remove_all(dir, ignored);
    }
    // Builds a UTF-8 path, the encoding in which these tests pass names to the streams.
    std::string path(const char* name) const { return (dir / fs::u8path(name)).u8string(); }
    static std::string contents(const std::string& p)
    {
        FILE* f = fopen(fs::u8path(p).string().c_str(), "rb");
        // A marker text, so that a missing file cannot be mistaken for an empty one. Binary mode
        // keeps the bytes free of newline translation.
        if (!f) return "<missing>";
        std::string s;
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        fclose(f);
        return s;
    }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test records the failure and
    // goes on.
    static void writeAll(PFileStream& s, const std::string& text)
    {
        ErrorChain e;
        ASSERT_TRUE(s.WriteBuffer(&e, text.data(), int32_t(text.size()))->isEmpty()) << message(e);
    }
};

}  // namespace

TEST_F(PFileStreamTest, CreateTruncatesOrAppends)
{
    const std::string p = path("log.txt");
    {
        PFileStream s;
        ErrorChain e;
        ASSERT_TRUE(s.Create(&e, p.c_str(), 0)->isEmpty()) << message(e);
        EXPECT_EQ(s.GetOpenCount(), 1);
        writeAll(s, "first");
        // Creating again on an open stream closes the first handle.
        ASSERT_TRUE(s.Create(&e, path("other.txt").c_str(), 0)->isEmpty()) << message(e);
        EXPECT_EQ(s.GetOpenCount(), 1);
        // Flag 1 returns to the first file and keeps its text, as the check after the scope shows.
        // The open count stays at 1 throughout, because each Create replaces the handle instead of
        // stacking another.
        ASSERT_TRUE(s.Create(&e, p.c_str(), 1)->isEmpty()) << message(e);
        EXPECT_EQ(s.GetOpenCount(), 1);
    }  // the destructor closes
    EXPECT_EQ(contents(p), "first");
    {
        PFileStream s;
        ErrorChain e;
        ASSERT_TRUE(s.Create(&e, p.c_str(), 1)->isEmpty()) << message(e);
        // Appending starts at the end of the existing 5 bytes, so the next write needs no seek.
        EXPECT_EQ(s.GetPosition(), 5);
        writeAll(s, "+more");
        ASSERT_TRUE(s.Close(&e)->isEmpty());
        EXPECT_EQ(s.GetOpenCount(), 0);
    }
    EXPECT_EQ(contents(p), "first+more");
    {
        PFileStream s;
        ErrorChain e;
        ASSERT_TRUE(s.Create(&e, p.c_str(), 0)->isEmpty());
        writeAll(s, "new");
    }
    EXPECT_EQ(contents(p), "new");
    {
        // FlagCreateNew: the file must not exist yet.
        PFileStream s;
        ErrorChain e;
        EXPECT_FALSE(s.Create(&e, p.c_str(), PFileStream::FlagCreateNew)->isEmpty());
        EXPECT_GT(e.code(), 0);  // the system's error code
        EXPECT_EQ(method(e), "PFileStream::Create");
        EXPECT_FALSE(message(e).empty());
#ifdef _WIN32
        EXPECT_EQ(e.code(), 80);  // ERROR_FILE_EXISTS
#endif
        // A failed Create leaves the stream closed and uncounted, and the check below shows that
        // the existing file was not touched.
        EXPECT_EQ(s.GetOpenCount(), 0);
        EXPECT_FALSE(s.IsHandleOpen());
    }
    EXPECT_EQ(contents(p), "new");
}

TEST_F(PFileStreamTest, OpenDispositionsFromStoredFlags)
{
    const std::string missing = path("missing.bin");
    struct Case {
        int32_t flags;
        bool creates;
    };
    // 0 and 1 need an existing file; 2 and 3 create one.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {PFileStream::FlagCreateNew | 1, true}};
    for (const Case& c : cases) {
        // Removed before each row, otherwise a file created for one flag would let the next flag
        // succeed for the wrong reason.
        fs::remove(fs::u8path(missing));
        PFileStream s;
        ErrorChain e;
        s.OpenFile(&e, missing.c_str(), PFileStream::AccessRead | PFileStream::AccessWrite, PFileStream::ShareRead,
                   c.flags);
        EXPECT_EQ(!e.isEmpty(), !c.creates) << c.flags;
        EXPECT_EQ(fs::exists(fs::u8path(missing)), c.creates) << c.flags;
        if (!c.creates) {
            // The error is reported under "Open" although the method called is OpenFile.
            EXPECT_EQ(method(e), "PFileStream::Open");
#ifdef _WIN32
            EXPECT_EQ(e.code(), 2);  // ERROR_FILE_NOT_FOUND
#endif
        }
    }
    {
        // Flag 2 keeps what an existing file holds; 3 empties it.
        const std::string p = path("keep.bin");
        // Written with the C library so the starting content does not depend on the class under
        // test.
        FILE* f = fopen(fs::u8path(p).string().c_str(), "wb");
        fputs("content", f);
        fclose(f);
        PFileStream s;
        ErrorChain e;
        ASSERT_TRUE(s.OpenFile(&e, p.c_str(), PFileStream::AccessRead, PFileStream::ShareRead, 2)->isEmpty());
        EXPECT_EQ(s.GetSize(), 7);
        ASSERT_TRUE(s.Close(&e)->isEmpty());
        ASSERT_TRUE(
            s.OpenFile(&e, p.c_str(), PFileStream::AccessRead | PFileStream::AccessWrite, PFileStream::ShareRead, 3)
                ->isEmpty());
        EXPECT_EQ(s.GetSize(), 0);
    }
    {
        PFileStream s;
        ErrorChain e;
        s.OpenFile(&e, "", PFileStream::AccessRead, PFileStream::ShareRead, 0);
        EXPECT_EQ(message(e), "Empty file name");
        // The name is rejected before the system is asked, so the code is the stream's own and not
        // a system error. A null name is handled like an empty one.
        EXPECT_EQ(e.code(), PStream::StreamFailed);
        ErrorChain e2;
        s.Create(&e2, nullptr, 0);
        EXPECT_EQ(message(e2), "Empty file name");
        EXPECT_EQ(method(e2), "PFileStream::Create");
    }
}

TEST_F(PFileStreamTest, SeekTruncateAndShortReads)
{
    const std::string p = path("data.bin");
    PFileStream s;
    ErrorChain e;
    ASSERT_TRUE(s.Create(&e, p.c_str(), 0)->isEmpty());
    writeAll(s, "0123456789");
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_TRUE(s.IsEOF());

    // SeekEnd counts forwards from the end: -4 is 4 bytes before it.
    ASSERT_TRUE(s.SeekEnd(&e, -4)->isEmpty());
    // 10 - 4 = 6. The sign is the opposite of PBufStream's SeekEnd, where a positive distance goes
    // back, so an offset cannot be carried over between the two classes.
    EXPECT_EQ(s.GetPosition(), 6);
    char out[16] = {};
    ASSERT_TRUE(s.ReadBuffer(&e, out, 4)->isEmpty());
    EXPECT_EQ(std::string(out, 4), "6789");
    ASSERT_TRUE(s.Seek(&e, 2)->isEmpty());
    ASSERT_TRUE(s.SeekOff(&e, 3)->isEmpty());
    EXPECT_EQ(s.GetPosition(), 5);
    ASSERT_TRUE(s.SeekOff(&e, -1)->isEmpty());
    // 2 + 3 - 1 = 4; this position decides where Truncate cuts.
    EXPECT_EQ(s.GetPosition(), 4);

    // Cut at the position: a read of 10 from the start gets 4, and the
    // exact read says so.
    ASSERT_TRUE(s.Truncate(&e)->isEmpty());
    // Truncate has left the file with 4 bytes and the position at its new end, so a seek to the
    // start is needed before reading.
    EXPECT_EQ(s.GetSize(), 4);
    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    int32_t got = -1;
    ASSERT_TRUE(s.Read(&e, out, 10, &got)->isEmpty());
    EXPECT_EQ(got, 4);
    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    s.ReadBuffer(&e, out, 10);
    EXPECT_EQ(message(e), "Expected 10 bytes, got 4");

    // Negative counts move nothing.
    ErrorChain e2;
    got = -1;
    EXPECT_TRUE(s.Read(&e2, out, -5, &got)->isEmpty());
    EXPECT_EQ(got, 0);
    int32_t written = -1;
    EXPECT_TRUE(s.Write(&e2, out, -5, &written)->isEmpty());
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(s.Flush(&e2)->isEmpty());

    EXPECT_EQ(s.GetFileSizeOf(p.c_str()), 4);
    // Looks a file up by name, independent of the one that is open, and reports a missing file as
    // -1.
    EXPECT_EQ(s.GetFileSizeOf(path("nothing").c_str()), -1);
}

TEST_F(PFileStreamTest, WireFormatsInAFileByteForByte)
{
    const std::string p = path("strings.bin");
    {
        PFileStream s;
        ErrorChain e;
        ASSERT_TRUE(s.Create(&e, p.c_str(), 0)->isEmpty());
        int32_t count = 0;
        // The 5 counts the closing NUL after the 4 characters of the path, as the backup file
        // does.
        ASSERT_TRUE(s.WritePascalStr(&e, "C:\\a", 5, &count)->isEmpty());
        ASSERT_TRUE(s.WriteCharString(&e, RefString("xyz"))->isEmpty());
        ASSERT_TRUE(s.WriteInt32(&e, -2)->isEmpty());
    }
    // Sizes add up as 2 + 5, 4 + 3 and 4, giving 18. The explicit length is needed because the
    // text contains NULs. The literal is split since a hex escape takes in all hex digits that
    // follow: "\x00C" would be one character.
    EXPECT_EQ(contents(p),
              std::string("\x05\x00"
                          "C:\\a\x00"
                          "\x03\x00\x00\x00"
                          "xyz"
                          "\xFE\xFF\xFF\xFF",
                          18));

    // Read back from a copy cut inside the char string: the declared length
    // is more than the file holds.
    PFileStream s;
    ErrorChain e;
    ASSERT_TRUE(s.OpenFile(&e, p.c_str(), PFileStream::AccessRead | PFileStream::AccessWrite, PFileStream::ShareRead, 0)
                    ->isEmpty());
    // The char string starts at 7 and its characters at 11, so a cut at 12 keeps the whole length
    // word and one of the three characters.
    ASSERT_TRUE(s.Seek(&e, 12)->isEmpty());
    ASSERT_TRUE(s.Truncate(&e)->isEmpty());
    ASSERT_TRUE(s.Seek(&e, 0)->isEmpty());
    char buffer[1560];
    uint16_t length = sizeof buffer;
    int32_t count = 0;
    ASSERT_TRUE(s.ReadPascalStr1(&e, buffer, &length, &count)->isEmpty());
    EXPECT_STREQ(buffer, "C:\\a");
    EXPECT_EQ(length, 5);
    RefString text("old");
    s.ReadCharString(&e, &text);
    EXPECT_EQ(message(e), "expected 3 bytes, got 1");
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(PFileStreamTest, Utf8NamesAndClosedStreams)
{
    // Split after \xBC because the following 'b' is a hex digit and would be taken into the
    // escape.
    const char* name = "\xC3\xBC"
                       "ber-\xE2\x82\xAC.txt";  // "über-€.txt"
    const std::string p = path(name);
    PFileStream s;
    ErrorChain e;
    ASSERT_TRUE(s.Create(&e, p.c_str(), 0)->isEmpty()) << message(e);
    writeAll(s, "x");
    // A stale error in the holder is not the file's failure.
    ErrorChain::make(&e, "earlier", -9, "stale");
    ASSERT_TRUE(s.Flush(&e)->isEmpty());
    ErrorChain::make(&e, "earlier", -9, "stale");
    ASSERT_TRUE(s.Close(&e)->isEmpty());
    EXPECT_TRUE(fs::exists(dir / fs::u8path(name)));
    EXPECT_EQ(s.GetFileSizeOf(p.c_str()), 1);

    // A closed stream fails every operation with the system's text.
    ErrorChain e2;
    EXPECT_FALSE(s.Close(&e2)->isEmpty());
    EXPECT_EQ(method(e2), "PFileStream::Close");
    // The failed second Close must not take the count below 0.
    EXPECT_EQ(s.GetOpenCount(), 0);
    ErrorChain e3;
    int32_t got = 0;
    char out[4];
    EXPECT_FALSE(s.Read(&e3, out, 4, &got)->isEmpty());
    EXPECT_EQ(method(e3), "PFileStream::Read");
    // These two have no holder to report through, so -1 is their only sign of failure.
    EXPECT_EQ(s.GetSize(), -1);
    EXPECT_EQ(s.GetPosition(), -1);
}

TEST_F(PFileStreamTest, ReopensUnderItsOwnStoredPath)
{
    // The stream's own path handed back to it is copied before the old copy
    // is released.
    const std::string p = path("again.bin");
    PFileStream s;
    ErrorChain e;
    ASSERT_TRUE(s.Create(&e, p.c_str(), 0)->isEmpty()) << message(e);
    writeAll(s, "abc");
    // GetPath points into memory the stream itself owns and is about to replace. Releasing it
    // before copying would read freed memory.
    ASSERT_TRUE(s.OpenFile(&e, s.GetPath(), PFileStream::AccessRead, PFileStream::ShareRead, 0)->isEmpty())
        << message(e);
    EXPECT_EQ(std::string(s.GetPath()), p);
    EXPECT_EQ(s.GetSize(), 3);
    // Flag 1 keeps the 3 bytes and stands behind them, which shows the same file was opened again
    // and not a new one.
    ASSERT_TRUE(s.Create(&e, s.GetPath(), 1)->isEmpty()) << message(e);
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_TRUE(s.SetFile(s.GetPath(), PFileStream::AccessRead, PFileStream::ShareRead, 0));
    EXPECT_EQ(std::string(s.GetPath()), p);
}

#ifdef _WIN32
TEST_F(PFileStreamTest, DefaultShareModeLetsOthersReadOnly)
{
    const std::string p = path("shared.log");
    PFileStream writer;
    ErrorChain e;
    ASSERT_TRUE(writer.Create(&e, p.c_str(), 0)->isEmpty());
    writeAll(writer, "line");

    PFileStream otherWriter;
    ErrorChain e2;
    // Offers to share everything itself, so the refusal can only come from the mode the first
    // writer was opened with.
    otherWriter.OpenFile(&e2, p.c_str(), PFileStream::AccessWrite, PFileStream::ShareRead | PFileStream::ShareWrite, 0);
    EXPECT_EQ(e2.code(), 32);  // ERROR_SHARING_VIOLATION

    PFileStream reader;
    ErrorChain e3;
    // The reader must allow ShareWrite because the writer already holds the file with write
    // access; the system checks the sharing in both directions.
    EXPECT_TRUE(
        reader.OpenFile(&e3, p.c_str(), PFileStream::AccessRead, PFileStream::ShareRead | PFileStream::ShareWrite, 0)
            ->isEmpty())
        << message(e3);
}
#endif
