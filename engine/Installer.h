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
// The concerns, in the order of this class, each with the member that
// holds its state and the header that holds that state and the contract
// of its functions (their code: the .cpp files each section names):
//   product description               product          ProductDescription.h
//   dialog model and colour theme     dialogModel      DialogModel.h
//   previous installations            previous         PreviousInstallations.h
//   installation procedure            fileCopy         InstallationProcedure.h, FileSets.h
//   embedded installations            embeddedRuns     EmbeddedInstallations.h
//   triggers and dialog conditions    dialogFlowHooks  Triggers.h, DialogConditions.h
//   material-library download         mtlLibDownload   MtlLibDownload.h
//   system operations (the platform)  -                SystemRecords.h
//   variables                         variables, variableListing
//                                                      VariableManager.h, VariableDefinitions.h
//   file sets, disk space, registry   fileCopy, diskSpace
//                                                      FileSets.h, DiskSpaceEvaluator.h, RegistryOperations.h
//   action log and backup file        actionLog        ActionLog.h, BackupFile.h
//   script actions                    -                ProgramActions.h
//   cleanup log                       cleanupLog       CleanupLogFile.h
//   uninstallation                    uninstallPass    Uninstallation.h
//   revert                            revertData       Revert.h
//   interrupted runs                  runJournal       RunJournal.h
//   configuration file                configuration    ConfigurationFile.h
//   set-up and the run's settings     settings, payload, script, log, errorList
//                                                      RunSettings.h
// A concern's functions touch its own state and reach another concern's
// through that concern's functions; the payload, the script, the
// variables, the log sink and the error list serve them all.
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
#include "engine/RunSettings.h"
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
    static constexpr int32_t PathSize = RunSettings::PathSize;  // 1559 characters and the NUL
    static constexpr int32_t ControlVariableNameSize = RunSettings::ControlVariableNameSize;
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
    bool isUninstallMode() override { return (settings.initFlags & InitUninstall) != 0; }
    RefString getAbortMessage(int32_t kind, int32_t* skip) override;
    ErrorChain* GetAliasData(ErrorChain* error, const char* alias, AliasData* data) override;
    int32_t getFileSetDest(const char* alias, char* buffer, int32_t size) override;
    int32_t getLongestPathUnder(const char* variable, char* buffer, int32_t size) override;

    // ---- dialog model, colour theme and queries ----
    // (DialogQueries.cpp, DialogParser.cpp, ColourTheme.cpp; the state and
    // the contract in DialogModel.h.)

    const DialogRecord* getExitConfirmationDialog() override;
    const DialogRecord* getDialog(int32_t dialog, int32_t subDialog) override;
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

    // The readers of the script's dialogs, control variables, colour themes and UI configuration.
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
    void readExitConfirmationDialog();
    bool appendDiskSpaceTrigger(DialogRecord& record, const char* variable);
    int32_t dependentFields(const DialogRecord& page, const char* name, GrowableArray<const char*>& validationNames);
    bool composedFrom(const char* variable, const char* name);

public:
    // ---- end of dialog model ----

    // The run's settings (RunSettings.h).
    int32_t setBaseDirectory(const char* text) override;
    int32_t getBaseDirectory(char* buffer, int32_t size) override;
    DiskSpaceEvaluator* getDiskSpaceEvaluator() override { return &diskSpace; }
    int32_t setInstallerState(int32_t state) override;
    int32_t getInstallerState() override { return settings.installerState; }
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
    bool previousRemovalFailed() const noexcept { return previous.removalFailed; }
    // The dialog step ExternalUninstall.
    void initExternalInstallationCondition(class ExternalInstallationCondition* condition, DialogRecord* dialog,
                                           InstallerUI* ui) override;

protected:
    // The script pass's step (StepPreviousInstallations) and whether it ran.
    int32_t runPreviousInstallationStep();
    bool previousInstallationStepRan() const noexcept { return previous.stepRan; }
    bool previousInstallationCheckWanted();
    // The flags of an ExternalLegacyApplication element (SearchRunAsProgram,
    // SearchView32 for "x86") and whether it searches by name part.
    static int32_t externalSearchFlags(const char* details, bool* substring);
    // The number of registered applications an ExternalLegacyApplication
    // element names; each name is appended to names when given.
    int32_t findExternalApplications(int32_t node, int32_t flags, bool substring, RefStringArray* names);

