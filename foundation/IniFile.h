// INI files, read and edited line by line by the installer itself.
//
// Line model: a line beginning with ";" is a comment; one beginning with "["
// and holding a "]" is a section header (the name is the text between the
// "[" and the first "]"); any other line holding "=" is a key line (key
// before the first "=", value after it, nothing trimmed); every other line
// is ignored by lookups and kept by edits. Key lines before the first header
// belong to the section "".
//
// Files are read in binary: a line ends at "\n" (a "\r" just before it
// belongs to the line end), lines have any length, and every byte (a Ctrl-Z
// included) is data. An edit keeps every line it does not touch byte for
// byte with its own line end; lines it adds take the line end of the file's
// first line ("\r\n" on Windows and "\n" elsewhere when the file has none).
// A UTF-8 byte order mark is kept; a UTF-16 file (byte order mark FF FE or
// FE FF) is neither read nor edited. Paths are UTF-8.
//
// Not synchronised: a file edited by two threads at once loses one edit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/ErrorChain.h"

// Section null: the names of all sections in file order; section given and
// key null: the keys of every section whose name equals the given one
// without regard to case, in file order. Lists are NUL-separated and ended
// by one further NUL; each name is cut to the room left (size - used - 2
// characters), a name without room adds only its NUL, and once the room is
// used up further names are left out; the result counts the characters
// written with each name's NUL, not the final NUL.
// Section and key given: the value of the first key line whose key equals
// the key exactly in a section whose name equals the section exactly, cut to
// size - 2 characters; the result is the characters copied + 1. No match:
// the default copied the same way, or with a null default the empty text
// and result 0.
// A null path or buffer, a size below 1, a file that is missing, cannot be
// read or is UTF-16: 0 and the buffer untouched.
int readIniString(const char* path, const char* section, const char* key, const char* defaultValue, char* buffer,
                  int size);

// Edits the file:
//  - key and value given: sets the key (replaces its first line in the
//    section, or adds "key=value" after the section's last key line; a
//    missing section is appended as "[section]");
//  - value null: deletes the key's first line in the section;
//  - key null: deletes every header and key line of the section (comments
//    and other lines stay);
//  - anchor key given (with key and value): the key's line goes directly
//    before the anchor's line in the section, moved there when it is
//    elsewhere in the section.
// Sections match without regard to case, keys exactly. A section, key,
// value or anchor holding a CR or LF is refused (it would add lines of its
// own), and the file is left as it is. A missing file is
// created. The new text goes through FileReplacement (a temporary file in
// the same folder that then replaces the original), so a failure leaves the
// file as it was.
// The 1/0 result is a contract that callers rely on: 1 when the file was
// written; 0 for a null path or section, a line break, a file that exists
// but cannot be read (or is UTF-16), or a failure to write it. Callers that
// record or report the failure use the form below, which gives the cause.
int writeIniString(const char* path, const char* section, const char* key, const char* value, const char* anchorKey);

// The codes of the form with a cause (method "writeIniString").
enum IniFileCode : int32_t {
    IniFileInvalidArgument = -1,  // null path or section, a line break
    IniFileUnreadable = -2,       // the file exists but cannot be read as a file
    IniFileUtf16 = -3,            // a UTF-16 file, left alone
    IniFileOutOfMemory = -4,
    IniFileWriteFailed = -5  // the new file could not be written or put in place
                             // (FileReplacement's error as the cause)
};

// The same edit; the holder receives the cause of a failure.
ErrorChain* writeIniString(ErrorChain* error, const char* path, const char* section, const char* key, const char* value,
                           const char* anchorKey);

// The file-system steps behind the two operations (IniFile_win.cpp and
// IniFile_posix.cpp); the Windows forms convert the UTF-8 paths at the
// system calls. Files are replaced through FileReplacement.
namespace IniFileIo {

// Opens the file for binary reading. On failure *missing tells whether the
// file does not exist (as opposed to existing but refusing to be opened).
FILE* openForReading(const char* path, bool* missing);
// "\r\n" on Windows, "\n" elsewhere.
const char* defaultLineEnd();

}  // namespace IniFileIo
