// Installer: the installation engine as one object. It owns what one
// installation or uninstallation run works on: the payload archive reader,
// the parsed installation script, the installation variables, the dialog
// model, the colour theme, the lists collected during the run and the log
// sink. The front ends and the dialog flow hold it only as the interface
// InstallExchangeInfo (its own header); the variable manager asks it for
// the predefined variables through PredefinedVariablesCallback; it reaches
// the operating system only through its virtual system operations, which
// the Windows platform layer implements in a derived class.
//
// One thread at a time works on an installer; the variable manager guards
// its own variables with its lock, so front ends may read them while a
// procedure runs.
//
// Results: operations that can fail with a cause take an ErrorChain*
// holder, reset it on entry and return it (empty: success). Text getters
// write into a (buffer, size) pair, cut to size - 1 characters and always
// terminated, and return 0 on success and -1 when there is no value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ActionLog.h"
#include "engine/ConfigurationFile.h"
#include "engine/DialogModel.h"
#include "engine/DiskSpaceEvaluator.h"
#include "engine/EmbeddedInstallations.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/FileSets.h"
#include "engine/PreviousInstallations.h"
#include "engine/ProductDescription.h"
#include "engine/Revert.h"
#include "engine/RunJournal.h"
#include "engine/SystemRecords.h"
#include "engine/Uninstallation.h"
#include "engine/VariableDefinitions.h"
#include "engine/VariableManager.h"
#include "foundation/CleanupLog.h"
#include "foundation/ErrorChain.h"
#include "foundation/FileReplace.h"
#include "foundation/GrowableArray.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringHashMap.h"
#include "payload/CommandLineArguments.h"
#include "payload/DecompressManager.h"

class BackupFile;
class ContentPipeline;
class PreparedContent;
class InstallerUI;
struct FileRecord;

class Installer : public InstallExchangeInfo, public PredefinedVariablesCallback {
public:
    static constexpr int32_t PathSize = 1560;  // 1559 characters and the NUL
    static constexpr int32_t ControlVariableNameSize = 200;
    static constexpr int32_t TempNameSize = 1560;

    // The steps of the initialisation pass of the script, in their order.
    enum ScriptStep : int32_t {
        StepParse = 1,
        StepLogVariables,
        StepProductDescription,
        StepDiskSpaceInfo,
        StepFileSets,
        StepColourThemes,
        StepUiConfiguration,
        StepDialogs,
        StepControlVariables,
        StepExcludedVariables,
        StepApplyColourTheme,
        StepPreviousInstallations,
        StepDefaultValues,
        StepLegacyInstallations,
        ScriptStepCount = StepLegacyInstallations
    };

    Installer() noexcept;
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;
    ~Installer() override;

    // ---- the query interface (product description and settings) ----
    // (ProductDescription.cpp; the state and the contract in
    // ProductDescription.h.)
    int32_t getFullName(char* buffer, int32_t size) override;
    int32_t getTitle(char* buffer, int32_t size) override;
    int32_t getMajorVersion(char* buffer, int32_t size) override;
    int32_t getFullVersion(char* buffer, int32_t size) override;
    int32_t getWebsite(char* buffer, int32_t size) override;
    int32_t getSupportEmail(char* buffer, int32_t size) override;
    int32_t getInstallLogFile(char* buffer, int32_t size) override;
    int32_t getInstallBackupFile(char* buffer, int32_t size) override;
    int32_t getUninstallCmd(char* buffer, int32_t size) override;
    int32_t getUninstallXmlFile(char* buffer, int32_t size) override;
    int32_t getInstallHelpUrl(char* buffer, int32_t size) override;
    int32_t getPreviousInstallationState() override { return previous.state; }
    bool isUninstallMode() override { return (initFlags & InitUninstall) != 0; }
    RefString getAbortMessage(int32_t kind, int32_t* skip) override;
    ErrorChain* GetAliasData(ErrorChain* error, const char* alias, AliasData* data) override;
    int32_t getFileSetDest(const char* alias, char* buffer, int32_t size) override;

    // ---- dialog model, colour theme and queries ----
    const DialogRecord* getExitConfirmationDialog() override;
    const DialogRecord* getDialog(int32_t dialog, int32_t subDialog) override;
    // The same record, writable: the dialog flow keeps a page's blocking
    // condition and its task states in it.
    DialogRecord* getDialogRecord(int32_t dialog, int32_t subDialog) override;
    int32_t getDialogCount() override;
    int32_t getDialogWidth(int32_t dialog) override;
    int32_t getDialogHeight(int32_t dialog) override;
    int32_t getSubDialogCount(int32_t dialog) override;
    int32_t getDependentElements(const char* name, int32_t dialog, int32_t subDialog) override;
    const ControlRecord* getControl(int32_t dialog, int32_t index, int32_t subDialog) override;
    int32_t getControlCount(int32_t dialog, int32_t subDialog) override;
    const ButtonRecord* getButton(int32_t dialog, int32_t index, int32_t subDialog) override;
    int32_t getButtonCount(int32_t dialog, int32_t subDialog) override;
    const FieldRecord* getField(int32_t dialog, int32_t index, int32_t subDialog) override;
    int32_t getTaskCount(int32_t dialog) override;
    const TaskRecord* getTask(int32_t dialog, int32_t index) override;
    int32_t getFieldCount(int32_t dialog, int32_t subDialog) override;
    bool hasCustomColours() override;
    uint32_t getThemeColour(int32_t index) override;
    DialogColours getDialogColours(int32_t dialog, int32_t subDialog) override;
    const UiConfigurationRecord* getUiConfiguration() override;

    // The readers of the script's dialogs, control variables, colour themes
    // and UI configuration (DialogParser.cpp, ColourTheme.cpp; the contract
    // in DialogModel.h).
    ErrorChain* parseDialogs(ErrorChain* error);
    bool parseControlVariables();
    void parseColourTheme();
    ErrorChain* parseUiConfiguration(ErrorChain* error);
    void applyThemeColours();
    void applyThemeColours(DialogRecord& dialog);
    void parseDialogAttributes(DialogRecord& record, int32_t element);
    int32_t parseFields(DialogRecord& record);
    int32_t parseControls(DialogRecord& record);
    int32_t parseButtons(DialogRecord& record);
    int32_t parseTriggers(DialogRecord& record);
    int32_t parseTaskList(DialogRecord& record, bool* present);
    int32_t parseSubDialogs(DialogRecord& record);

protected:
    // Reads the first ExitConfirmation element's controls and buttons into
    // the exit-confirmation record (its other attributes keep the defaults).
    void readExitConfirmationDialog();
    // Appends the DiskSpaceUpdate trigger of a tracked field's variable.
    bool appendDiskSpaceTrigger(DialogRecord& record, const char* variable);
    // ElementFields when a field of the page depends on the variable (its
    // Condition or Enable mentions it, or its variable is composed from a
    // template using $name); collects the ValidationVariable texts of the
    // fields looked at.
    int32_t dependentFields(const DialogRecord& page, const char* name, GrowableArray<const char*>& validationNames);
    // True when the variable is a composed one whose template holds "$name".
    bool composedFrom(const char* variable, const char* name);

public:
    // ---- end of dialog model ----

