// The trigger executor: the actions that a dialog's (or DefValues')
// triggers perform at the moments the dialog flow chooses.
#include <cstring>

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "engine/VariableSystemCalls.h"
#include "foundation/PConsole.h"
#include "foundation/PathText.h"
#include "foundation/StringUtils.h"

namespace {

// Runs the triggers of a list that match a moment and whose condition holds, one after another.
// executeTriggers makes the choice and runTrigger switches on the type, doing short actions itself
// and passing longer ones to a helper. Most of them read or change the installer's variables, so a
// trigger sees what the earlier ones in the list have set. Problems go to the log as text; none of
// them stops the list or reaches the caller.
constexpr int32_t ExpansionSize = Installer::PathSize;
constexpr int32_t DebugExpansionSize = 2048;

}  // namespace

// Returns the mask it was given, whatever the triggers did.
int32_t Installer::executeTriggers(int32_t mask, const GrowableArray<TriggerRecord>& triggers, InstallerUI* ui)
{
    for (int32_t i = 0; i < triggers.count; ++i) {
        const TriggerRecord& trigger = triggers[i];
        // One shared bit is enough: a trigger with evaluateOn 6 runs for mask 2 and for mask 4,
        // but not for mask 1.
        if ((trigger.evaluateOn & mask) == 0) continue;
        // Evaluated just before the trigger runs, not for the whole list in advance, so an earlier
        // trigger can switch a later one on or off.
        if (variables.evalCondition(trigger.condition) == 0) continue;
        runTrigger(trigger, ui);
    }
    return mask;
}

void Installer::runTrigger(const TriggerRecord& trigger, InstallerUI* ui)
{
    switch (trigger.type) {
    case TriggerVarChange: {
        char value[ExpansionSize];
        value[0] = 0;
        // Expanded into a local buffer before the variable is set, so the value may refer to the
        // very variable that it changes.
        variables.expand(trigger.value, value, ExpansionSize, false);
        variables.setValue(trigger.variable, value);
        break;
    }
    case TriggerRunActions:
        runFiles(ui, trigger.value);
        break;
    case TriggerVarReset:
        // A nonzero result alone does not bring the warning; the variable must also turn out not
        // to be a stored one.
        if (variables.computeResetValue(trigger.variable, VariableManager::ResetToTemplate) != 0 &&
            !isStoredVariableCode(variables.getValue(trigger.variable, nullptr, 0))) {
            logLine(log, "WARNING: Trying to reset non-existent variable: %s", trigger.variable);
        }
        break;
    case TriggerVarRecalculation: {
        VariableRecord* record = new VariableRecord;
        if (record == nullptr) {
            variables.recomputeComposed(nullptr);
            break;
        }
        const bool stored = isStoredVariableCode(variables.getVariable(trigger.variable, nullptr, 0, record));
        // The record is handed over only if the variable is a stored one; for any other name null
        // is passed, so a record that was not filled is not used.
        variables.recomputeComposed(stored ? record : nullptr);
        delete record;
        break;
    }
    case TriggerStringReplace:
        runStringReplaceTrigger(trigger);
        break;
    case TriggerFileCheck:
        runFileCheckTrigger(trigger);
        break;
    case TriggerUI:
        // Needs a front end, its dialog manager and the hook. If one is absent, as in a run
        // without dialogs, the trigger does nothing and logs nothing.
        if (ui != nullptr && ui->getDialogManager() != nullptr && dialogFlowHooks.executeUIAction != nullptr) {
            dialogFlowHooks.executeUIAction(ui->getDialogManager(), trigger.value);
        }
        break;
    case TriggerFreeMemory:
        clearPayload();
        break;
    case TriggerDebugExpression:
        runDebugTrigger(trigger, ui);
        break;
    case TriggerDiskSpaceUpdate:
        runDiskSpaceTrigger(trigger);
        break;
    case TriggerReadRegistry:
        if (trigger.elementText.isEmpty() || trigger.value[0] == 0 || trigger.variable[0] == 0) {
            logLine(log, "WARNING: Missing attributes or data for trigger 'ReadRegistry'");
            break;
        }
        runReadRegistryTrigger(trigger);
        break;
    default:
        logLine(log, "WARNING: Unrecognized trigger type (%d)", static_cast<int32_t>(trigger.type));
        break;
    }
}

