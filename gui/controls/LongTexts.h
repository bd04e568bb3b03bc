// The windows of the long-text elements and what writes into them: the rich
// text control behind the small sink interface that the markup translator
// and the RTF callback write through (so that their call sequences can be
// recorded without a display), the RTF callback itself, and an HTML view
// that never follows a link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/html/htmlwin.h>

#include "frontend/markup/RichEditTranslator.h"
#include "frontend/markup/RtfTextConverter.h"
#include "gui/controls/ThemedText.h"

class wxRichTextCtrl;

// The rich text control as the markup translator and the RTF callback use
// it: the translator's calls, underline and font sizes. Texts are UTF-8;
// colours red in the low byte, then green, blue and the opacity. A left
// indent with a positive sub-indent (a hanging indent) also puts a tab stop
// where the later lines begin, so that a list mark's tab reaches them.
class RichTextSink : public RichTextTarget {
public:
    virtual void BeginUnderline() = 0;
    // Pushes a font size in points.
    virtual void BeginFontSize(int32_t points) = 0;
};

// The sink over a toolkit rich text control (not owned). Each text is
// converted from UTF-8 as a whole when it is written; the paragraph it is
// written into takes the alignment and left indent in effect.
class WxRichTextSink : public RichTextSink {
public:
    explicit WxRichTextSink(wxRichTextCtrl* control) : control(control) {}

    void Clear() override;
    void BeginTextColour(uint32_t colour) override;
    void BeginAlignment(int alignment) override;
    void BeginBold() override;
    void BeginItalic() override;
    void BeginUnderline() override;
    void BeginLeftIndent(int32_t indent, int32_t subIndent) override;
    void EndStyle() override;
    void AddParagraph(const char* text) override;
    void AppendText(const char* text) override;
    void BeginFontSize(int32_t points) override;

private:
    wxRichTextCtrl* control;
};

// The colour value of the sink for a toolkit colour.
uint32_t sinkColour(const wxColour& colour);

// The receiver of the RTF converter's styled text on a rich text control.
// Text is collected as UTF-8 bytes and converted as a whole when it is
// written (the converter hands over one character at a time), so that each
// run carries the styles open while it was collected; every formatting
// change writes the text collected so far first. A paragraph end is written
// lazily: it becomes an empty paragraph only when more text or another
// paragraph end follows.
//
// Font sizes and the document's text colours are style entries too, so
// that they hold for the text they were given for. A document colour that
// does not contrast 3:1 with the control's background (black text of a
// document on a dark themed page) gives way to the text colour the callback
// was set up with, or the control's own.
//
// The control's styles are a stack whose EndStyle takes away the entry
// pushed last, whatever it is. The callback keeps the list of the entries
// it pushed, so that it ends the very entry a change is about (bold off
// ends the bold entry even when an alignment was pushed after it: the
// entries above it are ended and pushed again), and never ends one that is
// not open (a stray "bold off" would otherwise take away the text colour).
class wxRTFCallback : public RichTextCallback {
public:
    // The toolkit's paragraph alignments.
    enum ToolkitAlignment : int { ToolkitLeft = 1, ToolkitCentre = 2, ToolkitRight = 3, ToolkitJustified = 4 };
    enum StyleBit : int32_t { BoldBit = 1, ItalicBit = 2, UnderlineBit = 4 };

    // The control (not owned) must outlive the callback. A valid colour is
    // the text colour of everything written that the document gives no
    // colour of its own; background is the control's.
    wxRTFCallback(RichTextSink& control, const wxColour& colour, const wxColour& background = wxColour());
    ~wxRTFCallback() override = default;

    void addText(const char* text) override;
    void endParagraph() override;
    void setStyle(int32_t kind, bool on) override;
    void setFontSize(int32_t points) override;
    void setAlignment(int32_t code) override;
    void resetFormatting() override;
    void setLeftIndent(int32_t amount) override;
    void finish() override;
    void setTextColour(int32_t colour) override;
    void setFirstLineIndent(int32_t amount) override;
    // Not called by the converter: the text colour from here on.
    virtual void setTextColour(const wxColour& colour);

    // For tests.
    int32_t openStyles() const { return styleFlags; }
    const std::string& pending() const { return pendingText; }

private:
    enum EntryKind : int32_t {
        ColourEntry,
        AlignmentEntry,
        IndentEntry,
        BoldEntry,
        ItalicEntry,
        UnderlineEntry,
        SizeEntry,
        DocumentColourEntry
    };
    struct Entry {
        EntryKind kind;
        int32_t value;    // the colour (sink value), the toolkit alignment, the indent or the size
        int32_t sub = 0;  // the sub-indent of an indent
    };

    void flushText();
    void push(const Entry& entry);
    // The indent entry for the left and first-line indents now set.
    void pushIndent();
    // Ends every open entry of the kinds (bits 1 << EntryKind), and pushes
    // again the others that were above the lowest of them. False when none
    // was open.
    bool endEntries(int32_t kinds);

    std::string pendingText;  // UTF-8
    int32_t styleFlags = 0;
    int32_t pendingBreaks = 0;
    int32_t leftIndent = 0;   // tenths of a millimetre
    int32_t firstIndent = 0;  // of the first line, from the left indent
    wxColour background;
    std::vector<Entry> entries;  // as pushed, the last on top
    RichTextSink* control;
};

// The HTML view of an HtmlEditText element: the themed view, whose link
// clicks do nothing (the toolkit would load the linked page, a file of the
// machine among them, into the view).
class LongTextHtmlWindow : public wxCustomHtmlWindow {
public:
    using wxCustomHtmlWindow::wxCustomHtmlWindow;
    void OnLinkClicked(const wxHtmlLinkInfo& link) override;
};