    // Copies at most 1559 characters; null: 1, else 0.
    int32_t setBaseDirectory(const char* text) override;
    // The base directory, or the program's own directory (with its trailing
    // separator) when none is set: 0; null buffer or size <= 0: 1.
    int32_t getBaseDirectory(char* buffer, int32_t size) override;
    DiskSpaceEvaluator* getDiskSpaceEvaluator() override { return &diskSpace; }
    int32_t setInstallerState(int32_t state) override;
    int32_t getInstallerState() override { return installerState; }
    VariableManager* getVariableManager() override { return &variables; }

    // ---- previous and legacy installations ----
    // (PreviousInstallations.cpp; the state and the contract in
    // PreviousInstallations.h.)

    using PreviousInstallationRecord = ::PreviousInstallationRecord;
    static constexpr uint8_t PreviousManual = ::PreviousManual;
    // Registry-search flags of the platform's registration operations.
    static constexpr int32_t SearchView32 = 1;        // the 32-bit registry view
    static constexpr int32_t SearchRunAsProgram = 2;  // run the uninstall command and wait

    int32_t detectLegacyApplications(bool skip);
    bool detectPreviousInstallations(bool skip);
    int32_t detectExternalLegacyApplications();
    void recordPreviousInstallations();
    int32_t uninstallPreviousInstallations(InstallerUI* ui);
    int32_t runIntegratedUninstall(Installer* second, InstallerUI* ui, const char* applicationName,
                                   const char* actionLogPath, bool makeBackup);
    int32_t getLegacyCount() const noexcept { return previous.legacyCount; }
    int32_t getListedCount() const noexcept { return previous.listedCount; }
    int32_t getExternalCount() const noexcept { return previous.externalCount; }
    const GrowableArray<PreviousInstallationRecord>& getPreviousInstallations() const noexcept
    {
        return previous.found;
    }
    // Whether uninstallPreviousInstallations ran in this installer.
    bool previousRemovalAttempted() const noexcept { return previous.uninstallAttempted; }
    // The dialog step ExternalUninstall.
    void initExternalInstallationCondition(class ExternalInstallationCondition* condition, DialogRecord* dialog,
                                           InstallerUI* ui) override;

protected:
    // The flags of an ExternalLegacyApplication element (SearchRunAsProgram,
    // SearchView32 for "x86") and whether it searches by name part.
    static int32_t externalSearchFlags(const char* details, bool* substring);
    // The number of registered applications an ExternalLegacyApplication
    // element names; each name is appended to names when given.
    int32_t findExternalApplications(int32_t node, int32_t flags, bool substring, RefStringArray* names);

public:
    // ---- end of previous and legacy installations ----

    // ---- installation procedure (InstallationProcedure.cpp) ----

    // The action steps after the copy, in order; a failed step sets its bit
    // (1 << step) in the procedure's failure bits.
    enum InstallStep : int32_t {
        InstallStepEnvironment = 0,
        InstallStepIniFiles,
        InstallStepModifyFiles,
        InstallStepShortcuts,
        InstallStepFirewall,
        InstallStepAdditional,
        InstallStepCount
    };
    // The installation: previous installations removed (once per process),
    // the temporary action log and backup file made, every selected file
    // copied out of the payload, the action steps run, the cleanup log
    // updated, the summary reported, and the action log and backup file put
    // where the script keeps them. 0 when every file and step succeeded;
    // -1 otherwise, also when no temporary file or action log can be had
    // (nothing is installed then) and when the action log cannot be put in
    // place (the temporary files are kept and named in the log).
    //
    // A file whose backup failed is not overwritten, and a file whose FILE
    // record cannot be written is not installed: either counts as failed.
    // The backup's checksum is taken over the content as written (after
    // ExpandVarsInFile), so that the restore recognises the file.
    int32_t install(InstallerUI* ui) override;

    // Starts unpacking the files' contents on other threads ahead of the
    // copy (for a run whose copy follows soon: the memory ahead is bounded,
    // as in the copy). Nothing touches the machine; the copy takes what was
    // unpacked when its records are still the ones it was started for, and
    // starts afresh otherwise.
    void prepareContent();
    // An installation whose copy follows its start (unattended): the
    // contents are unpacked ahead (prepareContent) as soon as the script's
    // file records are read.
    void setContentReadAhead(bool enabled) noexcept override { fileCopy.readAhead = enabled; }

protected:
    // The steps of install: the removal of a previous installation (once
    // per run), the copy of every file (1 when one failed), the action
    // steps (the bit 1 << step of each that failed), and the outcome in the
    // log, the InstallError control variable and the error list.
    void uninstallPreviousOnce(InstallerUI* ui);
    // Before the copy: every destination folder of the files to install is
    // made (DIR records for the levels made). A folder that cannot be made
    // (a drive that does not exist, a file in its path, a place where
    // nothing can be made) is named in the log, on the front end and in the
    // error list ("FAILED to create the folder ..."): false then.
    bool createDestinationFolders(InstallerUI* ui);
    int32_t copyFiles(InstallerUI* ui, BackupFile& backup);
    int32_t runInstallSteps(InstallerUI* ui);
    void reportInstallOutcome(InstallerUI* ui, bool failed, int32_t failedSteps);
    // One action step: the step's non-zero result is its failure.
    virtual int32_t runInstallStep(int32_t step, InstallerUI* ui);
    // The per-file steps of record index; false when the file failed.
    bool installOneFile(InstallerUI* ui, int32_t index, BackupFile& backup);
    // The content of record index with its catalogue digest: from the
    // copy's pipeline while it runs (unpacked ahead on other threads), else
    // unpacked here; the result is decompressAlias's either way.
    ErrorChain* fileContent(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest);
    // The catalogue size of each record that the pipeline may unpack ahead
    // (a destination and an alias, no condition of its own or of its file
    // set, content listed); -1 for the others, which are unpacked when
    // their turn comes.
    std::vector<int64_t> contentPipelineSizes() const;
    // Ends the workers that unpack ahead and drops what they unpacked (run
    // before the payload goes).
    void discardPreparedContent() noexcept;
    // Moves the finished action log and backup file to their places (each
    // replaced in one rename); 0, or -1 with the temporary files kept.
    int32_t placeInstallationFiles(const char* tempLog, const char* tempBackup);

public:
    // ---- end of installation procedure ----

    // ---- embedded installations (EmbeddedInstallations.cpp) ----

