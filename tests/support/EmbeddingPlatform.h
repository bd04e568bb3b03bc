// Test helper: a scripted platform whose embedded installers are platforms
// of the same kind (the creation is recorded in the call list).
#pragma once

#include "engine/Installer.h"
#include "tests/support/ScriptedPlatform.h"

class EmbeddingPlatform : public ScriptedPlatform {
public:
    ErrorChain* createEmbeddedInstaller(ErrorChain* error, const InstallationRecord& record, bool machineWide) override
    {
        ScriptedPlatform::createEmbeddedInstaller(error, record, machineWide);
        Installer* embedded = new EmbeddingPlatform();
        embedded->setMachineWide(machineWide);
        commonInitEmbeddedInstaller(error, &embedded, record);
        delete embedded;
        return error;
    }
};