// Replaces the trigger's value by its element text in the current value of the variable. Both
// texts are used as written, without expansion. On an error the variable keeps its value.
void Installer::runStringReplaceTrigger(const TriggerRecord& trigger)
{
    char current[ExpansionSize];
    current[0] = 0;
    const int32_t code = variables.getValue(trigger.variable, current, ExpansionSize);
    // An empty search text matches nowhere in particular, so it is refused before any replacing.
    if (trigger.value[0] == 0) {
        logLine(log, "ERROR: Empty source string is invalid for StringReplace triggers! (Variable %s)",
                trigger.variable);
        return;
    }
    if (!isStoredVariableCode(code)) {
        logLine(log, "WARNING: Unknown or predefined variable used for StringReplace trigger: %s", trigger.variable);
        return;
    }
    StringPairArray pairs(1);
    if (!pairs.append(StringPair(trigger.value, trigger.elementText.textOrEmpty()))) return;
    RefString replaced = replaceAll(current, pairs);
    if (replaced.c_str() == nullptr) {
        logLine(log, "ERROR: Out of memory in the StringReplace trigger of %s", trigger.variable);
        return;
    }
    variables.setValue(trigger.variable, replaced.c_str());
}

// If the expanded path exists, the variable receives that path with backslashes; if not, it goes
// back to its default. Either way an earlier value of the variable does not survive.
void Installer::runFileCheckTrigger(const TriggerRecord& trigger)
{
    char path[ExpansionSize];
    path[0] = 0;
    variables.expand(trigger.value, path, ExpansionSize, false);
    toBackslashes(path);
    if (variableSystemCalls().pathExists(path)) {
        variables.setValue(trigger.variable, path);
        return;
    }
    if (variables.computeResetValue(trigger.variable, VariableManager::ResetToDefault) != 0 &&
        !isStoredVariableCode(variables.getValue(trigger.variable, nullptr, 0))) {
        logLine(log, "WARNING: Trying to reset non-existent variable: %s", trigger.variable);
    }
}

// Both outputs are set to -1 first, so the caller has defined numbers even when there is no dialog
// to ask.
void Installer::dialogFlowPosition(InstallerUI* ui, int32_t* dialog, int32_t* subDialog)
{
    *dialog = -1;
    *subDialog = -1;
    if (ui == nullptr || ui->getDialogManager() == nullptr || dialogFlowHooks.getPosition == nullptr) return;
    dialogFlowHooks.getPosition(ui->getDialogManager(), dialog, subDialog);
}

void Installer::runDebugTrigger(const TriggerRecord& trigger, InstallerUI* ui)
{
    if (log == nullptr || ui == nullptr) return;
    char value[DebugExpansionSize];
    value[0] = 0;
    variables.expand(trigger.value, value, DebugExpansionSize, false);
    int32_t dialog = -1;
    int32_t subDialog = -1;
    dialogFlowPosition(ui, &dialog, &subDialog);
    // The unexpanded text is tested: a value that merely expands to nothing is still logged as a
    // DEBUG line, with nothing after the colon.
    if (trigger.value[0] == 0) {
        logLine(log, "WARNING: Empty debug trigger in dialog (%d, %d)", dialog, subDialog);
    } else {
        logLine(log, "DEBUG: Dlg (%d, %d) trigger expanded value: %s", dialog, subDialog, value);
    }
}

void Installer::runDiskSpaceTrigger(const TriggerRecord& trigger)
{
    RefString value;
    const bool expanded = variables.expandToString(trigger.value, value, true) != 0;
    ErrorChain error;
    // Null stands for an expansion that failed, which keeps it apart from one that gave a text.
    // The update reports through the error chain, and a chain that is not empty becomes a warning
    // only.
    if (!diskSpace.updateVariable(&error, trigger.variable, expanded ? value.c_str() : nullptr)->isEmpty()) {
        logLine(log, "WARNING: %s", ErrorChain::toString(&error).textOrEmpty());
    }
}
