// The RTF converter: a text converts exactly when its groups balance (a "}"
// that closes no group, or a group left open, gives no output); an output
// is terminated at its stated length; without a re-flow the callback
// receives whole UTF-8 characters of a valid text and nothing after
// finish (a re-flow passes its characters to the callback once more, one
// byte at a time); and a valid UTF-8 text without character codes or
// control symbols of non-ASCII characters stays valid UTF-8, re-flowed or
// not.
//
// Input: the mode and width byte, then the text.
#include <cstring>
#include <string>

#include "frontend/markup/RtfTextConverter.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/Utf8Check.h"

namespace {

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Whether the groups balance, read as the converter reads escapes: "\\",
// "\{", "\}" are characters, "\'" takes the next two characters whatever
// they are, a control word its letters.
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
            } else if (isWordChar(next)) {
                ++i;
                while (i < rtf.size() && isWordChar(rtf[i])) ++i;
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
    void setFontSize(int32_t) override { FUZZ_CHECK(false, "setFontSize is never called"); }
    void setAlignment(int32_t code) override { FUZZ_CHECK(code >= Left && code <= Justify, "alignment"); }
    void resetFormatting() override {}
    void setLeftIndent(int32_t) override {}
    void finish() override { ++finished; }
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
    // A backslash drops the byte after it, so only a backslash before an
    // ASCII character keeps a valid text valid.
    bool valid = isValidUtf8(text) && text.find("\\'") == std::string::npos;
    for (size_t i = 0; valid && i + 1 < text.size(); ++i)
        if (text[i] == '\\') valid = static_cast<unsigned char>(text[++i]) < 0x80;

    RtfTextConverter converter;
    CheckingCallback callback(valid, width == 0);
    converter.setCallback(&callback);
    const char* out = converter.convert(text.c_str(), mode, width);
    FUZZ_CHECK((out != nullptr) == groupsBalance(text),
               std::string(out ? "converted" : "refused") + " " + fuzzQuote(text));
    if (!out) return 0;
    FUZZ_CHECK(callback.finished == 1, "finish called " + std::to_string(callback.finished) + " times");
    FUZZ_CHECK(strlen(out) == static_cast<size_t>(converter.outputLength()), "output length differs");
    if (valid && mode != 0)
        FUZZ_CHECK(isValidUtf8(out), "the output of a valid text is not valid UTF-8: " + fuzzQuote(out));
    // Converting again gives the same text.
    std::string first = out;
    converter.setCallback(nullptr);
    const char* again = converter.convert(text.c_str(), mode, width);
    FUZZ_CHECK(again && first == again, "a second conversion differs");
    return 0;
}
