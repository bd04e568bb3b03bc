/*
 * Turns each FileTree element of an installer script into one FN entry per file found under a
 * folder on disk, and adds those files to the payload. expandPayload reads a payload's script,
 * passes the text to expandScript, merges the resulting files into the payload's data and replaces
 * the script entry with the rewritten text; it then recurses into embedded installations.
 * expandScript locates the elements with a small tag scanner, walks each Source folder and splices
 * the generated text over the element's span, so the text between elements stays unchanged.
 * Failures come back as false with a message that outer levels prefix with their context.
 */
#include "tools/packer/FileTree.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/FileSets.h"
#include "foundation/PXML.h"

namespace FileTree {

using PayloadWriter::EntrySpec;

namespace {

namespace fs = std::filesystem;

const char* const ElementName = "FileTree";
// The attributes copied to every FN as written.
const char* const CopiedAttributes[] = {"ExpandVarsInFile", "BackupExisting", "OkIfMissing", "Log", "Condition"};
const char* const AttributeList =
    "Source, Dest, Exclude, ExpandVarsInFile, BackupExisting, OkIfMissing, Log and Condition";
// Upper bounds in bytes for the alias and the bare file name, checked on the unescaped text before
// an FN is written.
constexpr size_t MaxAlias = FileRecord::AliasSize - 2;
constexpr size_t MaxFileName = FileRecord::FileNameSize - 2;

// The value is kept undecoded so that it can be written back into an FN exactly as it stood; code
// that needs its meaning calls decoded.
struct Attribute {
    std::string name;
    std::string raw;  // as written, between its quotes
    char quote = '"';
};

// One FileTree element of the script: where it stands and what it says.
struct Element {
    // Half-open: begin is the index of the "<" and end is one past the last ">", so the text after
    // the element starts at end.
    size_t begin = 0, end = 0;  // the span it replaces
    size_t line = 0;
    std::string parent;  // the element it stands in
    std::vector<Attribute> attributes;
};

// Used for attribute names, which are therefore accepted in any case; element names are compared
// exactly.
bool sameAscii(const std::string& a, const char* b)
{
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The first match wins when an attribute is repeated; null means it was not written. The pointer
// refers into element, so it lasts only as long as its attribute list is left alone.
const Attribute* findAttribute(const Element& element, const char* name)
{
    for (const Attribute& a : element.attributes)
        if (sameAscii(a.name, name)) return &a;
    return nullptr;
}

// Writes one to four bytes depending on the size of code: 233 (0xe9) is below 0x800 and becomes
// 0xc3 0xa9. The caller keeps code within 1 to 0x10ffff.
void appendUtf8(std::string* out, unsigned long code)
{
    if (code < 0x80) {
        out->push_back(char(code));
    } else if (code < 0x800) {
        out->push_back(char(0xc0 | (code >> 6)));
        out->push_back(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out->push_back(char(0xe0 | (code >> 12)));
        out->push_back(char(0x80 | ((code >> 6) & 0x3f)));
        out->push_back(char(0x80 | (code & 0x3f)));
    } else {
        out->push_back(char(0xf0 | (code >> 18)));
        out->push_back(char(0x80 | ((code >> 12) & 0x3f)));
        out->push_back(char(0x80 | ((code >> 6) & 0x3f)));
        out->push_back(char(0x80 | (code & 0x3f)));
    }
}

// An attribute's value with its character references decoded.
std::string decoded(const std::string& raw)
{
    static const struct {
        const char* name;
        char c;
    } named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Only an "&" looks for a closing ";"; any other character, or an "&" with no ";" after
        // it, is copied as it is.
        size_t semicolon = raw[i] == '&' ? raw.find(';', i) : std::string::npos;
        if (semicolon == std::string::npos) {
            out.push_back(raw[i]);
            continue;
        }
        const std::string name = raw.substr(i + 1, semicolon - i - 1);
        bool done = false;
        for (const auto& n : named)
            if (name == n.name) {
                out.push_back(n.c);
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            // A reference without digits yields 0, which the range test below turns down together
            // with values past the last Unicode code point.
            unsigned long code = strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            if (code > 0 && code <= 0x10ffff) {
                appendUtf8(&out, code);
                done = true;
            }
        }
        // An unknown reference is not an error: its "&" is kept and the scan goes on with the next
        // character, so the name and ";" follow literally.
        if (!done) {
            out.push_back(raw[i]);
            continue;
        }
        // Jumps past the whole reference, so its result is never decoded a second time: "&amp;lt;"
        // gives "&lt;" and not "<".
        i = semicolon;
    }
    return out;
}

// The buffer is sized for the worst case and then cut to the length the encoder returns. The extra
// byte keeps it non-empty, so &out[0] is a real byte to write to even for empty text.
std::string escaped(const std::string& text)
{
    // Each byte becomes at most a six-byte entity.
    std::string out(text.size() * 6 + 1, '\0');
    const int32_t written = PXML::EncodeEntities(&out[0], int32_t(out.size()), text.data(), int32_t(text.size()));
    out.resize(size_t(written));
    return out;
}

// Defines a name by what ends it: a blank, "/", ">", "=" or a zero byte. Any other byte, including
// UTF-8 ones, belongs to the name.
bool isNameChar(char c)
{
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '=' || c == 0);
}

size_t skipBlanks(const std::string& text, size_t at)
{
    while (at < text.size() && strchr(" \t\r\n", text[at]) != nullptr && text[at] != 0) ++at;
    // The loop needs its test for a zero byte because strchr also finds the terminator of the
    // blank list and would count such a byte as a blank.
    return at;
}

// Reads the attributes of a start tag from at (after its name) up to its
// ">" or "/>"; returns the index after the tag, npos when it is malformed.
size_t readAttributes(const std::string& text, size_t at, std::vector<Attribute>* attributes, bool* selfClosing)
{
    while (true) {
        at = skipBlanks(text, at);
        if (at >= text.size()) return std::string::npos;
        if (text[at] == '>') {
            *selfClosing = false;
            return at + 1;
        }
        if (text.compare(at, 2, "/>") == 0) {
            *selfClosing = true;
            return at + 2;
        }
        // One round reads name, "=", and a quoted value, with blanks allowed around the "=". A
        // name without a value, or a value without quotes, makes the tag malformed.
        Attribute a;
        while (at < text.size() && isNameChar(text[at])) a.name.push_back(text[at++]);
        at = skipBlanks(text, at);
        if (a.name.empty() || at >= text.size() || text[at] != '=') return std::string::npos;
        at = skipBlanks(text, at + 1);
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::string::npos;
        a.quote = text[at];
        // Only the same kind of quote closes the value, so the other kind, and a ">", may stand
        // inside it.
        size_t close = text.find(a.quote, at + 1);
        if (close == std::string::npos) return std::string::npos;
        a.raw = text.substr(at + 1, close - at - 1);
        attributes->push_back(a);
        at = close + 1;
    }
}

size_t lineAt(const std::string& text, size_t at)
{
    return 1 + size_t(std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n'));
}

// Every FileTree element of the script, in order. Comments, CDATA
// sections, processing instructions and declarations are passed over. A
// FileTree written with an end tag must be empty.
bool findElements(const std::string& text, const std::string& scriptName, std::vector<Element>* elements,
                  std::string* error)
{
    // Names of the elements open at the current position, innermost last; the top one becomes the
    // parent of a FileTree found there.
    std::vector<std::string> open;
    size_t at = 0;
    // Moves at behind the next end mark. Without one it moves to the end of the text, which ends
    // the scan.
    auto skipTo = [&](const char* end) {
        size_t found = text.find(end, at);
        at = found == std::string::npos ? text.size() : found + strlen(end);
    };
    while ((at = text.find('<', at)) != std::string::npos) {
        const size_t start = at;
        // The longer openings have to be tested before the plain "<!": otherwise a comment or
        // CDATA section would end at its first ">" and the tags inside it would be read as
        // elements.
        if (text.compare(at, 4, "<!--") == 0) {
            skipTo("-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            skipTo("]]>");
        } else if (text.compare(at, 2, "<?") == 0) {
            skipTo("?>");
        } else if (text.compare(at, 2, "<!") == 0) {
            skipTo(">");
        } else if (text.compare(at, 2, "</") == 0) {
            // Pops without comparing names, and ignores a stray end tag when nothing is open.
            if (!open.empty()) open.pop_back();
            skipTo(">");
        } else {
            std::string name;
            at++;
            while (at < text.size() && isNameChar(text[at])) name.push_back(text[at++]);
            Element element;
            bool selfClosing = false;
            // Attributes of every element are parsed, not just those of FileTree, because a ">"
            // inside a quoted value must not end the tag and because self-closing elements must
            // stay off the stack.
            at = readAttributes(text, at, &element.attributes, &selfClosing);
            if (at == std::string::npos) {
                // Scanning stops here with success, keeping the FileTree elements found so far.
                if (name != ElementName) return true;  // the installer's reader says what is wrong
                *error = scriptName + ":" + std::to_string(lineAt(text, start)) +
                    ": the FileTree element is not "
                    "well-formed";
                return false;
            }
            if (name != ElementName) {
                if (!selfClosing) open.push_back(name);
                continue;
            }
            element.begin = start;
            element.line = lineAt(text, start);
            element.parent = open.empty() ? std::string() : open.back();
            if (!selfClosing) {
                // Only blanks may come between the start tag and the end tag, and blanks are also
                // allowed before the final ">". The span then covers both tags, so the replacement
                // leaves no loose end tag behind.
                const size_t close = skipBlanks(text, at);
                const std::string endTag = std::string("</") + ElementName;
                size_t after = close + endTag.size();
                after = skipBlanks(text, after);
                if (text.compare(close, endTag.size(), endTag) != 0 || after >= text.size() || text[after] != '>') {
                    *error = scriptName + ":" + std::to_string(element.line) +
                        ": a FileTree element holds nothing; write it as <FileTree Source=\"...\" Dest=\"...\"/>";
                    return false;
                }
                at = after + 1;
            }
            element.end = at;
            elements->push_back(element);
        }
    }
    return true;
}

// A case-insensitive ASCII wildcard match ("*", "?").
bool matches(const char* pattern, const char* text)
{
    if (*pattern == 0) return *text == 0;
    if (*pattern == '*') return matches(pattern + 1, text) || (*text != 0 && matches(pattern, text + 1));
    if (*text == 0) return false;
    if (*pattern != '?' && tolower(static_cast<unsigned char>(*pattern)) != tolower(static_cast<unsigned char>(*text)))
        return false;
    return matches(pattern + 1, text + 1);
}

bool excluded(const std::vector<std::string>& patterns, const std::string& name, const std::string& path)
{
    for (const std::string& p : patterns)
        if (matches(p.c_str(), (p.find('/') != std::string::npos ? path : name).c_str())) return true;
    return false;
}

bool isUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The leading byte tells how many continuation bytes follow; 4 marks a byte that cannot
        // start a character. For 0xc3 the count is 1, and the next byte must have 10 as its top
        // bits.
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
        if (extra == 4 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += extra + 1;
    }
    return true;
}

// Why Windows cannot hold this file or folder name, or "".
std::string badName(const std::string& name)
{
    if (!isUtf8(name)) return "is not UTF-8";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || strchr("<>:\"\\|?*", c) != nullptr)
            return std::string("holds \"") +
                (static_cast<unsigned char>(c) < 0x20 ? std::string("a control character") : std::string(1, c)) +
                "\", which Windows does not allow in a name";
    // The name must not be empty here, since back() reads its last character; names from a folder
    // listing meet this.
    if (name.back() == '.' || name.back() == ' ') return "ends in \".\" or a blank, which Windows drops";
    return std::string();
}

