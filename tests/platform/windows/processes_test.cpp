// Processes: every form of Wini::runProgram with the tests' own child
// program (environment, standard streams, exit codes, sleeping).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ThreadManager.h"
#include "platform/windows/Wini.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/RunProgram_win.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Runs a small child program through the different forms of Wini::runProgram and judges each by
// what the child prints, its exit code, the returned error chain and the captured log. The
// ProcessTest fixture gives every test its own Wini, log, scratch folder and error chain, and the
// helpers above it build stream and argument entries. Several tests change state of the whole
// process, such as environment variables, the standard output handle, the error mode or the thread
// message sink, and set it back before they end. Two tests in one process must therefore not run
// at the same time.
const std::string child = testrun::programPath(PROCESS_CHILD_EXE);

// std::remove moves the kept characters forward and returns the new end; erase then cuts the
// leftover tail. Without the erase the text would keep its old length.
std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Gives an empty string for a variable that is absent, empty or too long for the buffer, so
// callers cannot tell these apart.
std::string currentVariable(const char* name)
{
    char value[32768];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, which is more than the buffer holds. The upper check keeps such a size from
    // being used as a length.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

RunProgramExParams::PipeEntry pipeTo(int32_t stream, const std::string& file, int32_t destination = 1)
{
    RunProgramExParams::PipeEntry entry;
    entry.stream = stream;
    entry.destination = destination;
    entry.fileName = file.c_str();
    return entry;
}

// Keeps the order of the list. The child sees these after the words of the plain argument text.
void addArguments(RunProgramExParams* extended, const std::vector<std::string>& arguments)
{
    for (const std::string& a : arguments) extended->arguments.append(RefString(a.c_str()));
}

struct ProcessTest : ::testing::Test {
    Wini wini{0, 1, 0, false};
    CapturingLog log;
    ScratchFolder scratch{"process-test"};
    // One chain serves run after run. In the first test a run that fails with code 3 is followed
    // by one that must come back empty, so an old error may not linger.
    ErrorChain error;
    void SetUp() override { wini.setLog(&log, 4); }

    // Runs the child and waits; its standard output through a file.
    std::string runToFile(const std::string& arguments, RunProgramExParams* extended, int32_t flags = RunWait)
    {
        std::string out = scratch.path("out.txt");
        extended->pipes.append(pipeTo(RunProgramExParams::PipeStdout, out));
        EXPECT_TRUE(
            wini.runProgram(&error, child.c_str(), arguments.c_str(), flags, nullptr, nullptr, 0, nullptr, extended)
                ->isEmpty())
            << ErrorChain::toString(&error).c_str();
        return withoutCarriageReturns(ScratchFolder::read(out));
    }
};

TEST_F(ProcessTest, AWaitedRunReportsTheExitCodeAndAnUnwaitedOneReturnsAtOnce)
{
    EXPECT_TRUE(
        wini.runProgram(&error, child.c_str(), "exit 0", RunWait, nullptr, nullptr, 0, nullptr, nullptr)->isEmpty());
    // A non-zero exit code counts as a failure of the run, even though the process itself started
    // and ended normally.
    ASSERT_FALSE(
        wini.runProgram(&error, child.c_str(), "exit 3", RunWait, nullptr, nullptr, 0, nullptr, nullptr)->isEmpty());
    EXPECT_EQ(error.code(), 3);
    EXPECT_STREQ(error.head()->method, "Wini::createProcess");
    EXPECT_STREQ(error.head()->message, "Created process exit code: 3");

    auto start = std::chrono::steady_clock::now();
    // With no flags an empty chain only says that the child was started. The child sleeps 4000 ms,
    // so a call that waited could not pass the limit of 2500 ms, while a slow process start still
    // has room.
    EXPECT_TRUE(
        wini.runProgram(&error, child.c_str(), "sleep 4000", 0, nullptr, nullptr, 0, nullptr, nullptr)->isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(ProcessTest, FailuresNameTheirCause)
{
    EXPECT_EQ(wini.runProgram(&error, "", nullptr, RunWait, nullptr, nullptr, 0, nullptr, nullptr)->code(), -1);
    EXPECT_STREQ(error.head()->message, "No file to run was supplied!");
    // A null program is refused just like an empty one, here on the asynchronous path.
    EXPECT_EQ(wini.runProgram(&error, nullptr, nullptr, RunAsynchronous, nullptr, nullptr, 0, nullptr, nullptr)->code(),
              -1);
    EXPECT_EQ(Wini::createProcess(&error, "", nullptr, 0, nullptr)->code(), -1);
    EXPECT_STREQ(error.head()->message, "Empty command line!");
    EXPECT_EQ(Wini::pipeProcess(&error, nullptr, nullptr, nullptr)->code(), -1);
    EXPECT_STREQ(error.head()->method, "Wini::pipeProcess");

    std::string missing = scratch.path("missing.exe");
    ASSERT_FALSE(
        wini.runProgram(&error, missing.c_str(), nullptr, RunWait, nullptr, nullptr, 0, nullptr, nullptr)->isEmpty());
    // The Windows error number becomes the code of the chain, and the same number, 2, stands in
    // the message.
    EXPECT_EQ(error.code(), int32_t(ERROR_FILE_NOT_FOUND));
    // rfind with position 0 can match only at the start, so this is a prefix test. The text after
    // the number is left open.
    EXPECT_EQ(std::string(error.head()->message).rfind("CreateProcess(..) failed: (2) ", 0), 0u)
        << error.head()->message;
}

TEST_F(ProcessTest, ShellOpenUsesTheProgramTextAlone)
{
    std::string missing = scratch.path("missing.kxdoc");
    ASSERT_FALSE(
        wini.runProgram(&error, missing.c_str(), "ignored", RunShellOpen, nullptr, nullptr, 100, nullptr, nullptr)
            ->isEmpty());
    EXPECT_EQ(error.code(), int32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(std::string(error.head()->message).rfind("Could not start ShellExecute: (2) ", 0), 0u)
        << error.head()->message;

    // This file exists, so the failure must come from the unknown file type and not from a missing
    // file. The exact code is left open; only a non-zero one is required.
    std::string document = scratch.write("document.kxnoassociation", "x");
    ASSERT_FALSE(
        wini.runProgram(&error, document.c_str(), nullptr, RunShellOpen, nullptr, nullptr, 100, nullptr, nullptr)
            ->isEmpty());
    EXPECT_NE(error.code(), 0);
    EXPECT_EQ(std::string(error.head()->message).rfind("Could not start ShellExecute: (", 0), 0u);
}

// The arguments reach the child as text, with no command interpreter in
// between, in the given working folder; this process's folder stays.
TEST_F(ProcessTest, CapturedOutputKeepsMetacharactersAsTextInTheWorkingFolder)
{
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    RefString output;
    std::string folder = scratch.path();
    // A command interpreter would take & as a second command, | as a pipe and >z as a redirection.
    // Here the quotes only group words, so the child must receive four arguments: a&echo b, x|y,
    // >z and two words.
    ASSERT_TRUE(wini.runProgram(&error, child.c_str(), "args \"a&echo b\" x|y >z \"two words\"", RunCaptureOutput,
                                folder.c_str(), nullptr, 0, &output, nullptr)
                    ->isEmpty())
        << ErrorChain::toString(&error).c_str();
    // A std::string must not be built from a null pointer, hence the fallback to an empty text.
    std::string text = withoutCarriageReturns(output.c_str() ? output.c_str() : "");
    EXPECT_EQ(text, "cwd=" + folder + "\na&echo b\nx|y\n>z\ntwo words\n");
    // An interpreter would have created this file in the working folder.
    EXPECT_FALSE(ScratchFolder::exists(scratch.path("z")));
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(before, after);

    // NoQuotes: the program text is the start of the command line as it is.
    std::string unquoted = "\"" + child + "\" args";
    // The program text carries its own quotes and the command word args; x is added behind it. The
    // child therefore prints its folder and the single argument x.
    ASSERT_TRUE(wini.runProgram(&error, unquoted.c_str(), "x", RunCaptureOutput | RunNoQuotes, folder.c_str(), nullptr,
                                0, &output, nullptr)
                    ->isEmpty());
    EXPECT_EQ(withoutCarriageReturns(output.c_str()), "cwd=" + folder + "\nx\n");
}

TEST_F(ProcessTest, CapturedOutputWithExtendedParametersWarnsAndTakesOnlyTheirArguments)
{
    RunProgramExParams extended;
    addArguments(&extended, {"p", "q"});
    RunProgramExParams::EnvironmentEntry entry;
    entry.flags = 0;
    entry.name = "KX_IGNORED";
    entry.value = "1";
    extended.environment.append(entry);
    RefString output;
    ASSERT_TRUE(
        wini.runProgram(&error, child.c_str(), "args", RunCaptureOutput, nullptr, nullptr, 0, &output, &extended)
            ->isEmpty());
    std::string text = withoutCarriageReturns(output.c_str());
    // The leading line break is the end of the cwd line, so p must be the very first argument
    // after the command word.
    EXPECT_NE(text.find("\np\nq\n"), std::string::npos) << text;
    int warnings = 0;
    // Whole lines are compared, and the warning must appear exactly once for the run.
    for (const std::string& line : log.all()) warnings += line == Wini::ExtendedPipeWarning ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}

// Texts beyond ASCII, and output longer than one read of the pipe: the
// command line, the working folder, the further arguments and the
// environment block carry them whole.
TEST_F(ProcessTest, NonAsciiTextsAndLongOutputComeThroughWhole)
{
    // The literal is split because the e that follows \x9F is itself a hex digit and would be read
    // as part of the escape. Spelling out the UTF-8 bytes keeps the text independent of the
    // encoding of the source.
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F"
                                "e\xE2\x82\xAC";
    // 5000 bytes of x and 10 bytes of multi-byte text make 5010. With the special characters at
    // the end, a cut or a broken join shows in the comparison.
    const std::string longArgument = std::string(5000, 'x') + umlauts;
    const std::string folder = scratch.path("Ordner \xC3\xA4");
    // The folder must exist before a process can start in it. u8path is needed because a plain
    // std::string path would be read in the system code page on Windows.
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    RunProgramExParams extended;
    addArguments(&extended, {umlauts});
    RefString output;
    ASSERT_TRUE(wini.runProgram(&error, child.c_str(), ("args \"" + longArgument + "\"").c_str(), RunCaptureOutput,
                                folder.c_str(), nullptr, 0, &output, &extended)
                    ->isEmpty())
        << ErrorChain::toString(&error).c_str();
    EXPECT_EQ(withoutCarriageReturns(output.textOrEmpty()),
              "cwd=" + folder + "\n" + longArgument + "\n" + umlauts + "\n");

    const std::string name = "KX_\xC3\x9C";
    // Set through the wide function so that the name does not depend on the code page. U+00DC is
    // the same character as the bytes C3 9C in the UTF-8 name above.
    SetEnvironmentVariableW(L"KX_\u00DC", L"head-");
    RunProgramExParams environment;
    RunProgramExParams::EnvironmentEntry entry;
    entry.flags = RunProgramExParams::Append;
    entry.name = name.c_str();
    entry.value = umlauts.c_str();
    environment.environment.append(entry);
    // Append puts the entry's value behind the current one, so head- is followed by the umlauts.
    // The name itself also travels through the command line.
    EXPECT_EQ(runToFile("env " + name, &environment), name + "=head-" + umlauts + "\n");
    SetEnvironmentVariableW(L"KX_\u00DC", nullptr);
}

TEST_F(ProcessTest, TheChildGetsExactlyTheListedEnvironment)
{
    // Set here so that its absence in the child proves that variables are not inherited beside the
    // list.
    SetEnvironmentVariableA("KX_UNLISTED", "present");
    SetEnvironmentVariableA("KX_KEEP", "kept");
    SetEnvironmentVariableA("KX_PRE", "tail");
    RunProgramExParams extended;
    struct {
        int32_t flags;
        const char* name;
        const char* value;
    } entries[] = {
        {0, "KX_PLAIN", "plain value"},
        {RunProgramExParams::Append, "PATH", ";C:\\kx-extra"},
        {RunProgramExParams::KeepCurrent, "KX_KEEP", "ignored"},
        {RunProgramExParams::Prepend, "KX_PRE", "head-"},
        {RunProgramExParams::Append | RunProgramExParams::Prepend, "KX_BOTH", "x"},  // Append wins
    };
    for (const auto& e : entries) {
        RunProgramExParams::EnvironmentEntry entry;
        entry.flags = e.flags;
        entry.name = e.name;
        entry.value = e.value;
        extended.environment.append(entry);
    }
    // Read from this process before the run, since the child's PATH must be this value with the
    // extra folder behind it.
    std::string path = currentVariable("PATH");
    std::string text = runToFile("env KX_PLAIN PATH KX_KEEP KX_PRE KX_BOTH KX_UNLISTED", &extended);
    // The child answers in the order asked. KX_KEEP shows the current value and not the entry's
    // own, and KX_PRE joins head- and tail.
    EXPECT_EQ(text,
              "KX_PLAIN=plain value\nPATH=" + path +
                  ";C:\\kx-extra\nKX_KEEP=kept\nKX_PRE=head-tail\n"
                  "KX_BOTH=x\nKX_UNLISTED absent\n");
    // The number is the count of entries in the table above and must change with it.
    EXPECT_TRUE(log.has("gets only the 5 environment variable(s) listed for it"));
    SetEnvironmentVariableA("KX_UNLISTED", nullptr);
    SetEnvironmentVariableA("KX_KEEP", nullptr);
    SetEnvironmentVariableA("KX_PRE", nullptr);
}

TEST_F(ProcessTest, RedirectedStreamsGoToTheirFilesAndTheFirstEntryWins)
{
    std::string input = scratch.write("in.txt", "line one\nline two\n");
    std::string second = scratch.path("second.txt");
    RunProgramExParams extended;
    extended.pipes.append(pipeTo(RunProgramExParams::PipeStdin, input));
    std::string out = scratch.path("out.txt");
    extended.pipes.append(pipeTo(RunProgramExParams::PipeStdout, out));
    extended.pipes.append(pipeTo(RunProgramExParams::PipeStdout, second));
    ASSERT_TRUE(
        wini.runProgram(&error, child.c_str(), "echo", RunWait, nullptr, nullptr, 0, nullptr, &extended)->isEmpty());
    // Compared without removing carriage returns, because the child copies the bytes it reads
    // unchanged.
    EXPECT_EQ(ScratchFolder::read(out), "line one\nline two\n");
    // The later entry for the same stream must not even create its file.
    EXPECT_FALSE(ScratchFolder::exists(second));
    EXPECT_EQ(ScratchFolder::read(input), "line one\nline two\n");

    RunProgramExParams errors;
    std::string err = scratch.path("err.txt");
    errors.pipes.append(pipeTo(RunProgramExParams::PipeStderr, err));
    errors.pipes.append(pipeTo(RunProgramExParams::PipeStdout, scratch.path("void.txt"), RunProgramExParams::PipeVoid));
    ASSERT_TRUE(
        wini.runProgram(&error, child.c_str(), "err oops", RunWait, nullptr, nullptr, 0, nullptr, &errors)->isEmpty());
    EXPECT_EQ(withoutCarriageReturns(ScratchFolder::read(err)), "oops\n");
    // A void destination creates no file, although the entry names one.
    EXPECT_FALSE(ScratchFolder::exists(scratch.path("void.txt")));
}

// A stream whose file cannot be opened, or that has no entry, keeps this
// process's own standard handle; the program runs all the same.
TEST_F(ProcessTest, UnredirectedStreamsKeepThisProcesssHandles)
{
    std::string own = scratch.path("own-stdout.txt");
    // TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE file = CreateFileA(own.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);

    std::string input = scratch.write("in.txt", "echoed\n");
    RunProgramExParams extended;
    extended.pipes.append(pipeTo(RunProgramExParams::PipeStdout, scratch.path("no-such-folder\\out.txt")));
    extended.pipes.append(pipeTo(RunProgramExParams::PipeStdin, input));
    // The result is only stored here. A failing ASSERT would leave the test at once, with standard
    // output still pointing to the file.
    bool ran =
        wini.runProgram(&error, child.c_str(), "echo", RunWait, nullptr, nullptr, 0, nullptr, &extended)->isEmpty();

    RunProgramExParams missingInput;
    missingInput.pipes.append(pipeTo(RunProgramExParams::PipeStdin, scratch.path("missing-input.txt")));
    // The child's exit command never reads standard input, so the run ends whatever this process's
    // own input is.
    bool ranWithoutInput =
        wini.runProgram(&error, child.c_str(), "exit 0", RunWait, nullptr, nullptr, 0, nullptr, &missingInput)
            ->isEmpty();
    // The old handle goes back before the file is closed, so standard output never refers to a
    // closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    CloseHandle(file);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranWithoutInput);
    EXPECT_FALSE(ScratchFolder::exists(scratch.path("missing-input.txt")));
    EXPECT_EQ(withoutCarriageReturns(ScratchFolder::read(own)), "echoed\n");
}

// Records each percent value in order of arrival. The lock covers calls from another thread; the
// tests read the values only after runProgram has returned.
struct ProgressUI : RecordingUI {
    std::mutex valuesLock;
    std::vector<int32_t> values;
    int32_t setProgress(int32_t percent) override
    {
        std::lock_guard<std::mutex> guard(valuesLock);
        values.push_back(percent);
        return 0;
    }
};

// The error mode is set for the run, while the child starts and is waited
// for (the pulses of an asynchronous run see it), and the caller's own is
// back afterwards; without the request the caller's stays throughout.
TEST_F(ProcessTest, TheErrorModeHoldsForTheRunOnlyAndOnlyWhenAsked)
{
    // Samples the error mode of the process at each pulse, which is the only view the test has of
    // it while the run is under way.
    struct ModeUI : RecordingUI {
        std::mutex modesLock;
        std::vector<UINT> modes;
        int32_t setProgress(int32_t) override
        {
            std::lock_guard<std::mutex> guard(modesLock);
            modes.push_back(GetErrorMode());
            return 0;
        }
    };
    // SetErrorMode returns the mode it replaces, so this both fixes a known start of 0 and keeps
    // the old mode for the end.
    const UINT own = SetErrorMode(0);
    const UINT asked = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
    for (bool set : {true, false}) {
        SCOPED_TRACE(set ? "asked" : "not asked");
        RunProgramExParams extended;
        extended.setErrorMode = set;
        extended.errorMode = asked;
        ModeUI ui;
        ASSERT_TRUE(wini.runProgram(&error, child.c_str(), "sleep 500", RunAsynchronous | RunProgressPulses, nullptr,
                                    &ui, 10, nullptr, &extended)
                        ->isEmpty())
            << ErrorChain::toString(&error).c_str();
        // Without any pulse the round that does not ask would pass without having looked at
        // anything.
        ASSERT_FALSE(ui.modes.empty());
        // One matching pulse is enough when the mode was asked for; when it was not, no pulse may
        // show it.
        const bool seen = std::find(ui.modes.begin(), ui.modes.end(), asked) != ui.modes.end();
        EXPECT_EQ(seen, set);
        EXPECT_EQ(GetErrorMode(), 0u);
    }
    SetErrorMode(own);
}

TEST_F(ProcessTest, AnAsynchronousRunPollsWithProgressPulsesAndReportsTheExitCode)
{
    ProgressUI ui;
    ASSERT_TRUE(wini.runProgram(&error, child.c_str(), "sleep 1500", RunAsynchronous | RunProgressPulses, nullptr, &ui,
                                10, nullptr, nullptr)
                    ->isEmpty())
        << ErrorChain::toString(&error).c_str();
    ASSERT_GT(ui.values.size(), 20u);
    // The values count up from 0 by one and stay at 100: pulse 7 reports 7, pulse 150 would report
    // 100. The minimum below 21 pulses is excluded above, so the loop cannot pass on an empty
    // list.
    for (size_t i = 0; i < ui.values.size(); ++i) ASSERT_EQ(ui.values[i], int32_t(std::min<size_t>(i, 100))) << i;
    // Pending events are processed once for each pulse.
    EXPECT_EQ(ui.callsOf("processPendingEvents()").size(), ui.values.size());

    // Always waited for: the exit code is reported; no pulses without the flag.
    ProgressUI quiet;
    ASSERT_FALSE(wini.runProgram(&error, child.c_str(), "exit 4", RunAsynchronous, nullptr, &quiet, 5, nullptr, nullptr)
                     ->isEmpty());
    EXPECT_EQ(error.code(), 4);
    EXPECT_TRUE(quiet.values.empty());
    // Empty arguments are left out: the child sees none and answers 100.
    EXPECT_EQ(
        wini.runProgram(&error, child.c_str(), "", RunAsynchronous, nullptr, nullptr, 0, nullptr, nullptr)->code(),
        100);
}

// captureLine is a free function without a context argument, so its lines have to be collected in
// globals, guarded for calls from several threads.
std::mutex sinkLock;
std::vector<std::string> sinkLines;
void captureLine(const char* text)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    sinkLines.push_back(text);
}

// runProgram returns only once its worker is done, so destroying the object
// ends an idle worker at once: nothing is ended by force.
TEST_F(ProcessTest, DestroyingTheObjectAfterAsynchronousRunsEndsItsIdleWorker)
{
    // Installed before the object exists, because the lines about constructing the manager are
    // counted below.
    Zevrin::ThreadMessageSink previous = Zevrin::setThreadMessageSink(captureLine);
    DWORD start = 0;
    {
        // A separate object in its own block, so that its destructor runs at the closing brace and
        // can be timed.
        Wini owner(0, 1, 0, false);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(
                owner
                    .runProgram(&error, child.c_str(), "exit 0", RunAsynchronous, nullptr, nullptr, 0, nullptr, nullptr)
                    ->isEmpty());
        // Taken as the last step of the block, so that only the destruction is measured and not
        // the three runs.
        start = GetTickCount();
    }
    // The unsigned subtraction stays right even if the tick count wraps around in between.
    DWORD waited = GetTickCount() - start;
    Zevrin::setThreadMessageSink(previous);
    std::lock_guard<std::mutex> guard(sinkLock);
    int constructed = 0;
    for (const std::string& line : sinkLines) {
        EXPECT_EQ(line.find("did not terminate"), std::string::npos) << line;
        constructed += line.find("Constructor") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(constructed, 1);  // one manager for all runs
    // The whole line must match: the three runs have left exactly one worker to end.
    EXPECT_NE(std::find(sinkLines.begin(), sinkLines.end(), "[WinThreadManager] Terminating 1 threads\n"),
              sinkLines.end());
    EXPECT_LT(waited, 1000u);
}

// Every run closes what it opened: the number of valid handle values of
// this process does not grow.
TEST_F(ProcessTest, RunsLeaveNoHandlesBehind)
{
    RunProgramExParams extended;
    extended.pipes.append(pipeTo(RunProgramExParams::PipeStdout, scratch.path("out.txt")));
    RefString output;
    // Covers a waited run with a redirected stream, a captured one and an asynchronous one. The
    // results are not checked, since only the handles matter here.
    auto runAll = [&] {
        wini.runProgram(&error, child.c_str(), "exit 0", RunWait, nullptr, nullptr, 0, nullptr, &extended);
        wini.runProgram(&error, child.c_str(), "args", RunCaptureOutput, nullptr, nullptr, 0, &output, nullptr);
        wini.runProgram(&error, child.c_str(), "exit 0", RunAsynchronous, nullptr, nullptr, 0, nullptr, nullptr);
    };
    // Handle values are multiples of 4, so this tries the 16383 values from 4 to 65532 and counts
    // those that GetHandleInformation accepts as open.
    auto openHandles = [] {
        int n = 0;
        DWORD flags = 0;
        for (uintptr_t value = 4; value < 0x10000; value += 4)
            n += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
        return n;
    };
    // A first round lets everything that is created once and then kept come into being before the
    // count is taken.
    runAll();
    int before = openHandles();
    // Nine more runs follow, so even one handle left by one kind of run would raise the count by
    // three.
    for (int i = 0; i < 3; ++i) runAll();
    EXPECT_EQ(openHandles(), before);
}

}  // namespace
