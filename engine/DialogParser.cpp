// Reading the dialogs of the installation script into the dialog model:
// dialogs and sub-dialogs with their attributes, fields, controls, buttons,
// triggers and task lists, the default layout, the exit-confirmation dialog
// and the control-variable names.
#include <cstdio>
#include <cstring>

#include "engine/DialogModel.h"
#include "engine/Installer.h"
#include "engine/ScriptKeywords.h"
#include "engine/TextFields.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/StringUtils.h"

namespace {

const char* const ParseDialogsMethod = "Installer::parseDialogs";

// Results of reading the dialog list.
enum DialogListResult : int32_t {
    // These codes go to ErrorChain::make together with the message text. Memory running out inside
    // a sub-dialog reaches parseDialogs as a plain -1 from parseSubDialogs, so it is reported as
    // DialogListSubDialogsFailed; DialogListOutOfMemory covers the dialog itself and its default
    // layout.
    DialogListRead = 0,
    DialogListMissing = -1,
    DialogListSubDialogsFailed = -2,
    DialogListOutOfMemory = -3
};

// Button defaults and the default layout of a dialog in a script without
// buttons.
constexpr int32_t DefaultButtonWidth = 80;
constexpr int32_t DefaultButtonHeight = 30;
constexpr int32_t DefaultFontSize = -1;
constexpr int32_t UnsetFieldGeometry = -1;
constexpr int32_t DefaultLayoutWidth = 500;
constexpr int32_t DefaultLayoutHeight = 390;
constexpr int32_t DefaultButtonsY = 50;
constexpr int32_t DefaultNextX = 100;
constexpr int32_t DefaultCancelX = 20;
// Next and Back are both right-aligned, so their offsets compare directly: 190 - 100 = 90, which
// is the button width of 80 plus a gap of 10. Changing DefaultButtonWidth without these offsets
// makes the two buttons overlap or drift apart.
constexpr int32_t DefaultBackX = 190;
constexpr int32_t DefaultLineX = 1;
constexpr int32_t DefaultLineY = 70;
constexpr int32_t DefaultLineWidth = -1;
constexpr int32_t DefaultLineHeight = 1;

// One row of a keyword table. Two rows may carry the same bits, which is how the tables give a
// keyword an alias.
struct KeywordBits {
    const char* keyword;
    int32_t bits;
};

// Matched without regard to case. Special is a list, so "Busy;AutoNext" sets both bits; "1" is an
// alias of "BadFinish".
const KeywordBits SpecialKeywords[] = {
    {"BadFinish", DialogBadFinish}, {"1", DialogBadFinish},         {"HasSubDialogs", DialogHasSubDialogs},
    {"AutoNext", DialogAutoNext},   {"Finish", DialogFinish},       {"WeakCondition", DialogWeakCondition},
    {"Busy", DialogBusy},           {"Automated", DialogAutomated}, {"NoCaption", DialogNoCaption},
};

// Matched without regard to case. "Start" and "Set" share one bit, as do "DlgEval" and "EvalDlg",
// so "Start;Set" means the same as "Start".
const KeywordBits EvaluationKeywords[] = {
    {"Start", EvaluateOnStart},   {"Set", EvaluateOnStart},       {"Dynamic", EvaluateOnDynamic},
    {"End", EvaluateOnEnd},       {"DlgEval", EvaluateOnDlgEval}, {"EvalDlg", EvaluateOnDlgEval},
    {"Button", EvaluateOnButton},
};

// Unlike the two tables above, this one is matched against the whole Type text and not against the
// items of a list, so a trigger has exactly one type.
const KeywordBits TriggerTypeKeywords[] = {
    {"VarChange", TriggerVarChange},
    {"RunActions", TriggerRunActions},
    {"VarReset", TriggerVarReset},
    {"VarRecalculation", TriggerVarRecalculation},
    {"StringReplace", TriggerStringReplace},
    {"FileCheck", TriggerFileCheck},
    {"UI", TriggerUI},
    {"FreeMemory", TriggerFreeMemory},
    {"DebugExpression", TriggerDebugExpression},
    {"ReadRegistry", TriggerReadRegistry},
};

// Compared exactly.
const KeywordBits ButtonStyleKeywords[] = {
    {"Exit", ButtonStyleExit},
    {"Iconize", ButtonStyleIconize},
    {"Back", ButtonStyleBack},
};

// The UpdateList names, in the order of their ElementGroup bits.
const char* const ElementGroupNames = "Controls;Fields;Tasks;Buttons";

// The field colour attributes and their slots.
struct ColourAttribute {
    const char* name;
    int32_t slot;
};
// The attributes read for a field. The slot is the index into StyleRecord::colours; fields use
// slots of their own here, while buttons and controls share the background and foreground slots.
const ColourAttribute FieldColourAttributes[] = {
    {"LabelColour", ColourLabel},
    {"InputBkgColour", ColourInputBackground},
    {"InputFgColour", ColourInputForeground},
    {"ButtonBkgColour", ColourButtonBackground},
    {"ButtonFgColour", ColourButtonForeground},
    {"InvalidBkgColour", ColourInvalidBackground},
    {"InvalidFgColour", ColourInvalidForeground},
};
const ColourAttribute ButtonColourAttributes[] = {
    {"BkgColour", ColourBackground},
    {"FgColour", ColourForeground},
    {"ActiveBkgColour", ColourActiveBackground},
    {"ActiveFgColour", ColourActiveForeground},
};
const ColourAttribute ControlColourAttributes[] = {
    {"BkgColour", ColourBackground},
    {"FgColour", ColourForeground},
};

// What a button's Name does.
struct ButtonName {
    // Fixed behaviour for well-known button names, laid over what the script's own attributes say.
    // Null and 0 mean "leave the script's value", so a row cannot force a shift of 0.
    const char* name;
    const char* action;  // replaces the action when not null
    int32_t flags;       // added
    int32_t shift;       // replaces the shift when not 0
};
// For "Customize" and "Express" the action is itself script text that assigns the CUSTOMIZE
// variable, so these buttons both set a variable and change the dialog.
const ButtonName ButtonNames[] = {
    {"Next", nullptr, ButtonNavigates | ButtonDefault, 1},
    {"Back", nullptr, ButtonNavigates, -1},
    {"Cancel", "Cancel", ButtonHasAction, 0},
    {"Help", "Help", ButtonHasAction, 0},
    {"Customize", "[CUSTOMIZE]='1'", ButtonNavigates | ButtonHasAction, 1},
    {"Express", "[CUSTOMIZE]='0'", ButtonNavigates | ButtonHasAction, -1},
};

// Dialogs that get no "&Back" in the default layout.
const char* const NoBackDialogs[] = {"Welcome", "Finish", "BadFinish"};

// The array is taken by reference so that N is deduced and the loop needs no end marker. The first
// match wins. The result points into a static table and stays valid; null means the keyword is
// unknown, and the caller decides whether that deserves a warning.
template <size_t N>
const KeywordBits* findKeyword(const KeywordBits (&table)[N], const char* text, bool noCase) noexcept
{
    for (const KeywordBits& entry : table)
        if ((noCase ? compareNoCase(entry.keyword, text) : strcmp(entry.keyword, text)) == 0) return &entry;
    return nullptr;
}

bool isTag(const PXML& script, int32_t node, const char* tag) noexcept
{
    return compareNoCase(scriptTag(script, node), tag) == 0;
}

// The tokens of a ";" list (empty items skipped).
void splitList(const char* text, RefStringArray& tokens) noexcept
{
    tokens.release();
    splitByChar(text, ';', tokens, 0);
}

// Combines the bits of all recognised items. An unknown item is logged and passed over, so one
// misspelt word does not lose the others: "Busy;Foo" gives DialogBusy and one warning.
uint32_t parseSpecialFlags(const char* text, PConsole* log) noexcept
{
    RefStringArray tokens;
    splitList(text, tokens);
    uint32_t flags = 0;
    for (const RefString& token : tokens) {
        const KeywordBits* entry = findKeyword(SpecialKeywords, token.textOrEmpty(), true);
        if (entry)
            flags |= uint32_t(entry->bits);
        else
            logLine(log, "WARNING: Unknown dialog special attribute encontered: %s", token.textOrEmpty());
    }
    return flags;
}

// Works like parseSpecialFlags, with the dialog name added to the warning. A result of 0 means
// that nothing was recognised, and parseTriggers then drops the trigger.
int32_t parseEvaluation(const char* text, const char* dialog, PConsole* log) noexcept
{
    RefStringArray tokens;
    splitList(text, tokens);
    int32_t bits = 0;
    for (const RefString& token : tokens) {
        const KeywordBits* entry = findKeyword(EvaluationKeywords, token.textOrEmpty(), true);
        if (entry)
            bits |= entry->bits;
        else
            logLine(log, "WARNING: Unrecognized trigger evaluation: %s (Parent dlg name: %s)", token.textOrEmpty(),
                    dialog);
    }
    return bits;
}

// The trigger type of a Type text; *needsValue tells whether the trigger
// needs a Value attribute.
TriggerType parseTriggerType(const char* text, const char* dialog, PConsole* log, bool* needsValue) noexcept
{
    // A missing or empty Type silently means VarChange. An unknown Type also ends up as VarChange,
    // but with a warning, and so still needs a Value.
    TriggerType type = TriggerVarChange;
    if (text && text[0]) {
        const KeywordBits* entry = findKeyword(TriggerTypeKeywords, text, true);
        if (entry)
            type = TriggerType(entry->bits);
        else
            logLine(log, "WARNING: Unrecognized trigger type = %s (Parent dlg name: %s)", text, dialog);
    }
    *needsValue = type != TriggerVarReset && type != TriggerVarRecalculation && type != TriggerFreeMemory;
    return type;
}

// Unknown style words are ignored without a message, and the comparison is case-sensitive, so
// "exit" sets nothing.
int32_t parseButtonStyle(const char* text, PConsole* log) noexcept
{
    RefStringArray tokens;
    splitList(text, tokens);
    int32_t bits = 0;
    int32_t styles = 0;
    for (const RefString& token : tokens) {
        const KeywordBits* entry = findKeyword(ButtonStyleKeywords, token.textOrEmpty(), false);
        // Testing the bit first keeps a repeated word from counting twice: "Exit;Exit" is one
        // style, whereas "Exit;Back" counts two and logs the error. The error does not change the
        // result, which then holds both bits.
        if (entry && (bits & entry->bits) == 0) {
            bits |= entry->bits;
            ++styles;
        }
    }
    if (styles > 1)
        logLine(log, "ERROR: A button's style can be only one of the following \"Exit\", \"Iconize\" or \"Back\"");
    return bits;
}

template <size_t N>
void readColours(const PXML& script, int32_t element, const ColourAttribute (&table)[N],
                 const StringHashMap<uint32_t>& groups, StyleRecord& style) noexcept
{
    // Each slot named in the table is written even when the element lacks the attribute, since the
    // lookup result goes to parseColourValue either way. Slots outside the table keep what they
    // had.
    for (const ColourAttribute& attribute : table)
        style.colours[attribute.slot] = parseColourValue(script.GetAttribute(element, attribute.name), groups);
}

// The font of an element: FontSize (an integer, default -1) and FontWeight.
void readFont(const PXML& script, int32_t element, PConsole* log, StyleRecord& style)
{
    style.fontSize = scriptStrictInt(log, "FontSize", script.GetAttribute(element, "FontSize"), DefaultFontSize);
    style.fontWeight = parseFontWeight(script.GetAttribute(element, "FontWeight"));
}

// Geometry attributes as leading integers with a fallback for absent ones.
void readGeometry(const PXML& script, int32_t element, int32_t fallbackX, int32_t fallbackY, int32_t fallbackW,
                  int32_t fallbackH, StyleRecord& style) noexcept
{
    style.x = scriptLeadingInt(script.GetAttribute(element, "x"), fallbackX);
    style.y = scriptLeadingInt(script.GetAttribute(element, "y"), fallbackY);
    style.w = scriptLeadingInt(script.GetAttribute(element, "w"), fallbackW);
    style.h = scriptLeadingInt(script.GetAttribute(element, "h"), fallbackH);
}

// An absent attribute counts as 0, so asking for 0 is also true when the attribute is not there.
// readButtonBehaviour relies on this for Default.
bool attributeIs(const PXML& script, int32_t element, const char* name, int32_t value) noexcept
{
    return scriptLeadingInt(script.GetAttribute(element, name), 0) == value;
}

// The flags, shift and action of a button from Action, DialogShift,
// Disableable, LinkStyle, Default and Name.
struct ButtonBehaviour {
    const char* action;
    int32_t flags;
    int32_t shift;
};

// Works in two passes: first the flags that follow from the attributes, then the overrides from
// ButtonNames. The order matters because a known name must win over Action and DialogShift. The
// returned action points either to the script's attribute text or to a literal in the table.
ButtonBehaviour readButtonBehaviour(const PXML& script, int32_t element, PConsole* log)
{
    ButtonBehaviour b{script.GetAttribute(element, "Action"), 0, 0};
    if (b.action && b.action[0]) b.flags |= ButtonHasAction;
    b.shift = scriptStrictInt(log, "DialogShift", script.GetAttribute(element, "DialogShift"), 0);
    // A button with a shift changes the dialog. The two exit-confirmation actions below leave the
    // current dialog as well, so they get the same flag without a shift.
    if (b.shift != 0) b.flags |= ButtonNavigates;
    if (compareNoCase(b.action, "ExitConfirmed") == 0 || compareNoCase(b.action, "ReturnFromExit") == 0)
        b.flags |= ButtonNavigates;
    if (attributeIs(script, element, "Disableable", 1)) b.flags |= ButtonDisableable;
    if (attributeIs(script, element, "LinkStyle", 1)) b.flags |= ButtonLinkStyle;
    // Disableable and LinkStyle need the value 1, but here any value other than 0 counts. A
    // missing Default reads as 0 and leaves the flag off.
    if (!attributeIs(script, element, "Default", 0)) b.flags |= ButtonDefault;
    const char* name = script.GetAttribute(element, "Name");
    for (const ButtonName& entry : ButtonNames) {
        // A button without a Name skips all rows and keeps what its attributes gave.
        if (!name || compareNoCase(entry.name, name) != 0) continue;
        if (entry.action) b.action = entry.action;
        // Flags are added and never removed. For example, Name="Next" with DialogShift="3" ends
        // with shift 1, and with ButtonDefault set even if Default="0".
        b.flags |= entry.flags;
        // A row with shift 0 keeps the script's value: a "Cancel" button with DialogShift="2"
        // still has shift 2 and still navigates.
        if (entry.shift != 0) b.shift = entry.shift;
    }
    return b;
}

// The flags are given by the caller and not derived as in readButtonBehaviour, so a button with an
// action must be passed ButtonHasAction and one with a shift ButtonNavigates. Vertical position
// and size are the same for all default buttons; only x and the horizontal alignment vary.
bool appendDefaultButton(DialogRecord& dialog, const char* label, const char* action, int32_t shift, int32_t flags,
                         int32_t x, AlignCode horizontal) noexcept
{
    ButtonRecord button;
    button.init(label, nullptr, nullptr, action, shift, flags);
    button.style.set(x, DefaultButtonsY, DefaultButtonWidth, DefaultButtonHeight, horizontal, AlignBottom,
                     DefaultFontSize);
    return dialog.buttons.append(button);
}

// The names are compared without regard to case with the dialog's name, which is the tag of its
// element.
bool wantsBackButton(const DialogRecord& dialog) noexcept
{
    for (const char* name : NoBackDialogs)
        if (compareNoCase(dialog.name, name) == 0) return false;
    return true;
}

// The layout of a dialog in a script that defines no buttons.
bool addDefaultLayout(DialogRecord& dialog) noexcept
{
    // Replaces the size that parseDialogAttributes read from the w and h attributes, because the
    // positions below are laid out for this fixed size.
    dialog.width = DefaultLayoutWidth;
    dialog.height = DefaultLayoutHeight;
    ControlRecord line;
    line.init(ControlHLine, nullptr, nullptr, nullptr, nullptr);
    line.style.set(DefaultLineX, DefaultLineY, DefaultLineWidth, DefaultLineHeight, AlignLeft, AlignBottom,
                   DefaultFontSize);
    bool ok = appendMoved(dialog.controls, line);
    // Each append runs only if the ones before it succeeded, so the first failure stops the layout
    // and the caller gets false. The dialog may then hold part of the layout, and parseDialogs
    // gives up on it.
    ok = ok && appendDefaultButton(dialog, "&Next", nullptr, 1, ButtonNavigates, DefaultNextX, AlignRight);
    ok = ok && appendDefaultButton(dialog, "&Cancel", "Cancel", 0, ButtonHasAction, DefaultCancelX, AlignLeft);
    if (ok && wantsBackButton(dialog))
        ok = appendDefaultButton(dialog, "&Back", nullptr, -1, ButtonNavigates, DefaultBackX, AlignRight);
    return ok;
}

// Reads everything of a dialog or sub-dialog element except its sub-dialogs:
// attributes, Retain, fields, controls, buttons and triggers. The number of
// its buttons, or -1 when memory ran out.
int32_t readDialogElement(Installer& installer, const PXML& script, DialogRecord& record, int32_t element)
{
    // This has to come first: it is the only step that is given the element. The parse methods
    // after it find their children through record.elementIndex, and parseTriggers uses record.name
    // in its warnings.
    installer.parseDialogAttributes(record, element);
    splitList(script.GetAttribute(element, "Retain"), record.retainedNames);
    // Fields are read before triggers, and parseFields may itself append disk-space triggers, so
    // those come ahead of the script's own triggers in record.triggers.
    if (installer.parseFields(record) < 0 || installer.parseControls(record) < 0) return -1;
    int32_t buttons = installer.parseButtons(record);
    if (buttons < 0 || installer.parseTriggers(record) < 0) return -1;
    return buttons;
}

// A control-variable slot whose missing tag is reported only when the
// script has what the slot serves.
bool warnWhenMissing(const PXML& script, int32_t slot) noexcept
{
    // Legacy slots matter only if the product description names a legacy application, and the
    // clean-up slots only if the script has an InstallationCleanup element. Other slots are always
    // reported, so a new optional slot needs a case here.
    switch (slot) {
    case SlotLegacyInstallation:
        return script.FindNextPath("/QuerlGroupInstallation/ProductDesc/LegacyApplication", -1) >= 0;
    case SlotExternalLegacyInstallation:
        return script.FindNextPath("/QuerlGroupInstallation/ProductDesc/ExternalLegacyApplication", -1) >= 0;
    case SlotInstallationsCount:
    case SlotCleanupLogFile:
        return script.FindNext("InstallationCleanup", -1) >= 0;
    default:
        return true;
    }
}

// Counts the direct children whatever their tag.
int32_t countChildren(const PXML& script, int32_t parent) noexcept
{
    int32_t count = 0;
    for (int32_t child = scriptFirstChild(script, parent); child >= 0; child = scriptNextSibling(script, child))
        ++count;
    return count;
}

// n counts from 0. If the parent has n children or fewer, the walk runs off the end and the result
// is negative, which callers must test.
int32_t nthChild(const PXML& script, int32_t parent, int32_t n) noexcept
{
    int32_t child = scriptFirstChild(script, parent);
    for (; child >= 0 && n > 0; --n) child = scriptNextSibling(script, child);
    return child;
}

// Lists the words in table order, aliases included, so "BadFinish" and "1" both appear for the
// dialog specials.
template <size_t N>
ScriptKeywords::List keywordsOf(const KeywordBits (&table)[N])
{
    ScriptKeywords::List words;
    for (const KeywordBits& entry : table) words.push_back(entry.keyword);
    return words;
}

}  // namespace

