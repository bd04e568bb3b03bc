/*
 * Builds exact-size transfers, little-endian integers and length-prefixed strings on a stream's
 * virtual primitives, and implements those primitives over a system file and over a memory buffer.
 * Stream methods that take an error chain clear it first and return it, so an empty result means
 * success and each result must be checked before the chain is used again. The primitives Read and
 * Write may move fewer bytes than asked without an error; the buffer and string methods turn that
 * into a failure. PFileStream keeps its position in the system handle, PBufStream in a member.
 * copyStream joins two streams through one heap buffer.
 */
#include "foundation/PStream.h"

#include <cstring>

#include "foundation/Memory.h"
#include "foundation/PFileStreamIo.h"

// ---------------------------------------------------------------------------
// PStream: the operations built on the virtual primitives

PStream::~PStream()
{}

// Writes all n bytes or fails. A Write that takes only part of them, as on a full disk, reports no
// error of its own, so the count is checked here.
ErrorChain* PStream::WriteBuffer(ErrorChain* error, const void* bytes, int32_t n)
{
    ErrorChain::reset(error);
    int32_t written = 0;
    if (!Write(error, bytes, n, &written)->isEmpty()) return error;
    if (written < n)
        return ErrorChain::make(error, "PStream::WriteBuffer", PStream::StreamFailed, "%i of %i bytes written", written,
                                n);
    return error;
}

// Reads exactly n bytes or fails. After a failure the buffer may hold the first part, and the
// stream has moved past what was read.
ErrorChain* PStream::ReadBuffer(ErrorChain* error, void* buffer, int32_t n)
{
    ErrorChain::reset(error);
    int32_t got = 0;
    if (!Read(error, buffer, n, &got)->isEmpty()) return error;
    if (got < n)
        return ErrorChain::make(error, "PStream::ReadBuffer", PStream::StreamFailed, "Expected %i bytes, got %i", n,
                                got);
    return error;
}

// Unlike ReadInt32, a short read is no error here: the value stays untouched and only count tells,
// so the caller has to check it for 2.
ErrorChain* PStream::ReadInt16(ErrorChain* error, int16_t* value, int32_t* count)
{
    ErrorChain::reset(error);
    unsigned char bytes[2] = {0, 0};
    int32_t got = 0;
    Read(error, bytes, 2, &got);
    if (count) *count = got;
    if (error->isEmpty() && got == 2 && value)
        *value = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    return error;
}

// A short write shows only in count, as in ReadInt16. WritePascalStr relies on this to report the
// number of bytes written.
ErrorChain* PStream::WriteInt16(ErrorChain* error, int16_t value, int32_t* count)
{
    ErrorChain::reset(error);
    const uint16_t v = static_cast<uint16_t>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    int32_t written = 0;
    Write(error, bytes, 2, &written);
    if (count) *count = written;
    return error;
}

// Goes through ReadBuffer, so fewer than 4 bytes is a failure and the value stays unchanged.
ErrorChain* PStream::ReadInt32(ErrorChain* error, int32_t* value)
{
    ErrorChain::reset(error);
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!ReadBuffer(error, bytes, 4)->isEmpty()) return error;
    if (value) {
        // Each byte is widened to uint32_t before the shift: a byte of 0x80 or more shifted by 24
        // as a signed int would run into the sign bit.
        const uint32_t v =
            uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
        *value = static_cast<int32_t>(v);
    }
    return error;
}

ErrorChain* PStream::WriteInt32(ErrorChain* error, int32_t value)
{
    ErrorChain::reset(error);
    const uint32_t v = static_cast<uint32_t>(value);
    // Low byte first whatever the machine's byte order: 1000 (0x3E8) is stored as E8 03 00 00.
    const unsigned char bytes[4] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
                                    static_cast<unsigned char>((v >> 16) & 0xFF),
                                    static_cast<unsigned char>((v >> 24) & 0xFF)};
    return WriteBuffer(error, bytes, 4);
}

