// A run cut short, as a crash, a power cut or Task Manager would end it:
// the sample product (with one more file, which overwrites a file of the
// user's with a backup) packed behind the test build of the installer
// program, which holds the run at one of the engine's pause points until
// the test ends it with TerminateProcess. The next run of the installer
// puts the machine back as it was before the cut run began, before it does
// anything else; an uninstallation cut short finishes when run again, even
// at its last moment before the registration goes; a registered product
// whose action log is gone gets a clear message; and an installation run
// twice over itself, then uninstalled, leaves the machine as it was before
// the first.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "engine/PausePoints.h"
#include "tests/frontend/SampleProduct_win.h"

namespace {

const char* const UsersFile = "the user's own notes\r\n";
const char* const ProductsFile = "the product's notes\r\n";
const char* const RevertLine = "Reverting an interrupted installation of Lantern Notes Sample";

// The environment variable that the test build of the installer reads for its pause point.
class PauseSetting {
public:
    PauseSetting(const char* point, int pass, const std::string& marker)
    {
        const std::string value = std::string(point) + ":" + std::to_string(pass) + ":" + marker;
        SetEnvironmentVariableW(L"INSTALLER_TEST_PAUSE", testrun::widen(value).c_str());
    }
    ~PauseSetting() { SetEnvironmentVariableW(L"INSTALLER_TEST_PAUSE", nullptr); }
};

// The id a held process wrote into the marker, once it is there; 0 when the
// limit passed first or the process ended (watched: may be null).
DWORD waitForMarker(const std::string& marker, HANDLE watched, DWORD limitMs = 180000)
{
    for (DWORD waited = 0; waited < limitMs; waited += 100) {
        const std::string text = ScratchFolder::exists(marker) ? ScratchFolder::read(marker) : std::string();
        if (!text.empty() && text.back() == '\n') return static_cast<DWORD>(std::stoul(text));
        if (watched != nullptr && WaitForSingleObject(watched, 0) == WAIT_OBJECT_0) return 0;
        Sleep(100);
    }
    return 0;
}

bool terminate(DWORD id)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    const bool ended = TerminateProcess(process, 0xdead) != FALSE;
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
    // Wine lets go of the process's files a moment later.
    Sleep(300);
    return ended;
}

class Recovery : public sample::SampleTest {
protected:
    Recovery() : SampleTest("e2e-recovery") {}

    std::string programs = scratch.path("machine\\Programs");
    std::string packed;
    std::string before;
    std::vector<std::string> tempBefore;
    std::vector<std::string> copiesBefore = sample::tempEntries(L"korvexuninst_");

    void SetUp() override
    {
        SampleTest::SetUp();
        scratch.write("machine\\Programs\\notes.txt", UsersFile);
        packed = pack();
        before = sample::machine(scratch, "machine");
        tempBefore = snapshot::tempEntries(L"kxi*");
    }

    void TearDown() override
    {
        sample::takeUninstallerCopies(copiesBefore);
        SampleTest::TearDown();
    }