// These four functions hand out the words from the very tables the parser matches against, so a
// keyword added to a table is accepted and listed at once, with no second list to maintain.
ScriptKeywords::List ScriptKeywords::dialogSpecials()
{
    return keywordsOf(SpecialKeywords);
}
ScriptKeywords::List ScriptKeywords::triggerEvaluations()
{
    return keywordsOf(EvaluationKeywords);
}
ScriptKeywords::List ScriptKeywords::triggerTypes()
{
    return keywordsOf(TriggerTypeKeywords);
}
ScriptKeywords::List ScriptKeywords::buttonStyles()
{
    // Unlike the other three lists, these words are matched with their case, so a user of the list
    // has to keep the spelling exactly.
    return keywordsOf(ButtonStyleKeywords);
}

// ---------------------------------------------------------------------------
// Dialogs

ErrorChain* Installer::parseDialogs(ErrorChain* error)
{
    // For each child of the list, readDialogElement fills a record, parseSubDialogs adds the
    // sub-dialogs if the dialog is flagged for them, and the record is moved into the model. The
    // first failure ends the reading, with the dialogs read so far left in the model. Each way out
    // first calls readExitConfirmationDialog, so that dialog is available even when the list could
    // not be read.
    ErrorChain::reset(error);
    const char* listTag = isUninstallMode() ? "UninstallDialogs" : "Dialogs";
    // Emptied before the list is looked up, so that a script without the list leaves no dialogs of
    // an earlier reading behind.
    dialogModel.dialogs.release();
    int32_t list = script.FindNext(listTag, -1);
    if (list < 0) {
        readExitConfirmationDialog();
        return ErrorChain::make(error, ParseDialogsMethod, DialogListMissing,
                                "The installation script has no <%s> element", listTag);
    }
    // A running total over the dialogs read so far, sub-dialog buttons included. Buttons of the
    // default layout are not added to it.
    int32_t buttonTotal = 0;
    // The tags of the children are not checked: each child is taken as a dialog and its tag
    // becomes the dialog's name.
    for (int32_t element = scriptFirstChild(script, list); element >= 0; element = scriptNextSibling(script, element)) {
        DialogRecord dialog;
        int32_t buttons = readDialogElement(*this, script, dialog, element);
        int32_t subButtons = 0;
        if (buttons >= 0 && dialog.hasFlag(DialogHasSubDialogs)) subButtons = parseSubDialogs(dialog);
        bool defaultsOk = true;
        if (buttons >= 0 && subButtons >= 0) {
            buttonTotal += buttons + subButtons;
            // The test uses the total up to this dialog. If dialogs 1 and 2 have no buttons and
            // dialog 3 has two, then 1 and 2 get the default layout, and from 3 on the total is at
            // least 2 and no dialog gets it.
            if (buttonTotal == 0) defaultsOk = addDefaultLayout(dialog);
        }
        // The order of the tests matters: a dialog that could not be read, or whose layout failed,
        // is not appended. The messages take the name from the script and not from the record,
        // whose contents may have been moved away.
        if (buttons < 0 || !defaultsOk || !appendMoved(dialogModel.dialogs, dialog)) {
            logLine(log, "ERROR: Out of memory while reading the dialog %s", scriptTag(script, element));
            readExitConfirmationDialog();
            return ErrorChain::make(error, ParseDialogsMethod, DialogListOutOfMemory,
                                    "Out of memory while reading the dialog %s", scriptTag(script, element));
        }
        // Checked after the append, so the dialog whose sub-dialogs failed is in the model when
        // the error is returned.
        if (subButtons < 0) {
            readExitConfirmationDialog();
            return ErrorChain::make(error, ParseDialogsMethod, DialogListSubDialogsFailed,
                                    "Could not read the sub-dialogs of the dialog %s", scriptTag(script, element));
        }
    }
    readExitConfirmationDialog();
    return error;
}

