// The replaceable table of the uninstallation's own file-system calls.
#include "engine/UninstallCalls.h"

namespace {

const UninstallCalls* current = nullptr;

}  // namespace

const UninstallCalls& uninstallCalls() noexcept
{
    return current != nullptr ? *current : systemUninstallCalls();
}

const UninstallCalls* setUninstallCalls(const UninstallCalls* calls) noexcept
{
    const UninstallCalls* previous = current != nullptr ? current : &systemUninstallCalls();
    current = calls;
    return previous;
}
