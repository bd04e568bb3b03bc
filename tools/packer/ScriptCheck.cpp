/*
 * Compares an installer's script with the payload it is packed with and returns what would go
 * wrong as one-line problems, errors and warnings. fromSpec and fromInstaller build a Payload,
 * from a packing specification or from a finished installer, and check hands it to a Checker. The
 * Checker parses the script, runs its checks in a fixed order over the parsed nodes, and then
 * starts another Checker for each embedded payload. Earlier checks leave marks, names and paths in
 * shared members that later ones read, so the order in run matters. Problems wait in a list of
 * their own until they are sorted by line and appended to the caller's vector.
 */
#include "tools/packer/ScriptCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "engine/Condition.h"
#include "engine/DialogModel.h"
#include "engine/FileSets.h"
#include "engine/ProgramActions.h"
#include "engine/ScriptReading.h"
#include "foundation/Memory.h"
#include "foundation/PStream.h"
#include "foundation/PXML.h"
#include "foundation/StringUtils.h"
#include "payload/DecompressManager.h"
#include "tools/packer/ScriptVocabulary.h"

namespace ScriptCheck {

using PayloadWriter::ScriptAlias;

namespace {

// Where the installer reads these (absolute paths, missing components
// skipped: PXML::FindNextPath).
const char* const UninstallCmdPath = "QuerlGroupInstallation/Installation/Uninstall/UninstallCmd";
const char* const UninstallXmlPath = "QuerlGroupInstallation/Installation/Uninstall/UninstallXmlFile";
const char* const SplashScreenPath = "QuerlGroupInstallation/Installation/SplashScreen";
// What an FN text loses on its way to an alias.
const char* const DroppedCharacters = "/:\\";
// Aliases the graphical front end asks for by name.
const char* const FrontEndAliases[] = {"AppIcon",          "icon_not_started", "icon_current",
                                       "icon_good_finish", "icon_bad_finish",  "icon_inactive"};
// Dialog controls whose text names a payload file.
const char* const FileControls[] = {"Image", "RichEditText", "HtmlEditText", "PlainEditText"};
// The installer's predefined variables (engine/PredefinedVariables.cpp) and
// those the standard buttons set.
const char* const PredefinedVariables[] = {
    "GUI_INSTALL", "INSTALLER_DIR", "INSTALLER_FILE_NAME", "INSTALLER_BINARY_NAME", "TEMP_DIR", "OPERATING_SYSTEM",
    "WX_PORT",     "OS_HTTP_PROXY", "OS_HTTPS_PROXY",      "INSTALLER_STATE",       "CUSTOMIZE"};
// The control variables that the installer sets only when something
// happens, or never: until then the variable is undefined (a condition
// with it holds) unless a Value gives it its first value.
struct SetOnlyWhen {
    const char* tag;
    // Continues the sentence "which the installer sets ..." in checkReferences, so a new text must
    // read on from those words.
    const char* when;
};
// Tags are compared case and all with the children of InstallerControlVariables. A match sends the
// variable to setLater instead of defined, so a reference to it is reported unless something else
// defines it.
const SetOnlyWhen ControlsSetOnlyWhen[] = {
    {"LegacyInstallation", "only when legacy installations are found"},
    {"ShouldUninstall", "only when something must be uninstalled first"},
    {"InstallError", "only when the installation fails"},
    {"UninstallError", "only when the uninstallation fails"},
    {"ExternalLegacyInstallation", "only when external legacy installations are found"},
    {"CustomizeSettings", "never (naming it keeps the variable out of the records)"},
    {"ProgressDetails", "never (naming it keeps the variable out of the records)"},
};
// A SlideShow's pictures that are looked for, at most.
constexpr long MaxSlides = 1000;

// Nothing inside the text is escaped; a quotation mark in it comes through as it is.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A problem as one line: each control character written as \xNN.
std::string oneLine(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: bytes from 0x80 up, as in UTF-8 text, pass unchanged. As negative
    // chars they would fail the test against 0x20 and then index digits out of range.
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(char(c));
            continue;
        }
        out += "\\x";
        // High half first, then low half: a line feed, 0x0A, gives digits[0] and digits[10], so
        // "\x0A".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Such an alias cannot result from an FN text, which loses these characters; it takes an Alias
// attribute to ask for it.
bool holdsDropped(const std::string& alias)
{
    return alias.find_first_of(DroppedCharacters) != std::string::npos;
}

// The alias an FN text asks for without an Alias attribute.
std::string derivedAlias(const std::string& text)
{
    // The buffer has the size that checkFileEntry uses for its alias, so the results of both can
    // be compared through byDerived.
    char field[FileRecord::AliasSize];
    aliasOfEntry(field, FileRecord::AliasSize, text.c_str());
    return field;
}

// A path as the file system compares it: separators as one "\\", without
// regard to case.
std::string comparablePath(const std::string& path)
{
    // "[PRODUCTDIR]/Sub//A.txt" becomes "[productdir]\sub\a.txt". Variables stay unexpanded, so
    // two paths match only when they are written with the same variable. "." and ".." are left
    // alone here, unlike in comparableDestination.
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        // Tested after "/" has become "\", so a mixed pair such as "/\" shrinks to one separator
        // too.
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        // Folds the letters A to Z only; other bytes compare as they are.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '\\') out.pop_back();
    return out;
}

// A destination as Windows compares the path it names once its variables
// are expanded: separators as one "\\", "." and ".." resolved, without
// regard to case. A variable reference keeps its case (another spelling
// names another variable), and a ".." never takes one away: its value may
// be several folders.
std::string comparableDestination(const std::string& path)
{
    // The number of separators in front is kept apart from the parts, because it tells a relative
    // or drive path (none), a rooted path (one) and a network path (two or more) from one another.
    size_t leading = 0;
    while (leading < path.size() && (path[leading] == '\\' || path[leading] == '/')) ++leading;
    std::vector<std::string> parts;
    std::string part;
    int depth = 0;  // inside a variable reference
    // Closes the part read so far. "C:/App/./Bin/../A.txt" gathers c:, app and bin, drops bin at
    // the "..", and ends as "c:\app\a.txt". Where ".." has nothing it may remove (no part yet,
    // another "..", or a part with a variable reference), it falls through to the last branch and
    // is kept as a part, so "[DIR]\..\x" stays as it is.
    auto endPart = [&parts, &part]() {
        if (part == ".") {
        } else if (part == ".." && !parts.empty() && parts.back() != ".." &&
                   parts.back().find('[') == std::string::npos) {
            // A drive stays: "C:\\.." is "C:\\".
            if (parts.size() > 1 || parts.back().back() != ':') parts.pop_back();
        } else if (!part.empty()) {
            parts.push_back(part);
        }
        part.clear();
    };
    // Starts behind the separators already counted, which would otherwise be lost as empty parts.
    for (size_t i = leading; i < path.size(); ++i) {
        char c = path[i];
        // Raised before the case folding below, so the name inside the brackets keeps its
        // spelling: "[ProductDir]\Bin" gives "[ProductDir]\bin".
        if (c == '[') ++depth;
        if (c == ']' && depth > 0) --depth;
        // A separator ends the part even inside brackets. depth carries over, so the rest of the
        // reference still keeps its case.
        if (c == '\\' || c == '/') {
            endPart();
            continue;
        }
        if (depth == 0 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        part.push_back(c);
    }
    // The last part has no separator behind it and must be closed here.
    endPart();
    // More than two separators in front count as two. "\\srv\x" and "\srv\x" therefore stay
    // different keys.
    std::string out = leading == 0 ? "" : leading == 1 ? "\\" : "\\\\";
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "\\" : "") + parts[i];
    return out;
}

// Callers pass a folder that is not empty; an empty one would turn the name into a rooted path. A
// folder that already ends in a separator gives two in a row, which both comparable forms reduce
// to one.
std::string joinPath(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

// The entries of one payload by alias, served as the installer's reader
// serves them: the head blob first, then the data blob; of two equal
// aliases in a blob the later one; a duplicate link followed within its
// blob.
class AliasIndex {
public:
    // Keeps a reference to the entries and stores positions in them, so the vector must outlive
    // the index and keep its order while the index is in use.
    explicit AliasIndex(const std::vector<Entry>& entries) : entries(entries)
    {
        // Assigning through [] overwrites, which is what lets the later of two equal aliases win;
        // emplace would keep the first.
        for (size_t i = 0; i < entries.size(); ++i) (entries[i].head ? head : data)[entries[i].alias] = int(i);
    }

    // The entry served for alias, -1 when none; chain (when given) receives
    // every entry on the way, links and the served one.
    int serve(const std::string& alias, std::vector<int>* chain = nullptr) const
    {
        // The data blob is tried with the alias itself, also when the head blob holds a link of
        // that name that leads nowhere. A failed walk adds nothing to chain, so the caller gets
        // just the entries of the walk that succeeded.
        int served = serveFrom(head, alias, chain);
        return served >= 0 ? served : serveFrom(data, alias, chain);
    }
    bool inHead(const std::string& alias) const { return serveFrom(head, alias, nullptr) >= 0; }

private:
    int serveFrom(const std::map<std::string, int>& blob, const std::string& alias, std::vector<int>* chain) const
    {
        // Collected apart from chain and copied over only once an entry without a link target is
        // reached.
        std::vector<int> way;
        auto it = blob.find(alias);
        for (size_t steps = 0; it != blob.end(); ++steps) {
            const int at = it->second;
            way.push_back(at);
            if (entries[size_t(at)].linkTarget.empty()) {
                if (chain) chain->insert(chain->end(), way.begin(), way.end());
                return at;
            }
            // A walk that meets no entry twice has at most entries.size() stops, so going on
            // longer means the links form a circle. With two entries, a linking to b and b to a,
            // the third stop ends the walk and the result is -1.
            if (steps >= entries.size()) break;
            it = blob.find(entries[size_t(at)].linkTarget);
        }
        return -1;
    }

    const std::vector<Entry>& entries;
    // Positions in entries by alias, one map for each blob, so that a link is resolved in the blob
    // where it was found.
    std::map<std::string, int> head, data;
};

// Checks one script against one payload. Holds references to the payload and a pointer to the
// caller's vector, which must both outlive it. run is meant to be called once: the marks and
// collected names are not reset.
class Checker {
public:
    Checker(const Payload& payload, const std::string& prefix, std::vector<Problem>* problems)
        : payload(payload),
          prefix(prefix),
          problems(problems),
          index(payload.entries),
          referenced(payload.entries.size(), false),
          explained(payload.entries.size(), false),
          installationDeclared(payload.installationAliases.size(), false)
    {
        // The offsets come out ascending, as the binary search in lineAt needs. They are gathered
        // before parsing because a parse error needs a line number too.
        for (size_t i = 0; i < payload.script.size(); ++i)
            if (payload.script[i] == '\n') newlines.push_back(i);
        // Turns the alias rule round: an entry packed as "docs/readme.txt" is filed under
        // "docsreadme.txt", the name an FN entry with that text asks for. When two entries leave
        // the same name, emplace keeps the first.
        for (size_t i = 0; i < payload.entries.size(); ++i)
            if (holdsDropped(payload.entries[i].alias)) byDerived.emplace(derivedAlias(payload.entries[i].alias), i);
    }

    // A missing or unreadable script ends the checks of this payload but not those of the embedded
    // ones, which have scripts of their own.
    void run()
    {
        if (!payload.hasScript) {
            report(true, -1,
                   std::string("the payload holds no ") + ScriptAlias +
                       ": the installer cannot start; give it with --script");
        } else if (parse()) {
            checkVocabulary();
            // Fills declared, which lookUp and the dialog check read. Were it run after them,
            // "INSTALLATION/ALIAS" would be looked for as a whole alias in this payload and be
            // reported missing.
            checkEmbeddedInstallations();
            // This and checkCreateFiles complete the list installed; checkUninstallation and
            // checkInstallationFlow search it and must come later.
            checkFileSets();
            checkCreateFiles();
            checkEnvironment();
            checkSplashScreen();
            checkDialogs();
            checkUninstallation();
            checkInstallationFlow();
            checkColours();
            checkVariables();
            // Has to be last of the checks: it reports the entries that none of the lookups before
            // it has marked.
            checkUnreferenced();
        }
        // Comes before the nested checkers, which append to the same vector, so this script's
        // problems stay in front of theirs.
        flush();
        // installations and installationAliases are parallel lists; position i in one belongs to
        // position i in the other.
        for (size_t i = 0; i < payload.installations.size(); ++i) {
            // The prefix grows with each level, so a problem two levels down names both embedded
            // installations, the outer one first.
            Checker nested(payload.installations[i],
                           prefix + "embedded installation " + quoted(payload.installationAliases[i]) + ": ", problems);
            nested.run();
        }
    }

private:
    // ---- reporting ---------------------------------------------------------

    // The line of a byte of the script.
    size_t lineAt(size_t offset) const
    {
        return size_t(std::lower_bound(newlines.begin(), newlines.end(), offset) - newlines.begin()) + 1;
    }

    // Returns 0 for "no line" when there is no such node or its offset is unknown. Callers pass -1
    // for a problem that belongs to no element.
    size_t lineOf(int32_t node) const
    {
        const PXMLNode* n = script.GetNode(node);
        return n == nullptr || n->sourceOffset < 0 ? 0 : lineAt(size_t(n->sourceOffset));
    }

    void reportAt(bool error, size_t line, const std::string& text)
    {
        const std::string at = line > 0 ? ":" + std::to_string(line) : std::string();
        // oneLine runs over the finished text, since names and values quoted from the script may
        // hold line breaks.
        found.push_back({error, oneLine(prefix + payload.scriptName + at + ": " + text), line});
    }

    void report(bool error, int32_t node, const std::string& text) { reportAt(error, lineOf(node), text); }

    // This script's problems by line, then those of the embedded ones.
    void flush()
    {
        // Being stable, the sort keeps problems of one line in the order the checks found them.
        // Problems without a line count as SIZE_MAX and go to the end.
        std::stable_sort(found.begin(), found.end(), [](const Problem& a, const Problem& b) {
            return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
        });
        problems->insert(problems->end(), found.begin(), found.end());
        found.clear();
    }

    // ---- the script --------------------------------------------------------

    // As the installer parses it: the whole text with every strict check.
    bool parse()
    {
        PBufStream stream;
        stream.Attach(const_cast<char*>(payload.script.data()), int64_t(payload.script.size()));
        ErrorChain cause;
        stream.Open(&cause);
        // The error chain that comes back is empty on success, so an empty chain means the script
        // was read.
        if (!script.ParseStreamStrict(&cause, &stream, PXML::StrictAll)->isEmpty()) {
            const std::string rendered = ErrorChain::toString(&cause).textOrEmpty();
            // The position is taken from the wording of the error. The 8 skips "at byte " so that
            // atol starts at the number; if the wording is not found, the problem is reported
            // without a line.
            const size_t byte = rendered.find("at byte ");
            const size_t line = byte == std::string::npos ? 0 : lineAt(size_t(std::atol(rendered.c_str() + byte + 8)));
            reportAt(true, line, "the installer cannot read the script (" + rendered + "); correct the XML");
            return false;
        }
        // A text without an element can get past the parser's checks, and the checks that follow
        // have nothing to work on then.
        if (script.GetCount() == 0) {
            report(true, -1, "the script holds no element: the installer cannot read it");
            return false;
        }
        return true;
    }

    // Does not guard against a node without text, and its result goes into std::string; callers
    // test hasText first.
    const char* text(int32_t node) const { return script.GetNode(node)->text; }
    // A missing attribute and an empty one both give "". Where the two differ in meaning, as with
    // a FileSet's Name or an entry's Alias, the code calls GetAttribute itself.
    std::string attribute(int32_t node, const char* name) const
    {
        const char* value = script.GetAttribute(node, name);
        return value != nullptr ? value : "";
    }

    // Climbs from the parent to the top, so a node is not its own descendant.
    bool isDescendant(int32_t node, int32_t ancestor) const
    {
        for (int32_t at = script.GetNode(node)->parentIndex; at >= 0; at = script.GetNode(at)->parentIndex)
            if (at == ancestor) return true;
        return false;
    }

    // ---- the vocabulary ----------------------------------------------------

    void checkVocabulary()
    {
        // The shared vocabulary reports through this callback, so its findings get the same
        // prefix, line number and sorting as those found here.
        ScriptVocabulary::check(
            script, [this](bool error, int32_t node, const std::string& text) { report(error, node, text); });
    }

    // ---- the payload -------------------------------------------------------

    void markReferenced(const std::vector<int>& chain)
    {
        // Links on the way are marked along with the entry they lead to; otherwise a link in use
        // would be reported as not referred to.
        for (int at : chain) referenced[size_t(at)] = true;
    }

    // Looked up as a payload file is by alias at run time (after start-up):
    // "INSTALLATION/ALIAS" in that embedded installation's payload when the
    // script declares it, else the whole alias in this payload. Empty when
    // found; else what is missing.
    std::string lookUp(const std::string& alias, std::string* sourceName = nullptr)
    {
        const size_t slash = alias.find('/');
        // Both sides of the first "/" must hold something: "/a" and "a/" are looked up as whole
        // aliases.
        if (slash != std::string::npos && slash > 0 && slash + 1 < alias.size()) {
            const std::string installation = alias.substr(0, slash), rest = alias.substr(slash + 1);
            // If the part before the slash names no declared installation, the search goes on with
            // the whole alias, since an alias in this payload may hold a "/" of its own.
            if (declared.count(installation) != 0) {
                const Payload& nested = *declared[installation];
                // Nothing is marked on this branch: referenced has one mark for each entry of this
                // payload and cannot stand for entries of the nested one.
                AliasIndex nestedIndex(nested.entries);
                const int served = nestedIndex.serve(rest);
                if (served < 0)
                    return "embedded installation " + quoted(installation) + " holds no entry " + quoted(rest) +
                        "; pack the file into it under that alias";
                // Set only when the entry is found; on failure the caller's string stays as it
                // was.
                if (sourceName) *sourceName = nested.entries[size_t(served)].sourceName;
                return std::string();
            }
        }
        std::vector<int> chain;
        const int served = index.serve(alias, &chain);
        if (served < 0)
            return "the payload holds no entry " + quoted(alias) +
                "; pack the file under that alias (--data FILE=" + alias + ")";
        markReferenced(chain);
        if (sourceName) *sourceName = payload.entries[size_t(served)].sourceName;
        return std::string();
    }

    // ---- embedded installations --------------------------------------------

    void checkEmbeddedInstallations()
    {
        for (int32_t e = script.FindNext("InstallationBinary", -1); e >= 0;
             e = script.FindNext("InstallationBinary", e)) {
            const std::string alias = attribute(e, "Alias");
            const std::string what = "InstallationBinary" + (alias.empty() ? std::string() : " " + quoted(alias));
            // Does not end the check of this element, so a missing file name and a missing Alias
            // are both reported in one run.
            if (!hasText(script.GetNode(e)))
                report(true, e,
                       what +
                           " has no file name: the installer's start fails; write the embedded "
                           "installer's file name as the element's text");
            if (alias.empty()) {
                report(true, e,
                       what +
                           " has no Alias: the installer's start fails; add Alias naming the embedded "
                           "installation, packed with --embed ALIAS=MANIFEST");
                continue;
            }
            auto it = std::find(payload.installationAliases.begin(), payload.installationAliases.end(), alias);
            if (it == payload.installationAliases.end()) {
                report(true, e,
                       what + ": the payload holds no embedded installation " + quoted(alias) +
                           ", so the installer's start fails; pack it with --embed " + alias +
                           "=MANIFEST (or =FOLDER)");
                continue;
            }
            const size_t at = size_t(it - payload.installationAliases.begin());
            // The mark keeps checkUnreferenced from calling the installation unused, and declared
            // opens its entries to lookUp. A second element with the same alias simply sets both
            // again.
            installationDeclared[at] = true;
            declared[alias] = &payload.installations[at];
        }
    }

    // ---- file sets ---------------------------------------------------------

    void checkFileSets()
    {
        for (int32_t set = script.FindNext("FileSet", -1); set >= 0; set = script.FindNext("FileSet", set)) {
            IntArray children;
            script.GetChildren(set, &children);
            std::vector<int32_t> entries;
            for (int32_t i = 0; i < children.count; ++i) {
                const PXMLNode* node = script.GetNode(children[i]);
                // Only direct children count, with the tag compared case and all; an FN without
                // text is passed over.
                if (std::strcmp(node->tag, "FN") == 0 && hasText(node)) entries.push_back(children[i]);
            }
            const char* name = script.GetAttribute(set, "Name");
            // A missing Name is the case here; an empty one goes on to the check of its entries.
            // Entries of a nameless set are skipped, so they neither mark payload entries nor
            // count as installed.
            if (name == nullptr) {
                if (!entries.empty())
                    report(true, set,
                           "FileSet without a Name attribute: the installer ignores it and its " +
                               std::to_string(entries.size()) + " FN entries; give it a Name");
                continue;
            }
            for (int32_t entry : entries) checkFileEntry(entry, name);
        }
    }

    // Records where the entry writes before asking the payload for its file. A file missing from
    // the payload is thus reported once, and not again by the checks that search installed.
    void checkFileEntry(int32_t entry, const std::string& setName)
    {
        const std::string entryText = text(entry);
        const char* aliasAttribute = script.GetAttribute(entry, "Alias");
        char alias[FileRecord::AliasSize];
        aliasOfFileEntry(alias, FileRecord::AliasSize, aliasAttribute, entryText.c_str());
        char fileName[FileRecord::FileNameSize];
        fileNameOfEntry(fileName, FileRecord::FileNameSize, entryText.c_str());
        const std::string what = "FN " + quoted(entryText) + " (file set " + quoted(setName) + ")";
        const std::string dest = attribute(entry, "Dest");
        // A missing Dest does not end the check: the payload is still asked, so both problems can
        // show up in one run and the entry's file still gets its mark.
        if (dest.empty())
            report(true, entry,
                   what +
                       " has no Dest, so the installer never installs it; add Dest naming the "
                       "folder it goes to");
        else
            installed.push_back(comparablePath(joinPath(dest, fileName)));
        if (!dest.empty()) checkSameDestination(entry, what, joinPath(dest, fileName));

        std::vector<int> chain;
        // Asked before OkIfMissing is looked at, so that an optional file that is present still
        // counts as referred to.
        if (index.serve(alias, &chain) >= 0) {
            markReferenced(chain);
            // alias is a char array, so one side has to be a std::string for the characters to be
            // compared. checkUnreferenced uses the flag to explain a second copy of the script in
            // the data blob.
            if (alias == std::string(ScriptAlias)) scriptInstalled = true;
            return;
        }
        // The presence of the attribute decides, whatever its value.
        if (script.GetAttribute(entry, "OkIfMissing") != nullptr) return;
        // With an Alias given, the name was not derived from the text, so the advice about dropped
        // characters below would not apply.
        if (aliasAttribute != nullptr) {
            report(true, entry,
                   what + ": its Alias " + quoted(alias) + " is not in the payload; pack the file " +
                       "under that alias (--data FILE=" + alias + ") or correct the Alias attribute");
            return;
        }
        // Packed under a name that holds what the rule drops?
        auto packedAs = byDerived.find(alias);
        if (packedAs != byDerived.end()) {
            const std::string& packed = payload.entries[packedAs->second].alias;
            // Keeps checkUnreferenced from reporting the same entry once more as one that cannot
            // be reached.
            explained[packedAs->second] = true;
            report(true, entry,
                   what + ": the installer asks the payload for " + quoted(alias) +
                       " (the text without \"/\", \":\" and \"\\\"), but the file is packed as " + quoted(packed) +
                       "; add Alias=" + quoted(packed) + " to the entry, or pack the file as " + quoted(alias));
            return;
        }
        report(true, entry,
               what + ": the installer asks the payload for " + quoted(alias) +
                   ", which it does not hold; pack the file under that alias (--data FILE=" + alias +
                   "), give the entry an Alias attribute naming a packed entry, or mark it OkIfMissing");
    }

    // Two entries that write one file: the installer writes a file once a
    // run and fails the entry that comes second, so the file would not be
    // what either entry says (and a second backup would have replaced the
    // user's file in the first). Entries under other conditions may exclude
    // each other: a warning.
    void checkSameDestination(int32_t entry, const std::string& what, const std::string& destination)
    {
        const int32_t set = script.GetNode(entry)->parentIndex;
        // The line break keeps the two parts apart: condition X on the set and none on the entry
        // must not look equal to the reverse.
        const std::string conditions = attribute(set, "Condition") + "\n" + attribute(entry, "Condition");
        const std::string key = comparableDestination(destination);
        auto earlier = destinations.find(key);
        if (earlier == destinations.end()) {
            // Only the first entry for a file is kept. Of three entries with one destination, the
            // second and the third are each reported against the first.
            destinations.emplace(key, Destination{entry, what, destination, conditions});
            return;
        }
        const Destination& first = earlier->second;
        // The first entry's destination is added in brackets only when it is spelled differently,
        // to show why the two count as one file.
        const std::string same = what + " writes " + quoted(destination) + ", the same file as " + first.what +
            " on line " + std::to_string(lineOf(first.entry)) +
            (first.destination == destination ? std::string() : " (" + quoted(first.destination) + ")");
        // Compares the conditions as text. Two entries without conditions are equal and give an
        // error; conditions that mean the same but are written differently give the warning.
        if (first.conditions == conditions)
            report(true, entry,
                   same +
                       ": the installer writes a file once and fails the other entry; remove one of them, or "
                       "give them conditions that exclude each other");
        else
            report(false, entry,
                   same +
                       " when both conditions hold: the installer then fails the entry it meets second; make "
                       "sure the conditions exclude each other");
    }

    // ---- run-files actions -------------------------------------------------

    void checkCreateFiles()
    {
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            // The root element is no action, so nodes without a parent are passed over. The tag is
            // compared without regard to case here, unlike FN.
            if (node->parentIndex < 0 || compareNoCase(node->tag, "CreateFile") != 0 || !hasText(node)) continue;
            RefString prepared;
            // False means that the text yields no alias to look up; otherwise prepared holds the
            // alias the action asks for, which may differ from the text.
            if (!createFileAlias(node->text, script.GetAttribute(i, "Details"), &prepared)) continue;
            const std::string alias = prepared.textOrEmpty();
            std::string what = "CreateFile " + quoted(node->text);
            if (alias != node->text) what += " (asking for " + quoted(alias) + ")";
            const std::string dest = attribute(i, "Dest");
            if (dest.empty())
                report(true, i, what + " has no Dest, so the action writes nothing; add Dest naming the folder");
            // The action's file is recorded under the entry's source name, not its alias, so
            // lookUp has to hand that name back.
            std::string sourceName;
            std::string missing = lookUp(alias, &sourceName);
            const std::string raw = node->text;
            const size_t slash = raw.find('/');
            // Applies when the text names a declared installation before its slash but the
            // prepared alias is no longer the same text, so the lookup may have gone to the wrong
            // payload. For "Tools/a.txt" with Tools declared, the hint names Tools and "a.txt".
            if (!missing.empty() && alias != raw && slash != std::string::npos && declared.count(raw.substr(0, slash)))
                missing += ", or add Details=\"NoPathCorrection\" so that the action asks embedded installation " +
                    quoted(raw.substr(0, slash)) + " for " + quoted(raw.substr(slash + 1));
            if (!missing.empty())
                report(true, i, what + ": " + missing);
            else if (!dest.empty())
                installed.push_back(comparablePath(joinPath(dest, sourceName)));
        }
    }

    // ---- environment variables ---------------------------------------------

    // The installer refuses a name that ends in white space (its record
    // would lose the end), and the action fails the installation.
    void checkEnvironment()
    {
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            // The elements of interest are direct children of an Environment element; others go no
            // further.
            if (node->parentIndex < 0 || std::strcmp(script.GetNode(node->parentIndex)->tag, "Environment") != 0 ||
                !hasText(node))
                continue;
            const char* name = script.GetAttribute(i, "VarName");
            const size_t length = name != nullptr ? std::strlen(name) : 0;
            // The length test comes first, so a missing or empty name is not indexed at -1. The
            // cast is needed because isspace is undefined for negative values. In "PATH " the byte
            // at index 4 is the blank.
            if (length == 0 || !std::isspace(static_cast<unsigned char>(name[length - 1]))) continue;
            bool action = false;
            for (const char* tag : {"Replace", "Append", "Insert", "Remove"})
                action = action || compareNoCase(node->tag, tag) == 0;
            // Other children of Environment may carry a VarName too, but the rule is reported for
            // these four actions only.
            if (action)
                report(true, i,
                       std::string("Environment ") + node->tag + " VarName " + quoted(name) +
                           " ends in white space, which the installer refuses (the action fails the installation); "
                           "remove the white space at its end");
        }
    }

