// RtfTextConverter: reads an RTF text into plain text, optionally re-flowed
// to a line width with full justification and optionally carrying ANSI
// escape sequences for the character styles; a RichTextCallback, when set,
// is told of the text runs and formatting changes as they come.
//
// What it understands: groups, which scope the character formatting (bold,
// italic, underline, the font size and the text colour end with the group
// that set them), the font and the Unicode fallback count; the colour
// table; the destinations that are not text (the font and style tables,
// the document information, pictures, objects, headers and footers, field
// instructions, every "\*" group), whose text is dropped; escaped bytes ("\'hh"), decoded in the code page of the
// current font's character set or else of the document (\ansicpg; \ansi,
// \mac, \pc, \pca; Windows-1252 when none is named; in the multi-byte
// Asian code pages a lead byte and its trail byte together, by the
// system's conversion); Unicode characters
// (\uN, its N fallback characters of \ucN skipped, 1 by default); and a
// few control words for paragraphs, tabs, quotes, dashes, bullets, bold,
// italic, underline, font size (\fsN), text colour (\cfN), alignment, left
// and first-line indent (\li, \fi: a negative \fi is a hanging indent, as
// the lines of a list item have). A bullet (\bullet, the bullet of the
// Symbol font, any character of a dingbat font such as Wingdings, whose
// glyphs word processors use as list marks) is written as U+2022. Bytes of 0x80 and above that are
// not part of a well-formed UTF-8 sequence are decoded in the code page, so
// that the text is always UTF-8. A character that the code page does not
// define becomes "?".
//
// Control words are matched whole (letters, then an optional signed
// number). The input is never read past its terminator: a trailing
// backslash or a cut "\'" escape ends the text; control words are consumed
// whole and interpreted by their first 110 letters; numbers saturate; the
// formatting of groups nested deeper than 256 is not restored.
#pragma once

#include <cstdint>

// The receiver of styled text. Texts are UTF-8.
class RichTextCallback {
public:
    enum Style : int32_t { Bold = 0, Italic = 1, Underline = 2 };
    enum Alignment : int32_t { Left = 0, Centre = 1, Right = 2, Justify = 3 };

    virtual ~RichTextCallback() = default;
    // A written character (a whole UTF-8 sequence together) or an inserted
    // text; never the line feed of a paragraph end.
    virtual void addText(const char* text) = 0;
    // Control word par.
    virtual void endParagraph() = 0;
    // A character style that changes (control words, the end of the
    // group that set it), plain mode only.
    virtual void setStyle(int32_t kind, bool on) = 0;
    // The font size that changes (control word fs, the end of the group
    // that set it), plain mode only; points, 0 = the default size.
    virtual void setFontSize(int32_t points) = 0;
    // Alignment control words.
    virtual void setAlignment(int32_t code) = 0;
    // Control word pard (followed by setStyle for each character style
    // still on, since pard leaves them on); and at the end of the text in
    // plain mode.
    virtual void resetFormatting() = 0;
    // Control word li, in tenths of a millimetre.
    virtual void setLeftIndent(int32_t amount) = 0;
    // Once, at the end of the text.
    virtual void finish() = 0;
    // The text colour that changes (control word cf, the end of the group
    // that set it), plain mode only: red in bits 16-23, green 8-15, blue
    // 0-7; DefaultColour for the receiver's own (the table's automatic
    // entry, cf0, a paragraph reset).
    static constexpr int32_t DefaultColour = -1;
    virtual void setTextColour(int32_t colour) { (void)colour; }
    // Control word fi, in tenths of a millimetre: where a paragraph's first
    // line starts relative to its left indent (negative: to the left of it,
    // a hanging indent). A paragraph reset sets it back to 0.
    virtual void setFirstLineIndent(int32_t amount) { (void)amount; }
};

class RtfTextConverter {
public:
    enum Mode : int { AnsiMode = 0, PlainMode = 1 };  // any mode but 0 is plain
    static constexpr int32_t MaxControlWord = 110;
    static constexpr int32_t InitialCapacity = 1000;
    static constexpr double GrowthFactor = 1.25;
    static constexpr double SourceCapacityFactor = 1.1;
    static constexpr int32_t TabWidth = 8;
    static constexpr double TwipsToTenthMm = 0.17638888888888887;

    RtfTextConverter() noexcept : output(nullptr) { init(); }
    ~RtfTextConverter() { release(); }
    RtfTextConverter(const RtfTextConverter&) = delete;
    RtfTextConverter& operator=(const RtfTextConverter&) = delete;

