// InstallExchangeInfo: the engine as the front ends and the dialog flow see
// it. The graphical and the console front end, the dialog manager and the
// installation entries hold this interface, never the engine class; the
// program's entry creates the Installer (which implements every operation
// here) and hands it on as this interface.
//
// Every operation has a default meaning "nothing there": a query answers
// nothing (-1, 0, false, null, an empty text), a step does nothing and
// fails (-1, false, or an ErrorChain with code -1 "Not implemented" and the
// operation's name), a setter does nothing. A test double overrides only
// what its test asks for. The contracts of the engine's operations are in
// engine/Installer.h, beside their declarations there.
//
// Results: operations that can fail with a cause take an ErrorChain*
// holder, reset it on entry and return it (empty: success). Text getters
// write into a (buffer, size) pair, cut to size - 1 characters and always
// terminated, and return 0 on success and -1 when there is no value.
#pragma once

#include <cstdint>

#include "engine/DialogModel.h"
#include "engine/SystemRecords.h"
#include "foundation/ErrorChain.h"
#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

class AttachedUsbCondition;
struct CommandLineArguments;
class DialogManager;
class DiskSpaceEvaluator;
class DlgCondition;
class ExternalInstallationCondition;
class InstallerUI;
class RunningAppsCondition;
class VariableManager;

// The two colours of a page.
struct DialogColours {
    uint32_t background;
    uint32_t foreground;
};

// Bits of the init flags.
enum InstallerInitFlags : uint8_t {
    InitUninstall = 1,    // the path given to init names an action log
    InitMakeBackups = 2,  // back up the files that the installation overwrites
    InitLoadData = 4      // load the data blob at init already
};

// Result of the previous-installation detection.
enum PreviousInstallationState : int32_t {
    PreviousNone = 0,
    PreviousRegistered = 1,  // this product's uninstall registration exists
    PreviousLogOnly = 2      // not registered, but its action log was found
};

class InstallExchangeInfo {
public:
    virtual ~InstallExchangeInfo();

    // Product description and script settings; defaults -1.
    virtual int32_t getFullName(char* buffer, int32_t size);
    virtual int32_t getTitle(char* buffer, int32_t size);
    virtual int32_t getMajorVersion(char* buffer, int32_t size);
    virtual int32_t getFullVersion(char* buffer, int32_t size);
    virtual int32_t getWebsite(char* buffer, int32_t size);
    virtual int32_t getSupportEmail(char* buffer, int32_t size);
    virtual int32_t getInstallLogFile(char* buffer, int32_t size);
    virtual int32_t getInstallBackupFile(char* buffer, int32_t size);
    virtual int32_t getUninstallCmd(char* buffer, int32_t size);
    virtual int32_t getUninstallXmlFile(char* buffer, int32_t size);
    // System operation: the name of a new temporary file (the file itself is
    // not created): 0, or -1 when none can be had. Default -1.
    virtual int32_t createTempFile(char* buffer, int32_t size);
    virtual int32_t getInstallHelpUrl(char* buffer, int32_t size);
    // Default 0.
    virtual int32_t getPreviousInstallationState();
    // Default false.
    virtual bool isUninstallMode();
    // Default: the empty text, *skip = 0.
    virtual RefString getAbortMessage(int32_t kind, int32_t* skip);
    // Default: -1 "Not implemented".
    virtual ErrorChain* GetAliasData(ErrorChain* error, const char* alias, AliasData* data);
    // Default -1.
    virtual int32_t getFileSetDest(const char* alias, char* buffer, int32_t size);
    // The longest path, relative to the folder in variable, of the files
    // the file sets put under it (destination "[variable]..."), into buffer
    // ("docs\\readme.txt"); its length, 0 when no file goes there. Default
    // 0.
    virtual int32_t getLongestPathUnder(const char* variable, char* buffer, int32_t size);

