/*
 * Turns the two proxy texts of the user's configuration into the fields of ProxySettings. Each
 * parser empties the fields it fills before looking at its text, so nothing from an earlier parse
 * remains, and neither one touches the enabled flag. Server addresses pass through proxyAddress,
 * which gives them a uniform URL form.
 */
#include "foundation/ProxySettings.h"

#include <cstring>

#include "foundation/StringUtils.h"

void ProxySettings::clear() noexcept
{
    enabled = 0;
    httpProxy.release();
    httpsProxy.release();
    ftpProxy.release();
    overrideText.release();
    overrideList.release();
}

RefString proxyAddress(const char* address) noexcept
{
    if (!address || !*address) return RefString();
    if (strstr(address, "://")) return RefString(address);
    RefString url("http://");
    url.append(address);
    return url;
}

void parseProxyServer(const char* text, ProxySettings* settings) noexcept
{
    if (!settings) return;
    settings->httpProxy.release();
    settings->httpsProxy.release();
    settings->ftpProxy.release();
    if (!text || !*text) return;

    // "http=a:80" names its scheme even without a ";" after it; only a text
    // without either is one address for every scheme.
    if (!strchr(text, ';') && !strchr(text, '=')) {
        RefString url = proxyAddress(text);
        // The three slots share one reference-counted text; assigning another text to one of them
        // later gives that slot its own holder and leaves the others as they are.
        settings->httpProxy = url;
        settings->httpsProxy = url;
        settings->ftpProxy = url;
        return;
    }
    StringPairArray items;
    parseKeyValueList(text, items, ";", '=', 0);
    for (const StringPair& item : items) {
        if (item.second.isEmpty()) continue;
        const char* scheme = item.first.textOrEmpty();
        RefString* slot = nullptr;
        if (compareNoCase(scheme, "http") == 0)
            slot = &settings->httpProxy;
        else if (compareNoCase(scheme, "https") == 0)
            slot = &settings->httpsProxy;
        else if (compareNoCase(scheme, "ftp") == 0)
            slot = &settings->ftpProxy;
        if (slot) *slot = proxyAddress(item.second.c_str());
    }
}

void parseProxyOverride(const char* text, ProxySettings* settings) noexcept
{
    if (!settings) return;
    settings->overrideText.release();
    settings->overrideList.release();
    if (!text || !*text) return;
    settings->overrideText = text;
    splitByChar(text, ';', settings->overrideList, 0);
}
