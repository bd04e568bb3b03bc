// The page element builder: each non-input control of the script (labels,
// pictures, lines, frames, slide shows, progress bars, task lists, log
// lists, long texts) becomes a window of the page panel, placed by the
// script's geometry and the layout scale, hidden until the page shows it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <wx/arrstr.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/DialogModel.h"
#include "engine/InstallExchangeInfo.h"
#include "engine/VariableManager.h"
#include "foundation/Memory.h"
#include "foundation/RefString.h"
#include "foundation/StringUtils.h"
#include "frontend/DialogManager.h"
#include "gui/DisplayScales.h"
#include "gui/MainFrame.h"
#include "gui/FrameOwner.h"
#include "gui/controls/CustomControl.h"
#include "gui/controls/ImageScaling.h"
#include "gui/controls/LogView.h"
#include "gui/controls/ProgressBars.h"
#include "gui/controls/ThemeColours.h"
#include "gui/layout/PageRules.h"

// The panel of a Text element: it shows a text and takes no input, so it
// is no tab stop.
class wxTextElementPanel : public wxPanel {
public:
    using wxPanel::wxPanel;
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

namespace {

// The range of every progress bar made in this file, native or drawn, so positions keep one scale
// whichever class createProgressBar picks.
constexpr int32_t ProgressRange = 100;
// In unscaled units: createProgressBar scales it before use, and the native bar takes no radius.
constexpr int32_t ProgressCornerRadius = 4;
// Compared with std::strcmp, so a control named "overall" does not become the overall bar.
constexpr const char* OverallProgressName = "Overall";
// Also the number of pictures that taskStateIcons has to hold, since the image list reads indexes
// 0 to 4 from it.
constexpr int32_t TaskStateCount = 5;

// The smallest font a text is shrunk to so that it fits its box.
constexpr int MinFittedFontPixels = 9;

// The height of text wrapped at words (at blanks and line breaks) to width
// in the device context's font; a word wider than the width stands alone.
int wrappedHeight(wxDC& dc, const wxString& text, int width)
{
    const int lineHeight = dc.GetCharHeight();
    int lines = 0;
    // The escape character 0 turns off wxSplit's backslash handling, so a path in the text keeps
    // its backslashes. An empty paragraph still counts as one line, because the count rises before
    // its words are looked at.
    for (const wxString& paragraph : wxSplit(text, '\n', 0)) {
        ++lines;
        int used = 0;
        for (const wxString& word : wxSplit(paragraph, ' ', 0)) {
            const int wordWidth = dc.GetTextExtent(word).GetWidth();
            const int gap = used > 0 ? dc.GetTextExtent(" ").GetWidth() : 0;
            // With a width of 100, a blank of 5 and words of 40, 50 and 30, the first two give 40
            // + 5 + 50 = 95 and stay together; 95 + 5 + 30 = 130 opens a second line, which starts
            // at 30 without a gap. The test of used keeps an over-wide first word from leaving an
            // empty line before it.
            if (used > 0 && used + gap + wordWidth > width) {
                ++lines;
                used = wordWidth;
            } else {
                used += gap + wordWidth;
            }
        }
    }
    return lines * lineHeight;
}

// A text kept in its element's box, where the system wraps it at words;
// one whose wrapped lines would be taller than the box gets a smaller font
// until they fit (a long product name in a headline), never below
// MinFittedFontPixels.
void fitTextToBox(wxStaticText* shown, const wxString& text, const wxSize& box)
{
    shown->SetSize(box);
    // A box without area can hold no line, so shrinking would run down to the minimum for nothing.
    if (box.GetWidth() <= 0 || box.GetHeight() <= 0) return;
    wxFont font = shown->GetFont();
    wxClientDC dc(shown);
    dc.SetFont(font);
    bool shrunk = false;
    while (wrappedHeight(dc, text, box.GetWidth()) > box.GetHeight()) {
        const int pixels = font.GetPixelSize().GetHeight();
        // At the minimum the loop gives up even when the text is still too tall, and a font that
        // starts at or below it is left as it is.
        if (pixels <= MinFittedFontPixels) break;
        // The width 0 lets the system choose the width that belongs to the height. The device
        // context needs the new font as well: otherwise the next measurement would repeat the old
        // result and each text that is too tall would end at the minimum.
        font.SetPixelSize(wxSize(0, pixels - 1));
        dc.SetFont(font);
        shrunk = true;
    }
    if (shrunk) shown->SetOwnFont(font);
    shown->SetSize(box);
}

// Shared by all slide shows of the process, whatever their control: pickSlideShowPicture hands it
// to pickSlide and then stores the new pick. The value -1 means that nothing was picked yet.
int32_t slideShowLastPick = -1;
// Seeding happens once per process; seeding again within the same second would restart the same
// sequence of numbers.
bool randomSeeded = false;

// Passed to pickSlide as a function, so that the choice itself does not depend on std::rand.
int randomNumber()
{
    return std::rand();
}

// A mouse event the task list must not see.
void ignoreMouse(wxMouseEvent&)
{}

bool colourSet(uint32_t value)
{
    return value != UnsetColour;
}

// The bytes of a Text control that a label shows: 32-126, 128-255 and the
// line feed; every other control character goes.
std::string labelBytes(const char* text)
{
    std::string kept;
    // The bytes are read as unsigned, since those from 128 up would be negative in a signed char
    // and fail the test. Keeping all of them leaves UTF-8 sequences whole. Tabs and carriage
    // returns go, so "A", tab, "B", CR, LF becomes "AB" and a line feed. The text must not be
    // null.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if ((*p >= 32 && *p != 127) || *p == '\n') kept += char(*p);
    }
    return kept;
}

}  // namespace

