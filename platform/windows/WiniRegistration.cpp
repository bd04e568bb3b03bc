// The uninstall registration of this product, the registrations of other
// products, and the removal of another product through its uninstall string.
#include <windows.h>

#include <cstring>
#include <initializer_list>

#include "engine/RegistryOperations.h"
#include "engine/VariableManager.h"
#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/PConsole.h"
#include "foundation/Memory.h"
#include "foundation/RefString.h"
#include "foundation/StringBuilder.h"
#include "foundation/StringUtils.h"
#include "platform/windows/Wini.h"

namespace {

// Writes, finds, reads and deletes product keys below the registry's Uninstall key, and runs the
// command line stored in one of them. Registering builds a program and its arguments, joins them
// into one string and stores it as UninstallString; reading that value back later yields either
// the path of the install log or the command to run. Writing and reading therefore depend on the
// same option text and quoting. A product's name serves both as a key name and as a quoted
// argument, so it is checked before it is put to either use. The machine-wide setting picks the
// registry root, and small owner classes close keys and handles on every return path.
const char* const RegisterMethod = "Wini::registerApplication";
const wchar_t* const UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Written by buildUninstallCommand and searched for by getAppInstallLog, so a change here also
// stops the log path from being found in strings registered earlier. The opening quote belongs to
// the option; the closing one is written after the path.
const char* const UninstallOption = "-uninstall=\"";
// The leading space matters, because this is appended directly to a complete command line.
const char* const ConsoleOption = " -gui=0";
constexpr int32_t RunProgramPollMs = 100;

// Owns an open registry key.
class OpenKey {
public:
    OpenKey() noexcept = default;
    ~OpenKey() { close(); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // Any key held before is closed first, so one object can try several roots in turn, as
    // readUninstallString does.
    LSTATUS open(HKEY root, const wchar_t* path, REGSAM access) noexcept
    {
        close();
        LSTATUS status = RegOpenKeyExW(root, path, 0, access, &key);
        // After a failed call the handle must not be relied on; null keeps close() from passing it
        // to RegCloseKey.
        if (status != ERROR_SUCCESS) key = nullptr;
        return status;
    }
    // Opens the key if it exists and creates it otherwise, so registering a product again writes
    // into its present key.
    LSTATUS create(HKEY root, const wchar_t* path, REGSAM access) noexcept
    {
        close();
        LSTATUS status =
            RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) key = nullptr;
        return status;
    }
    void close() noexcept
    {
        if (key != nullptr) RegCloseKey(key);
        key = nullptr;
    }
    HKEY get() const noexcept { return key; }

private:
    HKEY key = nullptr;
};

// Owns a kernel handle.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE value = nullptr) noexcept : handle(value) {}
    ~OwnedHandle()
    {
        // Windows calls report failure with either null or INVALID_HANDLE_VALUE, depending on the
        // function; neither may be closed.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const noexcept { return handle; }

private:
    HANDLE handle;
};

// The system's text for a registry result, its code in front.
constexpr const char* NoSystemText = "<Unknown>";

// Without the flag the key is opened in the view that is the default for this process; with it, a
// 64-bit system shows the keys of 32-bit programs.
REGSAM readAccess(int32_t flags)
{
    return KEY_READ | ((flags & Wini::RegistrationView32) != 0 ? KEY_WOW64_32KEY : 0);
}

// Copies the pieces (a null piece is empty) one after the other into the
// buffer; false, and nothing written, when they do not fit whole.
bool copyWhole(char* buffer, int32_t size, std::initializer_list<const char*> pieces)
{
    size_t total = 0;
    for (const char* piece : pieces)
        if (piece != nullptr) total += strlen(piece);
    // The total excludes the terminator, hence >= and not >: a buffer of 8 bytes takes 7
    // characters, and 8 characters are refused. The check comes before the first copy, so a
    // refused buffer keeps its old content.
    if (buffer == nullptr || size <= 0 || total >= static_cast<size_t>(size)) return false;
    char* end = buffer;
    for (const char* piece : pieces) {
        if (piece == nullptr) continue;
        size_t n = strlen(piece);
        memcpy(end, piece, n);
        end += n;
    }
    *end = '\0';
    return true;
}

}  // namespace

