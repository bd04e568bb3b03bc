// Reading the process environment and the process identifier (the writer, setEnv, is in
// ConsoleOutput.h). Names and values are UTF-8; on Windows they go through
// the C runtime's wide environment, the one setEnv changes.
#pragma once

#include <cstdint>

// Looks up an environment variable of the process. When it is defined, at
// most size - 1 bytes of its UTF-8 value are copied into the buffer (never
// splitting a UTF-8 sequence), the buffer is terminated and the result is
// the full length of the value in bytes (without the terminator), so a
// result >= size means the copy was cut. -1 when the variable is not
// defined, for a null or empty name, and when the name or value cannot be
// converted; the buffer then holds the empty text. A null buffer or a size
// of 0 or less only answers.
int32_t getEnv(const char* name, char* buffer, int32_t size);

// The system's identifier of this process.
uint32_t currentProcessId();