void Installer::readExitConfirmationDialog()
{
    dialogModel.hasExitConfirmationDialog = false;
    // Resets the record so that controls and buttons of an earlier reading do not pile up with the
    // new ones.
    initDialogRecord(&dialogModel.exitConfirmationDialog);
    int32_t element = script.FindNext("ExitConfirmation", -1);
    if (element < 0) return;
    dialogModel.hasExitConfirmationDialog = true;
    // Set by hand because parseDialogAttributes is not called for this dialog, and the two parse
    // methods need the index to find their children. Only controls and buttons are read, so
    // fields, triggers and attributes such as Condition have no effect here.
    dialogModel.exitConfirmationDialog.elementIndex = element;
    if (parseControls(dialogModel.exitConfirmationDialog) < 0 || parseButtons(dialogModel.exitConfirmationDialog) < 0)
        logLine(log, "ERROR: Out of memory while reading the dialog %s", scriptTag(script, element));
}

void Installer::parseDialogAttributes(DialogRecord& record, int32_t element)
{
    // Comes first so that the assignments below are not overwritten by the initialisation.
    record.init(scriptTag(script, element), element);
    record.specialFlags = parseSpecialFlags(script.GetAttribute(element, "Special"), log);
    // A frameless user interface forces the flag on for each dialog, whatever its Special
    // attribute says. The UI configuration, like the colour groups used below, therefore has to be
    // in place before the dialogs are read.
    if (dialogModel.uiConfiguration.frameless == 1) record.specialFlags |= DialogNoCaption;
    copyToField(record.condition, script.GetAttribute(element, "Condition"));
    record.autoCondition = script.GetAttribute(element, "AutoCondition");
    record.installerAlias = script.GetAttribute(element, "InstallerAlias");
    record.width = scriptLeadingInt(script.GetAttribute(element, "w"), DefaultDialogWidth);
    record.height = scriptLeadingInt(script.GetAttribute(element, "h"), DefaultDialogHeight);
    record.backgroundColour = parseColourValue(script.GetAttribute(element, "BkgColour"), dialogModel.colourGroups);
    record.foregroundColour = parseColourValue(script.GetAttribute(element, "FgColour"), dialogModel.colourGroups);
    const char* mainProgress = script.GetAttribute(element, "UseMainProgress");
    // Evaluated once, while the script is read, so later changes of the variables do not affect
    // it. Condition, by contrast, is stored as text.
    record.useMainProgress = mainProgress ? variables.evalCondition(mainProgress) : 0;
}

