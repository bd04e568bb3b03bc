// A product program that runs while the installation replaces it or the
// uninstallation removes it. The program is the process tests' child, run
// from the installation folder: it is found running there, terminated (the
// log names the process by its full path), and the file is then replaced or
// deleted. The same program running from another folder is left alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/InstallerErrors.h"
#include "tests/support/CommonFolderScope.h"
#include "tests/support/InstallerSession_win.h"
#include "tests/support/PackedPayload.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs a whole install and uninstall against live processes. The fixture packs a new build of the
// child program into a setup image, places the old build in the product folder and in a second
// folder, and starts both copies sleeping. The engine then works inside the test process through
// an InstallerSession, and the outcome is read from exit codes, file bytes and log lines. The
// uninstallation starts from the install.log in the product folder, so the installation has to
// come first.
const char* const Program = "kxrunning.exe";
// Behind the program image, so that the new build differs from the old one
// and still runs.
const char* const NewBuildTrailer = "new build of the running tool";

// Both builds are made from this image's bytes and run under the Program name, so the processes
// carry the installed path and not this one.
const std::string child = testrun::programPath(PROCESS_CHILD_EXE);

// Members are initialised in the order they are declared: scratch comes first because the folder
// scope and the paths are built from it.
class RunningExecutable : public ::testing::Test {
protected:
    ScratchFolder scratch{"running-exe"};
    CommonFolderScope common{scratch.path("common"), true};
    std::string product = scratch.path("Programs\\Running Tool");
    std::string installed = product + "\\bin\\" + Program;
    std::string elsewhere = scratch.path("Elsewhere\\") + Program;
    // Owns the process handles until TearDown closes them. Nothing is erased from it during a
    // test, so the indexes from startSleeping stay valid.
    std::vector<PROCESS_INFORMATION> started;

    // Runs before the members are destroyed, so no started program is left running when scratch
    // goes. For a process that has already ended, the terminate call fails and the wait returns at
    // once.
    void TearDown() override
    {
        for (PROCESS_INFORMATION& p : started) {
            TerminateProcess(p.hProcess, 9);
            WaitForSingleObject(p.hProcess, 5000);
            CloseHandle(p.hProcess);
        }
    }

    static std::string oldBuild() { return ScratchFolder::read(child); }
    static std::string newBuild() { return oldBuild() + NewBuildTrailer; }