    // ---- what the front ends show --------------------------------------------

    void checkSplashScreen()
    {
        const int32_t splash = script.FindNextPath(SplashScreenPath, -1);
        if (splash < 0 || !hasText(script.GetNode(splash))) return;
        const std::string alias = text(splash);
        std::vector<int> chain;
        // Asks for the head blob on its own first, since serve would also accept an entry from the
        // data blob. The call to serve after it collects the links to mark.
        if (index.inHead(alias)) {
            index.serve(alias, &chain);
            markReferenced(chain);
            return;
        }
        const int served = index.serve(alias);
        if (served >= 0) {
            // Found, but in the wrong blob: explained instead of referenced, so the entry is
            // reported here and not again as unused.
            explained[size_t(served)] = true;
            report(true, splash,
                   "SplashScreen " + quoted(alias) +
                       " is in the data blob, which the installer reads "
                       "only after the splash screen; pack it with --head instead of --data");
            return;
        }
        report(true, splash,
               "SplashScreen " + quoted(alias) + ": the payload holds no entry " + quoted(alias) +
                   "; pack the image with --head FILE=" + alias);
    }

    void checkDialogs()
    {
        const int32_t dialogs = script.FindNext("Dialogs", -1);
        for (const char* list : {"Dialogs", "ExitConfirmation"}) {
            const int32_t root = script.FindNext(list, -1);
            // An ExitConfirmation inside Dialogs has already been visited with it; going through
            // it again would report its problems twice.
            if (root < 0 || (root != dialogs && dialogs >= 0 && isDescendant(root, dialogs))) continue;
            // Relies on nodes being stored in document order: the descendants of root follow it
            // without a gap, so the first node outside ends the loop.
            for (int32_t i = root + 1; i < script.GetCount() && isDescendant(i, root); ++i) checkDialogElement(i, root);
        }
    }