// What the walk of one tree collects.
struct Walk {
    // With an empty root this is ".", so messages have a folder to name. The other fields are
    // shared by all levels of the recursion.
    std::string tree;  // the Source as written, for messages
    std::vector<std::string> patterns;
    std::vector<std::string> files;  // paths under the tree, "/"-separated
    std::vector<std::string> warnings;
    std::string error;
};

// Either side may be empty, and then no "/" is added; thus names directly under the tree get no
// leading slash.
std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : name.empty() ? folder : folder + "/" + name;
}

// Walks the folder at path (relative under the tree), collecting its files;
// false at the first error. A folder that yields no file is reported once,
// at its top.
bool walk(const fs::path& path, const std::string& relative, Walk* w)
{
    std::error_code failure;
    std::vector<std::pair<std::string, fs::path>> children;
    // The error_code forms report through failure instead of throwing. The listing is completed
    // before any child is visited, so it can be sorted and an error halfway through is caught
    // before anything is collected.
    fs::directory_iterator it(path, failure), end;
    for (; !failure && it != end; it.increment(failure))
        children.emplace_back(it->path().filename().u8string(), it->path());
    if (failure) {
        w->error = "folder \"" + joined(w->tree, relative) + "\" cannot be read: " + failure.message();
        return false;
    }
    std::sort(children.begin(), children.end());
    // These sizes are marks: comparing with them after the loop shows whether this folder or
    // anything below it added files, and which warnings came from below.
    const size_t filesBefore = w->files.size(), warningsBefore = w->warnings.size();
    bool excludedAny = false;
    for (const auto& child : children) {
        const std::string name = child.first;
        const std::string under = joined(relative, name);
        // Exclusion comes before the checks on name and type, so a pattern can leave out a link or
        // a badly named file that would otherwise stop the walk. An excluded folder is never
        // entered.
        if (excluded(w->patterns, name, under)) {
            excludedAny = true;
            continue;
        }
        const std::string bad = badName(name);
        if (!bad.empty()) {
            w->error = "\"" + under + "\" " + bad;
            return false;
        }
        // symlink_status looks at the entry itself and does not follow it; with plain status a
        // link would show up as its target and the link test could not catch it.
        const fs::file_status status = fs::symlink_status(child.second, failure);
        if (failure) {
            w->error = "\"" + under + "\" cannot be read: " + failure.message();
            return false;
        }
        if (fs::is_symlink(status)) {
            w->error = "\"" + under + "\" is a link; a FileTree packs files and folders only (copy what it " +
                "points to into the tree, or leave it out with Exclude)";
            return false;
        }
        if (fs::is_directory(status)) {
            if (!walk(child.second, under, w)) return false;
        } else if (fs::is_regular_file(status)) {
            w->files.push_back(under);
        } else {
            w->error = "\"" + under + "\" is a device or other special file; a FileTree packs files and folders " +
                "only (leave it out with Exclude)";
            return false;
        }
    }
    if (w->files.size() == filesBefore && !excludedAny) {
        // Drops the warnings of the folders below before adding its own. If a holds only b and b
        // is empty, the warning for b is replaced by one for a. A folder where something was
        // excluded gives no warning of its own.
        w->warnings.resize(warningsBefore);
        w->warnings.push_back("folder \"" + joined(w->tree, relative) +
                              "\" holds no file, so nothing of it is installed (an FN entry installs files only)");
    }
    return true;
}

