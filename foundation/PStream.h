// PStream: the byte-stream interface of the system, with a file stream
// (PFileStream) and a fixed-size memory stream (PBufStream), and copyStream,
// which moves bytes from one stream to another in chunks.
//
// Every operation that can fail takes the address of an error holder as its
// first argument, empties it on entry, fills it on failure and returns it;
// an empty holder means success (the holder rule of ErrorChain.h). Counts
// are signed 32-bit, positions, offsets and sizes signed 64-bit. No
// operation throws, and no operation locks: a stream is used by one thread
// at a time.
//
// A short transfer by Read or Write themselves is not an error (the count
// tells it); the exact operations (ReadBuffer, WriteBuffer, the integer and
// string operations) turn it into one.
//
// Wire formats, little-endian throughout:
//   16-bit integer  2 bytes, low byte first
//   32-bit integer  4 bytes, low byte first
//   Pascal string   length L as unsigned 16-bit integer, then exactly L bytes
//                   (whether a terminating NUL is among them is the caller's
//                   choice; nothing is added or removed)
//   char string     length L as signed 32-bit integer, then exactly L bytes
//                   of text without terminator; L = 0 is the empty text
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"

class PStream {
public:
    // The code of the streams' own failures (a short read or write, a seek
    // outside the data, no memory, an operation the stream lacks); failures
    // of the system keep the system's code.
    enum StreamCode : int32_t { StreamFailed = -1 };

    PStream() noexcept : openCount(0) {}
    virtual ~PStream();

    PStream(const PStream&) = delete;
    PStream& operator=(const PStream&) = delete;

    virtual ErrorChain* Open(ErrorChain* error) = 0;
    virtual ErrorChain* Close(ErrorChain* error) = 0;
    virtual ErrorChain* Flush(ErrorChain* error) = 0;

    // Writes up to n bytes; written receives the count (a short count is not
    // an error).
    virtual ErrorChain* Write(ErrorChain* error, const void* bytes, int32_t n, int32_t* written) = 0;

    // The bytes of a C text without its terminator; a short write fails as
    // WriteBuffer does (method "PStream::WriteBuffer"). Null text: nothing.
    virtual ErrorChain* WriteText(ErrorChain* error, const char* text);

    // Writes length as a 16-bit integer, then the length bytes. count
    // receives the bytes written (2 + text bytes). A short write of either
    // part fails with "%i of %i bytes written" (method
    // "PStream::WritePascalStr").
    virtual ErrorChain* WritePascalStr(ErrorChain* error, const void* bytes, uint16_t length, int32_t* count);

    // Reads up to n bytes; read receives the count. A short count without an
    // error is the end of the data.
    virtual ErrorChain* Read(ErrorChain* error, void* buffer, int32_t n, int32_t* read) = 0;

    // Reads exactly n bytes; fewer fail with "Expected %i bytes, got %i"
    // (method "PStream::ReadBuffer").
    virtual ErrorChain* ReadBuffer(ErrorChain* error, void* buffer, int32_t n);

    // Reads a Pascal string into buffer without a terminator: length
    // receives the stored length, count the bytes read. The buffer must have
    // room for 65,535 bytes, whatever the stored length: use ReadPascalStr1
    // for any smaller buffer and for all data that comes from a file.
    virtual ErrorChain* ReadPascalStr(ErrorChain* error, void* buffer, uint16_t* length, int32_t* count);

    // The bounded form: on entry length holds the buffer's size. A stored
    // length that is not less than the buffer's size fails with "Buffer
    // length = %i too short for %i characters" before anything more is
    // read; otherwise the bytes are read, a NUL is stored behind them and
    // length receives the stored length. count: the bytes read.
    virtual ErrorChain* ReadPascalStr1(ErrorChain* error, void* buffer, uint16_t* length, int32_t* count);

    // Writes a char string: the text's length (0 for the empty string) as a
    // 32-bit integer, then its bytes.
    virtual ErrorChain* WriteCharString(ErrorChain* error, const RefString& text);

    // Reads a char string into text. A negative stored length, or one larger
    // than the bytes left in the stream (when the stream knows its size),
    // fails with "expected %i bytes, got %i" before anything is allocated;
    // a short read fails with the same message. On every failure text is
    // left empty.
    virtual ErrorChain* ReadCharString(ErrorChain* error, RefString* text);

    virtual ErrorChain* Seek(ErrorChain* error, int64_t position) = 0;
    virtual ErrorChain* SeekOff(ErrorChain* error, int64_t offset) = 0;
    // Each implementation counts the offset of SeekEnd its own way: see
    // PFileStream and PBufStream.
    virtual ErrorChain* SeekEnd(ErrorChain* error, int64_t offset) = 0;

