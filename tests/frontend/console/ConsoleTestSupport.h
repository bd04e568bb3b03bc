// Test helpers for the console's questions: a writer that keeps what is
// printed, and an interactive provider over answers held in memory.
#pragma once

#include <memory>
#include <string>

#include "frontend/console/ConsoleInput.h"
#include "frontend/console/InputProvider.h"

class CapturingWriter : public ConsoleWriter {
public:
    std::string text;
    void write(const char* piece) override { text += piece != nullptr ? piece : ""; }
};

// A User answering from the given bytes; console: keys one byte at a time.
struct ScriptedUser {
    explicit ScriptedUser(const std::string& answers, bool console = false, bool uninstall = false)
        : input(answers.data(), int32_t(answers.size()), console), user(uninstall, &input, &output)
    {}
    MemoryConsoleInput input;
    CapturingWriter output;
    User user;
};