    // Creates an installer for each InstallationBinary element of the
    // script, in document order, through createEmbeddedInstaller; the first
    // bad element ends it (method "Installer::initEmbeddedInstallations",
    // -1). An alias must name an installation of this payload; an embedded
    // installation is elevated only when this installer is. An embedded
    // archive whose header places a blob or its own table beyond the bytes
    // of its table record is refused before any installer reads it (cause:
    // "The %s of embedded installation \"%s\" does not lie within its %lld
    // bytes", code -4).
    ErrorChain* initEmbeddedInstallations(ErrorChain* error) override;
    // Prepares the installer in *holder for the installation record (its
    // payload inside this installer's installations data, its variables
    // under the record's alias) and takes it over: *holder becomes null. On
    // failure the installer stays with the caller.
    ErrorChain* commonInitEmbeddedInstaller(ErrorChain* error, Installer** holder,
                                            const InstallationRecord& installation);
    // Installs the embedded installation with that alias, registers it,
    // runs its PostInstall step and drops its revert data (method
    // "Installer::installEmbedded", -1, at the first failing step). A
    // failure is named in the error list ("FAILED embedded installation: "
    // and the chain's messages) and, unless errors are ignored, counts as a
    // failure of this installation (installationFailed): this one is then
    // not registered, and its revert (revertInstallation) undoes the failed
    // embedded run first; an embedded product registered before its
    // post-install step failed is unregistered at once.
    ErrorChain* installEmbedded(ErrorChain* error, const char* alias, InstallerUI* ui) override;
    int32_t getEmbeddedInstallerCount() const noexcept { return embeddedRuns.installers.count; }
    Installer* getEmbeddedInstaller(int32_t index) const noexcept
    {
        return index >= 0 && index < embeddedRuns.installers.count ? embeddedRuns.installers[index] : nullptr;
    }

protected:
    // The PostInstall step of an embedded installation.
    virtual int32_t runEmbeddedPostInstall(InstallerUI* ui);
    // The failure of installEmbedded (its error made): named and counted,
    // as installEmbedded says. embedded: the failed installer, or null.
    ErrorChain* failEmbeddedInstallation(ErrorChain* error, Installer* embedded, bool registered, InstallerUI* ui);
    // Whether an embedded installation failed and has not been reverted.
    bool embeddedInstallationUnreverted() const noexcept;
    // Reverts each of those, newest first; the results ORed.
    int32_t revertFailedEmbeddedInstallations(InstallerUI* ui);

public:
    // ---- end of embedded installations ----

    // ---- triggers and dialog conditions ----
    // (Triggers.cpp, DialogConditions.cpp; the condition classes in
    // DialogConditions.h.)

    // The dialog flow's part in the triggers. Its dialog manager, reached
    // through the front end (InstallerUI::getDialogManager), tells the
    // current position and performs the UI action words; the dialog flow
    // hands these two calls over here. Without them (or without a dialog
    // manager) a UI trigger does nothing and a DebugExpression trigger logs
    // the position (-1, -1).
    // (DialogFlowHooks: InstallExchangeInfo.h.)
    void setDialogFlowHooks(const DialogFlowHooks& hooks) noexcept override { dialogFlowHooks = hooks; }

    // Runs, in list order, every trigger whose TriggerEvaluation bits meet
    // the mask and whose Condition holds (empty or faulty: holds); each
    // trigger sees what the ones before it changed. ui (may be null) is
    // needed by the RunActions, UI and DebugExpression types only. Failures
    // are log lines and the next trigger runs:
    //   "WARNING: Trying to reset non-existent variable: %s"
    //   "ERROR: Empty source string is invalid for StringReplace triggers! (Variable %s)"
    //   "WARNING: Unknown or predefined variable used for StringReplace trigger: %s"
    //   "WARNING: Empty debug trigger in dialog (%d, %d)"
    //   "DEBUG: Dlg (%d, %d) trigger expanded value: %s"
    //   "WARNING: %s" (the disk-space evaluator's error)
    //   "WARNING: Missing attributes or data for trigger 'ReadRegistry'"
    //   and the ReadRegistry errors of the DefValues triggers
    //   "WARNING: Unrecognized trigger type (%d)"
    // FreeMemory releases the payload's blobs (clearPayload) but keeps the
    // file-set and file records, so that a later installation, CreateFile
    // or unpack fails for each file with the payload's "not found" error
    // instead of copying nothing and reporting success. Returns the mask.
    int32_t executeTriggers(int32_t mask, const GrowableArray<TriggerRecord>& triggers, InstallerUI* ui) override;

    // Empties the condition's list and walks the dialog element's children
    // in document order, each only when its Condition holds: TestApp adds an
    // entry (the text, the expanded Directory or none); TerminateApp stops
    // that application at once (stopApplication; Service "true" without
    // regard to case); TerminateSequence runs the section of programs of
    // that tag (runFiles) with ui. Other tags are ignored. A TerminateApp
    // with Service and without Directory runs the program's "-stop" only
    // for a process in the product's base directory; otherwise the first
    // process of that name is terminated without it. Every stop request is
    // logged ("Terminate application \"%s\" (directory: %s, service: %d)").
    void initRunningAppsCondition(class RunningAppsCondition* condition, const DialogRecord& dialog,
                                  InstallerUI* ui) override;
    // Appends an entry for every TestUsb child whose Condition holds and
    // whose VID and PID (hexadecimal, cut to 16 bits, missing: 0) are both
    // non-zero; must-be-present when the dialog's name is exactly
    // "AttachUSB".
    void initAttachedUsbCondition(class AttachedUsbCondition* condition, const DialogRecord& dialog) override;
    // The condition's test against this installer's system operations.
    int32_t testCondition(DlgCondition* condition, InstallerUI* ui) override;

protected:
    void runTrigger(const TriggerRecord& trigger, InstallerUI* ui);
    void runStringReplaceTrigger(const TriggerRecord& trigger);
    void runFileCheckTrigger(const TriggerRecord& trigger);
    void runDebugTrigger(const TriggerRecord& trigger, InstallerUI* ui);
    void runDiskSpaceTrigger(const TriggerRecord& trigger);
    // The position of the front end's dialog manager; (-1, -1) without one.
    void dialogFlowPosition(InstallerUI* ui, int32_t* dialog, int32_t* subDialog);
    // Whether a child element's Condition holds (absent: holds).
    bool childConditionHolds(int32_t node);
    void terminateApplication(int32_t node);

    DialogFlowHooks dialogFlowHooks{nullptr, nullptr};

public:
    // ---- end of triggers ----

    // ---- directory fields and the material-library download ----
    // Normalises the value of every Directory field's variable (white space
    // trimmed, "/" turned into "\\", runs of "\\" collapsed after the first
    // character); run before CopyProgress and EmbeddedInstall.
    void refreshDirectoryFields() override;
    // The special dialog MtllibDownload: 0 on success, else non-zero.
    int32_t downloadMaterialLibrary(InstallerUI* ui) override;
    // The button action AbortMtlDownload: asks a running download to stop
    // and waits for its end; nothing without one.
    void abortMaterialLibraryDownload() override;
    // The download object (null before the first download).
    class MtlLibDownloadImpl* getMtlLibDownload() const noexcept { return mtlLibDownload; }

protected:
    // The variable initialisation's step: when the MtllibDldDir control
    // slot names a stored variable, MTLLIB_DOWNLOAD_DIR receives the
    // default material-library folder (a failure is logged).
    void applyMtlLibDefault();
    // Stops a running download, waits for it and destroys the download
    // object; run by the destructor.
    void releaseMtlLibDownload();

    class MtlLibDownloadImpl* mtlLibDownload = nullptr;

public:
    // ---- end of the material-library download ----

    // ---- system operations (the platform layer overrides them) ----

