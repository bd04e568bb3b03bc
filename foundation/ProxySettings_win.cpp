// Reading the user's proxy settings from the registry.
#include "foundation/ProxySettings.h"

#include <windows.h>

#include "foundation/Registry.h"

namespace {

const char* const SystemKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Null selects SystemKeyPath. The pointer is stored without copying the text, so the caller's
// string must stay valid while it is set.
const char* proxyKeyPath = nullptr;

// The process's cached settings.
struct ProxyCache {
    ProxySettings settings;
    // Means that a read was attempted, not that it succeeded.
    bool read = false;
};

ProxyCache& cache() noexcept
{
    static ProxyCache instance;
    return instance;
}

// The value's text, or the null string when it cannot be had.
RefString readText(const Zevrin::RegistryKey& key, const char* name) noexcept
{
    // A local chain keeps a failure here away from the caller, who just sees an empty text.
    ErrorChain error;
    Zevrin::RegistryValue value;
    RefString text;
    if (Zevrin::readRegistryValue(&error, key, name, &value)->isEmpty()) value.getString(&text);
    return text;
}

// Expects settings to be cleared already: each early return leaves them as they came, which is
// what makes them count as disabled.
void readSettings(ErrorChain* out, ProxySettings* settings) noexcept
{
    ErrorChain::reset(out);
    Zevrin::RegistryKey root;
    root.initPredefined(HKEY_CURRENT_USER);
    Zevrin::RegistryKey key;
    if (!key.open(out, root, proxyKeyPath ? proxyKeyPath : SystemKeyPath, Zevrin::RegistryKey::ModeRead)->isEmpty())
        return;

    Zevrin::RegistryValue enable;
    if (!Zevrin::readRegistryValue(out, key, "ProxyEnable", &enable)->isEmpty()) return;
    uint32_t on = 0;
    // A non-zero answer from getDword ends here just like a stored 0: disabled, with no error
    // added, and the server and bypass texts are not read.
    if (enable.getDword(&on) != 0 || on == 0) return;
    settings->enabled = 1;

    RefString server = readText(key, "ProxyServer");
    parseProxyServer(server.c_str(), settings);
    RefString bypass = readText(key, "ProxyOverride");
    parseProxyOverride(bypass.c_str(), settings);
}

}  // namespace

ErrorChain* getProxySettings(ErrorChain* out, ProxySettings* settings, bool force) noexcept
{
    ErrorChain::reset(out);
    ProxyCache& cached = cache();
    if (!cached.read || force) {
        // Set before the read, so a failure is cached too: the next call without force answers
        // disabled settings and an empty error.
        cached.read = true;
        cached.settings.clear();
        readSettings(out, &cached.settings);
    }
    // With null settings the call can still fill or refresh the cache.
    if (settings) {
        settings->enabled = cached.settings.enabled;
        settings->httpProxy = cached.settings.httpProxy;
        settings->httpsProxy = cached.settings.httpsProxy;
        settings->ftpProxy = cached.settings.ftpProxy;
        settings->overrideText = cached.settings.overrideText;
        settings->overrideList.release();
        settings->overrideList.copyFrom(cached.settings.overrideList);
    }
    return out;
}

const char* setProxySettingsKeyPath(const char* subKeyPath) noexcept
{
    const char* previous = proxyKeyPath;
    // Leaves the cache as it is: once settings have been read, the new path takes effect at the
    // next getProxySettings call with force.
    proxyKeyPath = subKeyPath;
    return previous;
}