    // ---- dialog model, colour theme and queries ----
    // Defaults: null records, 0 counts, -1 sizes and task count.
    virtual const DialogRecord* getExitConfirmationDialog();
    virtual const DialogRecord* getDialog(int32_t dialog, int32_t subDialog);
    virtual int32_t getDialogCount();
    virtual int32_t getDialogWidth(int32_t dialog);
    virtual int32_t getDialogHeight(int32_t dialog);
    virtual int32_t getSubDialogCount(int32_t dialog);
    virtual int32_t getDependentElements(const char* name, int32_t dialog, int32_t subDialog);
    virtual const ControlRecord* getControl(int32_t dialog, int32_t index, int32_t subDialog);
    virtual int32_t getControlCount(int32_t dialog, int32_t subDialog);
    virtual const ButtonRecord* getButton(int32_t dialog, int32_t index, int32_t subDialog);
    virtual int32_t getButtonCount(int32_t dialog, int32_t subDialog);
    virtual const FieldRecord* getField(int32_t dialog, int32_t index, int32_t subDialog);
    virtual int32_t getTaskCount(int32_t dialog);
    virtual const TaskRecord* getTask(int32_t dialog, int32_t index);
    virtual int32_t getFieldCount(int32_t dialog, int32_t subDialog);
    // ---- end of dialog model ----

    // Default 1 (nothing stored or copied).
    virtual int32_t setBaseDirectory(const char* text);
    virtual int32_t getBaseDirectory(char* buffer, int32_t size);
    // Default null.
    virtual DiskSpaceEvaluator* getDiskSpaceEvaluator();
    // Default -1.
    virtual int32_t setInstallerState(int32_t state);
    virtual int32_t getInstallerState();

    // ---- dialog model, colour theme and queries ----
    // Defaults: false, 0xFFFFFF (unset), (0xFFFFFF, 0xFFFFFF), null.
    virtual bool hasCustomColours();
    virtual uint32_t getThemeColour(int32_t index);
    virtual DialogColours getDialogColours(int32_t dialog, int32_t subDialog);
    virtual const UiConfigurationRecord* getUiConfiguration();
    // ---- end of dialog model ----

    // Default null.
    virtual VariableManager* getVariableManager();

    // ---- what the dialog flow and the installation entries drive ----
    // (The engine's own operations under these names; Installer.h holds
    // their contracts.)

    // The run's start: init opens the payload (or, with InitUninstall, reads
    // the action log at path); loadPayloadData loads the data blob, then
    // initEmbeddedInstallations creates the embedded installations' own
    // installers; loadInstallationScript runs the initialisation pass of the
    // script (0, or the failed step's negative code); the script's command
    // line overrides, the recovery of an interrupted earlier run (1 when one
    // was reverted) and the splash screen.
    // Defaults: "Not implemented", -1, nothing.
    virtual ErrorChain* init(ErrorChain* error, const char* path, int64_t offset, uint8_t flags);
    virtual ErrorChain* loadPayloadData(ErrorChain* error);
    virtual ErrorChain* initEmbeddedInstallations(ErrorChain* error);
    virtual int32_t loadInstallationScript(InstallerUI* ui);
    // Why the last loadInstallationScript failed, when a file it read is the
    // cause: the file and what is wrong with it; default (and otherwise)
    // empty.
    virtual ErrorChain getScriptLoadFailure() const;
    virtual ErrorChain* executeCommandLineOverrides(ErrorChain* error, InstallerUI* ui);
    virtual int32_t recoverInterruptedRun(InstallerUI* ui);
    virtual void showSplashScreen(InstallerUI* ui);
    // The warnings about the run's options; default none.
    virtual const RefStringArray& getCommandLineWarnings() const noexcept;
    // The parsed command line; default null.
    virtual const CommandLineArguments* getCommandLineArguments() const noexcept;
    // Unpacks the files' contents ahead of an unattended copy; default
    // nothing.
    virtual void setContentReadAhead(bool enabled) noexcept;

    // The work of the special dialogs and dialog steps: 0 (or an empty
    // chain) on success. Defaults: -1, "Not implemented", nothing.
    virtual int32_t install(InstallerUI* ui);
    virtual int32_t uninstall(InstallerUI* ui, bool upperHalf);
    virtual int32_t uninstallPrevious(InstallerUI* ui);
    virtual int32_t revertInstallation(InstallerUI* ui);
    virtual int32_t revertUninstallation(InstallerUI* ui);
    virtual int32_t runCleanupActions(InstallerUI* ui);
    virtual void listCleanupDetails(InstallerUI* ui);
    virtual ErrorChain* installEmbedded(ErrorChain* error, const char* alias, InstallerUI* ui);
    virtual int32_t downloadMaterialLibrary(InstallerUI* ui);
    virtual void abortMaterialLibraryDownload();
    virtual int32_t preUninstall(InstallerUI* ui);
    virtual int32_t postInstall(InstallerUI* ui);
    virtual int32_t runFiles(InstallerUI* ui, const char* tag);
    // Normalises the Directory fields' values before the work that uses them.
    virtual void refreshDirectoryFields();

