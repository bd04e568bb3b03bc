// Wini: the Windows implementation of the installer's system operations.
//
// The engine (Installer) performs every operating-system step through its
// virtual system operations; Wini supplies them.
//
// Progress lines: an operation given an InstallerUI calls keepResponsive
// first and ends with appendLogLine (not flushed) of its line; a failed
// operation also adds its line to the installer's error list (when one is
// set).
//
// Running out of memory: every text an operation composes or converts is
// held in the foundation's strings and buffers, which report a failed
// allocation instead of throwing; the operation then fails with its
// documented failure result (false, -1, an error "out of memory", its
// FAILED line), and never makes a change whose undo record it could not
// compose whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/ActionRecord.h"
#include "engine/Installer.h"
#include "foundation/Compiler.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

namespace Zevrin {
class ThreadManager;
}

struct HKEY__;
typedef struct HKEY__* HKEY;

class FirewallBackend;

class Wini : public Installer {
public:
    static constexpr int32_t ConfigPathSize = 1560;  // 1559 characters and the NUL
    static constexpr int32_t HelpUrlSize = 4096;
    static constexpr const char* NoHelpUrlWarning = "WARNING: No help url is specified in the installation!";
    // Logged (with the name) when a replaced value holds a TAB or a line
    // end: the line-based action log cannot carry it back whole.
    static constexpr const char* PreviousTextWarning =
        "WARNING: the previous value holds a TAB or a line break; its undo may not restore it whole: ";

    Wini(int32_t debug, int32_t gui, int32_t ignoreErrors, bool machineWide) noexcept;
    ~Wini() override;

    int32_t getDebugLevel() const noexcept { return debugLevel; }
    int32_t getGuiMode() const noexcept { return guiMode; }
    int32_t getIgnoreErrors() const noexcept { return ignoreErrors; }

    // ---- the object's own operations ----

    // Creates a new, empty temporary file "kxi<counter in hex>.tmp" in the
    // user's temporary folder, exclusively: a name that exists already (a
    // stale file, another installer process) is skipped for the next counter
    // value. The counter is process-wide and atomic. The process's
    // TemporaryFileWatch (the run journal) is told each name before the file
    // is made, and told it is gone when it could not be made. 0 with the
    // UTF-8 path in the buffer; -1 when no folder or name can be had, or
    // when the path does not fit the buffer (nothing is made then).
    int32_t createTempFile(char* buffer, int32_t size) override;
    // Stores at most 1559 characters of path; null leaves it unchanged.
    void setConfigFile(const char* path) override;
    // Copies the stored path, at most size - 1 characters; always true
    // (size <= 0 or a null buffer: nothing written).
    bool getConfigFile(char* buffer, int32_t size) override;
    // Opens the script's help address with the shell's "open" verb. False
    // with NoHelpUrlWarning when the script has none; false when the shell
    // reports a result of 32 or less.
    bool openHelp() override;
    // A new Wini with this one's modes and the given elevation, prepared by
    // commonInitEmbeddedInstaller and handed to this installer.
    ErrorChain* createEmbeddedInstaller(ErrorChain* error, const InstallationRecord& record, bool machineWide) override;
    // Uninstalls another product through a second Wini with this one's
    // modes (runIntegratedUninstall). Throws InstallerError as that does.
    int32_t uninstallIntegrated(InstallerUI* ui, const char* applicationName, const char* actionLogPath,
                                bool makeBackup) override;

    // ---- the lock of the product's runs (WiniProductLock.cpp) ----
    //
    // A named mutex in the machine-wide namespace: ProductRunsLockPrefix and
    // the registration name upper-cased (names compare without regard to
    // case, as the registration keys do), each "\\" as "/", and a name
    // longer than 180 characters cut there and followed by "#" and a digest
    // of the whole. claimProductRuns makes it and owns it (ProductRunsBusy
    // when it is there already, or may not be opened: another process
    // holds it; ProductRunsUnlocked, logged, when it cannot be made);
    // releaseProductRuns, or ~Wini after the run's last record, closes it.
    static constexpr const wchar_t* ProductRunsLockPrefix = L"Global\\QuerlGroupProductRun:";
    static std::wstring productRunsLockName(const char* registrationName);
    ProductRunsClaim claimProductRuns(const char* registrationName) override;
    void releaseProductRuns() override;

