// The uninstallation's own file-system calls of the native build: the
// engine's "\\" separators are read as "/"; readdir, fnmatch, unlink and
// rmdir do the work. There is no common program-files folder here.
#include "engine/UninstallCalls.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Null gives an empty string, and a lone "/" keeps its slash: "\tmp\x\" becomes "/tmp/x". The
// trimming also matters to isPlainDirectory, as lstat on "link/" would follow the link.
std::string native(const char* path)
{
    std::string out(path != nullptr ? path : "");
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// lstat reports on a symbolic link itself, so a link to a folder is false here: deleteIn never
// descends through it, and a matching one is unlinked while its target stays.
bool isPlainDirectory(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int deleteIn(const std::string& directory, const char* mask, bool removeEmptied)
{
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = directory + "/" + name;
        // Without flags, "*" also matches names that begin with a dot.
        bool matches = fnmatch(mask, name.c_str(), 0) == 0;
        if (isPlainDirectory(full)) {
            int below = deleteIn(full, mask, removeEmptied);
            // A subfolder that cannot be opened returns -1, which must not lower the sum.
            if (below > 0) count += below;
            if (matches) ++count;  // a matching folder is counted, not removed
        } else if (matches) {
            ++count;
            unlink(full.c_str());
        }
    }
    closedir(listing);
    // rmdir refuses a folder that still holds entries. Subfolders have had their turn by now, so
    // emptied levels go from the deepest up, the start folder included.
    if (removeEmptied) rmdir(directory.c_str());
    return count;
}

int nativeDeleteMatching(const char* directory, const char* mask, bool removeEmptied)
{
    if (directory == nullptr || mask == nullptr || directory[0] == 0 || mask[0] == 0) return -1;
    if (strchr(mask, '/') != nullptr || strchr(mask, '\\') != nullptr) return -1;
    std::string start = native(directory);
    if (!isPlainDirectory(start)) return -1;
    return deleteIn(start, mask, removeEmptied);
}

int32_t nativeCommonProgramFiles(char* buffer, int32_t size)
{
    // Leaves an empty string for a caller that reads the buffer despite the -1.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    return -1;
}

int nativeRemoveDirectory(const char* path)
{
    if (path == nullptr || path[0] == 0) return -1;
    return rmdir(native(path).c_str()) == 0 ? 0 : -1;
}

const UninstallCalls nativeCalls = {nativeDeleteMatching, nativeRemoveDirectory, nativeCommonProgramFiles};

}  // namespace

const UninstallCalls& systemUninstallCalls() noexcept
{
    return nativeCalls;
}
