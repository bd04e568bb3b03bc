/*
 * Answers the questions of a console dialogue, either from a person at the keyboard or straight
 * from the current values. On the interactive side all input passes through readLine or
 * readSecret; the first read that fails, or an interrupt from another thread, sets one atomic
 * flag, and from then on both return false without touching the input. The question loops repeat
 * until an answer is valid or that flag ends them. The unattended side reads no answers: its init
 * only checks that the configuration file can be opened, parsed and recognised, and its questions
 * return what they were given.
 */
#include "frontend/console/InputProvider.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/ConsoleOutput.h"
#include "foundation/ErrorChain.h"
#include "foundation/PXML.h"
#include "foundation/RefString.h"
#include "foundation/StringUtils.h"
#include "frontend/FieldValueText.h"
#include "frontend/console/ConsoleInput.h"

namespace {

// Keys that end a password typed on a console.
enum Key : char {
    KeyBackspace = 8,
    KeyCtrlC = 3,
    KeyLineFeed = 10,
    KeyReturn = 13,
    KeyCtrlZ = 26,
    KeyEscape = 27,
    KeyDelete = 127  // a terminal's backspace
};

// Buffers of the answers that are not texts.
constexpr int32_t YesNoLineSize = 128;
constexpr int32_t ChoiceLineSize = 16;
// What is typed before Enter is never looked at, so a few bytes are enough.
constexpr int32_t EnterLineSize = 5;

// Abbreviations are tried only for case-sensitive questions: there "y" fits "yes" and "Y" does
// not, while without case sensitivity the whole word is needed. An empty answer would count as the
// start of any text, so callers must deal with empty lines first.
bool matches(const char* answer, const char* text, bool caseSensitive, bool allowAbbreviation)
{
    if (!text) return false;
    if (!caseSensitive) return compareNoCase(answer, text) == 0;
    if (allowAbbreviation) return std::strncmp(text, answer, std::strlen(answer)) == 0;
    return std::strcmp(answer, text) == 0;
}

// The integer at the start of the line (after blanks and tabs, with an
// optional sign); false when there are no digits.
bool parseInteger(const char* line, int64_t* value)
{
    while (*line == ' ' || *line == '\t') ++line;
    // Text after the digits is ignored, so "2nd" reads as 2.
    return readSignedNumber(line, value);
}

// Removes one whole UTF-8 character by stepping back over continuation bytes (10xxxxxx) to the
// lead byte. With "a" and a two-byte letter, used goes from 3 through 2 to 1, and only "a" is
// left.
void removeLastCharacter(char* text, int32_t* used)
{
    if (*used == 0) return;
    do --*used;
    while (*used > 0 && (static_cast<unsigned char>(text[*used]) & 0xC0) == 0x80);
    text[*used] = '\0';
}

}  // namespace

bool readSignedNumber(const char* text, int64_t* value)
{
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text < '0' || *text > '9') return false;
    int64_t n = 0;
    // Digits stop counting once n has passed INT_MAX, so n stays below about 2.1e10 and cannot
    // overflow 64 bits. The result of an overlong number still lies outside the int range, which
    // lets a caller's range test reject it.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (n <= INT_MAX) n = n * 10 + (*text - '0');
    *value = negative ? -n : n;
    return true;
}

InputProvider::~InputProvider() = default;
void InputProvider::waitForEnter(const char*)
{}
void InputProvider::interrupt()
{}
bool InputProvider::isInterrupted() const
{
    return false;
}
bool InputProvider::answersUnattended() const
{
    return false;
}

// ---- User ---------------------------------------------------------------

User::User(bool uninstallMode) noexcept : User(uninstallMode, nullptr, nullptr)
{}

// The input is settled here, before interrupt can be called from another
// thread.
User::User(bool uninstallMode, ConsoleInput* input, ConsoleWriter* output) noexcept
    : uninstallMode(uninstallMode),
      input(input ? input : standardConsoleInput()),
      output(output ? output : standardConsoleWriter())
{}

User::~User() = default;

ConsoleInput* User::in()
{
    return input;
}

void User::print(const char* text)
{
    output->write(text);
}

// Returns false so that a reader can record the interruption and report it in one statement.
// Nothing here clears the flag again.
bool User::stop()
{
    interrupted.store(1);
    return false;
}

bool User::readLine(char* buffer, int32_t size)
{
    buffer[0] = '\0';
    if (isInterrupted()) return false;
    if (in()->readLine(buffer, size) != ConsoleInput::ReadDone) {
        buffer[0] = '\0';
        return stop();
    }
    // Tested again because an interrupt may arrive while the read is waiting; even a complete line
    // is then not taken as an answer.
    return !isInterrupted();
}