    // The product's registration. Defaults: "Not implemented", false.
    virtual ErrorChain* registerApplication(ErrorChain* error);
    virtual bool unregisterApplication(const char* applicationName);
    // The pass's removal of the registration (Installer::uninstall with
    // setUnregisterBeforeOwnFiles on): not made, made, failed, or kept for
    // a new run.
    enum PassUnregistration : int32_t {
        RegistrationNotRemoved,
        RegistrationRemoved,
        RegistrationRemovalFailed,
        RegistrationKept
    };
    // Defaults: nothing, RegistrationNotRemoved.
    virtual void setUnregisterBeforeOwnFiles(bool on) noexcept;
    virtual PassUnregistration unregisteredByPass() const noexcept;
    // The run journal removed once the run is complete; default nothing.
    virtual void endCompletedRunJournal();

    // One run of a product at a time: a run that installs, uninstalls or
    // reverts a product claims the lock named after the product's
    // registration name before it reads or writes anything of the
    // product's, and holds it until its last record is written (the end of
    // the process, or releaseProductRuns). ProductRunsBusy: another
    // process holds it; the run must end without changing anything.
    // ProductRunsUnlocked: no lock could be made (the run goes on).
    // Default: claimed, with no lock.
    enum ProductRunsClaim : int32_t { ProductRunsClaimed = 0, ProductRunsBusy = 1, ProductRunsUnlocked = 2 };
    virtual ProductRunsClaim claimProductRuns(const char* registrationName);
    // Lets go of the lock that claimProductRuns took; default nothing.
    virtual void releaseProductRuns();

    // The state of the run. Defaults: false, null.
    virtual bool hasInstallationLog() const noexcept;
    virtual bool installationFailed() const noexcept;
    virtual bool failedInstallationUnreverted() const noexcept;
    virtual FixedStringList* getErrorList() const noexcept;
    // The writable record of a page (the flow keeps its blocking condition
    // and task states in it); default null.
    virtual DialogRecord* getDialogRecord(int32_t dialog, int32_t subDialog);
    // The variable name of a ControlVariableSlot; default empty.
    virtual const char* getControlVariableName(int32_t slot) const noexcept;

    // Runs the triggers that meet the mask; returns the mask. Default:
    // nothing run, the mask.
    virtual int32_t executeTriggers(int32_t mask, const GrowableArray<TriggerRecord>& triggers, InstallerUI* ui);
    // The dialog flow's part in the triggers: the position of the front
    // end's dialog manager and its UI action words. Default: nothing kept.
    struct DialogFlowHooks {
        // The current (dialog, sub-dialog) of the manager.
        void (*getPosition)(DialogManager* manager, int32_t* dialog, int32_t* subDialog);
        // "show", "hide", "iconize", "maximize" or "update" (the manager's
        // own warnings for anything else).
        void (*executeUIAction)(DialogManager* manager, const char* action);
    };
    virtual void setDialogFlowHooks(const DialogFlowHooks& hooks) noexcept;

    // The blocking conditions of the pages: filled from the dialog's
    // element, and tested (1: the page may be left, 0: it blocks) against
    // the machine. Defaults: nothing filled; 1.
    virtual void initRunningAppsCondition(RunningAppsCondition* condition, const DialogRecord& dialog, InstallerUI* ui);
    virtual void initAttachedUsbCondition(AttachedUsbCondition* condition, const DialogRecord& dialog);
    virtual void initExternalInstallationCondition(ExternalInstallationCondition* condition, DialogRecord* dialog,
                                                   InstallerUI* ui);
    virtual int32_t testCondition(DlgCondition* condition, InstallerUI* ui);

    // System operations the flow and the entries use. Defaults: false,
    // "Not implemented".
    virtual bool openHelp();
    virtual bool copyFile(const char* source, const char* target);
    virtual ErrorChain* runProgram(ErrorChain* error, const char* program, const char* arguments, int32_t flags,
                                   const char* directory, InstallerUI* ui, int32_t pollMilliseconds, RefString* output,
                                   const RunProgramExParams* extended);
    // The parent's program image, which the child uninstaller leaves to the
    // end of its run; default nothing.
    virtual void setWaitingParentImage(const char* path);
};
