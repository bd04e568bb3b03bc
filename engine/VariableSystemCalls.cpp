// The replaceable table of the variables' system calls.
#include "engine/VariableSystemCalls.h"

namespace {

const VariableSystemCalls* current = nullptr;

}  // namespace

const VariableSystemCalls& variableSystemCalls() noexcept
{
    return current != nullptr ? *current : systemVariableCalls();
}

const VariableSystemCalls* setVariableSystemCalls(const VariableSystemCalls* calls) noexcept
{
    // The system's table stands in for null here, so the answer is never null and can be passed
    // back later to undo the replacement.
    const VariableSystemCalls* previous = current != nullptr ? current : &systemVariableCalls();
    current = calls;
    return previous;
}