// Writes the characters alone, without a length or terminator, so a reader must know from
// elsewhere where the text ends. A null text writes nothing and succeeds.
ErrorChain* PStream::WriteText(ErrorChain* error, const char* text)
{
    ErrorChain::reset(error);
    if (!text) return error;
    const size_t length = strlen(text);
    // Stream counts are int32_t; a longer text is refused before its first byte is written, since
    // the cast below would lose its length.
    if (length > size_t(INT32_MAX))
        return ErrorChain::make(error, "PStream::WriteBuffer", PStream::StreamFailed, "%i of %i bytes written", 0,
                                INT32_MAX);
    return WriteBuffer(error, text, static_cast<int32_t>(length));
}

// Stores a 16-bit length and then the bytes without a terminator: "abc" becomes 03 00 61 62 63
// with count 5. The count includes the length bytes and is also set when a write fails.
ErrorChain* PStream::WritePascalStr(ErrorChain* error, const void* bytes, uint16_t length, int32_t* count)
{
    ErrorChain::reset(error);
    int32_t local = 0;
    if (!count) count = &local;
    *count = 0;
    int32_t written = 0;
    // The cast keeps the 16 bits: length 40000 passes as -25536, and the readers cast it back to
    // 40000.
    if (!WriteInt16(error, static_cast<int16_t>(length), &written)->isEmpty()) {
        *count = written;
        return error;
    }
    *count = written;
    if (written < 2)
        return ErrorChain::make(error, "PStream::WritePascalStr", PStream::StreamFailed, "%i of %i bytes written",
                                written, 2);
    if (length == 0) return error;
    // A short write of the text is a failure too: the reader would take the
    // next record's bytes for the rest of this string.
    written = 0;
    Write(error, bytes, length, &written);
    *count = 2 + written;
    if (!error->isEmpty()) return error;
    if (written < int32_t(length))
        return ErrorChain::make(error, "PStream::WritePascalStr", PStream::StreamFailed, "%i of %i bytes written",
                                written, int32_t(length));
    return error;
}

// The buffer needs room for whatever length is stored, up to 65535 bytes, because length is output
// only and no limit is checked. No terminator is added.
ErrorChain* PStream::ReadPascalStr(ErrorChain* error, void* buffer, uint16_t* length, int32_t* count)
{
    ErrorChain::reset(error);
    int32_t localCount = 0;
    uint16_t localLength = 0;
    if (!count) count = &localCount;
    if (!length) length = &localLength;
    *length = 0;
    int16_t stored = 0;
    int32_t got = 0;
    *count = 0;
    if (!ReadInt16(error, &stored, &got)->isEmpty()) {
        *count = got;
        return error;
    }
    *count = got;
    if (got < 2)
        return ErrorChain::make(error, "PStream::ReadPascalStr", PStream::StreamFailed, "expected %i bytes, got %i", 2,
                                got);
    const uint16_t n = static_cast<uint16_t>(stored);
    if (n == 0) return error;
    // When the text is incomplete, length stays 0 and count stays 2, even though ReadBuffer may
    // have consumed some of the text.
    if (!ReadBuffer(error, buffer, n)->isEmpty()) return error;
    *length = n;
    *count = 2 + n;
    return error;
}