public:
    // ---- end of previous and legacy installations ----

    // ---- installation procedure (InstallationProcedure.cpp) ----
    // (The file copy's state in FileSets.h; the contract in
    // InstallationProcedure.h.)

    // The action steps after the copy, in order.
    enum InstallStep : int32_t {
        InstallStepEnvironment = 0,
        InstallStepIniFiles,
        InstallStepModifyFiles,
        InstallStepShortcuts,
        InstallStepFirewall,
        InstallStepAdditional,
        InstallStepCount
    };

    int32_t install(InstallerUI* ui) override;
    void prepareContent();
    void setContentReadAhead(bool enabled) noexcept override { fileCopy.readAhead = enabled; }
    bool contentReadAhead() const noexcept { return fileCopy.readAhead; }

protected:
    void uninstallPreviousOnce(InstallerUI* ui);
    bool createDestinationFolders(InstallerUI* ui);
    int32_t copyFiles(InstallerUI* ui, BackupFile& backup);
    int32_t runInstallSteps(InstallerUI* ui);
    void reportInstallOutcome(InstallerUI* ui, bool failed, int32_t failedSteps);
    virtual int32_t runInstallStep(int32_t step, InstallerUI* ui);
    bool installOneFile(InstallerUI* ui, int32_t index, BackupFile& backup);
    ErrorChain* fileContent(ErrorChain* error, int32_t index, AliasData* data, uint8_t* digest);
    std::vector<int64_t> contentPipelineSizes() const;
    void discardPreparedContent() noexcept;
    int32_t placeInstallationFiles(const char* tempLog, const char* tempBackup);

public:
    // ---- end of installation procedure ----

    // ---- embedded installations (EmbeddedInstallations.cpp) ----
    // (The state and the contract in EmbeddedInstallations.h.)

    ErrorChain* initEmbeddedInstallations(ErrorChain* error) override;
    ErrorChain* commonInitEmbeddedInstaller(ErrorChain* error, Installer** holder,
                                            const InstallationRecord& installation);
    ErrorChain* installEmbedded(ErrorChain* error, const char* alias, InstallerUI* ui) override;
    int32_t findEmbeddedInstallation(const char* alias) const noexcept;
    int32_t getEmbeddedInstallerCount() const noexcept { return embeddedRuns.installers.count; }
    Installer* getEmbeddedInstaller(int32_t index) const noexcept
    {
        return index >= 0 && index < embeddedRuns.installers.count ? embeddedRuns.installers[index] : nullptr;
    }

protected:
    virtual int32_t runEmbeddedPostInstall(InstallerUI* ui);
    ErrorChain* failEmbeddedInstallation(ErrorChain* error, Installer* embedded, bool registered, InstallerUI* ui);
    bool embeddedInstallationUnreverted() const noexcept;
    bool embeddedInstallationFailed() const noexcept { return embeddedRuns.failed; }
    void releaseEmbeddedInstallers() noexcept;
    int32_t revertFailedEmbeddedInstallations(InstallerUI* ui);

public:
    // ---- end of embedded installations ----

    // ---- triggers and dialog conditions ----
    // (Triggers.cpp, DialogConditions.cpp; the triggers' contract in
    // Triggers.h, the condition classes and their contract in
    // DialogConditions.h.)

    void setDialogFlowHooks(const DialogFlowHooks& hooks) noexcept override { dialogFlowHooks = hooks; }
    int32_t executeTriggers(int32_t mask, const GrowableArray<TriggerRecord>& triggers, InstallerUI* ui) override;
    void initRunningAppsCondition(class RunningAppsCondition* condition, const DialogRecord& dialog,
                                  InstallerUI* ui) override;
    void initAttachedUsbCondition(class AttachedUsbCondition* condition, const DialogRecord& dialog) override;
    int32_t testCondition(DlgCondition* condition, InstallerUI* ui) override;

protected:
    void runTrigger(const TriggerRecord& trigger, InstallerUI* ui);
    void runStringReplaceTrigger(const TriggerRecord& trigger);
    void runFileCheckTrigger(const TriggerRecord& trigger);
    void runDebugTrigger(const TriggerRecord& trigger, InstallerUI* ui);
    void runDiskSpaceTrigger(const TriggerRecord& trigger);
    void dialogFlowPosition(InstallerUI* ui, int32_t* dialog, int32_t* subDialog);
    bool childConditionHolds(int32_t node);
    void terminateApplication(int32_t node);

    DialogFlowHooks dialogFlowHooks{nullptr, nullptr};