    // Creates the installer of an embedded installation and hands it to the
    // engine.
    virtual ErrorChain* createEmbeddedInstaller(ErrorChain* error, const InstallationRecord& record,
                                                bool machineWide) = 0;
    // Uninstalls another product through a temporary installer; makeBackup:
    // back up what it removes so that a revert can restore it. Default -1.
    virtual int32_t uninstallIntegrated(InstallerUI* ui, const char* applicationName, const char* actionLogPath,
                                        bool makeBackup);
    // Opens the product's help. Default false.
    bool openHelp() override;
    // Default false.
    virtual bool isApplicationRegistered(const char* applicationName, int32_t flags);
    // The number of registered products of the publisher (whose key name
    // contains namePart, when given), their names added to out. Default 0.
    virtual int32_t findRegisteredApplications(RefStringArray* out, const char* namePart, const char* publisher,
                                               int32_t flags);
    // Runs a registered product's uninstall command. Default true.
    virtual bool uninstallApplication(const char* applicationName, int32_t flags, InstallerUI* ui,
                                      const char* arguments);
    // Writes this product's uninstall registration. Default: nothing, success.
    ErrorChain* registerApplication(ErrorChain* error) override;
    virtual int32_t countPublisherApplications() = 0;
    // Default true.
    bool unregisterApplication(const char* applicationName) override;
    virtual bool isAppRunning(const char* executable, const char* directory) = 0;
    virtual bool isUsbDevicePresent(uint32_t vendorId, uint32_t productId) = 0;
    virtual bool stopApplication(const char* executable, bool stopFirst, const char* directory) = 0;
    // flags EnvironmentFlags; undo receives the ENV record.
    virtual bool setEnvironmentVariable(const char* name, const char* value, EnvironmentAction action,
                                        StringBuilder* undo, InstallerUI* ui, int32_t flags) = 0;
    virtual bool undoEnvironmentAction(const char* record, InstallerUI* ui) = 0;
    virtual bool broadcastEnvironmentChange() = 0;
    // operation 1 write, 2 write before beforeKey, 3 remove the key.
    virtual int32_t iniFileOperation(const char* file, const char* section, const char* key, const char* value,
                                     int32_t operation, const char* beforeKey) = 0;
    // mode 1 writes and fills undo with the INI record.
    virtual bool writeIniValue(const char* file, const char* section, const char* key, const char* value, int32_t mode,
                               char* undo, int32_t capacity, InstallerUI* ui, bool isPath, const char* beforeKey) = 0;
    virtual bool undoIniAction(const char* record, InstallerUI* ui) = 0;
    // Text-file modification; the engine's own (false: an error).
    virtual bool modifyFile(const char* target, const char* source, int32_t mode, char* record, int32_t capacity,
                            InstallerUI* ui);
    virtual bool undoModifyFile(char* record, InstallerUI* ui);
    // flags ShortcutFlags-style elevate; undo receives the SHORTCUT record.
    virtual bool createShortcut(ShortcutType type, const char* path, const char* target, const char* description,
                                const char* arguments, const char* directory, const char* icon, char* undo,
                                int32_t capacity, bool elevate, InstallerUI* ui) = 0;
    virtual bool undoShortcut(const char* record, InstallerUI* ui) = 0;
    // flags RunProgramFlags; output receives the captured text (RunCaptureOutput).
    ErrorChain* runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                           const char* directory, InstallerUI* ui, int32_t pollMilliseconds, RefString* output,
                           const RunProgramExParams* extended) override = 0;
    // Copies in blocks of 1024 bytes; false when either file cannot be opened
    // or a read or write fails (no stream is left open).
    bool copyFile(const char* source, const char* target) override;
    virtual void setConfigFile(const char* path) = 0;
    virtual bool getConfigFile(char* buffer, int32_t size) = 0;
    // Called for each file that is in place after its copy step. Does nothing.
    virtual void onFileInstalled(const char* target, const FileRecord* file);
    // The action-log path in another product's uninstall string. Default false.
    virtual bool getAppInstallLog(const char* applicationName, char* buffer, int32_t size);
    // FirewallResult.
    virtual int32_t firewallAddApplication(const char* path, const char* name) = 0;
    virtual int32_t firewallRemoveApplication(const char* path) = 0;
    virtual int32_t firewallAddPort(const FirewallPortRecord& port) = 0;
    virtual int32_t firewallUndoPort(const char* record) = 0;

    // ---- variables: predefined variables and variable definitions ----
    // (VariableDefinitions.cpp, PredefinedVariables.cpp; the state and the
    // contract in VariableDefinitions.h.)

    // The predefined variables: LookupAnswered (1) with the value, or
    // LookupNotFound (2).
    int32_t getPredefinedVariable(const char* name, char* buffer, int32_t size) override;

    using ExcludeFlags = ::ExcludeFlags;
    using ExcludedVariable = ::ExcludedVariable;
    static constexpr ExcludeFlags ExcludeNone = ::ExcludeNone;
    static constexpr ExcludeFlags ExcludeLog = ::ExcludeLog;
    static constexpr ExcludeFlags ExcludeConfig = ::ExcludeConfig;
    static constexpr ExcludeFlags ExcludeAll = ::ExcludeAll;
    // Where a DefValues document comes from.
    enum DefinitionOrigin : int32_t {
        DefinitionsFromScript = 0,
        // The configuration file: its plain "value" definitions keep the
        // verbatim and temporary bits that the script gave the variable.
        DefinitionsFromConfigFile = 1
    };

    // The script's definitions, the configuration file and the options: 0,
    // or -1.
    int32_t initVariables();
    // One DefValues document: 0, or -1 without DefValues.
    int32_t parseDefValues(const PXML& document, DefinitionOrigin origin = DefinitionsFromScript);
    // The VARIABLE_ options of the command line. 0.
    int32_t applyCommandLineVariables();
    void warnUnknownVariableOption(const char* name);
    const RefStringArray& getCommandLineWarnings() const noexcept override
    {
        return variableListing.commandLineWarnings;
    }
    // The exclusion list, and the temporary variables added to it.
    void parseExcludeVariables();
    void excludeTemporaryVariables();
    // Whether the variable may be written to that listing (ExcludeLog,
    // ExcludeConfig).
    bool isVariableWritable(const char* name, int32_t bit) const noexcept;
    const GrowableArray<ExcludedVariable>& getExcludedVariables() const noexcept { return variableListing.excluded; }

protected:
    // The XML and SHELL forms of the predefined variables (buffer may be null).
    int32_t getScriptVariable(const char* path, char* buffer, int32_t size);
    int32_t getShellFolderVariable(const char* id, char* buffer, int32_t size);

    struct DefinitionContext;
    // Appends an entry; false when memory runs out.
    bool addExcludedVariable(const char* name, int32_t flags);
    int32_t readConfigurationFile();
    void logVariables();
    void firstPassDefinition(const PXML& document, int32_t node, DefinitionOrigin origin);
    void secondPassDefinition(const PXML& document, int32_t node, DefinitionOrigin origin);
    bool readDefinitionTrigger(const PXML& document, int32_t node, GrowableArray<TriggerRecord>& triggers);
    void runDefinitionTriggers(const GrowableArray<TriggerRecord>& triggers);
    void runReadRegistryTrigger(const TriggerRecord& trigger);
    // The validation and password-field variables of one page.
    void excludeFieldVariables(const DialogRecord& page);
    void runRegistryRead(DefinitionContext& definition);
    void runRegistryMatch(DefinitionContext& definition);
    void runInstallVarSource(DefinitionContext& definition);
    void runInstallAppSource(DefinitionContext& definition);
    void runValueSource(DefinitionContext& definition);
    void runExpandVarSource(DefinitionContext& definition);
    void runCheckProcSource(DefinitionContext& definition);
    void runCommandLineSource(DefinitionContext& definition);
    void runCheckFileSource(DefinitionContext& definition);
    void runEnvironmentSource(DefinitionContext& definition);
    void runXmlDataSource(DefinitionContext& definition);