// Reads the same format as ReadPascalStr, but with a bounded, terminated result. On entry length
// holds the size of the buffer; on success it holds the length of the text without the terminator.
ErrorChain* PStream::ReadPascalStr1(ErrorChain* error, void* buffer, uint16_t* length, int32_t* count)
{
    ErrorChain::reset(error);
    int32_t localCount = 0;
    uint16_t localLength = 0;
    if (!count) count = &localCount;
    if (!length) length = &localLength;
    // The size must be taken before length is overwritten. A null buffer or a null length counts
    // as size 0, so only an empty string can then be read.
    const int32_t bufferSize = buffer ? *length : 0;
    char* text = static_cast<char*>(buffer);
    int16_t stored = 0;
    int32_t got = 0;
    *count = 0;
    if (!ReadInt16(error, &stored, &got)->isEmpty()) {
        *count = got;
        return error;
    }
    *count = got;
    if (got < 2) return ErrorChain::make(error, "PStream::ReadPascalStr1", -1, "expected %i bytes, got %i", 2, got);
    const int32_t n = static_cast<uint16_t>(stored);
    if (n == 0) {
        if (bufferSize > 0) text[0] = '\0';
        *length = 0;
        return error;
    }
    // The terminator needs a byte too: a 16-byte buffer takes at most 15 characters. On this
    // failure the length bytes are already consumed, the text is still unread, and length keeps
    // the buffer size.
    if (n >= bufferSize)
        return ErrorChain::make(error, "PStream::ReadPascalStr1", -1, "Buffer length = %i too short for %i characters",
                                bufferSize, n);
    if (!ReadBuffer(error, text, n)->isEmpty()) {
        text[0] = '\0';  // no unterminated partial text behind a failure
        return error;
    }
    text[n] = '\0';
    *length = static_cast<uint16_t>(n);
    *count = 2 + n;
    return error;
}

// Stores a 32-bit length and then the bytes without a terminator, the form that ReadCharString
// reads. An empty text is just four zero bytes.
ErrorChain* PStream::WriteCharString(ErrorChain* error, const RefString& text)
{
    ErrorChain::reset(error);
    const int32_t length = text.length();
    if (!WriteInt32(error, length)->isEmpty()) return error;
    if (length == 0) return error;
    int32_t written = 0;
    if (!Write(error, text.c_str(), length, &written)->isEmpty()) return error;
    if (written < length)
        return ErrorChain::make(error, "PStream::WriteBuffer", PStream::StreamFailed, "%i of %i bytes written", written,
                                length);
    return error;
}

ErrorChain* PStream::ReadCharString(ErrorChain* error, RefString* text)
{
    ErrorChain::reset(error);
    RefString localText;
    if (!text) text = &localText;
    // Emptied before the first read, so the early returns below do not leave the caller with the
    // previous text.
    text->release();
    int32_t length = 0;
    if (!ReadInt32(error, &length)->isEmpty()) return error;
    if (length == 0) return error;
    if (length < 0)
        return ErrorChain::make(error, "PStream::ReadCharString", PStream::StreamFailed, "expected %i bytes, got %i",
                                length, 0);
    // The stored length comes from the data: check it against what the
    // stream still holds before allocating, so that a damaged file cannot
    // ask for gigabytes.
    const int64_t size = GetSize();
    const int64_t position = GetPosition();
    // A negative size or position means that the stream cannot tell; the check is then skipped and
    // a short read is caught further down.
    if (size >= 0 && position >= 0) {
        // With size 100 and position 96, 4 bytes are left, so a stored length of 5 fails before
        // anything is allocated. A position behind the end leaves 0.
        const int64_t left = size > position ? size - position : 0;
        if (int64_t(length) > left)
            return ErrorChain::make(error, "PStream::ReadCharString", PStream::StreamFailed,
                                    "expected %i bytes, got %i", length, static_cast<int32_t>(left));
    }
    char* buffer = text->reserve(static_cast<size_t>(length), false);
    if (!buffer) {
        text->release();
        return ErrorChain::make(error, "PStream::ReadCharString", PStream::StreamFailed,
                                "Could not allocate %i characters", length);
    }
    buffer[0] = '\0';
    int32_t got = 0;
    if (!Read(error, buffer, length, &got)->isEmpty()) {
        text->release();
        return error;
    }
    // The stream can still deliver less than its size promised; the partial text is dropped rather
    // than returned.
    if (got < length) {
        text->release();
        return ErrorChain::make(error, "PStream::ReadCharString", PStream::StreamFailed, "expected %i bytes, got %i",
                                length, got);
    }
    // The text fills indexes 0 to length - 1, so the reserved room must include one more byte for
    // this terminator.
    buffer[length] = '\0';
    return error;
}

