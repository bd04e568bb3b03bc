// FileReplacement: the one way the system rewrites a file that holds data
// worth keeping. The new content goes to a temporary file in the target's
// folder; only when it is complete does that file take the target's place,
// in one rename. A failure at any step, or a replacement that is never
// committed, removes the temporary file and leaves the target as it was: a
// target is never truncated in place.
//
//   FileReplacement replacement;
//   if (!replacement.create(&error, path, "wb")->isEmpty())
//       return &error;
//   ... write the whole content to replacement.file() ...
//   return replacement.commit(&error);
//
// The temporary name is the target's name + ".~<process id>-<counter>.tmp",
// created exclusively (a name that exists is never reused). On Windows the
// new file takes the replaced target's hidden, system and archive
// attributes; elsewhere it takes the target's permission bits. A read-only
// target is never replaced. Paths are UTF-8. Not synchronised: one thread
// per replacement.
//
// A process may set one TemporaryFileWatch, which is told each temporary
// file's name before the file is made and once it is gone (moved over its
// target or removed), so that a record of the run can name what a run cut
// short would leave; a replacement made Unwatched (the record's own) is
// never told.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/ErrorChain.h"

// The codes of FileReplacement's failures (method "FileReplacement::create",
// "FileReplacement::closeFile" or "FileReplacement::commit").
enum FileReplaceCode : int32_t {
    FileReplaceNoTarget = -1,       // a null or empty target, or one longer than the path room
    FileReplaceCreateFailed = -2,   // no temporary file could be created or opened next to the target
    FileReplaceWriteFailed = -3,    // the temporary file's stream failed to close (its last bytes lost)
    FileReplaceReplaceFailed = -4,  // the target may not be replaced (read-only) or the rename failed
    FileReplaceNotStarted = -5      // commit without a temporary file
};

// Told of the temporary files of the watched replacements, on the thread
// that makes them.
class TemporaryFileWatch {
public:
    virtual ~TemporaryFileWatch() = default;
    // Before a file of that name is made (it may then fail to be made:
    // gone follows).
    virtual void naming(const char* tempPath) = 0;
    // The file is there, empty.
    virtual void made(const char* tempPath) = 0;
    // The file is no longer there under that name.
    virtual void gone(const char* tempPath) = 0;
};

class FileReplacement {
public:
    // The room for the target's and the temporary file's paths.
    static constexpr int PathSize = 4096;
    // Whether the watch is told of the temporary file.
    enum Watching { Watched, Unwatched };

    explicit FileReplacement(Watching watching = Watched) noexcept;
    // Discards a replacement that was not committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temporary file next to target, empty. With a mode
    // (an fopen mode such as "wb" or "wt") the file is also opened and
    // file() gives the stream, which commit and discard close; without one
    // the caller opens tempPath() by its own means and closes it before
    // commit. A replacement begun before is discarded first.
    ErrorChain* create(ErrorChain* error, const char* target, const char* mode = nullptr);

    // The stream opened by create, or null.
    FILE* file() const noexcept { return stream; }
    // The temporary file's path; "" when there is none.
    const char* tempPath() const noexcept { return temp; }
    // The target's path; "" before create.
    const char* targetPath() const noexcept { return target; }

    // Closes the stream opened by create, so that the complete temporary
    // file can be read back by name before commit. A failed close is
    // FileReplaceWriteFailed and discards the replacement. Nothing when no
    // stream is open.
    ErrorChain* closeFile(ErrorChain* error);

    // Closes the stream (when one is still open) and moves the temporary
    // file over the target. On failure the temporary file is removed and
    // the target stays as it was. Either way the replacement is over.
    ErrorChain* commit(ErrorChain* error);

    // Closes the stream and removes the temporary file; the target is left
    // alone. Nothing when no replacement is under way.
    void discard() noexcept;

    // Sets the process's watch (null: none) and gives the one it replaces.
    // Not guarded: set it while no replacement is under way.
    static TemporaryFileWatch* setWatch(TemporaryFileWatch* watch) noexcept;
    // The process's watch; null: none.
    static TemporaryFileWatch* currentWatch() noexcept;

private:
    // The temporary file's end under its name.
    void tellGone() noexcept;

    char target[PathSize];
    char temp[PathSize];
    FILE* stream;
    Watching watching;
    TemporaryFileWatch* told;  // the watch told of the temporary file, or null
};

// The file-system steps behind FileReplacement; the Windows forms
// (FileReplace_win.cpp) convert the UTF-8 paths at the system calls, the
// native ones live in FileReplace_posix.cpp.
namespace FileReplaceIo {

// The next temporary name for path (path + ".~<process id>-<counter>.tmp")
// into tempPath (tempSize bytes); false when it does not fit.
bool nextTempName(const char* path, char* tempPath, int tempSize);
// Creates the file tempPath for binary writing, only when nothing has that
// name (*taken: something had it); elsewhere than on Windows it takes the
// permission bits of original when that exists. Null on failure.
FILE* createExclusive(const char* tempPath, const char* original, bool* taken);
// Moves the temporary file over the original, replacing it (with the
// original's attributes, see above). An original that may not be written
// (read-only) is not replaced. True on success.
bool replaceWith(const char* tempPath, const char* path);
// Removes the file; for clean-up after a failure.
void removeFile(const char* path);

}  // namespace FileReplaceIo
