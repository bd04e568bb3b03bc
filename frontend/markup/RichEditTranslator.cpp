#include "frontend/markup/RichEditTranslator.h"

WxRichEditTranslator::WxRichEditTranslator(RichTextTarget& control,
                                           const MarkdownOptions& options) noexcept
    : levels_(Bullet), control_(control), flags_(options.flags), indentWidth_(options.indentWidth),
      colour_(uint32_t(options.separator)), paragraphPending_(false), openIndent_(0)
{
    pending_.initWithBlock(PendingBlockSize, 0.0f);
}

uint32_t WxRichEditTranslator::opaqueColour() const noexcept
{
    return (colour_ & 0x00FFFFFFu) | Opaque;
}

void WxRichEditTranslator::flush()
{
    if (pending_.length() == 0)
        return;
    control_.AppendText(pending_.c_str());
    pending_.clear();
}

void WxRichEditTranslator::beginDocument()
{
    control_.Clear();
    if (flags_ & TextColour)
        control_.BeginTextColour(opaqueColour());
    control_.BeginAlignment(RichTextTarget::AlignLeft);
}

void WxRichEditTranslator::endDocument()
{
    if (pending_.length() > 0) {
        if (paragraphPending_)
            control_.AddParagraph(pending_.c_str());
        else
            control_.AppendText(pending_.c_str());
        pending_.clear();
    }
    control_.EndStyle();
}

void WxRichEditTranslator::beginHeading(int)
{
    flush();
    control_.EndStyle();
    control_.BeginAlignment(RichTextTarget::AlignCentre);
    control_.BeginBold();
}

void WxRichEditTranslator::endHeading(int)
{
    if (pending_.length() > 0) {
        control_.AddParagraph(pending_.c_str());
        pending_.clear();
    }
    control_.EndStyle();
    control_.EndStyle();
    control_.AddParagraph("");
    control_.BeginAlignment(RichTextTarget::AlignLeft);
}

void WxRichEditTranslator::beginList(int kind)
{
    if (levels_.depth() == 0)
        paragraphPending_ = true;
    levels_.push(kind);
    if (flags_ & ListIndent) {
        control_.EndStyle();
        paragraphPending_ = true;
        openIndent_ = 0;
    }
}

void WxRichEditTranslator::endList(int)
{
    levels_.pop();
    paragraphPending_ = true;
}

void WxRichEditTranslator::beginListItem()
{
    flush();
    levels_.appendMarker(pending_);
    if (flags_ & TextColour)
        control_.BeginTextColour(opaqueColour());
    if (!(flags_ & ListIndent))
        return;
    int32_t indent = int32_t(int64_t(levels_.depth() - 1) * indentWidth_);
    if (openIndent_ > 0) {
        control_.EndStyle();
        paragraphPending_ = true;
    }
    control_.BeginLeftIndent(indent, 0);
    control_.AddParagraph("");
    paragraphPending_ = false;
    openIndent_ = indent;
}

void WxRichEditTranslator::endListItem()
{
    flush();
    if (flags_ & ListIndent) {
        if (openIndent_ > 0)
            control_.EndStyle();
        openIndent_ = 0;
    }
}

void WxRichEditTranslator::beginParagraph()
{
    control_.AddParagraph("");
}

void WxRichEditTranslator::endParagraph()
{
    flush();
    paragraphPending_ = true;
}

void WxRichEditTranslator::beginBold()
{
    flush();
    control_.BeginBold();
}

void WxRichEditTranslator::endBold()
{
    flush();
    control_.EndStyle();
}

void WxRichEditTranslator::beginItalic()
{
    flush();
    control_.BeginItalic();
}

void WxRichEditTranslator::endItalic()
{
    flush();
    control_.EndStyle();
}

void WxRichEditTranslator::beginQuote() {}

void WxRichEditTranslator::endQuote() {}

void WxRichEditTranslator::beginComposite() {}

void WxRichEditTranslator::endComposite() {}

void WxRichEditTranslator::addText(const char* text)
{
    if (!text || !*text)
        return;
    if (paragraphPending_) {
        control_.AddParagraph("");
        paragraphPending_ = false;
    }
    pending_.append(text);
}

void WxRichEditTranslator::reserve(int64_t n)
{
    pending_.setBlockSize(n);
}