public:
    // ---- end of triggers ----

    // ---- directory fields and the material-library download ----
    // (DirectoryFields.cpp, the contract in DialogModel.h; MtlLibDownload.cpp,
    // the contract in MtlLibDownload.h.)

    void refreshDirectoryFields() override;
    int32_t downloadMaterialLibrary(InstallerUI* ui) override;
    void abortMaterialLibraryDownload() override;
    class MtlLibDownloadImpl* getMtlLibDownload() const noexcept { return mtlLibDownload; }

protected:
    void applyMtlLibDefault();
    void releaseMtlLibDownload();

    class MtlLibDownloadImpl* mtlLibDownload = nullptr;

public:
    // ---- end of the material-library download ----

    // ---- system operations (the platform layer overrides them) ----
    // (the defaults in Installer.cpp and actions/TextFileModification.cpp,
    // the Windows ones in platform/windows/; the records and the contract in
    // SystemRecords.h.)

    virtual ErrorChain* createEmbeddedInstaller(ErrorChain* error, const InstallationRecord& record,
                                                bool machineWide) = 0;
    virtual int32_t uninstallIntegrated(InstallerUI* ui, const char* applicationName, const char* actionLogPath,
                                        bool makeBackup);
    bool openHelp() override;
    virtual bool isApplicationRegistered(const char* applicationName, int32_t flags);
    virtual int32_t findRegisteredApplications(RefStringArray* out, const char* namePart, const char* publisher,
                                               int32_t flags);
    virtual bool uninstallApplication(const char* applicationName, int32_t flags, InstallerUI* ui,
                                      const char* arguments);
    ErrorChain* registerApplication(ErrorChain* error) override;
    ProductRunsClaim claimProductRuns(const char* registrationName) override;
    void releaseProductRuns() override;
    virtual int32_t countPublisherApplications() = 0;
    bool unregisterApplication(const char* applicationName) override;
    virtual bool isAppRunning(const char* executable, const char* directory) = 0;
    virtual bool isUsbDevicePresent(uint32_t vendorId, uint32_t productId) = 0;
    virtual bool stopApplication(const char* executable, bool stopFirst, const char* directory) = 0;
    // flags EnvironmentFlags; undo receives the undo text of the ENV records.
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
    bool copyFile(const char* source, const char* target) override;
    virtual void setConfigFile(const char* path) = 0;
    virtual bool getConfigFile(char* buffer, int32_t size) = 0;
    virtual void onFileInstalled(const char* target, const FileRecord* file);
    virtual bool getAppInstallLog(const char* applicationName, char* buffer, int32_t size);
    // FirewallResult.
    virtual int32_t firewallAddApplication(const char* path, const char* name) = 0;
    virtual int32_t firewallRemoveApplication(const char* path) = 0;
    virtual int32_t firewallAddPort(const FirewallPortRecord& port) = 0;
    virtual int32_t firewallUndoPort(const char* record) = 0;

    // ---- variables: predefined variables and variable definitions ----
    // (VariableDefinitions.cpp, PredefinedVariables.cpp; the state and the
    // contract in VariableDefinitions.h.)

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

    int32_t initVariables();
    int32_t parseDefValues(const PXML& document, DefinitionOrigin origin = DefinitionsFromScript);
    int32_t applyCommandLineVariables();
    void warnUnknownVariableOption(const char* name);
    const RefStringArray& getCommandLineWarnings() const noexcept override
    {
        return variableListing.commandLineWarnings;
    }
    void parseExcludeVariables();
    void excludeTemporaryVariables();
    // bit: ExcludeLog or ExcludeConfig.
    bool isVariableWritable(const char* name, int32_t bit) const noexcept;
    const GrowableArray<ExcludedVariable>& getExcludedVariables() const noexcept { return variableListing.excluded; }