public:
    // ---- end of variables ----

    // ---- file sets, disk space and registry operations ----

    // Registers the text of every Track child of the first DiskSpaceInfo
    // element as a watched variable of the disk-space evaluator. 0, or -1
    // when memory runs out.
    int32_t parseDiskSpaceInfo();
    // Appends a FileSetRecord for every FileSet element with a Name (in
    // document order) and a FileRecord for every FN child with text (exact
    // tag, last child first), and hands each to the disk-space evaluator.
    // Nothing is cleared first. Outside uninstall mode each file's size comes
    // from the payload catalogue: an alias it does not hold is logged ("ERROR:
    // Could not find info for file: %s" with the error) and kept with size 0;
    // a size of 2^31 - 1 or more is logged ("WARNING: Unsupported file size
    // encountered with alias %s") and kept as 2^31 - 1. 0; -1 (logged) when
    // memory runs out: the records read so far stay.
    int32_t parseFileSets();
    const GrowableArray<FileSetRecord>& getFileSets() const noexcept { return fileCopy.fileSets; }
    const GrowableArray<FileRecord>& getFiles() const noexcept { return fileCopy.files; }
    // Releases the file-set and file records.
    void releaseFileSets() noexcept;

    // The Registry element at that index (tag compared without regard to
    // case; any other index is ignored): each child with attributes whose
    // Condition holds adds or removes a key or value (RegistryOperations.h,
    // actions/RegistryActions.cpp). The REGKEY and REGVAL records go to the
    // installed action log: the installer's action-log console when it is
    // open, else the existing file named by getInstallLogFile, opened for
    // appending and closed at the end (no records when there is none).
    // Errors never stop the section: at debug level 2 and above they are
    // logged ("ERROR: Registry action returned error result: %s (Place:
    // %s|Path: %s|Value: %s)") and the next child runs.
    // A child that fails is named in the log, on the front end and in the
    // error list ("FAILED registry action %s %s\\%s: %s": the action, its
    // place and key, the reason). Returns the number of children that
    // failed.
    int32_t runRegistryActions(InstallerUI* ui, int32_t element);
    // The same with the records going to the console (none when it is null),
    // through ActionLog::writeRecord.
    int32_t runRegistryActions(InstallerUI* ui, int32_t element, PConsole* records);

protected:
    int32_t parseFileSetEntries(int32_t set, int32_t setIndex, bool uninstalling);
    void readFileEntry(int32_t entry, int32_t setIndex, bool uninstalling, FileRecord& record);
    int32_t payloadFileSize(const char* alias);
    // One child of a Registry element: true when it failed (an AddKey of a
    // key that exists is logged as its error but does not fail).
    bool runRegistryAction(InstallerUI* ui, int32_t child, PConsole* records);
    // AddValue and AddKey with their records (records null: none); true on
    // an error, also for a path or name that a record cannot hold as it is.
    // *reason (may be null) receives why; it stays empty for an AddKey of a
    // key that existed (no level created: an error of the action that is
    // no failure of the run).
    bool addRegistryValue(const char* place, const char* path, const char* type, const char* valueName,
                          const char* data, PConsole* records, RefString* reason = nullptr);
    bool addRegistryKey(const char* place, const char* path, PConsole* records, RefString* reason = nullptr);
    // Names a failed child of a Registry element (runRegistryActions).
    void reportFailedRegistryAction(InstallerUI* ui, const char* tag, const char* place, const char* path,
                                    const char* valueName, const RefString& reason);

public:
    // ---- end of file sets ----

    // ---- action log and backup file ----
    // (ActionLog.cpp; the format and its messages are in ActionLog.h.)

    // Reads the action log at path into the parsed action log and takes its
    // lines 1 and 2 as the installed script's and the backup file's paths.
    // Logs "Parsing installation log" once the file is open, and a warning
    // when damaged lines were passed over. Failures (method
    // "Installer::parseInstallationLog", code -1): EmptyPath, OpenFailed
    // (with the C run-time's error text), ReadFailed, OutOfMemory; on every
    // failure the parsed action log is left as it was.
    ErrorChain* parseInstallationLog(ErrorChain* error, const char* path);
    // Sets the variables of the parsed log's VAR lines, in order, through the
    // variable manager's ordinary setter (flags kept). A name-only line sets
    // the empty text; a "$" name (an environment variable) is passed over
    // with a warning. Failures (method "Installer::initValuesFromLogFile",
    // -1): NotParsed; FormatError for a line without a name (the lines
    // before it stay applied, none after it is read).
    ErrorChain* initValuesFromLogFile(ErrorChain* error);
    // Sets the variables stored in the action log of the installed copy of
    // this product (getAppInstallLog of the full name). The log is parsed
    // aside: the installer's parsed action log is not touched. Failures
    // (method "Installer::initValuesFromLogWrapper", -1): NoAppName,
    // NoLogPath; the parse's failures unchanged; FormatError.
    ErrorChain* initValuesFromLogWrapper(ErrorChain* error);
    // Reads one variable out of any action log: the VAR lines (at most the
    // count of the first line that begins with "NUMVARS" and a TAB) are
    // searched for the name (exact case); the value is copied, cut to
    // size - 1 characters. False for a null argument, a file that cannot be
    // opened, no NUMVARS line, or no such variable.
    bool readLogVariable(const char* logPath, const char* name, char* buffer, int32_t size);
    // Writes the NUMVARS line and one VAR line per logged variable
    // (isLoggedVariable) through the console. 0, or -1 when memory ran out
    // (the lines written then agree with their count).
    int32_t writeLogVariables(PConsole* console);
    // Rewrites the variable block of the installed action log
    // (getInstallLogFile) with the current values: the lines before the
    // first line beginning with "NUMVARS" and a TAB and those after the VAR
    // lines that follow it are copied byte for byte, whatever their length.
    // The new log is written next to the old one and replaces it only when
    // complete; on every failure the old log stays as it was and no
    // temporary file is left. Throws InstallerError: NoInstallLogPath,
    // OpenLogFailed, VariablesFailed, TempLogFailed, NoVariables,
    // ReadLogFailed, WriteLogFailed, ReplaceLogFailed.
    void updateLogVariables();
    // Writes one record to the installer's action-log console
    // (ActionLog::writeRecord).
    bool writeActionRecord(ActionLogRecord kind, std::initializer_list<const char*> fields);
    // Whether a variable goes into the action log's variable block: not
    // temporary (VariableTemporary), not excluded from the log
    // (isVariableWritable with ExcludeLog) and not the variable of a
    // password field (also before the exclusion list is built).
    bool isLoggedVariable(const VariableRecord& record);
    // Whether a field of type FieldPassword in any dialog or sub-dialog (or
    // the exit confirmation) edits the variable.
    bool isPasswordVariable(const char* name);
    const ParsedActionLog& getParsedActionLog() const noexcept { return uninstallPass.parsedActionLog; }
    // Empties the parsed action log and forgets the paths of its lines 1
    // and 2.
    void clearParsedActionLog() noexcept;

    // (BackupFile.cpp) Saves the files and shortcuts listed in another
    // product's action log into a new backup file and its DIR paths into a
    // dirs file, before that product is uninstalled, so that a revert can
    // restore them. Backup files among them are copied aside (the saved
    // copies). False when the log or the dirs file cannot be opened, or
    // when an add failed (the pass stops there). Messages: see BackupFile.h.
    bool backupPreviousInstallationFiles(InstallerUI* ui, const char* backupPath, const char* dirsPath,
                                         const char* logPath);
    // The saved copies: (path of a backup file, path of its temporary copy).
    BackedUpFileArray& getBackedUpFiles() noexcept { return revertData.backedUpFiles; }

