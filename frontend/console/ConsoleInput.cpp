#include "frontend/console/ConsoleInput.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>

#include "foundation/ConsoleOutput.h"

RawConsoleInput::~RawConsoleInput() = default;
ConsoleInput::~ConsoleInput() = default;
ConsoleWriter::~ConsoleWriter() = default;
void RawConsoleInput::endKeys()
{}
void ConsoleInput::endKeys()
{}

namespace {

// Collects one line into a caller's buffer: keeps at most size - 1 bytes and
// counts the rest as dropped; the line feed ends it and is not kept.
class LineCollector {
public:
    LineCollector(char* buffer, int32_t size) : buffer(buffer), size(size) { buffer[0] = '\0'; }
    // Takes bytes up to and including a line feed; returns how many were
    // taken and whether the line is complete.
    int32_t take(const char* bytes, int32_t n, bool* complete)
    {
        for (int32_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n') {
                *complete = true;
                finish();
                return i + 1;
            }
            if (used < size - 1) buffer[used++] = bytes[i];
            started = true;
        }
        *complete = false;
        return n;
    }
    // Ends the line (at a line feed or at the end of input).
    void finish()
    {
        if (used > 0 && buffer[used - 1] == '\r') --used;
        buffer[used] = '\0';
    }
    bool hasText() const { return started; }

private:
    char* buffer;
    int32_t size;
    int32_t used = 0;
    bool started = false;
};

}  // namespace

// ---- Memory -------------------------------------------------------------

MemoryConsoleInput::MemoryConsoleInput(const char* bytes, int32_t n, bool console)
    : data(nullptr), length(0), console(console)
{
    if (bytes && n > 0) {
        data = static_cast<char*>(std::malloc(size_t(n)));
        if (data) {
            std::memcpy(data, bytes, size_t(n));
            length = n;
        }
    }
}

MemoryConsoleInput::~MemoryConsoleInput()
{
    std::free(data);
}

int32_t MemoryConsoleInput::readLine(char* buffer, int32_t size)
{
    if (!buffer || size < 1) return ReadEnd;
    buffer[0] = '\0';
    if (interrupted.load()) return ReadInterrupted;
    if (position >= length) return ReadEnd;
    LineCollector line(buffer, size);
    bool complete = false;
    position += line.take(data + position, length - position, &complete);
    if (!complete) line.finish();
    return ReadDone;
}

int32_t MemoryConsoleInput::readKey(char* bytes, int32_t* n)
{
    *n = 0;
    if (interrupted.load()) return ReadInterrupted;
    if (position >= length) return ReadEnd;
    bytes[0] = data[position++];
    *n = 1;
    return ReadDone;
}

// ---- Reader thread ------------------------------------------------------

// The state shared by the questions and the reader thread. The thread keeps
// it alive while it is blocked in a read, so the input object may go first.
struct ThreadedConsoleInput::Shared {
    enum Kind : int32_t { None = 0, Line = 1, Key = 2 };
    static constexpr int32_t LineSize = 4096;
    static constexpr int32_t ChunkSize = 4096;

    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<RawConsoleInput> raw;
    std::atomic<bool> interrupted{false};
    bool ended = false;      // the input reached its end or failed
    bool quit = false;       // the input object is gone
    int32_t pending = None;  // the request the thread works on
    int32_t requestSize = 0;
    bool done = false;  // the request's answer is ready
    int32_t result = ReadDone;
    char line[LineSize];
    char key[MaxKeyBytes];
    int32_t keyLength = 0;
    int8_t console = -1;  // -1 not asked yet

    // Reader thread only: the bytes read ahead of the current line.
    char chunk[ChunkSize];
    int32_t chunkPosition = 0;
    int32_t chunkLength = 0;

    void run();
    int32_t readLineRaw(int32_t size);
    int32_t readKeyRaw();
};

void ThreadedConsoleInput::Shared::run()
{
    for (;;) {
        int32_t kind;
        int32_t size;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return quit || (pending != None && !done); });
            if (quit) return;
            kind = pending;
            size = requestSize;
        }
        int32_t answer = kind == Line ? readLineRaw(size) : readKeyRaw();
        std::lock_guard<std::mutex> lock(mutex);
        if (answer == ReadEnd) ended = true;
        result = answer;
        done = true;
        changed.notify_all();
    }
}

