// The HTML translators of the markup tree: BasicHTMLTranslator writes the
// document as HTML (optionally with a document header and footer, indented
// and with line breaks after block tags); InstallerHTMLTranslator wraps the
// body in a font tag of the installation's text colour. formatHtmlColour
// gives the "#rrggbb" form of a script colour value.
//
// Node texts are escaped ('&', '"', '<' and '>'; the apostrophe stays); the
// title is written as given (it comes from the installation script).
#pragma once

#include <cstdint>

#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "frontend/markup/BKMTranslator.h"

struct HtmlTranslatorOptions {
    // Alignment table indexes (the style codes of the HAlign / TAlign keys).
    enum Alignment : uint8_t {
        AlignNone = 0,
        AlignLeft = 1,
        AlignRight = 2,
        AlignCenter = 3,
        AlignJustify = 4,
        AlignmentCount = 5
    };

    bool writeHeader = false;                // write the document header
    bool writeFooter = false;                // write the document footer
    bool indent = false;                     // indent the lines of the output
    bool newlines = false;                   // write the newline character after block tags
    uint8_t indentWidth = 1;                 // indent characters per level
    uint8_t baseIndent = 0;                  // levels added to the depth for block tags
    uint8_t headingAlignment = AlignNone;    // index into the alignment table
    uint8_t paragraphAlignment = AlignNone;  // index into the alignment table
    char indentChar = '\t';
    char newlineChar = '\n';
    RefString title;   // null or empty: "[Untitled]"
    RefString header;  // custom header written instead of the standard one when not empty
    RefString footer;  // custom footer, likewise
};

// The record of InstallerHTMLTranslator: the base options, a colour flag and
// a colour value (red in the low byte, then green, then blue; the high byte,
// the opacity, is ignored).
struct InstallerHtmlTranslatorOptions : HtmlTranslatorOptions {
    bool useColour = false;
    uint32_t colour = 0;
};

// '#' and the red, green and blue bytes of the colour value (red in the low
// byte) as two lower-case hexadecimal digits each: 0x12AB gives "#ab1200".
RefString formatHtmlColour(uint32_t colour) noexcept;

class BasicHTMLTranslator : public BKMTranslator {
public:
    static constexpr int64_t OutputBlockSize = 0x4000;

    explicit BasicHTMLTranslator(const HtmlTranslatorOptions& options) noexcept;
    ~BasicHTMLTranslator() = default;

    // Empties the output; the header lines (or the custom header) when asked.
    void beginDocument() override;
    // The footer lines (or the custom footer) when asked.
    void endDocument() override;
    void beginHeading(int level) override;  // "<hN" + heading alignment + ">"
    void endHeading(int level) override;
    void beginList(int kind) override;  // "<ul>", "<ol>" or "<ol type=\"a\">"
    void endList(int kind) override;
    void beginListItem() override;
    void endListItem() override;
    void beginBold() override;  // "<strong>"
    void endBold() override;
    void beginItalic() override;  // "<em>"
    void endItalic() override;
    void beginQuote() override;  // "<blockquote>"
    void endQuote() override;
    void beginParagraph() override;  // "<p" + paragraph alignment + ">"
    void endParagraph() override;
    void beginComposite() override;           // nothing
    void endComposite() override;             // nothing
    void addText(const char* text) override;  // escaped
    void reserve(int64_t n) override;         // output block size 2n

    // The output as a new string.
    RefString getResult() const;
    // The output text, valid until the translator changes or goes; never null.
    const char* getResultCStr() const;

protected:
    void writeIndentation(int32_t levels);
    void writeNewline();
    void writePendingNewline();
    void writeLines(const char* const* lines, const int32_t* depths, int32_t count);

    bool pendingNewline;
    int32_t depth;
    HtmlTranslatorOptions options;
    StringBuilder output;
};

class InstallerHTMLTranslator : public BasicHTMLTranslator {
public:
    explicit InstallerHTMLTranslator(const InstallerHtmlTranslatorOptions& options) noexcept;
    ~InstallerHTMLTranslator() = default;

    // The base document start, then "<font color=\"#rrggbb\">" and a newline
    // when the colour flag is set.
    void beginDocument() override;
    // A newline and "</font>" when the colour flag is set, then the base.
    void endDocument() override;

private:
    InstallerHtmlTranslatorOptions installerOptions;
};
