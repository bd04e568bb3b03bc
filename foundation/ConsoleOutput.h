// Console output with colour escape sequences, and small process wrappers:
// the module path of a process, the console window size, opening a file by
// UTF-8 name, setting an environment variable.
//
// Colour sequences (ESC is the character 27) and the console attributes they
// set, combined with the background bits (0xF0) in force when the print
// began:
//   ESC "[0;31m"  0x4 (red)                ESC "[0;34m"  0x3 (green, blue)
//   ESC "[0;32m"  0x2 (green)              ESC "[1;34m"  0xB (green, blue, intensity)
//   ESC "[0;33m"  0x6 (red, green)         ESC "[0;35m"  0x5 (red, blue)
//   ESC "[0m"     the attributes saved at the start of the print
// A sequence runs from an ESC up to and including the next "m".
//
// Text is UTF-8. On a console it is written as UTF-16 (so the console's code
// page does not matter); where standard output is a pipe or a file the bytes
// are written unchanged and every escape sequence is removed.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "foundation/Compiler.h"

// The longest escape sequence: one that reaches this many characters
// without its "m" is a runaway.
constexpr int32_t ConsoleMaxEscapeLength = 64;

// The attribute that a sequence sets: the first table entry whose sequence
// is a prefix of the given one decides (ESC "[0m" gives saved, a colour its
// attribute or'ed with saved & 0xF0). False, attribute untouched, when no
// entry matches.
bool consoleAttributeForSequence(const char* sequence, int32_t length, uint16_t saved, uint16_t* attribute);

// Receives the pieces of a text split at its escape sequences.
class ConsoleTextSink {
public:
    virtual ~ConsoleTextSink();
    // Ordinary text (n > 0, not terminated).
    virtual void text(const char* characters, int32_t n) = 0;
    // A complete sequence, ESC to "m" (only when colours are used).
    virtual void sequence(const char* characters, int32_t n) = 0;
    // A sequence reached ConsoleMaxEscapeLength characters without its
    // "m" (only when colours are used; at most once per text).
    virtual void runaway() = 0;
};

// Splits the text. With colours, ordinary text and sequences come in order;
// a runaway sequence is reported, its ESC dropped, and the rest of the text
// follows as ordinary text with every sequence removed. Without colours only
// the ordinary text comes (sequences removed; an ESC whose sequence runs
// away is dropped alone). An unfinished sequence at the end is dropped.
void scanConsoleText(const char* text, bool useColours, ConsoleTextSink* sink);

// Prints the text to standard output, translating the colour sequences into
// console attributes when useColours is set and standard output is a
// console (elsewhere the sequences are removed); the saved attributes are
// restored at the end in every case. Null or empty text: nothing. Without a
// standard output handle, "zevrin_cprint: Invalid handle!\n" is printed; a
// runaway sequence prints "zevrin_cprint: Incorrect ESC length!\n" and the
// rest of the text follows without colours. Prints from several threads
// are serialised.
void zevrin_cprint(bool useColours, const char* text);
// Formats the text (a 2048-byte buffer, or a heap buffer of the exact size
// when longer) and prints it with zevrin_cprint; a null or empty format
// prints nothing.
void zevrin_cprintf(bool useColours, const char* format, ...) PRINTF_LIKE(2, 3);
void zevrin_vcprintf(bool useColours, const char* format, va_list arguments) PRINTF_LIKE(2, 0);

// The visible window of standard output's console: columns = right - left
// + 1, rows = bottom - top + 1. False when there is no console (no handle,
// or standard output is a pipe or a file).
bool getConsoleWindowSize(int32_t* columns, int32_t* rows);

// The full path of a process's main module in UTF-8, in a buffer of size
// bytes; process id 0 is the current process. False, nothing written, when
// the process cannot be opened or the path does not fit whole.
bool getProcessModulePath(char* buffer, int32_t size, uint32_t processId);
// getProcessModulePath of the current process cut after its last "/" or
// "\\" (the separator stays; a path without one keeps only its first
// character).
bool getProcessModuleDir(char* buffer, int32_t size);

// fopen with a UTF-8 path and mode (_wfopen on Windows). Null path or mode:
// null.
FILE* fopenUtf8(const char* path, const char* mode);
// remove with a UTF-8 path (_wremove on Windows): 0 when the file was
// deleted, -1 otherwise (a null path included).
int removeUtf8(const char* path);

// Sets an environment variable of the process; a null or empty value
// removes it. -1 for a null or empty name, else 0 on success (the system's
// result otherwise).
int setEnv(const char* name, const char* value);
