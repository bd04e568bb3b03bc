#include "foundation/FileReplace.h"

#include <cstring>

#include "foundation/ConsoleOutput.h"

namespace {

const char* const CreateMethod = "FileReplacement::create";
const char* const CommitMethod = "FileReplacement::commit";
const char* const CloseMethod = "FileReplacement::closeFile";

}  // namespace

FileReplacement::FileReplacement() noexcept : stream(nullptr)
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
    discard();
    target[0] = '\0';
    if (!targetPath || !targetPath[0] || strlen(targetPath) >= sizeof(target))
        return ErrorChain::make(error, CreateMethod, FileReplaceNoTarget, "No file to replace: \"%s\"",
                                targetPath ? targetPath : "");
    memcpy(target, targetPath, strlen(targetPath) + 1);

    FILE* created = FileReplaceIo::createTempNextTo(target, temp, int(sizeof(temp)));
    if (!created) {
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
    if (!closeFile(error)->isEmpty()) return error;
    if (!FileReplaceIo::replaceWith(temp, target)) {
        discard();
        return ErrorChain::make(error, CommitMethod, FileReplaceReplaceFailed, "Could not replace %s", target);
    }
    temp[0] = '\0';
    return error;
}

ErrorChain* FileReplacement::closeFile(ErrorChain* error)
{
    ErrorChain::reset(error);
    if (!stream) return error;
    const bool closed = fclose(stream) == 0;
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
        temp[0] = '\0';
    }
}