// ---------------------------------------------------------------------------
// Page elements

int32_t Installer::parseFields(DialogRecord& record)
{
    // Counts only the fields appended here. Children with other tags are passed over, as other
    // methods read them from the same element. The result is -1 when an append fails.
    int32_t appended = 0;
    const int32_t element = record.elementIndex;
    for (int32_t child = scriptFirstChild(script, element); child >= 0; child = scriptNextSibling(script, child)) {
        if (!isTag(script, child, "Field")) continue;
        FieldRecord field;
        field.init(script.GetAttribute(child, "Label"), scriptText(script, child),
                   fieldTypeFromKeyword(script.GetAttribute(child, "Type")), script.GetAttribute(child, "Content"),
                   script.GetAttribute(child, "Condition"), script.GetAttribute(child, "Description"),
                   script.GetAttribute(child, "Enable"), script.GetAttribute(child, "ValidationVariable"),
                   script.GetAttribute(child, "Tooltip"), script.GetAttribute(child, "Style"));
        StyleRecord& style = field.style;
        // Absent coordinates and sizes become -1 here, so a field without geometry can be told
        // from one placed at 0. Controls fall back to 0 instead.
        readGeometry(script, child, UnsetFieldGeometry, UnsetFieldGeometry, UnsetFieldGeometry, UnsetFieldGeometry,
                     style);
        style.hAlign = alignFromKeyword(script.GetAttribute(child, "HAlign"));
        style.vAlign = alignFromKeyword(script.GetAttribute(child, "VAlign"));
        readFont(script, child, log, style);
        readColours(script, child, FieldColourAttributes, dialogModel.colourGroups, style);
        style.alignPositionX = scriptLeadingInt(script.GetAttribute(child, "AlignPositionX"), 0);
        // A field bound to a variable that the disk-space tracking knows gets an extra trigger
        // without the script asking for it. It is added per field, so two fields on the same
        // variable give two triggers.
        if (diskSpace.isTracked(field.variable) && !appendDiskSpaceTrigger(record, field.variable)) return -1;
        if (!record.fields.append(field)) return -1;
        ++appended;
    }
    return appended;
}

