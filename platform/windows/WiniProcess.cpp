// Processes: shell open, direct starts with extended parameters, captured
// output through an anonymous pipe, and the asynchronous run on a worker
// thread that the caller polls.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "engine/InstallerUI.h"
#include "foundation/CriticalSection_win.h"
#include "foundation/FileSystem_win.h"
#include "foundation/Handles_win.h"
#include "foundation/PConsole.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "foundation/ThreadManager.h"
#include "platform/windows/Wini.h"

namespace {

constexpr const char* RunProgramMethod = "Wini::runProgram";
constexpr const char* CreateProcessMethod = "Wini::createProcess";
constexpr const char* PipeProcessMethod = "Wini::pipeProcess";
constexpr const char* FilePipeMethod = "FilePipe::init";
constexpr size_t LongestCommandLine = 2147483647u;
constexpr DWORD PipeReadSize = 2048;

std::wstring toWide(const char* text)
{
    UtfText utf;
    utf.initUtf8(text);
    const WChar16* wide = utf.wide();
    return wide != nullptr ? std::wstring(asWinWide(wide)) : std::wstring();
}

std::wstring variable(const std::wstring& name)
{
    DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return std::wstring();
    std::wstring value(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name.c_str(), &value[0], n);
    value.resize(got < n ? got : 0);
    return value;
}

// NAME=VALUE texts of the entries, each ended by a NUL, and a final NUL;
// empty when there are no entries.
std::wstring environmentBlock(const RunProgramExParams& extended)
{
    std::wstring block;
    for (int32_t i = 0; i < extended.environment.count; ++i) {
        const RunProgramExParams::EnvironmentEntry& entry = extended.environment[i];
        std::wstring name = toWide(entry.name.c_str());
        std::wstring own = toWide(entry.value.c_str());
        std::wstring value;
        if (entry.flags & RunProgramExParams::KeepCurrent) value = variable(name);
        else if (entry.flags & RunProgramExParams::Append) value = variable(name) + own;
        else if (entry.flags & RunProgramExParams::Prepend) value = own + variable(name);
        else value = own;
        block += name + L"=" + value;
        block.push_back(L'\0');
    }
    if (!block.empty()) block.push_back(L'\0');
    return block;
}

std::string joinedArguments(const RunProgramExParams& extended)
{
    std::string out;
    for (int32_t i = 0; i < extended.arguments.count; ++i) {
        if (i > 0) out += ' ';
        const char* text = extended.arguments[i].c_str();
        if (text != nullptr) out += text;
    }
    return out;
}

std::string buildCommandLine(const char* program, const char* arguments, int32_t flags, bool skipEmptyArguments)
{
    std::string line = (flags & RunNoQuotes) ? std::string(program) : "\"" + std::string(program) + "\"";
    if (arguments != nullptr && !(skipEmptyArguments && *arguments == '\0')) {
        line += ' ';
        line += arguments;
    }
    return line;
}

// The standard handles a child gets: the slots this call opened, and for
// the others inheritable duplicates of this process's standard handles.
class ChildHandles {
public:
    ChildHandles() noexcept
    {
        for (HANDLE& h : slots) h = INVALID_HANDLE_VALUE;
    }
    ~ChildHandles() { closeAll(); }
    ChildHandles(const ChildHandles&) = delete;
    ChildHandles& operator=(const ChildHandles&) = delete;

    HANDLE& slot(int32_t stream) noexcept { return slots[stream]; }
    void closeAll() noexcept
    {
        for (HANDLE& h : slots) {
            closeAndClearHandle(&h);
            h = INVALID_HANDLE_VALUE;
        }
    }
    bool isOpen(int32_t stream) const noexcept { return slots[stream] != INVALID_HANDLE_VALUE && slots[stream] != 0; }
    void fillFromParent()
    {
        static const DWORD standard[4] = {0, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE, STD_INPUT_HANDLE};
        for (int32_t stream = 1; stream <= 3; ++stream) {
            if (isOpen(stream)) continue;
            HANDLE own = GetStdHandle(standard[stream]);
            HANDLE copy = nullptr;
            if (own != nullptr && own != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS))
                slots[stream] = copy;
        }
    }
    void fillStartup(STARTUPINFOW* startup) const noexcept
    {
        startup->dwFlags |= STARTF_USESTDHANDLES;
        startup->hStdOutput = slots[RunProgramExParams::PipeStdout];
        startup->hStdError = slots[RunProgramExParams::PipeStderr];
        startup->hStdInput = slots[RunProgramExParams::PipeStdin];
    }

private:
    HANDLE slots[4];
};

// Restores the error mode when the scope ends.
class ErrorModeScope {
public:
    ErrorModeScope() noexcept = default;
    ~ErrorModeScope()
    {
        if (changed) SetErrorMode(previous);
    }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;
    void set(UINT mode) noexcept
    {
        previous = SetErrorMode(mode);
        changed = true;
    }

private:
    UINT previous = 0;
    bool changed = false;
};

