// The values of the action sections: attribute texts with their variables
// expanded, and the paths made of them.
#pragma once

#include "engine/VariableManager.h"
#include "foundation/RefString.h"

// The text with its variables expanded (not strictly: an unknown variable
// stays as written); the text itself when the expansion fails; empty for
// null.
RefString expanded(VariableManager& variables, const char* text);
// Doubled separators collapsed, except the two that begin a network path.
void collapsePath(RefString& text);
// Every "/" made a "\\".
void correctPath(RefString& text);
