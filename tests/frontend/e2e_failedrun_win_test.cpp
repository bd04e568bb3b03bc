// A failed installation is named, never registered and never left
// half-done: a product whose script has no RevertInstallation page and an
// unconditional RegisterApplication (tests/frontend/data/failedrun), run
// unattended with a destination that cannot be made (a drive that does not
// exist, a folder under a file, a place where nothing can be made), with a
// registry action that fails or a program that cannot be started, or with
// an embedded installation that fails. Each run ends with -1, names the
// cause, has no registration, and leaves the machine as it was before it
// started. A program's exit code and a document that does not open are
// warnings: that run succeeds and names them in its summary.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/frontend/SampleProduct_win.h"

namespace {

const wchar_t* const RegistrationKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Failed Run Test Product";
const wchar_t* const InnerRegistrationKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Failed Run Inner Product";
const wchar_t* const ProductKey = L"Software\\Failed Run Test";
const wchar_t* const HomeVariable = L"FAILED_RUN_HOME";
// The variable under a name that ends in a blank, which is refused.
const wchar_t* const BlankEndedVariable = L"FAILED_RUN_HOME ";
const DWORD FailedCode = DWORD(-1);
const char* const RevertLine = "The installation failed: reverting its changes.";

// The product carried inside the host's payload (alias inner): a file, a
// registry value beside the host's and @ACTIONS@, installed into @DIR@.
const char* const InnerScript = R"(<?xml version="1.0" encoding="UTF-8"?>
<QuerlGroupInstallation>
  <Desc><ProductDesc><Fullname>Failed Run Inner Product</Fullname><MajorVersion>1</MajorVersion>
    <MinorVersion>0</MinorVersion></ProductDesc></Desc>
  <Installation>
    <Uninstall>
      <InstallLogFile>[INNERDIR]\install.log</InstallLogFile>
      <InstallBackupFile>[INNERDIR]\backup.dat</InstallBackupFile>
      <UninstallCmd>[INNERDIR]\uninstall.exe</UninstallCmd>
    </Uninstall>
    <GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>
  </Installation>
  <DefValues><Value Name="INNERDIR" DataType="value">@DIR@</Value></DefValues>
  <FileSet Name="Inner">
    <FN Dest="[INNERDIR]">uninstall.exe</FN>
    <FN Dest="[INNERDIR]\data">inner.txt</FN>
  </FileSet>
  <AdditionalInstall>
    <Registry>
      <AddValue Place="HKEY_CURRENT_USER" Path="Software\Failed Run Test\Inner" Value="Home"
                Expand="1">[INNERDIR]</AddValue>
      @ACTIONS@
    </Registry>
  </AdditionalInstall>
</QuerlGroupInstallation>
)";

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A drive letter that names no drive of this machine.
std::string missingDrive()
{
    for (char letter = 'Y'; letter > 'D'; --letter) {
        const std::wstring root = std::wstring(1, wchar_t(letter)) + L":\\";
        if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return std::string(1, letter) + ":";
    }
    return std::string();
}

// A folder in which nothing can be made whoever asks (the Unix side's
// sysfs, seen through the drive that maps the Unix root); empty when the
// machine has none.
std::string unwritableFolder()
{
    const std::wstring folder = L"Z:\\sys";
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return std::string();
    const std::wstring probe = folder + L"\\failed-run-probe";
    if (CreateDirectoryW(probe.c_str(), nullptr)) {
        RemoveDirectoryW(probe.c_str());
        return std::string();
    }
    return "Z:\\sys";
}

std::string journalPath()
{
    const char* common = std::getenv("CommonProgramFiles");
    return std::string(common != nullptr ? common : "C:\\Program Files\\Common Files") +
        "\\QuerlGroup\\Failed Run Test Product.journal";
}

class FailedRun : public ::testing::Test {
protected:
    ScratchFolder scratch{"e2e-failedrun"};
    std::string menuDir = scratch.path("machine\\Menu");
    std::string innerDir = scratch.path("machine\\Inner");
    int serial = 0;
    std::string variableName;  // the product's environment variable, when not its own

    void SetUp() override
    {
        removeLeftovers();
        scratch.write("machine\\blocker.txt", "a file where a folder would go\r\n");
    }

