// PXML: document model, attribute lists and the parser.
#include "foundation/PXML.h"

#include <cstring>

#include "foundation/Memory.h"
#include "foundation/PStream.h"
#include "foundation/StringUtils.h"

namespace {

const char* const StreamMethod = "PXML::ParseAndInsertStreamStrict";
const char* const FileMethod = "PXML::ParseFileStrict";

inline bool isBlank(char c)
{
    // The four blanks of the XML grammar. TrimBounds and ParseTag both split on this set, so a
    // change here moves the ends of names, attributes and element text together.
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool equalsIgnoreCase(const char* a, const char* b)
{
    // A null on either side matches nothing, not even another null.
    return a && b && compareNoCase(a, b) == 0;
}

// Replaces *slot by a heap copy of the first n characters of text (n may be
// 0 with a null text). False when memory runs out; *slot is kept then.
bool replaceByCopy(char** slot, const char* text, size_t n)
{
    // The copy is complete before the old string is freed, so text may point into the string that
    // *slot holds, and a failed allocation leaves the old value usable.
    char* copy = static_cast<char*>(memAlloc(n + 1));
    if (!copy) return false;
    if (n) std::memcpy(copy, text, n);
    copy[n] = 0;
    memFree(*slot);
    *slot = copy;
    return true;
}

// The ASCII punctuation other than hyphen, full stop, colon and underscore.
bool isForbiddenNameChar(unsigned char c)
{
    // The ranges leave gaps at 0x2D, 0x2E, 0x3A and 0x5F, which are the four permitted marks.
    // Bytes from 0x80 up pass, so names with multi-byte UTF-8 characters are accepted; this needs
    // the unsigned parameter, as a signed char would compare as negative.
    return (c >= 0x21 && c <= 0x2C) || c == 0x2F || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x5E) || c == 0x60 ||
        (c >= 0x7B && c <= 0x7E);
}

// A tag or attribute name of the strict checks: no forbidden character, and
// not beginning with one of "-.0123456789".
bool isValidName(const char* name, int32_t n)
{
    // The first character has the stricter rule: "a-1" passes, "1a" and "-a" do not. An empty name
    // passes here; ParseTag refuses an empty tag name before it asks.
    if (n > 0 && (name[0] == '-' || name[0] == '.' || (name[0] >= '0' && name[0] <= '9'))) return false;
    for (int32_t i = 0; i < n; ++i)
        if (isForbiddenNameChar(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// One predefined entity: length counts the bytes of text without its terminator and must agree
// with it, because DecodeEntities both compares and skips that many bytes.
struct Entity {
    const char* text;
    int32_t length;
    char character;
};

// In the order in which they are tried.
const Entity Entities[5] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}, {"&gt;", 4, '>'},
};

// Memory failures carry the code ParseInvalid, like many syntax errors, so a caller can tell them
// apart only by the message.
ErrorChain* outOfMemory(ErrorChain* error, const char* method)
{
    return ErrorChain::make(error, method, PXML::ParseInvalid, "Out of memory");
}

// The position behind a comment that starts at pos ("<!--"): it ends at a
// ">" that follows two "-", or with the text.
int32_t skipComment(const char* text, int32_t len, int32_t pos)
{
    // Stepping over all four characters keeps the two hyphens of the opening mark out of the
    // count, so "<!-->" does not end its own comment.
    pos += 4;
    int dashes = 0;
    while (pos < len) {
        char ch = text[pos++];
        if (dashes >= 2) {
            if (ch == '>') break;
            // A character other than ">" after two hyphens starts the count again, so "a -- b"
            // inside a comment does not end it.
            dashes = 0;
        } else if (ch == '-') {
            ++dashes;
        } else {
            dashes = 0;
        }
    }
    return pos;
}

// The position where scanning resumes after a processing instruction that
// starts at pos ("<?"): at its "?" (or at the character in front of a
// ">"), so "?>" counts as text.
int32_t skipInstruction(const char* text, int32_t len, int32_t pos)
{
    // pos cannot pass len here, as the caller has seen both characters. The look at text[pos + 1]
    // in the loop reaches at most the terminating NUL.
    pos += 2;
    while (pos < len && text[pos] != '?' && text[pos + 1] != '>') ++pos;
    return pos;
}

}  // namespace

// ---------------------------------------------------------------------------
// PDynBuf

PDynBuf::~PDynBuf()
{
    memFree(bytes);
}

// Makes room for n bytes. A buffer that is large enough is kept with its contents and length; a
// larger one starts empty, since the old bytes are not carried over. On failure the old buffer is
// untouched.
bool PDynBuf::Reserve(int32_t n) noexcept
{
    if (n < 0) return false;
    if (bytes && capacity >= n) return true;
    // The sum is formed in 64 bits because n + Spare could overflow 32 bits for an n near
    // INT32_MAX; the clamp then still leaves at least n bytes.
    int64_t wanted = int64_t(n) + Spare;
    if (wanted > INT32_MAX) wanted = INT32_MAX;
    char* fresh = static_cast<char*>(memAlloc(size_t(wanted)));
    if (!fresh) return false;
    memFree(bytes);
    bytes = fresh;
    capacity = int32_t(wanted);
    length = 0;
    return true;
}

// ---------------------------------------------------------------------------
// PXMLAttributes

PXMLAttributes::PXMLAttributes() noexcept : entries(20), poolUsed(0), blocks(8)
{}

PXMLAttributes::~PXMLAttributes()
{
    Release();
}

// Frees the texts of all entries at once: names and values are pieces of the blocks and must never
// be freed singly. Every pointer obtained from Get is invalid afterwards. The list can be filled
// again, as AllocString starts a new first block.
void PXMLAttributes::Release() noexcept
{
    for (int32_t i = 0; i < blocks.count; ++i) memFree(blocks[i]);
    blocks.release();
    entries.release();
    poolUsed = 0;
}

// Hands out n bytes from the last block of the list, of which poolUsed bytes are taken. Blocks are
// never moved or resized, so the pointers hold until Release. Null means that memory ran out, and
// the earlier texts are still valid then.
char* PXMLAttributes::AllocString(uint32_t n) noexcept
{
    if (n == 0) n = 1;
    if (blocks.count == 0) {
        char* first = static_cast<char*>(memAlloc(BlockSize));
        if (!first) return nullptr;
        if (!blocks.append(first)) {
            memFree(first);
            return nullptr;
        }
        poolUsed = 0;
    }
    if (n > BlockSize) {
        // A block of its own, in front of the current block (which stays
        // current, as the last of the list).
        char* own = static_cast<char*>(memAlloc(n));
        if (!own) return nullptr;
        // The list must grow before the two slots are set; if it cannot, the new block has no
        // owner yet and is freed here.
        if (!blocks.resize(blocks.count + 1)) {
            memFree(own);
            return nullptr;
        }
        // The current block moves to the last slot first, then its old slot takes the large one.
        // In the other order the current block's pointer would be overwritten and lost. poolUsed
        // stays right because it describes the last block only.
        blocks[blocks.count - 1] = blocks[blocks.count - 2];
        blocks[blocks.count - 2] = own;
        return own;
    }
    // The comparison is strict: a request for exactly the remaining bytes goes to a new block. As
    // poolUsed never exceeds BlockSize, the unsigned subtraction cannot wrap, and a full block
    // gives 0, which no request fits.
    if (n < BlockSize - poolUsed) {
        char* p = blocks[blocks.count - 1] + poolUsed;
        poolUsed += n;
        return p;
    }
    char* block = static_cast<char*>(memAlloc(BlockSize));
    if (!block) return nullptr;
    if (!blocks.append(block)) {
        memFree(block);
        return nullptr;
    }
    // The rest of the previous block is given up, as later requests look at the last block only.
    poolUsed = n;
    return block;
}

char* PXMLAttributes::CopyString(const char* text) noexcept
{
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    // The terminator must fit too: n + 1 has to be representable in the 32-bit size that
    // AllocString takes.
    if (n >= UINT32_MAX) return nullptr;
    char* p = AllocString(uint32_t(n + 1));
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

// Adds an entry without looking for an existing one, so duplicates are possible. A null name is
// stored as the empty text, a null value stays null. Both texts are copied before the list grows,
// so a failure adds no entry; texts already copied merely occupy the pool until Release.
bool PXMLAttributes::Append(const char* name, const char* value) noexcept
{
    char* n = CopyString(name ? name : "");
    if (!n) return false;
    char* v = nullptr;
    if (value) {
        v = CopyString(value);
        if (!v) return false;
    }
    if (!entries.resize(entries.count + 1)) return false;
    PXMLAttribute& a = entries[entries.count - 1];
    a.name = n;
    a.value = v;
    a.pool = this;
    return true;
}

// The parser's form of Append: the inputs are unterminated slices of the source, and only the
// value is decoded. The raw value "&lt;b" has 5 bytes, so 6 are reserved, and "<b" with its
// terminator uses 3 of them.
bool PXMLAttributes::AppendParsed(const char* name, int32_t nameLength, const char* value, int32_t valueLength) noexcept
{
    if (nameLength < 0 || valueLength < 0) return false;
    char* n = AllocString(uint32_t(nameLength) + 1);
    if (!n) return false;
    std::memcpy(n, name, size_t(nameLength));
    n[nameLength] = 0;
    // Decoding never lengthens a text.
    char* v = AllocString(uint32_t(valueLength) + 1);
    if (!v) return false;
    PXML::DecodeEntities(v, valueLength + 1, value, valueLength);
    if (!entries.resize(entries.count + 1)) return false;
    PXMLAttribute& a = entries[entries.count - 1];
    a.name = n;
    a.value = v;
    a.pool = this;
    return true;
}

bool PXMLAttributes::CopyFrom(const PXMLAttributes& other) noexcept
{
    if (&other == this) {
        // Copying a list onto itself doubles it; take the count first.
        int32_t n = entries.count;
        // The entry is read afresh on each pass because Append resizes the entries, which may
        // relocate them. Without the count taken beforehand the loop would chase its own
        // additions.
        for (int32_t i = 0; i < n; ++i) {
            // The pool never moves, so the texts stay valid while appending.
            const char* name = entries[i].name;
            const char* value = entries[i].value;
            if (!Append(name, value)) return false;
        }
        return true;
    }
    for (int32_t i = 0; i < other.entries.count; ++i)
        if (!Append(other.entries[i].name, other.entries[i].value)) return false;
    return true;
}

// Searches from the end, so among entries whose names differ only in case the one added last wins.
// Get and Set both rely on this and therefore work on the same entry.
int32_t PXMLAttributes::FindLast(const char* name) const noexcept
{
    if (!name) return -1;
    for (int32_t i = entries.count; i-- > 0;)
        if (equalsIgnoreCase(entries[i].name, name)) return i;
    return -1;
}

const char* PXMLAttributes::Get(const char* name) const noexcept
{
    int32_t i = FindLast(name);
    // Null stands for two cases: no such attribute, or an attribute stored with a null value.
    // FindLast tells them apart.
    return i >= 0 ? entries[i].value : nullptr;
}

// Changes the last match or appends a new entry; earlier duplicates keep their values. The name
// keeps its stored spelling, so setting "ID" over "id" leaves "id".
bool PXMLAttributes::Set(const char* name, const char* value) noexcept
{
    int32_t i = FindLast(name);
    if (i < 0) return Append(name, value);
    char* v = nullptr;
    if (value) {
        v = CopyString(value);
        if (!v) return false;
    }
    // The old value is not freed but stays in the pool until Release, so pointers from an earlier
    // Get remain readable. Repeated calls on a long-lived list make the pool grow.
    entries[i].value = v;
    return true;
}

// ---------------------------------------------------------------------------
// PXMLNode

PXMLNode::PXMLNode(PXMLNode&& other) noexcept
    : attributes(other.attributes),
      text(other.text),
      tag(other.tag),
      ownIndex(other.ownIndex),
      parentIndex(other.parentIndex),
      textLength(other.textLength),
      sourceOffset(other.sourceOffset)
{
    // The pointers have changed owner, so the source is reset without freeing; otherwise both
    // destructors would free the same tag, text and attributes.
    other.Init();
}

PXMLNode& PXMLNode::operator=(PXMLNode&& other) noexcept
{
    if (this != &other) {
        Release();
        attributes = other.attributes;
        text = other.text;
        tag = other.tag;
        ownIndex = other.ownIndex;
        parentIndex = other.parentIndex;
        textLength = other.textLength;
        sourceOffset = other.sourceOffset;
        other.Init();
    }
    return *this;
}

// Overwrites the fields without freeing anything: call it only when the node owns nothing or its
// pointers have been handed on. Release is the form that frees first.
void PXMLNode::Init() noexcept
{
    attributes = nullptr;
    text = nullptr;
    tag = nullptr;
    ownIndex = 0;
    parentIndex = -1;
    textLength = 0;
    sourceOffset = -1;
}

bool PXMLNode::SetText(const char* newText) noexcept
{
    return SetTextN(newText, newText ? int32_t(std::strlen(newText)) : 0);
}

// Null text or a negative n removes the text, whereas n = 0 with a non-null pointer stores an
// empty one. CloseElement depends on the difference, as it takes a null text to mean not yet set.
// textLength is left to the caller.
bool PXMLNode::SetTextN(const char* newText, int32_t n) noexcept
{
    if (!newText || n < 0) {
        memFree(text);
        text = nullptr;
        return true;
    }
    return replaceByCopy(&text, newText, size_t(n));
}

bool PXMLNode::SetTag(const char* newTag) noexcept
{
    return SetTagN(newTag, newTag ? int32_t(std::strlen(newTag)) : 0);
}

// Unlike SetTextN, a negative n is refused and a null tag is stored as the empty string, so after
// a success tag is not null.
bool PXMLNode::SetTagN(const char* newTag, int32_t n) noexcept
{
    if (n < 0) return false;
    return replaceByCopy(&tag, newTag, newTag ? size_t(n) : 0);
}

bool PXMLNode::SetAttributes(const PXMLAttributes* list) noexcept
{
    PXMLAttributes* copy = nullptr;
    if (list) {
        copy = new PXMLAttributes();
        if (!copy) return false;
        if (!copy->CopyFrom(*list)) {
            delete copy;
            return false;
        }
    }
    // The old list goes only after the copy has succeeded, so a failure changes nothing and list
    // may be the node's own. A null list just removes the attributes.
    delete attributes;
    attributes = copy;
    return true;
}

// A deep copy that also takes over the indexes, so the result still refers to positions in the
// source's document. The old contents are released first and are gone even when the copy fails;
// the node is empty then.
bool PXMLNode::CopyFrom(const PXMLNode& other) noexcept
{
    if (this == &other) return true;
    Release();
    if ((other.tag && !SetTag(other.tag)) || (other.text && !SetText(other.text)) || !SetAttributes(other.attributes)) {
        Release();
        return false;
    }
    ownIndex = other.ownIndex;
    parentIndex = other.parentIndex;
    textLength = other.textLength;
    sourceOffset = other.sourceOffset;
    return true;
}

void PXMLNode::Release() noexcept
{
    memFree(tag);
    memFree(text);
    delete attributes;
    Init();
}

// ---------------------------------------------------------------------------
// PXML: the document

PXML::PXML() noexcept : nodes(-1)
{}

PXML::~PXML()
{
    Clear();
}

void PXML::Clear() noexcept
{
    nodes.release();
}

// Returns the new node's index, or -1 when the list is full or cannot grow. Growing may relocate
// the nodes, so keep indexes across this call and not references or pointers.
int32_t PXML::AppendNode() noexcept
{
    int32_t index = nodes.count;
    if (index == INT32_MAX || !nodes.resize(index + 1)) return -1;
    PXMLNode& node = nodes[index];
    // Clears the slot whatever it held before, which also gives it the parent index -1 until the
    // caller sets another.
    node.Release();
    node.ownIndex = index;
    return index;
}

void PXML::DropLastNode() noexcept
{
    if (nodes.count > 0) {
        // Releasing before the count drops makes sure that the slot left behind the end owns no
        // memory.
        nodes[nodes.count - 1].Release();
        nodes.count -= 1;
    }
}

// ---------------------------------------------------------------------------
// Entities and trimming

int32_t PXML::DecodeEntities(char* dst, int32_t size, const char* src, int32_t len) noexcept
{
    // Writes at most size - 1 characters and a terminator; a longer result is cut without notice.
    // To be sure of the whole text, pass size = len + 1, as both callers here do.
    if (!dst || size <= 0) return 0;
    if (!src || len < 0) len = 0;
    int32_t written = 0;
    int32_t i = 0;
    while (i < len && written < size - 1) {
        char c = src[i];
        if (c == '&') {
            const Entity* match = nullptr;
            for (const Entity& e : Entities) {
                // The length test comes first so that the comparison stays inside src, which need
                // not be terminated.
                if (len - i >= e.length && std::memcmp(src + i, e.text, size_t(e.length)) == 0) {
                    match = &e;
                    break;
                }
            }
            if (match) {
                dst[written++] = match->character;
                // The replaced character is not scanned again: "&amp;lt;" becomes "&lt;" and not
                // "<". An "&" that begins none of the five entities is copied as it stands, so
                // "&#65;" stays unchanged.
                i += match->length;
                continue;
            }
        }
        dst[written++] = c;
        ++i;
    }
    dst[written] = 0;
    return written;
}

// Both bounds are inclusive and the length is end - start + 1: " ab " gives 1 and 2, so length 2.
// Empty or blank text gives 0 and -1, so the same formula yields 0 and callers need no special
// case.
void PXML::TrimBounds(const char* text, int32_t len, int32_t* start, int32_t* end) noexcept
{
    int32_t s = 0;
    int32_t e = -1;
    if (text && len > 0) {
        int32_t first = 0;
        while (first < len && isBlank(text[first])) ++first;
        if (first < len) {
            int32_t lastPos = len - 1;
            while (lastPos > first && isBlank(text[lastPos])) --lastPos;
            s = first;
            e = lastPos;
        }
    }
    if (start) *start = s;
    if (end) *end = e;
}

// ---------------------------------------------------------------------------
// The parser

ErrorChain* PXML::ParseTag(ErrorChain* error, const char* c, int32_t n, PXMLNode* node, PXMLAttributes* list,
                           int32_t flags)
{
    ErrorChain::reset(error);
    if (!c || n < 0) n = 0;
    // The name runs to the first blank or "/".
    int32_t i = 0;
    while (i < n && !isBlank(c[i]) && c[i] != '/') ++i;
    // Reached for "<>", whose content is empty. Leading blanks do not come from ParseText, which
    // passes trimmed content.
    if (i == 0)
        return ErrorChain::make(error, nullptr, ParseInvalid, "Invalid tag name - no name or leading whitespace");
    if ((flags & CheckTagNames) && !isValidName(c, i))
        return ErrorChain::make(error, nullptr, ParseInvalid, "Invalid characters in tagname: %.*s", int(i), c);
    if (node && !node->SetTagN(c, i)) return outOfMemory(error, nullptr);

    // Each pass takes one attribute. For the content a x = '1' / the name "x" stops at the blank,
    // the next scan skips to the quote, and the value is 1; the slash is then skipped with the
    // blanks and the loop ends. Without a list the syntax is still checked and the values are
    // dropped.
    for (;;) {
        while (i < n && (isBlank(c[i]) || c[i] == '/')) ++i;
        if (i >= n) return error;
        int32_t nameStart = i;
        while (i < n && !isBlank(c[i]) && c[i] != '=') ++i;
        // A bare name at the end of the tag, as in "<option selected>", comes here: the scan meets
        // neither a blank nor "=" before the content ends.
        if (i >= n)
            return ErrorChain::make(error, nullptr, ParseInvalid,
                                    "Invalid attrib name - length overrun (not possible?)");
        int32_t nameLength = i - nameStart;
        const char* name = c + nameStart;
        if ((flags & CheckAttributeNames) && !isValidName(name, nameLength))
            return ErrorChain::make(error, nullptr, ParseInvalid, "Invalid attrib name - invalid characters: %.*s",
                                    int(nameLength), name);
        // Whatever stands between the name and the first quote is skipped.
        while (i < n && c[i] != '"' && c[i] != '\'') ++i;
        if (i >= n)
            return ErrorChain::make(error, nullptr, ParseNoOpeningQuote,
                                    "Missing opening quotation for attribute: %.*s", int(nameLength), name);
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside: "it's" is one value.
        char quote = c[i++];
        int32_t valueStart = i;
        while (i < n && c[i] != quote) ++i;
        if (i >= n)
            return ErrorChain::make(error, nullptr, ParseNoClosingQuote,
                                    "Missing closing quotation for attribute: %.*s", int(nameLength), name);
        if (list && !list->AppendParsed(name, nameLength, c + valueStart, i - valueStart))
            return outOfMemory(error, nullptr);
        ++i;  // past the closing quote
    }
}

// Adds the elements of text under node parent, or as roots for -1. Nodes already present are kept,
// and after an error the elements completed so far stay in the document too; a caller that wants
// all or nothing must clean up itself.
ErrorChain* PXML::ParseText(ErrorChain* error, const char* text, int32_t parent, int32_t flags)
{
    ErrorChain::reset(error);
    if (parent < -1 || parent >= nodes.count)
        return ErrorChain::make(error, nullptr, ParseNoParent, "Trying to insert XML with non-existent parent tag");
    if (!text) text = "";
    size_t fullLength = std::strlen(text);
    // Positions are 32-bit, and the limit leaves room for the small steps and lookaheads past the
    // last character.
    if (fullLength > size_t(INT32_MAX - 2))
        return ErrorChain::make(error, nullptr, ParseInvalid, "Text too long to parse (%lld bytes)",
                                static_cast<long long>(fullLength));
    const int32_t len = int32_t(fullLength);

    int32_t pos = 0;
    int32_t cur = parent;  // the element new elements go under
    int32_t last = -1;     // the element most recently made by this parse
    for (;;) {
        // 1. The text in front of the next tag.
        const int32_t textStart = pos;
        while (pos < len && text[pos] != '<') ++pos;
        // textStart is set anew on each pass, so an element's text is only what stands between the
        // preceding markup and its closing tag.
        const int32_t textEnd = pos;

        // 2. The end of the text.
        if (pos >= len) {
            // cur returns to parent once every element opened by this parse is closed; any other
            // value means that one is still open.
            if ((flags & CheckAllClosed) && cur != parent) {
                const PXMLNode& root = nodes[parent >= 0 ? parent : 0];
                return ErrorChain::make(error, nullptr, ParseUnclosed, "Root tag (<%s>) never closed",
                                        root.tag ? root.tag : "");
            }
            return error;
        }

        // 3. A comment, 4. a processing instruction.
        if (std::strncmp(text + pos, "<!--", 4) == 0) {
            pos = skipComment(text, len, pos);
            continue;
        }
        if (text[pos + 1] == '?') {
            pos = skipInstruction(text, len, pos);
            continue;
        }

        // 5. A tag, up to the next ">".
        const int32_t open = pos;
        ++pos;
        while (pos < len && text[pos] != '>') {
            if (text[pos] == '<' && (flags & CheckNestedOpen)) {
                if (last < 0)
                    return ErrorChain::make(error, nullptr, ParseUnclosed,
                                            "Opening tag at byte %d before root tag is closed", int(pos));
                return ErrorChain::make(error, nullptr, ParseUnclosed,
                                        "Opening tag at byte %d before previous tag (<%s>) is closed", int(pos),
                                        nodes[last].tag ? nodes[last].tag : "");
            }
            ++pos;
        }
        const int32_t close = pos;  // the ">", or the end of the text
        // Without CheckTagEnd a tag cut off by the end of the text is handled as if its ">" stood
        // there.
        if (pos >= len) {
            if (flags & CheckTagEnd) {
                if (last < 0)
                    return ErrorChain::make(error, nullptr, ParseUnclosed, "Reached EOF before closing root tag");
                return ErrorChain::make(error, nullptr, ParseUnclosed, "Reached EOF before closing tag <%s>",
                                        nodes[last].tag ? nodes[last].tag : "");
            }
        } else {
            ++pos;
        }

        // 6. The tag's content and kind.
        const char* content = text + open + 1;
        const int32_t contentLength = close - (open + 1);
        const bool closing = contentLength > 0 && content[0] == '/';
        // "</a/>" counts as a closing tag only, because closing is decided first. Content of "a/"
        // is self-closing; ParseTag stops the name at the slash, so the tag is stored as "a".
        const bool selfClosing = !closing && contentLength > 0 && content[contentLength - 1] == '/';
        int32_t trimStart, trimEnd;
        TrimBounds(content, contentLength, &trimStart, &trimEnd);
        const char* trimmed = content + trimStart;
        const int32_t trimmedLength = trimEnd - trimStart + 1;

        if (!closing && !ParseOpeningTag(error, trimmed, trimmedLength, open, flags, &cur, &last)->isEmpty())
            return error;

        // For "<a><b/></a>" under -1: a becomes node 0 and cur 0, b becomes node 1 and cur 1, its
        // own slash takes cur back to 0, and "</a>" takes it to -1.
        if (closing || selfClosing) {
            // 8. A closing or self-closing tag ends element "last". A
            // closing tag with nothing of this parse open is ignored: it
            // never climbs above the element inserted under.
            if (cur == parent) continue;
            if (!CloseElement(error, text, textStart, textEnd, trimmed, trimmedLength, close, selfClosing, flags, last,
                              &cur)
                     ->isEmpty())
                return error;
        }
    }
}

// 7. An opening tag: a new node with its attributes under the current one.
ErrorChain* PXML::ParseOpeningTag(ErrorChain* error, const char* trimmed, int32_t trimmedLength, int32_t open,
                                  int32_t flags, int32_t* current, int32_t* last)
{
    ErrorChain::reset(error);
    int32_t& cur = *current;
    // Nothing open at the top level although this parse has made an element means that its root is
    // already complete. Inserting under an existing node never triggers this, as cur is not -1
    // there.
    if ((flags & CheckSingleRoot) && *last >= 0 && cur == -1) {
        int32_t nameLength = 0;
        while (nameLength < trimmedLength && !isBlank(trimmed[nameLength]) && trimmed[nameLength] != '/') ++nameLength;
        return ErrorChain::make(error, nullptr, ParseInvalid, "Multiple root tags: <%s> and then <%.*s> at byte %d",
                                nodes[0].tag ? nodes[0].tag : "", int(nameLength), trimmed, int(open + 1));
    }
    // The list is made before the node so that a failure here leaves the document unchanged.
    PXMLAttributes* list = new PXMLAttributes();
    if (!list) return outOfMemory(error, nullptr);
    int32_t index = AppendNode();
    if (index < 0) {
        delete list;
        return outOfMemory(error, nullptr);
    }
    // The reference stays valid because no node is appended before its last use below.
    PXMLNode& node = nodes[index];
    ParseTag(error, trimmed, trimmedLength, &node, list, flags);
    if (!error->isEmpty()) {
        // No half-made node stays behind.
        delete list;
        // The node has not been given the list yet, so deleting the list and then releasing the
        // node does not free it twice.
        DropLastNode();
        if (cur != -1) {
            const PXMLNode& p = nodes[cur];
            ErrorChain::push(error, nullptr, error->code(), "Tag parent: %s (%d)", p.tag ? p.tag : "", int(cur));
        }
        return error;
    }
    // From here the node owns the list and frees it in Release.
    node.attributes = list;
    // The parent must be taken from cur before cur moves to the new node, or the node would become
    // its own parent.
    node.parentIndex = cur;
    node.textLength = 0;
    // The offset of the "<" within the text of this parse, not within the document as a whole.
    node.sourceOffset = open;
    node.ownIndex = index;
    cur = index;
    *last = index;
    return error;
}

// 8. The end of an element: a self-closing one gets the empty text, a
// closed one the decoded text in front of its closing tag (once).
ErrorChain* PXML::CloseElement(ErrorChain* error, const char* text, int32_t textStart, int32_t textEnd,
                               const char* trimmed, int32_t trimmedLength, int32_t close, bool selfClosing,
                               int32_t flags, int32_t last, int32_t* current)
{
    ErrorChain::reset(error);
    PDynBuf decoded;    // the text in front of the closing tag, decoded
    PDynBuf closeName;  // the closing tag's name, terminated
    // last is valid here: the caller comes only while cur differs from parent, which requires an
    // element made by this parse. No node is added below, so the reference holds.
    PXMLNode& e = nodes[last];
    if (selfClosing) {
        if (!e.SetText("")) return outOfMemory(error, nullptr);
        // A self-closing element gets the count 1 with its empty text, while "<a></a>" gets 0; do
        // not take textLength for the string length here.
        e.textLength = 1;
    } else if (!e.text) {
        // The closing name: the trimmed content after the "/".
        int32_t nameStart, nameEnd;
        // A closing tag's trimmed content starts with "/", so at least one character can be
        // skipped and the length passed on is not negative.
        TrimBounds(trimmed + 1, trimmedLength - 1, &nameStart, &nameEnd);
        const char* name = trimmed + 1 + nameStart;
        const int32_t nameLength = nameEnd - nameStart + 1;
        if (flags & CheckClosingName) {
            // Compared over the closing name's own length only.
            if (!closeName.Reserve(nameLength + 1)) return outOfMemory(error, nullptr);
            std::memcpy(closeName.bytes, name, size_t(nameLength));
            closeName.bytes[nameLength] = 0;
            if (compareLeading(closeName.bytes, e.tag, nameLength) != 0)
                return ErrorChain::make(error, nullptr, 1,
                                        "Closing tag (</%s>) at byte %d doesn't match last opening tag (<%s>)",
                                        closeName.bytes, int(close), e.tag ? e.tag : "");
        }
        int32_t s, t;
        TrimBounds(text + textStart, textEnd - textStart, &s, &t);
        // Blank or missing text gives n = 0, and the element then gets an empty text rather than
        // null. Trimming precedes decoding, so the blanks are judged on the raw source.
        const int32_t n = t - s + 1;
        if (!decoded.Reserve(n + 1)) return outOfMemory(error, nullptr);
        int32_t written = DecodeEntities(decoded.bytes, n + 1, text + textStart + s, n);
        if (!e.SetTextN(decoded.bytes, written)) return outOfMemory(error, nullptr);
        e.textLength = written;
    }
    *current = nodes[*current].parentIndex;
    // In "<a><b>x</b></a>" the last element is still b when "</a>" arrives. Its text is already
    // set, so that tag only moves the current element up, and a keeps a null text.
    return error;
}

// ---------------------------------------------------------------------------
// Streams and files

ErrorChain* PXML::ParseStreamStrict(ErrorChain* error, PStream* stream, int32_t flags)
{
    ErrorChain::reset(error);
    // Parent -1 adds new roots beside whatever the document holds; it is not emptied first, so
    // call Clear before reusing a document.
    return ParseAndInsertStreamStrict(error, stream, -1, flags);
}

ErrorChain* PXML::ParseAndInsertStreamStrict(ErrorChain* error, PStream* stream, int32_t parent, int32_t flags)
{
    ErrorChain::reset(error);
    // Checked before the stream is touched: with a bad parent it is neither opened nor closed.
    // Once it is open, every later way out closes it, even if the caller had opened it.
    if (parent < -1 || parent >= nodes.count)
        return ErrorChain::make(error, nullptr, ParseNoParent, "Trying to insert XML with non-existent parent tag");
    if (!stream) return ErrorChain::make(error, StreamMethod, ParseInvalid, "The provided stream could not be opened");
    // An open stream is read from its current position but measured by its full size, so it must
    // stand at 0. Handed over at position 10 of 100 bytes, it yields 90 and fails with
    // ParseShortRead.
    if (stream->GetOpenCount() == 0) {
        ErrorChain openError;
        if (!stream->Open(&openError)->isEmpty())
            return ErrorChain::wrap(error, &openError, StreamMethod, ParseInvalid,
                                    "The provided stream could not be opened");
    }

    // Receives the errors of Close, which are dropped so that they do not hide the result of
    // reading or parsing.
    ErrorChain ignored;
    const int64_t size = stream->GetSize();
    // GetSize gives -1 when the size cannot be had. The upper limit is the one ParseText sets, and
    // it keeps the casts to 32 bits below exact.
    if (size < 0 || size > int64_t(INT32_MAX) - 2) {
        stream->Close(&ignored);
        return ErrorChain::make(error, StreamMethod, ParseInvalid, "Invalid input stream size: %lld",
                                static_cast<long long>(size));
    }
    // Two extra bytes for the NULs stored behind the data, so the text is terminated and a look
    // one character ahead stays inside the buffer.
    char* buffer = static_cast<char*>(memAlloc(size_t(size) + 2));
    if (!buffer) {
        stream->Close(&ignored);
        return ErrorChain::make(error, StreamMethod, ParseInvalid, "Could not allocate %lld bytes for the input stream",
                                static_cast<long long>(size) + 2);
    }

    // Read until the size is reached or the stream has nothing more.
    int32_t total = 0;
    // A short read is no error for a stream, so reading goes on until the size is reached. An
    // empty stream skips the loop and parses as empty text, which succeeds without adding a node.
    while (total < int32_t(size)) {
        ErrorChain readError;
        int32_t got = 0;
        if (!stream->Read(&readError, buffer + total, int32_t(size) - total, &got)->isEmpty()) {
            memFree(buffer);
            stream->Close(&ignored);
            RefString rendered = ErrorChain::toString(&readError);
            return ErrorChain::wrap(error, &readError, StreamMethod, ParseInvalid,
                                    "Error occurred while reading the input stream: %s", rendered.textOrEmpty());
        }
        // A count of 0 is the end of the data. A count above the request is refused as well, since
        // adding it would carry total beyond the buffer.
        if (got <= 0 || got > int32_t(size) - total) break;
        total += got;
    }
    if (total != int32_t(size)) {
        memFree(buffer);
        stream->Close(&ignored);
        return ErrorChain::make(error, nullptr, ParseShortRead,
                                "Read data does not match file size (read: %d, file size: %d)", int(total), int(size));
    }
    buffer[size] = 0;
    buffer[size + 1] = 0;
    // ParseText measures by the first NUL, so a zero byte within the data ends the parse there.
    ParseText(error, buffer, parent, flags);
    // The buffer can go now because tags, attributes and texts were copied into the nodes.
    memFree(buffer);
    stream->Close(&ignored);
    return error;
}

ErrorChain* PXML::ParseFileStrict(ErrorChain* error, const char* path, int32_t flags)
{
    ErrorChain::reset(error);
    if (!path || !*path) return ErrorChain::make(error, FileMethod, ParseInvalid, "Empty file name");
    PFileStream file;
    ErrorChain openError;
    // Flags 0 select OPEN_EXISTING, so a missing file is an error and is not created.
    if (!file.OpenFile(&openError, path, PFileStream::AccessRead, PFileStream::ShareRead, 0)->isEmpty())
        return ErrorChain::wrap(error, &openError, FileMethod, ParseInvalid, "Could not open file %s for parsing.",
                                path);
    ErrorChain parseError;
    // The file is already open, so the stream parser does not open it again, but it does close it.
    // If it returns without closing, the destructor of file does so.
    if (!ParseStreamStrict(&parseError, &file, flags)->isEmpty()) {
        // The parser's own code is passed on, so callers can tell a missing quote from an unclosed
        // tag; a failed open is reported as ParseInvalid instead.
        int32_t code = parseError.code();
        return ErrorChain::wrap(error, &parseError, FileMethod, code, "Failed parsing XML file: %s", path);
    }
    return error;
}
