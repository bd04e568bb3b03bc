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
    const long start = control->GetInsertionPoint();
    control->WriteText(wxString::FromUTF8(text));
    // Text written into a paragraph that is already there (the control's
    // first one among them) keeps that paragraph's formatting: the
    // alignment and indent pushed for it are given to it here.
    wxRichTextAttr paragraph;
    if (style.HasAlignment()) paragraph.SetAlignment(style.GetAlignment());
    if (style.HasLeftIndent()) paragraph.SetLeftIndent(style.GetLeftIndent(), style.GetLeftSubIndent());
    if (!paragraph.IsDefault())
        control->SetStyleEx(wxRichTextRange(start, control->GetLastPosition()), paragraph,
                            wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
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

namespace {

constexpr int32_t bitOf(int32_t kind)
{
    return 1 << kind;
}

}  // namespace

wxRTFCallback::wxRTFCallback(RichTextSink& sink, const wxColour& colour) : control(&sink)
{
    defaultFontSize = control->GetFontPointSize();
    if (colour.IsOk()) setTextColour(colour);
}

void wxRTFCallback::flushText()
{
    if (pendingText.empty()) return;
    control->AppendText(pendingText.c_str());
    pendingText.clear();
}

void wxRTFCallback::push(const Entry& entry)
{
    switch (entry.kind) {
    case ColourEntry:
        control->BeginTextColour(uint32_t(entry.value));
        break;
    case AlignmentEntry:
        control->BeginAlignment(entry.value);
        break;
    case IndentEntry:
        control->BeginLeftIndent(entry.value, 0);
        break;
    case BoldEntry:
        control->BeginBold();
        break;
    case ItalicEntry:
        control->BeginItalic();
        break;
    case UnderlineEntry:
        control->BeginUnderline();
        break;
    }
    entries.push_back(entry);
}

bool wxRTFCallback::endEntries(int32_t kinds)
{
    size_t lowest = entries.size();
    for (size_t i = entries.size(); i-- > 0;)
        if ((bitOf(entries[i].kind) & kinds) != 0) lowest = i;
    if (lowest == entries.size()) return false;
    std::vector<Entry> kept;
    for (size_t i = lowest; i < entries.size(); ++i)
        if ((bitOf(entries[i].kind) & kinds) == 0) kept.push_back(entries[i]);
    for (size_t i = entries.size(); i > lowest; --i) control->EndStyle();
    entries.resize(lowest);
    for (const Entry& entry : kept) push(entry);
    return true;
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
    const EntryKind entry = kind == Bold ? BoldEntry : kind == Italic ? ItalicEntry : UnderlineEntry;
    if (on) {
        if ((styleFlags & bit) != 0) return;  // already open
        push(Entry{entry, 0});
        styleFlags |= bit;
    } else if ((styleFlags & bit) != 0) {
        endEntries(bitOf(entry));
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
    endEntries(bitOf(AlignmentEntry));
    int alignment = ToolkitLeft;
    if (code == Centre) alignment = ToolkitCentre;
    if (code == Right) alignment = ToolkitRight;
    if (code == Justify) alignment = ToolkitJustified;
    push(Entry{AlignmentEntry, alignment});
}

// The paragraph's formatting and the character styles end; the text colour
// stays.
void wxRTFCallback::resetFormatting()
{
    flushText();
    endEntries(bitOf(IndentEntry) | bitOf(BoldEntry) | bitOf(ItalicEntry) | bitOf(UnderlineEntry));
    styleFlags = 0;
    setAlignment(Left);
    setFontSize(0);
}

void wxRTFCallback::setLeftIndent(int32_t amount)
{
    push(Entry{IndentEntry, amount});
}

void wxRTFCallback::finish()
{
    flushText();
}

void wxRTFCallback::setTextColour(const wxColour& colour)
{
    flushText();
    endEntries(bitOf(ColourEntry));
    push(Entry{ColourEntry, int32_t(sinkColour(colour))});
}

// ---- the HTML view ----

void LongTextHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo&)
{}