    // The dialog (a child of the list) that holds node.
    std::string dialogOf(int32_t node, int32_t root) const
    {
        // Climbs until the parent is the list itself, so an Image deep inside a Welcome dialog
        // gives "Welcome". The second test stops the climb at the top of the script.
        while (script.GetNode(node)->parentIndex != root && script.GetNode(node)->parentIndex >= 0)
            node = script.GetNode(node)->parentIndex;
        return script.GetNode(node)->tag;
    }

    void checkDialogElement(int32_t i, int32_t root)
    {
        const PXMLNode* node = script.GetNode(i);
        const std::string dialog = node->parentIndex == root ? node->tag : dialogOf(i, root);
        const char* installerAlias = script.GetAttribute(i, "InstallerAlias");
        // An empty InstallerAlias counts as not given.
        if (installerAlias != nullptr && installerAlias[0] != 0 && declared.count(installerAlias) == 0)
            report(true, i,
                   "dialog " + quoted(dialog) + ": InstallerAlias " + quoted(installerAlias) +
                       " names no InstallationBinary of the script; declare it with <InstallationBinary "
                       "Alias=\"" +
                       installerAlias + "\"> and pack it with --embed " + installerAlias + "=MANIFEST");
        for (const char* kind : FileControls) {
            if (compareNoCase(node->tag, kind) != 0 || !hasText(node)) continue;
            // The call has a second effect: an entry that is found is marked as referred to.
            const std::string missing = lookUp(node->text);
            if (!missing.empty())
                report(true, i,
                       std::string(kind) + " " + quoted(node->text) + " (dialog " + quoted(dialog) + "): " + missing);
        }
        if (compareNoCase(node->tag, "SlideShow") == 0 && hasText(node)) {
            const std::string name = attribute(i, "Name");
            // strtol gives 0 for text that is no number, so nothing is looked up then, nor for a
            // negative count. The upper limit keeps a huge number from producing a flood of
            // reports.
            const long count = std::min(std::strtol(node->text, nullptr, 10), MaxSlides);
            for (long k = 0; !name.empty() && k < count; ++k) {
                // Pictures are numbered from 0: Name "slide" with the text 3 asks for slide0,
                // slide1 and slide2.
                const std::string missing = lookUp(name + std::to_string(k));
                if (!missing.empty())
                    report(true, i,
                           "SlideShow " + quoted(name) + " (dialog " + quoted(dialog) + "), picture " +
                               std::to_string(k) + ": " + missing);
            }
        }
    }

