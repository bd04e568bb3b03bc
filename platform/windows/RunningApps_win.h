// The parts of the running-application operations (WiniRunningApps.cpp)
// that tests reach directly: the token privilege and the folder decision.
#pragma once

#include <windows.h>

// Enables or disables the named privilege ("SeDebugPrivilege") in the token
// (opened with TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY), in the usual two
// steps; true when the system reports no error.
bool setTokenPrivilege(HANDLE token, const wchar_t* privilege, bool enable);

// How a process whose executable has the wanted name relates to the wanted
// folder. Only Found counts, for isAppRunning and stopApplication alike.
enum class RunningMatch { Found, Outside, Unreadable, NoMemory };

// Without a folder every named process is Found; with one, a process whose
// full path (UTF-8, null: it could not be read) contains the folder text,
// both in "\" form and lower case, is Found, another one Outside, one
// without a path Unreadable, and NoMemory when the texts cannot be copied
// for the comparison.
RunningMatch matchRunningPath(const char* fullPath, const char* directory);
