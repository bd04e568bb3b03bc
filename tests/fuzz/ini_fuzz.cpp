// The INI reader and editor on any file. An edit keeps every line that it
// does not touch, byte for byte with its own line end and in its order (a
// last line without one may gain one), adds or removes
// no more lines than the edit asks for, leaves a UTF-16 file alone, and a
// key that was set reads back with its value.
//
// Input: the operation, the key, value, section and anchor, then the file.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct Line {
    std::string text;
    int end;  // 0 none, 1 LF, 2 CR LF
};

enum Kind { Other, Comment, Header, Key };

std::vector<Line> splitLines(const std::string& content, size_t start)
{
    std::vector<Line> lines;
    size_t at = start;
    while (at < content.size()) {
        size_t newline = content.find('\n', at);
        if (newline == std::string::npos) {
            lines.push_back(Line{content.substr(at), 0});
            break;
        }
        Line line{content.substr(at, newline - at), 1};
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = 2;
        }
        lines.push_back(line);
        at = newline + 1;
    }
    return lines;
}

Kind classify(const std::string& line, std::string* name)
{
    std::string text = line.substr(0, line.find('\0'));
    if (text.empty()) return Other;
    if (text[0] == ';') return Comment;
    if (text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return Other;
        *name = text.substr(1, close - 1);
        return Header;
    }
    size_t equals = text.find('=');
    if (equals == std::string::npos) return Other;
    *name = text.substr(0, equals);
    return Key;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Printable names without the characters that the line model gives a role.
std::string plainName(FuzzedDataProvider& input, bool allowEmpty)
{
    std::string raw = input.ConsumeRandomLengthString(12);
    std::string out;
    for (char c : raw)
        if (c > ' ' && c < 0x7f && c != '=' && c != '[' && c != ']' && c != ';') out += c;
    if (out.empty() && !allowEmpty) out = "k";
    return out;
}

// The readers stay inside their buffer, whatever the file holds.
void checkReaders(const std::string& path, const std::string& section, const std::string& key, int32_t bufferSize)
{
    std::vector<char> buffer(static_cast<size_t>(bufferSize) + 16, '\x7f');
    int n = readIniString(path.c_str(), nullptr, nullptr, nullptr, buffer.data(), bufferSize);
    FUZZ_CHECK(n >= 0 && n <= bufferSize, "section list beyond its buffer");
    n = readIniString(path.c_str(), section.c_str(), nullptr, nullptr, buffer.data(), bufferSize);
    FUZZ_CHECK(n >= 0 && n <= bufferSize, "key list beyond its buffer");
    n = readIniString(path.c_str(), section.c_str(), key.c_str(), "default", buffer.data(), bufferSize);
    FUZZ_CHECK(n >= 0 && n <= bufferSize, "value beyond its buffer");
    for (size_t i = static_cast<size_t>(bufferSize); i < buffer.size(); ++i)
        FUZZ_CHECK(buffer[i] == '\x7f', "a reader wrote past its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzScratch::path("settings.ini");
    FuzzedDataProvider input(data, size);
    const int operation = input.ConsumeIntegralInRange<int>(0, 3);  // set, set with anchor, delete key, delete section
    const std::string key = plainName(input, false);
    const std::string value = plainName(input, true);
    const std::string section = plainName(input, true);
    const std::string anchor = plainName(input, false);
    const int32_t bufferSize = input.ConsumeIntegralInRange<int32_t>(1, 64);
    const std::string content = input.ConsumeRemainingBytesAsString();
    FUZZ_CHECK(FuzzScratch::writeFile(path, reinterpret_cast<const uint8_t*>(content.data()), content.size()),
               "cannot write the scratch file");

    checkReaders(path, section, key, bufferSize);

    const bool utf16 = content.size() >= 2 &&
        ((content[0] == '\xff' && content[1] == '\xfe') || (content[0] == '\xfe' && content[1] == '\xff'));
    const size_t start = !utf16 && content.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    const std::vector<Line> before = splitLines(content, start);

    const bool setting = operation <= 1;
    const char* keyArg = operation == 3 ? nullptr : key.c_str();
    const char* valueArg = setting ? value.c_str() : nullptr;
    const char* anchorArg = operation == 1 ? anchor.c_str() : nullptr;
    ErrorChain error;
    writeIniString(&error, path.c_str(), section.c_str(), keyArg, valueArg, anchorArg);
    std::string written;
    FUZZ_CHECK(FuzzScratch::readFile(path, &written), "the file is gone");
    if (utf16) {
        FUZZ_CHECK(error.code() == IniFileUtf16 && written == content, "a UTF-16 file was edited");
        return 0;
    }
    FUZZ_CHECK(error.isEmpty(), "the edit failed with code " + std::to_string(error.code()));
    FUZZ_CHECK(written.compare(0, start, content, 0, start) == 0, "the byte order mark was lost");
    const std::vector<Line> after = splitLines(written, start);

    // The lines the edit may touch: key lines of the key (or the anchor's
    // and the key's when moving) in a section of that name, and for a
    // section deletion its headers and key lines.
    std::vector<bool> touchable(before.size(), false);
    bool inSection = section.empty();
    bool sectionSeen = section.empty() ? true : false;
    bool exactOnly = true;  // every header of that name has exactly that spelling
    long keyLines = 0;      // lines of the key in sections of that name
    for (size_t i = 0; i < before.size(); ++i) {
        std::string name;
        Kind kind = classify(before[i].text, &name);
        if (kind == Header) {
            inSection = lower(name) == lower(section);
            if (inSection) {
                sectionSeen = true;
                exactOnly = exactOnly && name == section;
                touchable[i] = operation == 3;
            }
        } else if (kind == Key && inSection) {
            touchable[i] = operation == 3 || name == key || (operation == 1 && name == anchor);
            keyLines += name == key;
        }
    }
    size_t j = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (touchable[i]) continue;
        const bool last = i + 1 == before.size();
        // The last line without a line end keeps its bytes: a CR at its end
        // becomes part of the line end it gains.
        auto kept = [&](const Line& line) {
            if (line.text == before[i].text && line.end == before[i].end) return true;
            return last && before[i].end == 0 && line.end != 0 &&
                (line.text == before[i].text || (line.end == 2 && line.text + "\r" == before[i].text));
        };
        while (j < after.size() && !kept(after[j])) ++j;
        FUZZ_CHECK(j < after.size(),
                   "line " + std::to_string(i + 1) + " was lost or changed: " + fuzzQuote(before[i].text) +
                       "\n  operation " + std::to_string(operation) + " [" + section + "] " + key + "=" + value +
                       " anchor " + anchor + "\n  before: " + fuzzQuote(content) + "\n  after:  " + fuzzQuote(written));
        ++j;
    }
    const long grown = static_cast<long>(after.size()) - static_cast<long>(before.size());
    // A move to the anchor takes the key's duplicates in the section along.
    if (setting)
        FUZZ_CHECK(grown >= (operation == 1 ? 1 - keyLines : 0) && grown <= 2,
                   "a set changed the line count by " + std::to_string(grown));
    else if (operation == 2)
        FUZZ_CHECK(grown == 0 || grown == -1, "a key deletion changed the line count by " + std::to_string(grown));

    if (setting && exactOnly) {
        char read[64];
        int got = readIniString(path.c_str(), section.c_str(), key.c_str(), nullptr, read, sizeof(read));
        FUZZ_CHECK(got == static_cast<int>(value.size()) + 1 && value == read,
                   "the key set to " + fuzzQuote(value) + " reads back as " + fuzzQuote(read));
    }
    (void)sectionSeen;
    return 0;
}