// Works out the element's box from the record and the current page size, and moves the window if
// there is one. It can therefore serve a new element, where just the numbers are stored, as well
// as one whose window must follow a changed page.
void MainFrame::placePageElement(const ControlRecord& record, PageElement& element)
{
    int32_t pageWidth = 0, pageHeight = 0;
    getPageSize(&pageWidth, &pageHeight);
    const PageBox box = placeElementBox(geometryOf(record.style), pageWidth, pageHeight, layoutScale);
    element.x = box.x;
    element.y = box.y;
    element.width = box.width;
    element.height = box.height;
    element.hAlign = record.style.hAlign;
    element.vAlign = record.style.vAlign;
    if (element.window != nullptr)
        element.window->SetSize(element.x, element.y, element.width, element.height, wxSIZE_AUTO);
}

// Fills the caller's element from the record and returns that same reference. The result has a
// window, a bitmap without a window (pictures), or neither when the control has nothing to show;
// callers must expect a null window.
PageElement& MainFrame::createPageElement(const ControlRecord& record, PageElement& element, int32_t& nextId)
{
    // Starts from a blank element, so that no window pointer or picture of an earlier use carries
    // over.
    element = PageElement();
    copyRecordText(element.name, record.name);
    copyRecordText(element.condition, record.condition);
    element.type = record.type;
    element.id = nextId;
    // Has to come before the switch: the windows are created with this box, and pictures are
    // scaled to its width and height.
    placePageElement(record, element);
    const wxPoint position(element.x, element.y);
    const wxSize size(element.width, element.height);
    switch (record.type) {
    case ControlText:
        element.window = createLabelPanel(record, element.id, position, size);
        break;
    case ControlImage:
        // Sets the element's bitmap and no window; the window is made by showElement when the
        // picture is first shown.
        if (record.content != nullptr) loadElementPicture(record.content, record, element);
        break;
    case ControlHLine:
        element.window = new wxStaticLine(panel, element.id, position, size, wxLI_HORIZONTAL, "staticLine");
        break;
    case ControlProgress:
        createProgressBar(record, element);
        break;
    case ControlList: {
        wxTextCtrl* list = new LogView(panel, element.id, position, size);
        list->Hide();
        wxFont smaller = list->GetFont();
        smaller.SetPointSize(smaller.GetPointSize() - 1);
        list->SetFont(smaller);
        element.window = list;
        break;
    }
    case ControlTaskLB:
        createTaskList(record, element);
        break;
    case ControlBorder:
        element.window = new wxStaticBox(panel, element.id, wxEmptyString, position, size, 0, "groupBox");
        break;
    case ControlSlideShow:
        pickSlideShowPicture(record, element);
        break;
    case ControlRichEditText:
        element.window = createRichText(record, element.id, position, size);
        break;
    case ControlHtmlEditText:
        element.window = createHtmlText(record, element.id, position, size);
        break;
    case ControlPlainEditText:
        element.window = createPlainText(record, element.id, position, size);
        break;
    default:
        break;
    }
    // The id is used up even when no window was made, so the ids of the following controls do not
    // depend on whether this one could be created.
    ++nextId;
    if (element.window == nullptr) return element;
    // Needed for the task list too, which createTaskList leaves shown.
    element.window->Hide();
    if (themed()) {
        const uint32_t foreground = record.style.colours[ColourForeground];
        const uint32_t background = record.style.colours[ColourBackground];
        // The task list is left out because its rows are coloured one by one from taskTextColour,
        // and the long texts because a raw script colour could be unreadable on their background.
        const bool ownForeground = record.type != ControlRichEditText && record.type != ControlTaskLB &&
            record.type != ControlHtmlEditText && record.type != ControlPlainEditText;
        if (record.type == ControlList) {
            // The file log: readable on its background, as the long texts.
            const LongTextColours colours = longTextColours(record, element.window->GetBackgroundColour());
            element.window->SetOwnForegroundColour(colours.text);
            element.window->SetOwnBackgroundColour(colours.background);
        } else if (ownForeground && colourSet(foreground)) {
            element.window->SetOwnForegroundColour(opaqueThemeColour(foreground));
        }
        // The task list has set its background itself, also on an unthemed page, and the log has
        // just received the one its text colour was chosen for.
        if (record.type != ControlTaskLB && record.type != ControlList && colourSet(background))
            element.window->SetOwnBackgroundColour(opaqueThemeColour(background));
    }
    return element;
}

