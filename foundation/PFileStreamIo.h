// The system calls behind PFileStream: one implementation over the Windows
// file API (PFileStream_win.cpp) and one over POSIX descriptors
// (PFileStream_posix.cpp, for native builds). Internal to the stream code.
//
// Every call returns 0 on success or the system's error code (a Windows
// error code, or errno), and errorText turns such a code into the text used
// in messages. A handle is opaque and never null while open.
#pragma once

#include <cstdint>

#include "foundation/RefString.h"

namespace PFileIo {

// The dispositions, with the values of the Windows API.
enum Disposition {
    CreateNew = 1,     // fails when the file exists
    CreateAlways = 2,  // creates or truncates
    OpenExisting = 3,  // fails when the file does not exist
    OpenAlways = 4     // opens or creates
};

// Attribute flags, with the values of the Windows API.
enum : uint32_t { AttributeNormal = 0x00000080u, FlagSequentialScan = 0x08000000u, FlagWriteThrough = 0x80000000u };

// path: UTF-8. access / share: the Windows bits (see PFileStream).
uint32_t open(const char* path, uint32_t access, uint32_t share, int disposition, uint32_t attributes, void** handle);
uint32_t close(void* handle);
uint32_t flush(void* handle);
// n >= 0.
uint32_t read(void* handle, void* buffer, int32_t n, int32_t* got);
uint32_t write(void* handle, const void* bytes, int32_t n, int32_t* written);

enum SeekOrigin { FromBegin = 0, FromCurrent = 1, FromEnd = 2 };
// newPosition may be null.
uint32_t seek(void* handle, int64_t distance, int origin, int64_t* newPosition);
// -1 on failure.
int64_t size(void* handle);
// Cuts the file at the current position.
uint32_t truncate(void* handle);
// The size of the file found at path, -1 when there is none.
int64_t findFileSize(const char* path);

// The code of a bad or closed handle.
uint32_t invalidHandleCode();
// The code of an allocation failure.
uint32_t outOfMemoryCode();
// The message text for a code.
RefString errorText(uint32_t code);

}  // namespace PFileIo