    // ---- uninstallation ----------------------------------------------------

    void checkUninstallation()
    {
        const int32_t command = script.FindNextPath(UninstallCmdPath, -1);
        // Without an UninstallCmd this check has nothing to compare; checkInstallationFlow reports
        // its absence where the product is registered.
        if (command < 0 || !hasText(script.GetNode(command))) return;
        const int32_t copy = script.FindNextPath(UninstallXmlPath, -1);
        if (copy < 0 || !hasText(script.GetNode(copy))) {
            report(true, command,
                   "UninstallCmd " + quoted(text(command)) +
                       " registers an uninstaller, but the "
                       "script gives no UninstallXmlFile, so its uninstallation cannot start; add "
                       "<UninstallXmlFile> (where the installed copy of the script goes) next to "
                       "UninstallCmd and install install.xml there with an FN entry");
            return;
        }
        const std::string path = text(copy);
        // Both sides are compared as the script writes them, variables unexpanded:
        // "[PRODUCTDIR]/setup.xml" matches an entry with Dest "[PRODUCTDIR]" and file name
        // "setup.xml".
        if (std::find(installed.begin(), installed.end(), comparablePath(path)) != installed.end()) return;
        // Splits the path for the suggested entry: "[PRODUCTDIR]\setup.xml" gives the folder
        // "[PRODUCTDIR]" and the name "setup.xml". Without a separator the whole path is the name.
        const size_t cut = path.find_last_of("/\\");
        const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        // The suggested entry needs an Alias only when the copy has another name than the script's
        // alias, because its text would then ask for a different entry.
        const std::string alias = name == ScriptAlias ? std::string() : std::string(" Alias=\"") + ScriptAlias + "\"";
        report(true, copy,
               "UninstallXmlFile " + quoted(path) +
                   " is not installed by any FN entry, so the "
                   "registered uninstaller cannot start; add <FN Dest=\"" +
                   folder + "\"" + alias + ">" + name + "</FN> (the script itself) to a file set");
    }

