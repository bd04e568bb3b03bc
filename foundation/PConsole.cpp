/*
 * Turns messages into log lines and writes them to a file. The log functions format the arguments
 * and pass the finished text to WriteLine, which masks secrets, adds the prefixes chosen by the
 * flags and hands the bytes to Write; PFileConsole sends those to its stream. One mutex, lineLock,
 * covers the line counter, the stream and the writing of a whole line, so lines from several
 * threads do not mix. Write and DropStream rely on their callers in this class family holding it.
 */
#include "foundation/PConsole.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/PStream.h"
#include "foundation/SecretText.h"
#include "foundation/StringBuilder.h"

// ---------------------------------------------------------------------------
// Time stamps

namespace {

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// The month counts from 0, as in struct tm, and is clamped to 0..11 to stay inside MonthNames. The
// day is not padded: 2024, 0, 5, 9, 3, 7 gives "[2024/Jan/5|09:03:07]".
void formatLogTime(char* buffer, int32_t size, int year, int month, int day, int hour, int minute, int second)
{
    if (!buffer || size <= 0) return;
    if (month < 0) month = 0;
    if (month > 11) month = 11;
    snprintf(buffer, size_t(size), "[%i/%s/%i|%02i:%02i:%02i]", year, MonthNames[month], day, hour, minute, second);
}

void formatLogTimestamp(char* buffer, int32_t size)
{
    if (!buffer || size <= 0) return;
    // Stays the result when the local time cannot be had, so the caller still gets a terminated
    // text.
    buffer[0] = '\0';
    struct tm now;
    memset(&now, 0, sizeof now);
    if (!localTimeNow(&now)) return;
    formatLogTime(buffer, size, now.tm_year + 1900, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
}

// ---------------------------------------------------------------------------
// PConsole

PConsole::PConsole() noexcept : lineCounter(0), enabled(true), prefixFlags(DefaultPrefixFlags), masksSecrets(true)
{}

PConsole::~PConsole()
{}

ErrorChain* PConsole::Open(ErrorChain* error, const char*, int32_t)
{
    ErrorChain::reset(error);
    return error;
}

ErrorChain* PConsole::Close(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

void PConsole::Reserved3()
{}

int32_t PConsole::Reserved5()
{
    return 0;
}

// A null text gives an empty line that still carries its prefix and uses up a line number. A
// disabled console returns before counting, so numbering has no gaps.
void PConsole::WriteLine(const char* text)
{
    if (!enabled) return;
    if (!text) text = "";
    RefString masked;
    // If secrets were found but there is no masked text, the mask alone is logged, never the
    // original.
    if (masksSecrets && maskSecretTexts(text, &masked) > 0) text = masked.c_str() ? masked.c_str() : SecretMask;

    std::lock_guard<std::mutex> guard(lineLock);

    char prefix[1024];
    int length = 0;
    // snprintf returns the length it wanted, not the length it wrote. Clamping to 1023 keeps the
    // next offset inside prefix and the next size at least 1; a negative error result adds
    // nothing.
    auto add = [&](int n) {
        if (n > 0) length += n;
        if (length > int(sizeof prefix) - 1) length = int(sizeof prefix) - 1;
    };
    prefix[0] = '\0';
    if (prefixFlags & PrefixLineNumber) {
        add(snprintf(prefix + length, sizeof prefix - size_t(length), "%4i:  ", lineCounter));
        // Added as unsigned because signed overflow is undefined.
        lineCounter = static_cast<int32_t>(static_cast<uint32_t>(lineCounter) + 1u);
    }
    if (prefixFlags & PrefixThreadId)
        add(snprintf(prefix + length, sizeof prefix - size_t(length), "[TID:0x%08X] ", logThreadId()));
    if (prefixFlags & PrefixTimestamp) {
        char stamp[LogTimestampSize];
        formatLogTimestamp(stamp, sizeof stamp);
        add(snprintf(prefix + length, sizeof prefix - size_t(length), "%s    ", stamp));
    }

    size_t remaining = strlen(text);
    // A line that fits is written at once, with its prefix and line break
    // (a record of the action log is one write, not three).
    char whole[2048];
    // The 2 is for the line break. Line number 7 alone makes the 7-character prefix "   7:  ", so
    // texts up to 2039 bytes take this path.
    if (size_t(length) + remaining + 2 <= sizeof whole) {
        memcpy(whole, prefix, size_t(length));
        memcpy(whole + length, text, remaining);
        memcpy(whole + size_t(length) + remaining, "\r\n", 2);
        Write(whole, static_cast<int32_t>(size_t(length) + remaining + 2));
        return;
    }
    if (length > 0) Write(prefix, length);
    // Write takes a 32-bit count, so longer texts go out in pieces of at most INT32_MAX bytes, all
    // under the same lock.
    while (remaining > 0) {
        const int32_t piece = remaining > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(remaining);
        Write(text, piece);
        text += piece;
        remaining -= size_t(piece);
    }
    Write("\r\n", 2);
}

// ---------------------------------------------------------------------------
// PFileConsole

PFileConsole::PFileConsole() noexcept : stream(nullptr)
{}

PFileConsole::~PFileConsole()
{
    // Closed here because the base destructor can no longer reach this class's Close.
    ErrorChain dropped;
    Close(&dropped);
}

void PFileConsole::DropStream()
{
    if (!stream) return;
    if (stream->IsHandleOpen()) {
        ErrorChain dropped;
        stream->Close(&dropped);
    }
    delete stream;
    stream = nullptr;
}

ErrorChain* PFileConsole::Open(ErrorChain* error, const char* path, int32_t createFlags)
{
    ErrorChain::reset(error);
    std::lock_guard<std::mutex> guard(lineLock);
    // The previous stream goes first, even if opening the new one then fails. writeFailed is
    // cleared here but not in Close, so it can still be read after closing.
    DropStream();
    writeFailed = false;
    stream = new PFileStream();
    if (!stream) return ErrorChain::make(error, "PFileConsole::Open", -1, "Out of memory for the log stream");
    return stream->Create(error, path, createFlags);
}

ErrorChain* PFileConsole::Close(ErrorChain* error)
{
    ErrorChain::reset(error);
    std::lock_guard<std::mutex> guard(lineLock);
    DropStream();
    return error;
}

// Must not lock lineLock: WriteLine already holds it, and std::mutex is not recursive. Errors and
// short writes are only remembered in writeFailed.
void PFileConsole::Write(const void* bytes, int32_t n)
{
    if (!stream) return;
    ErrorChain dropped;
    int32_t written = 0;
    if (!stream->Write(&dropped, bytes, n, &written)->isEmpty() || written != n) writeFailed = true;
}

bool PFileConsole::IsOpen()
{
    std::lock_guard<std::mutex> guard(lineLock);
    // After a failed Create the stream object remains, so its existence alone does not mean an
    // open file.
    return stream && stream->GetOpenCount() != 0;
}

// ---------------------------------------------------------------------------
// Log functions

void logLineV(PConsole* console, const char* format, va_list arguments)
{
    // Checked before formatting, so a disabled log costs little.
    if (!console || !console->enabled) return;
    char initial[1024];
    StringBuilder message;
    message.initWithBuffer(initial, sizeof initial, 0);
    message.appendFormatV(format, arguments);
    console->WriteLine(message.c_str());
}

void logLine(PConsole* console, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logLineV(console, format, arguments);
    va_end(arguments);
}

// Builds marker and message in one text, so they share a single line and prefix.
void logAlert(PConsole* console, const char* format, ...)
{
    if (!console || !console->enabled) return;
    char initial[1024];
    StringBuilder message;
    message.initWithBuffer(initial, sizeof initial, 0);
    message.append("*** ALERT! ");
    va_list arguments;
    va_start(arguments, format);
    message.appendFormatV(format, arguments);
    va_end(arguments);
    console->WriteLine(message.c_str());
}
