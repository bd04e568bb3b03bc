// The dialog model's records, their initialisers and owners, the keyword
// tables of its vocabularies and the small script readers the dialog and
// theme parsers share.
#include "engine/DialogModel.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "engine/ScriptKeywords.h"
#include "engine/TextFields.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/StringUtils.h"

namespace {

// Pairs a script keyword with its enum value. The code is a plain int32_t so that one lookup
// serves the control, field and alignment tables; the callers cast it back to their own enum.
struct KeywordCode {
    const char* keyword;
    int32_t code;
};

// The code of the first entry whose keyword equals text without regard to
// case; fallback when there is none.
template <size_t N>
int32_t lookupNoCase(const KeywordCode (&table)[N], const char* text, int32_t fallback) noexcept
{
    // A null text, such as a missing attribute, gives the same result as an unknown keyword, and
    // compareNoCase is not called with it.
    if (!text) return fallback;
    for (const KeywordCode& entry : table)
        if (compareNoCase(entry.keyword, text) == 0) return entry.code;
    return fallback;
}

// The position is the meaning here: a name's index is its ThemeColour value, so "LinkButtons" at
// index 5 must match ThemeLinkButtons = 5. A new colour needs the same place in the enum and a
// higher ThemeColourCount; a name too few would leave a null pointer at the end.
const char* const ThemeColourNames[ThemeColourCount] = {"DialogBackground",
                                                        "DialogForeground",
                                                        "ListBackground",
                                                        "InputBoxBackground",
                                                        "InputBoxText",
                                                        "LinkButtons",
                                                        "ButtonsBackground",
                                                        "ButtonsText",
                                                        "ActiveButtonsBackground",
                                                        "ActiveButtonsText",
                                                        "ActiveText",
                                                        "InactiveText",
                                                        "HighlightedText",
                                                        "ProgressBarForeground",
                                                        "ProgressBarBackground",
                                                        "FieldForeground",
                                                        "FieldBackground",
                                                        "InvalidFieldForeground",
                                                        "InvalidFieldBackground",
                                                        "StaticElements",
                                                        "DefaultButtonBackground",
                                                        "DefaultButtonText",
                                                        "DefaultActiveButtonBackground",
                                                        "DefaultActiveButtonText",
                                                        "CheckBoxTextOff",
                                                        "CheckBoxTextOn",
                                                        "CheckBoxPadOff",
                                                        "CheckBoxPadOn",
                                                        "CheckBoxPadHovered",
                                                        "CheckBoxCheckMark"};

// Each entry carries its own code, so the order of the lines does not affect the lookup. The table
// feeds both controlTypeFromTag and ScriptKeywords::controlTags, so a tag added here reaches both.
const KeywordCode ControlTags[] = {
    {"Text", ControlText},
    {"Image", ControlImage},
    {"HLine", ControlHLine},
    {"RichEditText", ControlRichEditText},
    {"Progress", ControlProgress},
    {"List", ControlList},
    {"TaskLB", ControlTaskLB},
    {"Border", ControlBorder},
    {"SlideShow", ControlSlideShow},
    {"HtmlEditText", ControlHtmlEditText},
    {"PlainEditText", ControlPlainEditText},
};

// FieldInfo has no entry, so the keyword "Info" is read as FieldNone.
const KeywordCode FieldKeywords[] = {
    {"Directory", FieldDirectory},       {"CheckBox", FieldCheckBox},
    {"RadioButtons", FieldRadioButtons}, {"InstallParameter", FieldInstallParameter},
    {"EditBox", FieldEditBox},           {"Password", FieldPassword},
    {"DiskSpace", FieldDiskSpace},       {"TextWithLinks", FieldTextWithLinks},
};

// Horizontal and vertical keywords share one table; alignFromKeyword therefore accepts "top" for a
// horizontal alignment too. Only buttonAlignFromKeyword separates the two directions.
const KeywordCode AlignKeywords[] = {
    {"left", AlignLeft}, {"top", AlignTop}, {"center", AlignCenter}, {"right", AlignRight}, {"bottom", AlignBottom},
};

// Indexed by ControlVariableSlot; slot 0 is not used.
const char* const ControlVariableTags[ControlVariableSlotCount] = {
    nullptr,
    "PreviousInstallation",
    "LegacyInstallation",
    "ShouldUninstall",
    "CustomizeSettings",
    "ProgressDetails",
    "InstallError",
    "UninstallError",
    "DlgCondition",
    "ExternalLegacyInstallation",
    "InstallationsCount",
    "CleanupLogFile",
    "MtllibDldStatus",
    "MtllibDldDir",
};

// Copies text into a new heap block, each backslash-n pair becoming CR LF
// (the same length). Null for a null text or when memory runs out.
char* copyContent(const char* text) noexcept
{
    if (!text) return nullptr;
    size_t length = strlen(text);
    char* copy = new char[length + 1];
    if (!copy) return nullptr;
    for (size_t i = 0; i < length; ++i) {
        // Looking one character ahead stays inside the text: at the last character it meets the
        // terminator, so a lone backslash at the end is copied as it is. The four characters a,
        // backslash, n, b become a, CR, LF, b.
        if (text[i] == '\\' && text[i + 1] == 'n') {
            copy[i] = '\r';
            copy[i + 1] = '\n';
            // Steps over the n as well, since both characters of the pair have been written.
            ++i;
        } else {
            copy[i] = text[i];
        }
    }
    copy[length] = 0;
    return copy;
}

// A plain copy without the backslash-n conversion, used by ControlRecord::copyFrom for content
// that init has already converted.
char* duplicateText(const char* text) noexcept
{
    if (!text) return nullptr;
    size_t length = strlen(text);
    char* copy = new char[length + 1];
    // The extra byte is the terminator.
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keyword tables

namespace {

// Collects only the keywords of a table, in table order, so the lists handed out through
// ScriptKeywords cannot drift from what the lookups accept.
template <size_t N>
ScriptKeywords::List keywordsOf(const KeywordCode (&table)[N])
{
    ScriptKeywords::List words;
    for (const KeywordCode& entry : table) words.push_back(entry.keyword);
    return words;
}

}  // namespace

ScriptKeywords::List ScriptKeywords::fieldTypes()
{
    return keywordsOf(FieldKeywords);
}
ScriptKeywords::List ScriptKeywords::controlTags()
{
    return keywordsOf(ControlTags);
}
ScriptKeywords::List ScriptKeywords::themeColours()
{
    return List(std::begin(ThemeColourNames), std::end(ThemeColourNames));
}
ScriptKeywords::List ScriptKeywords::controlVariableTags()
{
    // Starts after the null entry of slot 0. The end is exclusive, hence the + 1: slots 1 to 13
    // give 13 names.
    return List(std::begin(ControlVariableTags) + FirstControlVariableSlot,
                std::begin(ControlVariableTags) + LastControlVariableSlot + 1);
}

int32_t themeColourFromName(const char* name) noexcept
{
    if (!name) return -1;
    // Returns the position itself, which is the index into DialogModelState::themeColours.
    for (int32_t i = 0; i < ThemeColourCount; ++i)
        if (compareNoCase(ThemeColourNames[i], name) == 0) return i;
    return -1;
}

const char* themeColourName(int32_t index) noexcept
{
    return index >= 0 && index < ThemeColourCount ? ThemeColourNames[index] : nullptr;
}

ControlType controlTypeFromTag(const char* tag) noexcept
{
    return ControlType(lookupNoCase(ControlTags, tag, ControlNone));
}

FieldType fieldTypeFromKeyword(const char* keyword) noexcept
{
    return FieldType(lookupNoCase(FieldKeywords, keyword, FieldNone));
}

AlignCode alignFromKeyword(const char* keyword) noexcept
{
    return AlignCode(lookupNoCase(AlignKeywords, keyword, AlignNone));
}

AlignCode buttonAlignFromKeyword(const char* keyword, bool horizontal) noexcept
{
    // Looks the keyword up in the shared table first and then drops codes of the wrong direction:
    // "top" with horizontal true gives AlignTop, which is neither left nor right, so the result is
    // AlignNone.
    AlignCode code = alignFromKeyword(keyword);
    if (horizontal) return code == AlignLeft || code == AlignRight ? code : AlignNone;
    return code == AlignTop || code == AlignBottom ? code : AlignNone;
}

const char* controlVariableTag(int32_t slot) noexcept
{
    // Slot 0 lies below FirstControlVariableSlot, so its null entry is not read; the upper bound
    // keeps the index inside the 14 entries.
    return slot >= FirstControlVariableSlot && slot <= LastControlVariableSlot ? ControlVariableTags[slot] : nullptr;
}

FontWeightCode parseFontWeight(const char* text) noexcept
{
    if (!text) return FontWeightDefault;
    // Unlike the table lookups above, these comparisons respect case: "Bold" gives FontWeightBold,
    // but "bold" falls through to FontWeightDefault.
    if (strcmp(text, "Normal") == 0) return FontWeightNormal;
    if (strcmp(text, "Light") == 0) return FontWeightLight;
    if (strcmp(text, "Bold") == 0) return FontWeightBold;
    return FontWeightDefault;
}

// ---------------------------------------------------------------------------
// StyleRecord

void StyleRecord::init() noexcept
{
    x = y = w = h = 0;
    styleBits = 0;
    fontSize = 0;
    fontWeight = FontWeightDefault;
    hAlign = AlignNone;
    vAlign = AlignNone;
    // UnsetColour is 0x00FFFFFF, not zero, so clearing the record's memory would not do: a zero
    // would count as a given colour and the theme would not replace it.
    for (uint32_t& colour : colours) colour = UnsetColour;
    alignPositionX = 0;
}

void StyleRecord::set(int32_t left, int32_t top, int32_t width, int32_t height, AlignCode horizontal,
                      AlignCode vertical, int32_t size) noexcept
{
    // Resetting first clears the style bits, font weight, colours and alignPositionX of any
    // earlier use. Values for those members must therefore be assigned after set, not before it.
    init();
    x = left;
    y = top;
    w = width;
    h = height;
    hAlign = horizontal;
    vAlign = vertical;
    fontSize = size;
}

// ---------------------------------------------------------------------------
// FieldRecord

FieldRecord::FieldRecord() noexcept
{
    // The character arrays have no default values of their own, so the constructor goes through
    // init, where null texts give empty fields.
    init(nullptr, nullptr, FieldNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void FieldRecord::init(const char* labelText, const char* variableName, FieldType fieldType, const char* contentText,
                       const char* conditionText, const char* descriptionText, const char* enableText,
                       const char* validationText, const char* tooltipText, const char* styleAttribute) noexcept
{
    copyToField(label, labelText);
    copyToField(variable, variableName);
    type = fieldType;
    copyToField(content, contentText);
    copyToField(condition, conditionText);
    copyToField(description, descriptionText);
    copyToField(enable, enableText);
    copyToField(validationVariable, validationText);
    tooltip = tooltipText;
    styleText = styleAttribute;
    style.init();
}

// ---------------------------------------------------------------------------
// ControlRecord

ControlRecord::ControlRecord() noexcept : type(ControlNone), content(nullptr)
{
    // A terminator in the first character is enough to make a text empty; the rest of each array
    // stays unset until a text is copied in.
    name[0] = 0;
    condition[0] = 0;
    details[0] = 0;
}

// The content pointer must be null before copyFrom runs, because copyFrom releases the old content
// and would otherwise work on an unset pointer.
ControlRecord::ControlRecord(const ControlRecord& other) noexcept : content(nullptr)
{
    copyFrom(other);
}

ControlRecord::ControlRecord(ControlRecord&& other) noexcept
    : type(other.type), content(other.content), style(other.style)
{
    memcpy(name, other.name, sizeof(name));
    memcpy(condition, other.condition, sizeof(condition));
    memcpy(details, other.details, sizeof(details));
    // The block now belongs to this record. Without this line both destructors would release it.
    other.content = nullptr;
}

ControlRecord& ControlRecord::operator=(const ControlRecord& other) noexcept
{
    copyFrom(other);
    return *this;
}

ControlRecord& ControlRecord::operator=(ControlRecord&& other) noexcept
{
    // Moving a record onto itself must do nothing, as releaseContent would otherwise destroy the
    // very text that is to be kept.
    if (this != &other) {
        releaseContent();
        type = other.type;
        memcpy(name, other.name, sizeof(name));
        memcpy(condition, other.condition, sizeof(condition));
        memcpy(details, other.details, sizeof(details));
        content = other.content;
        style = other.style;
        other.content = nullptr;
    }
    return *this;
}

ControlRecord::~ControlRecord()
{
    releaseContent();
}

void ControlRecord::releaseContent() noexcept
{
    freeAndNull(&content);
}

bool ControlRecord::init(ControlType controlType, const char* nameText, const char* conditionText,
                         const char* detailsText, const char* contentText) noexcept
{
    type = controlType;
    copyToField(name, nameText);
    copyToField(condition, conditionText);
    copyToField(details, detailsText);
    style.init();
    // The old block goes before the new text is read, so contentText must not point into this
    // record's own content.
    releaseContent();
    content = copyContent(contentText);
    // A null content counts as failure only when a text was given. An empty text still gets a
    // block of one byte, so it succeeds with non-null content.
    return content || !contentText;
}

bool ControlRecord::copyFrom(const ControlRecord& other) noexcept
{
    if (this == &other) return true;
    // The text is duplicated before the old content is released. If that fails, the other members
    // are still copied and only the content ends up null, which the return value reports.
    char* copy = duplicateText(other.content);
    releaseContent();
    type = other.type;
    memcpy(name, other.name, sizeof(name));
    memcpy(condition, other.condition, sizeof(condition));
    memcpy(details, other.details, sizeof(details));
    content = copy;
    style = other.style;
    return copy || !other.content;
}

// ---------------------------------------------------------------------------
// ButtonRecord, TaskRecord, TriggerRecord

ButtonRecord::ButtonRecord() noexcept
{
    init(nullptr, nullptr, nullptr, nullptr, 0, 0);
}

bool ButtonRecord::init(const char* labelText, const char* conditionText, const char* enableText,
                        const char* actionText, int32_t shift, int32_t buttonFlags) noexcept
{
    copyToField(label, labelText);
    copyToField(condition, conditionText);
    copyToField(enableCondition, enableText);
    dialogShift = shift;
    flags = buttonFlags;
    style.init();
    // The result speaks for the action alone; a label or condition that was cut to its field is
    // not reported.
    return setAction(actionText);
}

bool ButtonRecord::setAction(const char* actionText) noexcept
{
    static_assert(ButtonActionLimit < ButtonActionSize, "the kept action must fit its field");
    // The size passed includes the terminator, so 512 keeps 511 characters although the field has
    // room for 2048. An action of 600 characters loses its last 89 and gives false.
    return copyToField(action, ButtonActionLimit + 1, actionText);
}

TaskRecord::TaskRecord() noexcept
{
    init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void TaskRecord::init(const char* nameText, const char* current, const char* finish, const char* unreached,
                      const char* show, const char* enableText) noexcept
{
    state = TaskNotStarted;
    copyToField(name, nameText);
    copyToField(currentLabel, current);
    copyToField(finishLabel, finish);
    copyToField(unreachedLabel, unreached);
    copyToField(showCondition, show);
    copyToField(enableCondition, enableText);
}

TriggerRecord::TriggerRecord() noexcept
{
    // An evaluation of 0 sets no TriggerEvaluation bit, so a new trigger is tied to no moment
    // until init gives it one.
    init(0, TriggerVarChange, nullptr, nullptr, nullptr, nullptr, 0);
}

void TriggerRecord::init(int32_t evaluation, TriggerType triggerType, const char* variableText, const char* valueText,
                         const char* conditionText, const char* text, int32_t updateGroups) noexcept
{
    evaluateOn = evaluation;
    type = triggerType;
    copyToField(variable, variableText);
    copyToField(value, valueText);
    copyToField(condition, conditionText);
    elementText = text;
    updateList = updateGroups;
}

// ---------------------------------------------------------------------------
// SubDialogArray

SubDialogArray& SubDialogArray::operator=(SubDialogArray&& other) noexcept
{
    if (this != &other) {
        // The array's own sub-dialogs are destroyed before the other pointer is taken over; the
        // test for self-assignment keeps this from deleting the array being moved.
        release();
        items = other.items;
        other.items = nullptr;
    }
    return *this;
}

int32_t SubDialogArray::size() const noexcept
{
    // The array exists only after the first append, so a null pointer simply means no sub-dialogs.
    return items ? items->count : 0;
}

DialogRecord& SubDialogArray::operator[](int32_t index) noexcept
{
    // No check is made: the array must already exist and the index must lie in 0..size() - 1. Use
    // at() when either is uncertain.
    return (*items)[index];
}

const DialogRecord& SubDialogArray::operator[](int32_t index) const noexcept
{
    return (*items)[index];
}

DialogRecord* SubDialogArray::at(int32_t index) noexcept
{
    // size() is 0 while there is no array, so the range test fails before the pointer would be
    // followed.
    return index >= 0 && index < size() ? &(*items)[index] : nullptr;
}

const DialogRecord* SubDialogArray::at(int32_t index) const noexcept
{
    return index >= 0 && index < size() ? &(*items)[index] : nullptr;
}

bool SubDialogArray::append(DialogRecord&& record) noexcept
{
    if (!items) {
        items = new GrowableArray<DialogRecord>(RecordGrowthStep);
        if (!items) return false;
    }
    // appendMoved makes room before it moves anything, which is why a failed append leaves the
    // record intact.
    return appendMoved(*items, record);
}

bool SubDialogArray::copyFrom(const SubDialogArray& other) noexcept
{
    if (this == &other) return true;
    release();
    bool complete = true;
    for (int32_t i = 0; i < other.size(); ++i) {
        DialogRecord copy;
        // The copy stands to the left of && so that it runs even after an earlier sub-dialog came
        // out incomplete; with the operands swapped, later sub-dialogs would be appended empty.
        // DialogRecord::copyFrom comes back here for nested sub-dialogs, until a record has none.
        complete = copy.copyFrom(other[i]) && complete;
        // Without room for another record the loop ends, keeping those already appended.
        if (!append(std::move(copy))) return false;
    }
    return complete;
}

void SubDialogArray::release() noexcept
{
    // This body belongs after the definition of DialogRecord: the class itself is declared while
    // that type is still incomplete, and deleting the array there could not run the records'
    // destructors.
    deleteAndNull(&items);
}

// ---------------------------------------------------------------------------
// DialogRecord

namespace {

// Every member of a dialog record with the same member of the other record,
// in the order of their declaration: the one list of them.
template <class Other, class Visit>
void pairMembers(DialogRecord& to, Other& from, Visit& visit) noexcept
{
    // A member added to DialogRecord must be added to this list too. Otherwise move and copy pass
    // it over, and DialogRecord::init, which moves a default record in, leaves its old value
    // standing.
    visit(to.name, from.name);
    visit(to.elementIndex, from.elementIndex);
    visit(to.width, from.width);
    visit(to.height, from.height);
    visit(to.backgroundColour, from.backgroundColour);
    visit(to.foregroundColour, from.foregroundColour);
    visit(to.specialFlags, from.specialFlags);
    visit(to.blockingCondition, from.blockingCondition);
    visit(to.condition, from.condition);
    visit(to.autoCondition, from.autoCondition);
    visit(to.installerAlias, from.installerAlias);
    visit(to.useMainProgress, from.useMainProgress);
    visit(to.fields, from.fields);
    visit(to.controls, from.controls);
    visit(to.buttons, from.buttons);
    visit(to.tasks, from.tasks);
    visit(to.subDialogs, from.subDialogs);
    visit(to.triggers, from.triggers);
    visit(to.retainedNames, from.retainedNames);
}

// A member copied in parts by its copyFrom (the arrays), which tells
// whether the copy is whole.
template <class T, class = void>
struct CopiedInParts : std::false_type {};
// This form is chosen only when T has a copyFrom that takes a const T&. For a type such as int32_t
// the expression is invalid, so the general form above applies and gives false.
template <class T>
struct CopiedInParts<T, decltype(void(std::declval<T&>().copyFrom(std::declval<const T&>())))> : std::true_type {};

// Takes the other record's members over, leaving that record empty.
struct MoveMember {
    template <class T>
    void operator()(T& to, T& from) noexcept
    {
        // Arrays cannot be assigned, so their bytes are copied; to is a reference to the array, so
        // sizeof gives its full size. Character arrays and plain numbers keep their values in the
        // source, since moving them is only copying.
        if constexpr (std::is_array<T>::value)
            memcpy(to, from, sizeof(to));
        else
            to = std::move(from);
    }
    // For a DlgConditionPtr this overload wins over the template, because a non-template function
    // is preferred when both match equally well. The source gives up its condition after handing
    // it over.
    void operator()(DlgConditionPtr& to, DlgConditionPtr& from) noexcept
    {
        to = from;
        from.release();
    }
};

// Copies the other record's members (sharing the condition and the texts).
struct CopyMember {
    // Turns false at the first member that could not be copied whole and stays false, while the
    // remaining members are still copied.
    bool complete = true;

    template <class T>
    void operator()(T& to, const T& from) noexcept
    {
        // The branches are settled at compile time, so only the one that suits the member's type
        // has to compile. The copyFrom test must come before plain assignment, which would lose
        // the success result.
        if constexpr (std::is_array<T>::value)
            memcpy(to, from, sizeof(to));
        else if constexpr (CopiedInParts<T>::value)
            complete = to.copyFrom(from) && complete;
        else
            to = from;
    }
};

}  // namespace

// Runs the default constructor first, because copyFrom assigns to members and so needs them to be
// constructed already.
DialogRecord::DialogRecord(const DialogRecord& other) noexcept : DialogRecord()
{
    copyFrom(other);
}

DialogRecord::DialogRecord(DialogRecord&& other) noexcept : DialogRecord()
{
    *this = std::move(other);
}

DialogRecord& DialogRecord::operator=(const DialogRecord& other) noexcept
{
    // The result is dropped here, as in the copy constructor. A caller that must know whether
    // memory ran out has to call copyFrom itself.
    copyFrom(other);
    return *this;
}

DialogRecord& DialogRecord::operator=(DialogRecord&& other) noexcept
{
    // Without this test a move onto itself would release the blocking condition, because
    // MoveMember clears the source after assigning.
    if (this == &other) return *this;
    MoveMember move;
    pairMembers(*this, other, move);
    return *this;
}

void DialogRecord::init(const char* nameText, int32_t element) noexcept
{
    DialogRecord defaults;
    *this = std::move(defaults);
    // By now the name has been overwritten by the default record's empty one, so nameText must not
    // point into this record's own name.
    copyToField(name, nameText);
    elementIndex = element;
}

bool DialogRecord::copyFrom(const DialogRecord& other) noexcept
{
    if (this == &other) return true;
    CopyMember copy;
    pairMembers(*this, other, copy);
    bool complete = copy.complete;
    // ControlRecord's assignment has no way to report a failed content copy; it shows only as a
    // null content where the source has one. The loop runs only while the copy is complete so far,
    // and stops at the first such control.
    for (int32_t i = 0; complete && i < controls.count; ++i)
        complete = !other.controls[i].content || controls[i].content;
    return complete;
}

void initDialogRecord(DialogRecord* record) noexcept
{
    if (record) record->init(nullptr, -1);
}

DialogModelState::DialogModelState() noexcept
{
    // The array has no default in the class, so it is filled here; until a theme is read, each
    // entry must count as not given.
    for (uint32_t& colour : themeColours) colour = UnsetColour;
}

// ---------------------------------------------------------------------------
// Script reading helpers

int32_t scriptFirstChild(const PXML& script, int32_t parent) noexcept
{
    // Nodes are stored with each subtree directly behind its root, so a first child can only be
    // the very next node. With parent -1 this looks at node 0, whose parentIndex must be -1 to
    // match.
    const PXMLNode* next = script.GetNode(parent + 1);
    return next && next->parentIndex == parent ? parent + 1 : -1;
}

int32_t scriptNextSibling(const PXML& script, int32_t node) noexcept
{
    const PXMLNode* self = script.GetNode(node);
    if (!self) return -1;
    // The subtree of a node follows it directly; the next node whose parent
    // lies before ours has left our parent's subtree.
    for (int32_t i = node + 1; i < script.GetCount(); ++i) {
        // With parents -1, 0, 1, 0 for nodes 0 to 3, the sibling of node 1 is found by passing
        // node 2 (parent 1) and returning 3. For node 2, node 3 has parent 0, less than 1, so the
        // search ends with -1.
        int32_t parent = script.GetNode(i)->parentIndex;
        if (parent == self->parentIndex) return i;
        if (parent < self->parentIndex) return -1;
    }
    return -1;
}

const char* scriptTag(const PXML& script, int32_t node) noexcept
{
    // A node out of range and a node without a tag both give an empty string, so callers can
    // compare the result without a null test.
    const PXMLNode* n = script.GetNode(node);
    return n && n->tag ? n->tag : "";
}

const char* scriptText(const PXML& script, int32_t node) noexcept
{
    const PXMLNode* n = script.GetNode(node);
    return n && n->text ? n->text : "";
}

int32_t scriptLeadingInt(const char* text, int32_t fallback) noexcept
{
    if (!text) return fallback;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at 2147483648 in every round keeps the 64-bit value from overflowing however
        // many digits follow. The cap is one above INT32_MAX so that a negative number can still
        // reach INT32_MIN.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    // Only a positive number can still be too large here: "2147483648" becomes 2147483647, while
    // "-2147483648" is kept exactly. "-12px" gives -12, and a sign without digits gives 0.
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

int32_t scriptStrictInt(PConsole* log, const char* name, const char* text, int32_t fallback)
{
    // An absent attribute is no error, so it gives the fallback without a warning.
    if (!text) return fallback;
    int32_t value = 0;
    // The whole text has to be a number: "12px" logs the warning and gives the fallback, whereas
    // scriptLeadingInt would return 12.
    if (parseIntStrict(text, &value)) return value;
    logLine(log, "WARNING: Failed parsing value of %s (integer expected, got: %s)", name, text);
    return fallback;
}

bool hasPrefixNoCase(const char* text, const char* prefix) noexcept
{
    if (!text || !prefix) return false;
    for (; *prefix; ++prefix, ++text) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        // A text shorter than the prefix ends here too: its terminator differs from the next
        // prefix character, so the loop does not run past the end. An empty prefix matches any
        // non-null text.
        if (a != b) return false;
    }
    return true;
}

bool isWebAddress(const char* address) noexcept
{
    return hasPrefixNoCase(address, "http://") || hasPrefixNoCase(address, "https://") ||
        hasPrefixNoCase(address, "mailto:");
}

bool textMentions(const char* text, const char* needle) noexcept
{
    // This is a plain, case-sensitive substring search without word boundaries, so "DIR" is also
    // found in "DIRECTORY". The test for an empty needle matters because strstr would report it as
    // found in any text.
    return text && needle && needle[0] && strstr(text, needle) != nullptr;
}
