// The native build has no registry, and so no proxy settings.
#include "foundation/ProxySettings.h"

namespace {
const char* proxyKeyPath = nullptr;
}

ErrorChain* getProxySettings(ErrorChain* out, ProxySettings* settings, bool) noexcept
{
    ErrorChain::reset(out);
    if (settings) settings->clear();
    return out;
}

const char* setProxySettingsKeyPath(const char* subKeyPath) noexcept
{
    const char* previous = proxyKeyPath;
    proxyKeyPath = subKeyPath;
    return previous;
}
