// Triggers: the actions that a dialog's (or DefValues') triggers perform at
// the moments the dialog flow chooses (Triggers.cpp), and the contract of the
// Installer functions that run them. The trigger records are TriggerRecord
// (DialogModel.h); nothing is declared here.
//
// Installer::setDialogFlowHooks: the dialog flow's part in the triggers. Its
// dialog manager, reached through the front end
// (InstallerUI::getDialogManager), tells the current position and performs
// the UI action words; the dialog flow hands these two calls over here.
// Without them (or without a dialog manager) a UI trigger does nothing and a
// DebugExpression trigger logs the position (-1, -1).
// (DialogFlowHooks: InstallExchangeInfo.h.)
//
// Installer::executeTriggers: runs, in list order, every trigger whose
// TriggerEvaluation bits meet the mask and whose Condition holds (empty or
// faulty: holds); each trigger sees what the ones before it changed. ui (may
// be null) is needed by the RunActions, UI and DebugExpression types only.
// Failures are log lines and the next trigger runs:
//   "WARNING: Trying to reset non-existent variable: %s"
//   "ERROR: Empty source string is invalid for StringReplace triggers! (Variable %s)"
//   "WARNING: Unknown or predefined variable used for StringReplace trigger: %s"
//   "WARNING: Empty debug trigger in dialog (%d, %d)"
//   "DEBUG: Dlg (%d, %d) trigger expanded value: %s"
//   "WARNING: %s" (the disk-space evaluator's error)
//   "WARNING: Missing attributes or data for trigger 'ReadRegistry'"
//   and the ReadRegistry errors of the DefValues triggers
//   "WARNING: Unrecognized trigger type (%d)"
// FreeMemory releases the payload's blobs (clearPayload) but keeps the
// file-set and file records, so that a later installation, CreateFile or
// unpack fails for each file with the payload's "not found" error instead of
// copying nothing and reporting success. Returns the mask.
//
// Installer::dialogFlowPosition: the position of the front end's dialog
// manager; (-1, -1) without one.
#pragma once
