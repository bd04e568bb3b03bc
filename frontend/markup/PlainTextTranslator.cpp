#include "frontend/markup/PlainTextTranslator.h"

#include <cstring>

namespace {

const char StyleOn[] = "\033[1m";
const char StyleOff[] = "\033[0m";
constexpr int32_t WordGrowth = 64;
constexpr int64_t BulletMarkerWidth = 2;   // "- "
constexpr int64_t LetterMarkerWidth = 3;   // "a. "
constexpr int64_t NumberMarkerExtra = 2;   // ". " after the digits

int64_t decimalDigits(int64_t value) noexcept
{
    int64_t digits = 1;
    for (int64_t v = value < 0 ? -value : value; v >= 10; v /= 10)
        ++digits;
    return digits;
}

template <class T>
bool appendDoubling(GrowableArray<T>& array, const T& value) noexcept
{
    if (array.count == array.capacity) {
        int64_t wanted = array.capacity < WordGrowth ? WordGrowth : int64_t(array.capacity) * 2;
        int32_t keep = array.count;
        if (wanted > INT32_MAX || !array.resize(int32_t(wanted), true))
            return false;
        array.count = keep;
    }
    return array.append(value);
}

void decrement(uint8_t& counter) noexcept
{
    if (counter > 0)
        --counter;
}

void increment(uint8_t& counter) noexcept
{
    if (counter < UINT8_MAX)
        ++counter;
}

}  // namespace

InstallerPlainTextTranslator::InstallerPlainTextTranslator(const MarkdownOptions& options) noexcept
    : openParagraphs_(0), openComposites_(0), openBold_(0), openItalic_(0), flags_(options.flags),
      indentChar_(options.indentChar), bulletChar_(options.bulletChar),
      indentWidth_(options.indentWidth), lineWidth_(options.separator), levels_(options.bulletChar),
      markerPending_(false), textSinceMarker_(false)
{
    output_.initWithBlock(OutputBlockSize, 0.0f);
    line_.initWithBlock(LineBlockSize, 0.0f);
}

bool InstallerPlainTextTranslator::containerOpen() const noexcept
{
    return openParagraphs_ || openComposites_ || openBold_ || openItalic_;
}

void InstallerPlainTextTranslator::startRun() noexcept
{
    if ((flags_ & CollectRuns) && !containerOpen())
        line_.clear();
}

void InstallerPlainTextTranslator::flushRun() noexcept
{
    if (!(flags_ & CollectRuns) || containerOpen())
        return;
    if (line_.length() > 0)
        addText(line_.c_str());  // no container is open: written, not collected
    line_.clear();
}

void InstallerPlainTextTranslator::styleOn() noexcept
{
    if (flags_ & AnsiStyles)
        ((flags_ & CollectRuns) ? line_ : output_).append(StyleOn);
}

void InstallerPlainTextTranslator::styleOff() noexcept
{
    if (flags_ & AnsiStyles)
        ((flags_ & CollectRuns) ? line_ : output_).append(StyleOff);
}

void InstallerPlainTextTranslator::beginDocument() {}

void InstallerPlainTextTranslator::endDocument() {}

void InstallerPlainTextTranslator::beginQuote()
{
    markerPending_ = false;
}

void InstallerPlainTextTranslator::endQuote() {}

void InstallerPlainTextTranslator::beginHeading(int)
{
    markerPending_ = false;
    if (flags_ & AnsiStyles)
        output_.append(StyleOn);
}

void InstallerPlainTextTranslator::endHeading(int)
{
    if (flags_ & AnsiStyles)
        output_.append(StyleOff);
    output_.append("\n\n");
}

void InstallerPlainTextTranslator::beginList(int kind)
{
    levels_.push(kind);
    markerPending_ = true;
    textSinceMarker_ = false;
}

void InstallerPlainTextTranslator::endList(int)
{
    levels_.pop();
}

void InstallerPlainTextTranslator::beginListItem()
{
    markerPending_ = true;
    textSinceMarker_ = false;
    if ((flags_ & ListIndent) && levels_.depth() > 1)
        output_.appendRepeated(indentChar_, int64_t(levels_.depth() - 1) * indentWidth_);
    levels_.appendMarker(output_);
}

void InstallerPlainTextTranslator::endListItem()
{
    output_.appendChar('\n');
}

void InstallerPlainTextTranslator::beginParagraph()
{
    if (markerPending_ && textSinceMarker_)
        markerPending_ = false;  // a further paragraph of an item starts on its own line
    startRun();
    increment(openParagraphs_);
}

void InstallerPlainTextTranslator::endParagraph()
{
    decrement(openParagraphs_);
    flushRun();
    output_.appendChar('\n');
}

void InstallerPlainTextTranslator::beginComposite()
{
    startRun();
    increment(openComposites_);
}