// A console gives keys without echo; any other input gives a line, which
// nothing echoes.
bool User::readSecret(char* buffer, int32_t size)
{
    buffer[0] = '\0';
    if (isInterrupted()) return false;
    if (!in()->isConsole()) return readLine(buffer, size);
    int32_t used = 0;
    for (;;) {
        char key[ConsoleInput::MaxKeyBytes];
        int32_t n = 0;
        if (in()->readKey(key, &n) != ConsoleInput::ReadDone) {
            // Once keys have been asked for, endKeys is called on both ways out of the loop, here
            // and after a finishing key.
            in()->endKeys();
            return stop();
        }
        if (n == 1 && (key[0] == KeyBackspace || key[0] == KeyDelete)) {
            removeLastCharacter(buffer, &used);
            continue;
        }
        // Each of these keys finishes the entry and keeps what was typed so far; only a failed
        // read or an interrupt makes the result false.
        if (n == 1 &&
            (key[0] == KeyCtrlC || key[0] == KeyLineFeed || key[0] == KeyReturn || key[0] == KeyCtrlZ ||
             key[0] == KeyEscape))
            break;
        // A key's bytes are stored all together or not at all, so a full buffer never ends in half
        // a UTF-8 character. With size 8 and 6 bytes used, a two-byte key is dropped, but a
        // one-byte key still fits before the terminator.
        if (used + n <= size - 1) {
            std::memcpy(buffer + used, key, size_t(n));
            used += n;
            buffer[used] = '\0';
        }
    }
    in()->endKeys();
    return !isInterrupted();
}

bool User::askText(const char* question, char* answer, int32_t size, const char* current, const char* defaultValue,
                   bool echo)
{
    if (!answer || size <= 0) return false;
    print(question);
    // A question without echo is a password's: its value is never printed.
    const char* shown = shownFieldValue(current && current[0] ? current : defaultValue, !echo);
    if (shown[0]) {
        print(" [");
        print(shown);
        print("]:");
    } else {
        print(":");
    }
    bool read = echo ? readLine(answer, size) : readSecret(answer, size);
    // The Enter that ended a password was not echoed, so the line has to be ended here, also when
    // the read failed.
    if (!echo) print("\n");
    if (!read) {
        // An interrupted read may leave part of the typed text in the buffer; the caller must not
        // get it.
        answer[0] = '\0';
        return false;
    }
    if (answer[0]) return true;
    // An empty answer takes the same value that the brackets stood for: the current one, or the
    // default when that is empty. A field that has either cannot be emptied by pressing Enter.
    boundedStrCopy(answer, current && current[0] ? current : defaultValue, size);
    return true;
}

// A current value other than 0 or 1 means that there is no preselected answer: no brackets are
// shown, and an empty line is simply read again without a new prompt.
int32_t User::askYesNo(const char* question, int32_t current, const char* first, const char* second, bool caseSensitive,
                       bool allowAbbreviation)
{
    const char* a = first ? first : "";
    const char* b = second ? second : "";
    print(question);
    print(" (");
    if (current == 0) {
        print("[");
        print(a);
        print("] or ");
        print(b);
    } else if (current == 1) {
        print(a);
        print(" or [");
        print(b);
        print("]");
    } else {
        print(a);
        print(" or ");
        print(b);
    }
    print("): ");
    for (;;) {
        char line[YesNoLineSize];
        if (!readLine(line, sizeof(line))) return -1;
        if (!line[0]) {
            if (current == 0 || current == 1) return current;
            continue;
        }
        bool isFirst = matches(line, a, caseSensitive, allowAbbreviation);
        bool isSecond = matches(line, b, caseSensitive, allowAbbreviation);
        // Exactly one text has to match. With "install" and "ignore" and abbreviations allowed,
        // "i" fits both and is asked again, while "in" gives 0.
        if (isFirst != isSecond) return isFirst ? 0 : 1;
        print("Please, answer with ");
        print(a);
        print(" or ");
        print(b);
        print(": ");
    }
}

int32_t User::askChoice(const char* question, int32_t current, const GrowableArray<const char*>& options,
                        const GrowableArray<bool>& enabled)
{
    int32_t count = options.count;
    // Options beyond the end of the enabled list count as enabled: with three options and two
    // flags, the third can be chosen.
    auto isEnabled = [&](int32_t i) { return i >= enabled.count || enabled[i]; };
    // A preselection that is out of range or disabled is dropped, so that pressing Enter can never
    // return it.
    if (current < 0 || current >= count || !isEnabled(current)) current = -1;
    char number[64];
    print(question);
    print("\n");
    // Options are numbered from 1 on screen and from 0 in the result. Disabled ones are listed
    // too, which keeps the numbers equal to index + 1.
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof(number), "  %d) ", i + 1);
        print(number);
        print(options[i] ? options[i] : "");
        print("\n");
    }
    for (;;) {
        std::snprintf(number, sizeof(number), "Enter your choice [1-%d", count);
        print(number);
        if (current >= 0) {
            std::snprintf(number, sizeof(number), ", default is %d", current + 1);
            print(number);
        }
        print("]: ");
        char line[ChoiceLineSize];
        if (!readLine(line, sizeof(line))) return -1;
        if (!line[0]) {
            if (current >= 0) return current;
            continue;
        }
        int64_t value = 0;
        // The range is tested on the 64-bit value, before the casts to 32 bits below.
        if (!parseInteger(line, &value) || value < 1 || value > count) {
            std::snprintf(number, sizeof(number), "Please, answer with a number (1 to %d)\n", count);
            print(number);
        } else if (!isEnabled(int32_t(value - 1))) {
            std::snprintf(number, sizeof(number), "Choice %d is disabled, choose something else!\n", int32_t(value));
            print(number);
        } else {
            return int32_t(value - 1);
        }
    }
}

