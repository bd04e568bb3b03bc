// The windows of the long-text elements and what writes into them: the rich
// text control behind the small sink interface that the markup translator
// and the RTF callback write through (so that their call sequences can be
// recorded without a display), the RTF callback itself, and an HTML view
// that never follows a link.
#pragma once

#include <cstdint>
#include <string>

#include <wx/colour.h>
#include <wx/html/htmlwin.h>

#include "frontend/markup/RichEditTranslator.h"
#include "frontend/markup/RtfTextConverter.h"
#include "gui/controls/ThemedText.h"

class wxRichTextCtrl;

// The rich text control as the markup translator and the RTF callback use
// it: the translator's calls, underline, and the point size of the
// control's base font. Texts are UTF-8; colours red in the low byte, then
// green, blue and the opacity.
class RichTextSink : public RichTextTarget {
public:
    virtual void BeginUnderline() = 0;
    // The point size of the control's font (the base of every style).
    virtual int32_t GetFontPointSize() = 0;
    // Changes the point size of the control's font: the whole control,
    // text already written included.
    virtual void SetFontPointSize(int32_t points) = 0;
};

// The sink over a toolkit rich text control (not owned). Each text is
// converted from UTF-8 as a whole when it is written.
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
    int32_t GetFontPointSize() override;
    void SetFontPointSize(int32_t points) override;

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
// A character style is ended (EndStyle) only while it is open: a stray
// "style off" would otherwise take away another entry of the style stack,
// such as the text colour.
class wxRTFCallback : public RichTextCallback {
public:
    // The toolkit's paragraph alignments.
    enum ToolkitAlignment : int { ToolkitLeft = 1, ToolkitCentre = 2, ToolkitRight = 3, ToolkitJustified = 4 };
    enum StyleBit : int32_t { BoldBit = 1, ItalicBit = 2, UnderlineBit = 4 };

    // The control (not owned) must outlive the callback. A valid colour is
    // the script's text colour: it is pushed (twice: once as it is set, once
    // more by the set-up) and pushed again by every formatting reset.
    wxRTFCallback(RichTextSink& control, const wxColour& colour);
    ~wxRTFCallback() override = default;

    void addText(const char* text) override;
    void endParagraph() override;
    void setStyle(int32_t kind, bool on) override;
    void setFontSize(int32_t points) override;
    void setAlignment(int32_t code) override;
    void resetFormatting() override;
    void setLeftIndent(int32_t amount) override;
    void finish() override;
    // Not called by the converter: stores the colour and pushes it.
    virtual void setTextColour(const wxColour& colour);

    // For tests.
    int32_t openStyles() const { return styleFlags; }
    const std::string& pending() const { return pendingText; }

private:
    void flushText();

    std::string pendingText;  // UTF-8
    wxColour textColour;
    bool colourSet = false;
    bool alignmentOpen = false;
    int32_t styleFlags = 0;
    int32_t defaultFontSize = 0;
    int32_t indentOpen = 0;
    int32_t pendingBreaks = 0;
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
