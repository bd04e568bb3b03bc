// InputProvider: where the console front end's answers come from. User
// asks on standard output and reads standard input; Automated answers every
// question with the current value (the script's defaults, an earlier
// installation or the configuration file the installer loaded) and tells
// how the unattended run ended.
//
// End of input, a read error and an interrupt are an interruption: every
// question asked afterwards reports one at once, so that an answer script
// that is a line short ends the run instead of hanging it. A line longer
// than the answer's buffer is read whole and the rest dropped, never left
// for the next question. A password is read without echo on a console and
// as a line otherwise; neither it nor the value it replaces is ever printed.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/GrowableArray.h"

class ConsoleInput;
class ConsoleWriter;

class InputProvider {
public:
    virtual ~InputProvider();
    virtual bool init() = 0;
    // False: interrupted. The answer is cut to size - 1 characters. A
    // question without echo is a password's: User shows neither the current
    // nor the default value, only the mark "[****]" when an empty answer
    // keeps one of them.
    virtual bool askText(const char* question, char* answer, int32_t size, const char* current,
                         const char* defaultValue, bool echo) = 0;
    // 0 first text, 1 second, -1 interrupted.
    virtual int32_t askYesNo(const char* question, int32_t current, const char* first, const char* second,
                             bool caseSensitive, bool allowAbbreviation) = 0;
    // The chosen index, or -1 when interrupted.
    virtual int32_t askChoice(const char* question, int32_t current, const GrowableArray<const char*>& options,
                              const GrowableArray<bool>& enabled) = 0;
    virtual void showMessageAndWait(const char* text) = 0;
    // Default: nothing.
    virtual void waitForEnter(const char* text);
    // The closing message of the run: User prints "The %sinstaller has
    // encountered an ERROR!\n" ("un" in uninstall mode) when failed and not
    // interrupted, Automated its success or failure line.
    virtual bool reportResult(bool failed) = 0;
    // Wakes a pending question and makes every later one an interruption.
    // May be called from another thread. Default: nothing.
    virtual void interrupt();
    // True once input ended or was interrupted: every later question is an
    // interruption. Default: false.
    virtual bool isInterrupted() const;
    // True when the answers are the current values, asked of nobody; such
    // an answer of -1 means "no valid value", not an interruption.
    // Default: false.
    virtual bool answersUnattended() const;
};

// The number that a sign and digits at the start of text give (no white
// space before them; digits past the int range are no longer taken in);
// false when there are no digits.
bool readSignedNumber(const char* text, int64_t* value);

class User : public InputProvider {
public:
    explicit User(bool uninstallMode) noexcept;
    // Reads from input and prints to output (neither owned); null: the
    // process's standard input or output.
    User(bool uninstallMode, ConsoleInput* input, ConsoleWriter* output) noexcept;
    ~User() override;
    bool init() override { return true; }
    bool askText(const char* question, char* answer, int32_t size, const char* current, const char* defaultValue,
                 bool echo) override;
    int32_t askYesNo(const char* question, int32_t current, const char* first, const char* second, bool caseSensitive,
                     bool allowAbbreviation) override;
    int32_t askChoice(const char* question, int32_t current, const GrowableArray<const char*>& options,
                      const GrowableArray<bool>& enabled) override;
    void showMessageAndWait(const char* text) override;
    void waitForEnter(const char* text) override;
    bool reportResult(bool failed) override;
    void interrupt() override;
    bool isInterrupted() const override { return interrupted.load() != 0; }

private:
    ConsoleInput* in();
    void print(const char* text);
    // False (and interrupted from then on) at the end of the input or an
    // interrupt.
    bool readLine(char* buffer, int32_t size);
    bool readSecret(char* buffer, int32_t size);
    bool stop();

    bool uninstallMode;
    bool outputFlushed = false;
    std::atomic<int32_t> interrupted{0};
    ConsoleInput* input = nullptr;
    ConsoleWriter* output = nullptr;
};

class Automated : public InputProvider {
public:
    // configPath null or empty: no file.
    Automated(const char* configPath, bool uninstallMode) noexcept;
    // Prints to output (not owned; null: standard output).
    Automated(const char* configPath, bool uninstallMode, ConsoleWriter* output) noexcept;
    bool init() override;
    bool askText(const char* question, char* answer, int32_t size, const char* current, const char* defaultValue,
                 bool echo) override;
    int32_t askYesNo(const char* question, int32_t current, const char* first, const char* second, bool caseSensitive,
                     bool allowAbbreviation) override;
    int32_t askChoice(const char* question, int32_t current, const GrowableArray<const char*>& options,
                      const GrowableArray<bool>& enabled) override;
    void showMessageAndWait(const char* text) override;
    bool reportResult(bool failed) override;
    bool answersUnattended() const override { return true; }

private:
    void print(const char* text);

    char configPath[1560];
    bool uninstallMode;
    ConsoleWriter* output = nullptr;
};
