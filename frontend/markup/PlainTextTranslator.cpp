/*
 * Turns the begin, text and end calls of a tree walk into text appended to output. Node text goes
 * through addText, which writes it as it is, gathers it in line while a container is open, or fits
 * it to the line width through prefixWidth and writeWrapped. The open counters decide whether text
 * is gathered, so each begin call needs its end call. markerPending and textSinceMarker decide
 * whether a text continues behind a list marker or gets the list indentation. The result is
 * complete once the walk is over.
 */
#include "frontend/markup/PlainTextTranslator.h"

#include <cstring>

#include "frontend/markup/AppendGrowing.h"

namespace {

const char StyleOn[] = "\033[1m";
const char StyleOff[] = "\033[0m";
constexpr int32_t WordGrowth = 64;
constexpr int64_t BulletMarkerWidth = 2;  // "- "
constexpr int64_t LetterMarkerWidth = 3;  // "a. "
constexpr int64_t NumberMarkerExtra = 2;  // ". " after the digits

// Counts digits without a sign, starting at one: 0 and 7 give 1, 12 gives 2.
int64_t decimalDigits(int64_t value) noexcept
{
    int64_t digits = 1;
    for (int64_t v = value < 0 ? -value : value; v >= 10; v /= 10) ++digits;
    return digits;
}

// Stops at zero, so an end call without its begin cannot wrap the counter to 255 and leave a
// container open.
void decrement(uint8_t& counter) noexcept
{
    if (counter > 0) --counter;
}

// Stays at 255 instead of wrapping to 0, which containerOpen would read as closed.
void increment(uint8_t& counter) noexcept
{
    if (counter < UINT8_MAX) ++counter;
}

}  // namespace

// The line width takes the whole of separator, whose low byte the parser puts between joined
// lines. A record filled for an 80-column console would make the parser join lines with 'P', so
// parsing needs its own record.
InstallerPlainTextTranslator::InstallerPlainTextTranslator(const MarkdownOptions& options) noexcept
    : openParagraphs(0),
      openComposites(0),
      openBold(0),
      openItalic(0),
      flags(options.flags),
      indentChar(options.indentChar),
      indentWidth(options.indentWidth),
      lineWidth(options.separator),
      levels(options.bulletChar),
      markerPending(false),
      textSinceMarker(false)
{
    output.initWithBlock(OutputBlockSize, 0.0f);
    line.initWithBlock(LineBlockSize, 0.0f);
}

bool InstallerPlainTextTranslator::containerOpen() const noexcept
{
    return openParagraphs || openComposites || openBold || openItalic;
}

// Has to run before the caller raises its counter: the outermost begin then finds all counters at
// zero and empties line, while an inner one keeps what is already gathered.
void InstallerPlainTextTranslator::startRun() noexcept
{
    if ((flags & CollectRuns) && !containerOpen()) line.clear();
}

// Has to run after the caller lowers its counter. When bold ends inside a paragraph,
// openParagraphs is still set, so the run waits for endParagraph. line is cleared only after
// addText returns, because the words cut there point into its buffer.
void InstallerPlainTextTranslator::flushRun() noexcept
{
    if (!(flags & CollectRuns) || containerOpen()) return;
    if (line.length() > 0) addText(line.c_str());  // no container is open: written, not collected
    line.clear();
}

// With CollectRuns the escape joins the run to keep its place among the words; written to output
// at once, it would precede the whole run.
void InstallerPlainTextTranslator::styleOn() noexcept
{
    if (flags & AnsiStyles) ((flags & CollectRuns) ? line : output).append(StyleOn);
}

void InstallerPlainTextTranslator::styleOff() noexcept
{
    if (flags & AnsiStyles) ((flags & CollectRuns) ? line : output).append(StyleOff);
}

// Nothing is reset here, so a second walk with the same translator appends to the earlier text.
void InstallerPlainTextTranslator::beginDocument()
{}

void InstallerPlainTextTranslator::endDocument()
{}

void InstallerPlainTextTranslator::beginQuote()
{
    markerPending = false;
}

void InstallerPlainTextTranslator::endQuote()
{}

