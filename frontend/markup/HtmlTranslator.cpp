/*
 * Builds an HTML text in one growing buffer from the begin, text and end calls of a markup tree
 * walk. The calls must be properly nested, because depth, which sets the indentation, is raised by
 * the begin of a list, item or quote and lowered by its end. A second piece of shared state,
 * pendingNewline, delays the line break after an item's opening tag until it is known whether a
 * block follows. The result is complete only after endDocument. The installer's variant puts a
 * font colour element around the body.
 */
#include "frontend/markup/HtmlTranslator.h"

#include "foundation/CharSet.h"
#include "foundation/GrowableArray.h"
#include "foundation/StringUtils.h"

namespace {

constexpr float OutputGrowthFactor = 1.6f;

// Each attribute brings its own leading space, so it can follow the tag name directly; index 0
// adds nothing.
const char* const AlignmentTexts[HtmlTranslatorOptions::AlignmentCount] = {"", " align=\"left\"", " align=\"right\"",
                                                                           " align=\"center\"", " align=\"justify\""};

const char TitleLineStart[] = "<title>";
const char TitleLineEnd[] = "</title>";

const char* const HeaderLines[] = {"<!DOCTYPE html>",
                                   "<html>",
                                   "<head>",
                                   "<title>[Untitled]</title>",
                                   "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">",
                                   "</head>",
                                   "<body>"};
// Runs parallel to HeaderLines, and the line count is taken from this array, so a line must be
// added to both. TitleLineIndex has to follow the title line if it moves.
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
        // The ampersand comes first: replaced after the others, it would turn the "&lt;" made from
        // "<" into "&amp;lt;".
        static const char* const Entities[][2] = {{"&", "&amp;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}};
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
    // An index past the table gives no attribute instead of reading beyond its end.
    return index < HtmlTranslatorOptions::AlignmentCount ? AlignmentTexts[index] : "";
}

char hexDigit(uint32_t value) noexcept
{
    return "0123456789abcdef"[value & 0xF];
}

}  // namespace

// The lowest byte is written first, so red sits in the low byte as in a Windows COLORREF:
// 0x000080FF gives "#ff8000". The top byte is ignored.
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
    : pendingNewline(false), depth(0), options(options)
{
    // Called for its effect alone: the table is built here and not in the middle of a walk.
    entityTable();
    output.initWithBlock(OutputBlockSize, OutputGrowthFactor);
}

void BasicHTMLTranslator::writeIndentation(int32_t levels)
{
    // Widened before the multiplication, so that a large depth or width cannot overflow 32 bits.
    if (options.indent) output.appendRepeated(options.indentChar, int64_t(levels) * options.indentWidth);
}

void BasicHTMLTranslator::writeNewline()
{
    if (options.newlines) output.appendChar(options.newlineChar);
}

void BasicHTMLTranslator::writePendingNewline()
{
    if (!pendingNewline) return;
    writeNewline();
    // Cleared even when line breaks are switched off, since endListItem reads the flag to learn
    // whether a block was opened.
    pendingNewline = false;
}

void BasicHTMLTranslator::writeLines(const char* const* lines, const int32_t* depths, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        writeIndentation(depths[i]);
        // The address tells the header from the footer, as both are written here. The title
        // replaces only the line of the built-in header; a header given in the options is used as
        // it stands.
        if (lines == HeaderLines && i == TitleLineIndex && !options.title.isEmpty()) {
            output.append(TitleLineStart);
            output.appendRefString(options.title);  // not escaped: the script's own text
            output.append(TitleLineEnd);
        } else {
            output.append(lines[i]);
        }
        writeNewline();
    }
}

void BasicHTMLTranslator::beginDocument()
{
    depth = 0;
    // Starts afresh, so text appended before this call is lost.
    output.clear();
    if (!options.writeHeader) return;
    if (!options.header.isEmpty())
        output.appendRefString(options.header);
    else
        writeLines(HeaderLines, HeaderDepths, int32_t(sizeof HeaderDepths / sizeof HeaderDepths[0]));
}

void BasicHTMLTranslator::endDocument()
{
    if (!options.writeFooter) return;
    if (!options.footer.isEmpty())
        output.appendRefString(options.footer);
    else
        writeLines(FooterLines, FooterDepths, int32_t(sizeof FooterDepths / sizeof FooterDepths[0]));
}

void BasicHTMLTranslator::beginHeading(int level)
{
    writePendingNewline();
    writeIndentation(options.baseIndent + depth);
    output.append("<h");
    // A single digit is written, which holds for the levels 1 to 6.
    output.appendChar(char('0' + level));
    output.append(alignmentText(options.headingAlignment));
    output.appendChar('>');
}

