/*
 * Splits text at its colour escape sequences, maps those sequences to console attributes, and
 * formats printf-style text for printing. scanConsoleText only reports pieces to a sink, in text
 * order, and leaves the output to it. The pieces point into the caller's text and are not
 * terminated, so a sink must go by the length it is given.
 */
#include "foundation/ConsoleOutput.h"

#include <cstring>

#include "foundation/Memory.h"

namespace {

struct ColourEntry {
    const char* sequence;
    int32_t length;
    int32_t attribute;  // -1: the saved attributes
};

const ColourEntry ColourTable[] = {
    {"\x1b[0;31m", 7, 0x4}, {"\x1b[0;32m", 7, 0x2}, {"\x1b[0;33m", 7, 0x6}, {"\x1b[0;34m", 7, 0x3},
    {"\x1b[1;34m", 7, 0xB}, {"\x1b[0;35m", 7, 0x5}, {"\x1b[0m", 4, -1},
};

}  // namespace

bool consoleAttributeForSequence(const char* sequence, int32_t length, uint16_t saved, uint16_t* attribute)
{
    if (!sequence || length <= 0) return false;
    for (const ColourEntry& entry : ColourTable) {
        // The length is compared first so that memcmp stays within the given sequence.
        if (entry.length <= length && memcmp(entry.sequence, sequence, size_t(entry.length)) == 0) {
            // The background bits survive a colour change: saved 0x17 with entry 0x4 gives 0x14.
            if (attribute)
                *attribute = entry.attribute < 0 ? saved : static_cast<uint16_t>(entry.attribute | (saved & 0xF0));
            return true;
        }
    }
    return false;
}

ConsoleTextSink::~ConsoleTextSink()
{}

void scanConsoleText(const char* text, bool useColours, ConsoleTextSink* sink)
{
    if (!text || !sink) return;
    bool colours = useColours;
    const char* p = text;
    const char* run = p;
    while (*p) {
        if (*p != '\x1b') {
            ++p;
            continue;
        }
        if (p > run) sink->text(run, static_cast<int32_t>(p - run));
        // Collect the sequence: ESC up to and including the next "m".
        const char* start = p;
        int32_t n = 1;
        bool complete = false;
        bool runaway = false;
        for (;;) {
            // n counts the characters collected so far, ESC included, so an "m" is accepted as the
            // 64th character at the latest.
            if (n == ConsoleMaxEscapeLength) {
                runaway = true;
                break;
            }
            const char c = start[n];
            if (!c) break;
            ++n;
            if (c == 'm') {
                complete = true;
                break;
            }
        }
        if (complete) {
            if (colours) sink->sequence(start, n);
            p = start + n;
        } else if (runaway) {
            // Not a sequence after all: drop the ESC and go on with the
            // text, without colours from here on.
            if (colours) {
                sink->runaway();
                colours = false;
            }
            // Scanning resumes right after the ESC, so the characters collected behind it come out
            // as ordinary text and later sequences among them are still recognised.
            p = start + 1;
        } else {
            p = start + n;  // unfinished at the end of the text
        }
        run = p;
    }
    if (p > run) sink->text(run, static_cast<int32_t>(p - run));
}

void zevrin_vcprintf(bool useColours, const char* format, va_list arguments)
{
    if (!format || !format[0]) return;
    char buffer[2048];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on a copy and the original
    // remains for the second pass.
    va_copy(copy, arguments);
    const int n = vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return;
    // n leaves out the terminator: 2047 characters still fit the buffer, 2048 need the heap.
    if (size_t(n) < sizeof buffer) {
        zevrin_cprint(useColours, buffer);
        return;
    }
    char* large = static_cast<char*>(memAlloc(size_t(n) + 1));
    if (!large) {
        zevrin_cprint(useColours, buffer);  // what fitted
        return;
    }
    vsnprintf(large, size_t(n) + 1, format, arguments);
    zevrin_cprint(useColours, large);
    memFree(large);
}

void zevrin_cprintf(bool useColours, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    zevrin_vcprintf(useColours, format, arguments);
    va_end(arguments);
}

bool getProcessModuleDir(char* buffer, int32_t size)
{
    if (!getProcessModulePath(buffer, size, 0)) return false;
    char* cut = nullptr;
    for (char* p = buffer; *p; ++p)
        if (*p == '\\' || *p == '/') cut = p;
    // Cutting one past the separator keeps it: "C:\a\b.exe" becomes "C:\a\".
    if (cut)
        cut[1] = '\0';
    else if (buffer[0] && size > 1)
        buffer[1] = '\0';
    return true;
}
