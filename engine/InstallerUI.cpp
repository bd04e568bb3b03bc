// What a front end that does not override them gets: the front-end
// interface's default operations, and the log and message sinks that hand
// their lines to a front end.
#include "engine/InstallerUI.h"

InstallerUI::~InstallerUI()
{}

void InstallerUI::onInitFailed()
{}

ErrorChain* InstallerUI::setExitConfirmationDialog(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

ErrorChain* InstallerUI::returnFromExitConfirmation(ErrorChain* error)
{
    ErrorChain::reset(error);
    return error;
}

int32_t InstallerUI::beginProgress()
{
    return -1;
}

int32_t InstallerUI::endProgress()
{
    return -1;
}

void InstallerUI::setStepCount(int32_t)
{}

void InstallerUI::beginStep()
{}

void InstallerUI::endStep()
{}

void InstallerUI::openHelp()
{}

const char* InstallerUI::getName()
{
    return "Unknown";
}

void InstallerUI::showSplashScreen(const AliasData&, int32_t, int32_t)
{}

void InstallerUI::postCompletion(int32_t)
{}

void FrontEndLogSink::keepResponsive()
{
    if (ui != nullptr) ui->keepResponsive();
}

void FrontEndLogSink::appendLogLine(const char* text, bool flush)
{
    if (ui != nullptr) ui->appendLogLine(text, flush);
}

void FrontEndMessageSink::showMessage(const char* text, const char* title, int32_t kind, int32_t flags)
{
    if (ui != nullptr) ui->showMessage(text, title, kind, flags);
}