protected:
    int32_t getScriptVariable(const char* path, char* buffer, int32_t size);
    int32_t getShellFolderVariable(const char* id, char* buffer, int32_t size);

    struct DefinitionContext;
    bool addExcludedVariable(const char* name, int32_t flags);
    int32_t readConfigurationFile();
    void logVariables();
    void firstPassDefinition(const PXML& document, int32_t node, DefinitionOrigin origin);
    void secondPassDefinition(const PXML& document, int32_t node, DefinitionOrigin origin);
    bool readDefinitionTrigger(const PXML& document, int32_t node, GrowableArray<TriggerRecord>& triggers);
    void runDefinitionTriggers(const GrowableArray<TriggerRecord>& triggers);
    void runReadRegistryTrigger(const TriggerRecord& trigger);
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
    // (FileSetParser.cpp, actions/RegistryActions.cpp; the state and the contract
    // in FileSets.h and RegistryOperations.h.)

    int32_t parseDiskSpaceInfo();
    int32_t parseFileSets();
    const GrowableArray<FileSetRecord>& getFileSets() const noexcept { return fileCopy.fileSets; }
    const GrowableArray<FileRecord>& getFiles() const noexcept { return fileCopy.files; }
    void releaseFileSets() noexcept;

    // element: the index of a Registry element of the script.
    int32_t runRegistryActions(InstallerUI* ui, int32_t element);
    int32_t runRegistryActions(InstallerUI* ui, int32_t element, PConsole* records);
    // The action log that an action section's records go to: the open one,
    // or, when none is (a section run after the installation's own steps),
    // the installed log opened to append (*opened set) until
    // releaseSectionRecords; null when there is neither.
    PConsole* sectionRecords(bool* opened, int32_t* prefixFlags);
    void releaseSectionRecords(bool opened, int32_t prefixFlags);

protected:
    int32_t parseFileSetEntries(int32_t set, int32_t setIndex, bool uninstalling);
    void readFileEntry(int32_t entry, int32_t setIndex, bool uninstalling, FileRecord& record);
    int32_t payloadFileSize(const char* alias);
    bool runRegistryAction(InstallerUI* ui, int32_t child, PConsole* records);
    bool addRegistryValue(const char* place, const char* path, const char* type, const char* valueName,
                          const char* data, PConsole* records, RefString* reason = nullptr);
    bool addRegistryKey(const char* place, const char* path, PConsole* records, RefString* reason = nullptr);
    void reportFailedRegistryAction(InstallerUI* ui, const char* tag, const char* place, const char* path,
                                    const char* valueName, const RefString& reason);

public:
    // ---- end of file sets ----

    // ---- action log and backup file ----
    // (InstallationLog.cpp, BackupFile.cpp; the format, the contract and the
    // messages in ActionLog.h and BackupFile.h.)

    ErrorChain* parseInstallationLog(ErrorChain* error, const char* path);
    ErrorChain* initValuesFromLogFile(ErrorChain* error);
    ErrorChain* initValuesFromLogWrapper(ErrorChain* error);
    bool readLogVariable(const char* logPath, const char* name, char* buffer, int32_t size);
    int32_t writeLogVariables(PConsole* console);
    void updateLogVariables();
    bool writeActionRecord(ActionLogRecord kind, std::initializer_list<const char*> fields);
    bool isLoggedVariable(const VariableRecord& record);
    bool isPasswordVariable(const char* name);
    const ParsedActionLog& getParsedActionLog() const noexcept { return uninstallPass.parsedActionLog; }
    void clearParsedActionLog() noexcept;

    bool backupPreviousInstallationFiles(InstallerUI* ui, const char* backupPath, const char* dirsPath,
                                         const char* logPath);
    BackedUpFileArray& getBackedUpFiles() noexcept { return revertData.backedUpFiles; }

protected:
    ErrorChain* readActionLogFile(ErrorChain* error, const char* path, ParsedActionLog* out);
    ErrorChain* setVariablesFromLog(ErrorChain* error, const ParsedActionLog& parsed, const char* method);
    bool collectLogVariableLines(RefStringArray& lines);