    // ---- uninstall registration (WiniRegistration.cpp) ----
    //
    // UninstallRegistration: the key UninstallKeyPath\<Fullname> under HKLM
    // when the installer is machine-wide, else under HKCU (the parent key is
    // created when missing), written in the process's own registry view.
    // REG_SZ values in this order, an empty text not written: "DisplayIcon"
    // (the quoted UninstallCmd), "DisplayName", "DisplayVersion", "HelpLink"
    // (Website), "Publisher" (PublisherName), "UninstallString" (the quoted
    // program, a blank and the uninstall arguments).
    // Readers take RegistrationView32 in their flags for the 32-bit view.
    //
    // A product name that is empty or holds "\\" or '"' is refused by every
    // operation (it would name another key, or break the quoted command).
    static constexpr const char* UninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    static constexpr const char* PublisherName = "Querl Software Ltd";
    static constexpr const char* UninstallStartEvent = "KorvexUninstallerStart";
    static constexpr const char* UninstallEndEvent = "KorvexUninstallerEnd";
    static constexpr uint32_t UninstallStartWaitMs = 60000;
    static constexpr uint32_t UninstallEndWaitMs = 300000;
    static constexpr int32_t UninstallCommandSize = 4096;  // program, arguments and uninstall string
    static constexpr int32_t ProductTextSize = 512;        // full name, version, website
    enum RegistrationFlags : int32_t {
        RegistrationView32 = 1,         // readers: the 32-bit registry view
        UninstallThroughRunProgram = 2  // uninstallApplication: through runProgram, no events
    };
    enum RegistrationCode : int32_t { RegistrationFailed = -1 };
    // Log texts.
    static constexpr const char* NoUninstallCmdError =
        "ERROR: Could not obtain uninstall cmd! (check <UninstallCmd> tag)";
    static constexpr const char* NoInstallLogError =
        "ERROR: Could not obtain insatll log file location! (check <InstallLogFile> tag)";
    static constexpr const char* NoApplicationNameError = "ERROR: Could not obtain application name!";
    static constexpr const char* BadApplicationNameFormat =
        "ERROR: Invalid application name for the uninstall registration: \"%s\"";
    static constexpr const char* UninstallCommandTooLongError = "ERROR: The uninstall command does not fit its buffer";
    static constexpr const char* NoUninstallStringFormat =
        "ERROR: Could not obtain uninstall string for uninstalling application: \"%s\"";
    static constexpr const char* NoStartSignalFormat =
        "WARNING: The uninstaller of \"%s\" did not signal its start within %u ms";
    static constexpr const char* NoEndSignalFormat =
        "WARNING: The uninstaller of \"%s\" did not signal its end within %u ms";

