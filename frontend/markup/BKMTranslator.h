// BKMTranslator: the output interface of the markup tree walk
// (MarkdownDocument::walkNode). The walk calls, for each node, its begin
// operation, addText with the node's text, the children, its end operation.
// A translator is always destroyed as its concrete class.
#pragma once

#include <cstdint>

class BKMTranslator {
public:
    // List kinds of beginList / endList.
    enum ListKind : int { Bullets = 0, Numbers = 1, Letters = 2 };

    virtual void beginDocument() = 0;
    virtual void endDocument() = 0;
    virtual void beginHeading(int level) = 0;  // 1-6
    virtual void endHeading(int level) = 0;
    virtual void beginList(int kind) = 0;  // ListKind
    virtual void endList(int kind) = 0;
    virtual void beginListItem() = 0;
    virtual void endListItem() = 0;
    virtual void beginBold() = 0;
    virtual void endBold() = 0;
    virtual void beginItalic() = 0;
    virtual void endItalic() = 0;
    virtual void beginQuote() = 0;
    virtual void endQuote() = 0;
    virtual void beginParagraph() = 0;
    virtual void endParagraph() = 0;
    virtual void beginComposite() = 0;
    virtual void endComposite() = 0;
    // A node's text: UTF-8, never null or empty.
    virtual void addText(const char* text) = 0;
    // A size hint given once before the walk: at least the source length + 1.
    virtual void reserve(int64_t n) = 0;

protected:
    BKMTranslator() = default;
    ~BKMTranslator() = default;
};