// The fallback for a stream that does not override it: it always fails and changes nothing.
ErrorChain* PStream::Truncate(ErrorChain* error)
{
    ErrorChain::reset(error);
    return ErrorChain::make(error, "PStream::Truncate", PStream::StreamFailed, "Not implemented");
}

bool PStream::IsEOF()
{
    // This compares positions and needs no failed read: it is true as soon as the last byte has
    // been read. A closed PFileStream returns -1 for both and so counts as at its end.
    return GetPosition() >= GetSize();
}

// ---------------------------------------------------------------------------
// PFileStream

namespace {

ErrorChain* systemError(ErrorChain* error, const char* method, uint32_t code)
{
    const RefString text = PFileIo::errorText(code);
    // The system's text is passed as an argument, not as the format, so a percent sign in it is
    // harmless. The system code becomes the entry's error code.
    return ErrorChain::make(error, method, static_cast<int32_t>(code), "%s", text.textOrEmpty());
}

// systemError for a failed call (code != 0); the chain unchanged otherwise.
ErrorChain* checked(ErrorChain* error, const char* method, uint32_t code)
{
    return code != 0 ? systemError(error, method, code) : error;
}

// Shared by all PFileStream objects: PFileStream::Write calls through this pointer, and
// SetWriteFunction replaces it.
PFileStream::WriteFunction writeFunction = PFileIo::write;

// A closed stream gets the invalid-handle code here without a system call, so the three seek
// methods need no test of their own.
ErrorChain* seekFile(ErrorChain* error, const char* method, void* handle, int64_t distance, int origin)
{
    return checked(error, method,
                   handle ? PFileIo::seek(handle, distance, origin, nullptr) : PFileIo::invalidHandleCode());
}

}  // namespace

PFileStream::PFileStream() noexcept
    : path(nullptr), access(AccessRead | AccessWrite), shareMode(ShareRead), openFlags(DefaultFlags), handle(nullptr)
{}

PFileStream::~PFileStream()
{
    // Nobody can receive an error from a destructor, so the close reports into a local chain that
    // is thrown away.
    if (handle) {
        ErrorChain dropped;
        Close(&dropped);
    }
    memFree(path);
    path = nullptr;
}

// Returns false only when the copy could not be allocated; the stored path is then null. A null
// newPath clears the path and counts as success.
bool PFileStream::StorePath(const char* newPath)
{
    // The new path may be the stored one (GetPath): copy it before the old
    // one is freed.
    char* copy = nullptr;
    if (newPath) {
        const size_t n = strlen(newPath) + 1;
        copy = static_cast<char*>(memAlloc(n));
        if (copy) memcpy(copy, newPath, n);
    }
    memFree(path);
    path = copy;
    return !newPath || copy;
}

// Only records the settings for a later Open; a file that is already open is not affected. Access,
// share mode and flags are stored even when the path could not be.
bool PFileStream::SetFile(const char* newPath, uint32_t newAccess, uint32_t newShare, int32_t flags)
{
    const bool stored = StorePath(newPath);
    access = newAccess;
    shareMode = newShare;
    openFlags = flags;
    return stored;
}

ErrorChain* PFileStream::OpenFile(ErrorChain* error, const char* newPath, uint32_t newAccess, uint32_t newShare,
                                  int32_t flags)
{
    ErrorChain::reset(error);
    // Without this check, a failed copy would show up in Open as an empty file name instead of a
    // lack of memory.
    if (!SetFile(newPath, newAccess, newShare, flags))
        return systemError(error, "PFileStream::Open", PFileIo::outOfMemoryCode());
    return Open(error);
}

