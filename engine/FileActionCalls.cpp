// The replaceable table of the script actions' file-system calls.
#include "engine/FileActionCalls.h"

namespace {

const FileActionCalls* current = nullptr;

}  // namespace

const FileActionCalls& fileActionCalls() noexcept
{
    return current != nullptr ? *current : systemFileActionCalls();
}

const FileActionCalls* setFileActionCalls(const FileActionCalls* calls) noexcept
{
    const FileActionCalls* previous = current != nullptr ? current : &systemFileActionCalls();
    current = calls;
    return previous;
}
