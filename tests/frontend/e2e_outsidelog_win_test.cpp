// A product whose action log and backup file lie outside its folder, in
// the common application data folder, removed unattended through its
// registered uninstall command: the child uninstaller leaves the
// registered uninstaller's program to the moment its waiting parent has
// ended and never stops that parent; the command ends with the
// uninstallation's outcome, the product's folder and registration are gone,
// and the action log and backup file stay where they are (outside every
// folder the installation made).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/frontend/OwnProduct_win.h"

namespace {

const char* const Product = "Outside Log Product";

// The product's script: the uninstaller and its script, and one file,
// with the log and the backup named under [SHELL/COMMON_APPDATA] (the
// uninstaller's record first or last).
std::string script(const std::string& logName, bool uninstallerFirst)
{
    const std::string uninstaller = "    <FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>\n";
    const std::string rest = "    <FN Dest=\"[PRODUCTDIR]\">install.xml</FN>\n"
                             "    <FN Dest=\"[PRODUCTDIR]\\docs\">notes.txt</FN>\n";
    return std::string("<QuerlGroupInstallation>\n"
                       "  <Desc><ProductDesc><Fullname>") +
        Product +
        "</Fullname><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion></ProductDesc></Desc>\n"
        "  <Installation><Uninstall>"
        "<InstallLogFile>[SHELL/COMMON_APPDATA]\\" +
        logName + ".log</InstallLogFile><InstallBackupFile>[SHELL/COMMON_APPDATA]\\" + logName +
        ".dat</InstallBackupFile>"
        "<UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd>"
        "<UninstallXmlFile>[PRODUCTDIR]\\install.xml</UninstallXmlFile>"
        "</Uninstall><GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>"
        "</Installation>\n"
        "  <DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\" UseOld=\"1\">C:\\Outside</Value></DefValues>\n"
        "  <FileSet Name=\"Program\">\n" +
        (uninstallerFirst ? uninstaller + rest : rest + uninstaller) +
        "  </FileSet>\n"
        "  <Dialogs>\n"
        "    <Welcome><Button Name=\"Next\">&amp;Next</Button></Welcome>\n"
        "    <CopyProgress Special=\"Busy;AutoNext\"/>\n"
        "    <RegisterApplication/>\n"
        "    <Finish Special=\"Finish\"><Button Action=\"Cancel\">&amp;Close</Button></Finish>\n"
        "  </Dialogs>\n"
        "  <UninstallDialogs>\n"
        "    <CopyProgress Special=\"Busy;AutoNext\"/>\n"
        "    <UnregisterApplication/>\n"
        "    <Finish Special=\"Finish\"><Button Action=\"Cancel\">&amp;Close</Button></Finish>\n"
        "  </UninstallDialogs>\n"
        "</QuerlGroupInstallation>\n";
}

std::string commonAppData()
{
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? snapshot::narrow(buffer) : std::string();
}

class OutsideLog : public e2e::OwnProductTest {
protected:
    OutsideLog() : OwnProductTest("e2e-outsidelog", Product) {}

    std::string pack(const std::string& text)
    {
        const std::string packed = scratch.path("pack\\outside-setup.exe");
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE),
                                         {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                          scratch.write("pack\\install.xml", text), "--data",
                                          testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "--data",
                                          scratch.write("pack\\notes.txt", "notes\r\n"), "-o", packed},
                                         scratch.path("pack\\pack.log"));
        EXPECT_EQ(r.code, 0u) << r.output;
        return r.code == 0 ? packed : std::string();
    }
};

}  // namespace

TEST_F(OutsideLog, TheRegisteredCommandRemovesTheProductWithoutStoppingItsOwnParent)
{
    const std::string appData = commonAppData();
    ASSERT_FALSE(appData.empty());
    for (bool uninstallerFirst : {true, false}) {
        SCOPED_TRACE(uninstallerFirst ? "the uninstaller's record first" : "the uninstaller's record last");
        const std::string logName = std::string("Outside_Log_") + (uninstallerFirst ? "first" : "last");
        const std::string log = appData + "\\" + logName + ".log";
        DeleteFileW(testrun::widen(log).c_str());
        DeleteFileW(testrun::widen(appData + "\\" + logName + ".dat").c_str());
        const std::string packed = pack(script(logName, uninstallerFirst));
        ASSERT_FALSE(packed.empty());
        const std::vector<std::string> tempBefore = sample::tempEntries(L"korvexuninst_");
        ASSERT_NO_FATAL_FAILURE(installUnattended(packed));
        ASSERT_TRUE(ScratchFolder::exists(productDir + "\\uninstall.exe"));
        ASSERT_TRUE(ScratchFolder::exists(log));
        const std::string command = registeredCommand();
        ASSERT_EQ(command.find("\"" + productDir + "\\uninstall.exe\" -uninstall=\"" + log + "\""), 0u) << command;

        // The child's run in the debug log: the parent that waits is named,
        // and nothing is stopped.
        const std::string debugLog = snapshot::narrow(snapshot::tempFolder()) + "installer_debug.log";
        const std::string logBefore = ScratchFolder::exists(debugLog) ? ScratchFolder::read(debugLog) : "";
        sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto -debug=1");
        ASSERT_TRUE(removal.started) << command;
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        const std::string logged = ScratchFolder::read(debugLog).substr(logBefore.size());
        EXPECT_NE(logged.find("Uninstall: " + productDir + "\\uninstall.exe waits for this run"), std::string::npos)
            << logged;
        EXPECT_EQ(logged.find("Terminate process"), std::string::npos) << logged;
        EXPECT_NE(logged.find("Uninstall: Delete " + productDir + "\\uninstall.exe"), std::string::npos) << logged;

        EXPECT_FALSE(ScratchFolder::exists(productDir));
        EXPECT_EQ(registeredCommand(), "<absent>");
        // Outside every folder the installation made: kept.
        EXPECT_TRUE(ScratchFolder::exists(log));
        DeleteFileW(testrun::widen(log).c_str());
        DeleteFileW(testrun::widen(appData + "\\" + logName + ".dat").c_str());
        EXPECT_EQ(sample::takeUninstallerCopies(tempBefore), (std::vector<std::string>{"folder/.dll"}));
    }
}
