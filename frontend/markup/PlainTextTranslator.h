// InstallerPlainTextTranslator: renders the markup tree as plain text, for
// the console (word-wrapped and fully justified to the line width) and for
// plain multi-line text controls (no wrapping). Lists get their markers
// ("- ", "1. ", "a. ") and indentation; headings and emphasis can be marked
// with ANSI escape sequences; everything else is line structure.
//
// It reads the MarkdownOptions record as:
//   flags        bit 0 ANSI styles ("\033[1m" ... "\033[0m" around headings,
//                bold and italic); bit 1 list indentation; bit 2 word wrap
//                (each text wrapped to the line width and ended with a line
//                feed); bit 3 collect the texts of paragraphs, composites and
//                emphasis into one run, wrapped when the outermost ends
//   indentChar   the character of every indentation
//   bulletChar   the marker of bullet items (kept by the list levels)
//   indentWidth  indent characters per list level
//   separator    the line width in bytes
// Widths count bytes (escape sequences included). A line width that leaves
// less than one column beside a list prefix is taken as one column.
#pragma once

#include <cstdint>

#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "frontend/markup/BKMTranslator.h"
#include "frontend/markup/ListLevelStack.h"
#include "frontend/markup/MarkdownDocument.h"

class InstallerPlainTextTranslator : public BKMTranslator {
public:
    enum : uint8_t { AnsiStyles = 0x01, ListIndent = 0x02, WordWrap = 0x04, CollectRuns = 0x08 };
    static constexpr int64_t OutputBlockSize = 0x4000;
    static constexpr int64_t LineBlockSize = 256;

    explicit InstallerPlainTextTranslator(const MarkdownOptions& options) noexcept;
    ~InstallerPlainTextTranslator() = default;

    void beginDocument() override;
    void endDocument() override;
    void beginHeading(int level) override;  // bit 0: "\033[1m"
    void endHeading(int level) override;    // bit 0: "\033[0m"; two line feeds
    void beginList(int kind) override;
    void endList(int kind) override;
    void beginListItem() override;  // bit 1: indentation; the marker
    void endListItem() override;    // a line feed
    void beginBold() override;
    void endBold() override;
    void beginItalic() override;
    void endItalic() override;
    void beginQuote() override;
    void endQuote() override;
    void beginParagraph() override;
    void endParagraph() override;  // the collected run; a line feed
    void beginComposite() override;
    void endComposite() override;
    void addText(const char* text) override;
    void reserve(int64_t n) override;  // output block 2n, line buffer n

    RefString getResult() const;
    // The output text; never null.
    const char* getResultCStr() const;

private:
    struct Word {
        const char* text;
        int64_t length;
    };

    bool containerOpen() const noexcept;
    void startRun() noexcept;
    void flushRun() noexcept;
    void styleOn() noexcept;
    void styleOff() noexcept;
    int64_t prefixWidth() const noexcept;
    void writeWrapped(const char* text, int64_t prefix) noexcept;
    bool collectWords(const char* text, int64_t available, GrowableArray<Word>& words) noexcept;
    void writeLine(const GrowableArray<Word>& words, int32_t first, int32_t end, int64_t slack,
                   int64_t indent) noexcept;

    uint8_t openParagraphs;
    uint8_t openComposites;
    uint8_t openBold;
    uint8_t openItalic;
    uint8_t flags;
    char indentChar;
    int32_t indentWidth;
    int32_t lineWidth;
    ListLevelStack levels;
    StringBuilder output;
    StringBuilder line;
    bool markerPending;
    bool textSinceMarker;
};
