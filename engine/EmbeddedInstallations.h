// Embedded installations: the installations of an InstallationBinary
// element, carried in this installer's payload and run by installers of
// their own (EmbeddedInstallations.cpp); the state an installer keeps of
// them and the contract of the Installer functions that run them.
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