// A backslash would make the name a path to a deeper key, and a quote would end the -uninstallApp
// argument early. Callers rely on this check before they join the name to a registry path or a
// command line.
bool Wini::isValidApplicationName(const char* name)
{
    if (name == nullptr || *name == '\0' || strchr(name, '\\') != nullptr || strchr(name, '"') != nullptr) return false;
    // The name of a registry key and of the uninstall command's argument:
    // well-formed text, no control character, no reference left unexpanded.
    for (const char* c = name; *c != '\0'; ++c) {
        // Without the cast, the bytes of non-ASCII UTF-8 text would be negative where char is
        // signed, and would be refused as control characters.
        if (static_cast<unsigned char>(*c) < 0x20) return false;
    }
    return isWellFormedUtf8(name) && !VariableManager::holdsReference(name);
}

bool Wini::buildUninstallCommand(char* program, int32_t programSize, char* arguments, int32_t argumentsSize, bool quote)
{
    char command[UninstallCommandSize];
    char logPath[PathSize];
    char name[ProductTextSize];
    if (getUninstallCmd(command, sizeof command) != 0) {
        logLine(getLog(), "%s", NoUninstallCmdError);
        return false;
    }
    if (getInstallLogFile(logPath, sizeof logPath) != 0) {
        logLine(getLog(), "%s", NoInstallLogError);
        return false;
    }
    if (getFullName(name, sizeof name) != 0) {
        logLine(getLog(), "%s", NoApplicationNameError);
        return false;
    }
    if (!isValidApplicationName(name)) {
        logLine(getLog(), BadApplicationNameFormat, name);
        return false;
    }
    // A null piece is skipped by copyWhole, so the unquoted form needs no branch of its own.
    const char* quoteText = quote ? "\"" : nullptr;
    // A cut command would run another program or name another log.
    if (!copyWhole(program, programSize, {quoteText, command, quoteText}) ||
        !copyWhole(arguments, argumentsSize, {UninstallOption, logPath, "\" -uninstallApp=\"", name, "\""})) {
        logLine(getLog(), "%s", UninstallCommandTooLongError);
        return false;
    }
    return true;
}

