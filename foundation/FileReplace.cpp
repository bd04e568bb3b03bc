/*
 * Carries one replacement from a reserved temporary name to a rename over the target. create gets
 * the name and the empty file through createTempNextTo, commit ends the stream with closeFile and
 * then moves the file, and failures once the file exists go through discard. A non-empty temp
 * marks a temporary file still to be moved or removed, and tellGone clears it. The system calls
 * sit behind FileReplaceIo; processWatch is the state that replacements share.
 */
#include "foundation/FileReplace.h"

#include <cstring>

#include "foundation/ConsoleOutput.h"

namespace {

const char* const CreateMethod = "FileReplacement::create";
const char* const CommitMethod = "FileReplacement::commit";
const char* const CloseMethod = "FileReplacement::closeFile";
constexpr int CreateAttempts = 100;

TemporaryFileWatch* processWatch = nullptr;

// A new, empty file next to path under a name that did not exist (written
// into tempPath), the watch told of each name before it is tried. Null
// when none could be made.
FILE* createTempNextTo(const char* path, char* tempPath, int tempSize, TemporaryFileWatch* watch)
{
    // Only a taken name earns another round, as nextTempName's counter then gives a different one;
    // any other failure ends the search at once.
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        if (!FileReplaceIo::nextTempName(path, tempPath, tempSize)) return nullptr;
        if (watch) watch->naming(tempPath);
        bool taken = false;
        FILE* file = FileReplaceIo::createExclusive(tempPath, path, &taken);
        if (file) {
            if (watch) watch->made(tempPath);
            return file;
        }
        if (watch) watch->gone(tempPath);
        if (!taken) return nullptr;
    }
    return nullptr;
}

}  // namespace

TemporaryFileWatch* FileReplacement::setWatch(TemporaryFileWatch* watch) noexcept
{
    TemporaryFileWatch* previous = processWatch;
    processWatch = watch;
    return previous;
}

TemporaryFileWatch* FileReplacement::currentWatch() noexcept
{
    return processWatch;
}

FileReplacement::FileReplacement(Watching watching) noexcept : stream(nullptr), watching(watching), told(nullptr)
{
    target[0] = '\0';
    temp[0] = '\0';
}

FileReplacement::~FileReplacement()
{
    discard();
}

ErrorChain* FileReplacement::create(ErrorChain* error, const char* targetPath, const char* mode)
{
    ErrorChain::reset(error);
    // Has to come before told is set anew below: the old file's end must reach the watch that
    // heard its name.
    discard();
    target[0] = '\0';
    if (!targetPath || !targetPath[0] || strlen(targetPath) >= sizeof(target))
        return ErrorChain::make(error, CreateMethod, FileReplaceNoTarget, "No file to replace: \"%s\"",
                                targetPath ? targetPath : "");
    memcpy(target, targetPath, strlen(targetPath) + 1);

    told = watching == Watched ? processWatch : nullptr;
    FILE* created = createTempNextTo(target, temp, int(sizeof(temp)), told);
    if (!created) {
        // The last name tried is still in temp and may belong to someone else's file; left there,
        // discard would remove that file.
        temp[0] = '\0';
        return ErrorChain::make(error, CreateMethod, FileReplaceCreateFailed,
                                "Could not create a temporary file next to %s", target);
    }
    if (mode && strcmp(mode, "wb") == 0) {
        stream = created;
        return error;
    }
    // Any other mode reopens the reserved name (text mode stores line feeds
    // as the system's line ends).
    fclose(created);
    if (mode) {
        stream = fopenUtf8(temp, mode);
        if (!stream) {
            discard();
            return ErrorChain::make(error, CreateMethod, FileReplaceCreateFailed,
                                    "Could not open the temporary file next to %s", target);
        }
    }
    return error;
}

ErrorChain* FileReplacement::commit(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (!temp[0])
        return ErrorChain::make(error, CommitMethod, FileReplaceNotStarted, "No replacement of %s under way",
                                target[0] ? target : "a file");
    // Closing writes out the buffered bytes, so a full disk shows up here, before the target is
    // touched. closeFile has then already discarded the replacement.
    if (!closeFile(error)->isEmpty()) return error;
    if (!FileReplaceIo::replaceWith(temp, target)) {
        discard();
        return ErrorChain::make(error, CommitMethod, FileReplaceReplaceFailed, "Could not replace %s", target);
    }
    // The rename used up the temporary name; clearing temp keeps the destructor's discard from
    // removing anything.
    tellGone();
    return error;
}

ErrorChain* FileReplacement::closeFile(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (!stream) return error;
    const bool closed = fclose(stream) == 0;
    // fclose ends the stream even when it fails, so the pointer is cleared before discard could
    // close it a second time.
    stream = nullptr;
    if (!closed) {
        discard();
        return ErrorChain::make(error, CloseMethod, FileReplaceWriteFailed, "Could not complete the new content of %s",
                                target);
    }
    return error;
}

void FileReplacement::discard() noexcept
{
    if (stream) {
        fclose(stream);
        stream = nullptr;
    }
    if (temp[0]) {
        FileReplaceIo::removeFile(temp);
        tellGone();
    }
}

void FileReplacement::tellGone() noexcept
{
    if (told) told->gone(temp);
    temp[0] = '\0';
}
