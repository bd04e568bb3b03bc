// PConsole: the system's line sink, and PFileConsole, which writes its lines
// to a file. Every component logs through logLine, which formats a message
// and hands it to a console as one line; the console puts the prefix chosen
// by its flags in front (line number, thread identifier, local time stamp)
// and ends the line with "\r\n".
//
// Lines may come from several threads at once (the main thread and workers
// log to the same debug log): WriteLine holds the console's lock for the
// whole line, so line numbers are never shared and the pieces of two lines
// never interleave. Logging never fails towards its caller: write errors are
// dropped.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "foundation/Compiler.h"
#include "foundation/ErrorChain.h"

class PFileStream;

class PConsole {
public:
    enum : int32_t {
        PrefixLineNumber = 1,  // "%4i:  " with the line counter
        PrefixTimestamp = 2,   // formatLogTimestamp, then four blanks
        PrefixThreadId = 4,    // "[TID:0x%08X] " with the calling thread
        DefaultPrefixFlags = PrefixLineNumber | PrefixTimestamp
    };

    // Counter 0, enabled, flags 3, secrets masked.
    PConsole() noexcept;
    virtual ~PConsole();

    PConsole(const PConsole&) = delete;
    PConsole& operator=(const PConsole&) = delete;

    // The base does nothing and succeeds.
    virtual ErrorChain* Open(ErrorChain* error, const char* path, int32_t createFlags);
    virtual ErrorChain* Close(ErrorChain* error);
    virtual void Reserved3();
    virtual void Write(const void* bytes, int32_t n) = 0;
    virtual int32_t Reserved5();
    // True once a write failed or was short (a full disk); the base never.
    virtual bool WriteFailed() const noexcept { return false; }
    // True when the lines are kept where a person can read them after the
    // run (an open file); the base never.
    virtual bool KeepsLines() { return false; }

    // One line, under the console's lock, in three writes: the prefix (in
    // the order line number, thread identifier, time stamp, as the flags
    // say), the text unchanged but for its secrets (a null text is empty; a
    // text ending in its own line break gets a second one) and "\r\n". The
    // line counter rises with every numbered line, whether or not the
    // console has anywhere to write. A disabled console does nothing.
    void WriteLine(const char* text);

    // The number printed in front of the next line; the first line is 0.
    int32_t lineCounter;
    // While false, the log functions and WriteLine do nothing.
    bool enabled;
    // PrefixLineNumber | PrefixTimestamp | PrefixThreadId; owners set it
    // directly (the action log uses 0).
    int32_t prefixFlags;
    // While true (the default), each registered secret text (SecretText.h)
    // in a line is written as "***". The action log turns it off: its
    // records are data that must read back as written, and they never hold
    // a secret.
    bool masksSecrets;

protected:
    // Held for a whole line by WriteLine; the file console also holds it
    // while it switches or drops its stream.
    std::mutex lineLock;
};

// Writes the lines to a file through a PFileStream that it owns.
class PFileConsole : public PConsole {
public:
    PFileConsole() noexcept;
    // Closes the stream when one is still held.
    ~PFileConsole() override;

    // Drops a stream still held (its close error dropped), makes a new
    // PFileStream and creates the file with PFileStream::Create (path,
    // flags): flags 0 create or truncate, 1 open or create and append (with
    // PFileStream::FlagSharedAppend: appending only, also while another
    // process appends to the same file). The
    // error of Create is returned; the console holds the new stream either
    // way.
    ErrorChain* Open(ErrorChain* error, const char* path, int32_t createFlags) override;
    // Closes the stream (its error dropped), destroys it and forgets it;
    // always succeeds; nothing without a stream.
    ErrorChain* Close(ErrorChain* error) override;
    // The bytes to the stream; nothing without a stream; errors dropped.
    void Write(const void* bytes, int32_t n) override;
    // True when the console has a stream and that stream is open.
    bool IsOpen();
    bool KeepsLines() override { return IsOpen(); }
    // True once a write since Open failed or was short (a full disk).
    bool WriteFailed() const noexcept override { return writeFailed; }

private:
    void DropStream();

    PFileStream* stream;
    bool writeFailed = false;
};

// Formats the message (never cut: it starts in a 1,024-byte stack buffer and
// grows as far as it needs) and writes it as one line. A null or disabled
// console: nothing.
void logLine(PConsole* console, const char* format, ...) PRINTF_LIKE(2, 3);
void logLineV(PConsole* console, const char* format, va_list arguments) PRINTF_LIKE(2, 0);
// The same with "*** ALERT! " in front of the formatted message.
void logAlert(PConsole* console, const char* format, ...) PRINTF_LIKE(2, 3);

// The identifier that the log prints for the calling thread: the system's
// thread id (GetCurrentThreadId on Windows).
uint32_t logThreadId();

// Room for any time stamp, terminator included.
constexpr int32_t LogTimestampSize = 64;

// The local time as "[%i/%s/%i|%02i:%02i:%02i]": the full year, the month's
// English three-letter abbreviation, the day of the month, hours (00-23),
// minutes and seconds; the empty text when the local time cannot be had.
// Always terminated within size bytes (size <= 0: nothing).
void formatLogTimestamp(char* buffer, int32_t size);

// The current local time (localtime_s on Windows, localtime_r elsewhere);
// false when the clock or the conversion fails.
bool localTimeNow(struct tm* out);
// The same for a given time; month 0-11 (a value outside is clamped into
// that range).
void formatLogTime(char* buffer, int32_t size, int year, int month, int day, int hour, int minute, int second);
