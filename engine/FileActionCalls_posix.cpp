// The script actions' file-system calls of the native build: the engine's
// "\\" separators become "/", then the POSIX calls. Absolute paths are those
// that begin with a separator; the protected folders are the home folder
// and the temporary folder.
#include "engine/FileActionCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ProcessEnvironment.h"

namespace {

// The native form of an engine path; null when memory runs out.
RefString nativePath(const char* path)
{
    // The path must not be null, since strlen reads it without a test. An engine path such as
    // a\b/c comes back as a/b/c.
    RefString native(path);
    char* text = native.reserve(strlen(path), true);
    if (text == nullptr) return RefString();
    for (char* c = text; *c != 0; ++c) {
        if (*c == '\\') *c = '/';
    }
    return native;
}

// lstat describes a symbolic link itself, not its target: a link whose target is gone still exists
// for posixPathExists, and a link to a folder is no folder for the callers that test S_ISDIR. A
// null or empty path fails before any system call, so errno stays as it was.
bool statPath(const char* path, struct stat* status)
{
    if (path == nullptr || path[0] == 0) return false;
    RefString native = nativePath(path);
    return !native.isEmpty() && lstat(native.c_str(), status) == 0;
}

bool posixPathExists(const char* path)
{
    struct stat status;
    return statPath(path, &status);
}

bool posixIsDirectory(const char* path)
{
    struct stat status;
    return statPath(path, &status) && S_ISDIR(status.st_mode);
}

int posixDeleteFile(const char* path)
{
    struct stat status;
    // A folder is refused. A symbolic link passes, and unlink then removes the link and leaves its
    // target.
    if (!statPath(path, &status) || S_ISDIR(status.st_mode)) return -1;
    return unlink(nativePath(path).c_str()) == 0 ? 0 : -1;
}

// Depth first; never follows a symbolic link. Counts every entry found.
int deleteNativeTree(const RefString& directory)
{
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return -1;
    int found = 0;
    while (struct dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        RefString child = directory;
        child.append("/").append(entry->d_name);
        struct stat status;
        if (lstat(child.c_str(), &status) != 0) continue;
        // Counted before the removal is tried, so a file that cannot be deleted counts too. For a
        // folder with a file a and a subfolder s that holds a file b, the result is 3; the folder
        // passed in is not part of it.
        ++found;
        if (S_ISDIR(status.st_mode)) {
            int below = deleteNativeTree(child);
            // A subfolder that cannot be opened gives -1, which must not lower the count; the
            // subfolder itself is already in it.
            if (below > 0) found += below;
        } else {
            unlink(child.c_str());
        }
    }
    closedir(listing);
    // rmdir takes only an empty folder, so one with an entry that could not be deleted stays, and
    // its parents with it.
    rmdir(directory.c_str());
    return found;
}

int posixDeleteTree(const char* directory)
{
    struct stat status;
    // A link to a folder fails this test, so the tree behind it is left alone.
    if (!statPath(directory, &status) || !S_ISDIR(status.st_mode)) return -1;
    int found = deleteNativeTree(nativePath(directory));
    return found;
}

// Climbs by cutting the text at its last separator after each successful rmdir. For /a/b/c where b
// holds only c and a holds other things, it removes /a/b/c and /a/b, fails on /a and returns 2.
int posixRemoveEmptyDirectories(const char* directory)
{
    struct stat status;
    if (!statPath(directory, &status) || !S_ISDIR(status.st_mode)) return 0;
    RefString native = nativePath(directory);
    char* text = native.reserve(static_cast<size_t>(native.length()), true);
    if (text == nullptr) return 0;
    int removed = 0;
    for (;;) {
        size_t length = strlen(text);
        while (length > 1 && text[length - 1] == '/') text[--length] = 0;
        if (length <= 1 || rmdir(text) != 0) break;
        ++removed;
        char* slash = strrchr(text, '/');
        // No parent is left to try: the path was relative, or its parent is the root.
        if (slash == nullptr || slash == text) break;
        *slash = 0;
    }
    return removed;
}

int posixCreateDirectories(const char* directory, int32_t* levels)
{
    if (levels != nullptr) *levels = 0;
    if (directory == nullptr || directory[0] == 0) return -1;
    RefString native = nativePath(directory);
    char* text = native.reserve(static_cast<size_t>(native.length()), true);
    if (text == nullptr) return -1;
    // Each separator, and the end of the text, is cut to 0 in turn so that the path up to there
    // can be tested and made, then put back. With /a present, /a/b/c passes through /a, /a/b and
    // /a/b/c and sets *levels to 2. Starting at the second character keeps a leading separator
    // from counting as the end of a component.
    for (char* c = text + 1;; ++c) {
        if (*c != '/' && *c != 0) continue;
        char kept = *c;
        *c = 0;
        struct stat status;
        // stat, unlike the lstat of statPath, follows links: a link to a folder serves as an
        // existing level.
        if (text[0] != 0 && stat(text, &status) != 0) {
            if (mkdir(text, 0777) != 0) return -1;
            if (levels != nullptr) ++*levels;
        } else if (text[0] != 0 && !S_ISDIR(status.st_mode)) {
            return -1;
        }
        *c = kept;
        if (kept == 0) break;
    }
    return 0;
}

FILE* posixOpenFile(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) return nullptr;
    RefString native = nativePath(path);
    return native.isEmpty() ? nullptr : fopen(native.c_str(), mode);
}