std::vector<std::string> splitPatterns(const std::string& text)
{
    std::vector<std::string> patterns;
    size_t from = 0;
    while (from <= text.size()) {
        size_t to = text.find(';', from);
        if (to == std::string::npos) to = text.size();
        std::string p = text.substr(from, to - from);
        p.erase(0, p.find_first_not_of(" \t"));
        p.erase(p.find_last_not_of(" \t") + 1);
        for (char& c : p)
            if (c == '\\') c = '/';
        if (!p.empty()) patterns.push_back(p);
        from = to + 1;
    }
    return patterns;
}

// The Source as a "/"-separated relative path without "." and empty parts;
// "" for the script's own folder; false when it is absolute.
bool normalSource(const std::string& source, std::string* out)
{
    // A leading slash of either kind or a ":" anywhere is refused, the latter covering drive
    // letters such as "C:".
    if (source.empty() || source[0] == '/' || source[0] == '\\' || source.find(':') != std::string::npos) return false;
    out->clear();
    size_t from = 0;
    while (from <= source.size()) {
        size_t to = source.find_first_of("/\\", from);
        if (to == std::string::npos) to = source.size();
        const std::string part = source.substr(from, to - from);
        // For ".\data//img/" the parts are ".", "data", "", "img" and "", and the result is
        // "data/img".
        if (!part.empty() && part != ".") *out = joined(*out, part);
        from = to + 1;
    }
    return true;
}

