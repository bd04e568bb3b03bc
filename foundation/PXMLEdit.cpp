// PXML: lookups, editing, the writer and the document cache.
#include <cstdarg>
#include <cstring>

#include "foundation/ConsoleOutput.h"
#include "foundation/FileReplace.h"
#include "foundation/Memory.h"
#include "foundation/PXML.h"

namespace {

const char* const CacheMethod = "PXMLCache::loadDocument";

// Values shorter than this are encoded into a fixed buffer of
// 6 x SmallValue bytes; longer ones into a buffer made for them.
constexpr int32_t SmallValue = 1024;
constexpr int32_t SmallBufferSize = 6 * SmallValue;

bool tagIs(const PXMLNode& node, const char* name, size_t length)
{
    return node.tag && std::strncmp(node.tag, name, length) == 0 && node.tag[length] == 0;
}

bool tagIs(const PXMLNode& node, const char* name)
{
    return node.tag && name && std::strcmp(node.tag, name) == 0;
}

// The components of a path in the form of FindPath: one leading "/"
// skipped, one trailing "/" ignored. Sets begin and length (0 for an empty
// path).
void pathBounds(const char* path, const char** begin, size_t* length, bool ignoreTrailingSlash)
{
    const char* p = path;
    if (*p == '/') ++p;
    size_t n = std::strlen(p);
    if (ignoreTrailingSlash && n > 0 && p[n - 1] == '/') --n;
    *begin = p;
    *length = n;
}

// The end of the component that starts at p, within [p, end).
const char* componentEnd(const char* p, const char* end)
{
    const void* slash = std::memchr(p, '/', size_t(end - p));
    return slash ? static_cast<const char*>(slash) : end;
}

// The first node at or after index from whose parent is parent and whose
// tag is the length characters at name, or -1.
int32_t findChildNamed(const GrowableArray<PXMLNode>& nodes, int32_t parent, const char* name, size_t length,
                       int32_t from)
{
    for (int32_t j = from; j < nodes.count; ++j)
        if (nodes[j].parentIndex == parent && tagIs(nodes[j], name, length)) return j;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups

int32_t PXML::FindChild(int32_t parent, const char* name, int32_t after) const noexcept
{
    if (!name || after >= nodes.count) return -1;
    for (int32_t j = after < -1 ? 0 : after + 1; j < nodes.count; ++j)
        if (nodes[j].parentIndex == parent && tagIs(nodes[j], name)) return j;
    return -1;
}

int32_t PXML::FindNext(const char* name, int32_t after) const noexcept
{
    if (!name || after >= nodes.count) return -1;
    for (int32_t j = after < -1 ? 0 : after + 1; j < nodes.count; ++j)
        if (tagIs(nodes[j], name)) return j;
    return -1;
}

int32_t PXML::GetChildren(int32_t node, IntArray* out) const noexcept
{
    if (!out) return 0;
    out->growthStep = -1;
    if (node >= nodes.count) return 0;
    // Children always come after their parent.
    for (int32_t j = node < 0 ? 0 : node + 1; j < nodes.count; ++j)
        if (nodes[j].parentIndex == node && !out->append(j)) return -1;
    return 0;
}

const char* PXML::GetAttribute(int32_t node, const char* name) const noexcept
{
    const PXMLNode* n = GetNode(node);
    if (!n || !n->attributes) return nullptr;
    return n->attributes->Get(name);
}

int32_t PXML::FindPath(int32_t parent, const char* path) const noexcept
{
    if (!path) return -1;
    const char* p;
    size_t length;
    pathBounds(path, &p, &length, true);
    if (length == 0) return -1;
    const char* end = p + length;
    int32_t cur = parent;
    for (;;) {
        const char* e = componentEnd(p, end);
        int32_t found = findChildNamed(nodes, cur, p, size_t(e - p), 0);
        if (found < 0) return -1;
        cur = found;
        if (e >= end) return cur;
        p = e + 1;
    }
}

int32_t PXML::FindNextPath(const char* path, int32_t start, IntArray* found) const noexcept
{
    if (found) found->growthStep = -1;
    if (!path || start >= nodes.count) return -1;
    int32_t cur = start < 0 ? -1 : nodes[start].parentIndex;
    int32_t first = start < 0 ? 0 : start + 1;
    const char* p;
    size_t length;
    pathBounds(path, &p, &length, false);
    const char* end = p + length;
    int32_t result = -1;
    for (;;) {
        const char* e = componentEnd(p, end);
        result = -1;
        if (e > p) {
            result = findChildNamed(nodes, cur, p, size_t(e - p), first);
            if (result >= 0) {
                cur = result;
                if (found) found->append(result);
            }
        }
        // A missing (or empty) component is skipped: the next one is
        // searched under the same parent.
        if (e >= end) return result;
        p = e + 1;
    }
}

// ---------------------------------------------------------------------------
// Editing

int32_t PXML::SetAttribute(int32_t node, const char* name, const char* value) noexcept
{
    if (node < 0 || node >= nodes.count) return -1;
    PXMLAttributes* list = nodes[node].attributes;
    if (!list) return 0;
    return list->Set(name, value) ? 0 : -1;
}

int32_t PXML::CreatePath(int32_t parent, const char* path, const char* text, bool alwaysNew) noexcept
{
    if (!path || parent < -1 || parent >= nodes.count) return -1;
    const char* p;
    size_t length;
    pathBounds(path, &p, &length, true);
    if (length == 0) return -1;
    const char* end = p + length;
    int32_t cur = parent;
    for (;;) {
        const char* e = componentEnd(p, end);
        const bool isLast = e >= end;
        const size_t n = size_t(e - p);
        const int32_t found = isLast && alwaysNew ? -1 : findChildNamed(nodes, cur, p, n, 0);
        if (found >= 0) {
            if (isLast) return nodes[found].SetText(text) ? found : -1;
            cur = found;
        } else {
            PXMLAttributes* list = new PXMLAttributes();
            if (!list) return -1;
            int32_t index = AppendNode();
            if (index < 0) {
                delete list;
                return -1;
            }
            PXMLNode& node = nodes[index];
            node.attributes = list;
            node.parentIndex = cur;
            bool ok = node.SetTagN(p, int32_t(n));
            if (ok && !isLast) {
                ok = node.SetText("");
                node.textLength = 0;
            } else if (ok) {
                ok = node.SetText(text);
                node.textLength = text ? int32_t(std::strlen(text)) : 0;
            }
            if (!ok) {
                DropLastNode();
                return -1;
            }
            cur = index;
        }
        if (isLast) return cur;
        p = e + 1;
    }
}

// ---------------------------------------------------------------------------
// Writing

int32_t PXML::EncodeEntities(char* dst, int32_t size, const char* src, int32_t len) noexcept
{
    if (!dst || size <= 0) return 0;
    if (!src || len < 0) len = 0;
    int32_t written = 0;
    for (int32_t i = 0; i < len; ++i) {
        const char* entity = nullptr;
        switch (src[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            break;
        }
        int32_t n = entity ? int32_t(std::strlen(entity)) : 1;
        // Only whole entities, and always room for the NUL.
        if (n > size - 1 - written) break;
        if (entity) {
            std::memcpy(dst + written, entity, size_t(n));
        } else {
            dst[written] = src[i];
        }
        written += n;
    }
    dst[written] = 0;
    return written;
}

int32_t PXML::WriteIndent(FILE* file, int32_t n)
{
    static const char blanks[33] = "                                ";
    while (n > 0) {
        size_t run = n > 32 ? 32 : size_t(n);
        if (std::fwrite(blanks, 1, run, file) != run) return 1;
        n -= int32_t(run);
    }
    return 0;
}

int32_t PXML::WriteFormat(FILE* file, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = std::vfprintf(file, format, arguments);
    va_end(arguments);
    return result < 0 ? 1 : 0;
}

// Writes the entity-encoded text (nothing for an empty one).
int32_t PXML::WriteText(FILE* file, const char* text) const
{
    if (!text || !*text) return 0;
    size_t length = std::strlen(text);
    if (length < size_t(SmallValue)) {
        char buffer[SmallBufferSize];
        int32_t n = EncodeEntities(buffer, SmallBufferSize, text, int32_t(length));
        return std::fwrite(buffer, 1, size_t(n), file) == size_t(n) ? 0 : 1;
    }
    if (length > size_t(INT32_MAX - 1) / 6) return 1;
    int32_t size = int32_t(6 * length + 1);
    char* buffer = static_cast<char*>(memAlloc(size_t(size)));
    if (!buffer) return 1;
    int32_t n = EncodeEntities(buffer, size, text, int32_t(length));
    int32_t result = std::fwrite(buffer, 1, size_t(n), file) == size_t(n) ? 0 : 1;
    memFree(buffer);
    return result;
}

namespace {

// The first child of parent at or after index from, or -1.
int32_t nextChild(const GrowableArray<PXMLNode>& nodes, int32_t parent, int32_t from)
{
    for (int32_t j = from; j < nodes.count; ++j)
        if (nodes[j].parentIndex == parent) return j;
    return -1;
}

const char* tagOf(const PXMLNode& node)
{
    return node.tag ? node.tag : "";
}

// An element whose children are being written, and where the search for
// its next child resumes.
struct OpenElement {
    int32_t node;
    int32_t next;
    int32_t depth;
};

}  // namespace

// The subtree is walked with an explicit stack, so that a deeply nested
// document cannot exhaust the call stack.
int32_t PXML::WriteNode(int32_t node, FILE* file, int32_t depth) const
{
    if (!file || node < 0 || node >= nodes.count) return 1;
    if (depth < 0) depth = 0;
    GrowableArray<OpenElement> open(-1);
    int32_t current = node;
    int32_t level = depth;
    for (;;) {
        // The opening tag with its attributes.
        const PXMLNode& n = nodes[current];
        if (WriteIndent(file, level) || WriteFormat(file, "<%s", tagOf(n))) return 1;
        if (n.attributes) {
            for (int32_t a = 0; a < n.attributes->Count(); ++a) {
                const PXMLAttribute& attribute = n.attributes->At(a);
                if (WriteFormat(file, " %s=\"", attribute.name ? attribute.name : "") ||
                    WriteText(file, attribute.value) || WriteFormat(file, "\""))
                    return 1;
            }
        }
        if (WriteFormat(file, ">")) return 1;

        int32_t child = nextChild(nodes, current, current + 1);
        if (child >= 0) {
            if (WriteFormat(file, "\n")) return 1;
            OpenElement e = {current, child + 1, level};
            if (!open.append(e)) return 1;
            current = child;
            level += 1;
            continue;
        }
        // A leaf: its text and the closing tag on the same line.
        if (WriteText(file, n.text) || WriteFormat(file, "</%s>\n", tagOf(n))) return 1;

        // Up to the next element with a child still to write.
        for (;;) {
            if (open.count == 0) return 0;
            OpenElement& top = open[open.count - 1];
            int32_t sibling = nextChild(nodes, top.node, top.next);
            if (sibling >= 0) {
                top.next = sibling + 1;
                current = sibling;
                level = top.depth + 1;
                break;
            }
            if (WriteIndent(file, top.depth) || WriteFormat(file, "</%s>\n", tagOf(nodes[top.node]))) return 1;
            open.count -= 1;
        }
    }
}

// The document goes to a new file next to the target, which then replaces
// the target: a failed write leaves the old file as it was.
int32_t PXML::SaveFile(const char* path) const
{
    if (!path || !*path) return -1;
    // Text mode, so that line feeds are stored as the system's line ends.
    FileReplacement replacement;
    ErrorChain error;
    if (!replacement.create(&error, path, "wt")->isEmpty()) return -1;
    int32_t result = 0;
    for (int32_t i = 0; i < nodes.count && result == 0; ++i)
        if (nodes[i].parentIndex == -1) result = WriteNode(i, replacement.file(), 0);
    if (result != 0) return result;  // the replacement is discarded: the target stays
    if (!replacement.commit(&error)->isEmpty())
        return error.code() == FileReplaceReplaceFailed ? -1 : 1;  // may not be replaced, or a failed write
    return 0;
}

// ---------------------------------------------------------------------------
// The document cache

PXMLCache::PXMLCache() noexcept : documents(10, 0.8f, 0.25f)
{}

PXMLCache::~PXMLCache()
{
    clear();
}

PXML* PXMLCache::get(const char* name) const noexcept
{
    uint32_t i = documents.find(name);
    return i < documents.capacity() ? documents.valueAt(i) : nullptr;
}

ErrorChain* PXMLCache::loadDocument(ErrorChain* error, const char* name, const char* path)
{
    ErrorChain::reset(error);
    if (!name) return ErrorChain::make(error, CacheMethod, -1, "No document name given");
    PXML* document = new PXML();
    if (!document) return ErrorChain::make(error, CacheMethod, -1, "Out of memory");
    if (!document->ParseFileStrict(error, path, PXML::StrictAll)->isEmpty()) {
        delete document;
        return error;
    }
    uint32_t i = documents.find(name);
    if (i < documents.capacity()) {
        PXML* old = documents.valueAt(i);
        documents.valueAt(i) = document;
        delete old;
        return error;
    }
    if (documents.insert(name, document) >= documents.capacity()) {
        delete document;
        return ErrorChain::make(error, CacheMethod, -1, "Could not store the document %s", name);
    }
    return error;
}

void PXMLCache::clear() noexcept
{
    for (uint32_t i = documents.nextUsed(0); i < documents.capacity(); i = documents.nextUsed(i + 1)) {
        PXML* document = documents.valueAt(i);
        documents.valueAt(i) = nullptr;
        delete document;
    }
    documents.clear();
}
