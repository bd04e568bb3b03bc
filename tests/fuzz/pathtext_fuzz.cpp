// The path text operations: a normalised path keeps its root (the first
// component, or "\\\\server\\share") unchanged, never climbs above it (no
// ".." after a drive or share, except the one the format keeps as the last
// component directly behind the root), holds no "." component, no "/" and
// no doubled separator after its start, and normalises to itself. The
// other operations stay inside their buffers and keep their promises.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/PathText.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The text as normalizedPath sees it before resolving "." and "..": the
// leading pair of separators kept, every other run of separators one "\\",
// one trailing "\\" removed.
std::string collapsed(const std::string& text)
{
    std::string out;
    size_t r = 0;
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
        out = "\\\\";
        r = 2;
    }
    while (r < text.size()) {
        if (isSeparator(text[r])) {
            out += '\\';
            while (r < text.size() && isSeparator(text[r])) ++r;
        } else {
            out += text[r++];
        }
    }
    if (out.size() >= 2 && out.back() == '\\' && out[out.size() - 2] != '\\') out.pop_back();
    return out;
}

// The length of the fixed front: "\\\\server\\share" or the first component.
size_t rootLength(const std::string& s)
{
    size_t end = 0;
    if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
        end = 2;
        while (end < s.size() && s[end] != '\\') ++end;
        if (end < s.size()) {
            ++end;
            while (end < s.size() && s[end] != '\\') ++end;
        }
    } else {
        while (end < s.size() && s[end] != '\\') ++end;
    }
    return end;
}

std::vector<std::string> components(const std::string& s, size_t from)
{
    std::vector<std::string> parts;
    size_t r = from;
    while (r < s.size()) {
        size_t start = r + 1;
        size_t end = start;
        while (end < s.size() && s[end] != '\\') ++end;
        parts.push_back(s.substr(start, end - start));
        r = end;
    }
    return parts;
}

void checkNormalized(const std::string& text)
{
    RefString result = normalizedPath(text.c_str());
    FUZZ_CHECK(result.c_str() != nullptr, "null result for " + fuzzQuote(text));
    const std::string out = result.c_str();
    const std::string in = collapsed(text);
    const std::string what = fuzzQuote(text) + " -> " + fuzzQuote(out);

    FUZZ_CHECK(out.find('/') == std::string::npos, "a \"/\" survived: " + what);
    FUZZ_CHECK(out.find("\\\\", 2) == std::string::npos, "a doubled separator after the start: " + what);
    if (text.empty()) {
        FUZZ_CHECK(out.empty(), "empty text gave " + what);
        return;
    }

    const size_t root = rootLength(in);
    const std::string rootText = in.substr(0, root);
    FUZZ_CHECK(out.compare(0, root, rootText) == 0 && (out.size() == root || out[root] == '\\') ||
                   (root == 0 && out == "\\"),
               "the root " + fuzzQuote(rootText) + " changed: " + what);
    if (in[0] == '\\') FUZZ_CHECK(!out.empty(), "a rooted path resolved to nothing: " + what);

    const bool relative = rootText == "." || rootText == "..";
    std::vector<std::string> parts = components(out, root);
    bool ordinarySeen = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        FUZZ_CHECK(parts[i] != ".", "a \".\" component remained: " + what);
        if (parts[i] == "..") {
            if (relative) {
                FUZZ_CHECK(!ordinarySeen, "\"..\" after an ordinary component: " + what);
            } else {
                // Only "root\\.." as a whole: nothing above the root is named.
                FUZZ_CHECK(parts.size() == 1, "climbs above the root " + fuzzQuote(rootText) + ": " + what);
            }
        } else {
            ordinarySeen = true;
        }
    }

    RefString again = normalizedPath(out.c_str());
    FUZZ_CHECK(again.c_str() && out == again.c_str(),
               "not idempotent: " + what + " -> " + fuzzQuote(again.c_str() ? again.c_str() : "(null)"));

    // The parts of a path.
    RefString dir = getDirPart(text.c_str());
    if (dir.c_str()) {
        size_t n = strlen(dir.c_str());
        FUZZ_CHECK(n < out.size() && out.compare(0, n, dir.c_str()) == 0 && out[n] == '\\',
                   "directory part is not a front of the path: " + what);
    }
    RefString name = getFileNamePart(text.c_str());
    FUZZ_CHECK(name.c_str() && !strchr(name.c_str(), '\\'), "a separator in the name part: " + what);
    RefString extension = getFileExtension(text.c_str());
    if (extension.c_str())
        FUZZ_CHECK(!strchr(extension.c_str(), '.') && !strchr(extension.c_str(), '\\'),
                   "the extension holds a dot or separator: " + what);
}

