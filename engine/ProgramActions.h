// The script actions: the contract of the Installer functions that run the
// programs, files and system actions of a script (engine/actions/), and the
// pieces of the run-files actions (actions/ProgramActions.cpp) that do not need
// an installer: how an action's Details words and element text are read.
// Installer::runFileAction uses them for every action; the packer uses
// them to know which payload alias a CreateFile action asks for.
//
// Installer::ProgramSpec: what runProgramAction starts: the program (its
// own first token, put in double quotes by the platform), the arguments as
// written, the working directory (null: none) and the RunProgramFlags.
//
// Installer::runFiles (ui, tag): runs every element with that tag, in
// document order, whose Condition holds: each child is one action
// (OpenDocument, OpenURL, RunProgram, RunProgramEx, CopyFile, Registry,
// RemoveFile, RemoveDir, CreateFile, ChangeOwner). An action's status (0
// success) goes to its ResultVariable (absolute value) and to the log; it
// never stops the section. Refused, with status 1 and a warning: a
// RemoveFile or RemoveDir whose target is not strictly expandable or not a
// safe absolute path (isSafeRemovalTarget); a program whose path holds a
// double quote or a line end, or whose Arguments get one from a variable's
// value; an OpenURL whose address is not http, https or mailto. -1 for a
// null tag; 1 when a CreateFile failed; else 0.
//
// Installer::runFiles (ui, tag, failedActions): the same, counting into
// *failedActions (may be null) every action that failed with an error:
// each is named in the log, on the front end and in the error list
// ("FAILED <action> ..." with its target and the reason). What stays a
// warning is not counted: a refused removal or address, a removal of what
// is not there, ChangeOwner, an unknown action, and the non-zero exit code
// of a program whose ResultVariable takes it. A Registry action counts each
// of its children that failed.
//
// A RunProgramEx whose standard output or error goes to a file that does
// not exist yet records that file (FILE NEW before the start, FILE CREATE
// once it exists) in the section's action log (Installer::sectionRecords),
// so that the uninstallation and the revert remove it; a path that is not
// a safe removal target is not recorded (a warning).
//
// Installer::runProgramAction: starts one program through runProgram and
// logs the start ("%s%s was %sstarted: ..."). Returns runProgram's error (a
// waited-for program's non-zero exit code is the error's code).
//
// Installer::parseRunProgramEx: reads the children of a RunProgramEx
// element into params and the program path (FileName, strictly expanded,
// the last one counts). Method "RunProgramEx": -1 "Invalid input node
// index", -2 "Unable to enumerate node children", -3 "Could not expand the
// FileName tag data (missing variables?)". A failing Environment, Pipe or
// Argument child is dropped with a warning.
//
// Installer::parseRunProgramArgument, parseRunProgramEnvironment,
// parseRunProgramPipe: one child each; -1 with the reason (method
// "RunProgramEx"). An Argument is stored quoted by the Windows rules when
// it is empty or holds a blank, a tab or a double quote, so that joined by
// blanks it stays one argument.
//
// Installer::decompressAliasToFile: writes a payload file
// ("installation/alias" from that embedded installation) into the existing
// folder under the base name of its source; expand: variables expanded in
// a content below 1 MiB (the whole content, NUL bytes kept); strip: the
// extension dropped. Throws InstallerError ("ERROR: Alias and/or
// destingation are not specified!", "ERROR: Could not decompress alias: %s
// (%s)", "ERROR: Destination directory does NOT exist (%s)!", "ERROR: Could
// not create file (%s)!").
//
// Installer::isSafeRemovalTarget: whether a path may be deleted by a
// script's RemoveFile or RemoveDir (and other destructive targets): an
// absolute path of this system that is not a drive root, a network share
// or server, a protected folder (FileActionCalls) or a folder above one,
// that keeps the path rule (pathRuleBreach, below) and that holds no
// unexpanded "[NAME]" reference (VariableManager::holdsReference, the test
// the installation applies to a destination; unless keepBrackets).
// *reason (may be null) receives why not. The path is judged in its
// normalised form ("." and ".." resolved), which normalised receives (may
// be null).
//
// pathRuleBreach: the one rule for a path that an installation may write
// and its uninstallation must be able to remove, judged on the normalised
// path (normalizedPath; a drive's root, which the normalisation cuts to
// "C:", is absolute): isSafeRemovalTarget applies it to every path it
// removes, the installation to every destination folder and file before it
// writes there, so that nothing is installed that its uninstallation then
// refuses. Null when the path keeps it, else what breaks it, in words that
// follow "the path " (PathRule). A network path ("\\\\server\\share\\x")
// is absolute; a path in the device or long-path namespace ("\\\\.\\",
// "\\\\?\\") is not a destination.
//
// Installer::isSystemEnvironmentVariable: the well-known variables of the
// system's own environment (PATH, PATHEXT, SystemRoot, windir, ComSpec,
// TEMP, TMP, OS, PSModulePath and the like, without regard to case), which
// a Remove never deletes whole.
//
// Installer::runEnvironmentActions, runIniFileActions, runShortcutActions,
// runFirewallActions: the action steps of the installation; records go to
// the action-log console (null: none). Environment: non-zero when an item
// or the broadcast failed; a Remove of a system variable is skipped with a
// warning; cleanup-log ENV entries only for variables that the action
// created. INI: 1 when an item failed without IgnoreErrors (a failed item
// writes no record). Shortcuts: 1 when a folder or a shortcut failed.
// Firewall: -1 when a change failed (a port outside 1..65535 or without a
// valid protocol is a failure).
//
// Installer::undoFirewallActions: the undo of one FIREWALL record (the text
// after the keyword): false when the removal failed with an error or the
// record is not one.
//
// Installer::runModifyFiles: every ModifyFiles/File entry with Command
// AddAfter: modifyFile and one MODIFYFILE record (empty after a failure). 1
// when one failed.
//
// Installer::FileAction: one action of a section as its handler sees it:
// its element and kind, its settings and its expanded texts; one handler
// per kind (actions/ProgramActions.cpp).
//
// Installer::runFileAction: one action of a section; *createFailed is set
// when a CreateFile threw. *failedActions (may be null) counts the actions
// that failed with an error (runFiles).
//
// Installer::expandArguments: the Arguments text expanded; false (logged)
// when a variable's value brings a double quote, a CR or an LF into it.
#pragma once