// The common end of Open and Create. Access and share mode come in as arguments because Create
// chooses its own and leaves the stored ones alone.
ErrorChain* PFileStream::OpenWith(ErrorChain* error, const char* method, uint32_t withAccess, uint32_t withShare,
                                  int disposition, int32_t flags)
{
    ErrorChain::reset(error);
    if (!path || !path[0]) return ErrorChain::make(error, method, PStream::StreamFailed, "Empty file name");
    // The old handle goes first: on Windows its share mode could refuse a second open of the same
    // file. If the new open then fails, the stream is left closed.
    if (handle) {
        ErrorChain dropped;
        Close(&dropped);
    }
    uint32_t attributes = PFileIo::AttributeNormal;
    if (flags & FlagSequentialScan) attributes |= PFileIo::FlagSequentialScan;
    if (flags & FlagWriteThrough) attributes |= PFileIo::FlagWriteThrough;
    void* opened = nullptr;
    const uint32_t code = PFileIo::open(path, withAccess, withShare, disposition, attributes, &opened);
    // The rest of the class takes a null handle for closed, so success with a null handle is
    // treated as a failure too.
    if (code != 0 || !opened) return systemError(error, method, code != 0 ? code : PFileIo::invalidHandleCode());
    handle = opened;
    // Counted only after a successful open; Close takes it back.
    ++openCount;
    return error;
}

ErrorChain* PFileStream::Open(ErrorChain* error)
{
    ErrorChain::reset(error);
    int disposition;
    // FlagCreateNew overrides the mode bits, so an existing file makes the open fail whatever mode
    // is given.
    if (openFlags & FlagCreateNew) {
        disposition = PFileIo::CreateNew;
    } else {
        switch (openFlags & ModeMask) {
        case 2:
            disposition = PFileIo::OpenAlways;
            break;
        case 3:
            disposition = PFileIo::CreateAlways;
            break;
        default:  // 0 and 1
            disposition = PFileIo::OpenExisting;
            break;
        }
    }
    return OpenWith(error, "PFileStream::Open", access, shareMode, disposition, openFlags);
}

// Creates the file at newPath, or at the stored path when newPath is null. Its mode 1 means open
// or create and append, while mode 1 in Open requires an existing file.
ErrorChain* PFileStream::Create(ErrorChain* error, const char* newPath, int32_t flags)
{
    ErrorChain::reset(error);
    if (newPath && !StorePath(newPath)) return systemError(error, "PFileStream::Create", PFileIo::outOfMemoryCode());
    bool append = false;
    int disposition = PFileIo::CreateAlways;
    if (flags & FlagCreateNew) {
        disposition = PFileIo::CreateNew;
    } else if ((flags & ModeMask) == 1) {
        disposition = PFileIo::OpenAlways;
        append = true;
    }
    // Sharing applies only together with append. The append right without the write right makes
    // the system put each write at the current end, and ShareWrite lets another process hold the
    // file open for writing.
    const bool shared = append && (flags & FlagSharedAppend) != 0;
    const uint32_t withAccess = shared ? AccessRead | AccessAppend : AccessRead | AccessWrite;
    const uint32_t withShare = shared ? ShareRead | ShareWrite : ShareRead;
    if (!OpenWith(error, "PFileStream::Create", withAccess, withShare, disposition, flags)->isEmpty()) return error;
    if (append) {
        // A newly opened file stands at position 0. The plain append mode depends on this one
        // move, because its write right does not tie writes to the end.
        const uint32_t code = PFileIo::seek(handle, 0, PFileIo::FromEnd, nullptr);
        if (code != 0) {
            // Writing from the start would overwrite what the file holds.
            ErrorChain dropped;
            Close(&dropped);
            return systemError(error, "PFileStream::Create", code);
        }
    }
    return error;
}

