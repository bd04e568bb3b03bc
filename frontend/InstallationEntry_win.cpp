// The parent uninstaller's system calls on Windows: the private folder of
// the child, its start, and the two named events.
#define _CRT_RAND_S
#include <cstdlib>

#include "frontend/ProgramEntry.h"

#include <windows.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "foundation/FileSystem.h"
#include "foundation/FileSystem_win.h"
#include "foundation/FileUtils.h"
#include "foundation/Handles_win.h"

namespace {

// A handle closed when its scope ends.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE owned) : handle(owned) {}
    ~OwnedHandle() { closeAndClearHandle(&handle); }
    // A copy would hold the same handle and close it a second time, when the value may already
    // name another object.
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return handle; }
    void reset() { closeAndClearHandle(&handle); }

private:
    HANDLE handle;
};

// Only names that already exist use up attempts in createPrivateUninstallFolder; another error
// ends the loop at once.
constexpr int32_t FolderAttempts = 100;
// Ten characters out of 36 give about 3.7e15 names. The count has to stay below the 64 bytes of
// the buffer in randomName, which cuts longer names to 63.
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
    // The first call has no buffer and is expected to fail; it only yields the size the SID needs.
    // A size still 0 skips the second call and leaves the result empty.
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
    // Without a SID there is no entry to write for the user. Null makes
    // createPrivateUninstallFolder give up, so that no folder is made with the access rights of
    // the temporary folder.
    if (user.isEmpty()) return nullptr;
    // "P" keeps out the entries that the temporary folder would pass down. "OICI" hands each entry
    // on to files and subfolders, "FA" is full access and "BA" the Administrators group.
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
        // The size less one leaves out the closing zero, so the index runs from 0 to 35: a value
        // of 38 gives 2, the letter 'c'.
        text[i] = alphabet[value % (sizeof(alphabet) - 1)];
    }
    return RefString(text);
}

// The file in the private folder through which the child tells the parent
// its outcome, and the event set once it is there.
constexpr const char* OutcomeFileName = "korvexuninst_outcome.txt";

// "Local\korvexuninst_<random>": the event of the run of the folder (its
// last component).
RefString outcomeEventName(const char* folder)
{
    // Parent and child each derive the name from the folder path, so it need not be passed along.
    // Trailing separators are dropped first: "C:\Temp\korvexuninst_ab12\" gives
    // "Local\korvexuninst_ab12". The name after "Local\" may hold no backslash, hence only the
    // last component.
    size_t end = strlen(folder);
    while (end > 0 && (folder[end - 1] == '\\' || folder[end - 1] == '/')) --end;
    size_t start = end;
    while (start > 0 && folder[start - 1] != '\\' && folder[start - 1] != '/') --start;
    RefString name;
    name.assignN(folder + start, end - start);
    return concatToRefString("Local\\", name.textOrEmpty());
}

// On false the outcome is left untouched, so the -1 set by runUninstallChild stands until an exit
// code replaces it.
bool readOutcome(const char* folder, int32_t* outcome)
{
    const RefString path = concatToRefString(folder, OutcomeFileName);
    WidePath wide(path.textOrEmpty());
    OwnedHandle file(wide.get() ? CreateFileW(wide.get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)
                                : INVALID_HANDLE_VALUE);
    // One byte less than the size is read, so the zero fill always ends the text for strtol.
    char text[32] = {0};
    DWORD read = 0;
    if (file.get() == INVALID_HANDLE_VALUE || !ReadFile(file.get(), text, sizeof(text) - 1, &read, nullptr) ||
        read == 0)
        return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // No digits were found; without this test such a file would pass for outcome 0, a success.
    if (end == text) return false;
    *outcome = int32_t(value);
    return true;
}

// The parent that the child keeps open until it has ended.
HANDLE& waitingParent()
{
    // State shared by the child's two steps: waitingParentImage opens the handle,
    // reportOutcomeToParent waits on it and closes it. While it is open the system cannot give the
    // parent's process ID to another process.
    static HANDLE parent = nullptr;
    return parent;
}

