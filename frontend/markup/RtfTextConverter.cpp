#include "frontend/markup/RtfTextConverter.h"

#include <cstring>

#include "foundation/GrowableArray.h"
#include "foundation/Memory.h"
#include "foundation/StringUtils.h"

namespace {

constexpr int64_t MaxSourceLength = int64_t(1) << 30;
constexpr int64_t MaxOutputCapacity = INT32_MAX;
constexpr int32_t RunGrowth = 64;
constexpr unsigned CopyrightCode = 0xA9;
constexpr unsigned RegisteredCode = 0xAE;

const char AnsiReset[] = "\033[0m";
const char AnsiBold[] = "\033[1m";
const char AnsiUnderline[] = "\033[4m";
const char RestoreNormal[] = "restorenormaltextmode";

bool isWordChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

unsigned hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0;
}

// Whether the control word (n characters) begins with the keyword.
bool startsWith(const char* word, int32_t n, const char* keyword) noexcept
{
    size_t length = std::strlen(keyword);
    return size_t(n) >= length && std::memcmp(word, keyword, length) == 0;
}

// The decimal number that follows the keyword's first `skip` characters,
// saturated to the 32-bit range; 0 when there is none.
int32_t wordNumber(const char* word, int32_t n, int32_t skip) noexcept
{
    int32_t i = skip;
    bool negative = i < n && word[i] == '-';
    if (negative) ++i;
    int64_t value = 0;
    for (; i < n && word[i] >= '0' && word[i] <= '9'; ++i) {
        value = value * 10 + (word[i] - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return int32_t(negative ? -value : value);
}

struct Run {
    const char* text;
    int64_t length;
    int64_t width;  // characters, a tab counting TabWidth
    bool blank;
};

bool isSingleBlank(const Run& run) noexcept
{
    return run.blank && run.width == 1;
}

bool appendRun(GrowableArray<Run>& runs, const Run& run) noexcept
{
    if (runs.count == runs.capacity) {
        int64_t wanted = runs.capacity < RunGrowth ? RunGrowth : int64_t(runs.capacity) * 2;
        int32_t keep = runs.count;
        if (wanted > INT32_MAX || !runs.resize(int32_t(wanted), true)) return false;
        runs.count = keep;
    }
    return runs.append(run);
}

bool cutRuns(const char* piece, int64_t length, GrowableArray<Run>& runs) noexcept
{
    for (int64_t i = 0; i < length;) {
        bool blank = piece[i] == ' ' || piece[i] == '\t';
        Run run = {piece + i, 0, 0, blank};
        for (; i < length && (piece[i] == ' ' || piece[i] == '\t') == blank; ++i) {
            ++run.length;
            run.width += piece[i] == '\t' ? RtfTextConverter::TabWidth : 1;
        }
        if (!appendRun(runs, run)) return false;
    }
    return true;
}

}  // namespace

void RtfTextConverter::init() noexcept
{
    release();
    sourceLength = 0;
    groupDepth = 0;
    receiver = nullptr;
    styleMode = AnsiMode;
    failed = false;
}

void RtfTextConverter::release() noexcept
{
    memFree(output);
    output = nullptr;
    outputUsed = 0;
    outputCapacity = 0;
}

bool RtfTextConverter::startOutput(int64_t capacity) noexcept
{
    if (capacity < 1) capacity = 1;  // room for the terminator at least
    if (capacity > MaxOutputCapacity) return false;
    output = static_cast<char*>(memAlloc(size_t(capacity)));
    if (!output) return false;
    output[0] = 0;
    outputUsed = 0;
    outputCapacity = int32_t(capacity);
    return true;
}

// Grows by steps of x1.25 (at least one byte each) until the bytes and the
// terminator fit.
bool RtfTextConverter::ensureRoom(int64_t added) noexcept
{
    int64_t needed = int64_t(outputUsed) + added + 1;
    if (needed <= outputCapacity) return true;
    int64_t capacity = outputCapacity;
    while (capacity < needed) {
        int64_t grown = int64_t(double(capacity) * GrowthFactor);
        capacity = grown > capacity ? grown : capacity + 1;
    }
    if (capacity > MaxOutputCapacity) capacity = needed;
    if (capacity > MaxOutputCapacity) {
        failed = true;
        return false;
    }
    char* block = static_cast<char*>(memRealloc(output, size_t(capacity)));
    if (!block) {
        failed = true;
        return false;
    }
    output = block;
    outputCapacity = int32_t(capacity);
    return true;
}

bool RtfTextConverter::writeRaw(const char* text, int64_t n) noexcept
{
    if (!canWrite() || n <= 0) return true;
    if (!ensureRoom(n)) return false;
    std::memcpy(output + outputUsed, text, size_t(n));
    outputUsed += int32_t(n);
    output[outputUsed] = 0;
    return true;
}

bool RtfTextConverter::writeChar(char c) noexcept
{
    if (!canWrite()) return true;
    char text[2] = {c, 0};
    if (!writeRaw(text, 1)) return false;
    if (receiver) receiver->addText(text);
    return true;
}

bool RtfTextConverter::writeText(const char* text) noexcept
{
    if (!canWrite()) return true;
    if (!writeRaw(text, int64_t(std::strlen(text)))) return false;
    if (receiver) receiver->addText(text);
    return true;
}

const char* RtfTextConverter::convert(const char* rtf, int mode, int width) noexcept
{
    release();
    if (!rtf) return nullptr;
    int64_t length = int64_t(std::strlen(rtf));
    if (length >= MaxSourceLength) return nullptr;
    sourceLength = int32_t(length);
    styleMode = mode;
    groupDepth = 0;
    failed = false;
    int64_t capacity = InitialCapacity - int64_t(-SourceCapacityFactor * double(length));
    if (!startOutput(capacity)) return nullptr;
    bool ok = readText(rtf) && groupDepth == 0;
    if (ok) {
        ok = interpret(RestoreNormal, int32_t(sizeof RestoreNormal - 1));
        if (ok && receiver) receiver->finish();
        if (ok && width > 0) ok = reflow(width);
    }
    if (!ok || failed) {
        release();
        return nullptr;
    }
    return output;
}

bool RtfTextConverter::readText(const char* rtf) noexcept
{
    const char* p = rtf;
    while (*p && !failed) {
        char c = *p;
        if (c == '{') {
            if (groupDepth < INT32_MAX) ++groupDepth;
            ++p;
        } else if (c == '}') {
            if (groupDepth == 0) return false;  // closes a group that was never opened
            --groupDepth;
            ++p;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            ++p;  // line structure comes from control words only
        } else if (c == '\\') {
            p = readEscape(p);
        } else {
            p = readPlainBytes(p);
        }
    }
    return !failed;
}

// p is at a backslash. A backslash at the very end ends the text.
const char* RtfTextConverter::readEscape(const char* p) noexcept
{
    char next = p[1];
    if (!next) return p + 1;
    if (next == '\\' || next == '{' || next == '}') {
        writeChar(next);
        return p + 2;
    }
    if (isWordChar(next)) return readControlWord(p + 1);
    if (next == '\'') return readCharCode(p + 2);
    if (next == '_')
        writeChar('-');
    else if (next == '~')
        writeChar(' ');
    return p + 2;
}

// The whole word is consumed (and one space after it); only its first
// MaxControlWord characters are interpreted.
const char* RtfTextConverter::readControlWord(const char* p) noexcept
{
    const char* start = p;
    while (isWordChar(*p)) ++p;
    int64_t length = p - start;
    if (*p == ' ') ++p;
    interpret(start, int32_t(length < MaxControlWord ? length : MaxControlWord));
    return p;
}

// p is after "\'": two hexadecimal digits (another character counts as 0).
// A code cut by the end of the text writes nothing.
const char* RtfTextConverter::readCharCode(const char* p) noexcept
{
    unsigned code = 0;
    for (int i = 0; i < 2; ++i) {
        if (!*p) return p;
        code = code * 16 + hexValue(*p++);
    }
    if (code == CopyrightCode)
        writeText("(c)");
    else if (code == RegisteredCode)
        writeText("(r)");
    return p;
}

// One character, written unchanged; a complete UTF-8 sequence is written
// (and given to the callback) as one piece.
const char* RtfTextConverter::readPlainBytes(const char* p) noexcept
{
    int32_t n = static_cast<unsigned char>(*p) >= 0x80 ? utf8SequenceLength(p) : 1;
    if (n < 2) {
        writeChar(*p);
        return p + 1;
    }
    if (canWrite()) {
        char sequence[5] = {0, 0, 0, 0, 0};
        std::memcpy(sequence, p, size_t(n));
        if (writeRaw(sequence, n) && receiver) receiver->addText(sequence);
    }
    return p + n;
}

bool RtfTextConverter::writeStyle(int32_t kind, bool on, const char* ansi) noexcept
{
    if (styleMode == AnsiMode) return writeText(ansi);
    if (receiver) receiver->setStyle(kind, on);
    return true;
}

// The keywords are tried in order, each matching a word that begins with it;
// the alignment and indent keywords let the search go on.
bool RtfTextConverter::interpret(const char* w, int32_t n) noexcept
{
    if (startsWith(w, n, "tab")) return writeChar('\t');
    if (startsWith(w, n, "endash")) return writeText("-");
    if (startsWith(w, n, "pard")) {
        if (receiver) receiver->resetFormatting();
        return true;
    }
    if (startsWith(w, n, "par")) {
        if (receiver) receiver->endParagraph();
        return writeRaw("\n", 1);  // not passed to addText
    }
    if (receiver) {
        static const char* const Alignments[] = {"qc", "ql", "qr", "qj"};
        static const int32_t Codes[] = {RichTextCallback::Centre, RichTextCallback::Left, RichTextCallback::Right,
                                        RichTextCallback::Justify};
        for (int i = 0; i < 4; ++i)
            if (startsWith(w, n, Alignments[i])) receiver->setAlignment(Codes[i]);
    }
    if (startsWith(w, n, "b0")) return writeStyle(RichTextCallback::Bold, false, AnsiReset);
    if (startsWith(w, n, "b")) return writeStyle(RichTextCallback::Bold, true, AnsiBold);
    if (startsWith(w, n, "i0")) return writeStyle(RichTextCallback::Italic, false, AnsiReset);
    if (startsWith(w, n, "i")) return writeStyle(RichTextCallback::Italic, true, AnsiBold);
    if (startsWith(w, n, "ulnone")) return writeStyle(RichTextCallback::Underline, false, AnsiReset);
    if (startsWith(w, n, "ul")) return writeStyle(RichTextCallback::Underline, true, AnsiUnderline);
    if (receiver && startsWith(w, n, "li"))
        receiver->setLeftIndent(int32_t(double(wordNumber(w, n, 2)) * TwipsToTenthMm));
    if (startsWith(w, n, "rquote")) return writeText("'");
    if (startsWith(w, n, "ldblquote") || startsWith(w, n, "rdblquote")) return writeText("\"");
    if (startsWith(w, n, RestoreNormal)) {
        if (styleMode == AnsiMode) return writeText(AnsiReset);
        if (receiver) receiver->resetFormatting();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Re-flow

bool RtfTextConverter::reflow(int32_t width) noexcept
{
    MemBlock<char> input(output);
    int64_t inputLength = outputUsed;
    output = nullptr;
    outputUsed = 0;
    outputCapacity = 0;
    sourceLength = int32_t(inputLength);
    if (!startOutput(inputLength * 3 / 2)) return false;
    const char* p = input.get();
    const char* end = p + inputLength;
    for (;;) {
        const char* lineFeed = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lineFeed ? lineFeed : end;
        if (!reflowPiece(p, stop - p, width)) return false;
        if (!lineFeed) return true;
        p = lineFeed + 1;
    }
}

bool RtfTextConverter::reflowPiece(const char* piece, int64_t length, int64_t width) noexcept
{
    if (length == 0) return writeChar('\n');
    GrowableArray<Run> runs(RunGrowth);
    if (!cutRuns(piece, length, runs)) {
        failed = true;
        return false;
    }
    auto writeRun = [this](const Run& run) {
        for (int64_t i = 0; i < run.length; ++i)
            if (!writeChar(run.text[i])) return false;
        return true;
    };
    int32_t next = 0;
    while (next < runs.count) {
        int64_t sum = 0;
        int32_t taken = 0;
        while (next + taken < runs.count && sum <= width) sum += runs[next + taken++].width;
        if (next + taken == runs.count && sum <= width) {
            // The last line.
            for (int32_t i = next; i < runs.count; ++i)
                if (!(i == next && isSingleBlank(runs[i])) && !writeRun(runs[i])) return false;
            return writeChar('\n');
        }
        sum -= runs[next + --taken].width;  // the run that made it too wide goes back
        if (taken == 0) {
            // One run alone is wider than the line: written as it is.
            if (!writeRun(runs[next++]) || !writeChar('\n')) return false;
            continue;
        }
        int32_t first = next;
        int32_t stop = next + taken;
        if (isSingleBlank(runs[first])) {
            sum -= runs[first].width;
            ++first;
        }
        if (stop - first > 1 && isSingleBlank(runs[stop - 1])) {
            --stop;  // starts the next line, which drops it
            sum -= runs[stop].width;
        }
        int64_t spare = width - sum;
        int64_t singles = 0;
        for (int32_t i = first; i < stop; ++i) singles += isSingleBlank(runs[i]);
        int64_t k = 0;
        for (int32_t i = first; i < stop; ++i) {
            if (!writeRun(runs[i])) return false;
            if (isSingleBlank(runs[i])) {
                ++k;
                int64_t extra = spare * k / singles - spare * (k - 1) / singles;
                for (int64_t e = 0; e < extra; ++e)
                    if (!writeChar(' ')) return false;
            }
        }
        if (!writeChar('\n')) return false;
        next = stop;
    }
    return true;
}
