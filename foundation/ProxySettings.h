// The user's Internet proxy configuration, read once per process from the
// registry (HKEY_CURRENT_USER
// "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings":
// "ProxyEnable", "ProxyServer", "ProxyOverride").
//
// The text parsing is portable and pure; the registry reading is Windows
// only (the portable build has no proxy settings).
#pragma once

#include <cstdint>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

struct ProxySettings {
    int32_t enabled = 0;  // 1 when the user's proxy is switched on
    RefString httpProxy;  // "http://" + host and port, or empty
    RefString httpsProxy;
    RefString ftpProxy;
    RefString overrideText;       // the raw list of addresses that bypass the proxy
    RefStringArray overrideList;  // that text split at ";" (empty items skipped)

    // Disabled, every text released, the override list emptied.
    void clear() noexcept;
};

// An address as a proxy URL: "http://" + address, unless the address
// already carries a scheme ("://"). Null or empty address: the null string.
RefString proxyAddress(const char* address) noexcept;

// Fills the three proxy slots from a "ProxyServer" text (the slots are
// emptied first). A list ("scheme=address" items separated by ";", or a
// single "scheme=address" item) gives each item with a non-empty address to
// the slot of its scheme: "http", "https" or "ftp" without regard to case
// (other schemes are ignored). Any other text is one address for all three.
void parseProxyServer(const char* text, ProxySettings* settings) noexcept;

// Sets the override text and splits it at ";" into the override list (empty
// items skipped); a null or empty text empties both.
void parseProxyOverride(const char* text, ProxySettings* settings) noexcept;

// The user's proxy settings into settings (the texts shared, the override
// list copied). The registry is read on the first call and again only with
// force; a later call answers the cached settings. Reports the failure to
// open the key or to read "ProxyEnable" (the settings are then disabled, and
// later calls without force answer them without error); failures to read
// the other two values leave their texts empty. Not guarded: the first call
// must not race with another.
ErrorChain* getProxySettings(ErrorChain* out, ProxySettings* settings, bool force) noexcept;

// For tests: reads the settings from another sub-key of HKEY_CURRENT_USER
// (null: the system's key). Returns the previous sub-key (null: the system's).
const char* setProxySettingsKeyPath(const char* subKeyPath) noexcept;
