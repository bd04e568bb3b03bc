// The material library's registry key on Windows (MtlLibDownload_win.cpp).
#pragma once

#include <windows.h>

// Opens (create: creates) HKEY_CURRENT_USER\Software\Querl Group\Korvex
// Material Library for reading, creating sub-keys and setting values: 0 with
// the key, else the first failing call's system code.
long openMtlLibRegistryKey(bool create, HKEY* key);
