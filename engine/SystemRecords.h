// The records and vocabularies that the engine hands to the system
// operations of the installer (implemented by the Windows platform layer):
// environment, shortcut, firewall and program-run requests, and the buffer
// record of a payload file; and the contract of those operations, the
// virtual functions of Installer that the platform layer overrides (the
// defaults in Installer.cpp and actions/TextFileModification.cpp).
//
// Installer::createEmbeddedInstaller: creates the installer of an embedded
// installation and hands it to the engine.
//
// Installer::uninstallIntegrated: uninstalls another product through a
// temporary installer; makeBackup: back up what it removes so that a revert
// can restore it. Default -1.
//
// Installer::openHelp: opens the product's help. Default false.
//
// Installer::isApplicationRegistered: default false.
//
// Installer::findRegisteredApplications: the number of registered products
// of the publisher (whose key name contains namePart, when given), their
// names added to out. Default 0.
//
// Installer::uninstallApplication: runs a registered product's uninstall
// command. Default true.
//
// Installer::registerApplication: writes this product's uninstall
// registration. Default: nothing, success.
//
// Installer::unregisterApplication: default true.
//
// Installer::claimProductRuns, releaseProductRuns: the lock of the
// product's runs (InstallExchangeInfo.h), named after its registration
// name; one process holds it at a time, from its claim to its release or
// its end. Default: claimed, with no lock; releasing does nothing.
//
// Installer::setEnvironmentVariable: flags EnvironmentFlags; undo receives
// the undo text of the ENV records (one or two records on file:
// actions/EnvironmentActions.cpp).
//
// Installer::iniFileOperation: operation 1 write, 2 write before beforeKey,
// 3 remove the key.
//
// Installer::writeIniValue: mode 1 writes and fills undo with the INI
// record.
//
// Installer::modifyFile (and undoModifyFile): text-file modification; the
// engine's own (false: an error).
//
// Installer::createShortcut: flags ShortcutFlags-style elevate; undo
// receives the SHORTCUT record.
//
// Installer::runProgram: flags RunProgramFlags; output receives the
// captured text (RunCaptureOutput).
//
// Installer::copyFile: copies in blocks of 1024 bytes; false when either
// file cannot be opened or a read or write fails (no stream is left open).
//
// Installer::onFileInstalled: called for each file that is in place after
// its copy step. Does nothing.
//
// Installer::getAppInstallLog: the action-log path in another product's
// uninstall string. Default false.
//
// Installer::firewallAddApplication, firewallRemoveApplication,
// firewallAddPort, firewallUndoPort: FirewallResult.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// The action of one environment-variable change (the element's tag).
enum EnvironmentAction : int32_t {
    EnvironmentReplace = 1,
    EnvironmentAppend = 2,
    EnvironmentInsert = 3,
    EnvironmentRemove = 4
};

// Flags handed with an EnvironmentAction.
enum EnvironmentFlags : int32_t { EnvironmentIsPath = 1, EnvironmentExpandable = 2 };

// What a shortcut points to (the Type attribute, compared with case).
enum ShortcutType : int32_t {
    ShortcutSymlink = 1,   // refused by the platform: always fails
    ShortcutFile = 2,      // a shell link to the target
    ShortcutUrl = 3,       // an Internet shortcut to the target address
    ShortcutUninstall = 4  // a shortcut to the product's uninstall command
};

// Flag bit of a shortcut request: the link runs as administrator.
enum ShortcutFlags : int32_t { ShortcutElevateUser = 1 };

// Protocol bits of a firewall port.
enum FirewallProtocol : uint8_t { FirewallTcp = 1, FirewallUdp = 2 };

// Results of the firewall operations.
enum FirewallResult : int32_t {
    FirewallDone = 0,
    FirewallServiceOff = 1,  // the service is off, or the change was refused with a warning
    FirewallError = 2
};

// One port to open.
struct FirewallPortRecord {
    static constexpr int32_t NameSize = 512;
    int32_t port;
    char name[NameSize];  // the rule name, at most 511 characters
    uint8_t protocols;    // FirewallProtocol bits
};

// The flags of a program run.
enum RunProgramFlags : int32_t {
    RunShellOpen = 0x01,       // open the text (a document or an address) through the shell
    RunWait = 0x02,            // wait for the process and test its exit code
    RunAsRoot = 0x04,          // accepted, not acted upon
    RunAsynchronous = 0x08,    // run on a worker thread and poll it
    RunProgressPulses = 0x10,  // pulse the front end's progress while polling
    RunNoErrorOutput = 0x20,   // accepted, not acted upon
    RunNoQuotes = 0x40,        // the program text is not put in double quotes
    RunCaptureOutput = 0x80    // run through a pipe and return the output text
};

// The extended parameters of a program run.
struct RunProgramExParams {
    enum EnvironmentEntryFlags : int32_t { KeepCurrent = 1, Append = 2, Prepend = 4 };
    enum PipeStream : int32_t { PipeStdout = 1, PipeStderr = 2, PipeStdin = 3 };
    enum PipeDestination : int32_t { PipeVoid = 0, PipeFile = 1 };

    struct EnvironmentEntry {
        int32_t flags;
        RefString name;
        RefString value;
    };
    struct PipeEntry {
        int32_t stream;
        int32_t destination;
        RefString fileName;
    };

    GrowableArray<EnvironmentEntry> environment{100};
    GrowableArray<PipeEntry> pipes{100};
    RefStringArray arguments;
    uint32_t errorMode = 0;
    bool setErrorMode = false;
};

// The bytes of one payload file: the reader allocates them, the caller
// releases them.
struct AliasData {
    int64_t size = 0;
    char* data = nullptr;

    AliasData() noexcept = default;
    AliasData(const AliasData&) = delete;
    AliasData& operator=(const AliasData&) = delete;
    ~AliasData() { release(); }

    // Frees the data and forgets it; the size stays as it was.
    void release() noexcept;
};
