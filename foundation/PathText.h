// Path text: separator conversion and collapsing, normalisation with "." and
// ".." resolved, the directory, name and extension parts of a path, appending
// a name; bounded formatting. Pure text operations, no file system access,
// the same on every platform.
//
// Paths are UTF-8 with "\\" as the separator; most operations accept "/" as
// well and turn it into "\\". The in-place operations work on NUL-terminated
// buffers; a null text is accepted and does nothing (or gives an empty
// result).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/RefString.h"

#include "foundation/Compiler.h"

// A canonical copy of a path: when the first two characters are both
// separators ("\\" or "/") the result begins with "\\\\"; every further run
// of separators becomes one "\\"; then normalizePath. A null or empty text
// gives the empty (not null) string.
RefString normalizedPath(const char* text);

// Resolves the "." and ".." components of a path whose separators are
// already "\\", in place (a shared holder is copied first). The first
// component (a drive, a name, ".", ".." or nothing) never changes; on a path
// that begins with "\\\\" the server and share names never change either.
//   - a later "." is removed with its separator;
//   - ".." removes the ordinary component before it ('C:\\a\\..\\b' ->
//     'C:\\b');
//   - ".." after a ".." that remained, or after a first component "." or
//     "..", remains ('..\\..\\a' stays);
//   - ".." right after any other first component, or after the server and
//     share of a network path, is dropped, except as the path's last
//     component ('C:\\..\\x' -> 'C:\\x', 'C:\\..' stays,
//     '\\\\srv\\sh\\..\\x' -> '\\\\srv\\sh\\x');
//   - names such as '...', '..a' or '.b' are ordinary components;
//   - one trailing "\\" is removed from a text of two or more characters
//     that does not end in "\\\\" ('a\\b\\' -> 'a\\b', 'C:\\' -> 'C:');
//   - a path that began with "\\" never resolves to the empty text: it keeps
//     its leading "\\" ('\\a\\..' -> '\\').
void normalizePath(RefString& path);

// normalizedPath cut before its last "\\"; null when it holds none.
// 'C:\\a\\b.txt' -> 'C:\\a', 'C:\\a' -> 'C:'.
RefString getDirPart(const char* text);

// The text after the last "\\" of normalizedPath, or the whole normalised
// text when it holds none. 'C:\\a\\' -> 'a'.
RefString getFileNamePart(const char* text);

// The text after the last "." of getFileNamePart; null when the name holds
// no ".". 'a.tar.gz' -> 'gz', '.profile' -> 'profile', 'name.' -> ''.
RefString getFileExtension(const char* text);

// Every "/" and "\\" becomes the separator (0 means "\\"), then every run of
// the separator is collapsed to one; the first character takes no part in
// the collapsing, so a leading doubled separator stays. Returns the number
// of characters changed plus removed ('\\\\\\a/b' -> '\\\\a\\b', 2).
int convertSeparators(char* text, char separator);

// The path correction of texts taken from outside: trims white space at
// both ends, turns "/" into "\\", collapses runs of "\\" (except at the first
// character), removes white space that stands directly before a "\\", then
// converts and collapses once more. Returns the total number of changes; a
// non-zero result means the text changed.
int toBackslashes(char* text);

// Removes every "\\" or "/" that is directly followed by another one, so the
// last separator of each run survives with its own character; no
// conversion, and no exception for the first character ('\\\\server' ->
// '\\server').
void collapseSeparators(char* text);

// collapseSeparators for a path: a text that begins with two separators (a
// network path '\\\\server\\share') keeps two of them
// ('\\\\\\server\\\\x' -> '\\\\server\\x'); the rest of the text is
// collapsed alike.
void collapsePathSeparators(char* text);

// Removes trailing "\\" and "/" characters, but never the first character
// of the text ("\\" stays, "C:\\" -> "C:"). Nothing when the buffer holds no
// terminator within size.
void stripTrailingSeparators(char* buffer, int32_t size);

// Appends a name to the path in a buffer of size bytes: a "\\" first when
// the path is not empty, does not end in "\\" or "/" and the name is not
// empty; one leading "\\" or "/" of the name is skipped. The buffer never
// holds more than size - 1 characters and is always terminated. Returns true
// when the whole name (and separator) fitted; false when the result was cut,
// or when nothing happened (no terminator within size, null argument).
bool appendPath(char* buffer, const char* name, int32_t size);

// snprintf into the buffer: always terminated, cut to size - 1 characters.
// Returns the length when the whole text fitted, -1 when it was cut or
// formatting failed, 0 (nothing written) when size <= 0 or buffer is null.
int formatBounded(char* buffer, int32_t size, const char* format, ...) PRINTF_LIKE(3, 4);
int formatBoundedV(char* buffer, int32_t size, const char* format, va_list arguments) PRINTF_LIKE(3, 0);

// Fills the buffer with zero bytes; returns 0. A null buffer: nothing.
int zeroMemory(void* buffer, size_t size);
