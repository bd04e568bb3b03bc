// Previous and legacy installations: what an installation replaces (an
// earlier installation of the same product, registered or only present as
// its action log, the maker's legacy applications, legacy action logs,
// manual uninstallations and external legacy applications), the state an
// installer keeps about them, and the contract of the Installer functions
// that find and remove them (PreviousInstallations.cpp).
//
// Installer::detectLegacyApplications: counts the registered
// LegacyApplication names and sets the state to PreviousRegistered when this
// product is registered; sets the LegacyInstallation and
// PreviousInstallation control variables. 1 when registered, 0 when not; -1
// after a removal was attempted or when the product's name cannot be had.
// skip: nothing done, 0.
//
// Installer::detectPreviousInstallations: lists this product's action log
// when the product is not registered (state PreviousLogOnly), the legacy
// action logs and the manual uninstallations whose condition holds. True
// when the state is PreviousLogOnly.
//
// Installer::detectExternalLegacyApplications: the number of external
// legacy applications found registered; sets ExternalLegacyInstallation.
//
// Installer::runPreviousInstallationStep: the script pass's step
// StepPreviousInstallations, when previousInstallationCheckWanted (the
// global setting PreviousInstallationCheck, a condition that must hold;
// none: wanted): counts the maker's registered installations, detects the
// legacy applications and this product's registration, and takes the
// variables of an installed copy from its action log.
// Installer::previousInstallationStepRan: whether that step ran (its check
// wanted it).
//
// Installer::recordPreviousInstallations: the second half of the script
// pass's detection (after the default values): the previous installations
// listed, the control variables set, the external legacy applications found.
//
// Installer::uninstallPreviousInstallations: removes the previous and legacy
// installations found (once: the first call marks the removal attempted).
// 0, or non-zero when a removal failed (then UninstallError is set to "1").
// Throws InstallerError when this product's name cannot be had.
//
// Installer::runIntegratedUninstall: run on a second installer made for it
// (Wini::uninstallIntegrated): uninstalls the application from its action
// log (actionLogPath, or the one its registration names), with a backup for
// a revert when makeBackup and this installer makes backups. The uninstall
// pass's result; -1 for a null name. Throws InstallerError.
//
// Installer::initExternalInstallationCondition: the dialog step
// ExternalUninstall: attaches the condition to the dialog record (counted)
// and fills it from the dialog element's ExternalLegacyApplication children
// whose Condition holds, then runs the uninstall command of each
// application found ("Uninstalling \"%s\" ..." to the front end). Arguments
// into which a variable's value would bring a double quote or a line break
// run no command.
#pragma once

#include <cstdint>

#include "engine/InstallExchangeInfo.h"  // PreviousInstallationState
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// An installation that removing the previous installations goes over: a
// legacy action log (path), this product's own log found without its
// registration (path), or a manual uninstallation (the run-files tag).
struct PreviousInstallationRecord {
    RefString name;
    RefString pathOrTag;
    uint8_t flags = 0;  // PreviousManual
};
constexpr uint8_t PreviousManual = 1;

// What an installer found of the installations it replaces.
struct PreviousInstallationsState {
    int32_t state = PreviousNone;  // PreviousInstallationState
    bool stepRan = false;          // the script pass's detection ran (its check wanted it)
    int32_t legacyCount = 0;       // registered LegacyApplication names
    int32_t listedCount = 0;       // legacy action logs and manual uninstallations listed
    int32_t externalCount = 0;     // external legacy applications registered
    bool uninstallAttempted = false;
    bool removalFailed = false;  // a removal of this run ran and failed: the installation does not go over it
    GrowableArray<PreviousInstallationRecord> found;
};
