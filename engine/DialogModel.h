// DialogModel: the records that hold the dialogs of an installation script
// (dialogs and sub-dialogs with their fields, controls, buttons, task-list
// entries and triggers), the vocabularies of their codes, the control-variable
// slots, the colour theme's vocabulary and the UI configuration.
//
// The installer reads the records once from the script (DialogParser.cpp,
// ColourTheme.cpp) and hands out pointers into its arrays to the dialog flow
// and the front ends (DialogQueries.cpp); nobody else changes them, except the
// dialog flow, which attaches a blocking condition and sets task states.
//
// Texts are fixed character fields of the sizes below, holding at most one
// character less and always terminated; a longer text is cut (every copy is
// bounded). Colours are 0xAABBGGRR; UnsetColour means "not given" and is
// filled from the colour theme or left to the front end. New records start
// with empty texts, zero numbers and unset colours.
//
// Nothing here needs the Installer: the records, their initialisers, the
// colour and keyword parsers and the theme filling work on plain data.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/GrowableArray.h"
#include "foundation/Memory.h"
#include "foundation/RefString.h"
#include "foundation/StringHashMap.h"

class PConsole;
class PXML;

// ---------------------------------------------------------------------------
// Sizes and defaults

constexpr int32_t RecordNameSize = 200;     // names, labels, variables: 199 characters
constexpr int32_t RecordTextSize = 512;     // conditions and other texts: 511 characters
constexpr int32_t ButtonActionSize = 2048;  // the action field of a button
constexpr int32_t ButtonActionLimit = 511;  // the characters of an action the parser keeps
constexpr int32_t TriggerTextSize = 1024;   // trigger Variable and Value: 1023 characters
constexpr int32_t DefaultDialogWidth = 760;
constexpr int32_t DefaultDialogHeight = 520;
constexpr int32_t RecordGrowthStep = 16;  // every record array
constexpr int32_t RetainedNamesGrowthStep = 100;

// The colour value meaning "not given" (0x00FFFFFF).
constexpr uint32_t UnsetColour = 0xFFFFFFu;

// ---------------------------------------------------------------------------
// Vocabularies

// A field's Type keyword (without regard to case); FieldInfo comes from no
// keyword: the front ends give it to an InstallParameter field whose Content
// is "Info".
enum FieldType : int32_t {
    FieldNone = 0,
    FieldDirectory = 30,
    FieldCheckBox = 31,
    FieldRadioButtons = 32,
    FieldInstallParameter = 34,
    FieldInfo = 35,
    FieldEditBox = 36,
    FieldPassword = 37,
    FieldDiskSpace = 38,
    FieldTextWithLinks = 40
};

// A control element's tag (without regard to case); elements with other
// tags are not controls.
enum ControlType : int32_t {
    ControlNone = 0,
    ControlText = 10,
    ControlImage = 11,
    ControlHLine = 12,
    ControlRichEditText = 13,
    ControlProgress = 14,
    ControlList = 15,
    ControlTaskLB = 16,
    ControlBorder = 17,
    ControlSlideShow = 18,
    ControlHtmlEditText = 19,
    ControlPlainEditText = 20
};

// HAlign and VAlign. The front ends measure x from the parent's right edge
// for AlignRight and y from its bottom edge for AlignBottom.
enum AlignCode : int32_t {
    AlignNone = 0,
    AlignLeft = 20,
    AlignTop = 21,
    AlignCenter = 22,
    AlignRight = 23,
    AlignBottom = 24
};

// FontWeight ("Normal", "Light", "Bold", compared exactly); 0 is the front
// end's default weight.
enum FontWeightCode : int32_t { FontWeightDefault = 0, FontWeightNormal = 1, FontWeightLight = 2, FontWeightBold = 3 };