FILE* posixCreateNewFile(const char* path)
{
    if (path == nullptr || path[0] == 0) return nullptr;
    RefString native = nativePath(path);
    if (native.isEmpty()) return nullptr;
    // O_EXCL with O_CREAT makes the test and the creation one step; open fails if the name exists,
    // even as a link without a target.
    const int descriptor = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor == -1) return nullptr;
    FILE* file = fdopen(descriptor, "wb");
    // The file exists by now, so it is removed again: a null result leaves no empty file behind.
    if (file == nullptr) {
        close(descriptor);
        unlink(native.c_str());
    }
    return file;
}

bool posixIsAbsolutePath(const char* path)
{
    // A leading backslash counts because nativePath turns it into a slash.
    return path != nullptr && (path[0] == '/' || path[0] == '\\');
}

void addVariable(RefStringArray& out, const char* name, const char* fallback)
{
    char buffer[4096];
    int32_t length = getEnv(name, buffer, static_cast<int32_t>(sizeof(buffer)));
    // A value that is unset, empty or too long for the buffer gives way to the fallback; without a
    // fallback nothing is added.
    if (length > 0 && length < static_cast<int32_t>(sizeof(buffer))) {
        out.append(RefString(buffer));
    } else if (fallback != nullptr) {
        out.append(RefString(fallback));
    }
}

void posixProtectedFolders(RefStringArray& out)
{
    addVariable(out, "HOME", nullptr);
    addVariable(out, "TMPDIR", "/tmp");
    out.append(RefString("/usr"));
    out.append(RefString("/etc"));
}

int posixMoveFile(const char* from, const char* to)
{
    // rename replaces an existing target, so the caller must see to it that there is none.
    return rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0 ? 0 : -1;
}

bool posixHoldsEntries(const char* directory)
{
    if (directory == nullptr || directory[0] == 0) return false;
    DIR* listing = opendir(nativePath(directory).c_str());
    if (listing == nullptr) return false;
    bool holds = false;
    while (!holds) {
        const struct dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        // The . and .. entries are in every listing and do not count; the first other entry ends
        // the loop.
        holds = strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0;
    }
    closedir(listing);
    return holds;
}

// The causes by errno; a file without a write bit is read-only.
RefString posixLastFailure(const char* path)
{
    // Copied before anything else runs, as later calls may change errno.
    const int code = errno;
    struct stat status;
    switch (code) {
    case ENOSPC:
        return RefString(FileFailure::DiskFull);
    case ETXTBSY:
    case EBUSY:
        return RefString(FileFailure::InUse);
    case ENAMETOOLONG:
        return RefString(FileFailure::PathTooLong);
    case EROFS:
        return RefString(FileFailure::WriteProtected);
    case EACCES:
    case EPERM:
        return RefString(statPath(path, &status) && (status.st_mode & S_IWUSR) == 0 ? FileFailure::ReadOnly
                                                                                    : FileFailure::AccessDenied);
    case 0:
        return RefString();
    }
    // The failure may be asked for on several threads at once.
    char text[128];
    // RefString needs the form of strerror_r that returns the text; the text may lie outside the
    // buffer.
    return RefString(strerror_r(code, text, sizeof text));
}

void posixClearFailure()
{
    // Successful calls need not reset errno, so an older cause would otherwise be taken for that
    // of the next call.
    errno = 0;
}

// Only the read-only attribute has a native form: no write bit.
bool posixGetAttributes(const char* path, uint32_t* attributes)
{
    struct stat status;
    if (!statPath(path, &status)) return false;
    *attributes = (status.st_mode & S_IWUSR) == 0 ? FileAttributeReadOnly : 0;
    return true;
}

bool posixSetAttributes(const char* path, uint32_t attributes)
{
    struct stat status;
    if (!statPath(path, &status)) return false;
    mode_t mode = status.st_mode & 07777;
    // Setting read-only takes the write bits of owner, group and others: 0644 becomes 0444.
    // Clearing it gives back the owner's bit alone: 0444 becomes 0644.
    mode = (attributes & FileAttributeReadOnly) != 0 ? mode & ~mode_t(0222) : mode | S_IWUSR;
    return chmod(nativePath(path).c_str(), mode) == 0;
}

// The entries are matched to the members of FileActionCalls by position. Several share a
// signature, so swapping two of them can still compile.
const FileActionCalls nativeCalls = {
    posixPathExists,        posixIsDirectory,  posixDeleteFile,     posixDeleteTree,       posixRemoveEmptyDirectories,
    posixCreateDirectories, posixOpenFile,     posixIsAbsolutePath, posixProtectedFolders, posixCreateNewFile,
    posixMoveFile,          posixHoldsEntries, posixLastFailure,    posixClearFailure,     posixGetAttributes,
    posixSetAttributes};

}  // namespace

const FileActionCalls& systemFileActionCalls() noexcept
{
    return nativeCalls;
}
