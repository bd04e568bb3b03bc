// Loading dynamic libraries on Windows (Plugin_win.cpp): a library by its
// absolute path, its exported functions, and unloading it.
#pragma once

#include "foundation/ErrorChain.h"

// A loaded module (an HMODULE).
typedef void* LibraryHandle;

// Loads the dynamic library at a UTF-8 path. Only an absolute path is
// accepted ("C:\\dir\\x.dll", "C:/dir/x.dll" or a UNC path), and the
// library's own dependencies are resolved from its folder first
// (LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH); the current folder
// and PATH are never searched for the library itself. On failure null, and
// the error holds one link: method "loadLib", code = the Windows error code
// (ERROR_BAD_PATHNAME for a path that is not absolute), message
// "LoadLibrary failed (%i): %s" with the code and the system's text for it.
LibraryHandle loadLib(const char* path, ErrorChain* error);

// The address of the library's exported function, or null.
void* getLibProc(LibraryHandle module, const char* name);

// FreeLibrary; true on success.
bool freeLib(LibraryHandle module);