// Bits of DialogRecord::specialFlags (the dialog's Special list).
enum DialogSpecialFlag : uint32_t {
    DialogBadFinish = 0x01,      // "BadFinish" or "1": the sequence ends in failure
    DialogHasSubDialogs = 0x02,  // sub-dialogs and a task list
    DialogAutoNext = 0x04,       // advance by itself after its work
    DialogFinish = 0x08,         // the final dialog
    DialogWeakCondition = 0x10,
    DialogBusy = 0x20,  // while shown the installer state is StateBusy
    DialogAutomated = 0x40,
    DialogNoCaption = 0x80  // no caption bar (every dialog when frameless)
};

// Bits of ButtonRecord::flags.
enum ButtonFlags : int32_t {
    ButtonNavigates = 0x01,    // a press moves in the dialog sequence
    ButtonHasAction = 0x02,    // a press runs the action list
    ButtonLinkStyle = 0x04,    // LinkStyle="1"
    ButtonDisableable = 0x08,  // Disableable="1"
    ButtonDefault = 0x10       // Default non-zero, or the name Next
};

// Bits of a button's StyleRecord::styleBits (its Style list, compared exactly).
enum ButtonStyle : int32_t { ButtonStyleExit = 0x02, ButtonStyleIconize = 0x04, ButtonStyleBack = 0x08 };

// Bits of TriggerRecord::evaluateOn: when the dialog flow runs a trigger.
enum TriggerEvaluation : int32_t {
    EvaluateOnStart = 0x01,    // "Start" or "Set": the page became current
    EvaluateOnDynamic = 0x02,  // a variable of the page changed
    EvaluateOnEnd = 0x04,      // the flow leaves the page
    EvaluateOnDlgEval = 0x08,  // "DlgEval" or "EvalDlg": a Busy page is entered
    EvaluateOnButton = 0x10    // the button action EvalTriggers
};

// TriggerRecord::type (the Type keyword, without regard to case).
enum TriggerType : int32_t {
    TriggerVarChange = 0,  // also no Type at all
    TriggerRunActions = 1,
    TriggerVarReset = 2,
    TriggerVarRecalculation = 3,
    TriggerStringReplace = 4,
    TriggerFileCheck = 5,
    TriggerUI = 6,
    TriggerFreeMemory = 7,
    TriggerDebugExpression = 8,
    TriggerDiskSpaceUpdate = 9,  // DiskSpaceUpdate: no keyword, made for tracked fields
    TriggerReadRegistry = 10
};

// The parts of a page to refresh (a trigger's UpdateList, and the answer of
// Installer::getDependentElements).
enum ElementGroup : int32_t { ElementControls = 1, ElementFields = 2, ElementTasks = 4, ElementButtons = 8 };

// The state of a task-list entry; the front ends show the payload images
// "icon_not_started", "icon_current", "icon_good_finish", "icon_bad_finish"
// and "icon_inactive".
enum TaskState : int32_t { TaskNotStarted = 0, TaskCurrent = 1, TaskFinished = 2, TaskFailed = 3, TaskInactive = 4 };

// The installer's state (Installer::setInstallerState, the predefined
// variable INSTALLER_STATE). The graphical front end enables navigation only
// in StateIdle.
enum InstallerState : int32_t {
    StateIdle = 0,
    StateSpecialOperation = 1,  // a special operation runs and cannot be aborted
    StateBlocked = 3,           // a blocking dialog condition holds
    StateInvalidInput = 4,      // the page has invalid input (graphical front end)
    StateBusy = 5               // a Busy dialog, a running-applications test
};

// What the front end reports (InstallerUI::isGraphical). The colour theme is
// read and applied only for UiKindGraphical.
enum UiKind : int32_t { UiKindConsole = 0, UiKindGraphical = 1 };

