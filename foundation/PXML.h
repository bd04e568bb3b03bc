// PXML: the system's small XML document.
//
// A document is one flat array of PXMLNode records in document order; each
// element knows its parent by index (-1 for a top-level element), so
// children always come after their parent and every lookup is a linear scan.
// The parser keeps elements, their attributes and the text of elements that
// have no child elements; it knows exactly the five entities "&amp;" "&lt;"
// "&apos;" "&quot;" "&gt;" (no character references, no CDATA, no DTD, no
// entity expansion of any other kind).
//
// Strictness is chosen per parse by seven flag bits (ParseFlags). Failures
// come back as error chains; the parser never throws and never reads outside
// its input, whatever the input holds. A failed parse leaves the nodes made
// before the failure in the document: callers discard it.
//
// The format's own rules, which readers of existing files rely on:
// - only an element without child elements receives a text (trimmed of
//   blanks, tabs and line breaks, entity-decoded); an element with children
//   keeps a null text;
// - a closing tag closes the element made last, and its name is compared
//   over the closing name's own length only, so "</ab>" closes "<abc>";
// - a processing instruction ends at its "?", so "?>" and what follows count
//   as text in front of the next tag;
// - "=" is not required between an attribute's name and its quoted value.
//
// A document is used by one thread at a time; nothing locks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/StringHashMap.h"

class PStream;
class PXMLAttributes;

// The parser's scratch buffer: bytes, capacity, length. Grown with 2,048
// bytes of room beyond what is asked for.
class PDynBuf {
public:
    static constexpr int32_t Spare = 2048;

    PDynBuf() noexcept : bytes(nullptr), capacity(0), length(0) {}
    virtual ~PDynBuf();
    PDynBuf(const PDynBuf&) = delete;
    PDynBuf& operator=(const PDynBuf&) = delete;

    // Room for at least n bytes (the content is not kept). False when
    // memory runs out or n is negative.
    bool Reserve(int32_t n) noexcept;

    char* bytes;
    int32_t capacity;
    int32_t length;
};

// One attribute: name and value live in the string pool of the list that
// holds the attribute. The value is null for an attribute set without one.
struct PXMLAttribute {
    char* name;
    char* value;
    PXMLAttributes* pool;
};

// The attribute list of one node, in document order; duplicate names all
// stay in the list (a lookup takes the last one). Names and values come from
// per-list 256-byte pool blocks and are freed only with the list.
class PXMLAttributes {
public:
    static constexpr uint32_t BlockSize = 256;

    PXMLAttributes() noexcept;
    ~PXMLAttributes();
    PXMLAttributes(const PXMLAttributes&) = delete;
    PXMLAttributes& operator=(const PXMLAttributes&) = delete;

    // Room for n bytes (terminator included) in the pool, or null when
    // memory runs out. The first request makes a 256-byte block; a request
    // above 256 bytes gets a block of its own (the current block stays
    // current); a request that does not fit the rest of the current block
    // starts a new current block.
    char* AllocString(uint32_t n) noexcept;

    // A pool copy of the text (null gives null); null when memory runs out.
    char* CopyString(const char* text) noexcept;

    // Appends an attribute with pool copies of name and value (a null value
    // stays null). False when memory runs out (the list is then unchanged,
    // apart from unused pool room).
    bool Append(const char* name, const char* value) noexcept;

    // Appends deep copies (into this list's pool) of the other list's
    // attributes. False when memory runs out; the attributes copied so far
    // stay.
    bool CopyFrom(const PXMLAttributes& other) noexcept;

    // The last attribute whose name equals name without regard to (ASCII)
    // case receives a copy of value (null: no value); without such an
    // attribute a new one is appended. False when memory runs out.
    bool Set(const char* name, const char* value) noexcept;

    // Appends an attribute parsed from a tag: the first nameLength
    // characters of name, and the valueLength raw characters of value,
    // entity-decoded. False when memory runs out.
    bool AppendParsed(const char* name, int32_t nameLength, const char* value, int32_t valueLength) noexcept;

    // The index of the last attribute whose name equals name without regard
    // to (ASCII) case, or -1.
    int32_t FindLast(const char* name) const noexcept;

