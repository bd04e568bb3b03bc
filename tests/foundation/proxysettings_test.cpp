/*
 * Checks how proxy settings text is split into addresses and exceptions. The tables feed one
 * parser with server text and the other with the override list, and compare the fields they fill
 * in a ProxySettings object. Those fields are loaded with stale values first, so a parser that
 * merely adds to them or skips them is caught.
 */
#include "foundation/ProxySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A null text becomes "<null>", which the tables use for a proxy that is not set.
std::string str(const RefString& text)
{
    return text.c_str() ? text.c_str() : "<null>";
}

TEST(ProxySettings, ProxyServerTable)
{
    const struct {
        const char* text;
        const char* http;
        const char* https;
        const char* ftp;
    } table[] = {
        {"p:8080", "http://p:8080", "http://p:8080", "http://p:8080"},
        {"http=a:80;https=b:443", "http://a:80", "http://b:443", "<null>"},
        {"HTTPS=b:443;socks=c:1080", "<null>", "http://b:443", "<null>"},
        {"ftp=f:21;Http=a:80;", "http://a:80", "<null>", "http://f:21"},
        // an address that carries its scheme keeps it
        {"http://a:80", "http://a:80", "http://a:80", "http://a:80"},
        {"http=http://a:80;https=https://b:443", "http://a:80", "https://b:443", "<null>"},
        // one "scheme=address" item without a ";" is still that scheme's
        {"http=a:80", "http://a:80", "<null>", "<null>"},
        // items without an address, or without a scheme we know, are skipped
        {"http=;https;=c:1;;ftp=f:21", "<null>", "<null>", "http://f:21"},
        {"", "<null>", "<null>", "<null>"},
        {nullptr, "<null>", "<null>", "<null>"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text ? c.text : "null");
        ProxySettings settings;
        // A protocol the text does not mention must end as null, so old values have to be cleared
        // as well.
        settings.httpProxy = "stale";
        settings.httpsProxy = "stale";
        settings.ftpProxy = "stale";
        parseProxyServer(c.text, &settings);
        EXPECT_EQ(str(settings.httpProxy), c.http);
        EXPECT_EQ(str(settings.httpsProxy), c.https);
        EXPECT_EQ(str(settings.ftpProxy), c.ftp);
    }
}

TEST(ProxySettings, OverrideList)
{
    // Empty items between or around semicolons are dropped: ";a;;b;" gives a and b.
    const struct {
        const char* text;
        std::vector<std::string> items;
    } table[] = {
        {"<local>;intranet*", {"<local>", "intranet*"}},
        {";a;;b;", {"a", "b"}},
        {"single", {"single"}},
        {"", {}},
        {nullptr, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text ? c.text : "null");
        ProxySettings settings;
        settings.overrideList.append(RefString("stale"));
        parseProxyOverride(c.text, &settings);
        // The whole text is kept unsplit next to the list; empty and null input both leave it
        // null.
        EXPECT_EQ(str(settings.overrideText), c.text && *c.text ? c.text : "<null>");
        std::vector<std::string> items;
        for (const RefString& item : settings.overrideList) items.push_back(str(item));
        EXPECT_EQ(items, c.items);
    }
    ProxySettings settings;
    parseProxyOverride("a;b", &settings);
    settings.enabled = 1;
    settings.httpProxy = "http://p:1";
    // Clearing has to reset the flag, the addresses, the text and the list together, so that the
    // object can be used again.
    settings.clear();
    EXPECT_EQ(settings.enabled, 0);
    EXPECT_TRUE(settings.httpProxy.isEmpty());
    EXPECT_TRUE(settings.overrideText.isEmpty());
    EXPECT_EQ(settings.overrideList.size(), 0);
}

TEST(ProxySettings, ProxyAddress)
{
    EXPECT_EQ(str(proxyAddress("a:80")), "http://a:80");
    // A scheme that is already there is kept, even one the server parser skips as an item name.
    EXPECT_EQ(str(proxyAddress("socks://a:80")), "socks://a:80");
    EXPECT_EQ(str(proxyAddress("")), "<null>");
    EXPECT_EQ(str(proxyAddress(nullptr)), "<null>");
}

}  // namespace