protected:
    ErrorChain* readActionLogFile(ErrorChain* error, const char* path, ParsedActionLog* out);
    ErrorChain* setVariablesFromLog(ErrorChain* error, const ParsedActionLog& parsed, const char* method);
    // The VAR lines of the logged variables, composed; false when memory ran
    // out (lines then holds what could be had).
    bool collectLogVariableLines(RefStringArray& lines);

public:
    // ---- end of action log ----

    // ---- script actions: programs, files and system actions ----
    // (engine/actions/: ProgramActions.cpp, EnvironmentActions.cpp,
    // IniFileActions.cpp, ShortcutActions.cpp, FirewallActions.cpp,
    // TextFileModification.cpp; the FILE and DIR records' undo in
    // FileRecords.cpp.)

    // What runProgramAction starts: the program (its own first token, put
    // in double quotes by the platform), the arguments as written, the
    // working directory (null: none) and the RunProgramFlags.
    struct ProgramSpec {
        const char* program;
        const char* arguments;
        const char* directory;
        int32_t flags;
    };

    // Runs every element with that tag, in document order, whose Condition
    // holds: each child is one action (OpenDocument, OpenURL, RunProgram,
    // RunProgramEx, CopyFile, Registry, RemoveFile, RemoveDir, CreateFile,
    // ChangeOwner). An action's status (0 success) goes to its
    // ResultVariable (absolute value) and to the log; it never stops the
    // section. Refused, with status 1 and a warning: a RemoveFile or
    // RemoveDir whose target is not strictly expandable or not a safe
    // absolute path (isSafeRemovalTarget); a program whose path holds a
    // double quote or a line end, or whose Arguments get one from a
    // variable's value; an OpenURL whose address is not http, https or
    // mailto. -1 for a null tag; 1 when a CreateFile failed; else 0.
    int32_t runFiles(InstallerUI* ui, const char* tag) override;
    // The same, counting into *failedActions (may be null) every action that
    // failed with an error: each is named in the log, on the front end and
    // in the error list ("FAILED <action> ..." with its target and the
    // reason). What stays a warning is not counted: a refused removal or
    // address, a removal of what is not there, ChangeOwner, an unknown
    // action, and the non-zero exit code of a program whose ResultVariable
    // takes it. A Registry action counts each of its children that failed.
    int32_t runFiles(InstallerUI* ui, const char* tag, int32_t* failedActions);
    // Starts one program through runProgram and logs the start ("%s%s was
    // %sstarted: ..."). Returns runProgram's error (a waited-for program's
    // non-zero exit code is the error's code).
    ErrorChain* runProgramAction(ErrorChain* error, const ProgramSpec& spec, const RunProgramExParams* extended,
                                 InstallerUI* ui, int32_t pollMilliseconds, const char* kind, bool shortReport);
    // Reads the children of a RunProgramEx element into params and the
    // program path (FileName, strictly expanded, the last one counts).
    // Method "RunProgramEx": -1 "Invalid input node index", -2 "Unable to
    // enumerate node children", -3 "Could not expand the FileName tag data
    // (missing variables?)". A failing Environment, Pipe or Argument child
    // is dropped with a warning.
    ErrorChain* parseRunProgramEx(ErrorChain* error, RunProgramExParams* params, RefString* program, int32_t element);
    // One child each; -1 with the reason (method "RunProgramEx"). An
    // Argument is stored quoted by the Windows rules when it is empty or
    // holds a blank, a tab or a double quote, so that joined by blanks it
    // stays one argument.
    ErrorChain* parseRunProgramArgument(ErrorChain* error, RunProgramExParams* params, int32_t node);
    ErrorChain* parseRunProgramEnvironment(ErrorChain* error, RunProgramExParams* params, int32_t node);
    ErrorChain* parseRunProgramPipe(ErrorChain* error, RunProgramExParams* params, int32_t node);
    // Writes a payload file ("installation/alias" from that embedded
    // installation) into the existing folder under the base name of its
    // source; expand: variables expanded in a content below 1 MiB (the
    // whole content, NUL bytes kept); strip: the extension dropped. Throws
    // InstallerError ("ERROR: Alias and/or destingation are not specified!",
    // "ERROR: Could not decompress alias: %s (%s)", "ERROR: Destination
    // directory does NOT exist (%s)!", "ERROR: Could not create file
    // (%s)!").
    void decompressAliasToFile(const char* alias, const char* folder, bool expand, bool strip, uint32_t mode);

    // Whether a path may be deleted by a script's RemoveFile or RemoveDir
    // (and other destructive targets): an absolute path of this system that
    // is not a drive root, a network share or server, a protected folder
    // (FileActionCalls) or a folder above one, and that holds no
    // unexpanded "[NAME]" reference (unless keepBrackets). *reason (may be
    // null) receives why not. The path is judged in its normalised form
    // ("." and ".." resolved), which normalised receives (may be null).
    bool isSafeRemovalTarget(const char* path, bool keepBrackets, RefString* normalised, RefString* reason);
    // The well-known variables of the system's own environment (PATH,
    // PATHEXT, SystemRoot, windir, ComSpec, TEMP, TMP, OS, PSModulePath and
    // the like, without regard to case), which a Remove never deletes whole.
    static bool isSystemEnvironmentVariable(const char* name) noexcept;

    // The action steps of the installation; records go to the action-log
    // console (null: none). Environment: non-zero when an item or the
    // broadcast failed; a Remove of a system variable is skipped with a
    // warning; cleanup-log ENV entries only for variables that the action
    // created. INI: 1 when an item failed without IgnoreErrors (a failed
    // item writes no record). Shortcuts: 1 when a folder or a shortcut
    // failed. Firewall: -1 when a change failed (a port outside 1..65535 or
    // without a valid protocol is a failure).
    int32_t runEnvironmentActions(PConsole* records, InstallerUI* ui);
    int32_t runIniFileActions(PConsole* records, InstallerUI* ui);
    int32_t runShortcutActions(PConsole* records, InstallerUI* ui);
    int32_t runFirewallActions(PConsole* records, InstallerUI* ui);
    // The undo of one FIREWALL record (the text after the keyword): false
    // when the removal failed with an error or the record is not one.
    bool undoFirewallActions(const char* record, InstallerUI* ui);
    // Every ModifyFiles/File entry with Command AddAfter: modifyFile and
    // one MODIFYFILE record (empty after a failure). 1 when one failed.
    int32_t runModifyFiles(PConsole* records, InstallerUI* ui);

protected:
    // One action of a section as its handler sees it: its element and kind,
    // its settings and its expanded texts; one handler per kind
    // (actions/ProgramActions.cpp).
    struct FileAction;
    // One action of a section; *createFailed is set when a CreateFile threw.
    // *failedActions (may be null) counts the actions that failed with an
    // error (runFiles).
    void runFileAction(InstallerUI* ui, int32_t section, int32_t child, bool* createFailed,
                       int32_t* failedActions = nullptr);
    // The Arguments text expanded; false (logged) when a variable's value
    // brings a double quote, a CR or an LF into it.
    bool expandArguments(const char* text, RefString* out);

