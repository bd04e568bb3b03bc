// The defaults of the front ends' interface: each answers "nothing there"
// (InstallExchangeInfo.h).
#include "engine/InstallExchangeInfo.h"

namespace {

// Supplies a default body for the operations of the interface, so that a derived class can
// override just the ones it needs. Operations that report through an ErrorChain go through this
// helper, many integer steps return a negative number, and queries give a neutral value such as
// null, false or a zero count. The bodies use no state of the object, so they can be called in any
// order. Most leave their output parameters alone, so a caller must look at the result before it
// reads a buffer.
ErrorChain* notImplemented(ErrorChain* error, const char* operation)
{
    return ErrorChain::make(error, operation, -1, "Not implemented");
}

}  // namespace

// Virtual, so that deleting an engine through a pointer to this interface also runs the derived
// class's destructor.
InstallExchangeInfo::~InstallExchangeInfo()
{}

// The buffer is not even terminated here, so its content means nothing after -1. The same holds
// for the text getters that follow.
int32_t InstallExchangeInfo::getFullName(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getTitle(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getMajorVersion(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getFullVersion(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getWebsite(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getSupportEmail(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getInstallLogFile(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getInstallBackupFile(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getUninstallCmd(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getUninstallXmlFile(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::createTempFile(char*, int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getInstallHelpUrl(char*, int32_t)
{
    return -1;
}
// This is PreviousNone, a regular answer and not a failure code, so the caller goes on as for a
// first installation.
int32_t InstallExchangeInfo::getPreviousInstallationState()
{
    return 0;
}
bool InstallExchangeInfo::isUninstallMode()
{
    return false;
}

RefString InstallExchangeInfo::getAbortMessage(int32_t, int32_t* skip)
{
    // The caller may pass null when it does not need the value; otherwise it gets a defined 0
    // instead of whatever the variable held.
    if (skip != nullptr) *skip = 0;
    return RefString();
}

// The AliasData record is not filled, so the returned chain has to be checked before any of its
// fields is read.
ErrorChain* InstallExchangeInfo::GetAliasData(ErrorChain* error, const char*, AliasData*)
{
    return notImplemented(error, "InstallExchangeInfo::GetAliasData");
}

int32_t InstallExchangeInfo::getFileSetDest(const char*, char*, int32_t)
{
    return -1;
}

int32_t InstallExchangeInfo::getLongestPathUnder(const char*, char* buffer, int32_t size)
{
    // Unlike the other text getters this one reports a length, and 0 is a valid one, so the buffer
    // must hold the matching empty text. The size check keeps the terminator out of a buffer with
    // no room.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return 0;
}
const DialogRecord* InstallExchangeInfo::getExitConfirmationDialog()
{
    return nullptr;
}
const DialogRecord* InstallExchangeInfo::getDialog(int32_t, int32_t)
{
    return nullptr;
}
// With a count of 0, a loop over the dialogs makes no pass and does not reach the null record of
// getDialog.
int32_t InstallExchangeInfo::getDialogCount()
{
    return 0;
}
int32_t InstallExchangeInfo::getDialogWidth(int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getDialogHeight(int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getSubDialogCount(int32_t)
{
    return 0;
}
int32_t InstallExchangeInfo::getDependentElements(const char*, int32_t, int32_t)
{
    return 0;
}
const ControlRecord* InstallExchangeInfo::getControl(int32_t, int32_t, int32_t)
{
    return nullptr;
}
int32_t InstallExchangeInfo::getControlCount(int32_t, int32_t)
{
    return 0;
}
const ButtonRecord* InstallExchangeInfo::getButton(int32_t, int32_t, int32_t)
{
    return nullptr;
}
int32_t InstallExchangeInfo::getButtonCount(int32_t, int32_t)
{
    return 0;
}
const FieldRecord* InstallExchangeInfo::getField(int32_t, int32_t, int32_t)
{
    return nullptr;
}
// Differs from the other counts, which are 0: a loop up to -1 makes no pass either, but a test for
// exactly 0 does not catch it.
int32_t InstallExchangeInfo::getTaskCount(int32_t)
{
    return -1;
}
const TaskRecord* InstallExchangeInfo::getTask(int32_t, int32_t)
{
    return nullptr;
}
int32_t InstallExchangeInfo::getFieldCount(int32_t, int32_t)
{
    return 0;
}
// The result is 1, neither the 0 of success nor the -1 of failure, so a caller that tests only for
// negative values takes it as done.
int32_t InstallExchangeInfo::setBaseDirectory(const char*)
{
    return 1;
}
// The buffer stays unwritten although the result is not negative; only 0 would mean that it holds
// a text.
int32_t InstallExchangeInfo::getBaseDirectory(char*, int32_t)
{
    return 1;
}
DiskSpaceEvaluator* InstallExchangeInfo::getDiskSpaceEvaluator()
{
    return nullptr;
}
int32_t InstallExchangeInfo::setInstallerState(int32_t)
{
    return -1;
}
int32_t InstallExchangeInfo::getInstallerState()
{
    return -1;
}
bool InstallExchangeInfo::hasCustomColours()
{
    return false;
}
uint32_t InstallExchangeInfo::getThemeColour(int32_t)
{
    return UnsetColour;
}

// Both colours are set, background first, so the caller can test each one against UnsetColour.
DialogColours InstallExchangeInfo::getDialogColours(int32_t, int32_t)
{
    return DialogColours{UnsetColour, UnsetColour};
}

const UiConfigurationRecord* InstallExchangeInfo::getUiConfiguration()
{
    return nullptr;
}
VariableManager* InstallExchangeInfo::getVariableManager()
{
    return nullptr;
}

// ---- what the dialog flow and the installation entries drive ---------------

ErrorChain* InstallExchangeInfo::init(ErrorChain* error, const char*, int64_t, uint8_t)
{
    return notImplemented(error, "InstallExchangeInfo::init");
}
ErrorChain* InstallExchangeInfo::loadPayloadData(ErrorChain* error)
{
    return notImplemented(error, "InstallExchangeInfo::loadPayloadData");
}
ErrorChain* InstallExchangeInfo::initEmbeddedInstallations(ErrorChain* error)
{
    return notImplemented(error, "InstallExchangeInfo::initEmbeddedInstallations");
}
// Fails without a cause: getScriptLoadFailure stays empty, as it does when no file is to blame.
int32_t InstallExchangeInfo::loadInstallationScript(InstallerUI*)
{
    return -1;
}
ErrorChain InstallExchangeInfo::getScriptLoadFailure() const
{
    return ErrorChain();
}
ErrorChain* InstallExchangeInfo::executeCommandLineOverrides(ErrorChain* error, InstallerUI*)
{
    return notImplemented(error, "InstallExchangeInfo::executeCommandLineOverrides");
}
// 0 says that no earlier run was reverted, which is not an error; 1 would report a reverted run.
int32_t InstallExchangeInfo::recoverInterruptedRun(InstallerUI*)
{
    return 0;
}
void InstallExchangeInfo::showSplashScreen(InstallerUI*)
{}
const CommandLineArguments* InstallExchangeInfo::getCommandLineArguments() const noexcept
{
    return nullptr;
}
const RefStringArray& InstallExchangeInfo::getCommandLineWarnings() const noexcept
{
    // The result is a reference, so the array must outlive the call. One constant empty array,
    // made at the first call, serves every object.
    static const RefStringArray none;
    return none;
}
void InstallExchangeInfo::setContentReadAhead(bool) noexcept
{}

int32_t InstallExchangeInfo::install(InstallerUI*)
{
    return -1;
}
int32_t InstallExchangeInfo::uninstall(InstallerUI*, bool)
{
    return -1;
}
int32_t InstallExchangeInfo::uninstallPrevious(InstallerUI*)
{
    return -1;
}
int32_t InstallExchangeInfo::revertInstallation(InstallerUI*)
{
    return -1;
}
int32_t InstallExchangeInfo::revertUninstallation(InstallerUI*)
{
    return -1;
}
int32_t InstallExchangeInfo::runCleanupActions(InstallerUI*)
{
    return -1;
}
void InstallExchangeInfo::listCleanupDetails(InstallerUI*)
{}
ErrorChain* InstallExchangeInfo::installEmbedded(ErrorChain* error, const char*, InstallerUI*)
{
    return notImplemented(error, "InstallExchangeInfo::installEmbedded");
}
int32_t InstallExchangeInfo::downloadMaterialLibrary(InstallerUI*)
{
    return -1;
}
void InstallExchangeInfo::abortMaterialLibraryDownload()
{}
int32_t InstallExchangeInfo::preUninstall(InstallerUI*)
{
    return -1;
}
int32_t InstallExchangeInfo::postInstall(InstallerUI*)
{
    return -1;
}
int32_t InstallExchangeInfo::runFiles(InstallerUI*, const char*)
{
    return -1;
}
void InstallExchangeInfo::refreshDirectoryFields()
{}

ErrorChain* InstallExchangeInfo::registerApplication(ErrorChain* error)
{
    return notImplemented(error, "InstallExchangeInfo::registerApplication");
}
bool InstallExchangeInfo::unregisterApplication(const char*)
{
    return false;
}
void InstallExchangeInfo::setUnregisterBeforeOwnFiles(bool) noexcept
{}
// Tells the caller that no removal was made, which is different from RegistrationRemovalFailed,
// where one was tried.
InstallExchangeInfo::PassUnregistration InstallExchangeInfo::unregisteredByPass() const noexcept
{
    return RegistrationNotRemoved;
}
void InstallExchangeInfo::endCompletedRunJournal()
{}
// Answers with success, unlike most steps here, because ProductRunsBusy would oblige the run to
// end. No lock is taken, so releaseProductRuns has nothing to let go.
InstallExchangeInfo::ProductRunsClaim InstallExchangeInfo::claimProductRuns(const char*)
{
    return ProductRunsClaimed;
}
void InstallExchangeInfo::releaseProductRuns()
{}

bool InstallExchangeInfo::hasInstallationLog() const noexcept
{
    return false;
}
bool InstallExchangeInfo::installationFailed() const noexcept
{
    return false;
}
bool InstallExchangeInfo::failedInstallationUnreverted() const noexcept
{
    return false;
}
FixedStringList* InstallExchangeInfo::getErrorList() const noexcept
{
    return nullptr;
}
DialogRecord* InstallExchangeInfo::getDialogRecord(int32_t, int32_t)
{
    return nullptr;
}
const char* InstallExchangeInfo::getControlVariableName(int32_t) const noexcept
{
    // An empty literal instead of null, so the result can be read as a text without a check and
    // stays valid after the call.
    return "";
}

int32_t InstallExchangeInfo::executeTriggers(int32_t mask, const GrowableArray<TriggerRecord>&, InstallerUI*)
{
    // Returning the mask unchanged gives the caller the same result as a run in which triggers
    // were executed.
    return mask;
}
void InstallExchangeInfo::setDialogFlowHooks(const DialogFlowHooks&) noexcept
{}

// The condition stays as the caller made it; the two functions below do the same. The default
// testCondition does not look at it, so an unfilled one does no harm there.
void InstallExchangeInfo::initRunningAppsCondition(RunningAppsCondition*, const DialogRecord&, InstallerUI*)
{}
void InstallExchangeInfo::initAttachedUsbCondition(AttachedUsbCondition*, const DialogRecord&)
{}
void InstallExchangeInfo::initExternalInstallationCondition(ExternalInstallationCondition*, DialogRecord*, InstallerUI*)
{}
int32_t InstallExchangeInfo::testCondition(DlgCondition*, InstallerUI*)
{
    // 1 lets the page be left; 0 would hold the dialog flow on a page whose condition was not
    // filled.
    return 1;
}

bool InstallExchangeInfo::openHelp()
{
    return false;
}
bool InstallExchangeInfo::copyFile(const char*, const char*)
{
    return false;
}
// The output text is left as it was, so only the returned chain shows that no program ran.
ErrorChain* InstallExchangeInfo::runProgram(ErrorChain* error, const char*, const char*, int32_t, const char*,
                                            InstallerUI*, int32_t, RefString*, const RunProgramExParams*)
{
    return notImplemented(error, "InstallExchangeInfo::runProgram");
}
void InstallExchangeInfo::setWaitingParentImage(const char*)
{}
