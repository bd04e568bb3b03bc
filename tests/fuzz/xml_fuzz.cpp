// The XML parser, strict and lenient, and the lookups. Whatever the text, a
// parse gives a consistent document (every node with a tag, its own index
// and a parent that comes before it); a text that a set of checks accepts
// is accepted with fewer checks and gives the same document; the lookups
// answer what a scan of the node array answers; and a strictly parsed
// document, saved and parsed again, is the same document.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/PXML.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// A std::string must not be built from a null pointer. Absent and empty become the same text here,
// so comparisons made through this function cannot tell them apart.
std::string textOf(const char* p)
{
    return p ? p : "";
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool equalsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (x != y) return false;
    }
    // At least one text has ended here. They are equal only if both have: "ab" against "abc"
    // compares the terminator with "c".
    return *a == *b;
}

// Has to run before the other checks, which use tags and parent indexes without testing them.
void checkConsistent(const PXML& doc)
{
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        const PXMLNode* n = doc.GetNode(i);
        FUZZ_CHECK(n && n->tag && n->tag[0], "a node without tag");
        FUZZ_CHECK(n->ownIndex == i, "a node with another index");
        // -1 marks a node without a parent. Since a parent's index is smaller than its child's,
        // the links cannot form a cycle.
        FUZZ_CHECK(n->parentIndex >= -1 && n->parentIndex < i, "a parent that does not come before its child");
    }
}

// Tags, parents, texts and attributes (an absent value as the empty text).
std::string describe(const PXML& doc)
{
    // One line per node in index order, so two documents give equal text only if their nodes are
    // also stored in the same order.
    std::string out;
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        const PXMLNode* n = doc.GetNode(i);
        out += std::to_string(n->parentIndex) + "<" + n->tag + ">";
        if (n->attributes)
            for (int32_t a = 0; a < n->attributes->Count(); ++a)
                out += " " + textOf(n->attributes->At(a).name) + "=" + fuzzQuote(textOf(n->attributes->At(a).value));
        out += " [" + textOf(n->text) + "]\n";
    }
    return out;
}

// The scan can begin behind the node because checkConsistent has shown that a parent comes before
// its children.
bool hasChildren(const PXML& doc, int32_t node)
{
    for (int32_t j = node + 1; j < doc.GetCount(); ++j)
        if (doc.GetNode(j)->parentIndex == node) return true;
    return false;
}

// Works out each answer by a plain scan of the nodes and compares it with the lookup. Tags are
// matched with case, attribute names without.
void checkLookups(const PXML& doc, const std::string& name, int32_t after)
{
    // Maps after, which is -2 or more, onto -1..count-1, so the parent is either the top level or
    // an existing node. With 3 nodes, after = 5 gives 7 % 4 - 1 = 2; an empty document gives -1.
    int32_t parent = (after + 2) % (doc.GetCount() + 1) - 1;
    int32_t expected = -1;
    // The search starts behind after. Both -2 and -1 start at node 0, as adding 1 to -2 would give
    // a negative index. The loop ends at the first match.
    for (int32_t j = after < -1 ? 0 : after + 1; j < doc.GetCount() && expected < 0; ++j)
        if (doc.GetNode(j)->parentIndex == parent && name == doc.GetNode(j)->tag) expected = j;
    FUZZ_CHECK(doc.FindChild(parent, name.c_str(), after) == expected, "FindChild differs from a scan");
    expected = -1;
    for (int32_t j = after < -1 ? 0 : after + 1; j < doc.GetCount() && expected < 0; ++j)
        if (name == doc.GetNode(j)->tag) expected = j;
    FUZZ_CHECK(doc.FindNext(name.c_str(), after) == expected, "FindNext differs from a scan");

    IntArray children(-1);
    FUZZ_CHECK(doc.GetChildren(parent, &children) == 0, "GetChildren failed");
    int32_t k = 0;
    for (int32_t j = 0; j < doc.GetCount(); ++j)
        if (doc.GetNode(j)->parentIndex == parent) {
            // The list must hold the children in ascending index order; k counts those matched so
            // far, so a missing, extra or misplaced entry fails here or at the count below.
            FUZZ_CHECK(k < children.count && children[k] == j, "GetChildren differs from a scan");
            ++k;
        }
    FUZZ_CHECK(k == children.count, "GetChildren gave too many");

    if (parent >= 0) {
        const PXMLNode* n = doc.GetNode(parent);
        const char* expectedValue = nullptr;
        // The loop does not stop at a match, so among attributes whose names differ only in case,
        // or not at all, the last one is expected.
        if (n->attributes)
            for (int32_t a = 0; a < n->attributes->Count(); ++a)
                if (equalsNoCase(n->attributes->At(a).name, name.c_str())) expectedValue = n->attributes->At(a).value;
        // Compares pointers, not texts: the lookup has to return the document's own stored value,
        // and null when there is no such attribute.
        FUZZ_CHECK(doc.GetAttribute(parent, name.c_str()) == expectedValue, "GetAttribute differs from a scan");
    }

    // A path of tags: each component the first node under the one before.
    int32_t found = doc.FindPath(-1, name.c_str());
    FUZZ_CHECK(found >= -1 && found < doc.GetCount(), "FindPath outside the document");
    IntArray path(-1);
    // The start runs from -1 up to the node count, one past the last index: with 3 nodes, after =
    // 7 gives 9 % 5 - 1 = 3.
    found = doc.FindNextPath(name.c_str(), (after + 2) % (doc.GetCount() + 2) - 1, &path);
    FUZZ_CHECK(found >= -1 && found < doc.GetCount(), "FindNextPath outside the document");
    for (int32_t i = 1; i < path.count; ++i)
        FUZZ_CHECK(doc.GetNode(path[i])->parentIndex == path[i - 1], "FindNextPath's nodes are not a path");
}

