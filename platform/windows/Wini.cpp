// The Windows installer object: construction, the progress lines, the
// system's error texts and the undo-record fields that the operations
// share, temporary files, the configuration-file path, the help address,
// embedded installers and the integrated uninstallation.
#include "platform/windows/Wini.h"

#include <windows.h>
#include <shellapi.h>

#include "engine/InstallerUI.h"
#include "foundation/FileSystem_win.h"
#include "foundation/GrowableArray.h"
#include "foundation/PConsole.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "foundation/SystemErrorText.h"
#include "foundation/ThreadManager.h"

namespace {

constexpr DWORD TempFolderSize = 520;
// GetTempFileNameW uses the low 16 bits of the unique number; 0 would make
// it pick a name of its own.
constexpr uint32_t UniqueNumberRange = 0x10000;

std::atomic<uint32_t> tempCounter{0};

uint32_t nextUniqueNumber()
{
    uint32_t value = ++tempCounter % UniqueNumberRange;
    while (value == 0) value = ++tempCounter % UniqueNumberRange;
    return value;
}

}  // namespace

Wini::Wini(int32_t debug, int32_t gui, int32_t ignore, bool machineWideFlag) noexcept
    : debugLevel(debug), guiMode(gui), ignoreErrors(ignore), configFilePath{}
{
    setMachineWide(machineWideFlag);
}

Wini::~Wini()
{
    if (threadManager != nullptr) {
        threadManager->terminateThreads(true);
        Zevrin::destroyThreadManager(threadManager);
        threadManager = nullptr;
    }
}

void Wini::keepResponsive(InstallerUI* ui)
{
    if (ui != nullptr) ui->keepResponsive();
}

void Wini::reportProgress(InstallerUI* ui, const std::string& line, bool failed) const
{
    if (failed && getErrorList() != nullptr) getErrorList()->add(line.c_str());
    if (ui != nullptr) ui->appendLogLine(line.c_str(), false);
}

std::string systemErrorText(unsigned long code, bool withCode, const char* fallback)
{
    const RefString text = win32ErrorText(code);
    std::string out = text.textOrEmpty();
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // win32ErrorText gives "(code) " and the message.
    const size_t close = out.find(')');
    if (out.empty() || close == std::string::npos || close + 2 >= out.size()) return fallback;
    return withCode ? out : out.substr(close + 2);
}

std::string fieldText(const ActionLog::RecordField& field)
{
    return std::string(field.text, field.length);
}

int32_t Wini::createTempFile(char* buffer, int32_t size)
{
    wchar_t folder[TempFolderSize];
    DWORD length = GetTempPathW(TempFolderSize, folder);
    if (length == 0 || length >= TempFolderSize || buffer == nullptr || size <= 0) return -1;
    wchar_t name[MAX_PATH];
    for (uint32_t attempt = 0; attempt < UniqueNumberRange; ++attempt) {
        if (GetTempFileNameW(folder, L"kxinstall", nextUniqueNumber(), name) == 0) return -1;
        HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return -1;
        }
        CloseHandle(file);
        UtfText text;
        text.initWide(asWChar16(name));
        if (text.copyUtf8(buffer, size)) return 0;
        DeleteFileW(name);
        buffer[0] = '\0';
        return -1;
    }
    return -1;
}

void Wini::setConfigFile(const char* path)
{
    if (path != nullptr) boundedStrCopy(configFilePath, path, ConfigPathSize);
}

bool Wini::getConfigFile(char* buffer, int32_t size)
{
    if (buffer != nullptr && size > 0) boundedStrCopy(buffer, configFilePath, size);
    return true;
}

bool Wini::openHelp()
{
    char url[HelpUrlSize];
    if (getInstallHelpUrl(url, HelpUrlSize) != 0 || url[0] == '\0') {
        if (getLog() != nullptr) logLine(getLog(), "%s", NoHelpUrlWarning);
        return false;
    }
    WidePath wide(url);
    if (wide.get() == nullptr) return false;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.get(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

ErrorChain* Wini::createEmbeddedInstaller(ErrorChain* error, const InstallationRecord& record, bool machineWide)
{
    ErrorChain::reset(error);
    Installer* embedded = new Wini(debugLevel, guiMode, ignoreErrors, machineWide);
    if (embedded == nullptr)
        return ErrorChain::make(error, "Wini::createEmbeddedInstaller", -1, "Out of memory");
    // The host takes the new installer over when it is ready; otherwise it
    // goes again here.
    commonInitEmbeddedInstaller(error, &embedded, record);
    delete embedded;
    return error;
}

int32_t Wini::uninstallIntegrated(InstallerUI* ui, const char* applicationName, const char* actionLogPath,
                                  bool makeBackup)
{
    // The other product is uninstalled by an installer of its own, with this
    // installer's modes; its revert data comes over to this one.
    Wini second(debugLevel, guiMode, ignoreErrors, isMachineWide());
    return runIntegratedUninstall(&second, ui, applicationName, actionLogPath, makeBackup);
}