    // Takes an absolute path, but scratch.write wants one below the scratch folder, so
    // "<scratch>\Elsewhere\kxrunning.exe" is handed on as "Elsewhere\kxrunning.exe".
    void place(const std::string& path, const std::string& bytes)
    {
        fs::create_directories(fs::u8path(path).parent_path());
        scratch.write(fs::relative(fs::u8path(path), fs::u8path(scratch.path())).u8string(), bytes);
    }
    // Starts the program sleeping and waits until it runs; its index.
    size_t startSleeping(const std::string& program)
    {
        // The quotes are needed because the product folder's name has a space in it. The line is a
        // modifiable string because CreateProcessW may write into its command line buffer.
        std::wstring line = testrun::widen("\"" + program + "\" sleep 60000");
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            << program;
        // Just the process handle is kept: it keeps the exit code readable after the process has
        // ended.
        CloseHandle(process.hThread);
        started.push_back(process);
        // WaitForInputIdle returns at once for a console program, so the fixed pause gives the
        // child time to start either way.
        WaitForInputIdle(process.hProcess, 2000);
        Sleep(200);
        return started.size() - 1;
    }
    // A zero timeout polls without waiting: WAIT_TIMEOUT means that the process has not ended.
    bool stillRuns(size_t index) { return WaitForSingleObject(started[index].hProcess, 0) == WAIT_TIMEOUT; }
    // Waits up to five seconds for the end. A process that is still running yields 99, so a missed
    // termination cannot pass for the expected 0.
    DWORD exitCode(size_t index)
    {
        DWORD code = 99;
        if (WaitForSingleObject(started[index].hProcess, 5000) == WAIT_OBJECT_0)
            GetExitCodeProcess(started[index].hProcess, &code);
        return code;
    }
    // Compares whole lines, while linesWith looks for a part of a line.
    static bool shown(const InstallerSession& session, const std::string& line)
    {
        const std::vector<std::string> lines = session.ui.logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    static int linesWith(const CapturingLog& log, const std::string& text)
    {
        int n = 0;
        for (const std::string& line : log.all()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string pack()
    {
        // PRODUCTDIR defaults to the fixture's product folder, so the action log, the backup file
        // and the script copy are all directed there. uninstall() opens install.log by that same
        // path.
        const std::string script =
            "<QuerlGroupInstallation><Desc><ProductDesc><Fullname>Running Tool Test</Fullname>"
            "<MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion></ProductDesc></Desc>"
            "<Installation><Uninstall><InstallLogFile>[PRODUCTDIR]\\install.log</InstallLogFile>"
            "<InstallBackupFile>[PRODUCTDIR]\\backup.dat</InstallBackupFile>"
            "<UninstallXmlFile>[PRODUCTDIR]\\install.xml</UninstallXmlFile></Uninstall>"
            "<GlobalSettings><PreviousInstallationCheck>0</PreviousInstallationCheck></GlobalSettings>"
            "</Installation>"
            "<DefValues><Value Name=\"PRODUCTDIR\" DataType=\"value\">" +
            product +
            "</Value></DefValues>"
            "<FileSet Name=\"Main\"><FN Dest=\"[PRODUCTDIR]\\bin\">" +
            std::string(Program) +
            "</FN>"
            "<FN Dest=\"[PRODUCTDIR]\">install.xml</FN></FileSet>"
            "<Dialogs><Welcome/></Dialogs></QuerlGroupInstallation>";
        const std::string scriptPath = scratch.write("pack\\install.xml", script);
        const std::string programPath = scratch.write(std::string("pack\\") + Program, newBuild());
        const std::string packed = scratch.path("pack\\tool-setup.exe");
        testrun::Result r = testrun::run(testrun::programPath(PACKER_EXE),
                                         {"pack", "--image", testrun::programPath(STUB_EXE), "--script", scriptPath,
                                          // Installed by the engine without its pages, which the
                                          // check refuses in a vendor's script.
                                          "--data", programPath, "--no-script-check", "-o", packed},
                                         scratch.path("pack\\packer.log"));
        EXPECT_EQ(r.code, 0u) << r.output;
        return packed;
    }
    // Goes through init, script loading and installation in that order. A failure in the first two
    // is reported here and returns 1, so the caller's check for 0 fails as well.
    int32_t install(InstallerSession& session, const std::string& packed)
    {
        ErrorChain error;
        // The payload's offset is worked out from the bytes of the packed file. An empty error
        // chain means that init succeeded.
        if (!session.wini
                 .init(&error, packed.c_str(), testpack::payloadOffset(ScratchFolder::read(packed)),
                       InitMakeBackups | InitLoadData)
                 ->isEmpty()) {
            ADD_FAILURE() << ErrorChain::toString(&error).textOrEmpty();
            return 1;
        }
        if (session.wini.loadInstallationScript(&session.ui) != 0) {
            ADD_FAILURE() << session.log.text();
            return 1;
        }
        return session.wini.install(&session.ui);
    }
    int32_t uninstall(InstallerSession& session)
    {
        ErrorChain error;
        // Here init gets the action log in place of a packed image, with offset 0.
        if (!session.wini.init(&error, (product + "\\install.log").c_str(), 0, InitUninstall)->isEmpty()) {
            ADD_FAILURE() << ErrorChain::toString(&error).textOrEmpty();
            return 1;
        }
        // initUninstallation reports failure by throwing, unlike the calls around it, so the
        // exception is turned into a test failure and the result 1.
        try {
            session.wini.initUninstallation(&session.ui, &session.log);
        } catch (const GenericError& e) {
            ADD_FAILURE() << e.what();
            return 1;
        }
        return session.wini.uninstall(&session.ui, false);
    }
};

}  // namespace

// Installing over the running program stops it and writes the new build;
// uninstalling while the new build runs stops it and deletes the file.
TEST_F(RunningExecutable, IsStoppedThenReplacedAndThenRemoved)
{
    const std::string packed = pack();
    place(installed, oldBuild());
    place(elsewhere, oldBuild());
    const size_t other = startSleeping(elsewhere);
    const size_t oldRun = startSleeping(installed);
    ASSERT_TRUE(stillRuns(oldRun));

    InstallerSession installer;
    EXPECT_EQ(install(installer, packed), 0) << installer.report();
    EXPECT_EQ(exitCode(oldRun), 0u) << "terminated with exit code 0";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole program images.
    EXPECT_TRUE(ScratchFolder::read(installed) == newBuild()) << "the new build is not in place";
    EXPECT_TRUE(shown(installer, "Overwrite " + installed)) << installer.report();
    EXPECT_EQ(linesWith(installer.log, "Terminate process \"" + installed + "\""), 1) << installer.report();
    // Together with the line before: one termination names the installed path and there is one in
    // all, so no other process was terminated, the copy elsewhere included.
    EXPECT_EQ(linesWith(installer.log, "Terminate process"), 1) << installer.report();
    // A terminate without the program's own "-stop" run first.
    EXPECT_FALSE(ScratchFolder::exists(product + "\\bin\\stop-marker.txt"));

    // Starts the file the installation has just written, which also shows that the image with the
    // trailer runs.
    const size_t newRun = startSleeping(installed);
    ASSERT_TRUE(stillRuns(newRun));
    // A session of its own, so the log counts below cover the uninstallation alone.
    InstallerSession uninstaller;
    EXPECT_EQ(uninstall(uninstaller), 0) << uninstaller.report();
    EXPECT_EQ(exitCode(newRun), 0u);
    EXPECT_FALSE(ScratchFolder::exists(installed));
    EXPECT_TRUE(shown(uninstaller, "Delete " + installed)) << uninstaller.report();
    EXPECT_EQ(linesWith(uninstaller.log, "Terminate process \"" + installed + "\""), 1) << uninstaller.report();
    EXPECT_EQ(linesWith(uninstaller.log, "Terminate process"), 1) << uninstaller.report();
    EXPECT_EQ(uninstaller.errors.count(), 0) << uninstaller.errorLines();

    // This copy was started before the installation and has to outlive both passes.
    EXPECT_TRUE(stillRuns(other)) << "the same program in another folder was stopped";
    EXPECT_TRUE(ScratchFolder::read(elsewhere) == oldBuild());
}