bool Installer::appendDiskSpaceTrigger(DialogRecord& record, const char* variable)
{
    char value[TriggerTextSize];
    // Builds a reference to the variable's own value: for a variable named TARGET the text is
    // "[TARGET]". snprintf keeps the result within the buffer and terminated, cutting a name that
    // is too long.
    snprintf(value, sizeof(value), "[%s]", variable);
    TriggerRecord trigger;
    // Evaluated at start, on dynamic evaluation and at the end. It has no condition and no text,
    // and its update mask is 0, the place where parseTriggers passes the groups from UpdateList.
    trigger.init(EvaluateOnStart | EvaluateOnDynamic | EvaluateOnEnd, TriggerDiskSpaceUpdate, variable, value, nullptr,
                 nullptr, 0);
    return record.triggers.append(trigger);
}

int32_t Installer::parseControls(DialogRecord& record)
{
    int32_t appended = 0;
    for (int32_t child = scriptFirstChild(script, record.elementIndex); child >= 0;
         child = scriptNextSibling(script, child)) {
        // The tag itself selects the control type. A tag that is no control is skipped silently,
        // because fields, buttons and triggers may sit among the same children.
        ControlType type = controlTypeFromTag(scriptTag(script, child));
        if (type == ControlNone) continue;
        const char* text = scriptText(script, child);
        ControlRecord control;
        // Empty element text is passed as null. A failed init ends the reading with -1, which the
        // callers report as running out of memory.
        if (!control.init(type, script.GetAttribute(child, "Name"), script.GetAttribute(child, "Condition"),
                          script.GetAttribute(child, "Details"), text[0] ? text : nullptr))
            return -1;
        StyleRecord& style = control.style;
        readGeometry(script, child, 0, 0, 0, 0, style);
        style.hAlign = alignFromKeyword(script.GetAttribute(child, "HAlign"));
        style.vAlign = alignFromKeyword(script.GetAttribute(child, "VAlign"));
        readColours(script, child, ControlColourAttributes, dialogModel.colourGroups, style);
        readFont(script, child, log, style);
        if (!appendMoved(record.controls, control)) return -1;
        ++appended;
    }
    return appended;
}

