// ConsoleInput: the console's standard input as whole answer lines and
// single keys, and ConsoleWriter: where the questions are printed.
//
// The standard input is read on a reader thread of its own: a question hands
// the thread a request and waits until the answer is ready or the input is
// interrupted, so that interrupt (from the console control handler's thread)
// wakes a question blocked in a read. Once interrupted, the input counts as
// closed: every later read reports an interruption at once. The end of the
// input and a read error are sticky as well.
//
// A line is read whole: at most size - 1 bytes are kept, the rest of the
// line is dropped (never left for the next read); the line feed and a
// carriage return before it are removed. A last line without line feed
// counts as a line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The blocking reads of one input stream; called on the reader thread only.
class RawConsoleInput {
public:
    virtual ~RawConsoleInput();
    // Bytes read (> 0), 0 at the end of the input, < 0 on a read error.
    virtual int32_t read(char* buffer, int32_t size) = 0;
    // The stream is an interactive console, whose keys can be read without
    // echo.
    virtual bool isConsole() = 0;
    // One key without echo as its UTF-8 bytes (at most 4, buffer of at least
    // 4 bytes): the number of bytes, 0 at the end, < 0 on a read error. A
    // terminal stays without echo from the first key until endKeys, so that
    // keys typed between two reads are not shown either.
    virtual int32_t readKey(char* bytes) = 0;
    // Gives the terminal its own settings back; may be called from any
    // thread. Default: nothing.
    virtual void endKeys();
};

// The process's standard input (platform files). Owned by the caller.
RawConsoleInput* makeStandardRawInput();
// An input over a pipe or file: a HANDLE on Windows, a descriptor elsewhere
// (not closed by the input). Owned by the caller.
RawConsoleInput* makeRawInput(intptr_t handleOrDescriptor);

class ConsoleInput {
public:
    enum Result : int32_t {
        ReadDone = 0,        // a line or key was read
        ReadEnd = 1,         // end of input or read error
        ReadInterrupted = 2  // interrupt was called
    };
    static constexpr int32_t MaxKeyBytes = 4;

    virtual ~ConsoleInput();
    // One whole line into buffer (size >= 1; always terminated).
    virtual int32_t readLine(char* buffer, int32_t size) = 0;
    // Whether keys can be read without echo.
    virtual bool isConsole() = 0;
    // One key without echo: its bytes (MaxKeyBytes buffer) and their number.
    virtual int32_t readKey(char* bytes, int32_t* length) = 0;
    // Ends a run of key reads (the terminal echoes again). Default: nothing.
    virtual void endKeys();
    // Wakes a pending read; every later read reports an interruption. May
    // be called from any thread.
    virtual void interrupt() = 0;
};

// Answers from bytes in memory, for tests and fuzzing; a console one hands
// the bytes out one key at a time.
class MemoryConsoleInput : public ConsoleInput {
public:
    // The bytes are copied.
    MemoryConsoleInput(const char* data, int32_t length, bool console = false);
    ~MemoryConsoleInput() override;
    MemoryConsoleInput(const MemoryConsoleInput&) = delete;
    MemoryConsoleInput& operator=(const MemoryConsoleInput&) = delete;
    int32_t readLine(char* buffer, int32_t size) override;
    bool isConsole() override { return console; }
    int32_t readKey(char* bytes, int32_t* length) override;
    void interrupt() override { interrupted.store(true); }
    // Bytes not read yet.
    int32_t remaining() const noexcept { return length - position; }

private:
    char* data;
    int32_t length;
    int32_t position = 0;
    bool console;
    std::atomic<bool> interrupted{false};
};

// Reads a raw input on a reader thread of its own (see above).
class ThreadedConsoleInput : public ConsoleInput {
public:
    // Takes ownership of raw.
    explicit ThreadedConsoleInput(RawConsoleInput* raw);
    // Leaves a thread that is blocked in a read to end with its read.
    ~ThreadedConsoleInput() override;
    ThreadedConsoleInput(const ThreadedConsoleInput&) = delete;
    ThreadedConsoleInput& operator=(const ThreadedConsoleInput&) = delete;
    int32_t readLine(char* buffer, int32_t size) override;
    bool isConsole() override;
    int32_t readKey(char* bytes, int32_t* length) override;
    void endKeys() override;
    void interrupt() override;

    struct Shared;

private:
    int32_t request(int32_t kind, int32_t size);
    std::shared_ptr<Shared> shared;
};

// The process's standard input; made on first use, lives until the process
// ends.
ConsoleInput* standardConsoleInput();

// Where the interactive questions are printed.
class ConsoleWriter {
public:
    virtual ~ConsoleWriter();
    // Prints the text as it stands (never a format) and flushes.
    virtual void write(const char* text) = 0;
};

// Standard output (colour sequences removed).
ConsoleWriter* standardConsoleWriter();