// Builds two windows: a panel that becomes the element's window, and inside it a static text of
// the same size that carries font, colour and alignment. Null when the script gives no text, which
// createPageElement takes as a control without a window.
wxWindow* MainFrame::createLabelPanel(const ControlRecord& record, int32_t id, const wxPoint& position,
                                      const wxSize& size)
{
    if (record.content == nullptr || record.content[0] == 0) return nullptr;
    RefString expanded;
    VariableManager* variables = installer != nullptr ? installer->getVariableManager() : nullptr;
    if (variables != nullptr) variables->expandToString(record.content, expanded, false);
    // If the expansion leaves a null string, the script's text is shown unexpanded.
    const std::string text = labelBytes(expanded.c_str() != nullptr ? expanded.c_str() : record.content);

    wxPanel* label = new wxTextElementPanel(panel, id, position, size, wxBORDER_NONE, "panel");
    label->Hide();
    long alignment = 0;
    bool bold = false, italics = false;
    std::string details = record.details;
    size_t at = 0;
    // Splits the details at semicolons. "Center;Bold" gives "Center" from 0 to 6, then "Bold" from
    // 7 to 11, and at = 12 ends the loop. Blanks are not trimmed, so " bold" matches nothing, and
    // unknown words are ignored.
    while (at <= details.size()) {
        size_t end = details.find(';', at);
        if (end == std::string::npos) end = details.size();
        const std::string word = details.substr(at, end - at);
        if (compareNoCase(word.c_str(), "center") == 0) alignment |= wxALIGN_CENTRE_HORIZONTAL;
        if (compareNoCase(word.c_str(), "right") == 0) alignment |= wxALIGN_RIGHT;
        if (compareNoCase(word.c_str(), "bold") == 0) bold = true;
        if (compareNoCase(word.c_str(), "italics") == 0) italics = true;
        at = end + 1;
    }
    // Without automatic resizing the text keeps the full box width, which centred and
    // right-aligned text needs. FromUTF8 returns an empty string for bytes that are not valid
    // UTF-8.
    wxStaticText* shown = new wxStaticText(label, wxID_ANY, wxString::FromUTF8(text.c_str()), wxDefaultPosition, size,
                                           alignment | wxST_NO_AUTORESIZE, "staticText");
    // Mouse events do not travel from a child window to its parent, so without these bindings the
    // area under the text could not drag the frame.
    shown->Bind(wxEVT_LEFT_DOWN, &MainFrame::onLeftDown, this);
    shown->Bind(wxEVT_LEFT_UP, &MainFrame::onLeftUp, this);
    shown->Bind(wxEVT_MOTION, &MainFrame::onMotion, this);
    // Bold or italics from the details modifies the control's default font; the record's fontSize
    // and fontWeight count only when neither word is given.
    if (bold || italics) {
        wxFont font = shown->GetFont();
        if (bold) font.SetWeight(wxFONTWEIGHT_BOLD);
        if (italics) font.SetStyle(wxFONTSTYLE_ITALIC);
        shown->SetOwnFont(font);
    } else {
        shown->SetOwnFont(makeControlFont(record.style.fontSize, record.style.fontWeight, label));
    }
    if (themed() && colourSet(record.style.colours[ColourForeground]))
        shown->SetOwnForegroundColour(opaqueThemeColour(record.style.colours[ColourForeground]));
    // Comes after the font is set, because the fitting measures with the font that the text has at
    // this moment.
    fitTextToBox(shown, shown->GetLabel(), size);
    return label;
}