// The engine's own variables, whose names the script gives in
// InstallerControlVariables (one child per slot, text = the variable's name).
// Slot 0 is not used; the names are stored in ControlVariableSlotCount slots.
enum ControlVariableSlot : int32_t {
    SlotPreviousInstallation = 1,
    SlotLegacyInstallation = 2,
    SlotShouldUninstall = 3,
    SlotCustomizeSettings = 4,
    SlotProgressDetails = 5,
    SlotInstallError = 6,
    SlotUninstallError = 7,
    SlotDlgCondition = 8,
    SlotExternalLegacyInstallation = 9,
    SlotInstallationsCount = 10,
    SlotCleanupLogFile = 11,
    SlotMtllibDldStatus = 12,
    SlotMtllibDldDir = 13
};
constexpr int32_t FirstControlVariableSlot = SlotPreviousInstallation;
constexpr int32_t LastControlVariableSlot = SlotMtllibDldDir;
constexpr int32_t ControlVariableSlotCount = 14;

// The colours of the colour theme, indexed as the installer stores them;
// the names are the child tags of ColourTheme (without regard to case).
enum ThemeColour : int32_t {
    ThemeDialogBackground = 0,
    ThemeDialogForeground = 1,
    ThemeListBackground = 2,
    ThemeInputBoxBackground = 3,
    ThemeInputBoxText = 4,
    ThemeLinkButtons = 5,
    ThemeButtonsBackground = 6,
    ThemeButtonsText = 7,
    ThemeActiveButtonsBackground = 8,
    ThemeActiveButtonsText = 9,
    ThemeActiveText = 10,
    ThemeInactiveText = 11,
    ThemeHighlightedText = 12,
    ThemeProgressBarForeground = 13,
    ThemeProgressBarBackground = 14,
    ThemeFieldForeground = 15,
    ThemeFieldBackground = 16,
    ThemeInvalidFieldForeground = 17,
    ThemeInvalidFieldBackground = 18,
    ThemeStaticElements = 19,
    ThemeDefaultButtonBackground = 20,
    ThemeDefaultButtonText = 21,
    ThemeDefaultActiveButtonBackground = 22,
    ThemeDefaultActiveButtonText = 23,
    ThemeCheckBoxTextOff = 24,
    ThemeCheckBoxTextOn = 25,
    ThemeCheckBoxPadOff = 26,
    ThemeCheckBoxPadOn = 27,
    ThemeCheckBoxPadHovered = 28,
    ThemeCheckBoxCheckMark = 29
};
constexpr int32_t ThemeColourCount = 30;

// The slots of StyleRecord::colours; their meaning depends on the element:
//   slot  control     button             field
//   0     BkgColour   BkgColour          background (theme only, no attribute)
//   1     FgColour    FgColour           LabelColour
//   2     -           ActiveBkgColour    InputBkgColour
//   3     -           ActiveFgColour     InputFgColour
//   4     -           -                  ButtonBkgColour
//   5     -           -                  ButtonFgColour
//   6     -           -                  InvalidBkgColour
//   7     -           -                  InvalidFgColour
enum StyleColourSlot : int32_t {
    ColourBackground = 0,
    ColourForeground = 1,
    ColourActiveBackground = 2,
    ColourActiveForeground = 3,
    ColourLabel = 1,
    ColourInputBackground = 2,
    ColourInputForeground = 3,
    ColourButtonBackground = 4,
    ColourButtonForeground = 5,
    ColourInvalidBackground = 6,
    ColourInvalidForeground = 7
};
constexpr int32_t StyleColourCount = 8;

// ---------------------------------------------------------------------------
// Keyword tables (exact texts as the script writes them)

// The ThemeColour whose name equals the text without regard to case; -1 for
// any other text (null included).
int32_t themeColourFromName(const char* name) noexcept;
// The name of a theme colour; null outside 0..ThemeColourCount - 1.
const char* themeColourName(int32_t index) noexcept;
// The ControlType of a tag (without regard to case); ControlNone for a tag
// that is no control.
ControlType controlTypeFromTag(const char* tag) noexcept;
// The FieldType of a Type keyword (without regard to case); FieldNone else.
FieldType fieldTypeFromKeyword(const char* keyword) noexcept;
// The AlignCode of a keyword ("left", "top", "center", "right", "bottom",
// without regard to case); AlignNone for null or any other keyword.
AlignCode alignFromKeyword(const char* keyword) noexcept;
// A button's HAlign (horizontal: left, right) or VAlign (top, bottom);
// AlignNone for every other keyword, "center" included.
AlignCode buttonAlignFromKeyword(const char* keyword, bool horizontal) noexcept;
// The tag of a control-variable slot; null outside the named slots.
const char* controlVariableTag(int32_t slot) noexcept;