    // ---- the installation's pages -------------------------------------------

    // The first page of the installation's dialogs (SubDialogs included)
    // named tag, -1 when none.
    int32_t installationPage(int32_t dialogs, const char* tag) const
    {
        // Uses document order as checkDialogs does: the search ends at the first node outside
        // dialogs.
        for (int32_t i = dialogs + 1; i < script.GetCount() && isDescendant(i, dialogs); ++i)
            if (std::strcmp(script.GetNode(i)->tag, tag) == 0) return i;
        return -1;
    }

    // The pages that do the work: a file set is copied only by a
    // CopyProgress page, the product registered only by a
    // RegisterApplication page, whose uninstall command must name a file
    // that the installation installs. (A script without Dialogs does not
    // start at all.)
    void checkInstallationFlow()
    {
        const int32_t root = script.GetCount() > 0 ? 0 : -1;
        int32_t dialogs = -1;
        // Only a Dialogs element directly below the root counts, and of several the last one is
        // taken.
        for (int32_t i = script.FindNext("Dialogs", -1); i >= 0; i = script.FindNext("Dialogs", i))
            if (script.GetNode(i)->parentIndex == root) dialogs = i;
        if (dialogs < 0) return;
        // The first named set with an FN entry that has text. It shows that there is something to
        // install and gives the first message its line.
        int32_t firstSet = -1;
        for (int32_t set = script.FindNext("FileSet", -1); set >= 0 && firstSet < 0;
             set = script.FindNext("FileSet", set)) {
            // A set without a Name is ignored by the installer, so it cannot make a copy page
            // necessary.
            if (script.GetAttribute(set, "Name") == nullptr) continue;
            IntArray children;
            script.GetChildren(set, &children);
            for (int32_t i = 0; i < children.count && firstSet < 0; ++i)
                if (std::strcmp(script.GetNode(children[i])->tag, "FN") == 0 && hasText(script.GetNode(children[i])))
                    firstSet = set;
        }
        const int32_t copy = installationPage(dialogs, "CopyProgress");
        const int32_t registration = installationPage(dialogs, "RegisterApplication");
        if (firstSet >= 0 && copy < 0)
            report(true, firstSet,
                   "the file sets are never installed: no page of <Dialogs> is a <CopyProgress> page (the copy); "
                   "add <CopyProgress Special=\"Busy;AutoNext\"/> after the last page that asks something");
        // Asked only when there are files to install; a script without them may do without a
        // registration.
        if (firstSet >= 0 && registration < 0)
            report(true, dialogs,
                   "the installation is never registered, so it cannot be uninstalled: no page of <Dialogs> is "
                   "a <RegisterApplication> page; add <RegisterApplication Special=\"AutoNext\" "
                   "Condition=\"[INSTALL_ERROR] != 1\"/> after the <CopyProgress> page");
        const int32_t command = script.FindNextPath(UninstallCmdPath, -1);
        // Stops here because there is no command path left to compare with the installed files.
        if (registration >= 0 && (command < 0 || !hasText(script.GetNode(command)))) {
            report(true, registration,
                   "<RegisterApplication> registers the product with no uninstaller: the script gives no "
                   "<UninstallCmd>; add <UninstallCmd>[PRODUCTDIR]\\uninstall.exe</UninstallCmd> to "
                   "<Installation>/<Uninstall> and install the installer itself there (--data "
                   "installer.exe=uninstall.exe with an FN entry)");
            return;
        }
        // Only the registration runs the uninstall command.
        if (registration < 0 || command < 0 || !hasText(script.GetNode(command))) return;
        const std::string path = text(command);
        if (std::find(installed.begin(), installed.end(), comparablePath(path)) != installed.end()) return;
        // Split as in checkUninstallation, so that the message can show a complete FN entry.
        const size_t cut = path.find_last_of("/\\");
        const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        report(true, command,
               "UninstallCmd " + quoted(path) +
                   " is not installed by any FN entry, so the registered uninstall command names nothing; add "
                   "<FN Dest=\"" +
                   folder + "\">" + name +
                   "</FN> to a file set and pack the installer itself under that name (--data "
                   "installer.exe=" +
                   name + ")");
    }

