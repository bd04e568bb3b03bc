// Wini: the Windows implementation of the installer's system operations.
//
// The engine (Installer) performs every operating-system step through its
// virtual system operations; Wini supplies them. Operations that this build
// does not provide yet fail (false, -1, an error or FirewallError) and log
// "ERROR: <operation> is not available in this build"; none pretends to
// succeed.
//
// Progress lines: an operation given an InstallerUI calls keepResponsive
// first and ends with appendLogLine (not flushed) of its line; a failed
// operation also adds its line to the installer's error list (when one is
// set).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/Installer.h"

struct HKEY__;
typedef struct HKEY__* HKEY;

class Wini : public Installer {
public:
    static constexpr int32_t ConfigPathSize = 1560;   // 1559 characters and the NUL
    static constexpr int32_t HelpUrlSize = 4096;
    static constexpr const char* UnavailableFormat = "ERROR: %s is not available in this build";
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
    // value. The counter is process-wide and atomic. 0 with the UTF-8 path in
    // the buffer; -1 when no folder or name can be had, or when the path does
    // not fit the buffer (the file is then removed again).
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
    // Not built yet: fail with the unavailable message.
    ErrorChain* createEmbeddedInstaller(ErrorChain* error, const InstallationRecord& record,
                                        bool machineWide) override;
    int32_t uninstallIntegrated(InstallerUI* ui, const char* applicationName, const char* actionLogPath,
                                bool makeBackup) override;

    // ---- uninstall registration, running applications, USB (not built yet) ----
    bool isApplicationRegistered(const char* applicationName, int32_t flags) override;
    int32_t findRegisteredApplications(RefStringArray* out, const char* namePart, const char* publisher,
                                       int32_t flags) override;
    bool uninstallApplication(const char* applicationName, int32_t flags, InstallerUI* ui,
                              const char* arguments) override;
    ErrorChain* registerApplication(ErrorChain* error) override;
    int32_t countPublisherApplications() override;
    bool unregisterApplication(const char* applicationName) override;
    bool getAppInstallLog(const char* applicationName, char* buffer, int32_t size) override;
    bool isAppRunning(const char* executable, const char* directory) override;
    bool isUsbDevicePresent(uint32_t vendorId, uint32_t productId) override;
    bool stopApplication(const char* executable, bool stopFirst, const char* directory) override;