    // The value of the last attribute named name (case-insensitive): the
    // list's own text, or null when there is none (or it has no value).
    const char* Get(const char* name) const noexcept;

    int32_t Count() const noexcept { return entries.count; }
    const PXMLAttribute& At(int32_t index) const noexcept { return entries[index]; }

    // Frees the pool's blocks one by one, then the block list and the
    // entries; the list is empty afterwards and can be used again.
    void Release() noexcept;

    GrowableArray<PXMLAttribute> entries;  // growth step 20
    uint32_t poolUsed;                     // bytes used in the current block
    GrowableArray<char*> blocks;           // growth step 8; the last one is current
};

// One element. Owns its attribute list, text and tag.
struct PXMLNode {
    PXMLAttributes* attributes;  // null, or the node's list (possibly empty)
    char* text;                  // null, or the decoded text
    char* tag;                   // the element's name
    int32_t ownIndex;            // the node's index in the array
    int32_t parentIndex;         // the parent's index, -1 for a top-level element
    // 0 when made; the decoded text's length once the closing tag is parsed;
    // 1 for a self-closing tag (whose text is the empty text); the text's
    // length when PXML::CreatePath sets it.
    int32_t textLength;
    // The byte of the element's "<" in the text it was parsed from (so a
    // reader can name the line of an element); -1 for a node made otherwise.
    int32_t sourceOffset;

    PXMLNode() noexcept { Init(); }
    ~PXMLNode() { Release(); }
    PXMLNode(const PXMLNode&) = delete;
    PXMLNode& operator=(const PXMLNode&) = delete;
    // Takes over the other's pointers and numbers; the other is left empty.
    // The node array moves its nodes this way when it grows.
    PXMLNode(PXMLNode&& other) noexcept;
    PXMLNode& operator=(PXMLNode&& other) noexcept;

    // The three pointers null, the numbers 0 (parent -1).
    void Init() noexcept;
    // Replaces the text by a heap copy; null clears it. False when memory
    // runs out (the old text is kept then).
    bool SetText(const char* newText) noexcept;
    // The same with the first n characters of newText.
    bool SetTextN(const char* newText, int32_t n) noexcept;
    // Replaces the tag by a heap copy. False when memory runs out (the old
    // tag is kept then).
    bool SetTag(const char* newTag) noexcept;
    bool SetTagN(const char* newTag, int32_t n) noexcept;
    // Replaces the attribute list by a new deep copy of list (null: no
    // list). False when memory runs out (the old list is kept then).
    bool SetAttributes(const PXMLAttributes* list) noexcept;
    // A deep copy of other (new attribute list, new texts, the numbers).
    // False when memory runs out; this node is left empty then.
    bool CopyFrom(const PXMLNode& other) noexcept;
    // Frees the tag, the text and the attribute list; Init.
    void Release() noexcept;
};

class PXML {
public:
    // The parse flags: a set bit turns the check on.
    enum ParseFlags : int32_t {
        CheckNestedOpen = 0x01,      // no "<" inside a tag before its ">"
        CheckClosingName = 0x02,     // a closing tag names the element it closes
        CheckTagEnd = 0x04,          // every tag ends with ">" before the end
        CheckSingleRoot = 0x08,      // one top-level element only
        CheckAllClosed = 0x10,       // every element opened is closed
        CheckTagNames = 0x20,        // tag names: no punctuation, no leading digit, "-" or "."
        CheckAttributeNames = 0x40,  // attribute names: the same rule
        StrictAll = 0x7f
    };

    // The codes of the parser's failures.
    enum ParseCode : int32_t {
        ParseInvalid = -1,         // a bad tag or attribute, a bad size, a read error, out of memory
        ParseNoOpeningQuote = -2,  // an attribute value without its opening quote
        ParseNoClosingQuote = -3,  // an attribute value without its closing quote
        ParseUnclosed = 1,         // a tag or element that the text never closes
        ParseShortRead = 3,        // the stream gave fewer bytes than its size
        ParseNoParent = 4          // the parent to insert under does not exist
    };

    PXML() noexcept;
    virtual ~PXML();
    PXML(const PXML&) = delete;
    PXML& operator=(const PXML&) = delete;

