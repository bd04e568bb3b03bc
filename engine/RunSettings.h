// How one installer runs: where its payload lies, the command line it was
// started with, its flags (InstallerInitFlags), the kind of front end, whether it
// works for the whole machine, the base directory, the control variables'
// names and the installer state that the dialog flow sets. Set up by the
// program entry and init, read by every concern.
#pragma once

#include <cstdint>

#include "engine/DialogModel.h"          // ControlVariableSlotCount, UiKind, the installer states
#include "engine/InstallExchangeInfo.h"  // InstallerInitFlags

struct CommandLineArguments;
class CommandLineParamList;

struct RunSettings {
    static constexpr int32_t PathSize = 1560;  // 1559 characters and the NUL
    static constexpr int32_t ControlVariableNameSize = 200;

    // The variable name of each ControlVariableSlot ("": none).
    char controlVariableNames[ControlVariableSlotCount][ControlVariableNameSize] = {};
    int32_t uiKind = UiKindConsole;
    uint8_t initFlags = InitMakeBackups;
    const CommandLineArguments* commandLine = nullptr;        // not owned
    const CommandLineParamList* commandLineParams = nullptr;  // not owned
    bool machineWide = false;
    char baseDirectory[PathSize] = {};
    char payloadPath[PathSize] = {};
    int64_t payloadOffset = 0;
    int32_t installerState = StateIdle;
};
