#include "frontend/markup/RtfTextConverter.h"

#include <cstring>

#include "foundation/GrowableArray.h"
#include "foundation/Memory.h"
#include "foundation/StringUtils.h"
#include "frontend/markup/AppendGrowing.h"
#include "frontend/markup/RtfCodePages.h"

namespace {

constexpr int64_t MaxSourceLength = int64_t(1) << 30;
constexpr int64_t MaxOutputCapacity = INT32_MAX;
constexpr int32_t RunGrowth = 64;
constexpr uint32_t ReplacementMark = '?';
constexpr uint32_t MaxCodePoint = 0x10FFFF;
constexpr int32_t UnicodeWrap = 0x10000;  // \uN takes N below 0 as N + 65536
constexpr uint32_t Bullet = 0x2022;
constexpr int32_t MaxFontSize = 2 * 1638;  // half-points: the word processors' largest size
// The bullet of the Symbol font, as a byte and in the private-use range
// (U+F000 + byte) that \uN gives the characters of symbol fonts in.
constexpr uint32_t SymbolBullet = 0xB7;
constexpr uint32_t SymbolRangeStart = 0xF000;
constexpr uint32_t SymbolRangeEnd = 0xF0FF;

const char AnsiReset[] = "\033[0m";
const char AnsiBold[] = "\033[1m";
const char AnsiUnderline[] = "\033[4m";

bool isLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0;
}

// Whether the control word (n letters) is the keyword.
bool isWord(const char* word, int32_t n, const char* keyword) noexcept
{
    return std::strlen(keyword) == size_t(n) && std::memcmp(word, keyword, size_t(n)) == 0;
}

bool isOneOf(const char* word, int32_t n, const char* const* keywords) noexcept
{
    for (; *keywords != nullptr; ++keywords)
        if (isWord(word, n, *keywords)) return true;
    return false;
}

// The destinations whose text is not part of the document's text.
const char* const HiddenDestinations[] = {"fonttbl",
                                          "colortbl",
                                          "stylesheet",
                                          "info",
                                          "pict",
                                          "object",
                                          "objdata",
                                          "header",
                                          "headerl",
                                          "headerr",
                                          "headerf",
                                          "footer",
                                          "footerl",
                                          "footerr",
                                          "footerf",
                                          "footnote",
                                          "fldinst",
                                          "listtable",
                                          "listoverridetable",
                                          "rsidtbl",
                                          "revtbl",
                                          "generator",
                                          "xmlnstbl",
                                          "themedata",
                                          "colorschememapping",
                                          "latentstyles",
                                          "datastore",
                                          "filetbl",
                                          "pgdsctbl",
                                          "nonshppict",
                                          "shp",
                                          "shpinst",
                                          "bkmkstart",
                                          "bkmkend",
                                          "pntxta",
                                          "pntxtb",
                                          "private",
                                          "userprops",
                                          "docvar",
                                          "xe",
                                          "tc",
                                          "template",
                                          "annotation",
                                          "atnid",
                                          "atnauthor",
                                          "ftnsep",
                                          "ftnsepc",
                                          "aftnsep",
                                          "aftnsepc",
                                          "mmathPr",
                                          "wgrffmtfilter",
                                          "passwordhash",
                                          nullptr};

// Every way of underlining but none.
const char* const UnderlineWords[] = {"ul",         "uld",       "uldash",     "uldashd", "uldashdd", "uldb",
                                      "ulhwave",    "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd",
                                      "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave",   nullptr};

// The UTF-8 bytes of a code point (at most 4 and a terminator).
void encodeUtf8(uint32_t c, char* out) noexcept
{
    if (c < 0x80) {
        out[0] = char(c);
        out[1] = 0;
    } else if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        out[2] = 0;
    } else if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        out[3] = 0;
    } else {
        out[0] = char(0xF0 | (c >> 18));
        out[1] = char(0x80 | ((c >> 12) & 0x3F));
        out[2] = char(0x80 | ((c >> 6) & 0x3F));
        out[3] = char(0x80 | (c & 0x3F));
        out[4] = 0;
    }
}

