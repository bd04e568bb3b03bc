// Console output and process wrappers over the Windows API.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/ConsoleOutput.h"
#include "foundation/ConsoleOutput_win.h"
#include "foundation/FileSystem_win.h"
#include "foundation/Memory.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

namespace {

// The state of the running print; one print at a time.
std::mutex printLock;
// The attributes that sequences are resolved against. zevrin_cprint stores the console's current
// ones here before it scans; until the first console print the initial value applies.
WORD savedAttributes = 0x07;

// GetConsoleMode succeeds only for console handles, so a pipe or a file on standard output answers
// false here.
bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

void writeBytes(HANDLE handle, const char* text, int32_t n)
{
    while (n > 0) {
        DWORD done = 0;
        // WriteFile may accept only part of the bytes, so the loop goes on with the rest. Zero
        // bytes written counts as failure too, since the loop would otherwise never end; the
        // remaining text is dropped.
        if (!WriteFile(handle, text, static_cast<DWORD>(n), &done, nullptr) || done == 0) return;
        text += done;
        n -= static_cast<int32_t>(done);
    }
}

// On a console the text goes out as UTF-16, whatever the console's code
// page; elsewhere as the bytes it is.
void writeText(HANDLE handle, bool console, const char* text, int32_t n)
{
    if (n <= 0) return;
    if (!console) {
        writeBytes(handle, text, n);
        return;
    }
    char smallCopy[512];
    // The conversion below gets no length and needs terminated text, but the run is a slice of a
    // longer string, hence the copy. A run of up to 511 bytes fits the stack buffer with its
    // terminator; a longer one takes heap memory.
    char* copy = n < int32_t(sizeof smallCopy) ? smallCopy : static_cast<char*>(memAlloc(size_t(n) + 1));
    if (!copy) {
        // Without memory for the conversion the raw bytes are written: non-ASCII characters may
        // then show wrongly, but the text is not lost.
        writeBytes(handle, text, n);
        return;
    }
    memcpy(copy, text, size_t(n));
    copy[n] = '\0';
    // The first call only measures. The count leaves out the terminator, which is why the buffer
    // and the second call use units + 1.
    const int32_t units = utf8ToUtf16(copy, nullptr, 0);
    WChar16 smallWide[512];
    WChar16* wide = units < int32_t(sizeof smallWide / sizeof smallWide[0])
        ? smallWide
        : static_cast<WChar16*>(memAlloc((size_t(units) + 1) * sizeof(WChar16)));
    if (!wide) {
        writeBytes(handle, text, n);
    } else {
        utf8ToUtf16(copy, wide, units + 1);
        const WChar16* p = wide;
        int32_t left = units;
        while (left > 0) {
            DWORD done = 0;
            // As in writeBytes, the console may take only part of the units, and a call that
            // writes none ends the loop.
            if (!WriteConsoleW(handle, asWinWide(p), static_cast<DWORD>(left), &done, nullptr) || done == 0) break;
            p += done;
            left -= static_cast<int32_t>(done);
        }
        if (wide != smallWide) memFree(wide);
    }
    if (copy != smallCopy) memFree(copy);
}

// The attribute is used only when the lookup accepts the sequence, so an unknown one causes no
// console call at all.
void applySequence(HANDLE handle, const char* sequence, int32_t n)
{
    uint16_t attribute = 0;
    if (consoleAttributeForSequence(sequence, n, savedAttributes, &attribute))
        SetConsoleTextAttribute(handle, attribute);
}

// Receives the pieces from scanConsoleText in text order and passes them to one handle. Whether
// that handle is a console is settled once by the creator, not asked again for each piece.
class HandleSink : public ConsoleTextSink {
public:
    HandleSink(HANDLE handle, bool console) : handle(handle), console(console) {}
    void text(const char* characters, int32_t n) override { writeText(handle, console, characters, n); }
    void sequence(const char* characters, int32_t n) override { applySequence(handle, characters, n); }
    void runaway() override
    {
        // The rest of the text goes out without colours.
        if (console) SetConsoleTextAttribute(handle, savedAttributes);
        // printf goes through the C library's buffer while the text goes straight to the handle;
        // the flush keeps the message in its place before the text that follows.
        printf("zevrin_cprint: Incorrect ESC length!\n");
        fflush(stdout);
    }

private:
    HANDLE handle;
    bool console;
};

}  // namespace

