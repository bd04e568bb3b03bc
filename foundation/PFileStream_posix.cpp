// POSIX descriptors behind PFileStream, for native (non-Windows) builds. The
// dispositions and access bits follow the Windows meanings; share modes have
// no POSIX counterpart and are ignored.
#ifndef _WIN32

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/PFileStreamIo.h"

namespace PFileIo {

namespace {

constexpr uint32_t GenericRead = 0x80000000u;
constexpr uint32_t GenericWrite = 0x40000000u;
constexpr uint32_t GenericAll = 0x10000000u;
constexpr uint32_t FileReadData = 0x1u;
constexpr uint32_t FileWriteData = 0x2u;
constexpr uint32_t FileAppendData = 0x4u;

// The descriptor + 1, so that descriptor 0 is not a null handle.
int toFd(void* handle)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1;
}

uint32_t lastError()
{
    // A failure must not come out as 0, which callers read as success, so a missing errno becomes
    // EIO.
    return errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
}

// strerror_r exists in two forms: the POSIX one returns an int and fills the buffer, the GNU one
// returns the text. Overload resolution on its result picks the matching pickText, and the other
// stays unused.
[[maybe_unused]] const char* pickText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char* pickText(const char* result, const char*)
{
    return result ? result : "Unknown error";
}

}  // namespace

uint32_t open(const char* path, uint32_t access, uint32_t /*share*/, int disposition, uint32_t attributes,
              void** handle)
{
    *handle = nullptr;
    // Windows access bits are reduced to read and write wishes. The append right alone counts as
    // writing; access with none of these bits opens read-only.
    const bool wantRead = (access & (GenericRead | GenericAll | FileReadData)) != 0;
    const bool wantWrite = (access & (GenericWrite | GenericAll | FileWriteData | FileAppendData)) != 0;
    int flags = O_CLOEXEC;
    if (wantRead && wantWrite)
        flags |= O_RDWR;
    else if (wantWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CreateNew:
        // O_EXCL makes the call fail with EEXIST when the file is already there, also when another
        // process creates it at the same moment.
        flags |= O_CREAT | O_EXCL;
        break;
    case CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OpenAlways:
        flags |= O_CREAT;
        break;
    case OpenExisting:
        break;
    default:
        return EINVAL;
    }
    // With O_DSYNC each write returns only after its data has reached the device.
    if (attributes & FlagWriteThrough) flags |= O_DSYNC;
    // Appending without the right to write elsewhere: every write goes to
    // the end, as with FILE_APPEND_DATA alone on Windows.
    if ((access & FileAppendData) && !(access & (GenericWrite | GenericAll | FileWriteData))) flags |= O_APPEND;
    int fd;
    do {
        // The process's umask takes bits away from 0666. A call interrupted by a signal has opened
        // nothing and is repeated.
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return lastError();
    // A directory is not a file: refuse it as the Windows call does.
    struct stat info;
    // A read-only open of a directory succeeds on POSIX, so the check has to come after it, and
    // the descriptor must be closed again before the error returns.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
#if defined(POSIX_FADV_SEQUENTIAL)
    // Only a hint for read-ahead; its result does not matter to the open.
    if (attributes & FlagSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    *handle = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    return 0;
}

uint32_t close(void* handle)
{
    return ::close(toFd(handle)) == 0 ? 0 : lastError();
}

uint32_t flush(void* handle)
{
    return fsync(toFd(handle)) == 0 ? 0 : lastError();
}

uint32_t read(void* handle, void* buffer, int32_t n, int32_t* got)
{
    // Like ReadFile on a file: as many bytes as asked, fewer only at the end.
    int32_t done = 0;
    // One system call may deliver less than asked, so the loop continues behind the bytes it
    // already has.
    while (done < n) {
        const ssize_t k = ::read(toFd(handle), static_cast<char*>(buffer) + done, size_t(n - done));
        if (k < 0) {
            if (errno == EINTR) continue;
            *got = done;
            // Bytes read before the error are still reported through got.
            return lastError();
        }
        // End of file is a success with a count below n; the caller has to compare the two.
        if (k == 0) break;
        done += static_cast<int32_t>(k);
    }
    *got = done;
    return 0;
}

uint32_t write(void* handle, const void* bytes, int32_t n, int32_t* written)
{
    int32_t done = 0;
    // A partial write continues with the rest: if 4 of 10 bytes are taken, the next call offers 6
    // bytes from offset 4.
    while (done < n) {
        const ssize_t k = ::write(toFd(handle), static_cast<const char*>(bytes) + done, size_t(n - done));
        if (k < 0) {
            if (errno == EINTR) continue;
            *written = done;
            return lastError();
        }
        // No progress without an error would loop forever; the short count leaves the decision to
        // the caller.
        if (k == 0) break;
        done += static_cast<int32_t>(k);
    }
    *written = done;
    return 0;
}

uint32_t seek(void* handle, int64_t distance, int origin, int64_t* newPosition)
{
    int whence = SEEK_SET;
    if (origin == FromCurrent)
        whence = SEEK_CUR;
    else if (origin == FromEnd)
        whence = SEEK_END;
    // lseek returns the new offset from the start of the file whatever the origin, so it can go
    // straight into newPosition.
    const off_t result = lseek(toFd(handle), static_cast<off_t>(distance), whence);
    if (result < 0) return lastError();
    if (newPosition) *newPosition = static_cast<int64_t>(result);
    return 0;
}

int64_t size(void* handle)
{
    struct stat info;
    if (fstat(toFd(handle), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

uint32_t truncate(void* handle)
{
    const int fd = toFd(handle);
    // Moving by 0 from the current position only asks for it, because ftruncate needs an explicit
    // length.
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0) return lastError();
    return ftruncate(fd, position) == 0 ? 0 : lastError();
}

int64_t findFileSize(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0) return -1;
    // A directory counts as found, with size 0 instead of the size of its own entry.
    return S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size);
}

uint32_t invalidHandleCode()
{
    return EBADF;
}

uint32_t outOfMemoryCode()
{
    return ENOMEM;
}

RefString errorText(uint32_t code)
{
    if (code == 0) return RefString();
    char buffer[256];
    buffer[0] = '\0';
    // The GNU form may return a fixed string and leave the buffer untouched, so the text must come
    // from the returned pointer and not from the buffer.
    const char* text = pickText(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    char message[320];
    // Code 2 on Linux, for example, gives "(2) No such file or directory". snprintf cuts a longer
    // text to fit and still terminates it.
    snprintf(message, sizeof message, "(%u) %s", code, text);
    return RefString(message);
}

}  // namespace PFileIo

#endif  // !_WIN32