// The length of the well-formed UTF-8 sequence at p (1 for ASCII), 0 when
// there is none: a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code point above U+10FFFF.
int32_t wellFormedUtf8Length(const char* p) noexcept
{
    const int32_t n = utf8SequenceLength(p);
    if (n < 2) return n;
    const unsigned char lead = static_cast<unsigned char>(p[0]);
    uint32_t c = lead & (0x7Fu >> n);
    for (int32_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(p[i]) & 0x3Fu);
    static const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Least[n] || c > MaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

bool isHighSurrogate(uint32_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(uint32_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether the font name begins with the prefix, without regard to case.
bool nameBegins(const char* name, const char* prefix) noexcept
{
    for (; *prefix; ++name, ++prefix) {
        char a = *name, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The fonts whose every glyph is a picture (list marks, arrows, ticks).
const char* const DingbatFonts[] = {"Wingdings", "Webdings", "Zapf Dingbats", "ZapfDingbats", nullptr};

struct Run {
    const char* text;
    int64_t length;
    int64_t width;  // characters (not bytes), a tab counting TabWidth
    bool blank;
};

bool isSingleBlank(const Run& run) noexcept
{
    return run.blank && run.width == 1;
}

bool cutRuns(const char* piece, int64_t length, GrowableArray<Run>& runs) noexcept
{
    for (int64_t i = 0; i < length;) {
        bool blank = piece[i] == ' ' || piece[i] == '\t';
        Run run = {piece + i, 0, 0, blank};
        for (; i < length && (piece[i] == ' ' || piece[i] == '\t') == blank; ++i) {
            ++run.length;
            // A character counts once, however many bytes its UTF-8 takes.
            if ((static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80)
                run.width += piece[i] == '\t' ? RtfTextConverter::TabWidth : 1;
        }
        if (!appendGrowing(runs, run, RunGrowth)) return false;
    }
    return true;
}

}  // namespace

void RtfTextConverter::init() noexcept
{
    release();
    sourceLength = 0;
    receiver = nullptr;
    styleMode = AnsiMode;
    resetState();
}

void RtfTextConverter::resetState() noexcept
{
    groupDepth = 0;
    failed = false;
    state = GroupState();
    appliedStyles = 0;
    appliedSize = 0;
    appliedColour = RichTextCallback::DefaultColour;
    documentCodePage = rtfcodepages::Windows1252;
    fallbackLeft = 0;
    highSurrogate = 0;
    definingFont = -1;
    fontCount = 0;
    fontNameLength = 0;
    fontName[0] = 0;
    colourCount = 0;
    pendingColour = -1;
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

// A character as its UTF-8 sequence; the control characters but the tab
// are dropped, and what is no character becomes the replacement mark.
bool RtfTextConverter::writeCodePoint(uint32_t codePoint) noexcept
{
    if (codePoint < 0x20 && codePoint != '\t') return true;
    if (codePoint > MaxCodePoint || isHighSurrogate(codePoint) || isLowSurrogate(codePoint))
        codePoint = ReplacementMark;
    char sequence[5];
    encodeUtf8(codePoint, sequence);
    return writeText(sequence);
}

const char* RtfTextConverter::convert(const char* rtf, int mode, int width) noexcept
{
    release();
    if (!rtf) return nullptr;
    int64_t length = int64_t(std::strlen(rtf));
    if (length >= MaxSourceLength) return nullptr;
    sourceLength = int32_t(length);
    styleMode = mode;
    resetState();
    int64_t capacity = InitialCapacity - int64_t(-SourceCapacityFactor * double(length));
    if (!startOutput(capacity)) return nullptr;
    bool ok = readText(rtf) && groupDepth == 0;
    if (ok) {
        state = GroupState();  // the end of the text is written whatever the last group was
        ok = finishText();
        if (ok && receiver) receiver->finish();
        if (ok && width > 0) ok = reflow(width);
    }
    if (!ok || failed) {
        release();
        return nullptr;
    }
    return output;
}

// ANSI mode: the styles end with a reset sequence; plain mode: the
// callback resets the formatting.
bool RtfTextConverter::finishText() noexcept
{
    appliedStyles = 0;
    appliedSize = 0;
    appliedColour = RichTextCallback::DefaultColour;
    if (styleMode == AnsiMode) return writeText(AnsiReset);
    if (receiver) receiver->resetFormatting();
    return true;
}

bool RtfTextConverter::readText(const char* rtf) noexcept
{
    const char* p = rtf;
    while (*p && !failed) {
        char c = *p;
        if (c == '{') {
            openGroup();
            ++p;
        } else if (c == '}') {
            if (!closeGroup()) return false;  // closes a group that was never opened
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

void RtfTextConverter::openGroup() noexcept
{
    if (groupDepth < MaxSavedGroups) saved[groupDepth] = state;
    if (groupDepth < INT32_MAX) ++groupDepth;
    fallbackLeft = 0;
}

bool RtfTextConverter::closeGroup() noexcept
{
    if (groupDepth == 0) return false;
    --groupDepth;
    fallbackLeft = 0;
    if (groupDepth >= MaxSavedGroups) return true;
    state = saved[groupDepth];
    return applyStyles();
}

// A character of a \uN fallback, dropped.
bool RtfTextConverter::dropFallback() noexcept
{
    if (fallbackLeft <= 0) return false;
    --fallbackLeft;
    return true;
}

// p is at a backslash. A backslash at the very end ends the text.
const char* RtfTextConverter::readEscape(const char* p) noexcept
{
    char next = p[1];
    if (!next) return p + 1;
    if (isLetter(next)) return readControlWord(p + 1);
    if (next == '\'') return readCharCode(p + 2);
    if (dropFallback()) return p + 2;
    if (next == '\\' || next == '{' || next == '}')
        writeChar(next);
    else if (next == '_')
        writeChar('-');
    else if (next == '~')
        writeChar(' ');
    else if (next == '*' && groupDepth > 0) {
        state.skip = true;  // a destination that a reader may ignore
        state.detail = true;
    } else if (next == '\n' || next == '\r')
        interpret("par", 3, false, 0);  // a backslash before a line end is a paragraph end
    return p + 2;
}

// The letters of the word and its number, when it has one, are consumed
// with one space after them; only the first MaxControlWord letters are
// interpreted. The number is saturated to the 32-bit range. \binN also
// consumes the N bytes of binary data after it.
const char* RtfTextConverter::readControlWord(const char* p) noexcept
{
    const char* start = p;
    while (isLetter(*p)) ++p;
    int64_t length = p - start;
    int32_t letters = int32_t(length < MaxControlWord ? length : MaxControlWord);
    bool negative = *p == '-' && isDigit(p[1]);
    if (negative) ++p;
    bool hasNumber = isDigit(*p);
    int64_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    int32_t number = int32_t(negative ? -value : value);
    if (*p == ' ') ++p;
    if (isWord(start, letters, "bin")) {
        for (int32_t n = number; n > 0 && *p; --n) ++p;
        return p;
    }
    if (isWord(start, letters, "u")) {
        writeUnicode(number);
        return p;
    }
    if (dropFallback()) return p;
    interpret(start, letters, hasNumber, number);
    return p;
}

// p is after "\'": two hexadecimal digits (another character counts as 0),
// a byte in the current code page. A code cut by the end of the text writes
// nothing.
const char* RtfTextConverter::readCharCode(const char* p) noexcept
{
    unsigned code = 0;
    for (int i = 0; i < 2; ++i) {
        if (!*p) return p;
        code = code * 16 + hexValue(*p++);
    }
    if (dropFallback() || code == 0) return p;
    if (state.fontTable || state.colourTable) return p;
    const uint32_t symbol = symbolCharacter(code);
    if (symbol != 0) {
        writeCodePoint(symbol);
        return p;
    }
    const int32_t codePage = currentCodePage();
    if (rtfcodepages::isLeadByte(codePage, static_cast<unsigned char>(code)))
        return readTrailByte(p, codePage, static_cast<unsigned char>(code));
    uint32_t c = rtfcodepages::character(codePage, static_cast<unsigned char>(code));
    writeCodePoint(c != 0 ? c : ReplacementMark);
    return p;
}

// p is after the lead byte of a two-byte character: its trail byte is the
// next "\'hh", an escaped "\\", "{" or "}", or a plain character of the
// trail bytes' ASCII range. The two are one character; a lead byte without
// a trail byte is a "?".
const char* RtfTextConverter::readTrailByte(const char* p, int32_t codePage, unsigned char lead) noexcept
{
    unsigned trail = 0;
    const char* after = p;
    if (p[0] == '\\' && p[1] == '\'' && isHexDigit(p[2]) && isHexDigit(p[3])) {
        trail = hexValue(p[2]) * 16 + hexValue(p[3]);
        after = p + 4;
    } else if (p[0] == '\\' && (p[1] == '\\' || p[1] == '{' || p[1] == '}')) {
        trail = static_cast<unsigned char>(p[1]);
        after = p + 2;
    } else if (p[0] >= 0x40 && p[0] < 0x7F && p[0] != '\\' && p[0] != '{' && p[0] != '}') {
        trail = static_cast<unsigned char>(p[0]);
        after = p + 1;
    }
    const unsigned char bytes[2] = {lead, static_cast<unsigned char>(trail)};
    const uint32_t c = trail != 0 ? rtfcodepages::systemCharacter(codePage, bytes, 2) : 0;
    writeCodePoint(c != 0 ? c : ReplacementMark);
    return after;
}

// One character: a complete UTF-8 sequence is written (and given to the
// callback) as one piece; a byte of 0x80 or above that is not part of one
// is a byte of the current code page.
const char* RtfTextConverter::readPlainBytes(const char* p) noexcept
{
    if (state.fontTable || state.colourTable) {
        if (!state.detail) readTableText(*p);
        return p + 1;
    }
    int32_t n = static_cast<unsigned char>(*p) >= 0x80 ? wellFormedUtf8Length(p) : 1;
    if (dropFallback()) return p + (n < 1 ? 1 : n);
    if (n == 1) {
        const uint32_t symbol = symbolCharacter(static_cast<unsigned char>(*p));
        if (symbol != 0)
            writeCodePoint(symbol);
        else
            writeChar(*p);
        return p + 1;
    }
    if (n < 1) {
        uint32_t c = rtfcodepages::character(currentCodePage(), static_cast<unsigned char>(*p));
        writeCodePoint(c != 0 ? c : ReplacementMark);
        return p + 1;
    }
    if (canWrite()) {
        char sequence[5] = {0, 0, 0, 0, 0};
        std::memcpy(sequence, p, size_t(n));
        if (writeRaw(sequence, n) && receiver) receiver->addText(sequence);
    }
    return p + n;
}

// \uN: N below 0 stands for N + 65536; a high surrogate waits for the low
// one that follows it. The fallback characters after it are dropped.
bool RtfTextConverter::writeUnicode(int32_t number) noexcept
{
    fallbackLeft = 0;
    if (state.skip) return true;
    uint32_t c = uint32_t(number < 0 ? int64_t(number) + UnicodeWrap : int64_t(number));
    bool ok = true;
    if (highSurrogate != 0 && isLowSurrogate(c)) {
        c = 0x10000 + ((highSurrogate - 0xD800) << 10) + (c - 0xDC00);
        highSurrogate = 0;
    } else if (highSurrogate != 0) {
        highSurrogate = 0;
        ok = writeCodePoint(ReplacementMark);
    }
    if (c >= SymbolRangeStart && c <= SymbolRangeEnd) {
        // A symbol font's character: its glyph is a bullet or no letter.
        const uint32_t symbol = symbolCharacter(c - SymbolRangeStart);
        if (symbol != 0 || c == SymbolRangeStart + SymbolBullet) c = Bullet;
    }
    if (isHighSurrogate(c)) {
        highSurrogate = c;
    } else if (ok) {
        ok = writeCodePoint(c);
    }
    fallbackLeft = state.unicodeSkip;
    return ok;
}

int32_t RtfTextConverter::currentCodePage() const noexcept
{
    for (int32_t i = 0; i < fontCount; ++i)
        if (fonts[i].font == state.font && fonts[i].codePage != 0) return fonts[i].codePage;
    return documentCodePage;
}

int32_t RtfTextConverter::currentFontKind() const noexcept
{
    for (int32_t i = 0; i < fontCount; ++i)
        if (fonts[i].font == state.font) return fonts[i].kind;
    return TextFont;
}

// The character that a byte of the current font shows when the font is a
// symbol font and the glyph a bullet: the Symbol font's bullet, and every
// visible glyph of a dingbat font; 0 for every other byte and font.
uint32_t RtfTextConverter::symbolCharacter(uint32_t code) const noexcept
{
    const int32_t kind = currentFontKind();
    if (kind == SymbolFont && code == SymbolBullet) return Bullet;
    if (kind == DingbatFont && code > 0x20 && code != 0x7F && code != 0xA0) return Bullet;
    return 0;
}

RtfTextConverter::FontPage* RtfTextConverter::fontRecord(int32_t font) noexcept
{
    if (font < 0) return nullptr;
    for (int32_t i = 0; i < fontCount; ++i)
        if (fonts[i].font == font) return &fonts[i];
    if (fontCount == MaxFonts) return nullptr;
    fonts[fontCount] = FontPage{font, 0, 0, TextFont};
    return &fonts[fontCount++];
}

void RtfTextConverter::setFontPage(int32_t font, int32_t codePage) noexcept
{
    FontPage* record = fontRecord(font);
    if (record != nullptr) record->codePage = codePage;
}

// A character of a font or colour table's text: a font's name (up to its
// ';'), or the ';' that ends a colour entry.
void RtfTextConverter::readTableText(char c) noexcept
{
    if (state.colourTable) {
        if (c != ';') return;
        if (colourCount < MaxColours)
            colours[colourCount++] = pendingColour < 0 ? RichTextCallback::DefaultColour : pendingColour;
        pendingColour = -1;
        return;
    }
    if (c == ';') {
        endFontName();
        return;
    }
    if (fontNameLength < MaxFontName) {
        fontName[fontNameLength++] = c;
        fontName[fontNameLength] = 0;
    }
}

// A font of the symbol character set (\fcharset2) is a dingbat font unless
// it is the Symbol font, whose letters are Greek; the dingbat fonts are
// known by their names too.
void RtfTextConverter::endFontName() noexcept
{
    FontPage* record = fontRecord(definingFont);
    const char* name = fontName;
    while (*name == ' ') ++name;
    if (record != nullptr) {
        bool dingbats = false;
        for (const char* const* known = DingbatFonts; *known != nullptr; ++known) dingbats |= nameBegins(name, *known);
        if (nameBegins(name, "Symbol"))
            record->kind = SymbolFont;
        else if (dingbats || record->charset == 2)
            record->kind = DingbatFont;
    }
    fontNameLength = 0;
    fontName[0] = 0;
}

int32_t RtfTextConverter::colourOf(int32_t index) const noexcept
{
    return index > 0 && index < colourCount ? colours[index] : RichTextCallback::DefaultColour;
}

// Brings the output (ANSI mode) or the callback (plain mode) to the
// styles of the current state: in ANSI mode a style that ends resets them
// all, and those still on are written again.
bool RtfTextConverter::applyStyles() noexcept
{
    if (state.skip) return true;
    if (styleMode != AnsiMode && receiver) {
        // The size and colour only reach a callback.
        if (state.fontSize != appliedSize) {
            appliedSize = state.fontSize;
            receiver->setFontSize((appliedSize + 1) / 2);
        }
        const int32_t colour = colourOf(state.colour);
        if (colour != appliedColour) {
            appliedColour = colour;
            receiver->setTextColour(colour);
        }
    }
    if (state.styles == appliedStyles) return true;
    const int32_t target = state.styles;
    static const int32_t Bits[] = {BoldBit, ItalicBit, UnderlineBit};
    static const char* const AnsiOn[] = {AnsiBold, AnsiBold, AnsiUnderline};
    if (styleMode == AnsiMode) {
        bool ok = true;
        if ((appliedStyles & ~target) != 0) {
            ok = writeText(AnsiReset);
            appliedStyles = 0;
        }
        for (int kind = 0; kind < 3 && ok; ++kind)
            if ((target & Bits[kind]) != 0 && (appliedStyles & Bits[kind]) == 0) ok = writeText(AnsiOn[kind]);
        appliedStyles = target;
        return ok;
    }
    for (int kind = 0; kind < 3; ++kind) {
        const bool on = (target & Bits[kind]) != 0;
        if (on != ((appliedStyles & Bits[kind]) != 0) && receiver) receiver->setStyle(kind, on);
    }
    appliedStyles = target;
    return true;
}

bool RtfTextConverter::setStyles(int32_t styles) noexcept
{
    state.styles = styles;
    return applyStyles();
}

// The words of a font table entry: its number, character set and code page.
void RtfTextConverter::interpretFontWord(const char* w, int32_t n, int32_t number) noexcept
{
    if (isWord(w, n, "f")) {
        definingFont = number;
        fontNameLength = 0;
        fontName[0] = 0;
    } else if (isWord(w, n, "fcharset")) {
        setFontPage(definingFont, rtfcodepages::ofCharset(number));
        FontPage* record = fontRecord(definingFont);
        if (record != nullptr) record->charset = number;
    } else if (isWord(w, n, "cpg")) {
        setFontPage(definingFont, number);
    }
}

bool RtfTextConverter::interpret(const char* w, int32_t n, bool hasNumber, int32_t number) noexcept
{
    if (isWord(w, n, "uc")) {
        state.unicodeSkip = number > 0 ? number : 0;
        return true;
    }
    if (state.fontTable) {
        interpretFontWord(w, n, number);
        return true;
    }
    if (state.colourTable) {
        const int32_t channel = number < 0 ? 0 : number > 255 ? 255 : number;
        static const char* const Channels[] = {"red", "green", "blue"};
        static const int32_t Shifts[] = {16, 8, 0};
        for (int i = 0; i < 3; ++i) {
            if (!isWord(w, n, Channels[i])) continue;
            if (pendingColour < 0) pendingColour = 0;
            pendingColour = (pendingColour & ~(0xFF << Shifts[i])) | (channel << Shifts[i]);
        }
        return true;
    }
    if (groupDepth > 0 && isWord(w, n, "colortbl")) {
        state.skip = true;
        state.colourTable = true;
        colourCount = 0;
        pendingColour = -1;
        return true;
    }
    if (groupDepth > 0 && isWord(w, n, "fonttbl")) {
        state.skip = true;
        state.fontTable = true;
        return true;
    }
    if (groupDepth > 0 && isOneOf(w, n, HiddenDestinations)) {
        state.skip = true;
        return true;
    }
    if (state.skip) return true;
    return interpretInText(w, n, hasNumber, number);
}

// The control words of the document's text. A style word without a number,
// or with one other than 0, turns its style on.
bool RtfTextConverter::interpretInText(const char* w, int32_t n, bool hasNumber, int32_t number) noexcept
{
    const bool on = !hasNumber || number != 0;
    if (isWord(w, n, "tab") || isWord(w, n, "cell")) return writeChar('\t');
    if (isWord(w, n, "endash") || isWord(w, n, "emdash")) return writeText("-");
    if (isWord(w, n, "lquote") || isWord(w, n, "rquote")) return writeText("'");
    if (isWord(w, n, "ldblquote") || isWord(w, n, "rdblquote")) return writeText("\"");
    if (isWord(w, n, "bullet")) return writeCodePoint(Bullet);
    if (isWord(w, n, "emspace") || isWord(w, n, "enspace") || isWord(w, n, "qmspace")) return writeChar(' ');
    if (isWord(w, n, "pard")) {
        if (receiver) receiver->resetFormatting();
        // The callback has ended them; the paragraph keeps them.
        appliedStyles = 0;
        appliedSize = 0;
        appliedColour = RichTextCallback::DefaultColour;
        return applyStyles();
    }
    if (isWord(w, n, "par") || isWord(w, n, "line") || isWord(w, n, "row")) {
        if (receiver) receiver->endParagraph();
        return writeRaw("\n", 1);  // not passed to addText
    }
    if (receiver) {
        static const char* const Alignments[] = {"qc", "ql", "qr", "qj"};
        static const int32_t Codes[] = {RichTextCallback::Centre, RichTextCallback::Left, RichTextCallback::Right,
                                        RichTextCallback::Justify};
        for (int i = 0; i < 4; ++i)
            if (isWord(w, n, Alignments[i])) receiver->setAlignment(Codes[i]);
        if (isWord(w, n, "li")) receiver->setLeftIndent(int32_t(double(number) * TwipsToTenthMm));
        if (isWord(w, n, "fi")) receiver->setFirstLineIndent(int32_t(double(number) * TwipsToTenthMm));
    }
    if (isWord(w, n, "fs")) {
        state.fontSize = number <= 0 ? 0 : number > MaxFontSize ? MaxFontSize : number;
        return applyStyles();
    }
    if (isWord(w, n, "cf")) {
        state.colour = number > 0 ? number : 0;
        return applyStyles();
    }
    if (isWord(w, n, "b")) return setStyles(on ? state.styles | BoldBit : state.styles & ~BoldBit);
    if (isWord(w, n, "i")) return setStyles(on ? state.styles | ItalicBit : state.styles & ~ItalicBit);
    if (isWord(w, n, "ulnone")) return setStyles(state.styles & ~UnderlineBit);
    if (isOneOf(w, n, UnderlineWords))
        return setStyles(on ? state.styles | UnderlineBit : state.styles & ~UnderlineBit);
    if (isWord(w, n, "plain")) {
        state.fontSize = 0;
        state.colour = 0;
        return setStyles(0);
    }
    if (isWord(w, n, "f")) state.font = number;
    if (isWord(w, n, "deff") && groupDepth <= 1) state.font = number;
    if (isWord(w, n, "ansicpg") && number > 0) documentCodePage = number;
    if (isWord(w, n, "ansi")) documentCodePage = rtfcodepages::Windows1252;
    if (isWord(w, n, "mac")) documentCodePage = 10000;
    if (isWord(w, n, "pc")) documentCodePage = 437;
    if (isWord(w, n, "pca")) documentCodePage = 850;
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