DWORD parentProcessId()
{
    const DWORD self = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent == 0; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

int64_t ageInSeconds(const FILETIME& then, const FILETIME& now)
{
    const auto ticks = [](const FILETIME& time) {
        return int64_t((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    // The ticks are 100 ns long, 10,000,000 to the second. A difference of 1,199,000,000 gives
    // 119, as the fraction is cut off. A time later than now gives a negative age, or 0 within the
    // first second.
    return (ticks(now) - ticks(then)) / 10000000;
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
        // The descriptor goes in with the creation, so the folder never exists with wider access.
        // The call fails on an existing name, which is what makes the folder exclusively this
        // run's.
        if (CreateDirectoryW(wide.get(), &security)) {
            created = concatToRefString(name.textOrEmpty(), "\\");
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            // Any other error, such as a missing temporary folder or denied access, would most
            // likely meet the next name too.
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
        // Failures to delete are passed over: RemoveDirectoryW removes only an empty folder, so a
        // held file or a subfolder keeps it in place.
        for (int32_t i = 0; i < files.size(); ++i) {
            WidePath file(files.item(i));
            if (file.get() != nullptr) DeleteFileW(file.get());
        }
    }
    WidePath wide(folder);
    if (wide.get() != nullptr) RemoveDirectoryW(wide.get());
}

bool runUninstallChild(const char* commandLine, const char* folder, RefString* errorText, int32_t* outcome)
{
    *outcome = -1;
    // Made before the child, which opens it to know that the parent waits.
    const RefString eventName = outcomeEventName(folder);
    WidePath wideEvent(eventName.textOrEmpty());
    // Manual reset, initially unset: once the child has set it, it stays set until the handle is
    // closed. If it cannot be made, the wait below is for the child's end alone.
    OwnedHandle told(wideEvent.get() ? CreateEventW(nullptr, TRUE, FALSE, wideEvent.get()) : nullptr);
    UtfText line;
    line.initUtf8(commandLine);
    const int32_t units = line.wideLength();
    // CreateProcessW may write into the command line, so it gets a writable copy of its own.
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
    // Read before delete[], which could change the thread's last error.
    const DWORD code = started ? 0 : GetLastError();
    delete[] buffer;
    if (!started) {
        const RefString text = code != 0 ? getWin32ErrorText(code) : RefString();
        *errorText = text.isEmpty() ? RefString("<unknown>") : text;
        return false;
    }
    closeAndClearHandle(&process.hThread);
    OwnedHandle child(process.hProcess);
    HANDLE waited[2] = {child.get(), told.get()};
    // Either handle ends the wait. Should both be set, the lower index is reported, so the child's
    // end wins and its exit code is taken.
    const DWORD which = WaitForMultipleObjects(told.get() != nullptr ? 2 : 1, waited, FALSE, INFINITE);
    // Returns while the child still runs. The child is itself waiting for this process to end
    // before it removes what is left, so waiting for its end here would hold both up until
    // ParentEndWait runs out.
    if (which == WAIT_OBJECT_0 + 1 && readOutcome(folder, outcome)) return true;
    DWORD exitCode = 0;
    // The child ended without telling (or its word cannot be read).
    WaitForSingleObject(child.get(), INFINITE);
    // The child has ended by now, so this is its final code and not STILL_ACTIVE. The cast
    // restores the sign: 0xFFFFFFFF becomes -1.
    if (GetExitCodeProcess(child.get(), &exitCode)) *outcome = int32_t(exitCode);
    return true;
}

RefString privateFolderOf(const char* actionLogCopy)
{
    // This test guards the deletion at the end of the child's run: any other path gives an empty
    // folder, which removeOwnPrivateFolder ignores. It also ensures that the loop below finds a
    // separator.
    if (!isPrivateUninstallCopy(actionLogCopy, getTempDir())) return RefString();
    const char* end = actionLogCopy + strlen(actionLogCopy);
    while (end > actionLogCopy && end[-1] != '\\' && end[-1] != '/') --end;
    RefString folder;
    folder.assignN(actionLogCopy, size_t(end - actionLogCopy));
    return folder;
}

RefString waitingParentImage(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0') return RefString();
    // The wide form borrows the name: it is kept for as long.
    const RefString eventName = outcomeEventName(folder);
    WidePath wideEvent(eventName.textOrEmpty());
    OwnedHandle told(wideEvent.get() ? OpenEventW(EVENT_MODIFY_STATE, FALSE, wideEvent.get()) : nullptr);
    // The parent holds the event while it waits, so a missing event means that nobody waits and
    // the recorded parent ID is not worth looking up.
    if (told.get() == nullptr) return RefString();
    const DWORD parentId = parentProcessId();
    // A second call replaces the handle, so the earlier one is closed first.
    closeAndClearHandle(&waitingParent());
    waitingParent() =
        parentId != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId) : nullptr;
    if (waitingParent() == nullptr) return RefString();
    wchar_t image[MAX_PATH * 4];
    DWORD length = DWORD(sizeof(image) / sizeof(image[0]));
    // A failure here still leaves the parent open, so reportOutcomeToParent can wait for it even
    // though its image is unknown.
    if (!QueryFullProcessImageNameW(waitingParent(), 0, image, &length)) return RefString();
    UtfText text;
    text.initWide(asWChar16(image));
    return text.toRefString();
}

bool reportOutcomeToParent(const char* folder, int32_t outcome)
{
    if (folder == nullptr || folder[0] == '\0') return false;
    const RefString eventName = outcomeEventName(folder);
    WidePath wideEvent(eventName.textOrEmpty());
    OwnedHandle told(wideEvent.get() ? OpenEventW(EVENT_MODIFY_STATE, FALSE, wideEvent.get()) : nullptr);
    if (told.get() == nullptr) return false;
    char text[32];
    std::snprintf(text, sizeof(text), "%d", int(outcome));
    const RefString path = concatToRefString(folder, OutcomeFileName);
    WidePath widePath(path.textOrEmpty());
    OwnedHandle file(widePath.get() ? CreateFileW(widePath.get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr)
                                    : INVALID_HANDLE_VALUE);
    DWORD written = 0;
    const bool saved = file.get() != INVALID_HANDLE_VALUE &&
        WriteFile(file.get(), text, DWORD(strlen(text)), &written, nullptr) && written == strlen(text);
    // The file is closed before the event is set: readOutcome shares the file for reading only, so
    // its open would fail while this writing handle exists.
    file.reset();
    // Unsaved, the parent takes the child's exit code when the child ends.
    if (saved) SetEvent(told.get());
    // Without an earlier successful waitingParentImage there is nothing to wait on. The outcome
    // may have been told all the same, yet the result is false.
    if (waitingParent() == nullptr) return false;
    const bool ended = WaitForSingleObject(waitingParent(), ParentEndWait) == WAIT_OBJECT_0;
    closeAndClearHandle(&waitingParent());
    return saved && ended;
}

void removeOwnPrivateFolder(const char* folder)
{
    // An empty folder would turn the pattern into "*" and delete the files of the current
    // directory.
    if (folder == nullptr || folder[0] == '\0') return;
    removePrivateUninstallFolder(folder);
    WidePath wideFolder(folder);
    if (wideFolder.get() == nullptr || GetFileAttributesW(wideFolder.get()) == INVALID_FILE_ATTRIBUTES) return;
    // What is left is held (the running image): it goes at the next restart,
    // the files before their folder.
    FileList files;
    if (files.search(concatToRefString(folder, "*").textOrEmpty())) {
        for (int32_t i = 0; i < files.size(); ++i) {
            WidePath file(files.item(i));
            if (file.get() != nullptr) MoveFileExW(file.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }
    // A null target means deletion. The system carries out these requests in the order they were
    // made, and the folder can only go once it is empty.
    MoveFileExW(wideFolder.get(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void removeStalePrivateFolders()
{
    const char* temp = getTempDir();
    if (temp == nullptr) return;
    const RefString patternText = concat3ToRefString(temp, UninstallCopyPrefix, "*");
    WidePath pattern(patternText.textOrEmpty());
    if (pattern.get() == nullptr) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.get(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    do {
        // In a do loop, continue goes to the condition, so FindNextFileW still moves the search
        // on.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        // A junction or link could lead the deletion to files outside the temporary folder.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        // A new folder may belong to an uninstaller that has not yet started its child, so nothing
        // in it need be held. An age of 119 is skipped, 120 is not.
        if (ageInSeconds(found.ftCreationTime, now) < StaleFolderAge) continue;
        UtfText name;
        name.initWide(asWChar16(found.cFileName));
        const RefString folder = concat3ToRefString(temp, name.toRefString().textOrEmpty(), "\\");
        // A file held by a running child stays, and with it the folder.
        removePrivateUninstallFolder(folder.textOrEmpty());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