    // ---- colours -----------------------------------------------------------

    // A colour as the theme reads it: hexadecimal digits RRGGBB (with or
    // without "0x"), or "group:NAME" of a CustomGroup of the script.
    bool readableColour(const std::string& value) const
    {
        const size_t first = value.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return false;
        // The last position plus one, less the first, is the length: in " 2A6FDB " the positions
        // are 1 and 6, which gives six characters.
        const std::string text = value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
        // The prefix is accepted in either case, but the name behind its six characters must match
        // a CustomGroup exactly.
        if (hasPrefixNoCase(text.c_str(), "group:")) return groups.count(text.substr(6)) != 0;
        size_t at = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
        // "0x" with nothing behind it is refused, and so are more than eight digits; from one to
        // eight are accepted.
        if (at == text.size() || text.size() - at > 8) return false;
        for (; at < text.size(); ++at)
            if (!std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
        return true;
    }

    void reportColour(int32_t node, const std::string& what, const std::string& value)
    {
        std::string fix = "write it as hexadecimal digits RRGGBB (as 2A6FDB), or as group:NAME of a CustomGroup";
        // Dropping the "#" is suggested only if the rest can then be read: "#2A6FDB" leads to
        // "2A6FDB", while "#red" gets the general advice.
        if (!value.empty() && value[0] == '#' && readableColour(value.substr(1)))
            fix = "write " + quoted(value.substr(1)) + " (without \"#\")";
        report(true, node,
               what + " is " + quoted(value) + ", which is not a colour the theme reads (it would be black); " + fix);
    }

    void checkColours()
    {
        // A pass of its own collects the group names of all themes first, since a colour may refer
        // to a group that stands further down.
        for (int32_t t = script.FindNext("ColourTheme", -1); t >= 0; t = script.FindNext("ColourTheme", t)) {
            IntArray children;
            script.GetChildren(t, &children);
            for (int32_t i = 0; i < children.count; ++i)
                if (std::strcmp(script.GetNode(children[i])->tag, "CustomGroup") == 0)
                    groups.insert(attribute(children[i], "Name"));
        }
        for (int32_t t = script.FindNext("ColourTheme", -1); t >= 0; t = script.FindNext("ColourTheme", t)) {
            IntArray children;
            script.GetChildren(t, &children);
            for (int32_t i = 0; i < children.count; ++i) {
                const PXMLNode* node = script.GetNode(children[i]);
                // An element without text becomes "", which is not readable, so it is reported as
                // well. The CustomGroup elements themselves go through the same test.
                const std::string value = node->text != nullptr ? node->text : "";
                if (!readableColour(value)) reportColour(children[i], ticked(node->tag) + " of `<ColourTheme>`", value);
            }
        }
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            if (node->attributes == nullptr) continue;
            for (int32_t k = 0; k < node->attributes->Count(); ++k) {
                const PXMLAttribute& given = node->attributes->At(k);
                const std::string name = given.name != nullptr ? given.name : "";
                // Takes any attribute whose name ends in "Colour", on whatever element, case and
                // all. The length is tested first because size() - 6 would wrap around for a
                // shorter name.
                if (name.size() < 6 || name.compare(name.size() - 6, 6, "Colour") != 0) continue;
                const std::string value = given.value != nullptr ? given.value : "";
                if (!readableColour(value))
                    reportColour(i, ticked(name) + " of " + ticked("<" + std::string(node->tag) + ">"), value);
            }
        }
    }