// ---------------------------------------------------------------------------
// Colours and font weights

// A colour from a colour text and an opacity text (null or empty: opaque).
// The colour text is read as a hexadecimal number as the target's C library
// reads it with strtoul (leading blanks, an optional sign and "0x"; reading
// stops at the first other character; the value saturates at 0xFFFFFFFF);
// bits 16-23 are red, 8-15 green, 0-7 blue. An opacity text holding "%"
// needs an unsigned number (C rules for base 0) before its first "%":
// capped at 100, alpha = value x 255 / 100 (integer division); when that
// part is no number alpha is 0xFF. Any other opacity text is read as
// hexadecimal like the colour and capped at 0xFF. Result
// alpha << 24 | blue << 16 | green << 8 | red.
// Example: ("FF0000", "50%") -> 0x7F0000FF; ("FFFFFF", "0%") -> UnsetColour.
uint32_t parseColourSpec(const char* colour, const char* opacity) noexcept;

// A colour attribute: null gives UnsetColour; "Group:NAME" (prefix without
// regard to case) the colour of the custom group NAME (exact), UnsetColour
// when there is none; any other text parseColourSpec(text, null).
uint32_t parseColourValue(const char* text, const StringHashMap<uint32_t>& groups) noexcept;

// "Normal" 1, "Light" 2, "Bold" 3 (exactly); FontWeightDefault for null or
// anything else.
FontWeightCode parseFontWeight(const char* text) noexcept;

// ---------------------------------------------------------------------------
// Records

// Position, size, font and colours of one element.
struct StyleRecord {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t styleBits;  // ButtonStyle bits for buttons, else 0
    int32_t fontSize;   // -1: the front end's default (set so by the parser)
    FontWeightCode fontWeight;
    AlignCode hAlign;
    AlignCode vAlign;
    uint32_t colours[StyleColourCount];  // StyleColourSlot
    int32_t alignPositionX;              // fields' AlignPositionX; 0 for others

    StyleRecord() noexcept { init(); }
    // Numbers 0, weight and alignment 0, every colour unset.
    void init() noexcept;
    // The same with the given geometry, alignment and font size.
    void set(int32_t left, int32_t top, int32_t width, int32_t height, AlignCode horizontal, AlignCode vertical,
             int32_t size) noexcept;
};

// An input field of a page.
struct FieldRecord {
    char label[RecordNameSize];
    char variable[RecordNameSize];  // the installation variable the field edits
    FieldType type;
    char content[RecordTextSize];
    char condition[RecordTextSize];
    char description[RecordTextSize];
    char enable[RecordTextSize];  // the condition under which the field is enabled
    char validationVariable[RecordTextSize];
    RefString tooltip;
    RefString styleText;  // the Style attribute, read by the front ends
    StyleRecord style;

    FieldRecord() noexcept;
    // Every text copied (cut to its field; null: empty), the style reset.
    void init(const char* labelText, const char* variableName, FieldType fieldType, const char* contentText,
              const char* conditionText, const char* descriptionText, const char* enableText,
              const char* validationText, const char* tooltipText, const char* styleAttribute) noexcept;
};

// A non-input element of a page. Owns its content text.
struct ControlRecord {
    ControlType type;
    char name[RecordNameSize];
    char condition[RecordTextSize];  // visibility condition
    char details[RecordTextSize];    // ";" list of key=value settings for the front ends
    // The element's text with every two-character sequence backslash-n
    // turned into CR LF; null when the element has none (or memory ran out).
    // Image and the three edit-text kinds name a payload file here.
    char* content;
    StyleRecord style;

