// One run of a product at a time, as a person or a deployment tool would
// start them: two installers of one product started together, an installer
// started while the product's uninstallation runs, and the uninstaller
// started while an installation runs. The second run ends at once with its
// message and exit code, before it changes anything; the first is not
// disturbed; the user's files, the registration and the shared-file counts
// are as one run leaves them, and the uninstallation puts the machine back
// as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/ProgramEntry.h"
#include "platform/windows/Wini.h"
#include "tests/frontend/SampleProduct_win.h"

namespace {

// The name goes into the script, the registration key, the lock name and the expected message, so
// the runs and the checks all address the same product.
const char* const Product = "Amber One Run";
const wchar_t* const SharedCountsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The two texts differ so that reading user.cfg tells whose file is in place: the user's before an
// installation and after its removal, the product's in between.
const char* const UsersConfig = "the user's own settings\r\n";
const char* const ProductsConfig = "the product's settings\r\n";
// How long the slow steps of a run (its last action, the start of its
// uninstallation) hold it.
const char* const HoldMs = "4000";

// Fills the program's own message format with the product name, so the tests follow a change of
// its wording. snprintf cuts the text at 511 characters and still terminates it.
std::string busyText()
{
    char text[512];
    snprintf(text, sizeof text, ProductRunBusyText, Product);
    return text;
}

// Each test gets a fresh scratch folder, a newly packed installer and a snapshot of the state
// before anything ran. The registration and the shared counts lie outside the scratch folder, in
// HKEY_LOCAL_MACHINE, and have to be cleared separately.
class OneRun : public ::testing::Test {
protected:
    // Has to stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    ScratchFolder scratch{"e2e-onerun"};
    std::string productDir = scratch.path("machine\\Product");
    std::string userDir = scratch.path("machine\\User");
    std::string common = scratch.path("machine\\Common");
    std::string packed;
    std::string before;
    // Taken when the fixture is constructed, before a run can add entries, so it serves as the
    // baseline for finding the copies that the test's own runs leave.
    std::vector<std::string> copiesBefore = sample::tempEntries(L"korvexuninst_");

