// The script's own reactions to the command line (CommandLineOverrides):
// texts shown for an argument, verified values, required arguments and the
// rejection of arguments that the script does not know.
#include <cstring>
#include <memory>

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/ScriptReading.h"
#include "foundation/CommandLineParamList.h"
#include "foundation/StringUtils.h"
#include "foundation/TextCodec.h"

namespace {

// Only the first section at this path is read. A script without one leaves the command line
// unchecked.
const char* const OverridesPath = "QuerlGroupInstallation/CommandLineOverrides";
const char* const OverridesMethod = "Installer::executeCommandLineOverrides";
// The order of the words must match the bits of OverrideDetails: "untitled" is the first word and
// gives 1, "required" the second and gives 2, so both together give 3.
const char* const DetailNames = "untitled;required";

enum OverrideDetails : int32_t { DetailUntitled = 1, DetailRequired = 2 };

bool isEmptyText(const char* text) noexcept
{
    return text == nullptr || text[0] == 0;
}

// The link that ends the run without an error: code 1, no message.
ErrorChain* stopRun(ErrorChain* error) noexcept
{
    return ErrorChain::makePreformatted(error, OverridesMethod, 1, "%s", "");
}

// Tags are compared in exact case. A node without a record or a tag matches nothing, so callers
// need no check of their own.
bool isTag(const PXML& document, int32_t node, const char* tag) noexcept
{
    const PXMLNode* record = document.GetNode(node);
    return record != nullptr && record->tag != nullptr && strcmp(record->tag, tag) == 0;
}

// The pointer is the document's own text, not a copy, and is null when the node is missing or has
// no text.
const char* textOf(const PXML& document, int32_t node) noexcept
{
    const PXMLNode* record = document.GetNode(node);
    return record != nullptr ? record->text : nullptr;
}

// The first child with the tag, or -1.
int32_t childTagged(const PXML& document, int32_t node, const char* tag)
{
    IntArray children;
    document.GetChildren(node, &children);
    for (int32_t i = 0; i < children.count; ++i) {
        if (isTag(document, children[i], tag)) return children[i];
    }
    return -1;
}

// The ";"-separated parts of text, empty parts left out.
void partsOf(const char* text, RefStringArray& parts)
{
    // Parts are added to whatever the array already holds. "a;;b" adds a and b; a null text adds
    // nothing.
    RefStringArray all;
    splitByChar(text != nullptr ? text : "", ';', all, 0);
    for (int32_t i = 0; i < all.count; ++i) {
        if (!isEmptyText(all[i].textOrEmpty())) parts.append(all[i]);
    }
}

// A value is valid when it has at least one part and every part is one of
// the allowed values (without regard to case): "a;evil" is not valid when
// only "a" is allowed.
bool isAllowedValue(const char* value, const char* allowed)
{
    RefStringArray given;
    RefStringArray permitted;
    partsOf(value, given);
    partsOf(allowed, permitted);
    // A null value or one such as ";" has no parts. Without this test it would pass the loop below
    // unexamined and count as valid.
    if (given.count == 0) return false;
    for (int32_t i = 0; i < given.count; ++i) {
        bool found = false;
        for (int32_t j = 0; j < permitted.count && !found; ++j) {
            found = compareNoCase(given[i].textOrEmpty(), permitted[j].textOrEmpty()) == 0;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

// Returns an empty chain when the run may go on, code -1 when no script is loaded, and code 1 when
// a message was shown and the run is to end. The children are walked twice: Filter elements first,
// because they create the set of recognised names that the Argument elements then add to.
ErrorChain* Installer::executeCommandLineOverrides(ErrorChain* error, InstallerUI* ui)
{
    ErrorChain::reset(error);
    if (script.GetCount() == 0) {
        return ErrorChain::make(error, OverridesMethod, -1, "Incomplete initialization for command line overrides.");
    }
    int32_t section = script.FindNextPath(OverridesPath, -1);
    if (settings.commandLineParams == nullptr || section < 0) return error;

    const char* title = nullptr;
    const char* body = "Unrecognized command line arguments: ";
    bool list = true;
    std::unique_ptr<StringHashSet> recognised;
    IntArray children;
    script.GetChildren(section, &children);

    for (int32_t i = 0; i < children.count; ++i) {
        int32_t filter = children[i];
        if (!isTag(script, filter, "Filter")) continue;
        const PXMLNode* node = script.GetNode(filter);
        // A Filter without attributes always applies and always lists the offending names.
        bool bare = node->attributes == nullptr || node->attributes->Count() == 0;
        if (!bare && !conditionHolds(variables, script.GetAttribute(filter, "Condition"))) continue;
        // The set is created by the first Filter that applies. While it stays null, unknown
        // arguments are not rejected.
        if (recognised == nullptr) {
            recognised.reset(new StringHashSet());
            if (recognised == nullptr) {
                return ErrorChain::make(error, OverridesMethod, -1, "Out of memory.");
            }
        }
        IntArray parts;
        script.GetChildren(filter, &parts);
        for (int32_t j = 0; j < parts.count; ++j) {
            const char* text = textOf(script, parts[j]);
            if (isTag(script, parts[j], "Arg")) {
                if (isEmptyText(text)) {
                    logLine(log, "WARNING: Empty argument filter passed.");
                } else {
                    recognised->insert(text, true);
                }
            } else if (isTag(script, parts[j], "Title") && !isEmptyText(text)) {
                // All Filters that apply share one message: a later non-empty Title or Body
                // replaces an earlier one, while an empty one leaves it alone.
                title = text;
            } else if (isTag(script, parts[j], "Body") && !isEmptyText(text)) {
                body = text;
            }
        }
        // The last Filter that applies decides. An absent List counts as true, so a Filter with
        // only a Condition still lists the names.
        list = bare || conditionHolds(variables, script.GetAttribute(filter, "List"));
    }

    for (int32_t i = 0; i < children.count; ++i) {
        int32_t child = children[i];
        if (isTag(script, child, "Argument")) {
            // The first Argument that ends the run wins: later ones are not looked at, and neither
            // are the unrecognised names.
            if (!executeCommandLineOverride(error, ui, child, recognised.get())->isEmpty()) return error;
        } else if (!isTag(script, child, "Static") && !isTag(script, child, "Filter")) {
            const PXMLNode* node = script.GetNode(child);
            logLine(log, "WARNING: Unrecognized tag in <CommandLineOverrides>: %s",
                    node->tag != nullptr ? node->tag : "");
        }
    }
    if (recognised == nullptr) return error;

    RefString unrecognised;
    int32_t found = 0;
    for (int32_t i = 0; i < settings.commandLineParams->count(); ++i) {
        const char* name = settings.commandLineParams->at(i)->name;
        // Parameters without a name and the one named exactly "bin" are exempt from the check.
        if (name == nullptr || name[0] == 0 || strcmp(name, "bin") == 0 || recognised->contains(name)) continue;
        if (found++ > 0) unrecognised.append(", ");
        unrecognised.append(name);
    }
    if (found == 0) return error;

    RefString message(body);
    variables.expandToString(body, message, false);
    RefString caption;
    if (title != nullptr) {
        caption = RefString(title);
        variables.expandToString(title, caption, false);
    }
    // The names are added after the expansion, so text typed on the command line is not itself
    // expanded as variables. With x and y unknown, the message ends in a new line holding "x, y".
    if (list) {
        message.append("\n  ");
        message.append(unrecognised.textOrEmpty());
    }
    if (ui != nullptr) {
        ui->showMessage(message.textOrEmpty(), title != nullptr ? caption.textOrEmpty() : nullptr,
                        InstallerUI::MessageError, 0);
        // The exit code travels through the front end; the returned link carries only code 1.
        // Without a front end nothing is shown, but the run still ends.
        ui->setExitCode(-2);
    }
    return stopRun(error);
}

// Handles one Argument element. The chain comes back empty unless a message with an exit code was
// shown.
ErrorChain* Installer::executeCommandLineOverride(ErrorChain* error, InstallerUI* ui, int32_t node,
                                                  StringHashSet* recognised)
{
    ErrorChain::reset(error);
    // An element whose condition fails returns before its names are recorded, so a Filter in force
    // rejects that argument unless an Arg names it.
    if (!conditionHolds(variables, script.GetAttribute(node, "Condition"))) return error;
    const char* name = script.GetAttribute(node, "Name");
    const char* action = script.GetAttribute(node, "Action");
    if (isEmptyText(name) || isEmptyText(action)) return error;
    const char* shortName = script.GetAttribute(node, "ShortName");
    if (recognised != nullptr) {
        // Recorded before the command line and the action are examined, so a name counts as known
        // even when its action is not.
        recognised->insert(name, true);
        if (!isEmptyText(shortName)) recognised->insert(shortName, true);
    }
    int32_t details = static_cast<int32_t>(tokenMask(script.GetAttribute(node, "Details"), DetailNames, ';'));
    int32_t index = settings.commandLineParams != nullptr ? settings.commandLineParams->findNext(name, -1) : -1;
    // ShortName is tried only when the full name was not given.
    if (index < 0 && settings.commandLineParams != nullptr && !isEmptyText(shortName)) {
        index = settings.commandLineParams->findNext(shortName, -1);
    }
    if (index < 0 && (details & DetailRequired) == 0) return error;

    const char* body;
    const char* title = nullptr;
    int32_t bodyNode = childTagged(script, node, "Body");
    // A Title is read only beside a Body child. Otherwise the element's own text is the message
    // and there is no title.
    if (bodyNode >= 0) {
        body = textOf(script, bodyNode);
        int32_t titleNode = childTagged(script, node, "Title");
        if (titleNode >= 0) title = textOf(script, titleNode);
    } else {
        body = textOf(script, node);
    }
    const char* exitCode = script.GetAttribute(node, "ExitCode");
    // A required argument that was not given shows its message as an error, whatever the action.
    if (index < 0) return showOverrideMessage(error, ui, body, title, exitCode, details, true);

    if (compareNoCase(action, "print") == 0) {
        if (isEmptyText(body)) {
            logLine(log, "WARNING: Empty message for command line override with name: %s", name);
            return error;
        }
        return showOverrideMessage(error, ui, body, title, exitCode, details, false);
    }
    if (compareNoCase(action, "verify") == 0) {
        const char* allowed = script.GetAttribute(node, "Values");
        if (isEmptyText(allowed)) {
            logLine(log, "WARNING: Argument verification is missing Values attribute!");
            return error;
        }
        const char* value = settings.commandLineParams->at(index)->value;
        // Case is ignored: with Values "full;minimal", "FULL" passes and "full;other" does not.
        if (isAllowedValue(value, allowed)) return error;
        return showOverrideMessage(error, ui, body, title, exitCode, details, true);
    }
    logLine(log, "WARNING: Unknown action was passed to a command line override: %s (arg: %s)", action, name);
    return error;
}

// Shows the expanded text, then lets exitCode decide whether the run ends. A null body is shown as
// an empty text.
ErrorChain* Installer::showOverrideMessage(ErrorChain* error, InstallerUI* ui, const char* body, const char* title,
                                           const char* exitCode, int32_t details, bool isError)
{
    ErrorChain::reset(error);
    RefString text(body != nullptr ? body : "");
    if (body != nullptr) variables.expandToString(body, text, false);
    RefString caption(title != nullptr ? title : "");
    if (title != nullptr) variables.expandToString(title, caption, false);
    if (ui != nullptr) {
        ui->showMessage(text.textOrEmpty(), title != nullptr ? caption.textOrEmpty() : nullptr,
                        isError ? InstallerUI::MessageError : InstallerUI::MessageInformation,
                        (details & DetailUntitled) != 0 ? InstallerUI::MessageNoCaption : 0);
    }
    // Without an exit code the message is only informative and the run goes on. Any text here ends
    // it, "0" included.
    if (isEmptyText(exitCode)) return error;
    if (ui != nullptr) ui->setExitCode(parseIntLoose(exitCode));
    return stopRun(error);
}