void InstallerPlainTextTranslator::endComposite()
{
    decrement(openComposites_);
    flushRun();
}

void InstallerPlainTextTranslator::beginBold()
{
    startRun();
    increment(openBold_);
    styleOn();
}

void InstallerPlainTextTranslator::endBold()
{
    styleOff();
    decrement(openBold_);
    flushRun();
}

void InstallerPlainTextTranslator::beginItalic()
{
    startRun();
    increment(openItalic_);
    styleOn();
}

void InstallerPlainTextTranslator::endItalic()
{
    styleOff();
    decrement(openItalic_);
    flushRun();
}

int64_t InstallerPlainTextTranslator::prefixWidth() const noexcept
{
    if (!(flags_ & ListIndent) || levels_.depth() < 1)
        return 0;
    int64_t prefix = int64_t(levels_.depth() - 1) * indentWidth_;
    const ListLevelStack::Level* top = levels_.top();
    if (!top || top->kind == Bullets)
        return prefix + BulletMarkerWidth;
    if (top->kind == Letters)
        return prefix + LetterMarkerWidth;
    return prefix + decimalDigits(top->counter) + NumberMarkerExtra;
}

void InstallerPlainTextTranslator::addText(const char* text)
{
    if (!text || !*text)
        return;
    textSinceMarker_ = true;
    if (!(flags_ & WordWrap)) {
        output_.append(text);
        return;
    }
    if ((flags_ & CollectRuns) && containerOpen()) {
        line_.append(text);
        return;
    }
    int64_t prefix = prefixWidth();
    if (prefix + int64_t(std::strlen(text)) <= lineWidth_) {
        // Under a marker the text continues the marker's line; a further
        // text of the item is indented like its wrapped lines.
        if (!markerPending_)
            output_.appendRepeated(indentChar_, prefix);
        output_.append(text);
        output_.appendChar('\n');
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
    bool cut = false;
    for (const char* p = text; *p;) {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        if (p == start)
            continue;
        int64_t length = p - start;
        cut = cut || length >= lineWidth_;
        if (!appendDoubling(words, Word{start, length}))
            return false;
    }
    if (!cut)
        return true;
    GrowableArray<Word> pieces(WordGrowth);
    for (const Word& w : words) {
        for (int64_t at = 0; at < w.length; at += available) {
            int64_t n = w.length - at < available ? w.length - at : available;
            if (!appendDoubling(pieces, Word{w.text + at, n}))
                return false;
        }
    }
    words = static_cast<GrowableArray<Word>&&>(pieces);
    return true;
}

void InstallerPlainTextTranslator::writeLine(const GrowableArray<Word>& words, int32_t first,
                                             int32_t end, int64_t slack, int64_t indent) noexcept
{
    output_.appendRepeated(indentChar_, indent);
    int64_t count = end - first;
    int64_t extra = slack > 0 ? slack / count : 0;
    int64_t rest = slack > 0 ? slack % count : 0;
    for (int32_t i = first; i < end; ++i) {
        if (i > first)
            output_.appendRepeated(' ', 1 + extra + (i - first - 1 < rest ? 1 : 0));
        output_.appendN(words[i].text, words[i].length);
    }
    output_.appendChar('\n');
}

// Greedy filling: a line's length counts each word plus one; every line but
// the last is justified by spreading its slack (divided by its words).
void InstallerPlainTextTranslator::writeWrapped(const char* text, int64_t prefix) noexcept
{
    int64_t available = lineWidth_ - prefix;
    if (available < 1)
        available = 1;
    GrowableArray<Word> words(WordGrowth);
    if (!collectWords(text, available, words) || words.count == 0)
        return;
    int32_t lineStart = 0;
    int64_t lineLength = 0;
    bool firstLine = true;
    for (int32_t i = 0; i < words.count; ++i) {
        int64_t added = words[i].length + 1;
        if (i > lineStart && lineLength + added > available) {
            writeLine(words, lineStart, i, available - lineLength,
                      firstLine && markerPending_ ? 0 : prefix);
            firstLine = false;
            lineStart = i;
            lineLength = 0;
        }
        lineLength += added;
    }
    writeLine(words, lineStart, words.count, 0, firstLine && markerPending_ ? 0 : prefix);
}

void InstallerPlainTextTranslator::reserve(int64_t n)
{
    int64_t doubled = n > StringBuilder::MaxBlockSize / 2 ? StringBuilder::MaxBlockSize : 2 * n;
    output_.setBlockSize(doubled);
    line_.setBlockSize(n);
}

RefString InstallerPlainTextTranslator::getResult() const
{
    return output_.toRefString();
}

const char* InstallerPlainTextTranslator::getResultCStr() const
{
    return output_.c_str() ? output_.c_str() : "";
}