    // Whether the text can name a registration: not null, not empty, no
    // "\\", no '"', no control character, well-formed UTF-8 and no variable
    // reference left in it.
    static bool isValidApplicationName(const char* name);
    // The uninstall program (in double quotes with quote) and the arguments
    // -uninstall="<InstallLogFile>" -uninstallApp="<Fullname>". False, with
    // its log line, when a getter fails, the name is refused or a text does
    // not fit its buffer (nothing is cut).
    bool buildUninstallCommand(char* program, int32_t programSize, char* arguments, int32_t argumentsSize, bool quote);
    // Writes the registration ("Wini::registerApplication"): RegistrationFailed
    // for a refused name or a missing command, the getter's code for a missing
    // name or version, the registry's code when the keys cannot be opened;
    // then one link per value that could not be written, newest first (the
    // other values are still written).
    ErrorChain* registerApplication(ErrorChain* error) override;
    // Deletes exactly the key of that name under the root key; false for a
    // refused name or when nothing was deleted.
    bool unregisterApplication(const char* applicationName) override;
    // Whether the key of that name (null: the full name) exists under the root key.
    bool isApplicationRegistered(const char* applicationName, int32_t flags) override;
    // The registered products whose "Publisher" equals publisher (exactly) and
    // whose key name contains namePart (when not empty); names appended to out.
    int32_t findRegisteredApplications(RefStringArray* out, const char* namePart, const char* publisher,
                                       int32_t flags) override;
    // findRegisteredApplications of PublisherName, default view.
    int32_t countPublisherApplications() override;
    // The "UninstallString" (REG_SZ) as UTF-8; a machine-wide installer falls
    // back to HKCU. False when it is missing, of another type, larger than
    // size bytes of UTF-16 or its UTF-8 form does not fit the buffer.
    bool readUninstallString(const char* applicationName, char* buffer, int32_t size, int32_t flags);
    // The path after -uninstall=" in the product's uninstall string, up to the
    // next '"'; false without it or when it does not fit.
    bool getAppInstallLog(const char* applicationName, char* buffer, int32_t size) override;
    // Runs the product's uninstall string as the command line it is: with
    // UninstallThroughRunProgram through runProgram (RunNoQuotes, Wait,
    // Asynchronous, 100 ms polling) with the arguments, true when it ran
    // without an error; otherwise (" -gui=0" appended for a console run)
    // with CreateProcessW, waiting for the start event and then the end
    // event (a timeout logs a warning and still counts), true when the
    // process started.
    bool uninstallApplication(const char* applicationName, int32_t flags, InstallerUI* ui,
                              const char* arguments) override;
    // The two event waits (default UninstallStartWaitMs, UninstallEndWaitMs).
    void setUninstallWaits(uint32_t startMs, uint32_t endMs) noexcept
    {
        uninstallStartWait = startMs;
        uninstallEndWait = endMs;
    }

    // ---- running applications (WiniRunningApps.cpp) ----
    //
    // A process counts when its executable's base name equals executable
    // without regard to case and, with a directory, its full path contains
    // the directory (both with "\" separators and in lower case). With a
    // directory, a process whose full path cannot be read is passed over
    // (and logged). The calls enable SeDebugPrivilege on the calling thread's
    // token for their duration and revert a self-impersonation afterwards.
    bool isAppRunning(const char* executable, const char* directory) override;
    // Terminates the first matching process that can be terminated (exit
    // code 0), logging TerminateFormat with its full path before. With
    // stopFirst its own executable is first run with "-stop" and waited for,
    // without limit; its result is ignored. True when a process was
    // terminated.
    bool stopApplication(const char* executable, bool stopFirst, const char* directory) override;
    static constexpr const char* TerminateFormat = "Terminate process \"%s\"";

    // ---- USB (WiniUsb.cpp) ----
    //
    // True when a present device enumerated by "USB" has the vendor and
    // product identifiers (countUsbDevices).
    bool isUsbDevicePresent(uint32_t vendorId, uint32_t productId) override;

