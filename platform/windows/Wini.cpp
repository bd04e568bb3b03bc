// The Windows installer object: construction, the progress lines, the
// system's error texts and the undo-record fields that the operations
// share, temporary files, the configuration-file path, the help address,
// embedded installers and the integrated uninstallation.
#include "platform/windows/Wini.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/InstallerUI.h"
#include "foundation/FileSystem_win.h"
#include "foundation/GrowableArray.h"
#include "foundation/Memory.h"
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
    // The run's last record (its journal removed) is written before the
    // lock of the product's runs goes.
    endCompletedRunJournal();
    releaseProductRuns();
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

void Wini::reportProgress(InstallerUI* ui, bool failed, const char* format, ...) const
{
    char line[ProgressLineSize];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0) line[0] = '\0';
    const char* text = line;
    MemBlock<char> longer;
    if (length >= ProgressLineSize) {
        longer.reset(static_cast<char*>(memAlloc(static_cast<size_t>(length) + 1)));
        if (longer.get() != nullptr) {
            va_start(arguments, format);
            vsnprintf(longer.get(), static_cast<size_t>(length) + 1, format, arguments);
            va_end(arguments);
            text = longer.get();
        }
    }
    if (failed && getErrorList() != nullptr) getErrorList()->add(text);
    if (ui != nullptr) ui->appendLogLine(text, false);
}

RefString systemErrorText(unsigned long code, bool withCode, const char* fallback)
{
    // win32ErrorText gives "(code) " and the message, with its line end.
    const RefString text = win32ErrorText(code);
    const char* message = text.textOrEmpty();
    int32_t length = text.length();
    while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' || message[length - 1] == ' '))
        --length;
    const char* close = static_cast<const char*>(memchr(message, ')', static_cast<size_t>(length)));
    if (length == 0 || close == nullptr || close - message + 2 >= length) return RefString(fallback);
    const char* start = withCode ? message : close + 2;
    RefString out;
    out.assignN(start, static_cast<size_t>(message + length - start));
    if (out.c_str() == nullptr) return RefString(fallback);
    return out;
}

bool appendPieces(StringBuilder* builder, std::initializer_list<const char*> pieces)
{
    int64_t total = 0;
    for (const char* piece : pieces)
        if (piece != nullptr) total += static_cast<int64_t>(strlen(piece));
    // The room for all of them first, so that no piece is dropped half way.
    if (builder->length() + total + 1 > StringBuilder::MaxCapacity || !builder->reserve(builder->length() + total + 1))
        return false;
    for (const char* piece : pieces)
        if (piece != nullptr) builder->append(piece);
    return true;
}

RefString composeUndoText(std::initializer_list<const char*> fields)
{
    // A piece that cannot be had leaves the text shorter than it must be.
    int64_t expected = 0;
    for (const char* field : fields) expected += (field != nullptr ? static_cast<int64_t>(strlen(field)) : 0) + 1;
    if (expected > 0) --expected;
    RefString text = ActionLog::joinFields(fields);
    if (text.c_str() == nullptr || text.length() != expected) return RefString();
    return text;
}

bool copyField(const ActionLog::RecordField& field, RefString* out)
{
    *out = field.copy();
    return field.isEmpty() || out->c_str() != nullptr;
}

int32_t Wini::createTempFile(char* buffer, int32_t size)
{
    wchar_t folder[TempFolderSize];
    DWORD length = GetTempPathW(TempFolderSize, folder);
    if (length == 0 || length >= TempFolderSize || buffer == nullptr || size <= 0) return -1;
    wchar_t name[MAX_PATH];
    // The run's watch (its journal) is told of each name before the file
    // is made, so that a run cut short leaves none that the next start does
    // not delete.
    TemporaryFileWatch* watch = FileReplacement::currentWatch();
    for (uint32_t attempt = 0; attempt < UniqueNumberRange; ++attempt) {
        // With a unique number of its own the call only composes the name.
        if (GetTempFileNameW(folder, L"kxinstall", nextUniqueNumber(), name) == 0) return -1;
        UtfText text;
        text.initWide(asWChar16(name));
        if (!text.copyUtf8(buffer, size)) {
            buffer[0] = '\0';
            return -1;
        }
        if (watch != nullptr) watch->naming(buffer);
        HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (watch != nullptr) watch->gone(buffer);
            buffer[0] = '\0';
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return -1;
        }
        CloseHandle(file);
        return 0;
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
    if (embedded == nullptr) return ErrorChain::make(error, "Wini::createEmbeddedInstaller", -1, "Out of memory");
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
