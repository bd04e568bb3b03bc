// Processes: shell open, direct starts with extended parameters, captured
// output through an anonymous pipe, and the asynchronous run on a worker
// thread that the caller polls.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "engine/InstallerUI.h"
#include "foundation/CriticalSection_win.h"
#include "foundation/FileSystem_win.h"
#include "foundation/GrowableArray.h"
#include "foundation/Handles_win.h"
#include "foundation/Memory.h"
#include "foundation/PConsole.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextCodec.h"
#include "foundation/ThreadManager.h"
#include "platform/windows/Wini.h"

namespace {

constexpr const char* RunProgramMethod = "Wini::runProgram";
constexpr const char* CreateProcessMethod = "Wini::createProcess";
constexpr const char* PipeProcessMethod = "Wini::pipeProcess";
constexpr const char* FilePipeMethod = "FilePipe::init";
constexpr const char* OutOfMemoryText = "out of memory";
// The largest int32_t. createProcess compares it with the line's UTF-8 byte count, so the int32_t
// unit counts in writableWide cannot overflow: a text never has more UTF-16 units than bytes.
constexpr int64_t LongestCommandLine = 2147483647;
// Bytes asked of the pipe per ReadFile, also handed to the output text as its block size.
constexpr DWORD PipeReadSize = 2048;

using WideBlock = GrowableArray<WChar16>;

// Appends the UTF-16 form of the text (null: nothing) to the block, without
// a terminator; false when the room cannot be had.
bool appendWide(WideBlock* block, const char* text)
{
    if (text == nullptr || *text == '\0') return true;
    // A first call without a buffer measures the text; the second one converts it into the room
    // made for it.
    const int32_t units = utf8ToUtf16(text, nullptr, 0);
    const int32_t at = block->count;
    // The limit is tested by subtraction, since at + units + 1 could itself overflow int32_t.
    if (units < 0 || units > INT32_MAX - 1 - at || !block->resize(at + units + 1)) return false;
    utf8ToUtf16(text, block->elements + at, units + 1);
    // The resize made room for a terminator as well; taking it out of the count lets the next
    // append overwrite it. With 3 units held and "AB" appended, the block is resized to 6 and the
    // count ends at 5.
    block->count = at + units;
    return true;
}

bool appendUnit(WideBlock* block, WChar16 unit)
{
    return block->append(unit);
}

// Appends the value of this process's environment variable (none: nothing).
bool appendVariable(WideBlock* block, const wchar_t* name)
{
    // Without a buffer the system answers the size including the terminator, so a variable that is
    // set but empty gives 1 and one that is not set gives 0.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return true;
    const int32_t at = block->count;
    if (n > DWORD(INT32_MAX - at) || !block->resize(at + int32_t(n))) return false;
    DWORD got = GetEnvironmentVariableW(name, asWinWide(block->elements + at), n);
    // On success the second call answers the length without the terminator, thus less than n. If
    // the variable grew between the two calls it answers the size needed instead, and nothing is
    // appended.
    block->count = at + int32_t(got < n ? got : 0);
    return true;
}

// NAME=VALUE texts of the entries, each ended by a NUL, and a final NUL;
// empty when there are no entries. False when the block cannot be had.
bool environmentBlock(const RunProgramExParams& extended, WideBlock* block)
{
    for (int32_t i = 0; i < extended.environment.count; ++i) {
        const RunProgramExParams::EnvironmentEntry& entry = extended.environment[i];
        UtfText name;
        name.initRefString(entry.name);
        // An empty name may have no wide form; for any other name a null means that the conversion
        // failed.
        if (name.wide() == nullptr && !entry.name.isEmpty()) return false;
        const wchar_t* systemName = name.wide() != nullptr ? asWinWide(name.wide()) : L"";
        const char* own = entry.value.c_str();
        // Each step runs only while ok holds, so the first failure stops the entry. When several
        // flags are set, KeepCurrent goes before Append and Append before Prepend. No separator is
        // put between the two parts: with PATH now C:\w, Append and the value ";C:\x" give
        // PATH=C:\w;C:\x, so the entry must bring its own.
        bool ok = appendWide(block, entry.name.c_str()) && appendUnit(block, u'=');
        if (entry.flags & RunProgramExParams::KeepCurrent)
            ok = ok && appendVariable(block, systemName);
        else if (entry.flags & RunProgramExParams::Append)
            ok = ok && appendVariable(block, systemName) && appendWide(block, own);
        else if (entry.flags & RunProgramExParams::Prepend)
            ok = ok && appendWide(block, own) && appendVariable(block, systemName);
        else
            ok = ok && appendWide(block, own);
        if (!ok || !appendUnit(block, 0)) return false;
    }
    // Every entry adds at least "=" and a NUL, so a count of 0 means that there were no entries.
    // The block then stays empty, and createProcess passes a null environment, which lets the
    // child inherit this process's variables.
    return block->count == 0 || appendUnit(block, 0);
}

// The length of the further arguments as joinArguments appends them.
int64_t argumentsLength(const RunProgramExParams& extended)
{
    int64_t length = 0;
    // One blank before each argument: "a" and "bc" count 1 + 1 + 1 + 2 = 5, the length of " a bc".
    // This must stay in step with appendArguments, which reserves its room by it.
    for (int32_t i = 0; i < extended.arguments.count; ++i) length += 1 + extended.arguments[i].length();
    return length;
}

// Appends a blank and the further arguments joined by blanks, all or
// nothing; false when the room cannot be had.
bool appendArguments(StringBuilder* line, const RunProgramExParams& extended)
{
    // The whole room is reserved before the first append, so a lack of memory shows here and
    // leaves the line unchanged rather than cut off between two arguments.
    if (!line->reserve(line->length() + argumentsLength(extended) + 1)) return false;
    line->append(" ");
    for (int32_t i = 0; i < extended.arguments.count; ++i) {
        if (i > 0) line->append(" ");
        // Arguments are joined as they stand, without quotes; one that holds blanks must come
        // quoted already to reach the child as one argument.
        line->appendRefString(extended.arguments[i]);
    }
    return true;
}

// The program (in double quotes unless RunNoQuotes), a blank and the
// arguments; false when the room cannot be had.
bool buildCommandLine(StringBuilder* line, const char* program, const char* arguments, int32_t flags,
                      bool skipEmptyArguments)
{
    const char* quote = (flags & RunNoQuotes) ? "" : "\"";
    // Empty arguments that are not null still add the blank unless skipEmptyArguments is set. The
    // worker thread sets it, the direct path of runProgram does not.
    bool withArguments = arguments != nullptr && !(skipEmptyArguments && *arguments == '\0');
    return appendPieces(line,
                        {quote, program, quote, withArguments ? " " : nullptr, withArguments ? arguments : nullptr});
}

// The UTF-16 form of the text in a block of its own that the system may
// write to (CreateProcessW's command line); null when out of memory.
wchar_t* writableWide(const char* text)
{
    // The count leaves out the terminator, hence the refusal of INT32_MAX, for which units + 1
    // would overflow. The caller owns the block; both callers hold it in a MemBlock.
    const int32_t units = utf8ToUtf16(text, nullptr, 0);
    if (units < 0 || units == INT32_MAX) return nullptr;
    WChar16* wide = static_cast<WChar16*>(memAlloc((static_cast<size_t>(units) + 1) * sizeof(WChar16)));
    if (wide != nullptr) utf8ToUtf16(text, wide, units + 1);
    return asWinWide(wide);
}

// ---- where a program named without a folder is taken from ----------------

// Whether the program text names a folder (a separator or a drive).
bool namesFolder(const char* program)
{
    // The colon makes a drive-relative text such as C:tool.exe count as naming a folder, so
    // locateProgram leaves it alone.
    return strpbrk(program, "\\/:") != nullptr;
}

std::wstring withoutTrailingSeparator(std::wstring folder)
{
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

// Compares the texts ordinally and without regard to case; two different spellings of one folder,
// such as a short and a long name, count as different. An empty text, which ownFolder and
// currentFolder give on failure, equals nothing.
bool sameFolder(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() && !b.empty() &&
        CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// This program's own folder and the current folder: never searched.
std::wstring ownFolder()
{
    wchar_t path[32768];
    DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    // A result that fills the buffer means the path was cut, so it is treated like a failure.
    if (n == 0 || n >= 32768) return std::wstring();
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : withoutTrailingSeparator(folder.substr(0, slash));
}

// Read afresh at each search, since the current folder can change while the program runs.
std::wstring currentFolder()
{
    wchar_t path[32768];
    DWORD n = GetCurrentDirectoryW(32768, path);
    // When the buffer is too small the system answers the size needed, which the upper bound turns
    // into an empty result.
    return n > 0 && n < 32768 ? withoutTrailingSeparator(std::wstring(path, n)) : std::wstring();
}

// An absolute folder: a drive with its root, or a network share.
bool isAbsoluteFolder(const std::wstring& folder)
{
    // The separator after the colon is required: C:\bin passes, while C:bin, \bin, bin and an
    // empty entry do not, as their meaning depends on the current drive or folder.
    if (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) return true;
    return folder.size() >= 3 && (folder[0] == L'\\' || folder[0] == L'/') && (folder[1] == L'\\' || folder[1] == L'/');
}

// The folders a program named without a folder is looked for in, joined by
// ";": the system folder, the Windows folder, then each absolute folder of
// PATH that is neither this program's folder nor the current one.
std::wstring programSearchPath()
{
    std::wstring search;
    wchar_t folder[MAX_PATH + 1];
    // The system folders come first, so a program found there wins over one of the same name in a
    // PATH folder.
    UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) search.append(folder, n);
    n = GetWindowsDirectoryW(folder, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) search.append(L";").append(folder, n);
    DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (length == 0) return search;
    std::wstring path(length, L'\0');
    length = GetEnvironmentVariableW(L"PATH", &path[0], length);
    // The string was sized with room for the terminator; this cuts it to the real length, or to
    // nothing when the variable grew after it was measured.
    path.resize(length < path.size() ? length : 0);
    const std::wstring own = ownFolder();
    const std::wstring current = currentFolder();
    // The bound includes path.size() so that the last entry is handled as well: for "a;b" at goes
    // 0, 2, 4 and the loop ends. An empty entry, as after a trailing semicolon, fails
    // isAbsoluteFolder below.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(L';', at);
        if (end == std::wstring::npos) end = path.size();
        std::wstring entry = path.substr(at, end - at);
        at = end + 1;
        // PATH entries may be written in double quotes, which are not part of the folder's name
        // and would spoil the comparisons and the search.
        entry.erase(std::remove(entry.begin(), entry.end(), L'"'), entry.end());
        entry = withoutTrailingSeparator(entry);
        if (!isAbsoluteFolder(entry) || sameFolder(entry, own) || sameFolder(entry, current)) continue;
        search.append(L";").append(entry);
    }
    return search;
}

// The program text with a program named without a folder replaced by its
// full path from programSearchPath (with RunNoQuotes the text's first
// token, in double quotes or up to a blank, is the program; the full path
// then goes in double quotes). A text that names a folder stays as it is.
// False, with the reason in error, when the program is not found there.
bool locateProgram(ErrorChain* error, const char* program, int32_t flags, RefString* located)
{
    // Without RunNoQuotes the entire text is the program, blanks included, and buildCommandLine
    // adds the quotes later. With the flag the text is a command line of its own, of which just
    // the first token is looked up.
    const bool wholeText = !(flags & RunNoQuotes);
    const char* start = program + (wholeText ? 0 : strspn(program, " \t"));
    const bool quoted = !wholeText && *start == '"';
    const char* name = quoted ? start + 1 : start;
    const char* end = wholeText ? name + strlen(name) : name + strcspn(name, quoted ? "\"" : " \t");
    RefString wanted;
    wanted.assignN(name, static_cast<size_t>(end - name));
    // The text is handed on unchanged, leading blanks and arguments included.
    if (wanted.isEmpty() || namesFolder(wanted.textOrEmpty())) {
        *located = program;
        return true;
    }
    WidePath wide(wanted.c_str());
    const std::wstring search = programSearchPath();
    wchar_t found[32768];
    // Given a search path of its own, SearchPathW looks in those folders alone. It adds .exe when
    // the name has no extension, so "msiexec" finds msiexec.exe.
    DWORD n = wide.get() != nullptr ? SearchPathW(search.c_str(), wide.get(), L".exe", 32768, found, nullptr) : 0;
    if (n == 0 || n >= 32768) {
        ErrorChain::make(error, RunProgramMethod, ERROR_FILE_NOT_FOUND,
                         "The program %s is not in the system folders or the path (a program named without a "
                         "folder is never taken from the installer's folder or the current folder)",
                         wanted.c_str());
        return false;
    }
    // Three bytes for each UTF-16 unit is the worst case in UTF-8, as a surrogate pair takes four
    // bytes for its two units.
    char path[32768 * 3];
    if (utf16ToUtf8(asWChar16(found), path, sizeof path) <= 0) {
        ErrorChain::make(error, RunProgramMethod, -1, "%s", OutOfMemoryText);
        return false;
    }
    // The bare path is enough here because buildCommandLine will quote it; in the other case it
    // adds no quotes, so they are put in now.
    if (wholeText) {
        *located = path;
    } else {
        // Steps over the closing quote if there is one, and keeps the rest with its leading blank:
        // msiexec /i a.msi becomes the quoted full path followed by " /i a.msi".
        const char* rest = quoted && *end == '"' ? end + 1 : end;
        StringBuilder line;
        if (appendPieces(&line, {"\"", path, "\"", rest})) *located = line.c_str();
    }
    // One test for both branches: a failed copy and a line that could not be composed each leave
    // located without a text.
    if (located->c_str() == nullptr) {
        ErrorChain::make(error, RunProgramMethod, -1, "%s", OutOfMemoryText);
        return false;
    }
    return true;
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

    // Gives the slot itself, so that CreatePipe and FilePipe::init can store a handle in it. What
    // they store belongs to this object and is closed with it.
    HANDLE& slot(int32_t stream) noexcept { return slots[stream]; }
    // Closes this process's copies; a child already started keeps those it inherited. The slots
    // are usable again afterwards, and a second call finds nothing open.
    void closeAll() noexcept
    {
        for (HANDLE& h : slots) {
            closeAndClearHandle(&h);
            h = INVALID_HANDLE_VALUE;
        }
    }
    // Both null and INVALID_HANDLE_VALUE count as closed, since the system uses either one for "no
    // handle" depending on the call.
    bool isOpen(int32_t stream) const noexcept { return slots[stream] != INVALID_HANDLE_VALUE && slots[stream] != 0; }
    // STARTF_USESTDHANDLES replaces the three standard handles together, so a stream that was not
    // redirected still needs a handle or the child would lose it. Call this after the redirections
    // are in place, as open slots are passed over, and before fillStartup.
    void fillFromParent()
    {
        // Indexed by stream number: 1 output, 2 error, 3 input. Entry 0 is a filler, as no stream
        // has that number.
        static const DWORD standard[4] = {0, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE, STD_INPUT_HANDLE};
        for (int32_t stream = 1; stream <= 3; ++stream) {
            if (isOpen(stream)) continue;
            HANDLE own = GetStdHandle(standard[stream]);
            HANDLE copy = nullptr;
            // The copy is made inheritable, while the process's own handle keeps its setting.
            // Where there is no usable handle or the copy fails, the slot stays closed.
            if (own != nullptr && own != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
                slots[stream] = copy;
        }
    }
    // Copies the handle values without giving up ownership: the slots must stay open until
    // CreateProcessW has returned.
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
    // The error mode belongs to the whole process and is inherited by a child, so it has to be set
    // before the start. Call this once per scope: a second call would save the first call's mode
    // as the one to restore.
    void set(UINT mode) noexcept
    {
        previous = SetErrorMode(mode);
        changed = true;
    }

private:
    UINT previous = 0;
    bool changed = false;
};

// Owns both handles of a started process, so every return path closes them. Closing them does not
// end the process.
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
        // The handle is set to INVALID_HANDLE_VALUE as well before anything can fail, so after an
        // error ChildHandles sees the slot as closed.
        ErrorChain::reset(error);
        *handle = INVALID_HANDLE_VALUE;
        // The TRUE makes the handle inheritable; without it the child would get a handle value
        // that means nothing in its own process.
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
            // The last error is meaningful only if CreateFileW was called; a name that could not
            // be converted gets a code of its own.
            DWORD code = path.get() != nullptr ? GetLastError() : ERROR_INVALID_NAME;
            return ErrorChain::make(error, FilePipeMethod, int32_t(code), "Failed to open file pipe");
        }
        *handle = opened;
        return error;
    }
};