    // The order matters: leftovers go first, the user's file is put in place next, and the
    // snapshot comes last. A failed packing ends the setup before the snapshot; GoogleTest then
    // skips the test body but still calls TearDown.
    void SetUp() override
    {
        removeLeftovers();
        scratch.write("machine\\User\\user.cfg", UsersConfig);
        const std::string child = testrun::programPath(PROCESS_CHILD_EXE);
        // The script holds both kinds of run open: AdditionalInstall sleeps for HoldMs at the end
        // of an installation, PreUninstall for as long at the start of a removal. That gives a
        // second process time to meet the first. BackupExisting on user.cfg covers the user's file
        // of the same name, which the tests expect back after the removal.
        const std::string script = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuerlGroupInstallation>" +
            sample::productHead(Product) + "<DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\">" + productDir +
            "</Value><Value Name=\"USERDIR\" DataType=\"value\">" + userDir +
            "</Value><Value Name=\"COMMON\" DataType=\"value\">" + common +
            "</Value></DefValues>"
            "<FileSet Name=\"Main\">"
            "<FN Dest=\"[PRODUCTDIR]\">install.xml</FN><FN Dest=\"[PRODUCTDIR]\">uninstall.exe</FN>"
            "<FN Dest=\"[COMMON]\">shared.dll</FN><FN Dest=\"[USERDIR]\" BackupExisting=\"1\">user.cfg</FN>"
            "</FileSet>"
            "<AdditionalInstall><RunProgram Wait=\"1\" Arguments=\"sleep " +
            HoldMs + "\">" + child +
            "</RunProgram></AdditionalInstall>"
            "<PreUninstall><RunProgram Wait=\"1\" Arguments=\"sleep " +
            HoldMs + "\">" + child +
            "</RunProgram></PreUninstall>"
            "<Dialogs><Welcome><Text>Welcome.</Text></Welcome><CopyProgress Special=\"Busy;AutoNext\"/>"
            "<RegisterApplication Special=\"AutoNext\"/><Finish Special=\"Finish\"><Text>Done.</Text></Finish>"
            "</Dialogs>"
            "<UninstallDialogs><CopyProgress Special=\"Busy;AutoNext\"/><UnregisterApplication Special=\"AutoNext\"/>"
            "<Finish Special=\"Finish\"><Text>Removed.</Text></Finish></UninstallDialogs>"
            "</QuerlGroupInstallation>";
        const std::string scriptPath = scratch.write("pack\\install.xml", script);
        const std::string library = scratch.write("pack\\shared.dll", "the shared library\r\n");
        // Has the same file name as the user's file and is installed into the same folder, so the
        // installation has to replace a file that is already there.
        const std::string config = scratch.write("pack\\user.cfg", ProductsConfig);
        packed = scratch.path("pack\\setup.exe");
        // The installer image is used twice: as the base of the package and, under the name
        // uninstall.exe, as a data file that the file set installs.
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE),
                                         {"pack", "--image", testrun::programPath(INSTALLER_EXE), "--script",
                                          scriptPath, "--data", library, "--data", config, "--data",
                                          testrun::programPath(INSTALLER_EXE) + "=uninstall.exe", "-o", packed},
                                         scratch.path("pack\\pack.log"));
        ASSERT_EQ(r.code, 0u) << r.output;
        // Compared as a whole after each removal, so it must be taken while the user's file exists
        // and nothing of the product does.
        before = machine();
    }

    // Also cleans up after a test that stopped halfway with the product still registered. The
    // scratch folder goes last.
    void TearDown() override
    {
        sample::takeUninstallerCopies(copiesBefore);
        removeLeftovers();
        sample::removeFolder(scratch.path());
    }

    // The results are ignored because an absent key or value is the normal case. From the shared
    // counts just the two values named after this test's files are deleted, since the key itself
    // belongs to the whole system.
    void removeLeftovers()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(Product).c_str());
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(common + "\\shared.dll").c_str());
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(userDir + "\\user.cfg").c_str());
    }

    // The count of a file in the system's shared-file counts ("<absent>").
    std::string sharedCount(const std::string& file) const
    {
        return sample::readString(HKEY_LOCAL_MACHINE, SharedCountsKey, testrun::widen(file).c_str());
    }

    // Joins the file tree, the registration and both shared counts into one text, so a single
    // comparison covers them all. With nothing installed the last line reads "shared <absent>
    // <absent>", after one installation "shared 1 1".
    std::string machine() const
    {
        return "tree\n" + snapshot::snapshotTree(scratch.path("machine")) + "registration\n" +
            snapshot::snapshotRegistry(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(Product).c_str()) + "shared " +
            sharedCount(common + "\\shared.dll") + " " + sharedCount(userDir + "\\user.cfg") + "\n";
    }

    std::string installCommand() const { return sample::quoted(packed) + " -auto"; }

    // Read from the registration, as the system would start it, so it yields "<absent>" when the
    // product is not installed.
    std::string uninstallCommand() const
    {
        return sample::readString(HKEY_LOCAL_MACHINE, sample::registrationKeyOf(Product).c_str(), L"UninstallString");
    }

    // One installation, as it leaves the machine.
    void expectInstalledOnce()
    {
        EXPECT_EQ(ScratchFolder::read(userDir + "\\user.cfg"), ProductsConfig);
        // A count of 1 rules out that both runs counted the file.
        EXPECT_EQ(sharedCount(common + "\\shared.dll"), "1");
        EXPECT_EQ(sharedCount(userDir + "\\user.cfg"), "1");
        EXPECT_NE(uninstallCommand(), "<absent>");
        EXPECT_FALSE(ScratchFolder::exists(productDir + "\\install.log.1")) << "a second run's record";
    }

    void expectUninstalledToBefore()
    {
        // The command is read before the removal, which takes the registration away. The ASSERT
        // leaves this helper alone; the calling test goes on.
        const std::string command = uninstallCommand();
        ASSERT_NE(command, "<absent>");
        sample::Uninstall removal = sample::runUninstallCommand(command, "-gui=0 -auto");
        EXPECT_TRUE(removal.endSignalled);
        EXPECT_EQ(machine(), before);
        EXPECT_EQ(ScratchFolder::read(userDir + "\\user.cfg"), UsersConfig);
    }

    // Whether the lock of the product's runs is held, within the limit.
    static bool lockHeldWithin(DWORD limitMs)
    {
        const std::wstring name = Wini::productRunsLockName(Product);
        // Tries every 50 ms: a limit of 1000 gives 20 tries, a limit of 0 none. The sleeps alone
        // are counted, so the real time is slightly longer.
        for (DWORD waited = 0; waited < limitMs; waited += 50) {
            // Opening succeeds as soon as a mutex of this name exists. It is never waited on, so
            // the probe does not take the lock away from the run under test.
            HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
            if (lock != nullptr) {
                // An open handle would keep the mutex object alive after the run that created it
                // has ended.
                CloseHandle(lock);
                return true;
            }
            Sleep(50);
        }
        return false;
    }
};

