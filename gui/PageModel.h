// What a page of the main frame is made of: its buttons, its elements (the
// script's non-input controls) and the rows of its task list. The windows
// are children of the frame's page panel; these records only point at them.
#pragma once

#include <cstdint>

#include <wx/bitmap.h>

#include "engine/DialogModel.h"
#include "gui/layout/PageRules.h"

class wxWindow;

// One built button of a page.
struct ButtonEntry {
    int32_t id = 0;
    wxWindow* window = nullptr;
    uint32_t flags = 0;  // ButtonFlags
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t hAlign = 0;
    int32_t vAlign = 0;
    char label[RecordNameSize] = {};
    char condition[RecordTextSize] = {};
    char enableCondition[RecordTextSize] = {};
    char action[ButtonActionSize] = {};
    int32_t dialogShift = 0;
};

// One element of a page.
struct PageElement {
    wxBitmap bitmap;  // the picture of an Image or SlideShow element
    int32_t id = 0;
    int32_t type = ControlNone;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    wxWindow* window = nullptr;  // null: no window (yet)
    char name[RecordNameSize] = {};
    char condition[RecordTextSize] = {};
    int32_t hAlign = 0;
    int32_t vAlign = 0;
};

// One row of the task list.
struct TaskRow {
    char name[RecordNameSize] = {};
    char label[RecordTextSize] = {};
    int32_t state = TaskNotStarted;
};

// The geometry and alignment of a script element or button.
inline ScriptGeometry geometryOf(const StyleRecord& style)
{
    ScriptGeometry g;
    g.x = style.x;
    g.y = style.y;
    g.w = style.w;
    g.h = style.h;
    g.hAlign = style.hAlign;
    g.vAlign = style.vAlign;
    return g;
}

// Copies text into a fixed field of N bytes (gui/layout/PageRules.h).
template <size_t N>
void copyRecordText(char (&target)[N], const char* text)
{
    copyCutText(target, N, text);
}
