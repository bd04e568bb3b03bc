// The environment, INI-file, shortcut and firewall steps of an
// installation, and the undo of the FIREWALL records. The platform layer
// makes each change and composes the ENV, INI and SHORTCUT undo texts; the
// undo of those is the platform's (undoEnvironmentAction, undoIniAction,
// undoShortcut).
//
// Record formats (TAB-separated, one line each):
//   ENV / INI / SHORTCUT  the platform's undo text
//   DIR       levels created, folder with its trailing "\\" (shortcut folders)
//   FIREWALL  PORT, port, protocols as written, rule name
//   FIREWALL  APP, application path
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ActionLog.h"
#include "engine/FileActionCalls.h"
#include "engine/FileSets.h"
#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/FileUtils.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringUtils.h"

namespace {

// Each run method walks its elements in the script, skips items whose condition fails or that lack
// a needed attribute, expands the script variables in their texts and calls a platform operation.
// A successful change then leaves an undo line in the records console, which for environment items
// also depends on the Log attribute. A failure is logged and kept in a flag, so the method can go
// on and still report it in its return value. The firewall undo works the other way: it takes one
// such line, picks the operation by its first word and hands over the rest.
constexpr char DefaultShortcutDescription[] = "Querl Group installer shortcut";
// Size of the undo buffers that the INI and shortcut steps keep on the stack, handed to the
// platform together with the buffer as its limit.
constexpr int32_t UndoSize = 4096;
constexpr int32_t MaxPort = 65535;

// Names compared without regard to case. A name in this list is refused by the Remove action and
// kept out of the cleanup log, but Replace, Append and Insert still work on it, as a change to
// PATH needs.
const char* const SystemEnvironmentVariables[] = {
    "PATH", "PATHEXT", "SystemRoot", "windir", "ComSpec", "TEMP", "TMP", "OS", "PSModulePath", "SystemDrive",
    "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles", "CommonProgramFiles(x86)",
    "CommonProgramW6432", "ProgramData", "ALLUSERSPROFILE", "APPDATA", "LOCALAPPDATA", "USERPROFILE", "USERNAME",
    "USERDOMAIN", "HOMEDRIVE", "HOMEPATH", "PUBLIC", "COMPUTERNAME", "NUMBER_OF_PROCESSORS",
    "PROCESSOR_ARCHITECTURE", "PROCESSOR_IDENTIFIER", "PROCESSOR_LEVEL", "PROCESSOR_REVISION", "DriverData"};

// Pairs the tag of a child element with the action it selects.
struct ActionName {
    const char* tag;
    EnvironmentAction action;
};

const ActionName EnvironmentActions[] = {{"Replace", EnvironmentReplace},
                                         {"Append", EnvironmentAppend},
                                         {"Insert", EnvironmentInsert},
                                         {"Remove", EnvironmentRemove}};

// Leaves action untouched when the tag is unknown, so a caller may read it only after a true
// result. Case is ignored: "append" and "Append" both give EnvironmentAppend.
bool environmentAction(const char* tag, EnvironmentAction* action)
{
    for (const ActionName& name : EnvironmentActions) {
        if (compareNoCase(tag, name.tag) == 0) {
            *action = name.action;
            return true;
        }
    }
    return false;
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Doubled separators collapsed, except the two that begin a network path.
void collapsePath(RefString& text)
{
    // An empty text has no characters to test or change, so it is left before a buffer is asked
    // for.
    if (text.isEmpty()) return;
    char* buffer = text.reserve(static_cast<size_t>(text.length()), true);
    if (buffer == nullptr) return;
    // With a network path the collapse starts at the second separator, so the first one is out of
    // its reach: \\srv\\share is handled from \srv\\share on and ends as \\srv\share. Starting at
    // the first character would reduce the leading pair to one and lose the network form.
    bool network = isSeparator(buffer[0]) && isSeparator(buffer[1]);
    collapseSeparators(network ? buffer + 1 : buffer);
}

// Turns the separators into backslashes in the text's own buffer. Doubled separators stay;
// collapsePath is the one that removes them. If no buffer can be had, the text stays as it was.
void correctPath(RefString& text)
{
    if (text.isEmpty()) return;
    char* buffer = text.reserve(static_cast<size_t>(text.length()), true);
    if (buffer != nullptr) toBackslashes(buffer);
}

// A condition attribute: absent is true.
bool conditionHolds(VariableManager& variables, const char* text)
{
    return variables.evalCondition(text) != 0;
}

// A flag attribute: present and its condition holds.
bool flagHolds(VariableManager& variables, const char* text)
{
    // The null test has to come first: evalCondition takes an absent text as true, which would
    // switch on every flag that the script does not mention.
    return text != nullptr && variables.evalCondition(text) != 0;
}

// Gives the empty text for a null one, so optional attributes can be passed in without a test.
// When the expansion reports 0, the unexpanded text is used instead of whatever was produced.
RefString expanded(VariableManager& variables, const char* text)
{
    RefString out;
    if (text == nullptr) return out;
    if (variables.expandToString(text, out, false) == 0) out = text;
    return out;
}

// Also serves as the null test of the node: callers look at node->tag only after this has returned
// true.
bool hasText(const PXMLNode* node)
{
    return node != nullptr && node->text != nullptr && node->text[0] != 0;
}

// ShortcutType of a Type text (exact case); 0 for none.
int32_t shortcutType(const char* text)
{
    if (text == nullptr) return 0;
    if (strcmp(text, "Symlink") == 0) return ShortcutSymlink;
    if (strcmp(text, "File") == 0) return ShortcutFile;
    if (strcmp(text, "URL") == 0) return ShortcutUrl;
    if (strcmp(text, "Uninstall") == 0) return ShortcutUninstall;
    return 0;
}

}  // namespace

// A null name counts as not a system variable. The whole name must match, so "Path" is found and
// "MYPATH" is not.
bool Installer::isSystemEnvironmentVariable(const char* name) noexcept
{
    if (name == nullptr) return false;
    for (const char* known : SystemEnvironmentVariables) {
        if (compareNoCase(name, known) == 0) return true;
    }
    return false;
}

// ---- environment -----------------------------------------------------------

int32_t Installer::runEnvironmentActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    bool changed = false;
    for (int32_t element = script.FindNext("Environment", -1); element >= 0;
         element = script.FindNext("Environment", element)) {
        if (!conditionHolds(variables, script.GetAttribute(element, "Condition"))) continue;
        IntArray children;
        script.GetChildren(element, &children);
        for (int32_t i = 0; i < children.count; ++i) {
            int32_t child = children[i];
            const PXMLNode* node = script.GetNode(child);
            const char* name = script.GetAttribute(child, "VarName");
            EnvironmentAction action;
            // The order matters: hasText proves the node is there before its tag is read, and
            // environmentAction sets action, which has no value until then. Items that do not pass
            // are skipped without a log line.
            if (name == nullptr || !hasText(node) || !environmentAction(node->tag, &action)) continue;
            if (!conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
            int32_t flags = 0;
            // IsPath and Expandable are conditions, not mere markers: an attribute that evaluates
            // to false leaves its bit clear. With both true, flags becomes 1 | 2 = 3.
            if (flagHolds(variables, script.GetAttribute(child, "IsPath"))) flags |= EnvironmentIsPath;
            if (flagHolds(variables, script.GetAttribute(child, "Expandable"))) flags |= EnvironmentExpandable;
            RefString value = expanded(variables, node->text);
            if ((flags & EnvironmentIsPath) != 0) collapsePath(value);
            // Tested before the platform is called, so a listed variable is never touched by
            // Remove. The skip is a warning and leaves failed as it is, so the installation goes
            // on.
            if (action == EnvironmentRemove && isSystemEnvironmentVariable(name)) {
                logLine(log, "WARNING: The system environment variable %s is never removed; the Remove action is skipped",
                        name);
                if (ui != nullptr) ui->appendLogLine((RefString("Skipped removing ").append(name)).textOrEmpty(), false);
                continue;
            }
            // A fresh builder for each item, so one item's undo text cannot run into the record of
            // the next.
            StringBuilder undo;
            if (!setEnvironmentVariable(name, value.textOrEmpty(), action, &undo, ui, flags)) {
                logLine(log, "ERROR: Updating ENV: %s=\"%s\"", name, value.textOrEmpty());
                failed = true;
                continue;
            }
            changed = true;
            uint8_t logFlags = parseLogFlags(script.GetAttribute(child, "Log"));
            const char* undoText = undo.c_str();
            // A Remove action leaves no undo record even when its Log attribute asks for one; the
            // other three actions do if the uninstall bit is set.
            if ((logFlags & LogUninstall) != 0 && action != EnvironmentRemove) {
                ActionLog::writeComposedRecord(records, RecordEnv, undoText);
            }
            if ((logFlags & LogCleanup) != 0) {
                // The cleanup removes the variable whole: only one that this
                // installation created may go there.
                bool created = undoText != nullptr && strncmp(undoText, "CREATE", 6) == 0;
                // The undo text decides who owns the variable: only one beginning with CREATE
                // shows that it did not exist before. A variable that was merely extended goes to
                // the warning, since deleting it whole would also lose the value it had earlier.
                if (created && !isSystemEnvironmentVariable(name)) {
                    cleanupLog.addEnvironmentVariable(name);
                } else {
                    logLine(log, "WARNING: The environment variable %s was not created by this installation; "
                            "it is not added to the cleanup log", name);
                }
            }
        }
        if (ui != nullptr) ui->appendLogLine(nullptr, true);
    }
    // One broadcast serves all the changes of the step. It is sent only if something changed and
    // no item failed, and a broadcast that fails makes the step return 1.
    if (!failed && changed && !broadcastEnvironmentChange()) failed = true;
    return failed ? 1 : 0;
}

// ---- INI files -------------------------------------------------------------

int32_t Installer::runIniFileActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    for (int32_t element = script.FindNext("IniFiles", -1); element >= 0;
         element = script.FindNext("IniFiles", element)) {
        if (!conditionHolds(variables, script.GetAttribute(element, "Condition"))) continue;
        IntArray children;
        script.GetChildren(element, &children);
        for (int32_t i = 0; i < children.count; ++i) {
            int32_t child = children[i];
            const PXMLNode* node = script.GetNode(child);
            const char* fileText = script.GetAttribute(child, "FileName");
            const char* sectionText = script.GetAttribute(child, "Section");
            const char* keyText = script.GetAttribute(child, "Key");
            // Items that lack a file name, section, key or value text are passed over without a
            // log line and do not fail the step.
            if (fileText == nullptr || sectionText == nullptr || keyText == nullptr || !hasText(node)) continue;
            if (!conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
            if (compareNoCase(node->tag, "Add") != 0) continue;
            // Presence alone counts for these two attributes: their text is not evaluated, so even
            // IsPath="0" switches the flag on. The environment step differs here, as it evaluates
            // its IsPath.
            bool isPath = script.GetAttribute(child, "IsPath") != nullptr;
            bool ignoreErrors = script.GetAttribute(child, "IgnoreErrors") != nullptr;
            RefString value = expanded(variables, node->text);
            if (isPath) collapsePath(value);
            RefString file = expanded(variables, fileText);
            // The file name is collapsed in any case, whereas the value is collapsed only under
            // IsPath, because doubled separators in an ordinary value may be meant.
            collapsePath(file);
            RefString section = expanded(variables, sectionText);
            RefString key = expanded(variables, keyText);
            // An absent BeforeKey arrives at the platform as the empty text, not as null.
            RefString beforeKey = expanded(variables, script.GetAttribute(child, "BeforeKey"));
            char undo[UndoSize];
            // Ended before the call, so the buffer holds a valid empty text if the platform writes
            // nothing into it.
            undo[0] = 0;
            if (!writeIniValue(file.textOrEmpty(), section.textOrEmpty(), key.textOrEmpty(), value.textOrEmpty(), 1, undo,
                               UndoSize, ui, isPath, beforeKey.textOrEmpty())) {
                logLine(log, "ERROR: Updating INI: \"%s\"", file.textOrEmpty());
                // A failed item changed nothing that an undo could name.
                if (ignoreErrors) continue;
                failed = true;
                break;
            }
            ActionLog::writeComposedRecord(records, RecordIni, undo);
        }
        if (ui != nullptr) ui->appendLogLine(nullptr, true);
    }
    return failed ? 1 : 0;
}

// ---- shortcuts -------------------------------------------------------------

int32_t Installer::runShortcutActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    for (int32_t element = script.FindNext("Shortcuts", -1); element >= 0;
         element = script.FindNext("Shortcuts", element)) {
        if (!conditionHolds(variables, script.GetAttribute(element, "Condition"))) continue;
        IntArray children;
        script.GetChildren(element, &children);
        for (int32_t i = 0; i < children.count; ++i) {
            int32_t child = children[i];
            const PXMLNode* node = script.GetNode(child);
            if (!conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
            int32_t type = shortcutType(script.GetAttribute(child, "Type"));
            const char* destText = script.GetAttribute(child, "Dest");
            const char* targetText = script.GetAttribute(child, "Target");
            if (type == 0 || destText == nullptr || !hasText(node)) continue;
            // An uninstall shortcut leads to the product's own uninstall command, so it is the one
            // type that may come without a Target.
            if (targetText == nullptr && type != ShortcutUninstall) continue;
            if (compareNoCase(node->tag, "Add") != 0) continue;
            bool elevate = tokenMask(script.GetAttribute(child, "Details"), "ElevateUser", ';') != 0;

            RefString folder = expanded(variables, destText);
            folder.append("\\");
            correctPath(folder);
            RefString workDir = expanded(variables, script.GetAttribute(child, "StartPath"));
            correctPath(workDir);
            RefString target = expanded(variables, targetText);
            // The target of a URL shortcut is an address and has to keep its forward slashes.
            if (type != ShortcutUrl) correctPath(target);
            RefString arguments = expanded(variables, script.GetAttribute(child, "Arguments"));
            const char* iconText = script.GetAttribute(child, "IconPath");
            RefString icon = expanded(variables, iconText);
            correctPath(icon);

            int32_t levels = 0;
            if (fileActionCalls().createDirectories(folder.textOrEmpty(), &levels) != 0) {
                logLine(log, "ERROR: Creating the shortcut folder \"%s\"", folder.textOrEmpty());
                failed = true;
                // Creation can stop halfway. The levels made up to that point are recorded even
                // so, because the undo would otherwise not know of them and they would be left
                // behind.
                if (levels > 0) {
                    char count[16];
                    snprintf(count, sizeof(count), "%d", levels);
                    ActionLog::writeRecord(records, RecordDir, {count, folder.textOrEmpty()});
                }
                break;
            }
            // A folder that was already there gives 0 levels and no record, so the undo does not
            // take away a folder that this item did not create. If two levels were new, the record
            // starts with "2".
            if (levels > 0) {
                char count[16];
                snprintf(count, sizeof(count), "%d", levels);
                ActionLog::writeRecord(records, RecordDir, {count, folder.textOrEmpty()});
            }
            RefString path = concatToRefString(folder.textOrEmpty(), expanded(variables, node->text).textOrEmpty());
            RefString description = expanded(variables, script.GetAttribute(child, "Description"));
            if (description.isEmpty()) description = DefaultShortcutDescription;
            char undo[UndoSize];
            undo[0] = 0;
            if (createShortcut(static_cast<ShortcutType>(type), path.textOrEmpty(), target.textOrEmpty(),
                               description.textOrEmpty(), arguments.textOrEmpty(), workDir.textOrEmpty(),
                               iconText != nullptr ? icon.textOrEmpty() : nullptr, undo, UndoSize, elevate, ui)) {
                // Written after the DIR record of the same item, so the records keep the order in
                // which the changes were made: first the folder, then the link inside it.
                ActionLog::writeComposedRecord(records, RecordShortcut, undo);
            } else {
                logLine(log, "ERROR: Creating shortcut: \"%s\" to \"%s\" and args\"%s\"", path.textOrEmpty(),
                        target.textOrEmpty(), arguments.textOrEmpty());
                failed = true;
            }
        }
        if (ui != nullptr) ui->appendLogLine(nullptr, true);
    }
    return failed ? 1 : 0;
}

// ---- firewall --------------------------------------------------------------

namespace {

// Shows the outcome of one item and, unless it is FirewallDone, adds the same text to the error
// list if there is one. With the service off, a fixed message takes the place of line. Without a
// front end nothing is reported, not even to the error list.
void reportFirewall(Installer& installer, InstallerUI* ui, int32_t result, const char* line)
{
    if (ui == nullptr) return;
    const char* text = result == FirewallServiceOff ? "Firewall: Service is NOT switched on and no exceptions can be added!" : line;
    ui->appendLogLine(text, false);
    if (result != FirewallDone && installer.getErrorList() != nullptr) installer.getErrorList()->add(text);
}

}  // namespace

// Only the first Firewall element is read, and a Condition on that element is not looked at; those
// on its children are. A failure gives -1, where the other steps give 1. FirewallServiceOff is
// reported but does not fail the step.
int32_t Installer::runFirewallActions(PConsole* records, InstallerUI* ui)
{
    bool failed = false;
    int32_t element = script.FindNext("Firewall", -1);
    IntArray children;
    if (element >= 0) script.GetChildren(element, &children);
    for (int32_t i = 0; i < children.count; ++i) {
        int32_t child = children[i];
        const PXMLNode* node = script.GetNode(child);
        if (!hasText(node) || !conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
        if (strcmp(node->tag, "Port") == 0) {
            const char* portText = script.GetAttribute(child, "Port");
            if (portText == nullptr) continue;
            FirewallPortRecord port;
            int32_t number = 0;
            // The parse comes first, so the range is tested only on a number that was really read.
            // Ports 0 and 65536 are refused, 1 and 65535 pass.
            if (!parseIntStrict(portText, &number) || number < 1 || number > MaxPort) {
                logLine(log, "ERROR: (Firewall): The port \"%s\" is not a number from 1 to 65535 (%s)", portText, node->text);
                failed = true;
                continue;
            }
            port.port = number;
            // The rule name is the element's text without expansion, cut to 511 characters if
            // longer. The undo record below uses this cut copy, so it names the rule as it was
            // handed to the platform.
            boundedStrCopy(port.name, node->text, FirewallPortRecord::NameSize);
            const char* protocolText = script.GetAttribute(child, "Protocol");
            port.protocols = 0;
            if (protocolText == nullptr) {
                port.protocols = FirewallTcp | FirewallUdp;
                // The record needs a protocol field, so the default is spelled out just as a
                // script would write it.
                protocolText = "TCP;UDP";
            } else {
                RefStringArray pieces;
                // Tokens are compared with case and without trimming. "TCP;UDP" gives 1 | 2 = 3;
                // "TCP;udp" gives 1 and a warning; "tcp" alone gives 0, which the test after the
                // loop turns into an error.
                splitByChar(protocolText, ';', pieces, 0);
                for (int32_t k = 0; k < pieces.count; ++k) {
                    if (strcmp(pieces[k].c_str(), "TCP") == 0) {
                        port.protocols |= FirewallTcp;
                    } else if (strcmp(pieces[k].c_str(), "UDP") == 0) {
                        port.protocols |= FirewallUdp;
                    } else {
                        logLine(log, "WARNING: (Firewall): Unrecognized attribute token for protocol specification");
                    }
                }
            }
            if (port.protocols == 0) {
                logLine(log, "ERROR: (Firewall): No valid protocol for port %d (%s)", number, node->text);
                failed = true;
                continue;
            }
            int32_t result = firewallAddPort(port);
            char line[1024];
            snprintf(line, sizeof(line), "Firewall: %s port %ld", result == FirewallDone ? "Added" : "FAILED to add",
                     static_cast<long>(number));
            reportFirewall(*this, ui, result, line);
            // Only an exception that was really added gets a record. With the service off there is
            // nothing to undo, so neither a record nor an error follows.
            if (result == FirewallDone) {
                char portField[16];
                snprintf(portField, sizeof(portField), "%ld", static_cast<long>(number));
                ActionLog::writeRecord(records, RecordFirewall, {ActionLog::PortWord, portField, protocolText, port.name});
            } else if (result == FirewallError) {
                logLine(log, "ERROR: Adding firewall port: %ld (%s)", static_cast<long>(number), port.name);
                failed = true;
            }
        } else if (strcmp(node->tag, "Application") == 0) {
            const char* targetText = script.GetAttribute(child, "Target");
            if (targetText == nullptr) continue;
            RefString application = expanded(variables, targetText);
            correctPath(application);
            // The path is expanded and given backslashes first, and the same text goes into the
            // record, so the undo looks for the application under the path it was added with. The
            // display name is passed as written.
            int32_t result = firewallAddApplication(application.textOrEmpty(), node->text);
            RefString line = concatToRefString(result == FirewallDone ? "Firewall: Added exception for application: "
                                                                      : "Firewall: FAILED to add exception for application: ",
                                               application.textOrEmpty());
            reportFirewall(*this, ui, result, line.textOrEmpty());
            if (result == FirewallDone) {
                ActionLog::writeRecord(records, RecordFirewall, {ActionLog::AppWord, application.textOrEmpty()});
            } else if (result == FirewallError) {
                logLine(log, "ERROR: Adding firewall app: %s (%s)", application.textOrEmpty(), node->text);
                failed = true;
            }
        }
    }
    if (ui != nullptr) ui->appendLogLine(nullptr, true);
    return failed ? -1 : 0;
}

// Returns false for a null record, an unknown first word or a failed removal. FirewallServiceOff
// counts as success, so a switched-off service does not make the undo fail.
bool Installer::undoFirewallActions(const char* record, InstallerUI* ui)
{
    if (record == nullptr) return false;
    RefString text;
    // The copy takes at most MaxLineLength characters, which bounds the scan of the record as well
    // as everything derived from it below.
    text.assignN(record, strnlen(record, ActionLog::MaxLineLength));
    const char* copy = text.textOrEmpty();
    const char* rest = strchr(copy, '\t');
    // Moves to the first field after the word. For PORT, 80, TCP, Web with tabs between them, rest
    // is the text from 80 on, with its inner tabs kept for firewallUndoPort. A record without a
    // tab gives the empty text.
    rest = rest == nullptr ? "" : rest;
    while (*rest == '\t') ++rest;
    int32_t result;
    const char* what;
    if (strncmp(copy, ActionLog::AppWord, 3) == 0) {
        result = firewallRemoveApplication(rest);
        what = "application";
    } else if (strncmp(copy, ActionLog::PortWord, 4) == 0) {
        result = firewallUndoPort(rest);
        what = "port";
    } else {
        return false;
    }
    if (ui != nullptr) {
        // The extra 64 bytes leave room for the words around the field; snprintf cuts anything
        // longer.
        char line[ActionLog::LineBufferSize + 64];
        if (result == FirewallServiceOff) {
            snprintf(line, sizeof(line), "Firewall: Service is NOT switched on and no exceptions can be removed!");
        } else {
            snprintf(line, sizeof(line), "%s %s from firewall: %s", result == FirewallError ? "FAILED to remove" : "Removed",
                     what, rest);
        }
        ui->appendLogLine(line, false);
    }
    return result != FirewallError;
}
