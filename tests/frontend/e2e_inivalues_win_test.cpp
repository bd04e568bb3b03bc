// An INI value of the user's file that the product overwrites, unattended,
// through the registered uninstaller: the user's earlier value is back
// byte for byte after the uninstallation, from this version's records and
// from the single record that the version before wrote; and a value given
// on the command line that holds line breaks (a section and a key of its
// own) fails the run, which writes nothing into the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/frontend/OwnProduct_win.h"

namespace {

const char* const Product = "Ini Values Product";
const std::string UserIni = "; the user's own settings\r\n[Main]\r\nName=user\r\nKeep=1\r\n";
const DWORD FailedCode = DWORD(-1);

class IniValues : public e2e::OwnProductTest {
protected:
    IniValues() : OwnProductTest("e2e-inivalues", Product) {}

    void SetUp() override
    {
        OwnProductTest::SetUp();
        scratch.write("machine\\settings.ini", UserIni);
    }

    // The product that writes [NAME] into the user's settings.ini.
    std::string pack()
    {
        std::string script = e2e::productScript(Product, "",
                                                "  <IniFiles><Add FileName=\"" + iniFile +
                                                    "\" Section=\"Main\" Key=\"Name\">[NAME]</Add>"
                                                    "</IniFiles>\n");
        const std::string defaults = "</Value></DefValues>";
        script.replace(script.find(defaults), defaults.size(),
                       "</Value><Value Name=\"NAME\" DataType=\"value\">product</Value></DefValues>");
        const std::string packed = scratch.path("pack\\ini.exe");
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE),
                                         {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                          scratch.write("pack\\ini.xml", script), "--data",
                                          testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", packed},
                                         scratch.path("pack\\ini.log"));
        EXPECT_EQ(r.code, 0u) << r.output;
        return r.code == 0 ? packed : std::string();
    }

    sample::Run install(const std::string& packed, const std::string& name)
    {
        return sample::install(
            packed, {"-auto", "-quiet=0", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_NAME=" + name}, "", scratch);
    }

    // The INI records of the action log, each token as "TOKEN".
    std::vector<std::string> iniRecords() const
    {
        std::vector<std::string> records;
        const std::string log = ScratchFolder::read(productDir + "\\install.log");
        const std::regex token("md5:[0-9a-f]{16}:[0-9a-f]{32}");
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(at, end - at);
            if (line.rfind("INI\t", 0) == 0) records.push_back(std::regex_replace(line, token, "TOKEN"));
            at = end + 2;
        }
        return records;
    }

    const std::string iniFile = scratch.path("machine\\settings.ini");
};

}  // namespace

// The value that was there goes as the REPLACE record, which every version
// reads, after the record of what was written; the action log of the
// version before held both in one OVERWRITE record, which is still undone.
TEST_F(IniValues, TheUsersEarlierValueIsBackAfterTheUninstallation)
{
    const std::string packed = pack();
    ASSERT_FALSE(packed.empty());
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    const std::string replace = "INI\tREPLACE\t" + iniFile + "\tMain\tName\tuser";
    const std::string wrote = "INI\tWROTE\t" + iniFile + "\tMain\tName\t";
    for (bool olderLog : {false, true}) {
        SCOPED_TRACE(olderLog ? "the record of the version before" : "this version's records");
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
        ASSERT_NO_FATAL_FAILURE(installUnattended(packed));
        EXPECT_EQ(ScratchFolder::read(iniFile), "; the user's own settings\r\n[Main]\r\nName=product\r\nKeep=1\r\n");
        EXPECT_EQ(iniRecords(), (std::vector<std::string>{wrote + "TOKEN", replace}));
        if (olderLog) {
            std::string log = ScratchFolder::read(productDir + "\\install.log");
            const size_t at = log.find(wrote);
            ASSERT_NE(at, std::string::npos) << log;
            const size_t end = log.find(replace + "\r\n", at);
            ASSERT_NE(end, std::string::npos) << log;
            log.replace(at, end + replace.size() - at, "INI\tOVERWRITE\t" + iniFile + "\tMain\tName\tproduct\tuser");
            scratch.write("machine\\" + std::string(Product) + "\\install.log", log);
        }
        uninstallToBefore(registeredCommand(), before, tempBefore);
        EXPECT_EQ(ScratchFolder::read(iniFile), UserIni);
    }
}

// "[Injected]" and "Run=evil.exe" would be a section and a key of their own,
// which the uninstallation would never remove.
TEST_F(IniValues, AValueHoldingALineBreakFailsTheRunAndWritesNothing)
{
    const std::string packed = pack();
    ASSERT_FALSE(packed.empty());
    const std::string before = snapshot::snapshotTree(scratch.path("machine"));
    sample::Run failed = install(packed, "x\r\n[Injected]\r\nRun=evil.exe");
    ASSERT_FALSE(failed.timedOut) << failed.output;
    EXPECT_EQ(failed.code, FailedCode) << failed.output;
    EXPECT_NE(failed.output.find("FAILED to write the INI value [Main]/Name in " + iniFile +
                                 ": the section, the key or the value holds a line break"),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(ScratchFolder::read(iniFile), UserIni);
    EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);
    EXPECT_EQ(registeredCommand(), "<absent>");
}
