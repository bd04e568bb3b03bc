// The predefined variables the installer answers to its variable manager:
// names, letter case, the XML and SHELL forms, failures, and that none of
// them can be set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Installer.h"
#include "engine/VariableSystemCalls.h"
#include "foundation/ConsoleOutput.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/ScriptedPlatform.h"

namespace {

// Joins an installer and its variable manager, so a name can be tried in two ways: expand goes
// through the manager as script text does, code asks the installer directly.
struct Predefined {
    ScriptedPlatform installer;
    CapturingLog log;

    Predefined()
    {
        installer.setLog(&log, 4);
        ErrorChain error;
        installer.getVariableManager()->init(&error, "HostInstallation", &installer, &log);
    }
    VariableManager& variables() { return *installer.getVariableManager(); }
    void parse(const std::string& xml)
    {
        ErrorChain error;
        ASSERT_TRUE(installer.getScript().ParseText(&error, xml.c_str(), -1, PXML::StrictAll)->isEmpty());
    }
    // A name that cannot be resolved stays in the result with its brackets, which is how the tests
    // recognise a failed lookup.
    std::string expand(const std::string& text)
    {
        char buffer[2048];
        variables().expand(text.c_str(), buffer, sizeof(buffer), false);
        return buffer;
    }
    // Bypasses the variable manager, so ordinary variables set with setValue do not count here.
    int32_t code(const char* name)
    {
        char buffer[2048];
        return installer.getPredefinedVariable(name, buffer, sizeof(buffer));
    }
};

// A temporary-folder call that fails, counting its calls.
int tempPathCalls = 0;
// A result other than 0 stands for failure. The buffer is emptied as well, so no stale text can
// pass for a folder.
int failingTempPath(char* buffer, int32_t size)
{
    ++tempPathCalls;
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 1;
}
bool noPath(const char*)
{
    return false;
}
const VariableSystemCalls FailingCalls = {failingTempPath, noPath};

// Installs a table of calls for one scope and puts the former one back, also when an ASSERT leaves
// the test early. The table is passed by pointer and must outlive the scope.
struct SystemCallsOverride {
    const VariableSystemCalls* previous;
    explicit SystemCallsOverride(const VariableSystemCalls* calls) : previous(setVariableSystemCalls(calls)) {}
    ~SystemCallsOverride() { setVariableSystemCalls(previous); }
};

TEST(PredefinedVariables, FixedNamesAnswerWithoutRegardToCase)
{
    Predefined p;
    EXPECT_EQ(p.expand("[GUI_INSTALL]/[gui_install]/[Gui_Install]"), "0/0/0");
    // The same variable changes from 0 to 1 without a new init, so its value is worked out at each
    // lookup.
    p.installer.setUiKind(UiKindGraphical);
    EXPECT_EQ(p.expand("[gui_install]"), "1");
    EXPECT_EQ(p.expand("[WX_PORT] [operating_system]"), "win win");

    // The installer state is the one exact-case name.
    p.installer.setInstallerState(StateBusy);
    EXPECT_EQ(p.expand("[INSTALLER_STATE]"), "5");
    EXPECT_EQ(p.code("installer_state"), LookupNotFound);
    // Since only the upper-case spelling is predefined, the lower-case one is free for an ordinary
    // variable, and both can stand in one text with different values.
    ASSERT_EQ(p.variables().setValue("installer_state", "mine"), 0);
    EXPECT_EQ(p.expand("[installer_state] [INSTALLER_STATE]"), "mine 5");
}

TEST(PredefinedVariables, TheProgramAndThePayloadFile)
{
    Predefined p;
    char self[Installer::PathSize];
    ASSERT_TRUE(getProcessModulePath(self, sizeof(self), 0));
    std::string path = self;
    std::string directory = p.expand("[INSTALLER_DIR]");
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(directory.back() == '\\' || directory.back() == '/') << directory;
    // The directory must be the beginning of the program path, including its final separator. That
    // is why directory and file name can be joined below without adding one.
    EXPECT_EQ(path.compare(0, directory.size(), directory), 0);
    EXPECT_EQ(directory + p.expand("[installer_file_name]"), path);

    // No payload yet: the binary name is empty but predefined.
    EXPECT_EQ(p.code("INSTALLER_BINARY_NAME"), LookupAnswered);
    EXPECT_EQ(p.expand("[INSTALLER_BINARY_NAME]"), "");
    // init keeps the payload path even when the payload cannot be opened.
    ErrorChain error;
    p.installer.init(&error, "C:\\Downloads\\tool-setup.exe", 0, InitMakeBackups);
    // Only the part after the last separator of the payload path is given.
    EXPECT_EQ(p.expand("[INSTALLER_BINARY_NAME]"), "tool-setup.exe");
}

TEST(PredefinedVariables, TempDirAndItsFailure)
{
    Predefined p;
    std::string temp = p.expand("[TEMP_DIR]");
    ASSERT_FALSE(temp.empty());
    // Unlike INSTALLER_DIR, this folder comes without a final separator, so scripts add their own.
    EXPECT_NE(temp.back(), '\\');
    EXPECT_NE(temp.back(), '/');

    // Declared after the checks of the real folder, since it replaces the system call for the rest
    // of the test.
    SystemCallsOverride failing(&FailingCalls);
    tempPathCalls = 0;
    // Asking only whether the name is predefined computes nothing.
    EXPECT_EQ(p.installer.getPredefinedVariable("TEMP_DIR", nullptr, 0), LookupAnswered);
    EXPECT_EQ(tempPathCalls, 0);
    // A failed call leaves the variable in the text, and the count of 1 below shows that it was
    // tried once, without a retry.
    EXPECT_EQ(p.expand("[TEMP_DIR]\\x"), "[TEMP_DIR]\\x");
    EXPECT_EQ(tempPathCalls, 1);
    EXPECT_TRUE(p.log.has("WARNING: Failed to obtain temp directory for variable usage!"));
}

TEST(PredefinedVariables, ScriptNodesByPath)
{
    Predefined p;
    p.parse("<QuerlGroupInstallation><ProductDesc><Fullname>Harbour Survey</Fullname><Empty/></ProductDesc>"
            "<Installation><Uninstall><InstallLogFile>[DIR]\\install.log</InstallLogFile></Uninstall>"
            "</Installation></QuerlGroupInstallation>");
    struct Case {
        const char* text;
        const char* expanded;
    };
    // Covers both separators, also mixed, and the prefix in either case. A missing component is
    // skipped only on the way: when the last one is missing, the text stays as it was. An element
    // that exists but is empty gives an empty text.
    const std::vector<Case> cases = {
        // A missing component (Desc) is skipped.
        {"[XML/QuerlGroupInstallation/Desc/ProductDesc/Fullname]", "Harbour Survey"},
        {"[XML/QuerlGroupInstallation/ProductDesc/Fullname]", "Harbour Survey"},
        {"[xml\\QuerlGroupInstallation\\ProductDesc\\Fullname]", "Harbour Survey"},
        {"[XML\\QuerlGroupInstallation/ProductDesc/Fullname]", "Harbour Survey"},
        // Values are not expanded again.
        {"[XML/QuerlGroupInstallation/Installation/Uninstall/InstallLogFile]", "[DIR]\\install.log"},
        {"[XML/QuerlGroupInstallation/ProductDesc/Empty]", ""},
        {"[XML/QuerlGroupInstallation/ProductDesc/Nothing]", "[XML/QuerlGroupInstallation/ProductDesc/Nothing]"},
        {"[XML/]", "[XML/]"},
        {"[XMLX]", "[XMLX]"},
        {"[XML]", "[XML]"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.expand(c.text), c.expanded) << c.text;
    // With a null buffer the call only says whether the node exists, following the same path
    // rules.
    EXPECT_EQ(p.installer.getPredefinedVariable("XML/QuerlGroupInstallation/ProductDesc/Fullname", nullptr, 0),
              LookupAnswered);
    EXPECT_EQ(p.installer.getPredefinedVariable("XML/QuerlGroupInstallation/Nothing", nullptr, 0), LookupNotFound);
}

TEST(PredefinedVariables, UnknownShellFolderWarnsAndStaysInTheText)
{
    Predefined p;
    // An identifier the system does not know is treated like an unknown variable in the text, with
    // a warning in the log as the only other trace.
    EXPECT_EQ(p.expand("[SHELL/NOSUCHID]\\x"), "[SHELL/NOSUCHID]\\x");
    EXPECT_TRUE(p.log.has("WARNING: Could not obtain system directory NOSUCHID : "));
    // The identifiers are exact.
    EXPECT_EQ(p.code("SHELL/appdata"), LookupNotFound);
    EXPECT_EQ(p.code("SHELLX"), LookupNotFound);
}

TEST(PredefinedVariables, NoneCanBeSetAndValuesAreCutToTheBuffer)
{
    Predefined p;
    for (const char* name : {"GUI_INSTALL", "installer_dir", "INSTALLER_FILE_NAME", "INSTALLER_BINARY_NAME", "TEMP_DIR",
                             "WX_PORT", "OPERATING_SYSTEM", "OS_HTTP_PROXY", "os_https_proxy", "INSTALLER_STATE"}) {
        // Refused in any letter case for the names that ignore case; INSTALLER_STATE is given in
        // its exact form.
        EXPECT_EQ(p.variables().setValue(name, "x"), -1) << name;
        EXPECT_EQ(p.installer.getPredefinedVariable(name, nullptr, 0), LookupAnswered) << name;
    }
    // Filled with other characters to show that the terminator is really written: 3 bytes hold
    // "wi" and the zero, cut from "win".
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(p.installer.getPredefinedVariable("WX_PORT", small, sizeof(small)), LookupAnswered);
    EXPECT_STREQ(small, "wi");
    // One byte has room for the terminator only, yet the lookup still counts as answered.
    char one[1] = {'x'};
    EXPECT_EQ(p.installer.getPredefinedVariable("WX_PORT", one, sizeof(one)), LookupAnswered);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(p.installer.getPredefinedVariable("", small, sizeof(small)), LookupNotFound);
    EXPECT_EQ(p.installer.getPredefinedVariable(nullptr, small, sizeof(small)), LookupNotFound);
    EXPECT_EQ(p.code("SOMETHING_ELSE"), LookupNotFound);
}

}  // namespace