    static std::string ticked(const std::string& text) { return "`" + text + "`"; }

    // ---- variables -----------------------------------------------------------

    // Every variable the script defines (names compared as the installer
    // does, case and all): its Values, the fields' variables,
    // the control variables, what triggers, programs and button
    // assignments set, and the installer's predefined variables.
    void collectVariables()
    {
        for (const char* name : PredefinedVariables) defined.insert(name);
        // Is -1 when the script has no such element; the test in the loop then keeps the root,
        // whose parent is also negative, from being taken for a control variable.
        const int32_t controls = script.FindNext("InstallerControlVariables", -1);
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            const std::string tag = node->tag;
            if (tag == "Value" && script.GetAttribute(i, "Name") != nullptr) defined.insert(attribute(i, "Name"));
            if (tag == "Field" && hasText(node)) defined.insert(node->text);
            if (controls >= 0 && node->parentIndex == controls && hasText(node)) {
                const SetOnlyWhen* later = nullptr;
                for (const SetOnlyWhen& c : ControlsSetOnlyWhen)
                    if (tag == c.tag) later = &c;
                // A variable that is also named by a Value ends up in both collections. That is
                // harmless, because checkReferences asks defined first.
                if (later == nullptr)
                    defined.insert(node->text);
                else
                    setLater[node->text] = later;
            }
            // Accepted on every element, without a check that the element is one that sets
            // variables.
            for (const char* setter : {"Variable", "ResultVariable", "ValidationVariable"})
                if (script.GetAttribute(i, setter) != nullptr) defined.insert(attribute(i, setter));
            // An assignment action: [NAME]='value'.
            const std::string action = attribute(i, "Action");
            for (size_t open = action.find('['); open != std::string::npos; open = action.find('[', open + 1)) {
                // The "]=" must come before the next ";", or it belongs to a later action. In
                // "[A];[B]='1'" the search from the first bracket finds "]=" at 6 but ";" at 3, so
                // A is skipped; from the second bracket it finds B.
                const size_t close = action.find("]=", open);
                if (close != std::string::npos && action.find(';', open) > close)
                    defined.insert(action.substr(open + 1, close - open - 1));
            }
        }
    }

    // The variable names of the references in text, as the expansion reads
    // them: "[" and a letter, digit, "_", "$", "/" or "?" start one, which
    // runs to the next "]". Environment variables ("$"), embedded
    // installations' and the system's ("/") are not the script's to define.
    static std::vector<std::string> referencedNames(const std::string& text)
    {
        // "[?A:x] [$PATH] [T/B]" yields just "A": the "?" and everything from the ":" are cut off,
        // and the other two are not the script's to define. A name used twice is listed twice.
        std::vector<std::string> names;
        for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
            if (!conditionReferenceStarts(text.c_str() + open)) continue;
            const size_t close = text.find(']', open);
            // An opening bracket without a closing one takes the rest of the text as its name.
            std::string name = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            if (!name.empty() && name[0] == '?') name.erase(0, 1);
            if (name.empty() || name[0] == '$' || name.find('/') != std::string::npos) continue;
            name = name.substr(0, name.find(':'));
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }

    void checkReferences(int32_t node, const std::string& where, const std::string& text)
    {
        for (const std::string& name : referencedNames(text)) {
            // Comes before setLater, so a control variable with a first value from a Value element
            // passes.
            if (defined.count(name) != 0) continue;
            const auto later = setLater.find(name);
            if (later != setLater.end()) {
                report(true, node,
                       ticked("[" + name + "]") + " in " + where + " names the control variable " +
                           ticked(later->second->tag) + ", which the installer sets " + later->second->when +
                           ": until then it is undefined (and a condition with it holds whatever happened); give "
                           "it its first value with <Value Name=\"" +
                           name + "\" DataType=\"value\">0</Value> in <DefValues>");
                continue;
            }
            // An empty result means there is no name to suggest, and the message then leaves out
            // the question.
            const std::string near =
                ScriptVocabulary::closest(name, std::vector<std::string>(defined.begin(), defined.end()));
            report(true, node,
                   ticked("[" + name + "]") + " in " + where +
                       " names no variable: no Value, field, control variable or predefined variable defines "
                       "it, so it stays as written (and a condition with it holds whatever was chosen); " +
                       (near.empty() ? std::string() : "did you mean " + ticked("[" + near + "]") + "? or ") +
                       "define it with <Value Name=\"" + name + "\" DataType=\"value\"></Value> in <DefValues>");
        }
    }

    void checkVariables()
    {
        // Needs the whole script first, since a variable may be used above the element that
        // defines it.
        collectVariables();
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            const std::string element = ticked("<" + std::string(node->tag) + ">");
            if (hasText(node)) checkReferences(i, "the text of " + element, node->text);
            if (node->attributes == nullptr) continue;
            for (int32_t k = 0; k < node->attributes->Count(); ++k) {
                const PXMLAttribute& given = node->attributes->At(k);
                if (given.name == nullptr || given.value == nullptr) continue;
                checkReferences(i, ticked(given.name) + " of " + element, given.value);
            }
        }
    }

    // ---- what nothing refers to --------------------------------------------

    void checkUnreferenced()
    {
        for (size_t i = 0; i < payload.entries.size(); ++i) {
            const Entry& e = payload.entries[i];
            // The script in the head blob is read by the installer itself, so no element has to
            // name it. A copy in the data blob has no such exemption and is dealt with below.
            if (referenced[i] || explained[i] || (e.head && e.alias == ScriptAlias)) continue;
            if (std::find(std::begin(FrontEndAliases), std::end(FrontEndAliases), e.alias) != std::end(FrontEndAliases))
                continue;
            const std::string what = std::string(e.head ? "head" : "data") + " entry " + quoted(e.alias);
            // An error and not a warning: no FN text can ask for this name, so the file cannot be
            // installed the way it is packed.
            if (holdsDropped(e.alias)) {
                const std::string derived = derivedAlias(e.alias);
                report(true, -1,
                       what +
                           " cannot be reached: an FN entry's text loses its \"/\", \":\" and \"\\\" "
                           "(it would ask for " +
                           quoted(derived) +
                           ") and no Alias attribute names it; add "
                           "Alias=" +
                           quoted(e.alias) + " to its FN entry, or pack it as " + quoted(derived));
            } else if (!e.head && e.alias == ScriptAlias && scriptInstalled) {
                reportAt(false, 0,
                         what + " is redundant: the FN entry that installs " + ScriptAlias +
                             " is served from the script stored in the head blob, never from this copy; leave out "
                             "--data " +
                             ScriptAlias);
            } else {
                reportAt(false, 0, what + " is not referred to by the script: nothing installs or shows it");
            }
        }
        for (size_t i = 0; i < payload.installationAliases.size(); ++i) {
            if (installationDeclared[i]) continue;
            reportAt(false, 0,
                     "embedded installation " + quoted(payload.installationAliases[i]) +
                         " is declared by no InstallationBinary: the installer never uses it");
        }
    }

    // A reference, as is the one inside index; pointers in declared lead into it as well, so the
    // payload must not change during the checks.
    const Payload& payload;
    std::string prefix;
    std::vector<Problem>* problems;
    AliasIndex index;
    // One mark for each entry, at the same position as in payload.entries.
    std::vector<bool> referenced;
    std::vector<bool> explained;  // reported with the entry that asks for it
    std::vector<bool> installationDeclared;
    bool scriptInstalled = false;  // an FN entry installs the script itself
    // The embedded installations that an InstallationBinary names, by alias; an installation that
    // is packed but not declared is missing here on purpose.
    std::map<std::string, const Payload*> declared;
    std::set<std::string> groups;                        // the CustomGroup names of the colour theme
    std::set<std::string> defined;                       // the variables the script defines
    std::map<std::string, const SetOnlyWhen*> setLater;  // control variables that no Value defines
    // Filled through comparablePath and searched with it too; a path added in any other form would
    // not be found. CreateFile actions add to it as well as FN entries.
    std::vector<std::string> installed;                  // comparable paths of what the file entries install
    struct Destination {
        int32_t entry;
        std::string what;
        std::string destination;
        std::string conditions;  // the file set's and the entry's
    };
    std::map<std::string, Destination> destinations;  // the first FN entry for each file, by comparableDestination
    std::map<std::string, size_t> byDerived;          // entries holding what the FN rule drops, by the alias it leaves
    std::vector<size_t> newlines;
    // This script's problems until flush sorts them and passes them on.
    std::vector<Problem> found;
    PXML script;
};

