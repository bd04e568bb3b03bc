// WxRichEditTranslator: renders the markup tree into a rich text control
// through its style stack: headings become centred bold paragraphs,
// paragraphs become paragraphs, list items indented paragraphs that start
// with their marker, bold and italic character styles; the text can carry
// the installation's text colour.
//
// The control is reached through RichTextTarget, the nine calls the
// translator makes; the graphical front end adapts the toolkit's control to
// it. Text is written lazily: a node's text waits until the next style change
// or block end, so that each run is written with the styles open when it was
// collected. Style entries left open (a colour per list item) stay until the
// control is cleared.
//
// It reads the MarkdownOptions record as:
//   flags        bit 0 text colour (pushed at the start and at every list
//                item); bit 1 list indentation
//   indentWidth  left indent per list level, in tenths of a millimetre
//   separator    the text colour: red in the low byte, then green, then blue
#pragma once

#include <cstdint>

#include "foundation/StringBuilder.h"
#include "frontend/markup/BKMTranslator.h"
#include "frontend/markup/ListLevelStack.h"
#include "frontend/markup/MarkdownDocument.h"

// The rich text control as the translator uses it. Texts are UTF-8.
class RichTextTarget {
public:
    // The toolkit's paragraph alignments used.
    enum Alignment : int { AlignLeft = 1, AlignCentre = 2 };

    virtual ~RichTextTarget() = default;

    // Empties the control.
    virtual void Clear() = 0;
    // Pushes a text colour: red in the low byte, then green, then blue; the
    // high byte is the opacity (always 0xFF here).
    virtual void BeginTextColour(uint32_t colour) = 0;
    virtual void BeginAlignment(int alignment) = 0;
    virtual void BeginBold() = 0;
    virtual void BeginItalic() = 0;
    // Pushes a left indent (tenths of a millimetre) and sub-indent.
    virtual void BeginLeftIndent(int32_t indent, int32_t subIndent) = 0;
    // Removes the most recently pushed style entry, whatever it is.
    virtual void EndStyle() = 0;
    // Appends a new paragraph holding the text.
    virtual void AddParagraph(const char* text) = 0;
    // Appends the text at the end of the last paragraph.
    virtual void AppendText(const char* text) = 0;
};

class WxRichEditTranslator : public BKMTranslator {
public:
    enum : uint8_t { TextColour = 0x01, ListIndent = 0x02 };
    static constexpr char Bullet = '-';
    static constexpr int64_t PendingBlockSize = 0x4000;
    static constexpr uint32_t Opaque = 0xFF000000u;

    // The control is not owned and must outlive the translator.
    WxRichEditTranslator(RichTextTarget& control, const MarkdownOptions& options) noexcept;
    ~WxRichEditTranslator() = default;

    void beginDocument() override;  // Clear; bit 0 colour; left alignment
    void endDocument() override;    // the rest of the text; EndStyle
    void beginHeading(int level) override;
    void endHeading(int level) override;
    void beginList(int kind) override;
    void endList(int kind) override;
    void beginListItem() override;
    void endListItem() override;
    void beginBold() override;
    void endBold() override;
    void beginItalic() override;
    void endItalic() override;
    void beginQuote() override;  // nothing: quotes are ordinary paragraphs
    void endQuote() override;
    void beginParagraph() override;
    void endParagraph() override;
    void beginComposite() override;  // nothing
    void endComposite() override;    // nothing
    void addText(const char* text) override;
    void reserve(int64_t n) override;  // pending text block size n

private:
    void flush();
    uint32_t opaqueColour() const noexcept;

    ListLevelStack levels;
    RichTextTarget& control;
    uint8_t flags;
    int32_t indentWidth;
    uint32_t colour;
    StringBuilder pending;
    bool paragraphPending;
    int32_t openIndent;
};