ErrorChain* PFileStream::Close(ErrorChain* error)
{
    ErrorChain::reset(error);
    void* closing = handle;
    // Forgotten before the system call, so the same handle is not closed twice, even when closing
    // fails. Closing a stream that is not open is an error and leaves openCount alone.
    handle = nullptr;
    const uint32_t code = closing ? PFileIo::close(closing) : PFileIo::invalidHandleCode();
    if (code != 0) return systemError(error, "PFileStream::Close", code);
    --openCount;
    return error;
}

ErrorChain* PFileStream::Flush(ErrorChain* error)
{
    ErrorChain::reset(error);
    return checked(error, "PFileStream::Flush", handle ? PFileIo::flush(handle) : PFileIo::invalidHandleCode());
}

// A short write without a system error is a success here; WriteBuffer is the call that insists on
// all bytes. A negative n is treated as 0.
ErrorChain* PFileStream::Write(ErrorChain* error, const void* bytes, int32_t n, int32_t* written)
{
    ErrorChain::reset(error);
    int32_t done = 0;
    if (n < 0) n = 0;
    const uint32_t code = handle ? writeFunction(handle, bytes, n, &done) : PFileIo::invalidHandleCode();
    // Stored before the error is reported, so the caller learns how many bytes went out even when
    // the call failed.
    if (written) *written = done;
    return checked(error, "PFileStream::Write", code);
}

// Affects every PFileStream from the next Write on. The previous function is returned so that the
// caller can put it back; null selects the system write again.
PFileStream::WriteFunction PFileStream::SetWriteFunction(WriteFunction function) noexcept
{
    WriteFunction previous = writeFunction;
    writeFunction = function ? function : PFileIo::write;
    return previous;
}

// Returns what is there: at the end of the file this is 0 bytes and no error, so the caller must
// look at the count.
ErrorChain* PFileStream::Read(ErrorChain* error, void* buffer, int32_t n, int32_t* read)
{
    ErrorChain::reset(error);
    int32_t done = 0;
    if (n < 0) n = 0;
    const uint32_t code = handle ? PFileIo::read(handle, buffer, n, &done) : PFileIo::invalidHandleCode();
    if (read) *read = done;
    return checked(error, "PFileStream::Read", code);
}

ErrorChain* PFileStream::Seek(ErrorChain* error, int64_t position)
{
    ErrorChain::reset(error);
    return seekFile(error, "PFileStream::Seek", handle, position, PFileIo::FromBegin);
}

ErrorChain* PFileStream::SeekOff(ErrorChain* error, int64_t offset)
{
    ErrorChain::reset(error);
    return seekFile(error, "PFileStream::SeekOff", handle, offset, PFileIo::FromCurrent);
}

// The offset is added to the end of the file: -10 lands ten bytes before it, 0 exactly on it.
ErrorChain* PFileStream::SeekEnd(ErrorChain* error, int64_t offset)
{
    ErrorChain::reset(error);
    return seekFile(error, "PFileStream::SeekEnd", handle, offset, PFileIo::FromEnd);
}

int64_t PFileStream::GetSize()
{
    return handle ? PFileIo::size(handle) : -1;
}

int64_t PFileStream::GetPosition()
{
    if (!handle) return -1;
    int64_t position = -1;
    // A move by 0 bytes leaves the position where it is and reports it.
    if (PFileIo::seek(handle, 0, PFileIo::FromCurrent, &position) != 0) return -1;
    return position;
}

ErrorChain* PFileStream::Truncate(ErrorChain* error)
{
    ErrorChain::reset(error);
    // The cut is made at the current position, so the caller has to seek to the wanted length
    // first.
    return checked(error, "PFileStream::Truncate", handle ? PFileIo::truncate(handle) : PFileIo::invalidHandleCode());
}

// Looks the file up by path, so it needs no open stream. An empty or null path gives -1, the same
// as a file that is not found.
int64_t PFileStream::GetFileSizeOf(const char* filePath)
{
    if (!filePath || !filePath[0]) return -1;
    return PFileIo::findFileSize(filePath);
}