void zevrin_cprint(bool useColours, const char* text)
{
    if (!text || !text[0]) return;
    std::lock_guard<std::mutex> guard(printLock);
    fflush(stdout);  // what the C library holds comes first
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        printf("zevrin_cprint: Invalid handle!\n");
        fflush(stdout);
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Both calls must succeed: without the buffer information there would be no attributes to
    // restore, so such a handle is treated like a pipe.
    const bool console = isConsole(handle) && GetConsoleScreenBufferInfo(handle, &info);
    if (!console) {
        // A pipe or a file: no attributes to save or set, the plain text.
        HandleSink sink(handle, false);
        scanConsoleText(text, false, &sink);
        return;
    }
    // Must come before the scan, because applySequence resolves sequences against this value while
    // the scan runs.
    savedAttributes = info.wAttributes;
    HandleSink sink(handle, true);
    scanConsoleText(text, useColours, &sink);
    // The text may end while a colour is still set; this puts back what the console had before the
    // print.
    if (useColours) SetConsoleTextAttribute(handle, savedAttributes);
}

void writeConsoleRun(void* consoleHandle, const char* text, const char* sequence)
{
    HANDLE handle = static_cast<HANDLE>(consoleHandle);
    // The text goes first, so it still appears in the old colour and the sequence affects only
    // what is written later.
    if (text) writeText(handle, isConsole(handle), text, static_cast<int32_t>(strlen(text)));
    if (sequence) applySequence(handle, sequence, static_cast<int32_t>(strlen(sequence)));
}

bool getConsoleWindowSize(int32_t* columns, int32_t* rows)
{
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info)) return false;
    // The window's edges are inclusive, hence the + 1: Left 0 and Right 119 make 120 columns. This
    // is the visible window, not the whole scroll-back buffer.
    if (columns) *columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows) *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return true;
}

bool getProcessModulePath(char* buffer, int32_t size, uint32_t processId)
{
    if (!buffer || size <= 0) return false;
    // GetCurrentProcess returns a pseudo handle that needs no closing; only a handle from
    // OpenProcess is closed below.
    HANDLE process = GetCurrentProcess();
    if (processId != 0) {
        process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
        if (!process) return false;
    }
    // One unit more than the caller's size: a path that fills it was cut.
    const DWORD units = static_cast<DWORD>(size) + 1;
    WChar16* wide = static_cast<WChar16*>(memAlloc(size_t(units) * sizeof(WChar16)));
    DWORD n = 0;
    // A null module asks for the path of the process's own executable.
    if (wide) n = K32GetModuleFileNameExW(process, nullptr, asWinWide(wide), units);
    if (processId != 0) CloseHandle(process);
    bool ok = false;
    // A UTF-16 unit takes at least one byte in UTF-8, so a path of size units or more cannot fit
    // the caller's buffer with its terminator.
    if (wide && n > 0 && n < static_cast<DWORD>(size)) {
        wide[n] = 0;
        // Non-ASCII characters grow in UTF-8, so the bytes are measured before anything is
        // written. With size 10, 5 units of 3 bytes each need 15 and fail, and the caller's buffer
        // stays untouched.
        if (utf16ToUtf8(wide, nullptr, 0) < size) {
            utf16ToUtf8(wide, buffer, size);
            ok = true;
        }
    }
    memFree(wide);
    return ok;
}

FILE* fopenUtf8(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    WidePath widePath(path), wideMode(mode);
    // A path or mode without a wide form ends here, before _wfopen could receive a null pointer.
    if (!widePath.get() || !wideMode.get()) return nullptr;
    return _wfopen(widePath.get(), wideMode.get());
}

int removeUtf8(const char* path)
{
    if (!path) return -1;
    WidePath widePath(path);
    if (!widePath.get()) return -1;
    return _wremove(widePath.get()) == 0 ? 0 : -1;
}

int setEnv(const char* name, const char* value)
{
    if (!name || !name[0]) return -1;
    UtfText wideName, wideValue;
    wideName.initUtf8(name);
    const WChar16* n = wideName.wide();
    if (!n) return -1;
    // The empty string makes _wputenv_s remove the variable, so a null and an empty value both
    // delete it.
    const wchar_t* v = L"";
    if (value && value[0]) {
        wideValue.initUtf8(value);
        const WChar16* converted = wideValue.wide();
        if (!converted) return -1;
        v = asWinWide(converted);
    }
    // A failure of this call comes back as the C library's error number, not as the -1 of the
    // checks above.
    return _wputenv_s(asWinWide(n), v);
}
