/*
 * Wraps the Windows calls for files, directories, threads and stream locks behind UTF-8
 * interfaces. Paths are converted to UTF-16 just before each system call, and a failed conversion
 * is handled like a failed call. Functions with an ErrorChain reset it on entry and return it, so
 * an empty chain means success. Most functions keep nothing between calls; the temporary directory
 * is the exception, computed under a lock and then handed out as a pointer into static storage.
 */
#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"

#include <windows.h>

#include <process.h>

#include <cstring>
#include <ctime>

#include "foundation/Memory.h"
#include "foundation/StringBuilder.h"
#include "foundation/SystemErrorText.h"
#include "foundation/TextCodec.h"
#include "foundation/WideChar_win.h"

// The header does without windows.h and spells the number out; this ties it to the system's
// constant.
static_assert(FileSystemNotADirectory == ERROR_ALREADY_EXISTS, "the code is the system's");

namespace {

const char* const CreatePathMethod = "createPathImpl";

// A null or empty path and a failed conversion give the same value as a path the system does not
// find, so callers have one failure to test.
DWORD attributesOf(const char* path)
{
    if (!path || !*path) return INVALID_FILE_ATTRIBUTES;
    WidePath wide(path);
    return wide.get() ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
}

bool isDotOrDotDot(const wchar_t* name)
{
    // The third character decides for names that begin with two dots: ".." ends there and is
    // skipped, while "..data" goes on and is listed.
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

bool fileExists(const char* path)
{
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const char* path)
{
    const DWORD attributes = attributesOf(path);
    // INVALID_FILE_ATTRIBUTES has all its bits set, so the directory bit alone would take a
    // missing path for a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Walks the path from left to right, ending the buffer for a moment at each component and making
// that directory if it is missing. For "C:\a\b" with lastIsDirectory the walk starts at index 3
// and examines "C:\a", then "C:\a\b"; without it, only "C:\a".
ErrorChain* createPathImpl(ErrorChain* error, const char* path, bool lastIsDirectory)
{
    ErrorChain::reset(error);
    if (!path || !*path) return ErrorChain::make(error, CreatePathMethod, FileSystemFailed, "Empty string argument");

    // Far more room than MadePathLimit, so a path cut to fit here would still be refused by the
    // length test below.
    char buffer[1024];
    boundedStrCopy(buffer, path, sizeof buffer);
    const size_t length = strlen(buffer);
    if (length >= MadePathLimit)
        return ErrorChain::make(error, CreatePathMethod, FileSystemFailed, "Path length exceeds MAX_PATH");
    for (char* p = buffer; *p; ++p) {
        if (*p == '/') *p = '\\';
    }

    // Where the walk starts: after a drive "X:", after the server name of a
    // network path, else at the beginning; separators there are skipped.
    size_t start = 0;
    if (length >= 3 && buffer[1] == ':' && buffer[2] == '\\') {
        start = 2;
    } else if (buffer[0] == '\\' && buffer[1] == '\\') {
        // For "\\srv\share\d" the walk starts at the share, so "\\srv\share" is the first prefix
        // examined.
        start = 2;
        while (start < length && buffer[start] != '\\') ++start;
    }
    while (start + 1 < length && buffer[start] == '\\') ++start;

    // A failure is remembered, not returned, because a parent may refuse creation or inspection
    // while a directory below it can be reached. Finding or making a deeper prefix clears it.
    size_t failedLength = 0;  // the remembered failure: its prefix length, 0 for none
    DWORD failedCode = 0;
    for (size_t i = start; i < length; ++i) {
        if (buffer[i] != '\\' && !(lastIsDirectory && i + 1 == length)) continue;
        // The prefix is examined without its separator: the system does
        // not find a file under "name\\", and so would never report that
        // a file stands in the way.
        const size_t end = buffer[i] == '\\' ? i : i + 1;
        // Nothing new stands before a leading or doubled separator, so such a prefix is passed
        // over: "a\\b" gives "a" and then "a\\b" as a whole.
        if (end == 0 || buffer[end - 1] == '\\') continue;
        const char saved = buffer[end];
        buffer[end] = 0;
        WidePath prefix(buffer);
        if (!prefix.get()) {
            // The buffer is still cut at the prefix here, which is why the message quotes the
            // prefix and not the whole path.
            ErrorChain::make(error, CreatePathMethod, FileSystemFailed, "%s %s", buffer,
                             fileErrorText(FileErrorNoMemory));
            return error;
        }
        const DWORD attributes = GetFileAttributesW(prefix.get());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ErrorChain::make(error, CreatePathMethod, FileSystemNotADirectory,
                                 "%s already exists, but is not a valid directory", buffer);
                return error;
            }
            failedLength = 0;
        } else if (CreateDirectoryW(prefix.get(), nullptr)) {
            failedLength = 0;
        } else {
            const DWORD code = GetLastError();
            // The directory can come into being between the attribute query and the creation, for
            // instance through another process; that counts as success.
            if (code == 0 || code == ERROR_ALREADY_EXISTS) {
                failedLength = 0;
            } else if (failedLength == 0) {
                // Only the first of several failures in a row is kept, since the later ones
                // usually follow from it. If "C:\a" is denied and "C:\a\b" then fails too, the
                // message names "C:\a".
                failedLength = end;
                failedCode = code;
            }
        }
        buffer[end] = saved;
    }

    if (failedLength > 0) {
        buffer[failedLength] = 0;
        const RefString text = win32ErrorText(failedCode);
        ErrorChain::make(error, CreatePathMethod, static_cast<int32_t>(failedCode), "%s %s", buffer,
                         text.textOrEmpty());
    }
    return error;
}

ErrorChain* createPath(ErrorChain* error, const char* path)
{
    ErrorChain::reset(error);
    return createPathImpl(error, path, true);
}

// ---------------------------------------------------------------------------
// FileList

void FileList::init(const char* pattern)
{
    free();
    search(pattern);
}

// Collects the names in a local array and swaps it in only at the end, so an early return of false
// leaves the list as it was.
bool FileList::search(const char* pattern)
{
    if (!pattern || !*pattern) return false;
    WidePath widePattern(pattern);
    if (!widePattern.get()) return false;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(widePattern.get(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;

    size_t dirLength = 0;
    for (size_t i = 0; pattern[i]; ++i) {
        // Ends up one past the last separator: 7 for "C:\dir\*.txt", so each entry begins with
        // "C:\dir\". With no separator it stays 0 and entries are bare names.
        if (pattern[i] == '\\' || pattern[i] == '/') dirLength = i + 1;
    }

    char** items = nullptr;
    int32_t itemCount = 0;
    int32_t capacity = 0;
    do {
        // In a do-while loop continue jumps to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (isDotOrDotDot(found.cFileName)) continue;
        const WChar16* name = asWChar16(found.cFileName);
        const int32_t nameLength = utf16ToUtf8(name, nullptr, 0);
        char* entry = static_cast<char*>(memAlloc(dirLength + static_cast<size_t>(nameLength) + 1));
        if (!entry) continue;
        memcpy(entry, pattern, dirLength);
        utf16ToUtf8(name, entry + dirLength, nameLength + 1);
        if (itemCount == capacity) {
            char** grown = static_cast<char**>(memRealloc(items, sizeof(char*) * static_cast<size_t>(capacity + 100)));
            if (!grown) {
                // The failed memRealloc leaves the old array valid; just this entry is dropped and
                // the search continues.
                memFree(entry);
                continue;
            }
            items = grown;
            capacity += 100;
        }
        items[itemCount++] = entry;
    } while (FindNextFileW(find, &found));
    FindClose(find);

    if (itemCount == 0) {
        memFree(items);
        items = nullptr;
    } else if (itemCount < capacity) {
        char** exact = static_cast<char**>(memRealloc(items, sizeof(char*) * static_cast<size_t>(itemCount)));
        // Shrinking only saves memory; if it fails, the larger block is kept and serves as well.
        if (exact) items = exact;
    }
    // This is the member function, which releases the old entries, not the C library's free.
    free();
    entries = items;
    count = itemCount;
    return true;
}

const char* FileList::item(int32_t index) const noexcept
{
    return index >= 0 && index < count ? entries[index] : nullptr;
}

void FileList::free() noexcept
{
    for (int32_t i = 0; i < count; ++i) memFree(entries[i]);
    memFree(entries);
    entries = nullptr;
    count = 0;
    spare = 0;
}

// ---------------------------------------------------------------------------
// Unique files

RefString& createUniqueFile(RefString& out, const char* prefix, const char* suffix)
{
    return createUniqueFile(out, prefix, suffix, 280000);
}

// Builds the name once in UTF-8 and once in UTF-16, then rewrites the seven middle characters in
// both until CreateFileW accepts one. An allocation failure returns with out empty, as running out
// of attempts does.
RefString& createUniqueFile(RefString& out, const char* prefix, const char* suffix, int32_t maxAttempts)
{
    static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const uint64_t Multiplier = 0x6a5d39eae116586dULL;

    out.release();
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";

    const size_t position = strlen(prefix);
    const size_t suffixLength = strlen(suffix);
    char* text = static_cast<char*>(memAlloc(position + 7 + suffixLength + 1));
    if (!text) return out;
    memcpy(text, prefix, position);
    memcpy(text + position, "XXXXXXX", 7);
    memcpy(text + position + 7, suffix, suffixLength + 1);

    // The seven random characters are ASCII, so they sit at the same place
    // in the UTF-16 form after the prefix's units.
    const int32_t widePosition = utf8ToUtf16(prefix, nullptr, 0);
    const int32_t wideLength = utf8ToUtf16(text, nullptr, 0);
    WChar16* wide = static_cast<WChar16*>(memAlloc(sizeof(WChar16) * (static_cast<size_t>(wideLength) + 1)));
    if (!wide) {
        memFree(text);
        return out;
    }
    utf8ToUtf16(text, wide, wideLength + 1);

    // Uniqueness rests on CREATE_NEW below, not on this sequence: calls within the same second
    // start from the same x and move past the names already taken.
    uint64_t x = static_cast<uint64_t>(time(nullptr)) ^ 0x38ecac5fb3251675ULL;
    x ^= x >> 20;
    x ^= x << 41;
    x ^= x >> 5;
    x *= Multiplier;
    for (int32_t attempt = 0; attempt < maxAttempts; ++attempt) {
        x ^= x >> 20;
        x ^= x << 41;
        x ^= x >> 5;
        uint64_t r = x * Multiplier;
        for (int i = 0; i < 7; ++i) {
            // Takes r apart in base 36, lowest digit first: r = 37 gives 1, 1 and then zeros, so
            // the name part is "bbaaaaa".
            const char c = Alphabet[r % 36];
            r /= 36;
            // Both forms must change together: the file is created under wide, while the caller
            // receives text.
            text[position + static_cast<size_t>(i)] = c;
            wide[widePosition + i] = static_cast<WChar16>(c);
        }
        HANDLE file = CreateFileW(asWinWide(wide), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The handle is not needed further; the empty file left on disk is what holds the
            // name.
            CloseHandle(file);
            out.assign(text);
            if (out.isEmpty())  // the name could not be handed out: give the file back
                DeleteFileW(asWinWide(wide));
            break;
        }
    }
    memFree(wide);
    memFree(text);
    return out;
}

// ---------------------------------------------------------------------------
// Temporary directory

ErrorChain* queryTempDir(ErrorChain* error, char* buffer, int32_t size)
{
    static const char* const Method = "getTempDir";
    ErrorChain::reset(error);
    if (!buffer || size <= 0)
        return ErrorChain::make(error, Method, FileSystemFailed, "Could not get the temporary directory: no buffer");
    buffer[0] = 0;

    // Asked with no buffer, the call gives the size including the terminator; the second call
    // gives the length without it. For "C:\Temp\" that is 9 and then 8, hence the test got + 1 !=
    // announced.
    const DWORD announced = GetTempPathW(0, nullptr);
    if (announced == 0) {
        const RefString text = win32ErrorText(GetLastError());
        return ErrorChain::make(error, Method, FileSystemFailed, "Could not get the temporary directory: %s",
                                text.textOrEmpty());
    }
    WChar16* wide = static_cast<WChar16*>(memAlloc(sizeof(WChar16) * (static_cast<size_t>(announced) + 1)));
    if (!wide)
        return ErrorChain::make(error, Method, FileSystemFailed, "Could not get the temporary directory: %s",
                                fileErrorText(FileErrorNoMemory));
    const DWORD got = GetTempPathW(announced, asWinWide(wide));
    if (got == 0 || got + 1 != announced) {
        // Read before memFree, which could change the thread's last error.
        const DWORD code = GetLastError();
        memFree(wide);
        if (got == 0) {
            const RefString text = win32ErrorText(code);
            return ErrorChain::make(error, Method, FileSystemFailed, "Could not get the temporary directory: %s",
                                    text.textOrEmpty());
        }
        return ErrorChain::make(error, Method, FileSystemFailed,
                                "Could not get the temporary directory: %lu characters announced, %lu given",
                                static_cast<unsigned long>(announced - 1), static_cast<unsigned long>(got));
    }
    wide[got] = 0;
    const int32_t needed = utf16ToUtf8(wide, nullptr, 0) + 1;
    // needed counts the terminator, so the longest text accepted has 1038 bytes, provided the
    // caller's buffer has room for it.
    if (needed >= 1040 || needed > size) {
        memFree(wide);
        return ErrorChain::make(error, Method, FileSystemFailed,
                                "Could not get the temporary directory: the path needs %d bytes", needed);
    }
    utf16ToUtf8(wide, buffer, size);
    memFree(wide);
    return error;
}

namespace {

// Guards the two variables below. Once tempDirComputed is true the text is not written again, so
// the pointer handed out can be read without the lock.
SRWLOCK tempDirLock = SRWLOCK_INIT;
char tempDirText[1041];
bool tempDirComputed = false;

}  // namespace

ErrorChain* getTempDir(ErrorChain* error, const char** dir)
{
    ErrorChain::reset(error);
    AcquireSRWLockExclusive(&tempDirLock);
    if (!tempDirComputed) {
        // Only success is kept: after a failure the flag stays false and the next call asks the
        // system again.
        if (queryTempDir(error, tempDirText, sizeof tempDirText)->isEmpty())
            tempDirComputed = true;
        else
            tempDirText[0] = 0;
    }
    // Copied while the lock is held, since another thread may set the flag as soon as it is
    // released.
    const bool computed = tempDirComputed;
    ReleaseSRWLockExclusive(&tempDirLock);
    if (dir) *dir = computed ? tempDirText : nullptr;
    return error;
}

const char* getTempDir()
{
    // The reason for a failure is lost with this local chain; callers who need it use the other
    // overload.
    ErrorChain error;
    const char* dir = nullptr;
    getTempDir(&error, &dir);
    return dir;
}

// ---------------------------------------------------------------------------
// Miscellaneous

void debugPrint(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    formatBoundedV(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    UtfText text;
    text.initUtf8(buffer);
    // Text that cannot be converted is dropped silently, as there is no one to report it to.
    if (text.wide()) OutputDebugStringW(asWinWide(text.wide()));
}

void* beginThread(void* security, unsigned stackSize, ThreadStartRoutine start, void* argument, unsigned flags,
                  unsigned* threadId)
{
    typedef unsigned(__stdcall * CrtStart)(void*);
    const uintptr_t handle =
        _beginthreadex(security, stackSize, reinterpret_cast<CrtStart>(start), argument, flags, threadId);
    // The caller owns the handle and has to close it, as _beginthreadex does not do so when the
    // thread ends. Its 0 on failure becomes null.
    return reinterpret_cast<void*>(handle);
}

RefString getWin32ErrorText(unsigned long code)
{
    return win32ErrorText(code);
}

// Holds the stream's lock for the object's whole life, which get relies on because _getc_nolock
// takes none. Other threads using the stream wait meanwhile. The object must be destroyed on the
// thread that made it, and before the stream is closed.
StreamReadLock::StreamReadLock(FILE* stream) noexcept : stream(stream)
{
    _lock_file(stream);
}

StreamReadLock::~StreamReadLock()
{
    _unlock_file(stream);
}

int StreamReadLock::get() noexcept
{
    return _getc_nolock(stream);
}