#include <cstdint>
#include <thread>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// The Details words of an action, ";"-separated and compared without
// regard to case: NoExpansion 0x01, NoPathCorrection 0x02, Lowercase 0x04,
// Uppercase 0x08, LessDebug 0x10, Recursive 0x20. Each other word is
// appended to unknown when it is given.
uint32_t actionDetailBits(const char* details, RefStringArray* unknown);

// An action's element text once its variables are expanded: "/" turned
// into "\\" unless the details hold NoPathCorrection or pathCorrection is
// false (an OpenURL address), then lower- or upper-cased as the details
// ask. False when they ask for both: the text then keeps its case.
bool finishActionText(RefString& text, uint32_t details, bool pathCorrection);

// The payload alias that a CreateFile action with this element text and
// Details attribute asks for. False when it depends on the installation's
// variables (the text holds a reference that the action expands); alias is
// then left empty.
bool createFileAlias(const char* text, const char* details, RefString* alias);

// What breaks the path rule (pathRuleBreach), in words that follow "the
// path ".
namespace PathRule {
inline constexpr char NotAbsolute[] = "is not an absolute path";
inline constexpr char DeviceNamespace[] = "is in the device or long-path namespace (\\\\.\\ or \\\\?\\)";
inline constexpr char AmbiguousComponent[] = "holds a component ending in a dot or a blank";
}  // namespace PathRule

// The path rule; null when the path keeps it.
const char* pathRuleBreach(const char* path);

// The removal check's protected folders asked for and normalised on a
// thread of its own, for a run that checks its first removal soon after it
// starts (an uninstallation): the first ask loads the shell's library, a
// good part of such a run's time, which then goes on while the run reads
// its records. The check asks for the folders again as always; the end of
// this object waits for the thread. Nothing when no thread can be had.
class ProtectedFoldersAhead {
public:
    ProtectedFoldersAhead() noexcept;
    ~ProtectedFoldersAhead();
    ProtectedFoldersAhead(const ProtectedFoldersAhead&) = delete;
    ProtectedFoldersAhead& operator=(const ProtectedFoldersAhead&) = delete;

private:
    std::thread thread;
};