int32_t Installer::parseButtons(DialogRecord& record)
{
    for (int32_t child = scriptFirstChild(script, record.elementIndex); child >= 0;
         child = scriptNextSibling(script, child)) {
        const char* label = scriptText(script, child);
        // A button without a label is dropped without a message, while one with a label but no x
        // or y is dropped with a warning.
        if (!isTag(script, child, "Button") || !label[0]) continue;
        if (!script.GetAttribute(child, "x") || !script.GetAttribute(child, "y")) {
            logLine(log, "WARNING: Button tag with no specified coordinates");
            continue;
        }
        ButtonBehaviour behaviour = readButtonBehaviour(script, child, log);
        ButtonRecord button;
        // False means only that the action was cut to its limit. The button is still completed and
        // appended with the shortened action.
        if (!button.init(label, script.GetAttribute(child, "Condition"), script.GetAttribute(child, "EnableCondition"),
                         behaviour.action, behaviour.shift, behaviour.flags))
            logLine(log, "WARNING: The action of the button \"%s\" is longer than %d characters and was cut",
                    button.label, ButtonActionLimit);
        StyleRecord& style = button.style;
        // Position is known to be present by now, so only the width and height fallbacks matter: a
        // button without w and h is 80 by 30.
        readGeometry(script, child, 0, 0, DefaultButtonWidth, DefaultButtonHeight, style);
        style.hAlign = buttonAlignFromKeyword(script.GetAttribute(child, "HAlign"), true);
        style.vAlign = buttonAlignFromKeyword(script.GetAttribute(child, "VAlign"), false);
        readColours(script, child, ButtonColourAttributes, dialogModel.colourGroups, style);
        style.styleBits = parseButtonStyle(script.GetAttribute(child, "Style"), log);
        readFont(script, child, log, style);
        if (!record.buttons.append(button)) return -1;
    }
    // The size of the whole array and not a count of this call's additions. The two agree as long
    // as the record came in without buttons, which parseDialogs needs for its total.
    return record.buttons.count;
}

