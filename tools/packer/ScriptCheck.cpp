#include "tools/packer/ScriptCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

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
// A SlideShow's pictures that are looked for, at most.
constexpr long MaxSlides = 1000;

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A problem as one line: each control character written as \xNN.
std::string oneLine(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(char(c));
            continue;
        }
        out += "\\x";
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool holdsDropped(const std::string& alias)
{
    return alias.find_first_of(DroppedCharacters) != std::string::npos;
}

// The alias an FN text asks for without an Alias attribute.
std::string derivedAlias(const std::string& text)
{
    char field[FileRecord::AliasSize];
    aliasOfEntry(field, FileRecord::AliasSize, text.c_str());
    return field;
}

// A path as the file system compares it: separators as one "\\", without
// regard to case.
std::string comparablePath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '\\') out.pop_back();
    return out;
}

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
    explicit AliasIndex(const std::vector<Entry>& entries) : entries(entries)
    {
        for (size_t i = 0; i < entries.size(); ++i) (entries[i].head ? head : data)[entries[i].alias] = int(i);
    }

    // The entry served for alias, -1 when none; chain (when given) receives
    // every entry on the way, links and the served one.
    int serve(const std::string& alias, std::vector<int>* chain = nullptr) const
    {
        int served = serveFrom(head, alias, chain);
        return served >= 0 ? served : serveFrom(data, alias, chain);
    }
    bool inHead(const std::string& alias) const { return serveFrom(head, alias, nullptr) >= 0; }

