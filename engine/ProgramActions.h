// The pieces of the run-files actions (actions/ProgramActions.cpp) that do not need
// an installer: how an action's Details words and element text are read.
// Installer::runFileAction uses them for every action; the packer uses
// them to know which payload alias a CreateFile action asks for.
#pragma once

#include <cstdint>

#include "foundation/GrowableArray.h"
#include "foundation/RefString.h"

// The Details words of an action, ";"-separated and compared without
// regard to case: NoExpansion 0x01, NoPathCorrection 0x02, Lowercase 0x04,
// Uppercase 0x08, LessDebug 0x10, Recursive 0x20. Each other word is
// appended to unknown when it is given.
uint32_t actionDetailBits(const char* details, RefStringArray* unknown);

// An action's element text once its variables are expanded: "/" turned
// into "\\" unless the details hold NoPathCorrection or pathCorrection is
// false (an OpenURL address), then lower- or upper-cased as the details
// ask. False when they ask for both: the text then keeps its case.
bool finishActionText(RefString& text, uint32_t details, bool pathCorrection);

// The payload alias that a CreateFile action with this element text and
// Details attribute asks for. False when it depends on the installation's
// variables (the text holds a reference that the action expands); alias is
// then left empty.
bool createFileAlias(const char* text, const char* details, RefString* alias);