public:
    // ---- end of script actions ----

    // ---- cleanup log, uninstallation and revert ----
    // (actions/CleanupActions.cpp, Uninstallation.cpp, Revert.cpp; the state, the file format and the contract in
    // CleanupLogFile.h, Uninstallation.h and Revert.h; the extra file-system calls in UninstallCalls.h.)

    int32_t updateCleanupLog();
    // The special dialog InstallationCleanup.
    int32_t runCleanupActions(InstallerUI* ui) override;
    // The dialog step CleanupDetails.
    void listCleanupDetails(InstallerUI* ui) override;
    CleanupLog& getCleanupLog() noexcept { return cleanupLog; }

    using CreatedDirectory = ::CreatedDirectory;

    int32_t uninstall(InstallerUI* ui, bool upperHalf) override;
    // The dialog step PreUninstall.
    int32_t preUninstall(InstallerUI* ui) override;
    int32_t removeCreatedDirectory(const CreatedDirectory& directory, PConsole* console, InstallerUI* ui,
                                   FixedStringList* errors);
    bool waitForRunningExecutable(InstallerUI* ui, const char* path, int32_t limitMilliseconds);
    void initUninstallation(InstallerUI* ui, PConsole* sink);
    void applyUninstallOverrides(Installer* uninstalled, const char* applicationName);
    // The special dialog Uninstall.
    int32_t uninstallPrevious(InstallerUI* ui) override;

    void setUnregisterBeforeOwnFiles(bool on) noexcept override { uninstallPass.unregisterBeforeOwnFiles = on; }
    PassUnregistration unregisteredByPass() const noexcept override { return uninstallPass.passUnregistration; }
    static constexpr const char* KeptForRerunText =
        "The product stays registered with its action log: run its uninstaller again once what is named above can "
        "be removed.";

    void setWaitingParentImage(const char* path) override;
    bool removeDeferred(InstallerUI* ui);

    using IntegratedUninstallRecord = ::IntegratedUninstallRecord;

    void setWrittenInstallation(const char* actionLogPath, const char* backupPath);
    const RefString& getWrittenActionLog() const noexcept { return revertData.writtenActionLog; }
    // The special dialog RevertInstallation.
    int32_t revertInstallation(InstallerUI* ui) override;
    bool installationFailed() const noexcept override { return revertData.failedInstallation; }
    bool failedInstallationUnreverted() const noexcept override
    {
        return (revertData.failedInstallation && !revertData.failedInstallationReverted) ||
            embeddedInstallationUnreverted();
    }
    // The special dialog RevertUninstallation.
    int32_t revertUninstallation(InstallerUI* ui) override;
    bool unpackApplicationBackup(InstallerUI* ui, const IntegratedUninstallRecord& record);
    int32_t deleteRevertData();
    GrowableArray<IntegratedUninstallRecord>& getIntegratedUninstalls() noexcept
    {
        return revertData.integratedUninstalls;
    }

protected:
    // The pass's calls of the script actions, overridable by tests.
    virtual void runPreUninstallSection(InstallerUI* ui);
    virtual bool undoFirewallRecord(const char* text, InstallerUI* ui);

    // Which records undoActionRecords undoes.
    enum UndoPhase : int32_t { UndoEverything, UndoAllButDirectories, UndoDirectoriesOnly };
    int32_t undoActionRecords(InstallerUI* ui, bool upperHalf, bool restored, int32_t* done, int32_t total,
                              bool* errorSeen, UndoPhase phase = UndoEverything);
    void undoEarlierRuns(InstallerUI* ui, bool upperHalf, int32_t* done, int32_t* total, bool* errorSeen);
    // One record as the pass hands it to its family's undo.
    struct UndoStep {
        const RefStringArray& records;
        int32_t index;
        const char* line;
        const char* rest;
        bool restored;
        int32_t done;
    };
    // What the undo of one record came to: UndoFailed fails the pass.
    enum UndoResult : int32_t { Undone, UndoFailed };
    // The undo of one record of each family, beside its do in the family's file.
    UndoResult undoRegistryValueStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoRegistryKeyStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoFirewallStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoShortcutStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoModifyFileStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoIniStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoEnvironmentStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoFileStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoDirectoryStep(const UndoStep& step, InstallerUI* ui);
    UndoResult undoEnvironmentRecord(const char* text, InstallerUI* ui);
    void reportUndoFailure(InstallerUI* ui, const char* what, const char* record);
    bool undoFileRecord(const char* line, bool restored, InstallerUI* ui, int32_t index);
    bool undoUnfinishedNewFile(const char* line, InstallerUI* ui, int32_t index);
    void runUninstallWildcards(InstallerUI* ui, int32_t* shown);
    void removeOwnLogFiles(InstallerUI* ui, const char* backupPath, bool failedSoFar);
    void keepRecordsForRerun(InstallerUI* ui);
    void removeEmptyCreatedFolders(const RefString& deepest);
    bool deferredImage(const char* path) const;
    bool holdsDeferredImage(const char* folder) const;
    void unregisterBeforeOwnFileRemoval(InstallerUI* ui);
    bool holdsRerunRecord(const char* line);
    bool removeCleanupFile(const char* path, InstallerUI* ui, CleanupLog& left, int32_t index);
    bool removeCleanupDirectory(const char* path, InstallerUI* ui, CleanupLog& left, int32_t index);
    void applyCleanupSection(const char* childTag, bool adding);
    bool removalAllowed(const char* what, const char* path, InstallerUI* ui, RefString* normalised);
    void deleteKeptTemporaryRecords();
    void restoreUnrestoredEntries(InstallerUI* ui);

public:
    // ---- end of uninstallation ----

    // ---- interrupted runs and earlier installations ----
    // (InterruptedRuns.cpp, the journal file in RunJournal.cpp; the state, the journal's format and the
    // contract in RunJournal.h.)

    int32_t recoverInterruptedRun(InstallerUI* ui) override;
    void endCompletedRunJournal() override;
    RefString runJournalPath();

protected:
    void beginRunJournal(const char* tempLog, const char* tempBackup);
    void endRunJournal();
    void journalRecordsPlaced(const char* logPath, const char* backupPath);
    void deleteRunRecords();
    void journalTemporaryFile(const char* path);
    void journalTemporaryFileGone(const char* path);
    void beginRevertJournal();
    bool rewriteRunJournal();
    bool keepEarlierInstallation(const char* logPath, const char* backupPath);
    void putBackEarlierInstallation(const char* logPath, const char* backupPath);
    bool revertInterruptedRun(InstallerUI* ui, const RunJournal& journal);
    bool revertInterruptedJournal(InstallerUI* ui, const RefString& path, const RunJournal& journal);
    int32_t undoInterruptedRecords(ParsedActionLog& interrupted, const RunJournal& journal, int32_t unrestored);
    // The journal's watch names this run's temporary files in it.
    friend struct JournalWatch;