// Owns the process and thread handles until finish() closes them. The zeroed process information
// marks a command that could not be started.
struct Started {
    PROCESS_INFORMATION process = {};
    std::string outPath;
};

// A command started with its output to a file of the scratch folder.
Started start(const std::string& commandLine, const ScratchFolder& scratch, const std::string& tag)
{
    Started started;
    started.outPath = scratch.write("io\\" + tag + ".out", "");
    // The child can write to the file because the handle is inheritable and CreateProcessW is told
    // to inherit handles; it needs both.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(testrun::widen(started.outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
    // CreateProcessW may write into its command line buffer, so it gets a modifiable copy.
    std::wstring line = testrun::widen(commandLine);
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started.process))
        ADD_FAILURE() << "could not start " << commandLine;
    // The child has its own inherited handle by now, so closing this one does not cut off its
    // output.
    CloseHandle(out);
    return started;
}

// Waits up to four minutes, then collects the exit code and the output and closes the handles, so
// it is called once for each start. A command that never started gives a default result.
sample::Run finish(Started& started)
{
    sample::Run result;
    if (started.process.hProcess == nullptr) return result;
    if (WaitForSingleObject(started.process.hProcess, 240000) == WAIT_TIMEOUT) {
        result.timedOut = true;
        TerminateProcess(started.process.hProcess, 0xdead);
        // TerminateProcess returns before the process is gone; the wait lets it end, so that the
        // exit code read below is 0xdead.
        WaitForSingleObject(started.process.hProcess, 10000);
    }
    GetExitCodeProcess(started.process.hProcess, &result.code);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    result.output = ScratchFolder::read(started.outPath);
    // Without the carriage returns, the output can be searched for texts with plain line ends.
    result.output.erase(std::remove(result.output.begin(), result.output.end(), '\r'), result.output.end());
    return result;
}

TEST_F(OneRun, TwoInstallersOfOneProductStartedTogetherInstallItOnce)
{
    ASSERT_FALSE(packed.empty());
    // At 0 ms the two race for the lock. At 1000 ms the first is surely still at work, as its last
    // action alone takes 4000 ms. The second round needs the clean state that the removal at the
    // end of the first one restores.
    for (DWORD apart : {0u, 1000u}) {
        SCOPED_TRACE("started " + std::to_string(apart) + " ms apart");
        Started first = start(installCommand(), scratch, "first" + std::to_string(apart));
        Sleep(apart);
        Started second = start(installCommand(), scratch, "second" + std::to_string(apart));
        sample::Run one = finish(first);
        sample::Run other = finish(second);
        // Either may have come first; the other ends at once with its message.
        if (one.code != 0) std::swap(one, other);
        EXPECT_EQ(one.code, 0u) << one.output;
        EXPECT_NE(one.output.find("Automatic installation was successful!"), std::string::npos) << one.output;
        EXPECT_EQ(other.code, static_cast<DWORD>(ProductRunBusy)) << other.output;
        EXPECT_NE(other.output.find(busyText()), std::string::npos) << other.output;
        EXPECT_EQ(other.output.find("successful"), std::string::npos) << other.output;
        expectInstalledOnce();
        expectUninstalledToBefore();
    }
}

