#include "frontend/markup/HtmlTranslator.h"

#include "foundation/CharSet.h"
#include "foundation/GrowableArray.h"
#include "foundation/StringUtils.h"

namespace {

constexpr float OutputGrowthFactor = 1.6f;

const char* const AlignmentTexts[HtmlTranslatorOptions::AlignmentCount] = {
    "", " align=\"left\"", " align=\"right\"", " align=\"center\"", " align=\"justify\""};

const char UntitledMark[] = "[Untitled]";
const char TitleLineStart[] = "<title>";
const char TitleLineEnd[] = "</title>";

const char* const HeaderLines[] = {
    "<!DOCTYPE html>",
    "<html>",
    "<head>",
    "<title>[Untitled]</title>",
    "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">",
    "</head>",
    "<body>"};
const int32_t HeaderDepths[] = {0, 0, 1, 2, 2, 1, 1};
constexpr int32_t TitleLineIndex = 3;

const char* const FooterLines[] = {"</body>", "</html>"};
const int32_t FooterDepths[] = {1, 0};

// The entities of the text, in replacement order, and the characters that
// need one. Built by the first translator, kept until the process ends.
struct EntityTable {
    StringPairArray pairs;
    CharSet special;

    EntityTable() noexcept
    {
        static const char* const Entities[][2] = {
            {"&", "&amp;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}};
        for (const auto& e : Entities) {
            pairs.append(StringPair(e[0], e[1]));
            special.add(static_cast<unsigned char>(e[0][0]));
        }
    }
};

const EntityTable& entityTable() noexcept
{
    static const EntityTable table;
    return table;
}

const char* alignmentText(uint8_t index) noexcept
{
    return index < HtmlTranslatorOptions::AlignmentCount ? AlignmentTexts[index] : "";
}

char hexDigit(uint32_t value) noexcept
{
    return "0123456789abcdef"[value & 0xF];
}

}  // namespace

RefString formatHtmlColour(uint32_t colour) noexcept
{
    char text[8];
    text[0] = '#';
    for (int i = 0; i < 3; ++i) {
        uint32_t byte = (colour >> (8 * i)) & 0xFF;
        text[1 + 2 * i] = hexDigit(byte >> 4);
        text[2 + 2 * i] = hexDigit(byte);
    }
    text[7] = 0;
    return RefString(text);
}

BasicHTMLTranslator::BasicHTMLTranslator(const HtmlTranslatorOptions& options) noexcept
    : pendingNewline_(false), depth_(0), options_(options)
{
    entityTable();
    output_.initWithBlock(OutputBlockSize, OutputGrowthFactor);
}

void BasicHTMLTranslator::writeIndentation(int32_t levels)
{
    if (options_.indent)
        output_.appendRepeated(options_.indentChar, int64_t(levels) * options_.indentWidth);
}

void BasicHTMLTranslator::writeNewline()
{
    if (options_.newlines)
        output_.appendChar(options_.newlineChar);
}

void BasicHTMLTranslator::writePendingNewline()
{
    if (!pendingNewline_)
        return;
    writeNewline();
    pendingNewline_ = false;
}

void BasicHTMLTranslator::writeLines(const char* const* lines, const int32_t* depths, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        writeIndentation(depths[i]);
        if (lines == HeaderLines && i == TitleLineIndex && !options_.title.isEmpty()) {
            output_.append(TitleLineStart);
            output_.appendRefString(options_.title);  // not escaped: the script's own text
            output_.append(TitleLineEnd);
        } else {
            output_.append(lines[i]);
        }
        writeNewline();
    }
}

void BasicHTMLTranslator::beginDocument()
{
    depth_ = 0;
    output_.clear();
    if (!options_.writeHeader)
        return;
    if (!options_.header.isEmpty())
        output_.appendRefString(options_.header);
    else
        writeLines(HeaderLines, HeaderDepths, int32_t(sizeof HeaderDepths / sizeof HeaderDepths[0]));
}

void BasicHTMLTranslator::endDocument()
{
    if (!options_.writeFooter)
        return;
    if (!options_.footer.isEmpty())
        output_.appendRefString(options_.footer);
    else
        writeLines(FooterLines, FooterDepths, int32_t(sizeof FooterDepths / sizeof FooterDepths[0]));
}

void BasicHTMLTranslator::beginHeading(int level)
{
    writePendingNewline();
    writeIndentation(options_.baseIndent + depth_);
    output_.append("<h");
    output_.appendChar(char('0' + level));
    output_.append(alignmentText(options_.headingAlignment));
    output_.appendChar('>');
}

void BasicHTMLTranslator::endHeading(int level)
{
    output_.append("</h");
    output_.appendChar(char('0' + level));
    output_.appendChar('>');
    writeNewline();
}

void BasicHTMLTranslator::beginList(int kind)
{
    writePendingNewline();
    writeIndentation(options_.baseIndent + depth_);
    output_.append(kind == Bullets ? "<ul>" : kind == Numbers ? "<ol>" : "<ol type=\"a\">");
    writeNewline();
    ++depth_;
}

void BasicHTMLTranslator::endList(int kind)
{
    --depth_;
    writeIndentation(options_.baseIndent + depth_);
    output_.append(kind == Bullets ? "</ul>" : "</ol>");
    writeNewline();
}

void BasicHTMLTranslator::beginListItem()
{
    writeIndentation(options_.baseIndent + depth_);
    output_.append("<li>");
    ++depth_;
    pendingNewline_ = true;
}

void BasicHTMLTranslator::endListItem()
{
    --depth_;
    if (!pendingNewline_)
        writeIndentation(options_.baseIndent + depth_);  // a block opened inside the item
    pendingNewline_ = false;
    output_.append("</li>");
    writeNewline();
}

void BasicHTMLTranslator::beginBold()
{
    output_.append("<strong>");
}

void BasicHTMLTranslator::endBold()
{
    output_.append("</strong>");
}

void BasicHTMLTranslator::beginItalic()
{
    output_.append("<em>");
}

void BasicHTMLTranslator::endItalic()
{
    output_.append("</em>");
}

void BasicHTMLTranslator::beginQuote()
{
    writePendingNewline();
    writeIndentation(options_.baseIndent + depth_);
    output_.append("<blockquote>");
    writeNewline();
    ++depth_;
}

void BasicHTMLTranslator::endQuote()
{
    --depth_;
    writeIndentation(options_.baseIndent + depth_);
    output_.append("</blockquote>");
    writeNewline();
}

void BasicHTMLTranslator::beginParagraph()
{
    writePendingNewline();
    writeIndentation(options_.baseIndent + depth_);
    output_.append("<p");
    output_.append(alignmentText(options_.paragraphAlignment));
    output_.appendChar('>');
}

void BasicHTMLTranslator::endParagraph()
{
    output_.append("</p>");
    writeNewline();
}

void BasicHTMLTranslator::beginComposite() {}

void BasicHTMLTranslator::endComposite() {}

void BasicHTMLTranslator::addText(const char* text)
{
    if (!text)
        return;
    const EntityTable& entities = entityTable();
    if (!testCharSet(text, entities.special, 0)) {
        output_.append(text);
        return;
    }
    RefString escaped = replaceAll(text, entities.pairs);
    output_.appendRefString(escaped);
}

void BasicHTMLTranslator::reserve(int64_t n)
{
    output_.setBlockSize(n > StringBuilder::MaxBlockSize / 2 ? StringBuilder::MaxBlockSize : 2 * n);
}

RefString BasicHTMLTranslator::getResult() const
{
    return output_.toRefString();
}

const char* BasicHTMLTranslator::getResultCStr() const
{
    return output_.c_str() ? output_.c_str() : "";
}

InstallerHTMLTranslator::InstallerHTMLTranslator(const InstallerHtmlTranslatorOptions& options) noexcept
    : BasicHTMLTranslator(options), installerOptions_(options)
{
}

void InstallerHTMLTranslator::beginDocument()
{
    BasicHTMLTranslator::beginDocument();
    if (!installerOptions_.useColour)
        return;
    output_.append("<font color=\"");
    output_.appendRefString(formatHtmlColour(installerOptions_.colour));
    output_.append("\">");
    writeNewline();
}

void InstallerHTMLTranslator::endDocument()
{
    if (installerOptions_.useColour) {
        writeNewline();
        output_.append("</font>");
    }
    BasicHTMLTranslator::endDocument();
}