// An in-place operation on a heap block of exactly the text's size, so that
// the sanitizer sees any write past it.
std::vector<char> block(const std::string& text, size_t room)
{
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    bytes.resize(bytes.size() + room, '\0');
    return bytes;
}

void checkInPlace(const std::string& text, const std::string& name, int32_t room, char separator)
{
    std::vector<char> bytes = block(text, 0);
    convertSeparators(bytes.data(), separator);
    const char sep = separator ? separator : '\\';
    const char other = sep == '\\' ? '/' : '\\';
    FUZZ_CHECK(!strchr(bytes.data(), other), "convertSeparators left the other separator");
    std::string converted = bytes.data();
    for (size_t i = 2; i < converted.size(); ++i)
        FUZZ_CHECK(!(converted[i] == sep && converted[i - 1] == sep), "convertSeparators left a doubled separator");

    bytes = block(text, 0);
    toBackslashes(bytes.data());
    FUZZ_CHECK(!strchr(bytes.data(), '/'), "toBackslashes left a \"/\"");

    bytes = block(text, 0);
    collapseSeparators(bytes.data());
    std::string squeezed = bytes.data();
    for (size_t i = 1; i < squeezed.size(); ++i)
        FUZZ_CHECK(!(isSeparator(squeezed[i]) && isSeparator(squeezed[i - 1])), "collapseSeparators left a run");

    bytes = block(text, 0);
    stripTrailingSeparators(bytes.data(), static_cast<int32_t>(bytes.size()));
    size_t n = strlen(bytes.data());
    FUZZ_CHECK(n <= 1 || !isSeparator(bytes[n - 1]), "stripTrailingSeparators left a separator");

    // appendPath into a buffer whose size is the text's + room.
    bytes = block(text, static_cast<size_t>(room));
    const int32_t size = static_cast<int32_t>(bytes.size());
    bool fitted = appendPath(bytes.data(), name.c_str(), size);
    n = strnlen(bytes.data(), bytes.size());
    FUZZ_CHECK(n < bytes.size(), "appendPath left the buffer unterminated");
    FUZZ_CHECK(n >= text.size() && memcmp(bytes.data(), text.data(), text.size()) == 0,
               "appendPath changed the path in front of the name");
    if (fitted) {
        std::string skipped = !name.empty() && isSeparator(name[0]) ? name.substr(1) : name;
        FUZZ_CHECK(std::string(bytes.data()).size() >= skipped.size() &&
                       std::string(bytes.data()).compare(n - skipped.size(), skipped.size(), skipped) == 0,
                   "appendPath reported success without the whole name");
    }
}

const char* const Roots[] = {"",    "C:\\",        "\\\\server\\share\\", "\\", "..\\",
                             ".\\", "\\\\?\\C:\\", "//srv/sh/",           "C:", "c:/a/../"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const char* root = Roots[input.ConsumeIntegralInRange<size_t>(0, sizeof(Roots) / sizeof(Roots[0]) - 1)];
    int32_t room = input.ConsumeIntegralInRange<int32_t>(0, 40);
    char separator = "\0\\/"[input.ConsumeIntegralInRange<int>(0, 2)];
    std::string name = input.ConsumeRandomLengthString(64);
    std::string text = input.ConsumeRemainingBytesAsString();
    text = text.substr(0, text.find('\0'));
    name = name.substr(0, name.find('\0'));

    checkNormalized(text);
    checkNormalized(root + text);
    checkInPlace(root + text, name, room, separator);
    return 0;
}
