// How one installer runs: where its payload lies, the command line it was
// started with, its flags (InstallerInitFlags), the kind of front end, whether it
// works for the whole machine, the base directory, the control variables'
// names and the installer state that the dialog flow sets. Set up by the
// program entry and init, read by every concern. Below: the contract of
// the Installer functions that set an installer up (Installer.cpp,
// InstallationScript.cpp).
//
// Installer::init: stores the flags. Uninstall mode: reads the action log
// at path and does nothing else. Otherwise opens the payload at (path,
// offset) for the head blob (and the data blob with InitLoadData) and
// parses the script: -1 "Failed to initialize decompression." with the
// reader's error as cause, or the parse's error.
//
// Installer::loadPayloadData: loads the data blob and the installations
// table of the payload that init opened; the reader's error.
// Installer::clearPayload: frees the loaded blobs.
//
// Installer::unpackAndParseXML: loads and parses install.xml (uninstall
// mode: the kept copy named by the action log) unless the document already
// holds it.
// Installer::loadInstallationScript: the initialisation pass: every step
// (ScriptStep) in order; 0, or the negative code of the first step that
// fails. In uninstall mode its first step checks the action log that init
// read and its backup file (checkUninstallRecords) before the script is
// read. When the failure is a file's (the action log, its backup file, the
// script, the configuration file given with -configFile),
// getScriptLoadFailure gives the file and what is wrong with it. Installer::runScriptStep: one step of it: 0, or negative on
// failure (steps that only warn give 0).
//
// Installer::getGlobalSetting: the product description's settings
// (ProductDescription.h).
// Installer::decompressAlias: unpacks from this installer's own payload;
// digest (16 bytes) receives the entry's MD5 when not null.
//
// Installer::setCommandLine, setCommandLineArguments: the program's
// parameter list and its option record; neither is owned.
// Installer::setLog: the log sink (not owned) and its verbosity.
// Installer::setUiKind: UiKind: 1 graphical, 0 console.
// Installer::setErrorList: replaces the error list; the caller keeps
// ownership of the new one.
// Installer::getControlVariableName: the variable name of a
// ControlVariableSlot; empty when the script names none.
//
// Installer::setBaseDirectory: copies at most 1559 characters; null: 1,
// else 0. Installer::getBaseDirectory: the base directory, or the
// program's own directory (with its trailing separator) when none is set:
// 0; null buffer or size <= 0: 1.
//
// Installer::setControlVariable: sets the variable of a control slot when
// the script names one.
// Installer::initColourThemeOfDialogs: the theme's colours for every
// dialog, or the custom-colour flag from the dialogs' own colours when no
// theme was applied.
// Installer::copyElementText: copies the text of the element at an
// absolute path: 0, or -1 when it is missing or empty (the buffer then
// holds the empty text). Installer::expandElementText: the same, expanded:
// 0, 1 when the expansion failed, -1 when missing.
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
    // Why the initialisation pass failed when a file it read is the cause.
    ErrorChain scriptLoadFailure;
};
