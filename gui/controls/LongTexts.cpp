#include "gui/controls/LongTexts.h"

#include <wx/font.h>
#include <wx/richtext/richtextctrl.h>

#include "gui/controls/ThemeColours.h"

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
    if (subIndent <= 0) {
        control->BeginLeftIndent(indent, subIndent);
        return;
    }
    // A hanging indent: the tab after a list mark goes to where the later
    // lines begin.
    wxRichTextAttr style;
    style.SetLeftIndent(indent, subIndent);
    wxArrayInt tabs;
    tabs.Add(indent + subIndent);
    style.SetTabs(tabs);
    control->BeginStyle(style);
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
    if (style.HasTabs()) paragraph.SetTabs(style.GetTabs());
    if (!paragraph.IsDefault())
        control->SetStyleEx(wxRichTextRange(start, control->GetLastPosition()), paragraph,
                            wxRICHTEXT_SETSTYLE_PARAGRAPHS_ONLY);
}

void WxRichTextSink::BeginFontSize(int32_t points)
{
    control->BeginFontSize(points);
}

uint32_t sinkColour(const wxColour& colour)
{
    return uint32_t(colour.Red()) | uint32_t(colour.Green()) << 8 | uint32_t(colour.Blue()) << 16 |
        uint32_t(colour.Alpha()) << 24;
}

// ---- the RTF callback ----

namespace {

// The contrast a document's own text colour needs with the background to
// be kept (the guidelines' level for large text: a coloured word stays
// coloured on the usual backgrounds, dark blue on a dark page does not).
constexpr double DocumentColourContrast = 3.0;

constexpr int32_t bitOf(int32_t kind)
{
    return 1 << kind;
}

}  // namespace

wxRTFCallback::wxRTFCallback(RichTextSink& sink, const wxColour& colour, const wxColour& backgroundColour)
    : background(backgroundColour), control(&sink)
{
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
    case AlignmentEntry:
        control->BeginAlignment(entry.value);
        break;
    case IndentEntry:
        control->BeginLeftIndent(entry.value, entry.sub);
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
    case SizeEntry:
        control->BeginFontSize(entry.value);
        break;
    case ColourEntry:
    case DocumentColourEntry:
        control->BeginTextColour(uint32_t(entry.value));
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

// A size holds for the text after it; 0 gives back the control's own.
void wxRTFCallback::setFontSize(int32_t points)
{
    flushText();
    endEntries(bitOf(SizeEntry));
    if (points > 0) push(Entry{SizeEntry, points});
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

// The paragraph's formatting and the character formatting end; the text
// colour the callback was set up with stays.
void wxRTFCallback::resetFormatting()
{
    flushText();
    endEntries(bitOf(IndentEntry) | bitOf(BoldEntry) | bitOf(ItalicEntry) | bitOf(UnderlineEntry) | bitOf(SizeEntry) |
               bitOf(DocumentColourEntry));
    styleFlags = 0;
    leftIndent = firstIndent = 0;
    setAlignment(Left);
}

// The indents hold for the paragraph that the text collected belongs to:
// it is not written first.
void wxRTFCallback::pushIndent()
{
    endEntries(bitOf(IndentEntry));
    // The toolkit's indent is where the first line begins, its sub-indent
    // where the others begin from there; no line begins left of the margin.
    int32_t first = leftIndent + firstIndent;
    if (first < 0) first = 0;
    push(Entry{IndentEntry, first, leftIndent - first});
}

void wxRTFCallback::setLeftIndent(int32_t amount)
{
    leftIndent = amount;
    pushIndent();
}

void wxRTFCallback::setFirstLineIndent(int32_t amount)
{
    firstIndent = amount;
    pushIndent();
}

void wxRTFCallback::setTextColour(int32_t colour)
{
    flushText();
    endEntries(bitOf(DocumentColourEntry));
    if (colour == DefaultColour) return;
    const wxColour shown((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    if (background.IsOk() && contrastRatio(toRgb(shown), toRgb(background)) < DocumentColourContrast) return;
    push(Entry{DocumentColourEntry, int32_t(sinkColour(shown))});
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
