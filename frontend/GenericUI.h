// GenericUI: the common base of the console and the graphical front end:
// the exit code, the owned input provider, the flags given at construction
// and the pointers to the dialog manager and the installer. The front end's
// run hands the worker over: the console calls it at once, the graphical
// front end from its main loop.
#pragma once

#include <cstdint>

#include "engine/InstallerUI.h"
#include "frontend/DialogManager.h"

class InstallExchangeInfo;
class InputProvider;

class GenericUI : public InstallerUI {
public:
    // The worker run inside the front end's main loop.
    typedef int32_t (*Worker)(void* context);

    GenericUI(int32_t uninstallMode, int32_t ignoreErrors) noexcept;
    // Deletes the owned input provider.
    ~GenericUI() override;
    GenericUI(const GenericUI&) = delete;
    GenericUI& operator=(const GenericUI&) = delete;

    void setDialogManager(DialogManager* manager) override { dialogManager = manager; }
    DialogManager* getDialogManager() override { return dialogManager; }
    bool getIgnoreErrors() override { return ignoreErrors != 0; }
    const char* getName() override { return "GenericUI"; }
    void setExitCode(int32_t code) override;

    // Which input provider answers the questions. The kind is told apart
    // from a configuration file's path, so that no path is ever taken for a
    // keyword.
    enum InputSource : int32_t {
        SourceUser = 0,           // interactive
        SourceUninstall = 1,      // interactive, uninstall mode
        SourceAutoInstall = 2,    // unattended, no file
        SourceAutoUninstall = 3,  // unattended, no file, uninstall mode
        SourceConfigFile = 4      // unattended over the file at path
    };
    // Replaces (and deletes) the provider before the new one's init runs. A
    // configuration file the unattended provider cannot use (it prints why)
    // makes an interactive provider take over. Returns 0.
    virtual int32_t initInputProvider(InputSource source, const char* path);
    // The exit codes of a dialogue that did not succeed.
    enum OutcomeExitCode : int32_t {
        ExitCancelled = 1223,    // ERROR_CANCELLED: Ctrl+C agreed to, input that ended
        ExitDialogueFailed = -1  // failed work, a failed last step, a final BadFinish page
    };
    // The end of a dialogue, the same for every front end: the dialog
    // manager's outcome (DialogManager::getOutcome), and the exit code that
    // tells it unless one was set already (ExitCancelled, ExitDialogueFailed;
    // nothing for a success). Without a dialog manager: succeeded.
    DialogOutcome settleOutcome();
    // Runs worker(context) inside the front end's main loop. Returns the
    // exit code when setExitCode was called, else the front end's result.
    virtual int32_t run(Worker worker, void* context, DialogManager* manager) = 0;

    void setInstaller(InstallExchangeInfo* value) noexcept { installer = value; }
    InstallExchangeInfo* getInstaller() const noexcept { return installer; }
    InputProvider* getInputProvider() const noexcept { return inputProvider; }
    // Replaces the provider (tests hand in their own); takes ownership.
    void setInputProvider(InputProvider* provider) noexcept;
    int32_t getExitCode() const noexcept { return exitCode; }
    bool isExitCodeSet() const noexcept { return exitCodeSet; }
    int32_t getUninstallMode() const noexcept { return uninstallMode; }

protected:
    int32_t exitCode = 0;
    bool exitCodeSet = false;
    InputProvider* inputProvider = nullptr;
    int32_t uninstallMode;
    int32_t ignoreErrors;
    DialogManager* dialogManager = nullptr;
    InstallExchangeInfo* installer = nullptr;
};
