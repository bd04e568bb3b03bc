// Test helper for the end-to-end tests of a small product of the test's own
// (not the sample): its script (the files the test gives, installed
// unattended and registered for uninstallation), a fixture with its scratch
// folder and registration, the unattended installation, and the registered
// uninstallation checked against the machine as it was.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace e2e {

// The product's script: the uninstaller and the script in the file set
// "Program", then programEntries (lines of that file set), then moreSets
// (further file sets); installed into [PRODUCTDIR] (C:\<product> unless
// given), with the log and the backup file removed on uninstallation.
inline std::string productScript(const std::string& product, const std::string& programEntries,
                                 const std::string& moreSets = "")
{
    return "<QuerlGroupInstallation>\n"
           "  " +
        sample::productHead(product) +
        "\n"
        "  <InstallerControlVariables><InstallError>INSTALL_ERROR</InstallError>"
        "<UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>\n"
        "  <DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\" UseOld=\"1\">C:\\" +
        product +
        "</Value></DefValues>\n"
        "  <FileSet Name=\"Program\">\n"
        "    <FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>\n"
        "    <FN Dest=\"[PRODUCTDIR]\">install.xml</FN>\n" +
        programEntries + "  </FileSet>\n" + moreSets +
        "  <UninstallWildcards>\n"
        "    <Mask Dest=\"[PRODUCTDIR]\">backup.dat</Mask>\n"
        "    <Mask Dest=\"[PRODUCTDIR]\" DeleteParentDirs=\"1\">install.log</Mask>\n"
        "  </UninstallWildcards>\n"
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

// A scratch folder of the given name whose machine\ folder holds a file of
// the user's and is where the product goes (machine\<product>); the
// product's registration is removed before and after.
class OwnProductTest : public ::testing::Test {
protected:
    OwnProductTest(const char* scratchName, const std::string& product)
        : scratch(scratchName),
          registrationKey(sample::registrationKeyOf(product)),
          productDir(scratch.path("machine\\" + product))
    {}

    void SetUp() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, registrationKey.c_str());
        scratch.write("machine\\other.txt", "not ours\r\n");
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, registrationKey.c_str());
        sample::removeFolder(scratch.path());
    }

    // The packed installer run unattended into the product folder; a
    // fatal failure when it does not end with 0.
    void installUnattended(const std::string& packed)
    {
        sample::Run run = sample::install(packed, {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir}, "", scratch);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_EQ(run.code, 0u) << run.output;
    }

    std::string registeredCommand() const
    {
        return sample::readString(HKEY_LOCAL_MACHINE, registrationKey.c_str(), L"UninstallString");
    }

    // Runs the registered command unattended as another installer would:
    // the machine's folder is as before (its snapshot), the registration is
    // gone, and of the uninstaller's copies since tempBefore only the
    // running program's copy is left (for the next restart).
    void uninstallToBefore(const std::string& command, const std::string& before,
                           const std::vector<std::string>& tempBefore)
    {
        sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
        ASSERT_TRUE(removal.started) << command;
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        EXPECT_EQ(snapshot::snapshotTree(scratch.path("machine")), before);
        EXPECT_EQ(registeredCommand(), "<absent>");
        EXPECT_EQ(sample::takeUninstallerCopies(tempBefore), (std::vector<std::string>{"folder/.dll"}));
    }

    ScratchFolder scratch;
    const std::wstring registrationKey;
    const std::string productDir;
};

}  // namespace e2e
