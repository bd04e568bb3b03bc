/*
 * Keeps one owned input provider and one exit code for a front end's run. Each change of provider
 * here goes through setInputProvider, which deletes the old object, and the destructor deletes the
 * last one. settleOutcome turns the dialogue's result into an exit code only where setExitCode has
 * not run yet.
 */
#include "frontend/GenericUI.h"

#include "frontend/console/InputProvider.h"

GenericUI::GenericUI(int32_t uninstallMode, int32_t ignoreErrors) noexcept
    : uninstallMode(uninstallMode), ignoreErrors(ignoreErrors)
{}

GenericUI::~GenericUI()
{
    delete inputProvider;
    inputProvider = nullptr;
}

void GenericUI::setExitCode(int32_t code)
{
    exitCode = code;
    exitCodeSet = true;
}

DialogOutcome GenericUI::settleOutcome()
{
    const DialogOutcome outcome = dialogManager != nullptr ? dialogManager->getOutcome() : OutcomeSucceeded;
    // The flag decides, not the value, so a code of 0 set earlier survives a cancelled dialogue.
    if (!exitCodeSet && outcome == OutcomeCancelled) setExitCode(ExitCancelled);
    if (!exitCodeSet && outcome == OutcomeFailed) setExitCode(ExitDialogueFailed);
    return outcome;
}

void GenericUI::setInputProvider(InputProvider* provider) noexcept
{
    // Handing back the current provider must change nothing, or the delete below would leave
    // inputProvider dangling.
    if (provider == inputProvider) return;
    delete inputProvider;
    inputProvider = provider;
}

namespace {

InputProvider* makeProvider(GenericUI::InputSource source, const char* path)
{
    switch (source) {
    case GenericUI::SourceUninstall:
        return new User(true);
    case GenericUI::SourceAutoInstall:
        return new Automated(nullptr, false);
    case GenericUI::SourceAutoUninstall:
        return new Automated(nullptr, true);
    case GenericUI::SourceConfigFile:
        if (path && path[0]) return new Automated(path, false);
        return new User(false);
    default:
        return new User(false);
    }
}

}  // namespace

int32_t GenericUI::initInputProvider(InputSource source, const char* path)
{
    // The old provider goes before the new one starts, so that only one of
    // them ever owns the console.
    setInputProvider(nullptr);
    setInputProvider(makeProvider(source, path));
    if (!inputProvider->init()) setInputProvider(new User(false));
    return 0;
}
