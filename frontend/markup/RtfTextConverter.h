// RtfTextConverter: reads a small RTF text (groups, escaped characters and a
// few control words for paragraphs, tabs, quotes, bold, italic, underline,
// alignment and left indent) into plain text, optionally re-flowed to a line
// width with full justification and optionally carrying ANSI escape
// sequences for the character styles; a RichTextCallback, when set, is told
// of the text runs and formatting changes as they come.
//
// Text is written only at group depth 0 or 1 (deeper groups are font and
// colour tables and the like); control words are interpreted at any depth.
// The input is never read past its terminator: a trailing backslash or a cut
// "\'" escape ends the text; control words are consumed whole and
// interpreted by their first 110 characters; numbers saturate.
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
    // Character style control words, plain mode only.
    virtual void setStyle(int32_t kind, bool on) = 0;
    // Never called by the converter (points; 0 = the default size).
    virtual void setFontSize(int32_t points) = 0;
    // Alignment control words.
    virtual void setAlignment(int32_t code) = 0;
    // Control word pard; and at the end of the text in plain mode.
    virtual void resetFormatting() = 0;
    // Control word li, in tenths of a millimetre.
    virtual void setLeftIndent(int32_t amount) = 0;
    // Once, at the end of the text.
    virtual void finish() = 0;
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
    bool startOutput(int64_t capacity) noexcept;
    bool ensureRoom(int64_t added) noexcept;
    bool writeRaw(const char* text, int64_t n) noexcept;
    bool writeChar(char c) noexcept;
    bool writeText(const char* text) noexcept;
    bool readText(const char* rtf) noexcept;
    const char* readEscape(const char* p) noexcept;
    const char* readControlWord(const char* p) noexcept;
    const char* readCharCode(const char* p) noexcept;
    const char* readPlainBytes(const char* p) noexcept;
    bool interpret(const char* word, int32_t length) noexcept;
    bool writeStyle(int32_t kind, bool on, const char* ansi) noexcept;
    bool reflow(int32_t width) noexcept;
    bool reflowPiece(const char* piece, int64_t length, int64_t width) noexcept;
    bool canWrite() const noexcept { return groupDepth <= 1; }

    int32_t sourceLength;
    int32_t outputUsed;
    int32_t outputCapacity;
    int32_t groupDepth;
    char* output;
    RichTextCallback* receiver;
    int styleMode;
    bool failed;
};