    // ---- environment variables (WiniEnvironment.cpp) ----
    //
    // The variables live under HKLM "SYSTEM\CurrentControlSet\Control\Session
    // Manager\Environment" when the installer is machine-wide, else under
    // HKCU "Environment". Only REG_SZ and REG_EXPAND_SZ values are read; an
    // empty value counts as absent; a value of any other type is never
    // overwritten: the operation fails with its FAILED line and no record.
    // ENV undo texts (TAB-separated): "CREATE name written", "OVERWRITE
    // name written prev", "ADD name text" (Insert: "ADD name text;"),
    // "NONE"; older logs hold "CREATE name" and "REPLACE name prev". The
    // action log keeps the first two as "CREATE name" / "REPLACE name prev"
    // after a "WROTE name written" record, and the engine joins them
    // again for the undo (EnvironmentActions.cpp). "written" is
    // the digest token (WrittenValueDigest.h) of what the variable holds
    // once written; "text" is a digest token when it holds a secret (a
    // password-field value). A previous value that holds a secret, or that
    // a secret overwrites, is not kept (logged): the record is then a
    // CREATE.
    // Null name: false. Action outside 1-4: "NONE" and true.
    bool setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action, StringBuilder* undo,
                                InstallerUI* ui, int32_t flags) override;
    // Undoes an ENV record; "NONE", an empty record or another kind: false.
    // ADD removes exactly one ";"-separated element equal to the added text
    // (an Insert record's text with its ";"; for a token, the element it was
    // made of), never part of another element. The undo of a CREATE or
    // OVERWRITE with its written token removes or puts back the variable
    // only while it holds what was written; otherwise (also when an
    // overwritten variable is gone) it logs "WARNING: The environment
    // variable %s was changed since this installation wrote it; it is left
    // as it is", shows "Keep name" and counts as done. The older records
    // remove or put back the variable whatever it holds.
    bool undoEnvironmentAction(const char* record, InstallerUI* ui) override;
    // WM_SETTINGCHANGE "Environment" to all top-level windows; always true.
    bool broadcastEnvironmentChange() override;

    // Whether two folder texts name the same folder: the identity of existing
    // folders (volume and file index); when either does not exist, their
    // texts compared without case, quotes, trailing separators, "/" as "\".
    // Writes nothing. False also when a text cannot be converted for want of
    // memory (the folders are not known to be the same).
    static bool SameDirectoryProbe(const char* a, const char* b);
    // Whether a ";" list names the folder (quotes of the folder and of each
    // element ignored, empty elements skipped); false as SameDirectoryProbe
    // for want of memory.
    static bool listContainsDirectory(const char* folder, const char* list);
    // Removes the first ";"-delimited occurrence of text from the list, in
    // place (text ending in ";" stands for an element and its separator;
    // other text takes the separator before it, else the one after it);
    // false when there is none (or either is null).
    static bool eraseListElement(char* list, const char* text);

    // ---- INI files (WiniIni.cpp) ----
    //
    // INI undo texts (TAB-separated): "CREATE file section key new",
    // "OVERWRITE file section key written previous", "NONE"; older logs
    // hold "REPLACE file section key previous" and an OVERWRITE with "new"
    // in place of "written". The action log keeps an OVERWRITE as a
    // "WROTE file section key written" record and a "REPLACE file section
    // key previous" after it, which the engine joins again for the undo
    // (IniFileActions.cpp). The previous value is read with the installer's
    // own INI reader, whole (quotes and UTF-8 kept); "new" is the value as
    // read back once written, a digest token (WrittenValueDigest.h) when it
    // holds a secret; "written" is always the digest token of it. A
    // previous value that holds a secret, or that a secret overwrites, is
    // not kept: the record is then a CREATE, whose undo removes the value.
    // The undo of a CREATE or OVERWRITE changes a value only while it holds
    // what was written; otherwise it logs "WARNING: The INI value [%s]/%s in
    // %s was changed since this installation wrote it; it is left as it is"
    // and counts as done. A section, key or value holding a CR or LF fails
    // with "FAILED to write the INI value [section]/key in file: the
    // section, the key or the value holds a line break" (its CR and LF
    // shown as blanks) and writes nothing; a file, section or key holding a
    // TAB (which the record's fields cannot hold) the same way with "...:
    // the file, the section or the key holds a tab".
    // Operation 1 writes, 2 writes before beforeKey, 3 removes the key; 1/0.
    int32_t iniFileOperation(const char* file, const char* section, const char* key, const char* value,
                             int32_t operation, const char* beforeKey) override;
    // Mode 1 writes the value and fills the record; other modes: true, nothing
    // done. False when the record does not fit the buffer (nothing written).
    bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                       char* undo, int32_t capacity, InstallerUI* ui, bool isPath, const char* beforeKey) override;
    bool undoIniAction(const char* record, InstallerUI* ui) override;

    // ---- shortcuts (WiniShortcut.cpp) ----
    //
    // SHORTCUT record "CREATE\tpath". Progress line "%s shortcut %s".
    // Symlink (and 0), an empty path: false, no line. Uninstall: a link to the
    // quoted uninstall program with the uninstall arguments (buildUninstallCommand),
    // run as administrator when the installer is machine-wide.
    bool createShortcut(ShortcutType type, const char* path, const char* target, const char* description,
                        const char* arguments, const char* directory, const char* icon, char* undo, int32_t capacity,
                        bool elevate, InstallerUI* ui) override;
    // A record that is not CREATE: true, nothing done; else deletes the file.
    bool undoShortcut(const char* record, InstallerUI* ui) override;
    bool writeShellLink(const char* path, const char* target, const char* description, const char* arguments,
                        const char* directory, const char* icon, bool elevate);
    bool writeInternetShortcut(const char* path, const char* target);
    bool writeUninstallShortcut(const char* path, const char* description, bool elevate);
    // The seam at the link's data flags (the run-as-administrator bit): by
    // default IShellLinkDataList::SetFlags on the given IShellLinkDataList*;
    // tests replace it to see the flags where the system does not keep them.
    using SetLinkFlagsFunction = long (*)(void* dataList, uint32_t flags);
    static SetLinkFlagsFunction setLinkFlags;
    static constexpr uint32_t LinkRunAsUser = 0x2000;  // SLDF_RUNAS_USER

    // ---- processes (WiniProcess.cpp) ----
    //
    // No program start goes through a command interpreter: the command line
    // goes to CreateProcessW as built. Errors (methods "Wini::runProgram",
    // "Wini::createProcess", "Wini::pipeProcess", "FilePipe::init"):
    //   -1      "No file to run was supplied!", "Empty command line!",
    //           "Command line is too long", "Could not start the program thread",
    //           "out of memory" (a text or block that could not be had)
    //   system  "Could not start ShellExecute: (%u) %s" (the shell's result
    //           when the system gives no error code), "CreateProcess(..)
    //           failed: (%d) %s", "Failed to open file pipe", "Failed to open
    //           process pipe"; "<unknown>" when the system has no text
    //   exit    "Created process exit code: %d" for a waited-for process
    //
    //   2       "The program %s is not in the system folders or the path
    //           ..." (below)
    //
    // A program named without a folder (no separator or drive; with
    // NoQuotes the text's first token) is looked for in the system folder,
    // the Windows folder and the absolute folders of PATH, and started by
    // its full path: never from this program's own folder (a download
    // folder) or the current folder, where the system's own search would
    // look first.
    //
    // ShellOpen: the shell's "open" of the program text alone. Asynchronous
    // (without output mode): a worker thread runs the program and waits for
    // it while this call polls (processPendingEvents, then with
    // ProgressPulses setProgress 0, 1, ... 100, 100 ...; then the poll
    // interval); returns once the worker is done with the run. Otherwise
    // "program" (unquoted with NoQuotes) and the arguments as given;
    // CaptureOutput with an output string: the program's standard output
    // into output.
    ErrorChain* runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                           const char* directory, InstallerUI* ui, int32_t pollMilliseconds, RefString* output,
                           const RunProgramExParams* extended) override;
    // Starts the command line in the folder (null: the current one) with the
    // extended parameters: an environment block of exactly the listed
    // entries, redirected streams (a stream without a file of its own keeps
    // this process's standard handle), the error mode, further arguments
    // joined by blanks. With RunWait waits and reports a non-zero exit code.
    static ErrorChain* createProcess(ErrorChain* error, const char* commandLine, const char* directory, int32_t flags,
                                     const RunProgramExParams* extended);
    // Runs the command line in the folder with its standard output read
    // through an anonymous pipe into output (standard input and error stay
    // this process's) and waits for it; the exit code is not tested.
    static ErrorChain* pipeProcess(ErrorChain* error, const char* commandLine, RefString* output,
                                   const char* directory);
    static constexpr const char* ExtendedPipeWarning =
        "WARNING: Extended RunProgram params are not supported for piped programs";

    // ---- firewall (WiniFirewall.cpp) ----
    //
    // FirewallResult: FirewallDone, FirewallServiceOff (COM or the firewall
    // manager cannot be reached; "WARNING: (Firewall App|Port) ..."), or
    // FirewallError (a null argument, invalid input or a failed firewall
    // call; "ERROR: (Firewall App|Port) ..."). A port operation whose first
    // protocol was done returns FirewallDone even when the second failed.
    int32_t firewallAddApplication(const char* path, const char* name) override;
    int32_t firewallRemoveApplication(const char* path) override;
    // Both protocols: two rules, the name with " TCP" and " UDP" appended.
    int32_t firewallAddPort(const FirewallPortRecord& port) override;
    // Record "port\tTCP;UDP\tname": the port must be 1-65535 and the name
    // present ("Invalid firewall port action log entry: \"%s\""); tokens other
    // than TCP and UDP log a warning and the valid ones are still undone.
    int32_t firewallUndoPort(const char* record) override;
    // The firewall's COM calls (WiniFirewall.h); null: the system's. Not owned.
    void setFirewallBackend(FirewallBackend* backend) noexcept { firewallBackend = backend; }