// The value must already be escaped, because it is put between double quotes as it is.
std::string attributeText(const char* name, const std::string& escapedValue)
{
    return std::string(" ") + name + "=\"" + escapedValue + "\"";
}

// The FN entries and files of one element; false with a message (without
// the script name and line).
bool expandElement(const Element& element, const std::string& baseDir, std::string* replacement,
                   std::vector<EntrySpec>* entries, std::vector<std::string>* warnings, std::string* error)
{
    const Attribute* source = findAttribute(element, "Source");
    const Attribute* dest = findAttribute(element, "Dest");
    const std::string label = std::string("FileTree") + (source ? " \"" + decoded(source->raw) + "\"" : "");
    for (const Attribute& a : element.attributes) {
        bool known = sameAscii(a.name, "Source") || sameAscii(a.name, "Dest") || sameAscii(a.name, "Exclude");
        for (const char* copied : CopiedAttributes) known = known || sameAscii(a.name, copied);
        // Without this check a misspelt attribute would vanish silently, since the code below only
        // looks up names it knows.
        if (!known) {
            *error = label + ": " + a.name + " is not an attribute of FileTree (it takes " + AttributeList + ")";
            return false;
        }
    }
    if (element.parent != "FileSet") {
        *error = label + ": a FileTree belongs in a FileSet";
        return false;
    }
    if (source == nullptr || decoded(source->raw).empty() || dest == nullptr || decoded(dest->raw).empty()) {
        *error = label + ": a FileTree needs a Source (the folder, relative to the script) and a Dest (where its " +
            "files go)";
        return false;
    }
    std::string root;
    if (!normalSource(decoded(source->raw), &root)) {
        *error = label + ": Source must be a folder relative to the script's folder";
        return false;
    }
    // With script folder "setup" and root "data" this is "setup/data". When both are empty it
    // becomes ".", as an empty path would name no folder.
    const std::string folder = baseDir.empty() ? (root.empty() ? std::string(".") : root) : joined(baseDir, root);
    std::error_code failure;
    // A missing path, a plain file and a failed query all end in the same message, because the
    // error_code form returns false rather than throwing.
    if (!fs::is_directory(fs::u8path(folder), failure)) {
        *error = label + ": " + folder + " is not a folder";
        return false;
    }
    Walk w;
    w.tree = root.empty() ? std::string(".") : root;
    const Attribute* exclude = findAttribute(element, "Exclude");
    if (exclude) w.patterns = splitPatterns(decoded(exclude->raw));
    if (!walk(fs::u8path(folder), std::string(), &w)) {
        *error = label + ": " + w.error;
        return false;
    }
    for (const std::string& warning : w.warnings) warnings->push_back(label + ": " + warning);
    // The walk's order is not plain path order: it visits folder "a" before "a.txt", yet "a.txt"
    // sorts before "a/x". Sorting the full paths fixes the order of the FN entries.
    std::sort(w.files.begin(), w.files.end());
    std::map<std::string, std::string> byLowerCase;
    std::string copied;
    // Writes the optional attributes in the order of the list, with their own quotes and raw text;
    // a value may contain the other kind of quote, so the original one has to be kept.
    for (const char* name : CopiedAttributes)
        if (const Attribute* a = findAttribute(element, name))
            copied += " " + a->name + "=" + a->quote + a->raw + a->quote;
    // Dest stays in its raw form and so must not be escaped again, or "&amp;" would become
    // "&amp;amp;". Trailing slashes are removed because a backslash is added before a subfolder.
    std::string destRaw = dest->raw;
    while (!destRaw.empty() && (destRaw.back() == '\\' || destRaw.back() == '/')) destRaw.pop_back();
    for (const std::string& file : w.files) {
        // Keyed by the lowercased path under the tree, so "Docs/a.txt" and "docs/A.txt" collide
        // while equal names in different folders do not.
        auto clash = byLowerCase.emplace(lowerAscii(file), file);
        if (!clash.second) {
            *error = label + ": \"" + clash.first->second + "\" and \"" + file +
                "\" differ only in case; a Windows folder keeps one of them";
            return false;
        }
        // For root "data" and file "img/a.png" the alias is "data/img/a.png", the name "a.png" and
        // the subfolder "img", which is appended to Dest as "\img".
        const std::string alias = joined(root, file);
        const size_t slash = file.find_last_of('/');
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        std::string sub = slash == std::string::npos ? std::string() : file.substr(0, slash);
        std::replace(sub.begin(), sub.end(), '/', '\\');
        if (alias.size() > MaxAlias || name.size() > MaxFileName) {
            *error = label + ": the path \"" + alias + "\" is longer than the " + std::to_string(MaxAlias) +
                " bytes an installer's alias holds";
            return false;
        }
        *replacement += "<FN" + attributeText("Dest", destRaw + (sub.empty() ? "" : "\\" + escaped(sub))) +
            attributeText("Alias", escaped(alias)) + copied + ">" + escaped(name) + "</FN>";
        // The path on disk starts at the script's folder while the alias starts at Source. The
        // alias here is the unescaped form of the one in the FN, and the two must stay the same
        // for the script to refer to this file.
        entries->push_back(EntrySpec::file(joined(folder, file), alias));
    }
    return true;
}

}  // namespace