int32_t Installer::parseTriggers(DialogRecord& record)
{
    for (int32_t child = scriptFirstChild(script, record.elementIndex); child >= 0;
         child = scriptNextSibling(script, child)) {
        if (!isTag(script, child, "Trigger")) continue;
        int32_t evaluateOn = parseEvaluation(script.GetAttribute(child, "EvaluateOn"), record.name, log);
        bool needsValue = true;
        TriggerType type = parseTriggerType(script.GetAttribute(child, "Type"), record.name, log, &needsValue);
        const char* value = script.GetAttribute(child, "Value");
        // A trigger without a recognised evaluation time is dropped, and so is one that lacks a
        // Value its type needs. VarReset, VarRecalculation and FreeMemory pass without a Value; an
        // empty Value counts as present.
        if (evaluateOn == 0 || (needsValue && !value)) {
            logLine(log, "WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: %s)",
                    record.name);
            continue;
        }
        const char* text = scriptText(script, child);
        TriggerRecord trigger;
        trigger.init(evaluateOn, type, script.GetAttribute(child, "Variable"), value,
                     script.GetAttribute(child, "Condition"), text[0] ? text : nullptr,
                     int32_t(tokenMask(script.GetAttribute(child, "UpdateList"), ElementGroupNames, ';')));
        if (!record.triggers.append(trigger)) return -1;
    }
    // Includes the disk-space triggers that parseFields added before, so the result can be larger
    // than the number of Trigger elements.
    return record.triggers.count;
}

// ---------------------------------------------------------------------------
// Task lists and sub-dialogs

