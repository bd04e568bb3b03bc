// The RTF converter: a text converts exactly when its groups balance (a "}"
// that closes no group, or a group left open, gives no output; the bytes
// of \binN are data, whatever they hold); an output is terminated at its
// stated length and is valid UTF-8 whatever the text (escaped bytes and
// bytes that are no UTF-8 are read in a code page); without a re-flow the
// callback receives whole UTF-8 characters and nothing after finish (a
// re-flow passes its characters to the callback once more, one byte at a
// time).
//
// Input: the mode and width byte, then the text.
#include <algorithm>
#include <cstring>
#include <string>

#include "frontend/markup/RtfTextConverter.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/Utf8Check.h"

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// After a backslash and a letter at i: the control word's letters, its
// number and the space after it; \binN also the N bytes after them.
size_t skipControlWord(const std::string& rtf, size_t i)
{
    const size_t start = i;
    while (i < rtf.size() && isLetter(rtf[i])) ++i;
    const bool bin = rtf.compare(start, i - start, "bin") == 0;
    bool negative = i + 1 < rtf.size() && rtf[i] == '-' && isDigit(rtf[i + 1]);
    if (negative) ++i;
    long long number = 0;
    for (; i < rtf.size() && isDigit(rtf[i]); ++i) number = std::min(number * 10 + (rtf[i] - '0'), 2147483647LL);
    if (i < rtf.size() && rtf[i] == ' ') ++i;
    if (bin && !negative) i += size_t(std::min<long long>(number, (long long)(rtf.size() - i)));
    return i;
}

// Whether the groups balance, read as the converter reads escapes: "\\",
// "\{", "\}" are characters, "\'" takes the next two characters whatever
// they are, a control word its letters and number (and \binN its data).
bool groupsBalance(const std::string& rtf)
{
    long depth = 0;
    size_t i = 0;
    while (i < rtf.size()) {
        char c = rtf[i];
        if (c == '{') {
            ++depth;
            ++i;
        } else if (c == '}') {
            if (depth == 0) return false;
            --depth;
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= rtf.size()) break;
            char next = rtf[i + 1];
            if (next == '\'') {
                i += 2;
                for (int k = 0; k < 2 && i < rtf.size(); ++k) ++i;
            } else if (isLetter(next)) {
                i = skipControlWord(rtf, i + 1);
            } else {
                i += 2;
            }
        } else {
            ++i;
        }
    }
    return depth == 0;
}

class CheckingCallback : public RichTextCallback {
public:
    CheckingCallback(bool wholeCharacters, bool once) : whole(wholeCharacters), once(once) {}
    void addText(const char* text) override
    {
        FUZZ_CHECK(text != nullptr, "a null text");
        if (!once) return;
        FUZZ_CHECK(finished == 0, "a text after finish: " + fuzzQuote(text));
        if (whole) FUZZ_CHECK(isValidUtf8(text), "a cut character handed out: " + fuzzQuote(text));
    }
    void endParagraph() override {}
    void setStyle(int32_t kind, bool) override { FUZZ_CHECK(kind >= Bold && kind <= Underline, "style kind"); }
    void setFontSize(int32_t points) override
    {
        FUZZ_CHECK(points >= 0 && points <= 1638, "font size " + std::to_string(points));
    }
    void setAlignment(int32_t code) override { FUZZ_CHECK(code >= Left && code <= Justify, "alignment"); }
    void resetFormatting() override {}
    void setLeftIndent(int32_t) override {}
    void finish() override { ++finished; }
    void setTextColour(int32_t colour) override
    {
        FUZZ_CHECK(colour == DefaultColour || (colour >= 0 && colour <= 0xFFFFFF), "colour " + std::to_string(colour));
    }
    int finished = 0;

private:
    bool whole;
    bool once;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int mode = data[0] & 1;
    const int width = (data[0] >> 1) % 64 == 0 ? 0 : (data[0] >> 1) % 64 + 4;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.substr(0, text.find('\0'));
    RtfTextConverter converter;
    CheckingCallback callback(true, width == 0);
    converter.setCallback(&callback);
    const char* out = converter.convert(text.c_str(), mode, width);
    FUZZ_CHECK((out != nullptr) == groupsBalance(text),
               std::string(out ? "converted" : "refused") + " " + fuzzQuote(text));
    if (!out) return 0;
    FUZZ_CHECK(callback.finished == 1, "finish called " + std::to_string(callback.finished) + " times");
    FUZZ_CHECK(strlen(out) == static_cast<size_t>(converter.outputLength()), "output length differs");
    FUZZ_CHECK(isValidUtf8(out), "the output is not valid UTF-8: " + fuzzQuote(out));
    // Converting again gives the same text.
    std::string first = out;
    converter.setCallback(nullptr);
    const char* again = converter.convert(text.c_str(), mode, width);
    FUZZ_CHECK(again && first == again, "a second conversion differs");
    return 0;
}
