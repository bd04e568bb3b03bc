// Embedded installations: the installations of an InstallationBinary
// element, carried in this installer's payload and run by installers of
// their own (EmbeddedInstallations.cpp); the state an installer keeps of
// them and the contract of the Installer functions that run them.
//
// Installer::initEmbeddedInstallations: creates an installer for each
// InstallationBinary element of the script, in document order, through
// createEmbeddedInstaller; the first bad element ends it (method
// "Installer::initEmbeddedInstallations", -1). An alias must name an
// installation of this payload; an embedded installation is elevated only
// when this installer is. An embedded archive whose header places a blob or
// its own table beyond the bytes of its table record is refused before any
// installer reads it (cause: "The %s of embedded installation \"%s\" does not
// lie within its %lld bytes", code -4).
//
// Installer::commonInitEmbeddedInstaller: prepares the installer in *holder
// for the installation record (its payload inside this installer's
// installations data, its variables under the record's alias) and takes it
// over: *holder becomes null. On failure the installer stays with the caller.
//
// Installer::installEmbedded: installs the embedded installation with that
// alias, registers it, runs its PostInstall step and drops its revert data
// (method "Installer::installEmbedded", -1, at the first failing step). A
// failure is named in the error list ("FAILED embedded installation: " and
// the chain's messages) and, unless errors are ignored, counts as a failure
// of this installation (installationFailed): this one is then not registered,
// and its revert (revertInstallation) undoes the failed embedded run first;
// an embedded product registered before its post-install step failed is
// unregistered at once.
//
// Installer::runEmbeddedPostInstall: the PostInstall step of an embedded
// installation.
//
// Installer::failEmbeddedInstallation: the failure of installEmbedded (its
// error made): named and counted, as installEmbedded says. embedded: the
// failed installer, or null.
//
// Installer::embeddedInstallationUnreverted: whether an embedded installation
// failed and has not been reverted.
//
// Installer::revertFailedEmbeddedInstallations: reverts each embedded
// installation that failed and has not been reverted, newest first; the
// results ORed.
// Installer::findEmbeddedInstallation: index of the embedded installer
// with that alias (null: the first without one); -1 when none.
// Installer::releaseEmbeddedInstallers: deletes them (the installer's
// destructor, while its error list and log are still there).
#pragma once

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

class Installer;

struct EmbeddedRunsState {
    // The installers of the script's InstallationBinary elements, in
    // document order; owned.
    GrowableArray<Installer*> installers{100};
    bool failed = false;  // an embedded installation of this run failed
    // This installer's own alias when it is an embedded one.
    RefString ownAlias;
};