// ---------------------------------------------------------------------------
// PBufStream

PBufStream::PBufStream() noexcept : position(0), buffer(nullptr), size(0), ownsBuffer(true)
{}

// Allocates a zeroed buffer that the stream owns. When the size is not positive or the allocation
// fails, size stays 0, and reads and writes then move 0 bytes.
PBufStream::PBufStream(int64_t bufferSize) noexcept : position(0), buffer(nullptr), size(0), ownsBuffer(true)
{
    // The comparison with SIZE_MAX matters where size_t is narrower than 64 bits: the cast would
    // otherwise allocate less than size claims.
    if (bufferSize > 0 && uint64_t(bufferSize) <= uint64_t(SIZE_MAX)) {
        buffer = static_cast<unsigned char*>(memAlloc(static_cast<size_t>(bufferSize)));
        if (buffer) {
            memset(buffer, 0, static_cast<size_t>(bufferSize));
            size = bufferSize;
        }
    }
}

PBufStream::~PBufStream()
{
    if (ownsBuffer) memFree(buffer);
    buffer = nullptr;
}

// Switches to memory that stays the caller's and has to outlive its use here; a buffer owned so
// far is freed. The position is kept, and Open sets it back to 0.
void PBufStream::Attach(void* newBuffer, int64_t newSize) noexcept
{
    if (ownsBuffer) memFree(buffer);
    buffer = static_cast<unsigned char*>(newBuffer);
    size = (buffer && newSize > 0) ? newSize : 0;
    ownsBuffer = false;
}

ErrorChain* PBufStream::Open(ErrorChain* error)
{
    ErrorChain::reset(error);
    // Opening only rewinds: the buffer and its contents stay, so data written before can be read
    // back from the start.
    position = 0;
    ++openCount;
    return error;
}

ErrorChain* PBufStream::Close(ErrorChain* error)
{
    ErrorChain::reset(error);
    --openCount;
    return error;
}