// Starts the command line and reports through error, which is empty on success. Without RunWait,
// success means that the process was started; with it, the call blocks until the process ends, and
// an exit code other than 0 becomes the error's code.
ErrorChain* Wini::createProcess(ErrorChain* error, const char* command, const char* directory, int32_t flags,
                                const RunProgramExParams* extended)
{
    ErrorChain::reset(error);
    if (command == nullptr || *command == '\0')
        return ErrorChain::make(error, CreateProcessMethod, -1, "Empty command line!");
    ChildHandles handles;
    WideBlock environment(0);
    DWORD creation = 0;
    bool redirect = false;
    ErrorModeScope errorMode;
    int64_t length = static_cast<int64_t>(strlen(command));
    if (extended != nullptr) {
        if (!environmentBlock(*extended, &environment))
            return ErrorChain::make(error, CreateProcessMethod, -1, "%s", OutOfMemoryText);
        // The block holds UTF-16, and without this flag the system would read it as ANSI text.
        if (environment.count > 0) creation |= CREATE_UNICODE_ENVIRONMENT;
        for (int32_t i = 0; i < extended->pipes.count; ++i) {
            const RunProgramExParams::PipeEntry& pipe = extended->pipes[i];
            // The range test comes before the slot is touched, since stream is an index into four
            // slots. When two entries name the same stream, the first one that opened wins;
            // destinations other than a file are passed over.
            if (pipe.destination != RunProgramExParams::PipeFile || pipe.stream < 1 || pipe.stream > 3 ||
                handles.isOpen(pipe.stream))
                continue;
            ErrorChain ignored;  // an unopenable file leaves the stream as it is
            if (FilePipe::init(&handles.slot(pipe.stream), &ignored, pipe.fileName.c_str(),
                               pipe.stream == RunProgramExParams::PipeStdin)
                    ->isEmpty())
                redirect = true;
        }
        // Stays in force until this method returns, which with RunWait includes the whole run of
        // the child.
        if (extended->setErrorMode) errorMode.set(extended->errorMode);
        if (extended->arguments.count > 0) length += argumentsLength(*extended);
    }
    if (length > LongestCommandLine - 1)
        return ErrorChain::make(error, CreateProcessMethod, -1, "Command line is too long");
    StringBuilder line;
    bool composed = appendPieces(&line, {command});
    if (composed && extended != nullptr && extended->arguments.count > 0) composed = appendArguments(&line, *extended);
    // Null either because the line could not be composed or because the conversion failed; both
    // are reported as a lack of memory.
    MemBlock<wchar_t> wide(composed ? writableWide(line.c_str()) : nullptr);
    WidePath folder(directory);
    if (wide.get() == nullptr || (directory != nullptr && *directory != '\0' && folder.get() == nullptr))
        return ErrorChain::make(error, CreateProcessMethod, -1, "%s", OutOfMemoryText);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // Handles are inherited only when a file was in fact opened; otherwise the child starts
    // without any handle passed on.
    if (redirect) {
        handles.fillFromParent();
        handles.fillStartup(&startup);
    }
    ProcessHandles process;
    // With a null application name the system takes the program from the first token of the line,
    // which is why a path with blanks must be in quotes there.
    if (!CreateProcessW(nullptr, wide.get(), nullptr, nullptr, redirect ? TRUE : FALSE, creation,
                        environment.count > 0 ? environment.elements : nullptr, folder.get(), &startup,
                        &process.info)) {
        DWORD code = GetLastError();
        return ErrorChain::make(error, CreateProcessMethod, int32_t(code), "CreateProcess(..) failed: (%d) %s",
                                int(code), systemErrorText(code, false, "<unknown>").textOrEmpty());
    }
    // The main thread's handle has no use here; the process handle is kept for the wait.
    closeAndClearHandle(&process.info.hThread);
    if (!(flags & RunWait)) return error;
    WaitForSingleObject(process.info.hProcess, INFINITE);
    DWORD exitCode = 0;
    // The exit code is a DWORD and is reported signed: 0xC0000005 appears as -1073741819. If it
    // cannot be read, -1 stands for it.
    int32_t code = GetExitCodeProcess(process.info.hProcess, &exitCode) ? int32_t(exitCode) : -1;
    if (code != 0) ErrorChain::make(error, CreateProcessMethod, code, "Created process exit code: %d", code);
    return error;
}