    ControlRecord() noexcept;
    // A deep copy; the content is null when memory runs out.
    ControlRecord(const ControlRecord& other) noexcept;
    ControlRecord(ControlRecord&& other) noexcept;
    ControlRecord& operator=(const ControlRecord& other) noexcept;
    ControlRecord& operator=(ControlRecord&& other) noexcept;
    ~ControlRecord();

    // Sets type and texts (cut to their fields), resets the style and
    // replaces the content by a new converted copy of contentText (null: no
    // content). False when the copy cannot be allocated (content null then).
    bool init(ControlType controlType, const char* nameText, const char* conditionText, const char* detailsText,
              const char* contentText) noexcept;
    // Makes this record a copy of other; false when the content cannot be
    // copied (this record's content is then null).
    bool copyFrom(const ControlRecord& other) noexcept;
    // Frees the content.
    void releaseContent() noexcept;
};

// A button of a page.
struct ButtonRecord {
    char label[RecordNameSize];
    char condition[RecordTextSize];  // visibility condition
    char enableCondition[RecordTextSize];
    char action[ButtonActionSize];  // at most ButtonActionLimit characters are kept
    int32_t dialogShift;            // dialogs a press moves: 1, -1 or 0
    int32_t flags;                  // ButtonFlags
    StyleRecord style;

    ButtonRecord() noexcept;
    // Copies the texts (the action cut to ButtonActionLimit characters),
    // sets shift and flags and resets the style. False when the action was
    // cut.
    bool init(const char* labelText, const char* conditionText, const char* enableText, const char* actionText,
              int32_t shift, int32_t buttonFlags) noexcept;
    // Replaces the action (cut as by init); false when it was cut.
    bool setAction(const char* actionText) noexcept;
};

// One entry of a dialog's task list; entry i belongs to sub-dialog i.
struct TaskRecord {
    TaskState state;
    char name[RecordNameSize];  // the entry's tag: the sub-dialog's name
    char currentLabel[RecordTextSize];
    char finishLabel[RecordTextSize];
    char unreachedLabel[RecordTextSize];
    char showCondition[RecordTextSize];
    char enableCondition[RecordTextSize];

    TaskRecord() noexcept;
    // Copies the texts; state TaskNotStarted.
    void init(const char* nameText, const char* current, const char* finish, const char* unreached, const char* show,
              const char* enableText) noexcept;
};

// A trigger of a dialog (run by Installer::executeTriggers).
struct TriggerRecord {
    int32_t evaluateOn;  // TriggerEvaluation bits
    TriggerType type;
    char variable[TriggerTextSize];
    char value[TriggerTextSize];
    char condition[RecordTextSize];
    RefString elementText;  // the trigger element's own text
    int32_t updateList;     // ElementGroup bits

    TriggerRecord() noexcept;
    void init(int32_t evaluation, TriggerType triggerType, const char* variableText, const char* valueText,
              const char* conditionText, const char* text, int32_t updateGroups) noexcept;
};

struct DialogRecord;

// The sub-dialogs of a dialog: an owned array of DialogRecord (growth step
// 16), made on the first append (a DialogRecord cannot hold an array of its
// own type by value). Indexes are checked by at() only.
class SubDialogArray {
public:
    SubDialogArray() noexcept : items(nullptr) {}
    ~SubDialogArray() { release(); }
    SubDialogArray(const SubDialogArray&) = delete;
    SubDialogArray& operator=(const SubDialogArray&) = delete;
    SubDialogArray(SubDialogArray&& other) noexcept : items(other.items) { other.items = nullptr; }
    SubDialogArray& operator=(SubDialogArray&& other) noexcept;