void User::showMessageAndWait(const char* text)
{
    print(text);
    print("\nPress Enter to continue...");
    char line[EnterLineSize];
    // The result is not needed: an interruption just ends the wait, and the next question reports
    // it through the flag.
    readLine(line, sizeof(line));
}

// Adds no prompt of its own, so the text has to tell the user to press Enter.
void User::waitForEnter(const char* text)
{
    print(text);
    char line[EnterLineSize];
    readLine(line, sizeof(line));
}

bool User::reportResult(bool failed)
{
    // A failure says so at the end, after the pages that followed it; a run
    // the user cancelled (or whose input ended) has said so already.
    if (failed && !isInterrupted()) {
        print("The ");
        print(uninstallMode ? "un" : "");
        print("installer has encountered an ERROR!\n");
    }
    // The flag limits this flush to the first call; an uninstall run makes none here.
    if (!uninstallMode && !outputFlushed) {
        std::fflush(stdout);
        outputFlushed = true;
    }
    return true;
}

void User::interrupt()
{
    // The flag is set before the pending read is woken, because readLine and readSecret test it
    // when they return.
    interrupted.exchange(1);
    in()->interrupt();
}

// ---- Automated ----------------------------------------------------------

Automated::Automated(const char* path, bool uninstallMode) noexcept : Automated(path, uninstallMode, nullptr)
{}

Automated::Automated(const char* path, bool uninstallMode, ConsoleWriter* output) noexcept
    : uninstallMode(uninstallMode), output(output)
{
    boundedStrCopy(configPath, path, int32_t(sizeof(configPath)));
}

void Automated::print(const char* text)
{
    // Standard output is looked up at the first print, not in the constructor.
    if (!output) output = standardConsoleWriter();
    output->write(text);
}

bool Automated::init()
{
    if (!configPath[0]) return true;
    const char* notConfig = "\" is not a propper XML installation config file. The installation can not continue!\n";
    // Opened only to give a missing file its own message; the parser below opens it again by its
    // path.
    FILE* file = fopenUtf8(configPath, "rb");
    if (!file) {
        print("The file \"");
        print(configPath);
        print("\" does not exist! Please specify existing file!\n");
        return false;
    }
    std::fclose(file);
    PXML document;
    ErrorChain error;
    if (!document.ParseFileStrict(&error, configPath, PXML::StrictAll)->isEmpty()) {
        RefString text = ErrorChain::toString(&error);
        print("Error parsing ");
        print(configPath);
        print(": ");
        print(text.c_str() && text.c_str()[0] ? text.c_str() : "unknown");
        print("\n");
        print("The file \"");
        print(configPath);
        print(notConfig);
        return false;
    }
    // A file that parses but holds no DefValues is refused as well. The parsed document is dropped
    // on return; no value is taken from it here.
    if (document.FindNext("DefValues", -1) < 0) {
        print("The file \"");
        print(configPath);
        print(notConfig);
        return false;
    }
    return true;
}

// Only the current value counts; unlike User, it does not fall back to the default when that is
// empty.
bool Automated::askText(const char*, char* answer, int32_t size, const char* current, const char*, bool)
{
    boundedStrCopy(answer, current, size);
    return true;
}

int32_t Automated::askYesNo(const char*, int32_t current, const char*, const char*, bool, bool)
{
    return current;
}

// The index is returned untested, whether or not the option is enabled.
int32_t Automated::askChoice(const char*, int32_t current, const GrowableArray<const char*>&,
                             const GrowableArray<bool>&)
{
    return current;
}

// Nobody presses Enter after it: the message ends its own line, so that
// what follows starts on the next one.
void Automated::showMessageAndWait(const char* text)
{
    // Also protects the look at the last character below, which needs at least one.
    if (text == nullptr || text[0] == 0) return;
    print(text);
    if (text[std::strlen(text) - 1] != '\n') print("\n");
}

// Prints a closing line in both cases, where User stays silent on success.
bool Automated::reportResult(bool failed)
{
    const char* un = uninstallMode ? "un" : "";
    if (failed) {
        print("The automatic ");
        print(un);
        print("installer has encountered an ERROR!\n");
    } else {
        print("Automatic ");
        print(un);
        print("installation was successful!\n");
    }
    return true;
}
