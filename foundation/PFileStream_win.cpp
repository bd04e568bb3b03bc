// The Windows file API behind PFileStream.
#include <windows.h>

#include "foundation/FileSystem_win.h"
#include "foundation/PFileStreamIo.h"
#include "foundation/SystemErrorText.h"

namespace PFileIo {

namespace {

HANDLE toHandle(void* handle)
{
    return static_cast<HANDLE>(handle);
}

uint32_t lastError()
{
    const DWORD code = GetLastError();
    // Callers take 0 for success, so a failure without a recorded error is given a general code.
    return code != 0 ? static_cast<uint32_t>(code) : static_cast<uint32_t>(ERROR_GEN_FAILURE);
}

}  // namespace

uint32_t open(const char* path, uint32_t access, uint32_t share, int disposition, uint32_t attributes, void** handle)
{
    *handle = nullptr;
    // The wide path lives on the heap: a long path must not take an
    // unbounded amount of stack.
    WidePath wide(path);
    if (!wide.get()) return ERROR_NOT_ENOUGH_MEMORY;
    // Access, share mode, disposition and attributes go through unchanged because PFileIo uses the
    // Windows values for them.
    HANDLE h = CreateFileW(wide.get(), access, share, nullptr, static_cast<DWORD>(disposition), attributes, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, which is not null. Returning here
    // keeps the handle null for the caller, as set above.
    if (h == INVALID_HANDLE_VALUE) return lastError();
    *handle = h;
    return 0;
}

uint32_t close(void* handle)
{
    return CloseHandle(toHandle(handle)) ? 0 : lastError();
}

uint32_t flush(void* handle)
{
    return FlushFileBuffers(toHandle(handle)) ? 0 : lastError();
}

uint32_t read(void* handle, void* buffer, int32_t n, int32_t* got)
{
    DWORD done = 0;
    // Without an OVERLAPPED structure the call is synchronous and moves the file position. At the
    // end of the file it succeeds with 0 bytes. A negative n would turn into a huge DWORD, hence
    // the n >= 0 rule.
    const BOOL ok = ReadFile(toHandle(handle), buffer, static_cast<DWORD>(n), &done, nullptr);
    *got = static_cast<int32_t>(done);
    return ok ? 0 : lastError();
}

uint32_t write(void* handle, const void* bytes, int32_t n, int32_t* written)
{
    DWORD done = 0;
    const BOOL ok = WriteFile(toHandle(handle), bytes, static_cast<DWORD>(n), &done, nullptr);
    *written = static_cast<int32_t>(done);
    // The count is passed on even when the call fails, so the caller can tell how much was taken.
    return ok ? 0 : lastError();
}

uint32_t seek(void* handle, int64_t distance, int origin, int64_t* newPosition)
{
    DWORD method = FILE_BEGIN;
    if (origin == FromCurrent)
        method = FILE_CURRENT;
    else if (origin == FromEnd)
        method = FILE_END;
    // SetFilePointer takes the distance in two halves. 4294967301 (0x100000005) splits into high 1
    // and low 5; -1 gives all bits set in both, which the call reads as one signed 64-bit number.
    LONG high = static_cast<LONG>(distance >> 32);
    const LONG low = static_cast<LONG>(static_cast<uint32_t>(distance & 0xFFFFFFFF));
    // A result of INVALID_SET_FILE_POINTER is also a valid low half: only
    // the last error tells a failure, so it must not be a stale one.
    SetLastError(NO_ERROR);
    const DWORD result = SetFilePointer(toHandle(handle), low, &high, method);
    if (result == INVALID_SET_FILE_POINTER) {
        const DWORD code = GetLastError();
        if (code != NO_ERROR) return static_cast<uint32_t>(code);
    }
    // The call has replaced high with the upper half of the new position. Going through uint32_t
    // keeps a set top bit from spreading over the upper 32 bits when the halves are joined.
    if (newPosition)
        *newPosition = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | result);
    return 0;
}

int64_t size(void* handle)
{
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(toHandle(handle), &high);
    // A low half of 0xFFFFFFFF is also a valid size, for example 4294967295 bytes, so only the
    // last error, cleared beforehand, shows a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

uint32_t truncate(void* handle)
{
    return SetEndOfFile(toHandle(handle)) ? 0 : lastError();
}

int64_t findFileSize(const char* path)
{
    WidePath wide(path);
    if (!wide.get()) return -1;
    WIN32_FIND_DATAW data;
    // This reads the directory entry without opening the file, so another process's share mode
    // does not get in the way.
    HANDLE find = FindFirstFileW(wide.get(), &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    // A search handle needs FindClose, not CloseHandle; the data has already been copied out.
    FindClose(find);
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

uint32_t invalidHandleCode()
{
    return ERROR_INVALID_HANDLE;
}

uint32_t outOfMemoryCode()
{
    return ERROR_NOT_ENOUGH_MEMORY;
}

RefString errorText(uint32_t code)
{
    return win32ErrorText(code);
}

}  // namespace PFileIo
