// The sections of programs to run: every action of a section (programs,
// documents and addresses, copies, removals, payload files, registry
// changes), the extended program description and the payload file written
// into a folder.
//
// Texts from variables never change what a command or a path does: a
// program is its own first token, its arguments are passed as written and
// a value that would bring a double quote or a line end into them fails
// the action; removal targets are expanded strictly and must be safe
// absolute paths (isSafeRemovalTarget).
//
// A file that a RunProgramEx action's output creates is recorded as a file
// of the installation (FILE NEW before the program starts, FILE CREATE once
// it is there), so that the uninstallation and the revert remove it; one
// that was there before is written over and is not recorded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ActionRecord.h"
#include "engine/DialogModel.h"
#include "engine/FileActionCalls.h"
#include "engine/Installer.h"
#include "engine/InstallerErrors.h"
#include "engine/InstallerUI.h"
#include "engine/ProgramActions.h"
#include "engine/ScriptKeywords.h"
#include "engine/ScriptReading.h"
#include "engine/actions/ActionValues.h"
#include "foundation/FileUtils.h"
#include "foundation/Memory.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"
#include "foundation/WaitLock.h"

namespace {

// The words of the Details attribute.
enum ActionDetails : uint32_t {
    DetailNoExpansion = 0x01,
    DetailNoPathCorrection = 0x02,
    DetailLowercase = 0x04,
    DetailUppercase = 0x08,
    DetailLessDebug = 0x10,
    DetailRecursive = 0x20
};

enum ActionKind {
    KindOpenDocument,
    KindOpenUrl,
    KindRunProgram,
    KindRunProgramEx,
    KindCopyFile,
    KindRegistry,
    KindRemoveFile,
    KindRemoveDir,
    KindCreateFile,
    KindChangeOwner,
    KindUnknown
};

struct KindName {
    const char* tag;
    ActionKind kind;
};

const KindName KindNames[] = {{"OpenDocument", KindOpenDocument}, {"OpenURL", KindOpenUrl},
                              {"RunProgram", KindRunProgram},     {"RunProgramEx", KindRunProgramEx},
                              {"CopyFile", KindCopyFile},         {"Registry", KindRegistry},
                              {"RemoveFile", KindRemoveFile},     {"RemoveDir", KindRemoveDir},
                              {"CreateFile", KindCreateFile},     {"ChangeOwner", KindChangeOwner}};

ActionKind actionKind(const char* tag)
{
    for (const KindName& name : KindNames) {
        if (compareNoCase(tag, name.tag) == 0) return name.kind;
    }
    return KindUnknown;
}

// The words of ActionDetails, in the order of their bits.
const char* const DetailWords = "NoExpansion;NoPathCorrection;Lowercase;Uppercase;LessDebug;Recursive";

constexpr int32_t PollDocumentMilliseconds = 100;
// The start of the message of a waited-for program's non-zero exit code
// (Wini::createProcess).
constexpr char ExitCodeMessage[] = "Created process exit code";
constexpr int64_t ExpandLimit = 1048576;  // CreateFile expands contents below 1 MiB
constexpr uint32_t DefaultFileMode = 0444;

// The poll period and the flags of one action.
struct ActionSettings {
    uint32_t details = 0;
    int32_t flags = 0;
    int32_t pollMilliseconds = 0;
};

bool holdsLineBreakOrQuote(const char* text)
{
    return text != nullptr && strpbrk(text, "\"\r\n") != nullptr;
}

// A "[" that starts a reference (VariableManager::expand).
bool startsReference(const char* text)
{
    char next = text[1];
    return text[0] == '[' &&
        (next == '$' || next == '/' || next == '?' || next == '_' || (next >= '0' && next <= '9') ||
         (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
}

// The status of an error chain: the newest link's code, 0 when empty.
int32_t statusOf(const ErrorChain& error)
{
    return error.isEmpty() ? 0 : error.code();
}

bool hasScheme(const char* text, const char* scheme)
{
    size_t length = strlen(scheme);
    return strlen(text) > length && compareLeading(text, scheme, static_cast<int32_t>(length)) == 0;
}

// Only web and mail addresses are opened: the shell's "open" verb would run
// a program or open any file for another scheme.
bool isOpenableAddress(const char* text)
{
    RefString lower(text);
    char* copy = lower.reserve(strlen(text), true);
    if (copy == nullptr) return false;
    InstallerFileUtils::toLowerInPlace(copy);
    return hasScheme(copy, "http://") || hasScheme(copy, "https://") || hasScheme(copy, "mailto:");
}

// Appends the argument quoted by the rules that CommandLineToArgvW and the
// C run-time read back: backslashes are literal except before a double
// quote, where each is doubled and the quote escaped.
RefString quoteArgument(const char* text)
{
    if (text[0] != 0 && strpbrk(text, " \t\"\n\v") == nullptr) return RefString(text);
    RefString out("\"");
    for (const char* c = text;; ++c) {
        int32_t backslashes = 0;
        while (*c == '\\') {
            ++backslashes;
            ++c;
        }
        if (*c == 0) {
            for (int32_t i = 0; i < backslashes * 2; ++i) out.append("\\");
            break;
        }
        if (*c == '"') {
            for (int32_t i = 0; i < backslashes * 2 + 1; ++i) out.append("\\");
        } else {
            for (int32_t i = 0; i < backslashes; ++i) out.append("\\");
        }
        char one[2] = {*c, 0};
        out.append(one);
    }
    out.append("\"");
    return out;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The text is a drive ("C:"), a server or share of a network path, or a
// bare separator: every text that names no folder below a root.
bool isRootText(const char* text)
{
    size_t length = strlen(text);
    if (length == 0) return true;
    if (length == 1 && isSeparator(text[0])) return true;
    if (length == 2 && text[1] == ':') return true;
    if (length == 3 && text[1] == ':' && isSeparator(text[2])) return true;
    if (length > 2 && isSeparator(text[0]) && isSeparator(text[1])) {
        // "\\\\server" and "\\\\server\\share", with a trailing separator.
        int32_t parts = 0;
        bool inPart = false;
        for (const char* c = text + 2; *c != 0; ++c) {
            if (isSeparator(*c)) {
                inPart = false;
            } else if (!inPart) {
                inPart = true;
                ++parts;
            }
        }
        return parts <= 2;
    }
    return false;
}

// A component that does not name what it reads: "." or ".." left by
// normalisation (one above a root), or a name ending in "." or " ", which
// Windows drops ('C:\\Windows.' is 'C:\\Windows').
bool holdsAmbiguousComponent(const char* text)
{
    const char* start = text;
    for (const char* c = text;; ++c) {
        if (*c != 0 && !isSeparator(*c)) continue;
        size_t length = static_cast<size_t>(c - start);
        if (length > 0 && (start[length - 1] == '.' || start[length - 1] == ' ')) return true;
        if (*c == 0) return false;
        start = c + 1;
    }
}

// "\\\\?\\" and "\\\\.\\": device and raw paths, which bypass the
// comparison with the protected folders.
bool isDevicePath(const char* text)
{
    return isSeparator(text[0]) && isSeparator(text[1]) && (text[2] == '?' || text[2] == '.') &&
        (text[3] == 0 || isSeparator(text[3]));
}

// The normalised folder equals path, or lies below it ('C:\\Users' is above
// 'C:\\Users\\me'); letter case (ASCII) does not count.
bool isAtOrAbove(const char* path, const std::string& normalFolder)
{
    const char* text = normalFolder.c_str();
    const size_t length = strlen(path);
    if (length == 0 || !hasPrefixNoCase(text, path)) return false;
    return text[length] == 0 || isSeparator(text[length]) || isSeparator(path[length - 1]);
}

// The protected folders, normalised, made once for the calls that give
// them: asking for them and normalising each cost more than the rest of the
// check, which an uninstallation makes for every file it removes. Shared as
// plain strings (a RefString may not be shared between threads).
struct ProtectedFolder {
    std::string normal;  // as compared
    std::string given;   // as named
};

bool sameFolders(const std::vector<ProtectedFolder>& known, const RefStringArray& queried)
{
    if (known.size() != static_cast<size_t>(queried.count)) return false;
    for (int32_t i = 0; i < queried.count; ++i) {
        if (known[static_cast<size_t>(i)].given != queried[i].textOrEmpty()) return false;
    }
    return true;
}

std::shared_ptr<const std::vector<ProtectedFolder>> normalizedProtectedFolders(const FileActionCalls& calls)
{
    static WaitLock lock;
    static std::shared_ptr<const std::vector<ProtectedFolder>> folders;
    // Asked every time (a folder may follow the environment), normalised
    // only when they differ from the last ones.
    RefStringArray queried;
    calls.protectedFolders(queried);
    std::lock_guard<WaitLock> held(lock);
    if (folders != nullptr && sameFolders(*folders, queried)) return folders;
    auto made = std::make_shared<std::vector<ProtectedFolder>>();
    bool whole = true;
    for (int32_t i = 0; i < queried.count; ++i) {
        const RefString normal = normalizedPath(queried[i].c_str());
        // A normalisation that ran out of memory is not kept for the calls after.
        if (normal.isEmpty() && !queried[i].isEmpty()) whole = false;
        made->push_back({normal.textOrEmpty(), queried[i].textOrEmpty()});
    }
    if (!whole) return made;
    folders = std::move(made);
    return folders;
}

void applyCase(char* text, bool upper)
{
    for (char* c = text; *c != 0; ++c) {
        if (upper && *c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        if (!upper && *c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
}

// Path correction of a RefString in place.
void collapse(RefString& text)
{
    if (text.isEmpty()) return;
    char* buffer = text.reserve(static_cast<size_t>(text.length()), true);
    if (buffer != nullptr) collapseSeparators(buffer);
}

}  // namespace

// ---- safety of removal targets ------------------------------------------

const char* pathRuleBreach(const char* path)
{
    const RefString normal = normalizedPath(path != nullptr ? path : "");
    const char* text = normal.textOrEmpty();
    if (isDevicePath(text)) return PathRule::DeviceNamespace;
    if (holdsAmbiguousComponent(text)) return PathRule::AmbiguousComponent;
    // A drive's root loses its separator to the normalisation ("C:").
    const FileActionCalls& calls = fileActionCalls();
    if (!calls.isAbsolutePath(text) && (path == nullptr || !calls.isAbsolutePath(path))) return PathRule::NotAbsolute;
    return nullptr;
}

ProtectedFoldersAhead::ProtectedFoldersAhead() noexcept
{
    try {
        thread = std::thread([] {
            try {
                normalizedProtectedFolders(fileActionCalls());
            } catch (...) {
                // Short of memory: the check asks for them itself.
            }
        });
    } catch (...) {
        // No thread: the check asks for them itself.
    }
}

ProtectedFoldersAhead::~ProtectedFoldersAhead()
{
    if (thread.joinable()) thread.join();
}

bool Installer::isSafeRemovalTarget(const char* path, bool keepBrackets, RefString* normalised, RefString* reason)
{
    RefString why;
    RefString normal = normalizedPath(path != nullptr ? path : "");
    const char* text = normal.textOrEmpty();
    const FileActionCalls& calls = fileActionCalls();
    if (text[0] == 0) {
        why = "the path is empty";
    } else if (!keepBrackets && VariableManager::holdsReference(text)) {
        // The installation refuses a destination by the same test, so a
        // folder that only holds a bracket ("App [-]") goes at both ends.
        why = "the path holds an unexpanded reference";
    } else if (isRootText(text)) {
        why = "the path is a root";
    } else if (const char* breach = pathRuleBreach(text)) {
        why = concatToRefString("the path ", breach);
    } else {
        const std::shared_ptr<const std::vector<ProtectedFolder>> folders = normalizedProtectedFolders(calls);
        for (const ProtectedFolder& folder : *folders) {
            if (!isAtOrAbove(text, folder.normal)) continue;
            why = concatToRefString("the path is a system folder or above one: ", folder.given.c_str());
            break;
        }
    }
    if (normalised != nullptr) *normalised = normal;
    if (reason != nullptr) *reason = why;
    return why.isEmpty();
}

// ---- a section -------------------------------------------------------------

int32_t Installer::runFiles(InstallerUI* ui, const char* tag)
{
    return runFiles(ui, tag, nullptr);
}

int32_t Installer::runFiles(InstallerUI* ui, const char* tag, int32_t* failedActions)
{
    if (tag == nullptr) return -1;
    logLine(log, "Running Files for installation tag: <%s>", tag);
    bool found = false;
    bool createFailed = false;
    for (int32_t section = script.FindNext(tag, -1); section >= 0; section = script.FindNext(tag, section)) {
        found = true;
        if (variables.evalCondition(script.GetAttribute(section, "Condition")) == 0) continue;
        IntArray children;
        script.GetChildren(section, &children);
        for (int32_t i = 0; i < children.count; ++i)
            runFileAction(ui, section, children[i], &createFailed, failedActions);
        if (ui != nullptr) ui->appendLogLine(nullptr, true);
    }
    if (!found) logLine(log, "WARNING: No <%s> tag found in installation.", tag);
    return createFailed ? 1 : 0;
}

uint32_t actionDetailBits(const char* details, RefStringArray* unknown)
{
    uint32_t bits = 0;
    RefStringArray words;
    splitByChar(details, ';', words, 0);
    for (int32_t i = 0; i < words.count; ++i) {
        uint64_t bit = tokenMask(words[i].c_str(), DetailWords, ';');
        if (bit == 0 && unknown != nullptr) unknown->append(words[i]);
        bits |= static_cast<uint32_t>(bit);
    }
    return bits;
}

bool finishActionText(RefString& text, uint32_t details, bool pathCorrection)
{
    if ((details & DetailNoPathCorrection) == 0 && pathCorrection) correctPath(text);
    bool lower = (details & DetailLowercase) != 0;
    bool upper = (details & DetailUppercase) != 0;
    if (lower && upper) return false;
    if ((lower || upper) && !text.isEmpty()) {
        char* buffer = text.reserve(static_cast<size_t>(text.length()), true);
        if (buffer != nullptr) applyCase(buffer, upper);
    }
    return true;
}

bool createFileAlias(const char* text, const char* details, RefString* alias)
{
    *alias = RefString();
    if (text == nullptr) return true;
    uint32_t bits = actionDetailBits(details, nullptr);
    if ((bits & DetailNoExpansion) == 0) {
        for (const char* c = text; *c != 0; ++c) {
            if (startsReference(c)) return false;
        }
    }
    RefString prepared(text);
    finishActionText(prepared, bits, true);
    *alias = prepared;
    return true;
}

bool Installer::expandArguments(const char* text, RefString* out)
{
    *out = RefString();
    if (text == nullptr || text[0] == 0) return true;
    for (const char* c = text; *c != 0; ++c) {
        if (!startsReference(c)) continue;
        const char* end = strchr(c, ']');
        RefString reference;
        reference.assignN(c, end != nullptr ? static_cast<size_t>(end - c + 1) : strlen(c));
        RefString value;
        variables.expandToString(reference.c_str(), value, false);
        if (holdsLineBreakOrQuote(value.textOrEmpty())) {
            logLine(log,
                    "ERROR: The value of %s would add a double quote or a line break to the arguments \"%s\"; "
                    "the program is not started",
                    reference.c_str(), text);
            return false;
        }
        if (end == nullptr) break;
        c = end;
    }
    if (variables.expandToString(text, *out, false) == 0) *out = text;
    return true;
}

// ---- one action of a section -----------------------------------------------

struct Installer::FileAction {
    FileAction(Installer& owner, InstallerUI* frontEnd, int32_t sectionIndex, int32_t element)
        : installer(owner), ui(frontEnd), section(sectionIndex), child(element), node(owner.script.GetNode(element))
    {}

    // The steps of runFileAction, in their order.
    bool isRun() const;
    void readDetails();
    void showLogText() const;
    bool readKind();
    void readSwitches();
    bool hasNeededText() const;
    void readText();
    void readProgramTexts();
    int32_t perform(bool* createFailed);
    void storeResult(int32_t status) const;
    // Names a failure of the action in the log, on the front end and in the
    // error list; true when the action failed with an error.
    bool reportFailure() const;
    // Marks the action failed with an error (not a warning), for the reason.
    void fail(const RefString& why) { failure = why.isEmpty() ? RefString("it failed") : why; }
    // Names a warning of the action (done, with a status that the script
    // did not take) in the log, on the front end and in the error list.
    void reportWarning() const;
    // The status of a program that ran, or of a document or address that
    // did not open, goes to the ResultVariable when the action has one;
    // else it is a warning with what happened.
    void warnUnlessTaken(const RefString& what);

    // The handlers, one per kind; each gives the action's status (0: done).
    int32_t openDocument();
    int32_t runProgram();
    int32_t runProgramEx();
    // Writes the NEW record of each output file of the parameters that does
    // not exist yet; their paths go to created.
    void recordNewOutputFiles(const RunProgramExParams& params, PConsole* records, RefStringArray* created) const;
    int32_t copyFile();
    int32_t runRegistry();
    int32_t removeFile();
    int32_t removeDir();
    int32_t createFile(bool* createFailed);
    int32_t changeOwner();

    const char* attribute(const char* name) const { return installer.script.GetAttribute(child, name); }
    bool hasDetail(uint32_t bit) const { return (settings.details & bit) != 0; }
    // Starts the program with the action's arguments, folder and flags.
    int32_t startProgram(const char* program, const RunProgramExParams* extended, const char* kindName);
    // The Dest attribute expanded, separators collapsed.
    RefString destination(const char* destText) const;
    // The normalised target of a removal; false (logged) when it is not safe.
    bool safeRemovalTarget(RefString* target) const;

    Installer& installer;
    InstallerUI* ui;
    const int32_t section;
    const int32_t child;
    const PXMLNode* node;
    ActionKind kind = KindUnknown;
    ActionSettings settings;
    bool withText = false;
    RefString text;      // the element text, expanded as the Details say
    bool usable = true;  // false: a removal whose text could not be expanded
    const char* workDirText = nullptr;
    RefString workDir;
    RefString arguments;
    bool argumentsSafe = true;
    RefString failure;          // why the action failed with an error; empty: done, or only a warning
    RefString warning;          // what the warning names; empty: none for the error list
    int32_t namedFailures = 0;  // failures that the action named itself (the children of a Registry action)
};

void Installer::runFileAction(InstallerUI* ui, int32_t section, int32_t child, bool* createFailed,
                              int32_t* failedActions)
{
    FileAction action(*this, ui, section, child);
    if (!action.isRun()) return;
    action.readDetails();
    action.showLogText();
    if (!action.readKind()) return;
    action.readSwitches();
    if (!action.hasNeededText()) return;
    action.readText();
    action.readProgramTexts();
    action.storeResult(action.usable ? action.perform(createFailed) : 1);
    action.reportWarning();
    const bool failed = action.reportFailure();
    if (failedActions != nullptr && (failed || action.namedFailures > 0)) ++*failedActions;
}

bool Installer::FileAction::reportFailure() const
{
    if (failure.isEmpty()) return false;
    const char* target = text.textOrEmpty();
    const char* reason = failure.textOrEmpty();
    if (strncmp(reason, "ERROR: ", 7) == 0) reason += 7;
    char line[2 * Installer::PathSize];
    formatBounded(line, sizeof line, "FAILED %s%s%s%s: %s", node->tag, target[0] != 0 ? " \"" : "", target,
                  target[0] != 0 ? "\"" : "", reason);
    logLine(installer.log, "ERROR: %s", line);
    if (ui != nullptr) ui->appendLogLine(line, true);
    if (installer.errorList != nullptr) installer.errorList->add(line);
    return true;
}

void Installer::FileAction::reportWarning() const
{
    if (warning.isEmpty()) return;
    char line[2 * Installer::PathSize];
    formatBounded(line, sizeof line, "WARNING: %s", warning.textOrEmpty());
    logLine(installer.log, "%s", line);
    if (ui != nullptr) ui->appendLogLine(line, true);
    if (installer.errorList != nullptr) installer.errorList->add(line);
}

void Installer::FileAction::warnUnlessTaken(const RefString& what)
{
    const char* resultVariable = attribute("ResultVariable");
    if (resultVariable == nullptr || resultVariable[0] == 0) warning = what;
}

bool Installer::FileAction::isRun() const
{
    if (node == nullptr || node->tag == nullptr || node->tag[0] == 0) return false;
    return conditionHolds(installer.variables, attribute("Condition"));
}

void Installer::FileAction::readDetails()
{
    RefStringArray unknownWords;
    settings.details = actionDetailBits(attribute("Details"), &unknownWords);
    for (int32_t i = 0; i < unknownWords.count; ++i)
        logLine(installer.log, "WARNING: Unrecognized details flag (%s) for tag %s", unknownWords[i].c_str(),
                node->tag);
}

void Installer::FileAction::showLogText() const
{
    const char* logText = attribute("Log");
    if (ui == nullptr || logText == nullptr || logText[0] == 0) return;
    RefString line;
    if (installer.variables.expandToString(logText, line, false) == 0) line = logText;
    ui->appendLogLine(line.textOrEmpty(), true);
}

bool Installer::FileAction::readKind()
{
    kind = actionKind(node->tag);
    if (kind != KindUnknown) return true;
    logLine(installer.log, "WARNING: Unknown action (skipped): %s", node->tag);
    return false;
}

void Installer::FileAction::readSwitches()
{
    VariableManager& variables = installer.variables;
    if (switchIsOn(variables, attribute("Wait"))) settings.flags |= RunWait;
    if (switchIsOn(variables, attribute("AsRoot"))) settings.flags |= RunAsRoot;
    if (switchIsOn(variables, attribute("Asynchronous"))) settings.flags |= RunAsynchronous;
    const char* progress = attribute("ProgressUpdate");
    if (progress != nullptr) {
        settings.pollMilliseconds = atoi(progress) * 10;
        if (settings.pollMilliseconds != 0) settings.flags |= RunProgressPulses;
    }
    const char* errorOutput = attribute("ErrorOutput");
    if (errorOutput != nullptr && variables.evalCondition(errorOutput) == 0) settings.flags |= RunNoErrorOutput;
}

// Every kind but RunProgramEx and Registry, whose work is in their
// children, needs an element text.
bool Installer::FileAction::hasNeededText() const
{
    return hasText(node) || kind == KindRunProgramEx || kind == KindRegistry;
}

// The element text: verbatim, or expanded (strictly for removals).
void Installer::FileAction::readText()
{
    withText = hasText(node);
    const char* rawText = node->text;
    const bool removal = kind == KindRemoveFile || kind == KindRemoveDir;
    if (!withText || hasDetail(DetailNoExpansion)) {
        text = withText ? rawText : "";
    } else if (installer.variables.expandToString(rawText, text, removal) == 0) {
        if (removal) {
            logLine(installer.log, "WARNING: Refused to remove \"%s\": its variables cannot be expanded", rawText);
            usable = false;
        } else {
            text = rawText;
        }
    }
    if (!finishActionText(text, settings.details, kind != KindOpenUrl)) {
        logLine(installer.log,
                "WARNING: Encountered Details attribute containing both Lowercase and Uppercase (tag: %s, child: %s)!",
                installer.script.GetNode(section)->tag, node->tag);
    }
}

// WorkDir and Arguments, read for every kind (an unsafe argument is logged
// whatever the action).
void Installer::FileAction::readProgramTexts()
{
    workDirText = attribute("WorkDir");
    if (workDirText != nullptr) {
        if (installer.variables.expandToString(workDirText, workDir, false) == 0) workDir = workDirText;
        correctPath(workDir);
    }
    argumentsSafe = installer.expandArguments(attribute("Arguments"), &arguments);
}

int32_t Installer::FileAction::perform(bool* createFailed)
{
    switch (kind) {
    case KindOpenDocument:
    case KindOpenUrl:
        return openDocument();
    case KindRunProgram:
        return runProgram();
    case KindRunProgramEx:
        return runProgramEx();
    case KindCopyFile:
        return copyFile();
    case KindRegistry:
        return runRegistry();
    case KindRemoveFile:
        return removeFile();
    case KindRemoveDir:
        return removeDir();
    case KindCreateFile:
        return createFile(createFailed);
    case KindChangeOwner:
        return changeOwner();
    case KindUnknown:
        break;
    }
    return 0;
}

void Installer::FileAction::storeResult(int32_t status) const
{
    const char* resultVariable = attribute("ResultVariable");
    if (resultVariable == nullptr || resultVariable[0] == 0) return;
    char value[16];
    snprintf(value, sizeof(value), "%lld", static_cast<long long>(llabs(static_cast<long long>(status))));
    installer.variables.setValue(resultVariable, value);
}

// OpenDocument and OpenURL: the shell opens the text.
int32_t Installer::FileAction::openDocument()
{
    const bool url = kind == KindOpenUrl;
    if (url && !isOpenableAddress(text.textOrEmpty())) {
        logLine(installer.log,
                "WARNING: Refused to open the address \"%s\": only http, https and mailto addresses are opened",
                text.textOrEmpty());
        return 1;
    }
    ErrorChain error;
    installer.runProgram(&error, text.textOrEmpty(), nullptr, settings.flags | RunShellOpen, nullptr, nullptr,
                         PollDocumentMilliseconds, nullptr, nullptr);
    const int32_t status = statusOf(error);
    const bool failed = !error.isEmpty();
    RefString rendered = failed ? concatToRefString(" | ", ErrorChain::toString(&error).textOrEmpty()) : RefString();
    logLine(installer.log, "%s%s was %sopened: (%d%s) \"%s\"", failed ? "ERROR: " : "", url ? "URL" : "Document",
            failed ? "NOT " : "", status, rendered.textOrEmpty(), text.textOrEmpty());
    // A document or address that does not open leaves the installation as
    // it is: a warning, not a failure.
    if (failed) {
        RefString what(node->tag);
        what.append(" \"").append(text.textOrEmpty()).append("\" was not opened: ");
        warnUnlessTaken(what.append(ErrorChain::toString(&error).textOrEmpty()));
    }
    return status;
}

int32_t Installer::FileAction::startProgram(const char* program, const RunProgramExParams* extended,
                                            const char* kindName)
{
    if (holdsLineBreakOrQuote(program)) {
        logLine(installer.log, "ERROR: The program path \"%s\" holds a double quote or a line break; not started",
                program);
        fail("the program path holds a double quote or a line break");
        return 1;
    }
    if (!argumentsSafe) {
        fail("a variable would bring a double quote or a line break into the arguments");
        return 1;
    }
    ProgramSpec spec{program, arguments.textOrEmpty(), workDirText != nullptr ? workDir.textOrEmpty() : nullptr,
                     settings.flags};
    ErrorChain error;
    installer.runProgramAction(&error, spec, extended, ui, settings.pollMilliseconds, kindName,
                               hasDetail(DetailLessDebug));
    // A program that ran and ended with another exit code than 0 is done:
    // its code goes to the ResultVariable, or is a warning. One that could
    // not be started fails.
    const bool exitCode = !error.isEmpty() && error.head() != nullptr &&
        strncmp(error.head()->message, ExitCodeMessage, strlen(ExitCodeMessage)) == 0;
    if (exitCode) {
        char code[16];
        snprintf(code, sizeof code, "%d", static_cast<int>(error.code()));
        RefString what(node->tag);
        warnUnlessTaken(what.append(" \"").append(program).append("\" ended with exit code ").append(code));
    } else if (!error.isEmpty()) {
        fail(ErrorChain::toString(&error));
    }
    return statusOf(error);
}

int32_t Installer::FileAction::runProgram()
{
    return startProgram(text.textOrEmpty(), nullptr, "RunProgram");
}

int32_t Installer::FileAction::runProgramEx()
{
    RunProgramExParams params;
    RefString program;
    ErrorChain error;
    if (!installer.parseRunProgramEx(&error, &params, &program, child)->isEmpty()) {
        logLine(installer.log, "ERROR: Failed to extract extended run program params: %s",
                ErrorChain::toString(&error).textOrEmpty());
        fail(ErrorChain::toString(&error));
        return statusOf(error);
    }
    bool opened = false;
    int32_t prefixFlags = 0;
    PConsole* records = installer.sectionRecords(&opened, &prefixFlags);
    RefStringArray created;
    recordNewOutputFiles(params, records, &created);
    const int32_t status = startProgram(program.textOrEmpty(), &params, "RunProgramEx");
    for (int32_t i = 0; i < created.count; ++i) {
        const char* path = created[i].c_str();
        if (!fileActionCalls().pathExists(path)) continue;
        if (!ActionLog::writeRecord(records, RecordFile, {ActionLog::CreateWord, path}))
            logLine(installer.log,
                    "WARNING: The output file \"%s\" could not be recorded; it stays after the uninstallation", path);
    }
    installer.releaseSectionRecords(opened, prefixFlags);
    return status;
}

void Installer::FileAction::recordNewOutputFiles(const RunProgramExParams& params, PConsole* records,
                                                 RefStringArray* created) const
{
    if (records == nullptr) return;
    bool taken[4] = {};  // the first entry of a stream is the one that counts
    for (int32_t i = 0; i < params.pipes.count; ++i) {
        const RunProgramExParams::PipeEntry& pipe = params.pipes[i];
        if (pipe.stream != RunProgramExParams::PipeStdout && pipe.stream != RunProgramExParams::PipeStderr) continue;
        if (taken[pipe.stream] || pipe.destination != RunProgramExParams::PipeFile) continue;
        taken[pipe.stream] = true;
        RefString path, reason;
        if (!installer.isSafeRemovalTarget(pipe.fileName.c_str(), false, &path, &reason)) {
            logLine(installer.log, "WARNING: The output file \"%s\" is not recorded: %s", pipe.fileName.c_str(),
                    reason.textOrEmpty());
            continue;
        }
        if (created->indexOf(path) >= 0 || fileActionCalls().pathExists(path.c_str())) continue;
        if (ActionLog::writeRecord(records, RecordFile, {ActionLog::NewWord, path.c_str()}))
            created->append(path);
        else
            logLine(installer.log,
                    "WARNING: The output file \"%s\" could not be recorded; it stays after the uninstallation",
                    path.c_str());
    }
}

RefString Installer::FileAction::destination(const char* destText) const
{
    RefString dest;
    if (installer.variables.expandToString(destText, dest, false) == 0) dest = destText;
    collapse(dest);
    return dest;
}

int32_t Installer::FileAction::copyFile()
{
    const char* destText = attribute("Dest");
    if (destText == nullptr || destText[0] == 0) {
        logLine(installer.log, "ERROR: Copy file without Dest attribute!");
        fail("the action has no Dest attribute");
        return 1;
    }
    RefString dest = destination(destText);
    const bool copied = installer.copyFile(text.textOrEmpty(), dest.textOrEmpty());
    logLine(installer.log, "%sAdditional copy %s: \"%s\"", copied ? "" : "ERROR: ", copied ? "" : "FAILED ",
            dest.textOrEmpty());
    if (!copied) fail(concatToRefString("it could not be copied to ", dest.textOrEmpty()));
    return copied ? 0 : 1;
}

int32_t Installer::FileAction::runRegistry()
{
    namedFailures = installer.runRegistryActions(ui, child);
    return 0;
}

bool Installer::FileAction::safeRemovalTarget(RefString* target) const
{
    RefString reason;
    if (installer.isSafeRemovalTarget(text.textOrEmpty(), hasDetail(DetailNoExpansion), target, &reason)) return true;
    logLine(installer.log, "WARNING: Refused to remove \"%s\": %s", text.textOrEmpty(), reason.textOrEmpty());
    return false;
}

int32_t Installer::FileAction::removeFile()
{
    RefString target;
    if (!safeRemovalTarget(&target)) return 1;
    const FileActionCalls& calls = fileActionCalls();
    const char* path = target.textOrEmpty();
    if (calls.deleteFile(path) == 0) {
        logLine(installer.log, "Additionally removed file : \"%s\"", path);
    } else if (calls.pathExists(path)) {
        logLine(installer.log, "ERROR: Remove file could not remove file \"%s\"!", path);
        fail("the file stays (in use or no access)");
        return 1;
    } else {
        logLine(installer.log, "WARNING: Tried to remove a file that doesn't exist \"%s\".", path);
    }
    return 0;
}

int32_t Installer::FileAction::removeDir()
{
    RefString target;
    if (!safeRemovalTarget(&target)) return 1;
    const FileActionCalls& calls = fileActionCalls();
    const char* path = target.textOrEmpty();
    int count = hasDetail(DetailRecursive) ? calls.deleteTree(path) : calls.removeEmptyDirectories(path);
    if (count > 0) {
        logLine(installer.log, "Additionally removed dir : \"%s\"", path);
    } else if (calls.pathExists(path)) {
        logLine(installer.log, "ERROR: Remove dir could not remove directories \"%s\"!", path);
        fail("the folder stays (in use or no access)");
        return 1;
    } else {
        logLine(installer.log, "WARNING: Tried to remove a directory that doesn't exist \"%s\".", path);
    }
    return 0;
}

// A payload file (the element text names its alias) into the Dest folder.
// A missing Dest is logged and counts as done.
int32_t Installer::FileAction::createFile(bool* createFailed)
{
    const char* destText = attribute("Dest");
    if (destText == nullptr || destText[0] == 0) {
        logLine(installer.log, "ERROR: Create file without Dest attribute (alias: \"%s\")!", text.textOrEmpty());
        return 0;
    }
    RefString folder = destination(destText);
    const bool strip = switchIsOn(installer.variables, attribute("StripExeExt"));
    const bool expand = switchIsOn(installer.variables, attribute("ExpandVarsInFile"));
    uint32_t mode = DefaultFileMode;
    const char* modeText = attribute("FileMod");
    if (modeText != nullptr && !parseUIntStrict(modeText, 0, &mode)) {
        logLine(installer.log, "WARNING: Failed to parse file modification - provided string: %s", modeText);
        mode = DefaultFileMode;
    }
    try {
        installer.decompressAliasToFile(text.textOrEmpty(), folder.textOrEmpty(), expand, strip, mode);
        logLine(installer.log, "Created a file from alias(%s) : \"%s\" (0%o)", text.textOrEmpty(), folder.textOrEmpty(),
                mode);
    } catch (const GenericError& thrown) {
        logLine(installer.log, "%s", thrown.what());
        *createFailed = true;
        fail(RefString(thrown.what()));
        return 1;
    }
    return 0;
}

int32_t Installer::FileAction::changeOwner()
{
    logLine(installer.log, "WARNING: Change file owner is NOT implemented on Windows!");
    return -1;
}

// ---- starting a program ----------------------------------------------------

ErrorChain* Installer::runProgramAction(ErrorChain* error, const ProgramSpec& spec, const RunProgramExParams* extended,
                                        InstallerUI* ui, int32_t pollMilliseconds, const char* kind, bool shortReport)
{
    ErrorChain::reset(error);
    runProgram(error, spec.program, spec.arguments, spec.flags, spec.directory, ui, pollMilliseconds, nullptr,
               extended);
    if (log == nullptr) return error;
    bool failed = !error->isEmpty();
    int32_t status = failed ? error->code() : 0;
    if (shortReport) {
        logLine(log, "%s%s was %sstarted: (%d)", failed ? "ERROR: " : "", kind, failed ? "NOT " : "", status);
        return error;
    }
    RefString rendered = failed ? concatToRefString(" | ", ErrorChain::toString(error).textOrEmpty()) : RefString();
    const char* arguments = spec.arguments != nullptr ? spec.arguments : "";
    RefString extra;
    if (extended != nullptr) {
        for (int32_t i = 0; i < extended->arguments.count; ++i) {
            if (i > 0) extra.append(" ");
            extra.append(extended->arguments[i].textOrEmpty());
        }
    }
    bool hasExtra = extended != nullptr && extended->arguments.count > 0;
    logLine(log, "%s%s was %sstarted: (%d%s) \"%s%s%s%s%s\"", failed ? "ERROR: " : "", kind, failed ? "NOT " : "",
            status, rendered.textOrEmpty(), spec.program != nullptr ? spec.program : "", arguments[0] != 0 ? " " : "",
            arguments, hasExtra ? " " : "", extra.textOrEmpty());
    return error;
}

// ---- the extended description ---------------------------------------------

ErrorChain* Installer::parseRunProgramEx(ErrorChain* error, RunProgramExParams* params, RefString* program,
                                         int32_t element)
{
    ErrorChain::reset(error);
    if (script.GetNode(element) == nullptr || params == nullptr || program == nullptr) {
        return ErrorChain::make(error, "RunProgramEx", -1, "Invalid input node index");
    }
    IntArray children;
    if (script.GetChildren(element, &children) != 0) {
        return ErrorChain::make(error, "RunProgramEx", -2, "Unable to enumerate node children");
    }
    for (int32_t i = 0; i < children.count; ++i) {
        int32_t node = children[i];
        const PXMLNode* child = script.GetNode(node);
        if (variables.evalCondition(script.GetAttribute(node, "Condition")) == 0) continue;
        const char* tag = child->tag != nullptr ? child->tag : "";
        ErrorChain failure;
        if (compareNoCase(tag, "FileName") == 0) {
            RefString path;
            if (child->text == nullptr || variables.expandToString(child->text, path, true) == 0) {
                return ErrorChain::make(error, "RunProgramEx", -3,
                                        "Could not expand the FileName tag data (missing variables?)");
            }
            correctPath(path);
            *program = path;
        } else if (compareNoCase(tag, "Environment") == 0) {
            parseRunProgramEnvironment(&failure, params, node);
        } else if (compareNoCase(tag, "Pipe") == 0) {
            parseRunProgramPipe(&failure, params, node);
        } else if (compareNoCase(tag, "Argument") == 0) {
            parseRunProgramArgument(&failure, params, node);
        } else if (compareNoCase(tag, "SystemErrorHandling") == 0) {
            uint32_t mode = 0;
            if (child->text == nullptr || child->text[0] == 0) {
                logLine(log, "WARNING: SystemErrorHandling requires node data");
            } else if (!parseUIntStrict(child->text, 16, &mode)) {
                logLine(log, "WARNING: SystemErrorHandling data must be a number");
            } else {
                params->errorMode = mode;
                params->setErrorMode = true;
            }
        } else {
            logLine(log, "WARNING: Unrecognized child tag in %s encountered (%s)", "RunProgramEx", tag);
        }
        if (!failure.isEmpty()) {
            logLine(log, "WARNING: [%s] %s", "RunProgramEx", ErrorChain::toString(&failure).textOrEmpty());
        }
    }
    return error;
}

ErrorChain* Installer::parseRunProgramArgument(ErrorChain* error, RunProgramExParams* params, int32_t node)
{
    ErrorChain::reset(error);
    const PXMLNode* child = script.GetNode(node);
    RefString value;
    if (child != nullptr && child->text != nullptr && child->text[0] != 0 &&
        variables.expandToString(child->text, value, false) == 0) {
        value = child->text;
    }
    if (!params->arguments.append(quoteArgument(value.textOrEmpty()))) {
        return ErrorChain::make(error, "RunProgramEx", -1, "Out of memory");
    }
    return error;
}

ErrorChain* Installer::parseRunProgramEnvironment(ErrorChain* error, RunProgramExParams* params, int32_t node)
{
    ErrorChain::reset(error);
    const char* nameText = script.GetAttribute(node, "Name");
    RunProgramExParams::EnvironmentEntry entry;
    if (nameText == nullptr || variables.expandToString(nameText, entry.name, true) == 0) {
        return ErrorChain::make(error, "RunProgramEx", -1, "Could not expand environment variable name: %s",
                                nameText != nullptr ? nameText : "<unknown>");
    }
    entry.flags =
        static_cast<int32_t>(tokenMask(script.GetAttribute(node, "Flags"), "KeepCurrent;Append;Prepend", ';'));
    if ((entry.flags & RunProgramExParams::KeepCurrent) == 0) {
        const PXMLNode* child = script.GetNode(node);
        if (child->text == nullptr || child->text[0] == 0) {
            return ErrorChain::make(error, "RunProgramEx", -1, "Environment variable tag is missing a value");
        }
        if (variables.expandToString(child->text, entry.value, false) == 0) entry.value = child->text;
    }
    if (!params->environment.append(entry)) return ErrorChain::make(error, "RunProgramEx", -1, "Out of memory");
    return error;
}

ErrorChain* Installer::parseRunProgramPipe(ErrorChain* error, RunProgramExParams* params, int32_t node)
{
    ErrorChain::reset(error);
    const char* type = script.GetAttribute(node, "Type");
    if (type == nullptr) return ErrorChain::make(error, "RunProgramEx", -1, "Pipes require \"Type\" attribute");
    RunProgramExParams::PipeEntry entry;
    if (compareNoCase(type, "stdout") == 0) {
        entry.stream = RunProgramExParams::PipeStdout;
    } else if (compareNoCase(type, "stderr") == 0) {
        entry.stream = RunProgramExParams::PipeStderr;
    } else if (compareNoCase(type, "stdin") == 0) {
        entry.stream = RunProgramExParams::PipeStdin;
    } else {
        return ErrorChain::make(error, "RunProgramEx", -1, "Unknown pipe type %s", type);
    }
    const char* dest = script.GetAttribute(node, "Dest");
    if (dest != nullptr && compareNoCase(dest, "void") == 0) {
        entry.destination = RunProgramExParams::PipeVoid;
    } else if (dest == nullptr || dest[0] == 0 || compareNoCase(dest, "file") == 0) {
        entry.destination = RunProgramExParams::PipeFile;
        const PXMLNode* child = script.GetNode(node);
        if (child->text != nullptr && child->text[0] != 0 &&
            variables.expandToString(child->text, entry.fileName, false) == 0) {
            entry.fileName = child->text;
        }
        if (entry.fileName.isEmpty()) {
            return ErrorChain::make(error, "RunProgramEx", -1, "Invalid or no pipe destination file name provided");
        }
    } else {
        return ErrorChain::make(error, "RunProgramEx", -1, "Specified pipe destination is not supported: %s", dest);
    }
    if (!params->pipes.append(entry)) return ErrorChain::make(error, "RunProgramEx", -1, "Out of memory");
    return error;
}

// ---- a payload file into a folder -----------------------------------------

namespace {

struct HeapBlock {
    char* data = nullptr;
    ~HeapBlock() { memFree(data); }
};

struct FileHandle {
    FILE* file = nullptr;
    ~FileHandle()
    {
        if (file != nullptr) fclose(file);
    }
};

}  // namespace

// Expands every NUL-separated piece of the content on its own and joins
// them again with their NULs: the whole content, never cut.
bool expandFileContent(VariableManager& variables, const char* data, int64_t size, RefString* out, int64_t* outSize)
{
    // Each piece is expanded into a string; the pieces are joined into a
    // block whose length is counted, since the result holds NUL bytes.
    GrowableArray<char> joined(4096);
    for (int64_t start = 0; start <= size;) {
        const char* piece = data + start;
        int64_t length = static_cast<int64_t>(strnlen(piece, static_cast<size_t>(size - start)));
        RefString pieceText;
        pieceText.assignN(piece, static_cast<size_t>(length));
        RefString expanded;
        if (length > 0 && variables.expandToString(pieceText.c_str(), expanded, false) == 0) return false;
        const char* text = length > 0 ? expanded.textOrEmpty() : "";
        int32_t textLength = static_cast<int32_t>(strlen(text));
        int32_t at = joined.count;
        bool last = start + length >= size;
        if (!joined.resize(at + textLength + (last ? 0 : 1))) return false;
        memcpy(joined.elements + at, text, static_cast<size_t>(textLength));
        if (!last) joined.elements[at + textLength] = 0;
        start += length + 1;
    }
    out->assignN("", 0);
    char* buffer = out->reserve(static_cast<size_t>(joined.count), false);
    if (buffer == nullptr && joined.count > 0) return false;
    if (joined.count > 0) memcpy(buffer, joined.elements, static_cast<size_t>(joined.count));
    *outSize = joined.count;
    return true;
}

void Installer::decompressAliasToFile(const char* alias, const char* folder, bool expand, bool strip, uint32_t)
{
    if (alias == nullptr || alias[0] == 0 || folder == nullptr || folder[0] == 0) {
        throw InstallerError("ERROR: Alias and/or destingation are not specified!");
    }
    Installer* owner = this;
    const char* inner = alias;
    const char* slash = strchr(alias, '/');
    if (slash != nullptr && slash != alias && slash[1] != 0) {
        RefString installation;
        installation.assignN(alias, static_cast<size_t>(slash - alias));
        int32_t index = findEmbeddedInstallation(installation.c_str());
        if (index >= 0) {
            owner = getEmbeddedInstaller(index);
            inner = slash + 1;
        }
    }
    HeapBlock content;
    int64_t size = 0;
    PayloadEntry entry;
    ErrorChain error;
    owner->payload.decompressFile(&error, inner, &content.data, &size, &entry);
    // DecompressEmpty for a named entry is an empty file: it is written empty.
    ErrorChain infoError;
    bool empty = !error.isEmpty() && error.code() == DecompressEmpty &&
        owner->payload.getFileInfo(&infoError, &entry, inner)->isEmpty();
    if (!error.isEmpty() && !empty) {
        throw InstallerError("ERROR: Could not decompress alias: %s (%s)", alias,
                             ErrorChain::toString(&error).textOrEmpty());
    }
    if (empty) size = 0;
    const FileActionCalls& calls = fileActionCalls();
    if (!calls.isDirectory(folder)) throw InstallerError("ERROR: Destination directory does NOT exist (%s)!", folder);
    char name[PathSize];
    ErrorChain nameError;
    if (!DecompressHelpers::entryFileName(&nameError, entry, name, PathSize)->isEmpty()) {
        throw InstallerError("ERROR: Could not decompress alias: %s (%s)", alias,
                             ErrorChain::toString(&nameError).textOrEmpty());
    }
    char target[PathSize];
    boundedStrCopy(target, folder, PathSize);
    if (!appendPath(target, name, PathSize)) throw InstallerError("ERROR: Could not create file (%s)!", folder);
    if (strip) InstallerFileUtils::stripExtension(target);

    RefString expanded;
    const char* bytes = content.data;
    int64_t length = size;
    if (expand && size > 0 && size < ExpandLimit) {
        if (!expandFileContent(variables, content.data, size, &expanded, &length)) {
            throw InstallerError("ERROR: Could not expand the variables of %s", alias);
        }
        bytes = expanded.textOrEmpty();
    }
    FileHandle out;
    out.file = calls.openFile(target, "wb");
    if (out.file == nullptr) throw InstallerError("ERROR: Could not create file (%s)!", target);
    bool written =
        length == 0 || fwrite(bytes, 1, static_cast<size_t>(length), out.file) == static_cast<size_t>(length);
    FILE* file = out.file;
    out.file = nullptr;
    if (fclose(file) != 0 || !written) throw InstallerError("ERROR: Could not create file (%s)!", target);
}

ScriptKeywords::List ScriptKeywords::fileActions()
{
    List words;
    for (const KindName& name : KindNames) words.push_back(name.tag);
    return words;
}