// A heading after other text stands after a blank line: without word wrap
// a paragraph or a list item ends with one line feed only.
void InstallerPlainTextTranslator::beginHeading(int)
{
    markerPending = false;
    const int64_t n = output.length();
    if (n > 0) {
        const char* text = output.c_str();
        // Only the missing feeds are added: output ending in one feed gets one more, output ending
        // in two gets none. Empty output is skipped, so a document does not open with blank lines.
        int64_t feeds = 0;
        while (feeds < 2 && feeds < n && text[n - 1 - feeds] == '\n') ++feeds;
        output.appendRepeated('\n', 2 - feeds);
    }
    if (flags & AnsiStyles) output.append(StyleOn);
}

void InstallerPlainTextTranslator::endHeading(int)
{
    if (flags & AnsiStyles) output.append(StyleOff);
    output.append("\n\n");
}

void InstallerPlainTextTranslator::beginList(int kind)
{
    levels.push(kind);
    markerPending = true;
    textSinceMarker = false;
}

void InstallerPlainTextTranslator::endList(int)
{
    levels.pop();
}

// The outermost level gets no indentation; with indentWidth 4 an item at depth 3 gets 8 characters
// before its marker.
void InstallerPlainTextTranslator::beginListItem()
{
    markerPending = true;
    textSinceMarker = false;
    if ((flags & ListIndent) && levels.depth() > 1)
        output.appendRepeated(indentChar, int64_t(levels.depth() - 1) * indentWidth);
    levels.appendMarker(output);
}

void InstallerPlainTextTranslator::endListItem()
{
    output.appendChar('\n');
}

void InstallerPlainTextTranslator::beginParagraph()
{
    // The first paragraph of an item finds textSinceMarker false and keeps markerPending, so its
    // text follows the marker on the same line.
    if (markerPending && textSinceMarker)
        markerPending = false;  // a further paragraph of an item starts on its own line
    startRun();
    increment(openParagraphs);
}

void InstallerPlainTextTranslator::endParagraph()
{
    decrement(openParagraphs);
    flushRun();
    // With WordWrap the written text has already ended its line, so this feed makes the blank line
    // after the paragraph.
    output.appendChar('\n');
}

void InstallerPlainTextTranslator::beginComposite()
{
    startRun();
    increment(openComposites);
}

void InstallerPlainTextTranslator::endComposite()
{
    decrement(openComposites);
    flushRun();
}

// The order matters: startRun may empty line, so the escape has to be added after it.
void InstallerPlainTextTranslator::beginBold()
{
    startRun();
    increment(openBold);
    styleOn();
}

// The closing escape goes in before flushRun, which may write the run out and empty it.
void InstallerPlainTextTranslator::endBold()
{
    styleOff();
    decrement(openBold);
    flushRun();
}

void InstallerPlainTextTranslator::beginItalic()
{
    startRun();
    increment(openItalic);
    styleOn();
}

void InstallerPlainTextTranslator::endItalic()
{
    styleOff();
    decrement(openItalic);
    flushRun();
}

// Columns taken by indentation and marker, so that wrapped lines align with the text behind the
// marker. With indentWidth 4, a bullet at depth 2 gives 4 + 2 = 6; at depth 1, a counter of 12
// gives 2 + 2 = 4.
int64_t InstallerPlainTextTranslator::prefixWidth() const noexcept
{
    if (!(flags & ListIndent) || levels.depth() < 1) return 0;
    int64_t prefix = int64_t(levels.depth() - 1) * indentWidth;
    const ListLevelStack::Level* top = levels.top();
    if (!top || top->kind == Bullets) return prefix + BulletMarkerWidth;
    if (top->kind == Letters) return prefix + LetterMarkerWidth;
    return prefix + decimalDigits(top->counter) + NumberMarkerExtra;
}

void InstallerPlainTextTranslator::addText(const char* text)
{
    if (!text || !*text) return;
    textSinceMarker = true;
    if (!(flags & WordWrap)) {
        output.append(text);
        return;
    }
    if ((flags & CollectRuns) && containerOpen()) {
        line.append(text);
        return;
    }
    int64_t prefix = prefixWidth();
    // With width 80 and prefix 2, a text of up to 78 bytes is written unchanged, its runs of
    // spaces included; a longer one is cut into words.
    if (prefix + int64_t(std::strlen(text)) <= lineWidth) {
        // Under a marker the text continues the marker's line; a further
        // text of the item is indented like its wrapped lines.
        if (!markerPending) output.appendRepeated(indentChar, prefix);
        output.append(text);
        output.appendChar('\n');
        return;
    }
    writeWrapped(text, prefix);
}

