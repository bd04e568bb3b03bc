// A composed variable (Flags="recalculate", or a Recalculate condition)
// follows the variable it is made of when the command line gives that one
// its value: installed unattended with -VARIABLE_USERX=bob, the INI file
// holds user:bob where USERX defaults to alice; a variable that is not
// composed keeps what it was first derived from. The registered
// uninstaller leaves the machine as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/frontend/OwnProduct_win.h"

namespace {

// Packs a small product whose variables are partly made from USERX, installs it unattended with
// another USERX on the command line, and reads back what reached an INI file. The script writes
// each variable of interest under its own key, so the file shows which ones were worked out again.
// The fixture supplies the product folder, scratch area and registered uninstall command.
// Snapshots must precede the installation, since the closing uninstallation is compared with them.
const char* const Product = "Recalculated Product";

std::string script()
{
    std::string text = e2e::productScript(Product, "",
                                          "  <IniFiles>\n"
                                          "    <Add FileName=\"[PRODUCTDIR]\\users.ini\" Section=\"Users\" "
                                          "Key=\"Flagged\">[FLAGGED]</Add>\n"
                                          "    <Add FileName=\"[PRODUCTDIR]\\users.ini\" Section=\"Users\" "
                                          "Key=\"Conditioned\">[CONDITIONED]</Add>\n"
                                          "    <Add FileName=\"[PRODUCTDIR]\\users.ini\" Section=\"Users\" "
                                          "Key=\"Plain\">[PLAIN]</Add>\n"
                                          "  </IniFiles>\n");
    // The search text covers the end of the last default value and of the list. Its first 8
    // characters are "</Value>", so inserting at + 8 lands between the two closing tags. Without a
    // match the script comes back empty, which the test rejects before packing.
    const std::string end = "</Value></DefValues>";
    const size_t at = text.find(end);
    if (at == std::string::npos) return std::string();
    text.insert(at + 8,
                "<Value Name=\"USERX\" DataType=\"value\">alice</Value>"
                "<Value Name=\"FLAGGED\" DataType=\"value\" Flags=\"recalculate\">user:$USERX</Value>"
                "<Value Name=\"CONDITIONED\" DataType=\"value\" Recalculate=\"1\">user:$USERX</Value>"
                "<Value Name=\"PLAIN\" DataType=\"value\">user:$USERX</Value>");
    return text;
}

class Recalculated : public e2e::OwnProductTest {
protected:
    Recalculated() : OwnProductTest("e2e-recalculated", Product) {}
};

}  // namespace

TEST_F(Recalculated, ACommandLineValueReachesTheVariablesComposedOfIt)
{
    const std::string text = script();
    ASSERT_FALSE(text.empty());
    const std::string packed = scratch.path("pack\\recalculated-setup.exe");
    testrun::Result packing = testrun::run(testrun::programPath(PACKER_EXE),
                                           {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                            scratch.write("pack\\install.xml", text), "--data",
                                            testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", packed},
                                           scratch.path("pack\\pack.log"));
    ASSERT_EQ(packing.code, 0u) << packing.output;
    // Taken after packing and before installing: the package lies under pack, outside the machine
    // folder compared here.
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");

    sample::Run run =
        sample::install(packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_USERX=bob"}, "", scratch);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_EQ(run.code, 0u) << run.output;
    const std::string ini = productDir + "\\users.ini";
    // A key that was not written reads as <absent>, which keeps it apart from a key with an empty
    // value.
    auto value = [&](const wchar_t* key) {
        wchar_t buffer[256] = {0};
        GetPrivateProfileStringW(L"Users", key, L"<absent>", buffer, 256, testrun::widen(ini).c_str());
        return snapshot::narrow(buffer);
    };
    EXPECT_EQ(value(L"Flagged"), "user:bob");
    EXPECT_EQ(value(L"Conditioned"), "user:bob");
    // PLAIN has the same text as the other two but no recalculation mark, so it keeps the value
    // made from the default alice.
    EXPECT_EQ(value(L"Plain"), "user:alice");

    uninstallToBefore(registeredCommand(), before, tempBefore);
}