// Leaves its result in the element's bitmap. Any failure, from a missing entry to an undecodable
// picture, returns early and leaves the bitmap unset, so the page is built without that picture.
void MainFrame::loadElementPicture(const char* alias, const ControlRecord& record, PageElement& element)
{
    char* data = nullptr;
    int64_t size = 0;
    if (!readPicture(alias, &data, &size)) return;
    wxImage image = decodeImageFromMemory(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
    // The buffer belongs to this method once readPicture succeeds. It is freed before the image is
    // checked, so the early returns below cannot leak it.
    memFree(data);
    if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return;
    image = scaleImageToFit(image, element.width, element.height);
    if (!image.IsOk()) return;
    // Transparent pictures are blended onto the control's background colour here, as the bitmap is
    // made from an image that is already flat.
    if (image.HasAlpha())
        flattenImageOverColour(image, opaqueThemeColour(record.style.colours[ColourBackground]));
    else
        bumpGreyPixels(image);
    element.bitmap = wxBitmap(image);
}

void MainFrame::pickSlideShowPicture(const ControlRecord& record, PageElement& element)
{
    // The name is the stem of the picture aliases and the content tells how many slides there are,
    // so both are required.
    if (record.name[0] == 0 || record.content == nullptr) return;
    const int32_t count = slideShowCount(record.content);
    if (count < 1) return;
    if (!randomSeeded) {
        std::srand(unsigned(std::time(nullptr)));
        randomSeeded = true;
    }
    const int32_t pick = pickSlide(count, slideShowLastPick, randomNumber);
    slideShowLastPick = pick;
    // A name that leaves no room for the number names no picture.
    char alias[RecordNameSize];
    // A control named "Slide" with pick 2 gives the alias "Slide2". snprintf returns the length of
    // the full text without its terminator, so a result equal to the buffer size already means a
    // cut-off alias, which could name another picture.
    const int written = std::snprintf(alias, sizeof alias, "%s%d", record.name, pick);
    if (written < 0 || written >= int(sizeof alias)) return;
    loadElementPicture(alias, record, element);
}

void MainFrame::createProgressBar(const ControlRecord& record, PageElement& element)
{
    const wxPoint position(element.x, element.y);
    const wxSize size(element.width, element.height);
    const int32_t radius = scaled(ProgressCornerRadius);
    // The same object as element.window, seen through the interface that the three classes share.
    ProgressBarInterface* bar = nullptr;
    if (!themed()) {
        NativeWxProgressBar* gauge = new NativeWxProgressBar(panel, element.id, ProgressRange, position, size);
        element.window = gauge;
        bar = gauge;
    } else {
        const UiConfigurationRecord* ui = installer->getUiConfiguration();
        // This version takes its two colours from the script's record; the other themed bar is
        // created without them.
        if (ui != nullptr && ui->progressBarVersion == ThemedControlVersion) {
            wxSpecialProgressBar* special = new wxSpecialProgressBar(panel, element.id, ProgressRange, position, size,
                                                                     0, radius, record.style.colours[ColourBackground],
                                                                     record.style.colours[ColourForeground]);
            element.window = special;
            bar = special;
        } else {
            wxCustomProgressBar* custom =
                new wxCustomProgressBar(panel, element.id, ProgressRange, position, size, 0, radius);
            element.window = custom;
            bar = custom;
        }
    }
    // The frame keeps a plain pointer to a bar that the panel owns as its child, so it is valid
    // only as long as that window. Other names leave the pointer unchanged.
    if (std::strcmp(record.name, OverallProgressName) == 0) overallProgressBar = bar;
}

void MainFrame::createTaskList(const ControlRecord& record, PageElement& element)
{
    wxListCtrl* list =
        new wxListCtrl(panel, element.id, wxPoint(element.x, element.y), wxSize(element.width, element.height),
                       wxLC_REPORT | wxLC_ALIGN_LEFT | wxLC_NO_HEADER | wxBORDER_NONE, wxDefaultValidator, "listCtrl");
    element.window = list;
    list->Bind(wxEVT_SET_FOCUS, &MainFrame::onTaskListFocus, this);
    // The handler does not call Skip, so each of these events ends there and the list neither
    // selects a row nor scrolls by mouse.
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL, wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK,
          wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_DCLICK,
          wxEVT_MIDDLE_UP}) {
        list->Bind(type, &ignoreMouse);
    }
    const uint32_t background = record.style.colours[ColourBackground];
    if (colourSet(background)) list->SetOwnBackgroundColour(opaqueThemeColour(background));
    // The count is the size of taskRows and not just the rows added now, so rows still there from
    // an earlier list would be inserted again.
    const int32_t count = buildTaskRows();
    int32_t iconWidth = 0, iconHeight = 0;
    taskIconSize(record.details, &iconWidth, &iconHeight);
    const wxColour listColour =
        themed() && colourSet(background) ? opaqueThemeColour(background) : panel->GetBackgroundColour();
    wxImageList* icons = createTaskStateImageList(listColour, iconWidth, iconHeight);
    // AssignImageList hands the image list over to the control, which deletes it; it must not be
    // deleted here. Without icons the rows show their text alone.
    if (icons != nullptr) list->AssignImageList(icons, wxIMAGE_LIST_SMALL);
    list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_LEFT);
    list->SetColumnWidth(0, element.width - 1);
    for (int32_t i = 0; i < count; ++i) {
        const TaskRow& row = taskRows[size_t(i)];
        // The state doubles as the image index, which holds because createTaskStateImageList adds
        // the pictures in state order. Item i stands for taskRows[i].
        list->InsertItem(i, wxString::FromUTF8(row.label), row.state);
        list->SetItemTextColour(i, taskTextColour(row.state));
    }
    list->Show();
    list->Update();
    list->Refresh(true);
}