    // Kept for the layout of the class; answers 0.
    virtual int32_t Reserved() const { return 0; }

    // ---- Parsing -------------------------------------------------------

    // Parses a file at the top level of the document. Fails with method
    // "PXML::ParseFileStrict": "Empty file name" (ParseInvalid); "Could not
    // open file %s for parsing." (ParseInvalid, in front of the open error);
    // "Failed parsing XML
    // file: %s" (in front of the parse error, with its code).
    ErrorChain* ParseFileStrict(ErrorChain* error, const char* path, int32_t flags);

    // ParseAndInsertStreamStrict with parent -1.
    ErrorChain* ParseStreamStrict(ErrorChain* error, PStream* stream, int32_t flags);

    // Parses the whole content of the stream and inserts the elements under
    // parent (-1: top level). A stream whose open count is 0 is opened; the
    // stream is closed afterwards. A parent outside the array: ParseNoParent;
    // a size below 0 or too large for one buffer: ParseInvalid; a read error:
    // ParseInvalid in front of it; a short read: ParseShortRead.
    ErrorChain* ParseAndInsertStreamStrict(ErrorChain* error, PStream* stream, int32_t parent, int32_t flags);

    // The parser core over a NUL-terminated text; byte offsets in its
    // messages count from the start of the text. A parent outside the array
    // fails with ParseNoParent as above.
    ErrorChain* ParseText(ErrorChain* error, const char* text, int32_t parent, int32_t flags);

    // The name and attributes of one opening tag's content (n characters,
    // trimmed by the caller): the node's tag becomes the name, the
    // attributes are appended to list.
    static ErrorChain* ParseTag(ErrorChain* error, const char* content, int32_t n, PXMLNode* node, PXMLAttributes* list,
                                int32_t flags);

    // Decodes the five entities of len source characters into dst: at most
    // size - 1 characters and always a NUL (size <= 0: nothing written).
    // Returns the number of characters written.
    static int32_t DecodeEntities(char* dst, int32_t size, const char* src, int32_t len) noexcept;

    // The first and last positions of text[0..len) that are not tab, line
    // feed, carriage return or space; start 0 and end -1 when there are
    // none.
    static void TrimBounds(const char* text, int32_t len, int32_t* start, int32_t* end) noexcept;

    // ---- Nodes ---------------------------------------------------------

    int32_t GetCount() const noexcept { return nodes.count; }
    // Node i, or null for an index outside the array.
    const PXMLNode* GetNode(int32_t index) const noexcept
    {
        return index >= 0 && index < nodes.count ? &nodes[index] : nullptr;
    }
    // Destroys every node; the document is empty again.
    void Clear() noexcept;

    // ---- Lookups (linear scans; -1 or null means none) -----------------

    // The first node after index after whose parent is parent and whose tag
    // is name. after = -1 searches from the start; parent -1 finds the
    // top-level elements.
    int32_t FindChild(int32_t parent, const char* name, int32_t after) const noexcept;
    // The first node after index after, at any depth, whose tag is name.
    int32_t FindNext(const char* name, int32_t after) const noexcept;
    // Appends the index of every child of node (-1: the top-level elements)
    // to out, in document order, and sets out's growth step to -1. 0, or -1
    // when out cannot grow (the indexes appended so far stay).
    int32_t GetChildren(int32_t node, IntArray* out) const noexcept;
    // The value of node's last attribute named name (case-insensitive): the
    // document's own text; null for an index outside the array, a node
    // without attribute list or no such attribute.
    const char* GetAttribute(int32_t node, const char* name) const noexcept;
    // A "/"-separated path relative to parent (-1: top level), each
    // component the first node of the whole array under the current parent
    // with that tag. One leading and one trailing "/" are ignored; an empty
    // path, or any component not found, answers -1.
    int32_t FindPath(int32_t parent, const char* path) const noexcept;
    // The forgiving lookup of absolute paths and repeated sections: each
    // component is the first node after start under the current parent
    // (initially start's parent); a missing component is skipped and the
    // next one searched under the same parent. The answer is the last
    // component's result, so a trailing "/" answers -1. Each node found is
    // appended to found when given (its growth step becomes -1).
    int32_t FindNextPath(const char* path, int32_t start, IntArray* found = nullptr) const noexcept;

