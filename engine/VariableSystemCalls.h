// The system calls behind the predefined variables and the variable sources
// that the portable engine cannot make itself: the user's temporary folder
// and the existence of a file. The Windows build asks the system
// (VariableSystemCalls_win.cpp); the native build answers from the process
// environment and the native file system (VariableSystemCalls_posix.cpp).
// Tests replace the table to make a call fail.
#pragma once

#include <cstdint>

#include "engine/ReplaceableCalls.h"

struct VariableSystemCalls {
    // The user's temporary folder without trailing separators into a buffer
    // of size bytes: 0, or 1 when it cannot be had or does not fit (the
    // buffer then holds the empty text).
    int (*tempPath)(char* buffer, int32_t size);
    // True when the path names an existing file or folder.
    bool (*pathExists)(const char* path);
};

// The system's own table.
const VariableSystemCalls& systemVariableCalls() noexcept;

// The table in use (the system's own unless a test replaced it).
inline const VariableSystemCalls& variableSystemCalls() noexcept
{
    return ReplaceableCalls<VariableSystemCalls, systemVariableCalls>::current();
}
// Replaces the table; null restores the system's own. Returns the previous
// table. Not guarded: call it only while no installer runs.
inline const VariableSystemCalls* setVariableSystemCalls(const VariableSystemCalls* calls) noexcept
{
    return ReplaceableCalls<VariableSystemCalls, systemVariableCalls>::replace(calls);
}