    void TearDown() override
    {
        removeLeftovers();
        sample::removeFolder(scratch.path());
    }

    static void removeLeftovers()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, RegistrationKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, InnerRegistrationKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, ProductKey);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", HomeVariable);
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, sample::MachineEnvironmentKey, HomeVariable);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", BlankEndedVariable);
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, sample::MachineEnvironmentKey, BlankEndedVariable);
    }

    // The product with these AdditionalInstall actions, packed behind the
    // installer (which is its uninstaller too); with inner actions, it
    // carries the inner product with those registry actions, installed
    // after its own copy.
    std::string pack(const std::string& actions, const std::string* innerActions = nullptr)
    {
        const std::string folder = "pack" + std::to_string(++serial);
        std::string script = ScratchFolder::read(std::string(TEST_SOURCE_DIR) + "/frontend/data/failedrun/install.xml");
        replaceAll(script, "@ACTIONS@", actions);
        if (!variableName.empty())
            replaceAll(script, "VarName=\"FAILED_RUN_HOME\"", "VarName=\"" + variableName + "\"");
        std::vector<std::string> embedded;
        if (innerActions != nullptr) {
            replaceAll(script, "  <FileSet ",
                       "  <InstallationBinary Alias=\"inner\">inner-setup.exe</InstallationBinary>\n  <FileSet ");
            replaceAll(script, "<CopyProgress Special=\"Busy;AutoNext\"/>",
                       "<CopyProgress Special=\"Busy;AutoNext\"/>\n    <EmbeddedInstall InstallerAlias=\"inner\"/>");
            std::string inner = InnerScript;
            replaceAll(inner, "@DIR@", innerDir);
            replaceAll(inner, "@ACTIONS@", *innerActions);
            scratch.write(folder + "\\inner\\install.xml", inner);
            scratch.write(folder + "\\inner\\inner.txt", "inner data\r\n");
            std::filesystem::copy_file(std::filesystem::u8path(testrun::programPath(INSTALLER_EXE)),
                                       std::filesystem::u8path(scratch.path(folder + "\\inner\\uninstall.exe")));
            embedded = {"--embed", "inner=" + scratch.path(folder + "\\inner")};
        }
        const std::string packed = scratch.path(folder + "\\failedrun-setup.exe");
        // The failing actions are wrong on purpose: the packer's check would
        // refuse them.
        std::vector<std::string> arguments = {"pack",     "--no-script-check",
                                              "--image",  testrun::programPath(INSTALLER_EXE),
                                              "--script", scratch.write(folder + "\\install.xml", script),
                                              "--data",   scratch.write(folder + "\\a.txt", "a document\r\n"),
                                              "--data",   testrun::programPath(INSTALLER_EXE) + "=uninstall.exe",
                                              "-o",       packed};
        arguments.insert(arguments.end() - 2, embedded.begin(), embedded.end());
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path(folder + ".log"));
        if (r.code != 0) {
            ADD_FAILURE() << "packing failed (exit code " << r.code << "):\n" << r.output;
            return std::string();
        }
        return packed;
    }

    sample::Run install(const std::string& packed, const std::string& productDir)
    {
        // Not quiet, so that the error summary is shown.
        return sample::install(
            packed, {"-auto", "-quiet=0", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir}, "",
            scratch);
    }

    // What the product may change, as text.
    std::string machine() const
    {
        std::string out = "tree\n" + snapshot::snapshotTree(scratch.path("machine"));
        out += "product key\n" + snapshot::snapshotRegistry(HKEY_CURRENT_USER, ProductKey);
        out += "registration\n" + snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, RegistrationKey);
        out += "inner registration\n" + snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, InnerRegistrationKey);
        out += "environment " + sample::readString(HKEY_CURRENT_USER, L"Environment", HomeVariable) + " " +
            sample::readString(HKEY_LOCAL_MACHINE, sample::MachineEnvironmentKey, HomeVariable) + " " +
            sample::readString(HKEY_CURRENT_USER, L"Environment", BlankEndedVariable) + " " +
            sample::readString(HKEY_LOCAL_MACHINE, sample::MachineEnvironmentKey, BlankEndedVariable) + "\n";
        out += std::string("journal ") + (ScratchFolder::exists(journalPath()) ? "present" : "absent") + "\n";
        for (const std::string& name : snapshot::tempEntries(L"kxi*")) out += "temporary " + name + "\n";
        return out;
    }
};

