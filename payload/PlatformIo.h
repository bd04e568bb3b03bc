// The few system steps of the payload code that differ between Windows
// (PlatformIo_win.cpp) and the native build (PlatformIo_posix.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

namespace PayloadIo {

// The separator of the system's paths: "\\" on Windows, "/" elsewhere.
extern const char PathSeparator[];

// 64-bit positions in a C stream: moves to position from the start (true on
// success); the size of the file, the position left at its end (-1 on
// failure).
bool seekTo(FILE* file, int64_t position);
int64_t fileSize(FILE* file);

// A file opened for reading with readAt (path UTF-8); null when it cannot
// be opened. The caller closes it with fclose.
FILE* openForReadingAt(const char* path);

// Exactly size bytes from position into buffer, without the stream's own
// position or buffer, so that several threads may read one file at once;
// false on a failure or a short read.
bool readAt(FILE* file, int64_t position, void* buffer, int64_t size);

// The user's temporary folder with a trailing separator into a buffer of
// size bytes; false when it cannot be had or does not fit.
bool temporaryFolder(char* buffer, int32_t size);

}  // namespace PayloadIo
