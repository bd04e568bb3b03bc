// The native file-system steps of FileReplacement.
#include "foundation/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplaceIo {

bool nextTempName(const char* path, char* tempPath, int tempSize)
{
    static unsigned counter = 0;
    int n = snprintf(tempPath, size_t(tempSize), "%s.~%ld-%u.tmp", path, long(getpid()), counter++);
    // snprintf returns the length the whole name needs without its terminator, so n equal to
    // tempSize already means a cut name.
    return n >= 0 && n < tempSize;
}

FILE* createExclusive(const char* tempPath, const char* original, bool* taken)
{
    *taken = false;
    // O_EXCL makes the test for the name and the creation one step, so no other process can slip a
    // file in between.
    int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        *taken = errno == EEXIST;
        return nullptr;
    }
    struct stat originalStat;
    // The umask trims the mode given to open; fchmod sets the original's bits exactly.
    if (stat(original, &originalStat) == 0) (void)fchmod(fd, originalStat.st_mode & 07777);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        unlink(tempPath);
    }
    return file;
}

bool replaceWith(const char* tempPath, const char* path)
{
    // An original that may not be written is not replaced either.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) return false;
    return rename(tempPath, path) == 0;
}

void removeFile(const char* path)
{
    unlink(path);
}

}  // namespace FileReplaceIo
