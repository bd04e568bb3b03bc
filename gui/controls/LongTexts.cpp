#include "gui/controls/LongTexts.h"

#include <wx/font.h>
#include <wx/richtext/richtextctrl.h>

void WxRichTextSink::Clear()
{
    control->Clear();
}

void WxRichTextSink::BeginTextColour(uint32_t colour)
{
    control->BeginTextColour(
        wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, (colour >> 24) & 0xFF));
}

void WxRichTextSink::BeginAlignment(int alignment)
{
    control->BeginAlignment(static_cast<wxTextAttrAlignment>(alignment));
}

void WxRichTextSink::BeginBold()
{
    control->BeginBold();
}

void WxRichTextSink::BeginItalic()
{
    control->BeginItalic();
}

void WxRichTextSink::BeginUnderline()
{
    control->BeginUnderline();
}

void WxRichTextSink::BeginLeftIndent(int32_t indent, int32_t subIndent)
{
    control->BeginLeftIndent(indent, subIndent);
}

void WxRichTextSink::EndStyle()
{
    control->EndStyle();
}

void WxRichTextSink::AddParagraph(const char* text)
{
    control->AddParagraph(wxString::FromUTF8(text != nullptr ? text : ""));
}

void WxRichTextSink::AppendText(const char* text)
{
    if (text == nullptr || text[0] == 0) return;
    // Moving the insertion point makes the style under it the default one;
    // the text takes the styles pushed so far instead.
    const wxRichTextAttr style = control->GetDefaultStyleEx();
    control->SetInsertionPointEnd();
    control->SetAndShowDefaultStyle(style);
    control->WriteText(wxString::FromUTF8(text));
}

int32_t WxRichTextSink::GetFontPointSize()
{
    return control->GetFont().GetPointSize();
}

void WxRichTextSink::SetFontPointSize(int32_t points)
{
    if (points <= 0) return;  // the toolkit takes no size below one point
    wxFont font = control->GetFont();
    font.SetPointSize(points);
    control->SetFont(font);
}

uint32_t sinkColour(const wxColour& colour)
{
    return uint32_t(colour.Red()) | uint32_t(colour.Green()) << 8 | uint32_t(colour.Blue()) << 16 |
        uint32_t(colour.Alpha()) << 24;
}

// ---- the RTF callback ----

wxRTFCallback::wxRTFCallback(RichTextSink& sink, const wxColour& colour) : control(&sink)
{
    if (colour.IsOk()) setTextColour(colour);
    defaultFontSize = control->GetFontPointSize();
    if (colourSet) control->BeginTextColour(sinkColour(textColour));
}

void wxRTFCallback::flushText()
{
    if (pendingText.empty()) return;
    control->AppendText(pendingText.c_str());
    pendingText.clear();
}

void wxRTFCallback::addText(const char* text)
{
    for (; pendingBreaks > 0; --pendingBreaks) control->AddParagraph("");
    if (text != nullptr) pendingText += text;
}

void wxRTFCallback::endParagraph()
{
    flushText();
    if (pendingBreaks != 0) control->AddParagraph("");
    pendingBreaks = 1;
}

void wxRTFCallback::setStyle(int32_t kind, bool on)
{
    flushText();
    if (kind < Bold || kind > Underline) return;
    const int32_t bit = 1 << kind;
    if (on) {
        if (kind == Bold) control->BeginBold();
        if (kind == Italic) control->BeginItalic();
        if (kind == Underline) control->BeginUnderline();
        styleFlags |= bit;
    } else if ((styleFlags & bit) != 0) {
        control->EndStyle();
        styleFlags &= ~bit;
    }
}

void wxRTFCallback::setFontSize(int32_t points)
{
    flushText();
    control->SetFontPointSize(points == 0 ? defaultFontSize : points);
}

void wxRTFCallback::setAlignment(int32_t code)
{
    flushText();
    if (alignmentOpen) control->EndStyle();
    alignmentOpen = true;
    int alignment = ToolkitLeft;
    if (code == Centre) alignment = ToolkitCentre;
    if (code == Right) alignment = ToolkitRight;
    if (code == Justify) alignment = ToolkitJustified;
    control->BeginAlignment(alignment);
}

void wxRTFCallback::resetFormatting()
{
    flushText();
    setAlignment(Left);
    if (indentOpen != 0) {
        control->EndStyle();
        indentOpen = 0;
    }
    for (int32_t kind = Bold; kind <= Underline; ++kind) {
        const int32_t bit = 1 << kind;
        if ((styleFlags & bit) == 0) continue;
        control->EndStyle();
        styleFlags &= ~bit;
    }
    if (colourSet) control->BeginTextColour(sinkColour(textColour));
    setFontSize(0);
}

void wxRTFCallback::setLeftIndent(int32_t amount)
{
    indentOpen = 1;
    control->BeginLeftIndent(amount, 0);
}

void wxRTFCallback::finish()
{
    flushText();
}

void wxRTFCallback::setTextColour(const wxColour& colour)
{
    textColour = colour;
    colourSet = true;
    control->BeginTextColour(sinkColour(textColour));
}

// ---- the HTML view ----

void LongTextHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo&)
{}
