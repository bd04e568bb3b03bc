// The native file-system steps of FileReplacement.
#include "foundation/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileReplaceIo {

FILE* createTempNextTo(const char* path, char* tempPath, int tempSize)
{
    static unsigned counter = 0;
    struct stat original;
    bool haveOriginal = stat(path, &original) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = snprintf(tempPath, size_t(tempSize), "%s.~%ld-%u.tmp", path, long(getpid()), counter++);
        if (n < 0 || n >= tempSize) return nullptr;
        int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (haveOriginal) (void)fchmod(fd, original.st_mode & 07777);
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            unlink(tempPath);
        }
        return file;
    }
    return nullptr;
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