    int32_t size() const noexcept;
    DialogRecord& operator[](int32_t index) noexcept;
    const DialogRecord& operator[](int32_t index) const noexcept;
    // The sub-dialog, or null for an index outside 0..size() - 1.
    DialogRecord* at(int32_t index) noexcept;
    const DialogRecord* at(int32_t index) const noexcept;
    // Moves the record into a new last slot (the record is left empty).
    // False when memory runs out; the record is then unchanged.
    bool append(DialogRecord&& record) noexcept;
    // Makes this array a deep copy of other; false when memory runs out
    // (this array then holds what could be copied).
    bool copyFrom(const SubDialogArray& other) noexcept;
    // Destroys every sub-dialog and the array.
    void release() noexcept;

private:
    GrowableArray<DialogRecord>* items;
};

// A dialog or a sub-dialog. Each member stands with its default; the move
// and the copy go through the one list of the members (DialogModel.cpp).
struct DialogRecord {
    char name[RecordNameSize] = {};  // the dialog element's tag
    int32_t elementIndex = -1;       // the dialog element's index in the script
    int32_t width = DefaultDialogWidth;
    int32_t height = DefaultDialogHeight;
    uint32_t backgroundColour = UnsetColour;  // BkgColour
    uint32_t foregroundColour = UnsetColour;  // FgColour
    uint32_t specialFlags = 0;                // DialogSpecialFlag bits
    DlgConditionPtr blockingCondition;        // attached by the dialog flow; null when read
    char condition[RecordTextSize] = {};      // the enter condition
    RefString autoCondition;                  // AutoCondition (with AutoNext)
    RefString installerAlias;                 // InstallerAlias of an EmbeddedInstall dialog
    int32_t useMainProgress = 0;              // UseMainProgress evaluated (1, 0, -1); non-zero counts
    GrowableArray<FieldRecord> fields{RecordGrowthStep};
    GrowableArray<ControlRecord> controls{RecordGrowthStep};
    GrowableArray<ButtonRecord> buttons{RecordGrowthStep};
    GrowableArray<TaskRecord> tasks{RecordGrowthStep};
    SubDialogArray subDialogs;
    GrowableArray<TriggerRecord> triggers{RecordGrowthStep};
    RefStringArray retainedNames{RetainedNamesGrowthStep};  // Retain: names the front end keeps across a page change

    // The defaults of init("", -1); allocates nothing.
    DialogRecord() noexcept = default;
    // Deep copies (sub-dialogs recursively), sharing the blocking condition
    // and the RefString texts. When memory runs out the copy lacks the
    // elements that could not be had; copyFrom reports it.
    DialogRecord(const DialogRecord& other) noexcept;
    DialogRecord(DialogRecord&& other) noexcept;
    DialogRecord& operator=(const DialogRecord& other) noexcept;
    DialogRecord& operator=(DialogRecord&& other) noexcept;
    ~DialogRecord() = default;

    // Back to the defaults with this name (cut to 199 characters) and
    // element index: 760 x 520, colours unset, no flags, no condition, every
    // array empty.
    void init(const char* nameText, int32_t element) noexcept;
    // Makes this record a deep copy of other; false when memory ran out.
    bool copyFrom(const DialogRecord& other) noexcept;
    bool hasFlag(uint32_t flag) const noexcept { return (specialFlags & flag) != 0; }
};

// The exit-confirmation and any other record built with the defaults: no
// name, element -1, 760 x 520, colours unset.
void initDialogRecord(DialogRecord* record) noexcept;

// Moves value into a new last slot of the array (value is left moved-from).
// False when the room cannot be had; value is then unchanged.
template <class T>
bool appendMoved(GrowableArray<T>& array, T& value) noexcept
{
    if (!array.resize(array.count + 1)) return false;
    array[array.count - 1] = std::move(value);
    return true;
}

// The UI configuration (UIConfiguration), all 0 until the script sets them.
struct UiConfigurationRecord {
    int32_t frameless;  // 1 when DialogsStyle is exactly "Frameless"
    int32_t dialogButtonsVersion;
    int32_t linkButtonsVersion;
    int32_t checkBoxVersion;
    int32_t progressBarVersion;
    int32_t radioButtonVersion;
    int32_t directoryFieldVersion;
};