private:
    int serveFrom(const std::map<std::string, int>& blob, const std::string& alias, std::vector<int>* chain) const
    {
        std::vector<int> way;
        auto it = blob.find(alias);
        for (size_t steps = 0; it != blob.end(); ++steps) {
            const int at = it->second;
            way.push_back(at);
            if (entries[size_t(at)].linkTarget.empty()) {
                if (chain) chain->insert(chain->end(), way.begin(), way.end());
                return at;
            }
            if (steps >= entries.size()) break;
            it = blob.find(entries[size_t(at)].linkTarget);
        }
        return -1;
    }

    const std::vector<Entry>& entries;
    std::map<std::string, int> head, data;
};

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
        for (size_t i = 0; i < payload.script.size(); ++i)
            if (payload.script[i] == '\n') newlines.push_back(i);
        for (size_t i = 0; i < payload.entries.size(); ++i)
            if (holdsDropped(payload.entries[i].alias)) byDerived.emplace(derivedAlias(payload.entries[i].alias), i);
    }

    void run()
    {
        if (!payload.hasScript) {
            report(true, -1,
                   std::string("the payload holds no ") + ScriptAlias +
                       ": the installer cannot start; give it with --script");
        } else if (parse()) {
            checkVocabulary();
            checkEmbeddedInstallations();
            checkFileSets();
            checkCreateFiles();
            checkSplashScreen();
            checkDialogs();
            checkUninstallation();
            checkUnreferenced();
        }
        flush();
        for (size_t i = 0; i < payload.installations.size(); ++i) {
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

    size_t lineOf(int32_t node) const
    {
        const PXMLNode* n = script.GetNode(node);
        return n == nullptr || n->sourceOffset < 0 ? 0 : lineAt(size_t(n->sourceOffset));
    }

    void reportAt(bool error, size_t line, const std::string& text)
    {
        const std::string at = line > 0 ? ":" + std::to_string(line) : std::string();
        found.push_back({error, oneLine(prefix + payload.scriptName + at + ": " + text), line});
    }

    void report(bool error, int32_t node, const std::string& text) { reportAt(error, lineOf(node), text); }

    // This script's problems by line, then those of the embedded ones.
    void flush()
    {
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
        if (!script.ParseStreamStrict(&cause, &stream, PXML::StrictAll)->isEmpty()) {
            const std::string rendered = ErrorChain::toString(&cause).textOrEmpty();
            const size_t byte = rendered.find("at byte ");
            const size_t line = byte == std::string::npos ? 0 : lineAt(size_t(std::atol(rendered.c_str() + byte + 8)));
            reportAt(true, line, "the installer cannot read the script (" + rendered + "); correct the XML");
            return false;
        }
        if (script.GetCount() == 0) {
            report(true, -1, "the script holds no element: the installer cannot read it");
            return false;
        }
        return true;
    }

    const char* text(int32_t node) const { return script.GetNode(node)->text; }
    std::string attribute(int32_t node, const char* name) const
    {
        const char* value = script.GetAttribute(node, name);
        return value != nullptr ? value : "";
    }

    bool isDescendant(int32_t node, int32_t ancestor) const
    {
        for (int32_t at = script.GetNode(node)->parentIndex; at >= 0; at = script.GetNode(at)->parentIndex)
            if (at == ancestor) return true;
        return false;
    }

    // ---- the vocabulary ----------------------------------------------------

    void checkVocabulary()
    {
        ScriptVocabulary::check(
            script, [this](bool error, int32_t node, const std::string& text) { report(error, node, text); });
    }

    // ---- the payload -------------------------------------------------------

    void markReferenced(const std::vector<int>& chain)
    {
        for (int at : chain) referenced[size_t(at)] = true;
    }

    // Looked up as a payload file is by alias at run time (after start-up):
    // "INSTALLATION/ALIAS" in that embedded installation's payload when the
    // script declares it, else the whole alias in this payload. Empty when
    // found; else what is missing.
    std::string lookUp(const std::string& alias, std::string* sourceName = nullptr)
    {
        const size_t slash = alias.find('/');
        if (slash != std::string::npos && slash > 0 && slash + 1 < alias.size()) {
            const std::string installation = alias.substr(0, slash), rest = alias.substr(slash + 1);
            if (declared.count(installation) != 0) {
                const Payload& nested = *declared[installation];
                AliasIndex nestedIndex(nested.entries);
                const int served = nestedIndex.serve(rest);
                if (served < 0)
                    return "embedded installation " + quoted(installation) + " holds no entry " + quoted(rest) +
                        "; pack the file into it under that alias";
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
                if (std::strcmp(node->tag, "FN") == 0 && hasText(node)) entries.push_back(children[i]);
            }
            const char* name = script.GetAttribute(set, "Name");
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
        if (dest.empty())
            report(true, entry,
                   what +
                       " has no Dest, so the installer never installs it; add Dest naming the "
                       "folder it goes to");
        else
            installed.push_back(comparablePath(joinPath(dest, fileName)));

        std::vector<int> chain;
        if (index.serve(alias, &chain) >= 0) {
            markReferenced(chain);
            if (alias == std::string(ScriptAlias)) scriptInstalled = true;
            return;
        }
        if (script.GetAttribute(entry, "OkIfMissing") != nullptr) return;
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

    // ---- run-files actions -------------------------------------------------

    void checkCreateFiles()
    {
        for (int32_t i = 0; i < script.GetCount(); ++i) {
            const PXMLNode* node = script.GetNode(i);
            if (node->parentIndex < 0 || compareNoCase(node->tag, "CreateFile") != 0 || !hasText(node)) continue;
            RefString prepared;
            if (!createFileAlias(node->text, script.GetAttribute(i, "Details"), &prepared)) continue;
            const std::string alias = prepared.textOrEmpty();
            std::string what = "CreateFile " + quoted(node->text);
            if (alias != node->text) what += " (asking for " + quoted(alias) + ")";
            const std::string dest = attribute(i, "Dest");
            if (dest.empty())
                report(true, i, what + " has no Dest, so the action writes nothing; add Dest naming the folder");
            std::string sourceName;
            std::string missing = lookUp(alias, &sourceName);
            const std::string raw = node->text;
            const size_t slash = raw.find('/');
            if (!missing.empty() && alias != raw && slash != std::string::npos && declared.count(raw.substr(0, slash)))
                missing += ", or add Details=\"NoPathCorrection\" so that the action asks embedded installation " +
                    quoted(raw.substr(0, slash)) + " for " + quoted(raw.substr(slash + 1));
            if (!missing.empty())
                report(true, i, what + ": " + missing);
            else if (!dest.empty())
                installed.push_back(comparablePath(joinPath(dest, sourceName)));
        }
    }

    // ---- what the front ends show --------------------------------------------

    void checkSplashScreen()
    {
        const int32_t splash = script.FindNextPath(SplashScreenPath, -1);
        if (splash < 0 || !hasText(script.GetNode(splash))) return;
        const std::string alias = text(splash);
        std::vector<int> chain;
        if (index.inHead(alias)) {
            index.serve(alias, &chain);
            markReferenced(chain);
            return;
        }
        const int served = index.serve(alias);
        if (served >= 0) {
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
            if (root < 0 || (root != dialogs && dialogs >= 0 && isDescendant(root, dialogs))) continue;
            for (int32_t i = root + 1; i < script.GetCount() && isDescendant(i, root); ++i) checkDialogElement(i, root);
        }
    }

    // The dialog (a child of the list) that holds node.
    std::string dialogOf(int32_t node, int32_t root) const
    {
        while (script.GetNode(node)->parentIndex != root && script.GetNode(node)->parentIndex >= 0)
            node = script.GetNode(node)->parentIndex;
        return script.GetNode(node)->tag;
    }

    void checkDialogElement(int32_t i, int32_t root)
    {
        const PXMLNode* node = script.GetNode(i);
        const std::string dialog = node->parentIndex == root ? node->tag : dialogOf(i, root);
        const char* installerAlias = script.GetAttribute(i, "InstallerAlias");
        if (installerAlias != nullptr && installerAlias[0] != 0 && declared.count(installerAlias) == 0)
            report(true, i,
                   "dialog " + quoted(dialog) + ": InstallerAlias " + quoted(installerAlias) +
                       " names no InstallationBinary of the script; declare it with <InstallationBinary "
                       "Alias=\"" +
                       installerAlias + "\"> and pack it with --embed " + installerAlias + "=MANIFEST");
        for (const char* kind : FileControls) {
            if (compareNoCase(node->tag, kind) != 0 || !hasText(node)) continue;
            const std::string missing = lookUp(node->text);
            if (!missing.empty())
                report(true, i,
                       std::string(kind) + " " + quoted(node->text) + " (dialog " + quoted(dialog) + "): " + missing);
        }
        if (compareNoCase(node->tag, "SlideShow") == 0 && hasText(node)) {
            const std::string name = attribute(i, "Name");
            const long count = std::min(std::strtol(node->text, nullptr, 10), MaxSlides);
            for (long k = 0; !name.empty() && k < count; ++k) {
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
        if (std::find(installed.begin(), installed.end(), comparablePath(path)) != installed.end()) return;
        const size_t cut = path.find_last_of("/\\");
        const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        const std::string alias = name == ScriptAlias ? std::string() : std::string(" Alias=\"") + ScriptAlias + "\"";
        report(true, copy,
               "UninstallXmlFile " + quoted(path) +
                   " is not installed by any FN entry, so the "
                   "registered uninstaller cannot start; add <FN Dest=\"" +
                   folder + "\"" + alias + ">" + name + "</FN> (the script itself) to a file set");
    }

    // ---- what nothing refers to --------------------------------------------

    void checkUnreferenced()
    {
        for (size_t i = 0; i < payload.entries.size(); ++i) {
            const Entry& e = payload.entries[i];
            if (referenced[i] || explained[i] || (e.head && e.alias == ScriptAlias)) continue;
            if (std::find(std::begin(FrontEndAliases), std::end(FrontEndAliases), e.alias) != std::end(FrontEndAliases))
                continue;
            const std::string what = std::string(e.head ? "head" : "data") + " entry " + quoted(e.alias);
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

    const Payload& payload;
    std::string prefix;
    std::vector<Problem>* problems;
    AliasIndex index;
    std::vector<bool> referenced;
    std::vector<bool> explained;  // reported with the entry that asks for it
    std::vector<bool> installationDeclared;
    bool scriptInstalled = false;  // an FN entry installs the script itself
    std::map<std::string, const Payload*> declared;
    std::vector<std::string> installed;       // comparable paths of what the file entries install
    std::map<std::string, size_t> byDerived;  // entries holding what the FN rule drops, by the alias it leaves
    std::vector<size_t> newlines;
    std::vector<Problem> found;
    PXML script;
};

bool entriesFromBlob(const PayloadWriter::BlobSpec& blob, bool head, Payload* out, std::string* error)
{
    using Kind = PayloadWriter::EntrySpec::Kind;
    for (const PayloadWriter::EntrySpec& spec : blob.entries) {
        Entry e;
        e.alias = spec.alias;
        e.head = head;
        if (spec.kind == Kind::File) e.sourceName = PayloadWriter::baseName(spec.path);
        if (spec.kind == Kind::Memory) e.sourceName = spec.sourceName;
        if (spec.kind == Kind::Link) e.linkTarget = spec.target;
        out->entries.push_back(e);
        if (!head || spec.alias != ScriptAlias) continue;
        out->hasScript = true;
        if (spec.kind == Kind::Memory) {
            out->script.assign(spec.content.begin(), spec.content.end());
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
    AliasIndex index(payload->entries);
    std::vector<std::string> names;
    for (const Entry& e : payload->entries) {
        const int served = e.linkTarget.empty() ? -1 : index.serve(e.alias);
        names.push_back(served >= 0 ? payload->entries[size_t(served)].sourceName : e.sourceName);
    }
    for (size_t i = 0; i < names.size(); ++i) payload->entries[i].sourceName = names[i];
}

}  // namespace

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
    out->scriptName = ScriptAlias;
    if (!entriesFromBlob(spec.head, true, out, error) || !entriesFromBlob(spec.data, false, out, error)) return false;
    nameLinks(out);
    for (const PayloadWriter::EmbeddedSpec& embedded : spec.installations) {
        Payload nested;
        if (embedded.payload && !fromSpec(*embedded.payload, &nested, error)) return false;
        out->installationAliases.push_back(embedded.alias);
        out->installations.push_back(nested);
    }
    return true;
}

bool fromInstaller(const std::string& path, const PayloadWriter::ListedPayload& listed, Payload* out,
                   std::string* error)
{
    *out = Payload();
    out->scriptName = ScriptAlias;
    for (const PayloadWriter::ListedEntry& listedEntry : listed.entries) {
        Entry e;
        e.alias = listedEntry.alias;
        e.head = listedEntry.blob == "head";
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
    if (reader.init(&failure, path.c_str(), listed.offset, DecompressManager::PartHead)->isEmpty() &&
        reader.decompressFile(&failure, ScriptAlias, &buffer, &size, nullptr)->isEmpty()) {
        out->hasScript = true;
        out->script.assign(buffer, size_t(size));
    }
    memFree(buffer);
    for (size_t i = 0; i < listed.installations.size(); ++i) {
        Payload nested;
        if (!fromInstaller(path, listed.installations[i], &nested, error)) return false;
        out->installationAliases.push_back(i < listed.installationAliases.size() ? listed.installationAliases[i]
                                                                                 : std::string());
        out->installations.push_back(nested);
    }
    return true;
}

}  // namespace ScriptCheck