int32_t ThreadedConsoleInput::Shared::readLineRaw(int32_t size)
{
    LineCollector collector(line, size);
    for (;;) {
        if (chunkPosition >= chunkLength) {
            int32_t n = raw->read(chunk, ChunkSize);
            if (n <= 0) {
                chunkPosition = chunkLength = 0;
                if (!collector.hasText()) return ReadEnd;
                collector.finish();
                return ReadDone;
            }
            chunkPosition = 0;
            chunkLength = n;
        }
        bool complete = false;
        chunkPosition += collector.take(chunk + chunkPosition, chunkLength - chunkPosition, &complete);
        if (complete) return ReadDone;
    }
}

int32_t ThreadedConsoleInput::Shared::readKeyRaw()
{
    if (chunkPosition < chunkLength) {  // typed ahead of a line question
        key[0] = chunk[chunkPosition++];
        keyLength = 1;
        return ReadDone;
    }
    int32_t n = raw->readKey(key);
    keyLength = n > 0 ? n : 0;
    return n > 0 ? ReadDone : ReadEnd;
}

ThreadedConsoleInput::ThreadedConsoleInput(RawConsoleInput* rawInput) : shared(std::make_shared<Shared>())
{
    shared->raw.reset(rawInput);
    std::shared_ptr<Shared> keep = shared;
    try {
        std::thread([keep] { keep->run(); }).detach();
    } catch (const std::system_error&) {
        shared->ended = true;  // no reader: the input ends at once
    }
}

ThreadedConsoleInput::~ThreadedConsoleInput()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->quit = true;
    shared->interrupted.store(true);
    shared->changed.notify_all();
}

int32_t ThreadedConsoleInput::request(int32_t kind, int32_t size)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->interrupted.load()) return ReadInterrupted;
    if (shared->ended) return ReadEnd;
    shared->pending = kind;
    shared->requestSize = size;
    shared->done = false;
    shared->changed.notify_all();
    shared->changed.wait(lock, [this] { return shared->done || shared->interrupted.load(); });
    if (!shared->done) return ReadInterrupted;  // the thread goes on with its read; its answer is dropped
    shared->pending = Shared::None;
    if (shared->interrupted.load()) return ReadInterrupted;
    return shared->result;
}

int32_t ThreadedConsoleInput::readLine(char* buffer, int32_t size)
{
    if (!buffer || size < 1) return ReadEnd;
    buffer[0] = '\0';
    int32_t keep = size < Shared::LineSize ? size : Shared::LineSize;
    int32_t result = request(Shared::Line, keep);
    if (result == ReadDone) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        std::memcpy(buffer, shared->line, std::strlen(shared->line) + 1);
    }
    return result;
}

bool ThreadedConsoleInput::isConsole()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->console < 0) shared->console = shared->raw->isConsole() ? 1 : 0;
    return shared->console == 1;
}

int32_t ThreadedConsoleInput::readKey(char* bytes, int32_t* length)
{
    *length = 0;
    int32_t result = request(Shared::Key, 0);
    if (result == ReadDone) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        std::memcpy(bytes, shared->key, size_t(shared->keyLength));
        *length = shared->keyLength;
    }
    return result;
}

void ThreadedConsoleInput::endKeys()
{
    shared->raw->endKeys();
}

void ThreadedConsoleInput::interrupt()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->interrupted.store(true);
    shared->changed.notify_all();
}

ConsoleInput* standardConsoleInput()
{
    // Never deleted: a reader thread may stay blocked in its read until the
    // process ends.
    static ConsoleInput* const input = new ThreadedConsoleInput(makeStandardRawInput());
    return input;
}

namespace {

class StandardWriter : public ConsoleWriter {
public:
    void write(const char* text) override
    {
        if (text && text[0]) zevrin_cprint(false, text);
        std::fflush(stdout);
    }
};

}  // namespace

ConsoleWriter* standardConsoleWriter()
{
    static StandardWriter writer;
    return &writer;
}