// Runs the command and collects its standard output; error output and input stay those of this
// process. The call blocks until the child ends. The exit code is not read, so error tells of the
// start, the pipe and memory, not of the program's own result.
ErrorChain* Wini::pipeProcess(ErrorChain* error, const char* command, RefString* output, const char* directory)
{
    ErrorChain::reset(error);
    if (command == nullptr || *command == '\0')
        return ErrorChain::make(error, PipeProcessMethod, -1, "Empty command line!");
    MemBlock<wchar_t> wide(writableWide(command));
    WidePath folder(directory);
    if (directory != nullptr && *directory != '\0' && folder.get() == nullptr)
        return ErrorChain::make(error, PipeProcessMethod, -1, "%s", OutOfMemoryText);
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    ChildHandles handles;
    if (wide.get() == nullptr || !CreatePipe(&readEnd, &handles.slot(RunProgramExParams::PipeStdout), &inherit, 0)) {
        DWORD code = wide.get() == nullptr ? ERROR_INVALID_PARAMETER : GetLastError();
        return ErrorChain::make(error, PipeProcessMethod, int32_t(code), "Failed to open process pipe");
    }
    // CreatePipe made both ends inheritable, but the child is to get the write end alone; the read
    // end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    handles.fillFromParent();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    handles.fillStartup(&startup);
    ProcessHandles process;
    BOOL started =
        CreateProcessW(nullptr, wide.get(), nullptr, nullptr, TRUE, 0, nullptr, folder.get(), &startup, &process.info);
    // Taken at once, because closing the handles below may change the last error.
    DWORD startCode = started ? 0 : GetLastError();
    // The child holds its own copy of the write end: drop this one so that
    // the read ends when the child does.
    handles.closeAll();
    if (!started) {
        CloseHandle(readEnd);
        return ErrorChain::make(error, PipeProcessMethod, int32_t(startCode), "Failed to open process pipe");
    }
    // The output is the text before its first NUL. The pipe is read to its
    // end in any case, so that the child never waits on a full pipe.
    StringBuilder text;
    text.initWithBlock(PipeReadSize, 2.0f);
    bool ended = false;
    bool complete = true;
    char buffer[PipeReadSize];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        // Goes on reading but drops the data when no output is wanted, after a NUL, or after an
        // append failed.
        if (output == nullptr || ended || !complete) continue;
        // For a chunk of 10 bytes with a NUL at index 4, n is 4: four bytes are appended, and
        // ended keeps later chunks out.
        const size_t n = strnlen(buffer, got);
        ended = n < got;
        const int64_t before = text.length();
        text.appendN(buffer, static_cast<int64_t>(n));
        // A failed append is noticed by the length, which then falls short of what was expected.
        complete = text.length() == before + static_cast<int64_t>(n);
    }
    CloseHandle(readEnd);
    WaitForSingleObject(process.info.hProcess, INFINITE);
    // Reported after the pipe is drained and the child has ended, and before output is touched, so
    // a partial text is not handed out.
    if (!complete) return ErrorChain::make(error, PipeProcessMethod, -1, "%s", OutOfMemoryText);
    if (output != nullptr) {
        *output = text.c_str() != nullptr ? text.c_str() : "";
        if (output->c_str() == nullptr) return ErrorChain::make(error, PipeProcessMethod, -1, "%s", OutOfMemoryText);
    }
    return error;
}