// The version value the engine compares the *Version settings with.
constexpr int32_t ThemedControlVersion = 1;

// Fills the colours of the dialog that are still unset from the theme
// (ThemeColourCount colours): the dialog's own two, then, with
// DialogHasSubDialogs, each sub-dialog the same way, then the controls by
// type, the fields (CheckBox and RadioButtons fields by the check-box colours
// when their *Version is 1) and the buttons (default-button colours when
// DialogButtonsVersion is 1). A colour the theme leaves unset stays unset.
void fillThemeColours(DialogRecord& dialog, const uint32_t* theme, const UiConfigurationRecord& ui) noexcept;

// ---------------------------------------------------------------------------
// The dialog model's readers and queries (Installer: DialogParser.cpp, ColourTheme.cpp, DialogQueries.cpp and
// DirectoryFields.cpp)
//
// Installer::parseDialogs: reads every dialog of Dialogs (or UninstallDialogs in uninstall mode) into the dialog array
// (emptied first) and the first ExitConfirmation element into the exit-confirmation record. Nothing stops on a bad
// element: it is logged and skipped or given defaults. While no dialog read so far (sub-dialogs included) has a
// button, each dialog gets the default layout (500 x 390, a line, "&Next", "&Cancel" and, except for Welcome, Finish
// and BadFinish, "&Back"). Fails ("Installer::parseDialogs") with -1 "The installation script has no <%s> element", -2
// "Could not read the sub-dialogs of the dialog %s" (the dialogs read so far, that one included, stay) or -3 "Out of
// memory while reading the dialog %s".
//
// Installer::parseControlVariables: reads the InstallerControlVariables names (each cut to 199 characters, with the
// warnings for missing or empty tags); false, the names left as they are, when the script has no such element.
//
// Installer::parseColourTheme: reads every ColourTheme whose Condition gives a positive result (a syntax error counts
// as false): its CustomGroup children first, then its theme colours, each child only when its own Condition is
// positive and its text not empty; later values override earlier ones. Sets the has-custom-colours flag for each theme
// read.
//
// Installer::parseUiConfiguration: reads the first UIConfiguration: DialogsStyle (frameless only for the exact text
// "Frameless") and the six *Version integers (0 with a warning for a text that is not one). Never fails.
//
// Installer::applyThemeColours: fills the unset colours of every dialog and of the exit confirmation from the theme
// (fillThemeColours).
//
// Installer::applyThemeColours(DialogRecord&): the same for one dialog and its sub-dialogs.
//
// Installer::parseDialogAttributes: the per-dialog readers take the record's element index as the element. Resets the
// record with the element's tag as name and reads Special, Condition, AutoCondition, InstallerAlias, w, h, BkgColour,
// FgColour and UseMainProgress (evaluated once; 0 when absent).
//
// Installer::parseFields, parseControls, parseButtons, parseTriggers: each returns the number of records it appended,
// or -1 when memory ran out. parseFields also adds a DiskSpaceUpdate trigger for each field whose variable the
// disk-space evaluator tracks.
//
// Installer::parseTaskList: reads the task list (TaskList, else the SubDialogs children) into the record's tasks;
// *present tells whether a TaskList exists. 0, or -1 without HasSubDialogs or without either element.
//
// Installer::parseSubDialogs: reads the task list and the sub-dialogs, one per task entry: with a TaskList the
// SubDialogs child named like the entry, otherwise the children in order. An entry that names no sub-dialog is left
// out of the task list with an error, so that task i always belongs to sub-dialog i. The number of buttons of the
// sub-dialogs, or -1.
//
// Installer::readExitConfirmationDialog: reads the first ExitConfirmation element's controls and buttons into the
// exit-confirmation record (its other attributes keep the defaults).
//
// Installer::appendDiskSpaceTrigger: appends the DiskSpaceUpdate trigger of a tracked field's variable.
//
// Installer::getDialogRecord: the same record as getDialog, writable: the dialog flow keeps a page's blocking condition
// and its task states in it.
//
// Installer::dependentFields: ElementFields when a field of the page depends on the variable (its Condition or Enable
// mentions it, or its variable is composed from a template using $name); collects the ValidationVariable texts of the
// fields looked at.
//
// Installer::composedFrom: true when the variable is a composed one whose template holds "$name".
//
// Installer::refreshDirectoryFields: normalises the value of every Directory field's variable (white space trimmed, "/"
// turned into "\\", runs of "\\" collapsed after the first character); run before CopyProgress and EmbeddedInstall.