protected:
    // keepResponsive when a UI is given.
    static void keepResponsive(InstallerUI* ui);
    // Appends the printf-formatted line to the UI (not flushed) and, when
    // failed, to the installer's error list. The line is formatted on the
    // stack, on the heap when it is longer than ProgressLineSize - 1; when
    // that memory cannot be had it is cut to ProgressLineSize - 1.
    static constexpr int32_t ProgressLineSize = FixedStringSlot::Size;
    void reportProgress(InstallerUI* ui, bool failed, const char* format, ...) const PRINTF_LIKE(4, 5);

    // Environment helpers. EnvironmentUnreadable: the value could not be
    // read for want of memory; every operation on it fails.
    enum EnvironmentPresence : int32_t {
        EnvironmentAbsent = 0,
        EnvironmentPresent = 1,
        EnvironmentForeign = 2,
        EnvironmentUnreadable = 3
    };
    HKEY environmentRoot() const noexcept;
    EnvironmentPresence readRegistryEnvironmentValue(const char* name, RefString* text, uint32_t* type) const;
    bool writeRegistryEnvironmentValue(const char* name, const char* text, uint32_t type) const;
    bool removeEnvironmentVariable(const char* name) const;
    bool setEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui, int32_t flags);
    bool addEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui, int32_t flags,
                             bool prepend);
    // Whether the variable still holds what the token was made of (a
    // variable that is gone does, unless goneCounts); a changed one is
    // logged and shown as "Keep name". WrittenUnknown: it cannot be read.
    enum WrittenCheck : int32_t { StillWritten, ChangedSinceWrite, WrittenUnknown };
    WrittenCheck checkEnvironmentWritten(const char* name, const char* token, bool goneCounts, InstallerUI* ui) const;
    bool removeCreatedEnvironmentVariable(const char* rest, InstallerUI* ui);
    bool restoreEnvironmentValue(const char* rest, InstallerUI* ui, bool withWritten);
    bool eraseEnvironmentPart(const char* rest, InstallerUI* ui);

    // INI helpers. The folder test answers false when the key names cannot
    // be read for want of memory (the value is then written, and undone, as
    // a new one).
    bool iniValueNamesDirectory(const char* file, const char* section, const char* folder) const;
    // The NEWFILE record: the file goes when nothing but empty sections and
    // blank lines is left in it; true also when it stays for holding more.
    bool removeEmptiedIniFile(const char* rest, InstallerUI* ui);
    bool removeIniValue(const char* rest, InstallerUI* ui);
    bool restoreIniValue(const char* rest, InstallerUI* ui, bool withWritten);
    // True (logged, and shown as "Keep ...") when the value of the record's
    // place (WiniIni.cpp's IniRecordPlace) holds another value than the
    // record's written field keeps, or is gone when goneCounts.
    bool keepsChangedIniValue(const void* recordPlace, const char* written, bool goneCounts, InstallerUI* ui) const;