void BasicHTMLTranslator::endHeading(int level)
{
    output.append("</h");
    output.appendChar(char('0' + level));
    output.appendChar('>');
    writeNewline();
}

void BasicHTMLTranslator::beginList(int kind)
{
    writePendingNewline();
    writeIndentation(options.baseIndent + depth);
    output.append(kind == Bullets ? "<ul>" : kind == Numbers ? "<ol>" : "<ol type=\"a\">");
    writeNewline();
    ++depth;
}

void BasicHTMLTranslator::endList(int kind)
{
    // Lowered before indenting, so that the closing tag lines up with its opening one.
    --depth;
    writeIndentation(options.baseIndent + depth);
    output.append(kind == Bullets ? "</ul>" : "</ol>");
    writeNewline();
}

void BasicHTMLTranslator::beginListItem()
{
    writeIndentation(options.baseIndent + depth);
    output.append("<li>");
    ++depth;
    // Plain text then stays on the tag's line, as in "<li>text</li>", while a paragraph, heading,
    // list or quote first writes the break. One flag is enough for nested lists: the inner list
    // clears it before its own items set it.
    pendingNewline = true;
}

void BasicHTMLTranslator::endListItem()
{
    --depth;
    if (!pendingNewline) writeIndentation(options.baseIndent + depth);  // a block opened inside the item
    pendingNewline = false;
    output.append("</li>");
    writeNewline();
}

// Inline tags write no break or indentation, which could show up as a space in the text, and leave
// pendingNewline alone, so an item of bold text stays on one line.
void BasicHTMLTranslator::beginBold()
{
    output.append("<strong>");
}

void BasicHTMLTranslator::endBold()
{
    output.append("</strong>");
}

void BasicHTMLTranslator::beginItalic()
{
    output.append("<em>");
}

void BasicHTMLTranslator::endItalic()
{
    output.append("</em>");
}

void BasicHTMLTranslator::beginQuote()
{
    writePendingNewline();
    writeIndentation(options.baseIndent + depth);
    output.append("<blockquote>");
    writeNewline();
    ++depth;
}

void BasicHTMLTranslator::endQuote()
{
    --depth;
    writeIndentation(options.baseIndent + depth);
    output.append("</blockquote>");
    writeNewline();
}

void BasicHTMLTranslator::beginParagraph()
{
    writePendingNewline();
    writeIndentation(options.baseIndent + depth);
    output.append("<p");
    output.append(alignmentText(options.paragraphAlignment));
    output.appendChar('>');
}

void BasicHTMLTranslator::endParagraph()
{
    output.append("</p>");
    writeNewline();
}

// A composite only groups its children and leaves no tag in the output.
void BasicHTMLTranslator::beginComposite()
{}

void BasicHTMLTranslator::endComposite()
{}

void BasicHTMLTranslator::addText(const char* text)
{
    if (!text) return;
    const EntityTable& entities = entityTable();
    // Text without special characters is appended directly, which saves building an escaped copy.
    if (!testCharSet(text, entities.special, 0)) {
        output.append(text);
        return;
    }
    RefString escaped = replaceAll(text, entities.pairs);
    output.appendRefString(escaped);
}

void BasicHTMLTranslator::reserve(int64_t n)
{
    // Asks for twice the hint, to leave room for tags: 1000 gives 2000. Comparing with half the
    // maximum first avoids overflow in the doubling and caps the size.
    output.setBlockSize(n > StringBuilder::MaxBlockSize / 2 ? StringBuilder::MaxBlockSize : 2 * n);
}

RefString BasicHTMLTranslator::getResult() const
{
    return output.toRefString();
}

// Never null, even when the builder has no text. The pointer refers to the builder's own text, so
// it should not be kept across further calls that write.
const char* BasicHTMLTranslator::getResultCStr() const
{
    return output.c_str() ? output.c_str() : "";
}

InstallerHTMLTranslator::InstallerHTMLTranslator(const InstallerHtmlTranslatorOptions& options) noexcept
    : BasicHTMLTranslator(options), installerOptions(options)
{}

void InstallerHTMLTranslator::beginDocument()
{
    // The base goes first because it clears the buffer; the font tag then lands after the header,
    // inside the body.
    BasicHTMLTranslator::beginDocument();
    if (!installerOptions.useColour) return;
    output.append("<font color=\"");
    output.appendRefString(formatHtmlColour(installerOptions.colour));
    output.append("\">");
    writeNewline();
}

void InstallerHTMLTranslator::endDocument()
{
    // Mirrors beginDocument: the font element is closed before the footer ends the body.
    if (installerOptions.useColour) {
        writeNewline();
        output.append("</font>");
    }
    BasicHTMLTranslator::endDocument();
}