// The words of the text (cut at spaces, runs of spaces as one); when one of
// them reaches the line width, every word longer than the available width is
// cut into pieces of that width.
bool InstallerPlainTextTranslator::collectWords(const char* text, int64_t available,
                                                GrowableArray<Word>& words) noexcept
{
    // Words point into the caller's text, which must stay unchanged until they are written. Only
    // spaces separate them. False means that memory ran out.
    bool cut = false;
    for (const char* p = text; *p;) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        if (p == start) continue;
        int64_t length = p - start;
        cut = cut || length >= lineWidth;
        if (!appendGrowing(words, Word{start, length}, WordGrowth)) return false;
    }
    if (!cut) return true;
    GrowableArray<Word> pieces(WordGrowth);
    for (const Word& w : words) {
        // available must be at least 1 or this loop would not advance. With available 6, a word of
        // 14 bytes becomes pieces of 6, 6 and 2.
        for (int64_t at = 0; at < w.length; at += available) {
            int64_t n = w.length - at < available ? w.length - at : available;
            if (!appendGrowing(pieces, Word{w.text + at, n}, WordGrowth)) return false;
        }
    }
    words = static_cast<GrowableArray<Word>&&>(pieces);
    return true;
}

void InstallerPlainTextTranslator::writeLine(const GrowableArray<Word>& words, int32_t first, int32_t end,
                                             int64_t slack, int64_t indent) noexcept
{
    output.appendRepeated(indentChar, indent);
    int64_t count = end - first;
    // The remainder goes to the leftmost gaps: three words with slack 4 give extra 1 and rest 1,
    // so the gaps are 3 and 2 spaces wide. Callers pass at least one word, which keeps the divisor
    // above zero.
    int64_t extra = slack > 0 ? slack / count : 0;
    int64_t rest = slack > 0 ? slack % count : 0;
    for (int32_t i = first; i < end; ++i) {
        if (i > first) output.appendRepeated(' ', 1 + extra + (i - first - 1 < rest ? 1 : 0));
        output.appendN(words[i].text, words[i].length);
    }
    output.appendChar('\n');
}

// Greedy filling: a line's length counts each word plus one; every line but
// the last is justified by spreading its slack (divided by its words).
void InstallerPlainTextTranslator::writeWrapped(const char* text, int64_t prefix) noexcept
{
    int64_t available = lineWidth - prefix;
    if (available < 1) available = 1;
    GrowableArray<Word> words(WordGrowth);
    // A text without words, or one whose words cannot be stored, writes nothing, not even a line
    // feed.
    if (!collectWords(text, available, words) || words.count == 0) return;
    int32_t lineStart = 0;
    int64_t lineLength = 0;
    bool firstLine = true;
    for (int32_t i = 0; i < words.count; ++i) {
        int64_t added = words[i].length + 1;
        // The first test keeps a word that is too long from producing an empty line before it.
        // With available 10, words of 4, 4 and 3 count 5, 10 and 14, so the third starts a new
        // line.
        if (i > lineStart && lineLength + added > available) {
            // A piece of full width counts one more than available, giving slack -1, which
            // writeLine treats as none. The first line behind a marker gets no indent, as the
            // marker already fills the prefix columns.
            writeLine(words, lineStart, i, available - lineLength, firstLine && markerPending ? 0 : prefix);
            firstLine = false;
            lineStart = i;
            lineLength = 0;
        }
        lineLength += added;
    }
    writeLine(words, lineStart, words.count, 0, firstLine && markerPending ? 0 : prefix);
}

void InstallerPlainTextTranslator::reserve(int64_t n)
{
    // Comparing with half the maximum first keeps 2 * n from overflowing and caps the block size.
    int64_t doubled = n > StringBuilder::MaxBlockSize / 2 ? StringBuilder::MaxBlockSize : 2 * n;
    output.setBlockSize(doubled);
    line.setBlockSize(n);
}

RefString InstallerPlainTextTranslator::getResult() const
{
    return output.toRefString();
}

const char* InstallerPlainTextTranslator::getResultCStr() const
{
    return output.c_str() ? output.c_str() : "";
}
