// The interactive console questions over any answer bytes: every question
// ends (the end of the input is an interruption, and after one every later
// question reports one at once without reading), answers fit their buffers
// and stay terminated, yes/no and choice results are in range and never a
// disabled option, and a password question prints its prompt (the mark
// "[****]" in place of the value it keeps, never the value) and one line
// break only.
//
// Input: a settings byte (bit 0: a console, keys read one by one; bits 1-2:
// yes/no matching; bits 3-7: the text buffer's size), an enabled-options
// byte, then the answers.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/console/ConsoleInput.h"
#include "frontend/console/InputProvider.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

class Collected : public ConsoleWriter {
public:
    std::string text;
    void write(const char* piece) override { text += piece; }
};

void checkText(const std::vector<char>& buffer, int32_t size)
{
    size_t length = strnlen(buffer.data(), buffer.size());
    FUZZ_CHECK(length < size_t(size), "answer not terminated within its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const bool console = data[0] & 1;
    const bool caseSensitive = data[0] & 2;
    const bool abbreviation = data[0] & 4;
    const int32_t textSize = 1 + (data[0] >> 3) * 50;
    const uint8_t enabledBits = data[1];
    MemoryConsoleInput input(reinterpret_cast<const char*>(data + 2), int32_t(size - 2), console);
    Collected output;
    User user(false, &input, &output);

    GrowableArray<const char*> options;
    GrowableArray<bool> enabled;
    for (const char* o : {"one", "two", "three", "four"}) options.append(o);
    for (int i = 0; i < 4; ++i) enabled.append(((enabledBits >> i) & 1) != 0);

    for (int round = 0; round < 64 && !user.isInterrupted(); ++round) {
        std::vector<char> answer(size_t(textSize), 'X');
        bool ok = user.askText("Folder", answer.data(), textSize, round % 2 ? "C:\\Now" : "", "D:\\", true);
        checkText(answer, textSize);
        FUZZ_CHECK(ok || answer[0] == '\0', "interrupted text question kept an answer");

        size_t before = output.text.size();
        std::vector<char> secret(size_t(textSize), 'X');
        const char* kept = round % 2 ? "kept-code" : "";
        user.askText("Secret", secret.data(), textSize, kept, "", false);
        checkText(secret, textSize);
        FUZZ_CHECK(output.text.compare(before, std::string::npos, kept[0] ? "Secret [****]:\n" : "Secret:\n") == 0,
                   "password question printed " + fuzzQuote(output.text.substr(before)));

        int32_t yes = user.askYesNo("Keep", round % 3 - 1, "OK", "Cancel", caseSensitive, abbreviation);
        FUZZ_CHECK(yes >= -1 && yes <= 1, "yes/no result " + std::to_string(yes));

        int32_t choice = user.askChoice("Pick", round % 5 - 1, options, enabled);
        FUZZ_CHECK(choice >= -1 && choice < 4, "choice " + std::to_string(choice));
        FUZZ_CHECK(choice == -1 || enabled[choice], "disabled choice " + std::to_string(choice));
        user.showMessageAndWait("Report");
    }

    // Once interrupted, nothing more is read and every question says so.
    if (user.isInterrupted()) {
        int32_t left = input.remaining();
        std::vector<char> answer(16, 'X');
        FUZZ_CHECK(!user.askText("Again", answer.data(), 16, "cur", "def", true), "question after interruption");
        FUZZ_CHECK(user.askYesNo("Again", 1, "no", "yes", false, false) == -1, "yes/no after interruption");
        FUZZ_CHECK(user.askChoice("Again", 0, options, enabled) == -1, "choice after interruption");
        FUZZ_CHECK(input.remaining() == left, "input read after interruption");
    }
    return 0;
}