struct ProcessHandles {
    PROCESS_INFORMATION info = {};
    ~ProcessHandles()
    {
        closeAndClearHandle(&info.hThread);
        closeAndClearHandle(&info.hProcess);
    }
};

}  // namespace

// One redirected standard handle of a child process.
struct FilePipe {
    // Opens the file as an inheritable handle: for input read-only (it must
    // exist), else created anew for writing.
    static ErrorChain* init(HANDLE* handle, ErrorChain* error, const char* fileName, bool forInput)
    {
        ErrorChain::reset(error);
        *handle = INVALID_HANDLE_VALUE;
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        WidePath path(fileName);
        HANDLE opened = INVALID_HANDLE_VALUE;
        if (path.get() != nullptr) {
            opened = forInput ? CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_READONLY, nullptr)
                              : CreateFileW(path.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (opened == INVALID_HANDLE_VALUE) {
            DWORD code = path.get() != nullptr ? GetLastError() : ERROR_INVALID_NAME;
            return ErrorChain::make(error, FilePipeMethod, int32_t(code), "Failed to open file pipe");
        }
        *handle = opened;
        return error;
    }
};

ErrorChain* Wini::createProcess(ErrorChain* error, const char* command, const char* directory, int32_t flags,
                                const RunProgramExParams* extended)
{
    ErrorChain::reset(error);
    if (command == nullptr || *command == '\0')
        return ErrorChain::make(error, CreateProcessMethod, -1, "Empty command line!");
    ChildHandles handles;
    std::wstring environment;
    DWORD creation = 0;
    bool redirect = false;
    ErrorModeScope errorMode;
    std::string line = command;
    if (extended != nullptr) {
        environment = environmentBlock(*extended);
        if (!environment.empty()) creation |= CREATE_UNICODE_ENVIRONMENT;
        for (int32_t i = 0; i < extended->pipes.count; ++i) {
            const RunProgramExParams::PipeEntry& pipe = extended->pipes[i];
            if (pipe.destination != RunProgramExParams::PipeFile || pipe.stream < 1 || pipe.stream > 3 ||
                handles.isOpen(pipe.stream))
                continue;
            ErrorChain ignored;  // an unopenable file leaves the stream as it is
            if (FilePipe::init(&handles.slot(pipe.stream), &ignored, pipe.fileName.c_str(),
                               pipe.stream == RunProgramExParams::PipeStdin)
                    ->isEmpty())
                redirect = true;
        }
        if (extended->setErrorMode) errorMode.set(extended->errorMode);
        if (extended->arguments.count > 0) line += " " + joinedArguments(*extended);
    }
    if (line.size() > LongestCommandLine - 1)
        return ErrorChain::make(error, CreateProcessMethod, -1, "Command line is too long");
    std::wstring wide = toWide(line.c_str());
    if (wide.empty()) return ErrorChain::make(error, CreateProcessMethod, -1, "out of memory");
    std::wstring folder = directory != nullptr && *directory != '\0' ? toWide(directory) : std::wstring();

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (redirect) {
        handles.fillFromParent();
        handles.fillStartup(&startup);
    }
    ProcessHandles process;
    if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, redirect ? TRUE : FALSE, creation,
                        environment.empty() ? nullptr : &environment[0], folder.empty() ? nullptr : folder.c_str(),
                        &startup, &process.info)) {
        DWORD code = GetLastError();
        return ErrorChain::make(error, CreateProcessMethod, int32_t(code), "CreateProcess(..) failed: (%d) %s",
                                int(code), systemErrorText(code, false, "<unknown>").c_str());
    }
    closeAndClearHandle(&process.info.hThread);
    if (!(flags & RunWait)) return error;
    WaitForSingleObject(process.info.hProcess, INFINITE);
    DWORD exitCode = 0;
    int32_t code = GetExitCodeProcess(process.info.hProcess, &exitCode) ? int32_t(exitCode) : -1;
    if (code != 0) ErrorChain::make(error, CreateProcessMethod, code, "Created process exit code: %d", code);
    return error;
}