private:
    // Made by the first asynchronous program run; ~Wini ends its workers
    // (forced) and destroys it.
    Zevrin::ThreadManager* threadManager = nullptr;
    int32_t debugLevel;
    int32_t guiMode;
    int32_t ignoreErrors;
    char configFilePath[ConfigPathSize];
    // Uninstall registration and firewall.
    uint32_t uninstallStartWait = UninstallStartWaitMs;
    uint32_t uninstallEndWait = UninstallEndWaitMs;
    FirewallBackend* firewallBackend = nullptr;
    void* productRunsLock = nullptr;  // the mutex claimProductRuns owns
};

// The system's message for a Windows error code (win32ErrorText) without its
// line end: with withCode its "(code) " stays in front; fallback when the
// system has no text for the code, or when the text cannot be had for want
// of memory (then possibly the null string, which textOrEmpty() gives as "").
RefString systemErrorText(unsigned long code, bool withCode, const char* fallback);

// Appends the pieces (a null piece is empty) to the builder, all or
// nothing: false, with the builder's text as it was, when the room cannot
// be had.
bool appendPieces(StringBuilder* builder, std::initializer_list<const char*> pieces);
// The undo text of the fields (ActionLog::joinFields); the null string when
// it cannot be composed whole for want of memory.
RefString composeUndoText(std::initializer_list<const char*> fields);
// A field of an undo record as a text of its own (the null string for an
// empty field); false when a field that is not empty cannot be copied for
// want of memory.
bool copyField(const ActionLog::RecordField& field, RefString* out);

