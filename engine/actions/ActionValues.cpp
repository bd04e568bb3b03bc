// The values of the action sections.
#include "engine/actions/ActionValues.h"

#include "foundation/PathText.h"

RefString expanded(VariableManager& variables, const char* text)
{
    RefString out;
    if (text == nullptr) return out;
    if (variables.expandToString(text, out, false) == 0) out = text;
    return out;
}

void collapsePath(RefString& text)
{
    if (text.isEmpty()) return;
    // The collapse works in place and can only shorten the text, so its present length is room
    // enough.
    char* buffer = text.reserve(static_cast<size_t>(text.length()), true);
    if (buffer != nullptr) collapsePathSeparators(buffer);
}

void correctPath(RefString& text)
{
    if (text.isEmpty()) return;
    // One character replaces one, so the length stays as it is and no extra room is needed.
    char* buffer = text.reserve(static_cast<size_t>(text.length()), true);
    if (buffer != nullptr) toBackslashes(buffer);
}