ErrorChain* PBufStream::Flush(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

// The buffer never grows. With size 10 and position 8, writing 5 bytes stores 2 and succeeds with
// a count of 2.
ErrorChain* PBufStream::Write(ErrorChain* error, const void* bytes, int32_t n, int32_t* written)
{
    ErrorChain::reset(error);
    int32_t k = 0;
    if (n > 0 && bytes && position < size) {
        const int64_t room = size - position;
        // Compared as 64-bit values first; the cast is reached only when room is below n and
        // therefore fits.
        k = room < n ? static_cast<int32_t>(room) : n;
        memcpy(buffer + position, bytes, static_cast<size_t>(k));
        position += k;
    }
    if (written) *written = k;
    return error;
}

ErrorChain* PBufStream::Read(ErrorChain* error, void* out, int32_t n, int32_t* read)
{
    ErrorChain::reset(error);
    int32_t k = 0;
    // At the end of the buffer nothing is copied and the count is 0, without an error, as with a
    // file.
    if (n > 0 && out && position < size) {
        const int64_t left = size - position;
        k = left < n ? static_cast<int32_t>(left) : n;
        memcpy(out, buffer + position, static_cast<size_t>(k));
        position += k;
    }
    if (read) *read = k;
    return error;
}

ErrorChain* PBufStream::Seek(ErrorChain* error, int64_t newPosition)
{
    ErrorChain::reset(error);
    // A position equal to size is allowed: it is the end, where reads and writes move nothing. A
    // refused seek leaves the position unchanged.
    if (newPosition < 0 || newPosition > size)
        return ErrorChain::make(error, "PBufStream::Seek", PStream::StreamFailed,
                                "Seek position=%lli, buffer size=%lli", static_cast<long long>(newPosition),
                                static_cast<long long>(size));
    position = newPosition;
    return error;
}

ErrorChain* PBufStream::SeekOff(ErrorChain* error, int64_t offset)
{
    ErrorChain::reset(error);
    int64_t target = 0;
    // An overflowing sum is set to the limit of its range instead of wrapping round to a position
    // that might look valid.
    if (__builtin_add_overflow(position, offset, &target)) target = offset < 0 ? INT64_MIN : INT64_MAX;
    return Seek(error, target);
}

ErrorChain* PBufStream::SeekEnd(ErrorChain* error, int64_t offset)
{
    ErrorChain::reset(error);
    // The offset counts backwards from the end: with size 100, offset 10 gives position 90, and
    // offset 100 gives the start.
    if (offset < 0 || offset > size)
        return ErrorChain::make(error, "PBufStream::SeekEnd", PStream::StreamFailed,
                                "Seek position=%lli, buffer size=%lli", static_cast<long long>(offset),
                                static_cast<long long>(size));
    position = size - offset;
    return error;
}

// ---------------------------------------------------------------------------
// copyStream

ErrorChain* copyStream(ErrorChain* error, PStream* destination, PStream* source, int64_t count, int64_t* bytesRead,
                       int64_t* bytesWritten, int32_t chunkSize)
{
    ErrorChain::reset(error);
    int64_t localRead = 0, localWritten = 0;
    if (!bytesRead) bytesRead = &localRead;
    if (!bytesWritten) bytesWritten = &localWritten;
    *bytesRead = 0;
    *bytesWritten = 0;
    // Nothing to copy is a success with both counts 0, even when a stream is null.
    if (count <= 0) return error;
    if (!destination || !source)
        return ErrorChain::make(error, "copyStream", PStream::StreamFailed, "No stream to copy %s",
                                destination ? "from" : "to");

    constexpr int32_t DefaultChunk = 32768;
    constexpr int32_t MaxChunk = 33554432;
    int32_t chunk = chunkSize > 0 ? chunkSize : DefaultChunk;
    if (chunk > MaxChunk) chunk = MaxChunk;
    // No pass moves more than count bytes: a smaller copy needs no more room.
    if (int64_t(chunk) > count) chunk = static_cast<int32_t>(count);
    unsigned char* buffer = static_cast<unsigned char*>(memAlloc(static_cast<size_t>(chunk)));
    // A large buffer may be refused where a modest one is not, so one more attempt is made at the
    // default size.
    if (!buffer && chunk > DefaultChunk) {
        chunk = DefaultChunk;
        buffer = static_cast<unsigned char*>(memAlloc(static_cast<size_t>(chunk)));
    }
    if (!buffer)
        return ErrorChain::make(error, "copyStream", PStream::StreamFailed,
                                "Could not allocate a copy buffer of %i bytes", chunk);

    int64_t remaining = count;
    for (;;) {
        // The last pass asks only for the rest: 100000 bytes in chunks of 32768 take three full
        // passes and one of 1696, so the source is not read beyond count.
        const int32_t ask = remaining < chunk ? static_cast<int32_t>(remaining) : chunk;
        int32_t got = 0;
        // Read clears the chain on each pass, and a failure leaves its entry there for the final
        // return. Bytes of a failed read are not added to bytesRead.
        if (!source->Read(error, buffer, ask, &got)->isEmpty()) break;
        *bytesRead += got;
        int32_t put = 0;
        if (!destination->Write(error, buffer, got, &put)->isEmpty()) break;
        *bytesWritten += put;
        remaining -= put;
        // Bytes the destination did not take are lost for good: stop rather
        // than read on and leave a hole in the copy.
        if (put < got) {
            ErrorChain::make(error, "copyStream", PStream::StreamFailed, "%i of %i bytes written", put, got);
            break;
        }
        // Fewer bytes than asked are taken as the end of the source. The copy then succeeds with
        // less than count, so a caller that needs all of it must compare bytesWritten with count.
        if (got < ask || remaining <= 0) break;
    }
    // The loop is left only by break, so each outcome, failures included, comes through here and
    // frees the buffer.
    memFree(buffer);
    return error;
}
