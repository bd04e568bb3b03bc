// The attribute helpers of the script readers.
#include "engine/ScriptReading.h"

bool conditionHolds(VariableManager& variables, const char* condition)
{
    // Absent counts as true here; any result other than 0 holds.
    return condition == nullptr || variables.evalCondition(condition) != 0;
}

bool switchIsOn(VariableManager& variables, const char* attribute)
{
    // The null test comes first, so an absent switch is never evaluated.
    return attribute != nullptr && variables.evalCondition(attribute) != 0;
}

bool hasText(const PXMLNode* node)
{
    return node != nullptr && node->text != nullptr && node->text[0] != 0;
}
