/*
 * Translates the tree walk into calls on the control's style stack and paragraphs. Text and list
 * markers gather in pending, and flush appends them to the last paragraph before styles change.
 * paragraphPending postpones a new paragraph until text arrives, so empty nodes do not create one.
 * EndStyle removes whatever is on top, so the order of pushes decides what each end method closes.
 */
#include "frontend/markup/RichEditTranslator.h"

WxRichEditTranslator::WxRichEditTranslator(RichTextTarget& control, const MarkdownOptions& options) noexcept
    : levels(Bullet),
      control(control),
      flags(options.flags),
      indentWidth(options.indentWidth),
      colour(uint32_t(options.separator)),
      paragraphPending(false),
      openIndent(0)
{
    pending.initWithBlock(PendingBlockSize, 0.0f);
}

// Replaces the high byte whatever the option holds: 0x000000FF, pure red, becomes 0xFF0000FF.
uint32_t WxRichEditTranslator::opaqueColour() const noexcept
{
    return (colour & 0x00FFFFFFu) | Opaque;
}

void WxRichEditTranslator::flush()
{
    if (pending.length() == 0) return;
    control.AppendText(pending.c_str());
    pending.clear();
}

void WxRichEditTranslator::beginDocument()
{
    control.Clear();
    if (flags & TextColour) control.BeginTextColour(opaqueColour());
    // Pushed last, so that the first heading's EndStyle removes this alignment and not the text
    // colour.
    control.BeginAlignment(RichTextTarget::AlignLeft);
}

void WxRichEditTranslator::endDocument()
{
    if (pending.length() > 0) {
        if (paragraphPending)
            control.AddParagraph(pending.c_str());
        else
            control.AppendText(pending.c_str());
        pending.clear();
    }
    control.EndStyle();
}

void WxRichEditTranslator::beginHeading(int)
{
    flush();
    // Takes off the left alignment that beginDocument or the previous endHeading pushed. A heading
    // removes one entry, pushes two, removes those and pushes left alignment again, so the stack
    // keeps its depth.
    control.EndStyle();
    control.BeginAlignment(RichTextTarget::AlignCentre);
    control.BeginBold();
}

void WxRichEditTranslator::endHeading(int)
{
    if (pending.length() > 0) {
        // Written before the styles are removed, so the heading paragraph is still centred and
        // bold.
        control.AddParagraph(pending.c_str());
        pending.clear();
    }
    control.EndStyle();
    control.EndStyle();
    control.AddParagraph("");
    control.BeginAlignment(RichTextTarget::AlignLeft);
}

void WxRichEditTranslator::beginList(int kind)
{
    if (levels.depth() == 0) paragraphPending = true;
    levels.push(kind);
    if (flags & ListIndent) {
        // Removes the enclosing item's indent in a nested list, or the left alignment in a list
        // straight after the document start or a heading. openIndent becomes 0 so that the outer
        // endListItem does not remove an entry again.
        control.EndStyle();
        paragraphPending = true;
        openIndent = 0;
    }
}

void WxRichEditTranslator::endList(int)
{
    levels.pop();
    paragraphPending = true;
}

void WxRichEditTranslator::beginListItem()
{
    // Text of the enclosing item must reach the control before the new marker enters pending.
    flush();
    levels.appendMarker(pending);
    if (flags & TextColour) control.BeginTextColour(opaqueColour());
    if (!(flags & ListIndent)) return;
    // Depth 1 gives 0; depth 3 with indentWidth 50 gives 100, which is 10 mm.
    int32_t indent = int32_t(int64_t(levels.depth() - 1) * indentWidth);
    if (openIndent > 0) {
        control.EndStyle();
        paragraphPending = true;
    }
    control.BeginLeftIndent(indent, 0);
    control.AddParagraph("");
    // The paragraph just added takes the marker and the text, so addText must not open another.
    paragraphPending = false;
    openIndent = indent;
}

void WxRichEditTranslator::endListItem()
{
    flush();
    if (flags & ListIndent) {
        if (openIndent > 0) control.EndStyle();
        openIndent = 0;
    }
}

void WxRichEditTranslator::beginParagraph()
{
    // After an earlier paragraph, addText adds a second one, which leaves an empty paragraph
    // between the two.
    control.AddParagraph("");
}

void WxRichEditTranslator::endParagraph()
{
    flush();
    paragraphPending = true;
}

void WxRichEditTranslator::beginBold()
{
    flush();
    control.BeginBold();
}

void WxRichEditTranslator::endBold()
{
    // Flushed before the style is removed; otherwise the bold text would be written without it.
    flush();
    control.EndStyle();
}

void WxRichEditTranslator::beginItalic()
{
    flush();
    control.BeginItalic();
}

void WxRichEditTranslator::endItalic()
{
    flush();
    control.EndStyle();
}

void WxRichEditTranslator::beginQuote()
{}

void WxRichEditTranslator::endQuote()
{}

void WxRichEditTranslator::beginComposite()
{}

void WxRichEditTranslator::endComposite()
{}

void WxRichEditTranslator::addText(const char* text)
{
    if (!text || !*text) return;
    // A marker waiting in pending is not written yet, so it lands in the new paragraph together
    // with this text.
    if (paragraphPending) {
        control.AddParagraph("");
        paragraphPending = false;
    }
    pending.append(text);
}

void WxRichEditTranslator::reserve(int64_t n)
{
    pending.setBlockSize(n);
}
