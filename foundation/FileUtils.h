// InstallerFileUtils: the installer's file operations. Removing directories
// that an uninstallation leaves empty, creating the missing parents of a
// file, deleting file trees by mask, free space, whole-file reads, files and
// pipes opened by UTF-8 names, the program's own path, and the text helpers
// behind them (sizes, hexadecimal, common roots, extensions).
//
// The text helpers, the stream reads (readStream, readFileBuf over a
// PFileStream) and the executable path are portable (FileUtils.cpp); the
// other operations on the file system are Windows-only (FileUtils_win.cpp).
//
// Result styles, each on purpose:
//  - ErrorChain* (readFileBuf, readStream, getDiskFreeSpace): operations
//    whose failure a caller reports or records; the chain carries the cause
//    and follows the holder rule of ErrorChain.h.
//  - Specified plain results, which callers and tests compare and which
//    stay as they are: 0 / -1 (createParentDirectories, removeDirectory,
//    removeFile, deleteFile, renameFile, bytesToHex, hexToBytes), counts
//    (removeEmptyDirectories, findTopEmptyDirectory, deleteFilesRecursive:
//    0 or -1 when nothing was done), 0 / 1 (getTempPath), the command's
//    exit code (closePipe), null (fopen, openPipe) and bool
//    (setExecutablePath, stripExtension). They give no cause.
// An operation that the engine records and whose cause it must report gets
// an ErrorChain form beside the plain one (as writeIniString in IniFile.h
// has); a file that holds data worth keeping is rewritten only through
// FileReplacement (FileReplace.h), never truncated in place.
//
// Paths are UTF-8. Working copies of paths are 1560-byte buffers (1559
// characters): an operation that changes the file system fails, and changes
// nothing, when a path does not fit, rather than act on a cut path. No
// operation takes a lock.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/ErrorChain.h"
#include "foundation/RefString.h"

class PStream;