    // The size, -1 when it cannot be had.
    virtual int64_t GetSize() = 0;
    // The base fails with "Not implemented".
    virtual ErrorChain* Truncate(ErrorChain* error);
    // The current position, -1 when it cannot be had.
    virtual int64_t GetPosition() = 0;
    // True when the position is at or beyond the size.
    virtual bool IsEOF();
    // Successful opens minus successful closes; owners tell by it whether a
    // stream is open.
    virtual int32_t GetOpenCount() { return openCount; }

    // Writes exactly n bytes; fewer fail with "%i of %i bytes written"
    // (method "PStream::WriteBuffer").
    ErrorChain* WriteBuffer(ErrorChain* error, const void* bytes, int32_t n);
    // 2 bytes through Read / Write; count receives the bytes moved and the
    // check is left to the caller. A short read leaves value unchanged.
    ErrorChain* ReadInt16(ErrorChain* error, int16_t* value, int32_t* count);
    ErrorChain* WriteInt16(ErrorChain* error, int16_t value, int32_t* count);
    // Exactly 4 bytes through ReadBuffer / WriteBuffer.
    ErrorChain* ReadInt32(ErrorChain* error, int32_t* value);
    ErrorChain* WriteInt32(ErrorChain* error, int32_t value);

protected:
    int32_t openCount;
};

// A file, opened with the Windows file API (CreateFileW and friends); other
// platforms use their native calls with the same dispositions. Failures of
// system calls carry the system's error code as the link's code and its
// error text as the message; the method is "PFileStream::<operation>".
//
// Open flags (the flags word given to Create, OpenFile or SetFile):
//   bits              Create                       Open (stored flags)
//   0x10 set          CREATE_NEW (over bits 0-1)   CREATE_NEW
//   bits 0-1 = 1      OPEN_ALWAYS, then append     OPEN_EXISTING
//   bits 0-1 = 2      CREATE_ALWAYS                OPEN_ALWAYS
//   bits 0-1 = 3      CREATE_ALWAYS                CREATE_ALWAYS
//   bits 0-1 = 0      CREATE_ALWAYS                OPEN_EXISTING
//   0x04              sequential scan              the same
//   0x08              write-through                the same
//   0x20 with mode 1  appending only, shared       no meaning
//                     for writing
//
// SeekEnd (offset) moves to size + offset: the offset is signed and counts
// forwards from the end, so SeekEnd (-4) is 4 bytes before the end. (A
// PBufStream counts backwards instead.)
class PFileStream : public PStream {
public:
    // Access and share bits, with the values of the Windows API.
    enum : uint32_t {
        AccessRead = 0x80000000u,   // GENERIC_READ
        AccessWrite = 0x40000000u,  // GENERIC_WRITE
        ShareRead = 0x1u,           // FILE_SHARE_READ
        ShareWrite = 0x2u,          // FILE_SHARE_WRITE
        ShareDelete = 0x4u,         // FILE_SHARE_DELETE
        AccessAppend = 0x4u         // FILE_APPEND_DATA: writes only at the end
    };
    enum : int32_t {
        ModeMask = 0x03,
        FlagSequentialScan = 0x04,
        FlagWriteThrough = 0x08,
        FlagCreateNew = 0x10,
        // Create with mode 1 only: the file is opened for appending
        // (AccessRead | AccessAppend) and shared for writing, so that every
        // write lands at the end of the file also while another process
        // appends to it (a debug log that two runs share).
        FlagSharedAppend = 0x20,
        DefaultFlags = 2
    };

    // Closed; no path, read and write access, ShareRead, flags 2.
    PFileStream() noexcept;
    // Closes an open handle (its error dropped) and frees the path.
    ~PFileStream() override;

    // Opens the stored path with the stored access, share mode and flags.
    // A missing or empty path fails with "Empty file name". A handle still
    // open is closed first.
    ErrorChain* Open(ErrorChain* error) override;
    // Closes the handle, which becomes null whatever the result; on success
    // the open count drops by one.
    ErrorChain* Close(ErrorChain* error) override;
    ErrorChain* Flush(ErrorChain* error) override;
    // A negative n counts as 0.
    ErrorChain* Write(ErrorChain* error, const void* bytes, int32_t n, int32_t* written) override;
    ErrorChain* Read(ErrorChain* error, void* buffer, int32_t n, int32_t* read) override;
    ErrorChain* Seek(ErrorChain* error, int64_t position) override;
    ErrorChain* SeekOff(ErrorChain* error, int64_t offset) override;
    // New position = size + offset (offset signed).
    ErrorChain* SeekEnd(ErrorChain* error, int64_t offset) override;
    int64_t GetSize() override;
    // Cuts the file at the current position.
    ErrorChain* Truncate(ErrorChain* error) override;
    int64_t GetPosition() override;