// The dialog model's state in an installer: the pages read from the script,
// the exit confirmation, the UI configuration and the colour theme.
struct DialogModelState {
    GrowableArray<DialogRecord> dialogs{16};
    bool hasExitConfirmationDialog = false;
    DialogRecord exitConfirmationDialog;  // initDialogRecord's defaults
    UiConfigurationRecord uiConfiguration{};
    uint32_t themeColours[ThemeColourCount];   // UnsetColour until a theme sets them
    StringHashMap<uint32_t> colourGroups{10};  // the CustomGroup colours by name
    bool customColours = false;

    DialogModelState() noexcept;
    // The exit confirmation when the script has one, else null.
    const DialogRecord* exitConfirmation() const noexcept
    {
        return hasExitConfirmationDialog ? &exitConfirmationDialog : nullptr;
    }
    // Calls visit for every top-level page, then, when withExit, for the
    // exit confirmation when there is one (sub-dialogs are visit's to walk).
    template <class Visit>
    void forEachPage(bool withExit, Visit visit) const
    {
        for (const DialogRecord& dialog : dialogs) visit(dialog);
        if (withExit && hasExitConfirmationDialog) visit(exitConfirmationDialog);
    }
    // Whether pred holds for one of the pages forEachPage visits.
    template <class Predicate>
    bool anyPage(bool withExit, Predicate pred) const
    {
        for (const DialogRecord& dialog : dialogs) {
            if (pred(dialog)) return true;
        }
        return withExit && hasExitConfirmationDialog && pred(exitConfirmationDialog);
    }
};

// ---------------------------------------------------------------------------
// Script reading helpers shared by the dialog and theme readers

// The first child element of parent (-1: the first top-level element), or -1.
int32_t scriptFirstChild(const PXML& script, int32_t parent) noexcept;
// The next element after node with the same parent, or -1.
int32_t scriptNextSibling(const PXML& script, int32_t node) noexcept;
// The node's tag and text; "" for a node outside the document or without.
const char* scriptTag(const PXML& script, int32_t node) noexcept;
const char* scriptText(const PXML& script, int32_t node) noexcept;
// A position or size: null gives fallback, any other text its leading
// decimal integer (leading blanks and a sign allowed; 0 without digits;
// saturating at the int32 limits).
int32_t scriptLeadingInt(const char* text, int32_t fallback) noexcept;
// An integer attribute: null gives fallback; a text that is not wholly a
// decimal int32 logs "WARNING: Failed parsing value of %s (integer
// expected, got: %s)" with name and text and gives fallback.
int32_t scriptStrictInt(PConsole* log, const char* name, const char* text, int32_t fallback);
// True when text begins with prefix without regard to ASCII case.
bool hasPrefixNoCase(const char* text, const char* prefix) noexcept;
// Whether an address that the script gives to the system's "open" (a
// "URL:" action, the help address) is a web or mail address: it begins with
// "http://", "https://" or "mailto:" (without regard to case). Anything
// else (a program's path, a document) the system would run or open.
bool isWebAddress(const char* address) noexcept;
// True when text holds needle anywhere (both non-null, needle not empty).
bool textMentions(const char* text, const char* needle) noexcept;
