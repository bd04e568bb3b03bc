// Reading an installation script's action sections: what an attribute that
// is absent means is in each helper's name, and one loop walks a section's
// children the way every action section is walked.
#pragma once

#include <cstdint>

#include "engine/VariableManager.h"
#include "foundation/GrowableArray.h"
#include "foundation/PXML.h"

// A Condition attribute: an absent one holds; a present one holds unless it
// evaluates to false (a faulty condition holds, as evalCondition says).
bool conditionHolds(VariableManager& variables, const char* condition);

// A switch attribute (IsPath="...", DeleteDirs="..."): an absent one is off;
// a present one is on when its text holds as a condition.
bool switchIsOn(VariableManager& variables, const char* attribute);

// The node has a text that is not empty.
bool hasText(const PXMLNode* node);

// What the visit of one child asks of the loop.
enum class ActionChildStep { Next, EndSection };

// The loop over an action section: for each element named tag (parent < 0:
// anywhere in the document, else the children of parent), in document
// order, whose Condition holds, visit(child) for each of its children whose
// Condition holds, then endSection(element). A visit that returns
// EndSection passes over the rest of that element's children.
template <typename Visit, typename EndSection>
void forEachActionChild(const PXML& script, VariableManager& variables, int32_t parent, const char* tag, Visit visit,
                        EndSection endSection)
{
    auto next = [&](int32_t after) {
        return parent < 0 ? script.FindNext(tag, after) : script.FindChild(parent, tag, after);
    };
    for (int32_t element = next(-1); element >= 0; element = next(element)) {
        if (!conditionHolds(variables, script.GetAttribute(element, "Condition"))) continue;
        IntArray children;
        script.GetChildren(element, &children);
        for (int32_t i = 0; i < children.count; ++i) {
            const int32_t child = children[i];
            if (!conditionHolds(variables, script.GetAttribute(child, "Condition"))) continue;
            if (visit(child) == ActionChildStep::EndSection) break;
        }
        endSection(element);
    }
}