namespace AsynchronousRunProgram {

// What the worker needs for its run. runProgram keeps it on its stack, which holds because it does
// not return before the worker is finished.
struct RunProgramParameters {
    RefString program;
    RefString arguments;
    RefString directory;
    int32_t flags;
    // Borrowed from the caller of runProgram, unlike the texts above, which are held here.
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
            StringBuilder line;
            // Null parameters run nothing and leave an empty outcome; finished is set all the
            // same, so a poller does not wait forever.
            if (parameters != nullptr &&
                !buildCommandLine(&line, parameters->program.c_str(), parameters->arguments.c_str(), parameters->flags,
                                  true)) {
                ErrorChain::make(&outcome, RunProgramMethod, -1, "%s", OutOfMemoryText);
            } else if (parameters != nullptr) {
                // RunWait is added whatever the caller passed, so that finished means the program
                // has ended and its exit code reaches the result.
                Wini::createProcess(&outcome, line.c_str(), parameters->directory.c_str(), parameters->flags | RunWait,
                                    parameters->extended);
            }
            CriticalSectionLock guard(&lock);
            result = static_cast<ErrorChain&&>(outcome);
        }
        // Stored after the inner scope has released the lock and destroyed its locals: the caller
        // may delete the object at once, and with it the critical section. The release order,
        // paired with the acquire load in isFinished, makes the result visible to whoever sees
        // true.
        finished.store(true, std::memory_order_release);
    }
    const char* getName() override { return "InstallerRunProgramThread"; }
    bool isFinished()
    {
        CriticalSectionLock guard(&lock);
        return finished.load(std::memory_order_acquire);
    }
    // Blocks until the worker is done, looking again every given number of milliseconds, and then
    // passes on its result. If it is finished already there is no sleep.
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