public:
    // ---- end of action log ----

    // ---- script actions: programs, files and system actions ----
    // (engine/actions/: ProgramActions.cpp, EnvironmentActions.cpp,
    // IniFileActions.cpp, ShortcutActions.cpp, FirewallActions.cpp,
    // TextFileModification.cpp; the FILE and DIR records' undo in
    // FileRecords.cpp; the contract in ProgramActions.h.)

    // What runProgramAction starts; flags: RunProgramFlags.
    struct ProgramSpec {
        const char* program;
        const char* arguments;
        const char* directory;
        int32_t flags;
    };

    int32_t runFiles(InstallerUI* ui, const char* tag) override;
    int32_t runFiles(InstallerUI* ui, const char* tag, int32_t* failedActions);
    ErrorChain* runProgramAction(ErrorChain* error, const ProgramSpec& spec, const RunProgramExParams* extended,
                                 InstallerUI* ui, int32_t pollMilliseconds, const char* kind, bool shortReport);
    ErrorChain* parseRunProgramEx(ErrorChain* error, RunProgramExParams* params, RefString* program, int32_t element);
    ErrorChain* parseRunProgramArgument(ErrorChain* error, RunProgramExParams* params, int32_t node);
    ErrorChain* parseRunProgramEnvironment(ErrorChain* error, RunProgramExParams* params, int32_t node);
    ErrorChain* parseRunProgramPipe(ErrorChain* error, RunProgramExParams* params, int32_t node);
    void decompressAliasToFile(const char* alias, const char* folder, bool expand, bool strip, uint32_t mode);

    bool isSafeRemovalTarget(const char* path, bool keepBrackets, RefString* normalised, RefString* reason);
    static bool isSystemEnvironmentVariable(const char* name) noexcept;

    // records: the action-log console (null: none).
    int32_t runEnvironmentActions(PConsole* records, InstallerUI* ui);
    int32_t runIniFileActions(PConsole* records, InstallerUI* ui);
    int32_t runShortcutActions(PConsole* records, InstallerUI* ui);
    int32_t runFirewallActions(PConsole* records, InstallerUI* ui);
    // record: the text after the keyword.
    bool undoFirewallActions(const char* record, InstallerUI* ui);
    int32_t runModifyFiles(PConsole* records, InstallerUI* ui);