    // ---- environment variables (WiniEnvironment.cpp) ----
    //
    // The variables live under HKLM "SYSTEM\CurrentControlSet\Control\Session
    // Manager\Environment" when the installer is machine-wide, else under
    // HKCU "Environment". Only REG_SZ and REG_EXPAND_SZ values are read; an
    // empty value counts as absent; a value of any other type is never
    // overwritten: the operation fails with its FAILED line and no record.
    // ENV records (TAB-separated): "CREATE name", "REPLACE name prev",
    // "ADD name text" (Insert: "ADD name text;"), "NONE".
    // Null name: false. Action outside 1-4: "NONE" and true.
    bool setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action,
                                StringBuilder* undo, InstallerUI* ui, int32_t flags) override;
    // Undoes an ENV record; "NONE", an empty record or another kind: false.
    // ADD removes exactly one ";"-separated element equal to the added text
    // (an Insert record's text with its ";"), never part of another element.
    bool undoEnvironmentAction(const char* record, InstallerUI* ui) override;
    // WM_SETTINGCHANGE "Environment" to all top-level windows; always true.
    bool broadcastEnvironmentChange() override;

    // Whether two folder texts name the same folder: the identity of existing
    // folders (volume and file index); when either does not exist, their
    // texts compared without case, quotes, trailing separators, "/" as "\".
    // Writes nothing.
    static bool SameDirectoryProbe(const char* a, const char* b);
    // Whether a ";" list names the folder (quotes of the folder and of each
    // element ignored, empty elements skipped).
    static bool listContainsDirectory(const char* folder, const char* list);
    // Removes the first ";"-delimited occurrence of text from list (text
    // ending in ";" stands for an element and its separator); false when
    // there is none.
    static bool eraseListElement(std::string* list, const std::string& text);

    // ---- INI files (WiniIni.cpp) ----
    //
    // INI records (TAB-separated): "CREATE file section key new",
    // "REPLACE file section key previous", "NONE". The previous value is read
    // with the installer's own INI reader, whole (quotes and UTF-8 kept).
    // Operation 1 writes, 2 writes before beforeKey, 3 removes the key; 1/0.
    int32_t iniFileOperation(const char* file, const char* section, const char* key, const char* value,
                             int32_t operation, const char* beforeKey) override;
    // Mode 1 writes the value and fills the record; other modes: true, nothing
    // done. False when the record does not fit the buffer (nothing written).
    bool writeIniValue(const char* file, const char* section, const char* key, const char* value,
                       int32_t mode, char* undo, int32_t capacity, InstallerUI* ui, bool isPath,
                       const char* beforeKey) override;
    bool undoIniAction(const char* record, InstallerUI* ui) override;

    // ---- shortcuts (WiniShortcut.cpp) ----
    //
    // SHORTCUT record "CREATE\tpath". Progress line "%s shortcut %s".
    // Symlink (and 0), an empty path: false, no line. Uninstall: not built yet.
    bool createShortcut(ShortcutType type, const char* path, const char* target, const char* description,
                        const char* arguments, const char* directory, const char* icon, char* undo,
                        int32_t capacity, bool elevate, InstallerUI* ui) override;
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

    // ---- processes, firewall (not built yet) ----
    ErrorChain* runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                           const char* directory, InstallerUI* ui, int32_t pollMilliseconds, RefString* output,
                           const RunProgramExParams* extended) override;
    int32_t firewallAddApplication(const char* path, const char* name) override;
    int32_t firewallRemoveApplication(const char* path) override;
    int32_t firewallAddPort(const FirewallPortRecord& port) override;
    int32_t firewallUndoPort(const char* record) override;

    // Result codes of the unavailable operations that return an ErrorChain.
    enum WiniCode : int32_t { WiniUnavailable = -1 };

protected:
    // Logs UnavailableFormat with the operation's name.
    void logUnavailable(const char* operation) const;
    // keepResponsive when a UI is given.
    static void keepResponsive(InstallerUI* ui);
    // Appends the line to the UI (not flushed) and, when failed, to the
    // installer's error list.
    void reportProgress(InstallerUI* ui, const std::string& line, bool failed) const;

    // Environment helpers.
    enum EnvironmentPresence : int32_t { EnvironmentAbsent = 0, EnvironmentPresent = 1, EnvironmentForeign = 2 };
    HKEY environmentRoot() const noexcept;
    EnvironmentPresence readRegistryEnvironmentValue(const char* name, std::string* text, uint32_t* type) const;
    bool writeRegistryEnvironmentValue(const char* name, const std::string& text, uint32_t type) const;
    bool removeEnvironmentVariable(const char* name) const;
    bool setEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui,
                             int32_t flags);
    bool addEnvironmentValue(const char* name, const char* value, StringBuilder* undo, InstallerUI* ui,
                             int32_t flags, bool prepend);
    bool restoreEnvironmentValue(const std::string& rest, InstallerUI* ui);
    bool eraseEnvironmentPart(const std::string& rest, InstallerUI* ui);

    // INI helpers.
    bool iniValueNamesDirectory(const char* file, const char* section, const char* folder) const;
    bool removeIniValue(const std::string& rest, InstallerUI* ui);
    bool restoreIniValue(const std::string& rest, InstallerUI* ui);

private:
    int32_t debugLevel;
    int32_t guiMode;
    int32_t ignoreErrors;
    char configFilePath[ConfigPathSize];
};

// The kind of an undo record (up to the first TAB) and the rest after the run
// of TABs that follows it.
void splitRecordKind(const char* record, std::string* kind, std::string* rest);
// Reads an INI value whole (the buffer grows to fit); false when the key has
// no value line.
bool readIniValueWhole(const char* file, const char* section, const char* key, std::string* value);