    // The sample's script with notes.txt written over the user's file, and
    // the sample packed with it behind the test build of the installer
    // (which is also the installed uninstaller). failing: one more file
    // that cannot be installed (a relative destination): the sample's
    // RevertInstallation page reverts the product at once. upgrading: the
    // script looks for a previous installation, and removes it before it
    // installs.
    std::string pack(bool failing = false, bool upgrading = false)
    {
        std::string script = ScratchFolder::read(sample::sampleFile("install.xml"));
        auto insert = [&](const std::string& anchor, const std::string& text) {
            size_t at = script.find(anchor);
            if (at == std::string::npos)
                ADD_FAILURE() << "no " << anchor << " in the sample script";
            else
                script.insert(at, text);
        };
        insert("</DefValues>", "  <Value Name=\"SHARED\" DataType=\"value\">C:\\unused</Value>\n  ");
        // These runs go over an installed copy as it is (the earlier action
        // log kept beside the new one), not removing it first as the
        // sample's previous-installation check does.
        const std::string check = "<PreviousInstallationCheck>1</PreviousInstallationCheck>";
        const size_t checkAt = script.find(check);
        if (checkAt == std::string::npos)
            ADD_FAILURE() << "no " << check << " in the sample script";
        else
            script.replace(checkAt, check.size(), "<PreviousInstallationCheck>0</PreviousInstallationCheck>");
        insert("  </FileSet>\n  <Environment>", "    <FN Dest=\"[SHARED]\" BackupExisting=\"1\">notes.txt</FN>\n");
        if (failing) {
            // The sample reverts a failed copy on its RevertInstallation page.
            insert("  </FileSet>\n  <Environment>", "    <FN Dest=\"relative\\place\">notes.txt</FN>\n");
            if (script.find("<RevertInstallation ") == std::string::npos)
                ADD_FAILURE() << "no RevertInstallation page in the sample script";
        }
        if (upgrading) {
            const std::string off = "<PreviousInstallationCheck>0</PreviousInstallationCheck>";
            const size_t at = script.find(off);
            if (at == std::string::npos)
                ADD_FAILURE() << "the sample script does not turn the previous installation check off";
            else
                script.erase(at, off.size());
        }
        const std::string scriptPath = scratch.write("pack\\install.xml", script);
        const std::string notes = scratch.write("pack\\notes.txt", ProductsFile);
        const std::string image = testrun::programPath(PAUSING_INSTALLER_EXE);
        const std::string output = scratch.path(failing         ? "pack\\failing-setup.exe"
                                                    : upgrading ? "pack\\upgrading-setup.exe"
                                                                : "pack\\lantern-setup.exe");
        std::vector<std::string> arguments = {"pack", "--image", image, "--script", scriptPath};
        for (const std::string& d : {testrun::programPath(LANTERN_EXE), sample::sampleFile("docs/readme.txt"),
                                     sample::sampleFile("docs/license.md"), sample::sampleFile("config/lantern.cfg"),
                                     sample::sampleFile("config/lantern.ini"), notes, image + "=uninstall.exe"}) {
            arguments.push_back("--data");
            arguments.push_back(d);
        }
        arguments.push_back("--head");
        arguments.push_back(sample::sampleFile("images/splash.png"));
        arguments.push_back("-o");
        arguments.push_back(output);
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE), arguments, scratch.path("pack\\pack.log"));
        if (r.code != 0) ADD_FAILURE() << "packing failed:\n" << r.output;
        return output;
    }

    std::vector<std::string> autoOptions() const
    {
        return {"-auto", "-VARIABLE_PRODUCTDIR=" + productDir, "-VARIABLE_MENUDIR=" + menuDir,
                "-VARIABLE_SHARED=" + programs, "-VARIABLE_USER_NAME=Ada Auto"};
    }

    std::string commandLine(const std::vector<std::string>& options) const
    {
        std::string line = sample::quoted(packed);
        for (const std::string& o : options) line += " " + sample::quoted(o);
        return line;
    }

    // An unattended installation held at the point's pass-th time and ended there.
    void installAndCut(const char* point, int pass) { installAndCut(packed, point, pass); }
    void installAndCut(const std::string& installer, const char* point, int pass)
    {
        static int serial = 0;
        const std::string marker = scratch.path("io\\held" + std::to_string(++serial) + ".txt");
        CreateDirectoryW(testrun::widen(scratch.path("io")).c_str(), nullptr);
        PauseSetting pause(point, pass, marker);
        std::string command = sample::quoted(installer);
        for (const std::string& o : autoOptions()) command += " " + sample::quoted(o);
        std::wstring line = testrun::widen(command);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &process));
        const DWORD held = waitForMarker(marker, process.hProcess);
        EXPECT_EQ(held, process.dwProcessId) << "the installation never reached " << point;
        TerminateProcess(process.hProcess, 0xdead);
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        Sleep(300);
    }

    // A run that only gets as far as its first question: standard input is
    // empty, so the run is cancelled there.
    sample::Run startAndCancel() { return sample::runCommand(commandLine({"-gui=0"}), "", scratch); }

    void installAndUninstall()
    {
        sample::Run run = sample::runCommand(commandLine(autoOptions()), "", scratch);
        ASSERT_EQ(run.code, 0u) << run.output;
        EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), ProductsFile);
        sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
    }
};

