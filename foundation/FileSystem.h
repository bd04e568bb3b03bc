// File-system primitives: existence tests, recursive directory creation,
// wildcard listings, files created under a new random name, the user's
// temporary directory, the debugger output channel, thread start, and a
// stream read under one taking of its lock. Implemented for Windows
// (FileSystem_win.cpp); the portable core's own build has the existence
// tests and the stream's lock (FileSystem_posix.cpp). The header itself is
// portable.
//
// Paths are UTF-8 and converted to UTF-16 at each system call, always in
// full: a name is never cut to fit a conversion buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/ErrorChain.h"
#include "foundation/PathText.h"
#include "foundation/RefString.h"

// The system finds the path (a file or a directory).
bool fileExists(const char* path);
// The system finds the path and it is a directory.
bool isDirectory(const char* path);

// The codes of createPathImpl's and getTempDir's failures (besides the
// system's own codes).
enum FileSystemCode : int32_t {
    FileSystemFailed = -1,         // a bad argument, a path too long, no memory
    FileSystemNotADirectory = 183  // a file stands where a directory must be (ERROR_ALREADY_EXISTS)
};

// A path of this many UTF-8 bytes or more cannot be made: createPathImpl
// refuses it, and the installation refuses a file's path as long.
constexpr size_t MadePathLimit = 260;

// Creates every missing directory of the path; with lastIsDirectory the
// last component is a directory too, otherwise it is left alone (a file
// name). Each prefix of the path that ends before a separator is examined
// in turn (the drive, and the server of a network path, are skipped); the
// messages quote the prefix without its trailing separator. Failures
// (method "createPathImpl"):
//   FileSystemFailed         "Empty string argument"
//   FileSystemFailed         "Path length exceeds MAX_PATH" (260 UTF-8 bytes or more)
//   FileSystemNotADirectory  "<prefix> already exists, but is not a valid
//                            directory"; at once, nothing further is created
//   system    "<prefix> <system error text>" for a directory that could not
//             be created and was not found later on the way
// These codes are positive: callers test whether the chain is empty.
ErrorChain* createPathImpl(ErrorChain* error, const char* path, bool lastIsDirectory);
// createPathImpl with the whole path a directory. Every creation of
// directories goes through here.
ErrorChain* createPath(ErrorChain* error, const char* path);

// The result of one wildcard search: the full path of every entry, in the
// order the system delivers them. "." and ".." are never listed (every
// other name is, "..data" included). Releases its entries when destroyed.
class FileList {
public:
    FileList() noexcept : entries(nullptr), count(0), spare(0) {}
    ~FileList() { free(); }
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // Empties the list, then search.
    void init(const char* pattern);
    // Lists the entries matching the pattern (e.g. "C:\\dir\\*.txt"); each
    // entry is the pattern's directory part (up to its last "\\" or "/")
    // followed by the name. When the search cannot start the result is false
    // and the list keeps what it held; otherwise the entries replace the old
    // ones and the result is true, also when nothing matched. An entry whose
    // copy cannot be allocated is left out.
    bool search(const char* pattern);
    // The entry, or null for an index outside 0..count-1.
    const char* item(int32_t index) const noexcept;
    bool isEmpty() const noexcept { return count == 0; }
    int32_t size() const noexcept { return count; }
    // Releases every entry; the list is empty afterwards.
    void free() noexcept;

private:
    char** entries;
    int32_t count;
    int32_t spare;  // kept at 0
};

// Creates a new, empty file named prefix + seven random characters of
// "abcdefghijklmnopqrstuvwxyz0123456789" + suffix (the prefix may hold a
// directory) with CREATE_NEW, so the name is reserved for the caller when
// this returns; null prefix or suffix count as "". out receives the name of
// the created file, or stays empty when no file could be created within the
// attempts (280000 by default). Returns out.
RefString& createUniqueFile(RefString& out, const char* prefix, const char* suffix);
RefString& createUniqueFile(RefString& out, const char* prefix, const char* suffix, int32_t maxAttempts);

// The user's temporary directory in UTF-8, with its trailing "\\", as the
// system gives it; computed once per process and kept. Null when it cannot
// be had (the system call fails, or gives a length other than it announced,
// or the UTF-8 text needs 1040 bytes or more): there is no fallback to a
// shared folder, so callers must fail.
const char* getTempDir();
// The same with the reason: on success dir receives the text (kept for the
// process); on failure dir receives null and the error is, method
// "getTempDir", FileSystemFailed, "Could not get the temporary directory: <reason>".
ErrorChain* getTempDir(ErrorChain* error, const char** dir);
// The computation behind getTempDir, without the cache: the text into a
// buffer of size bytes (at most 1040 used).
ErrorChain* queryTempDir(ErrorChain* error, char* buffer, int32_t size);

// Formats into a 4096-byte buffer (at most 4095 characters, longer text is
// cut) and passes it to the debugger output (OutputDebugStringW).
void debugPrint(const char* format, ...) PRINTF_LIKE(1, 2);

// _beginthreadex: security attributes (or null), stack size, start routine,
// argument, creation flags, out thread id (or null). Returns the thread
// handle, null on failure.
typedef unsigned (*ThreadStartRoutine)(void* argument);
void* beginThread(void* security, unsigned stackSize, ThreadStartRoutine start, void* argument, unsigned flags,
                  unsigned* threadId);

// The system's text for a Windows error code (win32ErrorText).
RefString getWin32ErrorText(unsigned long code);

// A stream read a character at a time with its lock taken once for the
// whole run: the Windows C runtime's getc takes the lock at every
// character, which for a file of thousands of lines cost more than what was
// done with the lines. While it lasts, get is getc without the lock; other
// calls on the stream from the same thread (ferror, feof) may still be made.
class StreamReadLock {
public:
    explicit StreamReadLock(FILE* stream) noexcept;
    ~StreamReadLock();
    StreamReadLock(const StreamReadLock&) = delete;
    StreamReadLock& operator=(const StreamReadLock&) = delete;

    // The next byte as an unsigned char, or EOF.
    int get() noexcept;

private:
    FILE* stream;
};