// Resets out first. After a false return out may hold a partial script and some entries, so only a
// true return makes it usable.
bool expandScript(const std::string& script, const std::string& scriptName, const std::string& baseDir, Expansion* out,
                  std::string* error)
{
    *out = Expansion();
    std::vector<Element> elements;
    if (!findElements(script, scriptName, &elements, error)) return false;
    size_t copiedUpTo = 0;
    for (const Element& element : elements) {
        std::string replacement;
        std::vector<std::string> warnings;
        if (!expandElement(element, baseDir, &replacement, &out->entries, &warnings, error)) {
            *error = scriptName + ":" + std::to_string(element.line) + ": " + *error;
            return false;
        }
        for (const std::string& w : warnings)
            out->warnings.push_back(scriptName + ":" + std::to_string(element.line) + ": " + w);
        // Copies the text since the previous element, then the replacement. This relies on the
        // elements being in script order and not overlapping. An element with no files is replaced
        // by nothing.
        out->script += script.substr(copiedUpTo, element.begin - copiedUpTo) + replacement;
        copiedUpTo = element.end;
    }
    // The tail after the last element; with no elements it is the whole script, unchanged.
    out->script += script.substr(copiedUpTo);
    out->trees = elements.size();
    return true;
}

// Changes payload in place and may have added entries before it returns false, so a failed payload
// should not be used further.
bool expandPayload(PayloadWriter::PayloadSpec* payload, std::vector<std::string>* warnings, std::string* error)
{
    for (EntrySpec& entry : payload->head.entries) {
        if (entry.alias != PayloadWriter::ScriptAlias || entry.kind != EntrySpec::Kind::File) continue;
        PayloadWriter::Bytes bytes;
        std::string unread;
        // A script that cannot be read: the writer says so, in its order.
        if (!PayloadWriter::readFile(entry.path, &bytes, &unread)) break;
        const std::string text(bytes.begin(), bytes.end());
        // A quick test that spares scripts without the element the parse. The hit may still lie in
        // a comment, which the count of trees settles below; in both cases the entry stays a file.
        if (text.find(std::string("<") + ElementName) == std::string::npos) break;
        const size_t slash = entry.path.find_last_of("/\\");
        Expansion expansion;
        if (!expandScript(text, entry.path, slash == std::string::npos ? std::string() : entry.path.substr(0, slash),
                          &expansion, error))
            return false;
        if (expansion.trees == 0) break;
        warnings->insert(warnings->end(), expansion.warnings.begin(), expansion.warnings.end());
        // Path by alias for everything already in the data part. New files are added to it as
        // well, so two FileTree elements that cover the same file under one alias pack it once.
        std::map<std::string, std::string> packed;
        for (const EntrySpec& e : payload->data.entries) packed.emplace(e.alias, e.path);
        for (const EntrySpec& e : expansion.entries) {
            auto known = packed.emplace(e.alias, e.path);
            if (known.second) {
                // An alias already known with the same path needs no second entry; with a
                // different path it is an error, since one alias cannot stand for two files.
                payload->data.entries.push_back(e);
            } else if (known.first->second != e.path) {
                *error = entry.path + ": the FileTree file \"" + e.alias + "\" has the alias of another packed " +
                    "file (" + (known.first->second.empty() ? std::string("a link") : known.first->second) +
                    "); pack that one under another alias";
                return false;
            }
        }
        // Saved before the assignment below overwrites the whole entry, including its path.
        const std::string path = entry.path;
        entry = EntrySpec::memory(PayloadWriter::ScriptAlias,
                                  PayloadWriter::Bytes(expansion.script.begin(), expansion.script.end()),
                                  PayloadWriter::ScriptAlias);
        entry.path = path;  // names the script in the check's messages
        break;
    }
    for (PayloadWriter::EmbeddedSpec& embedded : payload->installations) {
        // Reached after every break above, so embedded installations are expanded even if this
        // payload's own script has no FileTree. With nested ones the message collects one prefix
        // per level, outermost first.
        if (embedded.payload && !expandPayload(embedded.payload.get(), warnings, error)) {
            *error = "embedded installation \"" + embedded.alias + "\": " + *error;
            return false;
        }
    }
    return true;
}

}  // namespace FileTree