// Only TaskInactive has a colour of its own; the other states share the active one.
wxColour MainFrame::taskTextColour(int32_t state)
{
    if (themed())
        return opaqueThemeColour(
            installer->getThemeColour(state == TaskInactive ? ThemeInactiveText : ThemeActiveText));
    return wxSystemSettings::GetColour(state == TaskInactive ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
}

// Appends a row for each visible task of the current dialog and returns the total number of rows.
// Without an installer or a dialog manager it adds none.
int32_t MainFrame::buildTaskRows()
{
    DialogManager* manager = gui != nullptr ? gui->getDialogManager() : nullptr;
    if (installer == nullptr || manager == nullptr) return int32_t(taskRows.size());
    const int32_t dialog = manager->getPosition()->dialog;
    VariableManager* variables = installer->getVariableManager();
    const int32_t count = installer->getTaskCount(dialog);
    for (int32_t i = 0; i < count; ++i) {
        const TaskRecord* task = installer->getTask(dialog, i);
        if (task == nullptr) continue;
        // A false show condition leaves the task out altogether, whereas a false enable condition
        // below keeps its row and turns it inactive. Without a variable manager all tasks are
        // shown and enabled.
        if (variables != nullptr && variables->evalCondition(task->showCondition) == 0) continue;
        TaskRow row;
        copyRecordText(row.name, task->name);
        copyRecordText(row.label, task->unreachedLabel[0] != 0 ? task->unreachedLabel : task->currentLabel);
        const bool enabled = variables == nullptr || variables->evalCondition(task->enableCondition) != 0;
        row.state = enabled ? task->state : TaskInactive;
        taskRows.push_back(row);
    }
    return int32_t(taskRows.size());
}

// Returns a list that holds all the state pictures, or null; the caller owns it. The colour must
// be the one behind the icons, since it replaces their transparent parts and fills their margins.
wxImageList* MainFrame::createTaskStateImageList(const wxColour& colour, int32_t width, int32_t height)
{
    if (taskStateIcons == nullptr) return nullptr;
    // A size from the script is scaled with the layout; a missing one falls back to the first
    // picture's own pixels, unscaled.
    const int32_t iconWidth = width > 0 ? scaled(width) : taskStateIcons[0].GetWidth();
    const int32_t iconHeight = height > 0 ? scaled(height) : taskStateIcons[0].GetHeight();
    if (iconWidth <= 0 || iconHeight <= 0) return nullptr;
    // Created without a mask, which is why pictures with an alpha channel are flattened first.
    wxImageList* list = new wxImageList(iconWidth, iconHeight, false, TaskStateCount);
    for (int32_t state = 0; state < TaskStateCount; ++state) {
        wxImage icon = scaleImageToFit(taskStateIcons[state], iconWidth, iconHeight);
        if (!icon.IsOk()) {
            // One bad picture gives up the whole list, because skipping it would move the later
            // states to wrong indexes.
            delete list;
            return nullptr;
        }
        if (icon.HasAlpha()) flattenImageOverColour(icon, colour);
        // The fit never enlarges: a smaller picture is centred on the
        // list's colour, so that every icon has the list's size (an icon of
        // another size would shift the states' indexes).
        if (icon.GetWidth() != iconWidth || icon.GetHeight() != iconHeight)
            icon.Resize(wxSize(iconWidth, iconHeight),
                        wxPoint((iconWidth - icon.GetWidth()) / 2, (iconHeight - icon.GetHeight()) / 2), colour.Red(),
                        colour.Green(), colour.Blue());
        // By now a 16 by 16 picture in a 24 by 24 list sits at offset 4, 4, since (24 - 16) / 2 =
        // 4. Add returns a negative index on failure.
        if (list->Add(wxBitmap(icon)) < 0) {
            delete list;
            return nullptr;
        }
    }
    return list;
}

// Passes the focus on in the direction of navigateForward; moving forward regardless would send a
// backward step straight back to where it came from.
void MainFrame::onTaskListFocus(wxFocusEvent&)
{
    // The list takes no input: the focus goes on in the page's order.
    moveFocus(navigateForward);
}