// Up to the creation of the product's key, any failure ends the registration and is returned in
// the chain. After that, a value that cannot be written adds an entry and the others are still
// tried, so a chain with errors can go with a key that is partly filled.
ErrorChain* Wini::registerApplication(ErrorChain* error)
{
    ErrorChain::reset(error);
    char name[ProductTextSize];
    // Only a name that was read and is invalid is reported here. If reading it fails,
    // buildUninstallCommand logs that and the next step returns the error.
    if (getFullName(name, sizeof name) == 0 && !isValidApplicationName(name))
        return ErrorChain::make(error, RegisterMethod, RegistrationFailed,
                                "Invalid application name for the uninstall registration: \"%s\"", name);
    char program[UninstallCommandSize];
    char arguments[UninstallCommandSize];
    if (!buildUninstallCommand(program, sizeof program, arguments, sizeof arguments, true))
        return ErrorChain::make(error, RegisterMethod, RegistrationFailed, "Could not obtain uninstall command line");
    int32_t code = getFullName(name, sizeof name);
    if (code != 0)
        return ErrorChain::make(error, RegisterMethod, code,
                                "Could not obtain the application name (missing information?)");
    char version[ProductTextSize];
    code = getFullVersion(version, sizeof version);
    if (code != 0)
        return ErrorChain::make(error, RegisterMethod, code,
                                "Could not obtain full application version (missing information?)");
    char website[ProductTextSize];
    // The website is optional: an empty text makes the loop below leave out HelpLink.
    if (getWebsite(website, sizeof website) != 0) website[0] = '\0';

    // The same choice of root is made when unregistering and looking up, so the key is found again
    // only while the machine-wide setting is the same.
    HKEY root = isMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    OpenKey uninstall;
    // A per-user Uninstall key may not exist yet.
    LSTATUS status = uninstall.create(root, UninstallKey, KEY_CREATE_SUB_KEY);
    if (status != ERROR_SUCCESS)
        return ErrorChain::make(error, RegisterMethod, status, "Failed to open registry key for uninstall: %s",
                                systemErrorText(static_cast<unsigned long>(status), true, NoSystemText).textOrEmpty());
    WidePath wideName(name);
    OpenKey product;
    // A name that could not be converted is turned into a status, so it takes the same error path
    // as a registry failure.
    status = wideName.get() == nullptr ? ERROR_NOT_ENOUGH_MEMORY
                                       : product.create(uninstall.get(), wideName.get(), KEY_WRITE);
    if (status != ERROR_SUCCESS)
        return ErrorChain::make(error, RegisterMethod, status, "Failed to create uninstall registry key (%s): %s", name,
                                systemErrorText(static_cast<unsigned long>(status), true, NoSystemText).textOrEmpty());

    // Both parts fit their buffers, so together they fit this one.
    char uninstallString[2 * UninstallCommandSize];
    // With buffers of N bytes, each part has at most N - 1 characters; with the space and the
    // terminator that makes 2N bytes, so the copy cannot be refused.
    copyWhole(uninstallString, sizeof uninstallString, {program, " ", arguments});
    const struct {
        const char* name;
        const char* data;
    } values[] = {{"DisplayIcon", program}, {"DisplayName", name},        {"DisplayVersion", version},
                  {"HelpLink", website},    {"Publisher", PublisherName}, {"UninstallString", uninstallString}};
    for (const auto& value : values) {
        if (value.data[0] == '\0') continue;
        WidePath valueName(value.name);
        WidePath data(value.data);
        // The size is in bytes and includes the terminator: "1.0" is stored as (3 + 1) * 2 = 8
        // bytes.
        status = valueName.get() == nullptr || data.get() == nullptr
            ? ERROR_NOT_ENOUGH_MEMORY
            : RegSetValueExW(product.get(), valueName.get(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.get()),
                             static_cast<DWORD>((wcslen(data.get()) + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS)
            ErrorChain::push(error, RegisterMethod, status, "Failed to create uninstall registry value (%s): %s",
                             value.name,
                             systemErrorText(static_cast<unsigned long>(status), true, NoSystemText).textOrEmpty());
    }
    return error;
}

// Looks only in the root of the current setting, without the per-user fallback of
// readUninstallString. A key that does not exist gives false, as does one that has subkeys, which
// RegDeleteKeyW does not delete.
bool Wini::unregisterApplication(const char* applicationName)
{
    if (!isValidApplicationName(applicationName)) return false;
    WidePath name(applicationName);
    OpenKey uninstall;
    if (name.get() == nullptr ||
        uninstall.open(isMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, UninstallKey, KEY_WRITE) !=
            ERROR_SUCCESS)
        return false;
    return RegDeleteKeyW(uninstall.get(), name.get()) == ERROR_SUCCESS;
}

// A null name asks about this product. The key's existence is enough: no value is read, so true
// does not promise a usable UninstallString.
bool Wini::isApplicationRegistered(const char* applicationName, int32_t flags)
{
    char fullName[ProductTextSize];
    if (applicationName == nullptr) {
        if (getFullName(fullName, sizeof fullName) != 0) return false;
        applicationName = fullName;
    }
    if (!isValidApplicationName(applicationName)) return false;
    WidePath name(applicationName);
    HKEY root = isMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    OpenKey uninstall;
    OpenKey product;
    return name.get() != nullptr && uninstall.open(root, UninstallKey, readAccess(flags)) == ERROR_SUCCESS &&
        product.open(uninstall.get(), name.get(), readAccess(flags)) == ERROR_SUCCESS;
}

// Matches are appended to out, which is not emptied first; a null out just counts them. An empty
// or null namePart lets every key of the publisher through, while a null publisher finds nothing.
int32_t Wini::findRegisteredApplications(RefStringArray* out, const char* namePart, const char* publisher,
                                         int32_t flags)
{
    if (publisher == nullptr) return 0;
    RefStringArray found;
    readRegistrySubkeyValues(found, isMachineWide() ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER", UninstallKeyPath,
                             "Publisher", publisher, (flags & RegistrationView32) != 0);
    bool filtered = namePart != nullptr && *namePart != '\0';
    int32_t count = 0;
    for (int32_t i = 0; i < found.count; ++i) {
        const char* path = found[i].textOrEmpty();
        const char* last = strrchr(path, '\\');
        // The results are paths, and only the part after the last backslash is the product's name:
        // a path ending in \Uninstall\App 1.0 gives "App 1.0". The filter is applied to that part,
        // so text higher up in the path cannot match; strstr makes it case-sensitive.
        const char* keyName = last != nullptr ? last + 1 : path;
        if (filtered && strstr(keyName, namePart) == nullptr) continue;
        ++count;
        if (out != nullptr) out->append(RefString(keyName));
    }
    return count;
}

int32_t Wini::countPublisherApplications()
{
    return findRegisteredApplications(nullptr, nullptr, PublisherName, 0);
}

// True with an empty buffer means that the value exists but holds no text; callers that need a
// command must check for that. On false, a usable buffer is left empty.
bool Wini::readUninstallString(const char* applicationName, char* buffer, int32_t size, int32_t flags)
{
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    // The name is joined to a path below, so a backslash in it would reach a key other than a
    // direct child of Uninstall.
    if (!isValidApplicationName(applicationName) || buffer == nullptr || size < 2) return false;
    StringBuilder keyPath;
    if (!appendPieces(&keyPath, {UninstallKeyPath, "\\", applicationName})) return false;
    WidePath path(keyPath.c_str());
    if (path.get() == nullptr) return false;
    OpenKey product;
    LSTATUS status =
        product.open(isMachineWide() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path.get(), readAccess(flags));
    // A machine-wide run also looks among the current user's products, but a per-user run does not
    // look in the machine's.
    if (status != ERROR_SUCCESS && isMachineWide())
        status = product.open(HKEY_CURRENT_USER, path.get(), readAccess(flags));
    if (status != ERROR_SUCCESS) return false;
    // Room for size bytes of UTF-16 text, plus a terminator of our own: the
    // stored value need not end in one.
    const size_t units = static_cast<size_t>(size) / sizeof(wchar_t) + 1;
    MemBlock<wchar_t> text(static_cast<wchar_t*>(memAlloc(units * sizeof(wchar_t))));
    if (text.get() == nullptr) return false;
    memset(text.get(), 0, units * sizeof(wchar_t));
    DWORD type = 0;
    // Rounded down to whole units: a size of 5 gives 4 bytes, while the block has 5 / 2 + 1 = 3
    // units, so the last unit stays outside what the registry may fill. A longer value makes the
    // query fail instead of being cut.
    DWORD bytes = static_cast<DWORD>(size / sizeof(wchar_t) * sizeof(wchar_t));
    status = RegQueryValueExW(product.get(), L"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(text.get()),
                              &bytes);
    if (status != ERROR_SUCCESS || type != REG_SZ) return false;
    // The text ends at the first NUL within the bytes read.
    text.get()[bytes / sizeof(wchar_t)] = L'\0';
    if (text.get()[0] == L'\0') return true;
    UtfText converted;
    converted.initWide(asWChar16(text.get()));
    // One UTF-16 unit can become three UTF-8 bytes, so text that was within size bytes when read
    // may still be too long for the buffer now.
    if (converted.copyUtf8(buffer, size)) return true;
    buffer[0] = '\0';
    return false;
}

// Takes the path from between the option's opening quote and the next quote. The search does not
// stop at -uninstallApp=", because there "App" follows where the option has its equals sign. A
// command without the option, as another vendor's may be, gives false.
bool Wini::getAppInstallLog(const char* applicationName, char* buffer, int32_t size)
{
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (applicationName == nullptr || buffer == nullptr) return false;
    char uninstallString[UninstallCommandSize];
    if (!readUninstallString(applicationName, uninstallString, sizeof uninstallString, 0)) return false;
    char* start = strstr(uninstallString, UninstallOption);
    if (start == nullptr) return false;
    start += strlen(UninstallOption);
    char* end = strchr(start, '"');
    // Cuts the local copy of the string; without a closing quote the rest of the string is taken
    // as the path.
    if (end != nullptr) *end = '\0';
    return copyWhole(buffer, size, {start});
}

// Reads the registered command, then runs it in one of two ways: through runProgram, where the
// error chain decides the result, or directly with CreateProcessW, followed by waits for two named
// events. In the direct way, true means that the process was started; a signal that does not come
// in time is only logged.
bool Wini::uninstallApplication(const char* applicationName, int32_t flags, InstallerUI* ui, const char* arguments)
{
    char fullName[ProductTextSize];
    if (applicationName == nullptr) {
        if (getFullName(fullName, sizeof fullName) != 0) return false;
        applicationName = fullName;
    }
    char uninstallString[UninstallCommandSize];
    if (!readUninstallString(applicationName, uninstallString, sizeof uninstallString, flags & RegistrationView32)) {
        logLine(getLog(), NoUninstallStringFormat, applicationName);
        return false;
    }
    if ((flags & UninstallThroughRunProgram) != 0) {
        // The registered string is a whole command line: program and its
        // own arguments, quoted as the other product wrote them.
        ErrorChain error;
        runProgram(&error, uninstallString, arguments, RunNoQuotes | RunAsynchronous | RunWait, nullptr, ui,
                   RunProgramPollMs, nullptr, nullptr);
        return error.isEmpty();
    }
    char command[UninstallCommandSize + sizeof " -gui=0"];
    // The option has 7 characters and its sizeof is 8, so the buffer holds even the longest string
    // with the option added, and the result needs no check. Too long a command is refused below,
    // at the conversion, before anything is started.
    copyWhole(command, sizeof command, {uninstallString, getGuiMode() == 0 ? ConsoleOption : nullptr});
    UtfText wideCommand;
    wideCommand.initUtf8(command);
    // CreateProcessW may write to its command line: a copy of our own.
    wchar_t line[UninstallCommandSize];
    if (wideCommand.wideLength() > UninstallCommandSize || !wideCommand.copyWide(asWChar16(line), UninstallCommandSize))
        return false;

    WidePath startName(UninstallStartEvent);
    WidePath endName(UninstallEndEvent);
    // The events must exist before the process starts, so that an early signal is not lost. They
    // reset automatically and begin unsignalled: a signal given before the wait starts is kept
    // until that wait takes it.
    OwnedHandle startEvent(CreateEventW(nullptr, FALSE, FALSE, startName.get()));
    OwnedHandle endEvent(CreateEventW(nullptr, FALSE, FALSE, endName.get()));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // With no separate program name, Windows takes the program from the start of the line, which
    // is why a path with spaces has to be registered in quotes.
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
    // Both handles belong to this process and must be closed here; closing them does not end the
    // started program.
    OwnedHandle processHandle(process.hProcess);
    OwnedHandle threadHandle(process.hThread);
    // The end is awaited only once the start was signalled, so a program that never signals costs
    // the start wait alone and not both.
    if (WaitForSingleObject(startEvent.get(), uninstallStartWait) != WAIT_OBJECT_0) {
        logLine(getLog(), NoStartSignalFormat, applicationName, uninstallStartWait);
    } else if (WaitForSingleObject(endEvent.get(), uninstallEndWait) != WAIT_OBJECT_0) {
        logLine(getLog(), NoEndSignalFormat, applicationName, uninstallEndWait);
    }
    return true;
}
