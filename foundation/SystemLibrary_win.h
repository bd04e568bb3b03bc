// Where the program looks for the libraries it loads. A library of a
// system name planted beside the program, in the current folder or along
// PATH (a download folder holds whatever a web page put there) must never
// run inside the installer: libraries that come with the system are loaded
// from the system folder only.
#pragma once

#include <windows.h>

// Restricts the search of every library that is loaded from now on by its
// name, and of the libraries those pull in, to the system folder
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32); a library
// loaded by its full path with LOAD_WITH_ALTERED_SEARCH_PATH still finds
// its own dependencies in its folder first. Where the system lacks the
// call (looked up at run time: Windows 7 without its loader update), the
// current folder is at least taken out of the search (SetDllDirectoryW
// with an empty text). Called first thing in the program's entry, before
// anything loads a library. True when the restriction to the system folder
// is in place.
bool restrictLibrarySearch() noexcept;

// Loads a library of the system by its file name (e.g. L"userenv.dll")
// from the system folder only, whatever the default search: with
// LOAD_LIBRARY_SEARCH_SYSTEM32, or, where the system does not know that
// flag, by its full path in the system folder. A name holding a separator
// is refused. Null on failure, with the reason in GetLastError.
HMODULE loadSystemLibrary(const wchar_t* name) noexcept;