// Adds the entries of one blob to out. When it returns false, error comes from the failed read and
// out holds just the entries up to that point.
bool entriesFromBlob(const PayloadWriter::BlobSpec& blob, bool head, Payload* out, std::string* error)
{
    using Kind = PayloadWriter::EntrySpec::Kind;
    for (const PayloadWriter::EntrySpec& spec : blob.entries) {
        Entry e;
        e.alias = spec.alias;
        e.head = head;
        if (spec.kind == Kind::File) e.sourceName = PayloadWriter::baseName(spec.path);
        if (spec.kind == Kind::Memory) e.sourceName = spec.sourceName;
        // A link gets its target here and no source name; nameLinks fills that in once both blobs
        // are read.
        if (spec.kind == Kind::Link) e.linkTarget = spec.target;
        out->entries.push_back(e);
        // Only the head blob supplies the script. If it holds the alias twice, the later one
        // overwrites the earlier, as AliasIndex serves it.
        if (!head || spec.alias != ScriptAlias) continue;
        out->hasScript = true;
        if (spec.kind == Kind::Memory) {
            out->script.assign(spec.content.begin(), spec.content.end());
            // The name appears in front of each problem, so content without a path goes by its
            // alias.
            out->scriptName = spec.path.empty() ? std::string(ScriptAlias) : spec.path;
        } else if (spec.kind == Kind::File) {
            PayloadWriter::Bytes bytes;
            if (!PayloadWriter::readFile(spec.path, &bytes, error)) return false;
            out->script.assign(bytes.begin(), bytes.end());
            out->scriptName = spec.path;
        }
    }
    return true;
}

// A link's source name: its target's.
void nameLinks(Payload* payload)
{
    // Needs the entries of both blobs in place. The names are put in a list of their own and
    // written back afterwards.
    AliasIndex index(payload->entries);
    std::vector<std::string> names;
    for (const Entry& e : payload->entries) {
        // An entry that is no link keeps its name, and so does a link that leads to nothing. The
        // served entry is itself no link, so a chain of links takes the name at its end.
        const int served = e.linkTarget.empty() ? -1 : index.serve(e.alias);
        names.push_back(served >= 0 ? payload->entries[size_t(served)].sourceName : e.sourceName);
    }
    for (size_t i = 0; i < names.size(); ++i) payload->entries[i].sourceName = names[i];
}

}  // namespace

// An empty result means that nothing was found. Warnings are in the list too, so callers who care
// about failures should use errorCount.
std::vector<Problem> check(const Payload& payload)
{
    std::vector<Problem> problems;
    Checker(payload, std::string(), &problems).run();
    return problems;
}

size_t errorCount(const std::vector<Problem>& problems)
{
    return size_t(std::count_if(problems.begin(), problems.end(), [](const Problem& p) { return p.error; }));
}

bool fromSpec(const PayloadWriter::PayloadSpec& spec, Payload* out, std::string* error)
{
    *out = Payload();
    // Set before anything can fail, so that problems of a payload without a script have a name in
    // front.
    out->scriptName = ScriptAlias;
    if (!entriesFromBlob(spec.head, true, out, error) || !entriesFromBlob(spec.data, false, out, error)) return false;
    nameLinks(out);
    for (const PayloadWriter::EmbeddedSpec& embedded : spec.installations) {
        Payload nested;
        // Calls itself for installations within installations. One without a payload is added as
        // an empty Payload, which keeps the two lists the same length, and its check then reports
        // the missing script.
        if (embedded.payload && !fromSpec(*embedded.payload, &nested, error)) return false;
        out->installationAliases.push_back(embedded.alias);
        out->installations.push_back(nested);
    }
    return true;
}

// Rebuilds the Payload from the listing of a finished installer; only the script's bytes are read
// from the file itself. The entries carry names and no contents, which is what the checks need.
bool fromInstaller(const std::string& path, const PayloadWriter::ListedPayload& listed, Payload* out,
                   std::string* error)
{
    *out = Payload();
    out->scriptName = ScriptAlias;
    for (const PayloadWriter::ListedEntry& listedEntry : listed.entries) {
        Entry e;
        e.alias = listedEntry.alias;
        // Anything other than "head" counts as the data blob.
        e.head = listedEntry.blob == "head";
        // For a link the listing keeps the target's alias in sourceName, so it goes to linkTarget,
        // and nameLinks finds the real source name.
        if (listedEntry.link)
            e.linkTarget = listedEntry.sourceName;
        else
            e.sourceName = listedEntry.sourceName;
        out->entries.push_back(e);
    }
    nameLinks(out);
    DecompressManager reader;
    ErrorChain failure;
    char* buffer = nullptr;
    int64_t size = 0;
    // The script is looked for in the head part alone. A failure here does not make the function
    // fail: hasScript stays false, and check reports the script as missing.
    if (reader.init(&failure, path.c_str(), listed.offset, DecompressManager::PartHead)->isEmpty() &&
        reader.decompressFile(&failure, ScriptAlias, &buffer, &size, nullptr)->isEmpty()) {
        out->hasScript = true;
        out->script.assign(buffer, size_t(size));
    }
    // Runs on success and failure alike; the script has its own copy of the bytes by then.
    memFree(buffer);
    for (size_t i = 0; i < listed.installations.size(); ++i) {
        Payload nested;
        // Nested payloads lie in the same file, so the path stays the same and the listing
        // supplies the other offset.
        if (!fromInstaller(path, listed.installations[i], &nested, error)) return false;
        // A missing alias becomes an empty one, so that both lists grow together and their
        // positions keep matching.
        out->installationAliases.push_back(i < listed.installationAliases.size() ? listed.installationAliases[i]
                                                                                 : std::string());
        out->installations.push_back(nested);
    }
    return true;
}

}  // namespace ScriptCheck