TEST_F(FailedRun, ASoundRunIsRegisteredAndItsUninstallationLeavesTheMachineAsItWas)
{
    const std::string packed = pack("");
    ASSERT_FALSE(packed.empty());
    const std::string before = machine();
    const std::string productDir = scratch.path("machine\\Product");
    sample::Run run = install(packed, productDir);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output.find(RevertLine), std::string::npos) << run.output;
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, ProductKey, L"InstallDir"), productDir);
    const std::string command = sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString");
    ASSERT_NE(command, "<absent>");

    const std::vector<std::string> copiesBefore = sample::tempEntries(L"korvexuninst_");
    sample::Uninstall uninstall = sample::runUninstallCommand(command, "-auto");
    EXPECT_TRUE(uninstall.endSignalled);
    EXPECT_EQ(uninstall.parentCode, 0u);
    sample::takeUninstallerCopies(copiesBefore);
    // The registration, the product's key, its variable, its shortcut and
    // its folders go: the machine is as it was.
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString"), "<absent>");
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, ProductKey, L"InstallDir"), "<absent>");
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, L"Environment", HomeVariable), "<absent>");
    EXPECT_FALSE(ScratchFolder::exists(menuDir + "\\Failed Run.lnk"));
}

TEST_F(FailedRun, AFailedRunNamesItsCauseIsNotRegisteredAndIsUndoneBeforeTheEnd)
{
    struct Case {
        std::string name;
        std::string productDir;
        std::string actions;
        std::string cause;
        std::string variable;  // the environment variable's name, when not the product's own
    };
    const std::string drive = missingDrive();
    const std::string blocked = scratch.path("machine\\blocker.txt\\Product");
    std::vector<Case> cases = {
        {"a folder under a file", blocked, "",
         "\"" + scratch.path("machine\\blocker.txt") + "\" is a file, not a folder"},
        {"a failing registry action", scratch.path("machine\\Product"),
         "<Registry><AddKey Place=\"HKLM\" Path=\"Software\\Failed Run Test\"/></Registry>",
         "FAILED registry action AddKey HKLM\\Software\\Failed Run Test: \"HKLM\" is not a root-key name"},
        {"a program that cannot be started", scratch.path("machine\\Product"),
         "<RunProgram Wait=\"1\" Arguments=\"exit 0\">" + scratch.path("machine\\absent-tool.exe") + "</RunProgram>",
         "FAILED RunProgram \"" + scratch.path("machine\\absent-tool.exe") + "\": "},
        {"an environment variable whose name ends in a blank", scratch.path("machine\\Product"), "",
         "FAILED to replace \"FAILED_RUN_HOME \": the name of an environment variable must not end in white space",
         "FAILED_RUN_HOME "},
    };
    if (!drive.empty()) {
        cases.push_back({"a drive that does not exist", drive + "\\Failed Run Custom", "",
                         "the drive or share \"" + drive + "\" does not exist"});
    }
    const std::string unwritable = unwritableFolder();
    if (!unwritable.empty()) {
        cases.push_back({"a place where nothing can be made", unwritable + "\\Failed Run", "",
                         "nothing can be made in \"" + unwritable + "\""});
    } else {
        ADD_FAILURE() << "this machine has no folder in which nothing can be made; that case is not tried";
    }
    for (const Case& c : cases) {
        variableName = c.variable;
        const std::string packed = pack(c.actions);
        ASSERT_FALSE(packed.empty()) << c.name;
        const std::string before = machine();
        sample::Run run = install(packed, c.productDir);
        ASSERT_FALSE(run.timedOut) << c.name << "\n" << run.output;
        EXPECT_EQ(run.code, FailedCode) << c.name << "\n" << run.output;
        EXPECT_EQ(run.output.find("Automatic installation was successful!"), std::string::npos) << c.name << "\n"
                                                                                                << run.output;
        EXPECT_NE(run.output.find(c.cause), std::string::npos) << c.name << "\n" << run.output;
        // A folder that cannot be made is named with the folder.
        if (c.actions.empty() && c.variable.empty()) {
            EXPECT_NE(run.output.find("FAILED to create the folder \"" + c.productDir + "\\\""), std::string::npos)
                << c.name << "\n"
                << run.output;
        }
        EXPECT_NE(run.output.find(RevertLine), std::string::npos) << c.name << "\n" << run.output;
        EXPECT_EQ(machine(), before) << c.name << "\n" << run.output;
        removeLeftovers();
    }
}