    // Lengths 0, no output, no callback (an output still held is freed).
    void init() noexcept;
    // The callback (not owned) or null.
    void setCallback(RichTextCallback* callback) noexcept { receiver = callback; }
    // Frees the previous output, then converts. The output text (owned by
    // the converter, valid until release or the next convert), or null for
    // a null text, a '}' that closes no group, groups open at the end, a
    // text of 2^30 bytes or more, or when memory runs out. Mode 0: character
    // styles become escape sequences; any other mode: they go to the
    // callback. width > 0: the text is re-flowed to that width.
    const char* convert(const char* rtf, int mode, int width) noexcept;
    // Frees the output.
    void release() noexcept;

    int32_t outputLength() const noexcept { return outputUsed; }

private:
    // The state of one conversion, as a new one starts.
    void resetState() noexcept;
    static constexpr int32_t MaxSavedGroups = 256;
    static constexpr int32_t MaxFonts = 128;
    static constexpr int32_t MaxColours = 256;
    static constexpr int32_t MaxFontName = 32;
    enum StyleBit : int32_t { BoldBit = 1, ItalicBit = 2, UnderlineBit = 4 };

    // What a group scopes: saved when it opens, restored when it closes.
    struct GroupState {
        int32_t styles = 0;        // StyleBit
        int32_t font = -1;         // \fN in effect; -1 none
        int32_t unicodeSkip = 1;   // \ucN
        int32_t fontSize = 0;      // \fsN, half-points; 0 the default
        int32_t colour = 0;        // \cfN, an index of the colour table; 0 the default
        bool skip = false;         // a destination whose text is dropped
        bool fontTable = false;    // \fonttbl: \fN and \fcharsetN define fonts
        bool colourTable = false;  // \colortbl: the colours, each ended by ';'
        bool detail = false;       // a "\*" group (inside a table: not its text)
    };
    // What the glyphs of a font are.
    enum FontKind : int32_t { TextFont, SymbolFont, DingbatFont };
    struct FontPage {
        int32_t font;
        int32_t codePage;
        int32_t charset;
        int32_t kind;  // FontKind
    };

    bool startOutput(int64_t capacity) noexcept;
    bool ensureRoom(int64_t added) noexcept;
    bool writeRaw(const char* text, int64_t n) noexcept;
    bool writeChar(char c) noexcept;
    bool writeText(const char* text) noexcept;
    bool writeCodePoint(uint32_t codePoint) noexcept;
    bool readText(const char* rtf) noexcept;
    void openGroup() noexcept;
    bool closeGroup() noexcept;
    const char* readEscape(const char* p) noexcept;
    const char* readControlWord(const char* p) noexcept;
    const char* readCharCode(const char* p) noexcept;
    const char* readTrailByte(const char* p, int32_t codePage, unsigned char lead) noexcept;
    const char* readPlainBytes(const char* p) noexcept;
    bool interpret(const char* word, int32_t length, bool hasNumber, int32_t number) noexcept;
    bool interpretInText(const char* word, int32_t length, bool hasNumber, int32_t number) noexcept;
    void interpretFontWord(const char* word, int32_t length, int32_t number) noexcept;
    bool writeUnicode(int32_t number) noexcept;
    bool dropFallback() noexcept;
    bool setStyles(int32_t styles) noexcept;
    void readTableText(char c) noexcept;
    void endFontName() noexcept;
    int32_t currentFontKind() const noexcept;
    uint32_t symbolCharacter(uint32_t code) const noexcept;
    FontPage* fontRecord(int32_t font) noexcept;
    int32_t colourOf(int32_t index) const noexcept;
    bool applyStyles() noexcept;
    bool finishText() noexcept;
    int32_t currentCodePage() const noexcept;
    void setFontPage(int32_t font, int32_t codePage) noexcept;
    bool reflow(int32_t width) noexcept;
    bool reflowPiece(const char* piece, int64_t length, int64_t width) noexcept;
    bool canWrite() const noexcept { return !state.skip; }

    int32_t sourceLength;
    int32_t outputUsed;
    int32_t outputCapacity;
    int32_t groupDepth;
    char* output;
    RichTextCallback* receiver;
    int styleMode;
    bool failed;
    GroupState state;
    GroupState saved[MaxSavedGroups];  // the state outside each open group
    int32_t appliedStyles;             // the styles the output (or the callback) has on
    int32_t appliedSize;               // the font size the callback has (half-points; 0 the default)
    int32_t appliedColour;             // the colour the callback has (RichTextCallback::DefaultColour)
    int32_t documentCodePage;
    int32_t fallbackLeft;  // characters of a \uN fallback still to drop
    uint32_t highSurrogate;
    int32_t definingFont;
    int32_t fontCount;
    FontPage fonts[MaxFonts];
    int32_t fontNameLength;
    char fontName[MaxFontName + 1];  // of the font table entry being read
    int32_t colourCount;
    int32_t colours[MaxColours];  // 0xRRGGBB, or DefaultColour
    int32_t pendingColour;        // of the colour table entry being read; -1 none yet
};