    // ---- Editing -------------------------------------------------------

    // 0; -1 for an index outside the array (or when memory runs out). A
    // node without attribute list is left unchanged (0). Otherwise the last
    // attribute named name (case-insensitive) receives a copy of value, or
    // a new attribute is appended.
    int32_t SetAttribute(int32_t node, const char* name, const char* value) noexcept;
    // Finds or makes each component of path under parent (-1: top level)
    // and answers the index of the last one. An existing last component
    // receives a copy of text (null clears it; its text length is kept)
    // unless alwaysNew is set, in which case a new last node is appended
    // every time. New inner nodes get the empty text, a new last node a copy
    // of text and its length. -1 for an empty path, a parent outside the
    // array or when memory runs out.
    int32_t CreatePath(int32_t parent, const char* path, const char* text, bool alwaysNew) noexcept;

    // ---- Writing -------------------------------------------------------

    // Writes every top-level element in index order into the file, in text
    // mode ("wt"). The text goes to a new file in the same folder that then
    // replaces the target (FileReplacement), so a failure leaves the target
    // as it was. 0; -1 when the file cannot be created or the target may not
    // be replaced (read-only); 1 when a write fails.
    int32_t SaveFile(const char* path) const;
    // One element and its subtree at the given depth (one blank per level):
    // a leaf on one line, opening tag, encoded text and closing tag; an
    // element with children opens on one line and closes on its own. Never
    // self-closing. 0, or 1 on the first failed write.
    int32_t WriteNode(int32_t node, FILE* file, int32_t depth) const;
    // Encodes len source characters into dst, replacing the five special
    // characters by their entities; an entity is written only when it fits
    // whole together with the NUL. At most size - 1 characters and always a
    // NUL (size <= 0: nothing written). Returns the characters written.
    static int32_t EncodeEntities(char* dst, int32_t size, const char* src, int32_t len) noexcept;
    // n blanks in runs of at most 32. 0, or 1 when a write is short.
    static int32_t WriteIndent(FILE* file, int32_t n);
    // fprintf; 0, or 1 when it reports an error.
    static int32_t WriteFormat(FILE* file, const char* format, ...) PRINTF_LIKE(2, 3);

    // The elements in document order; growth step -1 (doubling).
    GrowableArray<PXMLNode> nodes;

private:
    int32_t AppendNode() noexcept;
    void DropLastNode() noexcept;
    // The steps of ParseText: an opening tag's node under *current (which
    // becomes it), and the end of element *last (*current climbs back to
    // its parent). textStart / textEnd: the text in front of the tag.
    ErrorChain* ParseOpeningTag(ErrorChain* error, const char* trimmed, int32_t trimmedLength, int32_t open,
                                int32_t flags, int32_t* current, int32_t* last);
    ErrorChain* CloseElement(ErrorChain* error, const char* text, int32_t textStart, int32_t textEnd,
                             const char* trimmed, int32_t trimmedLength, int32_t close, bool selfClosing, int32_t flags,
                             int32_t last, int32_t* current);
    int32_t WriteText(FILE* file, const char* text) const;
};

// The installer's cache of parsed documents: document names to owned
// documents, over a StringHashMap<PXML*> made with (10, 0.8, 0.25).
class PXMLCache {
public:
    PXMLCache() noexcept;
    // clear.
    ~PXMLCache();
    PXMLCache(const PXMLCache&) = delete;
    PXMLCache& operator=(const PXMLCache&) = delete;

    // The document cached under name, or null.
    PXML* get(const char* name) const noexcept;

    // Parses the file into a new document (ParseFileStrict, flags 127).
    // On success it is stored under name, replacing and deleting a document
    // cached there, and the error is empty. On any failure the new document
    // is deleted, the error returned and the cache left exactly as it was.
    ErrorChain* loadDocument(ErrorChain* error, const char* name, const char* path);

    // Deletes every cached document, then frees the keys and the buckets;
    // the cache is empty (and usable) afterwards.
    void clear() noexcept;

    uint32_t count() const noexcept { return documents.count(); }

    StringHashMap<PXML*> documents;
};