// Meant for a document that passed all strict checks and has at least one node; the caller sees to
// both.
void checkSavedAgain(const PXML& doc)
{
    // Built once per process; later inputs save to the same path.
    static const std::string path = FuzzScratch::path("saved.xml");
    FUZZ_CHECK(doc.SaveFile(path.c_str()) == 0, "SaveFile failed");
    PXML again;
    ErrorChain error;
    again.ParseFileStrict(&error, path.c_str(), PXML::StrictAll);
    // The file's text is read only to be shown if the second parse fails.
    std::string saved;
    FuzzScratch::readFile(path, &saved);
    FUZZ_CHECK(error.isEmpty(), "a saved document does not parse again: " + fuzzQuote(saved));
    // A leaf's text and an absent text read back alike; an element that has
    // children keeps no text.
    std::string before, after;
    // Both descriptions are built by the same rules, so the strings differ only if a parent, tag,
    // attribute, node order or leaf text does.
    for (int32_t i = 0; i < doc.GetCount(); ++i) {
        const PXMLNode* n = doc.GetNode(i);
        before += std::to_string(n->parentIndex) + "<" + n->tag + ">" +
            (hasChildren(doc, i) ? std::string() : textOf(n->text)) + "\n";
        if (n->attributes)
            for (int32_t a = 0; a < n->attributes->Count(); ++a)
                before += textOf(n->attributes->At(a).name) + "=" + textOf(n->attributes->At(a).value) + "\n";
    }
    for (int32_t i = 0; i < again.GetCount(); ++i) {
        const PXMLNode* n = again.GetNode(i);
        after += std::to_string(n->parentIndex) + "<" + n->tag + ">" +
            (hasChildren(again, i) ? std::string() : textOf(n->text)) + "\n";
        if (n->attributes)
            for (int32_t a = 0; a < n->attributes->Count(); ++a)
                after += textOf(n->attributes->At(a).name) + "=" + textOf(n->attributes->At(a).value) + "\n";
    }
    FUZZ_CHECK(before == after, "saving changed the document:\n" + before + "---\n" + after);
}

}  // namespace

// The first byte chooses the checks, the second a search position, and the rest is the XML text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The mask leaves only bits of StrictAll, so the chosen checks are a subset of all checks,
    // which the comparisons below depend on.
    const int32_t flags = data[0] & PXML::StrictAll;
    // Gives -2..253, which covers starts before the first node and, for small documents, beyond
    // the last.
    const int32_t after = static_cast<int32_t>(data[1]) - 2;
    std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    text = text.substr(0, text.find('\0'));

    PXML chosen, strict, lenient;
    ErrorChain chosenError, strictError, lenientError;
    chosen.ParseText(&chosenError, text.c_str(), -1, flags);
    strict.ParseText(&strictError, text.c_str(), -1, PXML::StrictAll);
    lenient.ParseText(&lenientError, text.c_str(), -1, 0);
    // Runs before the errors are looked at: a refused text must leave a consistent document too.
    checkConsistent(chosen);
    checkConsistent(strict);
    checkConsistent(lenient);

    // The three parses form a chain from all checks to none. Acceptance at one step must carry
    // over to the next looser one with the same document; a refusal says nothing about it.
    if (strictError.isEmpty())
        FUZZ_CHECK(chosenError.isEmpty() && describe(chosen) == describe(strict),
                   "a set of checks refused what all checks accept");
    if (chosenError.isEmpty())
        FUZZ_CHECK(lenientError.isEmpty() && describe(lenient) == describe(chosen),
                   "no checks refused what some checks accept");

    std::string name = "Variable";
    // Takes a tag from the document itself so that the lookups have something to find; after = 7
    // with 5 nodes picks node 2. The fixed name serves an empty document.
    if (lenient.GetCount() > 0) name = lenient.GetNode(after < 0 ? 0 : after % lenient.GetCount())->tag;
    checkLookups(lenient, name, after);
    // A name with a slash gives the path lookups two components, while the other lookups are
    // compared on it as a single name.
    checkLookups(lenient, name + "/" + name, after);

    // A document accepted only with fewer checks is not required to survive saving.
    if (strictError.isEmpty() && strict.GetCount() > 0) checkSavedAgain(strict);
    return 0;
}