int32_t Installer::parseTaskList(DialogRecord& record, bool* present)
{
    *present = false;
    if (!record.hasFlag(DialogHasSubDialogs)) return -1;
    int32_t list = script.FindChild(record.elementIndex, "TaskList", -1);
    // With a TaskList, the tasks are its children. Without one, the SubDialogs children serve as
    // the tasks too, and *present stays false so that parseSubDialogs knows to pair them by
    // position.
    if (list >= 0)
        *present = true;
    else
        list = script.FindChild(record.elementIndex, "SubDialogs", -1);
    if (list < 0) {
        logLine(log, "ERROR: Could NOT find <TaskList> nor <SubDialogs> tag! (parent: %s)", record.name);
        return -1;
    }
    // Released first because parseSubDialogs pairs tasks and sub-dialogs by index, and leftover
    // tasks would shift that pairing.
    record.tasks.release();
    for (int32_t child = scriptFirstChild(script, list); child >= 0; child = scriptNextSibling(script, child)) {
        TaskRecord task;
        task.init(scriptTag(script, child), script.GetAttribute(child, "CurrentLabel"),
                  script.GetAttribute(child, "FinishLabel"), script.GetAttribute(child, "UnreachedLabel"),
                  script.GetAttribute(child, "ShowCondition"), script.GetAttribute(child, "EnableCondition"));
        if (!record.tasks.append(task)) return -1;
    }
    return 0;
}

int32_t Installer::parseSubDialogs(DialogRecord& record)
{
    if (!record.hasFlag(DialogHasSubDialogs)) return -1;
    bool hasTaskList = false;
    if (parseTaskList(record, &hasTaskList) < 0) return -1;
    // Looked up even if a TaskList was found, since a TaskList only describes the steps and the
    // dialogs themselves are in SubDialogs.
    int32_t list = script.FindChild(record.elementIndex, "SubDialogs", -1);
    if (list < 0) {
        logLine(log, "ERROR: Could NOT find <SubDialogs> tag! (parent: %s)", record.name);
        return -1;
    }
    // Logged only; reading goes on. The tasks drive the loop below, so a sub-dialog that no task
    // names is not read. The counts can differ only with a TaskList, as otherwise both come from
    // the same children.
    if (record.tasks.count != countChildren(script, list))
        logLine(log, "ERROR: Tasks count is not the same as subdialogs count");
    record.subDialogs.release();
    int32_t buttons = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < record.tasks.count; ++i) {
        const TaskRecord& task = record.tasks[i];
        // With a TaskList the order is that of the tasks, and the sub-dialog is found by its tag.
        // Without one, task i was made from child i, so the position is the exact match even if
        // two children share a tag.
        int32_t element = hasTaskList ? script.FindChild(list, task.name, -1) : nthChild(script, list, i);
        if (element < 0) {
            // Leaving the entry out keeps task i and sub-dialog i together.
            logLine(log, "ERROR: No sub-dialog <%s> for the task list entry; the entry is left out (parent: %s)",
                    task.name, record.name);
            continue;
        }
        DialogRecord subDialog;
        // Uses the same reader as the top-level dialogs, but that reader does not descend into
        // sub-dialogs, so the nesting ends at this level.
        int32_t subButtons = readDialogElement(*this, script, subDialog, element);
        if (subButtons < 0 || !record.subDialogs.append(std::move(subDialog))) return -1;
        buttons += subButtons;
        // Closes the gaps left by skipped entries. With tasks A, B, C and no sub-dialog for B, C
        // is handled at i = 2 while kept is 1, so C moves to slot 1 and the tasks shrink to A, C,
        // matching the two sub-dialogs. As kept never exceeds i, no unread task is overwritten.
        if (kept != i) record.tasks[kept] = record.tasks[i];
        ++kept;
    }
    record.tasks.resize(kept);
    return buttons;
}

// ---------------------------------------------------------------------------
// Control variables

bool Installer::parseControlVariables()
{
    int32_t element = script.FindNext("InstallerControlVariables", -1);
    // The only case that gives false. Missing or empty tags inside the element are merely logged.
    if (element < 0) return false;
    for (int32_t slot = FirstControlVariableSlot; slot <= LastControlVariableSlot; ++slot) {
        const char* tag = controlVariableTag(slot);
        int32_t child = script.FindChild(element, tag, -1);
        const char* text = child >= 0 ? scriptText(script, child) : "";
        // Each slot in the range is written, with an empty name when its tag is missing, so no
        // name of an earlier reading survives.
        copyToField(settings.controlVariableNames[slot], ControlVariableNameSize, text);
        // A tag that is present but empty is reported for any slot. Only a tag that is absent
        // altogether goes through warnWhenMissing, which can keep the message back.
        if (child >= 0 && !text[0])
            logLine(log, "WARNING: Missing tag data for variable specifier in the installation template. (tag %s)",
                    tag);
        else if (child < 0 && warnWhenMissing(script, slot))
            logLine(log, "WARNING: Missing control variable specifier in the installation template. (tag %s)", tag);
    }
    return true;
}