namespace InstallerFileUtils {

// The size of the working copies of paths (1559 characters and the NUL).
constexpr int32_t PathBufferSize = 1560;

// ---- Directories (Windows) ------------------------------------------------

// Removes the directory when it holds nothing, together with each ancestor
// that holds nothing but that chain. The chain is removed bottom-up with
// RemoveDirectoryW, which never deletes content: a file that appears during
// the removal stops it there. Returns the number of directories removed, 0
// when nothing was removed (a null, empty or over-long path, a directory
// that holds something, or one that is a junction or symbolic link).
int removeEmptyDirectories(const char* path);

// The walk of removeEmptyDirectories without removing anything. Starting at
// the directory, each level must hold exactly ".", ".." and (above the first
// level) the child the walk came from, all plain directories (not
// read-only, hidden, system, device or reparse point) with names matching
// case-sensitively; the walk stops below a drive or network share root.
// Returns the chain length and writes the topmost directory of the chain
// into the buffer; 0 and the empty text when the directory itself is not
// empty, when the arguments are null, or when the top does not fit into the
// buffer (size - 1 characters).
int findTopEmptyDirectory(const char* directory, char* buffer, int32_t size);

// Creates the missing directories of a file's path (every component but the
// last) through createPath. count (may be null) receives the number of
// directories created. Returns 0, or -1 on the first failure (count then
// tells those created before it), for a null path, or for one that does not
// fit the working copy (nothing created).
int createParentDirectoriesCounted(const char* path, int32_t* count);
int createParentDirectories(const char* path);

// Deletes, in the directory and in every subdirectory (depth first), the
// files matching the mask (e.g. "*.tmp"); with removeEmptied each directory
// that is empty afterwards is removed too (the directory itself included).
// Never descends into a junction or symbolic link, nor starts in one.
// Returns the number of matching entries found (each counts whether or not
// its deletion succeeded; a matching subdirectory is counted and not
// removed), or -1 for a null or empty argument, a mask holding "\\" or "/"
// (it would reach into another directory), a directory that does not
// exist, or a path that does not fit the working copy.
int deleteFilesRecursive(const char* directory, const char* mask, bool removeEmptied);

// _wrmdir; 0 on success, -1 for a null path.
int removeDirectory(const char* path);

// ---- Files (Windows) ------------------------------------------------------

// _wfopen (other processes may read and write the file meanwhile); null on
// failure or for a null argument.
FILE* fopen(const char* path, const char* mode);
// _wpopen: the command (run by the command interpreter, so any outside text
// in it must be quoted by the caller) with its output ("r") or input ("w")
// as a stream; null on failure.
FILE* openPipe(const char* command, const char* mode);
// _pclose: the command's exit code; -1 for null.
int closePipe(FILE* pipe);
// _wremove / _wunlink; 0 on success, -1 for a null path.
int removeFile(const char* path);
int deleteFile(const char* path);
// _wrename (a move across volumes copies); 0 on success.
int renameFile(const char* oldPath, const char* newPath);

// ---- Streams and whole files (portable) ------------------------------------

// The codes of readStream's, readFileBuf's and getDiskFreeSpace's own failures.
enum FileUtilsCode : int32_t {
    FileUtilsFailed = -1,   // bad arguments, a stream not open, no size, no free-space figure
    FileUtilsNoMemory = -2  // no buffer for the whole file
};

// Reads a whole file into a new heap buffer (memAlloc) of size + 1 bytes,
// the byte after the data set to 0. On success size receives the file's
// size and buffer the new block (the block it held before is released with
// memFree); on failure both are left as they were. Failures (method
// "InstallerFileUtils::readFileBuf" unless passed on):
//   FileUtilsFailed "Invalid input arguments - empty file name!"
//   the stream's failure to open, unchanged
//   FileUtilsNoMemory "Failed to allocate memory for file reading (%s, size: %lld)!"
//   readStream's failures (an empty file: "Empty output buffer"; a file
//   that delivers fewer bytes than its size: the short read).
ErrorChain* readFileBuf(ErrorChain* error, const char* path, int64_t* size, char** buffer);

// Reads exactly n bytes from the stream into the buffer, in pieces of at
// most 2147483647 bytes. Failures (method "InstallerFileUtils::readStream"
// unless passed on): -1 "Empty output buffer" (null buffer, n < 1); -1
// "Data stream is not opened (%d)!" with the open count; a piece's failure,
// a short piece included ("Expected %i bytes, got %i"), passed on.
ErrorChain* readStream(ErrorChain* error, PStream* stream, int64_t n, void* buffer);

// ---- Space and paths ------------------------------------------------------

// (Windows) The path itself when it exists, else its longest prefix that
// exists, cut at a "\\" (which is not included); the empty text when no
// prefix exists. Only "\\" counts as a separator.
RefString getExistingParent(const char* path);

// (Windows) The total free bytes (not the caller's quota) of the volume that
// holds getExistingParent of the path. Failures, method
// "InstallerFileUtils::getDiskFreeSpace", code -1:
//   "There is no parent directory of the chosen \"%s\" directory that exists"
//   "Could not get the free disk space in directory: \"%s\"" (the parent)
ErrorChain* getDiskFreeSpace(ErrorChain* error, const char* path, uint64_t* bytes);

// The longest common leading part of both normalised paths that ends at a
// directory boundary, letter case counting: a separator shared by both, or
// the end of the shorter text where the longer one goes on with "\\".
// 'C:\\foo\\bar' and 'C:\\foo\\baz' -> 'C:\\foo'; 'C:\\foo' and
// 'C:\\foo\\bar' -> 'C:\\foo'; 'C:\\fo' and 'C:\\foo' -> 'C:'; 'C:\\x' and
// 'D:\\x' -> null. Null when either path is null or empty, or nothing is
// shared. Returns out.
RefString& getCommonRoot(RefString& out, const char* a, const char* b);

// (Windows) The user's temporary folder in UTF-8, trailing separators
// removed, into a buffer of size bytes; 0, or 1 when it cannot be had or
// does not fit (the buffer is then empty).
int getTempPath(char* buffer, int32_t size);

// The program's own path (set once by main, before any worker thread).
// A path longer than 1559 characters is not stored (false; the stored path
// becomes empty), since a cut path would name another file.
bool setExecutablePath(const char* path);
const char* getExecutablePath();

// ---- Texts (portable) -----------------------------------------------------

// "%lld B" below 1024 (negative values included), else "%.1lf %s" of the
// value in the largest of GB (2^30), MB (2^20), KB (2^10) that it reaches;
// terabytes stay in GB ('1024.0 GB').
RefString formatSize(int64_t bytes);

// Lower-case hexadecimal, two digits a byte, then a NUL. -1 when the buffer
// or data is null, a length is negative, the buffer length is 0, or the
// buffer is shorter than 2 x dataLength + 1; else 0.
int bytesToHex(char* buffer, int32_t bufferLength, const void* data, int32_t dataLength);

// Decodes pairs of hexadecimal digits (either case) until the text ends or
// maxBytes are written. -1 for a null argument, a negative maximum, a
// character that is not a hexadecimal digit, or a text that ends after the
// first digit of a pair (the bytes before are written); else 0.
int hexToBytes(unsigned char* buffer, int32_t maxBytes, const char* hex);

// tolower on every byte; null is ignored.
void toLowerInPlace(char* text);

// Cuts the text at its extension's ".": scanning from the end, the first
// "." found cuts there (true) unless it is the first character or follows
// ".", "/" or "\\"; a "/" or "\\" met first ends the scan. False leaves the
// text unchanged. 'a.b.c' -> 'a.b'; '.profile', 'a..b', 'dir.d\\file' stay.
bool stripExtension(char* name);

}  // namespace InstallerFileUtils

// The texts joined in order; null texts count as empty.
RefString concatToRefString(const char* a, const char* b);
RefString concat3ToRefString(const char* a, const char* b, const char* c);

// Appends the text to the one in a buffer of size bytes, never beyond
// size - 1 characters in all, always terminated. Returns the number of
// characters appended + 1, or 0 when the buffer was full, held no
// terminator within size, or was null.
int boundedStrCat(char* buffer, const char* text, int32_t size);

// The build's revision: eight hexadecimal digits fixed when the program is
// built (the compile definition BUILD_REVISION, else "00000000").
const char* getBuildRevision();
