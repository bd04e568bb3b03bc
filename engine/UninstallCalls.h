// The file-system calls of the uninstallation and the clean-up run that the
// script actions' table (FileActionCalls.h) does not have: deleting the
// entries that match a mask in a folder tree (the script's
// UninstallWildcards) and the common program-files folder that holds the
// installs cleanup log, and removing one empty folder alone. The Windows build asks the system
// (UninstallCalls_win.cpp); the native build reads the engine's "\\"
// separators as "/" and has no common program-files folder
// (UninstallCalls_posix.cpp). Tests replace the table to point the cleanup
// log into a scratch folder.
#pragma once

#include <cstdint>

#include "engine/ReplaceableCalls.h"

struct UninstallCalls {
    // Deletes the entries matching the mask (no separator in it) in the
    // folder and every folder below it, never following a junction or link;
    // with removeEmptied each folder left empty goes too. The number of
    // matches, -1 when nothing could be started.
    int (*deleteMatching)(const char* directory, const char* mask, bool removeEmptied);
    // Removes one folder when it is empty (never its parents): 0, or -1.
    int (*removeDirectory)(const char* path);
    // The common program-files folder (created when missing), without a
    // trailing separator: 0, or -1 when it cannot be had.
    int32_t (*commonProgramFiles)(char* buffer, int32_t size);
};

// The system's own table.
const UninstallCalls& systemUninstallCalls() noexcept;

// The table in use (the system's own unless a test replaced it).
inline const UninstallCalls& uninstallCalls() noexcept
{
    return ReplaceableCalls<UninstallCalls, systemUninstallCalls>::current();
}
// Replaces the table; null restores the system's own. Returns the previous
// table. Not guarded: call it only while no installer runs.
inline const UninstallCalls* setUninstallCalls(const UninstallCalls* calls) noexcept
{
    return ReplaceableCalls<UninstallCalls, systemUninstallCalls>::replace(calls);
}
