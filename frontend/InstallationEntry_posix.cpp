// The parent uninstaller's system calls in the native build: a private
// folder (mode 0700) and its files for the portable tests; no child process
// and no named events.
#include "frontend/ProgramEntry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/FileUtils.h"

namespace {

// mkdtemp / mkstemps templates: six random characters.
RefString makeTemplate(const char* folder, const char* suffix)
{
    // Nothing is put between folder and prefix, so a folder passed in must end with a separator.
    return concat3ToRefString(folder, UninstallCopyPrefix, concatToRefString("XXXXXX", suffix).textOrEmpty());
}

}  // namespace

void signalUninstallerStart()
{}
void signalUninstallerEnd()
{}

const char* temporaryFolder()
{
    static char folder[1040] = {0};
    if (folder[0] == '\0') {
        std::error_code failed;
        const std::string base = std::filesystem::temp_directory_path(failed).string();
        // The 2 covers a possible slash and the closing zero: a base of 1038 characters still fits
        // the 1040 bytes. On failure the buffer stays empty, so the next call tries again.
        if (failed || base.empty() || base.size() + 2 > sizeof(folder)) return nullptr;
        std::snprintf(folder, sizeof(folder), "%s%s", base.c_str(), base.back() == '/' ? "" : "/");
    }
    return folder;
}

RefString createPrivateUninstallFolder()
{
    const char* temp = temporaryFolder();
    if (temp == nullptr) return RefString();
    RefString name = makeTemplate(temp, "");
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy.
    char* text = name.textOrEmpty()[0] ? strdup(name.textOrEmpty()) : nullptr;
    RefString result;
    // The closing slash lets createPrivateCopyFile and removePrivateUninstallFolder append names
    // directly.
    if (text != nullptr && mkdtemp(text) != nullptr) result = concatToRefString(text, "/");
    std::free(text);
    return result;
}

RefString createPrivateCopyFile(const char* folder, const char* suffix)
{
    RefString name = makeTemplate(folder, suffix);
    char* text = strdup(name.textOrEmpty());
    RefString result;
    if (text != nullptr) {
        // The suffix length tells mkstemps where the X characters end, 4 for ".log". The file
        // stays on disk, empty, for the caller to fill by path.
        const int fd = mkstemps(text, int(std::strlen(suffix)));
        if (fd >= 0) {
            close(fd);
            result = text;
        }
    }
    std::free(text);
    return result;
}

void removePrivateUninstallFolder(const char* folder)
{
    DIR* dir = opendir(folder);
    if (dir != nullptr) {
        for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            // Only direct entries go: unlink does not remove a subdirectory, and the rmdir below
            // then fails and leaves the folder.
            unlink(concatToRefString(folder, entry->d_name).textOrEmpty());
        }
        closedir(dir);
    }
    rmdir(folder);
}

bool runUninstallChild(const char*, const char*, RefString* errorText, int32_t* outcome)
{
    *errorText = "<unknown>";
    *outcome = -1;
    // The false result sends startUninstallParent to abandonParent, which removes the private
    // folder and its copies.
    return false;
}

RefString privateFolderOf(const char* actionLogCopy)
{
    if (!isPrivateUninstallCopy(actionLogCopy, temporaryFolder())) return RefString();
    const char* end = actionLogCopy + std::strlen(actionLogCopy);
    while (end > actionLogCopy && end[-1] != '\\' && end[-1] != '/') --end;
    RefString folder;
    // The separator is kept: "/tmp/ab/c.log" is cut to its first 8 characters, "/tmp/ab/".
    folder.assignN(actionLogCopy, size_t(end - actionLogCopy));
    return folder;
}

RefString waitingParentImage(const char*)
{
    return RefString();
}

bool reportOutcomeToParent(const char*, int32_t)
{
    return false;
}

void removeOwnPrivateFolder(const char* folder)
{
    // privateFolderOf gives empty text for a path that is not a private copy, and nothing is
    // removed then.
    if (folder != nullptr && folder[0] != '\0') removePrivateUninstallFolder(folder);
}

void removeStalePrivateFolders()
{}
