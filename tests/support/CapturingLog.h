// Test helper: a log console that keeps each line it is given (without the
// prefix and the line end), so that a test can look for a message.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/PConsole.h"

class CapturingLog : public PConsole {
public:
    CapturingLog() { prefixFlags = 0; }

    void Write(const void* bytes, int32_t n) override
    {
        std::lock_guard<std::mutex> guard(bufferLock);
        pending.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find("\r\n")) != std::string::npos) {
            lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 2);
        }
    }

    // Whether the log passes for one a person can read after the run.
    bool keepsLines = false;
    bool KeepsLines() override { return keepsLines; }

    // True when some line contains the text.
    bool has(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(bufferLock);
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> guard(bufferLock);
        return lines;
    }
    // Every line, each ended by "\n": for a failure message.
    std::string text() const
    {
        std::string out;
        for (const std::string& line : all()) out += line + "\n";
        return out;
    }

private:
    mutable std::mutex bufferLock;
    std::string pending;
    std::vector<std::string> lines;
};