TEST_F(FailedRun, AProgramsExitCodeAndADocumentThatDoesNotOpenAreWarningsOfASoundRun)
{
    const std::string child = testrun::programPath(PROCESS_CHILD_EXE);
    const std::string document = scratch.path("machine\\absent-notes.txt");
    const std::string packed = pack("<RunProgram Wait=\"1\" Arguments=\"exit 3\">" + child +
                                    "</RunProgram>\n<OpenDocument>" + document + "</OpenDocument>");
    ASSERT_FALSE(packed.empty());
    const std::string before = machine();
    const std::string productDir = scratch.path("machine\\Product");
    sample::Run run = install(packed, productDir);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_NE(run.output.find("Automatic installation was successful!"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(RevertLine), std::string::npos) << run.output;
    // The summary names both, as warnings.
    const size_t summary = run.output.rfind("Installation errors summary:");
    ASSERT_NE(summary, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("WARNING: RunProgram \"" + child + "\" ended with exit code 3", summary),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("WARNING: OpenDocument \"" + document + "\" was not opened: ", summary),
              std::string::npos)
        << run.output;
    // Nothing failed (the product's variable is FAILED_RUN_HOME).
    EXPECT_EQ(run.output.find("FAILED "), std::string::npos) << run.output;
    // Installed and registered; its uninstallation leaves the machine as
    // it was.
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, ProductKey, L"InstallDir"), productDir);
    const std::string command = sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString");
    ASSERT_NE(command, "<absent>");
    const std::vector<std::string> copiesBefore = sample::tempEntries(L"korvexuninst_");
    sample::Uninstall uninstall = sample::runUninstallCommand(command, "-auto");
    EXPECT_TRUE(uninstall.endSignalled);
    EXPECT_EQ(uninstall.parentCode, 0u);
    sample::takeUninstallerCopies(copiesBefore);
    EXPECT_EQ(machine(), before);
}

TEST_F(FailedRun, AFailedEmbeddedInstallationFailsTheHostWhichIsNotRegisteredAndBothAreUndone)
{
    const std::string productDir = scratch.path("machine\\Product");
    // A sound inner product: both are installed and registered.
    const std::string none;
    const std::string sound = pack("", &none);
    ASSERT_FALSE(sound.empty());
    sample::Run run = install(sound, productDir);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_NE(sample::readString(HKEY_LOCAL_MACHINE, RegistrationKey, L"UninstallString"), "<absent>");
    EXPECT_NE(sample::readString(HKEY_LOCAL_MACHINE, InnerRegistrationKey, L"UninstallString"), "<absent>");
    EXPECT_EQ(sample::readString(HKEY_CURRENT_USER, L"Software\\Failed Run Test\\Inner", L"Home"), innerDir);
    removeLeftovers();
    sample::removeFolder(scratch.path("machine\\Product"));
    sample::removeFolder(innerDir);
    sample::removeFolder(menuDir);

    // The inner product's second registry action fails after its files and
    // its first value are in place, and after the host's whole copy.
    const std::string failing = "<AddKey Place=\"HKLM\" Path=\"Software\\Failed Run Test\"/>";
    const std::string packed = pack("", &failing);
    ASSERT_FALSE(packed.empty());
    const std::string before = machine();
    run = install(packed, productDir);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.code, FailedCode) << run.output;
    EXPECT_EQ(run.output.find("Automatic installation was successful!"), std::string::npos) << run.output;
    // The summary names the embedded installation and its own cause.
    const size_t summary = run.output.rfind("Installation errors summary:");
    ASSERT_NE(summary, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("FAILED embedded installation: Problem with installing \"inner\"", summary),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"HKLM\" is not a root-key name", summary), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(RevertLine), std::string::npos) << run.output;
    // Neither is registered, and the host's copy and the inner product's
    // files and value are undone: the machine is as it was.
    EXPECT_EQ(machine(), before) << run.output;
}

}  // namespace
