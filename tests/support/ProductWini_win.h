// Test helper: a Windows installer object whose product description comes
// from the test instead of an installation script. A text left empty reads
// as missing (-1), as a script without that element does.
#pragma once

#include <string>

#include "foundation/RefString.h"
#include "platform/windows/Wini.h"

class ProductWini : public Wini {
public:
    ProductWini(int32_t gui, bool machineWide) : Wini(0, gui, 0, machineWide) {}

    std::string fullName = "RegTest Tool 1.0";
    std::string fullVersion = "1.0";
    std::string website = "https://example.org/tool";
    std::string uninstallCmd = "C:\\Prog\\uninstall.exe";
    std::string installLogFile = "C:\\Prog\\install.log";

    int32_t getFullName(char* buffer, int32_t size) override { return give(fullName, buffer, size); }
    int32_t getFullVersion(char* buffer, int32_t size) override { return give(fullVersion, buffer, size); }
    int32_t getWebsite(char* buffer, int32_t size) override { return give(website, buffer, size); }
    int32_t getUninstallCmd(char* buffer, int32_t size) override { return give(uninstallCmd, buffer, size); }
    int32_t getInstallLogFile(char* buffer, int32_t size) override { return give(installLogFile, buffer, size); }

private:
    static int32_t give(const std::string& text, char* buffer, int32_t size)
    {
        if (buffer == nullptr || size < 1) return -1;
        buffer[0] = '\0';
        if (text.empty()) return -1;
        boundedStrCopy(buffer, text.c_str(), size);
        return 0;
    }
};