public:
    // ---- configuration file and script overrides ----
    // (ConfigurationFile.cpp, ScriptOverrides.cpp; the state and the
    // contract in ConfigurationFile.h.)

    static constexpr const char* ConfigLiteralAttribute = ConfigLiteralText;
    int32_t writeConfigFile(const char* path, RefStringArray* leftOut = nullptr);
    // The PostInstall step.
    int32_t postInstall(InstallerUI* ui) override;
    bool readLiteralConfigValue(const PXML& document, int32_t node);
    ErrorChain* executeCommandLineOverrides(ErrorChain* error, InstallerUI* ui) override;
    ErrorChain* executeCommandLineOverride(ErrorChain* error, InstallerUI* ui, int32_t node, StringHashSet* recognised);
    ErrorChain* showOverrideMessage(ErrorChain* error, InstallerUI* ui, const char* body, const char* title,
                                    const char* exitCode, int32_t details, bool isError);

    // ---- end of configuration file ----

    // ---- set-up and lifecycle ----

    // Stores the flags. Uninstall mode: reads the action log at path and
    // does nothing else. Otherwise opens the payload at (path, offset) for
    // the head blob (and the data blob with InitLoadData) and parses the
    // script: -1 "Failed to initialize decompression." with the reader's
    // error as cause, or the parse's error.
    ErrorChain* init(ErrorChain* error, const char* path, int64_t offset, uint8_t flags) override;
    // Loads the data blob and the installations table of the payload that
    // init opened; the reader's error.
    ErrorChain* loadPayloadData(ErrorChain* error) override;
    // Frees the loaded blobs.
    void clearPayload();

    // Loads and parses install.xml (uninstall mode: the kept copy named by
    // the action log) unless the document already holds it.
    ErrorChain* unpackAndParseXML(ErrorChain* error);
    // The initialisation pass: every step in order; 0, or the negative code
    // of the first step that fails.
    int32_t loadInstallationScript(InstallerUI* ui) override;
    // One step of it: 0, or negative on failure (steps that only warn give 0).
    int32_t runScriptStep(ScriptStep step, InstallerUI* ui);

    // The product description's settings (ProductDescription.h).
    RefString getGlobalSetting(const char* name);
    void showSplashScreen(InstallerUI* ui) override;
    ErrorChain* getAppXMLData(ErrorChain* error, const char* applicationName, const char* path, RefString* out);
    // Unpacks from this installer's own payload; digest (16 bytes) receives
    // the entry's MD5 when not null.
    ErrorChain* decompressAlias(ErrorChain* error, const char* alias, AliasData* data, uint8_t* digest);

    // The program's parameter list and its option record; neither is owned.
    void setCommandLine(const CommandLineParamList* params) noexcept { commandLineParams = params; }
    void setCommandLineArguments(const CommandLineArguments* arguments) noexcept { commandLine = arguments; }
    const CommandLineParamList* getCommandLineParams() const noexcept { return commandLineParams; }
    const CommandLineArguments* getCommandLineArguments() const noexcept override { return commandLine; }
    // The log sink (not owned) and its verbosity.
    void setLog(PConsole* sink, int32_t verbosity) noexcept
    {
        log = sink;
        logVerbosity = verbosity;
    }
    PConsole* getLog() const noexcept { return log; }
    // UiKind: 1 graphical, 0 console.
    void setUiKind(int32_t kind) noexcept { uiKind = kind; }
    int32_t getUiKind() const noexcept { return uiKind; }
    // Replaces the error list; the caller keeps ownership of the new one.
    void setErrorList(FixedStringList* list) noexcept;
    FixedStringList* getErrorList() const noexcept override { return errorList; }
    // The variable name of a ControlVariableSlot; empty when the script names none.
    const char* getControlVariableName(int32_t slot) const noexcept override;
    // Index of the embedded installer with that alias (null: the first
    // without one); -1 when none.
    int32_t findEmbeddedInstallation(const char* alias) const noexcept;
    bool hasInstallationLog() const noexcept override { return uninstallPass.actionLogParsed; }
    bool isMachineWide() const noexcept { return machineWide; }
    void setMachineWide(bool value) noexcept { machineWide = value; }
    uint8_t getInitFlags() const noexcept { return initFlags; }
    const char* getPayloadPath() const noexcept { return payloadPath; }
    int64_t getPayloadOffset() const noexcept { return payloadOffset; }
    const RefString& getOwnAlias() const noexcept { return embeddedRuns.ownAlias; }
    PXML& getScript() noexcept { return script; }
    DecompressManager& getPayload() noexcept { return payload; }

protected:
    // Sets the variable of a control slot when the script names one.
    void setControlVariable(int32_t slot, const char* value);
    // Whether the global setting PreviousInstallationCheck lets the
    // previous-installation step run.
    bool previousInstallationCheckWanted();
    int32_t runPreviousInstallationStep();
    // The theme's colours for every dialog, or the custom-colour flag from
    // the dialogs' own colours when no theme was applied.
    void initColourThemeOfDialogs();
    // Copies the text of the element at an absolute path: 0, or -1 when it
    // is missing or empty (the buffer then holds the empty text).
    int32_t copyElementText(const char* path, char* buffer, int32_t size);
    // The same, expanded: 0, 1 when the expansion failed, -1 when missing.
    int32_t expandElementText(const char* path, char* buffer, int32_t size);

    // Members, in the order of construction.
    DecompressManager payload;
    DiskSpaceEvaluator diskSpace;
    PXML script;
    VariableManager variables;
    VariableListingState variableListing;
    DialogModelState dialogModel;
    PreviousInstallationsState previous;
    ConfigurationState configuration;
    ProductDescriptionState product;
    FileCopyState fileCopy;
    char controlVariableNames[ControlVariableSlotCount][ControlVariableNameSize];
    int32_t uiKind;
    uint8_t initFlags;
    const CommandLineArguments* commandLine;
    const CommandLineParamList* commandLineParams;
    bool machineWide;
    char baseDirectory[PathSize];
    char payloadPath[PathSize];
    int64_t payloadOffset;
    EmbeddedRunsState embeddedRuns;
    PFileConsole actionLog;  // the action log this run writes
    CleanupLog cleanupLog;
    UninstallPassState uninstallPass;
    RevertState revertData;
    RunJournalState runJournal;
    FixedStringList* errorList;
    bool ownsErrorList;
    int32_t installerState;
    bool installFailed;
    PConsole* log;
    int32_t logVerbosity;
};

// Expands the variable references of a file's content of size bytes (NUL
// bytes kept: each NUL-delimited piece is expanded on its own) into out,
// whose length outSize receives. False when an expansion or memory failed.
bool expandFileContent(VariableManager& variables, const char* data, int64_t size, RefString* out, int64_t* outSize);

// Rewrites a text file through a temporary copy: the constructor copies the
// file to a temporary name and, only when the copy is complete, opens the
// copy for reading and the file itself for writing (text mode). The caller
// reads the copy, writes the new text, and calls commit when the new text
// is complete. Without commit (a failed rewrite) the destructor puts the
// original back from the copy; the copy is deleted only once the file holds
// either its new or its old text.
class TempFileRewrite {
public:
    TempFileRewrite(Installer* installer, const char* path);
    TempFileRewrite(const TempFileRewrite&) = delete;
    TempFileRewrite& operator=(const TempFileRewrite&) = delete;
    ~TempFileRewrite();

    // The new text is complete: closes the write stream (a failed close
    // counts as a failed rewrite) and keeps it. False when it was not
    // written completely; the destructor then restores the original.
    bool commit();

    FILE* readStream;      // the temporary copy, or null
    FILE* writeStream;     // the file being rewritten, or null
    RefStringArray lines;  // the caller's working lines; freed here
    char tempPath[Installer::TempNameSize];
    const char* path;  // not owned
    bool copied;       // a complete copy exists

private:
    bool makeCopy(Installer* installer);
    void restore();
    bool committed;
};
