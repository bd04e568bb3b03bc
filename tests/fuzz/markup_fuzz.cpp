// The markup parser and its translators: any text parses (status bits of
// the parse result only) into a tree whose walk opens and closes every
// block in order, nests no deeper than the parser's limit allows and hands
// out only non-empty texts; a valid UTF-8 text stays valid UTF-8 through the
// unwrapped plain-text, the HTML and the rich-edit translators.
//
// Input: the option bytes, then the text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/markup/HtmlTranslator.h"
#include "frontend/markup/MarkdownDocument.h"
#include "frontend/markup/PlainTextTranslator.h"
#include "frontend/markup/RichEditTranslator.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/Utf8Check.h"

namespace {

// Checks the order of the walk's calls.
class CheckingTranslator : public BKMTranslator {
public:
    void beginDocument() override { open('D'); }
    void endDocument() override { close('D'); }
    void beginHeading(int level) override
    {
        FUZZ_CHECK(level >= 1 && level <= 6, "heading level " + std::to_string(level));
        open(static_cast<char>('0' + level));
    }
    void endHeading(int level) override { close(static_cast<char>('0' + level)); }
    void beginList(int kind) override
    {
        FUZZ_CHECK(kind >= Bullets && kind <= Letters, "list kind");
        open(static_cast<char>('a' + kind));
    }
    void endList(int kind) override { close(static_cast<char>('a' + kind)); }
    void beginListItem() override { open('I'); }
    void endListItem() override { close('I'); }
    void beginBold() override { open('B'); }
    void endBold() override { close('B'); }
    void beginItalic() override { open('T'); }
    void endItalic() override { close('T'); }
    void beginQuote() override { open('Q'); }
    void endQuote() override { close('Q'); }
    void beginParagraph() override { open('P'); }
    void endParagraph() override { close('P'); }
    void beginComposite() override { open('C'); }
    void endComposite() override { close('C'); }
    void addText(const char* text) override
    {
        FUZZ_CHECK(text && text[0], "an empty text handed out");
        FUZZ_CHECK(!stack.empty(), "a text outside the document");
        texts += text;
    }
    void reserve(int64_t n) override { FUZZ_CHECK(n >= 1, "a reserve below 1"); }

    void finish() { FUZZ_CHECK(stack.empty(), "blocks left open: " + stack); }
    size_t deepest() const { return maxDepth; }

private:
    void open(char kind)
    {
        stack += kind;
        if (stack.size() > maxDepth) maxDepth = stack.size();
    }
    void close(char kind)
    {
        FUZZ_CHECK(!stack.empty() && stack.back() == kind,
                   std::string("closes ") + kind + " while " + (stack.empty() ? "nothing" : stack) + " is open");
        stack.pop_back();
    }
    std::string stack;
    std::string texts;
    size_t maxDepth = 0;
};

class RecordingTarget : public RichTextTarget {
public:
    void Clear() override { text.clear(); }
    void BeginTextColour(uint32_t) override {}
    void BeginAlignment(int) override {}
    void BeginBold() override {}
    void BeginItalic() override {}
    void BeginLeftIndent(int32_t, int32_t) override {}
    void EndStyle() override {}
    void AddParagraph(const char* t) override
    {
        text += t ? t : "";
        text += '\n';
    }
    void AppendText(const char* t) override { text += t ? t : ""; }
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    MarkdownOptions options;
    options.flags = data[0] & 0x0f;
    options.indentWidth = 1 + data[1] % 8;
    options.separator = data[2] & 1 ? '\n' : ' ';
    std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    text = text.substr(0, text.find('\0'));
    const bool valid = isValidUtf8(text);

    MarkdownDocument document(options);
    MarkdownParseResult result = document.parse(text.c_str());
    FUZZ_CHECK((result.status &
                ~(MarkdownParseResult::NullText | MarkdownParseResult::EmptyText | MarkdownParseResult::EmphasisError |
                  MarkdownParseResult::InvalidUtf8)) == 0,
               "unknown status bits " + std::to_string(result.status));
    FUZZ_CHECK(text.empty() == ((result.status & MarkdownParseResult::EmptyText) != 0), "empty text status");
    // The lines are checked as the parser keeps them: without their CRs.
    std::string withoutCr = text;
    withoutCr.erase(std::remove(withoutCr.begin(), withoutCr.end(), '\r'), withoutCr.end());
    if ((options.flags & MarkdownOptions::CheckUtf8) && !text.empty())
        FUZZ_CHECK(isWellFormedUtf8(withoutCr) == ((result.status & MarkdownParseResult::InvalidUtf8) == 0),
                   "the UTF-8 check disagrees on " + fuzzQuote(text));
    if (!document.root()) return 0;
    FUZZ_CHECK(document.root()->type == MdDocument, "the root is not a document");

    CheckingTranslator checking;
    document.translate(checking);
    checking.finish();
    // Document, quotes and lists with their items, a paragraph, inline parts.
    FUZZ_CHECK(checking.deepest() <= 8 + 2 * static_cast<size_t>(MarkdownDocument::MaxNestingDepth),
               "nesting of " + std::to_string(checking.deepest()) + " levels");

    for (uint8_t flags :
         {uint8_t(0), uint8_t(InstallerPlainTextTranslator::WordWrap | InstallerPlainTextTranslator::ListIndent),
          uint8_t(0x0f)}) {
        MarkdownOptions plainOptions = options;
        plainOptions.flags = flags;
        InstallerPlainTextTranslator plain(plainOptions);
        document.translate(plain);
        const char* out = plain.getResultCStr();
        // Word wrap cuts a word longer than the line into pieces of the line
        // width in bytes, which may cut a character: only the unwrapped text
        // keeps every character whole.
        if (valid && out && !(flags & InstallerPlainTextTranslator::WordWrap))
            FUZZ_CHECK(isValidUtf8(out), "the plain text of a valid text is not valid UTF-8: " + fuzzQuote(out));
    }

    InstallerHtmlTranslatorOptions htmlOptions;
    htmlOptions.writeHeader = data[1] & 1;
    htmlOptions.indent = data[1] & 2;
    htmlOptions.newlines = data[1] & 4;
    htmlOptions.useColour = data[1] & 8;
    InstallerHTMLTranslator html(htmlOptions);
    document.translate(html);
    const char* out = html.getResultCStr();
    if (out) {
        if (valid) FUZZ_CHECK(isValidUtf8(out), "the HTML of a valid text is not valid UTF-8");
    }

    RecordingTarget target;
    WxRichEditTranslator rich(target, options);
    document.translate(rich);
    if (valid) FUZZ_CHECK(isValidUtf8(target.text), "the rich text of a valid text is not valid UTF-8");
    return 0;
}