protected:
    struct FileAction;
    void runFileAction(InstallerUI* ui, int32_t section, int32_t child, bool* createFailed,
                       int32_t* failedActions = nullptr);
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
    // The action log's line 1: the installed copy of the script.
    const RefString& getInstalledScriptPath() const noexcept { return uninstallPass.installedScriptPath; }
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
    const RefString& getWrittenBackup() const noexcept { return revertData.writtenBackup; }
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
    static constexpr int32_t RerunFileCount = 2;
    struct UndoStep {
        const RefStringArray& records;
        int32_t index;
        const char* line;
        const char* rest;
        bool restored;
        int32_t done;
        // The FILE records' rerun files (rerunFiles) while their records wait
        // for the registration's removal, else null.
        const RefString (*rerun)[RerunFileCount];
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
    bool removeOwnLogFiles(InstallerUI* ui, const char* backupPath, bool failedSoFar);
    bool installedBeside(const char* path);
    RefString keptFileOf(const char* path);
    bool putBackKeptFiles(InstallerUI* ui);
    void keepRecordsForRerun(InstallerUI* ui);
    void removeEmptyCreatedFolders(const RefString& deepest);
    bool deferredImage(const char* path) const;
    bool holdsDeferredImage(const char* folder) const;
    void unregisterBeforeOwnFileRemoval(InstallerUI* ui);
    // A record of the uninstaller program or its script, whose undo waits
    // for the registration's removal; holdsRerunRecord keeps it for then.
    // rerunFiles gives their paths (false: no record waits), for
    // isRerunRecordOf to compare with a record's (RerunFileCount: above).
    bool holdsRerunRecord(const char* line, const RefString (*rerun)[RerunFileCount]);
    bool rerunFiles(RefString (&needed)[RerunFileCount]);
    static bool isRerunRecordOf(const char* line, const RefString (&needed)[RerunFileCount]);
    // The paths whose shared-file counts the undo of the FILE records
    // releases, in the order of their undo (newest first); the records that
    // wait for the registration's removal (rerun, from rerunFiles) are not
    // among them.
    RefStringArray fileReleaseOrder(const RefStringArray& records, const RefString (*rerun)[RerunFileCount]);
    bool removeCleanupFile(const char* path, InstallerUI* ui, CleanupLog& left, int32_t index);
    bool removeCleanupDirectory(const char* path, InstallerUI* ui, CleanupLog& left, int32_t index);
    void applyCleanupSection(const char* childTag, bool adding);
    bool removalAllowed(const char* what, const char* path, InstallerUI* ui, RefString* normalised);
    void restoreUnrestoredEntries(InstallerUI* ui);
    int32_t uninstallOwnRun(InstallerUI* ui, const RefString& ownLog, const RefString& backup, int32_t* unrestored);
    int32_t undoInterruptedRecords(ParsedActionLog& interrupted, const RunJournal& journal, int32_t unrestored);

    // The revert's records of this run (Revert.h).
    void recordInstallationOutcome(bool failed) noexcept
    {
        revertData.failedInstallation = failed;
        revertData.failedInstallationReverted = false;
    }
    void countEmbeddedFailure() noexcept { revertData.failedInstallation = true; }
    void keepTemporaryRecords(const char* tempLog, const char* tempBackup);
    void deleteKeptTemporaryRecords();
    void recordIntegratedUninstall(const IntegratedUninstallRecord& record, BackedUpFileArray& saved);

public:
    // ---- end of uninstallation ----

    // ---- interrupted runs and earlier installations ----
    // (InterruptedRuns.cpp, the journal file in RunJournal.cpp; the state, the journal's format and the
    // contract in RunJournal.h.)

    int32_t recoverInterruptedRun(InstallerUI* ui) override;
    void endCompletedRunJournal() override;
    RefString runJournalPath();

protected:
    void openRunJournal();
    void beginRunJournal(const char* tempLog, const char* tempBackup);
    void endRunJournal();
    static void deleteTemporaryFile(const char* path);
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
    const RefString& getKeptEarlierLog() const noexcept { return runJournal.keptEarlierLog; }
    bool isOwnEarlierLog(const char* path);
    RefString earlierRunLog() const;
    RefString earlierRunBackup() const;
    void writeKeptFileRecords();
    const RefString& getKeptEarlierBackup() const noexcept { return runJournal.keptEarlierBackup; }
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
    // (Installer.cpp, InstallationScript.cpp; the state and the contract in
    // RunSettings.h.)

    ErrorChain* init(ErrorChain* error, const char* path, int64_t offset, uint8_t flags) override;
    ErrorChain* loadPayloadData(ErrorChain* error) override;
    void clearPayload();

    ErrorChain* unpackAndParseXML(ErrorChain* error);
    int32_t loadInstallationScript(InstallerUI* ui) override;
    int32_t runScriptStep(ScriptStep step, InstallerUI* ui);
    ErrorChain getScriptLoadFailure() const override { return settings.scriptLoadFailure; }
    // The script that the initialisation pass could not read, as its cause.
    void noteScriptFailure(const ErrorChain& cause);

    RefString getGlobalSetting(const char* name);
    void showSplashScreen(InstallerUI* ui) override;
    ErrorChain* getAppXMLData(ErrorChain* error, const char* applicationName, const char* path, RefString* out);
    ErrorChain* decompressAlias(ErrorChain* error, const char* alias, AliasData* data, uint8_t* digest);

    void setCommandLine(const CommandLineParamList* params) noexcept { settings.commandLineParams = params; }
    void setCommandLineArguments(const CommandLineArguments* arguments) noexcept { settings.commandLine = arguments; }
    const CommandLineParamList* getCommandLineParams() const noexcept { return settings.commandLineParams; }
    const CommandLineArguments* getCommandLineArguments() const noexcept override { return settings.commandLine; }
    void setLog(PConsole* sink, int32_t verbosity) noexcept
    {
        log = sink;
        logVerbosity = verbosity;
    }
    PConsole* getLog() const noexcept { return log; }
    void setUiKind(int32_t kind) noexcept { settings.uiKind = kind; }  // UiKind
    int32_t getUiKind() const noexcept { return settings.uiKind; }
    void setErrorList(FixedStringList* list) noexcept;
    FixedStringList* getErrorList() const noexcept override { return errorList; }
    const char* getControlVariableName(int32_t slot) const noexcept override;
    bool hasInstallationLog() const noexcept override { return uninstallPass.actionLogParsed; }
    bool isMachineWide() const noexcept { return settings.machineWide; }
    void setMachineWide(bool value) noexcept { settings.machineWide = value; }
    uint8_t getInitFlags() const noexcept { return settings.initFlags; }
    const char* getPayloadPath() const noexcept { return settings.payloadPath; }
    int64_t getPayloadOffset() const noexcept { return settings.payloadOffset; }
    const RefString& getOwnAlias() const noexcept { return embeddedRuns.ownAlias; }
    PXML& getScript() noexcept { return script; }
    DecompressManager& getPayload() noexcept { return payload; }

protected:
    void setControlVariable(int32_t slot, const char* value);
    void initColourThemeOfDialogs();
    int32_t copyElementText(const char* path, char* buffer, int32_t size);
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
    RunSettings settings;
    EmbeddedRunsState embeddedRuns;
    PFileConsole actionLog;  // the action log this run writes
    CleanupLog cleanupLog;
    UninstallPassState uninstallPass;
    RevertState revertData;
    RunJournalState runJournal;
    FixedStringList* errorList;
    bool ownsErrorList;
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