// The USB device test (WiniUsb.cpp). One present device: its instance
// handle and its first hardware identifier (UTF-8).
struct UsbDevice {
    int32_t instance = 0;
    RefString hardwareId;
};
using UsbDeviceList = GrowableArray<UsbDevice>;
// Lists the present devices that the "USB" enumerator gives (all classes);
// false when the set cannot be had (also for want of memory). The default
// reads them through SetupAPI; tests replace it.
using UsbDeviceListFunction = bool (*)(UsbDeviceList* devices);
extern UsbDeviceListFunction listUsbDevices;
// "VID_%04X&PID_%04X" of the low 16 bits of each identifier, into a buffer
// of UsbPatternSize bytes.
constexpr int32_t UsbPatternSize = 18;
void usbDevicePattern(uint32_t vendorId, uint32_t productId, char* pattern);
// Counts the devices whose first hardware identifier contains the pattern
// (case-sensitive) and appends their instance handles to list (may be null).
int32_t matchUsbDevices(const UsbDeviceList& devices, uint32_t vendorId, uint32_t productId, IntArray* list);
// matchUsbDevices over listUsbDevices; 0 when the list cannot be had.
int32_t countUsbDevices(uint32_t vendorId, uint32_t productId, IntArray* list);

// Reads an INI value whole (the buffer grows to fit): IniValueFound with
// the value; IniValueMissing when the key has no value line (or the value
// is longer than 16 MiB); IniValueNoMemory when a buffer or the copy
// cannot be had.
enum IniValueRead : int32_t { IniValueMissing = 0, IniValueFound = 1, IniValueNoMemory = -1 };
IniValueRead readIniValueWhole(const char* file, const char* section, const char* key, RefString* value);