TEST_F(Recovery, AnInstallationCutShortIsRevertedByTheNextRunBeforeAnythingElse)
{
    ASSERT_FALSE(packed.empty());
    const struct {
        const char* point;
        int pass;
    } cuts[] = {
        {PausePoint::FileInstalled, 2},  // during the copy, before the user's file is overwritten
        {PausePoint::FileInstalled, 6},  // during the copy, after it
        {PausePoint::StepDone, 2},       // during the action steps (environment and INI done)
        {PausePoint::StepDone, 6},       // after them (registry values written), before the log moves
        {PausePoint::LogCopying, 1},     // the action log half copied to its place
        {PausePoint::LogPlaced, 1},      // the action log in place, the backup file not yet
        {PausePoint::RecordsPlaced, 1},  // everything in place, the product not yet registered
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(std::string(cut.point) + " " + std::to_string(cut.pass));
        installAndCut(cut.point, cut.pass);
        EXPECT_NE(sample::machine(scratch, "machine"), before) << "the cut run changed nothing";

        sample::Run next = startAndCancel();
        EXPECT_EQ(next.code, 1223u) << next.output;
        EXPECT_NE(next.output.find(RevertLine), std::string::npos) << next.output;
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
        EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
        EXPECT_EQ(snapshot::tempEntries(L"kxi*"), tempBefore) << "temporary files of the cut run are left";

        // Reverted once only: the run after it has nothing to revert.
        sample::Run again = startAndCancel();
        EXPECT_EQ(again.output.find(RevertLine), std::string::npos) << again.output;
    }
    installAndUninstall();
}

