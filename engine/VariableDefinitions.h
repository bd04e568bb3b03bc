// The installation variables' definitions and listings: the state an
// installer keeps for them beside its VariableManager, and the contract of
// the Installer functions that define, list and exclude variables
// (VariableDefinitions.cpp, PredefinedVariables.cpp).
//
// The predefined variables (Installer::getPredefinedVariable): read-only
// names the installer computes on demand (compared without regard to case
// unless noted):
//   GUI_INSTALL            "1" for a graphical UI kind, else "0"
//   INSTALLER_DIR          the running program's folder, trailing separator kept
//   INSTALLER_FILE_NAME    the running program's file name
//   INSTALLER_BINARY_NAME  the file name of the payload path given to init (may be empty)
//   TEMP_DIR               the user's temporary folder without trailing separators;
//                          not predefined (2, empty) when it cannot be had, after
//                          "WARNING: Failed to obtain temp directory for variable usage!"
//   WX_PORT, OPERATING_SYSTEM  "win"
//   OS_HTTP_PROXY, OS_HTTPS_PROXY  the user's proxy address when the proxy is on,
//                          else empty; always predefined ("WARNING: Failed to obtain
//                          system proxy settings: ErrorCode(%d): %s" when unreadable)
//   XML/path, XML\path     the text of the script node found by PXML::FindNextPath
//                          (backslashes in the path count as "/"); 2 when none
//   SHELL/id, SHELL\id     the system folder of a SystemDirsCollection name (exact);
//                          2 after "WARNING: Could not obtain system directory %s : %s"
//                          when it fails or is empty
//   INSTALLER_STATE        (exact case) the installer state, "%d"
// LookupAnswered (1) with the value copied (cut to size - 1), LookupNotFound
// (2) otherwise. A null buffer only asks; values are then not computed,
// except for the XML and SHELL forms, which need them to decide.
//
// Installer::getScriptVariable and getShellFolderVariable: the XML and
// SHELL forms of the predefined variables (buffer may be null).
//
// Installer::initVariables: the whole initialisation of the variables: the
// script's DefValues, then (installation only, when the script's
// definitions were read) the -configFile document ("Error loading
// configuration file \"%s\" (%s). Installation can not continue." and -1
// when it does not parse), the VARIABLE_ options, the temporary variables'
// exclusions, and at log verbosity above 1 the listing "Installation
// variables used (%d):" with one "  [%s] = \"%s\" (%s)" (value, default
// when it differs without regard to case) or "  [%s] = \"%s\"" line per
// variable; password-field values are listed as "***". 0, or -1 (no
// DefValues, or a bad configuration file).
//
// Installer::parseDefValues: reads the first DefValues element of the
// document: every Value in two passes (first every passing definition with
// an empty value and its first-pass default, then each source), then its
// VarChange, VarReset and ReadRegistry triggers, in order. Recomputation of
// composed variables is held during the read and done once at its end.
// Problems of single definitions are warnings. 0, or -1 without DefValues.
// origin: where the document comes from (Installer::DefinitionOrigin).
//
// Installer::applyCommandLineVariables: applies the VARIABLE_<name>[=value]
// options of the parameter list in order (the first occurrence of a name
// counts, no or an empty value means "1"); predefined and environment names
// are skipped, and a name the script does not declare is excluded from
// every listing (ExcludeAll). 0. A name the script does not know gets a
// warning (warnUnknownVariableOption: naming the closest known variable
// when one is near) in the log and in the command-line warnings; the value
// is never part of it.
//
// Installer::parseExcludeVariables: builds the exclusion list: the
// control-variable slots (PreviousInstallation, LegacyInstallation,
// InstallError, UninstallError and ExternalLegacyInstallation ExcludeConfig;
// ProgressDetails, CustomizeSettings, DlgCondition and InstallationsCount
// ExcludeAll), every field's ValidationVariable (ExcludeAll, and set to
// "1"), the variable of every Password field (ExcludeAll), and the children
// of the first InstallerExcludeVariables element (text = name; ExcludeFrom
// "all", "log", "config" joined by ";", absent = all). Run after the dialogs
// and the control variables are read. excludeTemporaryVariables appends
// (name, ExcludeAll) for every variable with VariableTemporary.
//
// Installer::addExcludedVariable: appends an entry; false when memory runs
// out.
//
// Installer::excludeFieldVariables: the validation and password-field
// variables of one page.
//
// Installer::isVariableWritable: false for a null name and when an entry
// with exactly that name has the bit; true otherwise: the variable may be
// written to that listing (ExcludeLog: the action log's variable block,
// ExcludeConfig: the configuration file).
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// Bits of an exclusion entry: which written listing leaves the variable out.
enum ExcludeFlags : int32_t {
    ExcludeNone = 0,
    ExcludeLog = 1,     // the action log's variable block
    ExcludeConfig = 2,  // the configuration file
    ExcludeAll = 3
};

// One exclusion entry; a name may have several.
struct ExcludedVariable {
    RefString name;
    int32_t flags = ExcludeNone;  // ExcludeFlags
};

// What an installer keeps about its variables beside the variables
// themselves (its VariableManager).
struct VariableListingState {
    GrowableArray<ExcludedVariable> excluded{100};
    // The warnings about the run's VARIABLE_ options, for the front end.
    RefStringArray commandLineWarnings;
};