// Chooses one of four ways in a fixed order: shell open, the worker thread, captured output,
// direct start. Capturing goes before RunAsynchronous, so a call with both flags and an output
// runs on the calling thread without handling UI events.
ErrorChain* Wini::runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                             const char* directory, InstallerUI* ui, int32_t pollMilliseconds, RefString* output,
                             const RunProgramExParams* extended)
{
    ErrorChain::reset(error);
    if (program == nullptr || *program == '\0')
        return ErrorChain::make(error, RunProgramMethod, -1, "No file to run was supplied!");
    // The flag without a place for the text is no capture; the program then runs in one of the
    // other ways.
    bool outputMode = (flags & RunCaptureOutput) && output != nullptr;

    // The shell gets the program text alone, without a search by locateProgram, so it may also
    // name a document. Arguments, directory, output and extended parameters play no part here.
    if (flags & RunShellOpen) {
        WidePath wide(program);
        // Cleared so that a code left by an earlier call is not mistaken for this one's.
        SetLastError(0);
        INT_PTR shell = wide.get() != nullptr
            ? reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.get(), nullptr, nullptr, SW_SHOWDEFAULT))
            : INT_PTR(ERROR_INVALID_NAME);
        if (shell > 32) return error;
        DWORD code = GetLastError();
        // When no last error was set, ShellExecuteW's own small result serves as the code, for
        // example 2 for a file that was not found.
        if (code == 0) code = DWORD(shell);
        return ErrorChain::make(error, RunProgramMethod, int32_t(code), "Could not start ShellExecute: (%u) %s",
                                unsigned(code), systemErrorText(code, false, "<unknown>").textOrEmpty());
    }

    RefString located;
    if (!locateProgram(error, program, flags, &located)) return error;
    // From here on program points into located, which therefore has to live until the method
    // returns.
    program = located.c_str();

    if (extended != nullptr && extended->environment.count > 0 && !outputMode && getLog() != nullptr)
        logLine(getLog(), "Note: \"%s\" gets only the %d environment variable(s) listed for it", program,
                int(extended->environment.count));

    // Asynchronous for the UI, not for the caller: the program runs on a worker while this thread
    // handles events, and the method returns once the program has ended.
    if ((flags & RunAsynchronous) && !outputMode) {
        AsynchronousRunProgram::RunProgramParameters parameters{RefString(program), RefString(arguments),
                                                                RefString(directory), flags, extended};
        // Created at the first asynchronous run and kept in the object for later ones.
        if (threadManager == nullptr) threadManager = Zevrin::createThreadManager();
        AsynchronousRunProgram::RunProgramThread* thread =
            threadManager != nullptr ? new AsynchronousRunProgram::RunProgramThread() : nullptr;
        // If the worker did not start, nobody else uses the thread object and it is deleted here;
        // otherwise it must live until isFinished has answered true.
        if (thread == nullptr || threadManager->runAsync(thread, &parameters) != 0) {
            delete thread;
            return ErrorChain::make(error, RunProgramMethod, -1, "Could not start the program thread");
        }
        // Not a measure of the work: it rises by one per poll and stays at 100. With a poll of 50
        // ms it gets there after about 5 seconds.
        int32_t progress = 0;
        while (!thread->isFinished()) {
            if (ui != nullptr) {
                ui->processPendingEvents();
                if (flags & RunProgressPulses) {
                    ui->setProgress(progress);
                    if (progress < 100) ++progress;
                }
            }
            // Zero or a negative value polls without a pause.
            if (pollMilliseconds > 0) Sleep(DWORD(pollMilliseconds));
        }
        thread->wait(error, 100);
        delete thread;
        return error;
    }

    StringBuilder line;
    if (!buildCommandLine(&line, program, arguments, flags, false))
        return ErrorChain::make(error, RunProgramMethod, -1, "%s", OutOfMemoryText);
    if (outputMode) {
        if (extended != nullptr) {
            if (getLog() != nullptr) logLine(getLog(), "%s", ExtendedPipeWarning);
            // pipeProcess takes no extended parameters, so the further arguments are joined here;
            // the environment, pipes and error mode are not applied in this mode.
            if (extended->arguments.count > 0 && !appendArguments(&line, *extended))
                return ErrorChain::make(error, RunProgramMethod, -1, "%s", OutOfMemoryText);
        }
        return pipeProcess(error, line.c_str(), output, directory);
    }
    // The further arguments are not added here, as createProcess appends them itself and they
    // would otherwise appear twice.
    return createProcess(error, line.c_str(), directory, flags, extended);
}