    // SetFile, then Open.
    virtual ErrorChain* OpenFile(ErrorChain* error, const char* path, uint32_t access, uint32_t share, int32_t flags);
    // The size of the file at path, -1 when there is none; the stream's own
    // file plays no part.
    virtual int64_t GetFileSizeOf(const char* path);
    // Stores a copy of the path (null: none) and the access, share mode and
    // flags; does not open. Returns false only when the copy of the path
    // cannot be allocated (no path is stored then).
    virtual bool SetFile(const char* path, uint32_t access, uint32_t share, int32_t flags);
    // Stores a copy of path when it is not null (access, share mode and flags
    // stay), then creates or opens the file with read and write access,
    // ShareRead and the disposition of flags (see the table; FlagSharedAppend
    // changes the access and the share mode). A handle still open is closed
    // first.
    virtual ErrorChain* Create(ErrorChain* error, const char* path, int32_t flags);

    // Test seam: the function that performs the writes of every PFileStream
    // (the system call by default; it returns 0 or the system's error code,
    // and written receives the bytes written), so that a test can make
    // writes fail as a full disk does. Null restores the system call.
    // Returns the previous function.
    typedef uint32_t (*WriteFunction)(void* handle, const void* bytes, int32_t n, int32_t* written);
    static WriteFunction SetWriteFunction(WriteFunction function) noexcept;

    // The stored path, or null.
    const char* GetPath() const noexcept { return path; }
    bool IsHandleOpen() const noexcept { return handle != nullptr; }

private:
    ErrorChain* OpenWith(ErrorChain* error, const char* method, uint32_t access, uint32_t share, int disposition,
                         int32_t flags);
    bool StorePath(const char* newPath);

    char* path;
    uint32_t access;
    uint32_t shareMode;
    int32_t openFlags;
    void* handle;
};

// A stream over a fixed memory buffer that never grows. It has no closed
// state: Open only rewinds it and counts.
//
// SeekEnd (offset) counts backwards from the end: for 0 <= offset <= size
// the position becomes size - offset, so SeekEnd (0) is the end and
// SeekEnd (size) the start. (A PFileStream counts forwards instead.)
class PBufStream : public PStream {
public:
    // No buffer (size 0); the stream owns whatever buffer it is given by the
    // sized constructor.
    PBufStream() noexcept;
    // An owned, zeroed buffer of size bytes; when it cannot be allocated
    // (or size <= 0) the stream has no buffer and size 0.
    explicit PBufStream(int64_t size) noexcept;
    // Frees the buffer when the stream owns it.
    ~PBufStream() override;

    // Frees the current buffer if owned, then uses the caller's buffer of
    // size bytes without owning or copying it. The position is left as it
    // is (Open resets it).
    void Attach(void* buffer, int64_t size) noexcept;

    // Position 0, open count + 1; never fails.
    ErrorChain* Open(ErrorChain* error) override;
    // Open count - 1.
    ErrorChain* Close(ErrorChain* error) override;
    ErrorChain* Flush(ErrorChain* error) override;
    // min(n, size - position) bytes; never fails. n <= 0 moves nothing.
    ErrorChain* Write(ErrorChain* error, const void* bytes, int32_t n, int32_t* written) override;
    ErrorChain* Read(ErrorChain* error, void* buffer, int32_t n, int32_t* read) override;
    // 0 <= position <= size, else "Seek position=%lli, buffer size=%lli".
    ErrorChain* Seek(ErrorChain* error, int64_t position) override;
    // Seek (position + offset).
    ErrorChain* SeekOff(ErrorChain* error, int64_t offset) override;
    // Position = size - offset for 0 <= offset <= size; else the Seek
    // message with (offset, size), method "PBufStream::SeekEnd".
    ErrorChain* SeekEnd(ErrorChain* error, int64_t offset) override;
    int64_t GetSize() override { return size; }
    int64_t GetPosition() override { return position; }
    bool IsEOF() override { return position >= size; }

    // The bytes (null without buffer).
    unsigned char* GetBuffer() const noexcept { return buffer; }
    bool OwnsBuffer() const noexcept { return ownsBuffer; }

private:
    int64_t position;
    unsigned char* buffer;
    int64_t size;
    bool ownsBuffer;
};

// Copies up to count bytes from the source's current position to the
// destination's. bytesRead and bytesWritten receive the totals. chunkSize:
// the piece moved per pass; 0 or less means 32,768, at most 33,554,432
// (32 MiB). The copy ends at the source's end (a short read), when count
// bytes are done, or with the first failure: an error of either stream, or a
// destination that accepts fewer bytes than offered ("%i of %i bytes
// written", method "copyStream"). When no buffer can be had: code -1,
// "Could not allocate a copy buffer of %i bytes". count <= 0: success at
// once.
ErrorChain* copyStream(ErrorChain* error, PStream* destination, PStream* source, int64_t count, int64_t* bytesRead,
                       int64_t* bytesWritten, int32_t chunkSize);
