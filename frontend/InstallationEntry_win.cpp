// The parent uninstaller's system calls on Windows: the private folder of
// the child, its start, and the two named events.
#define _CRT_RAND_S
#include <cstdlib>

#include "frontend/ProgramEntry.h"

#include <windows.h>

#include <sddl.h>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/FileUtils.h"
#include "foundation/Handles_win.h"

namespace {

constexpr int32_t FolderAttempts = 100;
constexpr int32_t RandomCharacters = 10;

// Sets the named event when it exists.
void setNamedEvent(const char* name)
{
    WidePath wide(name);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide.get());
    if (event == nullptr) return;
    SetEvent(event);
    closeAndClearHandle(&event);
}

// The string form of the calling process's user SID; empty on failure.
RefString processUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return RefString();
    RefString result;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    void* buffer = size ? std::malloc(size) : nullptr;
    if (buffer != nullptr && GetTokenInformation(token, TokenUser, buffer, size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(static_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            UtfText utf;
            utf.initWide(asWChar16(text));
            result = utf.toRefString();
            LocalFree(text);
        }
    }
    std::free(buffer);
    closeAndClearHandle(&token);
    return result;
}

// A protected DACL that lets in only the user and the Administrators
// (inherited by the copies made inside); null on failure (LocalFree it).
PSECURITY_DESCRIPTOR privateFolderSecurity()
{
    const RefString user = processUserSid();
    if (user.isEmpty()) return nullptr;
    const RefString sddl = concat3ToRefString("D:P(A;OICI;FA;;;", user.textOrEmpty(), ")(A;OICI;FA;;;BA)");
    WidePath wide(sddl.textOrEmpty());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.get(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

// Random lower-case letters and digits.
RefString randomName(int32_t n)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    char text[64] = {0};
    for (int32_t i = 0; i < n && i < int32_t(sizeof(text)) - 1; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) value = GetTickCount() * 2654435761u + unsigned(i);
        text[i] = alphabet[value % (sizeof(alphabet) - 1)];
    }
    return RefString(text);
}

}  // namespace

void signalUninstallerStart()
{
    setNamedEvent(UninstallStartEventName);
}

void signalUninstallerEnd()
{
    setNamedEvent(UninstallEndEventName);
}

const char* temporaryFolder()
{
    return getTempDir();
}

RefString createPrivateUninstallFolder()
{
    const char* temp = getTempDir();
    PSECURITY_DESCRIPTOR descriptor = temp ? privateFolderSecurity() : nullptr;
    if (descriptor == nullptr) return RefString();
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
    RefString created;
    for (int32_t attempt = 0; attempt < FolderAttempts && created.isEmpty(); ++attempt) {
        const RefString name =
            concat3ToRefString(temp, UninstallCopyPrefix, randomName(RandomCharacters).textOrEmpty());
        WidePath wide(name.textOrEmpty());
        if (wide.get() == nullptr) break;
        if (CreateDirectoryW(wide.get(), &security)) {
            created = concatToRefString(name.textOrEmpty(), "\\");
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    LocalFree(descriptor);
    return created;
}

RefString createPrivateCopyFile(const char* folder, const char* suffix)
{
    RefString name;
    const RefString prefix = concatToRefString(folder, UninstallCopyPrefix);
    return createUniqueFile(name, prefix.textOrEmpty(), suffix);
}

void removePrivateUninstallFolder(const char* folder)
{
    const RefString pattern = concatToRefString(folder, "*");
    FileList files;
    if (files.search(pattern.textOrEmpty())) {
        for (int32_t i = 0; i < files.size(); ++i) {
            WidePath file(files.item(i));
            if (file.get() != nullptr) DeleteFileW(file.get());
        }
    }
    WidePath wide(folder);
    if (wide.get() != nullptr) RemoveDirectoryW(wide.get());
}

bool startUninstallChild(const char* commandLine, const char* folder, RefString* errorText)
{
    UtfText line;
    line.initUtf8(commandLine);
    const int32_t units = line.wideLength();
    WChar16* buffer = units > 0 ? new WChar16[size_t(units)] : nullptr;
    if (buffer == nullptr || !line.copyWide(buffer, units)) {
        delete[] buffer;
        *errorText = "<unknown>";
        return false;
    }
    WidePath directory(folder);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessW(nullptr, asWinWide(buffer), nullptr, nullptr, FALSE, 0, nullptr,
                                        directory.get(), &startup, &process) != FALSE;
    const DWORD code = started ? 0 : GetLastError();
    delete[] buffer;
    if (!started) {
        const RefString text = code != 0 ? getWin32ErrorText(code) : RefString();
        *errorText = text.isEmpty() ? RefString("<unknown>") : text;
        return false;
    }
    closeAndClearHandle(&process.hThread);
    closeAndClearHandle(&process.hProcess);
    return true;
}