// The files of a folder whose names begin with prefix.
std::vector<std::string> filesStarting(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(testrun::widen(folder + "\\" + prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name;
        for (const wchar_t* c = found.cFileName; *c != 0; ++c) name += static_cast<char>(*c);
        names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// A run cut short while the temporary file of a file replacement is there
// beside its target (the rewrite of an INI file by the installation, the
// restore of the user's file by the revert of a failed one): the next start
// deletes it with the rest of the run.
TEST_F(Recovery, ATemporaryFileOfARunCutShortIsDeletedByTheNextRun)
{
    ASSERT_FALSE(packed.empty());
    const std::string failing = pack(true);
    ASSERT_FALSE(failing.empty());
    const struct {
        const char* name;
        const std::string& installer;
        int pass;  // of PausePoint::TemporaryFileMade
        std::string folder;
        const char* prefix;
    } cuts[] = {
        {"the first INI value written", packed, 1, productDir, "lantern.ini.~"},
        {"the user's file restored by the revert", failing, 6, programs, "notes.txt.~"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        installAndCut(cut.installer, PausePoint::TemporaryFileMade, cut.pass);
        EXPECT_EQ(filesStarting(cut.folder, cut.prefix).size(), 1u)
            << "the run was not cut with the file there; temporary files there: "
            << ::testing::PrintToString(filesStarting(productDir, "*.~")) << " "
            << ::testing::PrintToString(filesStarting(programs, "*.~"));

        sample::Run next = startAndCancel();
        EXPECT_NE(next.output.find(RevertLine), std::string::npos) << next.output;
        EXPECT_EQ(filesStarting(cut.folder, cut.prefix), std::vector<std::string>());
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
        EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
        EXPECT_EQ(snapshot::tempEntries(L"kxi*"), tempBefore) << "temporary files of the cut run are left";
    }
    installAndUninstall();
}

// An installation over an installed copy cut short while it removes that
// copy first: the temporary files of the removal (the copy of the earlier
// action log) are named in the run's journal before they are made, and the
// next start deletes them; the installation run again then installs, and
// its uninstallation leaves the machine as it was.
TEST_F(Recovery, AnUpgradeCutShortWhileItRemovesThePreviousInstallationLeavesNoTemporaryFile)
{
    ASSERT_FALSE(packed.empty());
    const std::string upgrading = pack(false, true);
    ASSERT_FALSE(upgrading.empty());
    std::string command = sample::quoted(upgrading);
    for (const std::string& o : autoOptions()) command += " " + sample::quoted(o);
    sample::Run first = sample::runCommand(command, "", scratch);
    ASSERT_EQ(first.code, 0u) << first.output;

    installAndCut(upgrading, PausePoint::FileUndone, 2);
    EXPECT_NE(snapshot::tempEntries(L"kxi*"), tempBefore) << "the removal was cut with no temporary file there";
    sample::Run next = startAndCancel();
    EXPECT_NE(next.output.find("Deleting the temporary files of an interrupted run of Lantern Notes Sample"),
              std::string::npos)
        << next.output;
    EXPECT_EQ(snapshot::tempEntries(L"kxi*"), tempBefore) << "temporary files of the cut run are left";

    sample::Run again = sample::runCommand(command, "", scratch);
    ASSERT_EQ(again.code, 0u) << again.output;
    EXPECT_EQ(snapshot::tempEntries(L"kxi*"), tempBefore);
    sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(removal.parentCode, 0u);
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
    EXPECT_EQ(snapshot::tempEntries(L"kxi*"), tempBefore);
}

// A failed installation's revert cut short: the next start finishes it
// before anything else, so that no action log of it is left for a later
// installation to take as an earlier one.
TEST_F(Recovery, ARevertCutShortIsFinishedByTheNextRun)
{
    ASSERT_FALSE(packed.empty());
    const std::string failing = pack(true);
    ASSERT_FALSE(failing.empty());
    installAndCut(failing, PausePoint::FileUndone, 3);
    EXPECT_NE(sample::machine(scratch, "machine"), before) << "the revert was not cut short";

    sample::Run next = startAndCancel();
    EXPECT_NE(next.output.find(RevertLine), std::string::npos) << next.output;
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
    EXPECT_EQ(snapshot::tempEntries(L"kxi*"), tempBefore) << "temporary files of the cut run are left";
    installAndUninstall();
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
}

// An action log left without its backup file (kept by hand over an
// uninstallation) is taken as an earlier installation's by the next
// installation: the file of the user's that it names as overwritten is the
// user's again, and the uninstallation keeps it.
TEST_F(Recovery, AnEarlierLogWithoutItsBackupNeverCostsTheUserAFile)
{
    ASSERT_FALSE(packed.empty());
    sample::Run first = sample::runCommand(commandLine(autoOptions()), "", scratch);
    ASSERT_EQ(first.code, 0u) << first.output;
    const std::string log = ScratchFolder::read(productDir + "\\install.log");
    ASSERT_FALSE(log.empty());
    sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
    scratch.write("machine\\Programs\\Lantern Notes\\install.log", log);

    sample::Run second = sample::runCommand(commandLine(autoOptions()), "", scratch);
    ASSERT_EQ(second.code, 0u) << second.output;
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\install.log.1"));
    EXPECT_FALSE(ScratchFolder::exists(productDir + "\\backup.dat.1"));
    sample::Uninstall again = sample::runUninstallString("-gui=0 -auto");
    EXPECT_TRUE(again.endSignalled);
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
}

TEST_F(Recovery, AnUninstallationCutShortFinishesWhenRunAgain)
{
    ASSERT_FALSE(packed.empty());
    const struct {
        const char* point;
        int pass;
    } cuts[] = {
        {PausePoint::FileUndone, 3},     // during the FILE records
        {PausePoint::Unregistering, 1},  // every record undone but the folders, the log still there
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(std::string(cut.point) + " " + std::to_string(cut.pass));
        sample::Run run = sample::runCommand(commandLine(autoOptions()), "", scratch);
        ASSERT_EQ(run.code, 0u) << run.output;
        const std::string command = sample::uninstallString();

        const std::string marker = scratch.path("io\\uninstall-held-" + std::string(cut.point) + ".txt");
        {
            PauseSetting pause(cut.point, cut.pass, marker);
            std::wstring line = testrun::widen(command + " -gui=0 -auto");
            STARTUPINFOW startup = {};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION parent = {};
            ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                       &startup, &parent));
            const DWORD child = waitForMarker(marker, nullptr);
            ASSERT_NE(child, 0u) << "the uninstallation never reached " << cut.point;
            EXPECT_TRUE(terminate(child));
            WaitForSingleObject(parent.hProcess, 30000);
            CloseHandle(parent.hThread);
            CloseHandle(parent.hProcess);
        }
        // Still registered, with its action log and backup file: the
        // uninstaller can run again.
        EXPECT_EQ(sample::uninstallString(), command);
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\install.log"));
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\backup.dat"));

        sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        EXPECT_EQ(sample::uninstallString(), "<absent>");
        EXPECT_EQ(sample::machine(scratch, "machine"), before);
        EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
    }
}

// A registered product whose action log is gone (removed by hand, or by an
// uninstaller that deleted it before the registration): the uninstaller
// says that nothing is left to undo, makes no copies and keeps the
// registration, the one trace of a product it cannot look into.
TEST_F(Recovery, ARegisteredProductWithoutItsActionLogEndsWithAClearMessage)
{
    ASSERT_FALSE(packed.empty());
    sample::Run run = sample::runCommand(commandLine(autoOptions()), "", scratch);
    ASSERT_EQ(run.code, 0u) << run.output;
    const std::string command = sample::uninstallString();
    ASSERT_TRUE(DeleteFileW(testrun::widen(productDir + "\\install.log").c_str()));

    sample::Run removal = sample::runCommand(command + " -gui=0 -auto", "", scratch);
    EXPECT_EQ(static_cast<int32_t>(removal.code), -2) << removal.output;
    EXPECT_NE(removal.output.find("Unable to copy uninstaller log file (" + productDir +
                                  "\\install.log -> ). The file does not exist: there is nothing left for this "
                                  "uninstaller to undo."),
              std::string::npos)
        << removal.output;
    EXPECT_EQ(sample::uninstallString(), command);
    EXPECT_EQ(sample::takeUninstallerCopies(copiesBefore), std::vector<std::string>());
}

TEST_F(Recovery, AnInstallationRunTwiceOverItselfIsUninstalledToTheMachineBeforeTheFirst)
{
    ASSERT_FALSE(packed.empty());
    for (int round = 0; round < 2; ++round) {
        sample::Run run = sample::runCommand(commandLine(autoOptions()), "", scratch);
        ASSERT_EQ(run.code, 0u) << run.output;
    }
    // The first run's record stays beside the second's.
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\install.log.1"));
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\backup.dat.1"));
    EXPECT_NE(ScratchFolder::read(productDir + "\\install.log").find("EARLIER\t" + productDir + "\\install.log.1"),
              std::string::npos);

    sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
    EXPECT_TRUE(removal.endSignalled);
    EXPECT_EQ(sample::machine(scratch, "machine"), before);
    EXPECT_EQ(ScratchFolder::read(programs + "\\notes.txt"), UsersFile);
}

// An installation over an installed copy whose folder holds a file of the
// user's (there before the first installation, or put there since): the
// uninstallation takes the earlier run's action log and backup file with
// it, and leaves the user's file with its folder.
TEST_F(Recovery, AReinstallationOverAFolderHoldingAUsersFileLeavesNoEarlierRecords)
{
    ASSERT_FALSE(packed.empty());
    const std::string mine = productDir + "\\mine.txt";
    scratch.write("machine\\Programs\\Lantern Notes\\mine.txt", UsersFile);
    const std::string withMine = sample::machine(scratch, "machine");
    for (bool there : {true, false}) {
        SCOPED_TRACE(there ? "the user's file there before" : "the user's file put there since");
        if (!there) sample::removeFolder(productDir);
        sample::Run first = sample::runCommand(commandLine(autoOptions()), "", scratch);
        ASSERT_EQ(first.code, 0u) << first.output;
        if (!there) scratch.write("machine\\Programs\\Lantern Notes\\mine.txt", UsersFile);
        sample::Run second = sample::runCommand(commandLine(autoOptions()), "", scratch);
        ASSERT_EQ(second.code, 0u) << second.output;
        EXPECT_TRUE(ScratchFolder::exists(productDir + "\\install.log.1"));

        sample::Uninstall removal = sample::runUninstallString("-gui=0 -auto");
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(removal.parentCode, 0u);
        EXPECT_FALSE(ScratchFolder::exists(productDir + "\\install.log.1"));
        EXPECT_FALSE(ScratchFolder::exists(productDir + "\\backup.dat.1"));
        EXPECT_EQ(ScratchFolder::read(mine), UsersFile);
        EXPECT_EQ(sample::machine(scratch, "machine"), withMine);
    }
}

}  // namespace