ErrorChain* Wini::pipeProcess(ErrorChain* error, const char* command, RefString* output, const char* directory)
{
    ErrorChain::reset(error);
    if (command == nullptr || *command == '\0')
        return ErrorChain::make(error, PipeProcessMethod, -1, "Empty command line!");
    std::wstring wide = toWide(command);
    std::wstring folder = directory != nullptr && *directory != '\0' ? toWide(directory) : std::wstring();
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    ChildHandles handles;
    if (wide.empty() || !CreatePipe(&readEnd, &handles.slot(RunProgramExParams::PipeStdout), &inherit, 0)) {
        DWORD code = wide.empty() ? ERROR_INVALID_PARAMETER : GetLastError();
        return ErrorChain::make(error, PipeProcessMethod, int32_t(code), "Failed to open process pipe");
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    handles.fillFromParent();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    handles.fillStartup(&startup);
    ProcessHandles process;
    BOOL started = CreateProcessW(nullptr, &wide[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &startup, &process.info);
    DWORD startCode = started ? 0 : GetLastError();
    // The child holds its own copy of the write end: drop this one so that
    // the read ends when the child does.
    handles.closeAll();
    if (!started) {
        CloseHandle(readEnd);
        return ErrorChain::make(error, PipeProcessMethod, int32_t(startCode), "Failed to open process pipe");
    }
    std::string text;
    char buffer[PipeReadSize];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.info.hProcess, INFINITE);
    if (output != nullptr) *output = text.c_str();
    return error;
}

namespace AsynchronousRunProgram {

struct RunProgramParameters {
    RefString program;
    RefString arguments;
    RefString directory;
    int32_t flags;
    const RunProgramExParams* extended;
};

// The worker's run of one program. finished is the worker's last store to
// the object: once isFinished answers true the caller may destroy it.
class RunProgramThread : public Zevrin::ThreadProcedure {
public:
    RunProgramThread() noexcept { initCriticalSectionSpin(&lock); }
    ~RunProgramThread() override { DeleteCriticalSection(&lock); }
    RunProgramThread(const RunProgramThread&) = delete;
    RunProgramThread& operator=(const RunProgramThread&) = delete;

    void run(void* data) override
    {
        {
            ErrorChain outcome;
            const RunProgramParameters* parameters = static_cast<const RunProgramParameters*>(data);
            if (parameters != nullptr) {
                std::string line = buildCommandLine(parameters->program.c_str(), parameters->arguments.c_str(),
                                               parameters->flags, true);
                Wini::createProcess(&outcome, line.c_str(), parameters->directory.c_str(),
                                    parameters->flags | RunWait, parameters->extended);
            }
            CriticalSectionLock guard(&lock);
            result = static_cast<ErrorChain&&>(outcome);
        }
        finished.store(true, std::memory_order_release);
    }
    const char* getName() override { return "InstallerRunProgramThread"; }
    bool isFinished()
    {
        CriticalSectionLock guard(&lock);
        return finished.load(std::memory_order_acquire);
    }
    ErrorChain* wait(ErrorChain* error, uint32_t milliseconds)
    {
        ErrorChain::reset(error);
        while (!isFinished()) Sleep(milliseconds);
        CriticalSectionLock guard(&lock);
        ErrorChain::assign(error, &result);
        return error;
    }

private:
    std::atomic<bool> finished{false};
    ErrorChain result;
    CRITICAL_SECTION lock;
};

}  // namespace AsynchronousRunProgram

ErrorChain* Wini::runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                             const char* directory, InstallerUI* ui, int32_t pollMilliseconds, RefString* output,
                             const RunProgramExParams* extended)
{
    ErrorChain::reset(error);
    if (program == nullptr || *program == '\0')
        return ErrorChain::make(error, RunProgramMethod, -1, "No file to run was supplied!");
    bool outputMode = (flags & RunCaptureOutput) && output != nullptr;

    if (flags & RunShellOpen) {
        WidePath wide(program);
        SetLastError(0);
        INT_PTR shell = wide.get() != nullptr
                            ? reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.get(), nullptr, nullptr,
                                                                      SW_SHOWDEFAULT))
                            : INT_PTR(ERROR_INVALID_NAME);
        if (shell > 32) return error;
        DWORD code = GetLastError();
        if (code == 0) code = DWORD(shell);
        return ErrorChain::make(error, RunProgramMethod, int32_t(code), "Could not start ShellExecute: (%u) %s",
                                unsigned(code), systemErrorText(code, false, "<unknown>").c_str());
    }

    if (extended != nullptr && extended->environment.count > 0 && !outputMode && getLog() != nullptr)
        logLine(getLog(), "Note: \"%s\" gets only the %d environment variable(s) listed for it", program,
                int(extended->environment.count));

    if ((flags & RunAsynchronous) && !outputMode) {
        AsynchronousRunProgram::RunProgramParameters parameters{RefString(program), RefString(arguments),
                                                                RefString(directory), flags, extended};
        if (threadManager == nullptr) threadManager = Zevrin::createThreadManager();
        AsynchronousRunProgram::RunProgramThread* thread =
            threadManager != nullptr ? new AsynchronousRunProgram::RunProgramThread() : nullptr;
        if (thread == nullptr || threadManager->runAsync(thread, &parameters) != 0) {
            delete thread;
            return ErrorChain::make(error, RunProgramMethod, -1, "Could not start the program thread");
        }
        int32_t progress = 0;
        while (!thread->isFinished()) {
            if (ui != nullptr) {
                ui->processPendingEvents();
                if (flags & RunProgressPulses) {
                    ui->setProgress(progress);
                    if (progress < 100) ++progress;
                }
            }
            if (pollMilliseconds > 0) Sleep(DWORD(pollMilliseconds));
        }
        thread->wait(error, 100);
        delete thread;
        return error;
    }

    std::string line = buildCommandLine(program, arguments, flags, false);
    if (outputMode) {
        if (extended != nullptr) {
            if (getLog() != nullptr) logLine(getLog(), "%s", ExtendedPipeWarning);
            if (extended->arguments.count > 0) line += " " + joinedArguments(*extended);
        }
        return pipeProcess(error, line.c_str(), output, directory);
    }
    return createProcess(error, line.c_str(), directory, flags, extended);
}