TEST_F(OneRun, AnInstallerStartedDuringTheUninstallationEndsAtOnce)
{
    ASSERT_FALSE(packed.empty());
    sample::Run installed = sample::runCommand(installCommand(), "", scratch);
    ASSERT_EQ(installed.code, 0u) << installed.output;
    const std::string installedState = machine();

    // The uninstaller's child signals its start once it holds the runs;
    // its PreUninstall section then holds it for a while.
    HANDLE started = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerStart");
    HANDLE ended = CreateEventW(nullptr, FALSE, FALSE, L"KorvexUninstallerEnd");
    ASSERT_NE(started, nullptr);
    ASSERT_NE(ended, nullptr);
    Started removal = start(uninstallCommand() + " -gui=0 -auto", scratch, "removal");
    EXPECT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
    // Confirms that the two runs really overlap before the installer is started.
    EXPECT_TRUE(lockHeldWithin(1000));
    sample::Run during = sample::runCommand(installCommand(), "", scratch);
    EXPECT_EQ(during.code, static_cast<DWORD>(ProductRunBusy)) << during.output;
    EXPECT_NE(during.output.find(busyText()), std::string::npos) << during.output;

    // The uninstallation is not disturbed.
    EXPECT_EQ(WaitForSingleObject(ended, 300000), WAIT_OBJECT_0);
    CloseHandle(started);
    CloseHandle(ended);
    finish(removal);
    // The end is signalled by a process that is still running at that moment; the pause lets it
    // finish before the snapshot.
    Sleep(500);
    EXPECT_EQ(machine(), before) << "installed:\n" << installedState;
    EXPECT_EQ(ScratchFolder::read(userDir + "\\user.cfg"), UsersConfig);
}

TEST_F(OneRun, TwoUninstallationsStartedTogetherRemoveItOnce)
{
    // The command holds the runs while it checks and copies the records,
    // its child from its start on: the other ends at once, whichever of the
    // two it meets.
    ASSERT_FALSE(packed.empty());
    sample::Run installed = sample::runCommand(installCommand(), "", scratch);
    ASSERT_EQ(installed.code, 0u) << installed.output;
    // Read once for both, because the first removal may already have deleted the registration when
    // the second starts.
    const std::string command = uninstallCommand() + " -gui=0 -auto";
    Started first = start(command, scratch, "removal1");
    Started second = start(command, scratch, "removal2");
    sample::Run one = finish(first);
    sample::Run other = finish(second);
    // Either may have won the race. If both failed or both succeeded, one of the two exit code
    // checks below still fails.
    if (one.code != 0) std::swap(one, other);
    EXPECT_EQ(one.code, 0u) << one.output;
    EXPECT_EQ(other.code, static_cast<DWORD>(ProductRunBusy)) << other.output;
    EXPECT_NE(other.output.find(busyText()), std::string::npos) << other.output;
    EXPECT_EQ(other.output.find("successful"), std::string::npos) << other.output;
    Sleep(500);
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(ScratchFolder::read(userDir + "\\user.cfg"), UsersConfig);
}

TEST_F(OneRun, TheUninstallerStartedDuringAnInstallationEndsAtOnce)
{
    ASSERT_FALSE(packed.empty());
    sample::Run installed = sample::runCommand(installCommand(), "", scratch);
    ASSERT_EQ(installed.code, 0u) << installed.output;
    const std::string command = uninstallCommand();

    // An installation over the installed copy, held by its last action.
    Started again = start(installCommand(), scratch, "again");
    // Without this wait the uninstaller could come first, and the installation would be the run
    // that is turned away.
    ASSERT_TRUE(lockHeldWithin(60000)) << "the installation never held the runs";
    sample::Run during = sample::runCommand(command + " -gui=0 -auto", "", scratch);
    EXPECT_EQ(during.code, static_cast<DWORD>(ProductRunBusy)) << during.output;
    EXPECT_NE(during.output.find(busyText()), std::string::npos) << during.output;
    EXPECT_EQ(sample::takeUninstallerCopies(copiesBefore), std::vector<std::string>()) << "it copied the action log";

    sample::Run reinstalled = finish(again);
    EXPECT_EQ(reinstalled.code, 0u) << reinstalled.output;
    // The second installation must leave the registered command as the first one wrote it.
    EXPECT_EQ(uninstallCommand(), command);
    // The opposite of expectInstalledOnce(): here two installations did complete, and the second
    // leaves this further record.
    EXPECT_TRUE(ScratchFolder::exists(productDir + "\\install.log.1"));
    EXPECT_EQ(ScratchFolder::read(userDir + "\\user.cfg"), ProductsConfig);
    // The second installation found the product's own user.cfg in place, yet the removal must
    // still bring back the user's text from before the first.
    expectUninstalledToBefore();
}

}  // namespace
